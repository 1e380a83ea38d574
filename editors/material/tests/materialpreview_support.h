// The material preview as a host runs it, for the preview tests: the host's
// renderer subclass starts each render on the preview render thread.
#pragma once
#include "core/preview/previewthread.h"
#include "lumome/materialrenderer.h"

namespace materialpreview {

class PreviewHost : public LumoME::MaterialRenderer {
 public:
  using MaterialRenderer::MaterialRenderer;
  bool startRender() override {
    ++starts;
    return thread.start(*this);
  }
  void join() { thread.join(); }

  int starts = 0;
  // Joins the render before the renderer goes.
  TavLumoCore::PreviewRenderThread thread;
};

}  // namespace materialpreview
