// The plug-in's long-lived windows and render services.
#include "lumoforrhino/hostwindows.h"

#include <cstdint>
#include <string>
#include <utility>

#include "core/optionfile.h"
#include "lumoforrhino/options.h"
#include "lumoforrhino/pluginobject.h"
#include "lumoforrhino/plugin.h"
#include "lumoforrhino/render.h"
#include "lumoforrhino/renderer.h"
#include "lumoforrhino/renderframe.h"
#include "lumoforrhino/toolkit.h"
#include "rhino/sdk.h"

namespace LumoForRhino {

namespace {
// Makes and releases the objects that outlive a single render: progress window, frame buffer with
// its output, options window and material editor. MakeHostWindows fills these pointers in order of
// dependence, and DestroyHostWindows releases them once no render or message pump still needs
// them. The options window and the material editor come from a maker and a seam that have to be
// installed beforehand. A set g_progress also serves as the mark that the windows exist.
TavLumoCore::ProgressCB* g_progress = nullptr;
LmUtils::LumoLmFB* g_frameBuffer = nullptr;
LmUtils::RegionDoneCallback* g_frameBufferOutput = nullptr;
OptionsWindow* g_optionsWindow = nullptr;
OptionsWindowMaker g_optionsWindowMaker;
MaterialEditorSeam g_materialEditorSeam;
// Tells that the seam's create was called, not that an editor came of it; destroy runs on this
// mark alone.
bool g_materialEditorMade = false;
LumoME::MaterialEditor* g_materialEditorWindow = nullptr;
}  // namespace

// Takes effect at the next MakeHostWindows; an options window already made stays.
void SetOptionsWindowMaker(OptionsWindowMaker maker) { g_optionsWindowMaker = std::move(maker); }
void SetMaterialEditorSeam(MaterialEditorSeam seam) { g_materialEditorSeam = std::move(seam); }
LumoME::MaterialEditor* GetMaterialEditorWindow() { return g_materialEditorWindow; }
void SetMaterialEditorWindow(LumoME::MaterialEditor* editor) { g_materialEditorWindow = editor; }

TavLumoCore::ProgressCB* GetProgressCallback() { return g_progress; }
LmUtils::LumoLmFB* GetFrameBuffer() { return g_frameBuffer; }
LmUtils::RegionDoneCallback* GetFrameBufferOutput() { return g_frameBufferOutput; }
OptionsWindow* GetOptionsWindow() { return g_optionsWindow; }

bool OptionsWindow::LoadOptionsFile(const std::wstring& path) {
  LumoForRhinoOptions* options = GetPlugInOptions();
  if (!options) return false;
  TavLumoCore::OrvOptFile file;
  // The file is read into the plug-in's own options, and the controls follow only when that
  // worked.
  if (!file.LoadFromFile(options->GetOptions(), path)) return false;
  TransferDataToWindow();
  return true;
}

void CreateHostWindows() {
  if (LumoForRhinoLmFBCallback* callback = GetFrameBufferCallback()) MakeHostWindows(*callback);
  if (CLumoForRhinoPlugIn* plugIn = GetPlugIn()) plugIn->CreateLightPropertyPages();
}

void MakeHostWindows(LumoForRhinoLmFBCallback& callback) {
  // A second call changes nothing until DestroyHostWindows has cleared the pointer.
  if (g_progress) return;
  std::wstring folder;
  CLumoForRhinoPlugIn* plugIn = GetPlugIn();
  if (plugIn) plugIn->GetPlugInFolderPath(folder);
  const void* icon = LoadPlugInIcon(folder);
  // The progress window over the host's main window; headless its text goes
  // to the host's command line.
  g_progress = new TavLumoCore::ProgressCB(NewProgressView());
  // The frame buffer's window takes its parent when it is made: the host's
  // main window is given first.
  callback.setParentWindow(reinterpret_cast<intptr_t>(RhinoApp().MainWnd()));
  g_frameBuffer = LmUtils::newDefaultLumoLmFB(&callback, 0);
  g_frameBufferOutput = g_frameBuffer ? g_frameBuffer->getOutput(1) : nullptr;
  g_progress->createWindow(IsWindowedHost() ? RhinoApp().MainWnd() : nullptr, icon);
  callback.setProgressCallback(g_progress);
  if (g_optionsWindowMaker && IsWindowedHost()) g_optionsWindow = g_optionsWindowMaker(GetHostWindowWrapper());
  // Covers a headless host, a missing maker and a maker that returned null, so the transfer on the
  // next line needs no check.
  if (!g_optionsWindow) g_optionsWindow = new HeadlessOptionsWindow();
  g_optionsWindow->TransferDataToWindow();
  if (g_materialEditorSeam.create && IsWindowedHost()) {
    g_materialEditorSeam.create(GetHostWindowWrapper());
    g_materialEditorMade = true;
  }
}

// Everything that can refuse comes before the first release. On false the windows are all still
// there, though a running render may already have been told to stop.
bool DestroyHostWindows() {
  // The frame buffer is then inside a wait further up the call stack, and deleting it would leave
  // that call to return into a dead object.
  if (IsPumpingMessages()) {
    RhinoApp().Print(L"The render windows cannot close while the frame buffer waits for the host\n");
    return false;
  }
  if (LumoForRhinoRenderer* renderer = GetRenderer()) {
    renderer->stopRender();
    if (!renderer->waitForRender(LumoForRhinoRenderer::kStopTimeout)) {
      RhinoApp().Print(L"The render did not stop; the render windows stay open\n");
      return false;
    }
  }
  if (!stopAndClearCaches()) return false;
  if (g_materialEditorMade) {
    if (g_materialEditorSeam.destroy) g_materialEditorSeam.destroy();
    g_materialEditorMade = false;
  }
  if (g_optionsWindow) {
    // Destroy only asks for the window's end, which the idle pass below completes. The pointer is
    // cleared at once, so GetOptionsWindow stops handing it out.
    g_optionsWindow->Destroy();
    g_optionsWindow = nullptr;
  }
  if (LumoForRhinoLmFBCallback* callback = GetFrameBufferCallback()) {
    // Back to its defaults: no parent window, no progress callback, flags 2
    // and 4 (the keyword list stays as it is).
    callback->setParentWindow(0);
    // The callback object outlives these windows, so it has to let go of g_progress before that is
    // deleted further down.
    callback->setProgressCallback(nullptr);
    callback->setShowWindowFlag(false);
    callback->setKeepChannelsFlag(true);
    callback->setStampFlag(true);
  }
  if (g_frameBuffer) {
    // The output belongs to the frame buffer and is given back while its owner still exists.
    if (g_frameBufferOutput) g_frameBuffer->releaseOutput(g_frameBufferOutput);
    g_frameBuffer->close();
    LmUtils::deleteDefaultLumoLmFB(g_frameBuffer);
    g_frameBuffer = nullptr;
    g_frameBufferOutput = nullptr;
  }
  if (g_progress) {
    delete g_progress;
    // With this null, MakeHostWindows can build the set anew.
    g_progress = nullptr;
  }
  // The windows asked to be destroyed go now.
  RunToolkitIdlePass();
  return true;
}

bool OptionsWindow::SaveOptionsFile(const std::wstring& path) {
  LumoForRhinoOptions* options = GetPlugInOptions();
  // The controls are read into the options first; if that transfer fails, no file is written.
  if (!options || !TransferDataFromWindow()) return false;
  return TavLumoCore::OrvOptFile().SaveToFile(options->GetOptions(), path);
}

}  // namespace LumoForRhino
