/*
 * Asks for GI map paths, stores them, saves maps and formats their size for display. Refusals and
 * failed saves are reported here in a message box, so a caller that gets false from MapsChangeable
 * or SaveMap need not show its own.
 */
#include "options/gimapfile.h"

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/toplevel.h>

#include "core/alloptions.h"
#include "core/textutils.h"
#include "options/optionseditor.h"

namespace GIMapFile {

namespace {

void showError(const wxString& text) {
  wxMessageBox(text, wxGetTranslation(L"Lumo for Rhino -- Render Options Error"), wxOK | wxCENTRE | wxICON_ERROR,
               nullptr);
}

}  // namespace

wxString FormatSamples(int32_t samples) { return wxString::Format("%d samples", static_cast<int>(samples)); }

// MB means 1024 * 1024 bytes: 1572864 gives "1572864 bytes (1.5 MB)".
wxString FormatBytes(uint32_t bytes) {
  return wxString::Format("%u bytes (%.1f MB)", static_cast<unsigned>(bytes),
                          static_cast<double>(bytes) / 1024.0 / 1024.0);
}

// Returns an empty string on cancel. A non-null folder sets where the dialog starts and receives
// the chosen file's folder; a cancel leaves it unchanged.
wxString ChooseFile(wxWindow* parent, const wxString& title, const wxString& wildcard, bool save, wxString* folder) {
  const long style = save ? wxFD_SAVE | wxFD_OVERWRITE_PROMPT : wxFD_OPEN | wxFD_FILE_MUST_EXIST;
  wxFileDialog dialog(parent, title, folder ? *folder : wxString(), wxEmptyString, wildcard, style);
  if (dialog.ShowModal() != wxID_OK) return wxString();
  const wxString path = dialog.GetPath();
  if (folder && !path.empty()) *folder = wxFileName(path).GetPath(wxPATH_GET_VOLUME);
  return path;
}

bool StorePath(std::wstring& field, const wxString& path, const wchar_t* what) {
  return TavLumoCore::setOptionPath(field, path.ToStdWstring(), what);
}

// A null window, or one outside an OptionsEditor, counts as changeable because no render can be
// asked about.
bool MapsChangeable(wxWindow* window) {
  auto* frame = window ? dynamic_cast<OptionsEditor*>(wxGetTopLevelParent(window)) : nullptr;
  if (!frame || !frame->IsRenderRunning()) return true;
  showError(wxGetTranslation(L"Please wait for the current render to finish"));
  return false;
}

bool SaveMap(const wxString& path, const std::function<int(const char* path)>& save) {
  const std::string utf8 = TavLumoCore::wideToUtf8(path.ToStdWstring());
  const int result = save(utf8.c_str());
  if (result == 0) return true;
  // Positive results are read as system error codes; negative ones have no system text and are
  // shown as numbers.
  const wxString reason = result > 0 ? wxString(wxSysErrorMsgStr(static_cast<unsigned long>(result)))
                                    : wxString::Format("error %d", result);
  showError(wxString::Format(wxGetTranslation(L"Failed to save the map to \"%s\": %s"), path, reason));
  return false;
}

}  // namespace GIMapFile
