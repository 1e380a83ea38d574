// The renderer host of document renders and its render thread.
#include "lumoforrhino/renderer.h"

#include <exception>
#include <string>

#include "core/light.h"
#include "lumoforrhino/hostwindows.h"
#include "lumoforrhino/lights.h"
#include "lumoforrhino/options.h"
#include "lumoforrhino/plugin.h"
#include "lumoforrhino/renderframe.h"

namespace LumoForRhino {

LumoForRhinoRenderer::LumoForRhinoRenderer(TavLumoCore::AllOptions* options) : OrvaneRenderer(options) {}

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
  if (OptionsWindow* window = GetOptionsWindow()) {
    window->TransferDataFromWindow();
    window->TransferDataToWindow();
  }
}

void LumoForRhinoRenderer::frameBegin() {
  if (TavLumoCore::ProgressCB* progress = GetProgressCallback())
    progress->showWindow(options && options->showProgressWindow != 0);
  OrvaneRenderer::frameBegin();
}

int LumoForRhinoRenderer::startRender(int) {
  TavLumoCore::ProgressCB* progress = GetProgressCallback();
  if (!progress || !GetFrameBufferOutput() || IsPumpingMessages()) return 0;
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_running) return 0;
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
    return 0;
  }
  return 1;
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
    init(getPluginManager());
    setupRenderChannels(1, 0);
    setupFrame(0);
    setupSequenceData();
    setProgressCallback(progress);
    setImageOutput(GetFrameBufferOutput());
    try {
      progress->logSequenceStart();
      beginSequence(&sequenceData);
      beginFrame(&frameData);
      renderImage();
      endFrame();
      endSequence();
      clear();
    } catch (const std::exception& e) {
      progress->setException(0, e.what());
    } catch (...) {
      progress->setException(0, "unknown exception in the render sequence");
    }
  }
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_running = false;
  }
  m_done.notify_all();
  progress->renderDone(1);
}

}  // namespace LumoForRhino
