// The engine's frame driver and its render data.
//
// RTRenderer is what the core sees of the engine during a render: the
// `RTEngine` settings plug-in installs it as the render's global light
// manager, the core registers its render data as a task of its work
// exchange (attachRenderer) and hands it every frame (renderFrame), which
// renders progressively until the render is aborted or the work source
// fails.
//
// RTRendererData is the engine's task of the core's work exchange: every
// render thread, local or on a render node, asks it for work blocks
// (produceBlock) and hands it the results (consumeResults); it holds the
// progressive image.
//
// RTRenderThread is the work object the frame driver runs on the render
// threads: each thread asks for blocks, meets the other threads at the
// scene-change barrier and renders the blocks' samples through its own
// pipeline (RTThreadPipeline).
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "lumo/drtask.h"
#include "lumo/globallight.h"
#include "lumo/threads.h"
#include "rtengine/imagebuffer.h"
#include "rtengine/rtwindowlink.h"
#include "sdk/critsec.h"
#include "sdk/pinholecamera.h"
#include "sdk/workblock.h"

namespace LmUtils {

class ColorMapper;
class ExternalRayServer;
class LumoFrameData;
class LumoLmFB;
class LumoRenderer;
class LumoScene;
class LumoSequenceData;
class ProgressCallback;
class RTRenderer;
class RTRenderThread;

class RTRendererData : public DRTask {
 public:
  explicit RTRendererData(RTRenderer *owner) : owner(owner) {}
  RTRendererData(const RTRendererData &) = delete;
  RTRendererData &operator=(const RTRendererData &) = delete;

  void activate(LumoRenderer *renderer) override;
  void deactivate(LumoRenderer *renderer) override;
  // 2 while not active; else 0 with a malloc'ed block: the 84-byte header
  // of 64 x packetsPerBlock samples, then the change buffer of the scene
  // changes after `dataIndex` that the renderer's command queue holds
  // (nothing when the renderer offers no queue).
  int produceBlock(uint64_t nodeId, int32_t dataIndex, int32_t reserved, int32_t colorWord, void **block,
                   int64_t *size) override;
  // 4 while not active (the results are dropped); else the results go to
  // the image's merge with their batch's epoch, are counted for the node,
  // and 0.
  int consumeResults(uint64_t nodeId, int64_t count, int32_t epoch, const void *results, int64_t size) override;
  // The colour multiplier of the renderer's colour mapping ((1, 1, 1)
  // without one): the bit patterns of its first two components, the first
  // in the low word.
  uint64_t queryMultiplier(LumoRenderer *renderer) override;
  // The results taken from node `nodeId` (0: this machine's threads) since
  // the render data was made.
  uint64_t resultsFrom(uint64_t nodeId);

  RTRenderer *owner;
  RTImageBuffer image;
  LumoRenderer *renderer = nullptr;
  std::atomic<int> dataIndex{0};
  CriticalSection lock;  // held for a whole produceBlock
  std::atomic<int> localRenderingOff{0};
  LumoLmFB *frameBuffer = nullptr;
  std::atomic<int> active{0};
  int taskId = 0;

 private:
  std::mutex countLock_;
  std::map<uint64_t, uint64_t> resultsPerNode_;

 public:
  // The colour mapping that a plug-in started by a scene change installed
  // in the sequence data: the object it replaced (kept once), the one it
  // installed, and the plug-in (null: none). Deleting that plug-in puts the
  // earlier object back while the slot still holds its own.
  ColorMapper *colorMappingOriginal = nullptr;
  bool colorMappingOriginalKept = false;
  ColorMapper *colorMappingReplacement = nullptr;
  PluginBase *colorMappingSetter = nullptr;
};

// One render thread's pipeline, made on its thread when the thread starts:
// renders the samples of one work block and sends their results with the
// renderer's setRenderData. `camera` is the thread's camera for the block.
class RTThreadPipeline {
 public:
  virtual ~RTThreadPipeline() = default;
  virtual void renderBlock(PacketImageTaskParams &params, const PacketPinholeCamera &camera) = 0;
};

// Makes the pipeline of render thread `threadIndex` (null: the thread
// renders nothing and only watches the abort word).
using RTPipelineFactory = std::function<std::unique_ptr<RTThreadPipeline>(RTRenderThread &thread, int threadIndex)>;

class RTRenderThread : public MultiThreaded {
 public:
  RTRenderThread(RTImageBuffer *image, ExternalRayServer *rayServer, LumoRenderer *renderer, RTRenderer *frameDriver)
      : image(image), rayServer(rayServer), renderer(renderer), frameDriver(frameDriver) {}

  // Requests, barrier and rendering until the abort word is set; answers
  // the abort word.
  int threadProc(std::atomic<int> *abortWord, std::atomic<int> *startWord, int threadIndex, int threadCount) override;

  RTImageBuffer *image;
  ExternalRayServer *rayServer;
  LumoRenderer *renderer;
  RTRenderer *frameDriver;
  CriticalSection startLock{true};
  std::atomic<int> waitingThreads{0};
  std::atomic<int> changePending{0};
  CriticalSection barrierLock{false};

 private:
  // The barrier of a block: true when the block was taken by it (changes
  // were applied or pending) and is not to be rendered.
  bool sceneChangeBarrier(std::atomic<int> *abortWord, int status, const void *block, int64_t size,
                          int threadCount);
  void renderOne(RTThreadPipeline &pipeline, const void *block, int64_t size, PacketPinholeCamera &camera);
};

class RTRenderer : public LumoGlobalLightManager {
 public:
  RTRenderer();
  ~RTRenderer() override;

  // Registers the render data with the renderer's work exchange (no task on
  // a render node) and answers the task id.
  int attachRenderer(LumoRenderer *renderer) override;
  void renderBegin(LumoRenderer *) override {}
  void frameBegin(LumoRenderer *) override {}
  void frameEnd(LumoRenderer *) override {}
  // The whole progressive render of one frame: returns when every render
  // thread has ended. 1 when it ran and was not aborted.
  int renderFrame(LumoRenderer *renderer) override;
  void renderEnd(LumoRenderer *) override {}

  // The engine shades with its own light: the core's direct and indirect
  // queries answer black, the GI filter white.
  Color &getDirectLight(Color &out, LumoContext &rc, BRDFSampler *brdf) override;
  Color &getIndirectLight(Color &out, LumoContext &rc) override;
  // The GI switch of the block the context's sample belongs to.
  int giEnabledFor(LumoContext &rc) override;
  Color &getGIFilter(Color &out, LumoContext &rc) override;

  // The frame buffer that attachRenderer took from the sequence data.
  LumoLmFB *getFrameBuffer() const { return data->frameBuffer; }

  // Applies a block's change buffer (everything behind the header) to the
  // renderer's scene: records are collected until a batch-complete record,
  // then the batch is applied at once. 1 when a complete batch was applied,
  // else 0. Called by one render thread while every other one waits at the
  // barrier. A buffer that fails a check is refused whole with a message;
  // batches at or below the data index already applied are skipped.
  int applyChanges(const void *changes, int64_t size);
  // Brings a plug-in created by the current batch into the running render:
  // the new plug-ins its parameters reference first, then its set-up,
  // renderBegin and frameBegin. Each plug-in is started once per batch.
  void startPlugin(PluginBase *plugin);

  // Microseconds since construction or the last restartTimer (the
  // window's statistics, under statsLock).
  double elapsedMicroseconds() const;
  void restartTimer();

  RTRendererData *data;
  CriticalSection statsLock;
  double statsLastTime = 0;
  double statsRaysPerSecond = 0;
  uint64_t statsLastRays = 0;
  uint8_t statsStarted = 0;
  uint8_t renderNode = 0;
  int separateWindow = 1;

  // The settings copied into every block header (the engine interface
  // changes them while blocks are handed out).
  std::atomic<int> maxBounces{5};
  std::atomic<int> giEnabled{1};
  std::atomic<int> packetsPerBlock{128};
  std::atomic<int> samplesPerPass{1};
  std::atomic<int> fixedPixelSequence{0};

  // The engine plug-in that installed this driver (its own plug-in id is
  // left out of scene changes).
  Plugin *engine = nullptr;

  // The pipeline of each render thread.
  RTPipelineFactory pipelineFactory;
  // Opens the engine window (null: the window library, loaded when the
  // core has a GUI handler).
  RTWindowOpenFunction windowOpener = nullptr;

  // The batch of scene changes being collected (applyChanges).
  std::vector<Plugin *> createdPlugins;
  std::vector<Plugin *> changedPlugins;
  std::vector<Plugin *> deletedPlugins;
  std::set<PluginBase *> createdSet;
  std::set<PluginBase *> changedSet;
  std::set<PluginBase *> startedSet;
  std::set<PluginBase *> deletedSet;
  int applyPending = 0;
  int recompileGeometry = 0;
  int clearing = 0;
  int rebuildLights = 0;
  Plugin *changedCamera = nullptr;
  // What a scene clear ends and begins again.
  LumoFrameData *savedFrameData = nullptr;
  LumoSequenceData *savedSequenceData = nullptr;

 private:
  // The render of one frame; false when it could not start.
  bool renderEntry(LumoRenderer *renderer, int width, int height);
  // The collected batch, applied in its fixed order.
  void applyBatch(LumoScene *scene);

  std::chrono::steady_clock::time_point start_;
};

}  // namespace LmUtils
