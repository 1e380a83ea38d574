// The viewer window: a frame with the File and Help menus and an OpenGL
// drawing area, the mouse navigation by drag modes, and the loader thread
// that fills the current map for it.
#pragma once
#include <wx/frame.h>
#include <wx/glcanvas.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "viewer/glview.h"
#include "viewer/viewerstate.h"

namespace Sampleglass {

// Menu command ids.
enum MenuId {
  kMenuOpen = 4097,
  kMenuSave = 4098,
  kMenuMerge = 4099,
  kMenuProperties = 4100,
  kMenuExit = 4101,
  kMenuAbout = 4102,
};

// File dialog modes of chooseMapFile.
enum FileDialogMode { kDialogLoad = 0, kDialogSave = 1, kDialogMerge = 2 };

// The modal dialogs of the window, replaceable so that they can be answered
// without a user.
class ViewerDialogs {
 public:
  virtual ~ViewerDialogs() = default;
  // The chosen file for a mode (`current` is offered); empty when cancelled.
  virtual std::string chooseFile(wxWindow *parent, int mode, const std::string &current);
  virtual void message(wxWindow *parent, const std::string &text, const std::string &title);
};

// The no-argument form's dialog, with no owner; empty when cancelled.
std::string chooseStartFile();

// Drag-mode stack: entry 0 is the idle entry; one drag at a time on top.
struct DragModeStack {
  enum Mode { kIdle = 0, kOrbit = 1, kPan = 2, kZoom = 3 };
  struct Entry {
    int32_t mode = kIdle;
    uint8_t captured = 0;
    wxWindow *captureWindow = nullptr;
    int32_t lastX = 0, lastY = 0;
  };
  wxWindow *window = nullptr;
  Entry entries[100];
  int32_t depth = 0;

  Entry &top() { return entries[depth]; }
};

class ViewerFrame;

class ViewerCanvas : public wxGLCanvas {
 public:
  ViewerCanvas(ViewerFrame *frame, const wxGLAttributes &attributes);

 private:
  void onPaint(wxPaintEvent &event);
  void onSize(wxSizeEvent &event);
  void onMouse(wxMouseEvent &event);
  void onCaptureLost(wxMouseCaptureLostEvent &event);
  ViewerFrame *frame_;
};

class ViewerFrame : public wxFrame {
 public:
  // The window over `state`, whose map exists; `dialogs` (owned; null for the
  // system dialogs) answers the file dialogs and message boxes.
  ViewerFrame(ViewerState &state, ViewerDialogs *dialogs = nullptr);
  ~ViewerFrame() override;

  // Starts the loader thread (once).
  void startLoader();
  // True once the loader thread's initial load (or finishing pass) has ended.
  bool loaded() const { return loaded_.load(); }
  // Asks the loader thread to end and waits for it; it then destroys the map.
  void stopLoader();

  // Menu command by id (the window's menu handler).
  void command(int id);
  // The window's handling of a mouse event, by event type and client position.
  void mouse(wxEventType type, int x, int y, bool shiftDown);
  // The resize handling for a drawing area of w x h pixels.
  void resizeTo(int w, int h);
  // Sets up the frame and draws the samples, without showing them (the
  // frame's pixels stay readable); drawScene also shows them.
  void renderScene();
  void drawScene();

  ViewerState &state() { return state_; }
  GLView &view() { return view_; }
  ViewerCanvas *canvas() { return canvas_; }
  DragModeStack &dragModes() { return drag_; }

 private:
  class LoaderSink;
  friend class ViewerCanvas;

  void loaderMain();
  void waitForLoad();
  bool chooseMapFile(int mode);
  void updateTitle();
  void startDrag(int mode, int x, int y);
  void endDrag();
  void applyMode(int x, int y);
  void onMenu(wxCommandEvent &event);
  void onClose(wxCloseEvent &event);

  ViewerState &state_;
  ViewerDialogs *dialogs_;
  ViewerCanvas *canvas_ = nullptr;
  GLView view_;
  DragModeStack drag_;

  std::thread loader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool quit_ = false;
  std::atomic<bool> loaded_{false};
};

}  // namespace Sampleglass
