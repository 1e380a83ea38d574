// The "DMC Sampler" option window.
#include "options/qmcsamplerwindow.h"

#include <wx/intl.h>
#include <wx/statbox.h>

#include "boundcontrols.h"
#include "core/alloptions.h"
#include "coregui/windowutils.h"

using TavLumoCore::AllOptions;
using namespace BoundControls;

wxIMPLEMENT_DYNAMIC_CLASS(QMCSamplerWindow, wxSizedFoldPanelWindow);

QMCSamplerWindow::QMCSamplerWindow(AllOptions *options, wxWindow *parent, wxWindowID id, const wxPoint &pos,
                                   const wxSize &size, long style, const wxString &name) {
  Create(options, parent, id, pos, size, style, name);
}

bool QMCSamplerWindow::Create(AllOptions *options, wxWindow *parent, wxWindowID id, const wxPoint &pos,
                              const wxSize &size, long style, const wxString &name) {
  // CreateControls does no fill of its own here, and the flag passed is true where QMCGIWindow
  // passes false.
  return createPanel(this, m_options, options, parent, id, pos, size, style, name, true, [this] { CreateControls(); });
}

void QMCSamplerWindow::CreateControls() {
  auto &dmc = m_options->params.dmcSampler;
  auto *top = new wxBoxSizer(wxVERTICAL);
  auto *group = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, wxGetTranslation(L"DMC Sampler")), wxVERTICAL);
  top->Add(group, 0, wxEXPAND | wxALL, 5);
  // Two rows of four cells, filled in the order of the Add calls: Adaptive Amount and Min Samples
  // come first, Noise Threshold and Subdiv Mult below them. A new pair needs another row in this
  // count.
  auto *grid = new wxFlexGridSizer(2, 4, 0, 0);
  group->Add(grid, 0, wxALL, 5);
  const int centred = wxALIGN_CENTER_VERTICAL | wxRIGHT;
  grid->Add(label(this, wxID_STATIC, wxGetTranslation(L"Adaptive Amount")), 0, centred, 5);
  grid->Add(floatSpin(this, ID_ADAPTIVE_AMOUNT, &dmc.adaptive_amount, 0.0f, 1.0f, 0.1f, dmc.adaptive_amount), 0,
            wxRIGHT, 5);
  grid->Add(label(this, wxID_STATIC, wxGetTranslation(L"Min Samples")), 0, centred, 5);
  grid->Add(intSpin(this, ID_MIN_SAMPLES, &dmc.adaptive_min_samples, 2, 1000, 1));
  grid->Add(label(this, wxID_STATIC, wxGetTranslation(L"Noise Threshold")), 0, centred, 5);
  grid->Add(floatSpin(this, ID_NOISE_THRESHOLD, &dmc.adaptive_threshold, 0.0f, 1.0f, 0.01f, 0.0f), 0, wxRIGHT, 5);
  grid->Add(label(this, wxID_STATIC, wxGetTranslation(L"Subdiv Mult")), 0, centred, 5);
  // The lower bound of 0.000001 keeps the multiplier above zero.
  grid->Add(floatSpin(this, ID_SUBDIV_MULT, &dmc.subdivs_mult, 0.000001f, 1000000.0f, 0.1f, 0.0f));
  SetSizer(top);
}

bool QMCSamplerWindow::TransferDataFromWindow() {
  wxScopedFreeze freeze(this);
  // The result is held back rather than returned at once, because the sampler type below has to be
  // set whether or not the transfer succeeds.
  const bool result = wxSizedFoldPanelWindow::TransferDataFromWindow();
  // No control of this panel shows the path sampler type, so each write back forces it to the
  // constant and replaces whatever the options held. This comes after the base transfer and does
  // not affect the returned result.
  if (m_options) m_options->params.dmcSampler.path_sampler_type = kPathSamplerType;
  return result;
}
