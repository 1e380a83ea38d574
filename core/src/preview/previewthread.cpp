// The render thread of a host's preview renderer.
#include "core/preview/previewthread.h"

#include <system_error>

#include "core/preview/genericrenderer.h"

namespace TavLumoCore {

PreviewRenderThread::~PreviewRenderThread() { join(); }

bool PreviewRenderThread::start(GenericRenderer &renderer) {
  join();
  if (!renderer.getImage()) return false;
  try {
    worker = std::thread([&renderer] { renderer.renderPreview(); });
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
