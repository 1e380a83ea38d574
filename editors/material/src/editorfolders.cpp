#include "lumome/editorfolders.h"

namespace LumoME {
namespace {

// Both live for the process and are used on the UI thread only.
wxString &materialsFolder() {
  static wxString folder;
  return folder;
}
wxString &exportFolder() {
  static wxString folder;
  return folder;
}

}  // namespace

wxString GetMaterialsFolder() { return materialsFolder(); }
wxString GetExportFolder() { return exportFolder(); }

void SetMaterialsFolder(const wxString &path) {
  materialsFolder() = path;
  exportFolder() = path;
}

void SetLastImportFolder(const wxString &path) { materialsFolder() = path; }
void SetLastExportFolder(const wxString &path) { exportFolder() = path; }

}  // namespace LumoME
