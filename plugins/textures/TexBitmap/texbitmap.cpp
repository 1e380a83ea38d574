// lumo_TexBitmap: a mapped texture whose colour comes from an image held by
// a bitmap-buffer plug-in (the core's "BitmapBuffer"). The buffer does the
// filtering and the tiling; the texture passes u and v on unchanged with
// its tile flag.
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
