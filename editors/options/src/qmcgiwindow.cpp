/*
 * Shows two integer spin controls and binds them through validators to the dmcgi fields of the
 * shared options. Construction hands CreateControls to BoundControls::createPanel as a callback,
 * and that method ends with a first fill. Whether the bounces row can be used depends on both the
 * GI switch in the options and the m_secondary flag, so the fill and SetSecondaryEngine apply the
 * same rule.
 */
#include "options/qmcgiwindow.h"
#include "boundcontrols.h"

#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "core/alloptions.h"
#include "coregui/spinctrl.h"
#include "coregui/validators.h"
#include "coregui/windowutils.h"

wxIMPLEMENT_DYNAMIC_CLASS(QMCGIWindow, wxSizedFoldPanelWindow);

QMCGIWindow::QMCGIWindow(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id, const wxPoint& pos,
                         const wxSize& size, long style, const wxString& name) {
  Create(options, parent, id, pos, size, style, name);
}

bool QMCGIWindow::Create(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id, const wxPoint& pos,
                         const wxSize& size, long style, const wxString& name) {
  return BoundControls::createPanel(this, m_options, options, parent, id, pos, size, style, name, false,
                                    [this] { CreateControls(); });
}

void QMCGIWindow::CreateControls() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* box = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, wxGetTranslation(L"DMC GI")), wxVERTICAL);
  top->Add(box, 0, wxEXPAND | wxALL, 5);
  auto* grid = new wxFlexGridSizer(1, 4, 5, 5);
  box->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

  grid->Add(new wxStaticText(this, wxID_STATIC, wxGetTranslation(L"Subdivs")), 0, wxALIGN_CENTER_VERTICAL);
  auto* subdivs = new wxSpinCtrlEx(this, ID_SUBDIVS, wxEmptyString, wxDefaultPosition, wxSize(60, -1),
                                   wxSP_ARROW_KEYS, 1, 5000, 0, 1);
  // The validator gets the address of the field, so the options object has to outlive the panel.
  subdivs->SetValidator(wxSpinCtrlExValidator(&m_options->params.dmcgi.subdivs));
  grid->Add(subdivs, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 15);
  // Unlike the first label, this one has its own id, because it is looked up later and greyed
  // together with its spin.
  grid->Add(new wxStaticText(this, ID_BOUNCES_LABEL, wxGetTranslation(L"Secondary Bounces")), 0,
            wxALIGN_CENTER_VERTICAL);
  auto* bounces = new wxSpinCtrlEx(this, ID_BOUNCES, wxEmptyString, wxDefaultPosition, wxSize(60, -1),
                                   wxSP_ARROW_KEYS, 1, 500, 0, 1);
  bounces->SetValidator(wxSpinCtrlExValidator(&m_options->params.dmcgi.depth));
  grid->Add(bounces, 0, wxALIGN_CENTER_VERTICAL);

  SetSizer(top);
  // The fill finds the bounces controls by id, so it has to come after they are made.
  TransferDataToWindow();
}

bool QMCGIWindow::TransferDataToWindow() {
  wxScopedFreeze freeze(this);
  wxWindow* bounces = FindWindow(ID_BOUNCES);
  wxWindow* label = FindWindow(ID_BOUNCES_LABEL);
  if (!bounces || !label || !m_options) return false;
  const bool giOn = m_options->params.gi.on != 0;
  // Greys the whole panel with GI off. With GI on and m_secondary false, subdivs stays usable and
  // only the bounces row is grey.
  Enable(giOn);
  bounces->Enable(giOn && m_secondary);
  label->Enable(giOn && m_secondary);
  return wxSizedFoldPanelWindow::TransferDataToWindow();
}

void QMCGIWindow::SetSecondaryEngine(bool secondary) {
  wxWindow* bounces = FindWindow(ID_BOUNCES);
  wxWindow* label = FindWindow(ID_BOUNCES_LABEL);
  if (!bounces || !label || !m_options) return;
  // The flag is kept because later fills read it; a call before the controls exist returns above
  // and stores nothing.
  m_secondary = secondary;
  const bool enable = m_options->params.gi.on != 0 && secondary;
  bounces->Enable(enable);
  label->Enable(enable);
}
