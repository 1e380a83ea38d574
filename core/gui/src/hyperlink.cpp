/*
 * A link-like control that draws its label underlined and hands its target to the desktop's
 * opener. Create measures the label and stores the colours; after that the mouse handlers only
 * change the foreground colour and ask for a repaint, and OnPaint draws in whatever colour is
 * current. A click goes through OpenTarget, which filters by prefix and calls one launcher shared
 * by all links, replaceable with SetLauncher.
 */
#include "coregui/hyperlink.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dcclient.h>
#include <wx/gdicmn.h>
#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/utils.h>

#include <string>

namespace {

// The desktop's opener of web, ftp and mail addresses.
const char* const kDesktopOpener = "xdg-open";

bool LaunchAsync(const std::vector<wxString>& argv) {
  if (argv.empty()) return false;
  // wxExecute with an argument array starts the program directly (no
  // shell), so nothing in the target is read as a command.
  std::vector<std::wstring> texts;
  // All strings are stored before any pointer is taken: a growing vector moves its strings, which
  // would leave earlier c_str() pointers dangling.
  for (const wxString& a : argv) texts.push_back(a.ToStdWstring());
  std::vector<const wchar_t*> args;
  for (const std::wstring& t : texts) args.push_back(t.c_str());
  args.push_back(nullptr);
  // True means that the process was started, not that the target was opened.
  return wxExecute(args.data(), wxEXEC_ASYNC) > 0;
}

// The static inside the function is made on first use, and the returned reference lets SetLauncher
// replace it.
wxHyperLink::Launcher& CurrentLauncher() {
  static wxHyperLink::Launcher launcher = LaunchAsync;
  return launcher;
}

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(wxHyperLink, wxControl);

wxBEGIN_EVENT_TABLE(wxHyperLink, wxControl)
  EVT_ENTER_WINDOW(wxHyperLink::OnEnter)
  EVT_LEAVE_WINDOW(wxHyperLink::OnLeave)
  EVT_LEFT_DOWN(wxHyperLink::OnClick)
  EVT_LEFT_DCLICK(wxHyperLink::OnClick)
  EVT_PAINT(wxHyperLink::OnPaint)
  EVT_RIGHT_DOWN(wxHyperLink::OnRightDown)
  EVT_MENU(wxHyperLink::ID_COPY_LOCATION, wxHyperLink::OnCopyLocation)
wxEND_EVENT_TABLE()

wxHyperLink::wxHyperLink(wxWindow* parent, wxWindowID id, const wxString& target, const wxString& label,
                         const wxPoint& pos, const wxSize& size, long style, const wxString& name) {
  Create(parent, id, target, label, pos, size, style, name);
}

bool wxHyperLink::Create(wxWindow* parent, wxWindowID id, const wxString& target, const wxString& label,
                         const wxPoint& pos, const wxSize& size, long style, const wxString& name) {
  SetURL(target);
  // An empty label shows the target itself.
  m_label = label.empty() ? target : label;
  const bool created = wxControl::Create(parent, id, pos, size, style | wxNO_BORDER, wxDefaultValidator, name);
  if (!created) return false;
  SetLabel(m_label);
  m_visited = false;
  SetToolTip(m_target);

  m_linkCursor = wxCursor(wxCURSOR_HAND);
  m_hoverColour = wxTheColourDatabase->Find("RED");
  m_linkColour = wxTheColourDatabase->Find("BLUE");
  m_visitedColour = wxTheColourDatabase->Find("PURPLE");
  SetForegroundColour(m_linkColour);
  wxFont font = GetFont();
  font.SetUnderlined(true);
  SetFont(font);
  m_backgroundColour = GetBackgroundColour();

  // Measured after SetFont, because the extent depends on the font. DoGetBestSize returns these
  // numbers, and SetInitialSize uses them for each direction left at -1: a 90 x 16 label with size
  // (200, -1) becomes 200 x 16.
  wxClientDC dc(this);
  dc.SetFont(GetFont());
  wxCoord w = 0, h = 0;
  dc.GetTextExtent(m_label, &w, &h);
  m_bestWidth = w;
  m_bestHeight = h;
  SetInitialSize(size);
  return created;
}

void wxHyperLink::SetURL(const wxString& target) {
  m_target = target;
  // Before the control exists there is no window to carry the tooltip;
  // Create sets it once the window is made.
  if (GetHandle()) SetToolTip(target);
}

wxSize wxHyperLink::DoGetBestSize() const { return wxSize(m_bestWidth, m_bestHeight); }

bool wxHyperLink::OpenTarget(const wxString& target) {
  static const char* const kOpened[] = {"http://", "https://", "ftp://", "mailto:"};
  bool known = false;
  for (const char* prefix : kOpened) known = known || target.StartsWith(prefix);
  if (!known) return false;
  const Launcher& launch = CurrentLauncher();
  return launch && launch({wxString(kDesktopOpener), target});
}

// An empty launcher restores the default one.
void wxHyperLink::SetLauncher(Launcher launcher) {
  CurrentLauncher() = launcher ? std::move(launcher) : Launcher(LaunchAsync);
}

void wxHyperLink::OnEnter(wxMouseEvent&) {
  SetCursor(m_linkCursor);
  SetForegroundColour(m_hoverColour);
  Refresh();
}

void wxHyperLink::OnLeave(wxMouseEvent&) {
  SetCursor(wxNullCursor);
  SetForegroundColour(m_visited ? m_visitedColour : m_linkColour);
  Refresh();
}

void wxHyperLink::OnClick(wxMouseEvent&) {
  m_visited = true;
  SetForegroundColour(m_visitedColour);
  SetBackgroundColour(m_backgroundColour);
  Refresh();
  // The link already counts as visited here, whatever the launch returns.
  OpenTarget(m_target.empty() ? m_label : m_target);
}

void wxHyperLink::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  dc.SetFont(GetFont());
  dc.SetTextForeground(GetForegroundColour());
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  dc.DrawText(m_label, 0, 0);
}

void wxHyperLink::OnRightDown(wxMouseEvent& event) {
  // The menu can live on the stack because PopupMenu returns only once it is closed.
  wxMenu menu;
  menu.Append(ID_COPY_LOCATION, wxGetTranslation("Copy link location"));
  PopupMenu(&menu, event.GetPosition());
}

void wxHyperLink::OnCopyLocation(wxCommandEvent&) {
  if (!wxTheClipboard->Open()) return;
  // The clipboard takes ownership of the data object, so it is not deleted here.
  wxTheClipboard->SetData(new wxTextDataObject(m_target));
  wxTheClipboard->Close();
}
