// Texture slots: the control family every colour or texture of a material
// page is built from. A slot is a colour swatch, a value control and a
// texture button side by side (any of them may be absent), bound to the
// page's working copy: value controls through validators, colours and
// textures through the page's click handlers, which open the colour picker
// or the texture editor. Pages describe their controls as a table of
// SlotControl entries and build them with addSlotControls.
#pragma once
#include <wx/string.h>

#include <functional>
#include <memory>
#include <vector>

#include "core/texture.h"
#include "coregui/foldpanel.h"
#include "lumo/types.h"

class wxSizer;
class wxValidator;
class wxWindow;

namespace LumoME {

class MaterialEditor;

using TexturePtr = std::shared_ptr<TavLumoCore::BaseTexture>;

// The title every slot gives its texture editor, in every language.
extern const char *const kTextureEditorTitle;

// The icon of a texture button: "t.png" (texture, on), "t-off.png" (texture,
// off), "t2.png" (none, on), "t2-off.png" (none, off). A slot without an on
// switch is always on.
const char *textureSlotIcon(bool hasTexture, bool on = true);
// Puts that icon on the bitmap button `button`; false when it is not one.
bool setTextureSlotIcon(wxWindow *button, bool hasTexture, bool on = true);
// Paints the swatch with the colour; false when `swatch` is null.
bool paintColourSwatch(wxWindow *swatch, const LmUtils::Color &colour);
// Both null, or each non-null one accepts the other as equal.
bool sameTexture(const TexturePtr &a, const TexturePtr &b);

// One row of a page's widget table.
struct SlotControl {
  enum Kind { Label, Swatch, TextureButton, FloatSpin, IntSpin, Check, Spacer };

  Kind kind = Label;
  int id = -1;
  const char *text = "";                                       // label text, check box label or button icon
  const char *tooltip = "";                                    // none when empty
  bool translate = true;                                       // the text passes the translation lookup
  bool translateTip = true;                                    // the tooltip does
  std::shared_ptr<wxValidator> validator;                      // cloned onto the control
  float minimum = 0, maximum = 1, initial = 0, increment = 1;  // spinners

  static SlotControl MakeLabel(const char *text, const char *tooltip = "", int id = -1);
  static SlotControl MakeSwatch(int id, const char *tooltip = "");
  static SlotControl MakeTextureButton(int id, const char *icon = "t.png", const char *tooltip = "");
  // A float spinner bound to `field`.
  static SlotControl MakeFloatSpin(int id, float *field, float minimum, float maximum, float initial, float increment);
  // An integer spinner bound to `field`.
  static SlotControl MakeIntSpin(int id, int *field, int minimum, int maximum, int initial, int increment = 1);
  // A check box bound to an int (0 or 1) or a bool field; none when null.
  static SlotControl MakeCheck(int id, const char *label, int *field, const char *tooltip = "", bool translate = true,
                               bool translateTip = true);
  static SlotControl MakeCheck(int id, const char *label, bool *field, const char *tooltip = "", bool translate = true,
                               bool translateTip = true);
  // An empty grid cell (a one-pixel spacer, no window).
  static SlotControl MakeSpacer();
};

// Creates the control of one table row as a child of `parent`; null for a
// spacer.
wxWindow *createSlotControl(wxWindow *parent, const SlotControl &row);
// Creates the rows in order and adds each to `sizer` vertically centred with
// a 5-pixel border all round.
void addSlotControls(wxWindow *parent, wxSizer *sizer, const std::vector<SlotControl> &rows);

// Base of the pages made of slots: the frozen transfer from the controls
// and the click actions of swatches and texture buttons.
class TextureSlotPage : public wxSizedFoldPanelWindow {
 public:
  // The toolkit's transfer from the validators, under a frozen page.
  bool TransferDataFromWindow() override;

 protected:
  TextureSlotPage() = default;

  // Opens the colour picker on `colour`; true when a colour was accepted
  // (written into `colour`).
  bool PickSlotColour(LmUtils::Color &colour);
  // PickSlotColour, then, when accepted, paints the swatch `swatch` with the
  // new colour under a frozen page.
  void PickAndPaintColour(int swatch, LmUtils::Color &colour);

  enum class EditResult { NoEditor, Cancelled, Accepted };
  // Runs the texture editor modally on the slot. On OK the page's controls
  // go to the working copy first (values typed elsewhere survive), then the
  // texture and multiplier are replaced and the page shown again. An editor
  // that cannot be had or cannot make its window changes nothing.
  // `colour`, when given, is handed to the editor as the slot's colour.
  EditResult EditSlotTexture(TexturePtr &texture, float &multiplier, const LmUtils::Color *colour);

  // Makes the page's sizer: a grid of `columns` columns holding the rows;
  // answers the grid.
  wxSizer *BuildSlotGrid(int columns, const std::vector<SlotControl> &rows);
  // Fits the page to its controls and centres it in its parent.
  void FitAndCentre();

  // Paints both swatches and sets both texture icons of a two-colour slot
  // page, then the toolkit's transfer; false when a control is missing.
  bool ShowColourSlots(int colourSwatch, const LmUtils::Color &colour, int colourButton,
                       const TexturePtr &colourTexture, int transparencySwatch, const LmUtils::Color &transparency,
                       int transparencyButton, const TexturePtr &transparencyTexture);

  wxDECLARE_ABSTRACT_CLASS(TextureSlotPage);
};

// Brackets one edit with the editor frame's update pair: BeginUpdate now,
// EndUpdate(changed()) when it goes, on every path out. No frame: nothing.
class UpdateBracket {
 public:
  UpdateBracket(MaterialEditor *frame, std::function<bool()> changed);
  ~UpdateBracket();
  UpdateBracket(const UpdateBracket &) = delete;
  UpdateBracket &operator=(const UpdateBracket &) = delete;

 private:
  MaterialEditor *frame_;
  std::function<bool()> changed_;
};

}  // namespace LumoME
