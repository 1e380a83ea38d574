// What the texture pages share: labels, rows and float spins made alike, and
// copying a page's working copy in and out (the same for every page that
// keeps its kind by value and validates its controls).
#pragma once

#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <memory>

#include "coregui/spinctrl.h"
#include "coregui/validators.h"
#include "coregui/windowutils.h"
#include "texture/texproppage.h"

// A translated label, with a translated tooltip when one is given.
inline wxStaticText* MakePageLabel(wxWindow* parent, const char* text, const char* tooltip = nullptr) {
  auto* label =
      new wxStaticText(parent, wxID_ANY, wxGetTranslation(text), wxDefaultPosition, wxDefaultSize, 0, "staticText");
  if (tooltip) label->SetToolTip(wxGetTranslation(tooltip));
  return label;
}

// A float spin 60 wide (its text field), created with 0 unless told
// otherwise, bound to a field of the working copy.
inline wxFloatSpinCtrl* MakePageFloatSpin(wxWindow* parent, int id, float minimum, float maximum, float step,
                                          float* field, float initial = 0.0f) {
  auto* spin = new wxFloatSpinCtrl(parent, id, minimum, maximum, initial, step, wxDefaultPosition, wxSize(60, -1),
                                   wxSP_ARROW_KEYS, "wxFloatSpinCtrl");
  spin->SetValidator(wxFloatSpinValidator(field));
  return spin;
}

// Adds a translated label and its control to a grid, both centred
// vertically in their cells.
inline void AddPageRow(wxSizer* grid, wxWindow* parent, const char* text, wxWindow* control,
                       const char* tooltip = nullptr) {
  grid->Add(MakePageLabel(parent, text, tooltip), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(control, 0, wxALIGN_CENTER_VERTICAL);
}

// A new texture copied from the working copy once the controls validate and
// transfer; empty otherwise. Nested objects are shared, not copied.
template <class Texture>
BaseTexPropPage::TexturePtr CopyPageTextureOut(BaseTexPropPage& page, const Texture& copy) {
  wxScopedFreeze freeze(&page);
  if (!page.Validate() || !page.TransferDataFromWindow()) return nullptr;
  return std::make_shared<Texture>(copy);
}

// Takes every value of a texture of the page's kind into the working copy
// and shows it; an empty pointer or another kind gives false and no change.
template <class Texture>
bool CopyPageTextureIn(BaseTexPropPage& page, Texture& copy, const BaseTexPropPage::TexturePtr& source) {
  wxScopedFreeze freeze(&page);
  const auto* typed = dynamic_cast<const Texture*>(source.get());
  if (!typed) return false;
  copy = *typed;
  return page.TransferDataToWindow() && page.Validate();
}

// The kind's defaults, shown and validated.
template <class Texture>
void ResetPageTexture(BaseTexPropPage& page, Texture& copy) {
  wxScopedFreeze freeze(&page);
  copy.resetDefaults();
  page.TransferDataToWindow();
  page.Validate();
}
