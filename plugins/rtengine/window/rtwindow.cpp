/*
 * Turns key presses and mouse drags into changes of the view, exposure, refresh interval and
 * bounce limit, and paints the progressive image. The view and display values are reached through
 * the link's shared objects; a change of the view or the bounce limit also asks the image for a
 * restart. A paint shows either the finished display image with statistics or, while samples are
 * few, a blocky preview averaged from the accumulators. The image must be set before open, which
 * takes the window's size from it, and close clears it before the window is destroyed.
 */
#include "rtwindow.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "lumo/progress.h"
#include "rtengine/rtrenderer.h"

namespace LmUtils {

float navigationSpeed = 1.0f;
int navigationMode = 0;
QG_GUI::Point lastMouse = {0, 0};

namespace {

struct Quat {
  double w, x, y, z;
};

// The Hamilton product, in which order matters: used as q·v·q⁻¹, mul(a, b) stands for the turn b
// followed by the turn a.
Quat mul(const Quat &a, const Quat &b) {
  return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
          a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

// A vector shorter than 1e-6 comes back as it is, which avoids a division by zero. In moveView an
// eye lying on the target thus gives almost no forward or sideways step, while the step along up
// still works.
Vector normalizedIfLong(const Vector &v) {
  const float l = v.length();
  return l >= 1e-6f ? v / l : v;
}

// A pitch turns about D × up, which has no direction when the eye lies on
// the target or looks along up: the view then keeps its pitch (a turn about
// a zero axis would make the view, and so the image, undefined).
bool pitchable(const Vector &d, const Vector &up) { return cross(d, up).length() >= 1e-6f; }

// One pixel of drag turns the view by 0.2 degrees.
long double dragAngle(int pixels) { return (long double)pixels * 0.2f * 3.1415927f / 180.0f; }

}  // namespace

// Computes q·v·q⁻¹ with a quaternion of half the angle. The axis need not have unit length, since
// s divides by it. The turn is right-handed: (1, 0, 0) turned by π/2 about (0, 0, 1) gives (0, 1,
// 0).
Vector rotateVector(const Vector &v, const Vector &axis, double angle) {
  const double len = std::sqrt((double)axis.x * axis.x + (double)axis.y * axis.y + (double)axis.z * axis.z);
  const double s = len > 0 ? std::sin(angle / 2) / len : 0.0;
  const Quat q = {std::cos(angle / 2), axis.x * s, axis.y * s, axis.z * s};
  // Dividing the conjugate by the squared norm gives the true inverse even when rounding leaves q
  // slightly off unit length, so v keeps its length.
  const double n = q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z;
  const Quat inv = {q.w / n, -q.x / n, -q.y / n, -q.z / n};
  const Quat r = mul(mul(q, {0, v.x, v.y, v.z}), inv);
  return Vector((float)r.x, (float)r.y, (float)r.z);
}

RTWindow::RTWindow(const RTWindowLink *link, ProgressCallback *progress, RTRenderer *renderer)
    : link(link), progress(progress), renderer(renderer) {}

RTWindow::~RTWindow() { image = nullptr; }

bool RTWindow::open(GUIHandler *guiHandler) {
  // The window's size comes from the image, so without one there is nothing to create. A nonzero
  // result of Create counts as failure.
  if (!image || !guiHandler) return false;
  if (Create(guiHandler, nullptr, "RTWindow", 0x1A05, 0, 0, -1, -1, image->width() + 30, image->height() + 80, -1,
             -1) != 0)
    return false;
  SetBackgroundColor(-1);
  Show(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return true;
}

void RTWindow::invalidate() {
  InvalidateRect(nullptr, 1);
  Redraw(nullptr);
}

void RTWindow::close() {
  struct Forget : ExecuteCallback {
    RTWindow *window;
    explicit Forget(RTWindow *w) : window(w) {}
    void execute() override { window->image = nullptr; }
  } forget(this);
  // forget lives on this stack frame, so the callback must be finished with before close returns.
  // Without a handler, or when execute reports failure, the image is cleared on the calling thread
  // instead.
  if (!handler || !handler->execute(&forget, 1)) image = nullptr;
  // The object is freed here, so no member may be touched afterwards.
  DestroyAndDelete();
}

int RTWindow::OnCloseQuery() {
  // Only asks the render to abort; the window itself stays until close is called.
  if (progress) progress->setAborted(1);
  return 0;
}

int RTWindow::OnLButtonDown(int x, int y, int, int) {
  // The press becomes the base of the first drag step; otherwise that step would be measured from
  // where the last drag ended. The three buttons share this one point.
  lastMouse = {x, y};
  leftDown = 1;
  return -1;
}
int RTWindow::OnLButtonUp(int, int, int, int) {
  leftDown = 0;
  return -1;
}
int RTWindow::OnMButtonDown(int x, int y, int, int) {
  lastMouse = {x, y};
  middleDown = 1;
  return -1;
}
int RTWindow::OnMButtonUp(int, int, int, int) {
  middleDown = 0;
  return -1;
}
int RTWindow::OnRButtonDown(int x, int y, int, int) {
  lastMouse = {x, y};
  rightDown = 1;
  return -1;
}
int RTWindow::OnRButtonUp(int, int, int, int) {
  rightDown = 0;
  return -1;
}

// Eye and target get the same delta, so the viewing direction and distance stay as they are.
// Forward and right are unit vectors, but up is used as stored, so its length scales vertical
// steps. With c = 60 the view moves 0.6 units forward.
void RTWindow::moveView(float a, float b, float c) {
  const Vector eye = link->viewEye->load(), target = link->viewTarget->load(), up = link->viewUp->load();
  const Vector f = normalizedIfLong(target - eye);
  const Vector r = normalizedIfLong(cross(f, up));
  const Vector delta = f * (0.01f * c) - r * (0.01f * a) + up * (0.01f * b);
  link->viewEye->store(eye + delta);
  link->viewTarget->store(target + delta);
  if (image) image->requestRestart();
}

void RTWindow::rotateView(int dx, int dy) {
  const Vector eye = link->viewEye->load(), target = link->viewTarget->load(), up = link->viewUp->load();
  if (navigationMode == 1) {
    // About the eye.
    Vector d = target - eye;
    // The turn about up comes first, because the pitch axis is then taken from the turned d.
    if (dx != 0) d = rotateVector(d, up, (double)-dragAngle(dx));
    if (dy != 0 && pitchable(d, up)) d = rotateVector(d, normalize(cross(d, up)), (double)-dragAngle(dy));
    link->viewTarget->store(eye + d);
  } else {
    Vector d = eye - target;
    if (dx != 0) d = rotateVector(d, up, (double)-dragAngle(dx));
    // Here d runs from target to eye, so cross(d, up) points the opposite way from the branch
    // above. The opposite sign of the angle makes up for that, and the view tilts in the same
    // sense in both modes.
    if (dy != 0 && pitchable(d, up)) d = rotateVector(d, normalize(cross(d, up)), (double)dragAngle(dy));
    link->viewEye->store(target + d);
  }
  if (image) image->requestRestart();
}

int RTWindow::OnMouseMove(int x, int y, int, int) {
  if (!leftDown && !rightDown && !middleDown) return -1;
  const int dx = x - lastMouse.x, dy = y - lastMouse.y;
  if (leftDown) rotateView(dx, dy);
  if (rightDown) {
    const Vector target = link->viewTarget->load();
    Vector v = link->viewEye->load() - target;
    // Scales the eye's distance from the target and keeps its direction. Ten pixels right or down
    // give 0.99^-10, about 1.106 times the distance; ten pixels left or up give about 0.904. The
    // eye is loaded afresh above, so a left-button turn from the same event is kept.
    if (std::abs(dx) + std::abs(dy) > 0) v = v * (float)std::pow((double)0.99f, (double)-(dx + dy));
    link->viewEye->store(target + v);
    if (image) image->requestRestart();
  }
  // A positive first argument moves the view left and a positive second one moves it up, so the
  // scene follows the pointer.
  if (middleDown) moveView((float)dx, (float)dy, 0.0f);

  // Keep the pointer on the screen: past an edge it comes back at the other.
  QG_GUI::Point p = {x, y};
  ClientToScreen(p);
  const int w = QG_GUI::GetSystemMetric(0), h = QG_GUI::GetSystemMetric(1);
  // Works on a copy, so p stays in screen coordinates for the tests that follow; in a corner both
  // x and y may wrap.
  auto place = [this](const QG_GUI::Point &screen) {
    QG_GUI::Point c = screen;
    ScreenToClient(c);
    SetCursorPos(c);
  };
  // The tests are strict and the landing points are exactly 5 and w - 5, so a wrapped pointer
  // doesn't trigger the opposite edge. On a screen 1920 wide, x = 1917 goes to 5.
  if (p.x > w - 5) {
    p.x = 5;
    place(p);
  }
  if (p.y > h - 5) {
    p.y = 5;
    place(p);
  }
  if (p.x < 5) {
    p.x = w - 5;
    place(p);
  }
  if (p.y < 5) {
    p.y = h - 5;
    place(p);
  }
  ScreenToClient(p);
  // Stores the wrapped position, not the event's x and y, so the jump across the screen doesn't
  // count as drag in the next step.
  lastMouse = p;
  return -1;
}

int RTWindow::OnKeyDown(int key) {
  if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
  const float s = navigationSpeed;
  switch (key) {
    case 'A':
      moveView(60 * s, 0, 0);
      break;
    case 'D':
      moveView(-60 * s, 0, 0);
      break;
    case 'W':
      moveView(0, 0, 60 * s);
      break;
    case 'S':
      moveView(0, 0, -60 * s);
      break;
    case ' ':
      moveView(0, 60 * s, 0);
      break;
    case 'B':
      moveView(0, -60 * s, 0);
      break;
    case 'F':
      navigationSpeed *= 2.0f;
      break;
    case 'R':
      navigationSpeed *= 0.5f;
      break;
    case '[':
    case '{':
      // Exposure is a display value, applied to averages already gathered (see the preview in
      // OnPaint), so no restart is asked for.
      link->displayExposure->store(link->displayExposure->load() / 1.25f);
      break;
    case ']':
    case '}':
      link->displayExposure->store(link->displayExposure->load() * 1.25f);
      break;
    case ',':
    case '<':
      // The check keeps the bounce limit from falling below 0.
      if (renderer && renderer->maxBounces.load() > 0) {
        renderer->maxBounces.fetch_sub(1);
        if (image) image->requestRestart();
      }
      break;
    case '.':
    case '>':
      if (renderer) {
        renderer->maxBounces.fetch_add(1);
        if (image) image->requestRestart();
      }
      break;
    case '9':
    case '(': {
      const int v = 2 * link->refreshInterval->load() / 3;
      // The floor of 10 also keeps the '0' key working: in integer arithmetic 3 * 1 / 2 is 1
      // again, while 10 grows to 15 and then 22. Going down, 100 becomes 66, and 12 becomes 10
      // rather than 8.
      link->refreshInterval->store(v < 10 ? 10 : v);
      break;
    }
    case '0':
    case ')':
      link->refreshInterval->store(3 * link->refreshInterval->load() / 2);
      break;
    case 'O':
      link->coarsePreview->store(link->coarsePreview->load() ? 0 : 1);
      break;
    default:
      break;
  }
  return -1;
}

// The limits are averages of 2 and 4 samples a pixel. For 100 × 100 pixels, up to 20000 samples
// give blocks of 4, up to 40000 blocks of 2, and more the full image. The product is taken in long
// long so that it can't overflow int.
int RTWindow::previewBlockSize(int n) const {
  if (!image) return 0;
  const long long pixels = (long long)image->width() * image->height();
  if (link->coarsePreview->load() == 0 || n > 4 * pixels) return 0;
  return n > 2 * pixels ? 2 : 4;
}

void RTWindow::statisticsLine(char *text, int size) {
  const int w = image ? image->width() : 1, h = image ? image->height() : 1;
  const float paths = image ? image->pathsPerSecond() : 0.0f;
  int bounces = 0;
  double raysPerSecond = 0;
  if (renderer) {
    CriticalSectionLock guard(renderer->statsLock);
    // The first call only starts the timer, as there is no earlier count to compare with. Later
    // calls renew the rate once more than a second has passed, and paints in between show the
    // stored one.
    if (!renderer->statsStarted) {
      std::this_thread::yield();
      link->restartTimer(renderer);
      renderer->statsStarted = 1;
    } else {
      const double elapsed = link->elapsedMicroseconds(renderer);
      const double t = (elapsed - renderer->statsLastTime) * 1e-6;
      if (t > 1.0) {
        const uint64_t rays = link->raysTraced(renderer);
        // For example, 3,000,000 new rays in 1.5 s give 2,000,000 a second, shown as 2000.00
        // Krays/sec.
        renderer->statsRaysPerSecond = (double)(uint64_t)(rays - renderer->statsLastRays) / t;
        renderer->statsLastTime = link->elapsedMicroseconds(renderer);
        renderer->statsLastRays = link->raysTraced(renderer);
      }
    }
    raysPerSecond = renderer->statsRaysPerSecond;
    bounces = renderer->maxBounces.load();
  }
  // FPS is paths per second divided by the pixel count: 1,000,000 paths on 500 × 400 pixels show
  // as 5.00. Without an image both sides count as 1, which avoids a division by zero.
  std::snprintf(text, (size_t)size, "FPS: %5.2f; bounces: %i; Kpaths/sec: %7.2f; Krays/sec: %7.2f",
                (double)paths / ((double)w * h), bounces, (double)paths / 1000.0, raysPerSecond / 1000.0);
}

std::vector<std::string> RTWindow::statisticsRows(const std::string &line, int width,
                                                  const std::function<int(const std::string &)> &textWidth) {
  if (textWidth(line) <= width) return {line};
  std::vector<std::string> parts;
  for (size_t start = 0; start < line.size();) {
    const size_t end = line.find("; ", start);
    parts.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  std::vector<std::string> rows;
  // Fills rows greedily, measuring each joined candidate as a whole. With room for six equally
  // wide characters, "aa; bb; cc" becomes "aa; bb" and "cc"; the separator at a break is dropped.
  for (const std::string &part : parts) {
    if (!rows.empty() && textWidth(rows.back() + "; " + part) <= width)
      rows.back() += "; " + part;
    else
      rows.push_back(part);
  }
  return rows;
}

int RTWindow::OnPaint(QG_GUI::PaintStruct *paint) {
  if (!image || !paint) return -1;
  const int w = image->width(), h = image->height();
  int cw = 0, ch = 0;
  GetClientSize(cw, ch);
  const int ox = (cw - w) / 2, oy = (ch - h) / 2;

  paint->SetBrushColor(0x808080);
  paint->SetPen(0x808080, 0);
  auto margin = [paint](int l, int t, int r, int b) {
    // When the image is larger than the client area, ox or oy is negative and the margin there
    // would be inside out, so it is skipped.
    if (r >= l && b >= t) paint->FillRect(l, t, r, b);
  };
  margin(0, 0, cw, oy);
  margin(0, oy + h, cw, ch);
  margin(0, oy, ox, oy + h);
  margin(ox + w, oy, cw, oy + h);

  const int n = link->epochSampleCount(image);
  const int block = previewBlockSize(n);
  if (block == 0) {
    if (const uint8_t *rgb = image->displayImage()) paint->DrawImage(ox, oy, w, h, rgb);
    char text[160];
    statisticsLine(text, (int)sizeof text);
    paint->SetFont(13, 0, 0, 0, nullptr);
    // A narrow image makes a narrow window: the line goes on below rather
    // than past the window's edge.
    int lineHeight = 0;
    // Measuring also records the greatest text height. statisticsRows measures the whole line
    // first, so lineHeight is set before the first row is drawn.
    const auto textWidth = [paint, &lineHeight](const std::string &part) {
      int width = 0, height = 0;
      paint->GetTextExtent(part.c_str(), &width, &height);
      lineHeight = height > lineHeight ? height : lineHeight;
      return width;
    };
    int y = 5;
    for (const std::string &row : statisticsRows(text, cw - 10, textWidth)) {
      paint->DrawText(5, y, row.c_str(), 0, nullptr);
      y += lineHeight;
    }
    return -1;
  }

  const float exposure = link->displayExposure->load();
  uint8_t *preview = nullptr;
  {
    CriticalSectionLock guard(image->lock);
    preview = image->previewImage();
    const PixelAccumulator *acc = image->accumulators();
    if (preview && acc) {
      for (int by = 0; by < h; by += block) {
        for (int bx = 0; bx < w; bx += block) {
          // Blocks at the right and bottom edges are cut to the image, and k counts only the
          // pixels left: at w = 10 and block = 4 the last block is 2 wide.
          const int ex = bx + block < w ? bx + block : w, ey = by + block < h ? by + block : h;
          const int k = (ex - bx) * (ey - by);
          double m[3] = {0, 0, 0};
          for (int y = by; y < ey; ++y)
            for (int x = bx; x < ex; ++x) {
              const PixelAccumulator &a = acc[(size_t)y * w + x];
              // Skips the division by a zero count. The other pixels add their own mean, so one
              // with many samples weighs no more than its neighbours.
              if (a.sampleCount == 0) continue;
              m[0] += a.sumRed / a.sampleCount;
              m[1] += a.sumGreen / a.sampleCount;
              m[2] += a.sumBlue / a.sampleCount;
            }
          uint8_t bytes[3];
          for (int c = 0; c < 3; ++c) {
            const double v = m[c] / k * exposure;
            // A tone curve that sends 0 to 0 and 1 to 256 · 1.5625 / 2 = 200; brighter values run
            // into the clamp at 255.
            double t = 256.0 * v * (0.5625 * v + 1.0) / (v + 1.0);
            if (t > 255.0) t = 255.0;
            // Written as a negated test so that NaN, for which each comparison is false, also
            // becomes 0 before the conversion to a byte.
            if (!(t > 0.0)) t = 0.0;
            bytes[c] = (uint8_t)std::floor(t);
          }
          for (int y = by; y < ey; ++y)
            for (int x = bx; x < ex; ++x) {
              uint8_t *p = preview + ((size_t)y * w + x) * 3;
              p[0] = bytes[0];
              p[1] = bytes[1];
              p[2] = bytes[2];
            }
        }
      }
    }
  }
  if (preview) paint->DrawImage(ox, oy, w, h, preview);
  return -1;
}

}  // namespace LmUtils

// The window library's entry (lumo_RTEngineWindow.so).
extern "C" __attribute__((visibility("default"))) LmUtils::RTWindowHandle *lumoRTWindowNew(
    const LmUtils::RTWindowLink *link, LmUtils::ProgressCallback *progress, LmUtils::RTRenderer *renderer,
    LmUtils::RTImageBuffer *image) {
  // Only link and image are required; progress and renderer may be null and are tested where they
  // are used. The window is made with new because close ends by freeing it, so the caller must not
  // delete it after that.
  if (!link || !image) return nullptr;
  auto *window = new LmUtils::RTWindow(link, progress, renderer);
  window->image = image;
  return window;
}
