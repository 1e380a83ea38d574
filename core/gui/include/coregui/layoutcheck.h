// Window layout checks, used by the window tests and the windowed host's
// test commands, and the first placement of a top-level window.
#pragma once

#include <wx/gdicmn.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <string>
#include <vector>

// The work area (the screen less panels and docks) of the display that shows
// the window, or of the first display when it shows on none.
wxRect wxWorkAreaOf(const wxWindow* window);

// What is wrong with the layout of a window and everything shown in it, one
// line per fault, empty when nothing is:
// - a shown control whose rectangle reaches outside its parent's client area
//   (for a parent that scrolls in a direction: outside its scrolled area in
//   that direction; only the current page of a book control counts);
// - a shown control that reaches into a group box (a wxStaticBox of the same
//   parent) without lying inside it;
// - a top-level window, or a shown control not inside a scrolling parent,
//   that reaches outside the work area of the display;
// - a label, button, check box, radio button, group box or fold caption
//   too small for its text (cut sideways or in height; a label that ends a
//   long text with an ellipsis is not cut).
// With `firstSize` nothing may need scrolling: a scrolling parent offers only
// its client area, so a caption cut at the bar's edge is a fault (a window
// at the size it opens with shows its closed fold captions and its page);
// a page never scrolls sideways then, and up and down only when the window
// takes the whole height of the work area.
// Hidden windows and everything in them are skipped.
std::vector<std::string> wxFindLayoutFaults(wxWindow* window, bool firstSize = false);

// The rectangle a top-level window opens at within `workArea`: the remembered
// size when both sides are positive, else `best`; each side no larger than
// the work area's; placed at `position` when the window then lies in the work
// area, else moved (and, only as far as needed, shrunk) into it.
wxRect wxFirstPlacement(const wxSize& best, const wxSize& remembered, const wxPoint& position,
                        const wxRect& workArea);

// Gives a top-level window its first size and place (wxFirstPlacement) from
// its best size, the remembered size (raised to the window's minimum) and its
// current position, on the work area of its display.
void wxPlaceOnWorkArea(wxTopLevelWindow* window, const wxSize& remembered = wxDefaultSize);

// Grows a top-level window by what its scrolling part `scrolled` lacks to
// show its whole scrolled area (as far as the work area allows) and keeps it
// inside the work area: a page shown at a window's first size or after a
// change of page fits without scrolling where the screen has the room.
// False, doing nothing, while `scrolled` has no client area yet (a window
// manager sizes a new window a while after it is shown).
bool wxGrowToFit(wxTopLevelWindow* window, wxWindow* scrolled);

// Puts the widest labels of `window` (its own wxStaticText children of more
// than one word) on two lines, widest first, until the minimum of its sizer
// is no wider than `width` or no label is left to wrap; true when one was
// wrapped. A page too wide for the screen at a large font grows in height
// instead.
bool wxWrapLabelsToWidth(wxWindow* window, int width);
