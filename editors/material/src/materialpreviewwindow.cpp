// The preview panel of the material editor, the preview options and the
// editor's popup menu for them.
#include "lumome/materialpreviewwindow.h"

#include <wx/menu.h>

#include "lumome/materialeditor.h"

namespace LumoME {

wxDEFINE_EVENT(EVT_PREVIEW_CONTEXT_MENU, wxCommandEvent);

// One instance lives until the program ends. The menu reads it and OnPreviewOption writes through
// the same reference, so a choice is still there the next time the menu opens.
MaterialPreviewOptions &GetMaterialPreviewOptions() {
  static MaterialPreviewOptions options;
  return options;
}

wxIMPLEMENT_DYNAMIC_CLASS(MaterialRenderPreviewWindow, GenericRenderWindow);

// clang-format off
wxBEGIN_EVENT_TABLE(MaterialRenderPreviewWindow, GenericRenderWindow)
  EVT_RIGHT_UP(MaterialRenderPreviewWindow::OnRightUp)
wxEND_EVENT_TABLE()
    // clang-format on

    MaterialRenderPreviewWindow::MaterialRenderPreviewWindow(wxWindow *parent, const wxSize &size, wxWindowID id,
                                                             const wxPoint &pos, const wxString &name) {
  create(parent, size, id, pos, name);
}

// Turns the right click into a command event that carries the panel as its event object and the
// click position as client data, which is what OnPreviewContextMenu unpacks.
void MaterialRenderPreviewWindow::OnRightUp(wxMouseEvent &event) {
  wxPoint position = event.GetPosition();
  wxCommandEvent request(EVT_PREVIEW_CONTEXT_MENU, GetId());
  request.SetEventObject(this);
  // This is the address of a local variable. It stays valid because ProcessEvent runs the handlers
  // before it returns; a queued event would carry a dangling pointer.
  request.SetClientData(&position);
  GetEventHandler()->ProcessEvent(request);
}

// ---- The editor's side

void MaterialEditor::OnPreviewContextMenu(wxCommandEvent &event) {
  const MaterialPreviewOptions &options = GetMaterialPreviewOptions();
  wxMenu menu;
  menu.AppendCheckItem(ID_PREVIEW_INDIRECT_ILLUMINATION, "&Indirect Illumination",
                       "Enable/Disable indirect illumination for preview renders");
  menu.AppendCheckItem(ID_PREVIEW_SHOW_PREPASS, "Show &Prepass",
                       "Enable/Disable indirect illumination prepass calculations");
  menu.Check(ID_PREVIEW_INDIRECT_ILLUMINATION, options.indirectIllumination);
  menu.Check(ID_PREVIEW_SHOW_PREPASS, options.showPrepass);
  // The prepass item can only be chosen while indirect illumination is on. Its tick still shows
  // the stored value when greyed, and that value comes back into use when indirect illumination is
  // switched on again.
  menu.Enable(ID_PREVIEW_SHOW_PREPASS, options.indirectIllumination);

  // The click arrives in the preview panel's coordinates; the menu opens
  // under it, from the frame.
  wxPoint at = wxDefaultPosition;
  // Without client data the position stays wxDefaultPosition, and wxWidgets then opens the menu at
  // the mouse pointer.
  if (const auto *click = static_cast<const wxPoint *>(event.GetClientData())) {
    at = *click;
    if (auto *source = wxDynamicCast(event.GetEventObject(), wxWindow)) at = ScreenToClient(source->ClientToScreen(at));
  }
  PopupMenu(&menu, at);
}

// Only stores the new state; nothing here starts a render.
void MaterialEditor::OnPreviewOption(wxCommandEvent &event) {
  MaterialPreviewOptions &options = GetMaterialPreviewOptions();
  if (event.GetId() == ID_PREVIEW_INDIRECT_ILLUMINATION)
    options.indirectIllumination = event.IsChecked();
  else if (event.GetId() == ID_PREVIEW_SHOW_PREPASS)
    options.showPrepass = event.IsChecked();
}

}  // namespace LumoME
