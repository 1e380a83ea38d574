/*
 * Turns three parallel parameter lists into position-sorted knots and interpolates between them.
 * build replaces the whole knot list, so it must finish before any evaluation. The evaluators then
 * only read the knots: segmentEnd picks the segment, the knot helpers fetch the values at its
 * ends, and blend mixes them. The widen methods report the ranges of the knot textures without
 * sampling them.
 */
#include "remapcurve.h"

#include <cmath>
#include <utility>

#include "textures/commontexture.h"

namespace LmUtils {

namespace {

int listCount(LumoPluginParameter *p, double time) { return p ? p->getCount(time) : 0; }

// The blend of the segment from knot a (value va) to knot b (value vb) at x,
// by a's interpolation type.
template <class T>
T blend(const RemapKnot &a, const RemapKnot &b, const T &va, const T &vb, float x) {
  const float p0 = a.position, p1 = b.position;
  // segmentEnd hands over a segment with p0 < x <= p1, so the divisor is positive. With knots at
  // 0.2 and 0.6, x = 0.3 gives w = 0.25, and the linear case mixes 0.25 vb with 0.75 va.
  const float w = (x - p0) / (p1 - p0);
  switch (a.type) {
    case 0:
      // x equal to b's position still belongs to this segment, so vb takes over only beyond it.
      return va;
    case 2:
    case 3: {
      // Eases in and out with zero slope at both knots: w = 0.25 gives s of about 0.146, w = 0.5
      // gives 0.5.
      const float s = float((1.0 - std::cos(double(w) * M_PI)) / 2.0);
      return vb * s + va * (1.0f - s);
    }
    default:
      return vb * w + va * ((p1 - x) / (p1 - p0));
  }
}

float knotFloat(const RemapKnot &k, LumoContext &rc) { return k.floatTex ? k.floatTex->getTexFloat(rc) : k.floatValue; }
AColor knotColor(const RemapKnot &k, LumoContext &rc) { return k.colorTex ? k.colorTex->getTexColor(rc) : k.colorValue; }

}  // namespace

void RemapCurve::build(Kind kind, LumoPluginParameter *positions, LumoPluginParameter *values,
                       LumoPluginParameter *types, double time) {
  int n = listCount(positions, time);
  const int nv = listCount(values, time), nt = listCount(types, time);
  if (nv < n) n = nv;
  if (nt < n) n = nt;
  if (n < 0) n = 0;  // a single value is no list
  knots_.assign(size_t(n), RemapKnot());
  for (int i = 0; i < n; ++i) {
    RemapKnot &k = knots_[size_t(i)];
    PluginBase *entry = values->getPluginValue(i, time, nullptr);
    const bool textured = entry && entry != values;
    if (kind == kFloat) {
      if (textured) k.floatTex = static_cast<TextureFloatInterface *>(entry->getInterface(EXT_TEXTURE_FLOAT));
      // Read for textured entries too, because knotFloat falls back to it when the plug-in has no
      // float texture.
      k.floatValue = values->getFloat(i, time);
    } else {
      if (textured) k.colorTex = static_cast<TextureInterface *>(entry->getInterface(EXT_TEXTURE));
      k.colorValue = values->getAColor(i, time);
    }
    k.position = positions->getFloat(i, time);
    k.type = types->getInt(i, time);
  }
  // A selection sort by position; positions closer than 1e-6 count as
  // equal, and equal knots need not keep their list order.
  for (int a = 0; a < n; ++a) {
    int m = a;
    for (int j = a + 1; j < n; ++j)
      if (knots_[size_t(m)].position - 1e-6f > knots_[size_t(j)].position) m = j;
    // Whole knots move, so a type governs the segment to the next knot in sorted order, not in
    // list order.
    std::swap(knots_[size_t(a)], knots_[size_t(m)]);
  }
}

int RemapCurve::segmentEnd(float x) const {
  int k = 0;
  const int n = int(knots_.size());
  while (k < n && x > knots_[size_t(k)].position) ++k;
  return k;
}

float RemapCurve::evalFloat(float x, LumoContext &rc) const {
  if (knots_.empty()) return 0.0f;
  const int k = segmentEnd(x);
  if (k == 0) return knotFloat(knots_.front(), rc);
  if (k == int(knots_.size())) return knotFloat(knots_.back(), rc);
  const RemapKnot &a = knots_[size_t(k - 1)], &b = knots_[size_t(k)];
  const float va = knotFloat(a, rc);
  // Sampled even when a's type holds va and the result goes unused.
  const float vb = knotFloat(b, rc);
  return blend(a, b, va, vb, x);
}

AColor RemapCurve::evalColor(float x, LumoContext &rc) const {
  if (knots_.empty()) return AColor(0, 0, 0, 1);
  const int k = segmentEnd(x);
  if (k == 0) return knotColor(knots_.front(), rc);
  if (k == int(knots_.size())) return knotColor(knots_.back(), rc);
  const RemapKnot &a = knots_[size_t(k - 1)], &b = knots_[size_t(k)];
  const AColor va = knotColor(a, rc);
  const AColor vb = knotColor(b, rc);
  return blend(a, b, va, vb, x);
}

// Start from an inverted range to get the textures' bounds alone; without textured knots the
// arguments stay unchanged.
void RemapCurve::widenFloatBounds(float &lower, float &upper) const {
  for (const RemapKnot &k : knots_) {
    if (!k.floatTex) continue;
    float lo = 0, hi = 0;
    k.floatTex->getTexFloatBounds(&lo, &hi);
    if (lo < lower) lower = lo;
    if (hi > upper) upper = hi;
  }
}

void RemapCurve::widenColorBounds(AColor &lower, AColor &upper) const {
  for (const RemapKnot &k : knots_) {
    if (!k.colorTex) continue;
    AColor lo, hi;
    k.colorTex->getTexColorBounds(&lo, &hi);
    unionBounds(lower, upper, lo, hi);
  }
}

}  // namespace LmUtils
