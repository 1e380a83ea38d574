/*
 * Ties a property page to its fold panel bar and connects or disconnects the handlers listed by
 * TreeEventRoutes; until Create has stored a bar, both do nothing.
 */
#include "lumome/basematerialproppage.h"

#include "coregui/foldpanel.h"
#include "freeze.h"

namespace LumoME {

bool BaseMaterialPropPage::Create(wxSizedFoldPanelBar *bar) {
  foldBar = bar;
  return foldBar != nullptr;
}

wxSizedFoldPanelBar *BaseMaterialPropPage::GetFoldPanelBar() const { return foldBar; }

void BaseMaterialPropPage::ConnectEvents(wxEventHost *host, int id) {
  const std::vector<EventRoute> routes = TreeEventRoutes();
  if (!foldBar || routes.empty()) return;
  wxScopedFreeze freeze(foldBar);
  for (const EventRoute &route : routes) ConnectEvent(host, id, route.eventType, route.handler);
}

void BaseMaterialPropPage::DisconnectEvents(wxEventHost *host, int id) {
  const std::vector<EventRoute> routes = TreeEventRoutes();
  if (!foldBar || routes.empty()) return;
  wxScopedFreeze freeze(foldBar);
  // The routes must match those used for connecting, or some handlers stay connected.
  for (const EventRoute &route : routes) DisconnectEvent(host, id, route.eventType, route.handler);
}

}  // namespace LumoME
