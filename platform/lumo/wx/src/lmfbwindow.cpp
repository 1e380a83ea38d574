// The core's window library: the GUI handler and the frame buffer's window.
//
// Threads: a render thread only records what happened (a new image, a bucket
// started or finished, the end) in the window's pending state and posts one
// refresh to the toolkit's thread; it never waits for it. The toolkit's
// thread takes the pending state and reads the finished buckets from the
// frame buffer's channel buffers into its own image.
#include "lumowx/lmfbwindow.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dcbuffer.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/thread.h>
#include <wx/timer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "coregui/layoutcheck.h"
#include "lumo/framebuffer.h"
#include "lumo/guihandler.h"
#include "lumowx/genwnd_wx.h"

namespace LumoWx {

// Window names given to the controls through SetName. The toolkit's lookup by name finds a control
// by them whatever its label says, so a label may change freely while a changed name breaks such a
// lookup.
const char *const kImageName = "lmfbImage";
const char *const kChannelName = "lmfbChannel";
const char *const kStopName = "lmfbStop";
const char *const kSaveName = "lmfbSave";
const char *const kFitName = "lmfbFit";
const char *const kStampSwitchName = "lmfbStampSwitch";
const char *const kStampTextName = "lmfbStampText";
const char *const kCaptionName = "lmfbCaption";
const char *const kTimeName = "lmfbTime";

namespace {

using namespace LmUtils;

// Adapts a std::function to the execute() interface that the GUI handler takes, so that a lambda
// with captures can be run on the toolkit's thread.
class FunctionCallback : public ExecuteCallback {
 public:
  explicit FunctionCallback(std::function<void()> body) : body_(std::move(body)) {}
  void execute() override { body_(); }

 private:
  std::function<void()> body_;
};

// The callback may live on this stack because execute() returns only after the body has ended or
// the job was withdrawn. The handler's result is not passed on: without a toolkit, or when the
// wait for the toolkit's thread runs out, the body has not run and the caller is not told. On the
// toolkit's thread itself the body runs at once, inside this call.
void runOnToolkit(std::function<void()> body) {
  FunctionCallback cb(std::move(body));
  wxGUIHandler().execute(&cb, 1);
}

// ---- The window

class LmFBFrame;

// What the render threads hand to the toolkit's thread (under `lock`), and
// the frame (toolkit thread only).
struct WindowState {
  // Guards the fields from posted to ended. The toolkit's thread holds it just long enough to copy
  // them out and draws from the copies, so a render thread is not held up by painting.
  std::mutex lock;
  // True from the queuing of a refresh until the toolkit's thread takes the pending state; a burst
  // of buckets in between shares that one event.
  bool posted = false;
  // An event flag like ended: sync() clears both when it takes them. A short render can leave both
  // set for one refresh, which then begins the image before it ends it.
  bool begun = false;
  int width = 0, height = 0, flags = 0;
  // Buckets finished since the last refresh, not since the start of the image.
  std::vector<RegionInfo> done;
  std::map<int, RegionInfo> active;  // by render thread
  bool ended = false;
  // Atomic because getHandle() reads it without the lock while the toolkit's thread may be making
  // or destroying the frame.
  std::atomic<void *> handle{nullptr};

  // Toolkit thread only.
  LumoLmFB *frameBuffer = nullptr;  // null once the frame buffer is deleted
  // Null while there is no frame. The toolkit deletes the frame after Destroy(), so nothing here
  // deletes it directly.
  LmFBFrame *frame = nullptr;
};

// The corners of a region are both inside it, hence the + 1: x0 = 32 and x1 = 63 give a width of
// 32.
wxRect toRect(const RegionInfo &r) { return wxRect(r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1); }

// The image: fitted to the window, or at 1:1 with scroll bars and panning by
// dragging; the outlines of the buckets in progress on top.
class ImageCanvas : public wxScrolledCanvas {
 public:
  explicit ImageCanvas(wxWindow *parent) : wxScrolledCanvas(parent, wxID_ANY) {
    SetName(kImageName);
    // wxAutoBufferedPaintDC requires this style; it also stops the toolkit from erasing the
    // background before each paint, which would flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // One pixel per scroll unit, so that GetViewStart() and Scroll() count in pixels. The panning
    // in OnMotion adds mouse distances to them and depends on this.
    SetScrollRate(1, 1);
    Bind(wxEVT_PAINT, &ImageCanvas::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &ImageCanvas::OnLeftDown, this);
    // Releasing a mouse that is not captured is an error in the toolkit, and the button may come
    // up here without having gone down here.
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent &) {
      if (HasCapture()) ReleaseMouse();
    });
    // The empty handler is needed: the toolkit asserts when a window that captured the mouse loses
    // it and does not handle the event.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [](wxMouseCaptureLostEvent &) {});
    Bind(wxEVT_MOTION, &ImageCanvas::OnMotion, this);
    // A new size changes the fitted scale and the margins, so the whole canvas is repainted.
    // Skip() lets the scrolled window's own size handling run as well.
    Bind(wxEVT_SIZE, [this](wxSizeEvent &e) {
      Refresh();
      e.Skip();
    });
  }

  // Gives write access to the pixels. After writing, call imageChanged(), or the canvas goes on
  // painting its cached bitmap.
  wxImage &image() { return image_; }
  void setImageSize(int w, int h) {
    // A width or height of 0 would give an invalid image, so each is at least 1.
    image_ = wxImage(std::max(w, 1), std::max(h, 1));  // black
    updateVirtualSize();
  }
  void imageChanged() {
    // An invalid bitmap marks the cache as stale. The conversion waits for the next paint, so
    // several changes before it cost one conversion.
    bitmap_ = wxBitmap();
    Refresh(false);
  }
  // The rectangles are in image pixels; OnPaint applies the scale, so they stay right when the fit
  // or the window's size changes.
  void setActive(std::vector<wxRect> active) {
    active_ = std::move(active);
    Refresh(false);
  }
  bool fit() const { return fit_; }
  void setFit(bool fit) {
    fit_ = fit;
    updateVirtualSize();
    Refresh(false);
  }

 private:
  void updateVirtualSize() {
    // A virtual size of zero removes the scroll bars while fitted. The scroll back to the origin
    // drops an offset left from panning at 1:1.
    SetVirtualSize(fit_ ? wxSize(0, 0) : image_.GetSize());
    if (fit_) Scroll(0, 0);
  }
  // Where the image lies in the view and its scale.
  void placement(double &scale, int &ox, int &oy) const {
    scale = 1.0;
    ox = oy = 0;
    // At 1:1 the scale is 1 and the offset 0; the scroll position is added by DoPrepareDC in
    // OnPaint, not here.
    if (!fit_ || !image_.IsOk()) return;
    const wxSize c = GetClientSize();
    // The smaller ratio keeps the whole image visible. An 800 x 400 image in a 400 x 300 view has
    // ratios 0.5 and 0.75, so it is drawn at 400 x 200 with ox = 0 and oy = 50.
    scale = std::min(double(c.x) / image_.GetWidth(), double(c.y) / image_.GetHeight());
    // A client area without width or height gives a scale of 0, which is replaced so that the
    // sizes derived from it stay usable.
    if (!(scale > 0)) scale = 1.0;
    ox = (c.x - int(image_.GetWidth() * scale)) / 2;
    oy = (c.y - int(image_.GetHeight() * scale)) / 2;
  }
  void OnPaint(wxPaintEvent &) {
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(wxColour(64, 64, 64)));
    dc.Clear();
    if (!image_.IsOk()) return;
    double scale;
    int ox, oy;
    placement(scale, ox, oy);
    if (fit_) {
      // A very long, thin image can round to 0 pixels on one side, which Scale() does not accept.
      const int w = std::max(1, int(image_.GetWidth() * scale)), h = std::max(1, int(image_.GetHeight() * scale));
      // The scaled bitmap is kept between paints and made again when it was marked stale or the
      // fitted size differs. Moving outlines alone therefore does not rescale the image.
      if (!bitmap_.IsOk() || bitmap_.GetWidth() != w || bitmap_.GetHeight() != h)
        bitmap_ = wxBitmap(image_.Scale(w, h, wxIMAGE_QUALITY_BILINEAR));
      dc.DrawBitmap(bitmap_, ox, oy);
    } else {
      // Shifts the context's origin by the scroll position, so the bitmap and the outlines below
      // can both be drawn in image coordinates.
      DoPrepareDC(dc);
      if (!bitmap_.IsOk() || bitmap_.GetSize() != image_.GetSize()) bitmap_ = wxBitmap(image_);
      dc.DrawBitmap(bitmap_, 0, 0);
    }
    dc.SetPen(wxPen(wxColour(255, 200, 0)));
    // DrawRectangle fills with the current brush; without the transparent one the outlines would
    // cover the image.
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    // At least 2 pixels a side, so that small buckets stay visible on a strongly reduced image.
    for (const wxRect &r : active_)
      dc.DrawRectangle(ox + int(r.x * scale), oy + int(r.y * scale), std::max(2, int(r.width * scale)),
                       std::max(2, int(r.height * scale)));
  }
  // Keeps the pointer and the view as they are at the start of the drag. The capture lets the drag
  // go on when the pointer leaves the canvas.
  void OnLeftDown(wxMouseEvent &e) {
    dragFrom_ = e.GetPosition();
    dragView_ = GetViewStart();
    if (!HasCapture()) CaptureMouse();
  }
  void OnMotion(wxMouseEvent &e) {
    if (fit_ || !e.Dragging() || !e.LeftIsDown()) return;
    const wxPoint d = e.GetPosition() - dragFrom_;
    // Measured from the start of the drag, not from the last event, so no error adds up. With the
    // view at 100 and the pointer moved 30 to the right the view goes to 70, and the image follows
    // the pointer.
    Scroll(dragView_.x - d.x, dragView_.y - d.y);
  }

  wxImage image_;
  // The image as last painted, scaled when fitted; invalid means that it must be made again.
  wxBitmap bitmap_;
  std::vector<wxRect> active_;
  bool fit_ = false;
  wxPoint dragFrom_, dragView_;
};

// The toolkit's parent of the native window handle the notify callback gives.
wxWindow *parentOf(LumoLmFB *fb) {
  LumoLmFBNotifyCallback *cb = fb->getNotifyCallback();
  const intptr_t handle = cb ? cb->getParentWindow() : 0;
  if (!handle) return nullptr;
  // Only top-level windows are compared, so the handle of a child window finds nothing. A null
  // result gives a frame without a parent.
  for (wxWindow *w : wxTopLevelWindows)
    if (reinterpret_cast<intptr_t>(w->GetHandle()) == handle) return w;
  return nullptr;
}

// The window around the canvas: a row of controls, the image and the caption strip. It is used on
// the toolkit's thread and has no lock of its own; what comes from render threads reaches it
// through sync(). It can outlive its frame buffer for a moment, which is why the handlers test
// fb_.
class LmFBFrame : public wxFrame {
 public:
  LmFBFrame(LumoLmFB *fb, std::shared_ptr<WindowState> state)
      : wxFrame(parentOf(fb), wxID_ANY, "Lumo Frame Buffer"), fb_(fb), state_(std::move(state)), timer_(this) {
    auto *panel = new wxPanel(this);
    auto *top = new wxBoxSizer(wxVERTICAL);
    auto *bar = new wxBoxSizer(wxHORIZONTAL);
    channel_ = new wxChoice(panel, wxID_ANY);
    channel_->SetName(kChannelName);
    auto *fit = new wxCheckBox(panel, wxID_ANY, "Fit");
    fit->SetName(kFitName);
    auto *stop = new wxButton(panel, wxID_ANY, "Stop");
    stop->SetName(kStopName);
    stop->Disable();  // enabled while a render runs
    stop_ = stop;
    auto *save = new wxButton(panel, wxID_ANY, "Save...");
    save->SetName(kSaveName);
    stampSwitch_ = new wxCheckBox(panel, wxID_ANY, "Stamp");
    stampSwitch_->SetName(kStampSwitchName);
    // The stamp's field takes the row's room beyond the other controls.
    stampText_ = new wxTextCtrl(panel, wxID_ANY, wxString(), wxDefaultPosition, wxSize(240, -1), wxTE_PROCESS_ENTER);
    stampText_->SetName(kStampTextName);
    // Room for the longest time from the start: the row keeps its size
    // while the time counts.
    time_ = new wxStaticText(panel, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE);
    time_->SetName(kTimeName);
    time_->SetMinSize(time_->GetTextExtent("Render time 000:00:00.0") + wxSize(2, 0));
    bar->Add(channel_, 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
    bar->Add(fit, 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
    bar->Add(stop, 0, wxALL, 2);
    bar->Add(save, 0, wxALL, 2);
    bar->Add(stampSwitch_, 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
    bar->Add(stampText_, 1, wxALIGN_CENTER_VERTICAL | wxALL, 2);
    bar->Add(time_, 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    canvas_ = new ImageCanvas(panel);
    caption_ = new wxStaticText(panel, wxID_ANY, wxString());
    caption_->SetName(kCaptionName);
    caption_->SetBackgroundColour(*wxBLACK);
    caption_->SetForegroundColour(*wxWHITE);
    // Sizers give a hidden window no room, so the strip takes none until updateCaption() shows it.
    caption_->Hide();
    top->Add(bar, 0, wxEXPAND);
    top->Add(canvas_, 1, wxEXPAND);
    top->Add(caption_, 0, wxEXPAND);
    panel->SetSizer(top);
    auto *frameSizer = new wxBoxSizer(wxVERTICAL);
    frameSizer->Add(panel, 1, wxEXPAND);
    SetSizer(frameSizer);

    channel_->Bind(wxEVT_CHOICE, [this](wxCommandEvent &e) {
      if (!fb_) return;
      fb_->setCurrentChannel(e.GetInt());
      // The image holds the pixels of the former channel, so all of it is read again and not just
      // the buckets still to come.
      readAll();
    });
    fit->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent &e) { canvas_->setFit(e.IsChecked()); });
    stop->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) {
      if (fb_) fb_->pressStop();
    });
    save->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) {
      if (!fb_) return;
      if (LumoLmFBNotifyCallback *cb = fb_->getNotifyCallback()) cb->save(fb_);
    });
    stampSwitch_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent &) { applyStamp(true); });
    // Each keystroke stores the stamp's text but leaves the caption alone, which would otherwise
    // be expanded again at every letter. Enter or the switch brings the caption up to date.
    stampText_->Bind(wxEVT_TEXT, [this](wxCommandEvent &) { applyStamp(false); });
    stampText_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent &) { applyStamp(true); });
    Bind(wxEVT_TIMER, [this](wxTimerEvent &) { showTime(elapsed()); });
    // The user's close hides the window: the frame buffer owns it.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent &e) {
      // A close that cannot be vetoed goes on to the toolkit's default handling, which destroys
      // the frame; the destructor then clears the state.
      if (e.CanVeto()) {
        e.Veto();
        Hide();
      } else {
        e.Skip();
      }
    });
    loadStamp();
    fitTo(true);
  }

  // Destroy() deletes a top-level window later, not at once. By then destroyFrame() has cleared
  // the state or frameOf() has put a newer frame there, so the state is cleared only if it still
  // names this frame.
  ~LmFBFrame() override {
    // Destroyed from outside (the toolkit's end): the state forgets it.
    if (state_->frame == this) {
      state_->frame = nullptr;
      state_->handle.store(nullptr);
    }
  }

  // The frame buffer is being deleted: controls do nothing from now on.
  void detach() {
    // Between Destroy() and the deletion, events and queued calls can still arrive; the null
    // pointer makes them return before they reach the frame buffer.
    fb_ = nullptr;
    timer_.Stop();
  }

  // Takes what the render threads left and shows it.
  void sync() {
    if (!fb_) return;
    bool begun, ended;
    int width, height, flags;
    std::vector<RegionInfo> done;
    std::vector<wxRect> active;
    {
      std::lock_guard<std::mutex> lock(state_->lock);
      // Cleared in the same locked block that takes the data. A bucket recorded afterwards finds
      // it false and posts a new refresh; cleared after the lock, that bucket could stay unshown.
      state_->posted = false;
      begun = state_->begun;
      ended = state_->ended;
      width = state_->width;
      height = state_->height;
      flags = state_->flags;
      // The swap leaves the shared list empty and costs the same however many buckets wait.
      done.swap(state_->done);
      for (const auto &a : state_->active) active.push_back(toRect(a.second));
      state_->begun = state_->ended = false;
    }
    // The order matters: beginImage() replaces the image with a black one of the new size, so
    // buckets read before it would be lost. The end comes last, after its last buckets are in.
    if (begun) beginImage(width, height, flags);
    for (const RegionInfo &r : done) read(toRect(r));
    // Once after all the reads, so one refresh makes at most one new bitmap.
    if (!done.empty()) canvas_->imageChanged();
    canvas_->setActive(std::move(active));
    if (ended) endImage();
  }

 private:
  double elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }
  void showTime(double seconds) {
    char text[64];
    // 3725.4 seconds give h = 1, m = 62 % 60 = 2 and a rest of 5.4, shown as 1:02:05.4.
    const int h = int(seconds / 3600), m = int(seconds / 60) % 60;
    std::snprintf(text, sizeof text, "Render time %d:%02d:%04.1f", h, m, seconds - 3600.0 * h - 60.0 * m);
    time_->SetLabel(text);
  }

  void beginImage(int width, int height, int flags) {
    flags_ = flags;
    start_ = std::chrono::steady_clock::now();
    timer_.Start(1000);
    stop_->Enable();
    const wxImage &old = canvas_->image();
    // Compared before setImageSize(), because old is a reference to the image that it replaces.
    const bool sizeChanged = !old.IsOk() || old.GetWidth() != width || old.GetHeight() != height;
    canvas_->setImageSize(width, height);
    canvas_->imageChanged();
    // Filled anew for each image, since the set of channels can differ from the last one.
    fillChannels();
    long style = GetWindowStyleFlag();
    style = (flags & LMFB_FLAG_TOPMOST) ? (style | wxSTAY_ON_TOP) : (style & ~long(wxSTAY_ON_TOP));
    if (style != GetWindowStyleFlag()) SetWindowStyleFlag(style);
    // An image of the same size keeps the window as the user has sized it.
    if (sizeChanged) {
      // The image at 1:1 where the work area of the display allows; a larger
      // one scrolls.
      const wxSize room = roomForImage();
      // The canvas's minimum size is what fitTo() lays the window out from. A 3000 x 800 image
      // with room for 1900 x 950 asks for 1900 x 800 and scrolls sideways.
      canvas_->SetMinSize(wxSize(std::min(width, room.x), std::min(height, room.y)));
      fitTo(true);
    }
    updateCaption();
    // Without the flag a hidden window stays hidden; its image is still kept up to date.
    if (flags & LMFB_FLAG_SHOW_WINDOW) {
      Show();
      Raise();
    }
  }
  void endImage() {
    timer_.Stop();
    stop_->Disable();
    // The frame buffer's own time replaces the count shown so far, which began only when the
    // refresh reached this thread.
    showTime(fb_->getRenderTime());
    updateCaption();
  }

  void fillChannels() {
    auto *pb = static_cast<PixelBufferInterface *>(fb_->getInterface(EXT_PIXEL_BUFFER_INTERFACE));
    channel_->Clear();
    const int n = pb ? pb->getNumChannels() : 0;
    // One entry per channel, a question mark for one without a name. Leaving an entry out would
    // shift the rest, and the choice's handler passes the entry's position on as the channel's
    // index.
    for (int i = 0; i < n; ++i) {
      PixelChannelInfo info;
      channel_->Append(pb->getChannelInfo(i, &info) && info.name ? wxString::FromUTF8(info.name) : wxString("?"));
    }
    const int current = fb_->getCurrentChannel();
    // Selecting from code sends no choice event, so this does not trigger a read of the whole
    // image.
    if (current >= 0 && current < n) channel_->SetSelection(current);
  }

  // Copies a rectangle of the current channel into the image (8 bits).
  void read(const wxRect &rect) {
    auto *pb = static_cast<PixelBufferInterface *>(fb_->getInterface(EXT_PIXEL_BUFFER_INTERFACE));
    wxImage &img = canvas_->image();
    // Clips to the image, so that no row is written outside its memory when a region reaches
    // beyond it.
    const wxRect r = rect.Intersect(wxRect(img.GetSize()));
    if (!pb || r.IsEmpty() || !img.IsOk()) return;
    PixelRegion region;
    region.left = r.x;
    region.top = r.y;
    // The region's right and bottom lie one past the last pixel, while GetRight() is the last
    // pixel itself: x = 32 with width 32 gives 63, hence 64.
    region.right = r.GetRight() + 1;
    region.bottom = r.GetBottom() + 1;
    region.width = r.width;
    region.height = r.height;
    // Three bytes per pixel: in an image 100 wide, x = 10 and y = 2 start at byte (200 + 10) * 3 =
    // 630.
    unsigned char *dest = img.GetData() + (size_t(r.y) * size_t(img.GetWidth()) + size_t(r.x)) * 3;
    // The row length passed is that of the whole image, not of the rectangle, so each row lands
    // under the one before.
    pb->getPixels(fb_->getCurrentChannel(), -1, &region, PIXEL_LAYOUT_RGB8, img.GetWidth() * 3, dest, 0, 0, 0);
  }
  void readAll() {
    read(wxRect(canvas_->image().GetSize()));
    canvas_->imageChanged();
  }

  void loadStamp() {
    LumoLmFBStampInfo info;
    fb_->getStamp(info);
    // Keeps applyStamp() from writing half-loaded values back to the frame buffer.
    loading_ = true;
    stampSwitch_->SetValue(info.enabled != 0);
    // ChangeValue() sends no text event, unlike SetValue().
    stampText_->ChangeValue(wxString::FromUTF8(info.text ? info.text : ""));
    loading_ = false;
  }
  void applyStamp(bool caption) {
    if (!fb_ || loading_) return;
    LumoLmFBStampInfo info;
    // Starts from the current stamp, so that fields without a control here, such as the position,
    // are written back unchanged.
    fb_->getStamp(info);
    // A named string because info.text points into it; it must live until setStamp() has returned.
    const std::string text = stampText_->GetValue().utf8_string();
    info.text = text.c_str();
    info.enabled = stampSwitch_->GetValue() ? 1 : 0;
    fb_->setStamp(info);
    if (caption) updateCaption();
  }
  // The expanded stamp beside the image while flag 4 and the stamp are on.
  void updateCaption() {
    LumoLmFBStampInfo info;
    fb_->getStamp(info);
    const bool on = (flags_ & LMFB_FLAG_STAMP) && info.enabled;
    if (on) {
      char text[1024];
      fb_->expandStamp(text, sizeof text);
      caption_->SetLabel(wxString::FromUTF8(text));
    }
    // Position 1 puts the strip over the image, else under it.
    wxSizer *sizer = caption_->GetContainingSizer();
    // Position 0 in the sizer is the control row. Inserting the strip at 1 pushes the canvas to 2;
    // otherwise the canvas is at 1 and the strip at 2.
    const size_t at = info.position == 1 ? 1 : 2;
    const bool moved = sizer->GetItem(at) == nullptr || sizer->GetItem(at)->GetWindow() != caption_;
    if (moved) {
      // Detach() takes the strip out of the sizer without destroying it, and must come before the
      // insertion because a window belongs to one sizer at a time.
      sizer->Detach(caption_);
      sizer->Insert(at, caption_, 0, wxEXPAND);
    }
    // A new text alone does not resize the window; only showing, hiding or moving the strip does.
    if (caption_->IsShown() != on || moved) {
      caption_->Show(on);
      fitTo(false);
    }
  }
  // The client area the image may take within the display's work area,
  // beside the window's frame, the control row and the caption strip.
  wxSize roomForImage() const {
    const wxSize area = wxWorkAreaOf(this).GetSize();
    const wxSize frame = GetSize() - GetClientSize();
    // A visible caption takes its height from the image's room. With a work area of 1920 x 1040, a
    // frame of 16 x 39, a row of 24 + 8 and no caption, the image gets 1904 x 969.
    const int rows = channel_->GetBestSize().y + 8 + (caption_->IsShown() ? caption_->GetBestSize().y : 0);
    return wxSize(std::max(64, area.x - frame.x), std::max(64, area.y - frame.y - rows));
  }
  // Sizes the window to its contents (`exact`), or grows it to them, within
  // the display's work area, and keeps it there.
  void fitTo(bool exact) {
    // The toolkit caches best sizes. Without dropping them for the panel and the frame, the fit
    // would use the sizes from before the canvas or caption changed.
    canvas_->GetParent()->InvalidateBestSize();
    InvalidateBestSize();
    const wxSize need = GetSizer()->ComputeFittingClientSize(this);
    const wxSize now = GetClientSize();
    // Growing takes the larger value per side: a need of 800 x 600 in a window of 1000 x 500 gives
    // 1000 x 600.
    SetClientSize(exact ? need : wxSize(std::max(need.x, now.x), std::max(need.y, now.y)));
    const wxRect placed = wxFirstPlacement(GetSize(), wxDefaultSize, GetPosition(), wxWorkAreaOf(this));
    SetSize(placed);
    // Asked for explicitly, because setting a size that is already in force need not lead to a new
    // layout.
    Layout();
  }

  LumoLmFB *fb_;
  std::shared_ptr<WindowState> state_;
  wxTimer timer_;
  wxChoice *channel_ = nullptr;
  wxButton *stop_ = nullptr;
  wxCheckBox *stampSwitch_ = nullptr;
  wxTextCtrl *stampText_ = nullptr;
  wxStaticText *time_ = nullptr, *caption_ = nullptr;
  ImageCanvas *canvas_ = nullptr;
  // The flags of the last image begun; until the first one, this default lets the caption show.
  int flags_ = LMFB_FLAG_KEEP_CHANNELS | LMFB_FLAG_STAMP;
  bool loading_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();

 public:
  LumoLmFB *frameBuffer() const { return fb_; }
};

// Toolkit thread: the frame of the state, made when missing.
LmFBFrame *frameOf(const std::shared_ptr<WindowState> &s) {
  // After close() the frame buffer is still set, so the next refresh or show makes a new frame.
  // After the window's destructor it is null, and a refresh still in the queue gets no frame.
  if (!s->frame && s->frameBuffer) {
    s->frame = new LmFBFrame(s->frameBuffer, s);
    s->handle.store(s->frame->GetHandle());
  }
  return s->frame;
}

void destroyFrame(WindowState &s) {
  if (!s.frame) return;
  // Detached first because the deletion comes later; the pointer is cleared at once so that
  // frameOf() can make a new frame meanwhile.
  s.frame->detach();
  s.frame->Destroy();
  s.frame = nullptr;
  s.handle.store(nullptr);
}

// The side that the core calls. Queued bodies capture the shared state and never this object, so a
// refresh that runs after the window was deleted still finds valid memory.
class LmFBWindow : public LumoLmFBWindow {
 public:
  explicit LmFBWindow(LumoLmFB *fb) : state_(std::make_shared<WindowState>()) {
    std::shared_ptr<WindowState> s = state_;
    runOnToolkit([s, fb] {
      s->frameBuffer = fb;
      frameOf(s);
    });
  }
  ~LmFBWindow() override {
    std::shared_ptr<WindowState> s = state_;
    // Waiting for this body keeps the toolkit's thread from using the frame buffer once it has
    // run; a refresh taken earlier has finished by then, as both run on that thread.
    runOnToolkit([s] {
      destroyFrame(*s);
      s->frameBuffer = nullptr;
    });
  }

  void *getHandle() override { return state_->handle.load(); }
  void show(int show) override {
    std::shared_ptr<WindowState> s = state_;
    runOnToolkit([s, show] {
      // Hiding uses only an existing frame; making one just to hide it would be needless.
      if (LmFBFrame *f = show ? frameOf(s) : s->frame) {
        f->Show(show != 0);
        if (show) f->Raise();
      }
    });
  }
  void close() override {
    std::shared_ptr<WindowState> s = state_;
    runOnToolkit([s] { destroyFrame(*s); });
  }

  // Drops the buckets and the end of an earlier image that are still pending, as they would
  // otherwise be applied to the new one.
  void imageBegun(int width, int height, int flags) override {
    std::lock_guard<std::mutex> lock(state_->lock);
    state_->begun = true;
    state_->ended = false;
    state_->width = width;
    state_->height = height;
    state_->flags = flags;
    state_->done.clear();
    state_->active.clear();
    postLocked();
  }
  void regionStarted(const RegionInfo &region) override {
    std::lock_guard<std::mutex> lock(state_->lock);
    // One outline per render thread: a new start replaces the thread's former bucket even if its
    // end was never reported.
    state_->active[region.threadIndex] = region;
    postLocked();
  }
  void regionDone(const RegionInfo &region) override {
    std::lock_guard<std::mutex> lock(state_->lock);
    state_->done.push_back(region);
    auto it = state_->active.find(region.threadIndex);
    // Erased only if the thread's entry has the same corner, so a late report of an old bucket
    // does not remove the outline of the one that the thread is working on.
    if (it != state_->active.end() && it->second.x0 == region.x0 && it->second.y0 == region.y0)
      state_->active.erase(it);
    postLocked();
  }
  void imageEnded(int) override {
    std::lock_guard<std::mutex> lock(state_->lock);
    state_->ended = true;
    // Buckets that never finished, as after a stop, must not leave outlines behind.
    state_->active.clear();
    postLocked();
  }

 private:
  // One refresh at a time is posted; it takes everything pending.
  void postLocked() {
    // The caller holds the lock. CallAfter only queues the body, so the body's own locking happens
    // later on the toolkit's thread and cannot block here.
    if (state_->posted || !wxTheApp) return;
    state_->posted = true;
    std::shared_ptr<WindowState> s = state_;
    wxTheApp->CallAfter([s] {
      if (LmFBFrame *f = frameOf(s)) {
        f->sync();
      } else {
        // With no frame there is no sync() to clear the flag; left set, it would stop all later
        // refreshes.
        std::lock_guard<std::mutex> lock(s->lock);
        s->posted = false;
      }
    });
  }

  std::shared_ptr<WindowState> state_;
};

LumoLmFBWindow *newWindow(LumoLmFB *fb) { return fb ? new LmFBWindow(fb) : nullptr; }

}  // namespace

void lumoInstallWxGUI() { lumoInstallGUI(&wxGUIHandler(), &newWindow); }

void lumoUninstallWxGUI() { lumoInstallGUI(nullptr, nullptr); }

wxFrame *frameBufferFrame(LumoLmFB *frameBuffer) {
  for (wxWindow *w : wxTopLevelWindows) {
    auto *f = dynamic_cast<LmFBFrame *>(w);
    // A detached frame has a null frame buffer, so without the test for null a null argument would
    // match a frame waiting for its deletion.
    if (f && frameBuffer && f->frameBuffer() == frameBuffer) return f;
  }
  return nullptr;
}

}  // namespace LumoWx
