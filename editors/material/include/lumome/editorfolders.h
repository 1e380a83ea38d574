// The material editor's process-wide folders: where its file dialogs open.
// The host sets both at plug-in load; each dialog then keeps the folder of
// the file last chosen in it.
#pragma once
#include <wx/string.h>

namespace LumoME {

// Initial folder of the import dialogs (the last-used material folder).
wxString GetMaterialsFolder();
// Initial folder of the export dialog.
wxString GetExportFolder();
// Sets both folders to `path` (the host's materials folder).
void SetMaterialsFolder(const wxString &path);
// A chosen file's folder: imports move the materials folder, exports the
// export folder.
void SetLastImportFolder(const wxString &path);
void SetLastExportFolder(const wxString &path);

}  // namespace LumoME
