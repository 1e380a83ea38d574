// The preview renderer, its progress callback and the stop of a preview.
#include "core/preview/genericrenderer.h"

#include <thread>

#include "lumo/environment.h"
#include "sdk/sysinfo.h"

namespace TavLumoCore {

// ---------------------------------------------------------------------------
// GenericRenderProgressCallback

void GenericRenderProgressCallback::printf(int, int, const char *, ...) {}

// Takes the same mutex as setDone, so the flag can be polled from a thread other than the one that
// renders.
int GenericRenderProgressCallback::isDone() {
  std::lock_guard<std::mutex> guard(lock);
  return done;
}

void GenericRenderProgressCallback::setDone(int value) {
  {
    // The lock ends before the notification, so a woken waiter does not run straight into a mutex
    // that is still held.
    std::lock_guard<std::mutex> guard(lock);
    done = value;
  }
  // Waiters wait for a value other than 0, so clearing the flag wakes nobody.
  if (value) doneChanged.notify_all();
}

bool GenericRenderProgressCallback::waitDone(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> guard(lock);
  // The predicate is tested before sleeping and after each wake-up: a flag set before the call
  // returns true at once, and a spurious wake-up does not end the wait.
  return doneChanged.wait_for(guard, timeout, [this] { return done != 0; });
}

PreviewStop stopAndWait(GenericRenderProgressCallback *progress, std::chrono::milliseconds timeout) {
  if (!progress || progress->isDone()) return PreviewStop::NotRunning;
  // The abort request has to come before the wait, as it is what makes a running render end early.
  progress->setAborted(1);
  if (!progress->waitDone(timeout)) {
    debugPrintf("[stopAndWait] - the preview render did not stop within %lld ms\n",
                static_cast<long long>(timeout.count()));
    return PreviewStop::TimedOut;
  }
  // renderPreview sets the done flag before it returns, so the render thread may still be on its
  // way out when the wait ends; the pause gives it time to leave.
  std::this_thread::sleep_for(kPreviewStopSettle);
  return PreviewStop::Stopped;
}

// ---------------------------------------------------------------------------
// GenericRenderer

GenericRenderer::GenericRenderer(AllOptions *options) : LumoPlugman(options), LmUtils::LumoPluginRenderer() {}

GenericRenderer::~GenericRenderer() {
  // The region callback holds its own share of the image, so the image can live on until
  // regionDone is released as well.
  progress.reset();
  image.reset();
  regionDone.reset();
}

void GenericRenderer::fillParams(LmUtils::LumoParams &) {}

void GenericRenderer::fillSequenceData(OrvSequenceData &data) {
  fillParams(data.params);
  // The callback gets the image before the sequence data points to the callback, because each
  // region it makes copies the image pointer it holds at that moment.
  if (regionDone) regionDone->setImage(image);
  // These are borrowed raw pointers: the renderer's shared pointers must keep both callbacks alive
  // for as long as the sequence data is in use.
  data.imageOutput = regionDone.get();
  data.progress = progress.get();
  data.hostTable = nullptr;
}

void GenericRenderer::fillFrameData(OrvaneFrameData &) {}

void GenericRenderer::setOutput(const std::shared_ptr<GenericOutputImage> &outputImage,
                                const std::shared_ptr<GenericRegionDoneCallback> &outputRegionDone,
                                const std::shared_ptr<GenericRenderProgressCallback> &outputProgress) {
  // Without an image the earlier output stays bound and the flags are not touched.
  if (!outputImage) return;
  image = outputImage;
  regionDone = outputRegionDone;
  progress = outputProgress;
  if (progress) {
    // A callback that has served before still carries its old flags. With done left at 1,
    // stopAndWait would answer NotRunning for a preview that is running.
    progress->setDone(0);
    progress->setAborted(0);
  }
  if (!regionDone) regionDone = std::make_shared<GenericRegionDoneCallback>();
  // Comes after the members are settled, default region callback included, since raw pointers to
  // them are copied here.
  fillSequenceData(sequenceData);
  fillFrameData(frameData);
}

LmUtils::EnvironmentOverrideStack *GenericRenderer::overrideStacks() {
  LmUtils::LumoSequenceData *data = getSequenceData();
  if (!data) return nullptr;
  PluginInterface *found = data->getInterface(EXT_ENVIRONMENT_OVERRIDABLE);
  // The static_cast below checks nothing, so the interface is asked for its own ID first.
  if (!found || !sameInterfaceID(found->getInterfaceID(), EXT_ENVIRONMENT_OVERRIDABLE)) return nullptr;
  return static_cast<LmUtils::EnvironmentOverrideStack *>(found);
}

void GenericRenderer::renderBegin() {
  // The override stacks are told before the base class, here and in the three methods that follow;
  // without stacks just the base class runs.
  if (LmUtils::EnvironmentOverrideStack *stacks = overrideStacks()) stacks->renderBegin(this);
  LmUtils::LumoPluginRenderer::renderBegin();
}

void GenericRenderer::renderEnd() {
  if (LmUtils::EnvironmentOverrideStack *stacks = overrideStacks()) stacks->renderEnd(this);
  LmUtils::LumoPluginRenderer::renderEnd();
}

void GenericRenderer::frameBegin() {
  if (LmUtils::EnvironmentOverrideStack *stacks = overrideStacks()) stacks->frameBegin(this);
  LmUtils::LumoPluginRenderer::frameBegin();
}

void GenericRenderer::frameEnd() {
  if (LmUtils::EnvironmentOverrideStack *stacks = overrideStacks()) stacks->frameEnd(this);
  LmUtils::LumoPluginRenderer::frameEnd();
}

void GenericRenderer::environment(LmUtils::LumoContext &rc) {
  // The shading engine holds the sequence data's override stacks and
  // environment slots for the render: the same lookup as the core's, without
  // the Background channel.
  const LmUtils::Color c = engine().computeEnvironment(rc);
  rc.result.setInvisible();
  // Written after setInvisible, so the computed colour is what the context ends up with.
  rc.result.color = c;
}

int GenericRenderer::sampleImage(LmUtils::ImageSample &sample, LmUtils::SampleValue &value) {
  const int taken = LmUtils::LumoPluginRenderer::sampleImage(sample, value);
  // GenericOutputRegion::writePixel reads the colour alone, so the background is folded into it
  // and then cleared to avoid counting it twice: colour 0.2 with background 0.5 becomes 0.7 and 0.
  value.color += value.background;
  value.background = LmUtils::Color(0.0f);
  return taken;
}

int GenericRenderer::renderPreview() {
  const int ok = renderSequence();
  // renderSequence turns exceptions into 0, so this line is reached after a failed render too and
  // a thread in waitDone is released.
  if (progress) progress->setDone(1);
  return ok;
}

int GenericRenderer::renderSequence() {
  int ok = 0;
  try {
    init(getPluginManager());
    ok = beginSequence(&sequenceData);
    // The results are joined bit by bit: once one step gives 0, ok stays 0 whatever the later
    // steps return.
    if (ok) ok &= beginFrame(&frameData);
    if (ok) ok &= renderImage();
    // The end operations run after a failed begin too: the core ends what
    // it began.
    ok &= endFrame();
    ok &= endSequence();
    clear();
  } catch (...) {
    ok = 0;
  }
  return ok;
}

}  // namespace TavLumoCore
