// The image stage: packets of a block, per-pixel results and their hand-off.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "lumo/colormap.h"
#include "lumo/framedata.h"
#include "lumo/sequencedata.h"
#include "lumo/sequenceparams.h"
#include "rtengine/imagestage.h"
#include "rtengine/rtrenderer.h"
#include "rtengine/samplingtables.h"
#include "renderertestkit.h"

namespace {

using namespace LmUtils;

// Takes the results of setRenderData.
class ResultRenderer : public renderertestkit::NullRenderer {
 public:
  int setRenderData(uint64_t nodeId, int taskId, int64_t count, int32_t batchIndex, const void *data,
                    int64_t size) override {
    calls += 1;
    lastNode = nodeId;
    lastTask = taskId;
    lastBatch = batchIndex;
    lastCount = count;
    results = decodeResults(data, size_t(size), count);
    return 0;
  }
  LumoSequenceData *getSequenceData() override { return sd; }
  LumoSequenceData *sd = nullptr;
  int calls = 0;
  uint64_t lastNode = 99;
  int lastTask = 0;
  int32_t lastBatch = 0;
  int64_t lastCount = -1;
  std::vector<SampleResult> results;
};

class ImageStage : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<PixelPoint> order;
    ASSERT_TRUE(makePixelOrder(kW, kH, order, nullptr));
    ASSERT_TRUE(gen.setImage(kW, kH, order, nullptr));
    camera.setup(kW, kH, 0.8f, Vector(0, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1));
    gen.setCamera(&camera, 0.8f);
  }
  void start(int64_t samples, int spp) {
    PacketImageTaskParams h;
    h.sampleCount = samples;
    h.samplesPerPass = spp;
    h.epoch = 0x700000005LL;
    // As the render thread hands a block over and the scheduler enters it.
    if (stage.top() > 0) stage.popLevel();
    stage.appendNext(h);
    stage.pushLevel();
  }
  // Gives every queued ray's sample a colour from its sample number.
  int shadeQueue() {
    int packets = 0;
    while (!queue.empty()) {
      PacketHandle p = queue.popFront();
      packets += 1;
      counts.push_back(p->count);
      EXPECT_EQ(p->ownOrigins, 0);
      for (int i = 0; i < p->count; ++i) {
        RTSampleRecord *s = p->rays[i].sampleRecord;
        s->red += float(s->sampleNumber);
        s->green += 1;
      }
    }
    return packets;
  }

  static constexpr int kW = 4, kH = 4;
  PacketPool pool;
  PacketRaysQueueTask<64> queue;
  PrimaryRayGenerator gen;
  PacketPinholeCamera camera;
  ResultRenderer renderer;
  PacketImageTask stage{nullptr, &gen, &queue, 0, pool, &renderer, 0, 17};
  std::vector<int> counts;
};

TEST_F(ImageStage, OnePacketPerPassAndTheBlockFinishesAfterTheLast) {
  struct Case {
    int64_t samples;
    std::vector<int> packets;
  };
  for (const Case &c : {Case{64, {64}}, Case{65, {64, 1}}, Case{200, {64, 64, 64, 8}}}) {
    SCOPED_TRACE(c.samples);
    counts.clear();
    renderer.calls = 0;
    start(c.samples, 1);
    int passes = 0;
    stage.process(1);
    while (!stage.isIdle()) {
      ASSERT_EQ(shadeQueue(), 1);
      stage.process(0);
      ASSERT_LT(++passes, 10);
    }
    EXPECT_EQ(counts, c.packets);
    EXPECT_EQ(passes, int(c.packets.size()));
    EXPECT_EQ(renderer.calls, 1);
  }
}

TEST_F(ImageStage, ConsecutiveSamplesOfAPixelMakeOneResult) {
  // spp 4 over 16 pixels: 64 samples, one result per pixel, the average of
  // its four samples (numbers 0 to 3).
  start(64, 4);
  stage.process(1);
  shadeQueue();
  stage.process(0);
  ASSERT_EQ(renderer.calls, 1);
  EXPECT_EQ(renderer.lastNode, 0u);
  EXPECT_EQ(renderer.lastTask, 17);
  EXPECT_EQ(renderer.lastBatch, 5);
  ASSERT_EQ(renderer.lastCount, 16);
  ASSERT_EQ(renderer.results.size(), 16u);
  std::vector<int> seen(16, 0);
  for (size_t i = 0; i < 16; ++i) {
    const SampleResult &r = renderer.results[i];
    EXPECT_EQ(r.x, uint16_t(std::floor(stage.samples()[4 * i].x)));
    EXPECT_EQ(r.y, uint16_t(std::floor(stage.samples()[4 * i].y)));
    EXPECT_FLOAT_EQ(r.r, 1.5f);  // (0 + 1 + 2 + 3) / 4
    EXPECT_FLOAT_EQ(r.g, 1.0f);
    seen[r.y * kW + r.x] += 1;
  }
  EXPECT_EQ(seen, std::vector<int>(16, 1));

  // spp 1 with 64 samples: four walks over the image, so each pixel's
  // samples are apart and give four results of one sample each.
  start(64, 1);
  stage.process(1);
  shadeQueue();
  stage.process(0);
  ASSERT_EQ(renderer.results.size(), 64u);
  EXPECT_EQ(renderer.results[0].x, renderer.results[16].x);
  EXPECT_EQ(renderer.results[0].y, renderer.results[16].y);
  EXPECT_FLOAT_EQ(renderer.results[16].r, 1.0f);  // sample number 1
  EXPECT_FLOAT_EQ(renderer.results[48].r, 3.0f);
}

// A sample coordinate that is not a number or lies below the image gives
// pixel 0, one beyond the pixel range the last pixel, never an undefined
// conversion of the coordinate.
TEST_F(ImageStage, CoordinatesOutsideThePixelRangeGiveTheNearestPixel) {
  start(64, 4);
  stage.process(1);
  const double nan = std::nan("");
  while (!queue.empty()) {
    PacketHandle p = queue.popFront();
    for (int i = 0; i < p->count; ++i) {
      RTSampleRecord *s = p->rays[i].sampleRecord;
      const long k = long(s - stage.samples());
      if (k < 4) s->x = s->y = nan;  // the first pixel's four samples
      else if (k < 8) s->x = -2.5, s->y = 1e9;  // the second's
    }
  }
  stage.process(0);
  ASSERT_EQ(renderer.results.size(), 16u);
  EXPECT_EQ(renderer.results[0].x, 0);
  EXPECT_EQ(renderer.results[0].y, 0);
  EXPECT_EQ(renderer.results[1].x, 0);
  EXPECT_EQ(renderer.results[1].y, 65535);
}

// The core's colour mapping with a camera multiplier and a dark multiplier:
// every result is the mean of its samples times their product, per
// component, and the render data's query answers the bits of its first two
// components; without a mapping (or a sequence) the results are plain means
// and the query answers 1, 1.
TEST_F(ImageStage, ResultsAreScaledByTheColourMappingsMultiplier) {
  LumoSequenceData sd;
  LumoFrameData frame;
  frame.darkMult = 2.0f;
  frame.brightMult = 2.0f;
  DefaultColorMapper mapper;
  mapper.configure(sd.params, frame, Color(0.5f, 1.0f, 0.25f));
  RTRenderer driver;
  auto bits = [](float a, float b) {
    uint32_t lo, hi;
    std::memcpy(&lo, &a, 4);
    std::memcpy(&hi, &b, 4);
    return uint64_t(lo) | (uint64_t(hi) << 32);
  };
  struct Case {
    bool sequence, mapping;
    Color want;
  };
  for (const Case &c : {Case{true, true, Color(1.0f, 2.0f, 0.5f)}, Case{true, false, Color(1.0f)},
                        Case{false, false, Color(1.0f)}}) {
    SCOPED_TRACE(std::to_string(c.sequence) + std::to_string(c.mapping));
    sd.colorMapper = c.mapping ? &mapper : nullptr;
    renderer.sd = c.sequence ? &sd : nullptr;
    EXPECT_EQ(driver.data->queryMultiplier(&renderer), bits(c.want.r, c.want.g));
    start(64, 4);
    stage.process(1);
    shadeQueue();
    stage.process(0);
    ASSERT_EQ(renderer.results.size(), 16u);
    for (const SampleResult &r : renderer.results) {
      EXPECT_FLOAT_EQ(r.r, 1.5f * c.want.r);
      EXPECT_FLOAT_EQ(r.g, 1.0f * c.want.g);
      EXPECT_FLOAT_EQ(r.b, 0.0f);
    }
  }
  renderer.sd = nullptr;
}

TEST_F(ImageStage, ABlockWithoutSamplesRendersNothing) {
  for (int64_t n : {int64_t(0), int64_t(-64), WorkBlock::kMaxBlockSamples + 1}) {
    SCOPED_TRACE(n);
    start(n, 1);
    stage.process(1);
    EXPECT_TRUE(queue.empty());
    EXPECT_TRUE(stage.isIdle());
    EXPECT_EQ(renderer.calls, 0);
    EXPECT_EQ(stage.resultCount(), 0);
  }
}

TEST(BlockSampleCount, APacketsPerBlockSettingBelowOneIsTakenAsOne) {
  EXPECT_EQ(blockSampleCount(-3), 64);
  EXPECT_EQ(blockSampleCount(0), 64);
  EXPECT_EQ(blockSampleCount(1), 64);
  EXPECT_EQ(blockSampleCount(128), 8192);
}

}  // namespace
