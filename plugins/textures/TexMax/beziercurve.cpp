/*
 * Evaluates a chain of cubic Bezier segments as a function from one float input to one float
 * output. At frame start the control points are rebuilt from their lists, the range of the input
 * is queried and a table of evenly spaced samples is filled through solveCurve. Shading calls then
 * read that table with linear interpolation, or go back to solveCurve where the table would not be
 * accurate. Filling the table needs the points, the curve limits and the input range first, so the
 * order inside frameBegin matters.
 */
#include <algorithm>
#include <cmath>

#include "lumo/progress.h"
#include "lumo/renderer.h"
#include "texmaxtypes.h"

namespace LmUtils {

namespace {

// Input ranges wider than this are not sampled.
constexpr float kMaxSampledRange = 1e6f;

}  // namespace

namespace {
// The most samples of the curve's table (256 KB).
constexpr int kMaxBezierPoints = 1 << 16;
}  // namespace

TexBezierCurve::TexBezierCurve(LumoPluginDesc *desc) : LumoPlugin(desc) {
  if (!paramList_) return;
  // The two lists, "points" and "types", have no cached field here; frameBegin reads them by name.
  paramList_->setParamCache("input_float", &input);
  paramList_->setParamCache("num_bezier_points", &num_bezier_points);
  paramList_->setParamCache("use_end_tangents", &use_end_tangents);
}

void TexBezierCurve::addParams(LumoParameterListDesc &d) {
  d.addParamTextureFloat("input_float", kParamSingle, "The input texture");
  d.addParamFloat("points", 0.0f, kParamList,
                  "The control points; 6 floats for each point: 2D coords of the point itself, and 2D coords of the "
                  "left and right tangent.");
  d.addParamInt("types", 0, kParamList, "The type of the control points: 0 - free, 1 - bezier, 2- bezier smooth");
  d.addParamInt("num_bezier_points", 256, kParamSingle,
                "The number of precisely calculated points from bezier curves: default 256, at least 2 and at most "
                "65536 (the table is filled for every frame; more points than that do not show in a float input)");
  d.addParamBool("use_end_tangents", 0, kParamSingle, "true to extrapolate beyound the control points");
}

PluginInterface *TexBezierCurve::getInterface(InterfaceID id) {
  if (sameInterfaceID(id, EXT_TEXTURE_FLOAT)) return static_cast<TextureFloatInterface *>(this);
  return LumoPlugin::getInterface(id);
}

void TexBezierCurve::frameBegin(LumoRenderer *renderer) {
  LumoPluginInterface::frameBegin(renderer);
  const double time = renderer ? renderer->getFrameTime() : 0.0;
  // The lists, element by element (a single value counts as a list of one).
  std::vector<float> floats;
  std::vector<int> types;
  if (LumoPluginParameter *p = paramList_ ? paramList_->getParam("points") : nullptr) {
    const int n = p->getCount(time);
    if (n < 0)
      floats.push_back(p->getFloat(0, time));
    else
      for (int i = 0; i < n; ++i) floats.push_back(p->getFloat(i, time));
  }
  if (LumoPluginParameter *p = paramList_ ? paramList_->getParam("types") : nullptr) {
    const int n = p->getCount(time);
    if (n < 0)
      types.push_back(p->getInt(0, time));
    else
      for (int i = 0; i < n; ++i) types.push_back(p->getInt(i, time));
  }
  // Whole groups of six only; a point without a type is free.
  points_.clear();
  for (size_t i = 0; i + 6 <= floats.size(); i += 6) {
    const size_t k = i / 6;
    points_.push_back(Point{floats[i], floats[i + 1], floats[i + 2], floats[i + 3], floats[i + 4], floats[i + 5],
                            k < types.size() ? types[k] : 0});
  }
  // The limits are the smallest and largest x over the points, whatever their order in the list.
  // solveCurve treats an x at or beyond them as outside the curve.
  curveMin_ = curveMax_ = 0.0f;
  if (!points_.empty()) {
    curveMin_ = curveMax_ = points_[0].x;
    for (const Point &pt : points_) {
      curveMin_ = std::min(curveMin_, pt.x);
      curveMax_ = std::max(curveMax_, pt.x);
    }
  }
  inputLower_ = inputUpper_ = 0.0f;
  // Without an input both bounds stay 0, so each sample is solveCurve(0), the same value
  // getTexFloat then returns.
  if (input) input->getTexFloatBounds(&inputLower_, &inputUpper_);
  // Every sample now: the render threads only read the table.
  const int n = std::min(kMaxBezierPoints, std::max(2, num_bezier_points));
  if (n != num_bezier_points && renderer)
    if (ProgressCallback *log = renderer->getProgressCallback())
      log->logWarning("[TexBezierCurve] \"%s\": num_bezier_points %d is outside 2 .. %d; %d are used\n",
                      getName() ? getName() : "", num_bezier_points, kMaxBezierPoints, n);
  // The clamp to at least 2 samples keeps the divisor n - 1 below from being zero. The table is
  // also filled for ranges too wide for evalCurve to use, since getTexFloatBounds takes its answer
  // from it.
  table_.assign(size_t(n), 0.0f);
  const float range = inputUpper_ - inputLower_;
  for (int i = 0; i < n; ++i) table_[size_t(i)] = solveCurve(inputLower_ + float(i) * range / float(n - 1));
}

void TexBezierCurve::frameEnd(LumoRenderer *) {
  table_.clear();
  // clear() alone keeps the capacity, so this asks for the memory back between frames. With an
  // empty table evalCurve solves the curve directly.
  table_.shrink_to_fit();
}

float TexBezierCurve::getTexFloat(LumoContext &rc) { return evalCurve(input ? input->getTexFloat(rc) : 0.0f); }

void TexBezierCurve::getTexFloatBounds(float *lower, float *upper) {
  float lo = 1e18f, hi = -1e18f;
  for (float v : table_) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  if (lower) *lower = lo;
  if (upper) *upper = hi;
}

// Exact evaluation for one x. No points give the identity, one point a constant, and bisect is
// reached only strictly between the curve limits, with at least two points.
float TexBezierCurve::solveCurve(float x) const {
  const size_t n = points_.size();
  if (n < 1) return x;
  if (n == 1) return points_[0].y;
  const Point &first = points_[0], &last = points_[n - 1];
  if (x <= curveMin_) {
    // Tangents are offsets from their point, so ly / lx is the slope at the first point. With a
    // first point (0, 1) and left tangent (-1, -0.5) the slope is 0.5, and x = -2 gives 1 - 2 *
    // 0.5 = 0. A free point or a vertical tangent holds the end value instead.
    if (use_end_tangents && first.type != 0 && first.lx != 0.0f) return first.y + (x - first.x) * (first.ly / first.lx);
    return first.y;
  }
  if (x >= curveMax_) {
    if (use_end_tangents && last.type != 0 && last.rx != 0.0f) return last.y + (x - last.x) * (last.ry / last.rx);
    return last.y;
  }
  return bisect(x);
}

float TexBezierCurve::evalCurve(float x) const {
  const size_t n = points_.size();
  const int samples = int(table_.size());
  const float range = inputUpper_ - inputLower_;
  // The comparisons are negated so that a NaN input or range also takes the exact path.
  if (n < 2 || samples < 2 || !(x > inputLower_ && x < inputUpper_) || !(range <= kMaxSampledRange) ||
      x <= curveMin_ || x >= curveMax_)
    return solveCurve(x);
  const float step = range / float(samples - 1);
  // With an input range of 0 to 1 and 5 samples, step is 0.25; x = 0.6 gives k = 2 and xk = 0.5,
  // so the result lies 0.4 of the way from sample 2 to sample 3. The clamp below keeps k + 1
  // inside the table when rounding pushes k up.
  int k = int((x - inputLower_) / range * float(samples - 1));
  k = std::max(0, std::min(k, samples - 2));
  const float xk = inputLower_ + float(k) * step;
  // A sample step across an end of the curve would cut its corner there.
  if (xk < curveMin_ || xk + step > curveMax_) return solveCurve(x);
  const float a = table_[size_t(k)], b = table_[size_t(k) + 1];
  return a + (b - a) * (x - xk) / step;
}

// Finds the segment around x in list order, solves x(t) = x for the curve parameter t by halving,
// then evaluates y at that t. The halving relies on x(t) rising along the segment.
float TexBezierCurve::bisect(float x) const {
  const size_t n = points_.size();
  size_t j = 1;
  while (j < n - 1 && points_[j].x < x) ++j;
  const Point &p0 = points_[j - 1], &p1 = points_[j];
  const float b0x = p0.x, b0y = p0.y;
  // The handle of a free point collapses onto the point. Between two free points x(t) and y(t)
  // then ease in the same way, so the segment is a straight line.
  const float b1x = p0.type != 0 ? p0.x + p0.rx : p0.x, b1y = p0.type != 0 ? p0.y + p0.ry : p0.y;
  const float b2x = p1.type != 0 ? p1.x + p1.lx : p1.x, b2y = p1.type != 0 ? p1.y + p1.ly : p1.y;
  const float b3x = p1.x, b3y = p1.y;
  // Power-basis coefficients, so that x(t) = b0x + cx t + bx t^2 + ax t^3 can be evaluated by
  // nested multiplication in the loop.
  const float cx = 3.0f * (b1x - b0x), bx = 3.0f * (b2x - b1x) - cx, ax = b3x - b0x - cx - bx;
  const float cy = 3.0f * (b1y - b0y), by = 3.0f * (b2y - b1y) - cy, ay = b3y - b0y - cy - by;
  float lo = 0.0f, hi = 1.0f, t = 0.5f;
  // The interval starts at width 1 and halves each pass; it falls below 1e-6 after 20 passes, at
  // 2^-20.
  do {
    t = (lo + hi) * 0.5f;
    const float xt = b0x + t * (cx + t * (bx + t * ax));
    if (xt < x)
      lo = t;
    else
      hi = t;
  } while (hi - lo >= 1e-6f);
  return b0y + t * (cy + t * (by + t * ay));
}

}  // namespace LmUtils
