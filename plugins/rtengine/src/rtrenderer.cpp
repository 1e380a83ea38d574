#include "rtengine/rtrenderer.h"

#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "lumo/directlight.h"
#include "lumo/framedata.h"
#include "lumo/geom.h"
#include "lumo/guihandler.h"
#include "lumo/light.h"
#include "lumo/lumoplugin.h"
#include "lumo/params.h"
#include "lumo/progress.h"
#include "lumo/renderer.h"
#include "lumo/scene.h"
#include "lumo/sequencedata.h"
#include "rtengine/imagestage.h"
#include "rtengine/rtray.h"
#include "rtengine/rtrayserver.h"
#include "rtengine/samplingtables.h"
#include "rtengine/task.h"
#include "sdk/pluginids.h"
#include "sdk/pluginmanager.h"
#include "sdk/sysinfo.h"

namespace LmUtils {

// ---------------------------------------------------------------------------
// The render data

void RTRendererData::activate(LumoRenderer *) { active.store(1); }

void RTRendererData::deactivate(LumoRenderer *) { active.store(0); }

int RTRendererData::produceBlock(uint64_t nodeId, int32_t dataIndex, int32_t, int32_t, void **block, int64_t *size) {
  if (block) *block = nullptr;
  if (size) *size = 0;
  if (!block || !size) return kFailed;
  CriticalSectionLock guard(lock);
  if (!active.load()) return kNoDataYet;

  // The scene changes the requester has not applied yet travel behind the
  // header.
  CommandQueue *queue = nullptr;
  if (renderer) {
    PluginInterface *iface = renderer->getInterface(EXT_COMMAND_QUEUE);
    if (iface && sameInterfaceID(iface->getInterfaceID(), EXT_COMMAND_QUEUE))
      queue = static_cast<CommandQueue *>(iface);
  }
  int32_t upTo = dataIndex;
  const size_t changes = queue ? queue->copySceneChangesToBuffer(nullptr, dataIndex, &upTo) : 0;
  const size_t total = WorkBlock::kHeaderSize + changes;
  auto *bytes = static_cast<unsigned char *>(std::malloc(total));
  if (!bytes) return kFailed;
  PacketImageTaskParams params;
  // This machine's own threads ask for nothing while its rendering is off;
  // such a block gets an empty header.
  if (!(localRenderingOff.load() && nodeId == 0)) {
    const int packets = owner ? owner->packetsPerBlock.load() : 128;
    image.fillBlockHeader(&params, 64 * packets);
  }
  encodeTaskParams(params, bytes);
  size_t written = 0;
  if (queue && changes) written = queue->copySceneChangesToBuffer(bytes + WorkBlock::kHeaderSize, dataIndex, &upTo);
  *block = bytes;
  // The queue writes what it announced; anything else leaves the changes
  // for a later block.
  *size = int64_t(written == changes ? total : WorkBlock::kHeaderSize);
  return kDone;
}

int RTRendererData::consumeResults(uint64_t nodeId, int64_t count, int32_t epoch, const void *results, int64_t size) {
  if (!active.load()) return kResultsDropped;
  if (count < 0 || !results || size < count * int64_t(WorkBlock::kResultSize)) return kFailed;
  // The records are packed little-endian, as SampleResult lies in memory
  // here; merged in batches that fit the merge's count.
  static_assert(sizeof(SampleResult) == WorkBlock::kResultSize, "results are 16 bytes");
  const auto *records = static_cast<const SampleResult *>(results);
  constexpr int64_t kBatch = 1 << 30;
  for (int64_t done = 0; done < count; done += kBatch)
    image.mergeSamples(records + done, int(count - done < kBatch ? count - done : kBatch), epoch);
  {
    std::lock_guard<std::mutex> g(countLock_);
    resultsPerNode_[nodeId] += uint64_t(count);
  }
  return kDone;
}

uint64_t RTRendererData::queryMultiplier(LumoRenderer *r) {
  const Color m = renderColorMultiplier(r ? r : renderer);
  uint32_t lo, hi;
  std::memcpy(&lo, &m.r, sizeof lo);
  std::memcpy(&hi, &m.g, sizeof hi);
  return uint64_t(lo) | (uint64_t(hi) << 32);
}

uint64_t RTRendererData::resultsFrom(uint64_t nodeId) {
  std::lock_guard<std::mutex> g(countLock_);
  auto it = resultsPerNode_.find(nodeId);
  return it == resultsPerNode_.end() ? 0 : it->second;
}

// ---------------------------------------------------------------------------
// The frame driver

RTRenderer::RTRenderer() : statsLock(true), start_(std::chrono::steady_clock::now()) {
  data = new RTRendererData(this);
}

RTRenderer::~RTRenderer() { delete data; }

void RTRenderer::restartTimer() { start_ = std::chrono::steady_clock::now(); }

namespace {

int linkEpochSampleCount(RTImageBuffer *image) { return image->getEpochSampleCount(); }
double linkElapsed(RTRenderer *r) { return r->elapsedMicroseconds(); }
void linkRestartTimer(RTRenderer *r) { r->restartTimer(); }
uint64_t linkRaysTraced(RTRenderer *r) {
  LumoRenderer *renderer = r->data ? r->data->renderer : nullptr;
  LumoSequenceData *sd = renderer ? renderer->getSequenceData() : nullptr;
  auto *server = sd ? dynamic_cast<RTRayserver *>(sd->externalRayServer) : nullptr;
  return server ? server->getRaysTraced() : 0;
}

// The window library sits in the "rtengine" folder beside the library that
// holds the engine; it is loaded once and stays (the window's navigation
// values last across frames).
RTWindowOpenFunction loadWindowLibrary(std::string *why) {
  static std::mutex lock;
  static RTWindowOpenFunction opener = nullptr;
  static std::string failure;
  std::lock_guard<std::mutex> guard(lock);
  if (!opener && failure.empty()) {
    Dl_info info;
    std::string path;
    if (dladdr(reinterpret_cast<void *>(&loadWindowLibrary), &info) && info.dli_fname) {
      path = info.dli_fname;
      const size_t slash = path.rfind('/');
      path = (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/rtengine/lumo_RTEngineWindow.so";
    }
    void *module = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module) opener = reinterpret_cast<RTWindowOpenFunction>(dlsym(module, "lumoRTWindowNew"));
    if (!opener) {
      const char *e = dlerror();
      failure = "the RTEngine window library cannot be loaded (" + (e ? std::string(e) : path) + ")";
    }
  }
  if (!opener && why) *why = failure;
  return opener;
}

}  // namespace

const RTWindowLink &rtWindowLink() {
  static const RTWindowLink link = {&viewEye,           &viewTarget,  &viewUp,           &displayExposure,
                                    &refreshInterval,   &coarsePreview, linkEpochSampleCount, linkElapsed,
                                    linkRestartTimer,   linkRaysTraced};
  return link;
}

double RTRenderer::elapsedMicroseconds() const {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start_).count();
}

int RTRenderer::attachRenderer(LumoRenderer *renderer) {
  data->renderer = renderer;
  LumoSequenceData *sd = renderer ? renderer->getSequenceData() : nullptr;
  data->frameBuffer = sd ? sd->frameBuffer : nullptr;
  const bool node = sd && sd->renderNode;
  data->taskId = renderer ? renderer->registerDistributedTask(node ? nullptr : data) : 0;
  return data->taskId;
}

Color &RTRenderer::getDirectLight(Color &out, LumoContext &, BRDFSampler *) {
  out = Color(0.0f);
  return out;
}

Color &RTRenderer::getIndirectLight(Color &out, LumoContext &) {
  out = Color(0.0f);
  return out;
}

int RTRenderer::giEnabledFor(LumoContext &rc) {
  // The switch in force when the context's block was handed out.
  auto *ray = dynamic_cast<RTRay *>(&rc);
  if (ray && ray->sampleRecord && ray->sampleRecord->header) return ray->sampleRecord->header->giEnabled;
  return giEnabled.load();
}

Color &RTRenderer::getGIFilter(Color &out, LumoContext &) {
  out = Color(1.0f);
  return out;
}

int RTRenderer::renderFrame(LumoRenderer *renderer) {
  if (!renderer) return 0;
  LumoSequenceData *sd = renderer->getSequenceData();
  LumoFrameData *fd = renderer->getFrameData();
  if (!sd || !fd) return 0;
  // The render waits for threads that call on the GUI thread (the window,
  // the refresh); run there, it would wait on itself.
  if (GUIHandler *gui = lumoGetGUIHandler(); gui && gui->isGUIThread()) {
    if (sd->progress) sd->progress->logError("RTEngine: a frame cannot be rendered on the GUI thread\n");
    return 0;
  }

  // The view of the frame's camera (it looks down its minus third axis).
  const Transform &tm = fd->camTransform;
  viewEye.store(tm.offs);
  // A frame without a target distance orbits a point one unit ahead: the
  // eye on the target would leave a drag nothing to turn about.
  const float distance = fd->targetDistance > 0 && std::isfinite(fd->targetDistance) ? fd->targetDistance : 1.0f;
  viewTarget.store(tm.offs - tm.m[2] * distance);
  viewUp.store(tm.m[1]);
  viewFov.store(fd->fov);
  if (auto *units = static_cast<SequenceDataUnitsInfo *>(sd->getInterface(EXT_SDATA_UNITSINFO)))
    viewUp.store(units->scene_upDir);

  auto *out = static_cast<SequenceDataOutputOptions *>(sd->getInterface(EXT_SDATA_OUTPUT_OPTIONS));
  const int width = fd->getImageWidth(out ? out->width : 640);
  const int height = fd->getImageHeight(out ? out->height : 480);
  if (!renderEntry(renderer, width, height)) return 0;
  ProgressCallback *progress = sd->progress;
  return progress && progress->isAborted() ? 0 : 1;
}

bool RTRenderer::renderEntry(LumoRenderer *renderer, int width, int height) {
  LumoSequenceData *sd = renderer->getSequenceData();
  ProgressCallback *progress = sd->progress;
  ThreadManager *runner = sd->threadManager ? sd->threadManager : renderer->getThreadManager();

  RTWindowHandle *window = nullptr;
  GUIHandler *gui = nullptr;
  if (!sd->renderNode && separateWindow) {
    // The engine's own window needs the GUI thread; without it the image
    // goes to the core's frame buffer.
    gui = lumoGetGUIHandler();
    std::string why = "no window can be opened (no GUI)";
    if (gui) {
      RTWindowOpenFunction open = windowOpener ? windowOpener : loadWindowLibrary(&why);
      if (open) window = open(&rtWindowLink(), progress, this, &data->image);
      if (open && !window) why = "the RTEngine window cannot be made";
    }
    if (!window) {
      if (progress) {
        const std::string text = "RTEngine: " + why + "; the image goes to the frame buffer\n";
        progress->warning(text.c_str());
      }
      sd->showFrameBuffer = 1;
    }
  }

  buildSamplingTables();
  if (runner) runner->hint(1);
  std::string error;
  if (!data->image.setupFrame(width, height, window, runner, this, &error)) {
    if (window) window->close();
    if (progress) progress->logError("RTEngine: %s\n", error.c_str());
    return false;
  }
  if (window && !window->open(gui) && progress)
    progress->warning("RTEngine: the RTEngine window could not be opened\n");
  if (runner) runner->hint(1);
  int n = sd->numThreads > 0 ? sd->numThreads : renderer->getNumThreads();
  if (n < 1) n = 1;
  // The core builds the engine's tree with a traversal stack per processor;
  // every render thread needs one.
  if (auto *server = dynamic_cast<RTRayserver *>(sd->externalRayServer)) {
    try {
      server->reserveRenderThreads(n);
    } catch (...) {
      data->image.stopRefresh();
      if (window) window->close();
      if (progress) progress->logError("RTEngine: no memory for the render threads' traversal stacks\n");
      return false;
    }
  }
  if (progress) progress->info("Running RTEngine\n");

  // While the threads run, the scene's edits wait for the barrier: the
  // engine applies them itself (applyChanges), so nothing changes under a
  // shading thread and nothing is applied twice.
  PluginInterface *sceneIface = renderer->getInterface(EXT_LUMO_SCENE);
  LumoScene *scene = sceneIface && sameInterfaceID(sceneIface->getInterfaceID(), EXT_LUMO_SCENE)
                         ? static_cast<LumoScene *>(sceneIface)
                         : nullptr;
  if (scene) scene->holdEdits();
  data->activate(renderer);
  {
    RTRenderThread threads(&data->image, sd->externalRayServer, renderer, this);
    if (runner) {
      try {
        runner->run(n, &threads, progress, 0);
      } catch (...) {
        // The threads catch what one block throws; anything else ends the
        // frame as an abort would.
        if (progress) progress->logError("RTEngine: a render thread failed\n");
      }
    }
  }
  data->deactivate(renderer);
  if (scene) {
    // The batches closed after the last block are applied now that no
    // thread renders, then the scene applies edits at once again.
    CommandQueue *queue = scene->getCommandQueue();
    const int32_t from = data->dataIndex.load();
    int32_t upTo = from;
    const size_t size = queue->copySceneChangesToBuffer(nullptr, from, &upTo);
    if (upTo > from) {
      std::vector<unsigned char> changes(size);
      queue->copySceneChangesToBuffer(changes.data(), from, &upTo);
      applyChanges(changes.data(), int64_t(changes.size()));
    }
    scene->releaseEdits();
  }
  data->image.stopRefresh();
  // The refresh thread has stopped: nothing asks the window any more.
  if (window) window->close();

  const bool aborted = progress && progress->isAborted();
  if (progress) {
    const std::string text = std::string("Closing RTEngine") + (aborted ? " (cancelled)" : "") + "\n";
    progress->info(text.c_str());
  }
  return true;
}

// ---------------------------------------------------------------------------
// Scene changes

namespace {

template <class T>
T *interfaceOf(PluginBase *p, InterfaceID id) {
  if (!p) return nullptr;
  PluginInterface *iface = p->getInterface(id);
  return iface && sameInterfaceID(iface->getInterfaceID(), id) ? static_cast<T *>(iface) : nullptr;
}

LumoPluginInterface *pluginPart(PluginBase *p) { return interfaceOf<LumoPluginInterface>(p, EXT_LUMO_PLUGIN); }

const char *typeNameOf(Plugin *p) {
  const char *name = p ? p->getTypeName() : nullptr;
  return name ? name : "";
}

// The value bytes a parameter change of `type` needs; 0 for a text (its
// terminator must lie within the value) and for a type the scene refuses.
size_t valueBytesFor(int type) {
  switch (type) {
    case kParamTypeInt:
    case kParamTypeFloat:
      return 4;
    case kParamTypeVector:
    case kParamTypeColor:
      return 12;
    case kParamTypeAColor:
      return 16;
    case kParamTypeMatrix:
      return 36;
    case kParamTypeTransform:
      return 48;
    case kParamTypePlugin:
      return 8;
    default:
      return 0;
  }
}

// Why a record's value cannot be handed to the scene (empty: it can).
std::string valueFault(const ChangeRecord &rec) {
  if (rec.kind != int32_t(ChangeKind::ParameterChange)) return {};
  if (rec.paramType == kParamTypeString) {
    if (!rec.paramValueSize || !std::memchr(rec.paramValue, 0, rec.paramValueSize))
      return "text value of \"" + rec.paramName + "\" without a terminator";
    return {};
  }
  const size_t need = valueBytesFor(rec.paramType);
  if (rec.paramValueSize < need)
    return "value of \"" + rec.paramName + "\" holds " + std::to_string(rec.paramValueSize) +
           " bytes, its type needs " + std::to_string(need);
  return {};
}

// What a geometry generator's compile depends on.
struct GeometryState {
  PluginBase *geometry = nullptr;
  Transform transform{Matrix::identity(), Vector(0, 0, 0)};
  int visible = 1;

  explicit GeometryState(LumoPluginInterface *lp) {
    if (LumoPluginParameter *g = lp->getParameter("geometry")) geometry = g->getPluginValue(0, 0.0, nullptr);
    if (LumoPluginParameter *t = lp->getParameter("transform")) transform = t->getTransform(0, 0.0);
    if (LumoPluginParameter *v = lp->getParameter("visible")) visible = v->getBool(0, 0.0);
  }
  bool operator!=(const GeometryState &o) const {
    if (geometry != o.geometry || visible != o.visible) return true;
    for (int i = 0; i < 3; ++i)
      if (transform.m[i].x != o.transform.m[i].x || transform.m[i].y != o.transform.m[i].y ||
          transform.m[i].z != o.transform.m[i].z)
        return true;
    return transform.offs.x != o.transform.offs.x || transform.offs.y != o.transform.offs.y ||
           transform.offs.z != o.transform.offs.z;
  }
};

// Sees every plug-in of the manager during a scene clear.
class DeletePluginsCallback final : public EnumPluginCallback {
 public:
  int enumPlugin(Plugin *plugin) override {
    plugins.append(plugin);
    return 1;
  }
  GrowArray<Plugin *> plugins{100};
};

template <class T>
void eraseFrom(std::vector<T *> &list, PluginBase *p) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == p) {
      list[i] = list.back();  // the last element takes its place
      list.pop_back();
      return;
    }
}

}  // namespace

int RTRenderer::applyChanges(const void *changes, int64_t size) {
  if (!changes || size <= 0) return 0;
  ChangeBuffer buffer;
  parseChangeBuffer(changes, size_t(size), buffer);
  if (!buffer.present) return 0;
  LumoRenderer *renderer = data->renderer;

  // A buffer that fails a check is refused whole: applying its first part
  // would leave the scene between two states. Its data index still
  // counts, so the same buffer is not handed out again.
  std::string fault = buffer.warning;
  for (size_t i = 0; fault.empty() && i < buffer.records.size(); ++i) fault = valueFault(buffer.records[i]);
  if (!fault.empty()) {
    std::printf("RTEngine: a change buffer was refused: %s\n", fault.c_str());
    if (buffer.dataIndex > data->dataIndex.load()) data->dataIndex.store(buffer.dataIndex);
    return 0;
  }

  // Several threads may have been handed the same batches before the first
  // of them was applied: the batches up to the data index already applied
  // are skipped (each batch ends with its batch-complete record).
  const int32_t applied = data->dataIndex.load();
  if (buffer.dataIndex <= applied) return 0;
  int batches = 0;
  for (const ChangeRecord &rec : buffer.records) batches += rec.kind == int32_t(ChangeKind::BatchComplete) ? 1 : 0;
  int skip = batches > 0 ? applied - (buffer.dataIndex - batches) : 0;

  PluginInterface *sceneIface = renderer ? renderer->getInterface(EXT_LUMO_SCENE) : nullptr;
  LumoScene *scene = sceneIface && sameInterfaceID(sceneIface->getInterfaceID(), EXT_LUMO_SCENE)
                         ? static_cast<LumoScene *>(sceneIface)
                         : nullptr;
  data->dataIndex.store(buffer.dataIndex);
  std::printf("New data index is %i\n", buffer.dataIndex);
  if (!scene) {
    std::printf("RTEngine: the renderer offers no scene; the changes are not applied\n");
    return 0;
  }
  PluginManager *manager = scene->getPluginManager();
  auto lookUp = [&](uint64_t id) -> Plugin * { return manager ? manager->findPlugin(id) : nullptr; };
  auto *pluginRenderer = dynamic_cast<LumoPluginRenderer *>(renderer);

  for (const ChangeRecord &rec : buffer.records) {
    if (skip > 0) {
      if (rec.kind == int32_t(ChangeKind::BatchComplete)) --skip;
      continue;
    }
    switch (rec.kind) {
      case int32_t(ChangeKind::DeletePlugin): {
        Plugin *p = lookUp(rec.pluginId);
        if (!p) break;
        std::printf("Deleting plugin %i (%s)\n", int(uint32_t(rec.pluginId)), typeNameOf(p));
        if (!pluginPart(p) || clearing) break;
        if (interfaceOf<PluginInterface>(p, EXT_GEOM_GEN_ID)) recompileGeometry = 1;
        if (interfaceOf<PluginInterface>(p, EXT_LIGHT)) rebuildLights = 1;
        // A second delete record of one plug-in must not delete it twice.
        if (deletedSet.insert(p).second) deletedPlugins.push_back(p);
        if (changedSet.erase(p)) eraseFrom(changedPlugins, p);
        break;
      }
      case int32_t(ChangeKind::StartPlugin): {
        Plugin *p = scene->getCurrentPlugin();
        LumoPluginInterface *lp = pluginPart(p);
        if (!lp || clearing) break;
        if (interfaceOf<PluginInterface>(p, EXT_GEOM_GEN_ID)) recompileGeometry = 1;
        if (interfaceOf<PluginInterface>(p, EXT_LIGHT)) rebuildLights = 1;
        lp->renderBegin(renderer);
        lp->frameBegin(renderer);
        break;
      }
      case int32_t(ChangeKind::CreatePlugin): {
        if (engine && rec.pluginId == engine->getInstanceID()) break;
        scene->applyCreate(rec.value, rec.createText, rec.pluginId);
        Plugin *p = lookUp(rec.pluginId);
        if (!p || !pluginPart(p)) {
          std::printf("Failed to create plugin %i (%s)", int(uint32_t(rec.pluginId)), rec.createText);
          break;
        }
        if (clearing) break;
        std::printf("Creating plugin %i (%s)\n", int(uint32_t(rec.pluginId)), typeNameOf(p));
        if (interfaceOf<PluginInterface>(p, EXT_GEOM_GEN_ID)) recompileGeometry = 1;
        if (interfaceOf<PluginInterface>(p, EXT_LIGHT)) rebuildLights = 1;
        if (createdSet.insert(p).second) createdPlugins.push_back(p);
        break;
      }
      case int32_t(ChangeKind::ParameterChange): {
        Plugin *p = lookUp(rec.pluginId);
        LumoPluginInterface *lp = pluginPart(p);
        const bool generator = lp && interfaceOf<PluginInterface>(p, EXT_GEOM_GEN_ID);
        std::unique_ptr<GeometryState> before;
        if (generator) before.reset(new GeometryState(lp));
        // The value lies unaligned in the buffer; the scene reads it as the
        // value type it names.
        alignas(16) unsigned char fixed[64] = {};
        std::vector<unsigned char> text;
        const void *value = fixed;
        if (rec.paramType == kParamTypeString) {
          text.assign(rec.paramValue, rec.paramValue + rec.paramValueSize);
          value = text.data();
        } else if (rec.paramValueSize) {
          std::memcpy(fixed, rec.paramValue, rec.paramValueSize < sizeof fixed ? rec.paramValueSize : sizeof fixed);
        }
        scene->applyParamValueChange(rec.pluginId, rec.paramName.c_str(), value, rec.paramType);
        if (generator && GeometryState(lp) != *before) recompileGeometry = 1;
        if (!p) break;
        if (!clearing) {
          if (changedSet.insert(p).second) changedPlugins.push_back(p);
          if (interfaceOf<PluginInterface>(p, EXT_LIGHT)) rebuildLights = 1;
        }
        if (interfaceOf<PluginInterface>(p, EXT_RENDER_VIEW)) changedCamera = p;
        break;
      }
      case int32_t(ChangeKind::RecompileGeometry):
        recompileGeometry = 1;
        break;
      case int32_t(ChangeKind::SceneClearBegin): {
        clearing = 1;
        savedFrameData = renderer ? renderer->getFrameData() : nullptr;
        savedSequenceData = renderer ? renderer->getSequenceData() : nullptr;
        if (pluginRenderer) {
          pluginRenderer->endFrame();
          pluginRenderer->endSequence();
        }
        if (manager) {
          DeletePluginsCallback cb;
          manager->enumPlugins(&cb);
        }
        // The plug-ins a clear of the held scene noted go now that the
        // renderer's sequence has ended; the engine goes on.
        scene->applyClear(engine);
        data->colorMappingOriginal = nullptr;
        data->colorMappingOriginalKept = false;
        break;
      }
      case int32_t(ChangeKind::SceneClearEnd):
        recompileGeometry = 0;
        rebuildLights = 0;
        clearing = 0;
        if (pluginRenderer) {
          pluginRenderer->beginSequence(savedSequenceData);
          pluginRenderer->beginFrame(savedFrameData);
        }
        break;
      case int32_t(ChangeKind::ReplacePlugin): {
        scene->applyReplace(rec.replaceValue, rec.pluginId);
        Plugin *p = lookUp(rec.pluginId);
        if (pluginPart(p) && !clearing)
          std::printf("Replacing plugin %i (%s)\n", int(uint32_t(rec.pluginId)), typeNameOf(p));
        break;
      }
      case int32_t(ChangeKind::BatchComplete):
        applyPending = 1;
        break;
      default:
        break;
    }
  }
  if (!applyPending) return 0;
  applyBatch(scene);
  return 1;
}

void RTRenderer::applyBatch(LumoScene *scene) {
  LumoRenderer *renderer = data->renderer;
  LumoSequenceData *sd = renderer ? renderer->getSequenceData() : nullptr;
  if (recompileGeometry && renderer) renderer->rayserverEnd();

  startedSet.clear();
  for (Plugin *p : createdPlugins) startPlugin(p);

  for (Plugin *p : changedPlugins) {
    if (createdSet.count(p)) continue;
    if (LumoPluginInterface *lp = pluginPart(p)) {
      lp->frameEnd(renderer);
      lp->frameBegin(renderer);
    }
  }

  // The lights go out of shading before a deleted light goes; they come back
  // (the edited set) once the renderer holds the batch's plug-ins.
  LumoDirectLightManager *lights = sd ? sd->directLightManager : nullptr;
  if (rebuildLights) {
    std::printf("Clearing direct light manager\n");
    if (lights) {
      lights->clearLights();
      lights->releaseLights(renderer);
    }
  }

  for (Plugin *p : deletedPlugins) {
    if (LumoPluginInterface *lp = pluginPart(p)) {
      lp->frameEnd(renderer);
      lp->renderEnd(renderer);
    }
    if (p == data->colorMappingSetter) {
      if (sd && sd->colorMapper == data->colorMappingReplacement) {
        sd->colorMapper = data->colorMappingOriginal;
        data->colorMappingOriginal = nullptr;
        data->colorMappingOriginalKept = false;
      }
      // The plug-in goes: nothing may compare against its address later.
      data->colorMappingSetter = nullptr;
      data->colorMappingReplacement = nullptr;
    }
    // A camera that goes in the same batch moves nothing.
    if (p == changedCamera) changedCamera = nullptr;
    scene->applyDelete(p);
  }

  // The core's renderer walks its list of the scene's plug-ins when it
  // compiles the geometry and ends the frame: it must hold the new ones and
  // none of the deleted.
  if (!createdPlugins.empty() || !deletedPlugins.empty())
    if (auto *pluginRenderer = dynamic_cast<LumoPluginRenderer *>(renderer)) pluginRenderer->refreshPlugins();

  if (recompileGeometry) {
    std::printf("Recompiling geometry\n");
    if (renderer) renderer->rayserverStart();
  }
  if (rebuildLights) {
    std::printf("Rebuilding direct light manager\n");
    if (lights) {
      lights->buildLights();
      lights->prepareLights(renderer);
    }
  }

  if (LumoPluginInterface *cam = pluginPart(changedCamera)) {
    if (LumoPluginParameter *t = cam->getParameter("transform"))
      data->image.setCameraTransform(t->getTransform(0, 0.0));
    if (LumoPluginParameter *f = cam->getParameter("fov")) viewFov.store(f->getFloat(0, 0.0));
  }

  applyPending = recompileGeometry = rebuildLights = clearing = 0;
  changedCamera = nullptr;
  createdPlugins.clear();
  changedPlugins.clear();
  deletedPlugins.clear();
  createdSet.clear();
  changedSet.clear();
  deletedSet.clear();
  data->image.requestRestart();
}

void RTRenderer::startPlugin(PluginBase *p) {
  LumoPluginInterface *lp = pluginPart(p);
  if (!lp) return;
  // Marked before its references are followed, so a cycle among the new
  // plug-ins starts each of them once.
  if (!createdSet.count(p) || !startedSet.insert(p).second) return;

  LumoPluginDesc *desc = lp->getDesc();
  if (LumoParameterListDesc *rows = desc ? desc->getParamListDesc() : nullptr) {
    const int n = rows->getNumRows();
    for (int i = 0; i < n; ++i) {
      LumoParamRowInfo info;
      if (!rows->getRowInfo(i, info) || info.type < 10 || info.type > 17 || !info.name) continue;
      LumoPluginParameter *param = lp->getParameter(info.name);
      if (!param) continue;
      const int count = param->getCount(0.0);
      if (count < 0) {
        startPlugin(param->getPluginValue(0, 0.0, nullptr));
      } else {
        for (int k = 0; k < count; ++k) startPlugin(param->getPluginValue(k, 0.0, nullptr));
      }
    }
  }

  LumoRenderer *renderer = data->renderer;
  LumoSequenceData *sd = renderer ? renderer->getSequenceData() : nullptr;
  if (auto *view = interfaceOf<RenderViewExtension>(p, EXT_RENDER_VIEW)) {
    if (sd) view->setupSequence(sd);
  }
  ColorMapper *before = sd ? sd->colorMapper : nullptr;
  if (auto *settings = interfaceOf<RenderSettingsInterface>(p, EXT_RENDER_SETTINGS)) {
    if (sd) settings->setupSequence(sd);
  }
  lp->renderBegin(renderer);
  lp->frameBegin(renderer);
  ColorMapper *after = sd ? sd->colorMapper : nullptr;
  if (after && after != before) {
    // The core's colour mapper has no render or frame hooks of its own.
    data->colorMappingSetter = p;
    data->colorMappingReplacement = after;
    if (!data->colorMappingOriginalKept) {
      data->colorMappingOriginal = before;
      data->colorMappingOriginalKept = true;
    }
  }
}

// ---------------------------------------------------------------------------
// The render threads

namespace {

void sleepFor(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

uint32_t floatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

}  // namespace

int RTRenderThread::threadProc(std::atomic<int> *abortWord, std::atomic<int> *startWord, int threadIndex,
                               int threadCount) {
  RTRendererData *rd = frameDriver->data;
  std::unique_ptr<RTThreadPipeline> pipeline;
  if (frameDriver->pipelineFactory) pipeline = frameDriver->pipelineFactory(*this, threadIndex);

  startLock.enter();
  if (startWord) startWord->store(0);
  startLock.leave();

  LumoSequenceData *sd = renderer ? renderer->getSequenceData() : nullptr;
  const bool node = sd && sd->renderNode;
  if (node) rd->localRenderingOff.store(1);
  const bool renders = pipeline && (rd->localRenderingOff.load() == 0 || node);

  PacketPinholeCamera camera;
  while (!abortWord->load()) {
    if (!renders) {
      sleepFor(100);
      continue;
    }
    void *block = nullptr;
    int64_t size = 0;
    int status = renderer->getRenderData(0, rd->taskId, rd->dataIndex.load(), 0, 0, &block, &size);
    // No work yet: ask again, until the render is aborted.
    while (status == DRTask::kNoDataYet && !abortWord->load()) {
      sleepFor(100);
      block = nullptr;
      size = 0;
      status = renderer->getRenderData(0, rd->taskId, rd->dataIndex.load(), 0, 0, &block, &size);
    }

    const bool taken = sceneChangeBarrier(abortWord, status, block, size, threadCount);
    if (status == DRTask::kDone && block && !taken && !abortWord->load()) renderOne(*pipeline, block, size, camera);
    std::free(block);

    if (status != DRTask::kDone && status != DRTask::kNoDataYet) {
      debugPrintf("[RTRenderThread::threadProc] Exitting loop; getRenderData() returned %i\n", status);
      abortWord->store(1);
      break;
    }
  }
  debugPrintf("[RTRenderThread::threadProc] Exitting loop because of abort\n");
  pipeline.reset();
  return abortWord->load();
}

bool RTRenderThread::sceneChangeBarrier(std::atomic<int> *abortWord, int status, const void *block, int64_t size,
                                        int threadCount) {
  constexpr int64_t kNoChanges = int64_t(WorkBlock::kHeaderSize + WorkBlock::kChangeBufferHeaderSize);
  // A block without changes while no thread applies any is rendered: the
  // usual case, which takes no lock. A thread that starts applying changes
  // after this check waits for this one to finish its block and come back.
  const bool carriesChanges = status == DRTask::kDone && block && size > kNoChanges;
  if (!carriesChanges && !changePending.load()) return false;
  bool taken = false;
  barrierLock.enterBlocking();
  if (changePending.load()) {
    // Another thread applies changes: this block belongs to the old scene.
    waitingThreads.fetch_add(1);
    barrierLock.leave();
    while (changePending.load() && !abortWord->load()) sleepFor(20);
    barrierLock.enterBlocking();
    waitingThreads.fetch_sub(1);
    taken = true;
  } else if (carriesChanges) {
    changePending.store(1);
    waitingThreads.fetch_add(1);
    while (waitingThreads.load() < threadCount && !abortWord->load()) {
      barrierLock.leave();
      sleepFor(1);
      barrierLock.enterBlocking();
    }
    if (!abortWord->load()) {
      const auto *bytes = static_cast<const unsigned char *>(block);
      if (frameDriver->applyChanges(bytes + WorkBlock::kHeaderSize, size - int64_t(WorkBlock::kHeaderSize)))
        image->requestRestart();
    }
    changePending.store(0);
    waitingThreads.fetch_sub(1);
    taken = true;
  }
  barrierLock.leave();
  return taken;
}

void RTRenderThread::renderOne(RTThreadPipeline &pipeline, const void *block, int64_t size,
                               PacketPinholeCamera &camera) {
  PacketImageTaskParams params;
  std::string error;
  if (!decodeTaskParams(block, size_t(size), params, &error)) {
    std::printf("RTEngine: a work block was dropped: %s\n", error.c_str());
    return;
  }
  RTRendererData *rd = frameDriver->data;
  try {
    if (rd->localRenderingOff.load()) {
      const Vector eye = viewEye.load(), target = viewTarget.load(), up = viewUp.load();
      params.eye[0] = eye.x, params.eye[1] = eye.y, params.eye[2] = eye.z;
      params.target[0] = target.x, params.target[1] = target.y, params.target[2] = target.z;
      params.up[0] = up.x, params.up[1] = up.y, params.up[2] = up.z;
    }
    // A render node's blocks may come from different views: each thread
    // makes its camera from its block. Elsewhere the image's camera holds
    // the current view.
    if (frameDriver->renderNode)
      image->setupBlockCamera(params, camera);
    else
      image->copyCamera(camera);
    pipeline.renderBlock(params, camera);
  } catch (...) {
    std::printf("Position is:\n");
    std::printf("from=(%x, %x, %x)\n", floatBits(params.eye[0]), floatBits(params.eye[1]), floatBits(params.eye[2]));
    std::printf("to=(%x, %x, %x)\n", floatBits(params.target[0]), floatBits(params.target[1]),
                floatBits(params.target[2]));
    std::printf("up=(%x, %x, %x)\n", floatBits(params.up[0]), floatBits(params.up[1]), floatBits(params.up[2]));
    std::printf("batchIndex=%x\n", uint32_t(uint64_t(params.epoch)));
  }
}

}  // namespace LmUtils
