// The render driver: the call order of a render, the render threads, the
// image sampler with its reconstruction filter, the render channels and the
// camera samples. docs/driver.md ("Render driver") and docs/image.md ("Image
// sampling") record the choices made here.
#include "lumo/renderer.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "dr/drclient.h"
#include "lumo/bitmapbuffer.h"
#include "lumo/distributed.h"
#include "lumo/directlight.h"
#include "lumo/drtask.h"
#include "lumo/drprotocol.h"
#include "lumo/geom.h"
#include "lumo/globallight.h"
#include "lumo/geommanager.h"
#include "lumo/light.h"
#include "lumo/lumoplugin.h"
#include "lumo/progress.h"
#include "lumo/progressstage.h"
#include "lumo/regionsgen.h"
#include "lumo/scene.h"
#include "lumo/renderview.h"
#include "lumo/shadedata.h"
#include "lumo/threads.h"
#include "image/imagesize.h"
#include "shade/sampling.h"
#include "sdk/pluginmanager.h"
#include "sdk/sysinfo.h"

namespace LmUtils {

using Sampling::hash4;
using Sampling::SamplePathVertex;
using Sampling::SamplerSettings;
using Sampling::toUnit;

void describeCurrentException(char *buffer, int size) {
  if (!buffer || size <= 0) return;
  try {
    throw;
  } catch (const std::exception &e) {
    std::snprintf(buffer, size_t(size), "%s", e.what());
  } catch (const char *text) {
    std::snprintf(buffer, size_t(size), "%s", text ? text : "(null text)");
  } catch (...) {
    std::snprintf(buffer, size_t(size), "unknown exception");
  }
}

namespace {

// Module numbers of setException: 0 the control thread, 1 + i render thread i.
constexpr int kControlModule = 0;

// One plug-in of the render with the interfaces the driver calls.
struct PluginEntry {
  Plugin *plugin = nullptr;
  LumoPluginInterface *lumo = nullptr;
  LightInterface *light = nullptr;
  RenderSettingsInterface *settings = nullptr;
  RenderViewExtension *view = nullptr;
  RenderChannelInterface *channel = nullptr;
  std::string name;
};

// A render channel as the sampler handles it.
struct ChannelInfo {
  RegionChannelCallback *callback = nullptr;
  int alias = 0;
  int type = 0;
  int size = 0;
  int noAccumulation = 0;
};

// The running sums of one bucket pixel.
struct PixelAcc {
  double weight = 0;
  Color color, background, transparency, alpha;
  float nearest = 1e30f;  // squared distance of the nearest sample
  int samples = 0;
  int missed = 1;  // the nearest sample hit nothing
};

}  // namespace

// Per render-thread state, indexed by the thread index; on cache lines of its
// own (each thread writes its state for every sample).
struct alignas(64) LumoRenderThreadState {
  int index = 0;
  DefaultFragmentManager fragmentManager;
  LayerFragmentList sampleFragments;
  RenderChannelSet channels;
  SamplePathVertex pathVertex;
  std::vector<PixelAcc> pixels;
  std::vector<unsigned char> channelAcc;    // pixels x channels x kMaxChannelElementSize
  std::vector<unsigned char> sampleValues;  // channels x kMaxChannelElementSize of the current sample
  int64_t samples = 0;
};

// The core's direct light manager: the lights of the renderer's plug-ins,
// handed to its shading engine.
class SceneLightManager final : public LumoDirectLightManager {
 public:
  explicit SceneLightManager(LumoPluginRenderer *owner) : owner_(owner) {}
  void clearLights() override { lights_.clear(); }
  void releaseLights(LumoRenderer *renderer) override {
    if (ShadeEngine *e = getShadeEngine(renderer ? renderer : owner_)) e->clearLights();
  }
  void buildLights() override { lights_ = owner_->sceneLights(); }
  void prepareLights(LumoRenderer *renderer) override {
    if (ShadeEngine *e = getShadeEngine(renderer ? renderer : owner_)) e->setLights(lights_);
  }

 private:
  LumoPluginRenderer *owner_;
  std::vector<LightInterface *> lights_;
};

struct LumoPluginRenderer::Impl {
  explicit Impl(LumoPluginRenderer *owner) : lights(owner) {}
  SceneLightManager lights;
  std::vector<PluginEntry> plugins;
  std::vector<std::unique_ptr<LumoRenderThreadState>> threads;
  std::unique_ptr<ThreadManager> threadManager;
  GeometryManager geometry;
  DRTaskExchange tasks;
  std::unique_ptr<LumoScene> scene;
  int geometryCompiled = 0;
  DefaultColorMapper mapper;
  DefaultCamera defaultCamera;
  PixelBoxFilter pixelBox;
  DefaultRegsGen defaultRegions;
  std::vector<ChannelInfo> channels;
  SequenceDataOutputChannels *channelTable = nullptr;
  ProgressCallback *progress = nullptr;
  RegionDoneCallback *output = nullptr;
  int sequenceActive = 0;
  int frameActive = 0;
  int renderBegun = 0;
  // The global light manager of the render (attached from the shading
  // set-up to the end of the sequence) and the renderer's own, used when
  // the sequence data names none; it keeps its caches between renders.
  LumoGlobalLightManager *lightManager = nullptr;
  std::unique_ptr<DefaultGlobalLightManager> ownManager;
  int managerFrame = 0;  // the manager's frameBegin ran for this frame
  // The render nodes of the sequence (null: rendered here only).
  std::unique_ptr<DRClientRender> nodes;
};

// ---------------------------------------------------------------------------
// Construction, queries

LumoPluginRenderer::LumoPluginRenderer() : impl_(new Impl(this)) { setRenderer(this); }

LumoPluginRenderer::~LumoPluginRenderer() = default;

LumoGlobalLightManager *LumoPluginRenderer::getGlobalLightManager() const { return impl_->lightManager; }

ProgressCallback *LumoPluginRenderer::getProgressCallback() {
  if (impl_->progress) return impl_->progress;
  if (progress_) return progress_;
  return sequenceData_ ? sequenceData_->progress : nullptr;
}

ThreadManager *LumoPluginRenderer::getThreadManager() {
  if (!impl_->threadManager) impl_->threadManager.reset(new ThreadManager());
  return impl_->threadManager.get();
}

double LumoPluginRenderer::getFrameTime() { return frameData_ ? frameData_->frameTime : 0.0; }

int LumoPluginRenderer::isAbortRequested() {
  if (failed_.load(std::memory_order_acquire)) return 1;
  ProgressCallback *p = getProgressCallback();
  return p && p->isAborted() ? 1 : 0;
}

void LumoPluginRenderer::reportException(int module, const char *what, const char *description) {
  char text[1024];
  std::snprintf(text, sizeof text, "%s: %s", what ? what : "render", description ? description : "");
  failed_.store(1, std::memory_order_release);
  ProgressCallback *p = getProgressCallback();
  if (p) {
    try {
      p->setException(module, text);
    } catch (...) {
    }
  } else {
    debugPrintf("[LumoPluginRenderer] - exception in module %d: %s\n", module, text);
  }
}

// ---------------------------------------------------------------------------
// Shading operations

void LumoPluginRenderer::setDefaultRenderChannels(LumoContext &rc) {
  RenderChannelSet *set = rc.result.channels;
  if (!set) return;
  set->normal = rc.N;
  // The depth only for a render that has a channel of it (the set ignores
  // the ids no channel has).
  if (set->hasChannel(RENDER_ELEMENT_ZDEPTH))
    set->setFloat(RENDER_ELEMENT_ZDEPTH, -(rc.rayDir.length() * float(rc.hit.distance)));
  // The object's render id (its shade data; an id a material stored stays
  // when there is none) and the hit point's velocity (its shade instance).
  const int id = getHitRenderID(rc);
  if (id != -1) set->renderID = id;
  if (set->hasChannel(RENDER_ELEMENT_VELOCITY)) set->setVector(RENDER_ELEMENT_VELOCITY, getHitVelocity(rc));
}

void LumoPluginRenderer::setDefaultAtmosphericChannels(LumoContext &) {}

// ---------------------------------------------------------------------------
// Notifications (the core's own work is the bookkeeping of the driver)

void LumoPluginRenderer::renderBegin() {}
void LumoPluginRenderer::renderEnd() {}
void LumoPluginRenderer::frameBegin() {}
void LumoPluginRenderer::frameEnd() {}

void LumoPluginRenderer::compileGeometry() {
  Impl &im = *impl_;
  std::vector<PluginBase *> plugins;
  plugins.reserve(im.plugins.size());
  for (PluginEntry &e : im.plugins) plugins.push_back(e.plugin);
  im.geometryCompiled = 1;
  im.geometry.setExternalRayServer(sequenceData_ ? sequenceData_->externalRayServer : nullptr);
  // The geometry manager guards and reports its plug-in calls itself.
  if (!im.geometry.compileGeometry(this, this, plugins.data(), int(plugins.size()), 0, im.progress))
    failed_.store(1, std::memory_order_release);
}

int LumoPluginRenderer::rayserverEnd() {
  if (!impl_->frameActive) return 0;
  clearGeometry();
  return hasFailed() ? 0 : 1;
}

int LumoPluginRenderer::rayserverStart() {
  if (!impl_->frameActive) return 0;
  clearGeometry();  // a start without an end first drops the old geometry
  compileGeometry();
  return hasFailed() ? 0 : 1;
}

LumoScene *LumoPluginRenderer::getScene() { return impl_->scene.get(); }

PluginInterface *LumoPluginRenderer::getInterface(InterfaceID id) {
  if (LumoScene *scene = impl_->scene.get()) {
    if (sameInterfaceID(id, EXT_LUMO_SCENE)) return scene;
    if (sameInterfaceID(id, EXT_COMMAND_QUEUE)) return scene->getCommandQueue();
  }
  return LumoRenderer::getInterface(id);
}

int LumoPluginRenderer::registerDistributedTask(DRTask *task) {
  // A node registers its plug-ins' tasks as null: stand-ins for the
  // client's tasks of the same ids.
  if (!task && servingPeer_) return impl_->tasks.registerRemoteTask();
  return impl_->tasks.registerTask(task);
}

int LumoPluginRenderer::getRenderData(uint64_t nodeId, int taskId, int32_t dataIndex, int32_t reserved,
                                      int32_t colorWord, void **block, int64_t *size) {
  if (nodeId == 0) {
    if (DRTaskRemote *remote = taskRemote_.load())
      return remote->getRenderData(taskId, dataIndex, reserved, colorWord, block, size);
    // Blocks that a lost node held go to this machine's threads first.
    if (impl_->nodes && block && size && impl_->nodes->takeReturnedBlock(taskId, dataIndex, block, size))
      return DRTask::kDone;
  }
  return impl_->tasks.getRenderData(nodeId, taskId, dataIndex, reserved, colorWord, block, size);
}

int LumoPluginRenderer::setRenderData(uint64_t nodeId, int taskId, int64_t count, int32_t batchIndex,
                                      const void *data, int64_t size) {
  if (nodeId == 0)
    if (DRTaskRemote *remote = taskRemote_.load()) return remote->setRenderData(taskId, count, batchIndex, data, size);
  return impl_->tasks.setRenderData(nodeId, taskId, count, batchIndex, data, size);
}

int LumoPluginRenderer::getSceneBounds(Vector &lower, Vector &upper) {
  StaticBox box;
  const int any = impl_->geometry.getRayServer().getSceneBounds(box);
  lower = box.pmin;
  upper = box.pmax;
  return any;
}

void LumoPluginRenderer::clearGeometry() {
  Impl &im = *impl_;
  if (!im.geometryCompiled) return;
  im.geometryCompiled = 0;
  if (!im.geometry.clearGeometry(this, im.progress)) failed_.store(1, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// The render sequence

int LumoPluginRenderer::init(PluginManager *pluginManager) {
  pluginManager_ = pluginManager;
  ++initCount_;
  if (!pluginManager_) return 1;
  if (!impl_->scene || impl_->scene->getPluginManager() != pluginManager_)
    impl_->scene.reset(new LumoScene(pluginManager_, this));
  // The core's own plug-in types, once per manager.
  guarded(kControlModule, "built-in plug-in types", [&] {
    registerBuiltinTypes(pluginManager_, nullptr);
  });
  failed_.store(0, std::memory_order_release);
  return 1;
}

namespace {

struct CollectPlugins final : public EnumPluginCallback {
  std::vector<Plugin *> found;
  int enumPlugin(Plugin *plugin) override {
    if (plugin) found.push_back(plugin);
    return 1;
  }
};

std::string pluginLabel(Plugin *p) {
  const char *type = p->getTypeName();
  const char *name = p->getName();
  std::string label = type ? type : "plug-in";
  if (name && *name) label += std::string(" \"") + name + "\"";
  return label;
}

}  // namespace

std::vector<LightInterface *> LumoPluginRenderer::sceneLights() const {
  std::vector<LightInterface *> lights;
  for (const PluginEntry &e : impl_->plugins)
    if (e.light) lights.push_back(e.light);
  return lights;
}

void LumoPluginRenderer::collectPlugins() {
  impl_->plugins.clear();
  if (!pluginManager_) return;
  CollectPlugins cb;
  guarded(kControlModule, "plug-in enumeration", [&] { pluginManager_->enumPlugins(&cb); });
  for (Plugin *p : cb.found) {
    PluginEntry e;
    e.plugin = p;
    const bool ok = guarded(kControlModule, "plug-in interfaces", [&] {
      e.name = pluginLabel(p);
      e.lumo = static_cast<LumoPluginInterface *>(p->getInterface(EXT_LUMO_PLUGIN));
      e.settings = static_cast<RenderSettingsInterface *>(p->getInterface(EXT_RENDER_SETTINGS));
      e.view = static_cast<RenderViewExtension *>(p->getInterface(EXT_RENDER_VIEW));
      e.channel = static_cast<RenderChannelInterface *>(p->getInterface(EXT_RENDER_CHANNEL));
      e.light = static_cast<LightInterface *>(p->getInterface(EXT_LIGHT));
    });
    if (ok) impl_->plugins.push_back(std::move(e));
  }
}

int LumoPluginRenderer::beginSequence(LumoSequenceData *sequenceData) {
  failed_.store(0, std::memory_order_release);
  sequenceData_ = sequenceData;
  frameData_ = nullptr;
  bucketListener_ = nullptr;
  if (!sequenceData_) return 0;
  Impl &im = *impl_;
  im.sequenceActive = 1;
  im.renderBegun = 0;
  if (progress_) sequenceData_->progress = progress_;
  if (output_) sequenceData_->imageOutput = output_;
  im.progress = sequenceData_->progress;
  im.output = sequenceData_->imageOutput;

  // Render threads: one per processor unless the sequence data asks for a
  // number; recorded before any plug-in sees the render.
  int n = sequenceData_->maxThreads > 0 ? sequenceData_->maxThreads : getNumProcessors();
  n = std::max(1, std::min(n, 1024));
  debugPrintf("[LumoPluginRenderer::beginSequence] - %d render threads\n", n);
  numThreads_ = n;
  sequenceData_->numThreads = n;
  setNumThreads(n);
  im.threads.clear();
  for (int i = 0; i < n; ++i) {
    im.threads.emplace_back(new LumoRenderThreadState());
    im.threads.back()->index = i;
    im.threads.back()->sampleFragments.manager = &im.threads.back()->fragmentManager;
  }
  sequenceData_->threadManager = getThreadManager();
  sequenceData_->colorMapper = &im.mapper;

  collectPlugins();
  if (hasFailed()) return 0;

  // Settings records, then render views, write the sequence data; each
  // sequence starts with the host's frame buffer shown.
  sequenceData_->showFrameBuffer = 1;
  for (PluginEntry &e : im.plugins)
    if (e.settings && !hasFailed())
      guarded(kControlModule, ("setupSequence of " + e.name).c_str(),
              [&] { e.settings->setupSequence(sequenceData_); });
  for (PluginEntry &e : im.plugins)
    if (e.view && !hasFailed())
      guarded(kControlModule, ("setupSequence of " + e.name).c_str(), [&] { e.view->setupSequence(sequenceData_); });
  if (hasFailed()) return 0;
  if (servingPeer_) {
    // A peer never names where this machine writes a file.
    LumoParams &p = sequenceData_->params;
    for (auto *group : {&p.irradianceMap.auto_save, &p.lightCache.auto_save, &p.photonMap.auto_save,
                        &p.caustics.auto_save})
      *group = 0;
    for (ParamText *file : {&p.irradianceMap.auto_save_file, &p.lightCache.auto_save_file,
                            &p.photonMap.auto_save_file, &p.caustics.auto_save_file})
      file->clear();
  }

  // The shading engine takes the settings, environment and lights.
  guarded(kControlModule, "shading set-up", [&] {
    engine().beginRender(this, sequenceData_, n);
    sequenceData_->directLightManager = &im.lights;
    im.lights.buildLights();
    im.lights.prepareLights(this);
  });
  if (hasFailed()) return 0;

  // The global light manager: the sequence data's (a settings record may
  // have put its own there), else the renderer's own.
  guarded(kControlModule, "attachRenderer of the global light manager", [&] {
    LumoGlobalLightManager *m = sequenceData_->globalLightManager;
    if (!m) {
      if (!im.ownManager) im.ownManager.reset(new DefaultGlobalLightManager());
      m = im.ownManager.get();
    }
    im.lightManager = m;
    engine().setGlobalLightManager(m);
    m->attachRenderer(this);
  });
  if (hasFailed()) return 0;

  ProgressCallback *p = im.progress;
  guarded(kControlModule, "progress callback", [&] {
    if (p) p->renderStarted();
  });
  guarded(kControlModule, "renderBegin of the renderer", [&] { renderBegin(); });
  im.renderBegun = 1;
  for (PluginEntry &e : im.plugins) {
    if (hasFailed()) break;
    if (e.lumo) guarded(kControlModule, ("renderBegin of " + e.name).c_str(), [&] { e.lumo->renderBegin(this); });
  }
  im.geometry.setThreadManager(getThreadManager());
  if (!hasFailed() && sequenceData_->camera)
    guarded(kControlModule, "renderBegin of the camera", [&] { sequenceData_->camera->renderBegin(this); });
  if (!hasFailed() && sequenceData_->cameraSampler)
    guarded(kControlModule, "renderBegin of the camera sampler",
            [&] { sequenceData_->cameraSampler->renderBegin(this); });
  if (!hasFailed())
    guarded(kControlModule, "renderBegin of the global light manager", [&] { im.lightManager->renderBegin(this); });
  // Channel plug-ins add their channels to the sequence data's table.
  for (PluginEntry &e : im.plugins) {
    if (hasFailed()) break;
    if (e.channel)
      guarded(kControlModule, ("registerChannel of " + e.name).c_str(),
              [&] { e.channel->registerChannel(sequenceData_); });
  }
  if (!hasFailed() && im.output)
    guarded(kControlModule, "image output", [&] { im.output->sequenceBegin(sequenceData_); });
  // The render nodes get the scene; they render buckets of every frame.
  im.nodes.reset();
  if (!hasFailed())
    guarded(kControlModule, "distributed rendering",
            [&] { im.nodes = DRClientRender::begin(this, sequenceData_, im.progress); });
  return hasFailed() ? 0 : 1;
}

int LumoPluginRenderer::beginFrame(LumoFrameData *frameData) {
  Impl &im = *impl_;
  frameData_ = frameData;
  if (!sequenceData_ || !frameData_ || !im.sequenceActive) return 0;
  // After a failure no frame begins (and none ends).
  if (hasFailed()) return 0;
  im.frameActive = 1;
  // The nodes start the frame while this one does.
  if (im.nodes) im.nodes->beginFrame(frameData_->currentFrame);
  // Rays (and photons) draw times over the interval when motion blur is on.
  frameData_->timeSampling = sequenceData_->params.motionBlur.on ? 1 : 0;
  guarded(kControlModule, "frameBegin of the renderer", [&] { frameBegin(); });
  // Every plug-in refreshes its parameters for the frame.
  for (PluginEntry &e : im.plugins) {
    if (hasFailed()) break;
    if (e.lumo) guarded(kControlModule, ("frameBegin of " + e.name).c_str(), [&] { e.lumo->frameBegin(this); });
  }
  for (PluginEntry &e : im.plugins) {
    if (hasFailed()) break;
    if (e.settings)
      guarded(kControlModule, ("setupFrame of " + e.name).c_str(), [&] { e.settings->setupFrame(frameData_); });
  }
  for (PluginEntry &e : im.plugins) {
    if (hasFailed()) break;
    if (e.view) guarded(kControlModule, ("setupFrame of " + e.name).c_str(), [&] { e.view->setupFrame(frameData_); });
  }
  if (!hasFailed() && sequenceData_->camera)
    guarded(kControlModule, "frameBegin of the camera", [&] { sequenceData_->camera->frameBegin(this); });
  if (!hasFailed() && sequenceData_->cameraSampler)
    guarded(kControlModule, "frameBegin of the camera sampler",
            [&] { sequenceData_->cameraSampler->frameBegin(this); });
  if (!hasFailed()) guarded(kControlModule, "shading set-up", [&] { engine().beginFrame(frameData_); });
  if (!hasFailed()) guarded(kControlModule, "geometry compile", [&] { compileGeometry(); });
  if (!hasFailed() && im.lightManager) {
    im.managerFrame = 1;
    guarded(kControlModule, "frameBegin of the global light manager", [&] { im.lightManager->frameBegin(this); });
  }
  ProgressCallback *p = im.progress;
  if (p) guarded(kControlModule, "progress callback", [&] { p->frameStarted(frameData_->currentFrame); });
  if (im.nodes) im.nodes->waitFrame();
  return hasFailed() ? 0 : 1;
}

int LumoPluginRenderer::endFrame() {
  Impl &im = *impl_;
  if (!im.frameActive) return 0;
  im.frameActive = 0;
  // The end operations run even after a failure, so plug-ins can release
  // what their begin operations made; a further exception is reported too.
  // The global light manager's frame ends while the frame's geometry is
  // there; then the geometry goes, while its plug-ins still hold their
  // frame data.
  if (im.managerFrame && im.lightManager)
    guarded(kControlModule, "frameEnd of the global light manager", [&] { im.lightManager->frameEnd(this); });
  im.managerFrame = 0;
  guarded(kControlModule, "geometry clear", [&] { clearGeometry(); });
  if (sequenceData_ && sequenceData_->cameraSampler)
    guarded(kControlModule, "frameEnd of the camera sampler", [&] { sequenceData_->cameraSampler->frameEnd(this); });
  if (sequenceData_ && sequenceData_->camera)
    guarded(kControlModule, "frameEnd of the camera", [&] { sequenceData_->camera->frameEnd(this); });
  for (PluginEntry &e : im.plugins)
    if (e.lumo) guarded(kControlModule, ("frameEnd of " + e.name).c_str(), [&] { e.lumo->frameEnd(this); });
  guarded(kControlModule, "frameEnd of the renderer", [&] { frameEnd(); });
  return hasFailed() ? 0 : 1;
}

int LumoPluginRenderer::endSequence() {
  Impl &im = *impl_;
  if (!im.sequenceActive) return 0;
  if (im.frameActive) endFrame();
  im.sequenceActive = 0;
  // The sessions with the render nodes end with the sequence.
  im.nodes.reset();
  im.tasks.clear();
  if (im.lightManager)
    guarded(kControlModule, "renderEnd of the global light manager", [&] { im.lightManager->renderEnd(this); });
  im.lightManager = nullptr;
  if (im.renderBegun) {
    if (sequenceData_ && sequenceData_->cameraSampler)
      guarded(kControlModule, "renderEnd of the camera sampler",
              [&] { sequenceData_->cameraSampler->renderEnd(this); });
    if (sequenceData_ && sequenceData_->camera)
      guarded(kControlModule, "renderEnd of the camera", [&] { sequenceData_->camera->renderEnd(this); });
    for (PluginEntry &e : im.plugins)
      if (e.lumo) guarded(kControlModule, ("renderEnd of " + e.name).c_str(), [&] { e.lumo->renderEnd(this); });
    guarded(kControlModule, "renderEnd of the renderer", [&] { renderEnd(); });
    im.renderBegun = 0;
  }
  im.lights.clearLights();
  im.lights.releaseLights(this);
  engine().endRender();
  if (im.output) guarded(kControlModule, "image output", [&] { im.output->sequenceEnd(sequenceData_); });
  ProgressCallback *p = im.progress;
  if (p) guarded(kControlModule, "progress callback", [&] { p->renderFinished(); });
  im.plugins.clear();
  const int ok = hasFailed() ? 0 : 1;
  im.progress = nullptr;
  im.output = nullptr;
  if (sequenceData_) {
    if (sequenceData_->directLightManager == &im.lights) sequenceData_->directLightManager = nullptr;
    sequenceData_->colorMapper = nullptr;
    sequenceData_->threadManager = nullptr;
  }
  return ok;
}

// ---------------------------------------------------------------------------
// Camera samples

int LumoPluginRenderer::sampleImage(ImageSample &s, SampleValue &v) {
  LumoThreadData *td = getThreadData(s.threadIndex);
  LumoCameraSampler *sampler = sequenceData_->cameraSampler;
  RenderChannelSet *set = s.channels;
  v = SampleValue();
  int hit = 0;
  struct Release {
    LumoContext *rc = nullptr;
    ~Release() {
      if (rc) rc->releaseContext();
    }
  } release;
  // The sample's fragments and channels start empty, whether or not a ray is
  // traced; what clear() would add to a context is the fragment list and the
  // path vertex.
  if (s.fragments) s.fragments->releaseAll();
  if (set) set->clearValues();
  auto attach = [&s](LumoContext *rc) {
    rc->fragments = s.fragments;
    rc->pathVertex = s.pathVertex;
  };
  if (sampler) {
    // A camera sampler gets a cleared context (the result reset with weight 1).
    LumoContext *rc = release.rc = td->newContext();
    attach(rc);
    rc->imageX = s.x;
    rc->imageY = s.y;
    rc->rayTime = s.time;
    rc->rayFlags |= RAYFLAG_COLOR;
    rc->rayId = td->newRayId();
    rc->result.channels = set;
    sampler->initRayContext(*rc, s.x, s.y);
    sampler->traceCamera(s.x, s.y, s.lensU, s.lensV, *rc);
    hit = rc->hitKind != HITKIND_NONE;
    v.color = rc->result.color;
    v.transparency = rc->result.transparency;
    v.alpha = rc->result.alpha;
  } else {
    Ray ray;
    double tNear = 0.0, tFar = LUMO_RAY_FAR;
    RayDifferentials diffs;
    Color mult(1.0f);
    int ok;
    if (LumoCamera *camera = sequenceData_->camera) {
      camera->getColorMultiplier(mult);
      ok = camera->getScreenRay(s.x, s.y, s.time, s.lensU, s.lensV, ray, tNear, tFar, &diffs, &mult);
    } else {
      ok = impl_->defaultCamera.getScreenRay(s.x, s.y, s.time, s.lensU, s.lensV, ray, tNear, tFar, &diffs, &mult);
    }
    if (!ok) return 0;
    // The context as newContext and setRay would leave it, in one step.
    LumoContext *rc = release.rc = td->newRayContext(s.x, s.y, ray, RAYFLAG_COLOR, s.time, tNear, tFar, &diffs, mult);
    attach(rc);
    dmcBeginPath(*rc, s.pixelX, s.pixelY, uint32_t(s.sampleIndex));
    rc->result.channels = set;
    // The shading core follows the ray through transparent surfaces; what a
    // ray that hits nothing sees is the background.
    hit = traceRay(*rc);
    const ShadeResult &r = rc->traceResult;
    Color c, b;
    if (hit) {
      setDefaultRenderChannels(*rc);
      c = r.color;
    } else {
      b = r.color;
    }
    v.color = c * mult;
    v.background = b * mult;
    v.transparency = r.transparency;
    v.alpha = r.alpha;
  }
  if (set) {
    set->color = v.color;
    set->alpha = v.alpha;
    set->background = v.background;
    if (!hit) set->missed = 1;
  }
  return 1;
}

// ---------------------------------------------------------------------------
// The image

namespace {

// A bucket whose rows more than one thread renders: its owner and the
// threads that took rows of it once no bucket was left. Each renders whole
// pixel rows of the bucket (sampling the filter's margin rows around them
// again, as a bucket does around itself) into the owner's accumulators; the
// rows are disjoint, and every pixel sums the same samples in the same order
// as one thread would, so the image does not depend on who rendered what.
struct SharedBucket {
  int x0 = 0, y0 = 0, w = 0, h = 0;
  PixelAcc *pixels = nullptr;
  unsigned char *channelAcc = nullptr;
  // The row ranges still rendered, the owner's included; a range that was
  // stopped before its end marks the bucket. A taker counts itself off
  // under `doneLock` and wakes the owner when it is the last: the owner
  // sleeps until then instead of spinning (the bucket lives on its stack).
  std::atomic<int> running{1};
  std::atomic<int> stopped{0};
  std::mutex doneLock;
  std::condition_variable done;
};

// The rows a render thread is rendering, where other threads may take the
// later half: `rows` packs the next sample row and the end of the owned
// rows. The thread advances the first, a taker lowers the second (both by
// exchange); the bucket is set and cleared under the job's region lock.
struct alignas(64) RowRange {
  SharedBucket *bucket = nullptr;
  std::atomic<uint64_t> rows{0};
};

constexpr int64_t kRowBias = int64_t(1) << 30;
uint64_t packRows(int next, int end) {
  return (uint64_t(int64_t(next) + kRowBias) << 32) | uint64_t(int64_t(end) + kRowBias);
}
int nextRow(uint64_t rows) { return int(int64_t(rows >> 32) - kRowBias); }
int endRow(uint64_t rows) { return int(int64_t(rows & 0xFFFFFFFFu) - kRowBias); }

// What the render threads share during one renderImage.
struct RenderJob {
  LumoPluginRenderer *renderer = nullptr;
  LumoSequenceData *sd = nullptr;
  ImageFilter *filter = nullptr;
  // The filter is the core's pixel box (weight 1 inside the pixel's square).
  bool pixelBox = false;
  float radius = 0.5f;
  int margin = 0;
  SamplerSettings sampler;
  DefaultColorMapper *mapper = nullptr;
  RegionDoneCallback *output = nullptr;
  RegsGen *regions = nullptr;
  std::vector<ChannelInfo> *channels = nullptr;
  ProgressCallback *progress = nullptr;
  // The render nodes taking buckets of this image (their queue replaces the
  // region lock), or null.
  DRClientRender *nodes = nullptr;
  std::mutex regionLock;
  // One per render thread (by index).
  std::vector<RowRange> ranges;
  // Buckets taken from the generator whose rows are not offered yet (under
  // the region lock): a thread without a bucket waits for them rather than
  // leave while their rows could still be shared.
  int unoffered = 0;
  // Read before every sample: on a line of its own, apart from what changes
  // per bucket (the lock, the count of finished buckets).
  alignas(64) std::atomic<int> stop{0};
  alignas(64) std::atomic<int> done{0};
  std::mutex progressLock;  // a finished bucket's count and its report
  int total = 0;
  int frame = 0;
  uint32_t frameSeed = 0;
  int lowPriority = 0;
  int subpixel = 0;
};

float sampleIntensity(const SampleValue &v) { return (v.color + v.background).intensity(); }

// std::ceil and std::floor to int for the image's coordinates (well inside
// int's range) by truncation: the library calls cost more than the sample's
// filter weights.
int floorToInt(double x) {
  const int i = int(x);
  return double(i) > x ? i - 1 : i;
}
int ceilToInt(double x) {
  const int i = int(x);
  return double(i) < x ? i + 1 : i;
}

// The image coordinate of a sample `offset` (in [0, 1)) into pixel `p`, in
// float as the sampler takes it. Far from the image's origin the sum may
// round up to p + 1, the edge of the next pixel; the sample then stays just
// inside its own pixel. So every sample lies in its pixel, and what a
// pixel's samples reach is its margin rows and columns wherever the rows of
// a bucket are cut.
double positionInPixel(int p, float offset) {
  const float x = float(p) + offset, edge = float(p + 1);
  return x < edge ? x : std::nextafter(edge, float(p));
}

// The weights of the sampler and filter for one bucket.
class BucketRenderer {
 public:
  BucketRenderer(RenderJob &job, LumoRenderThreadState &ts) : job_(job), ts_(ts) {}

  // Renders the bucket; false when it was stopped before its end.
  bool render(const RegsGenRegion &region);
  // Takes the later rows of a bucket another thread is rendering and
  // renders them: kHelped; kWait when none has rows enough to share but a
  // taken bucket has not offered its rows yet; kNone otherwise.
  enum HelpResult { kNone, kWait, kHelped };
  HelpResult help();
  // Writes a bucket a render node rendered (checked by the node's session)
  // into the image output as this thread's.
  void writeNodeResult(const DRNodeResult &result);

 private:
  bool samplePixel(int px, int py);
  // The rows of `range` until it ends (it may shrink meanwhile), rendered
  // into `b`'s accumulators from owned row `lo` on; false when stopped.
  bool renderRows(SharedBucket &b, RowRange &range, int lo);
  bool takeSample(int px, int py, int k, double sx, double sy);
  void splat(int px, int py, double sx, double sy, const SampleValue &v, int missed);
  void addToPixel(size_t pi, float d2, bool own, double w, const SampleValue &v, int missed);
  // The image's channels for the bucket's rows (the sample values sized).
  void setChannels();
  void finish(const RegsGenRegion &region);

  RenderJob &job_;
  LumoRenderThreadState &ts_;
  int bx0_ = 0, by0_ = 0, bw_ = 0, bh_ = 0;
  // The accumulators written (the owner's), and the pixel rows this thread
  // may write of them.
  PixelAcc *pixels_ = nullptr;
  unsigned char *channelAcc_ = nullptr;
  int rowLo_ = 0, rowHi_ = 0;
  int nch_ = 0;
  // The channels a sample computes and the accumulators sum: those other
  // than RGB and alpha (the pixel's own sums hold those).
  std::vector<int> sampled_;
  // hash2Prefix of the current pixel (samplePixel sets it for takeSample).
  uint64_t pixelHash_ = 0;
  // Statistics of the current pixel's samples (adaptive sampling).
  double sum_ = 0, sumSq_ = 0;
  int count_ = 0;
  float levelMin_ = 0, levelMax_ = 0;
};

bool BucketRenderer::takeSample(int px, int py, int k, double sx, double sy) {
  if (job_.stop.load(std::memory_order_relaxed) || job_.renderer->isAbortRequested()) {
    job_.stop.store(1, std::memory_order_relaxed);
    return false;
  }
  const uint32_t seed = Sampling::hash4From(pixelHash_, uint32_t(k), job_.frameSeed);
  ImageSample s;
  s.threadIndex = ts_.index;
  s.pixelX = px;
  s.pixelY = py;
  s.sampleIndex = k;
  s.x = sx;
  s.y = sy;
  s.time = toUnit(Sampling::hashStream(seed, 0));
  s.lensU = toUnit(Sampling::hashStream(seed, 1));
  s.lensV = toUnit(Sampling::hashStream(seed, 2));
  ts_.pathVertex.start(seed);
  s.pathVertex = &ts_.pathVertex;
  s.fragments = &ts_.sampleFragments;
  s.channels = &ts_.channels;
  SampleValue v;
  ++ts_.samples;
  // The sample's fragments go back (a render without G-buffer layers has
  // none: no call then).
  const bool traced = job_.renderer->sampleImage(s, v) != 0;
  if (ts_.sampleFragments.first) ts_.sampleFragments.release();
  if (!traced) return true;  // no camera ray: the sample is skipped
  if (job_.subpixel && job_.mapper) {
    DefaultFragment f;
    f.color = v.color;
    f.background = v.background;
    f.transparency = v.transparency;
    f.mapColors(job_.mapper, 0, sx, sy);
    v.color = f.color;
    v.background = f.background;
  }
  // The channel values of the sample, converted.
  // (RGB's and alpha's stay zero from the bucket's start.)
  if (!sampled_.empty()) {
    std::vector<ChannelInfo> &chs = *job_.channels;
    ChannelObjectInfo object;
    object.renderID = ts_.channels.renderID;
    const ChannelObjectInfo *obj = ts_.channels.missed ? nullptr : &object;
    unsigned char raw[kMaxChannelElementSize];
    for (const int i : sampled_) {
      unsigned char *dst = &ts_.sampleValues[size_t(i) * kMaxChannelElementSize];
      std::memset(raw, 0, sizeof raw);
      std::memset(dst, 0, kMaxChannelElementSize);
      chs[size_t(i)].callback->getSampleValue(0, 0, raw, obj, &ts_.channels, 0, i);
      chs[size_t(i)].callback->convertValue(dst, raw);
    }
  }
  if (job_.sampler.type == 1 || job_.sampler.type == 2) {
    // What the adaptive samplers decide by.
    const float lum = sampleIntensity(v);
    sum_ += lum;
    sumSq_ += double(lum) * lum;
    ++count_;
    levelMin_ = std::min(levelMin_, lum);
    levelMax_ = std::max(levelMax_, lum);
  }
  splat(px, py, sx, sy, v, ts_.channels.missed);
  return true;
}

void BucketRenderer::splat(int px, int py, double sx, double sy, const SampleValue &v, int missed) {
  if (job_.pixelBox) {
    // The pixel box weights a sample 1 in its own pixel's square, where
    // every sample lies, and nowhere else: the one pixel, if it is among
    // the bucket's rows and columns this thread writes.
    const double dx = sx - (px + 0.5), dy = sy - (py + 0.5);
    if (dx >= -0.5 && dx < 0.5 && dy >= -0.5 && dy < 0.5) {
      if (px < bx0_ || px >= bx0_ + bw_ || py < rowLo_ || py >= rowHi_) return;
      const size_t pi = size_t(py - by0_) * size_t(bw_) + size_t(px - bx0_);
      addToPixel(pi, float(dx * dx + dy * dy), true, 1.0, v, missed);
      return;
    }
  }
  // The pixels within the filter's radius, no farther than the margin from
  // the sample's own pixel: a sample on its pixel's edge is at the radius
  // from the centre of a pixel one beyond the margin, which a kernel may
  // still weight, but a bucket or row range next to that pixel does not
  // sample it again.
  const double r = job_.radius;
  const int m = job_.margin;
  const int qx0 = std::max({bx0_, px - m, ceilToInt(sx - 0.5 - r)});
  const int qx1 = std::min({bx0_ + bw_ - 1, px + m, floorToInt(sx - 0.5 + r)});
  const int qy0 = std::max({rowLo_, py - m, ceilToInt(sy - 0.5 - r)});
  const int qy1 = std::min({rowHi_ - 1, py + m, floorToInt(sy - 0.5 + r)});
  for (int qy = qy0; qy <= qy1; ++qy) {
    for (int qx = qx0; qx <= qx1; ++qx) {
      const double dx = sx - (qx + 0.5), dy = sy - (qy + 0.5);
      const double w = job_.filter->getWeight(dx, dy);
      const size_t pi = size_t(qy - by0_) * size_t(bw_) + size_t(qx - bx0_);
      const bool own = dx >= -0.5 && dx < 0.5 && dy >= -0.5 && dy < 0.5;
      addToPixel(pi, float(dx * dx + dy * dy), own, w, v, missed);
    }
  }
}

// Adds a sample at squared distance `d2` from pixel `pi`'s centre, inside
// the pixel's own square or not, with filter weight `w`.
__attribute__((always_inline)) inline void BucketRenderer::addToPixel(size_t pi, float d2, bool own, double w, const SampleValue &v, int missed) {
  PixelAcc &p = pixels_[pi];
  // Channels that are not weighted take the nearest sample inside the
  // pixel's own square.
  const bool nearest = own && d2 < p.nearest;
  if (nearest) {
    p.nearest = d2;
    p.missed = missed;
  }
  if (w != 0.0) {
    const float wf = float(w);
    p.weight += w;
    p.color += v.color * wf;
    p.background += v.background * wf;
    p.transparency += v.transparency * wf;
    p.alpha += v.alpha * wf;
    ++p.samples;
  }
  if (sampled_.empty()) return;
  std::vector<ChannelInfo> &chs = *job_.channels;
  unsigned char *acc = channelAcc_ + (pi * size_t(nch_)) * kMaxChannelElementSize;
  const Color wc{float(w), float(w), float(w)};
  for (const int i : sampled_) {
    const ChannelInfo &ch = chs[size_t(i)];
    unsigned char *dst = acc + size_t(i) * kMaxChannelElementSize;
    const unsigned char *src = &ts_.sampleValues[size_t(i) * kMaxChannelElementSize];
    if (ch.noAccumulation) {
      if (nearest) std::memcpy(dst, src, size_t(ch.size));
    } else if (w != 0.0) {
      ch.callback->accumulateValue(dst, src, wc, 0, 0);
    }
  }
}

void BucketRenderer::setChannels() {
  const std::vector<ChannelInfo> &chs = *job_.channels;
  nch_ = int(chs.size());
  sampled_.clear();
  for (int i = 0; i < nch_; ++i)
    if (chs[size_t(i)].alias != RENDER_ELEMENT_RGB && chs[size_t(i)].alias != RENDER_ELEMENT_ALPHA) sampled_.push_back(i);
  ts_.sampleValues.assign(size_t(nch_) * kMaxChannelElementSize, 0);
}

// All samples of one pixel of the bucket's area (margin included).
bool BucketRenderer::samplePixel(int px, int py) {
  sum_ = sumSq_ = 0;
  count_ = 0;
  const SamplerSettings &s = job_.sampler;
  // The pixel's words of every hash of its samples, absorbed once.
  pixelHash_ = Sampling::hash2Prefix(uint32_t(px), uint32_t(py));
  const uint32_t scramble = Sampling::hash4From(pixelHash_, 0x5EED, job_.frameSeed);
  const uint32_t scrambleX = Sampling::hashStream(scramble, 0), scrambleY = Sampling::hashStream(scramble, 1);
  if (s.type == 1) {
    // Adaptive DMC: a (0,2)-sequence per pixel; at least min^2 samples, then
    // batches until the standard error of the pixel's mean intensity is at
    // most the threshold or max^2 samples were taken.
    const int minN = s.dmcMin * s.dmcMin, maxN = s.dmcMax * s.dmcMax;
    const int batch = std::max(1, std::min(minN, 4));
    int k = 0;
    while (k < maxN) {
      const int n = k < minN ? minN : std::min(batch, maxN - k);
      for (int j = 0; j < n; ++j, ++k)
        if (!takeSample(px, py, k, positionInPixel(px, Sampling::vanDerCorput(uint32_t(k), scrambleX)),
                        positionInPixel(py, Sampling::sobol2(uint32_t(k), scrambleY))))
          return false;
      if (k < minN || count_ < 2) continue;
      const double mean = sum_ / count_;
      const double var = std::max(0.0, (sumSq_ / count_ - mean * mean) * count_ / (count_ - 1));
      if (std::sqrt(var / count_) <= s.dmcThreshold) break;
    }
    return true;
  }
  if (s.type == 2) {
    // Adaptive subdivision: grids of 2^rate x 2^rate samples, from the min
    // rate (at least 2x2 when the pixel may be subdivided) up to the max
    // rate while a level's samples differ by more than the threshold.
    int rate = s.maxRate > 0 ? std::max(s.minRate, 1) : 0;
    int k = 0;
    for (;; ++rate) {
      const int side = 1 << rate;
      levelMin_ = 1e30f;
      levelMax_ = -1e30f;
      for (int j = 0; j < side * side; ++j, ++k) {
        const int gx = j % side, gy = j / side;
        float jx = 0.5f, jy = 0.5f;
        if (s.jitter) {
          jx = toUnit(Sampling::hashStream(scramble, 2u * uint32_t(k) + 2u));
          jy = toUnit(Sampling::hashStream(scramble, 2u * uint32_t(k) + 3u));
        }
        if (!takeSample(px, py, k, positionInPixel(px, (gx + jx) / side), positionInPixel(py, (gy + jy) / side)))
          return false;
      }
      if (rate >= s.maxRate || !(levelMax_ - levelMin_ > s.subdivThreshold)) break;
    }
    return true;
  }
  // Fixed rate: an n x n stratified grid, jittered inside each cell, row by
  // row (sample j lies in cell j % n, j / n).
  const int n = s.fixedSubdivs;
  for (int gy = 0, j = 0; gy < n; ++gy) {
    for (int gx = 0; gx < n; ++gx, ++j) {
      const float jx = toUnit(Sampling::hashStream(scramble, 2u * uint32_t(j) + 2u));
      const float jy = toUnit(Sampling::hashStream(scramble, 2u * uint32_t(j) + 3u));
      if (!takeSample(px, py, j, positionInPixel(px, (gx + jx) / n), positionInPixel(py, (gy + jy) / n))) return false;
    }
  }
  return true;
}

bool BucketRenderer::render(const RegsGenRegion &region) {
  // The bucket was counted as not offering its rows yet when it was taken
  // (not with render nodes): uncounted when they are offered, or on any way
  // out before.
  struct Offer {
    RenderJob &job;
    bool counted;
    void done() {
      if (counted) --job.unoffered;
      counted = false;
    }
    ~Offer() {
      if (!counted) return;
      std::lock_guard<std::mutex> lock(job.regionLock);
      done();
    }
  } offer{job_, !job_.nodes};
  bx0_ = region.x0;
  by0_ = region.y0;
  bw_ = region.x1 - region.x0;
  bh_ = region.y1 - region.y0;
  if (bw_ <= 0 || bh_ <= 0) return true;
  std::vector<ChannelInfo> &chs = *job_.channels;
  setChannels();
  const size_t npix = size_t(bw_) * size_t(bh_);
  ts_.pixels.assign(npix, PixelAcc());
  ts_.channelAcc.assign(npix * size_t(nch_) * kMaxChannelElementSize, 0);
  // Channels taken from the nearest sample start at their clear value.
  for (int i = 0; i < nch_; ++i) {
    if (!chs[size_t(i)].noAccumulation) continue;
    for (size_t pi = 0; pi < npix; ++pi)
      chs[size_t(i)].callback->initBuffer(&ts_.channelAcc[(pi * size_t(nch_) + size_t(i)) * kMaxChannelElementSize], 1);
  }
  const int m = job_.margin;
  if (BucketListener *listener = job_.renderer->getBucketListener())
    listener->bucketBegin(job_.renderer, ts_.index, bx0_ - m, by0_ - m, bx0_ + bw_ + m, by0_ + bh_ + m);
  SharedBucket shared;
  shared.x0 = bx0_;
  shared.y0 = by0_;
  shared.w = bw_;
  shared.h = bh_;
  shared.pixels = ts_.pixels.data();
  shared.channelAcc = ts_.channelAcc.data();
  RowRange &range = job_.ranges[size_t(ts_.index)];
  {
    std::lock_guard<std::mutex> lock(job_.regionLock);
    range.rows.store(packRows(by0_ - m, by0_ + bh_));
    range.bucket = &shared;
    offer.done();
  }
  // Whatever ends the rows, the range is withdrawn and the threads that took
  // rows of it are waited for: they write into this thread's accumulators.
  struct Withdraw {
    RenderJob &job;
    RowRange &range;
    SharedBucket &shared;
    ~Withdraw() {
      {
        std::lock_guard<std::mutex> lock(job.regionLock);
        range.bucket = nullptr;
      }
      std::unique_lock<std::mutex> lock(shared.doneLock);
      shared.done.wait(lock, [this] { return shared.running.load() <= 1; });
    }
  };
  bool ok = false;
  {
    Withdraw withdraw{job_, range, shared};
    ok = renderRows(shared, range, by0_);
  }
  if (!ok || shared.stopped.load()) return false;
  finish(region);
  return true;
}

bool BucketRenderer::renderRows(SharedBucket &b, RowRange &range, int lo) {
  const int m = job_.margin;
  bx0_ = b.x0;
  by0_ = b.y0;
  bw_ = b.w;
  bh_ = b.h;
  pixels_ = b.pixels;
  channelAcc_ = b.channelAcc;
  rowLo_ = lo;
  for (;;) {
    uint64_t rows = range.rows.load();
    const int py = nextRow(rows), end = endRow(rows);
    if (py >= end + m) return true;
    if (!range.rows.compare_exchange_weak(rows, packRows(py + 1, end))) continue;
    // Row py reaches owned rows up to py + m; a taker leaves this range at
    // least the rows up to the next row plus the margin, so `end` still
    // bounds what this row may write.
    rowHi_ = end;
    for (int px = bx0_ - m; px < bx0_ + bw_ + m; ++px)
      if (!samplePixel(px, py)) return false;
  }
}

BucketRenderer::HelpResult BucketRenderer::help() {
  // A bucket listener prepares the thread for a whole bucket (the
  // irradiance map's bucket mode computes the bucket's own map): rows of
  // another thread's bucket would be rendered without it.
  if (job_.renderer->getBucketListener()) return kNone;
  const int m = job_.margin;
  SharedBucket *b = nullptr;
  int lo = 0, hi = 0;
  RowRange &mine = job_.ranges[size_t(ts_.index)];
  {
    std::lock_guard<std::mutex> lock(job_.regionLock);
    // The range with the most owned rows not yet begun.
    RowRange *best = nullptr;
    int most = 0;
    for (RowRange &r : job_.ranges) {
      if (!r.bucket || &r == &mine) continue;
      const uint64_t rows = r.rows.load();
      const int left = endRow(rows) - (nextRow(rows) + m);
      if (left > most) {
        most = left;
        best = &r;
      }
    }
    // Worth it when both halves keep a row and the taker's margin rows,
    // sampled twice, are not most of its share.
    if (!best || most < 2 + 2 * m) return job_.unoffered > 0 ? kWait : kNone;
    for (;;) {
      uint64_t rows = best->rows.load();
      const int first = nextRow(rows) + m, end = endRow(rows);
      if (end - first < 2 + 2 * m) return job_.unoffered > 0 ? kWait : kNone;
      const int split = first + (end - first) / 2;
      if (!best->rows.compare_exchange_weak(rows, packRows(nextRow(rows), split))) continue;
      b = best->bucket;
      lo = split;
      hi = end;
      break;
    }
    b->running.fetch_add(1);
    mine.rows.store(packRows(lo - m, hi));
    mine.bucket = b;
  }
  struct Leave {
    RenderJob &job;
    RowRange &range;
    SharedBucket &b;
    bool ok = false;
    ~Leave() {
      {
        std::lock_guard<std::mutex> lock(job.regionLock);
        range.bucket = nullptr;
      }
      if (!ok) b.stopped.store(1);
      std::lock_guard<std::mutex> lock(b.doneLock);
      if (b.running.fetch_sub(1) == 2) b.done.notify_all();
    }
  } leave{job_, mine, *b};
  setChannels();
  leave.ok = renderRows(*b, mine, lo);
  return kHelped;
}

// The image output's record of a bucket.
RegionInfo regionInfo(const RegsGenRegion &region, int thread, int frame) {
  RegionInfo info;
  info.x0 = region.x0;
  info.y0 = region.y0;
  info.x1 = region.x1 - 1;
  info.y1 = region.y1 - 1;
  info.width = region.x1 - region.x0;
  info.height = region.y1 - region.y0;
  info.threadIndex = thread;
  info.frame = frame;
  return info;
}

void BucketRenderer::writeNodeResult(const DRNodeResult &result) {
  RegionDoneCallback *out = job_.output;
  if (!out) return;
  const RegsGenRegion &region = result.region;
  const int w = region.x1 - region.x0, h = region.y1 - region.y0;
  const size_t npix = size_t(w) * size_t(h);
  std::vector<ChannelInfo> &chs = *job_.channels;
  // Payload: 24 bytes of bucket record, 12 floats per pixel, then each
  // channel's values pixel by pixel (the length was checked).
  DRProtocol::Reader pixels(result.payload.data() + 24, npix * DRProtocol::kPixelBytes);
  std::vector<const uint8_t *> channelData;
  size_t offset = 24 + npix * DRProtocol::kPixelBytes;
  for (const ChannelInfo &ch : chs) {
    channelData.push_back(result.payload.data() + offset);
    offset += npix * size_t(ch.size);
  }
  OutputRegion *orr = out->newOutputRegion();
  if (!orr) return;
  const RegionInfo info = regionInfo(region, ts_.index, job_.frame);
  orr->setRegionInfo(&info);
  orr->regionStarted(ts_.index);
  LayerFragmentList list(orr);
  alignas(16) unsigned char value[kMaxChannelElementSize];
  const int kinds[4] = {FRAGMENT_COLOR, FRAGMENT_BACKGROUND, FRAGMENT_TRANSPARENCY, FRAGMENT_ALPHA};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const size_t pi = size_t(y) * size_t(w) + size_t(x);
      if (ImageFragment *f = list.getFragment(kMainFragmentLayer)) {
        for (int k : kinds) {
          Color c;
          c.r = pixels.f32();
          c.g = pixels.f32();
          c.b = pixels.f32();
          f->setValue(k, c);
        }
      } else {
        pixels.take(DRProtocol::kPixelBytes);
      }
      orr->writePixel(region.x0 + x, region.y0 + y, &list);
      list.release();
      for (size_t i = 0; i < chs.size(); ++i) {
        const size_t size = size_t(chs[i].size);
        std::memcpy(value, channelData[i] + pi * size, size);
        orr->writeChannelPixel(region.x0 + x, region.y0 + y, int(i), value);
      }
    }
  }
  list.release();
  out->regionDone(orr, ts_.index);
  out->deleteOutputRegion(orr);
}

void BucketRenderer::finish(const RegsGenRegion &region) {
  RegionDoneCallback *out = job_.output;
  if (!out) return;
  OutputRegion *orr = out->newOutputRegion();
  if (!orr) return;
  const RegionInfo info = regionInfo(region, ts_.index, job_.frame);
  orr->setRegionInfo(&info);
  orr->regionStarted(ts_.index);
  std::vector<ChannelInfo> &chs = *job_.channels;
  LayerFragmentList list(orr);
  // The pixel's fragment is reset and used again for the next pixel while
  // the output leaves it alone in the list; otherwise the list is emptied
  // and a new one taken.
  ImageFragment *kept = nullptr;
  unsigned char value[kMaxChannelElementSize];
  for (int y = 0; y < bh_; ++y) {
    for (int x = 0; x < bw_; ++x) {
      const size_t pi = size_t(y) * size_t(bw_) + size_t(x);
      PixelAcc &p = ts_.pixels[pi];
      const int ix = bx0_ + x, iy = by0_ + y;
      // Normalised by the sum of the weights (negative lobes included); a
      // pixel whose weights cancel out stays empty.
      const bool valid = p.samples > 0 && std::fabs(p.weight) > 1e-8;
      const float scale = valid ? float(1.0 / p.weight) : 0.0f;
      ImageFragment *f = nullptr;
      if (kept && list.first == kept && !kept->next && kept->getLayer() == kMainFragmentLayer) {
        kept->reset(1);
        f = kept;
      } else {
        list.release();
        f = kept = list.getFragment(kMainFragmentLayer);
      }
      Color color, background, transparency(1.0f), alpha;
      if (valid) {
        color = p.color * scale;
        background = p.background * scale;
        transparency = p.transparency * scale;
        alpha = p.alpha * scale;
      }
      if (f) {
        f->setValue(FRAGMENT_COLOR, color);
        f->setValue(FRAGMENT_BACKGROUND, background);
        f->setValue(FRAGMENT_TRANSPARENCY, transparency);
        f->setValue(FRAGMENT_ALPHA, alpha);
        if (!job_.subpixel) f->mapColors(job_.mapper, 0, ix + 0.5, iy + 0.5);
        f->getValue(FRAGMENT_COLOR, color);
        f->getValue(FRAGMENT_BACKGROUND, background);
      }
      orr->writePixel(ix, iy, &list);
      for (int i = 0; i < nch_; ++i) {
        const ChannelInfo &ch = chs[size_t(i)];
        std::memset(value, 0, sizeof value);
        if (ch.alias == RENDER_ELEMENT_RGB) {
          const Color rgb = color + background;
          std::memcpy(value, &rgb, sizeof rgb);
        } else if (ch.alias == RENDER_ELEMENT_ALPHA) {
          std::memcpy(value, &alpha, sizeof alpha);
        } else {
          unsigned char *acc = &ts_.channelAcc[(pi * size_t(nch_) + size_t(i)) * kMaxChannelElementSize];
          std::memcpy(value, acc, size_t(ch.size));
          if (!ch.noAccumulation) {
            if (valid)
              ch.callback->scaleValue(value, Color(scale, scale, scale), 0);
            else
              ch.callback->getDefaultValue(value, 1);
          }
          if (ch.type == CHANNEL_TYPE_COLOR) {
            Color c;
            std::memcpy(&c, value, sizeof c);
            ch.callback->applyColorMapping(c, 0, job_.mapper, 0, ix + 0.5, iy + 0.5);
            std::memcpy(value, &c, sizeof c);
          }
        }
        orr->writeChannelPixel(ix, iy, i, value);
      }
    }
  }
  list.release();
  out->regionDone(orr, ts_.index);
  out->deleteOutputRegion(orr);
}

// The generator's next bucket, announced to the image output right after
// it was taken (under the bucket lock, so buckets start in the generator's
// order). A failing generator or output stops the render.
bool nextRegion(RenderJob &job, int module, RegsGenRegion &region) {
  bool have = false;
  const bool ok = job.renderer->guarded(module, "region generator", [&] {
    RegsGenRegion *next = job.regions->getNext(nullptr);
    if (next) {
      region = *next;
      have = true;
    }
  });
  if (!ok) job.stop.store(1);
  return have;
}

void announceRegion(RenderJob &job, int module, int thread, const RegsGenRegion &region) {
  if (!job.output) return;
  const RegionInfo info = regionInfo(region, thread, job.frame);
  if (!job.renderer->guarded(module, "image output", [&] { job.output->regionStarted(&info); })) job.stop.store(1);
}

// A bucket is in the image output: the progress counts it. The count and
// its report go together under the progress lock, so the sinks see the count
// rise to the total: a thread held up between the two would otherwise report
// an older count after the others' newer ones.
void bucketWritten(RenderJob &job, int module) {
  std::lock_guard<std::mutex> lock(job.progressLock);
  const int done = job.done.fetch_add(1) + 1;
  job.renderer->guarded(module, "progress callback", [&] {
    if (job.progress) job.progress->setCurrent(done);
    if (job.output) job.output->progress(done, job.total);
  });
}

}  // namespace

// The render threads: each takes buckets in the generator's order until none
// is left or the render stops. With render nodes the threads also write the
// buckets the nodes send, and render those a lost node gave back.
struct RenderJobRunner {
  static void run(RenderJob &job, LumoRenderThreadState &ts) {
    LumoPluginRenderer *r = job.renderer;
    if (job.lowPriority) setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 10);
    BucketRenderer bucket(job, ts);
    const int module = 1 + ts.index;
    if (job.nodes) return runWithNodes(job, ts, bucket, module);
    while (!job.stop.load(std::memory_order_relaxed)) {
      RegsGenRegion region{};
      bool have = false;
      {
        std::lock_guard<std::mutex> lock(job.regionLock);
        if (job.stop.load(std::memory_order_relaxed)) break;
        have = nextRegion(job, module, region);
        if (have) {
          ++job.unoffered;
          announceRegion(job, module, ts.index, region);
        }
      }
      if (!have) break;
      bool finished = false;
      const bool ok = r->guarded(module, "rendering", [&] { finished = bucket.render(region); });
      if (!ok) {
        job.stop.store(1);
        break;
      }
      if (!finished) break;
      bucketWritten(job, module);
    }
    // No bucket left: rows of the buckets still rendered, while any has
    // rows enough to share.
    while (!job.stop.load(std::memory_order_relaxed)) {
      BucketRenderer::HelpResult helped = BucketRenderer::kNone;
      if (!r->guarded(module, "rendering", [&] { helped = bucket.help(); })) {
        job.stop.store(1);
        break;
      }
      if (helped == BucketRenderer::kNone) break;
      if (helped == BucketRenderer::kWait) std::this_thread::yield();
    }
  }

  static void runWithNodes(RenderJob &job, LumoRenderThreadState &ts, BucketRenderer &bucket, int module) {
    LumoPluginRenderer *r = job.renderer;
    const std::function<bool()> stop = [&] {
      return job.stop.load(std::memory_order_relaxed) != 0 || r->isAbortRequested() != 0;
    };
    for (;;) {
      RegsGenRegion region{};
      DRNodeResult result;
      const DRClientRender::Work work = job.nodes->next(ts.index, region, result, stop);
      if (work == DRClientRender::kDone) break;
      bool finished = true;
      const bool ok = work == DRClientRender::kRender
                          ? r->guarded(module, "rendering", [&] { finished = bucket.render(region); })
                          : r->guarded(module, "image output", [&] { bucket.writeNodeResult(result); });
      if (!ok) {
        job.stop.store(1);
        break;
      }
      if (!finished) break;
      bucketWritten(job, module);
    }
  }
};

void LumoPluginRenderer::setupFrameImage() {
  Impl &im = *impl_;
  frameImageSize(sequenceData_, *frameData_, imageWidth_, imageHeight_);
  im.defaultCamera.setup(*frameData_, imageWidth_, imageHeight_);
  Color cameraMultiplier(1.0f);
  if (sequenceData_->camera && !sequenceData_->cameraSampler)
    sequenceData_->camera->getColorMultiplier(cameraMultiplier);
  im.mapper.configure(sequenceData_->params, *frameData_, cameraMultiplier);
}

bool LumoPluginRenderer::sharesFrameCaches() const { return impl_->nodes && !servingPeer_ && impl_->frameActive; }

void LumoPluginRenderer::offerFrameCache(int kind, std::vector<uint8_t> bytes) {
  if (sharesFrameCaches()) impl_->nodes->offerCache(kind, std::move(bytes));
}

bool LumoPluginRenderer::beginSharedPrepass(int kind, int rate, int rows, std::vector<uint8_t> map) {
  if (!sharesFrameCaches()) return false;
  return impl_->nodes->beginPrepass(kind, rate, imageWidth_, imageHeight_, rows, std::move(map));
}

bool LumoPluginRenderer::nextPrepassRows(int &y0, int &y1) {
  return impl_->nodes && impl_->nodes->nextPrepassRows(y0, y1, [this] { return isAbortRequested() != 0; });
}

void LumoPluginRenderer::endSharedPrepass(std::vector<std::vector<uint8_t>> &rows, std::vector<char> &fromNode) {
  if (impl_->nodes) impl_->nodes->endPrepass(!isAbortRequested(), rows, fromNode);
}

const std::vector<uint8_t> *LumoPluginRenderer::hostFrameCache(int kind) const {
  if (!servingPeer_) return nullptr;
  for (const auto &c : hostCaches_)
    if (c.first == kind) return &c.second;
  return nullptr;
}

int LumoPluginRenderer::renderImage() {
  Impl &im = *impl_;
  lastSamples_ = 0;
  if (!sequenceData_ || !frameData_ || !im.frameActive || hasFailed()) return 0;
  setupFrameImage();
  prepassRate_ = kNoPrepass;
  // The frame belongs to the global light manager: prepasses, then
  // renderFrameImage (or the whole frame, for a manager that renders frames
  // itself), on this thread.
  int answer = 0;
  LumoGlobalLightManager *m = im.lightManager;
  // With registered tasks the nodes run their frame's image too: their
  // threads ask this machine's tasks for work until the image ends.
  const bool tasks = im.nodes && im.tasks.count() > 0;
  if (tasks) im.nodes->beginTasks();
  const bool ok = guarded(kControlModule, "renderFrame of the global light manager",
                          [&] { answer = m ? m->renderFrame(this) : renderFrameImage(); });
  if (tasks) im.nodes->endTasks();
  prepassRate_ = kNoPrepass;
  return ok && answer && !hasFailed() && !isAbortRequested() ? 1 : 0;
}

int LumoPluginRenderer::renderFrameImage() {
  Impl &im = *impl_;
  if (!sequenceData_ || !frameData_ || !im.frameActive || hasFailed()) return 0;
  if (sequenceData_->params.options.gi_dontRenderImage) return 1;
  // A node computing rows of the client's prepass renders no image.
  if (prepassWork()) return 1;
  prepassRate_ = kNoPrepass;
  int ok = guarded(kControlModule, "render set-up", [&] { renderBuckets(); });
  for (auto &ts : im.threads) lastSamples_ += ts->samples;
  return ok && !hasFailed() && !isAbortRequested() ? 1 : 0;
}

int LumoPluginRenderer::renderBuckets() {
  Impl &im = *impl_;
  LumoSequenceData *sd = sequenceData_;
  RenderJob job;
  job.renderer = this;
  job.sd = sd;
  job.progress = im.progress;
  job.output = im.output;
  job.mapper = &im.mapper;
  job.subpixel = im.mapper.subpixel;
  job.sampler = SamplerSettings::fromParams(sd->params);
  job.frame = frameData_->currentFrame;
  job.frameSeed = hash4(uint32_t(job.frame), 0xF4A3E, 0, 0);
  job.lowPriority = sd->params.options.lowThreadPriority;

  // The reconstruction filter: the installed kernel when the filter is on,
  // else each pixel's own samples.
  job.filter = &im.pixelBox;
  if (sd->params.filterOn && sd->imageFilter) job.filter = sd->imageFilter;
  job.pixelBox = job.filter == &im.pixelBox;
  float radius = 0.5f;
  if (!guarded(kControlModule, "image filter", [&] { radius = job.filter->getRadius(); })) return 0;
  if (!(radius >= 0.5f)) radius = 0.5f;
  if (radius > 16.0f) radius = 16.0f;
  job.radius = radius;
  job.margin = int(std::ceil(radius - 0.5f));

  // The rendered area: the frame's region, else the whole image.
  int rx = 0, ry = 0, rw = imageWidth_, rh = imageHeight_;
  if (frameData_->regionWidth > 0 && frameData_->regionHeight > 0) {
    rx = std::max(0, frameData_->regionLeft);
    ry = std::max(0, frameData_->regionTop);
    rw = std::min(frameData_->regionWidth, imageWidth_ - rx);
    rh = std::min(frameData_->regionHeight, imageHeight_ - ry);
  }
  if (rw <= 0 || rh <= 0) return 1;

  // The render channels of the sequence data.
  im.channels.clear();
  im.channelTable = static_cast<SequenceDataOutputChannels *>(sd->getInterface(EXT_SDATA_OUTPUT_CHANNELS));
  if (im.channelTable) {
    for (int i = 0; i < im.channelTable->getCount(); ++i) {
      ChannelInfo ch;
      ch.callback = im.channelTable->getChannel(i);
      if (!ch.callback) continue;
      if (!guarded(kControlModule, "render channel", [&] {
            ch.alias = ch.callback->getAlias();
            ch.type = ch.callback->getDataType();
            ch.noAccumulation = ch.callback->getChannelFlag();
          }))
        return 0;
      ch.size = getChannelElementSize(ch.type);
      im.channels.push_back(ch);
    }
    // A table with an entry without a callback cannot be indexed safely.
    if (int(im.channels.size()) != im.channelTable->getCount()) {
      reportException(kControlModule, "render channels", "the output-channel table holds an empty entry");
      return 0;
    }
  }
  std::vector<int> aliases, sizes;
  for (const ChannelInfo &ch : im.channels) {
    aliases.push_back(ch.alias);
    sizes.push_back(ch.size);
  }
  for (auto &ts : im.threads) {
    ts->channels.setLayout(aliases, sizes);
    ts->samples = 0;
  }
  job.channels = &im.channels;

  // The region order: the generator of the sequence data, else the core's.
  RegsGen *gen = sd->regionGenerator;
  const LumoParams::RegionsGenerator &rp = sd->params.regions;
  bool ready = false;
  if (gen) {
    if (!guarded(kControlModule, "region generator", [&] {
          if (gen->init(rx, ry, rw, rh, rp.xc, rp.yc, rp.xymeans) == 0) {
            gen->build();
            gen->reset(rp.reverse);
            ready = true;
          }
        }))
      return 0;
  }
  if (!ready) {
    gen = &im.defaultRegions;
    if (gen->init(rx, ry, rw, rh, rp.xc, rp.yc, rp.xymeans) != 0) gen->init(rx, ry, rw, rh, 48, 48, 0);
    gen->build();
    gen->reset(rp.reverse);
  }
  job.regions = gen;
  job.total = gen->getCount();

  if (job.output) {
    ImageOutputInfo info;
    info.width = imageWidth_;
    info.height = imageHeight_;
    info.regionLeft = rx;
    info.regionTop = ry;
    info.regionWidth = rw;
    info.regionHeight = rh;
    info.frame = job.frame;
    info.channels = im.channelTable;
    if (!guarded(kControlModule, "image output", [&] { job.output->imageBegin(&info); })) return 0;
  }
  if (job.progress)
    guarded(kControlModule, "progress callback", [&] {
      job.progress->setStage(kStageImage);
      job.progress->reset();
      job.progress->setTotal(job.total);
    });

  // The render nodes share the generator's buckets through their queue.
  if (im.nodes) {
    DRImageSetup setup;
    setup.width = imageWidth_;
    setup.height = imageHeight_;
    setup.numThreads = int(im.threads.size());
    for (const ChannelInfo &ch : im.channels) {
      setup.aliases.push_back(ch.alias);
      setup.types.push_back(ch.type);
      setup.sizes.push_back(uint32_t(ch.size));
    }
    setup.nextRegion = [&job](RegsGenRegion &region) { return nextRegion(job, kControlModule, region); };
    setup.announce = [&job](int thread, const RegsGenRegion &region) {
      announceRegion(job, kControlModule, thread, region);
    };
    if (im.nodes->beginImage(setup)) job.nodes = im.nodes.get();
  }

  const int n = int(im.threads.size());
  job.ranges = std::vector<RowRange>(size_t(n));
  std::vector<std::thread> threads;
  threads.reserve(size_t(n));
  for (int i = 0; i < n; ++i) {
    try {
      threads.emplace_back([&job, &im, i] { RenderJobRunner::run(job, *im.threads[size_t(i)]); });
    } catch (...) {
      // No further thread could be started: the threads that run take
      // every bucket; without any the render fails below.
      break;
    }
  }
  if (threads.empty()) reportException(kControlModule, "render threads", "no render thread could be started");
  for (std::thread &t : threads) t.join();

  if (impl_->geometryCompiled && impl_->geometry.reportErrors(job.progress) > 0)
    failed_.store(1, std::memory_order_release);
  const int aborted = (job.stop.load() || isAbortRequested()) ? 1 : 0;
  // Buckets the nodes still hold belong to an image that did not complete.
  if (job.nodes) job.nodes->endImage(!aborted);
  if (job.output) guarded(kControlModule, "image output", [&] { job.output->imageEnd(aborted); });
  return aborted ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Render nodes

void LumoPluginRenderer::hostFailed(int) {}

namespace {

// The address of host `host` of the sequence's table; false without one.
bool hostAddress(LumoSequenceData *sd, int host, in_addr &address) {
  if (!sd || !sd->hostTable || host < 0 || host >= sd->hostTable->size()) return false;
  const HostDesc &d = (*sd->hostTable)[host];
  uint32_t a = 0;
  for (int b : d.ip) {
    if (b < 0 || b > 255) return false;
    a = (a << 8) | uint32_t(b);
  }
  address.s_addr = htonl(a);
  return true;
}

int copyText(const char *text, char *buffer, int size) {
  if (!buffer || size <= 0) return 0;
  std::snprintf(buffer, size_t(size), "%s", text);
  return 1;
}

}  // namespace

int LumoPluginRenderer::getHostIP(int host, char *buffer, int size) {
  in_addr a{};
  char text[INET_ADDRSTRLEN] = {0};
  if (!hostAddress(sequenceData_, host, a) || !inet_ntop(AF_INET, &a, text, sizeof text)) return 0;
  return copyText(text, buffer, size);
}

int LumoPluginRenderer::getHostName(int host, char *buffer, int size) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  if (!hostAddress(sequenceData_, host, sa.sin_addr)) return 0;
  char name[NI_MAXHOST] = {0};
  if (getnameinfo(reinterpret_cast<sockaddr *>(&sa), sizeof sa, name, sizeof name, nullptr, 0, 0) != 0)
    return getHostIP(host, buffer, size);
  return copyText(name, buffer, size);
}

}  // namespace LmUtils
