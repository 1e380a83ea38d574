// lumo_TexBitmap: a mapped texture whose colour comes from an image held by
// a bitmap-buffer plug-in (the core's "BitmapBuffer"). The buffer does the
// filtering and the tiling; the texture passes u and v on unchanged with
// its tile flag.
//
// Parameters of "TexBitmap" (type, default, unit: meaning):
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
//       tiling of the image outside [0, 1], handed to the bitmap buffer (0: none)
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
#include "materials/plugindesc.h"
#include "textures/bitmaplookup.h"
#include "textures/mappedtexture.h"

using namespace LmUtils;

namespace {

class TexBitmap : public MappedTexture {
 public:
  explicit TexBitmap(LumoPluginDesc *desc) : MappedTexture(desc, 5) {
    if (!paramList_) return;
    paramList_->setParamCache("tile", &tile_);
    paramList_->setParamCache("bitmap", &bitmap_);
  }
  static void addParams(LumoParameterListDesc &d) {
    addCommonParams(d);
    d.addParamBool("tile", 1, kParamSingle);
    addMappingParams(d);
    d.addParamPlugin("bitmap", EXT_BITMAP_BUFFER, kParamSingle);
  }

  void frameBegin(LumoRenderer *renderer) override {
    MappedTexture::frameBegin(renderer);
    buffer_ = bitmap_ ? static_cast<BitmapBufferInterface *>(bitmap_->getInterface(EXT_BITMAP_BUFFER)) : nullptr;
    if (!buffer_) textureWarning(renderer, "[TexBitmap] No bitmap buffer specified.\n");
  }

  void evalMappedColor(AColor &result, LumoContext &, const Vector &p) override {
    result = bitmapColor(buffer_, p.x, p.y, tile_);
  }
  void evalMappedColorFiltered(AColor &result, LumoContext &, const Vector &p, const Vector &filter) override {
    result = bitmapFilteredColor(buffer_, p.x, p.y, filter, tile_);
  }
  void evalMappedColorRange(AColor &lower, AColor &upper) override { bitmapBounds(buffer_, lower, upper); }

 private:
  PluginBase *bitmap_ = nullptr;
  BitmapBufferInterface *buffer_ = nullptr;
};

PluginDescList gDescs;
TypeDesc<TexBitmap> gDesc(gDescs, 2004120521ull, "TexBitmap", EXT_TEXTURE, TexBitmap::addParams);
LibDesc gLib("TexBitmap", "Bitmap Texture plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
