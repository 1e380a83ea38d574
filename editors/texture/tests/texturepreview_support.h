// The texture preview as a host runs it, for the preview tests: the host's
// renderer subclass runs each preview on the preview render thread.
#pragma once
#include "core/preview/previewthread.h"
#include "texture/texturerenderer.h"

namespace texturepreview {

class PreviewHost : public TextureRenderer {
 public:
  using TextureRenderer::TextureRenderer;
  ~PreviewHost() override { thread.join(); }
  bool startRender() override {
    return thread.start(*this, [this] { renderTexturePreview(); });
  }
  void join() { thread.join(); }

  TavLumoCore::PreviewRenderThread thread;
};

}  // namespace texturepreview
