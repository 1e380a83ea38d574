// Parameters of "UVWGenMayaPlace2dTexture" (type, default, unit: meaning):
//   uvw_channel        int      1     -        mapping channel of the coordinates
//   uvwgen             plug-in  none  -        the uvw generator of the coordinates
//   coverage_u         float    1     -        part of the unit square the texture covers along u
//   coverage_v         float    1     -        part of the unit square the texture covers along v
//   translate_frame_u  float    0     -        moves the covered frame along u
//   translate_frame_v  float    0     -        moves the covered frame along v
//   rotate_frame       float    0     radians  rotates the covered frame
//   mirror_u           bool     0     -        1: every other tile along u is mirrored
//   mirror_v           bool     0     -        1: every other tile along v is mirrored
//   wrap_u             bool     1     -        1: the frame repeats along u; 0: outside it the coordinates are
//                                              invalid
//   wrap_v             bool     1     -        1: the frame repeats along v; 0: outside it the coordinates are
//                                              invalid
//   stagger            bool     0     -        1: every other row of tiles is shifted by half a tile
//   repeat_u           float    1     -        tiles across u
//   repeat_v           float    1     -        tiles across v
//   offset_u           float    0     -        offset of the tiles along u
//   offset_v           float    0     -        offset of the tiles along v
//   rotate_uv          float    0     radians  rotates the coordinates within a tile
//   noise_u            float    0     -        random offset of the coordinates along u
//   noise_v            float    0     -        random offset of the coordinates along v
#include "place2d.h"

#include <cmath>

#include "lumo/renderer.h"
#include "lumo/shadedata.h"

namespace LmUtils {

namespace {

// Coverages below this magnitude place nothing.
constexpr float kMinCoverage = 1e-7f;
// Coverages and noise amounts at or below this count as unset.
constexpr float kTiny = 1e-8f;
// The noise runs over the input uv at this frequency.
constexpr float kNoiseScale = 17.0f;

// One coordinate through the coverage c (|c| >= kMinCoverage): below full
// coverage a wrapped coordinate is folded into its tile first and anything
// outside the covered part is invalid; at full coverage or more only an
// unwrapped coordinate leaves the frame.
float cover(float x, float c, int wrap, uint8_t &valid) {
  if (c < 1.0f) {
    if (wrap) x -= std::floor(x);
    x /= c;
    if (x < 0.0f || x > 1.0f) valid = 0;
    return x;
  }
  x /= c;
  if (!wrap && (x < 0.0f || x > 1.0f)) valid = 0;
  return x;
}

// The rotation of the uv plane by the angle of (s, c) = (sin, cos).
Matrix uvRotation(float s, float c) { return Matrix(Vector(c, s, 0), Vector(-s, c, 0), Vector(0, 0, 1)); }

}  // namespace

UVWGenMayaPlace2dTexture::UVWGenMayaPlace2dTexture(LumoPluginDesc *desc) : LumoUVWGen(desc) {
  if (!paramList_) return;
  paramList_->setParamCache("uvw_channel", &uvw_channel);
  paramList_->setParamCache("uvwgen", &uvwgen);
  paramList_->setParamCache("coverage_u", &coverage_u);
  paramList_->setParamCache("coverage_v", &coverage_v);
  paramList_->setParamCache("translate_frame_u", &translate_frame_u);
  paramList_->setParamCache("translate_frame_v", &translate_frame_v);
  paramList_->setParamCache("rotate_frame", &rotate_frame);
  paramList_->setParamCache("mirror_u", &mirror_u);
  paramList_->setParamCache("mirror_v", &mirror_v);
  paramList_->setParamCache("wrap_u", &wrap_u);
  paramList_->setParamCache("wrap_v", &wrap_v);
  paramList_->setParamCache("stagger", &stagger);
  paramList_->setParamCache("repeat_u", &repeat_u);
  paramList_->setParamCache("repeat_v", &repeat_v);
  paramList_->setParamCache("offset_u", &offset_u);
  paramList_->setParamCache("offset_v", &offset_v);
  paramList_->setParamCache("rotate_uv", &rotate_uv);
  paramList_->setParamCache("noise_u", &noise_u);
  paramList_->setParamCache("noise_v", &noise_v);
}

// The noise reference goes with renderEnd.
UVWGenMayaPlace2dTexture::~UVWGenMayaPlace2dTexture() = default;

void UVWGenMayaPlace2dTexture::addParams(LumoParameterListDesc &d) {
  d.addParamInt("uvw_channel", 1);
  d.addParamPlugin("uvwgen", EXT_UVWGEN, kParamSingle,
                   "Optional UVWGen from which the initial uvw coordinates will be taken, instead of the surface "
                   "point");
  d.addParamFloat("coverage_u", 1.0f);
  d.addParamFloat("coverage_v", 1.0f);
  d.addParamFloat("translate_frame_u", 0.0f);
  d.addParamFloat("translate_frame_v", 0.0f);
  d.addParamFloat("rotate_frame", 0.0f);
  d.addParamBool("mirror_u", 0);
  d.addParamBool("mirror_v", 0);
  d.addParamBool("wrap_u", 1);
  d.addParamBool("wrap_v", 1);
  d.addParamBool("stagger", 0);
  d.addParamFloat("repeat_u", 1.0f);
  d.addParamFloat("repeat_v", 1.0f);
  d.addParamFloat("offset_u", 0.0f);
  d.addParamFloat("offset_v", 0.0f);
  d.addParamFloat("rotate_uv", 0.0f);
  d.addParamFloat("noise_u", 0.0f);
  d.addParamFloat("noise_v", 0.0f);
}

void UVWGenMayaPlace2dTexture::renderBegin(LumoRenderer *renderer) {
  cache_.build(renderThreadCount(renderer));
  releaseSharedNoise(renderer, noise_);
  noise_ = acquireSharedNoise(renderer);
  noiseParams_.gain = 0.606f;
  noiseParams_.lacunarity = 1.5f;
  noiseParams_.octaves = 6;
}

void UVWGenMayaPlace2dTexture::renderEnd(LumoRenderer *renderer) {
  cache_.release();
  releaseSharedNoise(renderer, noise_);
}

void UVWGenMayaPlace2dTexture::frameBegin(LumoRenderer *renderer) {
  LumoPluginInterface::frameBegin(renderer);
  cache_.prepareFrame(renderThreadCount(renderer));
  input_ = resolveChainedUVWGen(this, uvwgen, renderer, "UVWGenMayaPlace2dTexture", getName());
  uvSin_ = std::sin(rotate_uv);
  uvCos_ = std::cos(rotate_uv);
  frameSin_ = std::sin(rotate_frame);
  frameCos_ = std::cos(rotate_frame);
  Matrix scale;
  scale[0].x = repeat_u;
  scale[1].y = repeat_v;
  if (coverage_u > kTiny) scale[0].x /= coverage_u;
  if (coverage_v > kTiny) scale[1].y /= coverage_v;
  placement_ = uvRotation(uvSin_, uvCos_) * scale * uvRotation(frameSin_, frameCos_);
}

float UVWGenMayaPlace2dTexture::fractalNoise(double x, double y, double z) const {
  const NoiseParams &np = noiseParams_;
  double sum = 0, weight = 0, f = 1, amp = 1;
  for (int i = 0; i < np.octaves; ++i) {
    double n = noise_->noise(np, x * f, y * f, z * f);
    if (np.absolute) n = std::fabs(n);
    if (np.sumMode >= 1 && np.sumMode <= 3) sum += n * amp;
    weight += amp;
    f *= np.lacunarity;
    amp = amp / np.amplitudeDivisor * np.gain;
  }
  if (weight > 0) sum /= weight;
  if (np.sumMode == 2 || np.absolute) sum = std::fabs(sum);
  return float(sum);
}

Transform UVWGenMayaPlace2dTexture::inputTransform(LumoContext &rc, uint8_t &valid) {
  if (input_) return input_->getUVWTransform(rc, valid);
  if (MappedSurface *surface = getShadeDataInterface<MappedSurface>(rc, EXT_MAPPED_SURFACE))
    return surface->getMapChannelTransform(rc, uvw_channel);
  return Transform();
}

Transform UVWGenMayaPlace2dTexture::computeTransform(LumoContext &rc, uint8_t &valid) {
  valid = 1;
  const Transform in = inputTransform(rc, valid);
  if (!valid) return in;
  if (std::fabs(coverage_u) < kMinCoverage || std::fabs(coverage_v) < kMinCoverage) {
    valid = 0;
    return in;
  }
  float u = in.offs.x, v = in.offs.y;
  float nU = 0, nV = 0;
  if (noise_) {
    if (noise_u > kTiny) nU = fractalNoise(kNoiseScale * u, kNoiseScale * v, 0.0);
    if (noise_v > kTiny) nV = fractalNoise(kNoiseScale * u, kNoiseScale * v, 1.0);
  }
  // The frame: translation and rotation about the centre of the unit square.
  const float a = u + 3.0f * noise_u * nU - 0.5f, b = v + 3.0f * noise_v * nV - 0.5f;
  u = (frameCos_ * a + 0.5f) - frameSin_ * b - translate_frame_u;
  v = (frameSin_ * a + frameCos_ * b + 0.5f) - translate_frame_v;
  u = cover(u, coverage_u, wrap_u, valid);
  v = cover(v, coverage_v, wrap_v, valid);
  u = u * repeat_u + offset_u;
  v = v * repeat_v + offset_v;
  // Odd rows shift (stagger) and turn over (mirror); then odd columns.
  if (v - 2.0f * std::floor(v / 2.0f) > 1.0f) {
    if (stagger) u += 0.5f;
    if (mirror_v) v = 1.0f - v + 2.0f * std::floor(v);
  }
  if (mirror_u && u - 2.0f * std::floor(u / 2.0f) > 1.0f) u = 1.0f - u + 2.0f * std::floor(u);
  const float ru = u - 0.5f, rv = v - 0.5f;
  u = (uvCos_ * ru + 0.5f) - uvSin_ * rv;
  v = uvSin_ * ru + uvCos_ * rv + 0.5f;
  return Transform(placement_ * in.m, Vector(u, v, in.offs.z));
}

Transform UVWGenMayaPlace2dTexture::getUVWTransform(LumoContext &rc, uint8_t &valid) {
  if (const CachedTransform *hit = cache_.lookup(rc)) {
    valid = hit->valid;
    return hit->transform;
  }
  const Transform t = computeTransform(rc, valid);
  cache_.store(rc, CachedTransform{t, valid});
  return t;
}

Vector UVWGenMayaPlace2dTexture::getUVW(LumoContext &rc, uint8_t &valid) {
  const Transform t = getUVWTransform(rc, valid);
  return t.m * (rc.P - rc.hit.point) + t.offs;
}

Vector UVWGenMayaPlace2dTexture::getUVWFilterSize(LumoContext &rc, uint8_t &valid) {
  const Transform t = getUVWTransform(rc, valid);
  return footprint(t.m * rc.dPdx, t.m * rc.dPdy);
}

int UVWGenMayaPlace2dTexture::queryChannel(const Vector &uvw, InvertMappingInterface *provider,
                                           IntersectionData *record, float radius) {
  return provider ? provider->invertMapping(uvw, uvw_channel, record, radius) : 0;
}

}  // namespace LmUtils
