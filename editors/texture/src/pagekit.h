// Pieces the texture pages share: translated labels, rows and float spins
// made alike, and the bodies of the framework operations of pages that keep
// their texture by value.
#pragma once

#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <memory>

#include "coregui/spinctrl.h"
#include "coregui/validators.h"
#include "coregui/windowutils.h"
#include "texture/texproppage.h"

namespace texturepages {

// A translated label; its tooltip, when given, is translated too.
inline wxStaticText* Label(wxWindow* parent, const char* text, const char* tooltip = nullptr) {
  auto* label = new wxStaticText(parent, wxID_ANY, wxGetTranslation(text), wxDefaultPosition, wxDefaultSize, 0,
                                 "staticText");
  if (tooltip) label->SetToolTip(wxGetTranslation(tooltip));
  return label;
}

// A float spin 60 wide (its text field), created with 0 unless told
// otherwise, bound to a field of the working copy.
inline wxFloatSpinCtrl* FloatSpin(wxWindow* parent, int id, float minimum, float maximum, float step, float* field,
                                  float initial = 0.0f) {
  auto* spin = new wxFloatSpinCtrl(parent, id, minimum, maximum, initial, step, wxDefaultPosition, wxSize(60, -1),
                                   wxSP_ARROW_KEYS, "wxFloatSpinCtrl");
  spin->SetValidator(wxFloatSpinValidator(field));
  return spin;
}

// Adds a translated label and its control to a grid, both centred
// vertically in their cells.
inline void AddRow(wxSizer* grid, wxWindow* parent, const char* text, wxWindow* control,
                   const char* tooltip = nullptr) {
  grid->Add(Label(parent, text, tooltip), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(control, 0, wxALIGN_CENTER_VERTICAL);
}

// Makes the page's panel through the framework, then builds its controls
// and lays it out (centred on its parent when asked) under one freeze; false,
// with nothing built, when the panel cannot be made.
template <class Build>
bool CreatePage(BaseTexPropPage* page, wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                long style, const wxString& name, Build build, bool centre = false) {
  if (!page->BaseTexPropPage::Create(parent, id, pos, size, style, name)) return false;
  wxScopedFreeze freeze(page);
  build();
  if (centre) page->Centre(wxBOTH);
  page->Layout();
  return true;
}

// A new texture copied from the working copy once the controls validated
// and were transferred into it; empty otherwise. Nested objects are shared,
// not copied.
template <class Texture>
BaseTexPropPage::TexturePtr CopyOut(BaseTexPropPage* page, const Texture& copy) {
  wxScopedFreeze freeze(page);
  if (!page->Validate() || !page->TransferDataFromWindow()) return nullptr;
  return std::make_shared<Texture>(copy);
}

// The texture's values into the working copy when it is of the copy's kind;
// another kind or none changes nothing and answers false.
template <class Texture>
bool CopyIn(BaseTexPropPage* page, Texture& copy, const BaseTexPropPage::TexturePtr& source) {
  wxScopedFreeze freeze(page);
  const auto* texture = dynamic_cast<const Texture*>(source.get());
  if (!texture || texture->getKind() != Texture::kKind) return false;
  copy = *texture;
  return page->TransferDataToWindow() && page->Validate();
}

// The kind's defaults, shown and validated.
template <class Texture>
void ResetCopy(BaseTexPropPage* page, Texture& copy) {
  wxScopedFreeze freeze(page);
  copy.resetDefaults();
  page->TransferDataToWindow();
  page->Validate();
}

}  // namespace texturepages
