// The process-wide state the commands set: the render export switches and
// the installed material editor binding.
#include <atomic>

#include "lumoforrhino/commands.h"

namespace LumoForRhino {

namespace {
std::atomic<bool> g_exportScene{false};
std::atomic<bool> g_exportOrvaneScene{false};
std::atomic<bool> g_meshHex{true};
MaterialEditorBinding* g_materialEditor = nullptr;
}  // namespace

bool ExportSceneOnRender() { return g_exportScene.load(); }
void SetExportSceneOnRender(bool on) { g_exportScene.store(on); }
bool ExportOrvaneSceneOnRender() { return g_exportOrvaneScene.load(); }
void SetExportOrvaneSceneOnRender(bool on) { g_exportOrvaneScene.store(on); }
bool WriteMeshesInHex() { return g_meshHex.load(); }
void SetWriteMeshesInHex(bool on) { g_meshHex.store(on); }

void SetMaterialEditorBinding(MaterialEditorBinding* binding) { g_materialEditor = binding; }
MaterialEditorBinding* GetMaterialEditorBinding() { return g_materialEditor; }

}  // namespace LumoForRhino
