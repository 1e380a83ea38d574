/*
 * Evaluates two mapped gradient textures, one with a free list of colour keys and one with three
 * fixed colours. Both derive their noise settings in frameBegin, reduce the mapped point to a
 * position along the gradient, shift it by optional noise and blend the two neighbouring colours.
 * The key list is also read and sorted in frameBegin, and evaluation relies on that order. In the
 * ramp, evalMappedColor picks the shape, lookup, pong or sweep finds the key pair, and mix weights
 * it.
 */
#include <cmath>
#include <utility>

#include "lumo/renderer.h"
#include "texmaxtypes.h"
#include "textures/listparams.h"

namespace LmUtils {

namespace {

constexpr float kPiF = 3.1415927f;
const AColor kNone(0, 0, 0, 0);

// A size of 4 gives a frequency of 5. Size 0 gives 0 rather than a division by zero, so the
// surface position no longer affects the noise.
float workingFrequency(float size) { return size != 0.0f ? 20.0f / size : 0.0f; }

}  // namespace

// ---------------------------------------------------------------------------
// TexGradRamp

TexGradRamp::TexGradRamp(LumoPluginDesc *desc) : UnfilteredTexture(desc, 4) {
  // The lists "colors" and "positions" are not bound to fields here; frameBegin reads them by name
  // into keys_.
  if (!paramList_) return;
  paramList_->setParamCache("texture_map", &texture_map);
  paramList_->setParamCache("gradient_type", &gradient_type);
  paramList_->setParamCache("interpolation", &interpolation);
  paramList_->setParamCache("noise_type", &noise_type);
  paramList_->setParamCache("noise_amount", &noise_amount);
  paramList_->setParamCache("noise_size", &noise_size);
  paramList_->setParamCache("noise_levels", &noise_levels);
  paramList_->setParamCache("noise_phase", &noise_phase);
  paramList_->setParamCache("noise_treshold_low", &noise_treshold_low);
  paramList_->setParamCache("noise_treshold_high", &noise_treshold_high);
  paramList_->setParamCache("noise_smooth", &noise_smooth);
}

void TexGradRamp::addParams(LumoParameterListDesc &d) {
  addCommonParams(d);
  addMappingParams(d);
  d.addParamFloat("positions", 0.5f, kParamSingle, "positions of the given colors");
  d.addParamTexture("colors", kParamList, "the given colors");
  d.addParamTexture("texture_map", kParamSingle, "the texture used for mapped gradient ramp");
  d.addParamInt("gradient_type", 0, kParamSingle,
                "0:four corner, 1:box, 2:diagonal, 3:lighting, 4:linear, 5:mapped, 6:normal, 7:pong, 8:radial, "
                "9:spiral, 10:sweep, 11:tartan");
  d.addParamInt("interpolation", 1, kParamSingle, "0:none, 1:linear, 2:expUp, 3:expDown, 4:smooth, 5:bump, 6:spike");
  d.addParamFloat("noise_amount", 0.0f, kParamSingle, "Distortion noise amount");
  d.addParamInt("noise_type", 0, kParamSingle, "0:regular, 1:fractal, 2:turbulence");
  d.addParamFloat("noise_size", 1.0f, kParamSingle, "default = 1.0");
  d.addParamFloat("noise_phase", 0.0f, kParamSingle, "default = 0.0");
  d.addParamFloat("noise_levels", 4.0f, kParamSingle, "default = 4.0");
  d.addParamFloat("noise_treshold_low", 0.0f, kParamSingle, "default = 0.0f");
  d.addParamFloat("noise_treshold_high", 0.0f, kParamSingle, "default = 1.0f");
  d.addParamFloat("noise_smooth", 0.0f, kParamSingle, "default = 0.0f");
}

void TexGradRamp::frameBegin(LumoRenderer *renderer) {
  MappedTexture::frameBegin(renderer);
  const double time = renderer ? renderer->getFrameTime() : 0.0;
  LumoPluginParameter *colors = getParameter("colors"), *positions = getParameter("positions");
  const int nc = listElementCount(colors, time), np = listElementCount(positions, time);
  // A key needs both a colour and a position, so surplus elements of the longer list are ignored.
  const int n = nc < np ? nc : np;
  keys_.assign(size_t(n), GradientKey());
  for (int i = 0; i < n; ++i) {
    GradientKey &k = keys_[size_t(i)];
    // The key keeps the element's texture as well as its plain colour; keyColor uses the colour
    // only when there is no texture.
    k.texture = listElementTexture(colors->getPluginValue(i, time, nullptr));
    k.color = AColor(colors->getColor(i, time), 1.0f);
    k.position = positions->getFloat(i, time);
  }
  // Selection sort: a later key replaces the running minimum only when it
  // lies more than 1e-6 below it.
  for (int i = 0; i < n; ++i) {
    int m = i;
    for (int k = i + 1; k < n; ++k)
      if (keys_[size_t(m)].position - 0.000001f > keys_[size_t(k)].position) m = k;
    // Afterwards the positions ascend, apart from differences within the 1e-6 tolerance. lookup,
    // pong and sweep treat neighbours in keys_ as neighbours on the ramp.
    std::swap(keys_[size_t(i)], keys_[size_t(m)]);
  }
  // The noise's own frequency stays 1 because distortion() already scales the coordinates by
  // frequency_.
  noiseParams_.frequency = 1.0f;
  frequency_ = workingFrequency(noise_size);
  distortion_ =
      distortionParams(noise_type, noise_levels, noise_treshold_low, noise_treshold_high, noise_smooth);
}

AColor TexGradRamp::keyColor(const GradientKey &k, LumoContext &rc) const {
  return k.texture ? k.texture->getTexColor(rc) : k.color;
}

// Blends key `lower` with the one after it, so callers must not pass the last key. t is the weight
// of the upper key and s that of the lower, with s = 1 - t. Without interpolation, or when a
// weight is not finite, the lower key is returned alone and the upper one is not evaluated.
AColor TexGradRamp::mix(LumoContext &rc, int lower, float t, float s) const {
  const AColor L = keyColor(keys_[size_t(lower)], rc);
  if (interpolation == 0 || !std::isfinite(t) || !std::isfinite(s)) return L;
  if (interpolation < 0 || interpolation > 6) return kNone;
  const AColor U = keyColor(keys_[size_t(lower) + 1], rc);
  float wl = s, wu = t;
  switch (interpolation) {
    // At t = 0.5 this case gives the upper key 0.25, and the next one gives it 0.75.
    case 2: wu = t * t, wl = 1.0f - wu; break;
    case 3: wl = s * s, wu = 1.0f - wl; break;
    case 4: wu = smoothCubic(t), wl = 1.0f - wu; break;
    default: break;  // linear, bump, spike
  }
  return AColor(L.color * wl + U.color * wu, L.alpha * wl + U.alpha * wu);
}

// Colour at ramp position P shifted by the noise n. Positions at or below the first key take its
// colour, and positions past the last key take the last colour.
AColor TexGradRamp::lookup(LumoContext &rc, float P, float n) const {
  const int count = keyCount();
  if (count == 0) return kNone;
  if (count == 1) return keyColor(keys_[0], rc);
  P += n;
  // Without interpolation the ramp repeats beyond 1, so 1.25 reads as 0.25.
  if (P > 1.0f && interpolation == 0) P -= std::floor(P);
  int i = 0;
  while (i < count && !(P <= keys_[size_t(i)].position)) ++i;
  // A NaN position passes no comparison in the loop and also ends here.
  if (i == count) return keyColor(keys_[size_t(count) - 1], rc);
  if (i == 0) return keyColor(keys_[0], rc);
  const float p0 = keys_[size_t(i) - 1].position, p1 = keys_[size_t(i)].position;
  // The search leaves p0 < P <= p1, so the divisor cannot be zero. With keys at 0.2 and 0.6, P =
  // 0.3 gives weights of 0.25 for the upper key and 0.75 for the lower.
  return mix(rc, i - 1, (P - p0) / (p1 - p0), (p1 - P) / (p1 - p0));
}

// The ramp position here is a ratio f that is constant along lines through a corner of the unit
// square. With a = 0.2 and b = 0.4, f = 0.4 / 0.8 = 0.5; between keys at 0.25 and 0.75 that is an
// even mix.
AColor TexGradRamp::pong(LumoContext &rc, float a, float b, float n) const {
  const int count = keyCount();
  if (count == 0) return kNone;
  if (count == 1) return keyColor(keys_[0], rc);
  float Pp = b, Q = a;
  // Points beyond the diagonal a + b = 1 are mirrored across it, which keeps Pp / (1 - Q) at or
  // below 1 inside the unit square.
  if (!(a + b <= 1.0f)) Pp = 1.0f - a, Q = 1.0f - b;
  float f = n + Pp / (1.0f - Q);
  if (f > 1.0f && interpolation != 0) f = 1.0f;
  const float G = (1.0f - Q) * f;
  int j = 0;
  float best = -1e18f;
  for (int k = 0; k < count; ++k) {
    // For a positive key position, x < Q holds when the position is below f, and a larger position
    // gives a larger x. The loop therefore ends on the last key below f. A key at position 0
    // cannot win the comparison, but as the first key it is still chosen through the initial j =
    // 0.
    const float x = 1.0f - G / keys_[size_t(k)].position;
    if (x < Q && x > best) best = x, j = k;
  }
  if (j == count - 1) return keyColor(keys_[size_t(j)], rc);
  const float pj = keys_[size_t(j)].position, pk = keys_[size_t(j) + 1].position;
  return mix(rc, j, (f - pj) / (pk - pj), (pk - f) / (pk - pj));
}

// The ramp runs over the angle whose tangent is a / b, with key positions 0 to 1 spread over 0 to
// 90 degrees. At a = b = 0.5 the angle is 45 degrees, halfway between keys at 0.25 and 0.75.
AColor TexGradRamp::sweep(LumoContext &rc, float a, float b, float n) const {
  const int count = keyCount();
  if (count == 0) return kNone;
  if (count == 1) return keyColor(keys_[0], rc);
  float theta = std::atan(a / b) + std::atan(n);
  // The tangent changes sign past 90 degrees, so with interpolation the angle is held just below
  // that.
  if (theta >= 1.5707964f && interpolation != 0) theta = 1.5706964f;
  const float W = (1.0f - b) * std::tan(theta);
  int j = 0;
  float best = -1e18f;
  for (int k = 0; k < count; ++k) {
    // The same search as in pong, with tangents of angles in place of positions: the key with the
    // largest angle below theta wins.
    const float x = 1.0f - W / std::tan(keys_[size_t(k)].position * kPiF * 0.5f);
    if (x < b && x > best) best = x, j = k;
  }
  // Brings theta back between -90 and 90 degrees, which matters without interpolation, where the
  // noise may have carried it further.
  const float thetaP = std::atan(std::tan(theta));
  if (j == count - 1) return keyColor(keys_[size_t(j)], rc);
  const float pj = keys_[size_t(j)].position * kPiF * 0.5f, pk = keys_[size_t(j) + 1].position * kPiF * 0.5f;
  return mix(rc, j, (thetaP - pj) / (pk - pj), (pk - thetaP) / (pk - pj));
}

// The phase is the third noise coordinate, so changing it alters the pattern without sliding it
// across the surface.
float TexGradRamp::distortion(float u, float v) const {
  return distortionNoise(RecordNoise{getPerlinNoise(), noiseParams_}, distortion_,
                         Vector(u * frequency_, v * frequency_, noise_phase));
}

void TexGradRamp::evalMappedColor(AColor &result, LumoContext &rc, const Vector &p) {
  const float u = p.x, v = p.y;
  // With an amount of 0 the noise is not evaluated at all.
  const float n = noise_amount != 0.0f ? noise_amount * distortion(u, v) : 0.0f;
  // Beyond the unit circle or square: the ramp's start without
  // interpolation, its end with it.
  const float past = interpolation != 0 ? 1.0f : 0.0f;
  switch (gradient_type) {
    case 0: result = lookup(rc, u * u, n); break;
    // The larger of the two scaled distances from the centre: 0 in the middle, 1 on the border of
    // the unit square.
    case 1: result = lookup(rc, std::fmax(2.0f * std::fabs(u - 0.5f), 2.0f * std::fabs(v - 0.5f)), n); break;
    case 2: {
      // Grows with the distance from the line u = v and reaches 1 where u and v differ by about
      // 0.707. At u = 0.9, v = 0.1 it is 1.13, so `past` is used.
      const float d = 1.4142135f * std::fabs(u - v);
      result = lookup(rc, d <= 1.0f ? d : past, n);
      break;
    }
    case 3: result = kNone; break;
    case 4: result = lookup(rc, u, n); break;
    case 5: {
      if (!texture_map) {
        result = kNone;
        break;
      }
      const AColor c = texture_map->getTexColor(rc);
      // The mean of the three channels is the ramp position; the alpha of the map plays no part.
      result = lookup(rc, (c.color.r + c.color.g + c.color.b) / 3.0f, n);
      break;
    }
    // 1 where the surface faces the ray head-on, 0 where it is seen edge-on.
    case 6: result = lookup(rc, -dot(rc.unitDir, rc.N), n); break;
    case 7: result = pong(rc, 1.0f - u, v, n); break;
    case 8: {
      const float du = 2.0f * std::fabs(u - 0.5f), dv = 2.0f * std::fabs(v - 0.5f);
      // 1 on the circle that touches the borders of the unit square; the corners lie at 1.41 and
      // take `past`.
      const float r = std::sqrt(du * du + dv * dv);
      result = lookup(rc, r <= 1.0f ? r : past, n);
      break;
    }
    // Turns the angle around the centre from -pi .. pi into 0 .. 1. At u = 1, v = 0.5 the angle is
    // pi / 2 and the position 0.75.
    case 9: result = lookup(rc, std::atan2(u - 0.5f, (1.0f - v) - 0.5f) * 0.5f / kPiF + 0.5f, n); break;
    case 10: result = sweep(rc, u, v, n); break;
    case 11: {
      // Each coordinate is folded about 0.5, so the position is 0 at the corners of the unit
      // square and 1 along both centre lines. At u = 0.25, v = 0.1 it is 0.5.
      const float uu = u <= 0.5f ? u : 1.0f - u, vv = v <= 0.5f ? v : 1.0f - v;
      result = lookup(rc, std::fmax(2.0f * uu, 2.0f * vv), n);
      break;
    }
    default: result = kNone; break;
  }
}

void TexGradRamp::evalMappedColorRange(AColor &lower, AColor &upper) {
  // The bounds start inverted so that the first key's range replaces them.
  lower = AColor(1e18f, 1e18f, 1e18f, 1e18f);
  upper = AColor(-1e18f, -1e18f, -1e18f, -1e18f);
  for (const GradientKey &k : keys_) {
    AColor lo = k.color, hi = k.color;
    if (k.texture) k.texture->getTexColorBounds(&lo, &hi);
    // When alpha comes from intensity, the bounds of alpha must follow the colour bounds instead
    // of the key's own alpha.
    if (alpha_from_intensity) {
      lo.alpha = (lo.color.r + lo.color.g + lo.color.b) / 3.0f;
      hi.alpha = (hi.color.r + hi.color.g + hi.color.b) / 3.0f;
    }
    unionBounds(lower, upper, lo, hi);
  }
}

// ---------------------------------------------------------------------------
// TexGradient

TexGradient::TexGradient(LumoPluginDesc *desc) : UnfilteredTexture(desc, 4) {
  if (!paramList_) return;
  paramList_->setParamCache("color1", &color1);
  paramList_->setParamCache("color2", &color2);
  paramList_->setParamCache("color3", &color3);
  paramList_->setParamCache("middle", &middle);
  paramList_->setParamCache("type", &type);
  paramList_->setParamCache("noise_amount", &noise_amount);
  paramList_->setParamCache("noise_size", &noise_size);
  paramList_->setParamCache("noise_type", &noise_type);
  paramList_->setParamCache("noise_iterations", &noise_iterations);
  paramList_->setParamCache("noise_phase", &noise_phase);
  paramList_->setParamCache("noise_low", &noise_low);
  paramList_->setParamCache("noise_high", &noise_high);
  paramList_->setParamCache("noise_smooth", &noise_smooth);
}

void TexGradient::addParams(LumoParameterListDesc &d) {
  addCommonParams(d);
  addMappingParams(d);
  d.addParamTexture("color1", AColor(0, 0, 0, 1), kParamSingle, "First color");
  d.addParamTexture("color2", AColor(0.5f, 0.5f, 0.5f, 1), kParamSingle, "Middle color");
  d.addParamTexture("color3", AColor(1, 1, 1, 1), kParamSingle, "End color");
  d.addParamFloat("middle", 0.5f, kParamSingle, "Middle color position");
  d.addParamInt("type", 0, kParamSingle, "Gradient type (0 - linear, 1 - radial)");
  d.addParamFloat("noise_amount", 0.0f, kParamSingle, "Noise amount");
  d.addParamFloat("noise_size", 1.0f, kParamSingle, "Noise size");
  d.addParamInt("noise_type", 0, kParamSingle, "Noise type (0 - regular, 1 - fractal, 2 - turbulence)");
  d.addParamFloat("noise_iterations", 4.0f, kParamSingle, "Noise iterations");
  d.addParamFloat("noise_phase", 0.0f, kParamSingle, "Noise phase");
  d.addParamFloat("noise_low", 0.0f, kParamSingle, "Noise low threshold");
  d.addParamFloat("noise_high", 1.0f, kParamSingle, "Noise high threshold");
  d.addParamFloat("noise_smooth", 0.0f, kParamSingle, "Threshold smoothing");
}

void TexGradient::frameBegin(LumoRenderer *renderer) {
  MappedTexture::frameBegin(renderer);
  // As in the ramp, the scale is applied to the coordinates, so the record itself stays at 1.
  noiseParams_.frequency = 1.0f;
  frequency_ = workingFrequency(noise_size);
  distortion_ = distortionParams(noise_type, noise_iterations, noise_low, noise_high, noise_smooth);
}

// The position t runs from color3 at 0 through color2 at `middle` to color1 at 1. Linear gradients
// take t from v, radial ones from the distance to the centre, which is doubled and capped at 1.
void TexGradient::evalMappedColor(AColor &result, LumoContext &rc, const Vector &p) {
  const float u = p.x, v = p.y;
  float t = v;
  if (type != 0) {
    t = 2.0f * std::sqrt((u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f));
    if (t > 1.0f) t = 1.0f;
  }
  if (noise_amount != 0.0f) {
    const float N = distortionNoise(RecordNoise{getPerlinNoise(), noiseParams_}, distortion_,
                                    Vector(u * frequency_ + 1.0f, v * frequency_ + 1.0f, noise_phase));
    t += noise_amount * N;
    // t is limited to 0 .. 1 here only when noise is applied. Otherwise a linear t outside that
    // range passes on, and the end tests on s below select a single colour for it.
    if (t > 1.0f)
      t = 1.0f;
    else if (t <= 0.0f)
      t = 0.0f;
  }
  const float m = middle;
  TextureInterface *lower = nullptr, *upper = nullptr;
  float s = 0.0f;
  if (t < m) {
    // With middle = 0.5, t = 0.25 gives s = 0.5, an even mix of color3 and color2. In the other
    // branch t = 0.8 gives s = 0.6, that is 0.4 of color2 and 0.6 of color1.
    s = t / m;
    lower = color3, upper = color2;
  } else if (t > m) {
    s = (t - m) / (1.0f - m);
    lower = color2, upper = color1;
  } else {
    // Reached when t equals `middle`, and also for a NaN, which fails both comparisons.
    result = color2 ? color2->getTexColor(rc) : AColor(0, 0, 0, 0);
    return;
  }
  // Near either end only one of the two textures is evaluated; a NaN in s takes the lower one.
  if (!(s >= 0.000001f)) {
    result = texColorOr(lower, rc, blendColor1Default());
  } else if (s > 0.999999f) {
    result = texColorOr(upper, rc, blendColor2Default());
  } else {
    const AColor lo = texColorOr(lower, rc, blendColor1Default());
    result = blendMix(lo, texColorOr(upper, rc, blendColor2Default()), s);
  }
}

void TexGradient::evalMappedColorRange(AColor &lower, AColor &upper) {
  AColor lo, hi;
  // The first colour writes the result directly and the other two are merged into it. An unset
  // colour counts with the default declared in addParams.
  texBoundsOr(color1, AColor(0, 0, 0, 1), lower, upper);
  texBoundsOr(color2, AColor(0.5f, 0.5f, 0.5f, 1), lo, hi);
  unionBounds(lower, upper, lo, hi);
  texBoundsOr(color3, AColor(1, 1, 1, 1), lo, hi);
  unionBounds(lower, upper, lo, hi);
}

}  // namespace LmUtils
