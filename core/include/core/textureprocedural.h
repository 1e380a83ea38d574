// Procedural texture kinds: Fresnel, noise, checker, grid, cloth, bulge and
// ramp. They follow the rules of the texture family (core/texture.h). A
// required nested object is stored as kind id and payload; an optional one
// with a presence byte before them. Writing a kind without one of its
// required nested objects fails.
#pragma once
#include <cstdint>
#include <memory>

#include "core/texture.h"

namespace TavLumoCore {

// Kind 1, renderer type TexFresnel. Stored form 2.0: white colour; black
// colour; Fresnel IOR; refraction IOR; the multipliers of the black colour,
// white colour, Fresnel IOR and refraction IOR textures; then those four
// textures (optional) in the same order. Version 1.0 (the first four values)
// is read too.
class FresnelTexture : public BaseTexture {
 public:
  static constexpr int kKind = TextureKind::Fresnel;
  FresnelTexture() = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  void resetDefaults() override;
  int getKind() const override { return kKind; }
  std::shared_ptr<BaseTexture> clone() const override;
  bool isEqual(const std::shared_ptr<BaseTexture> &other) const override;

  std::shared_ptr<BaseTexture> blackColorTex;                                 // black_color_tex
  std::shared_ptr<BaseTexture> whiteColorTex;                                 // white_color_tex
  std::shared_ptr<BaseTexture> fresnelIorTex;                                 // fresnel_ior_tex
  std::shared_ptr<BaseTexture> refractIorTex;                                 // refract_ior_tex
  LmUtils::Color whiteColor{1.0f, 1.0f, 1.0f};                                // white_color
  LmUtils::Color blackColor{65.0f / 255.0f, 65.0f / 255.0f, 65.0f / 255.0f};  // black_color
  float fresnelIor = 1.55f;                                                   // fresnel_ior
  float refractIor = 1.55f;                                                   // refract_ior
  float blackColorTexMult = 1.0f;                                             // black_color_tex_mult
  float whiteColorTexMult = 1.0f;                                             // white_color_tex_mult
  float fresnelIorTexMult = 1.0f;                                             // fresnel_ior_tex_mult
  float refractIorTexMult = 1.0f;                                             // refract_ior_tex_mult
};

// Kind 3, TexNoise. Stored form 1.0: UVW generator (required); colour 1 and
// colour 2 textures (optional); colour 1; colour 2; persistence; amplitude
// ratio; frequency ratio; starting frequency; starting amplitude; size; mix
// ratio; bias; the two texture multipliers; octaves; noise type; inflection.
class NoiseTexture : public BaseTexture {
 public:
  static constexpr int kKind = TextureKind::Noise;
  NoiseTexture() = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  void resetDefaults() override;
  int getKind() const override { return kKind; }
  std::shared_ptr<BaseTexture> clone() const override;
  bool isEqual(const std::shared_ptr<BaseTexture> &other) const override;

  std::shared_ptr<BaseUVW> uvwGen;          // uvwgen
  std::shared_ptr<BaseTexture> color1Tex;   // color1_tex
  std::shared_ptr<BaseTexture> color2Tex;   // color2_tex
  LmUtils::Color color1{1.0f, 1.0f, 1.0f};  // color1
  LmUtils::Color color2{0.0f, 0.0f, 0.0f};  // color2
  float persistence = 1.0f;                 // persistence
  float amplitudeRatio = 1.0f;              // amplitude_ratio
  float frequencyRatio = 2.0f;              // frequency_ratio
  float frequency1 = 1.0f;                  // frequency1
  float amplitude1 = 1.0f;                  // amplitude1
  float size = 1.0f;                        // size
  float mixRatio = 0.5f;                    // mix_ratio
  float bias = 0.0f;                        // bias
  float color1TexMult = 1.0f;               // color1_tex_mult
  float color2TexMult = 1.0f;               // color2_tex_mult
  int32_t octaves = 3;                      // octaves
  int32_t noiseType = 0;                    // noiseType
  int32_t inflection = 0;                   // inflection
};

// Kind 4, TexChecker. Its reset makes fresh nested objects: a planar world
// generator, a white (1, 1, 1, 1) and a black (0, 0, 0, 1) colour texture.
// Stored form 2.0: UVW generator, white and black colour textures (all
// required); flag A; flag B; value A; value B. Version 1.0 (without the two
// values) is read too.
class CheckerTexture : public BaseTexture {
 public:
  static constexpr int kKind = TextureKind::Checker;
  CheckerTexture();
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  void resetDefaults() override;
  int getKind() const override { return kKind; }
  std::shared_ptr<BaseTexture> clone() const override;
  bool isEqual(const std::shared_ptr<BaseTexture> &other) const override;

  std::shared_ptr<BaseUVW> uvwGen;             // uvwgen
  std::shared_ptr<BaseTexture> whiteColorTex;  // white_color
  std::shared_ptr<BaseTexture> blackColorTex;  // black_color
  float valueA = 1.0f;                         // stored, copied and compared only
  float valueB = 1.0f;
  bool flagA = true;
  bool flagB = true;
};

// Kind 6, TexGrid. Stored form 2.0: UVW generator, line and fill colour
// textures (all required); value A; value B; U width; V width. Version 1.0
// (without the two values) is read too.
class GridTexture : public BaseTexture {
 public:
  static constexpr int kKind = TextureKind::Grid;
  GridTexture() = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  void resetDefaults() override;
  int getKind() const override { return kKind; }
  std::shared_ptr<BaseTexture> clone() const override;
  bool isEqual(const std::shared_ptr<BaseTexture> &other) const override;

  std::shared_ptr<BaseUVW> uvwGen;            // uvwgen
  std::shared_ptr<BaseTexture> lineColorTex;  // line_color
  std::shared_ptr<BaseTexture> fillColorTex;  // fill_color
  float valueA = 1.0f;                        // stored, copied and compared only
  float valueB = 1.0f;
  float uWidth = 0.1f;  // u_width
  float vWidth = 0.1f;  // v_width
};

// Kind 7, TexCloth. Stored form 2.0: UVW generator (required); gap, U and V
// colours; U width; V width; flag. Version 1.0 (without the flag) is read too.
class ClothTexture : public BaseTexture {
 public:
  static constexpr int kKind = TextureKind::Cloth;
  ClothTexture() = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  void resetDefaults() override;
  int getKind() const override { return kKind; }
  std::shared_ptr<BaseTexture> clone() const override;
  bool isEqual(const std::shared_ptr<BaseTexture> &other) const override;

  std::shared_ptr<BaseUVW> uvwGen;                   // uvwgen
  LmUtils::AColor gapColor{1.0f, 1.0f, 1.0f, 1.0f};  // gap_color
  LmUtils::AColor uColor{0.0f, 0.0f, 0.0f, 1.0f};    // u_color
  LmUtils::AColor vColor{1.0f, 1.0f, 1.0f, 1.0f};    // v_color
  float uWidth = 0.1f;                               // u_width
  float vWidth = 0.1f;                               // v_width
  bool flag = true;                                  // stored, copied and compared only
};

// Kind 8, TexBulge. Stored form 1.0: UVW generator (required); U width; V width.
class BulgeTexture : public BaseTexture {
 public:
  static constexpr int kKind = TextureKind::Bulge;
  BulgeTexture() = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  void resetDefaults() override;
  int getKind() const override { return kKind; }
  std::shared_ptr<BaseTexture> clone() const override;
  bool isEqual(const std::shared_ptr<BaseTexture> &other) const override;

  std::shared_ptr<BaseUVW> uvwGen;  // uvwgen
  float uWidth = 0.1f;              // u_width
  float vWidth = 0.1f;              // v_width
};

// Kind 11, TexRamp. Stored form 1.0: UVW generator and colours texture (both
// required); position; U wave; V wave; type; interpolation.
class RampTexture : public BaseTexture {
 public:
  static constexpr int kKind = TextureKind::Ramp;
  RampTexture() = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  void resetDefaults() override;
  int getKind() const override { return kKind; }
  std::shared_ptr<BaseTexture> clone() const override;
  bool isEqual(const std::shared_ptr<BaseTexture> &other) const override;

  std::shared_ptr<BaseUVW> uvwGen;         // uvwgen
  std::shared_ptr<BaseTexture> colorsTex;  // colors
  float position = 0.5f;                   // positions
  float uWave = 0.0f;                      // u_wave
  float vWave = 0.0f;                      // v_wave
  int32_t type = 0;                        // type
  int32_t interpolation = 1;               // interpolation
};

}  // namespace TavLumoCore
