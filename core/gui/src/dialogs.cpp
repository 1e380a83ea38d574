/*
 * Lets the user pick a name from a sorted list, a colour or an image file, each through a modal
 * dialog that hands back a result only on OK. chooseName sorts a copy of the names, puts an extra
 * entry on top, runs the name dialog and turns the picked row back into an index in the caller's
 * order. The dialog copies its selection into members when applied, and those are read after it
 * closes. The last window size and the current colour picker live in function-level statics, so
 * they last for the whole process.
 */
#include "coregui/dialogs.h"

#include <wx/button.h>
#include <wx/colordlg.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/splitter.h>

#include <algorithm>

#include "core/colorutils.h"
#include "core/naturalcompare.h"
#include "coregui/staticboxgridsizer.h"
#include "coregui/windowutils.h"

namespace TavLumoCore {

namespace {

// Starts as wxDefaultSize, which lets the toolkit choose. OnSize then keeps it up to date, and the
// next chooser opens at that size.
wxSize& RememberedSize() {
  static wxSize size = wxDefaultSize;
  return size;
}

}  // namespace

// ---------------------------------------------------------------------------
// ChooseNameDialog

wxIMPLEMENT_DYNAMIC_CLASS(ChooseNameDialog, wxDialog);

wxBEGIN_EVENT_TABLE(ChooseNameDialog, wxDialog)
  EVT_BUTTON(wxID_OK, ChooseNameDialog::OnApply)
  EVT_LISTBOX_DCLICK(ChooseNameDialog::ID_LIST, ChooseNameDialog::OnDoubleClick)
  EVT_SIZE(ChooseNameDialog::OnSize)
wxEND_EVENT_TABLE()

ChooseNameDialog::ChooseNameDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                                   const wxSize& size, long style, const wxString& name) {
  Create(parent, id, title, pos, size, style, name);
}

wxSize ChooseNameDialog::GetRememberedSize() { return RememberedSize(); }

void ChooseNameDialog::CreateControls(const wxArrayString& names, const wxString& selected) {
  m_names = names;
  auto* sizer = new wxGridSizer(1, 0, 0);
  auto* splitter = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_3D, "splitter");
  sizer->Add(splitter, 0, wxEXPAND);

  auto* listPanel = new wxPanel(splitter, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                wxNO_BORDER | wxTAB_TRAVERSAL, "panel");
  auto* box = new wxStaticBoxGridSizer(listPanel, wxEmptyString);
  m_list = new wxListBox(listPanel, ID_LIST, wxDefaultPosition, wxDefaultSize, m_names, wxLB_SINGLE,
                         wxDefaultValidator, "listBox");
  box->Add(m_list, 0, wxEXPAND);
  listPanel->SetSizer(box);
  // The search ignores case, so a current name "Wood" also selects the row "wood".
  const int found = m_list->FindString(selected, false);
  if (found != wxNOT_FOUND) m_list->SetSelection(found);

  auto* buttonPanel = new wxPanel(splitter, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* buttons = new wxStdDialogButtonSizer;
  buttons->AddButton(new wxButton(buttonPanel, wxID_OK, wxGetTranslation("Apply"), wxDefaultPosition,
                                  wxDefaultSize, 0, wxDefaultValidator, "button"));
  buttons->Realize();
  column->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL);
  buttonPanel->SetSizer(column);

  // The list takes every change of height; the button strip keeps its own.
  const int buttonHeight = buttonPanel->GetBestSize().y;
  splitter->SetSashGravity(1.0);
  // A negative position counts from the bottom edge: with a button height of 40 the lower pane
  // gets 40 pixels.
  splitter->SplitHorizontally(listPanel, buttonPanel, -buttonHeight);

  // The dialog keeps the size it was created with.
  SetSizer(sizer);
  Layout();
}

// Row 0 holds the extra entry, so the stored index is one less than the row: row 3 gives 2 and row
// 0 gives -1. No selection also gives -1, with an empty name. The index follows the sorted list,
// not the caller's order.
void ChooseNameDialog::StoreSelection() {
  const int position = m_list ? m_list->GetSelection() : wxNOT_FOUND;
  m_selectedName = position == wxNOT_FOUND ? wxString() : m_list->GetString(position);
  m_selectedIndex = position == wxNOT_FOUND ? -1 : position - 1;
}

// EndModal is valid only while the dialog runs modally; otherwise just the return code is set. The
// selection is stored first because chooseName reads it once ShowModal has returned.
void ChooseNameDialog::OnApply(wxCommandEvent&) {
  StoreSelection();
  if (IsModal()) EndModal(wxID_OK);
  else SetReturnCode(wxID_OK);
}

void ChooseNameDialog::OnDoubleClick(wxCommandEvent& event) {
  if (!m_list || m_list->GetSelection() == wxNOT_FOUND) return;
  OnApply(event);
}

void ChooseNameDialog::OnSize(wxSizeEvent& event) {
  RememberedSize() = event.GetSize();
  // Without Skip the default size handling would not run and the sizer would not follow the new
  // size.
  event.Skip();
}

// Cancel returns false and leaves chosen and chosenIndex as they were. Picking the extra entry
// returns true with an empty name and index -1.
bool chooseName(const std::wstring& current, const std::vector<std::wstring>& names, std::wstring& chosen,
                void* parent, int* chosenIndex, const std::wstring& firstEntry) {
  std::vector<std::wstring> sorted = names;
  // Names that compare equal keep the caller's order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const std::wstring& a, const std::wstring& b) { return natCaseCompare(a, b) < 0; });
  wxArrayString shown;
  shown.Add(wxString(firstEntry));
  for (const std::wstring& name : sorted) shown.Add(wxString(name));

  // A host window is wrapped; without one the chooser has no parent.
  std::unique_ptr<wxWindowThinWrapper> wrapper;
  // The wrapper is declared ahead of the dialog, so it is destroyed after the dialog that has it
  // as parent.
  if (parent) wrapper = std::make_unique<wxWindowThinWrapper>(parent);
  ChooseNameDialog dialog(wrapper.get(), wxID_ANY, wxGetTranslation("Choose..."), wxDefaultPosition,
                          ChooseNameDialog::GetRememberedSize(), wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER,
                          "ChooseNameDialog");
  dialog.CreateControls(shown, wxString(current.empty() ? firstEntry : current));
  if (dialog.ShowModal() != wxID_OK) return false;

  const bool named = dialog.GetSelectedIndex() >= 0;
  chosen = named ? dialog.GetSelectedName().ToStdWstring() : std::wstring();
  if (chosenIndex) {
    *chosenIndex = -1;
    if (named) {
      // Searches the caller's unsorted list: for the names "b", "a", row 1 shows "a" and the
      // result is 1. Of duplicate names the first one's index is returned.
      const auto it = std::find(names.begin(), names.end(), chosen);
      if (it != names.end()) *chosenIndex = int(it - names.begin());
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Colour picker and bitmap browser

bool wxDefaultColorDialog::PickColor(wxWindow* parent, LmUtils::Color& out, const LmUtils::Color& in) {
  // The input colour is read before out is written, so both may be the same object.
  wxColour start;
  setWxColour(in, start);
  wxColourData data;
  data.SetChooseFull(true);
  data.SetColour(start);
  wxColourDialog dialog(parent, &data);
  dialog.SetTitle("Choose color...");
  if (dialog.ShowModal() != wxID_OK) return false;
  getColorFromWx(dialog.GetColourData().GetColour(), out);
  return true;
}

// A path "img/a.png" offers "a.png" inside defaultFolder; the folder part of path is not used.
bool wxDefaultBitmapBrowseDialog::BrowseBitmap(wxWindow* parent, wxString& path, const wxString& defaultFolder) {
  // The dialog takes the file's name alone: a path there is refused.
  wxFileDialog dialog(parent, wxGetTranslation("Choose an image..."), defaultFolder, wxFileName(path).GetFullName(),
                      wxGetTranslation("All supported image types (*.png *.bmp *.jpg *.jpeg *.tga *.hdr)|*.png;*.bmp;"
                                       "*.jpg;*.jpeg;*.tga;*.hdr|Portable network graphics (*.png)|*.png|Bitmap files "
                                       "(*.bmp)|*.bmp|JPEG files (*.jpg *.jpeg)|*.jpg;*.jpeg|Targa image file "
                                       "(*.tga)|*.tga|High Dynamic Range (*.hdr)|*.hdr"),
                      wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition, wxDefaultSize, "filedlg");
  if (dialog.ShowModal() != wxID_OK) return false;
  // OK without a file chooses nothing: the caller's path stays.
  const wxString chosen = dialog.GetPath();
  if (chosen.empty()) return false;
  path = chosen;
  return true;
}

namespace {

// Returns a reference so that setColorDialog can replace the picker in place.
std::shared_ptr<BaseColorDialog>& ColorDialogHolder() {
  static std::shared_ptr<BaseColorDialog> holder = std::make_shared<wxDefaultColorDialog>();
  return holder;
}

}  // namespace

// Hands out a share of the picker, so one still in use survives a later setColorDialog.
std::shared_ptr<BaseColorDialog> getColorDialog() { return ColorDialogHolder(); }

void setColorDialog(std::shared_ptr<BaseColorDialog> dialog) {
  // A null picker would leave every colour button without one.
  ColorDialogHolder() = dialog ? std::move(dialog) : std::make_shared<wxDefaultColorDialog>();
}

std::shared_ptr<BaseBitmapBrowseDialog> getBitmapBrowseDialog() {
  static const std::shared_ptr<BaseBitmapBrowseDialog> holder = std::make_shared<wxDefaultBitmapBrowseDialog>();
  return holder;
}

}  // namespace TavLumoCore
