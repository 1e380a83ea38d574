// The About panel of the options editor: the plug-in's logo picture, a link
// to the maker's web site and the version text.
#pragma once

#include <wx/bitmap.h>

#include "coregui/foldpanel.h"

class AboutWindow : public wxSizedFoldPanelWindow {
 public:
  enum { ID_BITMAP = 10000, ID_LINK = 10001 };

  AboutWindow() = default;
  AboutWindow(wxWindow* parent, const wxBitmap& bitmap, const wxString& version, wxWindowID id = wxID_ANY,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
              long style = wxBORDER_NONE | wxTAB_TRAVERSAL, const wxString& name = "AboutWindow");

  // Keeps copies of the picture and the version text and builds the
  // controls; false when the panel cannot be made.
  bool Create(wxWindow* parent, const wxBitmap& bitmap, const wxString& version, wxWindowID id = wxID_ANY,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
              long style = wxBORDER_NONE | wxTAB_TRAVERSAL, const wxString& name = "AboutWindow");

  // The maker's web address that the link shows and opens.
  static wxString GetMakerAddress();

 protected:
  void CreateControls();

 private:
  wxBitmap m_bitmap;
  wxString m_version;

  wxDECLARE_DYNAMIC_CLASS(AboutWindow);
};
