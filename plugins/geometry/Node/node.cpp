// lumo_Node: the scene node ("Node"). A node places a geometry source with
// a transform (sampled over the frame's motion interval for motion blur), a
// material, an optional volume and an optional light list: every frame it
// asks the source for an instance, compiles it with the samples, and clears
// and gives it back after the frame.
//
// Parameters of "Node" (type, default, unit: meaning):
//   transform  transform     identity  -  object-to-world transform of the instance (animated: sampled nsamples times
//                                         over the frame's motion interval)
//   geometry   plug-in       none      -  the geometry source placed by the node (a static mesh, NURBS, proxy,
//                                         particle or displaced mesh plug-in)
//   material   plug-in       none      -  material of the node's surfaces (none: the renderer's default)
//   volume     plug-in       none      -  volume inside the node's surfaces (a fog or a volume list)
//   nsamples   int           0         -  transform samples over the frame's motion interval; 0: from the render
//                                         settings (motion blur's geometry samples, 2 with a velocity channel, else
//                                         1)
//   lights     plug-in list  none      -  the lights that light this node (unset: every light of the scene)
//   visible    bool          1         -  true if the object is renderable (visible) and false otherwise; it only
//                                         makes sense to use this parameter if it is animated, or if another object
//                                         depends on this node but it must not be rendered
#include <cmath>

#include "geometry/alloc.h"
#include "lumo/bsdf.h"
#include "lumo/framedata.h"
#include "lumo/geom.h"
#include "lumo/hostinterfaces.h"
#include "lumo/light.h"
#include "lumo/params.h"
#include "lumo/progress.h"
#include "lumo/renderer.h"
#include "lumo/sequencedata.h"
#include "lumo/shade.h"
#include "lumo/shadedata.h"
#include "lumo/volume.h"
#include "materials/plugindesc.h"

using namespace LmUtils;

namespace {

constexpr PluginID NODE_ID = 2004101811ull;

template <class I>
I *interfaceOf(PluginBase *p, InterfaceID id) {
  return p ? static_cast<I *>(p->getInterface(id)) : nullptr;
}

class SceneNode : public LumoGeomGen {
 public:
  explicit SceneNode(LumoPluginDesc *desc) : LumoGeomGen(desc) {
    if (paramList_) {
      paramList_->setParamCache("geometry", &geometry);
      paramList_->setParamCache("material", &material);
      paramList_->setParamCache("volume", &volume);
      paramList_->setParamCache("nsamples", &nsamples);
    }
  }
  ~SceneNode() override { freeFrameData(); }

  static void addParams(LumoParameterListDesc &d) {
    d.addParamTransform("transform", Transform::identity());
    d.addParamPlugin("geometry", EXT_STATIC_GEOM_SOURCE_ID);
    d.addParamPlugin("material", EXT_MATERIAL_ID);
    d.addParamPlugin("volume", EXT_VOLUMETRIC);
    d.addParamInt("nsamples", 0, kParamSingle, "Number of transform samples");
    d.addParamPlugin("lights", EXT_LIGHT, kParamList);
    d.addParamBool("visible", 1, kParamSingle,
                   "true if the object is renderable (visible) and false otherwise; it only makes sense to use this "
                   "parameter if it is animated, or if another object depends on this node but it must not be "
                   "rendered");
  }

  // The instance's inverse mapping first, then the node's own interfaces.
  PluginInterface *getInterface(InterfaceID id) override {
    if (instance && sameInterfaceID(id, EXT_INVERT_MAPPING)) return instance->getInterface(id);
    return LumoGeomGen::getInterface(id);
  }

  virtual void refreshParams() {
    if (paramList_) paramList_->cacheParams(0.0);
  }
  virtual Transform getTransform() {
    LumoPluginParameter *p = paramList_ ? paramList_->getParam("transform") : nullptr;
    return p ? p->getTransform(0, 0.0) : Transform::identity();
  }
  virtual PluginBase *getGeometry() { return geometry; }

  void renderBegin(LumoRenderer *renderer) override { objectID = newRenderIdentifier(renderer); }

  void frameBegin(LumoRenderer *renderer) override {
    LumoPluginInterface::frameBegin(renderer);
    if (!instance) return;
    instance->setInstanceParams(interfaceOf<MaterialInterface>(material, EXT_MATERIAL_ID),
                                interfaceOf<BSDFInterface>(material, EXT_BSDF), objectID,
                                interfaceOf<PluginInterface>(volume, EXT_VOLUMETRIC), lightList);
  }

  void compileGeometry(LumoRenderer *renderer) override {
    // A compile that was not cleared gives its instance back first.
    if (instance) clearGeometry(renderer);
    if (!geometry || !material || !renderer) return;
    LumoSequenceData *sd = renderer->getSequenceData();
    LumoFrameData *fd = renderer->getFrameData();
    const double frameTime = renderer->getFrameTime();
    visible = 1;
    if (LumoPluginParameter *p = paramList_->getParam("visible")) visible = p->getBool(0, frameTime) ? 1 : 0;
    if (!visible && !(sd && sd->compileMode == LumoSequenceData::kCompileModeAll)) return;

    int n = nsamples;
    if (n == 0) {
      if (sd && sd->getInterface(EXT_LUMO_VELOCITY_CHANNEL_PRESENT)) n = 2;
      if (sd && sd->params.motionBlur.on) n = sd->params.motionBlur.geom_samples;
      if (n == 0) n = 1;
    }
    // A negative count (from the parameter or the settings) samples once.
    if (n < 1) n = 1;
    nsamples = n;
    freeFrameData();
    transforms = geomAllocArray<Transform>(n);
    times = geomAllocArray<double>(n);

    LumoPluginParameter *tp = paramList_->getParam("transform");
    if (!tp) return;
    const Transform base = tp->getTransform(0, 0.0);
    if (n == 1) {
      times[0] = frameTime;
      transforms[0] = tp->getTransform(0, frameTime);
    } else {
      const double t0 = fd ? fd->intervalStart : frameTime, t1 = fd ? fd->intervalEnd : frameTime;
      for (int i = 0; i < n; ++i) {
        times[i] = t0 + (double(i) / double(n - 1)) * (t1 - t0);
        transforms[i] = tp->getTransform(0, times[i]);
      }
    }

    if (!lightList) {
      if (LumoPluginParameter *lp = paramList_->getParam("lights")) {
        lightList = static_cast<LightList *>(geomAlloc(sizeof(LightList)));
        *lightList = LightList();
        const int count = lp->getCount(0.0) > 0 ? lp->getCount(0.0) : 0;
        if (count > 0) {
          lightList->capacity = count + lightList->step - (count % lightList->step);
          lightList->lights = geomAllocArray<LightInterface *>(lightList->capacity);
          for (int i = 0; i < count; ++i)
            lightList->lights[i] = interfaceOf<LightInterface>(lp->getPluginValue(i, 0.0, nullptr), EXT_LIGHT);
          lightList->count = count;
        }
      }
    }

    ProgressCallback *log = renderer->getProgressCallback();
    source = interfaceOf<StaticGeomSourceInterface>(geometry, EXT_STATIC_GEOM_SOURCE_ID);
    if (!source) {
      if (log) log->logWarning("No geometry source specified for node \"%s\"\n", nodeName());
      return;
    }
    MaterialInterface *mtl = interfaceOf<MaterialInterface>(material, EXT_MATERIAL_ID);
    BSDFInterface *bsdf = interfaceOf<BSDFInterface>(material, EXT_BSDF);
    if (!mtl && !bsdf) {
      if (log) log->logWarning("No material or BSDF specified for node \"%s\"\n", nodeName());
      return;
    }
    PluginInterface *vol = interfaceOf<PluginInterface>(volume, EXT_VOLUMETRIC);
    instance = source->newInstance(mtl, bsdf, objectID, vol, lightList, base);
    if (instance) instance->compileGeometry(renderer, transforms, times, n);
  }

  void clearGeometry(LumoRenderer *renderer) override {
    if (instance) {
      instance->clearGeometry(renderer);
      if (source) source->deleteInstance(instance);
      instance = nullptr;
    }
    freeFrameData();
  }

  int getObjectID(int) override { return objectID; }
  int getSurfaceTag(LumoContext *rc) override {
    MaterialInterface *mtl = interfaceOf<MaterialInterface>(material, EXT_MATERIAL_ID);
    return mtl && rc ? mtl->getSurfaceTag(*rc) : 0;
  }

  Transform *transforms = nullptr;
  double *times = nullptr;
  int nsamples = 0;
  PluginBase *geometry = nullptr;
  PluginBase *material = nullptr;
  PluginBase *volume = nullptr;
  LightList *lightList = nullptr;
  int visible = 1;
  LumoStaticGeometry *instance = nullptr;
  int objectID = 0;

 private:
  const char *nodeName() const { return getName() ? getName() : ""; }
  void freeFrameData() {
    geomFree(transforms);
    geomFree(times);
    transforms = nullptr;
    times = nullptr;
    if (lightList) {
      geomFree(lightList->lights);
      geomFree(lightList);
      lightList = nullptr;
    }
  }
  StaticGeomSourceInterface *source = nullptr;
};

PluginDescList gDescs;
TypeDesc<SceneNode> gDesc(gDescs, NODE_ID, "Node", EXT_GEOM_GEN_ID, SceneNode::addParams);
LibDesc gLib("Node", "Geometric node plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
