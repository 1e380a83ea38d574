#include "coregui/layoutcheck.h"

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/scrolwin.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/tglbtn.h>

#include "coregui/foldpanel.h"

#include <algorithm>

namespace {

std::string Describe(wxWindow* window) {
  std::string text = window->GetClassInfo() ? wxString(window->GetClassInfo()->GetClassName()).utf8_string() : "";
  text += " \"" + window->GetName().utf8_string() + "\"";
  const wxString label = window->GetLabel();
  if (!label.empty() && label.length() < 60) text += " '" + label.utf8_string() + "'";
  return text;
}

std::string Text(const wxRect& r) {
  return "(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ") " + std::to_string(r.width) + " x " +
         std::to_string(r.height);
}

std::string Text(const wxSize& s) { return std::to_string(s.x) + " x " + std::to_string(s.y); }

// The area a child of `parent` may take, in the parent's client coordinates.
// A direction in which the parent scrolls gives its whole scrolled area,
// but for the directions of `fixed` (wxHORIZONTAL, wxVERTICAL), in which
// nothing may need scrolling.
wxRect ChildArea(wxWindow* parent, int fixed, bool& scrolls) {
  wxRect area(wxPoint(0, 0), parent->GetClientSize());
  scrolls = false;
  if (auto* s = dynamic_cast<wxScrollHelperBase*>(parent)) {
    int unitX = 0, unitY = 0;
    s->GetScrollPixelsPerUnit(&unitX, &unitY);
    const wxSize virt = parent->GetVirtualSize();
    const wxPoint origin = s->CalcScrolledPosition(wxPoint(0, 0));
    if (unitX > 0 && !(fixed & wxHORIZONTAL)) {
      area.x = origin.x;
      area.width = std::max(virt.x, area.width);
      scrolls = true;
    }
    if (unitY > 0 && !(fixed & wxVERTICAL)) {
      area.y = origin.y;
      area.height = std::max(virt.y, area.height);
      scrolls = true;
    }
  }
  return area;
}

// The size the text of a control needs beyond which it shows cut (the
// control's own frame around the text left to a margin); (0, 0) for a
// control that shows no such text or ends a long text with an ellipsis.
wxSize TextNeed(wxWindow* w, int& slack) {
  slack = 0;
  if (auto* caption = dynamic_cast<wxSizedCaptionBar*>(w)) {
    if (caption->GetCaption().empty()) return wxSize(0, 0);
    wxClientDC dc(caption);
    const wxFont& font = wxSizedCaptionBar::GetCaptionFont();
    dc.SetFont(font.IsOk() ? font : caption->GetFont());
    const wxSize text = dc.GetTextExtent(caption->GetCaption());
    // Drawn 4 pixels in from the left, centred in the height.
    return wxSize(text.x + 4, text.y);
  }
  if (auto* label = dynamic_cast<wxStaticText*>(w)) {
    if (label->HasFlag(wxST_ELLIPSIZE_START | wxST_ELLIPSIZE_MIDDLE | wxST_ELLIPSIZE_END) || label->GetLabel().empty())
      return wxSize(0, 0);
    // The toolkit's rounding of a label's size may differ from the text's
    // by a pixel or two.
    slack = 2;
    wxClientDC dc(label);
    dc.SetFont(label->GetFont());
    return dc.GetMultiLineTextExtent(wxControl::RemoveMnemonics(label->GetLabel()));
  }
  if (dynamic_cast<wxCheckBox*>(w) || dynamic_cast<wxRadioButton*>(w)) {
    if (w->GetLabel().empty()) return wxSize(0, 0);
    return w->GetBestSize();
  }
  if (dynamic_cast<wxButton*>(w) || dynamic_cast<wxToggleButton*>(w)) {
    // A button's best size has a least width of its own; what counts is
    // the label itself (a tight button shows it whole).
    const wxString shown = wxControl::RemoveMnemonics(w->GetLabel());
    if (shown.empty()) return wxSize(0, 0);
    const wxSize extent = w->GetTextExtent(shown);
    return wxSize(extent.x + 2, extent.y);
  }
  if (auto* box = dynamic_cast<wxStaticBox*>(w)) {
    if (box->GetLabel().empty()) return wxSize(0, 0);
    const wxSize extent = box->GetTextExtent(wxControl::RemoveMnemonics(box->GetLabel()));
    return wxSize(extent.x + 8, extent.y);
  }
  return wxSize(0, 0);
}

void CheckText(wxWindow* child, std::vector<std::string>& faults) {
  int slack = 0;
  const wxSize need = TextNeed(child, slack);
  if (need.x <= 0 && need.y <= 0) return;
  const wxSize have = child->GetSize();
  if (have.x + slack < need.x || have.y + slack < need.y)
    faults.push_back(Describe(child) + " is cut: " + Text(have) + " where its text needs " + Text(need));
}

void Check(wxWindow* parent, const wxRect& screen, bool underScroll, int fixed, std::vector<std::string>& faults) {
  bool scrolls = false;
  const wxRect area = ChildArea(parent, fixed, scrolls);
  auto* book = dynamic_cast<wxBookCtrlBase*>(parent);
  for (wxWindow* child : parent->GetChildren()) {
    if (!child || child->IsTopLevel() || !child->IsShown() || child->IsBeingDeleted()) continue;
    if (book && book->FindPage(child) != wxNOT_FOUND && book->GetCurrentPage() != child) continue;
    const wxRect rect = child->GetRect();
    if (rect.width <= 0 || rect.height <= 0) continue;
    if (!area.Contains(rect))
      faults.push_back(Describe(child) + " at " + Text(rect) + " reaches outside its parent " + Describe(parent) +
                       " (" + Text(area) + ")");
    const bool scrolled = underScroll || scrolls;
    if (!scrolled && !screen.Contains(child->GetScreenRect()))
      faults.push_back(Describe(child) + " at " + Text(child->GetScreenRect()) + " on the screen reaches outside the work area " +
                       Text(screen));
    CheckText(child, faults);
    Check(child, screen, scrolled, fixed, faults);
  }
  // A control that reaches into a sibling group box lies inside it.
  for (wxWindow* box : parent->GetChildren()) {
    if (!dynamic_cast<wxStaticBox*>(box) || !box->IsShown()) continue;
    const wxRect frame = box->GetRect();
    for (wxWindow* control : parent->GetChildren()) {
      if (control == box || control->IsTopLevel() || !control->IsShown() || dynamic_cast<wxStaticBox*>(control)) continue;
      const wxRect rect = control->GetRect();
      if (rect.width <= 0 || rect.height <= 0 || !frame.Intersects(rect) || frame.Contains(rect)) continue;
      faults.push_back(Describe(control) + " at " + Text(rect) + " crosses the border of the group box " +
                       Describe(box) + " (" + Text(frame) + ")");
    }
  }
}

}  // namespace

std::vector<std::string> wxFindLayoutFaults(wxWindow* window, bool firstSize) {
  std::vector<std::string> faults;
  if (!window || !window->IsShown()) return faults;
  const wxRect screen = wxWorkAreaOf(window);
  const wxRect outer = window->GetScreenRect();
  if (!screen.Contains(outer))
    faults.push_back(Describe(window) + " at " + Text(outer) + " reaches outside the work area " + Text(screen));
  // At the first size a window shows its page whole: never scrolled
  // sideways, and up and down only when the window already takes the whole
  // height of the work area.
  int fixed = 0;
  if (firstSize) {
    fixed |= wxHORIZONTAL;
    if (outer.height < screen.height) fixed |= wxVERTICAL;
  }
  Check(window, screen, false, fixed, faults);
  return faults;
}
