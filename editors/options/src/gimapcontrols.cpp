/*
 * Builds and runs the controls that several map windows have in common, as free functions that
 * work on any window given the ids of its controls. AddGroups creates the controls; the other
 * functions find them again by id at each call, so no state is kept here. ShowPaths and ShowMode
 * carry options to the window, StorePaths and ReadMode carry them back. The browse and reset
 * routines wrap their change in a transfer from the window and one back to it, which is how they
 * reach the window's own fields. File dialogs, path checks and text formatting come from
 * GIMapFile.
 */
#include "gimapcontrols.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "boundcontrols.h"
#include "coregui/windowutils.h"
#include "core/plugman.h"
#include "lumo/globallight.h"
#include "options/gimapfile.h"

namespace GIMapControls {

namespace {

// The name of the hidden radio button that is on for a mode without a
// button of its own (a radio group cannot have every button off).
const char kNoModeName[] = "GIMapNoMode";

// The box sizer belongs to `top` once added; the pointer returned is only for filling it.
wxStaticBoxSizer* addGroup(wxWindow* window, wxSizer* top, wxWindowID id, const wchar_t* caption) {
  auto* box = new wxStaticBoxSizer(new wxStaticBox(window, id, wxGetTranslation(caption)), wxVERTICAL);
  top->Add(box, 0, wxEXPAND | wxALL, 5);
  return box;
}

// The text field and button become children of the window at once, but the row itself has no owner
// until the caller adds it to a sizer.
wxSizer* pathRow(wxWindow* window, wxWindowID fieldId, const wxString& path, wxWindowID browseId) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxTextCtrl(window, fieldId, path, wxDefaultPosition, wxSize(285, -1)), 0,
           wxALIGN_CENTER_VERTICAL | wxALL, 5);
  row->Add(new wxButton(window, browseId, wxGetTranslation(L"Browse")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  return row;
}

}  // namespace

void AddGroups(wxWindow* window, wxSizer* top, std::initializer_list<Mode> modes, const Ids& ids,
               int32_t* dontDelete, int32_t* autoSave, const wxString& fromFile, const wxString& saveFile) {
  wxStaticBoxSizer* mode = addGroup(window, top, ids.modeBox, L"Mode");
  bool first = true;
  for (const Mode& entry : modes) {
    // wxRB_GROUP on the first button opens the group, and each following radio button without that
    // style joins it. Creating another control group in between could break this chain.
    auto* button = new wxRadioButton(window, entry.id, wxGetTranslation(entry.text), wxDefaultPosition,
                                     wxDefaultSize, first ? wxRB_GROUP : 0);
    if (entry.tooltip) button->SetToolTip(wxGetTranslation(entry.tooltip));
    mode->Add(button, 0, wxALL, 5);
    first = false;
  }
  // Made right after the others, so that it joins their group.
  auto* none = new wxRadioButton(window, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                                 wxDefaultValidator, kNoModeName);
  // The button is in no sizer, so it takes up no room in the layout.
  none->Hide();
  mode->Add(pathRow(window, ids.loadPath, fromFile, ids.loadBrowse), 0, wxALL, 0);

  wxStaticBoxSizer* current = addGroup(window, top, wxID_ANY, L"Current Map");
  auto* grid = new wxFlexGridSizer(1, 2, 0, 0);
  current->Add(grid, 0, wxALL, 0);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  grid->Add(buttons, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  buttons->Add(new wxButton(window, ids.save, wxGetTranslation(L"Save")), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  buttons->Add(new wxButton(window, ids.reset, wxGetTranslation(L"Reset")), 0, wxALIGN_CENTER_VERTICAL);
  auto* sizes = new wxBoxSizer(wxVERTICAL);
  grid->Add(sizes, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  // Placeholder texts, which stay until ShowMapSize finds a manager to ask.
  sizes->Add(new wxStaticText(window, ids.samples, "0 samples"), 0, wxALL, 0);
  sizes->Add(new wxStaticText(window, ids.bytes, "0 bytes (0.0 MB)"), 0, wxTOP, 5);

  wxStaticBoxSizer* post = addGroup(window, top, ids.postBox, L"Post Render");
  post->Add(BoundControls::check(window, ids.dontDelete, wxGetTranslation(L"Don't Delete"), dontDelete), 0, wxALL, 5);
  post->Add(BoundControls::check(window, ids.autoSave, wxGetTranslation(L"Auto Save"), autoSave), 0, wxALL, 5);
  post->Add(pathRow(window, ids.savePath, saveFile, ids.saveBrowse), 0, wxALL, 0);
}

bool HasControls(wxWindow* window, std::initializer_list<wxWindowID> ids) {
  for (wxWindowID id : ids)
    if (id != wxID_ANY && !window->FindWindow(id)) return false;
  return true;
}

void ShowPaths(wxWindow* window, const Ids& ids, const std::wstring& fromFile, const std::wstring& saveFile) {
  // ChangeValue, unlike SetValue, sends no text event, so filling the field is not mistaken for
  // typing by the user.
  if (auto* field = dynamic_cast<wxTextCtrl*>(window->FindWindow(ids.loadPath))) field->ChangeValue(fromFile);
  if (auto* field = dynamic_cast<wxTextCtrl*>(window->FindWindow(ids.savePath))) field->ChangeValue(saveFile);
}

bool StorePaths(wxWindow* window, const Ids& ids, std::wstring& fromFile, const wchar_t* fromWhat,
                std::wstring& saveFile, const wchar_t* saveWhat) {
  auto* from = dynamic_cast<wxTextCtrl*>(window->FindWindow(ids.loadPath));
  auto* save = dynamic_cast<wxTextCtrl*>(window->FindWindow(ids.savePath));
  if (!from || !save) return false;
  // The first result is kept and tested last, because `&&` would otherwise skip storing the second
  // path when the first was refused.
  const bool fromStored = GIMapFile::StorePath(fromFile, from->GetValue(), fromWhat);
  return GIMapFile::StorePath(saveFile, save->GetValue(), saveWhat) && fromStored;
}

void ShowMode(wxWindow* window, std::initializer_list<Mode> modes, int mode) {
  // Looked up by name, since the hidden button was made with wxID_ANY and has no fixed id.
  auto* none = dynamic_cast<wxRadioButton*>(window->FindWindow(kNoModeName));
  if (!none) return;
  // Starts from the hidden button and moves to the one whose value matches. The switch happens
  // after the loop, so a missing button leaves the group as it was.
  wxRadioButton* on = none;
  for (const Mode& entry : modes) {
    auto* button = dynamic_cast<wxRadioButton*>(window->FindWindow(entry.id));
    if (!button) return;
    if (entry.value == mode) on = button;
  }
  on->SetValue(true);
}

// The counterpart of ShowMode. If the stored mode is 7 and no button has that value, the hidden
// button is on and `otherwise` comes back; passing the stored mode there keeps it from being lost.
int ReadMode(wxWindow* window, std::initializer_list<Mode> modes, int otherwise) {
  for (const Mode& entry : modes) {
    auto* button = dynamic_cast<wxRadioButton*>(window->FindWindow(entry.id));
    if (button && button->GetValue()) return entry.value;
  }
  return otherwise;
}

void EnablePair(wxWindow* window, wxWindowID first, wxWindowID second, bool enable) {
  wxWindow* a = window->FindWindow(first);
  wxWindow* b = window->FindWindow(second);
  if (!a || !b) return;
  a->Enable(enable);
  b->Enable(enable);
}

// The member pointer selects which map is asked about, so one routine serves every kind of map.
void ShowMapSize(wxWindow* window, wxWindowID samples, wxWindowID bytes, MapInfo info) {
  LmUtils::DefaultGlobalLightManager* manager = TavLumoCore::globalLightManager;
  wxWindow* samplesLabel = window->FindWindow(samples);
  wxWindow* bytesLabel = window->FindWindow(bytes);
  if (!manager || !samplesLabel || !bytesLabel) return;
  int32_t count = 0;
  uint32_t size = 0;
  (manager->*info)(count, size);
  samplesLabel->SetLabel(GIMapFile::FormatSamples(count));
  bytesLabel->SetLabel(GIMapFile::FormatBytes(size));
}

void BrowseInto(wxWindow* window, std::wstring& field, const wxString& title, const wxString& wildcard, bool save,
                wxString* folder, const wchar_t* what) {
  const wxString chosen = GIMapFile::ChooseFile(window, title, wildcard, save, folder);
  if (chosen.empty()) return;
  wxScopedFreeze freeze(window);
  // Must come before the new path is stored. In the other order, the old text still in the path
  // field would overwrite the path just chosen.
  window->TransferDataFromWindow();
  GIMapFile::StorePath(field, chosen, what);
  window->TransferDataToWindow();
}

void SaveMap(wxWindow* window, const wxString& title, const wxString& wildcard, wxString* folder, const MapSave& save) {
  // Asked before the dialog opens, so the user does not choose a file for a save that is then
  // refused.
  if (!GIMapFile::MapsChangeable(window)) return;
  const wxString chosen = GIMapFile::ChooseFile(window, title, wildcard, true, folder);
  // Read only after the dialog has closed, since events are handled while it is open and the
  // manager current at that point is the one to save from.
  LmUtils::DefaultGlobalLightManager* manager = TavLumoCore::globalLightManager;
  if (chosen.empty() || !manager) return;
  // The lambda binds the manager, which leaves GIMapFile::SaveMap with a function of the path
  // alone.
  GIMapFile::SaveMap(chosen, [manager, save](const char* path) { return save(*manager, path); });
}

void ResetMap(wxWindow* window, MapReset reset) {
  LmUtils::DefaultGlobalLightManager* manager = TavLumoCore::globalLightManager;
  // Without a manager the render check is not even made. With one, a refusal comes before anything
  // in the window or the map has changed.
  if (!manager || !GIMapFile::MapsChangeable(window)) return;
  wxScopedFreeze freeze(window);
  // Brings pending edits into the options first; the transfer back at the end would otherwise
  // replace them with the old values.
  window->TransferDataFromWindow();
  (manager->*reset)();
  window->TransferDataToWindow();
}

}  // namespace GIMapControls
