// The windows of the light pages in the windowed host: a toolkit panel per
// page with the controls and control ids of its dialog, laid out from the
// dialog's units through the toolkit's conversion. The panel is the page
// model's view and passes the controls' notifications to it.
#pragma once
#include <vector>

#include "lumoforrhino/lightpages.h"

class wxWindow;

namespace LumoForRhino {

// A control of a page's dialog; position and size in dialog units (a size
// of -1 takes the control's own).
struct LightPageControl {
  enum Kind {
    kGroup,   // group box
    kLabel,   // static text
    kEdit,    // edit field
    kDigits,  // edit field that takes digits only
    kSpin,    // spin button
    kBox,     // check box
    kBox3,    // three-state check box
    kSwatch,  // colour swatch: painted by the page, answers clicks
    kList,    // drop-down list
    kButton,  // push button
  };
  Kind kind;
  int id;  // -1: none
  const wchar_t* text;
  int x, y, width, height;
  bool disabled = false;  // greyed out in the dialog
};

struct LightPageLayout {
  int width, height;
  std::vector<LightPageControl> controls;
};

// Adds an edit field (kEdit or kDigits) with its spin button at its right
// edge.
void AddNumber(std::vector<LightPageControl>& controls, LightPageControl::Kind kind, int edit, int spin, int x, int y,
               int height = 13, bool disabled = false);

// The dialogs of the pages.
const LightPageLayout& OmniLightPageLayout();
const LightPageLayout& CommonLightPageLayout();

// Makes a page's panel as a child of `parent` (window id: the dialog id).
// The handler (null: a page without handlers) gets the panel as its view
// and the controls' notifications; `slot` holds the panel and is cleared
// when the panel goes.
wxWindow* NewLightPagePanel(wxWindow* parent, int dialogId, const LightPageLayout& layout, LightPageHandler* handler,
                            wxWindow** slot);
// A page's panel in `parent` (a page window): made when `panel` holds none
// there (a panel in another parent goes first).
wxWindow* PagePanel(wxWindow*& panel, void* parent, int dialogId, const LightPageLayout& layout,
                    LightPageHandler* handler);
// PagePanel for a page whose model is the panel's handler, then fills the
// controls from the model; returns the panel.
template <class Model>
void* FilledPagePanel(wxWindow*& panel, void* parent, int dialogId, const LightPageLayout& layout, Model& model) {
  PagePanel(panel, parent, dialogId, layout, &model);
  model.Fill();
  return panel;
}

}  // namespace LumoForRhino
