// lumo_UVWGenEnvironment: texture coordinates from the direction of the ray
// being shaded (angular, cubic, spherical, mirror ball, flipped spherical)
// or, in screen mode, from the sample's position in the output image.
//
// Parameters of "UVWGenEnvironment" (type, default, unit: meaning):
//   uvw_matrix     matrix     identity     -  Transformation of the input directions
//   uvw_transform  transform  identity     -  Transformation of the resulting UVW coordinates
//   mapping_type   text       "spherical"  -  One of "angular", "cubic", "spherical", "mirror_ball", "screen" or
//                                             "spherical_flipped"
#include <cmath>
#include <cstring>

#include "lumo/framedata.h"
#include "lumo/renderer.h"
#include "materials/plugindesc.h"
#include "textures/commontexture.h"
#include "textures/uvwgenbase.h"

using namespace LmUtils;

namespace {

// Turns a shading sample into texture coordinates, either from its ray direction or from its
// position in the image. frameBegin resolves the mapping name to an index, which the per-sample
// methods then branch on. Direction modes pass the ray through uvw_matrix_,
// mapEnvironmentDirection and uvw_transform_; screen mode skips the first two and divides image
// position by image size.
constexpr float kPi = 3.1415927f;
constexpr float kInv2Pi = 0.15915494f;
constexpr int kScreen = 4;
// The order is significant: a name's position here is its case number in mapEnvironmentDirection,
// and "screen" must stay at kScreen.
const char *const kMappingTypes[] = {"angular", "cubic", "spherical", "mirror_ball", "screen", "spherical_flipped"};

// Keeps acos in its domain, since rounding can leave a normalized component slightly beyond 1 and
// give NaN.
inline float clampUnit(float x) { return x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x); }

// The uvw of a direction under mapping `index` (w is always 0). Directions
// with no value of their own (the mirror ball's straight back, the cubic
// map's zero direction) answer the centre of the map.
Vector mapEnvironmentDirection(int index, Vector d) {
  const float L = d.length();
  // A near-zero vector stays undivided and is left to the guards of the individual cases.
  if (L > 1e-12f) d = d / L;
  const float x = d.x, y = d.y, z = d.z;
  switch (index) {
    case 0: {
      const float s = std::sqrt(x * x + z * z);
      if (s < 1e-6f) return Vector(0.5f, 0.5f, 0);
      // The angle from +y becomes the distance from the centre: (1, 0, 0) is 90 degrees off, so r
      // = 0.25 and the result is (0.75, 0.5).
      const float r = std::acos(clampUnit(y)) * kInv2Pi / s;
      return Vector(0.5f + x * r, 0.5f + z * r, 0);
    }
    case 1: {
      int k = 0;
      float c = x;
      // The strict comparisons keep the earlier axis on ties, so x wins over y and y over z.
      if (std::fabs(y) > std::fabs(c)) k = 1, c = y;
      if (std::fabs(z) > std::fabs(c)) k = 2, c = z;
      const int face = c >= 0.0f ? 2 * k : 2 * k + 1;
      struct Face {
        float s, t, m, column, row;
      };
      // Each row holds the two in-face coordinates, the size of the dominant component, and the
      // face's corner in a grid of 3 columns by 4 rows. For (0, 1, 0) face 2 gives a = 0.1667 and
      // b = 0.125, hence (0.5, 0.625).
      const Face faces[6] = {{-y, -z, x, 0.6666667f, 0.25f},   {y, -z, -x, 0.0f, 0.25f},
                             {x, -z, y, 0.33333334f, 0.25f},   {x, z, -y, 0.33333334f, 0.75f},
                             {x, y, z, 0.33333334f, 0.0f},     {x, -y, -z, 0.33333334f, 0.5f}};
      const Face &f = faces[face];
      if (!(f.m > 0.0f)) return Vector(0.5f, 0.5f, 0);
      const float a = std::fmax(0.0f, 0.5f * f.s / f.m + 0.5f) * 0.33333334f;
      const float b = std::fmax(0.0f, 0.5f * f.t / f.m + 0.5f) * 0.25f;
      return Vector(f.column + a, 1.0f - (f.row + b), 0);
    }
    case 2: {
      // At the poles atan2 has no meaningful longitude, so u is fixed and only v tells up from
      // down.
      if (x * x + y * y < 1e-12f) return Vector(1.0f, z > 0.0f ? 1.0f : 0.0f, 0);
      float t = std::atan2(y, x) / kPi * 0.5f;
      // Moves the negative half of atan2's range up, giving t in [0, 1]; (0, -1, 0) goes from
      // -0.25 to 0.75, so u = 0.25.
      if (t < 0.0f) t += 1.0f;
      return Vector(1.0f - t, 1.0f - std::acos(clampUnit(z)) / kPi, 0);
    }
    case 3: {
      // N is the length of the direction plus +y, the unnormalized normal of a ball that reflects
      // +y into the direction; it vanishes only at straight back.
      const float N = std::sqrt(x * x + (y + 1.0f) * (y + 1.0f) + z * z);
      if (!(N > 0.0f)) return Vector(0.5f, 0.5f, 0);
      return Vector(0.5f - 0.5f * x / N, 0.5f + 0.5f * z / N, 0);
    }
    case 5:
      if (x * x + y * y < 1e-12f) return Vector(0.5f, z > 0.0f ? 1.0f : 0.0f, 0);
      // Here u grows with the angle and +x lands at 0.5, whereas case 2 runs the other way and
      // puts +x at 1.
      return Vector(0.5f + 0.5f * std::atan2(y, x) / kPi, 1.0f - std::acos(clampUnit(z)) / kPi, 0);
    default:
      // Reached with index -1, so an unknown mapping name yields one constant coordinate.
      return Vector(0, 1, 0);
  }
}

class UVWGenEnvironment : public LumoUVWGen {
 public:
  explicit UVWGenEnvironment(LumoPluginDesc *desc) : LumoUVWGen(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("uvw_matrix", &uvw_matrix_);
    paramList_->setParamCache("uvw_transform", &uvw_transform_);
    paramList_->setParamCache("mapping_type", &mapping_type_);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamMatrix("uvw_matrix", Matrix(), kParamSingle, "Transformation of the input directions");
    d.addParamTransform("uvw_transform", Transform(), kParamSingle, "Transformation of the resulting UVW coordinates");
    d.addParamString("mapping_type", "spherical", kParamSingle,
                     "One of \"angular\", \"cubic\", \"spherical\", \"mirror_ball\", \"screen\" or "
                     "\"spherical_flipped\"");
  }

  void frameBegin(LumoRenderer *renderer) override {
    LumoPluginInterface::frameBegin(renderer);
    // The reset is needed because the loop runs only while mapping_ is negative; a value left from
    // an earlier frame would stop it at once.
    mapping_ = -1;
    for (int i = 0; i < 6 && mapping_ < 0; ++i)
      if (mapping_type_ && std::strcmp(mapping_type_, kMappingTypes[i]) == 0) mapping_ = i;
    if (mapping_ < 0)
      textureWarning(renderer, "[UVWGenEnvironment] Unknown mapping type \"%s\"\n", mapping_type_ ? mapping_type_ : "");
  }

  Vector getUVW(LumoContext &rc, uint8_t &valid) override {
    valid = 1;
    Vector uvw;
    if (mapping_ == kScreen) {
      float W = 1, H = 1;
      imageSize(rc, W, H);
      // Image rows count downward while v grows upward: row 120 of 480 gives v = 0.75.
      uvw = Vector(float(rc.imageX) / W, 1.0f - float(rc.imageY) / H, 0);
    } else {
      uvw = mapEnvironmentDirection(mapping_, uvw_matrix_ * rc.rayDir);
    }
    return uvw_transform_ * uvw;
  }

  Vector getUVWFilterSize(LumoContext &rc, uint8_t &valid) override {
    Vector A, B;
    if (mapping_ == kScreen) {
      const Transform t = getUVWTransform(rc, valid);
      // The inverse frame in getUVWTransform takes dPdx and -dPdy to unit steps, so A and B come
      // out as one pixel, 1/W and 1/H, carried through uvw_transform_.
      A = t.m * rc.dPdx;
      B = -(t.m * rc.dPdy);
    } else {
      valid = 1;
      const Vector D = rc.rayDir, Dx = rc.rayDiffs.dDdx, Dy = rc.rayDiffs.dDdy;
      auto map = [&](const Vector &dir) { return mapEnvironmentDirection(mapping_, uvw_matrix_ * dir); };
      // Differences across two ray differentials, centred on the ray; the translation of
      // uvw_transform_ would cancel, so only its matrix is applied.
      A = uvw_transform_.m * (map(D + Dx) - map(D - Dx));
      B = uvw_transform_.m * (map(D + Dy) - map(D - Dy));
    }
    return footprint(A, B);
  }

  Transform getUVWTransform(LumoContext &rc, uint8_t &valid) override {
    valid = 1;
    if (mapping_ != kScreen) return Transform();
    float W = 1, H = 1;
    imageSize(rc, W, H);
    // The frame of screen steps: a world offset along the ray moves nothing
    // on the screen.
    const Matrix F(rc.dPdx, -rc.dPdy, rc.rayDir);
    const Matrix S(Vector(1.0f / W, 0, 0), Vector(0, 1.0f / H, 0), Vector(0, 0, 1));
    const Vector o(float(rc.imageX) / W, 1.0f - float(rc.imageY) / H, 0);
    // The matrix takes a world offset to screen steps, then to image fractions, then through
    // uvw_transform_; the offset equals what getUVW returns for this sample.
    return Transform(uvw_transform_.m * S * F.inverse(), uvw_transform_.m * o + uvw_transform_.offs);
  }

 private:
  static void imageSize(LumoContext &rc, float &W, float &H) {
    LumoRenderer *r = rc.getRenderer();
    LumoFrameData *fd = r ? r->getFrameData() : nullptr;
    // Falling back to 1 keeps the callers' divisions defined when no frame data or size is
    // available.
    W = fd && fd->imgWidth > 0 ? float(fd->imgWidth) : 1.0f;
    H = fd && fd->imgHeight > 0 ? float(fd->imgHeight) : 1.0f;
  }

  Matrix uvw_matrix_;
  Transform uvw_transform_;
  const char *mapping_type_ = nullptr;
  // Index into kMappingTypes, or -1 for an unknown name; the initial 2 matches the parameter's
  // default, "spherical".
  int mapping_ = 2;
};

// Must be declared before gDesc and gLib, which take it in their constructors; globals in one
// source file are constructed in declaration order.
PluginDescList gDescs;
TypeDesc<UVWGenEnvironment> gDesc(gDescs, 2004121202ull, "UVWGenEnvironment", EXT_UVWGEN,
                                  UVWGenEnvironment::addParams);
LibDesc gLib("UVWGenEnvironment", "Environment UVWGen plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
