/*
 * Accumulates the render threads' sample results into per-pixel sums and shows their mean, either
 * as bytes for a window or through the frame buffer's output. setupFrame builds the arrays and
 * starts threadProc, which asks for redraws and carries out requested restarts until stopRefresh
 * ends it. Blocks go out through fillBlockHeader, stamped with an epoch and a sample range, and
 * their results come back through mergeSamples, which uses the epoch to keep samples from before
 * and after a restart apart. Where both locks are needed, lock is taken before headerLock_; the
 * reverse order could deadlock.
 */
#include "rtengine/imagebuffer.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <new>
#include <thread>

#include "lumo/framebuffer.h"
#include "lumo/regionoutput.h"
#include "rtengine/rtrenderer.h"

namespace LmUtils {

SharedVector viewEye;
SharedVector viewTarget;
SharedVector viewUp;
std::atomic<float> viewFov{0.7853982f};
std::atomic<float> displayExposure{1.0f};
// Milliseconds slept at the start of each refresh turn, so a stop request can wait this long
// before the loop sees it.
std::atomic<int> refreshInterval{100};
std::atomic<int> coarsePreview{1};

namespace {

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

// Near zero the result follows e, and it reaches 1 at e = 4/3: 4/3 * 1.75 / (7/3) = 1. Brighter
// values go above 1 and are clipped by rtDisplayByte.
float rtDisplayCurve(float v, float exposure) {
  const float e = exposure * v;
  return e * (1.0f + 0.5625f * e) / (1.0f + e);
}

// Scaling by 256 gives the byte values equal shares of 0..1: 0.5 gives 128, and 255/256 upwards
// gives 255. The range tests precede the cast because converting an out-of-range float to uint8_t
// is undefined.
uint8_t rtDisplayByte(float c) {
  const float v = 256.0f * c;
  if (!(v < 255.0f)) return 255;  // also a value that is not a number
  if (v < 0.0f) return 0;
  return uint8_t(std::floor(v));
}

RTImageBuffer::RTImageBuffer() : lock(true), rateTick_(tickCount()) {}

RTImageBuffer::~RTImageBuffer() {
  // The refresh procedure must not outlive the image.
  stopRefresh();
}

// The count wraps after 2^32 ms, about 49.7 days; differences taken in uint32_t stay right across
// one wrap.
uint32_t RTImageBuffer::tickCount() {
  using namespace std::chrono;
  return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void RTImageBuffer::setupCamera(PacketPinholeCamera &camera, const Vector &eye, const Vector &target,
                                const Vector &up) const {
  camera.setup(width_, height_, viewFov.load(), eye, target, up);
}

bool RTImageBuffer::setupFrame(int width, int height, RTImageView *view, ThreadManager *runner, RTRenderer *renderer,
                               std::string *error) {
  // A refresh loop of the last frame that was not stopped ends first: one
  // loop at a time reads the arrays.
  stopRefresh();
  std::string why;
  {
    CriticalSectionLock guard(lock);
    if (!makePixelOrder(width, height, pixelOrder_, &why)) {
      if (error) *error = "the image cannot be set up: " + why;
      pixelOrder_.clear();
      width_ = height_ = 0;
      return false;
    }
    std::printf("Number of visible points: %i\n", int(pixelOrder_.size()));
    CriticalSectionLock header(headerLock_);
    renderer_ = renderer;
    view_ = view;
    // Swapping with an empty vector gives the memory back, which clear() would not, so the old
    // frame's arrays are gone before the new ones are allocated.
    std::vector<uint8_t>().swap(displayImage_);
    std::vector<uint8_t>().swap(previewImage_);
    std::vector<PixelAccumulator>().swap(accumulators_);
    width_ = width;
    height_ = height;
  }
  // stopRefresh left this flag set; a new loop would end at once if it stayed so.
  stopRequested_.store(0);

  // A render node keeps only the size, the order and the camera for its
  // render threads.
  if (renderer && renderer->renderNode) {
    stopRequested_.store(1);
    while (refreshRunning_.load()) sleepMs(100);
    setupCamera(camera_, viewEye.load(), viewTarget.load(), viewUp.load());
    return true;
  }

  const size_t pixels = size_t(width) * size_t(height);
  try {
    CriticalSectionLock guard(lock);
    accumulators_.assign(pixels, PixelAccumulator());
    if (view) {
      displayImage_.assign(pixels * 3, 0);
      previewImage_.assign(pixels * 3, 0);
    }
  } catch (const std::bad_alloc &) {
    CriticalSectionLock guard(lock);
    std::vector<PixelAccumulator>().swap(accumulators_);
    std::vector<uint8_t>().swap(displayImage_);
    std::vector<uint8_t>().swap(previewImage_);
    if (error) *error = "not enough memory for an image of " + std::to_string(width) + " x " + std::to_string(height);
    return false;
  }
  resetEpochCounters();
  {
    CriticalSectionLock guard(lock);
    setupCamera(camera_, viewEye.load(), viewTarget.load(), viewUp.load());
  }

  // Without a window the image goes to the core's frame buffer, which
  // learns the image size first.
  if (!view && renderer) {
    if (LumoLmFB *fb = renderer->getFrameBuffer()) {
      if (RegionDoneCallback *out = fb->getOutput(1)) {
        ImageOutputInfo info;
        info.width = width;
        info.height = height;
        info.regionWidth = width;
        info.regionHeight = height;
        out->imageBegin(&info);
        // Published only after imageBegin, so that mergeSamples cannot send pixels to an output
        // that has not been told its size.
        CriticalSectionLock guard(lock);
        output_ = out;
        outputOwner_ = fb;
      }
    }
  }

  // The loop counts as running from here, so that a stop that comes before
  // the runner has started it still waits for it.
  refreshRunning_.store(1);
  if (!runner || !runner->run(this, 0)) {
    // No loop will clear the flag now, and stopRefresh would wait for it forever.
    refreshRunning_.store(0);
    releaseOutput();
    if (error) *error = "the image's refresh thread could not be started";
    return false;
  }
  return true;
}

void RTImageBuffer::threadProc() {
  refreshRunning_.store(1);
  while (!stopRequested_.load()) {
    sleepMs(refreshInterval.load());
    RTImageView *view;
    RegionDoneCallback *out;
    {
      // The pointers are copied under the lock but used outside it, so a redraw does not hold up
      // mergeSamples. They stay set during the call because stopRefresh clears them only after the
      // loop has ended.
      CriticalSectionLock guard(lock);
      view = view_;
      out = output_;
    }
    if (view)
      view->invalidate();
    else if (out)
      out->refreshRect(0, 0, width_ - 1, height_ - 1);

    CriticalSectionLock guard(lock);
    if (restartRequested_.load()) {
      // With both locks held, a block header gets either the old epoch with its old start or the
      // new pair, never a mixture.
      CriticalSectionLock header(headerLock_);
      epochSamples_.store(0);
      epochStart_ = nextSample_;
      camera_.setView(viewEye.load(), viewTarget.load(), viewUp.load());
      epoch_.fetch_add(1);
      restartRequested_.store(0);
    }
  }
  refreshRunning_.store(0);
}

// Detaches the output under the lock, so that merging stops drawing to it, then ends it outside
// the lock. A second call finds null and does nothing.
void RTImageBuffer::releaseOutput() {
  RegionDoneCallback *out;
  LumoLmFB *fb;
  {
    CriticalSectionLock guard(lock);
    out = output_;
    fb = static_cast<LumoLmFB *>(outputOwner_);
    output_ = nullptr;
    outputOwner_ = nullptr;
  }
  if (out) {
    out->imageEnd(0);
    if (fb) fb->releaseOutput(out);
  }
}

// Waits for the loop to finish, polling every 100 ms. Calling it from the refresh thread, or with
// lock held while the loop runs, would wait forever, since the loop needs the lock to complete its
// turn.
void RTImageBuffer::stopRefresh() {
  stopRequested_.store(1);
  while (refreshRunning_.load()) sleepMs(100);
  releaseOutput();
  CriticalSectionLock guard(lock);
  view_ = nullptr;
}

void RTImageBuffer::setCameraTransform(const Transform &tm) {
  const Vector eye = tm.offs;
  // The view looks along the negative third axis: an offset of (0,0,5) with m[2] = (0,0,1) gives
  // the target (0,0,4).
  const Vector target = tm.offs - tm.m[2];
  const Vector up = tm.m[1];
  viewEye.store(eye);
  viewTarget.store(target);
  viewUp.store(up);
  CriticalSectionLock guard(lock);
  camera_.setView(eye, target, up);
}

void RTImageBuffer::fillBlockHeader(PacketImageTaskParams *params, int count) {
  if (!params) return;
  // Taking only headerLock_ lets blocks be handed out while mergeSamples holds lock.
  CriticalSectionLock guard(headerLock_);
  const Vector eye = viewEye.load(), target = viewTarget.load(), up = viewUp.load();
  params->eye[0] = eye.x, params->eye[1] = eye.y, params->eye[2] = eye.z;
  params->target[0] = target.x, params->target[1] = target.y, params->target[2] = target.z;
  params->up[0] = up.x, params->up[1] = up.y, params->up[2] = up.z;
  params->epoch = epoch_.load();
  params->firstSample = nextSample_;
  params->sampleCount = count;
  params->epochStart = epochStart_;
  if (renderer_) {
    params->maxBounces = renderer_->maxBounces.load();
    params->samplesPerPass = renderer_->samplesPerPass.load();
    params->giEnabled = renderer_->giEnabled.load();
    params->fixedPixelSequence = renderer_->fixedPixelSequence.load();
  } else {
    params->maxBounces = 5;
    params->samplesPerPass = 1;
    params->giEnabled = 1;
    params->fixedPixelSequence = 0;
  }
  // Advancing under the lock gives each block its own range: with nextSample_ at 1000, a count of
  // 256 covers 1000 to 1255 and the next block starts at 1256.
  nextSample_ += uint32_t(count);
}

void RTImageBuffer::mergeSamples(const SampleResult *results, int count, int epoch) {
  if (!results || count <= 0) return;
  CriticalSectionLock guard(lock);
  if (accumulators_.empty()) return;  // no frame, or a render node
  const float exposure = displayExposure.load();
  uint8_t *display = displayImage_.empty() ? nullptr : displayImage_.data();
  RegionDoneCallback *out = display ? nullptr : output_;
  for (int i = 0; i < count; ++i) {
    const SampleResult &r = results[i];
    if (r.x >= width_ || r.y >= height_) continue;
    const size_t index = size_t(r.y) * size_t(width_) + r.x;
    PixelAccumulator &a = accumulators_[index];
    // A newer epoch restarts the pixel, the same one adds to it, and an older one changes nothing.
    // With a sum of 2.0 over 4 samples at epoch 3, a result of 1.0 gives 3.0 over 5 for epoch 3,
    // but 1.0 over 1 for epoch 4.
    if (epoch > a.epoch) {
      a.epoch = epoch;
      a.sumRed = r.r, a.sumGreen = r.g, a.sumBlue = r.b;
      a.sampleCount = 1;
    } else if (epoch == a.epoch) {
      a.sumRed += r.r, a.sumGreen += r.g, a.sumBlue += r.b;
      a.sampleCount += 1;
    }
    const double k = a.sampleCount ? 1.0 / a.sampleCount : 0.0;
    const Color shown(rtDisplayCurve(float(a.sumRed * k), exposure), rtDisplayCurve(float(a.sumGreen * k), exposure),
                      rtDisplayCurve(float(a.sumBlue * k), exposure));
    if (display) {
      uint8_t *p = display + 3 * index;
      p[0] = rtDisplayByte(shown.r);
      p[1] = rtDisplayByte(shown.g);
      p[2] = rtDisplayByte(shown.b);
    } else if (out) {
      out->fillRect(shown, 0, r.x, r.y, r.x + 1, r.y + 1);
    }
  }
  epochSamples_.store(epochSamples_.load(std::memory_order_relaxed) + count);
  rateSamples_ += uint32_t(count);
  // The rate is renewed once enough results have gathered: 300000 results over 150 ms give 300000
  // / 0.15, or 2 million a second.
  if (rateSamples_ > kRateWindow) {
    const uint32_t now = tickCount();
    // Within one tick the time counts as one millisecond.
    const uint32_t elapsed = now - rateTick_ ? now - rateTick_ : 1;
    pathsPerSecond_.store(float(rateSamples_) / (float(elapsed) * 0.001f));
    rateSamples_ = 0;
    rateTick_ = now;
  }
}

int RTImageBuffer::getEpochSampleCount() { return epochSamples_.load(); }

void RTImageBuffer::resetEpochCounters() {
  CriticalSectionLock guard(lock);
  CriticalSectionLock header(headerLock_);
  epochSamples_.store(0);
  epochStart_ = nextSample_;
}

void RTImageBuffer::copyCamera(PacketPinholeCamera &out) {
  CriticalSectionLock guard(lock);
  out = camera_;
}

// Takes the view from the block's header, not the shared view, so a camera move after the header
// was filled does not affect the block. Image size and field of view are still the current ones.
void RTImageBuffer::setupBlockCamera(const PacketImageTaskParams &params, PacketPinholeCamera &out) const {
  setupCamera(out, Vector(params.eye[0], params.eye[1], params.eye[2]),
              Vector(params.target[0], params.target[1], params.target[2]),
              Vector(params.up[0], params.up[1], params.up[2]));
}

bool RTImageBuffer::setupRayGenerator(PrimaryRayGenerator &generator, PacketPinholeCamera *camera,
                                      std::string *error) const {
  if (!generator.setImage(width_, height_, pixelOrder_, error)) return false;
  generator.setCamera(camera, viewFov.load());
  return true;
}

}  // namespace LmUtils
