// The option windows of the options editor's fold bar: the table of its
// panels (caption, window name and id, and the function that makes the
// window) and what every option window shares.
//
// An option window derives wxSizedFoldPanelWindow and keeps a pointer to the
// edited AllOptions (not owned). Create(options, parent, id, pos, size,
// style, name) answers false when the options are null; otherwise it stores
// the pointer, creates the panel and, with itself frozen, builds its controls,
// lays itself out and centres itself in its parent. Its controls are bound
// to the option fields by validators, so the frame's transfers move every
// value; windows whose controls depend on one another override
// TransferDataToWindow to run their enabling rules after the toolkit's.
#pragma once

#include <wx/string.h>
#include <wx/window.h>

#include "coregui/foldpanel.h"

namespace TavLumoCore {
class AllOptions;
}
class OptionsEditor;

// Makes the option window of one fold panel with `panel` as its parent;
// null when it cannot be made. The frame puts the window into the panel.
using OptionWindowFactory = wxWindow* (*)(OptionsEditor* frame, TavLumoCore::AllOptions* options, wxWindow* panel,
                                          wxWindowID id, const wxString& name);

struct OptionPanelEntry {
  const wchar_t* caption;  // English; shown through the translation lookup
  const wchar_t* windowName;
  wxWindowID windowId;
  OptionWindowFactory create;  // null for the About panel, which the frame makes
};

constexpr int kOptionPanelCount = 17;
constexpr int kIndirectIlluminationPanel = 10;
constexpr int kAboutPanel = 16;
// The fold panels in display order.
extern const OptionPanelEntry kOptionPanels[kOptionPanelCount];
// The captions of kOptionPanels through the translation lookup, translated
// once, at their first use.
const wxString& optionPanelCaption(int index);

// Style of every option window.
constexpr long kOptionWindowStyle = wxBORDER_NONE | wxTAB_TRAVERSAL;

// Makes a window of class W through its Create(options, parent, id, pos,
// size, style, name); null (and nothing left behind) when Create fails.
template <class W>
wxWindow* makeOptionWindow(OptionsEditor*, TavLumoCore::AllOptions* options, wxWindow* panel, wxWindowID id,
                           const wxString& name) {
  auto* window = new W();
  if (!window->Create(options, panel, id, wxDefaultPosition, wxDefaultSize, kOptionWindowStyle, name)) {
    delete window;
    return nullptr;
  }
  return window;
}

// The window of a panel whose option window is not there yet: an option
// window without controls.
class EmptyOptionWindow : public wxSizedFoldPanelWindow {
 public:
  EmptyOptionWindow() = default;
  bool Create(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = kOptionWindowStyle,
              const wxString& name = "EmptyOptionWindow");
  TavLumoCore::AllOptions* GetOptions() const { return m_options; }

 private:
  TavLumoCore::AllOptions* m_options = nullptr;

  wxDECLARE_DYNAMIC_CLASS(EmptyOptionWindow);
};
