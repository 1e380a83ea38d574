// The registry through which the material editor's pages attach handlers to
// the editor: a page (a connector) registers a handler for an event type and
// identifier with the editor (the host), which looks registrations up by
// event type to pass its events on.
#pragma once

#include <wx/event.h>

#include <map>

class wxEventHost;

class wxEventConnector : public wxEvtHandler {
 public:
  ~wxEventConnector() override = default;
  virtual void ConnectEvent(wxEventHost* host, int id, int eventType, wxObjectEventFunction handler);
  virtual void DisconnectEvent(wxEventHost* host, int id, int eventType, wxObjectEventFunction handler);

 protected:
  wxEventConnector() = default;
};

class wxEventHost : public wxEvtHandler {
 public:
  struct Registration {
    wxEventConnector* connector;
    int id;
    wxObjectEventFunction handler;
  };
  // Registrations by event type; one type keeps its insertion order and may
  // hold the same registration more than once.
  typedef std::multimap<int, Registration> Registry;

  // Appends a registration under the event type, then calls OnConnect.
  void AddConnection(wxEventConnector* connector, int id, int eventType, wxObjectEventFunction handler);
  // Removes the first equal registration under the event type (if any), then
  // calls OnDisconnect in either case.
  void RemoveConnection(wxEventConnector* connector, int id, int eventType, wxObjectEventFunction handler);

  const Registry& GetRegistry() const { return m_registry; }

  virtual void OnConnect(wxEventConnector* connector, int id, int eventType, wxObjectEventFunction handler) {}
  virtual void OnDisconnect(wxEventConnector* connector, int id, int eventType, wxObjectEventFunction handler) {}

 protected:
  Registry m_registry;
};
