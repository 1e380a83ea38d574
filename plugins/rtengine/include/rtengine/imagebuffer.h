// The engine's progressive image: it hands out sample indices in work
// blocks, merges the colours that come back into running per-pixel means,
// shows the image (in the engine's window or in the core's frame buffer) and
// starts a new accumulation epoch whenever the view or the scene changes.
// It also keeps what turns a sample index into a primary ray: the pixel
// order and the camera.
//
// Threads: the render entry (setupFrame, stopRefresh), the refresh thread
// (threadProc, started through the core's thread runner), the render
// threads (fillBlockHeader and mergeSamples through the render data, the
// camera copies) and the window. `lock` guards the accumulators, the display
// images, the counters and the restart step.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "lumo/threads.h"
#include "lumo/types.h"
#include "rtengine/pixelorder.h"
#include "rtengine/primaryrays.h"
#include "sdk/critsec.h"
#include "sdk/pinholecamera.h"
#include "sdk/workblock.h"

namespace LmUtils {

class RegionDoneCallback;
class RTRenderer;

// A vector that one thread writes while others read it (the view values):
// each component is read and written whole.
class SharedVector {
 public:
  SharedVector() = default;
  SharedVector(const SharedVector &) = delete;
  SharedVector &operator=(const SharedVector &) = delete;
  Vector load() const {
    return Vector(v_[0].load(std::memory_order_relaxed), v_[1].load(std::memory_order_relaxed),
                  v_[2].load(std::memory_order_relaxed));
  }
  void store(const Vector &v) {
    v_[0].store(v.x, std::memory_order_relaxed);
    v_[1].store(v.y, std::memory_order_relaxed);
    v_[2].store(v.z, std::memory_order_relaxed);
  }

 private:
  std::atomic<float> v_[3] = {{0.0f}, {0.0f}, {0.0f}};
};

// The engine's current view, shared by the render entry, the scene-change
// processing, the window's navigation and the image.
extern SharedVector viewEye;
extern SharedVector viewTarget;
extern SharedVector viewUp;
extern std::atomic<float> viewFov;          // horizontal field of view, radians
extern std::atomic<float> displayExposure;  // multiplier of the display curve; 1
extern std::atomic<int> refreshInterval;    // pause of the refresh loop, ms; 100
extern std::atomic<int> coarsePreview;      // the window may paint its coarse preview; 1

// What the image shows its pixels in when the engine has a window of its own
// (the engine window implements it): the image writes the display bytes and
// asks for a repaint every refresh interval.
class RTImageView {
 public:
  virtual ~RTImageView() = default;
  // Repaint the whole image from the display bytes (the refresh thread).
  virtual void invalidate() = 0;
};

// The running sums of one pixel in one epoch.
struct PixelAccumulator {
  double sumRed = 0, sumGreen = 0, sumBlue = 0;
  int sampleCount = 0;
  int epoch = -1;  // -1: no sample yet
};

// The display curve: e (1 + 0.5625 e) / (1 + e) with e = exposure x v (white
// point 4/3), and its byte (floor(256 c) clamped to 0..255; a value that is
// not a number shows as 255).
float rtDisplayCurve(float v, float exposure);
uint8_t rtDisplayByte(float c);

class RTImageBuffer : public ThreadProcedure {
 public:
  // Sample results of more than this many since the last measurement
  // update the rate.
  static constexpr uint32_t kRateWindow = 200000;

  RTImageBuffer();
  ~RTImageBuffer() override;
  RTImageBuffer(const RTImageBuffer &) = delete;
  RTImageBuffer &operator=(const RTImageBuffer &) = delete;

  // Prepares the image for a frame and starts the refresh thread on the
  // runner (in render-node mode only the size, the pixel order and the
  // camera are prepared and no thread runs). False with a message in
  // `error` when the image cannot be set up (a side below 1 or over 16384,
  // memory); nothing runs then.
  bool setupFrame(int width, int height, RTImageView *view, ThreadManager *runner, RTRenderer *renderer,
                  std::string *error);
  // The refresh loop.
  void threadProc() override;
  // Ends the refresh loop, waits for it and forgets the view and the frame
  // buffer.
  void stopRefresh();
  // A new epoch begins at the next refresh. No lock.
  void requestRestart() { restartRequested_.store(1); }
  // Sets the view from a camera transform (the eye at the offset, looking
  // along minus the third axis, up along the second) and applies it to the
  // camera at once. The caller requests a restart afterwards.
  void setCameraTransform(const Transform &tm);

  // Reserves `count` sample indices and describes them in the block header.
  // Takes only the header lock, not `lock`: a thread asking for its next
  // block never waits for another thread's merge.
  void fillBlockHeader(PacketImageTaskParams *params, int count);
  // Merges a batch of results of epoch `epoch`.
  void mergeSamples(const SampleResult *results, int count, int epoch);

  // The samples merged in the current epoch (no lock).
  int getEpochSampleCount();
  void resetEpochCounters();

  // The camera of the current view (copied under the lock), and a camera
  // set up for a block's own view (a render node's threads, one camera
  // each).
  void copyCamera(PacketPinholeCamera &out);
  void setupBlockCamera(const PacketImageTaskParams &params, PacketPinholeCamera &out) const;

  // A render thread's primary rays: the image's size and pixel order, and
  // the thread's own camera (which the thread sets for each block: a copy of
  // the image's camera, or a render node's set-up from the block's view).
  // False with a message before a frame was set up.
  bool setupRayGenerator(PrimaryRayGenerator &generator, PacketPinholeCamera *camera, std::string *error) const;

  int width() const { return width_; }
  int height() const { return height_; }
  const std::vector<PixelPoint> &pixelOrder() const { return pixelOrder_; }
  int epoch() const { return epoch_.load(); }
  float pathsPerSecond() const { return pathsPerSecond_.load(); }
  bool refreshRunning() const { return refreshRunning_.load() != 0; }

  // Under `lock` (the window paints from them): the display bytes (RGB per
  // pixel, row 0 at the top; only with a view), the coarse preview bytes
  // and the accumulators.
  CriticalSection lock;
  const uint8_t *displayImage() const { return displayImage_.empty() ? nullptr : displayImage_.data(); }
  uint8_t *previewImage() { return previewImage_.empty() ? nullptr : previewImage_.data(); }
  const PixelAccumulator *accumulators() const { return accumulators_.empty() ? nullptr : accumulators_.data(); }

 private:
  void setupCamera(PacketPinholeCamera &camera, const Vector &eye, const Vector &target, const Vector &up) const;
  void releaseOutput();
  static uint32_t tickCount();

  int width_ = 0, height_ = 0;
  std::vector<uint8_t> displayImage_;
  std::vector<uint8_t> previewImage_;
  std::vector<PixelAccumulator> accumulators_;
  // The block headers' sample indices and the epoch's start, under
  // `headerLock_` (taken inside `lock` where both are held, never the other
  // way round).
  CriticalSection headerLock_;
  uint32_t nextSample_ = 0;
  uint32_t epochStart_ = 0;
  std::atomic<int> epochSamples_{0};  // written under `lock`
  PacketPinholeCamera camera_;
  RTImageView *view_ = nullptr;
  // The frame buffer's render output while the image shows there.
  RegionDoneCallback *output_ = nullptr;
  void *outputOwner_ = nullptr;  // the frame buffer the output came from
  uint32_t rateSamples_ = 0;
  uint32_t rateTick_ = 0;
  std::atomic<float> pathsPerSecond_{0.0f};
  std::atomic<int> stopRequested_{0};
  std::atomic<int> restartRequested_{0};
  std::atomic<int> refreshRunning_{0};
  std::atomic<int> epoch_{0};
  RTRenderer *renderer_ = nullptr;
  std::vector<PixelPoint> pixelOrder_;
};

}  // namespace LmUtils
