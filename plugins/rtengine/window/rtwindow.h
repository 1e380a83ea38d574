// The engine's own window: the progressive image centred on grey with a
// statistics line, keys and mouse drags that move the view and change the
// display and render settings, and a close that asks the render to stop.
// Every hook runs on the GUI thread; the refresh thread only asks for
// repaints (invalidate).
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "lumo/types.h"
#include "lumowx/genwnd.h"
#include "rtengine/rtwindowlink.h"

namespace LmUtils {

// The navigation values, kept across frames.
extern float navigationSpeed;     // multiplies every key step; 1
extern int navigationMode;        // 1 turns the view about the eye; 0
extern QG_GUI::Point lastMouse;   // client position at the last drag step

class RTWindow : public QG_GUI::GenWnd, public RTWindowHandle {
 public:
  RTWindow(const RTWindowLink *link, ProgressCallback *progress, RTRenderer *renderer);
  ~RTWindow() override;

  // Creates the native window for the image (title "RTWindow", the image
  // size plus the frame's margins), shows it and gives it 100 ms to
  // appear. False when no window was made.
  bool open(GUIHandler *handler) override;
  // RTImageView (the refresh thread).
  void invalidate() override;
  // Forgets the image on the GUI thread (a paint still queued draws
  // nothing), then destroys and frees the window.
  void close() override;

  int OnCloseQuery() override;
  int OnMouseMove(int x, int y, int control, int shift) override;
  int OnLButtonDown(int x, int y, int control, int shift) override;
  int OnLButtonUp(int x, int y, int control, int shift) override;
  int OnMButtonDown(int x, int y, int control, int shift) override;
  int OnMButtonUp(int x, int y, int control, int shift) override;
  int OnRButtonDown(int x, int y, int control, int shift) override;
  int OnRButtonUp(int x, int y, int control, int shift) override;
  int OnKeyDown(int key) override;
  int OnPaint(QG_GUI::PaintStruct *paint) override;

  // Moves eye and target by a·0.01 left, b·0.01 up and c·0.01 forward.
  void moveView(float a, float b, float c);
  // The orbit of a drag of (dx, dy) pixels (0.2 degrees a pixel).
  void rotateView(int dx, int dy);
  // The preview's block size for n samples: 0 the full image, else 2 or 4.
  int previewBlockSize(int n) const;
  // The statistics line; updates the renderer's ray rate.
  void statisticsLine(char *text, int size);
  // The statistics line as drawn in a client area `width` pixels wide: in
  // one line where it fits, else broken after its "; " separators into
  // lines that fit (a part wider than the window alone on its line).
  static std::vector<std::string> statisticsRows(const std::string &line, int width,
                                                 const std::function<int(const std::string &)> &textWidth);

  const RTWindowLink *link;
  ProgressCallback *progress;
  RTImageBuffer *image = nullptr;
  int rightDown = 0;
  int leftDown = 0;
  int middleDown = 0;
  RTRenderer *renderer;
};

// v turned by `angle` radians about `axis`.
Vector rotateVector(const Vector &v, const Vector &axis, double angle);

}  // namespace LmUtils
