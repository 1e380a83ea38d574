// The core's window seam. liblumo never links a toolkit: a GUI library
// installs, once its toolkit runs, the handler that runs code on the
// toolkit's thread and the factory of the frame buffer's window
// (lumoInstallGUI). Without it lumoGetGUIHandler answers null and every
// frame buffer stays headless.
#pragma once

#include "lumo/regionoutput.h"

namespace LmUtils {

class LumoLmFB;

// A body to run on the toolkit's thread.
class ExecuteCallback {
 public:
  virtual ~ExecuteCallback() = default;
  virtual void execute() = 0;
};

// Runs bodies on the toolkit's thread.
class GUIHandler {
 public:
  virtual ~GUIHandler() = default;
  // Runs the body on the toolkit's thread and returns after it has run; on
  // the toolkit's thread itself it runs the body at once. `wait` is 1 (the
  // body and what it points to may live on the caller's stack). The wait
  // for the toolkit's thread to take the body is bounded: a body not taken
  // in time is withdrawn and never runs. 1 when the body ran, 0 when not.
  virtual int execute(ExecuteCallback *callback, int wait) = 0;
  // 1 on the toolkit's thread (where a caller that the toolkit's thread
  // must serve would wait on itself).
  virtual int isGUIThread() = 0;
};

// The window of one frame buffer. The render notices come from the render
// threads and never wait for the toolkit's thread: the channel buffers
// already hold a finished bucket, and the window only gets a posted refresh.
class LumoLmFBWindow {
 public:
  // Closes the window first.
  virtual ~LumoLmFBWindow() = default;
  // The native window, or null while there is none.
  virtual void *getHandle() = 0;
  virtual void show(int show) = 0;
  // Destroys the native window (a later render makes a new one).
  virtual void close() = 0;

  // A new image of the size; `flags` are the notify callback's (1 show the
  // window, 4 the stamp may show, 8 keep the window on top).
  virtual void imageBegun(int width, int height, int flags) = 0;
  // A bucket (inclusive corners, RegionInfo) started or finished.
  virtual void regionStarted(const RegionInfo &region) = 0;
  virtual void regionDone(const RegionInfo &region) = 0;
  virtual void imageEnded(int aborted) = 0;
};

// Makes the window of a new frame buffer (null: the frame buffer stays
// headless). Called where newDefaultLumoLmFB runs.
using LumoLmFBWindowFactory = LumoLmFBWindow *(*)(LumoLmFB *frameBuffer);

// The running toolkit's handler, or null when no GUI library is installed.
GUIHandler *lumoGetGUIHandler();

// Installs a GUI library's handler and window factory (null, null removes
// them). Frame buffers made before keep what they had.
void lumoInstallGUI(GUIHandler *handler, LumoLmFBWindowFactory windowFactory);

}  // namespace LmUtils
