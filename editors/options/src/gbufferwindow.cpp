// The "LmFB Channels" option window.
#include "options/gbufferwindow.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/listbox.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <algorithm>
#include <array>
#include <cfloat>

#include "core/alloptions.h"
#include "core/renderelements.h"
#include "coregui/spinctrl.h"
#include "coregui/validators.h"
#include "coregui/windowutils.h"
#include "boundcontrols.h"

using TavLumoCore::AllOptions;

namespace {

// The render element that has settings of its own: FillChannelLists shows the Z-Depth row only
// while this id is among the chosen channels.
constexpr int kZDepthId = 117;

wxString tr(const wchar_t* text) { return wxGetTranslation(text); }

// The list boxes hold nothing but names, so the id is looked up again from the text. The entries
// must therefore stay exactly as renderElementNames gives them, without translation.
int idOfItem(const wxListBox* list, unsigned int item) {
  return TavLumoCore::renderElementIdFromName(list->GetString(item).ToStdWstring());
}

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(GBufferWindow, wxSizedFoldPanelWindow);

// clang-format off
wxBEGIN_EVENT_TABLE(GBufferWindow, wxSizedFoldPanelWindow)
  EVT_BUTTON(GBufferWindow::ID_ADD, GBufferWindow::OnAddChannels)
  EVT_BUTTON(GBufferWindow::ID_REMOVE, GBufferWindow::OnRemoveChannels)
  EVT_IDLE(GBufferWindow::OnIdle)
wxEND_EVENT_TABLE()
// clang-format on

GBufferWindow::GBufferWindow(AllOptions* options, wxWindow* parent, wxWindowID id, const wxPoint& pos,
                             const wxSize& size, long style, const wxString& name) {
  Create(options, parent, id, pos, size, style, name);
}

// Null options are refused before any window is made. m_options must be set before CreateControls,
// which takes addresses of its fields, and the freeze needs the window to exist.
bool GBufferWindow::Create(AllOptions* options, wxWindow* parent, wxWindowID id, const wxPoint& pos,
                           const wxSize& size, long style, const wxString& name) {
  if (!options) return false;
  if (!wxSizedFoldPanelWindow::Create(parent, id, pos, size, style, name)) return false;
  wxScopedFreeze freeze(this);
  m_options = options;
  CreateControls();
  Layout();
  return true;
}

// Both list boxes start out empty; FillChannelLists fills them when data is transferred to the
// window.
void GBufferWindow::CreateControls() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* group = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, tr(L"LmFB Channels")), wxVERTICAL);
  top->Add(group, 0, wxEXPAND | wxALL, 5);

  // A first estimate from the font; OnIdle later changes the height so that a whole number of rows
  // fits.
  const wxSize listSize(20 * GetCharWidth(), 6 * GetCharHeight());
  auto* lists = new wxFlexGridSizer(1, 3, 5, 5);
  group->Add(lists, 0, wxALL, 2);
  lists->Add(new wxListBox(this, ID_AVAILABLE, wxDefaultPosition, listSize, 0, nullptr, wxLB_EXTENDED));
  auto* buttons = new wxBoxSizer(wxVERTICAL);
  buttons->Add(new wxButton(this, ID_ADD, tr(L"Add ->")), 0, wxEXPAND | wxBOTTOM, 2);
  buttons->Add(new wxButton(this, ID_REMOVE, tr(L"<- Remove")), 0, wxEXPAND);
  lists->Add(buttons, 0, wxALIGN_CENTER);
  lists->Add(new wxListBox(this, ID_CHOSEN, wxDefaultPosition, listSize, 0, nullptr, wxLB_EXTENDED));

  // Kept in a member so that FillChannelLists can show or hide the whole row at once.
  m_zdepthSizer = new wxBoxSizer(wxVERTICAL);
  group->Add(m_zdepthSizer, 0, wxALL, 2);
  auto* row = new wxFlexGridSizer(1, 6, 5, 5);
  m_zdepthSizer->Add(row);
  row->Add(new wxStaticText(this, wxID_ANY, tr(L"Z-Depth")), 0, wxALIGN_CENTER_VERTICAL);
  // Adds two cells, a label and its field. With the caption in front and the check box at the end,
  // the two calls fill the six columns: 1 + 2 + 2 + 1.
  const auto range = [&](const wchar_t* label, const wchar_t* tooltip, int id, float* field) {
    auto* text = new wxStaticText(this, wxID_ANY, tr(label));
    text->SetToolTip(tr(tooltip));
    row->Add(text, 0, wxALIGN_CENTER_VERTICAL);
    row->Add(BoundControls::floatSpin(this, id, field, -FLT_MAX, FLT_MAX, 1.0f, 0.0f, wxSize(60, -1)), 0,
             wxALIGN_CENTER_VERTICAL);
  };
  range(L"Black", L"Choose the minimum z-depth (black)", ID_ZDEPTH_BLACK, &m_options->zDepthBlack);
  range(L"White", L"Choose the maximum z-depth (white)", ID_ZDEPTH_WHITE, &m_options->zDepthWhite);
  auto* clamp = new wxCheckBox(this, ID_ZDEPTH_CLAMP, tr(L"Clamp"), wxDefaultPosition, wxDefaultSize, 0,
                               wxBoolValidator(&m_options->zDepthClamp, wxBoolValidator::Int32));
  clamp->SetToolTip(tr(L"Clamp the z-depth to 0.0 - 1.0 range"));
  row->Add(clamp, 0, wxALIGN_CENTER_VERTICAL);

  SetSizer(top);
}

// Reads the ids in the order of the list. `ids` is emptied first, so old content never mixes with
// the result, and names without a valid id are left out.
void GBufferWindow::GetChosenChannels(std::vector<int32_t>& ids) {
  wxScopedFreeze freeze(this);
  ids.clear();
  auto* chosen = wxDynamicCast(FindWindow(ID_CHOSEN), wxListBox);
  if (!chosen) return;
  for (unsigned int item = 0; item < chosen->GetCount(); ++item) {
    const int id = idOfItem(chosen, item);
    if (!TavLumoCore::isInvalidRenderElementId(id)) ids.push_back(id);
  }
}

bool GBufferWindow::TransferDataToWindow() {
  wxScopedFreeze freeze(this);
  FillChannelLists();
  return wxSizedFoldPanelWindow::TransferDataToWindow();
}

bool GBufferWindow::TransferDataFromWindow() {
  wxScopedFreeze freeze(this);
  if (m_options) GetChosenChannels(m_options->renderElements);
  return wxSizedFoldPanelWindow::TransferDataFromWindow();
}

// Rebuilds both lists from the options and does not change the options. The ids are first turned
// into marks, then the name table is walked once, so both lists follow the table's order and a
// duplicate id appears once: with A before B in the table, the ids B, A, B show as A, B.
void GBufferWindow::FillChannelLists() {
  auto* available = wxDynamicCast(FindWindow(ID_AVAILABLE), wxListBox);
  auto* chosen = wxDynamicCast(FindWindow(ID_CHOSEN), wxListBox);
  if (!available || !chosen || !m_options) return;
  wxScopedFreeze freeze(this);
  std::array<bool, TavLumoCore::kRenderElementCount> marks{};
  available->Clear();
  chosen->Clear();
  for (int32_t id : m_options->renderElements) {
    const int index = TavLumoCore::renderElementIndexFromId(id);
    // An id that has no index in the table is passed over, so it appears in neither list.
    if (index >= 0 && index < TavLumoCore::kRenderElementCount) marks[index] = true;
  }
  bool zdepth = false;
  const auto& names = TavLumoCore::renderElementNames();
  for (const std::wstring& name : names) {
    const int id = TavLumoCore::renderElementIdFromName(name);
    if (TavLumoCore::isInvalidRenderElementId(id)) continue;
    if (marks[TavLumoCore::renderElementIndexFromId(id)]) {
      chosen->Append(name);
      if (id == kZDepthId) zdepth = true;
    } else {
      available->Append(name);
    }
  }
  // The inner layout places the shown items, the outer one gives the group its new height after
  // the row has come or gone.
  if (m_zdepthSizer) {
    m_zdepthSizer->ShowItems(zdepth);
    m_zdepthSizer->Layout();
    Layout();
  }
}

// Fits the height of the lists to whole rows, once. It waits for idle time because the row height
// can be measured only when the list is on screen and filled. Skip lets other idle handlers run
// too.
void GBufferWindow::OnIdle(wxIdleEvent& event) {
  event.Skip();
  if (m_rowsFitted) return;
  auto* available = dynamic_cast<wxListBox*>(FindWindow(ID_AVAILABLE));
  auto* chosen = dynamic_cast<wxListBox*>(FindWindow(ID_CHOSEN));
  // A second row is needed to measure the distance between two tops. Until there is one, the flag
  // stays unset and the next idle event tries again.
  if (!available || !chosen || !available->IsShownOnScreen() || available->GetCount() < 2) return;
  // The top of the last row that starts inside the list (the list shows its
  // first row at the top after filling) gives the row height; rows are whole
  // pixels, the hit test may place a row's top a pixel low.
  const int client = available->GetClientSize().y;
  int last = 0, top = 0;
  // Below the last entry the hit test gives wxNOT_FOUND, which is negative and so never counts as
  // a later row.
  for (int y = 0; y < client; ++y) {
    const int item = available->HitTest(wxPoint(2, y));
    if (item > last) {
      last = item;
      top = y;
    }
  }
  if (last < 1 || top <= 0) return;  // not laid out yet
  // Set before the resizing below, so that an idle event arising from it does not start the
  // fitting again.
  m_rowsFitted = true;
  // The division absorbs a top that is one pixel low: with rows of 17 pixels, row 5 starts at 85,
  // and both 85 / 5 and 86 / 5 give 17.
  const int row = top / last;
  // Rounds up to whole rows: for a character height of 15, 90 pixels are wanted, and rows of 17
  // give (90 + 16) / 17 = 6, rows of 13 give 102 / 13 = 7.
  const int rows = std::max(1, (6 * GetCharHeight() + row - 1) / row);
  // The difference between full and client height is the list's border, which has to be added to
  // the rows.
  const int height = rows * row + available->GetSize().y - client;
  if (height == available->GetSize().y) return;
  for (wxListBox* list : {available, chosen}) {
    // The minimum size makes the sizer keep the new height at later layouts; SetSize alone would
    // be undone by them.
    list->SetMinSize(wxSize(list->GetSize().x, height));
    list->SetSize(wxSize(list->GetSize().x, height));
  }
  InvalidateBestSize();
  Layout();
  // The fold panel around the window takes the new height.
  if (auto* panel = dynamic_cast<wxSizedFoldPanel*>(GetParent())) {
    // Hiding and showing the content makes the panel measure it anew. A collapsed panel is left as
    // it is, since this would open its content.
    if (panel->IsExpanded() && panel->IsContentShown()) {
      panel->ShowContent(false);
      panel->ShowContent(true);
    }
  }
}

// Writes the new ids straight into the options and rebuilds the lists from there, which moves the
// entries across. New ids go to the end; the next transfer from the window puts them into list
// order.
void GBufferWindow::OnAddChannels(wxCommandEvent&) {
  auto* available = wxDynamicCast(FindWindow(ID_AVAILABLE), wxListBox);
  auto* chosen = wxDynamicCast(FindWindow(ID_CHOSEN), wxListBox);
  if (!available || !chosen || !m_options) return;
  wxScopedFreeze freeze(this);
  wxArrayInt selected;
  if (available->GetSelections(selected) == 0) return;
  // The order of the selections is not something to rely on, so they are sorted to add the ids in
  // list order. Item indices are not negative, so the subtraction cannot overflow.
  selected.Sort([](int* a, int* b) { return *a - *b; });
  auto& ids = m_options->renderElements;
  for (int item : selected) {
    const int id = idOfItem(available, item);
    if (TavLumoCore::isInvalidRenderElementId(id) || std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
    ids.push_back(id);
  }
  FillChannelLists();
  Refresh();
}

// Builds the options anew from the entries that are not selected, instead of erasing single ids.
// The ids thereby take the order of the list.
void GBufferWindow::OnRemoveChannels(wxCommandEvent&) {
  auto* available = wxDynamicCast(FindWindow(ID_AVAILABLE), wxListBox);
  auto* chosen = wxDynamicCast(FindWindow(ID_CHOSEN), wxListBox);
  if (!available || !chosen || !m_options) return;
  wxScopedFreeze freeze(this);
  wxArrayInt selected;
  // Must come before the clearing below: with nothing selected, the options stay untouched.
  if (chosen->GetSelections(selected) == 0) return;
  auto& ids = m_options->renderElements;
  ids.clear();
  for (unsigned int item = 0; item < chosen->GetCount(); ++item) {
    if (chosen->IsSelected(item)) continue;
    const int id = idOfItem(chosen, item);
    if (!TavLumoCore::isInvalidRenderElementId(id)) ids.push_back(id);
  }
  FillChannelLists();
  Refresh();
}
