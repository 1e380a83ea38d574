// The render driver: turns a scene of plug-in instances into an image.
//
// LumoRenderer is what plug-ins see of the renderer (sequence and frame data,
// thread count, thread runner); it is a Plugin whose interface list carries
// objects shared by the plug-ins of a render. LumoPluginRenderer is the
// driver a renderer host derives from: it is the core of the render's
// shading contexts (ShadingCore, lumo/shade.h: tracing, shading, the
// environment of rays that leave the scene), the image function the image
// sampler calls (ImageFunction) and the owner of the render threads.
//
// A render, all on the calling (control) thread:
//   init(pluginManager)
//   beginSequence(sequenceData)   settings setupSequence; render threads are
//                                 counted; renderBegin of the driver, every
//                                 plug-in, the camera; channel registration
//   beginFrame(frameData)         frameBegin of the driver and every plug-in
//                                 (parameter refresh), settings setupFrame,
//                                 camera frameBegin, geometry compile
//   renderImage()                 the frame's global light manager renders
//                                 the frame (renderFrame: the default runs
//                                 the GI prepasses, then renderFrameImage:
//                                 the render threads render the image)
//   endFrame()                    frameEnd of the camera, plug-ins, driver
//   endSequence()                 renderEnd of the camera, plug-ins, driver
// Every plug-in call is guarded: an exception (a C++ exception or a thrown
// text) is reported to the progress callback's setException and ends the
// render cleanly (the remaining end operations still run; no image is
// rendered after the failure).
#pragma once
#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "lumo/camera.h"
#include "lumo/channels.h"
#include "lumo/colormap.h"
#include "lumo/context.h"
#include "lumo/filter.h"
#include "lumo/framedata.h"
#include "lumo/regionoutput.h"
#include "lumo/sequencedata.h"
#include "lumo/shade.h"
#include "sdk/plugin.h"

class PluginManager;

namespace LmUtils {

class DefaultGlobalLightManager;
class DRTask;
class DRTaskRemote;
class LumoScene;
class IrradianceMap;
class LumoGlobalLightManager;
class ProgressCallback;
class ThreadManager;
class LumoPluginInterface;
class RenderSettingsInterface;
class RenderViewExtension;
class RegsGen;

// What plug-ins see of the renderer.
class LumoRenderer : public Plugin {
 public:
  // The sequence data of the current render (null outside a render).
  virtual LumoSequenceData *getSequenceData() = 0;
  // The frame data of the current frame (null before the first frame).
  virtual LumoFrameData *getFrameData() = 0;
  // Render threads of the current render: every shading context's thread
  // index is below it.
  virtual int getNumThreads() = 0;
  // The progress callback of the render, or null.
  virtual ProgressCallback *getProgressCallback() = 0;
  // The runner for plug-in work (tree and table builds) during the render.
  virtual ThreadManager *getThreadManager() = 0;
  // The frame time of the current frame (0 without one).
  virtual double getFrameTime() = 0;
  // The core that traces the render's shading contexts.
  virtual LumoCore *getLumoCore() = 0;

  // The frame's image (render threads, buckets, filter, channels, image
  // output). The frame's global light manager calls it from renderFrame on
  // the control thread, after its prepasses. 1 when the image is complete
  // (or none is wanted), 0 when it failed or was aborted.
  virtual int renderFrameImage() { return 0; }
  // The irradiance map of the current render, registered by the engine
  // that computes it (null: none).
  virtual void registerIrradianceMap(IrradianceMap *map) { (void)map; }
  virtual IrradianceMap *getIrradianceMap() { return nullptr; }
  // The rate of the GI prepass running now (the image is 2^rate times the
  // final size), kNoPrepass while the image is rendered and outside frames.
  // The engine running a prepass sets it (control thread, before the pass).
  static constexpr int kNoPrepass = INT_MIN;
  virtual int getPrepassRate() { return kNoPrepass; }
  virtual void setPrepassRate(int rate) { (void)rate; }
  // The bounding box of the frame's compiled geometry (infinite primitives
  // left out) into lower and upper: 1 when the frame has bounded geometry;
  // 0 with an empty box (lower +1e20, upper -1e20) before the geometry is
  // compiled, after it is cleared, or when there is none.
  virtual int getSceneBounds(Vector &lower, Vector &upper) {
    lower = Vector(1e20f, 1e20f, 1e20f);
    upper = Vector(-1e20f, -1e20f, -1e20f);
    return 0;
  }

  // ---- The task exchange (lumo/drtask.h): a plug-in that renders by itself
  // registers its task and its threads fetch work and return results here.
  // The task's id (1, 2, ...), or 0 for null or a renderer without one.
  virtual int registerDistributedTask(DRTask *task) {
    (void)task;
    return 0;
  }
  // A block of task `taskId` for node `nodeId` (0: this machine), which has
  // applied the scene changes up to `dataIndex`: the task's status (DRTask).
  // The caller frees a block it receives with std::free.
  virtual int getRenderData(uint64_t nodeId, int taskId, int32_t dataIndex, int32_t reserved, int32_t colorWord,
                            void **block, int64_t *size) {
    (void)nodeId, (void)taskId, (void)dataIndex, (void)reserved, (void)colorWord;
    if (block) *block = nullptr;
    if (size) *size = 0;
    return 1;
  }
  // `count` 16-byte results of batch `batchIndex` for task `taskId`: the
  // task's status.
  virtual int setRenderData(uint64_t nodeId, int taskId, int64_t count, int32_t batchIndex, const void *data,
                            int64_t size) {
    (void)nodeId, (void)taskId, (void)count, (void)batchIndex, (void)data, (void)size;
    return 1;
  }
  // Stop and start the frame's ray server: rayserverEnd drops the compiled
  // geometry, rayserverStart compiles the scene's geometry again (into a
  // settings plug-in's ray server when one is installed). Control thread,
  // inside a frame, no ray in flight. 1 on success.
  virtual int rayserverEnd() { return 0; }
  virtual int rayserverStart() { return 0; }
};

// One image sample that the image sampler asks the image function for.
struct ImageSample {
  int threadIndex = 0;
  int pixelX = 0, pixelY = 0;  // the pixel the sample belongs to
  int sampleIndex = 0;         // the sample's index in its pixel
  double x = 0, y = 0;         // image position, pixels (y down)
  double time = 0;             // 0..1 over the motion-blur interval
  float lensU = 0, lensV = 0;
  PathVertex *pathVertex = nullptr;        // the sample's sample values
  LayerFragmentList *fragments = nullptr;  // the sample's G-buffer fragments
  RenderChannelSet *channels = nullptr;    // receives the sample's channel values
};

// The result of one image sample (premultiplied colour, the background seen
// through it, its transparency and alpha); see regionoutput.h.
struct SampleValue {
  Color color;
  Color background;
  Color transparency{1, 1, 1};
  Color alpha;
};

// The function the image sampler calls per image sample.
class ImageFunction {
 public:
  virtual ~ImageFunction() = default;
  // Fills `value` and the sample's channel set; 0 when the sample is to be
  // skipped (no camera ray), non-zero otherwise.
  virtual int sampleImage(ImageSample &sample, SampleValue &value) = 0;
};

// Told by the render driver on a render thread before the thread renders a
// bucket: a GI cache that computes itself bucket by bucket (the irradiance
// map's bucket mode) does that work here. The rectangle, pixels x0..x1 - 1
// and y0..y1 - 1, is every pixel the bucket samples (the filter's margin
// included).
class BucketListener {
 public:
  virtual void bucketBegin(LumoRenderer *renderer, int threadIndex, int x0, int y0, int x1, int y1) = 0;

 protected:
  ~BucketListener() = default;
};

class LumoPluginRenderer : public LumoRenderer, public ShadingCore, public ImageFunction {
 public:
  LumoPluginRenderer();
  LumoPluginRenderer(const LumoPluginRenderer &) = delete;
  LumoPluginRenderer &operator=(const LumoPluginRenderer &) = delete;
  ~LumoPluginRenderer() override;

  // ---- LumoRenderer
  LumoSequenceData *getSequenceData() override { return sequenceData_; }
  LumoFrameData *getFrameData() override { return frameData_; }
  int getNumThreads() override { return numThreads_; }
  ProgressCallback *getProgressCallback() override;
  ThreadManager *getThreadManager() override;
  double getFrameTime() override;
  LumoCore *getLumoCore() override { return this; }
  int renderFrameImage() override;
  void registerIrradianceMap(IrradianceMap *map) override { irradianceMap_ = map; }
  IrradianceMap *getIrradianceMap() override { return irradianceMap_; }
  int getPrepassRate() override { return prepassRate_; }
  void setPrepassRate(int rate) override { prepassRate_ = rate; }
  // The box of the ray server's built geometry (a plain read: safe from the
  // render threads while the frame renders).
  int getSceneBounds(Vector &lower, Vector &upper) override;
  // The global light manager of the current render: the sequence data's
  // after the settings' set-up, else the renderer's own default manager
  // (which keeps its caches from render to render). Null outside a render.
  LumoGlobalLightManager *getGlobalLightManager() const;
  // The scene over the plug-in manager of init (lumo/scene.h), with its
  // command queue; null before init is given a manager. getInterface
  // answers EXT_LUMO_SCENE and EXT_COMMAND_QUEUE with them.
  LumoScene *getScene();
  PluginInterface *getInterface(InterfaceID id) override;
  // The task exchange: tasks stay registered until endSequence.
  int registerDistributedTask(DRTask *task) override;
  int getRenderData(uint64_t nodeId, int taskId, int32_t dataIndex, int32_t reserved, int32_t colorWord,
                    void **block, int64_t *size) override;
  int setRenderData(uint64_t nodeId, int taskId, int64_t count, int32_t batchIndex, const void *data,
                    int64_t size) override;
  // 0 outside a frame.
  int rayserverEnd() override;
  int rayserverStart() override;

  // ---- Shading operations a host overrides (render threads, concurrently).
  // From ShadingCore: rayMiss (the answer of a ray beyond the depth limit),
  // environment (the colour of a ray that leaves the scene: an override of
  // the ray's thread, else the background map's slot for the ray's kind;
  // stores the Background channel for rays that are not GI rays) and
  // traceRay (closest hit, shading, transparency, environment on a miss).
  // Default channel values of a camera ray's hit: the shading normal, and
  // the Z-depth (minus the hit distance along the ray) under channel 117.
  virtual void setDefaultRenderChannels(LumoContext &rc);
  // Nothing here (atmospheric channels are not rendered).
  virtual void setDefaultAtmosphericChannels(LumoContext &rc);

  // ---- Render and frame notifications a host overrides (control thread;
  // the base keeps the core's own bookkeeping, so overrides call it first)
  virtual void renderBegin();
  virtual void renderEnd();
  virtual void frameBegin();
  virtual void frameEnd();
  // The frame's geometry: compiled after the plug-ins' frame set-up, cleared
  // after their frameEnd (control thread).
  virtual void compileGeometry();
  virtual void clearGeometry();

  // ---- The render
  // Readies the renderer for the plug-ins of the manager (not owned): adds
  // the core's built-in plug-in types to it when they are missing. 1.
  virtual int init(PluginManager *pluginManager);
  // The progress callback and image output of the next renders (when set,
  // they replace the sequence data's).
  void setProgressCallback(ProgressCallback *progress) { progress_ = progress; }
  void setImageOutput(RegionDoneCallback *output) { output_ = output; }
  // Renders for a peer (a render node's server sets it for the sequences of
  // its sessions): no file that the received settings name is written. The
  // GI caches' auto-saves are switched off once the settings plug-ins of
  // beginSequence have run.
  void setServingPeer(bool on) { servingPeer_ = on; }
  // While a node's server runs the tasks of a client's frame, the exchange
  // calls of this machine's threads go to it (null: the local exchange).
  void setTaskRemote(DRTaskRemote *remote) { taskRemote_.store(remote); }
  bool isServingPeer() const { return servingPeer_; }
  // The GI caches of a frame shared with render nodes (control thread).
  // The host of a distributed render: true while nodes may take part in the
  // frame; an engine then offers the cache its prepass computed (its file
  // form), which every node gets before its first bucket of the frame.
  bool sharesFrameCaches() const;
  void offerFrameCache(int kind, std::vector<uint8_t> bytes);
  // A node: the host's cache of engine `kind` for the frame it renders
  // (null: none, the engine computes its own); the server sets them for
  // each frame.
  const std::vector<uint8_t> *hostFrameCache(int kind) const;
  void setHostFrameCaches(std::vector<std::pair<int, std::vector<uint8_t>>> caches) {
    hostCaches_ = std::move(caches);
  }
  // A pass of a GI prepass shared with the render nodes (the irradiance
  // map's): the pass's prepass image has `rows` rows; the nodes compute
  // bands of them against `map` (the passes before, as sample records) while
  // this machine's threads take bands with nextPrepassRows. False when no
  // node takes part (the pass is computed here alone). Control thread.
  bool beginSharedPrepass(int kind, int rate, int rows, std::vector<uint8_t> map);
  // A render thread's next band [y0, y1) of the shared pass; false when
  // none is left (nodes hold none) or the render is aborted.
  bool nextPrepassRows(int &y0, int &y1);
  // Ends the shared pass: the rows the nodes computed (`fromNode[y]` set,
  // `rows[y]` their sample records in the order computed). Control thread.
  void endSharedPrepass(std::vector<std::vector<uint8_t>> &rows, std::vector<char> &fromNode);
  // A node: rows of a pass of the client's prepass to compute in place of a
  // frame's image (renderImage then runs the prepasses and renders no
  // image); the engine of `kind` fills `rows` (one entry per row of [y0,
  // y1), its sample records). `map` is the map of the passes before,
  // `mapSerial` changes whenever it does.
  struct PrepassWork {
    int kind = 0, rate = 0, y0 = 0, y1 = 0;
    const std::vector<uint8_t> *map = nullptr;
    uint64_t mapSerial = 0;
    std::vector<std::vector<uint8_t>> rows;
    bool done = false;  // the engine computed the rows
  };
  void setPrepassWork(PrepassWork *work) { prepassWork_ = work; }
  PrepassWork *prepassWork() const { return servingPeer_ ? prepassWork_ : nullptr; }
  // 1 on success; 0 when the render failed or was aborted (the progress
  // callback has the reason).
  virtual int beginSequence(LumoSequenceData *sequenceData);
  virtual int beginFrame(LumoFrameData *frameData);
  virtual int renderImage();
  virtual int endFrame();
  virtual int endSequence();

  // ---- Distributed rendering (lumo/distributed.h). A sequence whose data
  // names the client registered with initClient and holds a non-empty host
  // table is shared with those render nodes.
  // Render node `host` (its index in the sequence data's host table) failed:
  // its buckets are rendered elsewhere. The core has written a warning naming
  // the node and marked its record failed; called on the core's
  // distributed-rendering thread. Nothing here.
  virtual void hostFailed(int host);
  // The dotted IPv4 address of host `host` of the current sequence's table,
  // cut to size - 1 characters and terminated; 1, or 0 without such a host.
  virtual int getHostIP(int host, char *buffer, int size);
  // The system's name of that host's address (the dotted address when it has
  // none); 1, or 0 without such a host. May wait for the name service.
  virtual int getHostName(int host, char *buffer, int size);

  // ---- Image function: one camera sample through the camera sampler, the
  // installed camera or the built-in one.
  int sampleImage(ImageSample &sample, SampleValue &value) override;

  // ---- State queries (for hosts and tests)
  // Non-zero once a plug-in call threw or the render was aborted, until the
  // next beginSequence.
  int hasFailed() const { return failed_.load(std::memory_order_acquire); }
  int isAbortRequested();
  // Samples taken by the last renderImage (every image pass of the frame).
  int64_t getLastSampleCount() const { return lastSamples_; }
  // How often init was called: a render node's server sees from it whether
  // the host readied the renderer for a scene it received.
  int getInitCount() const { return initCount_; }
  // The image area of the current frame.
  int getImageWidth() const { return imageWidth_; }
  int getImageHeight() const { return imageHeight_; }
  // The listener told before each bucket (null: none). Set on the control
  // thread while no render thread runs; beginSequence clears it.
  void setBucketListener(BucketListener *listener) { bucketListener_ = listener; }
  BucketListener *getBucketListener() const { return bucketListener_; }
  // Takes the manager's plug-ins again as the sequence's plug-ins, after
  // plug-ins were created or deleted while the sequence runs (the geometry
  // compilation, the frame and the sequence ends walk that list). The
  // caller makes sure that no render thread works meanwhile.
  void refreshPlugins() { collectPlugins(); }
  // The lights of the sequence's plug-ins, in plug-in order (what the core's
  // direct light manager collects).
  std::vector<LightInterface *> sceneLights() const;
  // Runs `fn` guarded: an exception becomes setException(module, text) and
  // marks the render failed. Answers false when it threw.
  template <typename F>
  bool guarded(int module, const char *what, F &&fn);

 protected:
  // Reports an exception of a plug-in call and marks the render failed.
  void reportException(int module, const char *what, const char *description);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;

  void collectPlugins();
  void setupFrameImage();
  int renderBuckets();

  PluginManager *pluginManager_ = nullptr;
  LumoSequenceData *sequenceData_ = nullptr;
  LumoFrameData *frameData_ = nullptr;
  ProgressCallback *progress_ = nullptr;
  RegionDoneCallback *output_ = nullptr;
  int numThreads_ = 0;
  std::atomic<int> failed_{0};
  int64_t lastSamples_ = 0;
  int imageWidth_ = 0, imageHeight_ = 0;
  IrradianceMap *irradianceMap_ = nullptr;
  int prepassRate_ = kNoPrepass;
  int initCount_ = 0;
  BucketListener *bucketListener_ = nullptr;
  bool servingPeer_ = false;
  std::vector<std::pair<int, std::vector<uint8_t>>> hostCaches_;
  PrepassWork *prepassWork_ = nullptr;
  std::atomic<DRTaskRemote *> taskRemote_{nullptr};
};

// Describes an exception caught by a guard into `buffer`.
void describeCurrentException(char *buffer, int size);

template <typename F>
bool LumoPluginRenderer::guarded(int module, const char *what, F &&fn) {
  try {
    fn();
    return true;
  } catch (...) {
    char text[512];
    describeCurrentException(text, int(sizeof text));
    reportException(module, what, text);
    return false;
  }
}

}  // namespace LmUtils
