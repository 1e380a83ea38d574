// The progressive image: the epoch rule of the merge, the display bytes, the
// rate measurement, render-node set-ups, the frame buffer's calls without a
// window, block headers, and the refresh thread's start, restart and stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lumo/framebuffer.h"
#include "lumo/regionoutput.h"
#include "lumo/threads.h"
#include "rtengine/imagebuffer.h"
#include "rtengine/rtrenderer.h"

using namespace LmUtils;

namespace {

// A render output that counts the calls the image makes.
class CountingOutput : public RegionDoneCallback {
 public:
  void sequenceBegin(LumoSequenceData *) override {}
  void sequenceEnd(LumoSequenceData *) override {}
  void imageBegin(const ImageOutputInfo *info) override {
    begun++;
    width = info->width;
    height = info->height;
  }
  void imageEnd(int) override { ended++; }
  void regionStarted(const RegionInfo *) override {}
  void passDone(int) override {}
  // A null region is enough here, because the tests see the image's drawing through fillRect and
  // refreshRect alone.
  OutputRegion *newOutputRegion() override { return nullptr; }
  void deleteOutputRegion(OutputRegion *) override {}
  void progress(int, int) override {}
  void regionDone(OutputRegion *, int) override {}
  // Keeps just the latest rectangle and colour; `fills` tells how many came before. The far corner
  // is exclusive: pixel (4, 2) arrives as 4, 2, 5, 3.
  void fillRect(const Color &c, int, int x0, int y0, int x1, int y1) override {
    fills++;
    last = c;
    lastRect[0] = x0, lastRect[1] = y0, lastRect[2] = x1, lastRect[3] = y1;
  }
  // Unlike in fillRect, the far corner is inclusive: a 5 x 3 image gives 4, 2. The count goes up
  // before the corner is stored, so a test that waits for a count of 2 knows that the first of two
  // successive calls has stored its corner.
  void refreshRect(int x0, int y0, int x1, int y1) override {
    refreshes++;
    refreshCorner[0] = x1, refreshCorner[1] = y1;
    (void)x0, (void)y0;
  }
  void notify2(int, int) override {}
  void notify1(int) override {}
  int query() override { return 0; }

  int begun = 0, ended = 0, width = 0, height = 0;
  int fills = 0;
  // Atomic because a test polls these while the refresh loop is still running; the plain counters
  // above are written without such protection.
  std::atomic<int> refreshes{0};
  std::atomic<int> refreshCorner[2] = {{0}, {0}};
  Color last;
  int lastRect[4] = {0, 0, 0, 0};
};

// A frame buffer that hands out the counting output.
class CountingFrameBuffer : public LumoLmFB {
 public:
  // The output is a member, so this frame buffer has to outlive any use the image makes of it;
  // releasing it just counts.
  RegionDoneCallback *getOutput(int) override { return &output; }
  void releaseOutput(RegionDoneCallback *) override { released++; }
  void *getWindowHandle() override { return nullptr; }
  void showWindow(int) override {}
  void close() override {}
  ImgErrorCode save(const char *) override { return IMGERR_INTERNAL; }
  ImgErrorCode saveAll(const char *, ImageWriterInterface *, int, int) override { return IMGERR_INTERNAL; }
  int getCurrentChannel() override { return -1; }
  void setCurrentChannel(int) override {}
  void getStamp(LumoLmFBStampInfo &) override {}
  void setStamp(const LumoLmFBStampInfo &) override {}
  int expandStamp(char *, int) override { return 0; }
  LumoLmFBNotifyCallback *getNotifyCallback() override { return nullptr; }
  void pressStop() override {}
  double getRenderTime() override { return 0; }

  CountingOutput output;
  int released = 0;
};

// Counts the repaints asked for. The counter is atomic because the tests poll it while the refresh
// loop calls invalidate.
class CountingView : public RTImageView {
 public:
  void invalidate() override { invalidations++; }
  std::atomic<int> invalidations{0};
};

// The casts to 16 bits wrap instead of clamping, so a negative coordinate would turn into a large
// one: -1 becomes 65535.
SampleResult result(int x, int y, float r, float g, float b) {
  SampleResult s;
  s.x = uint16_t(x), s.y = uint16_t(y), s.r = r, s.g = g, s.b = b;
  return s;
}

// An image of w x h for a frame driver, with or without a view or a frame
// buffer; the refresh interval is short so restarts come quickly.
struct ImageRig {
  // Members are destroyed in reverse order, so the runner, the view and the frame buffer go before
  // the driver that holds the image. `image` refers into the driver's data and must stay declared
  // after it.
  RTRenderer driver;
  CountingFrameBuffer fb;
  CountingView view;
  ThreadManager runner;
  RTImageBuffer &image = driver.data->image;

  // The interval is shared state outside the rig, so two rigs must not be alive at once: the first
  // one destroyed would put back 100 under the other.
  ImageRig() { refreshInterval.store(5); }
  ~ImageRig() {
    // The loop calls into the view and the output, so it has to end before those members are
    // destroyed. This also runs after tests that stopped the loop themselves or never got it
    // started.
    image.stopRefresh();
    refreshInterval.store(100);
  }
  bool setup(int w, int h, bool withView, bool withFrameBuffer = true) {
    // Has to be in place before setupFrame, which begins the image on the frame buffer's output
    // when there is no view.
    driver.data->frameBuffer = withFrameBuffer ? &fb : nullptr;
    std::string error;
    const bool ok = image.setupFrame(w, h, withView ? &view : nullptr, &runner, &driver, &error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }
  // Needs a running refresh loop: the request takes effect later, so this polls the epoch for up
  // to 400 x 5 ms, about two seconds. A failed ASSERT here leaves just this helper, and the
  // calling test goes on.
  void restart() {
    const int before = image.epoch();
    image.requestRestart();
    for (int i = 0; i < 400 && image.epoch() == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(image.epoch(), before + 1);
  }
  // Row by row without a range check: (1, 1) in an image 4 wide is index 5. Not usable after a
  // render-node set-up, where accumulators() is null.
  const PixelAccumulator &acc(int x, int y) { return image.accumulators()[y * image.width() + x]; }
};

TEST(RTImageBuffer, EpochRuleKeepsNewerSumsAndReplacesOlderOnes) {
  ImageRig rig;
  ASSERT_TRUE(rig.setup(4, 2, true));
  const int e0 = rig.image.epoch();
  // -1 marks a pixel that has no result yet; it is older than any epoch the image hands out here.
  EXPECT_EQ(rig.acc(1, 1).epoch, -1);

  // A fresh pixel takes the first result as its sums.
  SampleResult a[] = {result(1, 1, 0.5f, 1.0f, 2.0f), result(1, 1, 1.5f, 1.0f, 0.0f)};
  rig.image.mergeSamples(a, 2, e0);
  EXPECT_EQ(rig.acc(1, 1).epoch, e0);
  EXPECT_EQ(rig.acc(1, 1).sampleCount, 2);
  // The accumulator holds sums and not means: red 0.5 + 1.5 and blue 2 + 0 both give 2, next to a
  // count of 2.
  EXPECT_DOUBLE_EQ(rig.acc(1, 1).sumRed, 2.0);
  EXPECT_DOUBLE_EQ(rig.acc(1, 1).sumBlue, 2.0);

  rig.restart();
  const int e1 = rig.image.epoch();
  // A newer result replaces the sums; an older one afterwards changes
  // nothing and the pixel is drawn as before.
  SampleResult b[] = {result(1, 1, 3.0f, 3.0f, 3.0f)};
  rig.image.mergeSamples(b, 1, e1);
  // Copied now because the display image is live. Pixel (1, 1) is index 5 at three bytes a pixel,
  // so its bytes are 15 to 17.
  const uint8_t shown[3] = {rig.image.displayImage()[3 * 5], rig.image.displayImage()[3 * 5 + 1],
                            rig.image.displayImage()[3 * 5 + 2]};
  SampleResult stale[] = {result(1, 1, 100.0f, 0.0f, 0.0f)};
  rig.image.mergeSamples(stale, 1, e0);
  EXPECT_EQ(rig.acc(1, 1).epoch, e1);
  EXPECT_EQ(rig.acc(1, 1).sampleCount, 1);
  EXPECT_DOUBLE_EQ(rig.acc(1, 1).sumRed, 3.0);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(rig.image.displayImage()[3 * 5 + c], shown[c]);

  // A pixel that still holds old sums takes an old result (same epoch).
  SampleResult c[] = {result(2, 0, 1.0f, 1.0f, 1.0f)};
  // This pixel is untouched, so the first batch gets in with e0 although the image is already at
  // e1. The second batch has the pixel's own epoch and is added, which makes the count 2.
  rig.image.mergeSamples(c, 1, e0);
  rig.image.mergeSamples(c, 1, e0);
  EXPECT_EQ(rig.acc(2, 0).sampleCount, 2);
  // Results outside the image are left out but counted.
  SampleResult outside[] = {result(4, 0, 1, 1, 1), result(0, 2, 1, 1, 1)};
  const int before = rig.image.getEpochSampleCount();
  // x = 4 and y = 2 are the first column and row past a 4 x 2 image, so a bounds check that is off
  // by one would show here.
  rig.image.mergeSamples(outside, 2, e1);
  EXPECT_EQ(rig.image.getEpochSampleCount(), before + 2);
}

TEST(RTImageBuffer, DisplayBytes) {
  // Beyond the plain values, the table fixes the edges: a very bright mean saturates at 255, a
  // negative one gives 0, and one that is not a number is shown as 255.
  struct Case {
    float mean;
    uint8_t byte;
  } cases[] = {{1.0f, 200}, {0.0f, 0}, {1000.0f, 255}, {-0.5f, 0}, {std::numeric_limits<float>::quiet_NaN(), 255}};
  for (const Case &k : cases) {
    // A new rig for each case, since results of one epoch add up and the next mean would otherwise
    // be mixed with the last.
    ImageRig rig;
    ASSERT_TRUE(rig.setup(2, 2, true));
    SampleResult r[] = {result(1, 0, k.mean, k.mean, k.mean)};
    rig.image.mergeSamples(r, 1, rig.image.epoch());
    for (int c = 0; c < 3; ++c) EXPECT_EQ(rig.image.displayImage()[3 + c], k.byte) << "mean " << k.mean;
  }
  // Matches the first row of the table: 0.78125 x 256 is exactly 200.
  EXPECT_FLOAT_EQ(rtDisplayCurve(1.0f, 1.0f), 0.78125f);
  // The exposure scales the value before the curve.
  EXPECT_FLOAT_EQ(rtDisplayCurve(0.5f, 2.0f), 0.78125f);
}

TEST(RTImageBuffer, RateIsMeasuredOnlyAfterTwoHundredThousandResults) {
  ImageRig rig;
  ASSERT_TRUE(rig.setup(8, 8, false, false));
  std::vector<SampleResult> batch(1000, result(3, 3, 1, 1, 1));
  // 200 batches of 1000 land exactly on the threshold, where the rate must still be 0; the single
  // result merged afterwards goes past it.
  for (int i = 0; i < 200; ++i) rig.image.mergeSamples(batch.data(), int(batch.size()), rig.image.epoch());
  EXPECT_EQ(rig.image.pathsPerSecond(), 0.0f);  // exactly 200000 so far
  rig.image.mergeSamples(batch.data(), 1, rig.image.epoch());
  const float rate = rig.image.pathsPerSecond();
  EXPECT_GT(rate, 0.0f);
  EXPECT_TRUE(std::isfinite(rate));
}

TEST(RTImageBuffer, WithoutWindowEachResultIsOneSetRectangleAndTheImageIsRefreshed) {
  ImageRig rig;
  ASSERT_TRUE(rig.setup(5, 3, false));
  EXPECT_EQ(rig.fb.output.begun, 1);
  EXPECT_EQ(rig.fb.output.width, 5);
  EXPECT_EQ(rig.fb.output.height, 3);
  EXPECT_EQ(rig.image.displayImage(), nullptr);
  // Pixel (4, 2) comes first and last: both draw, so repeated pixels are not combined, and the
  // last rectangle is known. (9, 0) lies outside the image.
  SampleResult r[] = {result(4, 2, 1, 1, 1), result(0, 0, 0, 0, 0), result(9, 0, 1, 1, 1), result(4, 2, 1, 1, 1)};
  rig.image.mergeSamples(r, 4, rig.image.epoch());
  EXPECT_EQ(rig.fb.output.fills, 3);  // the one outside the image is left out
  EXPECT_EQ(rig.fb.output.lastRect[0], 4);
  EXPECT_EQ(rig.fb.output.lastRect[1], 2);
  EXPECT_EQ(rig.fb.output.lastRect[2], 5);
  EXPECT_EQ(rig.fb.output.lastRect[3], 3);
  // The colour handed over has already been through the display curve: a mean of 1 arrives as
  // 0.78125.
  EXPECT_FLOAT_EQ(rig.fb.output.last.r, 0.78125f);
  for (int i = 0; i < 400 && rig.fb.output.refreshes.load() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(rig.fb.output.refreshes.load(), 2);
  EXPECT_EQ(rig.fb.output.refreshCorner[0].load(), 4);  // the whole image, corners included
  EXPECT_EQ(rig.fb.output.refreshCorner[1].load(), 2);
  // Stopping also ends the image and gives the output back, each exactly once.
  rig.image.stopRefresh();
  EXPECT_FALSE(rig.image.refreshRunning());
  EXPECT_EQ(rig.fb.output.ended, 1);
  EXPECT_EQ(rig.fb.released, 1);
}

TEST(RTImageBuffer, WindowGetsRepaintsAndTheLoopStops) {
  ImageRig rig;
  ASSERT_TRUE(rig.setup(3, 5, true));
  EXPECT_TRUE(rig.image.refreshRunning());
  EXPECT_EQ(rig.image.pixelOrder().size(), 15u);
  for (int i = 0; i < 400 && rig.view.invalidations.load() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(rig.view.invalidations.load(), 2);
  EXPECT_EQ(rig.fb.output.begun, 0);  // the frame buffer is left alone
  rig.image.stopRefresh();
  EXPECT_FALSE(rig.image.refreshRunning());
  const int seen = rig.view.invalidations.load();
  // Six refresh intervals of 5 ms, enough for a loop that was still alive to ask for another
  // repaint.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(rig.view.invalidations.load(), seen);
}

TEST(RTImageBuffer, RenderNodeSetupStopsTheLoopAndKeepsNoPixels) {
  ImageRig rig;
  ASSERT_TRUE(rig.setup(4, 4, true));
  ASSERT_TRUE(rig.image.refreshRunning());
  // Switched while the loop of the first set-up is running, so the second set-up has to stop that
  // loop and drop the pixels it already had.
  rig.driver.renderNode = 1;
  ASSERT_TRUE(rig.setup(6, 2, true));
  EXPECT_FALSE(rig.image.refreshRunning());
  EXPECT_EQ(rig.image.accumulators(), nullptr);
  EXPECT_EQ(rig.image.displayImage(), nullptr);
  EXPECT_EQ(rig.image.width(), 6);
  // The pixel order is still built, because the ray generator takes its sample positions from it
  // even on a render node.
  EXPECT_EQ(rig.image.pixelOrder().size(), 12u);
  SampleResult r[] = {result(1, 1, 1, 1, 1)};
  rig.image.mergeSamples(r, 1, 0);  // nothing to merge into
  EXPECT_EQ(rig.fb.output.fills, 0);
}

TEST(RTImageBuffer, RefusedSizesEndTheSetUp) {
  ImageRig rig;
  for (auto size : {std::pair<int, int>(16385, 4), {4, 0}, {-1, 3}}) {
    std::string error;
    // Called directly because the rig's setup() reports a refusal as a test failure.
    EXPECT_FALSE(rig.image.setupFrame(size.first, size.second, nullptr, &rig.runner, &rig.driver, &error));
    EXPECT_NE(error.find("cannot be set up"), std::string::npos) << error;
    EXPECT_FALSE(rig.image.refreshRunning());
  }
  // A 1 x 1 image is one point.
  ASSERT_TRUE(rig.setup(1, 1, false));
  EXPECT_EQ(rig.image.pixelOrder().size(), 1u);
}

TEST(RTImageBuffer, BlockHeadersCarryViewEpochRangeAndSettings) {
  ImageRig rig;
  // The view lives in variables outside the rig, which is why the test sets them back to zero at
  // its end.
  viewEye.store(Vector(1, 2, 3));
  viewTarget.store(Vector(4, 5, 6));
  viewUp.store(Vector(0, 0, 1));
  rig.driver.maxBounces.store(7);
  rig.driver.samplesPerPass.store(3);
  rig.driver.giEnabled.store(0);
  rig.driver.fixedPixelSequence.store(1);
  ASSERT_TRUE(rig.setup(4, 4, false));
  PacketImageTaskParams a, b;
  rig.image.fillBlockHeader(&a, 64);
  rig.image.fillBlockHeader(&b, 128);
  EXPECT_EQ(a.eye[2], 3.0f);
  EXPECT_EQ(a.target[0], 4.0f);
  EXPECT_EQ(a.up[2], 1.0f);
  // Each header takes the next range of samples, so this block begins where the 64 samples of the
  // first one end.
  EXPECT_EQ(b.firstSample, a.firstSample + 64);
  EXPECT_EQ(b.sampleCount, 128);
  EXPECT_EQ(a.epoch, rig.image.epoch());
  EXPECT_EQ(a.maxBounces, 7);
  EXPECT_EQ(a.samplesPerPass, 3);
  EXPECT_EQ(a.giEnabled, 0);
  EXPECT_EQ(a.fixedPixelSequence, 1);
  // A restart starts the epoch at the next sample to hand out.
  rig.restart();
  PacketImageTaskParams c;
  rig.image.fillBlockHeader(&c, 64);
  // Sample numbers run on across a restart: if the first block began at 0, the second began at 64
  // and the new epoch starts at 192.
  EXPECT_EQ(c.epochStart, b.firstSample + 128);
  EXPECT_EQ(c.epoch, a.epoch + 1);
  viewEye.store(Vector(0, 0, 0));
  viewTarget.store(Vector(0, 0, 0));
  viewUp.store(Vector(0, 0, 0));
}

// A render thread asks for its next block, and a watcher reads the epoch's
// samples, while another thread merges or the window paints under the
// image's lock: neither waits for that lock.
TEST(RTImageBuffer, BlockHeadersAndTheSampleCountDoNotWaitForTheImageLock) {
  ImageRig rig;
  ASSERT_TRUE(rig.setup(4, 4, false));
  const SampleResult r{1, 1, 0.5f, 0.5f, 0.5f};
  rig.image.mergeSamples(&r, 1, rig.image.epoch());
  std::atomic<int> done{0};
  PacketImageTaskParams a;
  int samples = -1;
  // Declared outside the locked scope so that it can be joined after the lock is released. Joining
  // under the lock would hang the test if the header did wait for it.
  std::thread asker;
  {
    CriticalSectionLock guard(rig.image.lock);
    asker = std::thread([&] {
      rig.image.fillBlockHeader(&a, 64);
      samples = rig.image.getEpochSampleCount();
      done.store(1);
    });
    // The wait is bounded, so a header that blocks on the lock fails the check below and does not
    // stall the test.
    for (int i = 0; i < 400 && !done.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(done.load(), 1) << "the header waited for the image's lock";
  }
  asker.join();
  EXPECT_EQ(a.sampleCount, 64);
  // Just the one merged result counts; the 64 samples handed out by the header do not.
  EXPECT_EQ(samples, 1);
}

TEST(RTImageBuffer, ThreadRayGeneratorFollowsThePixelOrder) {
  ImageRig rig;
  RTRenderer &driver = rig.driver;
  PrimaryRayGenerator generator;
  PacketPinholeCamera camera;
  std::string error;
  EXPECT_FALSE(rig.image.setupRayGenerator(generator, &camera, &error));  // no frame yet
  // A render-node set-up keeps the pixel order, which is all the generator needs from the image.
  driver.renderNode = 1;  // no refresh loop needed here
  ASSERT_TRUE(rig.setup(3, 5, false));
  ASSERT_TRUE(rig.image.setupRayGenerator(generator, &camera, &error)) << error;
  EXPECT_EQ(generator.camera, &camera);
  PacketImageTaskParams header;
  header.firstSample = 0;
  header.sampleCount = 64;
  // With one sample a pass, each sample moves on to the next pixel of the order.
  header.samplesPerPass = 1;
  std::vector<RTSampleRecord> records(64);
  alignas(16) float xs[64], ys[64];
  generator.generateSamplePositions(records.data(), xs, ys, header);
  const auto &order = rig.image.pixelOrder();
  // The 3 x 5 image has 15 pixels, so the order repeats every 15 samples: sample 32 falls on entry
  // 2 with sample number 2. The floor drops the position inside the pixel.
  for (int k = 0; k < 64; ++k) {
    EXPECT_EQ(int(std::floor(records[k].x)), order[k % 15].x) << k;
    EXPECT_EQ(int(std::floor(records[k].y)), order[k % 15].y) << k;
    EXPECT_EQ(records[k].sampleNumber, k / 15);
  }
}

}  // namespace
