// The "Mode", "Current Map" and "Post Render" groups of the photon map,
// caustics and irradiance map windows: their layout and the small routines
// that the three windows run on them alike.
#pragma once

#include <wx/sizer.h>
#include <wx/string.h>
#include <wx/window.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

namespace LmUtils {
class DefaultGlobalLightManager;
}

namespace GIMapControls {

// A mode radio button and the mode value it stands for.
struct Mode {
  wxWindowID id;
  const wchar_t* text;
  int value;
  const wchar_t* tooltip = nullptr;
};

// The ids of the groups' controls; wxID_ANY where a control has no own id.
struct Ids {
  wxWindowID modeBox, loadPath, loadBrowse;
  wxWindowID save, reset, samples, bytes;
  wxWindowID postBox, dontDelete, autoSave, savePath, saveBrowse;
};

// Adds the three groups to `top` (5-pixel borders, stretched to the width).
// The radio buttons form one group, followed by a hidden button that is on
// while the mode is none of theirs; the path fields start with the paths
// given; the two check boxes are bound to the flags.
void AddGroups(wxWindow* window, wxSizer* top, std::initializer_list<Mode> modes, const Ids& ids,
               int32_t* dontDelete, int32_t* autoSave, const wxString& fromFile, const wxString& saveFile);

// True when the window has every control of `ids` (wxID_ANY entries
// skipped).
bool HasControls(wxWindow* window, std::initializer_list<wxWindowID> ids);

// Shows the two paths in the load path and auto-save path fields.
void ShowPaths(wxWindow* window, const Ids& ids, const std::wstring& fromFile, const std::wstring& saveFile);
// Stores the texts of the two path fields into the path options
// (GIMapFile::StorePath; `*What` name them in a message). False when a
// field is missing or a path was refused; the other is stored still.
bool StorePaths(wxWindow* window, const Ids& ids, std::wstring& fromFile, const wchar_t* fromWhat,
                std::wstring& saveFile, const wchar_t* saveWhat);

// Turns on the radio button of `mode`, or the hidden one when no button
// stands for it. Nothing when a button is missing.
void ShowMode(wxWindow* window, std::initializer_list<Mode> modes, int mode);
// The value of the first button that is on; `otherwise` when none is (the
// hidden button is on).
int ReadMode(wxWindow* window, std::initializer_list<Mode> modes, int otherwise);

// Enables or disables the two controls together; nothing unless both exist.
void EnablePair(wxWindow* window, wxWindowID first, wxWindowID second, bool enable);

// Shows the dialog of a "Browse" button (GIMapFile::ChooseFile; `folder` as
// there). When a file is chosen, under a freeze: the window's transfer from
// itself (so that its other edits survive), the path into `field`
// (GIMapFile::StorePath), the window's transfer to itself.
void BrowseInto(wxWindow* window, std::wstring& field, const wxString& title, const wxString& wildcard, bool save,
                wxString* folder, const wchar_t* what);

// "Save": refused while a render runs; otherwise the save dialog opening in
// `folder` (remembering the folder of the file chosen), then, when there is
// a manager, its `save` of the chosen file, a failure reported
// (GIMapFile::SaveMap). The window is not refreshed.
using MapSave = std::function<int(LmUtils::DefaultGlobalLightManager& manager, const char* path)>;
void SaveMap(wxWindow* window, const wxString& title, const wxString& wildcard, wxString* folder, const MapSave& save);
// "Reset": only with a manager, refused while a render runs; under a freeze
// the window's transfer from itself, the manager's `reset`, the transfer to
// the window (which shows the emptied map's size).
using MapReset = int (LmUtils::DefaultGlobalLightManager::*)();
void ResetMap(wxWindow* window, MapReset reset);

// The information operations of the core's manager (sample count, bytes).
using MapInfo = void (LmUtils::DefaultGlobalLightManager::*)(int32_t& samples, uint32_t& bytes);
// Shows the size of a map of the core's manager on the two labels; without a
// manager (or a label) they keep their text.
void ShowMapSize(wxWindow* window, wxWindowID samples, wxWindowID bytes, MapInfo info);

}  // namespace GIMapControls
