// The render options frame: its menu, its column of option windows, option
// files, defaults, and the images of the editors' data folder.
#include "options/optionseditor.h"

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <array>
#include <map>

#include "core/alloptions.h"
#include "core/filefinder.h"
#include "core/optionfile.h"
#include "coregui/foldpanel.h"
#include "coregui/layoutcheck.h"
#include "coregui/windowutils.h"
#include "options/aboutwindow.h"
#include "options/optionwindows.h"

// The client data of this event is a wxSize that the handler fills in, so the sender must keep
// that object alive until the event has been handled.
wxDEFINE_EVENT(wxEVT_REQUEST_VIEW_SIZE, wxCommandEvent);

namespace {

// The id of the Output window, the sender of view size requests.
constexpr int kOutputWindowId = 10015;

// Process-wide settings of the frame; they live until the library unloads.
struct EditorState {
  // While this is empty, GetDataBitmap looks in the current directory.
  wxString dataFolder;
  // RestoreDefaults looks for default.orvopt here. The file dialogs do not change it.
  wxString optionsFolder;
  // Where the next file dialog opens: at first the options folder, then the folder of the last
  // file chosen.
  wxString lastFolder;
  wxString version;
  wxSize rememberedSize = wxDefaultSize;
  // Entries are not removed, so a picture that changes on disk keeps its first loaded form.
  std::map<wxString, wxImage> images;  // by full path
};

// Created on the first call, so it is ready even for a caller that runs during static
// initialisation.
EditorState& state() {
  static EditorState s;
  return s;
}

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(OptionsEditor, wxFrame);

wxBEGIN_EVENT_TABLE(OptionsEditor, wxFrame)
  EVT_CLOSE(OptionsEditor::OnClose)
  EVT_SIZE(OptionsEditor::OnSize)
  EVT_MENU(OptionsEditor::ID_EXIT, OptionsEditor::OnExit)
  EVT_MENU(OptionsEditor::ID_SAVE, OptionsEditor::OnSave)
  EVT_MENU(OptionsEditor::ID_LOAD, OptionsEditor::OnLoad)
  EVT_MENU(OptionsEditor::ID_RESTORE_DEFAULTS, OptionsEditor::OnRestoreDefaults)
  EVT_COMMAND(kOutputWindowId, wxEVT_REQUEST_VIEW_SIZE, OptionsEditor::OnViewSizeRequest)
wxEND_EVENT_TABLE()

OptionsEditor::OptionsEditor() = default;

OptionsEditor::OptionsEditor(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id,
                             const wxString& title, const wxPoint& pos, const wxSize& size, long style,
                             const wxString& name) {
  Create(options, parent, id, title, pos, size, style, name);
}

OptionsEditor::~OptionsEditor() = default;

bool OptionsEditor::Create(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id, const wxString& title,
                           const wxPoint& pos, const wxSize& size, long style, const wxString& name) {
  // Refused at the start, because CreateControls hands this pointer to the option windows without
  // a further test.
  if (!options) return false;
  m_options = options;
  if (!wxFrame::Create(parent, id, title, pos, size, style, name)) {
    // Cleared again so that the methods testing m_options treat a frame that failed to open as one
    // without options.
    m_options = nullptr;
    return false;
  }
  CreateControls();
  // The remembered size, else the size that shows every caption, within
  // the screen's work area.
  wxPlaceOnWorkArea(this, size.x > 0 && size.y > 0 ? size : m_firstSize);
  Layout();
  return true;
}

void OptionsEditor::CreateControls() {
  auto* fileMenu = new wxMenu;
  fileMenu->Append(ID_SAVE, wxGetTranslation(L"&Save"));
  fileMenu->Append(ID_LOAD, wxGetTranslation(L"&Load"));
  fileMenu->Append(ID_RESTORE_DEFAULTS, wxGetTranslation(L"Restore &Defaults"));
  fileMenu->AppendSeparator();
  fileMenu->Append(ID_EXIT, wxGetTranslation(L"E&xit"));
  auto* menuBar = new wxMenuBar;
  menuBar->Append(fileMenu, wxGetTranslation(L"&File"));
  SetMenuBar(menuBar);

  // Validate and the transfers of the frame reach every control of every
  // option window.
  SetExtraStyle(GetExtraStyle() | wxWS_EX_VALIDATE_RECURSIVELY);

  m_foldBar = new wxSizedFoldPanelBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                      wxCLIP_CHILDREN | wxBORDER_NONE | wxTAB_TRAVERSAL, "wxSizedFoldPanelBar");
  std::array<wxSizedFoldPanel*, kOptionPanelCount> panels{};
  // All panels exist before any window is made, and they are added in index order, so that the
  // numbers of kOptionPanels match the order in the bar.
  for (int i = 0; i < kOptionPanelCount; ++i) panels[i] = m_foldBar->AddFoldPanel(optionPanelCaption(i));

  // Skips a missing panel or window, so callers need not test the result of makeWindow. Each panel
  // starts closed.
  auto place = [&panels](int index, wxWindow* window) {
    if (!panels[index] || !window) return;
    panels[index]->SetContent(window);
    panels[index]->ShowContent(false);
  };
  auto makeWindow = [&](int index) -> wxWindow* {
    const OptionPanelEntry& entry = kOptionPanels[index];
    // A table entry without a create function gives no window, and its panel stays empty.
    if (!panels[index] || !entry.create) return nullptr;
    return entry.create(this, m_options, panels[index], entry.windowId, entry.windowName);
  };
  for (int i = 0; i < kOptionPanelCount; ++i) {
    if (i != kIndirectIlluminationPanel && i != kAboutPanel) place(i, makeWindow(i));
  }
  // Made by hand because it needs a picture and the version text, which the table's create
  // function does not take. Both are read here, so the data folder and the version should be set
  // before Create.
  if (panels[kAboutPanel]) {
    place(kAboutPanel, new AboutWindow(panels[kAboutPanel], GetDataBitmap("about.png"), state().version, wxID_ANY,
                                       wxDefaultPosition, wxDefaultSize, kOptionWindowStyle,
                                       kOptionPanels[kAboutPanel].windowName));
  }
  // Last: the GI window shows or hides the panels of its engines, which
  // hold their windows by now.
  place(kIndirectIlluminationPanel, makeWindow(kIndirectIlluminationPanel));

  const wxIcon icon = GetDataIcon("logo32_32.png");
  // Without a readable picture the frame keeps its default icon.
  if (icon.IsOk()) SetIcon(icon);

  // The bar's least size is its client area's: the menu bar comes on top.
  const wxSize minSize = m_foldBar->GetMinSize();
  SetMinClientSize(minSize);
  // The first size shows every caption of the closed panels.
  m_foldBar->RecalcLayout();
  const wxSize column = m_foldBar->GetVirtualSize();
  // Takes the larger value in each direction: a least size of 300 x 200 and a column of 280 x 620
  // give a client area of 300 x 620, to which the frame's borders and menu bar are added.
  m_firstSize = ClientToWindowSize(wxSize(std::max(minSize.x, column.x), std::max(minSize.y, column.y)));
  // The size event from this can reach OnSize, which replaces the remembered size. A caller that
  // wants the old one must read it before Create and pass it in.
  SetSize(m_firstSize);
}

// Resets the options first and then reads the file over them. LoadOptionsFile refreshes the
// windows itself, so the transfer here is needed only when it returns false.
void OptionsEditor::RestoreDefaults() {
  if (!m_options) return;
  const std::wstring path = TavLumoCore::makeAbsolutePath(L"default.orvopt", state().optionsFolder.ToStdWstring());
  m_options->reset();
  // A default file that cannot be read leaves the built-in defaults, and the
  // windows show them.
  if (path.empty() || !LoadOptionsFile(path)) TransferDataToWindow();
}

// Reads straight into the live options, so false does not mean that nothing changed: a failed
// transfer or validation comes after the values were replaced.
bool OptionsEditor::LoadOptionsFile(const wxString& path) {
  if (!m_options) return false;
  TavLumoCore::OrvOptFile file;
  if (!file.LoadFromFile(*m_options, path.ToStdWstring())) return false;
  if (!TransferDataToWindow()) return false;
  return Validate();
}

bool OptionsEditor::SaveOptionsFile(const wxString& path) {
  // The order matters: controls are validated before their values are copied, and a failure at
  // either step leaves the file unwritten.
  if (!m_options || !Validate() || !TransferDataFromWindow()) return false;
  TavLumoCore::OrvOptFile file;
  return file.SaveToFile(*m_options, path.ToStdWstring());
}

void OptionsEditor::ShowFoldPanel(int index, bool show) {
  // A negative index is stopped before the cast, which would turn -1 into a huge unsigned number.
  if (!m_foldBar || index < 0) return;
  wxScopedFreeze freeze(this);
  m_foldBar->ExpandFoldPanel(static_cast<size_t>(index), show);
}

void OptionsEditor::ShowFoldPanelContent(int index, bool show) {
  // A missing bar and a negative index both end as a null panel, so one test is enough.
  wxSizedFoldPanel* panel = m_foldBar && index >= 0 ? m_foldBar->GetFoldPanel(static_cast<size_t>(index)) : nullptr;
  if (!panel) return;
  wxScopedFreeze freeze(this);
  panel->ShowContent(show);
}

bool OptionsEditor::IsFoldPanelShown(int index) {
  wxSizedFoldPanel* panel = m_foldBar && index >= 0 ? m_foldBar->GetFoldPanel(static_cast<size_t>(index)) : nullptr;
  // Tells whether the panel itself is visible; a panel with its content folded away can still
  // count as shown.
  return panel && panel->IsShown();
}

bool OptionsEditor::IsFoldPanelContentShown(int index) {
  wxSizedFoldPanel* panel = m_foldBar && index >= 0 ? m_foldBar->GetFoldPanel(static_cast<size_t>(index)) : nullptr;
  return panel && panel->IsContentShown();
}

wxWindow* OptionsEditor::GetFoldPanelWindow(int index) {
  // The fixed 0 asks for the first window, as CreateControls gives a panel no more than one.
  return m_foldBar && index >= 0 ? m_foldBar->GetFoldPanelWindow(static_cast<size_t>(index), 0) : nullptr;
}

void OptionsEditor::RemoveFoldPanel(int index) {
  if (m_foldBar && index >= 0) m_foldBar->RemoveFoldPanel(static_cast<size_t>(index));
}

void OptionsEditor::OptionsChanged() {}

// Leaves the size untouched, so with this implementation the sender of a view size request gets
// its own value back.
void OptionsEditor::GetActiveViewSize(wxSize&) {}

bool OptionsEditor::IsRenderRunning() { return false; }

// Data moves only when visibility changes: hiding writes the controls to the options, showing
// reloads them. Show(true) on an open frame therefore does not overwrite edits in progress.
bool OptionsEditor::Show(bool show) {
  if (IsShown() && !show) {
    Validate();
    TransferDataFromWindow();
  } else if (!IsShown() && show) {
    Validate();
    TransferDataToWindow();
  }
  return wxFrame::Show(show);
}

void OptionsEditor::SetDataFolder(const wxString& folder) { state().dataFolder = folder; }

void OptionsEditor::SetOptionsFolder(const wxString& folder) {
  state().optionsFolder = folder;
  // Also moves the starting point of the next file dialog, dropping the folder used last.
  state().lastFolder = folder;
}

wxString OptionsEditor::GetOptionsFolder() { return state().optionsFolder; }

void OptionsEditor::SetVersionString(const wxString& version) {
  // An empty text is ignored and the earlier version stays.
  if (!version.empty()) state().version = version;
}

wxString OptionsEditor::GetVersionString() { return state().version; }

void OptionsEditor::SetRememberedSize(const wxSize& size) { state().rememberedSize = size; }

wxSize OptionsEditor::GetRememberedSize() { return state().rememberedSize; }

wxBitmap OptionsEditor::GetDataBitmap(const wxString& fileName) {
  const wxString folder = state().dataFolder.empty() ? wxString(".") : state().dataFolder;
  wxFileName file(folder + "/" + fileName);
  if (!file.FileExists()) return wxBitmap();
  // The absolute path is the cache key, so one file reached through different relative folders is
  // held once.
  file.MakeAbsolute();
  const wxString path = file.GetFullPath();
  auto found = state().images.find(path);
  // Only images that loaded are stored; after a failure the next call tries the file again.
  if (found == state().images.end()) {
    // wxWidgets takes ownership of the handler, and the test keeps it from being added twice.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    wxLogNull quiet;  // an unreadable image is no message, only an empty bitmap
    wxImage image;
    // The type is built from the extension, so "about.png" is read as "image/png".
    if (!image.LoadFile(path, "image/" + file.GetExt().Lower()) || !image.IsOk()) return wxBitmap();
    found = state().images.emplace(path, image).first;
  }
  return wxBitmap(found->second);
}

// Returns an empty icon if there is no bitmap, so callers have to test IsOk.
wxIcon OptionsEditor::GetDataIcon(const wxString& fileName) {
  const wxBitmap bitmap = GetDataBitmap(fileName);
  wxIcon icon;
  if (bitmap.IsOk()) icon.CopyFromBitmap(bitmap);
  return icon;
}

wxString OptionsEditor::ChooseOptionFile(long style) {
  const wxString path =
      wxFileSelector(wxGetTranslation(L"Choose a file"), state().lastFolder, wxEmptyString, wxGetTranslation(L"orvopt"),
                     wxGetTranslation(L"Orvane Render Options(*.orvopt)|*.orvopt"), style, this);
  // A cancelled dialog keeps the old folder. The volume flag keeps the drive: "C:\opts\a.orvopt"
  // gives "C:\opts".
  if (!path.empty()) state().lastFolder = wxFileName(path).GetPath(wxPATH_GET_VOLUME);
  return path;
}

namespace {

void showOptionFileError(const wchar_t* text) {
  wxMessageBox(wxGetTranslation(text), wxGetTranslation(L"Lumo for Rhino -- Render Options Error"), wxOK | wxCENTRE,
               nullptr);
}

}  // namespace

void OptionsEditor::OnSave(wxCommandEvent&) {
  const wxString path = ChooseOptionFile(wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  // An empty path is a cancelled dialog and brings no message. The message covers every failure of
  // SaveOptionsFile, a rejected control as well as a file that cannot be written.
  if (!path.empty() && !SaveOptionsFile(path)) showOptionFileError(L"Failed to save options to file");
}

void OptionsEditor::OnLoad(wxCommandEvent&) {
  const wxString path = ChooseOptionFile(wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (!path.empty() && !LoadOptionsFile(path)) showOptionFileError(L"Failed to load options from file");
}

void OptionsEditor::OnRestoreDefaults(wxCommandEvent&) { RestoreDefaults(); }

// Closing only hides the frame (writing the controls back); the event is not
// passed on, so the frame is never destroyed by it.
void OptionsEditor::OnClose(wxCloseEvent&) { Show(false); }

// Hides the frame just as closing does, so it can be shown again later.
void OptionsEditor::OnExit(wxCommandEvent&) { Show(false); }

// The frame keeps the width of its widest option window: a wider size snaps
// back to the minimum width and keeps the new height.
void OptionsEditor::OnSize(wxSizeEvent& event) {
  wxSize size = event.GetSize();
  const int minWidth = GetMinWidth();
  // GetMinWidth is -1 until CreateControls has set a minimum, so earlier size events take the
  // other branch.
  if (minWidth > 0 && size.x > minWidth) {
    // Sends a further size event, which finds the width at the minimum and so ends the recursion.
    // With a minimum of 320, dragging to 500 x 700 gives 320 x 700.
    SetSize(wxSize(minWidth, size.y));
    size.x = minWidth;
  } else {
    // Lets the default handling lay out the frame's contents for the new size.
    event.Skip();
  }
  state().rememberedSize = size;
}

void OptionsEditor::OnViewSizeRequest(wxCommandEvent& event) {
  // A request without client data is ignored, as there is nowhere to put the answer.
  if (auto* size = static_cast<wxSize*>(event.GetClientData())) GetActiveViewSize(*size);
}
