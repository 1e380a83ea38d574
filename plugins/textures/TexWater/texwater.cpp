// lumo_TexWater: two colours blended by the height of the renderer's ocean
// height field at the point's x and y (or u and v); each colour may be
// overlaid by a texture.
//
// Parameters of "TexWater" (type, default, unit: meaning):
//   uvwgen           plug-in  none       -  the uvw generator of the coordinates
//   persistence      float    1          -  amplitude(i+1) = amplitude(i) / persistence
//   amplitude_ratio  float    1          -  amplitude(i+1) = amplitude(i) * amplitude_ratio
//   frequency_ratio  float    2          -  frequency(i+1) = frequency(i) * frequency_ratio
//   frequency1       float    1          -  The starting frequency (just like size)
//   amplitude1       float    1          -  The starting amplitude
//   octaves          int      3          -  noise octaves summed
//   noiseType        int      0          -  0: just noise(), 1: Perlin noise, 2: inflected Perlin noise, 3: marble
//                                           (with Perlin)
//   inflection       int      0          -  1: inflected, 0: not inflected
//   mix_ratio        float    0.5        -  0: color1 only, 1: color2 only, 0.5(def.): 50%-50%
//   bias             float    0          -  similiar to contrast
//   color1           colour   (1, 1, 1)  -  first colour
//   color2           colour   (0, 0, 0)  -  second colour
//   color1_tex       texture  none       -  first colour (a texture; the type's default colour when unset)
//   color2_tex       texture  none       -  second colour (a texture; the type's default colour when unset)
//   color1_tex_mult  float    1          -  factor on color1_tex
//   color2_tex_mult  float    1          -  factor on color2_tex
//   use_3d_mapping   bool     1          -  1: the texture is evaluated at the shading point in object space instead
//                                           of at the uvw generator's coordinates
#include "lumo/renderer.h"
#include "materials/plugindesc.h"
#include "textures/commontexture.h"
#include "textures/waterfield.h"

using namespace LmUtils;

namespace {

class TexWater : public TwoColorNoiseTexture {
 public:
  // The noise rows are kept for the scene; the colour does not use them.
  explicit TexWater(LumoPluginDesc *desc) : TwoColorNoiseTexture(desc) {}
  static void addParams(LumoParameterListDesc &d) { addRows(d, false); }

  // The first water texture of a render hangs the height field on the
  // renderer; the others share it.
  void renderBegin(LumoRenderer *renderer) override {
    releaseField(renderer);
    if (!renderer) return;
    if (PluginInterface *found = renderer->getInterface(EXT_WATER_HEIGHT_FIELD)) {
      field_ = static_cast<WaterHeightField *>(found);
      ++field_->refCount;
      return;
    }
    field_ = new WaterHeightField();
    field_->drawSpectrum();
    field_->refCount = 1;
    renderer->attachInterface(field_, 0);
  }
  void renderEnd(LumoRenderer *renderer) override { releaseField(renderer); }
  void frameBegin(LumoRenderer *renderer) override {
    TwoColorNoiseTexture::frameBegin(renderer);
    if (field_ && renderer) field_->update(renderer->getFrameTime());
  }

  AColor getTexColor(LumoContext &rc) override {
    double x = 0, y = 0;
    if (use3dMapping_) {
      const Vector &p = rc.hitKind ? rc.P : rc.unitDir;
      x = p.x;
      y = p.y;
    } else if (uvwGen_) {
      uint8_t valid = 1;
      const Vector uvw = uvwGen_->getUVW(rc, valid);
      if (!valid) return AColor(0, 0, 0, 0);
      x = uvw.x;
      y = uvw.y;
    }
    // Without a field (outside a render) the height is 0.
    float t = 0.5f + 0.01f * float(field_ ? field_->height(x, y) : 0.0);
    if (t > 1.0f) t = 1.0f;
    if (!(t > 0.0f)) t = 0.0f;
    return blend(rc, t);
  }

 private:
  void releaseField(LumoRenderer *renderer) {
    if (field_ && --field_->refCount <= 0) {
      if (renderer) renderer->detachInterface(field_);
      field_->destroy();
    }
    field_ = nullptr;
  }

  WaterHeightField *field_ = nullptr;
};

PluginDescList gDescs;
TypeDesc<TexWater> gDesc(gDescs, 2007010701ull, "TexWater", EXT_TEXTURE, TexWater::addParams);
LibDesc gLib("TexWater", "Water Texture plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
