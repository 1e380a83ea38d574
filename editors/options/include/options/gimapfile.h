// What the option windows of the renderer's GI maps (light cache, photon
// maps, irradiance map) share: the texts of a map's size, the file dialogs
// that remember their folder, storing a chosen path into a path option, and
// saving or resetting a map of the core's global light manager, which is
// refused while a render runs.
//
// Each window builds its own controls and handlers ("Mode", "Current Map",
// "Post Render") and calls these for the parts that must behave alike.
#pragma once

#include <wx/string.h>
#include <wx/window.h>

#include <cstdint>
#include <functional>
#include <string>

namespace GIMapFile {

// "7 samples".
wxString FormatSamples(int32_t samples);
// "512 bytes (0.0 MB)": the byte count unsigned, then in mebibytes with one
// decimal.
wxString FormatBytes(uint32_t bytes);

// Shows a modal file dialog with `parent` as parent: an open dialog wants an
// existing file, a save dialog asks before overwriting one. It opens in
// `*folder` when a folder is given (an empty folder: the dialog's default)
// and sets it to the folder of the file chosen. The chosen path, or empty
// when cancelled (the folder then stays as it was).
wxString ChooseFile(wxWindow* parent, const wxString& title, const wxString& wildcard, bool save,
                    wxString* folder = nullptr);

// Stores `path` into the path option `field`. A path longer than the
// options allow is refused with the option model's message and the field
// keeps its value; false then.
bool StorePath(std::wstring& field, const wxString& path, const wchar_t* what);

// True when the maps may be saved or reset now: false, with a message box,
// while the options frame that holds `window` reports a running render.
bool MapsChangeable(wxWindow* window);

// Hands the chosen path as UTF-8 to `save` (a save of the core's manager:
// 0 on success, else an error number); a failed save is reported in a
// message box. False when the save failed.
bool SaveMap(const wxString& path, const std::function<int(const char* path)>& save);

}  // namespace GIMapFile
