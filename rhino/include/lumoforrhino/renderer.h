// LumoForRhinoRenderer: the renderer host of document renders. One instance
// lives from plug-in load to unload (GetRenderer()); it is also the plug-in
// manager that the scene is exported into (GetPlugInRenderer()).
//
// Starting a render (the render entry, on the host's UI thread):
//   1. the scene is exported into the renderer (LumoPlugman's exports);
//   2. startRender(0) clears the progress callback's done and abort flags,
//      starts the render thread and shows the frame buffer's window (the
//      render window opens with the render); it answers 0, starting nothing, while
//      a render still runs, while a frame-buffer callback pumps host
//      messages, or when the host windows (progress callback, frame-buffer
//      output, options window) are missing;
//   3. the render runs until the progress callback's isDone() answers
//      non-zero (the host pumps its messages meanwhile); abort requests set
//      the progress callback's abort flag (stopRender).
// The render thread: init over the plug-in manager, the document's scene
// units, render channels, frame 0, sequence data, the progress callback and
// the frame buffer's output, the scene-file exports that were asked for,
// then the core's sequence (begin sequence, begin
// frame, render image, end frame, end sequence) and the scene's plug-ins
// cleared. An exception there is reported to the progress callback. The
// render is always marked done at the end.
//
// Scene-file exports: with the export switches on (commands.h), startRender
// asks on the UI thread, before the thread starts, for the renderer scene
// file (.lmscene) and then for the distributed-render scene file
// (.orvanescene), each through the host's save dialog offering the
// document's file name without folder and extension; a cancelled dialog
// skips that export. The render thread writes them after the sequence data
// is set up; a distributed-render scene that cannot be saved is reported
// through the progress callback ("Failed to save Orvane Scene File") and the
// render goes on.
#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "core/render/orvanerenderer.h"

namespace LumoForRhino {

class LumoForRhinoRenderer : public TavLumoCore::OrvaneRenderer {
 public:
  // How long tear-down waits for a render that was asked to stop.
  static constexpr std::chrono::seconds kStopTimeout{30};

  explicit LumoForRhinoRenderer(TavLumoCore::AllOptions* options);
  // Stops a running render and waits for it (bounded).
  ~LumoForRhinoRenderer() override;

  // The core's notifications (render thread).
  void renderBegin() override;
  // Then the options window takes its controls' values and shows the
  // options again (values written during the render appear).
  void renderEnd() override;
  // Shows or hides the progress window by the options' switch first.
  void frameBegin() override;

  // See above; `mode` is not used.
  int startRender(int mode) override;

  // Asks a running render to stop (the progress callback's abort flag).
  void stopRender();
  // Waits at most `timeout` for the render thread; true when no render runs
  // afterwards.
  bool waitForRender(std::chrono::milliseconds timeout);
  // True from startRender until the render thread ends.
  bool isRendering();

 private:
  // Under m_lock: the flags cleared and the thread started; false when a
  // render runs or no thread could be started.
  bool startThread();
  void renderThread();
  // The scene-file exports of one render (render thread).
  void writeSceneExports();

  // The export targets of the render being started (empty: no export) and
  // the mesh-hex switch, taken on the UI thread by startRender.
  std::wstring m_sceneExportPath;
  std::wstring m_drSceneExportPath;
  bool m_meshHex = true;

  std::mutex m_lock;
  std::condition_variable m_done;
  bool m_running = false;
  std::thread m_thread;
};

}  // namespace LumoForRhino
