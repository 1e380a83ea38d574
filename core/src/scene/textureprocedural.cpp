/*
 * Stores and restores seven procedural textures through one field list per texture. Each list is a
 * generic lambda that names the fields in a fixed order; writeFields and readFields run it, and
 * TAV_TEXTURE_COMMON takes the same list, so the current layout is described in one place. Each
 * Deserialize resets the object, then reads the version word, then the fields. The textures
 * written as version 2 also keep a hand-written reader for version 1, because the list names
 * fields that the older layout does not have.
 */
#include "core/textureprocedural.h"

#include "texturefields.h"

namespace TavLumoCore {

using fields::CheckRequired;
using fields::readFields;
using fields::readKnownVersion;
using fields::writeFields;

namespace {

// The pack expands to the same member of each object passed, so one list can visit a single object
// or matching fields of several. The first four entries make up the version 1 layout. This is the
// only list here without a uvwGen.
const auto kFresnelFields = [](auto &v, auto &...o) {
  v(o.whiteColor...);
  v(o.blackColor...);
  v(o.fresnelIor...);
  v(o.refractIor...);
  v(o.blackColorTexMult...);
  v(o.whiteColorTexMult...);
  v(o.fresnelIorTexMult...);
  v(o.refractIorTexMult...);
  v.optional(o.blackColorTex...);
  v.optional(o.whiteColorTex...);
  v.optional(o.fresnelIorTex...);
  v.optional(o.refractIorTex...);
};

// The textures come before the numbers here but after them in the Fresnel list. The order is part
// of the stored form, so the lists cannot be rearranged to look alike.
const auto kNoiseFields = [](auto &v, auto &...o) {
  v.required(o.uvwGen...);
  v.optional(o.color1Tex...);
  v.optional(o.color2Tex...);
  v(o.color1...);
  v(o.color2...);
  v(o.persistence...);
  v(o.amplitudeRatio...);
  v(o.frequencyRatio...);
  v(o.frequency1...);
  v(o.amplitude1...);
  v(o.size...);
  v(o.mixRatio...);
  v(o.bias...);
  v(o.color1TexMult...);
  v(o.color2TexMult...);
  v(o.octaves...);
  v(o.noiseType...);
  v(o.inflection...);
};

// Version 1.0 is this list without the two values.
const auto kCheckerFields = [](auto &v, auto &...o) {
  v.required(o.uvwGen...);
  v.required(o.whiteColorTex...);
  v.required(o.blackColorTex...);
  v(o.flagA...);
  v(o.flagB...);
  v(o.valueA...);
  v(o.valueB...);
};

// Version 1 lacks valueA and valueB, which sit in the middle, so the older layout is not simply
// the start of this list.
const auto kGridFields = [](auto &v, auto &...o) {
  v.required(o.uvwGen...);
  v.required(o.lineColorTex...);
  v.required(o.fillColorTex...);
  v(o.valueA...);
  v(o.valueB...);
  v(o.uWidth...);
  v(o.vWidth...);
};

// Version 1.0 is this list without the flag.
const auto kClothFields = [](auto &v, auto &...o) {
  v.required(o.uvwGen...);
  v(o.gapColor...);
  v(o.uColor...);
  v(o.vColor...);
  v(o.uWidth...);
  v(o.vWidth...);
  v(o.flag...);
};

const auto kBulgeFields = [](auto &v, auto &...o) {
  v.required(o.uvwGen...);
  v(o.uWidth...);
  v(o.vWidth...);
};

const auto kRampFields = [](auto &v, auto &...o) {
  v.required(o.uvwGen...);
  v.required(o.colorsTex...);
  v(o.position...);
  v(o.uWave...);
  v(o.vWave...);
  v(o.type...);
  v(o.interpolation...);
};

}  // namespace

// ---- Fresnel ----

TAV_TEXTURE_COMMON(FresnelTexture, kFresnelFields)

bool FresnelTexture::Serialize(QuickArchive &archive) const { return writeFields(*this, archive, 2, kFresnelFields); }

// The reset comes before the version check, so a refused version leaves defaults and not the
// previous content. It also supplies the multipliers and textures that version 1 does not store.
bool FresnelTexture::Deserialize(QuickArchive &archive) {
  resetDefaults();
  uint32_t major = 0;
  if (!readKnownVersion(archive, major, 1, 2)) return false;
  if (major == 2) return readFields(*this, archive, kFresnelFields);
  fields::Reader r(archive);  // 1.0: the two colours and the two indices
  r(whiteColor);
  r(blackColor);
  r(fresnelIor);
  r(refractIor);
  return r.ok();
}

// ---- Noise ----

TAV_TEXTURE_COMMON(NoiseTexture, kNoiseFields)

bool NoiseTexture::Serialize(QuickArchive &archive) const { return writeFields(*this, archive, 1, kNoiseFields); }

// Version 1 is the only layout, so the list is enough. Changing the list means raising the version
// in Serialize, widening the range here and adding a reader for the old layout, as Fresnel has.
bool NoiseTexture::Deserialize(QuickArchive &archive) {
  resetDefaults();
  uint32_t major = 0;
  return readKnownVersion(archive, major, 1, 1) && readFields(*this, archive, kNoiseFields);
}

// ---- Checker ----

CheckerTexture::CheckerTexture()
    : uvwGen(std::make_shared<GenPlanarWorldUVW>()),
      whiteColorTex(std::make_shared<AColorTexture>(LmUtils::AColor(1.0f, 1.0f, 1.0f, 1.0f))),
      blackColorTex(std::make_shared<AColorTexture>(LmUtils::AColor(0.0f, 0.0f, 0.0f, 1.0f))) {}

TAV_TEXTURE_COMMON(CheckerTexture, kCheckerFields)

bool CheckerTexture::Serialize(QuickArchive &archive) const { return writeFields(*this, archive, 2, kCheckerFields); }

// After a version 1 read, valueA and valueB hold what resetDefaults gave them.
bool CheckerTexture::Deserialize(QuickArchive &archive) {
  resetDefaults();
  uint32_t major = 0;
  if (!readKnownVersion(archive, major, 1, 2)) return false;
  if (major == 2) return readFields(*this, archive, kCheckerFields);
  fields::Reader r(archive);  // 1.0: without the two values
  r.required(uvwGen);
  r.required(whiteColorTex);
  r.required(blackColorTex);
  r(flagA);
  r(flagB);
  return r.ok();
}

// ---- Grid ----

TAV_TEXTURE_COMMON(GridTexture, kGridFields)

bool GridTexture::Serialize(QuickArchive &archive) const { return writeFields(*this, archive, 2, kGridFields); }

bool GridTexture::Deserialize(QuickArchive &archive) {
  resetDefaults();
  uint32_t major = 0;
  if (!readKnownVersion(archive, major, 1, 2)) return false;
  if (major == 2) return readFields(*this, archive, kGridFields);
  // Running kGridFields on this layout would take the stored uWidth for valueA and shift
  // everything after it.
  fields::Reader r(archive);  // 1.0: without the two values
  r.required(uvwGen);
  r.required(lineColorTex);
  r.required(fillColorTex);
  r(uWidth);
  r(vWidth);
  return r.ok();
}

// ---- Cloth ----

TAV_TEXTURE_COMMON(ClothTexture, kClothFields)

bool ClothTexture::Serialize(QuickArchive &archive) const { return writeFields(*this, archive, 2, kClothFields); }

// The flag keeps its default when the data is version 1, since the reader below stops after
// vWidth.
bool ClothTexture::Deserialize(QuickArchive &archive) {
  resetDefaults();
  uint32_t major = 0;
  if (!readKnownVersion(archive, major, 1, 2)) return false;
  if (major == 2) return readFields(*this, archive, kClothFields);
  fields::Reader r(archive);  // 1.0: without the flag
  r.required(uvwGen);
  r(gapColor);
  r(uColor);
  r(vColor);
  r(uWidth);
  r(vWidth);
  return r.ok();
}

// ---- Bulge ----

TAV_TEXTURE_COMMON(BulgeTexture, kBulgeFields)

bool BulgeTexture::Serialize(QuickArchive &archive) const {
  // Bulge and Ramp pass this last argument; the other five textures leave it at its default.
  return writeFields(*this, archive, 1, kBulgeFields, CheckRequired::AfterVersion);
}

bool BulgeTexture::Deserialize(QuickArchive &archive) {
  resetDefaults();
  uint32_t major = 0;
  return readKnownVersion(archive, major, 1, 1) && readFields(*this, archive, kBulgeFields);
}

// ---- Ramp ----

TAV_TEXTURE_COMMON(RampTexture, kRampFields)

bool RampTexture::Serialize(QuickArchive &archive) const {
  return writeFields(*this, archive, 1, kRampFields, CheckRequired::AfterVersion);
}

bool RampTexture::Deserialize(QuickArchive &archive) {
  resetDefaults();
  uint32_t major = 0;
  // The fields are read only once the version word is accepted, because && stops at the first
  // failure.
  return readKnownVersion(archive, major, 1, 1) && readFields(*this, archive, kRampFields);
}

}  // namespace TavLumoCore
