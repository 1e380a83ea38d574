// lumo_TexInvert: the inverse of another texture's colour (1 - c per
// channel, alpha when asked) and, as the "bump" output, the negated vector
// of that texture's vector output.
//
// Parameters of "TexInvert" (type, default, unit: meaning):
//   texture       texture                none  -  The texture to be inverted
//   invert_alpha  bool                   0     -  1: the alpha is inverted as well
//   color         output texture         -     -  The inverted texture color
//   bump          output vector texture  -     -  The inverted bump vector, if the texture supports bump mapping.
#include "materials/plugindesc.h"
#include "textures/commontexture.h"
#include "textures/uvwgenbase.h"

using namespace LmUtils;

namespace {

class TexInvert : public CachedTexture, public TextureVectorInterface {
 public:
  explicit TexInvert(LumoPluginDesc *desc) : CachedTexture(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("texture", &texture_);
    paramList_->setParamCache("invert_alpha", &invert_alpha_);
    paramList_->setOutputParamCache("color", static_cast<TextureInterface *>(this));
    paramList_->setOutputParamCache("bump", static_cast<TextureVectorInterface *>(this));
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamTexture("texture", kParamSingle, "The texture to be inverted");
    d.addParamBool("invert_alpha", 0, kParamSingle);
    d.addOutputParamTexture("color", "The inverted texture color");
    d.addOutputParamTextureVector("bump", "The inverted bump vector, if the texture supports bump mapping.");
  }
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_TEXTURE_VECTOR)) return static_cast<TextureVectorInterface *>(this);
    return CachedTexture::getInterface(id);
  }
  PluginBase *getPlugin() override { return CachedTexture::getPlugin(); }

  void frameBegin(LumoRenderer *renderer) override {
    CachedTexture::frameBegin(renderer);
    PluginBase *input = texture_ ? texture_->getPlugin() : nullptr;
    vector_ = input ? static_cast<TextureVectorInterface *>(input->getInterface(EXT_TEXTURE_VECTOR)) : nullptr;
    // An input that answers with this very object would negate itself forever.
    if (vector_ == static_cast<TextureVectorInterface *>(this)) vector_ = nullptr;
  }

  AColor getTexColor(LumoContext &rc) override {
    if (const AColor *hit = colorCache_.lookup(rc)) return *hit;
    AColor c(0, 0, 0, 0);
    if (texture_) {
      const AColor in = texture_->getTexColor(rc);
      c = AColor(1.0f - in.color.r, 1.0f - in.color.g, 1.0f - in.color.b, invert_alpha_ ? 1.0f - in.alpha : in.alpha);
    }
    colorCache_.store(rc, c);
    return c;
  }
  void getTexColorBounds(AColor *lower, AColor *upper) override {
    AColor mn(0, 0, 0, 0), mx(0, 0, 0, 0);
    if (texture_) {
      AColor lo, hi;
      texture_->getTexColorBounds(&lo, &hi);
      mn = AColor(1.0f - hi.color.r, 1.0f - hi.color.g, 1.0f - hi.color.b, invert_alpha_ ? 1.0f - hi.alpha : lo.alpha);
      mx = AColor(1.0f - lo.color.r, 1.0f - lo.color.g, 1.0f - lo.color.b, invert_alpha_ ? 1.0f - lo.alpha : hi.alpha);
    }
    if (lower) *lower = mn;
    if (upper) *upper = mx;
  }

  Vector getTexVector(LumoContext &rc) override { return vector_ ? -vector_->getTexVector(rc) : Vector(0, 0, 0); }
  // A bump vector has no bounds of its own.
  void getTexVectorBounds(Vector *lower, Vector *upper) override {
    if (lower) *lower = Vector(-kUnboundedVector, -kUnboundedVector, -kUnboundedVector);
    if (upper) *upper = Vector(kUnboundedVector, kUnboundedVector, kUnboundedVector);
  }

 private:
  TextureInterface *texture_ = nullptr;
  int invert_alpha_ = 0;
  TextureVectorInterface *vector_ = nullptr;
};

PluginDescList gDescs;
TypeDesc<TexInvert> gDesc(gDescs, 20050418401ull, "TexInvert", EXT_TEXTURE, TexInvert::addParams);
LibDesc gLib("TexInvert", "Invert texture for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
