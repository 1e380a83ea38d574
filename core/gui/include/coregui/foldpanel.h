// Fold panels: the scrollable column of captioned groups in which the
// editors show their pages. A group (wxSizedFoldPanel) is a caption strip
// above its content windows; a click on the caption folds or unfolds the
// content. A group that is not expanded is hidden whole, caption included.
// Heights follow the sizers: the bar's scrollable height is the sum of its
// expanded groups, and the bar widens itself so that the widest group fits
// beside a vertical scroll bar.
#pragma once

#include <wx/fontenum.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>

class wxSizedFoldPanel;

constexpr long wxSIZED_FOLD_STYLE = wxCLIP_CHILDREN | wxNO_BORDER | wxTAB_TRAVERSAL;

class wxSizedFoldPanelBar : public wxScrolledWindow {
 public:
  wxSizedFoldPanelBar() = default;
  wxSizedFoldPanelBar(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                      const wxSize& size = wxDefaultSize, long style = wxSIZED_FOLD_STYLE,
                      const wxString& name = "wxSizedFoldPanelBar");
  bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = wxSIZED_FOLD_STYLE,
              const wxString& name = "wxSizedFoldPanelBar");

  // A new group with the caption, expanded with its content folded; null
  // when the bar has no sizer or the index is past the end.
  wxSizedFoldPanel* AddFoldPanel(const wxString& caption);
  wxSizedFoldPanel* InsertFoldPanel(const wxString& caption, size_t index);
  // Puts a detached group back at the index.
  bool AttachFoldPanel(wxSizedFoldPanel* panel, size_t index);
  int GetFoldPanelCount() const;
  wxSizedFoldPanel* GetFoldPanel(size_t index) const;
  wxWindow* GetFoldPanelWindow(size_t panelIndex, size_t windowIndex) const;
  // The first group whose caption is the text (case matters).
  wxSizedFoldPanel* FindFoldPanel(const wxString& caption) const;
  int FindFoldPanelIndex(const wxString& caption) const;
  bool ExpandFoldPanel(size_t index, bool expand);
  bool ShowFoldPanelContent(size_t index, bool show);
  // Destroys the group at the index.
  bool RemoveFoldPanel(size_t index);
  // Collapses the group and takes it out of the column; it stays a hidden
  // child of the bar for AttachFoldPanel.
  wxSizedFoldPanel* DetachFoldPanel(size_t index);
  // Moves a group, keeping its state; `to` is its final index.
  bool MoveFoldPanel(size_t from, size_t to);
  // The scrollable height: the expanded groups plus two character heights.
  void RecalcLayout();
  // Widens the bar so that every group fits beside a vertical scroll bar.
  void FitPanelWidths();

 private:
  wxBoxSizer* m_panelSizer = nullptr;

  wxDECLARE_DYNAMIC_CLASS(wxSizedFoldPanelBar);
};

class wxSizedCaptionBar : public wxPanel {
 public:
  wxSizedCaptionBar() = default;
  wxSizedCaptionBar(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos = wxDefaultPosition,
                    const wxSize& size = wxDefaultSize, long style = wxSIZED_FOLD_STYLE,
                    const wxString& name = "wxSizedCaptionBar");
  bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = wxSIZED_FOLD_STYLE,
              const wxString& name = "wxSizedCaptionBar");
  const wxString& GetCaption() const { return m_caption; }
  // Stores the caption; the strip shows it at its next paint.
  void SetCaption(const wxString& caption) { m_caption = caption; }
  // The font of every caption strip, made with the first strip (null before).
  static const wxFont& GetCaptionFont();

 private:
  void OnPaint(wxPaintEvent& event);
  void OnMouse(wxMouseEvent& event);

  wxString m_caption;

  wxDECLARE_DYNAMIC_CLASS(wxSizedCaptionBar);
};

// Collects the face names the toolkit's font enumeration reports.
class wxSizedCaptionBarFontEnum : public wxFontEnumerator {
 public:
  bool OnFacename(const wxString& name) override;
  wxArrayString m_faceNames;
};

class wxSizedFoldPanel : public wxPanel {
 public:
  wxSizedFoldPanel() = default;
  wxSizedFoldPanel(wxSizedFoldPanelBar* parent, wxWindowID id, const wxString& caption,
                   const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                   long style = wxSIZED_FOLD_STYLE, const wxString& name = "wxSizedFoldPanel");
  bool Create(wxSizedFoldPanelBar* parent, wxWindowID id, const wxString& caption,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
              long style = wxSIZED_FOLD_STYLE, const wxString& name = "wxSizedFoldPanel");

  // Appends a content window (the panel is its parent's choice: normally
  // the window is made with this panel as parent).
  bool SetContent(wxWindow* window);
  wxWindow* GetWindow(size_t index) const;
  // Each answers whether the state changed.
  bool Expand(bool expand);
  bool ShowContent(bool show);
  bool ShowCaption(bool show);
  bool IsExpanded() const;
  bool IsContentShown() const;
  bool IsCaptionShown() const;
  void SetCaption(const wxString& caption);
  wxString GetCaption() const;
  // The size last laid out; (0, 0) when collapsed.
  wxSize GetPanelSize() const;
  wxSizedCaptionBar* GetCaptionBar() const { return m_captionBar; }
  // Takes the width of its content windows again (one that changed its
  // layout) and lays out the panel and the bar.
  void FitContentWidth();

 private:
  wxSizedFoldPanelBar* GetBar() const;
  // Lays out the panel and the bar, then the bar's scrollable height.
  void Relayout();
  void OnMouse(wxMouseEvent& event);

  wxSizedCaptionBar* m_captionBar = nullptr;
  wxBoxSizer* m_mainSizer = nullptr;
  wxBoxSizer* m_contentSizer = nullptr;
  bool m_expanded = true;
  bool m_contentShown = false;

  wxDECLARE_DYNAMIC_CLASS(wxSizedFoldPanel);
};

// Base of every options window and editor page: a panel that takes the focus
// itself when clicked between its controls (so that a control being edited
// commits its value).
class wxSizedFoldPanelWindow : public wxPanel {
 public:
  wxSizedFoldPanelWindow() = default;
  wxSizedFoldPanelWindow(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                         const wxSize& size = wxDefaultSize, long style = wxSIZED_FOLD_STYLE,
                         const wxString& name = "wxSizedFoldPanelWindow");
  bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = wxSIZED_FOLD_STYLE,
              const wxString& name = "wxSizedFoldPanelWindow");

  // Handler for event tables: the window's TransferDataFromWindow, then its
  // TransferDataToWindow, so that a change reaches the model and the
  // enabling rules at once.
  void TransferDataBothWays(wxCommandEvent& event);

 private:
  void OnLeftDown(wxMouseEvent& event);

  wxDECLARE_DYNAMIC_CLASS(wxSizedFoldPanelWindow);
};
