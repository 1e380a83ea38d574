// The light property pages of the host's object-properties dialog.
//
// Each light kind has one page; it edits the kind's record (lights.h) on
// every selected host light at once and marks the lights changed so that
// the next render exports them again. A value that differs between the
// records shows "Varies" (edit fields), the indeterminate state (check
// boxes) or a grey diagonal-cross hatch (colour swatches). Edits go straight
// into the records attached to the document's lights; only the enable box
// writes the host lights back.
//
// A page's logic is a page model (LightPageModel, no toolkit): a table of
// the page's fields by control id, and the handlers every page shares. The
// controls are reached through a LightPageView: the toolkit panel of the
// windowed host (lightpanel.h), or a test's stand-in.
#pragma once
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/light.h"
#include "lumoforrhino/lights.h"
#include "rhino/sdk.h"

class wxWindow;

namespace LumoForRhino {

// Check box states as a box reports them.
enum LightPageCheck { kUnchecked = 0, kChecked = 1, kIndeterminate = 2 };

// The page's controls, by control id.
class LightPageView {
 public:
  virtual ~LightPageView() = default;
  virtual std::wstring GetText(int id) const = 0;
  virtual void SetText(int id, const std::wstring& text) = 0;
  virtual int GetCheck(int id) const = 0;
  virtual void SetCheck(int id, int state) = 0;
  // Drop-down lists: the items, the selected index (-1: none).
  virtual void SetListItems(int id, const std::vector<std::wstring>& items) = 0;
  virtual int GetListSelection(int id) const = 0;
  virtual void SetListSelection(int id, int index) = 0;
  // The page repaints (the swatches take their look again).
  virtual void Repaint() = 0;
  // The window the colour dialog is shown over (null without one).
  virtual wxWindow* DialogParent() = 0;
};

// How a swatch is painted: a solid colour, or the grey hatch when the
// records' colours differ.
struct SwatchLook {
  bool hatch = true;
  unsigned char red = 128, green = 128, blue = 128;
};

// What the panel of a page calls: the control notifications of the page.
class LightPageHandler {
 public:
  virtual ~LightPageHandler() = default;
  virtual void OnTextChanged(int edit) = 0;  // every change of an edit's text
  virtual void OnKillFocus(int edit) = 0;    // an edit lost the focus
  virtual void OnSpin(int spin, bool up) = 0;
  virtual void OnBoxClicked(int box) = 0;
  virtual void OnListSelected(int list) = 0;
  virtual void OnSwatchClicked(int swatch) = 0;
  virtual SwatchLook Swatch(int swatch) const = 0;
  virtual void SetView(LightPageView* view) = 0;
  virtual void OnButtonClicked(int button) {}
};

// Text forms of the page fields: floats as a wide string stream writes them
// (six significant digits), integers as signed decimals.
std::wstring LightPageFloatText(float value);
std::wstring LightPageIntText(int32_t value);
// A float read by a wide string stream; false when none reads.
// The most (shadow) subdivisions a light page accepts: the renderer's lights
// square them into the samples of a shading point and take no more than
// 256 (65,536 samples).
constexpr int32_t kLightPageMostSubdivs = 256;

bool LightPageReadFloat(const std::wstring& text, float& value);
// The leading signed integer of a text (0 when it starts with none), kept
// to the 32-bit range.
int32_t LightPageReadInt(const std::wstring& text);
// True for "varies" in any case.
bool LightPageIsVaries(const std::wstring& text);
// The items of the pages' units and decay lists: the renderer's light unit
// and decay names, in their order.
const std::vector<std::wstring>& LightUnitItems();
const std::vector<std::wstring>& LightDecayItems();
// Sets the plug-in's three light flags (under its module state): the next
// render exports the lights again.
void MarkLightsChanged();
// Draws the swatch of a colour: each component clamped to 0..1, times 255,
// truncated.
SwatchLook SolidSwatch(const LmUtils::Color& color);
// Picks a colour with the process-wide colour dialog over `parent`; false
// when there is none or it was cancelled.
bool PickLightPageColor(wxWindow* parent, LmUtils::Color& color, const LmUtils::Color& start);

// The text every field shows when the records differ.
constexpr const wchar_t* kVariesText = L"Varies";

// What a kind's page gathers: the host light test, the data that hides the
// page, and whether lights without the kind's data get a default record.
struct LightPageRules {
  bool (ON_Light::*lightTest)() const = nullptr;  // null: every light passes
  ON_UUID hidingData = ON_nil_uuid;               // nil: none
  bool dataRequired = false;                      // missing data hides the page
};

// The page model of a light kind: the light and data lists and a table of
// the page's fields by control id.
template <class Record>
class LightPageModel : public LightPageHandler {
 public:
  struct IntField {
    int edit, spin;
    int32_t Record::*value;
    int32_t minimum, maximum, step;
    bool clampCommit = false;  // a committed value is kept to minimum..maximum too
  };
  struct FloatField {
    int edit, spin;
    float Record::*value;
    float minimum, maximum, step;
    float spinFloor;  // a spin never goes below it
    float upStep = 0.0f;  // the up button's step where it differs (0: `step`)
    float spinCeiling = std::numeric_limits<float>::infinity();  // nor above it
    bool clampCommit = false;  // a committed value is kept to minimum..maximum too
  };
  // A text edit: committed on losing focus, as typed.
  struct TextField {
    int edit;
    std::wstring Record::*value;
  };
  // A push button and what a click does.
  struct ButtonField {
    int button;
    std::function<void()> click;
  };
  struct BoxField {
    int box;
    bool Record::*value;
  };
  struct SwatchField {
    int swatch;
    LmUtils::Color Record::*value;
  };
  // A drop-down list of fixed items: the setting's value truncated toward
  // zero is the item shown; a chosen item stores its index.
  struct ListField {
    int list;
    std::vector<std::wstring> items;
    double (*get)(const Record&);
    void (*set)(Record&, int);
  };
  struct Fields {
    int enableBox = 0;  // the "On"/"Enable" box: also switches the host light
    bool Record::*enabled = nullptr;
    std::vector<ListField> lists;
    std::vector<FloatField> floats;
    std::vector<IntField> ints;
    std::vector<BoxField> boxes;
    std::vector<SwatchField> swatches;
    std::vector<TextField> texts;
    std::vector<ButtonField> buttons;
  };

  LightPageModel(LightPageRules rules, Fields fields) : m_rules(rules), m_fields(std::move(fields)) {}

  // Gathers the selection of `page` into the lists; true when the page is
  // shown (its data list is not empty).
  bool Gather(const CRhinoObjectPropertiesDialogPage& page);
  // Fills the view's controls from the lists.
  void Fill();

  const std::vector<const CRhinoLight*>& Lights() const { return m_lights; }
  const std::vector<Record*>& Records() const { return m_records; }

  void SetView(LightPageView* view) override { m_view = view; }
  LightPageView* View() const { return m_view; }

  void OnTextChanged(int edit) override;
  void OnKillFocus(int edit) override;
  void OnSpin(int spin, bool up) override;
  void OnBoxClicked(int box) override;
  void OnListSelected(int list) override;
  void OnSwatchClicked(int swatch) override;
  SwatchLook Swatch(int swatch) const override;
  void OnButtonClicked(int button) override;

  // Takes entry i's light and record again from the document's light table
  // (after the light was written back).
  void Refresh(size_t i);

 protected:
  // True when the records share the value (exactly one record, or all equal).
  template <class Get>
  bool Shared(Get get) const;
  void ShowInt(const IntField& f);
  void ShowFloat(const FloatField& f);
  void ShowBox(int box, bool Record::*value);
  void ShowText(const TextField& f);
  // Writes a copy of every host light, changed by `edit`, back through the
  // light table (the lists take the table's new entries), marks the lights
  // changed and redraws.
  template <class Edit>
  void WriteHostLights(Edit edit);
  void SwitchHostLights(bool on);

  LightPageRules m_rules;
  Fields m_fields;
  std::vector<const CRhinoLight*> m_lights;
  std::vector<Record*> m_records;
  LightPageView* m_view = nullptr;
};

// ---------------------------------------------------------------------------
// The pages

// What every light page answers the host: the title "Light" (English and
// local), page kind 3 and page flags 1.
#define LUMO_LIGHT_PAGE_ANSWERS                                      \
  const wchar_t* EnglishPageTitle() override { return L"Light"; } \
  const wchar_t* LocalPageTitle() override { return L"Light"; }   \
  int PageType() const override { return 3; }                     \
  int PageFlags() const override { return 1; }

// The omni light page (dialog 6037): host point lights without sphere data;
// a plain point light gets a default omni record.
class LumoForRhinoOmniLightPropPage : public CRhinoObjectPropertiesDialogPage {
 public:
  static constexpr UINT kDialog = 6037;
  explicit LumoForRhinoOmniLightPropPage(HWND parent = nullptr);
  ~LumoForRhinoOmniLightPropPage() override;

  LUMO_LIGHT_PAGE_ANSWERS
  bool ShowPageForSelection() override;
  // Fills from the last gathering (it does not gather again).
  void InitControls(const CRhinoObject* new_object = nullptr) override;
  // Windowed host: the page's panel (lightpanel.h), filled.
  void* CreatePageWindow(void* parent) override;
  // Deletes the page's panel when it has one.
  void DestroyPageWindow();

  LightPageModel<LumoForRhinoOmniLight>& Model() { return m_model; }

 private:
  LightPageModel<LumoForRhinoOmniLight> m_model;
  wxWindow* m_panel = nullptr;
};

// The page shown when lights of more than one kind are selected (dialog
// 6056): one static text, "Multiple Light Types Selected".
class LumoForRhinoCommonLightPropPage : public CRhinoObjectPropertiesDialogPage {
 public:
  static constexpr UINT kDialog = 6056;
  explicit LumoForRhinoCommonLightPropPage(HWND parent = nullptr);
  ~LumoForRhinoCommonLightPropPage() override;

  LUMO_LIGHT_PAGE_ANSWERS
  // Yes when the selected lights are of more than one kind: directional
  // (sun with sun data), spot (IES with IES data), rectangle (rectangular
  // and linear), point (sphere with sphere data). Other objects are ignored.
  bool ShowPageForSelection() override;
  void InitControls(const CRhinoObject*) override {}
  void* CreatePageWindow(void* parent) override;
  void DestroyPageWindow();

 private:
  wxWindow* m_panel = nullptr;
};

// The light pages the plug-in hands the host, in the host's order (the
// kinds built so far: omni, rectangle, spot, directional, IES, sphere, the
// several-kinds page, sun), parented to the host's main window. The caller
// owns them.
void CreateLightPropertyPages(ON_SimpleArray<CRhinoObjectPropertiesDialogPage*>& pages);

}  // namespace LumoForRhino

#include "lumoforrhino/lightpages_impl.h"
