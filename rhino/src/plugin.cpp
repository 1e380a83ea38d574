// The plug-in's identifier and its process-wide objects.
#include "lumoforrhino/plugin.h"

#include <atomic>

namespace LumoForRhino {

namespace {
// Each setter below only overwrites its pointer: it neither deletes the old object nor takes
// ownership of the new one. Getters answer null until a setter has run. These pointers are plain,
// so unlike the atomic flag they give no ordering between threads.
CLumoForRhinoPlugIn* g_plugin = nullptr;
std::atomic<bool> g_unloading{false};
TavLumoCore::LumoPlugman* g_exportRenderer = nullptr;
LumoForRhinoOptions* g_options = nullptr;
LumoForRhinoRenderer* g_renderer = nullptr;
LumoForRhinoLmFBCallback* g_fbCallback = nullptr;
CLumoForRhinoEventWatcher* g_watcher = nullptr;
EditorWindowSize g_textureEditor, g_optionsEditor, g_materialEditor;
}  // namespace

const ON_UUID& LumoForRhinoPlugInId() {
  // Parsed once, on the first call, so code running during static initialisation elsewhere can ask
  // for the id whatever the order of the source files.
  static const ON_UUID id = ON_UuidFromString("6F1C93D2-4A7B-4E58-9B2D-13C8E0A5F7B4");
  return id;
}

void InitPlugInUserData(ON_UserData& data, const ON_UUID& userdata_id) {
  data.m_userdata_uuid = userdata_id;
  data.m_application_uuid = LumoForRhinoPlugInId();
  // A nonzero count makes openNURBS copy the user data along with its parent object; at zero a
  // copied object would lose it.
  data.m_userdata_copycount = 1;
}

CLumoForRhinoPlugIn* GetPlugIn() { return g_plugin; }
void SetPlugIn(CLumoForRhinoPlugIn* plugin) { g_plugin = plugin; }

bool IsPlugInUnloading() { return g_unloading.load(std::memory_order_acquire); }
// The release store pairs with the acquire load above: a thread that reads true also sees what was
// written before the flag was set.
void SetPlugInUnloading(bool unloading) { g_unloading.store(unloading, std::memory_order_release); }

TavLumoCore::LumoPlugman* GetPlugInRenderer() { return g_exportRenderer; }
void SetPlugInRenderer(TavLumoCore::LumoPlugman* renderer) { g_exportRenderer = renderer; }

LumoForRhinoOptions* GetPlugInOptions() { return g_options; }
void SetPlugInOptions(LumoForRhinoOptions* options) { g_options = options; }
LumoForRhinoRenderer* GetRenderer() { return g_renderer; }
void SetRenderer(LumoForRhinoRenderer* renderer) { g_renderer = renderer; }
LumoForRhinoLmFBCallback* GetFrameBufferCallback() { return g_fbCallback; }
void SetFrameBufferCallback(LumoForRhinoLmFBCallback* callback) { g_fbCallback = callback; }

// The reference is to the shared object itself, so assigning through it changes the size later
// callers get.
EditorWindowSize& TextureEditorSize() { return g_textureEditor; }
EditorWindowSize& OptionsEditorSize() { return g_optionsEditor; }
EditorWindowSize& MaterialEditorSize() { return g_materialEditor; }

CLumoForRhinoEventWatcher* GetPlugInEventWatcher() { return g_watcher; }
void SetPlugInEventWatcher(CLumoForRhinoEventWatcher* watcher) { g_watcher = watcher; }

}  // namespace LumoForRhino
