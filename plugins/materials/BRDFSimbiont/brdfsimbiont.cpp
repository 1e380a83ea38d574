// lumo_BRDFSimbiont: a BRDF whose look comes from a procedural shader file
// run by the shader engine (darktree/dte.h). The engine is started once per
// process, each frame gets its own engine instance loaded from "file", and
// every hit evaluates the shader's output channels into a six-layer stack
// (self-illumination, clear coat, specular, reflection, diffuse, refraction)
// wrapped in a bump sampler. Without a usable shader every hit takes fixed
// fallback values: a plain red diffuse surface.
//
// Parameters of "BRDFSimbiont" (type, default, unit: meaning):
//   file              text           ""    -  DarkTree shaded (.dsts) file
//   uvwgen            plug-in        none  -  The uvw space that will be used for DarkTree evaluation
//   bump_scale        float          1     -  Bump Scale
//   near_camera_dist  float          0     -  Near Camera Distance
//   far_camera_dist   float          5     -  Far Camera Distance
//   tweak_enable_0    bool           0     -  Enable tweak 0
//   tweak_name_0      text           ""    -  Tweak 0 name
//   tweak_int_0       int texture    none  -  Tweak 0 int/bool value
//   tweak_float_0     float texture  none  -  Tweak 0 float value
//   tweak_color_0     texture        none  -  Tweak 0 color value
//   tweak_enable_1    bool           0     -  Enable tweak 1
//   tweak_name_1      text           ""    -  Tweak 1 name
//   tweak_int_1       int texture    none  -  Tweak 1 int/bool value
//   tweak_float_1     float texture  none  -  Tweak 1 float value
//   tweak_color_1     texture        none  -  Tweak 1 color value
//   tweak_enable_2    bool           0     -  Enable tweak 2
//   tweak_name_2      text           ""    -  Tweak 2 name
//   tweak_int_2       int texture    none  -  Tweak 2 int/bool value
//   tweak_float_2     float texture  none  -  Tweak 2 float value
//   tweak_color_2     texture        none  -  Tweak 2 color value
//   tweak_enable_3    bool           0     -  Enable tweak 3
//   tweak_name_3      text           ""    -  Tweak 3 name
//   tweak_int_3       int texture    none  -  Tweak 3 int/bool value
//   tweak_float_3     float texture  none  -  Tweak 3 float value
//   tweak_color_3     texture        none  -  Tweak 3 color value
//   tweak_enable_4    bool           0     -  Enable tweak 4
//   tweak_name_4      text           ""    -  Tweak 4 name
//   tweak_int_4       int texture    none  -  Tweak 4 int/bool value
//   tweak_float_4     float texture  none  -  Tweak 4 float value
//   tweak_color_4     texture        none  -  Tweak 4 color value
//   tweak_enable_5    bool           0     -  Enable tweak 5
//   tweak_name_5      text           ""    -  Tweak 5 name
//   tweak_int_5       int texture    none  -  Tweak 5 int/bool value
//   tweak_float_5     float texture  none  -  Tweak 5 float value
//   tweak_color_5     texture        none  -  Tweak 5 color value
//   tweak_enable_6    bool           0     -  Enable tweak 6
//   tweak_name_6      text           ""    -  Tweak 6 name
//   tweak_int_6       int texture    none  -  Tweak 6 int/bool value
//   tweak_float_6     float texture  none  -  Tweak 6 float value
//   tweak_color_6     texture        none  -  Tweak 6 color value
//   tweak_enable_7    bool           0     -  Enable tweak 7
//   tweak_name_7      text           ""    -  Tweak 7 name
//   tweak_int_7       int texture    none  -  Tweak 7 int/bool value
//   tweak_float_7     float texture  none  -  Tweak 7 float value
//   tweak_color_7     texture        none  -  Tweak 7 color value
//   tweak_enable_8    bool           0     -  Enable tweak 8
//   tweak_name_8      text           ""    -  Tweak 8 name
//   tweak_int_8       int texture    none  -  Tweak 8 int/bool value
//   tweak_float_8     float texture  none  -  Tweak 8 float value
//   tweak_color_8     texture        none  -  Tweak 8 color value
//   tweak_enable_9    bool           0     -  Enable tweak 9
//   tweak_name_9      text           ""    -  Tweak 9 name
//   tweak_int_9       int texture    none  -  Tweak 9 int/bool value
//   tweak_float_9     float texture  none  -  Tweak 9 float value
//   tweak_color_9     texture        none  -  Tweak 9 color value
//   tweak_enable_10   bool           0     -  Enable tweak 10
//   tweak_name_10     text           ""    -  Tweak 10 name
//   tweak_int_10      int texture    none  -  Tweak 10 int/bool value
//   tweak_float_10    float texture  none  -  Tweak 10 float value
//   tweak_color_10    texture        none  -  Tweak 10 color value
//   tweak_enable_11   bool           0     -  Enable tweak 11
//   tweak_name_11     text           ""    -  Tweak 11 name
//   tweak_int_11      int texture    none  -  Tweak 11 int/bool value
//   tweak_float_11    float texture  none  -  Tweak 11 float value
//   tweak_color_11    texture        none  -  Tweak 11 color value
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "darktree/dte.h"
#include "lumo/bump.h"
#include "lumo/framedata.h"
#include "lumo/progress.h"
#include "lumo/renderer.h"
#include "materials/bsdfbase.h"
#include "materials/bump.h"
#include "materials/layersamplers.h"
#include "materials/plugindesc.h"
#include "sdk/sysinfo.h"

using namespace LmUtils;

namespace {

constexpr int kTweaks = 12;
constexpr float kWorldToShader = 0.0254f;
constexpr int kCacheStep = 30;

// Shader output channels.
enum Channel {
  CH_COLOR = 0,
  CH_DIFFUSE = 3,
  CH_SELF_ILLUM = 5,
  CH_SPECULAR = 6,
  CH_GLOSSINESS = 9,
  CH_METAL = 10,
  CH_ANISOTROPY = 11,
  CH_ANISO_DIR = 12,
  CH_REFLECTIVITY = 13,
  CH_TRANSPARENCY = 15,
  CH_IOR = 16,
  CH_COAT = 17,
  CH_COAT_GLOSSINESS = 18,
  CH_COAT_THICKNESS = 19,
  CH_COAT_SMOOTHING = 20,
  CH_BUMP = 21,
  CH_ALPHA = 22,
};

// Value kinds of the tweaks.
enum TweakKind { TWEAK_NONE = 0, TWEAK_FLOAT = 1, TWEAK_INT = 2, TWEAK_COLOR = 5 };

int tweakKindOf(int typeCode) {
  switch (typeCode) {
    case 2:
    case 3:
      return TWEAK_INT;
    case 5:
      return TWEAK_COLOR;
    case 1:
    case 6:
    case 7:
      return TWEAK_FLOAT;
    default:
      return TWEAK_NONE;
  }
}

// The engine is started once per process, by the first frame that finds it
// ready and its component folder usable.
std::atomic<bool> gEngineStarted{false};

// The values of the layers at one hit, the fallback values until the shader
// answers.
struct ShaderValues {
  Color color{1.0f, 0.0f, 0.0f};
  float diffuse = 1.0f, selfIllum = 0.0f, specular = 0.0f, glossiness = 1.0f, metal = 0.0f, anisotropy = 0.0f;
  Vector anisoDir{0.0f, 0.0f, 1.0f};
  float reflectivity = 0.0f, transparency = 0.0f, ior = 1.55f;
  float coat = 0.0f, coatGlossiness = 1.0f, coatThickness = 0.0f, coatSmoothing = 0.0f;
};

// One entry of a thread's bump cache: valid for the ray of that serial.
struct BumpCacheEntry {
  uint32_t serial = 0;
  float transparency = 0.0f;
  Vector normal;
};

// A thread's bump cache, indexed by trace depth.
struct BumpCache {
  int count = 0;
  int step = kCacheStep;
  int capacity = 0;
  std::unique_ptr<BumpCacheEntry[]> entries;

  BumpCacheEntry &at(int depth) {
    if (depth >= count) {
      const int newCount = depth + 2;
      if (capacity < newCount) {
        const int newCapacity = (newCount / step + 1) * step;
        std::unique_ptr<BumpCacheEntry[]> grown(new BumpCacheEntry[size_t(newCapacity)]);
        for (int i = 0; i < count; ++i) grown[i] = entries[i];
        entries = std::move(grown);
        capacity = newCapacity;
      }
      for (int i = count; i < newCount; ++i) entries[i] = BumpCacheEntry();
      count = newCount;
    }
    return entries[depth];
  }
};

class SimbiontBSDF;

// The outer bump of a composite knows the composite it belongs to, so
// deleteBSDF finds the pooled object from the sampler it handed out.
class OuterBump : public BumpBRDFSampler {
 public:
  SimbiontBSDF *owner = nullptr;
};

// The composite sampler: the core's layered BSDF and its six layers.
class SimbiontBSDF : public LayeredBSDF {
 public:
  SimbiontBSDF() { outerBump.owner = this; }
  int sideSelection = 1;
  int backSideHit = 0;
  int takerThread = -1;  // the render thread whose list it came from
  MyDiffuseBRDF diffuse;
  GlassBRDF refraction;
  MirrorBRDF reflection;
  BlinnBSDF specular;
  BlinnBSDF coat;
  LightBSDF selfIllum;
  OuterBump outerBump;
  BumpBRDFSampler coatBump;

  BRDFSampler *getBRDF(BSDFSide side) override {
    return samplerAnswersSide(sideSelection, backSideHit, side) ? LayeredBSDF::getBRDF(side) : nullptr;
  }
};

using Composite = CachedBRDF<SimbiontBSDF>;

// Flips the context's normal for the length of a scope.
class FlipGuard {
 public:
  explicit FlipGuard(LumoContext &rc) : rc_(rc) {}
  FlipGuard(const FlipGuard &) = delete;
  FlipGuard &operator=(const FlipGuard &) = delete;
  void flip() {
    rc_.flipNormal();
    flipped_ = true;
  }
  ~FlipGuard() {
    if (flipped_) rc_.flipNormal();
  }

 private:
  LumoContext &rc_;
  bool flipped_ = false;
};

Vector normalizedOr(const Vector &v, const Vector &fallback) {
  const float l = v.length();
  return l > 1e-12f && std::isfinite(l) ? v / l : fallback;
}

// The folder of this library's own file, or empty.
std::string moduleFolder() {
  Dl_info info;
  if (!dladdr(reinterpret_cast<void *>(&moduleFolder), &info) || !info.dli_fname || !*info.dli_fname) return "";
  std::string path(info.dli_fname);
  const size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos) return "";
  return path.substr(0, cut);
}

class BRDFSimbiont : public LumoBSDF {
 public:
  explicit BRDFSimbiont(LumoPluginDesc *desc) : LumoBSDF(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("file", &file);
    paramList_->setParamCache("uvwgen", &uvwgen);
    paramList_->setParamCache("bump_scale", &bump_scale);
    paramList_->setParamCache("near_camera_dist", &near_camera_dist);
    paramList_->setParamCache("far_camera_dist", &far_camera_dist);
    for (int i = 0; i < kTweaks; ++i) {
      const std::string n = std::to_string(i);
      paramList_->setParamCache(("tweak_enable_" + n).c_str(), &tweakEnable[i]);
      paramList_->setParamCache(("tweak_name_" + n).c_str(), &tweakName[i]);
      paramList_->setParamCache(("tweak_int_" + n).c_str(), &tweakInt[i]);
      paramList_->setParamCache(("tweak_float_" + n).c_str(), &tweakFloat[i]);
      paramList_->setParamCache(("tweak_color_" + n).c_str(), &tweakColor[i]);
    }
  }
  ~BRDFSimbiont() override { endFrame(); }

  static void addParams(LumoParameterListDesc &d) {
    d.addParamString("file", "", kParamSingle, "DarkTree shaded (.dsts) file", "displayName=(File)");
    d.addParamPlugin("uvwgen", EXT_UVWGEN, kParamSingle, "The uvw space that will be used for DarkTree evaluation");
    d.addParamFloat("bump_scale", 1.0f, kParamSingle, "Bump Scale", "displayName=(Bump Scale)");
    d.addParamFloat("near_camera_dist", 0.0f, kParamSingle, "Near Camera Distance", "displayName=(Near)");
    d.addParamFloat("far_camera_dist", 5.0f, kParamSingle, "Far Camera Distance", "displayName=(Far)");
    for (int i = 0; i < kTweaks; ++i) {
      const std::string n = std::to_string(i);
      d.addParamBool(("tweak_enable_" + n).c_str(), 0, kParamSingle, ("Enable tweak " + n).c_str());
      d.addParamString(("tweak_name_" + n).c_str(), "", kParamSingle, ("Tweak " + n + " name").c_str());
      d.addParamTextureInt(("tweak_int_" + n).c_str(), kParamSingle, ("Tweak " + n + " int/bool value").c_str());
      d.addParamTextureFloat(("tweak_float_" + n).c_str(), kParamSingle, ("Tweak " + n + " float value").c_str());
      d.addParamTexture(("tweak_color_" + n).c_str(), kParamSingle, ("Tweak " + n + " color value").c_str());
    }
  }

  void renderBegin(LumoRenderer *) override {}
  void renderEnd(LumoRenderer *) override {}

  void frameBegin(LumoRenderer *renderer) override {
    LumoPluginInterface::frameBegin(renderer);
    instance = nullptr;
    ProgressCallback *log = renderer ? renderer->getProgressCallback() : nullptr;
    const int threads = renderer ? std::max(1, renderer->getNumThreads()) : 1;
    const bool usable = startEngine(log);

    // The engine reads numbers the same under any locale: the process's
    // numeric locale is left alone.
    instanceType = 0;
    if (usable) {
      try {
        instance = DTE_CreateInstance(threads, 0);
        if (instance) {
          if (log) log->logInfo("DarkTree engine instance created");
          instance->Load(file ? file : "");
          instanceType = instance->Type();
        } else if (log) {
          log->logWarning("Failed to create DarkTree engine instance");
        }
      } catch (...) {
        instanceType = 0;
        if (log) log->logWarning("Error creating DarkTree engine instance");
      }
    }
    const char *name = file ? file : "";
    if (log) {
      if (instanceType == 4)
        log->logDebug("DarkTree material \"%s\" loaded.\n", name);
      else if (instanceType != 0)
        log->logWarning("DarkTree material \"%s\" is of invalid type.\n", name);
      else
        log->logWarning("DarkTree material \"%s\" failed to load.\n", name);
    }

    uvwgenInterface = uvwgen ? static_cast<UVWGenInterface *>(uvwgen->getInterface(EXT_UVWGEN)) : nullptr;
    worldToShader = kWorldToShader;
    LumoFrameData *fd = renderer ? renderer->getFrameData() : nullptr;
    cameraPos = fd ? fd->camTransform.offs : Vector();
    frameNumber = fd ? float(fd->currentFrame) : 0.0f;
    samplerId = renderer ? newSamplerIdentifier(renderer) : 0;

    pool.setThreadCount(renderer ? renderer->getNumThreads() : 0);
    const int n = renderer ? std::max(0, renderer->getNumThreads()) : 0;
    caches.reset(n > 0 ? new BumpCache[size_t(n)] : nullptr);
    cacheCount = n;

    tweakCount = 0;
    for (int i = 0; i < kTweaks; ++i) {
      tweakTag[i] = -1;
      tweakKind[i] = TWEAK_NONE;
    }
    if (instance) {
      for (int i = 0; i < kTweaks; ++i) {
        if (!tweakEnable[i]) continue;
        tweakCount = i + 1;
        const char *tn = tweakName[i] ? tweakName[i] : "";
        tweakTag[i] = instance->Tweak_AccessTag(tn);
        tweakKind[i] = tweakKindOf(instance->Tweak_Type(tn));
      }
    }
  }

  void frameEnd(LumoRenderer *) override { endFrame(); }

  void deleteBSDF(LumoContext &rc, BSDFSampler *bsdf) override {
    if (!bsdf) return;
    auto *outer = static_cast<OuterBump *>(static_cast<BumpBRDFSampler *>(bsdf));
    auto *composite = static_cast<Composite *>(outer->owner);
    // Each thread's list is touched by that thread alone: a composite given
    // back on another thread is freed rather than linked into a list that
    // its owner may be using.
    if (composite->takerThread != rc.getThreadIndex()) {
      delete composite;
      return;
    }
    pool.release(rc, composite);
  }

  BSDFSampler *newBSDF(LumoContext &rc, int flags) override;

  // Parameters.
  const char *file = nullptr;
  PluginBase *uvwgen = nullptr;
  float bump_scale = 1.0f;
  float near_camera_dist = 0.0f;
  float far_camera_dist = 5.0f;
  int tweakEnable[kTweaks] = {};
  const char *tweakName[kTweaks] = {};
  TextureIntInterface *tweakInt[kTweaks] = {};
  TextureFloatInterface *tweakFloat[kTweaks] = {};
  TextureInterface *tweakColor[kTweaks] = {};

  // Frame state.
  UVWGenInterface *uvwgenInterface = nullptr;
  DTE_Instance *instance = nullptr;
  SamplerPool<SimbiontBSDF> pool;
  int tweakTag[kTweaks] = {};
  int tweakKind[kTweaks] = {};
  std::unique_ptr<BumpCache[]> caches;
  int cacheCount = 0;
  int tweakCount = 0;
  float worldToShader = kWorldToShader;
  int instanceType = 0;
  Vector cameraPos;
  float frameNumber = 0.0f;
  int samplerId = 0;

 private:
  // Starts the engine unless an earlier frame did; true when it can be used.
  static bool startEngine(ProgressCallback *log) {
    if (gEngineStarted.load()) return true;
    bool ready = false;
    try {
      ready = DTE_IsReady();
    } catch (...) {
      ready = false;
    }
    if (!ready) {
      debugPrintf("Failed to initialize DarkTree engine\n");
      if (log) log->logWarning("Failed to initialize DarkTree engine\n");
      return false;
    }
    const std::string folder = moduleFolder();
    if (folder.empty()) {
      debugPrintf("GetModuleFileName() failed.\n");
      if (log) log->logWarning("Cannot determine plugin path.\n");
      return false;
    }
    const std::string components = folder + "/DTE_Components";
    bool added = false;
    try {
      added = DTE_AddComponents(components.c_str());
    } catch (...) {
      added = false;
    }
    if (!added) {
      debugPrintf("Failed to add DarkTree components from \"%s\"\n", components.c_str());
      if (log) log->logWarning("Failed to add DarkTree components from \"%s\"\n", components.c_str());
      return false;
    }
    try {
      DTE_CompleteInit();
    } catch (...) {
      return false;
    }
    if (log) log->logInfo("DarkTree engine initialized with components from \"%s\"", components.c_str());
    gEngineStarted = true;
    return true;
  }

  void endFrame() {
    pool.freeAll();
    if (instance) {
      try {
        DTE_DeleteInstance(instance);
      } catch (...) {
      }
      instance = nullptr;
    }
    caches.reset();
    cacheCount = 0;
  }

  // The per-hit inputs of the engine.
  struct Hit {
    DTE_EvalRecord record;
    DTE_Tweak tweaks[kTweaks];
    union Value {
      int32_t i;
      float f;
      float c[3];
    } values[kTweaks];
    int tweakCount = 0;
    Matrix M;
  };
  DTE_Value evaluate(Hit &h, int channel) {
    h.record.channel = channel;
    return instance->Evaluate(h.record, h.tweaks, h.tweakCount);
  }
  static void setVec(float *dst, const Vector &v) {
    dst[0] = v.x;
    dst[1] = v.y;
    dst[2] = v.z;
  }
  void prepareHit(LumoContext &rc, Hit &h);
  void shaderValues(Hit &h, ShaderValues &v);
};

void BRDFSimbiont::prepareHit(LumoContext &rc, Hit &h) {
  h.record = DTE_EvalRecord();
  Vector origin = rc.P;
  h.M = Matrix::identity();
  if (uvwgenInterface) {
    uint8_t valid = 0;
    const Transform t = uvwgenInterface->getUVWTransform(rc, valid);
    if (valid) {
      h.M = t.m;
      origin = t.offs;
    }
  }
  setVec(h.record.uvw, origin * worldToShader);

  h.tweakCount = 0;
  for (int i = 0; i < tweakCount; ++i) {
    if (!tweakEnable[i] || tweakTag[i] == -1) continue;
    Hit::Value &val = h.values[h.tweakCount];
    if (tweakKind[i] == TWEAK_INT && tweakInt[i]) {
      val.i = tweakInt[i]->getTexInt(rc);
    } else if (tweakKind[i] == TWEAK_FLOAT && tweakFloat[i]) {
      val.f = tweakFloat[i]->getTexFloat(rc);
    } else if (tweakKind[i] == TWEAK_COLOR && tweakColor[i]) {
      const AColor c = tweakColor[i]->getTexColor(rc);
      val.c[0] = c.color.r, val.c[1] = c.color.g, val.c[2] = c.color.b;
    } else {
      continue;
    }
    h.tweaks[h.tweakCount].tag = tweakTag[i];
    h.tweaks[h.tweakCount].value = &val;
    ++h.tweakCount;
  }

  const float d = (rc.P - cameraPos).length();
  float fraction = 0.0f;
  if (far_camera_dist > near_camera_dist)
    fraction = std::min(1.0f, std::max(0.0f, (d - near_camera_dist) / (far_camera_dist - near_camera_dist)));
  h.record.cameraFraction = fraction;
  h.record.sampleSize = kWorldToShader * std::min((h.M * rc.dPdx).length(), (h.M * rc.dPdy).length());
  h.record.bumpScale = bump_scale;
  h.record.frame = frameNumber;
}

void BRDFSimbiont::shaderValues(Hit &h, ShaderValues &v) {
  const DTE_Value c = evaluate(h, CH_COLOR);
  v.color = Color(c.v[0], c.v[1], c.v[2]);
  v.diffuse = evaluate(h, CH_DIFFUSE).v[0];
  v.specular = evaluate(h, CH_SPECULAR).v[0];
  v.glossiness = evaluate(h, CH_GLOSSINESS).v[0];
  v.metal = evaluate(h, CH_METAL).v[0];
  v.anisotropy = evaluate(h, CH_ANISOTROPY).v[0];
  if (v.anisotropy > 0.0f) {
    const DTE_Value a = evaluate(h, CH_ANISO_DIR);
    v.anisoDir = normalizedOr(h.M.inverse() * Vector(a.v[0], a.v[1], a.v[2]), Vector(0, 0, 1));
  }
  v.reflectivity = evaluate(h, CH_REFLECTIVITY).v[0];
  v.ior = evaluate(h, CH_IOR).v[0];
  v.coat = evaluate(h, CH_COAT).v[0];
  if (v.coat > 0.0f) {
    v.coatGlossiness = evaluate(h, CH_COAT_GLOSSINESS).v[0];
    v.coatThickness = evaluate(h, CH_COAT_THICKNESS).v[0];
    v.coatSmoothing = evaluate(h, CH_COAT_SMOOTHING).v[0];
  }
  v.selfIllum = evaluate(h, CH_SELF_ILLUM).v[0];
  v.transparency = evaluate(h, CH_TRANSPARENCY).v[0];
}

BSDFSampler *BRDFSimbiont::newBSDF(LumoContext &rc, int flags) {
  Vector n = rc.N;
  const int back = rc.backSide ? 1 : 0;
  ShaderValues v;
  Vector B = n;
  float T = 0.0f;
  FlipGuard flip(rc);  // a flip made below is undone on every path out

  if (instanceType == 4 && instance) {
    Hit h;
    prepareHit(rc, h);
    const Vector nIn = back ? -n : n;
    const float det = h.M.determinant();
    // The cofactor matrix (det M x the inverse transpose of M) maps normals
    // into UVW space; a mirroring M flips them too.
    const Matrix &m = h.M;
    const Matrix cof(cross(m.f[1], m.f[2]), cross(m.f[2], m.f[0]), cross(m.f[0], m.f[1]));
    const Vector incident = normalizedOr(h.M * rc.unitDir, rc.unitDir);

    const int t = rc.getThreadIndex();
    BumpCacheEntry *entry = caches && t >= 0 && t < cacheCount ? &caches[t].at(std::max(0, rc.rayDepth)) : nullptr;
    if (entry && entry->serial == rc.rayId) {
      B = entry->normal;
      T = entry->transparency;
    } else {
      const float sd = rc.density;
      const bool skipBump = sd >= 1.0f && (sd - 1.0f) / sd * rc.specularFactor < 0.5f;
      if (!skipBump) {
        setVec(h.record.normal, normalizedOr(cof * nIn, nIn));
        setVec(h.record.incident, incident);
        const DTE_Value a = evaluate(h, CH_BUMP);
        const Vector back2world = (h.M.transposed() * Vector(a.v[0], a.v[1], a.v[2])) / (det != 0.0f ? det : 1.0f);
        B = normalizedOr(back2world, nIn);
        if (back) B = -B;
      }
      setVec(h.record.normal, back ? -B : B);
      setVec(h.record.incident, rc.unitDir);
      T = 1.0f - evaluate(h, CH_ALPHA).v[0];
      if (entry) {
        entry->serial = rc.rayId;
        entry->transparency = T;
        entry->normal = B;
      }
    }
    setVec(h.record.normal, back ? -B : B);
    setVec(h.record.incident, rc.unitDir);
    if (!(rc.rayFlags & RAYFLAG_SHADOW)) {
      shaderValues(h, v);
      if (v.transparency > 1e-6f) {
        flags |= 1;
        if (rc.secondSide) flip.flip();
      }
    }
  }

  const int sideSel = (flags & 1) ? 0 : 1;
  n = rc.N;  // the layers are made on the normal as the flip (if any) left it
  const Vector b = -getBumpVector(n, B);
  Composite *s = nullptr;
  {
    SavedSurface saved(rc);
    rc.N = perturbNormal(n, back ? -b : b);
    s = pool.acquire(rc);
    if (!s) return nullptr;
    s->takerThread = rc.getThreadIndex();

    s->diffuse.setup(rc, v.color * v.diffuse, Color(v.transparency), sideSel);

    GlassParams glass;
    glass.color = Color(1.0f);
    glass.transparency = Color(0.0f);
    glass.ior = v.ior;
    glass.cutoff = 0.01f;
    glass.affect_shadows = 0;
    glass.affect_alpha = 0;
    glass.trace_refractions = 1;
    s->refraction.setup(rc, glass);

    ReflectiveParams mirror;
    mirror.color = Color(1.0f);
    mirror.transparency = Color(1.0f - v.reflectivity);
    mirror.cutoff = 0.01f;
    mirror.back_side = 1;
    mirror.trace_reflections = 1;
    mirror.setup(rc, flags, s->reflection.s);

    // Both glossy layers only add highlights: they keep a white
    // transparency and trace no rays (mirror rays come from the reflection
    // layer).
    ReflectiveParams spec;
    spec.color = Color(1.0f) + (v.color - Color(1.0f)) * v.metal;
    spec.transparency = Color(1.0f - v.specular);
    spec.cutoff = 0.01f;
    spec.back_side = 1;
    spec.trace_reflections = 0;
    const float g = 0.5f + 0.5f * v.glossiness;
    const float aniso = (0.7f * v.anisotropy) * (0.7f * v.anisotropy);
    s->specular.anisotropyAxis = v.anisoDir;
    s->specular.init(rc, spec, flags, g, g, 8, aniso, nullptr, 0.0f, samplerId);

    s->selfIllum.init(rc, v.color, Color(1.0f), 1);
    s->selfIllum.emission = v.color * v.selfIllum;
    s->selfIllum.sideSelection = sideSel;

    s->sideSelection = sideSel;
    s->backSideHit = back;
    s->setTransparency(Color(T));
    s->setNumBSDFs(rc, 6, 0);
    s->setBSDF(0, &s->selfIllum, Color(0.0f), 0);
    s->setBSDF(2, &s->specular, Color(0.0f), 0);
    s->setBSDF(3, &s->reflection, Color(0.0f), 0);
    s->setBSDF(4, &s->diffuse, Color(0.0f), 0);
    s->setBSDF(5, &s->refraction, Color(0.0f), 0);

    s->outerBump.baseBSDF = static_cast<BSDFSampler *>(s);
    s->outerBump.baseBRDF = nullptr;
    s->outerBump.baseMaker = nullptr;
    s->outerBump.vector = b;
    s->outerBump.offset = Vector();
    s->outerBump.backSideAtCreation = back;
    s->outerBump.normalMap = 0;
  }
  {
    SavedSurface saved(rc);
    const Vector target =
        v.coatSmoothing >= 1.0f ? n : normalizedOr(B + (n - B) * v.coatSmoothing, n);
    const Vector b2 = -getBumpVector(n, target);
    rc.N = perturbNormal(n, back ? -b2 : b2);
    const Vector o = n * v.coatThickness;
    saved.offset(o);

    ReflectiveParams coat;
    coat.color = Color(1.0f);
    coat.transparency = Color(1.0f - v.coat);
    coat.cutoff = 0.01f;
    coat.back_side = 1;
    coat.trace_reflections = 0;
    const float cg = 0.5f + 0.5f * v.coatGlossiness;
    s->coat.anisotropyAxis = Vector(0, 0, 1);
    s->coat.init(rc, coat, flags, cg, cg, 8, 0.0f, nullptr, 0.0f, samplerId);

    s->coatBump.baseBSDF = static_cast<BSDFSampler *>(&s->coat);
    s->coatBump.baseBRDF = nullptr;
    s->coatBump.baseMaker = nullptr;
    s->coatBump.vector = b2;
    s->coatBump.offset = o;
    s->coatBump.backSideAtCreation = back;
    s->coatBump.normalMap = 0;
    s->setBSDF(1, &s->coatBump, Color(0.0f), 0);
    s->setRenderChannels(nullptr);
  }
  return static_cast<BSDFSampler *>(&s->outerBump);
}

// The type descriptor; the only one of its kind that answers a notice.
class SimbiontDesc : public TypeDesc<BRDFSimbiont> {
 public:
  using TypeDesc::TypeDesc;
  const char *getNotice() override { return DTE_Notice(); }
};

PluginDescList gDescs;
SimbiontDesc gDesc(gDescs, 0x77A23D31, "BRDFSimbiont", EXT_BSDF, BRDFSimbiont::addParams);
LibDesc gLib("BRDFSimbiont", "DarkTree Simbiont BRDF plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
