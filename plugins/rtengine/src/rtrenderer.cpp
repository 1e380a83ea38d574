#include "rtengine/rtrenderer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "lumo/framedata.h"
#include "lumo/guihandler.h"
#include "lumo/progress.h"
#include "lumo/renderer.h"
#include "lumo/sequencedata.h"
#include "rtengine/rtray.h"
#include "rtengine/rtrayserver.h"
#include "rtengine/samplingtables.h"
#include "sdk/pluginids.h"
#include "sdk/sysinfo.h"

namespace LmUtils {

// ---------------------------------------------------------------------------
// The render data

void RTRendererData::activate(LumoRenderer *) { active.store(1); }

void RTRendererData::deactivate(LumoRenderer *) { active.store(0); }

int RTRendererData::produceBlock(uint64_t nodeId, int32_t, int32_t, int32_t, void **block, int64_t *size) {
  if (block) *block = nullptr;
  if (size) *size = 0;
  if (!block || !size) return kFailed;
  CriticalSectionLock guard(lock);
  if (!active.load()) return kNoDataYet;
  auto *bytes = static_cast<unsigned char *>(std::malloc(WorkBlock::kHeaderSize));
  if (!bytes) return kFailed;
  PacketImageTaskParams params;
  // This machine's own threads ask for nothing while its rendering is off;
  // such a block gets an empty header.
  if (!(localRenderingOff.load() && nodeId == 0)) {
    const int packets = owner ? owner->packetsPerBlock.load() : 128;
    image.fillBlockHeader(&params, 64 * packets);
  }
  encodeTaskParams(params, bytes);
  *block = bytes;
  *size = int64_t(WorkBlock::kHeaderSize);
  return kDone;
}

int RTRendererData::consumeResults(uint64_t, int64_t count, int32_t epoch, const void *results, int64_t size) {
  if (!active.load()) return kResultsDropped;
  if (count < 0 || !results || size < count * int64_t(WorkBlock::kResultSize)) return kFailed;
  // The records are packed little-endian, as SampleResult lies in memory
  // here; merged in batches that fit the merge's count.
  static_assert(sizeof(SampleResult) == WorkBlock::kResultSize, "results are 16 bytes");
  const auto *records = static_cast<const SampleResult *>(results);
  constexpr int64_t kBatch = 1 << 30;
  for (int64_t done = 0; done < count; done += kBatch)
    image.mergeSamples(records + done, int(count - done < kBatch ? count - done : kBatch), epoch);
  return kDone;
}

// ---------------------------------------------------------------------------
// The frame driver

RTRenderer::RTRenderer() : statsLock(true), start_(std::chrono::steady_clock::now()) {
  data = new RTRendererData(this);
}

RTRenderer::~RTRenderer() { delete data; }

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

int RTRenderer::applyChanges(const void *, int64_t) { return 0; }

int RTRenderer::renderFrame(LumoRenderer *renderer) {
  if (!renderer) return 0;
  LumoSequenceData *sd = renderer->getSequenceData();
  LumoFrameData *fd = renderer->getFrameData();
  if (!sd || !fd) return 0;

  // The view of the frame's camera (it looks down its minus third axis).
  const Transform &tm = fd->camTransform;
  viewEye.store(tm.offs);
  viewTarget.store(tm.offs - tm.m[2] * fd->targetDistance);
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

  if (!sd->renderNode && separateWindow) {
    // The engine's own window needs the GUI thread; without it the image
    // goes to the core's frame buffer.
    const char *why = lumoGetGUIHandler() ? "the RTEngine window is not available in this build"
                                          : "no window can be opened (no GUI)";
    if (progress) {
      const std::string text = std::string("RTEngine: ") + why + "; the image goes to the frame buffer\n";
      progress->warning(text.c_str());
    }
    sd->showFrameBuffer = 1;
  }

  buildSamplingTables();
  if (runner) runner->hint(1);
  std::string error;
  if (!data->image.setupFrame(width, height, nullptr, runner, this, &error)) {
    if (progress) progress->logError("RTEngine: %s\n", error.c_str());
    return false;
  }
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
      if (progress) progress->logError("RTEngine: no memory for the render threads' traversal stacks\n");
      return false;
    }
  }
  if (progress) progress->info("Running RTEngine\n");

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
  data->image.stopRefresh();

  const bool aborted = progress && progress->isAborted();
  if (progress) {
    const std::string text = std::string("Closing RTEngine") + (aborted ? " (cancelled)" : "") + "\n";
    progress->info(text.c_str());
  }
  return true;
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
  } else if (status == DRTask::kDone && block && size > kNoChanges) {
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
