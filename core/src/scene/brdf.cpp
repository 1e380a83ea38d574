/*
 * Builds, stores, copies and compares the material layers, keeping older stored versions readable.
 * Each layer family has one field list in stored order, handed to the helpers that write, read the
 * current form, clone and compare. Deserialize reads the version word, resets the layer, then
 * either follows that list or reads an older layout field by field in the order it was stored. The
 * name and flags common to the layers form a base part with its own version word, which the oldest
 * layouts lack.
 */
#include "core/brdf.h"

#include "core/textureprocedural.h"
#include "texturefields.h"

namespace TavLumoCore {

using fields::cloneFields;
using fields::equalFields;
using fields::readFields;
using fields::readKnownVersion;
using fields::writeFields;

namespace {

// Counts the base part's own layout, apart from the version of the layer around it. A new value
// needs a matching step in readBasePart.
constexpr uint32_t kBasePartVersion = 4;

// Current stored orders; `base` stands where the base part is stored.

const auto kDiffuseFields = [](auto &v, auto &...o) {
  // The pack `o` lets one list hand a visitor the same field of one layer or of several at once.
  // The order of the calls is the stored order, so moving a line changes the format.
  v(o.color...);
  v(o.transparency...);
  v(o.colorTexMult...);
  v(o.transparencyTexMult...);
  v.optional(o.colorTex...);
  v.optional(o.transparencyTex...);
  v.base(o...);
};

// Shared by Blinn and Phong, which therefore have the same stored layout. Version 6 keeps the
// transparency texture itself, where versions 1 to 5 had a Fresnel switch and index.
const auto kGlossyFields = [](auto &v, auto &...o) {
  v(o.color...);
  v(o.transparency...);
  v(o.hilightGlossiness...);
  v(o.reflectionGlossiness...);
  v(o.cutoff...);
  v(o.subdivs...);
  v(o.backSide...);
  v(o.spareInt...);
  v(o.colorTexMult...);
  v(o.hilightGlossinessTexMult...);
  v(o.reflectionGlossinessTexMult...);
  v(o.transparencyTexMult...);
  v.optional(o.colorTex...);
  v.optional(o.hilightGlossinessTex...);
  v.optional(o.reflectionGlossinessTex...);
  v.optional(o.transparencyTex...);
  v(o.anisotropy...);
  v(o.anisotropyRotation...);
  v.base(o...);
};

// Transparency comes before colour for both the multipliers and the textures here, the reverse of
// the diffuse, glossy and light lists.
const auto kMirrorFields = [](auto &v, auto &...o) {
  v(o.color...);
  v(o.transparency...);
  v(o.transparencyTexMult...);
  v(o.cutoff...);
  v(o.backSide...);
  v(o.colorTexMult...);
  v.optional(o.transparencyTex...);
  v.optional(o.colorTex...);
  v.base(o...);
};

// Versions 2 to 4 stored the transparency multiplier and texture where this
// list has the colour ones.
const auto kGlassFields = [](auto &v, auto &...o) {
  v(o.color...);
  v(o.fogColor...);
  v(o.ior...);
  v(o.spareFloat...);
  v(o.cutoff...);
  v(o.fogMultiplier...);
  v(o.glossiness...);
  v(o.spareInt...);
  v(o.subdivs...);
  v(o.affectShadows...);
  v(o.affectAlpha...);
  v(o.colorTexMult...);
  v(o.glossinessTexMult...);
  v(o.iorTexMult...);
  v(o.translucent...);
  v(o.thickness...);
  v(o.scatterCoeff...);
  v(o.fwdBckCoeff...);
  v(o.translucencyTexMult...);
  v(o.translucencyColor...);
  v.optional(o.colorTex...);
  v.optional(o.glossinessTex...);
  v.optional(o.iorTex...);
  v.optional(o.translucencyTex...);
  // The transparency value, multiplier and texture come together after the other textures, because
  // their earlier places now hold the colour ones.
  v(o.transparency...);
  v(o.transparencyTexMult...);
  v.optional(o.transparencyTex...);
  v.base(o...);
};

const auto kLightFields = [](auto &v, auto &...o) {
  v(o.color...);
  v(o.transparency...);
  v(o.intensity...);
  v(o.spareFloat...);
  v(o.colorTexMult...);
  v(o.transparencyTexMult...);
  v.optional(o.colorTex...);
  v.optional(o.transparencyTex...);
  v.base(o...);
  // Stands after the base part: version 4 ended with the base part, and version 5 continues with
  // this flag.
  v(o.doubleSided...);
};

// Reads the version word, then resets the layer whether the word is accepted
// or not.
bool readVersionAndReset(Base_BRDF &brdf, QuickArchive &archive, uint32_t &major, uint32_t newest) {
  // The layer is reset after the word is read and before the caller tests the result, so a refused
  // version still leaves default values rather than the old contents. Fields that an accepted
  // older version lacks keep those defaults too.
  const bool known = readKnownVersion(archive, major, 1, newest);
  brdf.resetDefaults();
  return known;
}

// Older mirror and glossy layers kept a Fresnel switch and index instead of
// a transparency texture of their own.
void applyFresnelSwitch(std::shared_ptr<BaseTexture> &transparencyTex, int32_t useFresnel, float fresnelIor) {
  // A zero switch leaves the texture as it was. Any other value puts a new FresnelTexture in its
  // place, even over a texture that has just been read.
  if (useFresnel == 0) return;
  auto fresnel = std::make_shared<FresnelTexture>();
  fresnel->fresnelIor = fresnelIor;
  transparencyTex = fresnel;
}

}  // namespace

// ---- Base part ----

void Base_BRDF::resetBasePart() {
  // These are also the values that older base parts end up with for the flags they do not store.
  name.clear();
  flag1 = true;
  markFlag = false;
  contentShown = false;
}

// Each flag takes one byte, in the order the versions added them: flag1 in 2, markFlag in 3,
// contentShown in 4.
void Base_BRDF::writeBasePart(QuickArchive &archive) const {
  writeVersion(archive, kBasePartVersion);
  archive.writeWString(name);
  archive.writeByte(flag1 ? 1 : 0);
  archive.writeByte(markFlag ? 1 : 0);
  archive.writeByte(contentShown ? 1 : 0);
}

// Resets before looking at the version, so missing flags have known values. A version 2 part, for
// example, supplies name and flag1, while markFlag and contentShown stay false.
bool Base_BRDF::readBasePart(QuickArchive &archive) {
  resetBasePart();
  uint32_t major = 0;
  if (!readKnownVersion(archive, major, 1, kBasePartVersion)) return false;
  if (!archive.readWString(name)) return false;
  fields::Reader r(archive);
  if (major >= 2) r(flag1);
  if (major >= 3) r(markFlag);
  if (major >= 4) r(contentShown);
  return r.ok();
}

// Returns a new layer with its constructor's defaults, or null for an unknown kind, so callers
// reading a kind from stored data must test the result.
std::shared_ptr<Base_BRDF> createBRDF(int kind) {
  switch (kind) {
    case BRDFKind::Glass:
      return std::make_shared<Glass_BRDF>();
    case BRDFKind::Diffuse:
      return std::make_shared<Diffuse_BRDF>();
    case BRDFKind::Blinn:
      return std::make_shared<Blinn_BRDF>();
    case BRDFKind::Phong:
      return std::make_shared<Phong_BRDF>();
    case BRDFKind::Mirror:
      return std::make_shared<Mirror_BRDF>();
    case BRDFKind::Light:
      return std::make_shared<Light_BRDF>();
    default:
      return nullptr;
  }
}

// ---- Diffuse ----

bool Diffuse_BRDF::Serialize(QuickArchive &archive) const { return writeFields(*this, archive, 3, kDiffuseFields); }

bool Diffuse_BRDF::Deserialize(QuickArchive &archive) {
  uint32_t major = 0;
  if (!readVersionAndReset(*this, archive, major, 3)) return false;
  // Versions 2 and 3 share one field list; the last argument is true for version 3 alone.
  if (major >= 2) return readFields(*this, archive, kDiffuseFields, major == 3);
  fields::Reader r(archive);  // 1.0: textures as bitmap file names
  // This form has no base part, so the name and flags keep the values from the reset.
  r(color);
  r(transparency);
  r(colorTexMult);
  r(transparencyTexMult);
  r.fileTexture(colorTex);
  r.fileTexture(transparencyTex);
  return r.ok();
}

// Assigning a fresh object covers the inherited base part as well as the layer's own fields, so a
// new member only needs its default set at construction.
void Diffuse_BRDF::resetDefaults() { *this = Diffuse_BRDF(); }

std::shared_ptr<Base_BRDF> Diffuse_BRDF::clone() const { return cloneFields<Base_BRDF>(*this, kDiffuseFields); }

bool Diffuse_BRDF::isEqual(const std::shared_ptr<Base_BRDF> &other) const {
  return equalFields(*this, other, kDiffuseFields);
}

// ---- Blinn and Phong ----

GlossyBRDF::GlossyBRDF() : transparencyTex(std::make_shared<FresnelTexture>()) {}

bool GlossyBRDF::Serialize(QuickArchive &archive) const { return writeFields(*this, archive, 6, kGlossyFields); }

bool GlossyBRDF::Deserialize(QuickArchive &archive) {
  uint32_t major = 0;
  if (!readVersionAndReset(*this, archive, major, 6)) return false;
  // Has to follow the reset, because the constructor that the reset runs installs a
  // FresnelTexture. Otherwise a stored layer without a transparency texture would come back with
  // one.
  transparencyTex.reset();  // present only when the stored data gives one
  if (major == 6) return readFields(*this, archive, kGlossyFields);

  // 1.0 to 5.0 begin with the head and keep a Fresnel switch.
  fields::Reader r(archive);
  // Kept in locals because the layer has no such fields now; applyFresnelSwitch turns them into a
  // texture once the whole read has succeeded.
  float fresnelIor = 1.55f;
  int32_t useFresnel = 0;
  r(color);
  r(transparency);
  r(hilightGlossiness);
  r(reflectionGlossiness);
  r(fresnelIor);
  r(cutoff);
  r(subdivs);
  r(useFresnel);
  r(backSide);
  r(spareInt);
  // The old layouts grow by blocks. Version 2 reads the ten head values, three multipliers and
  // three file textures; version 5 reads the head, multipliers, nested textures, anisotropy pair
  // and base part.
  if (major >= 2) {
    r(colorTexMult);
    r(hilightGlossinessTexMult);
    r(reflectionGlossinessTexMult);
  }
  // Version 1 matches neither branch and has no textures. Versions 2 and 3 name bitmap files,
  // while 4 and 5 store optional texture objects in the same order.
  if (major == 2 || major == 3) {
    r.fileTexture(colorTex);
    r.fileTexture(hilightGlossinessTex);
    r.fileTexture(reflectionGlossinessTex);
  } else if (major >= 4) {
    r.optional(colorTex);
    r.optional(hilightGlossinessTex);
    r.optional(reflectionGlossinessTex);
  }
  if (major >= 3) {
    r(anisotropy);
    r(anisotropyRotation);
  }
  if (major == 5) r.base(*this);
  // Tested before the Fresnel step, so a truncated layer fails without gaining a texture. Fields
  // read before the failure keep their new values.
  if (!r.ok()) return false;
  // These versions store no transparency texture, so a zero switch leaves it null. A switch of 1
  // with an index of 1.33 gives a FresnelTexture with fresnelIor 1.33.
  applyFresnelSwitch(transparencyTex, useFresnel, fresnelIor);
  return true;
}

bool GlossyBRDF::isEqual(const std::shared_ptr<Base_BRDF> &other) const {
  return equalFields(*this, other, kGlossyFields);
}

// Defined here rather than in GlossyBRDF so that the shared Deserialize resets a Blinn layer from
// a Blinn object, and a Phong layer from a Phong one.
void Blinn_BRDF::resetDefaults() { *this = Blinn_BRDF(); }

std::shared_ptr<Base_BRDF> Blinn_BRDF::clone() const { return cloneFields<Base_BRDF>(*this, kGlossyFields); }

void Phong_BRDF::resetDefaults() { *this = Phong_BRDF(); }

std::shared_ptr<Base_BRDF> Phong_BRDF::clone() const { return cloneFields<Base_BRDF>(*this, kGlossyFields); }

// ---- Mirror ----

Mirror_BRDF::Mirror_BRDF() : transparencyTex(std::make_shared<FresnelTexture>()) {}

bool Mirror_BRDF::Serialize(QuickArchive &archive) const { return writeFields(*this, archive, 5, kMirrorFields); }

bool Mirror_BRDF::Deserialize(QuickArchive &archive) {
  uint32_t major = 0;
  if (!readVersionAndReset(*this, archive, major, 5)) return false;
  // The constructor run by the reset puts a FresnelTexture here, so the clearing comes second.
  transparencyTex.reset();  // present only when the stored data gives one
  if (major == 5) return readFields(*this, archive, kMirrorFields);

  // 1.0 to 4.0 keep a Fresnel switch; their single old texture is the
  // transparency texture.
  fields::Reader r(archive);
  float fresnelIor = 1.55f;
  int32_t useFresnel = 0;
  r(color);
  r(transparency);
  r(transparencyTexMult);
  r(fresnelIor);
  r(cutoff);
  r(useFresnel);
  r(backSide);
  // Version 2 appended the colour multiplier and texture after the transparency texture, while
  // versions 3 and 4 store the multiplier ahead of both textures. The calls cannot be merged
  // without misreading one of the layouts.
  if (major <= 2) {
    r.fileTexture(transparencyTex);
    if (major == 2) {
      r(colorTexMult);
      r.fileTexture(colorTex);
    }
  } else {
    r(colorTexMult);
    r.optional(transparencyTex);
    r.optional(colorTex);
    if (major == 4) r.base(*this);
  }
  if (!r.ok()) return false;
  // Here a transparency texture may already have been read. A switch that is on replaces it, and
  // one that is off keeps it.
  applyFresnelSwitch(transparencyTex, useFresnel, fresnelIor);
  return true;
}

void Mirror_BRDF::resetDefaults() { *this = Mirror_BRDF(); }

std::shared_ptr<Base_BRDF> Mirror_BRDF::clone() const { return cloneFields<Base_BRDF>(*this, kMirrorFields); }

bool Mirror_BRDF::isEqual(const std::shared_ptr<Base_BRDF> &other) const {
  return equalFields(*this, other, kMirrorFields);
}

// ---- Glass ----

bool Glass_BRDF::Serialize(QuickArchive &archive) const { return writeFields(*this, archive, 6, kGlassFields); }

bool Glass_BRDF::Deserialize(QuickArchive &archive) {
  // Every field is reset, not only the base part, so that an older form read
  // into a used layer does not keep the textures and values it lacks.
  uint32_t major = 0;
  if (!readVersionAndReset(*this, archive, major, 6)) return false;
  // Versions 5 and 6 share the field list, with the last argument true for 6. Version 4 and below
  // are read by hand.
  if (major >= 5) return readFields(*this, archive, kGlassFields, major == 6);

  fields::Reader r(archive);
  r(color);
  r(fogColor);
  r(ior);
  r(spareFloat);
  r(cutoff);
  r(fogMultiplier);
  r(glossiness);
  r(spareInt);
  r(subdivs);
  r(affectShadows);
  r(affectAlpha);
  if (major >= 2) {
    // The old multiplier and texture go to the transparency fields, so colorTexMult and colorTex
    // keep their defaults after reading versions 1 to 4.
    r(transparencyTexMult);
    r(glossinessTexMult);
    r(iorTexMult);
  }
  if (major == 2 || major == 3) {
    r.fileTexture(transparencyTex);
    r.fileTexture(glossinessTex);
    r.fileTexture(iorTex);
  }
  if (major >= 3) {
    r(translucent);
    r(thickness);
    r(scatterCoeff);
    r(fwdBckCoeff);
    r(translucencyTexMult);
    r(translucencyColor);
  }
  // Version 3 has its first three textures before the translucency block and the fourth after it.
  // Version 4 stores all four after the block, which is why the texture reads are split around it.
  if (major == 3) r.fileTexture(translucencyTex);
  if (major == 4) {
    r.optional(transparencyTex);
    r.optional(glossinessTex);
    r.optional(iorTex);
    r.optional(translucencyTex);
  }
  return r.ok();
}

void Glass_BRDF::resetDefaults() { *this = Glass_BRDF(); }

std::shared_ptr<Base_BRDF> Glass_BRDF::clone() const { return cloneFields<Base_BRDF>(*this, kGlassFields); }

bool Glass_BRDF::isEqual(const std::shared_ptr<Base_BRDF> &other) const {
  return equalFields(*this, other, kGlassFields);
}

// ---- Light ----

bool Light_BRDF::Serialize(QuickArchive &archive) const { return writeFields(*this, archive, 5, kLightFields); }

bool Light_BRDF::Deserialize(QuickArchive &archive) {
  uint32_t major = 0;
  if (!readVersionAndReset(*this, archive, major, 5)) return false;
  if (major == 5) return readFields(*this, archive, kLightFields);

  fields::Reader r(archive);
  // The first version holds just four items, with intensity directly after colour. It returns here
  // because the later layouts put transparency between those two.
  if (major == 1) {
    r(color);
    r(intensity);
    r(transparencyTexMult);
    r.fileTexture(transparencyTex);
    return r.ok();
  }
  r(color);
  r(transparency);
  r(intensity);
  r(spareFloat);
  r(colorTexMult);
  r(transparencyTexMult);
  // Version 2 names bitmap files; versions 3 and 4 store optional texture objects.
  if (major == 2) {
    r.fileTexture(colorTex);
    r.fileTexture(transparencyTex);
  } else {
    r.optional(colorTex);
    r.optional(transparencyTex);
  }
  // Version 3 ends before the base part. In versions 2 to 4 doubleSided is not stored and keeps
  // its default.
  if (major == 4) r.base(*this);
  return r.ok();
}

void Light_BRDF::resetDefaults() { *this = Light_BRDF(); }

std::shared_ptr<Base_BRDF> Light_BRDF::clone() const { return cloneFields<Base_BRDF>(*this, kLightFields); }

bool Light_BRDF::isEqual(const std::shared_ptr<Base_BRDF> &other) const {
  return equalFields(*this, other, kLightFields);
}

// ---- Bitmap files ----

void appendBRDFTextureFiles(const std::shared_ptr<Base_BRDF> &brdf, std::vector<std::wstring> &files) {
  // A null layer adds nothing, so callers can pass an empty slot.
  if (!brdf) return;
  // The kind picks the class and the dynamic_cast confirms it; if the two disagree, no file is
  // added. A new texture field must be added here by hand, because this function does not use the
  // field lists.
  switch (brdf->getKind()) {
    case BRDFKind::Glass:
      if (const auto *b = dynamic_cast<const Glass_BRDF *>(brdf.get())) {
        // Loops over the addresses of the shared pointers, which avoids copying them.
        for (const auto *t : {&b->colorTex, &b->glossinessTex, &b->iorTex, &b->translucencyTex, &b->transparencyTex})
          appendTextureFiles(*t, files);
      }
      break;
    case BRDFKind::Diffuse:
      if (const auto *b = dynamic_cast<const Diffuse_BRDF *>(brdf.get())) {
        appendTextureFiles(b->colorTex, files);
        appendTextureFiles(b->transparencyTex, files);
      }
      break;
    case BRDFKind::Blinn:
    // Both kinds derive from GlossyBRDF, which holds the textures, so one cast serves them.
    case BRDFKind::Phong:
      if (const auto *b = dynamic_cast<const GlossyBRDF *>(brdf.get())) {
        for (const auto *t : {&b->colorTex, &b->hilightGlossinessTex, &b->reflectionGlossinessTex, &b->transparencyTex})
          appendTextureFiles(*t, files);
      }
      break;
    case BRDFKind::Mirror:
      if (const auto *b = dynamic_cast<const Mirror_BRDF *>(brdf.get())) {
        appendTextureFiles(b->colorTex, files);
        appendTextureFiles(b->transparencyTex, files);
      }
      break;
    case BRDFKind::Light:
      if (const auto *b = dynamic_cast<const Light_BRDF *>(brdf.get())) {
        appendTextureFiles(b->colorTex, files);
        appendTextureFiles(b->transparencyTex, files);
      }
      break;
    default:
      break;
  }
}

}  // namespace TavLumoCore
