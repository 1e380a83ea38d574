#include "lumome/basematerialproppage.h"

namespace LumoME {

bool BaseMaterialPropPage::Create(wxSizedFoldPanelBar *bar) {
  foldBar = bar;
  return foldBar != nullptr;
}

wxSizedFoldPanelBar *BaseMaterialPropPage::GetFoldPanelBar() const { return foldBar; }

void BaseMaterialPropPage::ConnectEvents(wxEventHost *, int) {}

void BaseMaterialPropPage::DisconnectEvents(wxEventHost *, int) {}

}  // namespace LumoME
