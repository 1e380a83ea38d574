// BRDF layers of the scene model: diffuse, Blinn and Phong glossy, mirror,
// glass (refraction, or sub-surface scattering when translucent) and light
// (emissive). A material is built from them. Kind ids are single bits so that
// callers can test sets of kinds.
//
// Family rules: created by createBRDF or a constructor (which gives the
// defaults), held by shared pointer. Copy construction and assignment copy
// every field, name and flags included, and share the texture objects;
// clone() replaces every texture by its own clone and so shares nothing;
// isEqual() checks the kind, then the textures by their isEqual and every
// value exactly, but never the name or the flags. A payload stores the class's
// own fields, then the base part (its own version word, name and flags).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/serializable.h"
#include "core/texture.h"
#include "lumo/types.h"

namespace TavLumoCore {

namespace BRDFKind {
constexpr int Glass = 1;
constexpr int Diffuse = 2;
constexpr int Blinn = 4;
constexpr int Phong = 8;
constexpr int Mirror = 16;
constexpr int Light = 32;
}  // namespace BRDFKind

class Base_BRDF : public OrvaneSerializable {
 public:
  virtual int getKind() const = 0;
  virtual void resetDefaults() = 0;
  virtual std::shared_ptr<Base_BRDF> clone() const = 0;
  virtual bool isEqual(const std::shared_ptr<Base_BRDF> &other) const = 0;

  // The base part: version 4.0, name, flag1, markFlag, contentShown.
  void writeBasePart(QuickArchive &archive) const;
  // Resets the base part, then reads versions 1 to 4 of it.
  bool readBasePart(QuickArchive &archive);
  // Name empty, flags (true, false, false).
  void resetBasePart();

  std::wstring name;          // the layer's name
  bool flag1 = true;          // stored, copied and defaulted only
  bool markFlag = false;      // the editor marks one layer of a layered material
  bool contentShown = false;  // the editor's panel of the layer is open
};

// A new layer of the kind with its defaults; empty for any value other than
// 1, 2, 4, 8, 16 or 32.
std::shared_ptr<Base_BRDF> createBRDF(int kind);

// Kind 2 (BRDFDiffuse). Stored form 3.0; 1.0 and 2.0 are read too.
class Diffuse_BRDF : public Base_BRDF {
 public:
  static constexpr int kKind = BRDFKind::Diffuse;
  Diffuse_BRDF() = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  int getKind() const override { return kKind; }
  void resetDefaults() override;
  std::shared_ptr<Base_BRDF> clone() const override;
  bool isEqual(const std::shared_ptr<Base_BRDF> &other) const override;

  LmUtils::Color color{0.5f, 0.5f, 0.5f};
  LmUtils::Color transparency{0.0f, 0.0f, 0.0f};
  float colorTexMult = 1.0f;
  float transparencyTexMult = 1.0f;
  std::shared_ptr<BaseTexture> colorTex;
  std::shared_ptr<BaseTexture> transparencyTex;
};

// The fields and behaviour that Blinn_BRDF and Phong_BRDF share; they differ
// only in kind id and the renderer plug-in they become. Stored form 6.0;
// 1.0 to 5.0 are read too (their Fresnel switch becomes a Fresnel
// transparency texture).
class GlossyBRDF : public Base_BRDF {
 public:
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  bool isEqual(const std::shared_ptr<Base_BRDF> &other) const override;

  LmUtils::Color color{1.0f, 1.0f, 1.0f};
  LmUtils::Color transparency{1.0f, 1.0f, 1.0f};
  float hilightGlossiness = 1.0f;
  float reflectionGlossiness = 1.0f;
  float cutoff = 0.01f;
  float hilightGlossinessTexMult = 1.0f;
  float reflectionGlossinessTexMult = 1.0f;
  float colorTexMult = 1.0f;
  float transparencyTexMult = 1.0f;
  float anisotropy = 0.0f;
  float anisotropyRotation = 0.0f;
  int32_t subdivs = 8;
  int32_t spareInt = 5;  // stored, copied and compared only
  int32_t backSide = 0;
  std::shared_ptr<BaseTexture> hilightGlossinessTex;
  std::shared_ptr<BaseTexture> reflectionGlossinessTex;
  std::shared_ptr<BaseTexture> colorTex;
  std::shared_ptr<BaseTexture> transparencyTex;  // a new default Fresnel texture

 protected:
  GlossyBRDF();
};

// Kind 4 (BRDFBlinn).
class Blinn_BRDF final : public GlossyBRDF {
 public:
  static constexpr int kKind = BRDFKind::Blinn;
  Blinn_BRDF() = default;
  int getKind() const override { return kKind; }
  void resetDefaults() override;
  std::shared_ptr<Base_BRDF> clone() const override;
};

// Kind 8 (BRDFPhong).
class Phong_BRDF final : public GlossyBRDF {
 public:
  static constexpr int kKind = BRDFKind::Phong;
  Phong_BRDF() = default;
  int getKind() const override { return kKind; }
  void resetDefaults() override;
  std::shared_ptr<Base_BRDF> clone() const override;
};

// Kind 16 (BRDFMirror). Stored form 5.0; 1.0 to 4.0 are read too.
class Mirror_BRDF : public Base_BRDF {
 public:
  static constexpr int kKind = BRDFKind::Mirror;
  Mirror_BRDF();
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  int getKind() const override { return kKind; }
  void resetDefaults() override;
  std::shared_ptr<Base_BRDF> clone() const override;
  bool isEqual(const std::shared_ptr<Base_BRDF> &other) const override;

  LmUtils::Color color{1.0f, 1.0f, 1.0f};
  LmUtils::Color transparency{1.0f, 1.0f, 1.0f};
  float transparencyTexMult = 1.0f;
  float colorTexMult = 1.0f;
  float cutoff = 0.01f;
  int32_t backSide = 1;
  std::shared_ptr<BaseTexture> transparencyTex;  // a new default Fresnel texture
  std::shared_ptr<BaseTexture> colorTex;
};

// Kind 1 (BRDFGlass, BRDFGlassGlossy or BRDFSSS when translucent). Stored
// form 6.0; 1.0 to 5.0 are read too.
class Glass_BRDF : public Base_BRDF {
 public:
  static constexpr int kKind = BRDFKind::Glass;
  Glass_BRDF() = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  int getKind() const override { return kKind; }
  void resetDefaults() override;
  std::shared_ptr<Base_BRDF> clone() const override;
  bool isEqual(const std::shared_ptr<Base_BRDF> &other) const override;

  LmUtils::Color color{1.0f, 1.0f, 1.0f};
  LmUtils::Color transparency{0.0f, 0.0f, 0.0f};
  LmUtils::Color fogColor{1.0f, 1.0f, 1.0f};
  LmUtils::Color translucencyColor{1.0f, 1.0f, 1.0f};
  float ior = 1.55f;
  float spareFloat = 1.55f;  // stored, copied and compared only
  float cutoff = 0.001f;
  float fogMultiplier = 1.0f;
  float glossiness = 1.0f;
  float colorTexMult = 1.0f;
  float transparencyTexMult = 1.0f;
  float glossinessTexMult = 1.0f;
  float iorTexMult = 1.0f;
  float translucencyTexMult = 1.0f;
  float thickness = 1000.0f;
  float scatterCoeff = 0.0f;
  float fwdBckCoeff = 1.0f;
  int32_t subdivs = 8;
  int32_t spareInt = 5;  // stored, copied and compared only
  int32_t affectShadows = 0;
  int32_t affectAlpha = 0;
  int32_t translucent = 0;  // not 0: sub-surface scattering
  std::shared_ptr<BaseTexture> colorTex;
  std::shared_ptr<BaseTexture> transparencyTex;
  std::shared_ptr<BaseTexture> glossinessTex;
  std::shared_ptr<BaseTexture> iorTex;
  std::shared_ptr<BaseTexture> translucencyTex;
};

// Kind 32 (BRDFLight), the emissive layer. Stored form 5.0 (doubleSided
// follows the base part); 1.0 to 4.0 are read too.
class Light_BRDF : public Base_BRDF {
 public:
  static constexpr int kKind = BRDFKind::Light;
  Light_BRDF() = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  int getKind() const override { return kKind; }
  void resetDefaults() override;
  std::shared_ptr<Base_BRDF> clone() const override;
  bool isEqual(const std::shared_ptr<Base_BRDF> &other) const override;

  LmUtils::Color color{1.0f, 1.0f, 1.0f};
  LmUtils::Color transparency{0.0f, 0.0f, 0.0f};
  float intensity = 1.0f;
  float spareFloat = 1.0f;  // stored, copied and compared only
  float transparencyTexMult = 1.0f;
  float colorTexMult = 1.0f;
  std::shared_ptr<BaseTexture> transparencyTex;
  std::shared_ptr<BaseTexture> colorTex;
  int32_t doubleSided = 1;
};

// Appends the bitmap files of every present texture of the layer (in the
// kind's order, through appendTextureFiles); an empty layer adds nothing.
void appendBRDFTextureFiles(const std::shared_ptr<Base_BRDF> &brdf, std::vector<std::wstring> &files);

}  // namespace TavLumoCore
