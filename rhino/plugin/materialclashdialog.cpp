// The material import's clash dialog and the resolver that shows it.
#include "lumoforrhino/materialclashdialog.h"

#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include <string>

#include "core/scenematerials.h"
#include "coregui/windowutils.h"
#include "lumoforrhino/toolkit.h"

namespace LumoForRhino {

// Asks what to do with an imported material whose name is taken and carries the answer back to the
// import. The resolver's AskMaterialClash runs the dialog modally, then copies out the button id,
// the choice and the new name. The radio buttons set `choice` through Choose: 0 uses the scene's
// material, 1 overwrites it, 2 renames the import. The typed name reaches newName only through the
// text control's validator, which the Ok and Apply all handlers trigger before they check
// anything.
wxIMPLEMENT_DYNAMIC_CLASS(ImportMaterialClashDialog, wxDialog);

// clang-format off
wxBEGIN_EVENT_TABLE(ImportMaterialClashDialog, wxDialog)
  EVT_BUTTON(ImportMaterialClashDialog::ID_OK, ImportMaterialClashDialog::OnOk)
  EVT_BUTTON(ImportMaterialClashDialog::ID_APPLY_ALL, ImportMaterialClashDialog::OnApplyAll)
  EVT_RADIOBUTTON(ImportMaterialClashDialog::ID_OVERWRITE, ImportMaterialClashDialog::OnOverwrite)
  EVT_RADIOBUTTON(ImportMaterialClashDialog::ID_USE_EXISTING, ImportMaterialClashDialog::OnUseExisting)
  EVT_RADIOBUTTON(ImportMaterialClashDialog::ID_RENAME, ImportMaterialClashDialog::OnRename)
wxEND_EVENT_TABLE()
// clang-format on

ImportMaterialClashDialog::ImportMaterialClashDialog() = default;

// The rename field starts from the offered name. Choice 0 stands for the first radio button, so Ok
// without a click uses the scene's material.
ImportMaterialClashDialog::ImportMaterialClashDialog(const wxString& offered, const wxString& title,
                                                     const wxString& windowName)
    : offeredName(offered), newName(offered), choice(0) {
  // After a failed Create the dialog has no handle, which is what AskMaterialClash tests.
  if (!Create(GetHostWindowWrapper(), wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxCAPTION, windowName))
    return;
  BuildControls();
}

ImportMaterialClashDialog::~ImportMaterialClashDialog() = default;

// Nothing made here is deleted by hand: the controls belong to the dialog as their parent, the
// sizers to the dialog through SetSizerAndFit.
void ImportMaterialClashDialog::BuildControls() {
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(new wxStaticText(this, wxID_ANY,
                               "A material by this name already exists in the scene. \n"
                               "Please choose how you would like to handle this.",
                               wxDefaultPosition, wxDefaultSize, 0, "staticText"),
              0, wxALL, 5);
  struct Radio {
    int id;
    const char* text;
    const char* tip;
  };
  const Radio radios[] = {
      {ID_USE_EXISTING, "Use existing scene material", "Use the scene material that has the same name"},
      {ID_OVERWRITE, "Overwrite existing scene material", "Overwrite the existing scene material with the imported one"},
      {ID_RENAME, "Rename import material", "Rename the imported material and add it to the scene"},
  };
  for (const Radio& r : radios) {
    auto* radio = new wxRadioButton(this, r.id, r.text, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                                    "radioButton");
    radio->SetToolTip(r.tip);
    column->Add(radio, 0, wxALL, 5);
  }

  // The validator keeps a pointer to newName and copies the text both ways on a data transfer,
  // without filtering characters.
  auto* name = new wxTextCtrl(this, ID_NEW_NAME, wxEmptyString, wxDefaultPosition, wxSize(30 * GetCharWidth(), -1),
                              0, wxTextValidator(wxFILTER_NONE, &newName), "text");
  // Matches the initial choice of 0; Choose enables the field when renaming is picked.
  name->Disable();
  column->Add(name, 0, wxALIGN_CENTER, 0);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(this, ID_OK, "Ok", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button"), 0,
               wxALIGN_CENTER | wxRIGHT, 5);
  auto* applyAll =
      new wxButton(this, ID_APPLY_ALL, "Apply all", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button");
  applyAll->SetToolTip("Apply this action to all materials during this import");
  buttons->Add(applyAll, 0, wxALIGN_CENTER, 0);
  buttons->Layout();
  column->Add(buttons, 0, wxALIGN_CENTER | wxALL, 5);

  SetSizerAndFit(column);
}

// Moves the choice and the state of the two dependent controls together, so the name field is open
// exactly when Apply all is not. If either control is missing, the choice stays as it was.
void ImportMaterialClashDialog::Choose(int32_t value) {
  wxWindow* name = FindWindow(ID_NEW_NAME);
  wxWindow* applyAll = FindWindow(ID_APPLY_ALL);
  if (!name || !applyAll) return;
  const bool renaming = value == 2;
  name->Enable(renaming);
  applyAll->Enable(!renaming);
  choice = value;
}

bool ImportMaterialClashDialog::TakeValues() { return Validate() && TransferDataFromWindow(); }

bool ImportMaterialClashDialog::HasChoice() {
  // Only -1 counts as undecided.
  if (choice != -1) return true;
  wxMessageBox("You have not made a decision!", "Material name clash", wxICON_EXCLAMATION);
  return false;
}

// wxWidgets allows EndModal only while ShowModal runs; otherwise the code is just recorded and the
// window stays open.
void ImportMaterialClashDialog::Finish(int id) {
  if (IsModal())
    EndModal(id);
  else
    SetReturnCode(id);
}

void ImportMaterialClashDialog::OnOk(wxCommandEvent&) {
  // The transfer comes first so that the name check below sees the text as typed.
  if (!TakeValues() || !HasChoice()) return;
  if (choice == 2) {
    std::wstring message;
    // Only a rename needs a valid name. A refused one leaves the dialog open for another try.
    if (!TavLumoCore::SceneMaterials::instance()->validateName(newName.ToStdWstring(), message)) {
      wxMessageBox(message, "Invalid name", wxICON_EXCLAMATION, nullptr);
      return;
    }
  }
  Finish(ID_OK);
}

void ImportMaterialClashDialog::OnApplyAll(wxCommandEvent&) {
  if (!TakeValues()) return;
  // A new name cannot serve every clash; the button is disabled meanwhile.
  if (choice == 2 || !HasChoice()) return;
  Finish(ID_APPLY_ALL);
}

void ImportMaterialClashDialog::OnUseExisting(wxCommandEvent&) { Choose(0); }
void ImportMaterialClashDialog::OnOverwrite(wxCommandEvent&) { Choose(1); }
void ImportMaterialClashDialog::OnRename(wxCommandEvent&) { Choose(2); }

// ---------------------------------------------------------------------------
// The resolver

MaterialClashAnswer ClashDialogResolver::AskMaterialClash(const std::wstring& name) {
  MaterialClashAnswer answer;
  ImportMaterialClashDialog dialog(name, "Lumo for Rhino", "ImportMaterialClashDialog");
  // Without a window there is no answer: the result is 0, and the choice and name keep their
  // defaults.
  if (!dialog.GetHandle()) {
    answer.result = 0;
    return answer;
  }
  {
    // Keeps the host's window from taking input while the dialog runs; leaving the block enables
    // it again.
    wxScopedWindowDisabler disableHost(GetHostWindowWrapper());
    answer.result = dialog.ShowModal();
  }
  answer.choice = dialog.choice;
  answer.newName = dialog.newName.ToStdWstring();
  return answer;
}

namespace {
// The registration holds this object by pointer, so it has static lifetime.
ClashDialogResolver g_clashDialogResolver;
}  // namespace

void InstallMaterialClashDialog() { SetMaterialClashResolver(&g_clashDialogResolver); }

void RemoveMaterialClashDialog() {
  // A resolver that another caller has set in the meantime is left in place.
  if (GetMaterialClashResolver() == &g_clashDialogResolver) SetMaterialClashResolver(nullptr);
}

}  // namespace LumoForRhino
