// The "Displacement" option window.
#include "options/displacementwindow.h"

#include <wx/intl.h>
#include <wx/statbox.h>

#include <cfloat>
#include <climits>

#include "boundcontrols.h"
#include "core/alloptions.h"
#include "coregui/validators.h"
#include "coregui/windowutils.h"

using TavLumoCore::AllOptions;
using namespace BoundControls;

// Lets wxWidgets create the class by name at run time, which calls for a default constructor
// besides the one below.
wxIMPLEMENT_DYNAMIC_CLASS(DisplacementWindow, wxSizedFoldPanelWindow);

// The result of Create is dropped here. Code that has to know whether the window was made can
// default-construct the object and call Create itself, the usual two-step way of wxWidgets.
DisplacementWindow::DisplacementWindow(AllOptions *options, wxWindow *parent, wxWindowID id, const wxPoint &pos,
                                       const wxSize &size, long style, const wxString &name) {
  Create(options, parent, id, pos, size, style, name);
}

// The building of the controls is handed over as a callback because CreateControls dereferences
// m_options and makes children of this window, so both must be ready before it runs.
bool DisplacementWindow::Create(AllOptions *options, wxWindow *parent, wxWindowID id, const wxPoint &pos,
                                const wxSize &size, long style, const wxString &name) {
  return createPanel(this, m_options, options, parent, id, pos, size, style, name, false, [this] { CreateControls(); });
}

// Each control is given the address of its field in the options, not a value. The options object
// must therefore stay alive and in place for as long as the window does.
void DisplacementWindow::CreateControls() {
  auto &displacement = m_options->params.displacement;
  auto *top = new wxBoxSizer(wxVERTICAL);
  auto *group = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, wxGetTranslation(L"Displacement")), wxVERTICAL);
  top->Add(group, 0, wxEXPAND | wxALL, 1);
  // The grid has room for exactly six items, filled row by row: the three labelled spin controls
  // first, then the three check boxes. The order of the calls below decides the cell, and a
  // further item needs a larger grid.
  auto *grid = new wxFlexGridSizer(2, 3, 5, 5);
  group->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 1);

  // Derived from the font so that the fields grow with it: a character of 7 x 15 pixels gives 70 x
  // 22, the 22.5 being cut off.
  const wxSize spinSize(10 * GetCharWidth(), static_cast<int>(1.5 * GetCharHeight()));
  // Puts a label and a finished spin control side by side into the next cell. Callers pass the
  // plain texts, since the translation happens in here.
  auto cell = [&](const wchar_t *text, const wchar_t *tooltip, wxWindow *spin) {
    auto *row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(label(this, wxID_ANY, wxGetTranslation(text), wxGetTranslation(tooltip)), 0,
             wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    row->Add(spin);
    grid->Add(row);
  };
  cell(L"Edge Length(pix)",
       L"The edge length, in pixels, determines the quality of the displacement. Each triangle of the original mesh is "
       L"subdivided into a number of subtriangles. More subtriangles mean more detail in the displacement, slower "
       L"rendering times and more RAM usage. Less subtriangles mean less detail, faster rendering and less RAM. The "
       L"meaning of Edge length depends on the View-dependent parameter below.",
       floatSpin(this, wxID_ANY, &displacement.edgeLength, 0.001f, 100.0f, 0.1f, 0.0f, spinSize,
                 wxGetTranslation(L"FloatSpinCtrlOne")));
  // A whole number, so it is made here with a validator of its own instead of through floatSpin.
  // The range starts at 1, which rules out zero and negative counts.
  auto *subdivs = new wxSpinCtrlEx(this, wxID_ANY, wxEmptyString, wxDefaultPosition, spinSize, wxSP_ARROW_KEYS, 1,
                                   INT_MAX, 256, 128);
  subdivs->SetValidator(wxSpinCtrlExValidator(&displacement.maxSubdivs));
  // The limit grows with the square of the value: 512 allows 512 x 512 = 262144 subtriangles, four
  // times as many as 256.
  cell(L"Max Subdivs",
       L"This controls the maximum subtriangles generated from any triangle of the original mesh. The value is in fact "
       L"the square root of the maximum number of subtriangles. For example, a value of 256 means that at most 256 x "
       L"256 = 65536 subtriangles will be generated for any given original triangle. It is not a good idea to keep "
       L"this value very high. If you need to use higher values, it will be better to tesselate the original mesh "
       L"itself into smaller triangles instead. From build 1.45.20 onward, the actual subdivisions for a triangle are "
       L"rounded up to the nearest power of two (this makes it easier to avoid gaps because of different tesselation "
       L"on neighboring triangles)",
       subdivs);
  // A shift may go either way, hence a range that is symmetric around zero.
  cell(L"Amount", L"The constant offset, or shift, to apply to the displacement",
       floatSpin(this, wxID_ANY, &displacement.amount, -FLT_MAX, FLT_MAX, 0.1f, 0.0f, spinSize,
                 wxGetTranslation(L"FloatSpinCtrlTwo")));

  grid->Add(check(this, wxID_ANY, wxGetTranslation(L"Relative to bbox"), &displacement.relative));
  // Changes the unit of the edge length but not its number: 4.0 means four pixels with the box on
  // and four world units with it off. Nothing here converts the value when the box is switched.
  grid->Add(check(this, wxID_ANY, wxGetTranslation(L"View-Dependent"), &displacement.viewDependent,
                  wxGetTranslation(L"When this is on, Edge length determines the maximum length of a subtriangle edge, "
                                   L"in pixels. A value of 1.0 means that the longest edge of each subtriangle will be "
                                   L"about one pixel long when projected on the screen. When View-dependent is off, "
                                   L"Edge length is the maximum subtriangle edge length in world units")));
  grid->Add(check(this, wxID_ANY, wxGetTranslation(L"Tight Bounds"), &displacement.tightBounds,
                  wxGetTranslation(L"When this is on, Lumo will try to compute the exact bounding volume of the "
                                   L"displaced triangles from the original mesh. This requires pre-sampling of the "
                                   L"displacement texture, but the rendering will be faster, if the texture has large "
                                   L"black or white areas. However, if the displacement texture is slow to evaluate "
                                   L"and varies a lot between full black and white, if may be faster to turn this "
                                   L"option off. When it is off, Lumo will assume worst-case bounding volumes, and "
                                   L"will not presample the texture")));
  // The window takes over the top sizer and with it the nested ones; the controls belong to the
  // window as its children. So nothing made here is deleted by hand.
  SetSizer(top);
}
