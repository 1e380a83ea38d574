// A material page connector: ties one material kind to its property pages in
// the editor's fold bar. It owns no window; it creates its fold panels once,
// fills its pages from a material, builds a new material from the pages and,
// while its kind is on show, handles the tree's events that it registered
// with the editor's event host.
#pragma once
#include <memory>
#include <vector>

#include "core/material.h"
#include "coregui/eventconnector.h"

class wxSizedFoldPanelBar;

namespace LumoME {

class SceneMaterialTree;

class BaseMaterialPropPage : public wxEventConnector {
 public:
  // Keeps the fold bar; true when it is not null. A concrete connector builds
  // its (hidden) panels the first time only and answers its created flag.
  virtual bool Create(wxSizedFoldPanelBar *bar);
  // Builds a new material of the connector's kind from the pages, named
  // after the tree's current material; `out` is untouched on failure.
  virtual bool StoreMaterial(std::shared_ptr<TavLumoCore::BaseMaterial> &out, SceneMaterialTree *tree) = 0;
  // Fills the pages from the material.
  virtual bool LoadMaterial(const std::shared_ptr<TavLumoCore::BaseMaterial> &material, SceneMaterialTree *tree) = 0;
  virtual bool ShowPages(bool show) = 0;
  virtual wxSizedFoldPanelBar *GetFoldPanelBar() const;
  // Register or remove the connector's handlers for the tree's events (its
  // TreeEventRoutes) under the window id `id`, with the fold bar frozen;
  // nothing before Create.
  virtual void ConnectEvents(wxEventHost *host, int id);
  virtual void DisconnectEvents(wxEventHost *host, int id);

 protected:
  // One handler of the tree's events: the event type and the handler.
  struct EventRoute {
    int eventType;
    wxObjectEventFunction handler;
  };

  BaseMaterialPropPage() = default;
  // The handlers ConnectEvents registers and DisconnectEvents removes, in
  // order; none here.
  virtual std::vector<EventRoute> TreeEventRoutes() const { return {}; }

  wxSizedFoldPanelBar *foldBar = nullptr;  // the editor's; not owned
};

}  // namespace LumoME
