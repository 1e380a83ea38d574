// The render thread of a host's preview renderer: a host subclass of
// GenericRenderer keeps one and answers its startRender with start(*this).
// Each start runs one preview (GenericRenderer::renderPreview: the renderer
// readied for its plug-ins, one sequence with one frame, the scene's plug-ins
// cleared, the progress callback done on every path) on a thread of its own
// and returns at once. The thread refers to the renderer without owning it,
// so the host subclass's destructor joins it before the renderer goes.
#pragma once
#include <functional>
#include <thread>

namespace TavLumoCore {

class GenericRenderer;

class PreviewRenderThread {
 public:
  PreviewRenderThread() = default;
  PreviewRenderThread(const PreviewRenderThread &) = delete;
  PreviewRenderThread &operator=(const PreviewRenderThread &) = delete;
  // Joins a thread that still runs.
  ~PreviewRenderThread();

  // Joins the previous preview's thread, then starts one that renders the
  // renderer's preview. False, and nothing started, when the renderer has no
  // output image (its setOutput did not bind one) or no thread can be made;
  // the caller then reports the preview done itself.
  bool start(GenericRenderer &renderer);
  // The same with a body of the host's own in place of renderPreview (one
  // that also ends with the progress callback done).
  bool start(GenericRenderer &renderer, std::function<void()> body);
  // Waits for the running preview's thread; nothing when none runs. Called
  // on the render thread itself (its renderer let go there), it lets the
  // thread end on its own.
  void join();
  // True between a start and the join that follows it.
  bool joinable() const { return worker.joinable(); }

 private:
  std::thread worker;
};

}  // namespace TavLumoCore
