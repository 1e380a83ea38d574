// lumo_MtlOverrideEnvironment: a base material whose spawned rays see an
// environment of their own. While the base material shades, and while a
// sampler this material handed out is alive, the material sits on the
// environment-override stack of the render thread (the sequence data's
// EXT_ENVIRONMENT_OVERRIDABLE); the core asks the top of that stack first
// when a ray leaves the scene. Each of the four environments (background,
// GI, reflection, refraction) is overridden by its own switch; an
// overridden background also stands for the reflection and refraction
// environments that are not overridden themselves.
//
// Parameters of "MtlOverrideEnvironment" (type, default, unit: meaning):
//   base_mtl          plug-in  none       -  the material that needs its environment overriden
//   override_gi       bool     0          -  whether the global gi environment should be overriden
//   gi_color          colour   (0, 0, 0)  -  the gi color
//   gi_tex            plug-in  none       -  the texture to use for the gi environment
//   gi_tex_mult       float    1          -  the multiplier for the gi environment texture
//   override_bg       bool     0          -  whether the global bg environment should be overriden
//   bg_color          colour   (0, 0, 0)  -  the bg color
//   bg_tex            plug-in  none       -  the texture to use for the bg environment
//   bg_tex_mult       float    1          -  the multiplier for the bg environment texture
//   override_reflect  bool     0          -  whether the global reflection environment should be overriden
//   reflect_color     colour   (0, 0, 0)  -  reflect color
//   reflect_tex       plug-in  none       -  the reflection environment
//   reflect_tex_mult  float    1          -  the reflection environment texture multiplier
//   override_refract  bool     0          -  whether the global refraction environment should be overriden
//   refract_color     colour   (0, 0, 0)  -  refract color
//   refract_tex       plug-in  none       -  the refraction environment
//   refract_tex_mult  float    1          -  the refraction environment texture multiplier
#include "lumo/environment.h"
#include "lumo/progress.h"
#include "lumo/renderer.h"
#include "lumo/sequencedata.h"
#include "materials/material.h"
#include "materials/plugindesc.h"
#include "materials/samplermakers.h"

using namespace LmUtils;

namespace {

// The override part the stack holds (EXT_ENVIRONMENT_OVERRIDE): an
// environment with its four slots whose overrideEnvironment answers only
// for the slots that are overridden.
class EnvironmentOverrideInterface : public SequenceDataEnvironment {
 public:
  InterfaceID getInterfaceID() override { return EXT_ENVIRONMENT_OVERRIDE; }
  const char *getInterfaceName() override { return "EXT_ENVIRONMENT_OVERRIDE"; }
  // The slot of the context's ray (GI, else reflection, else refraction,
  // else background): when it is overridden, its colour goes to `out` and
  // the answer is 1.
  int overrideEnvironment(LumoContext &rc, Color &out) override {
    if (!overrides[environmentSlot(rc.rayFlags)]) return 0;
    out = computeEnvironment(rc);
    return 1;
  }

  // The override switches by slot (background, GI, reflection, refraction).
  int overrides[kNumSlots] = {0, 0, 0, 0};
};

class MtlOverrideEnvironment : public LumoMaterial, public EnvironmentOverrideInterface {
 public:
  explicit MtlOverrideEnvironment(LumoPluginDesc *desc) : LumoMaterial(desc) {
    if (!paramList_) return;
    for (int s : {kBackground, kGI, kReflection, kRefraction}) {
      const Names &n = kNames[s];
      paramList_->setParamCache(n.override, &overrides[s]);
      paramList_->setParamCache(n.color, &colors[s]);
      paramList_->setParamCache(n.texMult, &texMults[s]);
    }
    paramList_->setParamCache("base_mtl", &base_mtl);
    for (int s = 0; s < kNumSlots; ++s) paramList_->setParamCache(kNames[s].tex, &textures[s]);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamPlugin("base_mtl", EXT_MATERIAL, kParamSingle, "the material that needs its environment overriden");
    for (int s : {kGI, kBackground, kReflection, kRefraction}) {
      const Names &n = kNames[s];
      d.addParamBool(n.override, 0, kParamSingle, n.overrideText);
      d.addParamColor(n.color, Color(0.0f), kParamSingle, n.colorText);
      d.addParamPlugin(n.tex, EXT_TEXTURE, kParamSingle, n.texText);
      d.addParamFloat(n.texMult, 1.0f, kParamSingle, n.texMultText);
    }
  }

  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_ENVIRONMENT_OVERRIDE)) return static_cast<EnvironmentOverrideInterface *>(this);
    return LumoMaterial::getInterface(id);
  }
  PluginBase *getPlugin() override { return static_cast<Plugin *>(this); }

  void renderBegin(LumoRenderer *renderer) override {
    LumoSequenceData *sd = renderer ? renderer->getSequenceData() : nullptr;
    ProgressCallback *progress = sd ? sd->progress : nullptr;
    overridable = nullptr;
    sequenceEnvironment = nullptr;
    if (sd) {
      PluginInterface *i = sd->getInterface(EXT_ENVIRONMENT_OVERRIDABLE);
      if (i && sameInterfaceID(i->getInterfaceID(), EXT_ENVIRONMENT_OVERRIDABLE))
        overridable = static_cast<EnvironmentOverrideStack *>(i);
      sequenceEnvironment = findSequenceEnvironment(sd);
    }
    if (!overridable && progress)
      progress->logWarning(
          "No overridable environment interface is present in sequence data - MtlOverrideEnvironments will not "
          "function as expected\n");
    if (!sequenceEnvironment && progress)
      progress->logWarning("No sequence environment is present - MtlOverrideEnvironments will not function as expected\n");
    pushed.setThreadCount(renderer ? renderer->getNumThreads() : 0);
  }
  void renderEnd(LumoRenderer *) override { pushed.clear(); }
  void frameEnd(LumoRenderer *) override { pushed.clear(); }

  void frameBegin(LumoRenderer *renderer) override {
    // Every bound value at the frame's time.
    LumoPluginInterface::frameBegin(renderer);
    baseMaterial = nullptr;
    baseBSDF = nullptr;
    if (sequenceEnvironment)
      for (int s = 0; s < kNumSlots; ++s) slots[s] = sequenceEnvironment->slots[s];
    if (base_mtl) {
      baseMaterial = static_cast<MaterialInterface *>(base_mtl->getInterface(EXT_MATERIAL));
      baseBSDF = static_cast<BSDFInterface *>(base_mtl->getInterface(EXT_BSDF));
    }
    for (int s : {kGI, kReflection, kRefraction})
      if (overrides[s]) slots[s] = parameterSlot(s);
    if (overrides[kBackground]) {
      slots[kBackground] = parameterSlot(kBackground);
      // An overridden background stands for the reflection and refraction
      // environments that are not overridden themselves (until the next
      // frame's parameter refresh).
      for (int s : {kReflection, kRefraction})
        if (!overrides[s]) {
          slots[s] = slots[kBackground];
          overrides[s] = 1;
        }
    }
  }

  int getSurfaceTag(LumoContext &rc) override { return baseMaterial ? baseMaterial->getSurfaceTag(rc) : 0; }

  void shade(LumoContext &rc) override {
    if (!baseMaterial) {
      setOpaqueBlackResult(rc);
      return;
    }
    if (!overridable) {
      baseMaterial->shade(rc);
      return;
    }
    // Off the stack again however the base shade ends.
    struct Pop {
      MtlOverrideEnvironment *self;
      LumoContext &rc;
      bool onStack;
      ~Pop() {
        if (onStack) self->removeFromStack(rc);
      }
    } pop{this, rc, pushOnStack(rc)};
    baseMaterial->shade(rc);
  }

  BSDFSampler *newBSDF(LumoContext &rc, int flags) override {
    if (!baseBSDF) return nullptr;
    BSDFSampler *s = baseBSDF->newBSDF(rc, flags);
    if (s && overridable && pushOnStack(rc)) pushed.add(rc, s, 1);
    return s;
  }
  // The sampler's own stack entry goes, wherever it lies by now.
  void deleteBSDF(LumoContext &rc, BSDFSampler *sampler) override {
    if (!baseBSDF || !sampler) return;
    baseBSDF->deleteBSDF(rc, sampler);
    int onStack = 0;
    if (overridable && pushed.take(rc, sampler, onStack) && onStack) removeFromStack(rc);
  }

  PluginBase *base_mtl = nullptr;
  Color colors[kNumSlots];
  float texMults[kNumSlots] = {1.0f, 1.0f, 1.0f, 1.0f};
  TextureInterface *textures[kNumSlots] = {};
  MaterialInterface *baseMaterial = nullptr;
  BSDFInterface *baseBSDF = nullptr;
  EnvironmentOverrideStack *overridable = nullptr;
  SequenceDataBgMap *sequenceEnvironment = nullptr;
  // Per render thread: the samplers out whose stack entry is still there.
  SamplerRecords<int> pushed;

 private:
  struct Names {
    const char *override, *color, *tex, *texMult;
    const char *overrideText, *colorText, *texText, *texMultText;
  };
  static constexpr Names kNames[kNumSlots] = {
      {"override_bg", "bg_color", "bg_tex", "bg_tex_mult", "whether the global bg environment should be overriden",
       "the bg color", "the texture to use for the bg environment", "the multiplier for the bg environment texture"},
      {"override_gi", "gi_color", "gi_tex", "gi_tex_mult", "whether the global gi environment should be overriden",
       "the gi color", "the texture to use for the gi environment", "the multiplier for the gi environment texture"},
      {"override_reflect", "reflect_color", "reflect_tex", "reflect_tex_mult",
       "whether the global reflection environment should be overriden", "reflect color", "the reflection environment",
       "the reflection environment texture multiplier"},
      {"override_refract", "refract_color", "refract_tex", "refract_tex_mult",
       "whether the global refraction environment should be overriden", "refract color", "the refraction environment",
       "the refraction environment texture multiplier"},
  };
  // Nesting deeper than this above our own entry is not looked through.
  static constexpr int kMaxAbove = 64;

  BgMapSlot parameterSlot(int s) const {
    BgMapSlot slot;
    slot.color = colors[s];
    slot.texture = textures[s];
    slot.multiplier = texMults[s];
    return slot;
  }

  // The scene's environment: the host's sequence environment, or the core's
  // background map where the sequence data offers only that.
  static SequenceDataBgMap *findSequenceEnvironment(LumoSequenceData *sd) {
    for (InterfaceID id : {EXT_ORV_SEQUENCE_ENV, EXT_SDATA_BGMAP}) {
      PluginInterface *i = sd->getInterface(id);
      if (i && (sameInterfaceID(i->getInterfaceID(), EXT_ORV_SEQUENCE_ENV) ||
                sameInterfaceID(i->getInterfaceID(), EXT_SDATA_BGMAP)))
        return static_cast<SequenceDataBgMap *>(i);
    }
    return nullptr;
  }

  // Pushes this environment on the stack of the context's thread; true when
  // it is on top afterwards (a thread without a stack takes nothing).
  bool pushOnStack(LumoContext &rc) {
    SequenceDataEnvironment *self = this;
    overridable->push(rc, self);
    return overridable->top(rc) == self;
  }
  // Removes the topmost entry of this environment from the stack of the
  // context's thread, keeping the entries above it in their order.
  void removeFromStack(LumoContext &rc) {
    SequenceDataEnvironment *const self = this;
    SequenceDataEnvironment *above[kMaxAbove];
    int n = 0;
    for (SequenceDataEnvironment *t = overridable->top(rc); t; t = overridable->top(rc)) {
      if (t == self) {
        overridable->pop(rc);
        break;
      }
      if (n == kMaxAbove) break;
      above[n++] = t;
      overridable->pop(rc);
    }
    while (n > 0) overridable->push(rc, above[--n]);
  }
};

PluginDescList gDescs;
TypeDesc<MtlOverrideEnvironment> gDesc(gDescs, 0x77A14E9A, "MtlOverrideEnvironment", EXT_MATERIAL,
                                       MtlOverrideEnvironment::addParams);
LibDesc gLib("MtlOverrideEnvironment", "Material that overrides scene environment", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
