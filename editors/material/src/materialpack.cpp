// The Pack command: the current material, its preview and the files it uses
// in one ZIP archive "<name>.zip" in a folder the user chooses.
//
// Everything the archive is made from is written to a private temporary
// folder of this command, which goes away with its content at the end; the
// chosen folder only ever receives the finished archive (written beside its
// target under a temporary name and renamed when complete), so a failure
// leaves no archive and changes nothing there.
#include <stdlib.h>
#include <wx/dirdlg.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>

#include <system_error>
#include <filesystem>
#include <vector>

#include "core/commonfolder.h"
#include "core/fileutils.h"
#include "core/materialfile.h"
#include "core/materialtree.h"
#include "lumome/materialcommands.h"
#include "lumome/materialeditor.h"
#include "lumome/scenematerialtree.h"
#include "zipwriter.h"

namespace LumoME {

namespace {

wxString &packFolderValue() {
  static wxString folder;  // UI thread only
  return folder;
}

void packMessage(const wxString &text, long style = wxOK | wxICON_WARNING, const wxString &caption = "OnFilePack") {
  wxMessageBox(text, caption, style, nullptr);
}

// The last component of a path with either separator.
wxString fileNameOf(const wxString &path) {
  const size_t separator = path.find_last_of("/\\");
  return separator == wxString::npos ? path : path.Mid(separator + 1);
}

std::string utf8(const wxString &text) { return text.utf8_string(); }

// A folder of its own under the user's temporary folder, removed with its
// content when it goes.
class PrivateFolder {
 public:
  PrivateFolder() {
    std::string pattern = utf8(wxFileName::GetTempDir()) + "/lumo-pack-XXXXXX";
    if (mkdtemp(pattern.data())) path = wxString::FromUTF8(pattern);
  }
  ~PrivateFolder() {
    if (path.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::u8path(utf8(path)), ignored);
  }
  PrivateFolder(const PrivateFolder &) = delete;
  PrivateFolder &operator=(const PrivateFolder &) = delete;

  wxString path;  // empty when it could not be made
};

// The folder dialog of the command. GTK's dialog knows the chosen folder
// only once the user accepted in its native chooser; one answered without
// being shown (a modal-dialog hook) gives the folder last set on it, else
// the one it opened at.
class PackFolderDialog : public wxDirDialog {
 public:
  PackFolderDialog(wxWindow *parent, const wxString &message, const wxString &folder)
      : wxDirDialog(parent, message, folder), initialFolder(folder) {}

  void SetPath(const wxString &path) override {
    wxDirDialog::SetPath(path);
    lastSet = path;
  }
  wxString GetPath() const override {
    const wxString chosen = wxDirDialog::GetPath();
    if (!chosen.empty()) return chosen;
    return lastSet.empty() ? initialFolder : lastSet;
  }

 private:
  wxString initialFolder;
  wxString lastSet;
};

}  // namespace

wxString GetPackFolder() { return packFolderValue(); }
void SetPackFolder(const wxString &folder) { packFolderValue() = folder; }

void MaterialEditor::OnFilePack(wxCommandEvent &event) {
  if (DispatchToPageSet(event)) return;
  if (!materialTree) return;

  if (packFolderValue().empty()) {
    wxString common = TavLumoCore::GetOrvaneCommonFolder();
    while (common.EndsWith("/") || common.EndsWith("\\")) common.RemoveLast();
    packFolderValue() = common + "/Materials/Exported";
  }
  PackFolderDialog dialog(this, _("Choose a folder..."), packFolderValue());
  if (dialog.ShowModal() != wxID_OK) return;
  const wxString chosen = dialog.GetPath();
  if (chosen.empty()) return;
  packFolderValue() = chosen;

  const wxString base = materialFileBase(materialTree->GetCurrentMaterialName());
  PrivateFolder work;
  if (work.path.empty() || !SavePreview(work.path)) {
    packMessage("Failed to save current preview");
    return;
  }
  MaterialPtr edited;
  if (!GetEditedMaterial(edited) || !edited) {
    packMessage("Invalid material selection", wxOK);
    return;
  }
  const wxString materialPath = work.path + "/" + base + ".orvmat";
  TavLumoCore::OrvMatFile file;
  file.addMaterial(edited);
  if (!file.saveFile(materialPath.ToStdWstring())) {
    packMessage("Failed to save the current material");
    return;
  }

  const wxString archivePath = chosen + "/" + base + ".zip";
  ZipWriter archive;
  auto archiveFailed = [&]() {
    packMessage(wxString::Format("Failed to write \"%s\": %s", archivePath, wxString::FromUTF8(archive.errorText())));
  };
  if (!archive.create(utf8(archivePath)) || !archive.addFile(utf8(work.path + "/" + base + ".png"), "Preview.png") ||
      !archive.addFile(utf8(materialPath), utf8(base + ".orvmat"))) {
    archiveFailed();
    return;
  }

  // The copies have a folder of their own: a used file may have the name of
  // the preview or of the material file.
  const wxString copies = work.path + "/files";
  if (!wxFileName::Mkdir(copies)) {
    packMessage("Failed to save the current material");
    return;
  }
  std::vector<std::wstring> used;
  TavLumoCore::collectMaterialFiles(edited, used);
  for (const std::wstring &source : used) {
    const wxString name = fileNameOf(source);
    if (name.empty() || name == "." || name == "..") continue;
    if (archive.hasEntry(utf8(name))) {
      packMessage(wxString::Format("\"%s\" is not packed: the archive already holds a file named \"%s\"", source,
                                   name));
      continue;
    }
    const wxString target = copies + "/" + name;
    bool copied;
    std::wstring reason;
    {
      wxLogNull quiet;  // the failure is reported below, with the system's reason
      copied = wxCopyFile(source, target, true);
      if (!copied) reason = TavLumoCore::getLastErrorText();
    }
    if (!copied) {
      packMessage(_("Failed to copy file \"") + source + "\"", wxOK | wxICON_WARNING, reason);
      continue;
    }
    if (!archive.addFile(utf8(target), utf8(name))) {
      archiveFailed();
      return;
    }
  }
  if (!archive.commit()) archiveFailed();
}

}  // namespace LumoME
