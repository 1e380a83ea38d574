// The render thread of a host's preview renderer.
#include "core/preview/previewthread.h"

#include <system_error>
#include <utility>

#include "core/preview/genericrenderer.h"

namespace TavLumoCore {

PreviewRenderThread::~PreviewRenderThread() { join(); }

bool PreviewRenderThread::start(GenericRenderer &renderer) {
  return start(renderer, [&renderer] { renderer.renderPreview(); });
}

bool PreviewRenderThread::start(GenericRenderer &renderer, std::function<void()> body) {
  join();
  if (!renderer.getImage() || !body) return false;
  try {
    worker = std::thread(std::move(body));
  } catch (const std::system_error &) {
    return false;
  }
  return true;
}

void PreviewRenderThread::join() {
  if (!worker.joinable()) return;
  // The last owner of a renderer may let it go on its own render thread,
  // after renderPreview returned: that thread cannot wait for itself.
  if (worker.get_id() == std::this_thread::get_id())
    worker.detach();
  else
    worker.join();
}

}  // namespace TavLumoCore
