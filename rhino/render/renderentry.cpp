// The render entry of the host's render commands: it refuses while a render
// runs, drops the caches the event watcher reports as stale, and lets the
// host drive a render request; and the request's part of a running render.
#include <chrono>
#include <thread>

#include "core/plugman.h"
#include "core/renderview.h"
#include "lumoforrhino/eventwatcher.h"
#include "lumoforrhino/hostwindows.h"
#include "lumoforrhino/options.h"
#include "lumoforrhino/plugin.h"
#include "lumoforrhino/pluginobject.h"
#include "lumoforrhino/render.h"
#include "lumoforrhino/renderer.h"
#include "lumoforrhino/renderframe.h"
#include "mfc/afxwin.h"

namespace LumoForRhino {

namespace {

constexpr UINT kRenderFrameMenu = 12006;
constexpr wchar_t kPleaseWait[] = L"Please wait for the current render to finish";

// Waits until the progress callback reports the render done, with zero
// sleeps and one pump of the host's messages a round, at most kStopTimeout.
// False (and a line on the command line) when the render did not stop.
bool WaitForRenderDone(TavLumoCore::ProgressCB &progress) {
  const auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
  while (!progress.isDone()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      RhinoApp().Print(L"The render did not stop\n");
      return false;
    }
    std::this_thread::yield();
    if (CWinThread *thread = AfxGetThread()) thread->PumpMessage();
  }
  return true;
}

// False (with the reason on the command line) when the renderer has no
// renderer plug-in library to build a scene from: such a render would only
// make an empty image.
bool HasRendererLibraries() {
  const TavLumoCore::LumoPlugman *renderer = GetPlugInRenderer();
  if (renderer && renderer->loadedLibraryCount() > 0) return true;
  RhinoApp().Print(L"Render failed: no renderer plug-in libraries are loaded (see the messages when %s loaded)\n",
                   GetPlugIn() ? GetPlugIn()->PlugInTitle() : L"the plug-in");
  return false;
}

// The command's result of a render request. A render that ran wrote its own
// closing line through the progress callback ("Render completed",
// "Render cancelled" or "Render failed: ..."); the host's text of the return
// code is printed in batch mode only for a request that did not reach the
// renderer, so no line is written twice.
CRhinoCommand::result FinishRequest(const CLumoForRhinoRender &render, CRhinoSdkRender::RenderReturnCodes rc) {
  const bool ran = rc == CRhinoSdkRender::render_ok || rc == CRhinoSdkRender::render_cancelled;
  if (render.batch && !ran) RhinoApp().Print(L"%s\n", CRhinoSdkRender::RenderReturnCodesToString(rc).Array());
  if (!render.batch) return rc == CRhinoSdkRender::render_ok ? CRhinoCommand::success : CRhinoCommand::failure;
  TavLumoCore::ProgressCB *progress = GetProgressCallback();
  if (rc == CRhinoSdkRender::render_cancelled || (rc == CRhinoSdkRender::render_ok && progress && progress->isAborted()))
    return CRhinoCommand::cancel;
  if (rc != CRhinoSdkRender::render_ok || (progress && progress->hasFailed())) return CRhinoCommand::failure;
  return CRhinoCommand::success;
}

// Drops the caches whose contents the watcher reports as changed.
void DropStaleCaches() {
  const CLumoForRhinoEventWatcher *watcher = GetPlugInEventWatcher();
  if (!watcher) return;
  if (watcher->IsGeometryDirty()) clearSceneCache();
  if (watcher->AreLightsDirty()) clearLightCache();
}

class SceneWalkEntry : public RenderRequestHandler {
 public:
  CRhinoCommand::result RenderScene(const CRhinoCommandContext &context, bool bPreview) override {
    CLumoForRhinoPlugIn *plugin = GetPlugIn();
    CRhinoDoc *doc = context.Document();
    if (!plugin || !doc) return CRhinoCommand::failure;
    CLumoForRhinoRender render(*doc, *plugin, bPreview);
    render.busy = true;
    if (!render.isReadyToRender()) {
      RhinoApp().Print(L"%s\n", kPleaseWait);
      RhinoMessageBox(kPleaseWait, plugin->PlugInTitle(), 0x30);
      return CRhinoCommand::failure;
    }
    DropStaleCaches();
    if (!HasRendererLibraries()) return CRhinoCommand::failure;
    const CRhinoSdkRender::RenderReturnCodes rc =
        render.Render(context, ON_2iSize(0, 0), plugin->PlugInTitle(), kRenderFrameMenu);
    render.busy = false;
    return FinishRequest(render, rc);
  }

  CRhinoCommand::result RenderViewRegion(const CRhinoCommandContext &context, bool bPreview, CRhinoView *view,
                                         const RECT &rect, bool bInWindow) override {
    CLumoForRhinoPlugIn *plugin = GetPlugIn();
    CRhinoDoc *doc = context.Document();
    if (!plugin || !doc) return CRhinoCommand::failure;
    CLumoForRhinoRender render(*doc, *plugin, bPreview);
    render.busy = true;
    DropStaleCaches();
    if (!render.isReadyToRender()) {
      RhinoApp().Print(L"%s\n", kPleaseWait);
      return CRhinoCommand::failure;
    }
    if (!HasRendererLibraries()) return CRhinoCommand::failure;
    const CRhinoSdkRender::RenderReturnCodes rc = render.RenderWindow(context, view, rect, bInWindow);
    render.busy = false;
    return FinishRequest(render, rc);
  }
};

}  // namespace

RenderRequestHandler &SceneWalkRenderEntry() {
  static SceneWalkEntry entry;
  return entry;
}

bool stopAndClearCaches() {
  if (TavLumoCore::ProgressCB *progress = GetProgressCallback(); progress && !progress->isDone()) {
    progress->setAborted(1);
    if (!WaitForRenderDone(*progress)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  clearLightCache();
  clearSceneCache();
  return true;
}

bool CLumoForRhinoRender::isReadyToRender() {
  OptionsWindow *window = GetOptionsWindow();
  if (!window) return false;
  TavLumoCore::ProgressCB *progress = GetProgressCallback();
  if (!progress || !progress->isDone()) return false;
  if (TavLumoCore::LumoPlugman *renderer = GetPlugInRenderer()) renderer->reset();
  LumoForRhinoOptions *options = GetPlugInOptions();
  if (!options) return false;
  if (!window->TransferDataFromWindow()) return false;
  batch = options->GetOptions().batchRender != 0;
  return true;
}

void CLumoForRhinoRender::stopRender() {
  TavLumoCore::ProgressCB *progress = GetProgressCallback();
  if (!progress || progress->isDone()) return;
  progress->setAborted(1);
  WaitForRenderDone(*progress);
}

CRhinoSdkRenderFrame *CLumoForRhinoRender::createRenderFrame(CRhinoDoc &doc) {
  return new CLumoForRhinoRenderFrame(doc);
}

bool CLumoForRhinoRender::isRenderRunning() {
  TavLumoCore::ProgressCB *progress = GetProgressCallback();
  busy = batch && progress && !progress->isDone();
  return busy;
}

int CLumoForRhinoRender::finishRender() {
  if (batch) stopRender();
  region = TavLumoCore::RenderView::emptyRegion();
  return 1;
}

}  // namespace LumoForRhino
