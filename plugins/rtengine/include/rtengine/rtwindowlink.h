// What joins the engine to its window. The window needs the toolkit, so it
// lives in a library of its own (lumo_RTEngineWindow.so, beside the engine
// plug-in in its "rtengine" folder) that the frame driver loads only when
// the core has a GUI handler; a headless host never loads the toolkit. That
// library reaches the engine's process-wide values and the few engine
// operations it needs only through this table, so there is one set of view
// values, the engine's.
#pragma once
#include <atomic>
#include <cstdint>

#include "rtengine/imagebuffer.h"

namespace LmUtils {

class GUIHandler;
class ProgressCallback;
class RTRenderer;

struct RTWindowLink {
  SharedVector *viewEye;
  SharedVector *viewTarget;
  SharedVector *viewUp;
  std::atomic<float> *displayExposure;
  std::atomic<int> *refreshInterval;
  std::atomic<int> *coarsePreview;
  int (*epochSampleCount)(RTImageBuffer *image);
  // The renderer's statistics timer: microseconds since its start, and a
  // new start.
  double (*elapsedMicroseconds)(RTRenderer *renderer);
  void (*restartTimer)(RTRenderer *renderer);
  // The rays the render's ray server has traced (0 without the engine's).
  uint64_t (*raysTraced)(RTRenderer *renderer);
};

// The engine's table.
const RTWindowLink &rtWindowLink();

// The window as the frame driver holds it: the image's view, the native
// window's start once the image is set up, and its end.
class RTWindowHandle : public RTImageView {
 public:
  // Creates the native window for the image and shows it; false when none
  // was made (the handle is still closed). Not on the GUI thread.
  virtual bool open(GUIHandler *handler) = 0;
  // Destroys the native window; the object is freed on the GUI thread once
  // the toolkit has destroyed it. The handle must not be used afterwards.
  virtual void close() = 0;

 protected:
  ~RTWindowHandle() override = default;
};

// The window library's entry (exported as "lumoRTWindowNew"): the window
// object for the image, without a native window yet (no GUI call).
using RTWindowOpenFunction = RTWindowHandle *(*)(const RTWindowLink *link, ProgressCallback *progress,
                                                   RTRenderer *renderer, RTImageBuffer *image);

}  // namespace LmUtils
