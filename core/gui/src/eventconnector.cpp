/*
 * Keeps a registry of event handlers on the host, keyed by event type; connectors add and remove
 * their entries through it, and the host's OnConnect and OnDisconnect hooks run after the registry
 * step.
 */
#include "coregui/eventconnector.h"

void wxEventConnector::ConnectEvent(wxEventHost* host, int id, int eventType, wxObjectEventFunction handler) {
  host->AddConnection(this, id, eventType, handler);
}

void wxEventConnector::DisconnectEvent(wxEventHost* host, int id, int eventType, wxObjectEventFunction handler) {
  host->RemoveConnection(this, id, eventType, handler);
}

void wxEventHost::AddConnection(wxEventConnector* connector, int id, int eventType, wxObjectEventFunction handler) {
  // A multimap inserts after the equal keys already there.
  m_registry.insert({eventType, Registration{connector, id, handler}});
  OnConnect(connector, id, eventType, handler);
}

void wxEventHost::RemoveConnection(wxEventConnector* connector, int id, int eventType,
                                   wxObjectEventFunction handler) {
  auto range = m_registry.equal_range(eventType);
  for (auto it = range.first; it != range.second; ++it) {
    const Registration& r = it->second;
    if (r.connector == connector && r.id == id && r.handler == handler) {
      // Erasing invalidates the iterator, so the loop must end here. Of several equal
      // registrations one call removes the first.
      m_registry.erase(it);
      break;
    }
  }
  // Runs even when no registration matched.
  OnDisconnect(connector, id, eventType, handler);
}
