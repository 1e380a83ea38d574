// A clickable link label: blue and underlined, red under the mouse, purple
// once clicked. A click opens the link's target with the desktop's opener;
// the right button offers "Copy link location".
#pragma once

#include <wx/colour.h>
#include <wx/control.h>
#include <wx/cursor.h>

#include <functional>
#include <vector>

class wxHyperLink : public wxControl {
 public:
  // Starts a program without a shell: argv[0] is the program, the rest its
  // arguments. Answers whether it started.
  using Launcher = std::function<bool(const std::vector<wxString>& argv)>;

  // Identifier of the context menu's "Copy link location" item.
  static constexpr int ID_COPY_LOCATION = 12145;

  wxHyperLink() = default;
  wxHyperLink(wxWindow* parent, wxWindowID id, const wxString& target, const wxString& label = wxEmptyString,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0,
              const wxString& name = "wxHyperLink");
  bool Create(wxWindow* parent, wxWindowID id, const wxString& target, const wxString& label = wxEmptyString,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0,
              const wxString& name = "wxHyperLink");

  // Stores the target and makes it the tooltip.
  void SetURL(const wxString& target);
  const wxString& GetURL() const { return m_target; }
  bool IsVisited() const { return m_visited; }

  // Opens a link target: only targets beginning "http://", "https://",
  // "ftp://" or "mailto:" are opened, by the launcher with the desktop's
  // opener and the target as its one argument; anything else is ignored.
  // Answers whether the opener was started.
  static bool OpenTarget(const wxString& target);
  // Replaces the launcher (tests record what would be started); an empty one
  // restores the default, which starts the program asynchronously.
  static void SetLauncher(Launcher launcher);

  // wxControl
  bool AcceptsFocus() const override { return false; }

 protected:
  wxSize DoGetBestSize() const override;

 private:
  void OnEnter(wxMouseEvent& event);
  void OnLeave(wxMouseEvent& event);
  void OnClick(wxMouseEvent& event);
  void OnPaint(wxPaintEvent& event);
  void OnRightDown(wxMouseEvent& event);
  void OnCopyLocation(wxCommandEvent& event);

  wxString m_target;
  wxString m_label;
  bool m_visited = false;
  wxCursor m_linkCursor;
  wxColour m_hoverColour;
  wxColour m_linkColour;
  wxColour m_visitedColour;
  wxColour m_backgroundColour;
  int m_bestWidth = 0;
  int m_bestHeight = 0;

  wxDECLARE_DYNAMIC_CLASS(wxHyperLink);
  wxDECLARE_EVENT_TABLE();
};
