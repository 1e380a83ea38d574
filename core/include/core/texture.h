// The texture family of the scene model: what feeds a shading input. This
// header holds the family's interface, kind ids and factories, the bitmap
// buffer that names an image file, the simple kinds (bitmap, constant colour,
// UVW, invert, blend) and the walk that lists the bitmap files of a texture
// tree. The procedural kinds are in core/textureprocedural.h.
//
// Family rules: every texture is created on the heap and held by shared
// pointer, and so are the objects nested in it. Copy construction and
// assignment copy the values and share the nested objects; clone() is a deep
// copy that shares nothing; isEqual() checks the kind first, then every nested
// object by its own isEqual (an empty member equals only an empty member) and
// every value by exact equality. Deserialize resets the texture first.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/serializable.h"
#include "core/uvwgen.h"
#include "lumo/types.h"

namespace TavLumoCore {

// Kind ids: stored before a nested texture and passed to createTexture.
namespace TextureKind {
constexpr int Bitmap = 0;
constexpr int Fresnel = 1;
constexpr int UVW = 2;
constexpr int Noise = 3;
constexpr int Checker = 4;
constexpr int AColor = 5;
constexpr int Grid = 6;
constexpr int Cloth = 7;
constexpr int Bulge = 8;
constexpr int Invert = 9;
constexpr int Blend = 10;
constexpr int Ramp = 11;
constexpr int Sky = 12;
constexpr int Count = 13;
constexpr int None = -1;  // what the editors pass when no texture is chosen
}  // namespace TextureKind

class BaseTexture : public OrvaneSerializable {
 public:
  virtual void resetDefaults() = 0;
  virtual int getKind() const = 0;
  // A deep copy: every nested object is replaced by its own clone.
  virtual std::shared_ptr<BaseTexture> clone() const = 0;
  virtual bool isEqual(const std::shared_ptr<BaseTexture> &other) const = 0;

  // True only when `other` is present and of this object's kind.
  bool isSameKind(const std::shared_ptr<BaseTexture> &other) const { return other && other->getKind() == getKind(); }
};

// A new texture of the kind with its defaults for the kinds this library
// makes, the sky (kind 12) included; an empty pointer for any other value
// (-1 and 13 included).
std::shared_ptr<BaseTexture> createTexture(int kind);

// ---- Bitmap buffer ----

class BaseBitmap : public OrvaneSerializable {
 public:
  virtual void resetDefaults() = 0;
  virtual int getKind() const = 0;
  virtual std::shared_ptr<BaseBitmap> clone() const = 0;
  virtual bool isEqual(const std::shared_ptr<BaseBitmap> &other) const = 0;

  bool isSameKind(const std::shared_ptr<BaseBitmap> &other) const { return other && other->getKind() == getKind(); }
};

// Names one image file and how it is sampled. The buffer never resolves or
// opens its file. Stored form 1.0: filter type; blur; gamma; file path.
// Reading does not reset (the one version stores every field).
class BitmapBuffer : public BaseBitmap {
 public:
  static constexpr int kKind = 0;
  enum FilterType { NoFilter = 0, MipMap = 1, SummedArea = 2 };

  BitmapBuffer() = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  void resetDefaults() override;
  int getKind() const override { return kKind; }
  std::shared_ptr<BaseBitmap> clone() const override;
  // Same kind and operator==.
  bool isEqual(const std::shared_ptr<BaseBitmap> &other) const override;

  // Paths equal without case (compareNoCase), the three settings exactly equal.
  bool operator==(const BitmapBuffer &other) const;
  bool operator!=(const BitmapBuffer &other) const { return !(*this == other); }
  // Strict order: path without case, then filter type, blur and gamma.
  bool operator<(const BitmapBuffer &other) const;

  std::wstring filePath;        // as the user chose it, stored unchanged
  int32_t filterType = MipMap;  // 0 "No filter", 1 "Mip-map", 2 "Summed-area"
  float blur = 0.15f;
  float gamma = 1.0f;
};

// Kind 0 gives a new default buffer; any other value an empty pointer.
std::shared_ptr<BitmapBuffer> createBitmapBuffer(int kind);

// ---- Simple kinds ----

// An image file mapped onto the surface (kind 0, "Bitmap"). Stored form 1.0:
// UVW generator kind; bitmap kind; UVW generator payload; bitmap payload;
// tile. Both nested objects are required to write.
class BitmapTexture : public BaseTexture {
 public:
  static constexpr int kKind = TextureKind::Bitmap;
  BitmapTexture() = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  void resetDefaults() override;
  int getKind() const override { return kKind; }
  std::shared_ptr<BaseTexture> clone() const override;
  bool isEqual(const std::shared_ptr<BaseTexture> &other) const override;

  std::shared_ptr<BaseUVW> uvwGen;       // uvwgen
  std::shared_ptr<BitmapBuffer> bitmap;  // bitmap
  bool tile = true;                      // tile
};

// Empty path: an empty pointer. Otherwise a bitmap texture with a new default
// map-channel generator, a new default buffer holding the path, and tiling on.
// Readers of older stored forms turn stored file names into textures with it.
std::shared_ptr<BaseTexture> createBitmapTextureFromFile(const std::wstring &path);

// A constant colour with alpha (kind 5, "AColor"). Stored form 1.0: r, g, b, a.
class AColorTexture : public BaseTexture {
 public:
  static constexpr int kKind = TextureKind::AColor;
  AColorTexture() = default;
  explicit AColorTexture(const LmUtils::AColor &c) : color(c) {}
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  void resetDefaults() override;
  int getKind() const override { return kKind; }
  std::shared_ptr<BaseTexture> clone() const override;
  bool isEqual(const std::shared_ptr<BaseTexture> &other) const override;

  LmUtils::AColor color{1.0f, 1.0f, 1.0f, 1.0f};  // texture
};

// The UVW coordinates as a colour (kind 2, "UVW"). Stored form 1.0: UVW
// generator kind and payload (required).
class UVWTexture : public BaseTexture {
 public:
  static constexpr int kKind = TextureKind::UVW;
  UVWTexture() = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  void resetDefaults() override;
  int getKind() const override { return kKind; }
  std::shared_ptr<BaseTexture> clone() const override;
  bool isEqual(const std::shared_ptr<BaseTexture> &other) const override;

  std::shared_ptr<BaseUVW> uvwGen;  // uvwgen
};

// The inverse of another texture (kind 9, "Invert"). Stored form 1.0: texture
// kind and payload (required); invert alpha.
class InvertTexture : public BaseTexture {
 public:
  static constexpr int kKind = TextureKind::Invert;
  InvertTexture() = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  void resetDefaults() override;
  int getKind() const override { return kKind; }
  std::shared_ptr<BaseTexture> clone() const override;
  bool isEqual(const std::shared_ptr<BaseTexture> &other) const override;

  std::shared_ptr<BaseTexture> texture;  // texture
  bool invertAlpha = false;              // invert_alpha
};

// A mix of two textures (kind 10, "Blend"). Stored form 2.0: texture A
// (presence byte, then kind, payload and texture A value), texture B (the
// same), blend amount. Version 1.0 (without the two values) is read too.
class BlendTexture : public BaseTexture {
 public:
  static constexpr int kKind = TextureKind::Blend;
  BlendTexture() = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  void resetDefaults() override;
  int getKind() const override { return kKind; }
  std::shared_ptr<BaseTexture> clone() const override;
  bool isEqual(const std::shared_ptr<BaseTexture> &other) const override;

  std::shared_ptr<BaseTexture> textureA;  // color_a
  std::shared_ptr<BaseTexture> textureB;  // color_b
  float textureAValue = 1.0f;             // stored, copied and compared only
  float textureBValue = 1.0f;             // stored, copied and compared only
  float blendAmount = 0.5f;               // blend_amount: 0 gives A, 1 gives B
};

// ---- Bitmap files of a texture tree ----

// Appends the file name of every bitmap buffer met in the tree, in walk
// order, duplicates included. An empty texture adds nothing.
void appendTextureFiles(const std::shared_ptr<BaseTexture> &texture, std::vector<std::wstring> &files);
// appendTextureFiles, then the list's length.
int collectTextureFiles(const std::shared_ptr<BaseTexture> &texture, std::vector<std::wstring> &files);

}  // namespace TavLumoCore
