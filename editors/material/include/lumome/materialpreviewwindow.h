// The material editor's preview panel and the preview options it offers: a
// right-button release on the panel asks the editor for the options popup
// menu, whose two check items edit the process-wide MaterialPreviewOptions
// that every later preview request copies.
#pragma once
#include <wx/event.h>

#include "coregui/renderwindow.h"
#include "lumome/materialrenderer.h"

namespace LumoME {

// Sent (processed at once, so it travels up to the editor) when the right
// button is released over the preview panel: id the panel's, object the
// panel, client data a wxPoint* with the click in the panel's client
// coordinates (valid while the event is processed).
wxDECLARE_EVENT(EVT_PREVIEW_CONTEXT_MENU, wxCommandEvent);

// The items of the preview options popup menu.
enum {
  ID_PREVIEW_INDIRECT_ILLUMINATION = 12250,
  ID_PREVIEW_SHOW_PREPASS = 12251,
};

// The options of the editor's preview, for the process (UI thread only).
MaterialPreviewOptions &GetMaterialPreviewOptions();

class MaterialRenderPreviewWindow : public GenericRenderWindow {
 public:
  MaterialRenderPreviewWindow() = default;
  // The panel with a black picture of the size.
  MaterialRenderPreviewWindow(wxWindow *parent, const wxSize &size, wxWindowID id = wxID_ANY,
                              const wxPoint &pos = wxDefaultPosition,
                              const wxString &name = "MaterialRenderPreviewWindow");

 protected:
  void OnRightUp(wxMouseEvent &event);

 private:
  wxDECLARE_DYNAMIC_CLASS(MaterialRenderPreviewWindow);
  wxDECLARE_EVENT_TABLE();
};

}  // namespace LumoME
