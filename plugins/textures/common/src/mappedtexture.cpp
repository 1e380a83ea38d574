/*
 * Maps a shading point to texture coordinates and a filter size, then hands both to the colour
 * evaluation of a derived texture. The parameter list fills the bound members, and frameBegin
 * derives the noise frequency and the resolved uvw generator from them, so it has to run before
 * any point is mapped. For each sample evalColor calls mapPoint, which takes the surface point or
 * the generator's coordinates, applies crop or place, and adds the UV noise last. A point outside
 * the valid area ends there as transparent black with valid cleared.
 */
#include "textures/mappedtexture.h"

#include <cmath>
#include <cstdint>

#include "lumo/shadedata.h"

namespace LmUtils {

namespace {

// The tile hash's direction: -23 degrees, as the single-precision angle.
const double kJitterA = std::cos(double(-0.40142572f));
const double kJitterB = std::sin(double(-0.40142572f));
constexpr double kPiF = 3.1415927410125732;
// Wrap test bounds of generators whose coordinates must stay within [-1, 1].
constexpr float kWrapBound = 1.000001f;

}  // namespace

// Binds each parameter name to its member, so that evaluation reads plain fields. The names must
// match those in addMappingParams letter for letter, "un_noise_phase" included.
MappedTexture::MappedTexture(LumoPluginDesc *desc, int flags) : CommonTexture(desc, flags | kFlagNoise) {
  if (!paramList_) return;
  paramList_->setParamCache("uvwgen", &uvwgen);
  paramList_->setParamCache("placement_type", &placement_type);
  paramList_->setParamCache("u", &u);
  paramList_->setParamCache("v", &v);
  paramList_->setParamCache("w", &w);
  paramList_->setParamCache("h", &h);
  paramList_->setParamCache("jitter", &jitter);
  paramList_->setParamCache("tile_u", &tile_u);
  paramList_->setParamCache("tile_v", &tile_v);
  paramList_->setParamCache("uv_noise_on", &uv_noise_on);
  paramList_->setParamCache("uv_noise_animate", &uv_noise_animate);
  paramList_->setParamCache("uv_noise_amount", &uv_noise_amount);
  paramList_->setParamCache("uv_noise_levels", &uv_noise_levels);
  paramList_->setParamCache("uv_noise_size", &uv_noise_size);
  paramList_->setParamCache("un_noise_phase", &un_noise_phase);
}

void MappedTexture::addMappingParams(LumoParameterListDesc &d) {
  d.addParamPlugin("uvwgen", EXT_UVWGEN, kParamSingle, "The uvw generator for the texture");
  d.addParamInt("placement_type", 0, kParamSingle,
                "The way the valid portion of the texture is applied: 0 - the whole texture is valid, 1 - crop, 2 "
                "-place");
  d.addParamFloat("u", 0.0f, kParamSingle, "U coordinate of the valid texture sector");
  d.addParamFloat("v", 0.0f, kParamSingle, "V coordinate of the valid texture sector");
  d.addParamFloat("w", 1.0f, kParamSingle, "Width of the valid texture sector");
  d.addParamFloat("h", 1.0f, kParamSingle, "Height of the valid texture sector");
  d.addParamFloat("jitter", 0.0f, kParamSingle, "Amount of random placement variation");
  d.addParamInt("tile_u", 0, kParamSingle, "If true there is horizontal tiling");
  d.addParamInt("tile_v", 0, kParamSingle, "If true there is vertical tiling");
  d.addParamInt("uv_noise_on", 0, kParamSingle, "If true the noise is enabled");
  d.addParamInt("uv_noise_animate", 0, kParamSingle, "If true the noise is animated");
  d.addParamFloat("uv_noise_amount", 1.0f, kParamSingle, "UV noise amount");
  d.addParamFloat("uv_noise_levels", 1.0f, kParamSingle, "UV noise iterations");
  d.addParamFloat("uv_noise_size", 1.0f, kParamSingle, "UV noise size");
  d.addParamFloat("un_noise_phase", 0.0f, kParamSingle, "UV noise phase");
}

void MappedTexture::addBaseFlagParams(LumoParameterListDesc &d, int baseFlags) {
  if (baseFlags & kBase3dMapping) d.addParamBool("use_3d_mapping", 1, kParamSingle);
  if (baseFlags & kBaseWrap) d.addParamBool("wrap", 1, kParamSingle);
}

// The counterpart of addBaseFlagParams: pass both the same baseFlags, so that only declared
// parameters are bound. A member whose flag is absent keeps the value it already has.
void MappedTexture::bindBaseFlags(int baseFlags) {
  if (!paramList_) return;
  if (baseFlags & kBase3dMapping) paramList_->setParamCache("use_3d_mapping", &use_3d_mapping);
  if (baseFlags & kBaseWrap) paramList_->setParamCache("wrap", &wrap_);
}

void MappedTexture::frameBegin(LumoRenderer *renderer) {
  CommonTexture::frameBegin(renderer);
  // A size of 0 or below has no frequency: the UV noise is then off.
  uvNoise_.frequency = uv_noise_size > 0.0f ? 1.0f / uv_noise_size : 0.0f;
  uvwGen_ = resolveUVWGen(uvwgen);
  // A missing generator only warns. mapPoint then works from the origin with a zero filter size,
  // or from the surface point under 3D mapping.
  if (!uvwGen_) textureWarning(renderer, "[CommonMappedTexture] No uvw generator specified.\n");
}

// Derives a repeatable pair of offsets from the tile indices, so each sample in a tile sees the
// same placement. The factor 1 - w keeps the window inside its tile: with w = 0.25 and jitter = 1,
// ju lies between 0 and 0.75. A full-size window (w = 1) gets no offset.
void MappedTexture::jitterOffsets(int iu, int iv, float &ju, float &jv) const {
  const double t = double(iu) * kJitterA - double(iv) * kJitterB;
  double F = t - std::trunc(t);
  // The remainder of a negative t is negative, so this brings F back to the range from 0 to 1.
  if (F < 0.0) F += 1.0;
  const double s = std::floor(16777215.0 * std::sin(227.0 * kPiF * F));
  // The sine can be negative; going through int64_t makes the conversion well defined, and the
  // mask keeps the low 24 bits as the seed.
  const uint64_t seed = uint64_t(int64_t(s)) & 0xFFFFFFull;
  SinPerturbedRandom rng(seed);
  const double r1 = rng.draw(), r2 = rng.draw();
  ju = float(r1 * jitter * (1.0f - w));
  jv = float(r2 * jitter * (1.0f - h));
}

// Sums octaves that double in frequency and halve in weight. With 2.5 levels, f = 1 and f = 2
// count in full and f = 4 enters at half strength, so a changing level count fades an octave in.
float MappedTexture::uvNoiseSum(float a) const {
  const PerlinNoise *pn = getPerlinNoise();
  if (!pn) return 0.0f;
  const float ph = uv_noise_animate ? un_noise_phase : 0.0f;
  auto n = [&](float f) { return pn->noise(uvNoise_, 0.0, double(a * f), double(ph * f)); };
  float L = uv_noise_levels, f = 1.0f, S = 0.0f;
  // Levels are bounded so that a huge level count cannot stall a render.
  for (int i = 0; L >= 1.0f && i < 64; ++i) {
    S += uv_noise_amount * n(f) / f;
    f *= 2.0f;
    L -= 1.0f;
  }
  if (L > 0.0f && L < 1.0f) S += L * n(f) / f;
  return S;
}

Vector MappedTexture::surfacePoint(LumoContext &rc) {
  if (!rc.hitKind) return rc.rayDir;
  ObjectShadeInstance *osi = getShadeInstanceInterface<ObjectShadeInstance>(rc, EXT_OBJECT_SHADE_INSTANCE);
  return osi ? osi->worldToObjectPoint(rc, rc.P) : rc.P;
}

// Returns false when the point has no texture; p and d may already be written by then. The
// generator's validity counts only without 3D mapping.
bool MappedTexture::mapPoint(LumoContext &rc, Vector &p, Vector &d) const {
  uint8_t valid = 1;
  if (use_3d_mapping) {
    p = surfacePoint(rc);
  } else {
    p = Vector(0, 0, 0);
    if (uvwGen_) {
      p = uvwGen_->getUVW(rc, valid);
      if (!wrap_) {
        for (int k = 0; k < 3; ++k)
          if (p[k] < -kWrapBound || p[k] > kWrapBound) valid = 0;
      }
      if (!valid) return false;
    }
  }
  d = Vector(0, 0, 0);
  if (uvwGen_) {
    // The filter size comes from the generator even under 3D mapping, and its validity flag does
    // not reject the point.
    uint8_t ignored = 1;
    d = uvwGen_->getUVWFilterSize(rc, ignored);
  }
  if (placement_type == 1) {
    p.x = u + w * p.x;
    // v is measured from the top while p.y grows upwards: v = 0.1 and h = 0.4 map 0..1 to
    // 0.5..0.9.
    p.y = (1.0f - v - h) + h * p.y;
    d.x = w * d.x;
    d.y = h * d.y;
  } else if (placement_type == 2) {
    const float fu = std::floor(p.x), fv = std::floor(p.y);
    // A point beyond the int range has no tile.
    if (!(std::fabs(fu) < 2e9f) || !(std::fabs(fv) < 2e9f)) return false;
    const int iu = int(fu), iv = int(fv);
    if (tile_u) p.x -= fu;
    if (tile_v) p.y -= fv;
    float ju = 0, jv = 0;
    jitterOffsets(iu, iv, ju, jv);
    // A nonzero jitter offset replaces u or v instead of adding to it.
    const float U = ju != 0.0f ? ju : u;
    const float V = jv != 0.0f ? jv : v;
    // Written as a negated test so that a NaN coordinate is rejected too.
    if (!(p.x >= U && p.x <= U + w && p.y >= 1.0f - V - h && p.y <= 1.0f - V)) return false;
    // Stretches the window to 0..1: with U = 0.25 and w = 0.5, p.x = 0.5 becomes 0.5 and 0.75
    // becomes 1. The filter size grows by the same factor.
    p.x = (p.x - U) / w;
    p.y = (p.y - (1.0f - V - h)) / h;
    d.x = d.x / w;
    d.y = d.y / h;
  }
  if (uv_noise_on && uvNoise_.frequency > 0.0f) {
    p.x = p.x + std::fabs(uvNoiseSum(p.y) / 25.0f);
    // Uses the p.x already displaced above, so swapping the two lines changes the pattern.
    p.y = p.y + std::fabs(uvNoiseSum(p.x) / 25.0f);
    if (p.x > 1.0f) p.x -= std::floor(p.x);
    if (p.y > 1.0f) p.y -= std::floor(p.y);
  }
  return true;
}

void MappedTexture::evalColor(AColor &result, LumoContext &rc, bool &valid) {
  Vector p, d;
  if (!mapPoint(rc, p, d)) {
    // valid is only ever cleared here, so the caller has to set it beforehand.
    valid = false;
    result = AColor(0, 0, 0, 0);
    return;
  }
  if (rc.isFilteringRequired())
    evalMappedColorFiltered(result, rc, p, d);
  else
    evalMappedColor(result, rc, p);
}

}  // namespace LmUtils
