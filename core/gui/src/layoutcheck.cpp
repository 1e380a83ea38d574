#include "coregui/layoutcheck.h"

#include <wx/bookctrl.h>
#include <wx/display.h>
#include <wx/scrolwin.h>
#include <wx/statbox.h>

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

// The area a child of `parent` may take, in the parent's client coordinates.
// A direction in which the parent scrolls gives its whole scrolled area.
wxRect ChildArea(wxWindow* parent, bool& scrolls) {
  wxRect area(wxPoint(0, 0), parent->GetClientSize());
  scrolls = false;
  if (auto* s = dynamic_cast<wxScrollHelperBase*>(parent)) {
    int unitX = 0, unitY = 0;
    s->GetScrollPixelsPerUnit(&unitX, &unitY);
    const wxSize virt = parent->GetVirtualSize();
    const wxPoint origin = s->CalcScrolledPosition(wxPoint(0, 0));
    if (unitX > 0) {
      area.x = origin.x;
      area.width = std::max(virt.x, area.width);
      scrolls = true;
    }
    if (unitY > 0) {
      area.y = origin.y;
      area.height = std::max(virt.y, area.height);
      scrolls = true;
    }
  }
  return area;
}

void Check(wxWindow* parent, const wxRect& screen, bool underScroll, std::vector<std::string>& faults) {
  bool scrolls = false;
  const wxRect area = ChildArea(parent, scrolls);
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
    Check(child, screen, scrolled, faults);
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

wxRect wxWorkAreaOf(const wxWindow* window) {
  int index = window ? wxDisplay::GetFromWindow(window) : wxNOT_FOUND;
  if (index == wxNOT_FOUND) index = 0;
  return wxDisplay(static_cast<unsigned>(index)).GetClientArea();
}

std::vector<std::string> wxFindLayoutFaults(wxWindow* window) {
  std::vector<std::string> faults;
  if (!window || !window->IsShown()) return faults;
  const wxRect screen = wxWorkAreaOf(window);
  const wxRect outer = window->GetScreenRect();
  if (!screen.Contains(outer))
    faults.push_back(Describe(window) + " at " + Text(outer) + " reaches outside the work area " + Text(screen));
  Check(window, screen, false, faults);
  return faults;
}

wxRect wxFirstPlacement(const wxSize& best, const wxSize& remembered, const wxPoint& position,
                        const wxRect& workArea) {
  wxSize size = remembered.x > 0 && remembered.y > 0 ? remembered : best;
  size.x = std::max(1, std::min(size.x, workArea.width));
  size.y = std::max(1, std::min(size.y, workArea.height));
  wxPoint at = position;
  if (at == wxDefaultPosition) at = workArea.GetPosition();
  at.x = std::max(workArea.x, std::min(at.x, workArea.GetRight() + 1 - size.x));
  at.y = std::max(workArea.y, std::min(at.y, workArea.GetBottom() + 1 - size.y));
  return wxRect(at, size);
}

void wxPlaceOnWorkArea(wxTopLevelWindow* window, const wxSize& remembered) {
  if (!window) return;
  window->InvalidateBestSize();
  wxSize best = window->GetBestSize();
  best.IncTo(window->GetMinSize());
  // A remembered size never goes below the window's minimum.
  wxSize wanted = remembered;
  if (wanted.x > 0 && wanted.y > 0) wanted.IncTo(window->GetMinSize());
  const wxRect area = wxWorkAreaOf(window);
  const wxRect placed = wxFirstPlacement(best, wanted, window->GetPosition(), area);
  // A window may not be made smaller than its minimum: a minimum above the
  // work area is lowered first.
  const wxSize min = window->GetMinSize();
  if (min.x > placed.width || min.y > placed.height)
    window->SetMinSize(wxSize(min.x > placed.width ? placed.width : min.x, min.y > placed.height ? placed.height : min.y));
  window->SetSize(placed);
}
