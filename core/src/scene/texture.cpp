/*
 * Stores, reads, copies and compares several texture classes and the bitmap buffer, makes textures
 * from their stored kind number, and gathers the file paths used in a texture tree. A field list
 * per class drives the shared visitors, and the bitmap and blend textures store by hand because
 * their layouts do not fit a plain pass over the list. A nested texture is made by the factory
 * from its kind and then reads its own payload, so trees are rebuilt recursively. Texture reads
 * reset the object first and check the version next; a later failure can leave it partly filled.
 */
#include "core/texture.h"

#include "core/sky.h"
#include "core/textureprocedural.h"
#include "core/textutils.h"
#include "texturefields.h"

namespace TavLumoCore {

using fields::CheckRequired;
using fields::readFields;
using fields::readKnownVersion;
using fields::writeFields;

namespace {

// The file path is not in this list: Serialize and Deserialize handle it themselves, after these
// three values.
const auto kBitmapBufferFields = [](auto &v, auto &...o) {
  v(o.filterType...);
  v(o.blur...);
  v(o.gamma...);
};

// Compared and cloned in field order; the stored form is written by hand.
const auto kBitmapTextureFields = [](auto &v, auto &...o) {
  // A list-driven write would put each kind directly before its own payload, while the stored form
  // has both kinds ahead of both payloads.
  v.required(o.uvwGen...);
  v.required(o.bitmap...);
  v(o.tile...);
};

const auto kAColorFields = [](auto &v, auto &...o) { v(o.color...); };

const auto kUVWTextureFields = [](auto &v, auto &...o) { v.required(o.uvwGen...); };

const auto kInvertFields = [](auto &v, auto &...o) {
  v.required(o.texture...);
  v(o.invertAlpha...);
};

// Compared and cloned in field order; the stored form is written by hand.
const auto kBlendFields = [](auto &v, auto &...o) {
  // Both values are compared even where their texture is empty, although the stored form leaves
  // such a value out.
  v.optional(o.textureA...);
  v(o.textureAValue...);
  v.optional(o.textureB...);
  v(o.textureBValue...);
  v(o.blendAmount...);
};

}  // namespace

// Maps a stored kind number to a new object with its class defaults. A number outside the list
// gives null, so a kind added elsewhere needs a case here before it can be read back.
std::shared_ptr<BaseTexture> createTexture(int kind) {
  switch (kind) {
    case TextureKind::Bitmap:
      return std::make_shared<BitmapTexture>();
    case TextureKind::Fresnel:
      return std::make_shared<FresnelTexture>();
    case TextureKind::UVW:
      return std::make_shared<UVWTexture>();
    case TextureKind::Noise:
      return std::make_shared<NoiseTexture>();
    case TextureKind::Checker:
      return std::make_shared<CheckerTexture>();
    case TextureKind::AColor:
      return std::make_shared<AColorTexture>();
    case TextureKind::Grid:
      return std::make_shared<GridTexture>();
    case TextureKind::Cloth:
      return std::make_shared<ClothTexture>();
    case TextureKind::Bulge:
      return std::make_shared<BulgeTexture>();
    case TextureKind::Invert:
      return std::make_shared<InvertTexture>();
    case TextureKind::Blend:
      return std::make_shared<BlendTexture>();
    case TextureKind::Ramp:
      return std::make_shared<RampTexture>();
    case TextureKind::Sky:
      return std::make_shared<SkyTexture>();
    default:
      return nullptr;
  }
}

// ---- Bitmap buffer ----

std::shared_ptr<BitmapBuffer> createBitmapBuffer(int kind) {
  // A single buffer kind exists; null for another number makes BitmapTexture::Deserialize fail.
  return kind == BitmapBuffer::kKind ? std::make_shared<BitmapBuffer>() : nullptr;
}

bool BitmapBuffer::Serialize(QuickArchive &archive) const {
  writeVersion(archive, 1);
  fields::Writer w(archive);
  kBitmapBufferFields(w, *this);
  archive.writeWString(filePath);
  return w.ok();
}

// Does not reset first, so values that a failed read never reached stay as they were.
// BitmapTexture passes in a newly made buffer.
bool BitmapBuffer::Deserialize(QuickArchive &archive) {
  uint32_t major = 0;
  if (!readKnownVersion(archive, major, 1, 1)) return false;
  if (!readFields(*this, archive, kBitmapBufferFields)) return false;
  return archive.readWString(filePath);
}

void BitmapBuffer::resetDefaults() { *this = BitmapBuffer(); }

std::shared_ptr<BaseBitmap> BitmapBuffer::clone() const { return std::make_shared<BitmapBuffer>(*this); }

bool BitmapBuffer::isEqual(const std::shared_ptr<BaseBitmap> &other) const {
  if (!isSameKind(other)) return false;
  const auto *that = dynamic_cast<const BitmapBuffer *>(other.get());
  return that && *this == *that;
}

// Paths that differ only in case count as the same, so "Wood.png" equals "wood.PNG" when the other
// three values match.
bool BitmapBuffer::operator==(const BitmapBuffer &other) const {
  return compareNoCase(filePath, other.filePath) == 0 && blur == other.blur && filterType == other.filterType &&
         gamma == other.gamma;
}

// Orders by path without case, then filter type, blur and gamma. These are the fields operator==
// tests, so barring NaN values two buffers of which neither is less are also equal; a field added
// to one operator belongs in the other too.
bool BitmapBuffer::operator<(const BitmapBuffer &other) const {
  const int byPath = compareNoCase(filePath, other.filePath);
  if (byPath != 0) return byPath < 0;
  if (filterType != other.filterType) return filterType < other.filterType;
  if (blur != other.blur) return blur < other.blur;
  return gamma < other.gamma;
}

// ---- Bitmap texture ----

bool BitmapTexture::Serialize(QuickArchive &archive) const {
  // Tested before the version word, so a texture lacking either part writes nothing at all.
  if (!uvwGen || !bitmap) return false;
  writeVersion(archive, 1);
  archive.writeInt(int32_t(uvwGen->getKind()));
  archive.writeInt(int32_t(bitmap->getKind()));
  if (!uvwGen->Serialize(archive) || !bitmap->Serialize(archive)) return false;
  archive.writeByte(tile ? 1 : 0);
  return true;
}

bool BitmapTexture::Deserialize(QuickArchive &archive) {
  resetDefaults();
  uint32_t major = 0;
  if (!readKnownVersion(archive, major, 1, 1)) return false;
  // Both kinds come first; both objects are made before either payload is read.
  int32_t uvwKind = 0, bitmapKind = 0;
  if (!archive.readInt(uvwKind) || !archive.readInt(bitmapKind)) return false;
  // The payloads are read here directly and not through the Reader's nested calls, so the nesting
  // level has to be entered by hand. A refused level fails the read before either object is made.
  NestedReadScope level;
  if (!level.entered()) return false;
  std::shared_ptr<BaseUVW> uvw = createUVWGenerator(uvwKind);
  std::shared_ptr<BitmapBuffer> buffer = createBitmapBuffer(bitmapKind);
  if (!uvw || !buffer) return false;
  uvwGen = uvw;
  bitmap = buffer;
  if (!uvwGen->Deserialize(archive) || !bitmap->Deserialize(archive)) return false;
  return archive.readBool(tile);
}

// The clone starts as a member-wise copy that shares the generator and buffer; the Cloner pass
// over the list then replaces both with clones of their own, so editing the copy's buffer leaves
// this one alone.
TAV_TEXTURE_COMMON(BitmapTexture, kBitmapTextureFields)

std::shared_ptr<BaseTexture> createBitmapTextureFromFile(const std::wstring &path) {
  // Reader::fileTexture relies on this null: an empty name in an older stored form reads as no
  // texture, not as a failure.
  if (path.empty()) return nullptr;
  auto texture = std::make_shared<BitmapTexture>();
  texture->uvwGen = std::make_shared<GenChannelUVW>();
  texture->bitmap = std::make_shared<BitmapBuffer>();
  texture->bitmap->filePath = path;
  texture->tile = true;
  return texture;
}

// ---- Constant colour ----

bool AColorTexture::Serialize(QuickArchive &archive) const { return writeFields(*this, archive, 1, kAColorFields); }

bool AColorTexture::Deserialize(QuickArchive &archive) {
  resetDefaults();
  uint32_t major = 0;
  return readKnownVersion(archive, major, 1, 1) && readFields(*this, archive, kAColorFields);
}

TAV_TEXTURE_COMMON(AColorTexture, kAColorFields)

// ---- UVW ----

bool UVWTexture::Serialize(QuickArchive &archive) const {
  // With no generator the version word is already in the archive when this returns false, unlike
  // InvertTexture, which writes nothing if its texture is missing.
  return writeFields(*this, archive, 1, kUVWTextureFields, CheckRequired::AfterVersion);
}

bool UVWTexture::Deserialize(QuickArchive &archive) {
  resetDefaults();
  uint32_t major = 0;
  return readKnownVersion(archive, major, 1, 1) && readFields(*this, archive, kUVWTextureFields);
}

TAV_TEXTURE_COMMON(UVWTexture, kUVWTextureFields)

// ---- Invert ----

bool InvertTexture::Serialize(QuickArchive &archive) const { return writeFields(*this, archive, 1, kInvertFields); }

bool InvertTexture::Deserialize(QuickArchive &archive) {
  resetDefaults();
  uint32_t major = 0;
  // The nested texture has no presence byte, so an inverted texture cannot be read back without
  // one.
  return readKnownVersion(archive, major, 1, 1) && readFields(*this, archive, kInvertFields);
}

TAV_TEXTURE_COMMON(InvertTexture, kInvertFields)

// ---- Blend ----

bool BlendTexture::Serialize(QuickArchive &archive) const {
  writeVersion(archive, 2);
  // Each texture value follows its texture and is stored only with it.
  if (!writeNested(archive, textureA)) return false;
  // With only textureB set, the archive holds the version, an absent mark for A, then B, its value
  // and the blend amount. The value belonging to A is dropped and reads back as the class default.
  if (textureA) archive.writeFloat(textureAValue);
  if (!writeNested(archive, textureB)) return false;
  if (textureB) archive.writeFloat(textureBValue);
  archive.writeFloat(blendAmount);
  return true;
}

bool BlendTexture::Deserialize(QuickArchive &archive) {
  resetDefaults();
  uint32_t major = 0;
  if (!readKnownVersion(archive, major, 1, 2)) return false;
  // The reader remembers its first failure and skips all later reads, so one test of ok() at the
  // end is enough.
  fields::Reader r(archive);
  r.optional(textureA);
  // Version 1 has no texture values; reading one there would take bytes of the next field. The
  // defaults set by the reset stay in place.
  if (major == 2 && textureA) r(textureAValue);
  r.optional(textureB);
  if (major == 2 && textureB) r(textureBValue);
  r(blendAmount);
  return r.ok();
}

TAV_TEXTURE_COMMON(BlendTexture, kBlendFields)

// ---- Bitmap files of a texture tree ----

namespace {

// Gives null when the object is not a T, so callers test the result even after switching on the
// kind.
template <class T>
const T *as(const std::shared_ptr<BaseTexture> &texture) {
  return dynamic_cast<const T *>(texture.get());
}

}  // namespace

// Walks the tree depth first and appends paths in the order met, without clearing the list or
// dropping duplicates: a blend whose two textures use the same file adds it twice. A new texture
// class with nested textures needs a case here, or their files are left out.
void appendTextureFiles(const std::shared_ptr<BaseTexture> &texture, std::vector<std::wstring> &files) {
  if (!texture) return;
  switch (texture->getKind()) {
    case TextureKind::Bitmap:
      if (const auto *t = as<BitmapTexture>(texture)) {
        if (t->bitmap && t->bitmap->getKind() == BitmapBuffer::kKind) files.push_back(t->bitmap->filePath);
      }
      break;
    case TextureKind::Fresnel:
      if (const auto *t = as<FresnelTexture>(texture)) {
        appendTextureFiles(t->blackColorTex, files);
        appendTextureFiles(t->whiteColorTex, files);
        appendTextureFiles(t->fresnelIorTex, files);
        appendTextureFiles(t->refractIorTex, files);
      }
      break;
    case TextureKind::Noise:
      if (const auto *t = as<NoiseTexture>(texture)) {
        appendTextureFiles(t->color1Tex, files);
        appendTextureFiles(t->color2Tex, files);
      }
      break;
    case TextureKind::Checker:
      if (const auto *t = as<CheckerTexture>(texture)) {
        appendTextureFiles(t->blackColorTex, files);
        appendTextureFiles(t->whiteColorTex, files);
      }
      break;
    case TextureKind::Grid:
      if (const auto *t = as<GridTexture>(texture)) {
        appendTextureFiles(t->fillColorTex, files);
        appendTextureFiles(t->lineColorTex, files);
      }
      break;
    case TextureKind::Invert:
      if (const auto *t = as<InvertTexture>(texture)) appendTextureFiles(t->texture, files);
      break;
    case TextureKind::Blend:
      if (const auto *t = as<BlendTexture>(texture)) {
        appendTextureFiles(t->textureA, files);
        appendTextureFiles(t->textureB, files);
      }
      break;
    case TextureKind::Ramp:
      if (const auto *t = as<RampTexture>(texture)) appendTextureFiles(t->colorsTex, files);
      break;
    default:  // UVW, colour, cloth, bulge, sky: no files
      break;
  }
}

// The result is the length of the whole list, including entries the caller had before: two names
// passed in and three found give 5.
int collectTextureFiles(const std::shared_ptr<BaseTexture> &texture, std::vector<std::wstring> &files) {
  appendTextureFiles(texture, files);
  return int(files.size());
}

}  // namespace TavLumoCore
