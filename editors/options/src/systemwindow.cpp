// The "System" panel of the options editor.
#include "options/systemwindow.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dirdlg.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

#include <initializer_list>

#include "boundcontrols.h"
#include "core/alloptions.h"
#include "core/dr/drclient.h"
#include "coregui/drsettings.h"
#include "coregui/intvalidators.h"
#include "coregui/validators.h"
#include "coregui/windowutils.h"

namespace {

// The -1 leaves the height to the control's default; only the width is fixed, so that the spins of
// both left groups line up.
const wxSize kSpinSize(55, -1);

// The start folder of the shared folder dialog when the options hold none:
// the folder chosen last by any System window of the process.
wxString& rememberedFolder() {
  // Made at the first call and kept until the process ends. The reference lets
  // OnChooseSharedFolder both read and replace it.
  static wxString folder;
  return folder;
}

// Looks each text up in the current translation at the time of the call, keeping the order of the
// list, which the index-bound choices depend on.
wxArrayString translated(std::initializer_list<const wchar_t*> texts) {
  wxArrayString result;
  for (const wchar_t* text : texts) result.Add(wxGetTranslation(text));
  return result;
}

const wxArrayString& meansNames() {
  // Filled once at first use, so a later change of language does not reach it. The position is the
  // stored value of xymeans: 0 is Region W/H, 1 is Region Count.
  static const wxArrayString names = translated({L"Region W/H", L"Region Count"});
  return names;
}

const wxArrayString& orderNames() {
  // Positions are the stored values of seqtype, from 0 for Top-Bottom to 5 for Hilbert Curve.
  // Append new names at the end, since inserting one in the middle would change the meaning of
  // options already saved.
  static const wxArrayString names =
      translated({L"Top-Bottom", L"Left-Right", L"Checker", L"Spiral", L"Triangulation", L"Hilbert Curve"});
  return names;
}

// A read-only drop-down list bound to the field by selection index; an
// index outside the list selects nothing and is kept.
wxComboBox* indexChoice(wxWindow* parent, wxWindowID id, const wxArrayString& names, int32_t* field) {
  // The sign is tested before the cast, as a negative number would turn into a huge size_t. With
  // the six order names, a stored 5 gives "Hilbert Curve", while 6 or -1 gives an empty text
  // instead of reading past the array.
  const bool known = *field >= 0 && size_t(*field) < names.size();
  auto* combo = new wxComboBox(parent, id, known ? names[*field] : wxString(), wxDefaultPosition, wxDefaultSize, names,
                               wxCB_DROPDOWN | wxCB_READONLY);
  // The validator works on the field itself, so the field must live as long as the control.
  combo->SetValidator(wxChoiceIndexValidator(field));
  return combo;
}

// A captioned group added to the column, holding a grid of four columns with
// a border of 5; the group's own sizer goes to `group` when asked for.
wxFlexGridSizer* gridGroup(wxWindow* parent, wxSizer* column, const wchar_t* caption,
                           wxStaticBoxSizer** group = nullptr) {
  auto* box = new wxStaticBoxSizer(new wxStaticBox(parent, wxID_ANY, wxGetTranslation(caption)), wxVERTICAL);
  column->Add(box, 0, wxEXPAND);
  // The three numbers are columns, vertical gap and horizontal gap. The row count is left open and
  // grows with the items, so callers simply add label and control pairs, two pairs to a row.
  auto* grid = new wxFlexGridSizer(4, 5, 5);
  box->Add(grid, 0, wxALL, 5);
  if (group) *group = box;
  return grid;
}

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(SystemWindow, wxSizedFoldPanelWindow);

// clang-format off
wxBEGIN_EVENT_TABLE(SystemWindow, wxSizedFoldPanelWindow)
  EVT_CHECKBOX(ID_DR_ON, SystemWindow::OnDistributedRenderingCheck)
  EVT_CHECKBOX(ID_ASSET_COLLECTION, SystemWindow::OnDistributedRenderingCheck)
  EVT_RADIOBUTTON(ID_SEND_TO_EACH_NODE, SystemWindow::TransferDataBothWays)
  EVT_RADIOBUTTON(ID_SEND_TO_SHARED_FOLDER, SystemWindow::TransferDataBothWays)
  EVT_BUTTON(ID_DR_SETTINGS, SystemWindow::OnDistributedRenderingSettings)
  EVT_BUTTON(ID_CHOOSE_FOLDER, SystemWindow::OnChooseSharedFolder)
wxEND_EVENT_TABLE()
// clang-format on

SystemWindow::SystemWindow(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id, const wxPoint& pos,
                           const wxSize& size, long style, const wxString& name) {
  Create(options, parent, id, pos, size, style, name);
}

bool SystemWindow::Create(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id, const wxPoint& pos,
                          const wxSize& size, long style, const wxString& name) {
  return BoundControls::createPanel(this, m_options, options, parent, id, pos, size, style, name, true,
                                    [this] { CreateControls(); });
}

// ---------------------------------------------------------------------------
// Controls

void SystemWindow::CreateControls() {
  // The outer grid has two columns. The raycaster and region groups are stacked in the left one,
  // and distributed rendering takes the right one.
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* columns = new wxFlexGridSizer(2, 0, 0);
  top->Add(columns, 0, wxEXPAND);
  auto* left = new wxFlexGridSizer(2, 1, 5, 5);
  columns->Add(left, 0, wxEXPAND);
  // The order of these three calls fixes the places on screen, because grid sizers fill their
  // cells in the order of adding.
  CreateRaycasterGroup(left);
  CreateRegionGroup(left);
  CreateDistributedRenderingGroup(columns);
  SetSizer(top);
}

void SystemWindow::CreateRaycasterGroup(wxSizer* column) {
  // A reference, not a copy: the controls below are given addresses of its members, and these must
  // point into the live options.
  LmUtils::LumoParams::Raycaster& raycaster = m_options->params.raycaster;
  wxFlexGridSizer* grid = gridGroup(this, column, L"Raycaster Params");
  using BoundControls::label;
  grid->Add(label(this, wxID_ANY, wxGetTranslation(L"Max Depth"),
                  wxGetTranslation(L"The maximum depth of the tree. Larger values will cause Lumo to take more memory, "
                                   L"but the rendering will be faster - up to some critical point. Values beyond that "
                                   L"critical point (which is different for every scene) will start to slow things "
                                   L"down. Smaller values for this parameter will cause the BSP tree to take less "
                                   L"memory, but rendering will be slower.")),
            0, wxALIGN_CENTER_VERTICAL);
  // A depth from 1 to 100 in steps of 1; zero levels cannot be entered.
  grid->Add(BoundControls::intSpin(this, ID_MAX_DEPTH, &raycaster.maxLevels, 1, 100, 1, kSpinSize), 0,
            wxALIGN_CENTER_VERTICAL);
  grid->Add(label(this, wxID_ANY, wxGetTranslation(L"Min Leaf"),
                  wxGetTranslation(L"The minimum size of a leaf node. Normally this is set to 0.0, which means that "
                                   L"Lumo will subdivide the scene geometry regardless of the scene size. By setting "
                                   L"this to a different value, you can make Lumo to quit subdividing, if the size of "
                                   L"a node is below a given value.")),
            0, wxALIGN_CENTER_VERTICAL);
  // The range starts at 0 because, as the tooltip says, 0.0 is the normal setting and puts no
  // limit on subdividing by size.
  grid->Add(BoundControls::floatSpin(this, ID_MIN_LEAF, &raycaster.minLeafSize, 0.0f, 10000.0f, 1.0f, 0.0f, kSpinSize),
            0, wxALIGN_CENTER_VERTICAL);
  grid->Add(label(this, wxID_ANY, wxGetTranslation(L"Face/Level"),
                  wxGetTranslation(L"Controls the maximum amount of triangles in a leaf node. If this value is lower, "
                                   L"rendering will be faster, but the BSP tree will take more memory - up to some "
                                   L"critical point (which is different for every scene). Values below that critical "
                                   L"point will make the rendering slower.")),
            0, wxALIGN_CENTER_VERTICAL);
  grid->Add(
      BoundControls::floatSpin(this, ID_FACE_LEVEL, &raycaster.faceLevelCoef, 0.0f, 10000.0f, 1.0f, 1.0f, kSpinSize),
      0, wxALIGN_CENTER_VERTICAL);
  grid->Add(label(this, wxID_ANY, wxGetTranslation(L"Mem Limit"),
                  wxGetTranslation(L"The total RAM limit for the dynamic raycasters. Note that this limit is divided "
                                   L"between the number of rendering threads. If you specify 400 MB total limit, for "
                                   L"example, and you have a dual processor machine with multithreading enabled, then "
                                   L"each rendering thread will use 200 MB for its dynamic raycaster. If this limit is "
                                   L"too low, and geometry needs to be loaded and unloaded very often, this may turn "
                                   L"out to be slower than rendering in single-threaded mode.")),
            0, wxALIGN_CENTER_VERTICAL);
  // The limit is in megabytes and moves by 25 for each step, from 0 to 8192.
  grid->Add(BoundControls::intSpin(this, ID_MEM_LIMIT, &raycaster.dynMemLimit, 0, 8192, 25, kSpinSize), 0,
            wxALIGN_CENTER_VERTICAL);
}

void SystemWindow::CreateRegionGroup(wxSizer* column) {
  LmUtils::LumoParams::RegionsGenerator& regions = m_options->params.regions;
  // The group's own sizer is needed besides the grid, as the check box at the end goes below the
  // grid and not into one of its cells.
  wxStaticBoxSizer* group = nullptr;
  wxFlexGridSizer* grid = gridGroup(this, column, L"Region Division", &group);
  using BoundControls::label;
  grid->Add(label(this, wxID_ANY, wxGetTranslation(L"Width")), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(BoundControls::intSpin(this, ID_REGION_WIDTH, &regions.xc, 1, 1000, 1, kSpinSize), 0,
            wxALIGN_CENTER_VERTICAL);
  grid->Add(label(this, wxID_ANY, wxGetTranslation(L"Means"),
                  wxGetTranslation(L"The means to determine how the width/height parameters should be used - as "
                                   L"explicit 'Width x Height' sized regions, or as 'Width x Height' number of "
                                   L"regions")),
            0, wxALIGN_CENTER_VERTICAL);
  // The pairs are added as Width, Means, Height, Order, which puts Width above Height on the left
  // and the two lists above each other on the right.
  grid->Add(indexChoice(this, ID_REGION_MEANS, meansNames(), &regions.xymeans), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(label(this, wxID_ANY, wxGetTranslation(L"Height")), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(BoundControls::intSpin(this, ID_REGION_HEIGHT, &regions.yc, 1, 1000, 1, kSpinSize), 0,
            wxALIGN_CENTER_VERTICAL);
  grid->Add(label(this, wxID_ANY, wxGetTranslation(L"Order"),
                  wxGetTranslation(L"This determines the order in which buckets (regions) are generated")),
            0, wxALIGN_CENTER_VERTICAL);
  grid->Add(indexChoice(this, ID_REGION_ORDER, orderNames(), &regions.seqtype), 0, wxALIGN_CENTER_VERTICAL);

  // wxALIGN_RIGHT puts the caption to the left of the box. The Int32 argument tells the validator
  // which kind of field the pointer leads to.
  auto* reverse = new wxCheckBox(this, ID_REVERSE_ORDER, wxGetTranslation(L"Reverse Order"), wxDefaultPosition,
                                 wxDefaultSize, wxALIGN_RIGHT, wxBoolValidator(&regions.reverse, wxBoolValidator::Int32));
  reverse->SetToolTip(wxGetTranslation(L"Enable this to reverse the sequence's orientation"));
  group->Add(reverse, 0, wxLEFT, 5);
}

void SystemWindow::CreateDistributedRenderingGroup(wxSizer* column) {
  TavLumoCore::AllOptions& o = *m_options;
  // Kept in a member because UpdateDistributedRenderingControls greys the whole group through this
  // sizer.
  m_drSizer = new wxStaticBoxSizer(wxVERTICAL, this, wxGetTranslation(L"Distributed Rendering"));
  column->Add(m_drSizer, 0, wxEXPAND);

  auto* top = new wxFlexGridSizer(2, 5, 5);
  m_drSizer->Add(top, 0, wxALL, 5);
  // Bound to drEnabled. A click goes to OnDistributedRenderingCheck, which writes the field at
  // once instead of waiting for the next transfer of the panel.
  top->Add(BoundControls::check(this, ID_DR_ON, wxGetTranslation(L"Distributed Rendering"), &o.drEnabled,
                                wxGetTranslation(L"Enable this if you would like to make use of distributed rendering")),
           0, wxALIGN_CENTER_VERTICAL);
  auto* settings = new wxButton(this, ID_DR_SETTINGS, wxGetTranslation(L"Settings"));
  settings->SetToolTip(wxGetTranslation(L"Determine which machines should be used for distributed rendering"));
  top->Add(settings, 0, wxALIGN_CENTER_VERTICAL);

  m_drSizer->Add(
      BoundControls::check(
          this, ID_ASSET_COLLECTION, wxGetTranslation(L"Enable asset collection"), &o.drAssetCollection,
          wxGetTranslation(L"This will send all image dependencies to the render nodes depending on the method chosen "
                           L"below: send to each node will send a copy to each node - send to a shared folder will put "
                           L"all the assets in a folder chosen by the user (this folder must be accessible to all "
                           L"nodes)")),
      0, wxALL, 5);

  // The mode controls have this inner panel as parent, not the window itself. Their command events
  // still reach the event table of SystemWindow, since such events travel up through the parents,
  // and FindWindow also searches nested children.
  auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxTAB_TRAVERSAL);
  // The box belongs to the inner panel, so the controls placed in this sizer must be created with
  // the panel as parent too. The member lets the mode controls be greyed apart from the rest of
  // the group.
  m_modeSizer = new wxStaticBoxSizer(wxVERTICAL, panel, "Mode");
  panel->SetSizer(m_modeSizer);
  m_drSizer->Add(panel, 0, wxLEFT, 15);

  // wxRB_GROUP starts the group, and the radio buttons created after it without that flag join it.
  // Creating another radio button ahead of this one, or giving a later one the flag, would break
  // the exclusive choice.
  auto* eachNode = new wxRadioButton(panel, ID_SEND_TO_EACH_NODE, wxGetTranslation(L"Send to each node"),
                                     wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  eachNode->SetToolTip(
      wxGetTranslation(L"Send a copy of the resource to each render node. This will be a bit slower to get DR up and "
                       L"running - but requires no extra effort"));
  m_modeSizer->Add(eachNode);
  auto* sharedFolder = new wxRadioButton(panel, ID_SEND_TO_SHARED_FOLDER, wxGetTranslation(L"Send to shared folder"));
  sharedFolder->SetToolTip(
      wxGetTranslation(L"Send the resources to one, globally accessible, folder. This will be faster than sending all "
                       L"resources to each node - but will require that there is a folder that each node can access"));
  m_modeSizer->Add(sharedFolder);
  // A stored mode that is neither selects neither button; a group of the
  // native toolkit always has one button on, so a hidden third one takes it.
  m_noModeButton = new wxRadioButton(panel, wxID_ANY, wxEmptyString);
  // Hiding does not take the button out of the group. When it is on, both visible buttons are off,
  // so TransferDataFromWindow matches neither and a stored mode of, say, 7 survives a write back.
  m_noModeButton->Hide();

  auto* folderRow = new wxBoxSizer(wxHORIZONTAL);
  m_modeSizer->Add(folderRow, 0, wxLEFT, 15);
  // The text is bound by validator to drSharedFolder, so it can be typed by hand as well as filled
  // by the folder dialog.
  folderRow->Add(new wxTextCtrl(panel, ID_SHARED_FOLDER, wxEmptyString, wxDefaultPosition, wxSize(145, -1), 0,
                                wxStringTypeTextValidator(wxFILTER_NONE, &o.drSharedFolder)),
                 0, wxALIGN_CENTER_VERTICAL);
  auto* choose = new wxButton(panel, ID_CHOOSE_FOLDER, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
  choose->SetToolTip(wxGetTranslation(L"Choose the shared directory"));
  folderRow->Add(choose, 0, wxALIGN_CENTER_VERTICAL);
}

// ---------------------------------------------------------------------------
// Transfers and enabling

bool SystemWindow::TransferDataToWindow() {
  wxScopedFreeze freeze(this);
  // Works from the options and not from the controls, so it can run before the controls are
  // filled.
  UpdateDistributedRenderingControls();
  auto* eachNode = dynamic_cast<wxRadioButton*>(FindWindow(ID_SEND_TO_EACH_NODE));
  auto* sharedFolder = dynamic_cast<wxRadioButton*>(FindWindow(ID_SEND_TO_SHARED_FOLDER));
  // Without both radio buttons the fill stops here, before the bound controls are touched.
  if (!eachNode || !sharedFolder) return false;
  const int mode = m_options->drAssetMode;
  // The radio buttons have no validator, so the mode is moved by hand: 0 is each node, 1 is the
  // shared folder. Setting one button clears the others of the group.
  if (mode == 0) eachNode->SetValue(true);
  else if (mode == 1) sharedFolder->SetValue(true);
  else if (m_noModeButton) m_noModeButton->SetValue(true);
  // The base class moves the fields that are bound by validators.
  return wxSizedFoldPanelWindow::TransferDataToWindow();
}

bool SystemWindow::TransferDataFromWindow() {
  wxScopedFreeze freeze(this);
  auto* eachNode = dynamic_cast<wxRadioButton*>(FindWindow(ID_SEND_TO_EACH_NODE));
  auto* sharedFolder = dynamic_cast<wxRadioButton*>(FindWindow(ID_SEND_TO_SHARED_FOLDER));
  if (!eachNode || !sharedFolder) return false;
  // With the hidden button on, neither branch runs and the stored mode stays as it was.
  if (eachNode->GetValue()) m_options->drAssetMode = 0;
  else if (sharedFolder->GetValue()) m_options->drAssetMode = 1;
  return wxSizedFoldPanelWindow::TransferDataFromWindow();
}

// Sets the enabled state from the options alone, going from the outer group inwards. Callers must
// therefore have written a changed field before they call it. With drEnabled 1, drAssetCollection
// 1 and drAssetMode 0, all is usable except the folder text and its button.
void SystemWindow::UpdateDistributedRenderingControls() {
  wxScopedFreeze freeze(this);
  const TavLumoCore::AllOptions& o = *m_options;
  // This switches everything in the group, including the check box that controls it.
  wxEnableSizer(m_drSizer, o.drEnabled != 0);
  wxWindow* drOn = FindWindow(ID_DR_ON);
  if (!drOn) return;
  // Without this the main check box would be greyed along with its group, and the user could not
  // turn distributed rendering on again.
  drOn->Enable();
  // With rendering off the group stays grey as a whole, and the inner rules would only switch
  // parts of it back on.
  if (o.drEnabled == 0) return;
  // The asset collection box lies outside this inner group, so it stays usable when the group is
  // greyed.
  wxEnableSizer(m_modeSizer, o.drAssetCollection != 0);
  wxWindow* assets = FindWindow(ID_ASSET_COLLECTION);
  if (!assets) return;
  assets->Enable();
  wxWindow* folder = FindWindow(ID_SHARED_FOLDER);
  wxWindow* choose = FindWindow(ID_CHOOSE_FOLDER);
  // Runs after the mode group has been switched on as a whole, and narrows it: the folder is
  // usable only in mode 1. With collection off the row is already grey and must not be enabled
  // here.
  if (o.drAssetCollection != 0 && folder && choose) {
    folder->Enable(o.drAssetMode == 1);
    choose->Enable(o.drAssetMode == 1);
  }
}

// ---------------------------------------------------------------------------
// Handlers

void SystemWindow::OnDistributedRenderingCheck(wxCommandEvent& event) {
  // Serves both check boxes and takes the one that was clicked from the event.
  auto* box = dynamic_cast<wxWindow*>(event.GetEventObject());
  wxValidator* validator = box ? box->GetValidator() : nullptr;
  if (!validator) return;
  // Writes only the clicked box to its field and leaves the other controls of the panel alone. It
  // has to come before the update, which reads the options and would otherwise apply the state
  // from before the click.
  validator->TransferFromWindow();
  UpdateDistributedRenderingControls();
}

void SystemWindow::OnDistributedRenderingSettings(wxCommandEvent&) {
  // The dialog edits this local list, which is stored only if the dialog returns true.
  TavLumoCore::DRHostList nodes = TavLumoCore::getDRHostList();
  if (TavLumoCore::showDRSettingsDialog(nodes)) TavLumoCore::setDRHostList(nodes);
}

void SystemWindow::OnChooseSharedFolder(wxCommandEvent&) {
  // A folder already in the options wins over the one remembered by the process.
  const wxString start = m_options->drSharedFolder.empty() ? rememberedFolder() : wxString(m_options->drSharedFolder);
  wxDirDialog dialog(this, wxGetTranslation(L"Choose shared folder..."), start, wxDD_DEFAULT_STYLE);
  // Cancelling leaves the field, the options and the remembered folder as they were.
  if (dialog.ShowModal() != wxID_OK) return;
  auto* field = dynamic_cast<wxTextCtrl*>(FindWindow(ID_SHARED_FOLDER));
  if (!field) return;
  const wxString chosen = dialog.GetPath();
  // ChangeValue sets the text without sending a text event, unlike SetValue.
  field->ChangeValue(chosen);
  rememberedFolder() = chosen;
  // The order matters: the new text first goes into the options, then the panel is filled from
  // them. The other way round, the fill would put the old folder back into the field. The first
  // call also writes the other controls of the panel.
  TransferDataFromWindow();
  TransferDataToWindow();
}
