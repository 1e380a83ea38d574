// TexXSIBitmap: a bitmap looked up through the core's bitmap-buffer plug-in
// at the mapped (u, v), optionally mirrored in u and v, and optionally
// passed through colour effects: a hue shift in HSV space, then saturation,
// gain and brightness around the luminance.
//
// Parameters of "TexXSIBitmap" (type, default, unit: meaning):
//   compatibility_with  int  0  -
//       This is used to differentiate between textures exported from different applications. The value means : 0 -
//       3dsMax(this is also the default), 1 - Maya, ...
//   alpha_from_intensity  bool  0  -
//       If true, the resulting alpha is the color intensity; otherwise the alpha is taken from the bitmap alpha
//   invert  bool  0  -
//       If true, the resulting texture color will be inverted
//   invert_alpha  bool  1  -
//       If true and invert is on, the resulting texture alpha will be inverted too. If false, just the color will be
//       inverted
//   color_mult  texture  (1, 1, 1, 1)  -
//       A multiplier for the texture color
//   color_offset  texture  (0, 0, 0, 0)  -
//       An additional offset for the texture color
//   alpha_mult  float texture  1  -
//       A multiplier for the texture alpha
//   alpha_offset  float texture  0  -
//       An additional offset for the texture alpha
//   nouvw_color  texture  (0.5, 0.5, 0.5, 1)  -
//       The color when there are no valid uvw coordinates
//   color  output texture  -  -
//       The resulting color
//   out_transparency  output texture  -  -
//       The resulting transparency
//   out_alpha  output float texture  -  -
//       The resulting alpha
//   out_intensity  output float texture  -  -
//       The resulting intensity
//   tile  bool  1  -
//       1: the image repeats outside [0, 1]
//   uvwgen  plug-in  none  -
//       the uvw generator of the coordinates
//   placement_type  int  0  -
//       The way the valid portion of the texture is applied: 0 - the whole texture is valid, 1 - crop, 2 -place
//   u  float  0  -
//       U coordinate of the valid texture sector
//   v  float  0  -
//       V coordinate of the valid texture sector
//   w  float  1  -
//       Width of the valid texture sector
//   h  float  1  -
//       Height of the valid texture sector
//   jitter  float  0  -
//       Amount of random placement variation
//   tile_u  int  0  -
//       If true there is horizontal tiling
//   tile_v  int  0  -
//       If true there is vertical tiling
//   uv_noise_on  int  0  -
//       If true the noise is enabled
//   uv_noise_animate  int  0  -
//       If true the noise is animated
//   uv_noise_amount  float  1  -
//       UV noise amount
//   uv_noise_levels  float  1  -
//       UV noise iterations
//   uv_noise_size  float  1  -
//       UV noise size
//   un_noise_phase  float  0  -
//       UV noise phase
//   bitmap  plug-in  none  -
//       the bitmap buffer holding the image
//   hue  float  100  -
//       Controls a 360 degrees hue shift through HLS color space spectrum without modifying the intensity or
//       saturation of the color.
//   saturation  float  100  -
//       Adjusts the saturation or amount of "pigment" in a color.
//   gain  float  100  -
//       Increases and decreases the contrast levels between light and dark colors. 0.5 = no change in contrast.
//   brightness  float  100  -
//       Controls the brightness of the image clip. A negative value darkens the image and a positive value brightens
//       it.
//   rgba_to_grayscl  bool  0  -
//       If true, converts the image to a gray scale (black and white) image.
//   flip_u  bool  0  -
//       Flip horizontal
//   flip_v  bool  0  -
//       Flip vertical
//   enable_effects  bool  0  -
//       Enable effects
#include <cmath>

#include "materials/plugindesc.h"
#include "textures/bitmaplookup.h"
#include "texxsi.h"
#include "textures/mappedtexture.h"

namespace TexXSI {

namespace {

inline float clampTo(float x, float lo, float hi) { return x < lo ? lo : (x > hi ? hi : x); }

class TexXSIBitmap : public MappedTexture {
 public:
  explicit TexXSIBitmap(LumoPluginDesc *desc) : MappedTexture(desc, 0) {
    if (!paramList_) return;
    paramList_->setParamCache("tile", &tile_);
    paramList_->setParamCache("bitmap", &bitmap_);
    paramList_->setParamCache("hue", &hue_);
    paramList_->setParamCache("saturation", &saturation_);
    paramList_->setParamCache("gain", &gain_);
    paramList_->setParamCache("brightness", &brightness_);
    paramList_->setParamCache("rgba_to_grayscl", &greyScale_);
    paramList_->setParamCache("flip_u", &flipU_);
    paramList_->setParamCache("flip_v", &flipV_);
    paramList_->setParamCache("enable_effects", &effects_);
  }
  static void addParams(LumoParameterListDesc &d) {
    addCommonParams(d);
    d.addParamBool("tile", 1, kParamSingle);
    addMappingParams(d);
    d.addParamPlugin("bitmap", EXT_BITMAP_BUFFER, kParamSingle);
    d.addParamFloat("hue", 100.0f, kParamSingle,
                    "Controls a 360 degrees hue shift through HLS color space spectrum without modifying the "
                    "intensity or saturation of the color.");
    // The quotation marks are the Windows-1252 left and right double ones.
    d.addParamFloat("saturation", 100.0f, kParamSingle, "Adjusts the saturation or amount of \x93pigment\x94 in a color.");
    d.addParamFloat("gain", 100.0f, kParamSingle,
                    "Increases and decreases the contrast levels between light and dark colors. 0.5 = no change in "
                    "contrast.");
    d.addParamFloat("brightness", 100.0f, kParamSingle,
                    "Controls the brightness of the image clip. A negative value darkens the image and a positive "
                    "value brightens it.");
    d.addParamBool("rgba_to_grayscl", 0, kParamSingle,
                   "If true, converts the image to a gray scale (black and white) image.");
    d.addParamBool("flip_u", 0, kParamSingle, "Flip horizontal");
    d.addParamBool("flip_v", 0, kParamSingle, "Flip vertical");
    d.addParamBool("enable_effects", 0, kParamSingle, "Enable effects");
  }

  // The colour texture and the plug-in part only: no vector output.
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_TEXTURE_VECTOR)) return nullptr;
    return MappedTexture::getInterface(id);
  }

  void frameBegin(LumoRenderer *renderer) override {
    MappedTexture::frameBegin(renderer);
    buffer_ = bitmap_ ? static_cast<BitmapBufferInterface *>(bitmap_->getInterface(EXT_BITMAP_BUFFER)) : nullptr;
    if (!buffer_) textureWarning(renderer, "[TexXSIBitmap] No bitmap buffer specified.\n");
    saturation_ = clampTo(saturation_ * 0.01f, 0.0f, 1.0f);
    gain_ = clampTo(gain_ * 0.01f, 0.0f, 1.0f);
    brightness_ = clampTo(brightness_ * 0.01f, -1.0f, 1.0f);
  }

  // Without a bitmap buffer: (0, 0, 0, 0). The effects leave the alpha and
  // the bounds alone.
  void evalMappedColor(AColor &result, LumoContext &, const Vector &p) override {
    result = bitmapColor(buffer_, flipU_ ? 1.0f - p.x : p.x, flipV_ ? 1.0f - p.y : p.y, tile_);
    if (buffer_) result.color = effects(result.color);
  }
  void evalMappedColorFiltered(AColor &result, LumoContext &, const Vector &p, const Vector &filter) override {
    result = bitmapFilteredColor(buffer_, flipU_ ? 1.0f - p.x : p.x, flipV_ ? 1.0f - p.y : p.y, filter, tile_);
    if (buffer_) result.color = effects(result.color);
  }
  void evalMappedColorRange(AColor &lower, AColor &upper) override { bitmapBounds(buffer_, lower, upper); }

 private:
  // The hue turned by `hue` degrees in HSV space (greys keep their value),
  // then saturation, gain and brightness around the luminance; no clamping.
  Color effects(Color c) const {
    if (!effects_) return c;
    const float V = std::fmax(c.r, std::fmax(c.g, c.b)), m = std::fmin(c.r, std::fmin(c.g, c.b));
    const float S = V != 0.0f ? (V - m) / V : 0.0f;
    if (S != 0.0f) {
      const float d = V - m;
      float H;
      if (c.r == V)
        H = 60.0f * (c.g - c.b) / d;
      else if (c.g == V)
        H = 60.0f * (2.0f + (c.b - c.r) / d);
      else
        H = 60.0f * (4.0f + (c.r - c.g) / d);
      if (H < 0.0f) H += 360.0f;
      H += hue_;
      if (H > 360.0f) H -= 360.0f;
      const float x = H / 60.0f, fi = std::floor(x), f = x - fi;
      const float p = V * (1.0f - S), q = V * (1.0f - S * f), t = V * (1.0f - S * (1.0f - f));
      // A sector index beyond the int range counts as one of the others.
      const int i = std::fabs(fi) < 1e9f ? int(fi) : 5;
      switch (i) {
        case 0: c = Color(V, t, p); break;
        case 1: c = Color(q, V, p); break;
        case 2: c = Color(p, V, t); break;
        case 3: c = Color(p, q, V); break;
        case 4: c = Color(t, p, V); break;
        default: c = Color(V, p, q); break;
      }
    }
    const float Y = 0.3f * c.r + 0.59f * c.g + 0.11f * c.b;
    for (int k = 0; k < 3; ++k) c[k] = ((c[k] - Y) * saturation_ + Y) * gain_ + brightness_;
    return c;
  }

  PluginBase *bitmap_ = nullptr;
  BitmapBufferInterface *buffer_ = nullptr;
  int greyScale_ = 0, flipU_ = 0, flipV_ = 0, effects_ = 0;
  float hue_ = 100.0f, saturation_ = 100.0f, gain_ = 100.0f, brightness_ = 100.0f;
};

}  // namespace

void addBitmapType(PluginDescList &list) {
  static TypeDesc<TexXSIBitmap> desc(list, 2008013019ull, "TexXSIBitmap", EXT_TEXTURE, TexXSIBitmap::addParams);
}

}  // namespace TexXSI
