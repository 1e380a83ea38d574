// lumo_BRDFLayered: stacks the BSDFs of other BRDF plug-ins (layer 0 on
// top) in the core's layered BSDF. Entry i of "weights" weights layer i
// (a weight w is the layer transparency 1 - w); "transparency" is the
// stack's overall transparency.
//
// Parameters of "BRDFLayered" (type, default, unit: meaning):
//   brdfs                  plug-in list  none       -  the layers, top first
//   weights                plug-in list  none       -  one texture a layer: how much of it shows over the layers
//                                                      below
//   transparency           colour        (0, 0, 0)  -  how much of the light the layer lets through to the layers
//                                                      below (white: all)
//   transparency_tex       texture       none       -  texture of the transparency, blended like color_tex
//   transparency_tex_mult  float         1          -  factor on transparency_tex
#include <algorithm>

#include "lumo/renderer.h"
#include "materials/bsdfbase.h"
#include "materials/layered.h"
#include "materials/plugindesc.h"

using namespace LmUtils;

namespace {

class BRDFLayered : public LumoBSDF {
 public:
  explicit BRDFLayered(LumoPluginDesc *desc) : LumoBSDF(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("brdfs", &brdfs);
    paramList_->setParamCache("weights", &weights);
    paramList_->setParamCache("transparency", &transparency);
    paramList_->setParamCache("transparency_tex", &transparency_tex);
    paramList_->setParamCache("transparency_tex_mult", &transparency_tex_mult);
  }
  ~BRDFLayered() override {
    layers.clear();
    weightTable.clear();
    pool.freeAll();
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamPlugin("brdfs", EXT_BSDF, kParamList);
    d.addParamPlugin("weights", EXT_TEXTURE, kParamList);
    d.addParamColor("transparency", Color(0.0f));
    d.addParamTexture("transparency_tex");
    d.addParamFloat("transparency_tex_mult", 1.0f);
  }

  void frameBegin(LumoRenderer *renderer) override {
    LumoPluginInterface::frameBegin(renderer);
    layers.build(brdfs, EXT_BSDF);
    if (weights.count() > 0)
      weightTable.build(weights, EXT_TEXTURE);
    else
      weightTable.clear();
    pool.setThreadCount(renderer ? renderer->getNumThreads() : 0);
  }
  void frameEnd(LumoRenderer *) override {
    pool.freeAll();
    layers.clear();
    weightTable.clear();
  }

  BSDFSampler *newBSDF(LumoContext &rc, int flags) override {
    // transparency_tex_mult is the blend weight of the texture here.
    const Color T = evalTexColor(rc, transparency_tex, transparency, 1.0f, transparency_tex_mult);
    // A stack that lets everything through has no BSDF.
    if (T.r >= 1.0f && T.g >= 1.0f && T.b >= 1.0f) return nullptr;
    CachedBRDF<MakerLayeredBSDF> *s = pool.acquire(rc);
    if (!s) return nullptr;
    const int n = brdfs.count();
    s->beginLayers(rc, n, T);
    const Color saved = rc.rayWeight;
    rc.rayWeight *= Color::whiteComplement(T);
    s->fillLayers(rc, layers, n, &weightTable, flags);
    rc.rayWeight = saved;
    return static_cast<BSDFSampler *>(s);
  }

  void deleteBSDF(LumoContext &rc, BSDFSampler *bsdf) override { releaseLayeredSampler(rc, pool, bsdf); }

  LumoPluginList brdfs;
  LumoPluginList weights;
  InterfaceTable<BSDFInterface> layers;
  InterfaceTable<TextureInterface> weightTable;
  Color transparency{0.0f};
  TextureInterface *transparency_tex = nullptr;
  float transparency_tex_mult = 1.0f;
  LayeredSamplerPool pool;
};

PluginDescList gDescs;
TypeDesc<BRDFLayered> gDesc(gDescs, 0x7782CC5F, "BRDFLayered", EXT_BSDF, BRDFLayered::addParams);
LibDesc gLib("BRDFLayered", "Layered BRDF plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
