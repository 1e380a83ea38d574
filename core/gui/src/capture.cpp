#include "coregui/capture.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/toplevel.h>

#include <wx/app.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "win32/atomicfile.h"

wxImage wxCaptureWindow(wxWindow* window) {
  if (!window || !window->IsShownOnScreen()) return wxImage();
  window->Update();
  // The client area, also of a top-level window: a window DC of a frame
  // starts below its menu bar and inside its decorations, so its outer size
  // would add a strip of what lies below the window.
  const wxSize size = window->GetClientSize();
  if (size.x <= 0 || size.y <= 0) return wxImage();
  wxBitmap bitmap(size.x, size.y, 24);
  bool ok;
  {
    wxMemoryDC memory(bitmap);
    wxClientDC source(window);
    ok = memory.Blit(0, 0, size.x, size.y, &source, 0, 0);
    memory.SelectObject(wxNullBitmap);
  }
  return ok ? bitmap.ConvertToImage() : wxImage();
}

bool wxIsImageBlank(const wxImage& image) {
  if (!image.IsOk()) return true;
  const unsigned char* p = image.GetData();
  const size_t n = size_t(image.GetWidth()) * size_t(image.GetHeight());
  for (size_t i = 1; i < n; ++i)
    if (p[3 * i] != p[0] || p[3 * i + 1] != p[1] || p[3 * i + 2] != p[2]) return false;
  return true;
}

namespace {

bool SameImage(const wxImage& a, const wxImage& b) {
  return a.IsOk() && b.IsOk() && a.GetWidth() == b.GetWidth() && a.GetHeight() == b.GetHeight() &&
         std::memcmp(a.GetData(), b.GetData(), size_t(a.GetWidth()) * size_t(a.GetHeight()) * 3) == 0;
}

}  // namespace

wxImage wxCaptureWindowWhenPainted(wxWindow* window, int timeoutMs) {
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::milliseconds(timeoutMs);
  // A window just shown draws its children one after the other: read it
  // until two reads in a row agree (a window that keeps changing, a live
  // render, is taken as it is after a short while).
  wxImage last;
  std::chrono::steady_clock::time_point painted{};
  for (;;) {
    if (wxTheApp) wxTheApp->Yield(true);
    wxImage image = wxCaptureWindow(window);
    const auto now = std::chrono::steady_clock::now();
    if (image.IsOk() && !wxIsImageBlank(image)) {
      if (SameImage(image, last)) return image;
      if (painted == std::chrono::steady_clock::time_point{}) painted = now;
      if (now - painted > std::chrono::milliseconds(1000)) return image;
    }
    if (now >= end) return image;
    last = image;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

bool wxSaveWindowPng(wxWindow* window, const std::string& path, std::string& error, int timeoutMs) {
  wxImage image = wxCaptureWindowWhenPainted(window, timeoutMs);
  if (!image.IsOk()) {
    error = "the window could not be read from the display";
    return false;
  }
  if (wxIsImageBlank(image)) {
    error = "the window's image is blank";
    return false;
  }
  std::error_code ec;
  std::filesystem::path p(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  // Written to a temporary file beside the target and renamed over it, so a
  // failed write leaves an older image as it was.
  Win32::AtomicFile file;
  const bool saved = file.create(path) == 0 && file.closeFile() == 0 &&
                     image.SaveFile(wxString::FromUTF8(file.tempPath().c_str()), wxBITMAP_TYPE_PNG) &&
                     file.commit() == 0;
  if (!saved) {
    error = "the image could not be written to " + path;
    return false;
  }
  return true;
}
