// The viewer window (see viewer/viewerwindow.h).
#include "viewer/viewerwindow.h"

#include <wx/dcclient.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include <cstdio>

namespace Sampleglass {

namespace {

// Runs the viewer window on the main thread and the map's loading on a second one. The loader
// prepares the map, announces it through loaded_ and the condition variable, queues the camera
// framing to the main thread, then sleeps until stopLoader and destroys the map. File commands
// wait for the load before they touch the map, and drawing skips the samples until then. Mouse
// events go from the canvas to the frame, which turns them into drag steps, aims the camera and
// redraws. The loader must be joined before the frame goes away, since it works on the frame's
// members.
constexpr const char *kFileFilter = "Irradiance map (*.lmmap)|*.lmmap|All files(*.*)|*.*";
// Pixels from a screen edge at which a drag wraps round, and also where the cursor lands on the
// other side.
constexpr int kWrapMargin = 5;

// The default extension: a chosen name without one gets ".lmmap".
std::string withDefaultExtension(const wxString &path) {
  wxFileName name(path);
  if (!name.HasExt()) name.SetExt("lmmap");
  return std::string(name.GetFullPath().utf8_str());
}

// Draws each sample that has a size as its hexagon, six separate unlit
// triangles.
class DrawSampleCallback : public LmUtils::SampleCallback {
 public:
  explicit DrawSampleCallback(GLView &view) : view_(view) {}
  int visit(const LmUtils::IrradianceSample &sample) override {
    if (!drawsSample(sample)) return 1;
    const SampleHexagon hex = sampleHexagon(sample);
    // The remainder closes the ring: the sixth triangle joins corner 5 to corner 0.
    for (int i = 0; i < 6; ++i) view_.drawTriangle(hex.centre, hex.corners[i], hex.corners[(i + 1) % 6], hex.color);
    return 1;
  }

 private:
  GLView &view_;
};

wxGLAttributes canvasAttributes() {
  // 24 colour bits, double buffered, with depth and stencil; 24 depth bits is
  // what the X servers here offer (32 is not).
  wxGLAttributes attributes;
  attributes.PlatformDefaults().RGBA().MinRGBA(8, 8, 8, 0).DoubleBuffer().Depth(24).Stencil(8).EndList();
  return attributes;
}

}  // namespace

// `mode` indexes the title table directly, so it must be one of the three FileDialogMode values.
std::string ViewerDialogs::chooseFile(wxWindow *parent, int mode, const std::string &current) {
  static const char *const kTitles[] = {"Choose irradiance map file to load", "Choose irradiance map file to save",
                                        "Choose irradiance map file to import"};
  // Saving asks before it replaces a file; the others need an existing one.
  const long style = mode == kDialogSave ? (wxFD_SAVE | wxFD_OVERWRITE_PROMPT) : (wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  // Split into directory and name, so the dialog opens where the current file lies and offers its
  // name.
  const wxFileName offered(wxString::FromUTF8(current.c_str()));
  wxFileDialog dialog(parent, kTitles[mode], offered.GetPath(), offered.GetFullName(), kFileFilter, style);
  dialog.SetFilterIndex(0);
  if (dialog.ShowModal() != wxID_OK) return std::string();
  return withDefaultExtension(dialog.GetPath());
}

void ViewerDialogs::message(wxWindow *parent, const std::string &text, const std::string &title) {
  wxMessageBox(wxString::FromUTF8(text.c_str()), wxString::FromUTF8(title.c_str()), wxOK, parent);
}

// Runs before a frame exists, hence the null parent and the lack of a ViewerDialogs to ask.
std::string chooseStartFile() {
  wxFileDialog dialog(nullptr, "Choose irradiance map file", wxEmptyString, wxEmptyString, kFileFilter,
                      wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  dialog.SetFilterIndex(0);
  if (dialog.ShowModal() != wxID_OK) return std::string();
  return withDefaultExtension(dialog.GetPath());
}

// ---- canvas -----------------------------------------------------------------

ViewerCanvas::ViewerCanvas(ViewerFrame *frame, const wxGLAttributes &attributes)
    : wxGLCanvas(frame, attributes, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxFULL_REPAINT_ON_RESIZE),
      frame_(frame) {
  SetCursor(wxCursor(wxCURSOR_CROSS));
  SetBackgroundStyle(wxBG_STYLE_PAINT);  // the background is never erased
  Bind(wxEVT_PAINT, &ViewerCanvas::onPaint, this);
  Bind(wxEVT_SIZE, &ViewerCanvas::onSize, this);
  Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent &) {});
  Bind(wxEVT_LEFT_DOWN, &ViewerCanvas::onMouse, this);
  Bind(wxEVT_LEFT_UP, &ViewerCanvas::onMouse, this);
  Bind(wxEVT_MIDDLE_DOWN, &ViewerCanvas::onMouse, this);
  Bind(wxEVT_MIDDLE_UP, &ViewerCanvas::onMouse, this);
  Bind(wxEVT_RIGHT_DOWN, &ViewerCanvas::onMouse, this);
  Bind(wxEVT_RIGHT_UP, &ViewerCanvas::onMouse, this);
  Bind(wxEVT_MOTION, &ViewerCanvas::onMouse, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &ViewerCanvas::onCaptureLost, this);
}

void ViewerCanvas::onPaint(wxPaintEvent &) {
  // Must exist during a paint event even though OpenGL does the drawing: on some platforms the
  // area otherwise stays invalid and paint events keep coming.
  wxPaintDC dc(this);
  frame_->drawScene();
}

void ViewerCanvas::onSize(wxSizeEvent &event) {
  const wxSize size = GetClientSize();
  // A move that keeps the size changes nothing.
  if (size.x != frame_->view_.width() || size.y != frame_->view_.height()) {
    frame_->resizeTo(size.x, size.y);
    frame_->drawScene();
  }
  // Lets the toolkit do its own size handling as well.
  event.Skip();
}

void ViewerCanvas::onMouse(wxMouseEvent &event) {
  frame_->mouse(event.GetEventType(), event.GetX(), event.GetY(), event.ShiftDown());
}

void ViewerCanvas::onCaptureLost(wxMouseCaptureLostEvent &) {
  // The capture went elsewhere: the drag holding it ends.
  DragModeStack &drag = frame_->drag_;
  if (drag.depth > 0) {
    // Unlike endDrag, this does not release the mouse, because the canvas no longer holds it.
    drag.top() = DragModeStack::Entry();
    --drag.depth;
  }
}

// ---- frame ------------------------------------------------------------------

// Reports of the loader thread reach the user through the main thread.
class ViewerFrame::LoaderSink : public MessageSink {
 public:
  explicit LoaderSink(ViewerFrame *frame) : frame_(frame) {}
  void message(const char *text, const char *title) override {
    // Copied, because the lambda runs later on the main thread, when the caller's text may be
    // gone.
    const std::string t(text), h(title);
    frame_->CallAfter([frame = frame_, t, h] { frame->dialogs_->message(frame, t, h); });
  }

 private:
  ViewerFrame *frame_;
};

namespace {
// For commands that already run on the main thread: the message box opens at once and the command
// goes on when it is closed.
class FrameSink : public MessageSink {
 public:
  FrameSink(ViewerDialogs &dialogs, wxWindow *parent) : dialogs_(dialogs), parent_(parent) {}
  void message(const char *text, const char *title) override { dialogs_.message(parent_, text, title); }

 private:
  ViewerDialogs &dialogs_;
  wxWindow *parent_;
};
}  // namespace

// `state` must outlive the window, which keeps a reference to it and gives the view a pointer to
// its camera. The canvas has to exist before initWindow creates a context for it.
ViewerFrame::ViewerFrame(ViewerState &state, ViewerDialogs *dialogs)
    : wxFrame(nullptr, wxID_ANY, wxString::Format(kTitleFormat, state.fileName)),
      state_(state),
      dialogs_(dialogs ? dialogs : new ViewerDialogs) {
  auto *file = new wxMenu;
  file->Append(kMenuOpen, "Open...");
  file->Append(kMenuSave, "Save...");
  file->Append(kMenuMerge, "Merge...");
  file->Append(kMenuProperties, "Properties...");
  file->Append(kMenuExit, "Exit");
  auto *help = new wxMenu;
  help->Append(kMenuAbout, "About...");
  auto *bar = new wxMenuBar;
  bar->Append(file, "File");
  bar->Append(help, "Help");
  SetMenuBar(bar);
  Bind(wxEVT_MENU, &ViewerFrame::onMenu, this);
  Bind(wxEVT_CLOSE_WINDOW, &ViewerFrame::onClose, this);

  canvas_ = new ViewerCanvas(this, canvasAttributes());
  drag_.window = this;
  drag_.depth = 0;
  view_.initWindow(canvas_);
  view_.setCamera(&state_.camera);
  const float grey[3] = {0.25f, 0.25f, 0.25f};
  view_.setClearColor(grey);
  SetClientSize(state_.clientWidth, state_.clientHeight);
}

// The thread goes first, as it uses the members destroyed after this body, and destroying a
// joinable std::thread ends the program. The context is released while its canvas still exists.
ViewerFrame::~ViewerFrame() {
  stopLoader();
  view_.release();
  delete dialogs_;
}

void ViewerFrame::startLoader() {
  if (loader_.joinable()) return;
  loader_ = std::thread([this] { loaderMain(); });
}

// A load in progress is not cut short: quit_ is looked at only after it, so the join can take as
// long as the load. Once joined, a further call returns at once, which lets both onClose and the
// destructor call this. It must not run on the loader thread, which would wait for itself.
void ViewerFrame::stopLoader() {
  if (!loader_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex, so the loader cannot miss the notification between testing the flag and
    // going to sleep.
    quit_ = true;
  }
  changed_.notify_all();
  loader_.join();
}

void ViewerFrame::loaderMain() {
  LmUtils::IrradianceMap *map = state_.map;
  // The parameters come before either the load or the finishing pass.
  map->setParameters(viewerMapParams(), 1);
  if (state_.loadOnStart) {
    LoaderSink sink(this);
    loadCurrentFile(state_, sink);
  } else {
    map->finishPass(LmUtils::IrradianceMap::kFinalPass);
  }
  // Computed before loaded_ is set, while the file commands are still held back and cannot change
  // the map.
  const Framing framing = frameMap(map);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set after a failed load too, so waiting commands go on and another file can be opened.
    loaded_ = true;
  }
  changed_.notify_all();
  // The camera belongs to the main thread: the framing is applied there.
  CallAfter([this, framing] {
    state_.target = framing.target;
    state_.eye = framing.eye;
    view_.setFarDistance(framing.farDistance);
    setProjection(state_, state_.clientWidth, state_.clientHeight);
    aimCamera(state_);
    canvas_->Refresh(false);
  });
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // The thread stays alive just to keep the map until the window ends.
    changed_.wait(lock, [this] { return quit_; });
  }
  map->clear();
  LmUtils::deleteDefaultIrradianceMap(map);
  // Tells the commands, the drawing and the destructor of ViewerState that the map is gone.
  // stopLoader returns after this, because it joins the thread.
  state_.map = nullptr;
}

// Blocks the main thread, which cannot deadlock with the loader: CallAfter merely queues work
// there and does not wait for it. Without a running loader it returns at once.
void ViewerFrame::waitForLoad() {
  if (!loader_.joinable()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return loaded_.load() || quit_; });
}

void ViewerFrame::renderScene() {
  if (!view_.hasContext() || !canvas_->IsShownOnScreen()) return;
  // The OpenGL calls of beginFrame act on the current context, so nothing may be drawn if it
  // cannot be made current.
  if (!view_.makeCurrent()) return;
  view_.beginFrame();
  // The map is drawn once the initial load has ended: its enumeration takes
  // no lock.
  if (state_.map && loaded_) {
    DrawSampleCallback draw(view_);
    state_.map->enumerate(0, &draw);
  }
}

void ViewerFrame::drawScene() {
  if (!view_.hasContext() || !canvas_->IsShownOnScreen()) return;
  renderScene();
  view_.endFrame();
}

// w and h go to the camera projection; the view reads its own size from the canvas.
void ViewerFrame::resizeTo(int w, int h) {
  setProjection(state_, w, h);
  view_.resize();
}

void ViewerFrame::updateTitle() { SetTitle(wxString::Format(kTitleFormat, state_.fileName)); }

// False means that the user cancelled or the name did not fit, and the file name is then
// unchanged. On true, the name and the title have changed before the file is read or written, for
// a merge as well.
bool ViewerFrame::chooseMapFile(int mode) {
  const std::string chosen = dialogs_->chooseFile(this, mode, state_.fileName);
  if (chosen.empty()) return false;
  if (!state_.setFileName(chosen.c_str())) {
    dialogs_->message(this, "The file name is too long.", kMessageTitle);
    return false;
  }
  updateTitle();
  return true;
}

// The file commands and the properties wait for the load first, so they do not use the map while
// the loader works on it. The map is tested for null because it is gone once the loader has been
// stopped.
void ViewerFrame::command(int id) {
  FrameSink sink(*dialogs_, this);
  switch (id) {
    case kMenuOpen:
      waitForLoad();
      if (chooseMapFile(kDialogLoad)) {
        if (state_.map) loadCurrentFile(state_, sink);
        canvas_->Refresh(false);
      }
      break;
    case kMenuSave:
      waitForLoad();
      if (chooseMapFile(kDialogSave)) {
        if (state_.map) saveCurrentFile(state_, sink);
      }
      break;
    case kMenuMerge:
      waitForLoad();
      if (chooseMapFile(kDialogMerge)) {
        if (state_.map) mergeFile(state_, sink);
        canvas_->Refresh(false);
      }
      break;
    case kMenuProperties: {
      waitForLoad();
      char text[128];
      // The text has at most 63 characters with 32-bit counts, so it fits the buffer.
      formatProperties(state_, text, sizeof text);
      dialogs_->message(this, text, "Irradiance map properties");
      break;
    }
    case kMenuExit:
      // Goes through onClose, like the close button of the frame.
      Close();
      break;
    case kMenuAbout:
      dialogs_->message(this, "Irradiance map viewer\nShows, merges and converts irradiance map files.",
                        "About sampleglass");
      break;
    default:
      break;
  }
}

void ViewerFrame::onMenu(wxCommandEvent &event) { command(event.GetId()); }

void ViewerFrame::onClose(wxCloseEvent &event) {
  // Joined before Destroy, so the loader no longer works on the frame when it is deleted.
  stopLoader();
  Destroy();
}

void ViewerFrame::startDrag(int mode, int x, int y) {
  // A second button pressed during a drag is ignored, so the first drag keeps its mode and the
  // depth stays at 1.
  if (drag_.top().mode != DragModeStack::kIdle) return;
  ++drag_.depth;
  DragModeStack::Entry &e = drag_.top();
  e.mode = mode;
  e.captured = 1;
  e.captureWindow = canvas_;
  e.lastX = x;
  e.lastY = y;
  // Captures are stacked by the toolkit, so taking a second one would need a second release.
  if (!canvas_->HasCapture()) canvas_->CaptureMouse();
  canvas_->SetFocus();
}

void ViewerFrame::endDrag() {
  DragModeStack::Entry &e = drag_.top();
  // Has to come before the entry is cleared, as the entry names the window that holds the mouse.
  if (e.captured && e.captureWindow && e.captureWindow->HasCapture()) e.captureWindow->ReleaseMouse();
  if (drag_.depth > 0) {
    e = DragModeStack::Entry();
    --drag_.depth;
  }
  DragModeStack::Entry &under = drag_.top();
  // The entry below gets the mouse back if it had it; the idle entry has no capture, so nothing
  // happens there.
  if (under.captured && under.captureWindow && !under.captureWindow->HasCapture())
    under.captureWindow->CaptureMouse();
}

// Applies the movement since the last event, then makes this position the new start, so each event
// adds a small step of its own.
void ViewerFrame::applyMode(int x, int y) {
  DragModeStack::Entry &e = drag_.top();
  switch (e.mode) {
    case DragModeStack::kOrbit: orbitStep(state_, e.lastX, e.lastY, x, y); break;
    case DragModeStack::kPan: panStep(state_, e.lastX, e.lastY, x, y); break;
    case DragModeStack::kZoom: zoomStep(state_, e.lastX, e.lastY, x, y); break;
    default: return;
  }
  aimCamera(state_);
  e.lastX = x;
  e.lastY = y;
  // Past an edge of the screen the cursor jumps to the opposite edge, and the
  // last position moves with it, so that a drag goes on.
  const wxPoint screen = canvas_->ClientToScreen(wxPoint(x, y));
  const wxSize display = wxGetDisplaySize();
  const int w = display.x, h = display.y;
  auto warp = [&](int sx, int sy) {
    // WarpPointer takes client coordinates, while the edges are tested in screen coordinates.
    const wxPoint client = canvas_->ScreenToClient(wxPoint(sx, sy));
    canvas_->WarpPointer(client.x, client.y);
  };
  if (screen.x > w - kWrapMargin) {
    warp(kWrapMargin, screen.y);
    // On a screen 1920 wide, a cursor at 1916 jumps to 5 and the last position shifts by -1915, to
    // 1 in screen terms. The next event then reads as a move of 4 pixels and not as one of 1911
    // back.
    e.lastX += kWrapMargin - w;
  }
  if (screen.y > h - kWrapMargin) {
    warp(screen.x, kWrapMargin);
    e.lastY += kWrapMargin - h;
  }
  if (screen.x < kWrapMargin) {
    warp(w - kWrapMargin, screen.y);
    e.lastX += w - kWrapMargin;
  }
  if (screen.y < kWrapMargin) {
    warp(screen.x, h - kWrapMargin);
    e.lastY += h - kWrapMargin;
  }
}

void ViewerFrame::mouse(wxEventType type, int x, int y, bool shiftDown) {
  const int top = drag_.top().mode;
  if (type == wxEVT_LEFT_DOWN) {
    startDrag(shiftDown ? DragModeStack::kPan : DragModeStack::kOrbit, x, y);
  } else if (type == wxEVT_MIDDLE_DOWN) {
    startDrag(DragModeStack::kPan, x, y);
  } else if (type == wxEVT_RIGHT_DOWN) {
    startDrag(DragModeStack::kZoom, x, y);
  } else if (type == wxEVT_LEFT_UP) {
    // The left button can have started either mode, depending on Shift. The mode is tested and not
    // the key, so the pan also ends if Shift was let go first.
    if (top == DragModeStack::kOrbit || top == DragModeStack::kPan) endDrag();
  } else if (type == wxEVT_MIDDLE_UP) {
    if (top == DragModeStack::kPan) endDrag();
  } else if (type == wxEVT_RIGHT_UP) {
    if (top == DragModeStack::kZoom) endDrag();
  } else if (type == wxEVT_MOTION) {
    if (top != DragModeStack::kIdle) {
      applyMode(x, y);
      // Drawn at once instead of through Refresh, so the picture follows the mouse without waiting
      // for a paint event.
      drawScene();
    }
  }
}

}  // namespace Sampleglass
