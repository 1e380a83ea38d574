/*
 * Builds a scrollable column of foldable panels, each with a caption strip over its content. A
 * panel folds in two ways: ShowContent(false) hides the content and leaves the caption, while
 * Expand(false) hides both and makes the panel count as zero height. Clicking a caption toggles
 * the content. Adding, showing or hiding parts ends in Relayout, which lays out the panel and the
 * bar's column and then has the bar recompute its scrollable area. That order matters, because the
 * bar adds up sizes that only a finished layout provides. The caption font is made once and shared
 * by all strips.
 */
#include "coregui/foldpanel.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include <algorithm>

#include "coregui/windowutils.h"

namespace {
// A caption strip is as high as a default child window (20 pixels), or
// higher where the caption font needs it (a large desktop font).
constexpr int kCaptionHeight = 20;
// The caption font's size: half the default strip's height.
constexpr int kCaptionPoints = kCaptionHeight / 2;
// Empty at start-up, because a real font can be made only once the toolkit is running;
// CaptionFont() fills it.
wxFont g_captionFont;

// Made once, on first use: Tahoma where the system has it, else the default
// face.
const wxFont& CaptionFont() {
  if (!g_captionFont.IsOk()) {
    wxSizedCaptionBarFontEnum faces;
    faces.EnumerateFacenames(wxFONTENCODING_ISO8859_1, false);
    // The comparison is case-sensitive. An empty face name lets the toolkit choose the face.
    const wxString face = faces.m_faceNames.Index("Tahoma", true) != wxNOT_FOUND ? wxString("Tahoma") : wxString();
    g_captionFont = wxFont(kCaptionPoints, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, face,
                           wxFONTENCODING_ISO8859_1);
  }
  return g_captionFont;
}

// Lays the bar's column out at its full height: a box sizer given less
// height than it needs shrinks its items, so the scrollable area first grows
// to what the sizer asks.
void LayoutColumn(wxWindow* bar) {
  bar->FitInside();
  bar->Layout();
}
}  // namespace

// ---------------------------------------------------------------------------
// wxSizedFoldPanelBar

wxIMPLEMENT_DYNAMIC_CLASS(wxSizedFoldPanelBar, wxScrolledWindow);

wxSizedFoldPanelBar::wxSizedFoldPanelBar(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                         long style, const wxString& name) {
  Create(parent, id, pos, size, style, name);
}

bool wxSizedFoldPanelBar::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                                 const wxString& name) {
  if (!wxScrolledWindow::Create(parent, id, pos, size, style | wxVSCROLL | wxHSCROLL, name)) return false;
  // The sizer is missing if the window could not be created. The methods below test for that
  // first, directly or through GetFoldPanel and GetFoldPanelCount.
  m_panelSizer = new wxBoxSizer(wxVERTICAL);
  SetSizer(m_panelSizer);
  // Sideways too: a bar given less width than its widest open panel (a
  // splitter's pane) scrolls to the panel's far controls.
  SetScrollRate(GetCharWidth(), GetCharHeight());
  // Never less room than its scroll bars need: a splitter's pane or a sizer
  // squeezed below it (as a window is while its first size is still being
  // settled) hands the bars a length under their least, which the toolkit
  // refuses with a critical message each time it lays them out.
  const int least = 3 * GetCharHeight();
  // A character height of 16 gives 48 by 48. FitPanelWidths may raise the width later.
  SetMinSize(wxSize(least, least));
  return true;
}

wxSizedFoldPanel* wxSizedFoldPanelBar::AddFoldPanel(const wxString& caption) {
  if (!m_panelSizer) return nullptr;
  return InsertFoldPanel(caption, m_panelSizer->GetItemCount());
}

// An index equal to the count appends. The column is not laid out here; that happens once
// SetContent, Expand or ShowContent is called on the panel.
wxSizedFoldPanel* wxSizedFoldPanelBar::InsertFoldPanel(const wxString& caption, size_t index) {
  if (!m_panelSizer || index > m_panelSizer->GetItemCount()) return nullptr;
  wxScopedFreeze freeze(this);
  auto* panel = new wxSizedFoldPanel(this, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize, wxSIZED_FOLD_STYLE,
                                     "wxSizedFoldPanel");
  m_panelSizer->Insert(index, panel, 0, wxEXPAND, 0);
  return panel;
}

// Puts back a panel taken out with DetachFoldPanel. It must still be a child of this bar and must
// not be in the column already. DetachFoldPanel left it collapsed, so its parts stay hidden until
// Expand(true), which also lays out the column.
bool wxSizedFoldPanelBar::AttachFoldPanel(wxSizedFoldPanel* panel, size_t index) {
  if (!m_panelSizer || !panel || index > m_panelSizer->GetItemCount() || panel->GetParent() != this) return false;
  if (m_panelSizer->GetItem(panel)) return false;
  wxScopedFreeze freeze(this);
  m_panelSizer->Insert(index, panel, 0, wxEXPAND, 0);
  panel->Show();
  return true;
}

// The result -1 means that the bar has no sizer yet; the loops and count tests in this class treat
// it like an empty bar.
int wxSizedFoldPanelBar::GetFoldPanelCount() const {
  return m_panelSizer ? static_cast<int>(m_panelSizer->GetItemCount()) : -1;
}

wxSizedFoldPanel* wxSizedFoldPanelBar::GetFoldPanel(size_t index) const {
  if (!m_panelSizer || index >= m_panelSizer->GetItemCount()) return nullptr;
  return dynamic_cast<wxSizedFoldPanel*>(m_panelSizer->GetItem(index)->GetWindow());
}

wxWindow* wxSizedFoldPanelBar::GetFoldPanelWindow(size_t panelIndex, size_t windowIndex) const {
  wxSizedFoldPanel* panel = GetFoldPanel(panelIndex);
  return panel ? panel->GetWindow(windowIndex) : nullptr;
}

wxSizedFoldPanel* wxSizedFoldPanelBar::FindFoldPanel(const wxString& caption) const {
  const int index = FindFoldPanelIndex(caption);
  return index < 0 ? nullptr : GetFoldPanel(static_cast<size_t>(index));
}

// Captions are compared exactly, with case. Where several panels share a caption, the first one is
// found.
int wxSizedFoldPanelBar::FindFoldPanelIndex(const wxString& caption) const {
  const int count = GetFoldPanelCount();
  for (int i = 0; i < count; ++i) {
    wxSizedFoldPanel* panel = GetFoldPanel(static_cast<size_t>(i));
    if (panel && panel->GetCaption() == caption) return i;
  }
  return -1;
}

// True only if the state changed: a missing panel and a panel already in that state both give
// false. ShowFoldPanelContent answers in the same way.
bool wxSizedFoldPanelBar::ExpandFoldPanel(size_t index, bool expand) {
  wxScopedFreeze freeze(this);
  wxSizedFoldPanel* panel = GetFoldPanel(index);
  return panel ? panel->Expand(expand) : false;
}

bool wxSizedFoldPanelBar::ShowFoldPanelContent(size_t index, bool show) {
  wxScopedFreeze freeze(this);
  wxSizedFoldPanel* panel = GetFoldPanel(index);
  return panel ? panel->ShowContent(show) : false;
}

bool wxSizedFoldPanelBar::RemoveFoldPanel(size_t index) {
  if (!m_panelSizer) return false;
  wxSizedFoldPanel* panel = GetFoldPanel(index);
  if (!panel) return false;
  {
    wxScopedFreeze freeze(this);
    ExpandFoldPanel(index, false);
    // The cast selects the overload of Detach that takes a position. The sizer lets go of the
    // panel before it is destroyed.
    m_panelSizer->Detach(static_cast<int>(index));
    panel->Destroy();
    LayoutColumn(this);
  }
  // Does nothing if that was the last panel; LayoutColumn has already fitted the scrollable area
  // by then.
  RecalcLayout();
  return true;
}

// The panel leaves the column and is hidden, but it stays a child of the bar. It can therefore be
// attached again, and it is still destroyed with the bar.
wxSizedFoldPanel* wxSizedFoldPanelBar::DetachFoldPanel(size_t index) {
  wxSizedFoldPanel* panel = GetFoldPanel(index);
  if (!panel) return nullptr;
  wxScopedFreeze freeze(this);
  ExpandFoldPanel(index, false);
  m_panelSizer->Detach(static_cast<int>(index));
  panel->Hide();
  LayoutColumn(this);
  RecalcLayout();
  return panel;
}

// The target is the place in the finished order. With A, B, C, moving 0 to 2 leaves B, C after
// Detach, and inserting at 2 gives B, C, A. Both indexes are tested against the full count, so the
// target still fits the shortened column.
bool wxSizedFoldPanelBar::MoveFoldPanel(size_t from, size_t to) {
  if (!m_panelSizer) return false;
  const size_t count = m_panelSizer->GetItemCount();
  if (from >= count || to >= count) return false;
  if (from == to) return true;
  wxWindow* panel = m_panelSizer->GetItem(from)->GetWindow();
  wxScopedFreeze freeze(this);
  if (!panel || !m_panelSizer->Detach(static_cast<int>(from))) return false;
  m_panelSizer->Insert(to, panel, 0, wxEXPAND, 0);
  LayoutColumn(this);
  RecalcLayout();
  return true;
}

// Needs a finished layout, since GetPanelSize returns the size the panel's sizer was last given.
// Two open panels of 100 and 60 pixels with a character height of 16 give 100 + 60 + 32 = 192.
// Collapsed panels add nothing.
void wxSizedFoldPanelBar::RecalcLayout() {
  const int count = GetFoldPanelCount();
  if (count <= 0) return;
  wxScopedFreeze freeze(this);
  int height = 0;
  for (int i = 0; i < count; ++i) {
    wxSizedFoldPanel* panel = GetFoldPanel(static_cast<size_t>(i));
    if (panel && panel->IsExpanded()) height += panel->GetPanelSize().y;
  }
  // The open panels' widest minimum is the scrollable width (no wider than
  // the client area when they fit).
  SetVirtualSize(m_panelSizer->CalcMin().x, height + 2 * GetCharHeight());
  AdjustScrollbars();
}

// Raises the bar's minimum width until the widest panel fits with room for the scroll bar, and
// never lowers it. Each panel is opened fully for the measurement and then put back as it was.
void wxSizedFoldPanelBar::FitPanelWidths() {
  const int count = GetFoldPanelCount();
  if (count <= 0) return;
  wxScopedFreeze freeze(this);
  const int scrollBar = std::max(wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this),
                                 wxSystemSettings::GetMetric(wxSYS_VSCROLL_ARROW_X, this));
  const int margin = scrollBar + 4 * GetCharWidth();
  for (int i = 0; i < count; ++i) {
    wxSizedFoldPanel* panel = GetFoldPanel(static_cast<size_t>(i));
    if (!panel) continue;
    const bool expanded = panel->IsExpanded();
    const bool contentShown = panel->IsContentShown();
    panel->Expand(true);
    panel->ShowContent(true);
    const int width = panel->GetMinSize().x;
    // With a scroll bar of 16 and a character width of 8 the margin is 48. A panel of 200 raises
    // the minimum to 248; one of 180 then changes nothing, because 180 is not above 248 - 48.
    if (width > GetMinSize().x - margin) SetMinSize(wxSize(width + margin, GetMinSize().y));
    // Content first, then the panel: ShowContent shows its items without looking at m_expanded, so
    // calling it last would uncover the content of a collapsed panel.
    panel->ShowContent(contentShown);
    panel->Expand(expanded);
  }
}

// ---------------------------------------------------------------------------
// wxSizedCaptionBar

wxIMPLEMENT_DYNAMIC_CLASS(wxSizedCaptionBar, wxPanel);

wxSizedCaptionBar::wxSizedCaptionBar(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                                     const wxSize& size, long style, const wxString& name) {
  Create(parent, id, caption, pos, size, style, name);
}

bool wxSizedCaptionBar::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                               const wxSize& size, long style, const wxString& name) {
  m_caption = caption;
  SetBackgroundStyle(wxBG_STYLE_PAINT);  // the paint covers the whole strip
  if (!wxPanel::Create(parent, id, pos, size, style, name)) return false;
  int textHeight = 0;
  // The sample letters reach above and below the baseline. A text height of 15 keeps the strip at
  // 20 pixels; one of 24 makes it 27.
  GetTextExtent("Ag", nullptr, &textHeight, nullptr, nullptr, &CaptionFont());
  SetMinSize(wxSize(-1, std::max(kCaptionHeight, textHeight + 3)));
  Bind(wxEVT_PAINT, &wxSizedCaptionBar::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, &wxSizedCaptionBar::OnMouse, this);
  // The second press of two quick clicks arrives as a double click, and without this binding it
  // would not toggle the content.
  Bind(wxEVT_LEFT_DCLICK, &wxSizedCaptionBar::OnMouse, this);
  // The empty handler keeps the background from being erased before each paint, which would
  // flicker.
  Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
  return true;
}

// Returns the font without making it, so it is valid only after a caption strip has been created.
const wxFont& wxSizedCaptionBar::GetCaptionFont() { return g_captionFont; }

// Returning true lets the enumeration go on to the next face.
bool wxSizedCaptionBarFontEnum::OnFacename(const wxString& name) {
  m_faceNames.Add(name);
  return true;
}

void wxSizedCaptionBar::OnPaint(wxPaintEvent&) {
  // This kind of DC requires the wxBG_STYLE_PAINT set in Create.
  wxAutoBufferedPaintDC dc(this);
  const wxSize client = GetClientSize();
  dc.SetPen(*wxMEDIUM_GREY_PEN);
  dc.SetBrush(*wxLIGHT_GREY_BRUSH);
  dc.DrawRectangle(0, 0, client.x, client.y);
  dc.SetFont(CaptionFont());
  dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
  const wxSize text = dc.GetTextExtent(m_caption);
  // Centred vertically: a text 14 pixels high in a strip of 20 starts at 3.
  dc.DrawText(m_caption, 4, (client.y - text.y) / 2);
}

// Works only directly inside a wxSizedFoldPanel; under another parent a click does nothing.
void wxSizedCaptionBar::OnMouse(wxMouseEvent&) {
  auto* panel = dynamic_cast<wxSizedFoldPanel*>(GetParent());
  if (!panel) return;
  wxWindow* bar = panel->GetParent();
  if (!bar) return;
  wxScopedFreeze freeze(bar);
  panel->ShowContent(!panel->IsContentShown());
}

// ---------------------------------------------------------------------------
// wxSizedFoldPanel

wxIMPLEMENT_DYNAMIC_CLASS(wxSizedFoldPanel, wxPanel);

wxSizedFoldPanel::wxSizedFoldPanel(wxSizedFoldPanelBar* parent, wxWindowID id, const wxString& caption,
                                   const wxPoint& pos, const wxSize& size, long style, const wxString& name) {
  Create(parent, id, caption, pos, size, style, name);
}

bool wxSizedFoldPanel::Create(wxSizedFoldPanelBar* parent, wxWindowID id, const wxString& caption,
                              const wxPoint& pos, const wxSize& size, long style, const wxString& name) {
  if (!wxPanel::Create(parent, id, pos, size, style, name)) return false;
  m_mainSizer = new wxBoxSizer(wxVERTICAL);
  m_captionBar = new wxSizedCaptionBar(this, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize, style,
                                       "wxSizedCaptionBar");
  m_contentSizer = new wxBoxSizer(wxVERTICAL);
  m_mainSizer->Add(m_captionBar, 0, wxEXPAND | wxALL, 1);
  // The content sizer is nested in the main one, so hiding the main sizer's items hides the
  // caption and the content together.
  m_mainSizer->Add(m_contentSizer, 0, wxEXPAND | wxALL, 1);
  SetSizer(m_mainSizer);
  Bind(wxEVT_LEFT_DOWN, &wxSizedFoldPanel::OnMouse, this);
  Bind(wxEVT_LEFT_DCLICK, &wxSizedFoldPanel::OnMouse, this);
  return true;
}

wxSizedFoldPanelBar* wxSizedFoldPanel::GetBar() const { return dynamic_cast<wxSizedFoldPanelBar*>(GetParent()); }

void wxSizedFoldPanel::Relayout() {
  wxWindow* parent = GetParent();
  Layout();
  LayoutColumn(parent);
  // The bar's layout gave the panel its new size: lay it out at that size.
  Layout();
  if (wxSizedFoldPanelBar* bar = GetBar()) bar->RecalcLayout();
}

// The window must already be a child of this panel, since a sizer does not reparent what it is
// given. Each call adds a window below the earlier ones.
bool wxSizedFoldPanel::SetContent(wxWindow* window) {
  wxWindow* parent = GetParent();
  if (!parent || !window || !m_contentSizer) return false;
  wxScopedFreeze freeze(parent);
  m_contentSizer->Add(window, 0, wxEXPAND | wxALL, 1);
  // Measured before ShowItems below, because a sizer leaves hidden items out of its minimum. The
  // height is left open so that it can follow the content.
  SetMinSize(wxSize(m_contentSizer->GetMinSize().x, wxDefaultCoord));
  m_contentSizer->Layout();
  // Brings the new window in line with the panel's current fold state.
  m_contentSizer->ShowItems(m_expanded && m_contentShown);
  if (wxSizedFoldPanelBar* bar = GetBar()) bar->FitPanelWidths();
  Relayout();
  return true;
}

// Measures the windows themselves and not the sizer, so hidden ones count too. The width may
// shrink as well as grow. A window of 150 with a border of 1 needs 152.
void wxSizedFoldPanel::FitContentWidth() {
  if (!m_contentSizer) return;
  int width = 0;
  for (wxSizerItem* item : m_contentSizer->GetChildren())
    if (wxWindow* window = item->GetWindow())
      width = std::max(width, window->GetEffectiveMinSize().x + 2 * item->GetBorder());
  SetMinSize(wxSize(width, wxDefaultCoord));
  Relayout();
}

wxWindow* wxSizedFoldPanel::GetWindow(size_t index) const {
  if (!m_contentSizer || index >= m_contentSizer->GetItemCount()) return nullptr;
  return m_contentSizer->GetItem(index)->GetWindow();
}

// The result tells whether the state changed; the layout is redone in either case.
bool wxSizedFoldPanel::Expand(bool expand) {
  wxWindow* parent = GetParent();
  if (!m_mainSizer || !parent) return false;
  wxScopedFreeze freeze(parent);
  const bool changed = expand != IsExpanded();
  m_mainSizer->ShowItems(expand);
  m_expanded = expand;
  if (expand) {
    // Showing the main sizer's items has also shown the nested content, so content folded by
    // ShowContent must be hidden again.
    m_contentSizer->ShowItems(m_contentShown);
    m_contentSizer->Layout();
  }
  Relayout();
  return changed;
}

bool wxSizedFoldPanel::ShowContent(bool show) {
  wxWindow* parent = GetParent();
  if (!m_contentSizer || !parent) return false;
  wxScopedFreeze freeze(parent);
  const bool changed = show != IsContentShown();
  m_contentSizer->ShowItems(show);
  // Kept apart from m_expanded, so that a later Expand(true) brings the content back as it was
  // left here.
  m_contentShown = show;
  m_contentSizer->Layout();
  Relayout();
  return changed;
}

bool wxSizedFoldPanel::ShowCaption(bool show) {
  wxWindow* parent = GetParent();
  if (!m_captionBar || !parent) return false;
  wxScopedFreeze freeze(parent);
  // Must be read before Show, because the state is the caption window's own visibility and not a
  // separate member.
  const bool changed = show != IsCaptionShown();
  m_captionBar->Show(show);
  m_mainSizer->Layout();
  Relayout();
  return changed;
}

bool wxSizedFoldPanel::IsExpanded() const { return m_mainSizer ? m_expanded : false; }
bool wxSizedFoldPanel::IsContentShown() const { return m_contentSizer ? m_contentShown : false; }
bool wxSizedFoldPanel::IsCaptionShown() const { return m_captionBar ? m_captionBar->IsShown() : false; }

void wxSizedFoldPanel::SetCaption(const wxString& caption) {
  if (m_captionBar) m_captionBar->SetCaption(caption);
}

wxString wxSizedFoldPanel::GetCaption() const { return m_captionBar ? m_captionBar->GetCaption() : wxString(); }

// The sizer may still have a size while its items are hidden, so a collapsed panel is reported as
// zero here. An open panel's height includes its caption.
wxSize wxSizedFoldPanel::GetPanelSize() const {
  if (!m_mainSizer || !m_expanded) return wxSize(0, 0);
  return m_mainSizer->GetSize();
}

void wxSizedFoldPanel::OnMouse(wxMouseEvent&) {
  wxWindow* bar = GetParent();
  if (!bar) return;
  wxScopedFreeze freeze(bar);
  // A control being edited loses the focus and commits its value.
  bar->SetFocus();
}

// ---------------------------------------------------------------------------
// wxSizedFoldPanelWindow

wxIMPLEMENT_DYNAMIC_CLASS(wxSizedFoldPanelWindow, wxPanel);

wxSizedFoldPanelWindow::wxSizedFoldPanelWindow(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                                               const wxSize& size, long style, const wxString& name) {
  Create(parent, id, pos, size, style, name);
}

bool wxSizedFoldPanelWindow::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                    long style, const wxString& name) {
  if (!wxPanel::Create(parent, id, pos, size, style, name)) return false;
  Bind(wxEVT_LEFT_DOWN, &wxSizedFoldPanelWindow::OnLeftDown, this);
  return true;
}

// SetFocus on a wxPanel may pass the focus on to a child. This call keeps it on the panel itself,
// so a control being edited loses it.
void wxSizedFoldPanelWindow::OnLeftDown(wxMouseEvent&) { SetFocusIgnoringChildren(); }

// The order matters: entries are first stored from the controls and then shown again from the
// stored values. The other way round would overwrite what the user has typed.
void wxSizedFoldPanelWindow::TransferDataBothWays(wxCommandEvent&) {
  TransferDataFromWindow();
  TransferDataToWindow();
}
