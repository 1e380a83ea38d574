// The material editor's own command events. The scene material tree sends
// them (id: the tree panel's window id, object: the panel) and processes each
// at once, so it travels up to the editor frame, where the page set of the
// shown material may take it first. Where an event needs an answer (the two
// renames) the receiver writes it into the event itself.
#pragma once
#include <wx/event.h>
#include <wx/string.h>

namespace LumoME {

// Payloads: "old\nnew" is two names joined by joinNamePair.
wxDECLARE_EVENT(EVT_NEW_LAYERED_MATERIAL, wxCommandEvent);        // none
wxDECLARE_EVENT(EVT_IMPORT_NEW_MATERIAL, wxCommandEvent);         // string: file path
wxDECLARE_EVENT(EVT_PURGE_UNUSED_MATERIALS, wxCommandEvent);      // none
wxDECLARE_EVENT(EVT_NEW_LINKED_MATERIAL, wxCommandEvent);         // none
wxDECLARE_EVENT(EVT_NEW_TWO_SIDED_MATERIAL, wxCommandEvent);      // none
wxDECLARE_EVENT(EVT_NEW_QEL_TWO_SIDED_MATERIAL, wxCommandEvent);  // none
wxDECLARE_EVENT(EVT_NEW_ANGLE_BLEND_MATERIAL, wxCommandEvent);    // none
wxDECLARE_EVENT(EVT_NEW_TOON_MATERIAL, wxCommandEvent);           // none
// string old\nnew; the receiver answers int 1 (accepted) or int 0 (refused,
// string = the reason, may be empty).
wxDECLARE_EVENT(EVT_RENAME_MATERIAL, wxCommandEvent);
wxDECLARE_EVENT(EVT_REMOVE_MATERIAL, wxCommandEvent);                   // string: current material
wxDECLARE_EVENT(EVT_DUPLICATE_MATERIAL, wxCommandEvent);                // string: current material
wxDECLARE_EVENT(EVT_IMPORT_INTO_MATERIAL, wxCommandEvent);              // string: file path
wxDECLARE_EVENT(EVT_EXPORT_MATERIAL, wxCommandEvent);                   // string: file path
wxDECLARE_EVENT(EVT_MATERIAL_SELECTED, wxCommandEvent);                 // string old\nnew
wxDECLARE_EVENT(EVT_LAYERS_CLEARED, wxCommandEvent);                    // none
wxDECLARE_EVENT(EVT_SELECT_OBJECTS_BY_MATERIAL, wxCommandEvent);        // string: current material
wxDECLARE_EVENT(EVT_APPLY_MATERIAL_TO_LAYERS, wxCommandEvent);          // string: current material
wxDECLARE_EVENT(EVT_APPLY_MATERIAL_TO_OBJECTS, wxCommandEvent);         // string: current material
wxDECLARE_EVENT(EVT_SELECT_OBJECTS_BY_FRONT_MATERIAL, wxCommandEvent);  // string: current material
wxDECLARE_EVENT(EVT_SELECT_OBJECTS_BY_BACK_MATERIAL, wxCommandEvent);   // string: current material
wxDECLARE_EVENT(EVT_APPLY_FRONT_MATERIAL_TO_OBJECTS, wxCommandEvent);   // string: current material
wxDECLARE_EVENT(EVT_APPLY_BACK_MATERIAL_TO_OBJECTS, wxCommandEvent);    // string: current material
wxDECLARE_EVENT(EVT_PACK_MATERIAL, wxCommandEvent);                     // string: current material
wxDECLARE_EVENT(EVT_MATERIAL_SELECTION_CHANGING, wxCommandEvent);       // string old\nnew
wxDECLARE_EVENT(EVT_LAYER_ADDED, wxCommandEvent);                       // int: layer kind; string: name
// string old\nnew; extra long: layer kind; int preset to 1, a receiver sets
// 0 (and may set the string to the reason) to refuse.
wxDECLARE_EVENT(EVT_RENAME_LAYER, wxCommandEvent);
wxDECLARE_EVENT(EVT_LAYER_REMOVED, wxCommandEvent);   // int: layer kind; string: name
wxDECLARE_EVENT(EVT_LAYER_SELECTED, wxCommandEvent);  // int: layer kind; string: name
// int: layer kind; string moved\nprevious (previous: the layer it now
// follows, empty when it is first).
wxDECLARE_EVENT(EVT_LAYER_MOVED, wxCommandEvent);

// The two names joined by one newline.
wxString joinNamePair(const wxString &first, const wxString &second);
// Splits at the first newline; a text without one gives itself twice, an
// empty text two empty parts.
void splitNamePair(const wxString &text, wxString &first, wxString &second);

}  // namespace LumoME
