// The steps every layer page takes to load, read and reset its working copy
// of a layer.
#pragma once
#include <wx/window.h>

#include "coregui/windowutils.h"

namespace LumoME {
namespace layerpage {

// The working copy := the layer, shown; true when shown and valid.
template <class BRDF>
bool loadLayer(wxWindow *page, BRDF &copy, const BRDF &layer) {
  wxScopedFreeze freeze(page);
  copy = layer;
  return page->TransferDataToWindow() && page->Validate();
}

// The layer := the working copy once the page validates and is read; false
// leaves the layer untouched.
template <class BRDF>
bool readLayer(wxWindow *page, const BRDF &copy, BRDF &layer) {
  wxScopedFreeze freeze(page);
  if (!page->Validate() || !page->TransferDataFromWindow()) return false;
  layer = copy;
  return true;
}

// The working copy := the layer's defaults, shown.
template <class BRDF>
void resetLayer(wxWindow *page, BRDF &copy) {
  wxScopedFreeze freeze(page);
  copy.resetDefaults();
  page->TransferDataToWindow();
  page->Validate();
}

}  // namespace layerpage
}  // namespace LumoME
