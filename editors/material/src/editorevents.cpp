// The editor's command event types, made once at start-up in this order.
#include "lumome/editorevents.h"

namespace LumoME {

// Each wxDEFINE_EVENT takes a fresh type number at run time, so the numbers serve for comparing
// within one run and are not fit for storing.
wxDEFINE_EVENT(EVT_NEW_LAYERED_MATERIAL, wxCommandEvent);
wxDEFINE_EVENT(EVT_IMPORT_NEW_MATERIAL, wxCommandEvent);
wxDEFINE_EVENT(EVT_PURGE_UNUSED_MATERIALS, wxCommandEvent);
wxDEFINE_EVENT(EVT_NEW_LINKED_MATERIAL, wxCommandEvent);
wxDEFINE_EVENT(EVT_NEW_TWO_SIDED_MATERIAL, wxCommandEvent);
wxDEFINE_EVENT(EVT_NEW_QEL_TWO_SIDED_MATERIAL, wxCommandEvent);
wxDEFINE_EVENT(EVT_NEW_ANGLE_BLEND_MATERIAL, wxCommandEvent);
wxDEFINE_EVENT(EVT_NEW_TOON_MATERIAL, wxCommandEvent);
wxDEFINE_EVENT(EVT_RENAME_MATERIAL, wxCommandEvent);
wxDEFINE_EVENT(EVT_REMOVE_MATERIAL, wxCommandEvent);
wxDEFINE_EVENT(EVT_DUPLICATE_MATERIAL, wxCommandEvent);
wxDEFINE_EVENT(EVT_IMPORT_INTO_MATERIAL, wxCommandEvent);
wxDEFINE_EVENT(EVT_EXPORT_MATERIAL, wxCommandEvent);
wxDEFINE_EVENT(EVT_MATERIAL_SELECTED, wxCommandEvent);
wxDEFINE_EVENT(EVT_LAYERS_CLEARED, wxCommandEvent);
wxDEFINE_EVENT(EVT_SELECT_OBJECTS_BY_MATERIAL, wxCommandEvent);
wxDEFINE_EVENT(EVT_APPLY_MATERIAL_TO_LAYERS, wxCommandEvent);
wxDEFINE_EVENT(EVT_APPLY_MATERIAL_TO_OBJECTS, wxCommandEvent);
wxDEFINE_EVENT(EVT_SELECT_OBJECTS_BY_FRONT_MATERIAL, wxCommandEvent);
wxDEFINE_EVENT(EVT_SELECT_OBJECTS_BY_BACK_MATERIAL, wxCommandEvent);
wxDEFINE_EVENT(EVT_APPLY_FRONT_MATERIAL_TO_OBJECTS, wxCommandEvent);
wxDEFINE_EVENT(EVT_APPLY_BACK_MATERIAL_TO_OBJECTS, wxCommandEvent);
wxDEFINE_EVENT(EVT_PACK_MATERIAL, wxCommandEvent);
wxDEFINE_EVENT(EVT_MATERIAL_SELECTION_CHANGING, wxCommandEvent);
wxDEFINE_EVENT(EVT_LAYER_ADDED, wxCommandEvent);
wxDEFINE_EVENT(EVT_RENAME_LAYER, wxCommandEvent);
wxDEFINE_EVENT(EVT_LAYER_REMOVED, wxCommandEvent);
wxDEFINE_EVENT(EVT_LAYER_SELECTED, wxCommandEvent);
wxDEFINE_EVENT(EVT_LAYER_MOVED, wxCommandEvent);

// The pair survives the way back through splitNamePair only when `first` holds no newline;
// `second` may hold some.
wxString joinNamePair(const wxString &first, const wxString &second) { return first + wxT('\n') + second; }

// Splits at the first newline: "a\nb\nc" gives "a" and "b\nc", and "a\n" gives "a" and an empty
// second name. Text without a newline goes whole into both.
void splitNamePair(const wxString &text, wxString &first, wxString &second) {
  const int at = text.Find(wxT('\n'));
  if (at == wxNOT_FOUND) {
    first = text;
    second = text;
    return;
  }
  // `text` is read again for the second part, so the caller must not pass the same string as
  // `text` and `first`.
  first = text.Left(static_cast<size_t>(at));
  second = text.Mid(static_cast<size_t>(at) + 1);
}

}  // namespace LumoME
