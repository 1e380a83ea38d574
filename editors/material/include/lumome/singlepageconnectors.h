// The connectors of the material kinds that are built on other scene
// materials and edited on one page each: toon (kind 14), angle blend (12),
// two-sided (5) and Qel two-sided (7). Their pages edit the materials they
// are built on as names of scene materials, chosen from the scene material
// table, and store them as references to those materials. A store starts
// from a copy of the loaded material and overwrites only what the page
// shows, so the material keeps its id and every value without a control.
#pragma once
#include <wx/string.h>

#include <functional>
#include <memory>

#include "core/materialcomposite.h"
#include "core/materialwrappers.h"
#include "lumome/basematerialproppage.h"
#include "lumome/textureslot.h"

class wxCommandEvent;

namespace LumoME {

class MaterialEditor;
class SceneMaterialTree;

using MaterialPtr = std::shared_ptr<TavLumoCore::BaseMaterial>;

// The name a page shows for a material held by another one: empty for none,
// the current name of the scene material a reference (kind 13) points to
// (empty when it is gone), else the material's own name.
wxString heldMaterialName(const MaterialPtr &material);

// Lets the user pick a scene material for `name` with the name chooser
// ("None" on top clears it). Reported in a message box, with `name`
// unchanged: an empty table, a chosen name that is no longer in the table
// and, when `refuseTwoSided`, a two-sided, Qel two-sided or angle-blend
// material. True when `name` changed.
bool chooseSceneMaterial(wxWindow *page, wxString &name, bool refuseTwoSided);

// Base of the single pages: a page of slots that loads and stores a
// material of its connector's kind.
class SingleMaterialPage : public TextureSlotPage {
 public:
  // Fills the page; false (page unchanged) for a material of another kind,
  // else whether the page shows and validates it.
  virtual bool SetMaterial(const MaterialPtr &material) = 0;
  // A new material from the page; false (`out` untouched) when the page
  // does not validate or cannot be read.
  virtual bool GetMaterial(MaterialPtr &out) = 0;
  // The editor's tree, for pages that need the edited material's name.
  virtual void SetTree(SceneMaterialTree *) {}

  MaterialEditor *GetEditorFrame() const { return frame; }

 protected:
  SingleMaterialPage() = default;
  // Creates the panel window and its controls, lays the page out and finds
  // the editor frame among the ancestors.
  bool CreatePage(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style,
                  const wxString &name);
  virtual void CreateControls() = 0;
  // Runs `choose` inside an update bracket of the frame that commits when
  // `name` changed (case ignored), then reads and shows the page again.
  void EditNameBracketed(wxString &name, const std::function<void()> &choose);

  MaterialEditor *frame = nullptr;

  wxDECLARE_ABSTRACT_CLASS(SingleMaterialPage);
};

// The single-page connector: one fold panel captioned with the kind name,
// hidden until a material of the kind is loaded and hidden again by the
// tree's selection and cleared notices.
class SinglePagePropPage : public BaseMaterialPropPage {
 public:
  bool Create(wxSizedFoldPanelBar *bar) override;
  // The page's material named after the tree's current material.
  bool StoreMaterial(MaterialPtr &out, SceneMaterialTree *tree) override;
  // Fills the page and shows it, whether the page took the material or not.
  bool LoadMaterial(const MaterialPtr &material, SceneMaterialTree *tree) override;
  bool ShowPages(bool show) override;

  // Hides the page and passes the notice on to the frame.
  void OnMaterialSelected(wxCommandEvent &event);
  // Hides the page; the notice ends here.
  void OnLayersCleared(wxCommandEvent &event);

  bool IsCreated() const { return created; }
  // The fold panel's caption (translated).
  virtual wxString GetKindName() const = 0;

 protected:
  SinglePagePropPage() = default;
  // The material selected and layers cleared notices.
  std::vector<EventRoute> TreeEventRoutes() const override;
  // Makes the page inside the fold panel.
  virtual SingleMaterialPage *MakePage(wxWindow *panel) = 0;

  SingleMaterialPage *page = nullptr;  // the fold bar's window
  bool created = false;
};

// ---------------------------------------------------------------------------
// Toon material

class InternalMtlToonPropPage : public SingleMaterialPage {
 public:
  enum {
    ID_BASE_MATERIAL = 14250,
    ID_LINE_COLOR = 14251,
    ID_LINE_COLOR_TEXTURE = 14252,
    ID_LINE_WIDTH = 14253,
    ID_LINE_WIDTH_TEXTURE = 14254,
    ID_DISTORTION = 14255,
    ID_DISTORTION_TEXTURE = 14256,
    ID_OPACITY = 14257,
    ID_OPACITY_TEXTURE = 14258,
    ID_OVERLAP_THRESHOLD = 14259,
    ID_TRACE_BIAS = 14260,
    ID_NORMAL_THRESHOLD = 14261,
    ID_SECONDARY_RAYS = 14262,
    ID_LINE_WIDTH_MODE = 14263,
    ID_SILHOUETTE_MULT = 14264,
    ID_SILHOUETTE_ON = 14265,
  };

  InternalMtlToonPropPage() = default;
  InternalMtlToonPropPage(wxWindow *parent, wxWindowID id, const wxPoint &pos = wxDefaultPosition,
                          const wxSize &size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxNO_BORDER,
                          const wxString &name = "InternalMtlToonPropPage");
  bool Create(wxWindow *parent, wxWindowID id = wxID_ANY, const wxPoint &pos = wxDefaultPosition,
              const wxSize &size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxNO_BORDER,
              const wxString &name = "InternalMtlToonPropPage");

  bool SetMaterial(const MaterialPtr &material) override;
  bool GetMaterial(MaterialPtr &out) override;
  void SetTree(SceneMaterialTree *tree) override { this->tree = tree; }

  bool TransferDataToWindow() override;
  // The toolkit's plain transfer (not frozen).
  bool TransferDataFromWindow() override;
  void UpdateTextureButtons();
  // The base material choice: true when the name changed.
  bool ChooseBaseMaterial(wxString &name);

  const wxString &GetBaseMaterialName() const { return baseMaterialName; }
  const TavLumoCore::MaterialToon &GetWorkingCopy() const { return working; }

 protected:
  void CreateControls() override;
  void OnBaseMaterialButton(wxCommandEvent &event);
  void OnLineColorButton(wxCommandEvent &event);
  void OnTextureButton(wxCommandEvent &event);
  void OnLineWidthModeSelected(wxCommandEvent &event);

 private:
  // The edited material's name, as the tree has it; empty without tree.
  wxString EditedName() const;
  // Whether the base material name is the edited material's (case ignored).
  bool BaseIsEditedMaterial() const;

  wxString baseMaterialName;
  TavLumoCore::MaterialToon working;
  SceneMaterialTree *tree = nullptr;

  wxDECLARE_DYNAMIC_CLASS(InternalMtlToonPropPage);
  wxDECLARE_EVENT_TABLE();
};

class MtlToonPropPage : public SinglePagePropPage {
 public:
  wxString GetKindName() const override;
  InternalMtlToonPropPage *GetPage() const { return static_cast<InternalMtlToonPropPage *>(page); }

 protected:
  SingleMaterialPage *MakePage(wxWindow *panel) override;
};

// ---------------------------------------------------------------------------
// Pages of two sub-materials (angle blend, two-sided, Qel two-sided)

class SubMaterialPage : public SingleMaterialPage {
 public:
  enum { ID_FIRST = 18250, ID_SECOND = 18251 };

  // The sub-material choice for one of the page's two names; true when the
  // name changed. Two-sided, Qel two-sided and angle-blend materials (the
  // edited one among them) are refused.
  bool ChooseSubMaterial(wxString &name);
  // Both buttons show their names, then the validators run; false when a
  // button is missing.
  bool TransferDataToWindow() override;

  const wxString &GetFirstName() const { return firstName; }
  const wxString &GetSecondName() const { return secondName; }

 protected:
  SubMaterialPage() = default;
  // Adds the button of one sub-material with its label to the grid.
  void AddSubMaterialRow(wxSizer *grid, int id, const char *label);
  // The working copy := a material of its kind (id included), both names
  // from its two sub-materials, shown and validated. False (page unchanged)
  // for another kind.
  template <class Kind>
  bool LoadSubMaterials(Kind &working, const MaterialPtr &material, MaterialPtr Kind::*first,
                        MaterialPtr Kind::*second);
  // `out` := a copy of the working copy (id included) whose sub-materials
  // are references to the scene materials of both names (an empty id for an
  // empty name); false when the page does not validate or cannot be read.
  template <class Kind>
  bool StoreSubMaterials(MaterialPtr &out, const Kind &working, MaterialPtr Kind::*first, MaterialPtr Kind::*second);
  void OnMaterialButton(wxCommandEvent &event);

  wxString firstName;
  wxString secondName;

  wxDECLARE_ABSTRACT_CLASS(SubMaterialPage);
  wxDECLARE_EVENT_TABLE();
};

class InternalMtlAngleBlendPropPage : public SubMaterialPage {
 public:
  InternalMtlAngleBlendPropPage() = default;
  InternalMtlAngleBlendPropPage(wxWindow *parent, wxWindowID id, const wxPoint &pos = wxDefaultPosition,
                                const wxSize &size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxNO_BORDER,
                                const wxString &name = "InternalMtlAngleBlendPropPage");
  bool Create(wxWindow *parent, wxWindowID id = wxID_ANY, const wxPoint &pos = wxDefaultPosition,
              const wxSize &size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxNO_BORDER,
              const wxString &name = "InternalMtlAngleBlendPropPage");

  bool SetMaterial(const MaterialPtr &material) override;
  bool GetMaterial(MaterialPtr &out) override;

  const TavLumoCore::MaterialAngleBlend &GetWorkingCopy() const { return working; }

 protected:
  void CreateControls() override;

 private:
  TavLumoCore::MaterialAngleBlend working;

  wxDECLARE_DYNAMIC_CLASS(InternalMtlAngleBlendPropPage);
};

class MtlAngleBlendPropPage : public SinglePagePropPage {
 public:
  wxString GetKindName() const override;
  InternalMtlAngleBlendPropPage *GetPage() const { return static_cast<InternalMtlAngleBlendPropPage *>(page); }

 protected:
  SingleMaterialPage *MakePage(wxWindow *panel) override;
};

class InternalMtl2SidedPropPage : public SubMaterialPage {
 public:
  enum { ID_COLOR = 18252, ID_FORCE_ONE_SIDED = 18253 };

  InternalMtl2SidedPropPage() = default;
  InternalMtl2SidedPropPage(wxWindow *parent, wxWindowID id, const wxPoint &pos = wxDefaultPosition,
                            const wxSize &size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxNO_BORDER,
                            const wxString &name = "InternalMtl2SidedPropPage");
  bool Create(wxWindow *parent, wxWindowID id = wxID_ANY, const wxPoint &pos = wxDefaultPosition,
              const wxSize &size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxNO_BORDER,
              const wxString &name = "InternalMtl2SidedPropPage");

  bool SetMaterial(const MaterialPtr &material) override;
  bool GetMaterial(MaterialPtr &out) override;
  bool TransferDataToWindow() override;

  const TavLumoCore::Material2Sided &GetWorkingCopy() const { return working; }

 protected:
  void CreateControls() override;
  void OnColorButton(wxCommandEvent &event);

 private:
  TavLumoCore::Material2Sided working;

  wxDECLARE_DYNAMIC_CLASS(InternalMtl2SidedPropPage);
  wxDECLARE_EVENT_TABLE();
};

class Mtl2SidedPropPage : public SinglePagePropPage {
 public:
  wxString GetKindName() const override;
  InternalMtl2SidedPropPage *GetPage() const { return static_cast<InternalMtl2SidedPropPage *>(page); }

 protected:
  SingleMaterialPage *MakePage(wxWindow *panel) override;
};

class InternalMtlQel2SidedPropPage : public SubMaterialPage {
 public:
  InternalMtlQel2SidedPropPage() = default;
  InternalMtlQel2SidedPropPage(wxWindow *parent, wxWindowID id, const wxPoint &pos = wxDefaultPosition,
                               const wxSize &size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxNO_BORDER,
                               const wxString &name = "InternalMtlQel2SidedPropPage");
  bool Create(wxWindow *parent, wxWindowID id = wxID_ANY, const wxPoint &pos = wxDefaultPosition,
              const wxSize &size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxNO_BORDER,
              const wxString &name = "InternalMtlQel2SidedPropPage");

  bool SetMaterial(const MaterialPtr &material) override;
  bool GetMaterial(MaterialPtr &out) override;

  const TavLumoCore::MaterialQel2Sided &GetWorkingCopy() const { return working; }

 protected:
  void CreateControls() override;

 private:
  TavLumoCore::MaterialQel2Sided working;

  wxDECLARE_DYNAMIC_CLASS(InternalMtlQel2SidedPropPage);
};

class MtlQel2SidedPropPage : public SinglePagePropPage {
 public:
  wxString GetKindName() const override;
  InternalMtlQel2SidedPropPage *GetPage() const { return static_cast<InternalMtlQel2SidedPropPage *>(page); }

 protected:
  SingleMaterialPage *MakePage(wxWindow *panel) override;
};

// Registers the four connectors with the frame under their kinds (14, 12, 5
// and 7); call before the frame's Create.
void RegisterSinglePageConnectors(MaterialEditor &editor);

}  // namespace LumoME
