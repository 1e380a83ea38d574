// lumo_BRDFMirror: a perfect specular reflection layer. It adds no direct
// light, spawns one reflection ray in the mirror direction and passes the
// light its transparency lets through.
//
// Parameters of "BRDFMirror" (type, default, unit: meaning):
//   color                  colour   (1, 1, 1)  -  the layer's colour (its reflection or refraction filter, or the
//                                                 diffuse colour)
//   color_tex              texture  none       -  texture of the colour: base x (1 - alpha) + texture x
//                                                 color_tex_mult
//   color_tex_mult         float    1          -  factor on color_tex
//   transparency           colour   (0, 0, 0)  -  how much of the light the layer lets through to the layers below
//                                                 (white: all)
//   transparency_tex       texture  none       -  texture of the transparency, blended like color_tex
//   transparency_tex_mult  float    1          -  factor on transparency_tex
//   cutoff                 float    0.01       -  reflections or refractions whose weight on the ray falls below this
//                                                 are not traced
//   back_side              bool     0          -  1: the layer also works on hits on a surface's back side
//   trace_reflections      bool     1          -  0: no reflection rays (the layer lets everything through)
#include "materials/bsdfbase.h"
#include "materials/layersamplers.h"
#include "materials/glossy.h"
#include "materials/plugindesc.h"

using namespace LmUtils;

namespace {

class BRDFMirror : public BRDFReflectiveBase<MirrorBRDF> {
 public:
  explicit BRDFMirror(LumoPluginDesc *desc) : BRDFReflectiveBase(desc) {}
  void initSampler(LumoContext &rc, MirrorBRDF &sampler, int flags) override { reflective.setup(rc, flags, sampler.s); }
};

PluginDescList gDescs;
TypeDesc<BRDFMirror> gDesc(gDescs, 0x77742B0E, "BRDFMirror", EXT_BSDF, BRDFMirror::addParams);
LibDesc gLib("BRDFMirror", "Mirror BRDF plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
