// Measured tables for the tests: the tile layout of the plug-in, written as
// OpenEXR files by the SDK's writer or answered analytically by a bitmap
// object, and the reference BRDF (a Lambert term rho / pi plus a half-vector
// lobe k (n + 2) / (2 pi) cos^n(theta_h), reciprocal and isotropic).
#pragma once
#include <unistd.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "../../../../sdk/tests/image_testsource.h"
#include "lumo/bitmapbuffer.h"
#include "sdk/imageencoders.h"

namespace MeasuredTest {

using namespace LmUtils;

constexpr double kPi = 3.14159265358979323846;

struct Layout {
  int thetaH, phiD, thetaD, phiH;  // pixels of a tile (theta_h x phi_d), tiles (theta_d x phi_h)
  int width() const { return thetaH * thetaD; }
  int height() const { return phiD * phiH; }
};

// The value of a table node: th and pd are the normalised angles of the
// pixel centre, iD and iH the tile.
using NodeValue = std::function<Color(double th, int iD, double pd, int iH)>;

// Writes the table as 32-bit float OpenEXR; rows run from the bitmap's top,
// table y from its bottom.
inline bool writeTable(const std::string &path, const Layout &t, const NodeValue &f) {
  ImageTest::TestPixelSource src(t.width(), t.height());
  const int ch = src.addChannel("RGB color", PIXEL_CHANNEL_COLOR_ELEMENT, [&](int x, int row, int k) {
    if (k == 3) return 1.0f;
    const int y = t.height() - 1 - row;
    const int iD = x / t.thetaH, iH = y / t.phiD;
    const double th = (x % t.thetaH + 0.5) / t.thetaH, pd = (y % t.phiD + 0.5) / t.phiD;
    return f(th, iD, pd, iH)[k];
  });
  setExrBitsPerChannel(32);
  return writeEXR(path.c_str(), &src, ch, -1) == IMGERR_NONE;
}

// The reference BRDF at theta_h (radians).
struct ReferenceBrdf {
  double rho = 0.5, k = 0.0, n = 20.0;
  double operator()(double thetaH) const {
    return rho / kPi + k * (n + 2.0) / (2.0 * kPi) * std::pow(std::max(0.0, std::cos(thetaH)), n);
  }
  NodeValue node() const {
    const ReferenceBrdf b = *this;
    return [b](double th, int, double, int) { return Color(float(b(th * kPi / 2))); };
  }
};

// A bitmap that answers f at continuous positions of a layout (th and pd
// from the position inside the tile), without interpolation between pixels.
class AnalyticBitmap : public BitmapBufferInterface {
 public:
  AnalyticBitmap(const Layout &t, NodeValue f) : t_(t), f_(std::move(f)) {}
  PluginBase *getPlugin() override { return nullptr; }
  void getSize(int &w, int &h) override {
    w = t_.width();
    h = t_.height();
  }
  AColor &getColor(AColor &result, const float *uv, int) override {
    const double x = double(uv[0]) * t_.width(), y = double(uv[1]) * t_.height();
    const int iD = std::min(t_.thetaD - 1, std::max(0, int(x / t_.thetaH)));
    const int iH = std::min(t_.phiH - 1, std::max(0, int(y / t_.phiD)));
    result = AColor(f_((x - iD * t_.thetaH) / t_.thetaH, iD, (y - iH * t_.phiD) / t_.phiD, iH), 1.0f);
    return result;
  }
  AColor &getFilteredColor(AColor &result, const float *uv, const float *, int tile) override {
    return getColor(result, uv, tile);
  }
  void getColorBounds(AColor &lower, AColor &upper) override {
    lower = AColor(0, 0, 0, 1);
    upper = AColor(1, 1, 1, 1);
  }

 private:
  Layout t_;
  NodeValue f_;
};

struct TempDir {
  std::string path;
  std::vector<std::string> files;
  TempDir() {
    char tmpl[] = "/tmp/lumo_measured_XXXXXX";
    char *d = mkdtemp(tmpl);
    path = d ? d : "/tmp";
  }
  ~TempDir() {
    for (const auto &f : files) std::remove(f.c_str());
    rmdir(path.c_str());
  }
  std::string file(const char *name) {
    files.push_back(path + "/" + name);
    return files.back();
  }
};

// The directional albedo of the reference BRDF for a view at theta_v:
// the integral of f cos(theta_l) over the upper hemisphere, by the midpoint
// rule in (cos theta_l, phi_l).
inline double referenceAlbedo(const ReferenceBrdf &b, double thetaV, int steps = 400) {
  const double sv = std::sin(thetaV), cv = std::cos(thetaV);
  double sum = 0.0;
  for (int i = 0; i < steps; ++i) {
    const double cl = (i + 0.5) / steps, sl = std::sqrt(1.0 - cl * cl);
    for (int j = 0; j < 2 * steps; ++j) {
      const double phi = (j + 0.5) / (2 * steps) * 2 * kPi;
      const double hx = sl * std::cos(phi) + sv, hy = sl * std::sin(phi), hz = cl + cv;
      const double th = std::acos(hz / std::sqrt(hx * hx + hy * hy + hz * hz));
      sum += b(th) * cl;
    }
  }
  return sum * (1.0 / steps) * (2 * kPi / (2 * steps));
}

}  // namespace MeasuredTest
