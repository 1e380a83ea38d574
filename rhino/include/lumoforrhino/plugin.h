// What the plug-in's parts ask of the plug-in as a whole: its identifier,
// the plug-in object and the process-wide objects it makes at load. The
// plug-in object sets them when it loads and clears them when it unloads;
// tests set their own.
#pragma once
#include <cstdint>

#include "rhino/opennurbs.h"

namespace TavLumoCore {
class LumoPlugman;
}

namespace LumoForRhino {

class CLumoForRhinoPlugIn;
class LumoForRhinoOptions;
class LumoForRhinoLmFBCallback;
class LumoForRhinoRenderer;
class CLumoForRhinoEventWatcher;

// The plug-in's identifier: the application identifier of every user data
// and document data the plug-in stores.
const ON_UUID& LumoForRhinoPlugInId();

// The user-data part of every user data of the plug-in: the class's
// user-data id, the plug-in's id as the application id, copy count 1 (the
// host copies the data with its owner).
void InitPlugInUserData(ON_UserData& data, const ON_UUID& userdata_id);

// The plug-in object of the library (it registers itself when it is
// constructed); null in programs that have none.
CLumoForRhinoPlugIn* GetPlugIn();
void SetPlugIn(CLumoForRhinoPlugIn* plugin);

// True from the start of the unload handler on (the frame-buffer callback
// then pumps no more messages).
bool IsPlugInUnloading();
void SetPlugInUnloading(bool unloading);

// The plug-in's renderer as the scene export sees it, made at load; null
// when there is none (before load, after unload, or when it failed). Not
// owned here.
TavLumoCore::LumoPlugman* GetPlugInRenderer();
void SetPlugInRenderer(TavLumoCore::LumoPlugman* renderer);

// The process-wide objects of the plug-in (not owned here; null before load
// and after unload): the live render options, the renderer of document
// renders and the frame buffer's notify callback.
LumoForRhinoOptions* GetPlugInOptions();
void SetPlugInOptions(LumoForRhinoOptions* options);
LumoForRhinoRenderer* GetRenderer();
void SetRenderer(LumoForRhinoRenderer* renderer);
LumoForRhinoLmFBCallback* GetFrameBufferCallback();
void SetFrameBufferCallback(LumoForRhinoLmFBCallback* callback);

// The plug-in's event watcher, set by the plug-in object while it is loaded
// (tests set their own); null when there is none. Not owned here.
CLumoForRhinoEventWatcher* GetPlugInEventWatcher();
void SetPlugInEventWatcher(CLumoForRhinoEventWatcher* watcher);

// The remembered window sizes of the three editors (-1: the toolkit's
// default size), loaded from the registry at load and saved at unload.
struct EditorWindowSize {
  int32_t cx = -1;
  int32_t cy = -1;
};
EditorWindowSize& TextureEditorSize();
EditorWindowSize& OptionsEditorSize();
EditorWindowSize& MaterialEditorSize();

}  // namespace LumoForRhino
