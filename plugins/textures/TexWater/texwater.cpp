// lumo_TexWater: two colours blended by the height of the renderer's ocean
// height field at the point's x and y (or u and v); each colour may be
// overlaid by a texture.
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
