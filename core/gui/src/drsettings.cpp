/*
 * Edits the list of render servers in a grid with a check box, a host name, an address and a
 * status column. The grid itself is the working copy: fillGrid loads the list, the buttons change
 * rows, and readGrid builds a new list from the first two columns when the user confirms with OK.
 * Addresses are for display and are not part of the result. Host names are looked up on a detached
 * thread through a replaceable resolver; the answers go back to the UI thread, which drops them if
 * the dialog is gone.
 */
#include "coregui/drsettings.h"

#include <arpa/inet.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/grid.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/textdlg.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/textutils.h"

namespace {

std::wstring Dotted(const uint8_t bytes[4]) {
  wchar_t text[16];
  std::swprintf(text, 16, L"%u.%u.%u.%u", unsigned(bytes[0]), unsigned(bytes[1]), unsigned(bytes[2]),
                unsigned(bytes[3]));
  return text;
}

// May block on the name service. An empty result means that no address was found, and OnLookupDone
// then leaves the rows alone.
std::wstring LookUp(const std::wstring& host) {
  uint8_t bytes[4];
  return TavLumoCore::resolveIPv4(host, bytes) ? Dotted(bytes) : std::wstring();
}

wxDRSettingsDialog::Resolver& CurrentResolver() {
  static wxDRSettingsDialog::Resolver resolver = LookUp;
  return resolver;
}

// The dotted address of a host text that is one already (no look-up needed).
bool ParseDotted(const std::wstring& host, std::wstring& dotted) {
  uint8_t bytes[4];
  if (::inet_pton(AF_INET, TavLumoCore::wideToUtf8(host).c_str(), bytes) != 1) return false;
  dotted = Dotted(bytes);
  return true;
}

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(wxDRSettingsDialog, wxDialog);

wxBEGIN_EVENT_TABLE(wxDRSettingsDialog, wxDialog)
  EVT_BUTTON(wxDRSettingsDialog::ID_ADD_SERVER, wxDRSettingsDialog::OnAddServer)
  EVT_BUTTON(wxDRSettingsDialog::ID_REMOVE_SERVER, wxDRSettingsDialog::OnRemoveServer)
  EVT_BUTTON(wxDRSettingsDialog::ID_FIND_SERVERS, wxDRSettingsDialog::findHosts)
  EVT_BUTTON(wxDRSettingsDialog::ID_RESOLVE_SERVERS, wxDRSettingsDialog::OnResolveServers)
wxEND_EVENT_TABLE()

wxDRSettingsDialog::wxDRSettingsDialog(wxWindow* parent, const TavLumoCore::DRHostList& list, wxWindowID id,
                                       const wxString& title, const wxPoint& pos, const wxSize& size, long style,
                                       const wxString& name) {
  Create(parent, list, id, title, pos, size, style, name);
}

wxDRSettingsDialog::~wxDRSettingsDialog() = default;

bool wxDRSettingsDialog::Create(wxWindow* parent, const TavLumoCore::DRHostList& list, wxWindowID id,
                                const wxString& title, const wxPoint& pos, const wxSize& size, long style,
                                const wxString& name) {
  // The window must exist before its controls can be made, and the grid must exist before fillGrid
  // can find it.
  if (!wxDialog::Create(parent, id, title, pos, size, style, name)) return false;
  CreateControls();
  fillGrid(list);
  return true;
}

void wxDRSettingsDialog::CreateControls() {
  auto* main = new wxBoxSizer(wxVERTICAL);
  // The check boxes of every grid read "1" when set and "" when clear.
  wxGridCellBoolEditor::UseStringValues("1", wxEmptyString);

  auto* buttons = new wxFlexGridSizer(1, 4, 5, 5);
  struct Button {
    int id;
    const char* label;
    const char* tooltip;
  };
  static const Button kButtons[] = {
      {ID_ADD_SERVER, "Add server", "Add a server by IP or host name"},
      {ID_REMOVE_SERVER, "Remove server", "Remove a server from the list to use for distributed rendering"},
      {ID_FIND_SERVERS, "Find servers", "Search for hosts on a LAN"},
      {ID_RESOLVE_SERVERS, "Resolve servers", "Try to resolve the IP address of the host names"},
  };
  for (const Button& b : kButtons) {
    auto* button = new wxButton(this, b.id, b.label, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                                "button");
    button->SetToolTip(wxGetTranslation(b.tooltip));
    buttons->Add(button);
  }
  // The core offers no search for render nodes.
  FindWindow(ID_FIND_SERVERS)->Disable();
  main->Add(buttons, 0, wxEXPAND);

  auto* grid = new wxGrid(this, ID_GRID, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS, "grid");
  // Whole rows are selected, so OnRemoveServer needs to test only column 0. The ten rows serve for
  // measuring and are deleted at the end of this method.
  grid->CreateGrid(10, 4, wxGrid::wxGridSelectRows);
  auto* check = new wxGridCellAttr;
  check->SetEditor(new wxGridCellBoolEditor);
  check->SetRenderer(new wxGridCellBoolRenderer);
  check->SetAlignment(wxALIGN_CENTRE, wxALIGN_CENTRE);
  grid->SetColAttr(0, check);
  for (int col = 1; col < 4; ++col) {
    // SetColAttr takes ownership of the attribute, so each pass makes a new one instead of sharing
    // it between columns.
    auto* text = new wxGridCellAttr;
    text->SetReadOnly();
    grid->SetColAttr(col, text);
  }
  grid->SetColLabelValue(0, wxEmptyString);
  grid->SetColLabelValue(1, wxGetTranslation("Server name"));
  grid->SetColLabelValue(2, wxGetTranslation("IP address"));
  grid->SetColLabelValue(3, wxGetTranslation("Status"));
  grid->SetColSize(0, grid->GetDefaultRowSize() + 8);
  grid->SetColSize(1, 2 * grid->GetColSize(1));
  // Wide enough for the longest address plus 16 pixels, and not narrower than the column already
  // is.
  grid->SetColSize(2, std::max(grid->GetColSize(2), grid->GetTextExtent("255.255.255.255").x + 16));
  grid->HideRowLabels();
  auto* gridSizer = new wxGridSizer(1, 0, 0);
  gridSizer->Add(grid, 0, wxEXPAND);
  main->Add(gridSizer, 1, wxEXPAND);

  auto* okCancel = new wxStdDialogButtonSizer;
  okCancel->AddButton(new wxButton(this, wxID_OK, wxGetTranslation("OK"), wxDefaultPosition, wxDefaultSize, 0,
                                   wxDefaultValidator, "button"));
  okCancel->AddButton(new wxButton(this, wxID_CANCEL, wxGetTranslation("Cancel"), wxDefaultPosition,
                                   wxDefaultSize, 0, wxDefaultValidator, "button"));
  okCancel->Realize();
  main->Add(okCancel, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

  // The grid keeps the room of ten rows; it opens empty.
  SetSizer(main);
  main->SetSizeHints(this);
  Layout();
  // Must be read while the ten rows are still there. Without this minimum the second SetSizeHints
  // would fit the dialog to the emptied grid.
  grid->SetMinSize(grid->GetSize());
  grid->DeleteRows(0, grid->GetNumberRows());
  main->SetSizeHints(this);
}

// Null until CreateControls has made the grid, so callers test the result.
wxGrid* wxDRSettingsDialog::GetGrid() const { return dynamic_cast<wxGrid*>(FindWindow(ID_GRID)); }

// Replaces all rows. An empty list leaves an empty grid and still counts as success; false means
// that there is no grid or that the rows could not be added.
bool wxDRSettingsDialog::fillGrid(const TavLumoCore::DRHostList& list) {
  wxGrid* grid = GetGrid();
  if (!grid) return false;
  if (grid->GetNumberRows() > 0) grid->DeleteRows(0, grid->GetNumberRows());
  if (list.empty()) return true;
  if (!grid->AppendRows(int(list.size()))) return false;
  for (size_t i = 0; i < list.size(); ++i) {
    const int row = int(i);
    grid->SetCellValue(row, 1, wxString(list[i].host));
    grid->SetCellValue(row, 0, list[i].enabled ? "1" : "");
  }
  return true;
}

// Keeps the row order, so entry i belongs to row i, which OnResolveServers relies on. A check box
// cell with text in it counts as enabled, matching the "1" and the empty text that fillGrid
// writes.
TavLumoCore::DRHostList wxDRSettingsDialog::readGrid() const {
  TavLumoCore::DRHostList list;
  const wxGrid* grid = GetGrid();
  if (!grid) return list;
  for (int row = 0; row < grid->GetNumberRows(); ++row) {
    TavLumoCore::DRHostEntry entry;
    entry.host = grid->GetCellValue(row, 1).ToStdWstring();
    entry.enabled = !grid->GetCellValue(row, 0).empty();
    list.push_back(std::move(entry));
  }
  return list;
}

void wxDRSettingsDialog::OnAddServer(wxCommandEvent&) {
  wxTextEntryDialog ask(this, wxGetTranslation("Enter host name / IP:"), wxGetTranslation("Lumo DR Settings"),
                        wxEmptyString, wxOK | wxCANCEL | wxCENTRE);
  if (ask.ShowModal() != wxID_OK) return;
  const wxString host = ask.GetValue();
  wxGrid* grid = GetGrid();
  // An empty name adds no row.
  if (host.empty() || !grid) return;
  grid->BeginBatch();
  if (grid->AppendRows(1)) {
    // The new row comes last, so its index is the new count less one: with 3 rows before, it is
    // row 3.
    const int row = grid->GetNumberRows() - 1;
    grid->SetCellValue(row, 0, "1");
    grid->SetCellValue(row, 1, host);
  }
  grid->EndBatch();
  grid->ForceRefresh();
}

void wxDRSettingsDialog::OnRemoveServer(wxCommandEvent&) {
  wxGrid* grid = GetGrid();
  if (!grid || !grid->IsSelection()) return;
  grid->BeginBatch();
  const int rows = grid->GetNumberRows();
  int row = 0;
  // The index moves on only when its row stays, because a deletion pulls the next row up to the
  // same place. With A, B, C and B selected, A stays and the index becomes 1, B is deleted, and C
  // is then tested at 1. Counting steps by the original number of rows tests each row once.
  for (int step = 0; step < rows; ++step) {
    if (grid->IsInSelection(row, 0)) grid->DeleteRows(row, 1);
    else ++row;
  }
  grid->EndBatch();
  grid->ForceRefresh();
}

void wxDRSettingsDialog::findHosts(wxCommandEvent&) {}

void wxDRSettingsDialog::OnResolveServers(wxCommandEvent&) {
  wxGrid* grid = GetGrid();
  const TavLumoCore::DRHostList list = readGrid();
  if (!grid || list.empty()) return;
  // Dotted addresses are shown at once; host names are looked up off the UI
  // thread, since the name service may keep a look-up waiting.
  std::vector<std::wstring> names;
  grid->BeginBatch();
  for (size_t row = 0; row < list.size(); ++row) {
    std::wstring dotted;
    if (ParseDotted(list[row].host, dotted)) grid->SetCellValue(int(row), 2, wxString(dotted));
    else if (!list[row].host.empty()) names.push_back(list[row].host);
  }
  grid->EndBatch();
  grid->ForceRefresh();
  if (names.empty()) return;

  // Expires when the dialog is destroyed along with m_alive, so the callback can tell whether self
  // may still be used.
  std::weak_ptr<int> alive = m_alive;
  // Copied on the UI thread, so a later SetResolver does not affect a look-up already under way.
  Resolver resolver = CurrentResolver();
  wxDRSettingsDialog* self = this;
  // Counts batches, not names. It is raised before the thread starts and lowered by the callback,
  // or in the catch below if no thread could be started.
  ++m_pendingLookups;
  try {
    std::thread([names, resolver, alive, self] {
      std::vector<std::pair<wxString, wxString>> answers;
      // The names are looked up one after another, and the answers are delivered together after
      // the last one.
      for (const std::wstring& name : names) answers.emplace_back(wxString(name), wxString(resolver(name)));
      if (!wxTheApp) return;
      // Handled on the UI thread, where the dialog is destroyed too.
      wxTheApp->CallAfter([answers, alive, self] {
        if (!alive.lock()) return;
        --self->m_pendingLookups;
        for (const auto& answer : answers) self->OnLookupDone(answer.first, answer.second);
      });
    }).detach();
  } catch (const std::system_error&) {
    --m_pendingLookups;  // no thread: the names stay unresolved
  }
}

// Rows are found by their host text and not by number, since rows may have been added or removed
// during the look-up. Each row with that host gets the address. An empty address changes nothing,
// so one shown earlier stays.
void wxDRSettingsDialog::OnLookupDone(const wxString& host, const wxString& address) {
  wxGrid* grid = GetGrid();
  if (!grid || address.empty()) return;
  grid->BeginBatch();
  for (int row = 0; row < grid->GetNumberRows(); ++row)
    if (grid->GetCellValue(row, 1) == host) grid->SetCellValue(row, 2, address);
  grid->EndBatch();
  grid->ForceRefresh();
}

// The resolver is called on a worker thread, so it must not touch windows. The shared copy has no
// lock and is read on the UI thread, so set it there too. An empty function brings back LookUp.
void wxDRSettingsDialog::SetResolver(Resolver resolver) {
  CurrentResolver() = resolver ? std::move(resolver) : Resolver(LookUp);
}

namespace TavLumoCore {

// The list changes only on OK. The dialog lives on the stack, so leaving this function destroys
// it, and look-up answers that arrive later are dropped.
bool showDRSettingsDialog(DRHostList& list) {
  wxDRSettingsDialog dialog(nullptr, list, wxID_ANY, wxGetTranslation("Lumo Distributed Rendering Settings"),
                            wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "wxDRSettingsDialog");
  if (dialog.ShowModal() != wxID_OK) return false;
  // A check box still being edited counts.
  if (wxGrid* grid = dialog.GetGrid()) grid->DisableCellEditControl();
  list = dialog.readGrid();
  return true;
}

}  // namespace TavLumoCore
