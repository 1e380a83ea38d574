#include "coregui/renderwindow.h"

#include <wx/dcbuffer.h>
#include <wx/log.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "core/fileutils.h"
#include "core/textutils.h"
#include "coregui/uithread.h"
#include "win32/atomicfile.h"

using TavLumoCore::PreviewStop;

// ---------------------------------------------------------------------------
// wxPreviewPicture

wxPreviewPicture::wxPreviewPicture(int width, int height) {
  if (width > 0 && height > 0) image.Create(width, height, true);
}

int wxPreviewPicture::getWidth() const { return image.IsOk() ? image.GetWidth() : 0; }

int wxPreviewPicture::getHeight() const { return image.IsOk() ? image.GetHeight() : 0; }

unsigned char* wxPreviewPicture::getData() { return image.IsOk() ? image.GetData() : nullptr; }

bool wxPreviewPicture::save(const std::wstring& path, int type) {
  if (!image.IsOk()) return false;
  // A failure is the answer; the toolkit's log would show it in a dialog.
  wxLogNull quiet;
  Win32::AtomicFile file;
  return file.create(TavLumoCore::wideToUtf8(path)) == 0 && file.closeFile() == 0 &&
         image.SaveFile(wxString::FromUTF8(file.tempPath().c_str()), static_cast<wxBitmapType>(type)) &&
         file.commit() == 0;
}

// ---------------------------------------------------------------------------
// GenericRenderWindow

// The repaint target the render threads call: the requests go to the panel
// on the UI thread. The panel detaches itself before it goes; a request made
// afterwards does nothing.
class GenericRenderWindow::Repaints : public TavLumoCore::PreviewRepaintTarget {
 public:
  explicit Repaints(GenericRenderWindow* target) : window(target) {}

  void repaintAll() override {
    post([](GenericRenderWindow* w) { w->Refresh(true); });
  }
  void repaintRect(int x, int y, int width, int height) override {
    post([area = wxRect(x, y, width, height)](GenericRenderWindow* w) { w->showRegion(area); });
  }
  void detach() {
    std::lock_guard<std::mutex> guard(lock);
    window = nullptr;
  }

 private:
  template <class Request>
  void post(Request request) {
    std::lock_guard<std::mutex> guard(lock);
    if (!window) return;
    wxRunOnUiThread(window, [w = window, request] { request(w); });
  }

  std::mutex lock;
  GenericRenderWindow* window;
};

wxIMPLEMENT_DYNAMIC_CLASS(GenericRenderWindow, wxPanel);

wxBEGIN_EVENT_TABLE(GenericRenderWindow, wxPanel)
  EVT_PAINT(GenericRenderWindow::OnPaint)
wxEND_EVENT_TABLE()

GenericRenderWindow::GenericRenderWindow() = default;

GenericRenderWindow::GenericRenderWindow(wxWindow* parent, const wxSize& size, wxWindowID id, const wxPoint& pos,
                                         const wxString& name) {
  create(parent, size, id, pos, name);
}

GenericRenderWindow::~GenericRenderWindow() {
  if (repaints) repaints->detach();
  if (stopRender() == PreviewStop::TimedOut) {
    // The preview still runs and writes into the picture through its image:
    // the picture, the repaint target and the renderer (whose end would wait
    // for the render thread) are left to it.
    picture.release();
    repaints.release();
    new std::shared_ptr<TavLumoCore::GenericRenderer>(std::move(renderer));
  } else {
    for (const auto& bound : boundImages)
      if (auto image = bound.lock()) image->setImage(nullptr, nullptr);
  }
  progress.reset();
  renderer.reset();
}

bool GenericRenderWindow::create(wxWindow* parent, const wxSize& size, wxWindowID id, const wxPoint& pos,
                                 const wxString& name) {
  // Everything is painted by OnPaint through its buffer.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  if (!wxPanel::Create(parent, id, pos, size, wxCLIP_CHILDREN, name)) return false;
  picture = std::make_unique<wxPreviewPicture>(size.GetWidth(), size.GetHeight());
  repaints = std::make_unique<Repaints>(this);
  return true;
}

bool GenericRenderWindow::saveImage(const std::wstring& path, wxBitmapType type) {
  if (!picture) return false;
  return picture->save(TavLumoCore::replaceForbiddenFileChars(path), type);
}

void GenericRenderWindow::setRenderer(const std::shared_ptr<TavLumoCore::GenericRenderer>& newRenderer,
                                      const std::shared_ptr<TavLumoCore::GenericOutputImage>& image,
                                      const std::shared_ptr<TavLumoCore::GenericRenderProgressCallback>& newProgress,
                                      const std::shared_ptr<TavLumoCore::GenericRegionDoneCallback>& regionDone) {
  if (!newRenderer) return;
  renderer = newRenderer;
  progress = newProgress ? newProgress : std::make_shared<TavLumoCore::GenericRenderProgressCallback>();
  std::shared_ptr<TavLumoCore::GenericOutputImage> output =
      image ? image : std::make_shared<TavLumoCore::GenericOutputImage>();
  output->setImage(picture.get(), repaints.get());
  boundImages.erase(std::remove_if(boundImages.begin(), boundImages.end(),
                                   [&](const std::weak_ptr<TavLumoCore::GenericOutputImage>& bound) {
                                     return bound.expired() || bound.lock() == output;
                                   }),
                    boundImages.end());
  boundImages.push_back(output);
  // What the panel shows while the preview runs: the picture as it is now,
  // then each region the render reports finished.
  if (picture) shown = picture->GetImage().Copy();
  renderer->setOutput(output, regionDone, progress);
  // A preview that did not start never ends: it is done at once, so that
  // stopping it does not wait for it.
  if (!renderer->startRender()) progress->setDone(1);
}

PreviewStop GenericRenderWindow::stopRender(std::chrono::milliseconds timeout) {
  return TavLumoCore::stopAndWait(progress.get(), timeout);
}

bool GenericRenderWindow::isRendering() const { return progress && !progress->isDone(); }

void GenericRenderWindow::showRegion(const wxRect& area) {
  if (picture && shown.IsOk() && isRendering()) {
    const wxImage& source = picture->GetImage();
    const wxRect inside = area.Intersect(wxRect(shown.GetSize()));
    // The render thread wrote the region before it asked for this repaint.
    for (int y = inside.GetTop(); y <= inside.GetBottom(); ++y) {
      const size_t offset = (size_t(y) * size_t(shown.GetWidth()) + size_t(inside.GetLeft())) * 3;
      std::memcpy(shown.GetData() + offset, source.GetData() + offset, size_t(inside.GetWidth()) * 3);
    }
  }
  RefreshRect(area, false);
}

void GenericRenderWindow::OnPaint(wxPaintEvent&) {
  wxBufferedPaintDC dc(this);
  if (picture && picture->GetImage().IsOk()) {
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    // While a preview runs its threads write into the picture: the panel then
    // paints its copy of the finished regions.
    const bool running = isRendering() && shown.IsOk();
    dc.DrawBitmap(wxBitmap(running ? shown : picture->GetImage()), 0, 0);
  } else {
    dc.SetBackground(*wxBLACK_BRUSH);
    dc.Clear();
  }
}
