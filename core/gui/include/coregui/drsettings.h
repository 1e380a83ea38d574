// The dialog "Lumo Distributed Rendering Settings": the render nodes of
// distributed rendering as a grid of an enabled box, the host name or
// address, its resolved IPv4 address and a status column, with buttons to
// add, remove and resolve servers.
#pragma once

#include <wx/dialog.h>

#include <functional>
#include <memory>
#include <string>

#include "core/dr/drclient.h"

class wxGrid;

class wxDRSettingsDialog : public wxDialog {
 public:
  enum {
    ID_ADD_SERVER = 10201,
    ID_REMOVE_SERVER = 10202,
    ID_FIND_SERVERS = 10203,
    ID_RESOLVE_SERVERS = 10204,
    ID_GRID = 10205,
  };
  // Looks a host text up; the dotted IPv4 address, or empty when it does not
  // resolve. Host names are looked up on a thread of their own.
  using Resolver = std::function<std::wstring(const std::wstring& host)>;

  wxDRSettingsDialog() = default;
  wxDRSettingsDialog(wxWindow* parent, const TavLumoCore::DRHostList& list, wxWindowID id, const wxString& title,
                     const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                     long style = wxDEFAULT_DIALOG_STYLE, const wxString& name = "wxDRSettingsDialog");
  ~wxDRSettingsDialog() override;
  // The dialog, its controls and the grid filled from the list; false when
  // the dialog could not be made.
  bool Create(wxWindow* parent, const TavLumoCore::DRHostList& list, wxWindowID id, const wxString& title,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
              long style = wxDEFAULT_DIALOG_STYLE, const wxString& name = "wxDRSettingsDialog");
  void CreateControls();

  // One row per entry: the box set when enabled, the host text; the address
  // and status cells empty. False when the rows could not be added.
  bool fillGrid(const TavLumoCore::DRHostList& list);
  // One entry per row, in row order: the host text, enabled when the box is set.
  TavLumoCore::DRHostList readGrid() const;

  wxGrid* GetGrid() const;
  // Host-name look-ups started by "Resolve servers" whose answers have not
  // come back yet.
  int GetPendingLookups() const { return m_pendingLookups; }

  // Replaces the look-up of every dialog (tests answer without a name
  // service); an empty one restores getaddrinfo.
  static void SetResolver(Resolver resolver);

 private:
  void OnAddServer(wxCommandEvent& event);
  void OnRemoveServer(wxCommandEvent& event);
  void findHosts(wxCommandEvent& event);
  void OnResolveServers(wxCommandEvent& event);
  // A look-up's answer, on the UI thread: every row showing the host gets
  // the address; an empty address changes nothing.
  void OnLookupDone(const wxString& host, const wxString& address);

  // Look-up threads hold it weakly: an answer that comes back after the
  // dialog has gone is dropped.
  std::shared_ptr<int> m_alive = std::make_shared<int>(0);
  int m_pendingLookups = 0;

  wxDECLARE_DYNAMIC_CLASS(wxDRSettingsDialog);
  wxDECLARE_EVENT_TABLE();
};

namespace TavLumoCore {

// Shows the dialog modally, without a parent, over the list; OK replaces the
// list by the grid's rows and answers true. Anything else leaves the list as
// it was and answers false.
bool showDRSettingsDialog(DRHostList& list);

}  // namespace TavLumoCore
