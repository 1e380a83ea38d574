// The pages of the two simplest layers of a layered material: the diffuse
// layer and the emissive layer. Each page keeps a working copy of its layer,
// shows it in a grid of texture slots and hands the copy back on request.
// Colour and texture edits on the diffuse page make the editor frame commit
// the material at once when they changed something.
#pragma once
#include "core/brdf.h"
#include "lumome/textureslot.h"

namespace LumoME {

class MaterialEditor;

class DiffusePropPage : public TextureSlotPage {
 public:
  enum {
    ID_COLOR = 10000,
    ID_COLOR_TEXTURE = 10001,
    ID_TRANSPARENCY = 10002,
    ID_TRANSPARENCY_TEXTURE = 10003,
  };

  DiffusePropPage() = default;
  ~DiffusePropPage() override = default;

  bool Create(wxWindow *parent, wxWindowID id = wxID_ANY, const wxPoint &pos = wxDefaultPosition,
              const wxSize &size = wxDefaultSize, long style = wxNO_BORDER | wxTAB_TRAVERSAL,
              const wxString &name = "DiffusePropPage");

  bool SetBRDF(const TavLumoCore::Diffuse_BRDF &brdf);
  // False leaves `brdf` untouched.
  bool GetBRDF(TavLumoCore::Diffuse_BRDF &brdf);
  void ResetBRDF();

  bool TransferDataToWindow() override;

  const TavLumoCore::Diffuse_BRDF &GetWorkingCopy() const { return brdf; }
  MaterialEditor *GetEditorFrame() const { return editor; }

 protected:
  void CreateControls();
  void OnColour(wxCommandEvent &event);
  void OnColourTexture(wxCommandEvent &event);

 private:
  TavLumoCore::Diffuse_BRDF brdf;
  MaterialEditor *editor = nullptr;

  wxDECLARE_DYNAMIC_CLASS(DiffusePropPage);
  wxDECLARE_EVENT_TABLE();
};

class LightPropPage : public TextureSlotPage {
 public:
  enum {
    ID_COLOR = 10000,
    ID_COLOR_TEXTURE = 10001,
    ID_TRANSPARENCY = 10002,
    ID_TRANSPARENCY_TEXTURE = 10003,
    ID_INTENSITY = 10004,
    ID_LABEL = 5105,
  };

  LightPropPage() = default;
  ~LightPropPage() override = default;

  bool Create(wxWindow *parent, wxWindowID id = wxID_ANY, const wxPoint &pos = wxDefaultPosition,
              const wxSize &size = wxDefaultSize, long style = wxNO_BORDER | wxTAB_TRAVERSAL,
              const wxString &name = "LightPropPage");

  bool SetBRDF(const TavLumoCore::Light_BRDF &brdf);
  // False leaves `brdf` untouched.
  bool GetBRDF(TavLumoCore::Light_BRDF &brdf);
  void ResetBRDF();

  bool TransferDataToWindow() override;

  const TavLumoCore::Light_BRDF &GetWorkingCopy() const { return brdf; }

 protected:
  void CreateControls();
  void OnColour(wxCommandEvent &event);
  void OnColourTexture(wxCommandEvent &event);

 private:
  TavLumoCore::Light_BRDF brdf;

  wxDECLARE_DYNAMIC_CLASS(LightPropPage);
  wxDECLARE_EVENT_TABLE();
};

}  // namespace LumoME
