// The preview panel of the material and texture editors: it holds the
// preview picture, binds a preview renderer (GenericRenderer) to it, paints
// it and saves it.
//
// A preview renders on a thread of the host subclass; its image output
// writes pixels straight into the panel's picture and asks for repaints from
// the core's render threads. The requests are queued to the UI thread
// (CallAfter): the panel is only ever painted there, and a render thread
// never waits for it. While a preview runs the panel paints a copy of the
// picture that takes in each region once its repaint arrives; otherwise it
// paints the picture itself.
#pragma once

#include <wx/image.h>
#include <wx/panel.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/preview/genericrenderer.h"
#include "core/preview/previewimage.h"

// The preview picture in the toolkit's image: packed RGB rows, as the
// image output writes them.
class wxPreviewPicture : public TavLumoCore::PreviewPicture {
 public:
  // A black picture; a size below 1 gives a picture without pixels.
  wxPreviewPicture(int width, int height);
  int getWidth() const override;
  int getHeight() const override;
  unsigned char* getData() override;
  // Writes the image under the path as given, in the toolkit's image type
  // `type` (a wxBitmapType whose handler is installed), through a temporary
  // file renamed over the target: a failed save leaves an older file as it
  // was. False when it cannot be written.
  bool save(const std::wstring& path, int type) override;

  wxImage& GetImage() { return image; }
  const wxImage& GetImage() const { return image; }

 private:
  wxImage image;
};

class GenericRenderWindow : public wxPanel {
 public:
  // No panel yet (the toolkit's two-step creation); create makes it.
  GenericRenderWindow();
  GenericRenderWindow(wxWindow* parent, const wxSize& size, wxWindowID id = wxID_ANY,
                      const wxPoint& pos = wxDefaultPosition, const wxString& name = "GenericRenderWindow");
  GenericRenderWindow(const GenericRenderWindow&) = delete;
  GenericRenderWindow& operator=(const GenericRenderWindow&) = delete;
  // Stops a preview that still runs (within the stop bound) before the
  // picture goes; a preview that does not stop keeps its picture, which is
  // then never freed. Releases the renderer and the progress callback.
  ~GenericRenderWindow() override;

  // Makes the panel and a black picture of the size; false when the panel
  // cannot be made.
  bool create(wxWindow* parent, const wxSize& size, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
              const wxString& name = "GenericRenderWindow");

  // ---- Operations added after the toolkit's, in this order

  // False without a picture; otherwise the picture saved in the type under
  // the path whose name part has every character that file names may not
  // contain replaced by '_'.
  virtual bool saveImage(const std::wstring& path, wxBitmapType type);
  // Without a renderer nothing happens. Otherwise keeps the renderer and the
  // progress callback (a new one when none is given), binds the output image
  // (a new one when none is given) to the picture and to this panel's
  // repaints, hands image, region-done callback and progress callback to the
  // renderer's setOutput and starts it. A preview still running is not
  // stopped (stopRender does that).
  virtual void setRenderer(const std::shared_ptr<TavLumoCore::GenericRenderer>& newRenderer,
                           const std::shared_ptr<TavLumoCore::GenericOutputImage>& image = nullptr,
                           const std::shared_ptr<TavLumoCore::GenericRenderProgressCallback>& newProgress = nullptr,
                           const std::shared_ptr<TavLumoCore::GenericRegionDoneCallback>& regionDone = nullptr);
  // Stops the bound preview when it runs: sets its abort flag and waits for
  // it to end, at most `timeout`, without pumping messages. NotRunning at
  // once without a preview or when it is done; TimedOut (also reported on the
  // debug output) when it did not end in time.
  virtual TavLumoCore::PreviewStop stopRender(
      std::chrono::milliseconds timeout = TavLumoCore::kPreviewStopTimeout);

  // The picture (null before create).
  wxPreviewPicture* getPicture() const { return picture.get(); }
  const std::shared_ptr<TavLumoCore::GenericRenderer>& getRenderer() const { return renderer; }
  const std::shared_ptr<TavLumoCore::GenericRenderProgressCallback>& getProgress() const { return progress; }

 private:
  class Repaints;

  // True while the bound preview runs.
  bool isRendering() const;
  // On the UI thread, for a region the render reports finished: copies it
  // into the shown picture and repaints it.
  void showRegion(const wxRect& area);
  void OnPaint(wxPaintEvent& event);

  std::unique_ptr<wxPreviewPicture> picture;
  std::shared_ptr<TavLumoCore::GenericRenderer> renderer;
  std::shared_ptr<TavLumoCore::GenericRenderProgressCallback> progress;
  // The render threads' repaint target (made with the picture) and the
  // images bound to it, unbound when the panel goes.
  std::unique_ptr<Repaints> repaints;
  std::vector<std::weak_ptr<TavLumoCore::GenericOutputImage>> boundImages;
  // What is painted while a preview runs (UI thread only): the picture as
  // the preview started, with each finished region copied in when its
  // repaint arrives, so that painting never reads pixels being written.
  wxImage shown;

  wxDECLARE_DYNAMIC_CLASS(GenericRenderWindow);
  wxDECLARE_EVENT_TABLE();
};
