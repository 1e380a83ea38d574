// lumo_texparticle: the colour of the particle a ray hit, from the particle
// system's per-particle data; transparent black on anything else.
#include "lumo/shadedata.h"
#include "materials/plugindesc.h"
#include "textures/commontexture.h"

using namespace LmUtils;

namespace {

// Each lookup asks the hit's shading instance for its per-particle data and keeps no state between
// calls, so nothing has to be prepared per frame. The descriptors below register the class with
// the library.
class TexParticleDiffuse : public LumoTexture {
 public:
  explicit TexParticleDiffuse(LumoPluginDesc *desc) : LumoTexture(desc) {}
  static void addParams(LumoParameterListDesc &) {}
  AColor getTexColor(LumoContext &rc) override {
    LumoPerParticleDataInterface *data =
        getShadeInstanceInterface<LumoPerParticleDataInterface>(rc, EXT_LUMO_PER_PARTICLE_DATA);
    // Alpha separates a black particle (1) from a hit without particle data (0).
    return data ? AColor(data->getParticleColor(rc), 1.0f) : AColor(0, 0, 0, 0);
  }
  void getTexColorBounds(AColor *lower, AColor *upper) override {
    // Either pointer may be null; that bound is then skipped.
    if (lower) *lower = AColor(0, 0, 0, 1);
    if (upper) *upper = AColor(1, 1, 1, 1);
  }
};

// Globals here are constructed in written order, so the list must stay above the descriptors that
// take it.
PluginDescList gDescs;
TypeDesc<TexParticleDiffuse> gDesc(gDescs, 2008062501ull, "TexParticleDiffuse", EXT_TEXTURE,
                                   TexParticleDiffuse::addParams);
LibDesc gLib("TexParticleDiffuse", "Per-particle color texture plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
