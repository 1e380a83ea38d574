// lumo_TexWater: two colours blended by the height of the renderer's ocean
// height field at the point's x and y (or u and v); each colour may be
// overlaid by a texture.
#include "lumo/renderer.h"
#include "materials/plugindesc.h"
#include "textures/commontexture.h"
#include "textures/uvwgenbase.h"
#include "textures/waterfield.h"

using namespace LmUtils;

namespace {

class TexWater : public LumoTexture {
 public:
  explicit TexWater(LumoPluginDesc *desc) : LumoTexture(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("uvwgen", &uvwgen_);
    paramList_->setParamCache("persistence", &noise_[0]);
    paramList_->setParamCache("amplitude_ratio", &noise_[1]);
    paramList_->setParamCache("frequency_ratio", &noise_[2]);
    paramList_->setParamCache("frequency1", &noise_[3]);
    paramList_->setParamCache("amplitude1", &noise_[4]);
    paramList_->setParamCache("octaves", &octaves_);
    paramList_->setParamCache("noiseType", &noiseType_);
    paramList_->setParamCache("inflection", &inflection_);
    paramList_->setParamCache("mix_ratio", &mixRatio_);
    paramList_->setParamCache("bias", &bias_);
    paramList_->setParamCache("color1", &color1_);
    paramList_->setParamCache("color2", &color2_);
    paramList_->setParamCache("color1_tex", &color1Tex_);
    paramList_->setParamCache("color2_tex", &color2Tex_);
    paramList_->setParamCache("color1_tex_mult", &color1Mult_);
    paramList_->setParamCache("color2_tex_mult", &color2Mult_);
    paramList_->setParamCache("use_3d_mapping", &use3D_);
  }
  static void addParams(LumoParameterListDesc &d) {
    addOctaveRows(d);
    d.addParamInt("noiseType", 0, kParamSingle,
                  "0: just noise(), 1: Perlin noise, 2: inflected Perlin noise, 3: marble (with Perlin)");
    d.addParamInt("inflection", 0, kParamSingle, "1: inflected, 0: not inflected");
    d.addParamFloat("mix_ratio", 0.5f, kParamSingle, "0: color1 only, 1: color2 only, 0.5(def.): 50%-50%");
    d.addParamFloat("bias", 0.0f, kParamSingle, "similiar to contrast");
    addTwoColorRows(d);
  }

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
    LumoPluginInterface::frameBegin(renderer);
    uvwGen_ = resolveUVWGen(uvwgen_);
    if (field_ && renderer) field_->update(renderer->getFrameTime());
  }

  AColor getTexColor(LumoContext &rc) override {
    double x = 0, y = 0;
    if (use3D_) {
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
    const Color c1 = overlayTexColor(rc, color1Tex_, color1_, color1Mult_);
    const Color c2 = overlayTexColor(rc, color2Tex_, color2_, color2Mult_);
    return AColor(c1 + (c2 - c1) * t, 1.0f);
  }

  void getTexColorBounds(AColor *lower, AColor *upper) override {
    overlayPairBounds(color1Tex_, color1_, color1Mult_, color2Tex_, color2_, color2Mult_, lower, upper);
  }

 private:
  void releaseField(LumoRenderer *renderer) {
    if (field_ && --field_->refCount <= 0) {
      if (renderer) renderer->detachInterface(field_);
      field_->destroy();
    }
    field_ = nullptr;
  }

  PluginBase *uvwgen_ = nullptr;
  UVWGenInterface *uvwGen_ = nullptr;
  // The noise settings are kept for the scene; the colour does not use them.
  float noise_[5] = {1, 1, 2, 1, 1};
  int octaves_ = 3, noiseType_ = 1, inflection_ = 0;
  float mixRatio_ = 0.5f, bias_ = 0.0f;
  Color color1_{1, 1, 1}, color2_{0, 0, 0};
  TextureInterface *color1Tex_ = nullptr, *color2Tex_ = nullptr;
  float color1Mult_ = 1.0f, color2Mult_ = 1.0f;
  int use3D_ = 1;
  WaterHeightField *field_ = nullptr;
};

PluginDescList gDescs;
TypeDesc<TexWater> gDesc(gDescs, 2007010701ull, "TexWater", EXT_TEXTURE, TexWater::addParams);
LibDesc gLib("TexWater", "Water Texture plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
