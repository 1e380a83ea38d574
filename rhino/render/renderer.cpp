// The renderer host of document renders and its render thread.
#include "lumoforrhino/renderer.h"

#include <exception>
#include <string>

#include "core/dr/drscene.h"
#include "core/light.h"
#include "core/render/sceneexporter.h"
#include "core/textutils.h"
#include "lumoforrhino/commands.h"
#include "lumoforrhino/hostwindows.h"
#include "lumoforrhino/lights.h"
#include "lumoforrhino/options.h"
#include "lumoforrhino/plugin.h"
#include "lumoforrhino/renderframe.h"
#include "lumoforrhino/textutils.h"

namespace LumoForRhino {

LumoForRhinoRenderer::LumoForRhinoRenderer(TavLumoCore::AllOptions* options) : OrvaneRenderer(options) {}

namespace {
// The active document's file name without folder and extension (empty for
// an unsaved document).
std::wstring DocumentBaseName() {
  std::wstring name = GetActiveDocumentPath();
  const size_t slash = name.find_last_of(L"/\\");
  if (slash != std::wstring::npos) name.erase(0, slash + 1);
  const size_t dot = name.rfind(L'.');
  if (dot != std::wstring::npos && dot > 0) name.erase(dot);
  return name;
}

// Asks for the file of one scene-file export; empty when cancelled.
std::wstring AskExportFile(const wchar_t* what) {
  RhinoApp().Print(L"%s\n", what);
  const std::wstring offer = DocumentBaseName();
  CRhinoGetFileDialog dialog;
  if (!dialog.DisplayFileDialog(CRhinoGetFileDialog::save_file_dialog, offer.c_str(), RhinoApp().MainWnd()))
    return std::wstring();
  return fromONwString(dialog.FileName());
}
}  // namespace

LumoForRhinoRenderer::~LumoForRhinoRenderer() {
  stopRender();
  {
    // The thread uses this object until it ends: waiting for it however
    // long it takes is the only safe choice.
    std::unique_lock<std::mutex> lock(m_lock);
    m_done.wait(lock, [this] { return !m_running; });
  }
  if (m_thread.joinable()) m_thread.join();
}

void LumoForRhinoRenderer::renderBegin() { OrvaneRenderer::renderBegin(); }

void LumoForRhinoRenderer::renderEnd() {
  OrvaneRenderer::renderEnd();
  if (OptionsWindow* window = GetOptionsWindow()) window->ShowRenderResults();
}

void LumoForRhinoRenderer::frameBegin() {
  if (TavLumoCore::ProgressCB* progress = GetProgressCallback())
    progress->showWindow(options && options->showProgressWindow != 0);
  OrvaneRenderer::frameBegin();
}

int LumoForRhinoRenderer::startRender(int) {
  TavLumoCore::ProgressCB* progress = GetProgressCallback();
  if (!progress || !GetFrameBufferOutput() || IsPumpingMessages()) return 0;
  if (isRendering()) return 0;

  // The export files are chosen here, on the UI thread, before the render
  // thread starts.
  m_sceneExportPath = ExportSceneOnRender() ? AskExportFile(L"Lumo Scene File(*.lmscene)") : std::wstring();
  m_drSceneExportPath =
      ExportOrvaneSceneOnRender() ? AskExportFile(L"Orvane Scene File(*.orvanescene)") : std::wstring();
  m_meshHex = WriteMeshesInHex();

  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!startThread()) return 0;
  }
  // The render shows in the frame buffer's window: it opens with the render
  // (a headless frame buffer has none).
  if (LmUtils::LumoLmFB* frameBuffer = GetFrameBuffer()) frameBuffer->showWindow(1);
  return 1;
}

bool LumoForRhinoRenderer::startThread() {
  TavLumoCore::ProgressCB* progress = GetProgressCallback();
  if (m_running) return false;
  // A finished thread only has its last steps left.
  if (m_thread.joinable()) m_thread.join();

  // The document's scene units (metres per unit); a unit system without an
  // index or a scale keeps the last value.
  int unitIndex = 0;
  float customScale = 1.0f;
  const bool indexed = GetDocumentUnitIndex(unitIndex, customScale);
  if (!indexed)
    sequenceData.meters_scale = customScale;
  else if (unitIndex >= 0)
    sequenceData.meters_scale = TavLumoCore::unitScaleToMeters(unitIndex);

  progress->renderDone(0);
  progress->setAborted(0);
  m_running = true;
  try {
    m_thread = std::thread(&LumoForRhinoRenderer::renderThread, this);
  } catch (const std::exception&) {
    m_running = false;
    return false;
  }
  return true;
}

void LumoForRhinoRenderer::stopRender() {
  if (!isRendering()) return;
  if (TavLumoCore::ProgressCB* progress = GetProgressCallback()) progress->setAborted(1);
}

bool LumoForRhinoRenderer::waitForRender(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(m_lock);
  if (!m_done.wait_for(lock, timeout, [this] { return !m_running; })) return false;
  if (m_thread.joinable()) m_thread.join();
  return true;
}

bool LumoForRhinoRenderer::isRendering() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_running;
}

void LumoForRhinoRenderer::renderThread() {
  TavLumoCore::ProgressCB* progress = GetProgressCallback();
  if (GetOptionsWindow()) {
    try {
      init(getPluginManager());
      setupRenderChannels(1, 0);
      setupFrame(0);
      setupSequenceData();
      setProgressCallback(progress);
      setImageOutput(GetFrameBufferOutput());
      writeSceneExports();
      progress->logSequenceStart();
      sequenceData.frameBuffer = GetFrameBuffer();
      // The core stops at a failure of its own (reported through the
      // progress callback) and answers 0 from then on; an abort also ends
      // the image early.
      beginSequence(&sequenceData);
      // A settings plug-in that shows the image in a window of its own
      // asked for the frame buffer's window to stay hidden.
      if (!sequenceData.showFrameBuffer && sequenceData.frameBuffer) sequenceData.frameBuffer->showWindow(0);
      beginFrame(&frameData);
      renderImage();
      endFrame();
      endSequence();
      if (hasFailed() && !progress->isAborted()) progress->setFailed("the renderer stopped with an error");
      clear();
    } catch (const std::exception& e) {
      progress->setException(0, e.what());
      progress->setFailed(e.what());
    } catch (...) {
      progress->setException(0, "unknown exception in the render sequence");
      progress->setFailed("unknown exception in the render sequence");
    }
  } else {
    progress->setFailed("the render options are not available");
  }
  // The thread no longer counts as rendering before the progress callback
  // reports the end: whoever waits for that end may start the next render.
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_running = false;
  }
  m_done.notify_all();
  progress->renderDone(1);
}

void LumoForRhinoRenderer::writeSceneExports() {
  if (!m_sceneExportPath.empty()) {
    TavLumoCore::LumoSceneExporter exporter(TavLumoCore::wideToUtf8(m_sceneExportPath).c_str(), getPluginManager(),
                                            &sequenceData, &frameData, options, m_meshHex);
    exporter.exportScene(1, 0, 0, 0, 0);
  }
  if (!m_drSceneExportPath.empty()) {
    TavLumoCore::OrvaneDRScene scene(this, options, &sequenceData);
    if (!scene.SaveToFile(m_drSceneExportPath))
      if (TavLumoCore::ProgressCB* progress = GetProgressCallback()) progress->warning("Failed to save Orvane Scene File");
  }
}

}  // namespace LumoForRhino
