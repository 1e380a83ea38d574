// The About panel of the options editor.
#include "options/aboutwindow.h"

#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "coregui/hyperlink.h"

#ifndef LUMO_MAKER_ADDRESS
// Used when the build does not define the macro itself. It must be a narrow UTF-8 literal, because
// GetMakerAddress decodes it with FromUTF8.
#define LUMO_MAKER_ADDRESS "https://www.orvane.com/"
#endif

wxIMPLEMENT_DYNAMIC_CLASS(AboutWindow, wxSizedFoldPanelWindow);

AboutWindow::AboutWindow(wxWindow* parent, const wxBitmap& bitmap, const wxString& version, wxWindowID id,
                         const wxPoint& pos, const wxSize& size, long style, const wxString& name) {
  Create(parent, bitmap, version, id, pos, size, style, name);
}

bool AboutWindow::Create(wxWindow* parent, const wxBitmap& bitmap, const wxString& version, wxWindowID id,
                         const wxPoint& pos, const wxSize& size, long style, const wxString& name) {
  if (!wxSizedFoldPanelWindow::Create(parent, id, pos, size, style, name)) return false;
  // Both members must be set before CreateControls, which reads them for the picture and the
  // version line.
  m_bitmap = bitmap;
  m_version = version;
  CreateControls();
  Layout();
  Centre(wxBOTH);
  return true;
}

wxString AboutWindow::GetMakerAddress() { return wxString::FromUTF8(LUMO_MAKER_ADDRESS); }

void AboutWindow::CreateControls() {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->AddSpacer(10);
  sizer->Add(new wxStaticBitmap(this, ID_BITMAP, m_bitmap, wxDefaultPosition, wxDefaultSize, 0, "staticBitmap"), 0,
             wxALIGN_CENTER_HORIZONTAL);
  // No label: the link shows its target.
  auto* link = new wxHyperLink(this, ID_LINK, GetMakerAddress(), wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                               "wxHyperLink");
  // Takes the address from the same function as the constructor call above, so the two cannot
  // drift apart.
  link->SetURL(GetMakerAddress());
  sizer->Add(link, 0, wxALIGN_CENTER_HORIZONTAL);
  // Only the prefix goes through translation; the version is appended afterwards, so one catalogue
  // entry serves whatever version string the caller passes.
  sizer->Add(new wxStaticText(this, wxID_STATIC, wxGetTranslation(L"Version : ") + m_version), 0,
             wxALIGN_CENTER_HORIZONTAL);
  SetSizer(sizer);
}
