// The dialog that asks the user how to settle an imported material whose
// name a scene material has already: use the scene material, overwrite it,
// or add the imported one under another name; the answer may be applied to
// the rest of the import. The dialog only collects the answer (the import
// in materialdata.cpp carries it out).
#pragma once
#include <wx/dialog.h>
#include <wx/string.h>

#include <cstdint>

#include "lumoforrhino/materialdata.h"

namespace LumoForRhino {

// Window ids and window names are fixed; ShowModal ends with ID_OK or
// ID_APPLY_ALL. It opens with choice 0 (use the existing material): the
// name field disabled and "Apply all" enabled.
class ImportMaterialClashDialog : public wxDialog {
 public:
  enum {
    ID_USE_EXISTING = 12124,
    ID_OVERWRITE = 12125,
    ID_RENAME = 12126,
    ID_NEW_NAME = 12127,
    ID_OK = 5100,
    ID_APPLY_ALL = 5113,
  };

  // Empty names, choice 0, no window.
  ImportMaterialClashDialog();
  // Creates the dialog over the host window wrapper (caption only: no close
  // box, no resizing border) and its controls; when the window cannot be
  // created nothing is built (GetHandle() stays null).
  ImportMaterialClashDialog(const wxString& offered, const wxString& title, const wxString& windowName);
  ~ImportMaterialClashDialog() override;

  // Read by the caller once the dialog ended.
  wxString offeredName;
  // The imported material's new name (choice 2); starts as offeredName and
  // is bound to the name field.
  wxString newName;
  // 0 use the existing scene material, 1 overwrite it, 2 rename the
  // imported material; -1 no choice (neither button ends the dialog then).
  int32_t choice = 0;

 private:
  void BuildControls();
  // Enables the name field and "Apply all" for the choice; nothing when
  // either control is missing.
  void Choose(int32_t value);
  // Validates and takes the name field's text into newName; false leaves
  // the dialog open.
  bool TakeValues();
  // Ends the modal run with `id` (a dialog that is not modal keeps it as
  // its return code).
  void Finish(int id);
  // Refuses to end the dialog without a choice (with a message).
  bool HasChoice();

  void OnOk(wxCommandEvent& event);
  void OnApplyAll(wxCommandEvent& event);
  void OnUseExisting(wxCommandEvent& event);
  void OnOverwrite(wxCommandEvent& event);
  void OnRename(wxCommandEvent& event);

  wxDECLARE_DYNAMIC_CLASS(ImportMaterialClashDialog);
  wxDECLARE_EVENT_TABLE();
};

// Asks through the clash dialog: title "Lumo for Rhino", window name
// "ImportMaterialClashDialog", the host window disabled while it runs. A
// dialog that could not be made gives no answer (the import keeps the
// scene material).
class ClashDialogResolver : public MaterialClashResolver {
 public:
  MaterialClashAnswer AskMaterialClash(const std::wstring& name) override;
};

// Installs the process-wide ClashDialogResolver as the import's resolver
// (the windowed host, at load), and removes it again when it is installed.
void InstallMaterialClashDialog();
void RemoveMaterialClashDialog();

}  // namespace LumoForRhino
