// The viewer's OpenGL view: a legacy (immediate-mode) context on the drawing
// area of the window, the frame set-up (perspective, the camera, depth test,
// two lights and a colour material) and the primitives the scene is made of.
// Every call runs on the thread that made the context current (the main
// thread).
#pragma once
#include <cstdint>

#include "sdk/pinholecamera.h"

class wxGLCanvas;
class wxGLContext;

namespace Sampleglass {

class GLView {
 public:
  GLView() = default;
  virtual ~GLView();
  GLView(const GLView &) = delete;
  GLView &operator=(const GLView &) = delete;

  // Off-screen drawing is not offered on this platform: the view keeps the
  // size, sets the viewport on a context current already and the far
  // distance 1000 (see README).
  virtual void initOffscreen(int width, int height);
  virtual void setClearColor(const float *color);
  virtual void setCamera(LmUtils::PinholeCamera *camera);
  virtual void drawLine(const float *from, const float *to, const float *color);
  virtual void drawLitLine(const float *from, const float *to, const float *nFrom, const float *nTo,
                           const float *color);
  virtual void drawLitTriangle(const float *a, const float *b, const float *c, const float *na,
                               const float *nb, const float *nc, const float *color);

  // Binds to the canvas: creates the context, makes it current and takes the
  // canvas's client size. No viewport yet.
  void initWindow(wxGLCanvas *canvas);
  // Takes the canvas's client size and sets the viewport.
  void resize();
  void setFarDistance(float distance) { farDistance_ = distance; }
  float farDistance() const { return farDistance_; }
  void beginFrame();
  // Waits for the drawing and shows it (swaps the canvas's buffers).
  void endFrame();
  void drawTriangle(const float *a, const float *b, const float *c, const float *color);
  // Makes the context current on the calling thread (the window must be
  // shown); false when it cannot be.
  bool makeCurrent();
  // Drops the context.
  void release();

  bool hasContext() const { return context_ != nullptr; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  // OpenGL context part.
  wxGLContext *context_ = nullptr;
  wxGLCanvas *canvas_ = nullptr;
  int32_t width_ = 0, height_ = 0;
  uint8_t offscreen_ = 0;
  LmUtils::PinholeCamera *camera_ = nullptr;
  float farDistance_ = 0.0f;
  float clear_[3] = {0.0f, 0.0f, 0.0f};
};

}  // namespace Sampleglass
