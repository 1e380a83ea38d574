// The first size and place of top-level windows within the screen's work
// area. Kept apart from the layout check, so that a program that only
// places its windows links none of the widget kit's classes.
#include <wx/display.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>

#include "coregui/layoutcheck.h"

wxRect wxWorkAreaOf(const wxWindow* window) {
  int index = window ? wxDisplay::GetFromWindow(window) : wxNOT_FOUND;
  if (index == wxNOT_FOUND) index = 0;
  return wxDisplay(static_cast<unsigned>(index)).GetClientArea();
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

bool wxGrowToFit(wxTopLevelWindow* window, wxWindow* scrolled) {
  if (!window || !scrolled) return false;
  const wxSize client = scrolled->GetClientSize(), virt = scrolled->GetVirtualSize();
  // Not laid out yet: a window manager gives a new window its size a while
  // after it is shown, and until then the window answers a size of its
  // frame alone.
  if (client.x <= 0 || client.y <= 0) return false;
  wxSize missing(std::max(0, virt.x - client.x), std::max(0, virt.y - client.y));
  if (missing.x == 0 && missing.y == 0) return true;
  // Where one way still scrolls, its bar takes room the other way.
  const wxRect area = wxWorkAreaOf(window);
  wxSize size = window->GetSize() + missing;
  if (size.y > area.height) size.x += wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, scrolled);
  if (size.x > area.width) size.y += wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y, scrolled);
  wxPlaceOnWorkArea(window, size);
  window->Layout();
  return true;
}

bool wxWrapLabelsToWidth(wxWindow* window, int width) {
  wxSizer* sizer = window ? window->GetSizer() : nullptr;
  if (!sizer) return false;
  bool wrapped = false;
  while (sizer->CalcMin().x > width) {
    wxStaticText* widest = nullptr;
    for (wxWindow* child : window->GetChildren()) {
      auto* label = dynamic_cast<wxStaticText*>(child);
      if (!label || !label->IsShown()) continue;
      const wxString text = label->GetLabel();
      if (text.Find(' ') == wxNOT_FOUND || text.Find('\n') != wxNOT_FOUND) continue;
      if (!widest || label->GetBestSize().x > widest->GetBestSize().x) widest = label;
    }
    if (!widest) break;
    // Broken at the blank nearest the middle: two lines of about half the width.
    wxString text = widest->GetLabel();
    const size_t middle = text.length() / 2;
    size_t at = wxString::npos;
    for (size_t i = 0; i < text.length(); ++i)
      if (text[i] == ' ' && (at == wxString::npos || (i > middle ? i - middle : middle - i) < (at > middle ? at - middle : middle - at)))
        at = i;
    text[at] = '\n';
    widest->SetLabel(text);
    widest->InvalidateBestSize();
    wrapped = true;
  }
  if (wrapped) {
    window->InvalidateBestSize();
    window->Layout();
  }
  return wrapped;
}
