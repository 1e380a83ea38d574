// Sample positions of a block and the primary rays of a packet.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "rtengine/primaryrays.h"
#include "rtengine/samplingtables.h"

namespace {

using namespace LmUtils;

class PrimaryRays : public ::testing::Test {
 protected:
  static constexpr int kW = 5, kH = 3;
  void SetUp() override {
    std::vector<PixelPoint> order;
    std::string error;
    ASSERT_TRUE(makePixelOrder(kW, kH, order, &error)) << error;
    pixels = order;
    ASSERT_TRUE(gen.setImage(kW, kH, order, &error)) << error;
    camera.setup(kW, kH, 0.9f, Vector(1, -4, 2), Vector(0.5f, 2, 1), Vector(0, 0, 1));
    // The generator is given a pointer, so a view it takes from a block header shows up in the
    // fixture's own camera.
    gen.setCamera(&camera, 0.9f);
    // The tests recompute the jitters with sampleValue, which draws on these tables.
    buildSamplingTables();
  }
  // Sample positions of a block into the fixture's arrays.
  void generate(uint32_t first, int64_t count, int spp, int fixed = 0) {
    header.firstSample = first;
    header.sampleCount = count;
    header.samplesPerPass = spp;
    header.fixedPixelSequence = fixed;
    // Wider than 32 bits, so an epoch cut short on its way into the records would not compare
    // equal.
    header.epoch = 0x123456789;
    records.assign(size_t(count), RTSampleRecord());
    // No sample of the image lies at -1, so an entry that was not written fails the comparisons.
    xs.assign(size_t(count), -1.0f);
    ys.assign(size_t(count), -1.0f);
    gen.generateSamplePositions(records.data(), xs.data(), ys.data(), header);
  }

  PrimaryRayGenerator gen;
  PacketPinholeCamera camera;
  std::vector<PixelPoint> pixels;
  // The generated records point at this header rather than holding a copy, so it has to live as
  // long as they are used.
  PacketImageTaskParams header;
  std::vector<RTSampleRecord> records;
  std::vector<float> xs, ys;
};

TEST_F(PrimaryRays, IndexToPixelTables) {
  struct Case {
    int spp;
    uint32_t first;
    int64_t count;
  };
  // 40 samples: two groups of 16 and a remainder that is made as well.
  for (const Case &c : {Case{1, 0, 48}, Case{1, 7, 40}, Case{4, 0, 64}, Case{4, 58, 40}, Case{3, 1, 37}}) {
    SCOPED_TRACE("spp " + std::to_string(c.spp) + " from " + std::to_string(c.first));
    generate(c.first, c.count, c.spp);
    for (int64_t k = 0; k < c.count; ++k) {
      const uint64_t s = c.first + uint64_t(k);
      // Each visit to a pixel takes spp consecutive indices, and 15 visits make one pass. With spp
      // 4, index 61 is visit 15: pixel 0 again, with sample number 4 * 1 + 61 % 4 = 5. A block may
      // begin in the middle of a visit, as the one from 58 does.
      const uint64_t q = s / uint64_t(c.spp);
      const PixelPoint px = pixels[q % 15];
      const int m = int(c.spp * (q / 15) + s % uint64_t(c.spp));
      const RTSampleRecord &r = records[size_t(k)];
      ASSERT_EQ(int(std::floor(r.x)), px.x) << k;
      ASSERT_EQ(int(std::floor(r.y)), px.y) << k;
      ASSERT_EQ(r.sampleNumber, m) << k;
      const uint32_t key = pixelHash(px.x, px.y);
      ASSERT_EQ(r.patternKey, int32_t(key));
      // The last argument selects the jitter's dimension, 0 for x and 1 for y. The comparison is
      // exact because the same sum is formed here.
      EXPECT_EQ(r.x, px.x + sampleValue(key, uint32_t(m), 0, 0));
      EXPECT_EQ(r.y, px.y + sampleValue(key, uint32_t(m), 0, 1));
      EXPECT_EQ(xs[size_t(k)], float(r.x));
      EXPECT_EQ(ys[size_t(k)], float(r.y));
      EXPECT_EQ(r.header, &header);
      EXPECT_EQ(r.epoch, header.epoch);
      EXPECT_EQ(r.red + r.green + r.blue, 0.0f);
    }
  }
  // spp 4: the first four indices fall on the first pixel, numbers 0 to 3;
  // index 60 starts the second pass over the image.
  generate(0, 64, 4);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(int(records[k].x), pixels[0].x);
    EXPECT_EQ(records[k].sampleNumber, k);
  }
  // x * 100 + y packs a pixel into one number, unambiguous while the height is below 100.
  EXPECT_EQ(int(records[4].x) * 100 + int(records[4].y), pixels[1].x * 100 + pixels[1].y);
  EXPECT_EQ(records[60].sampleNumber, 4);
}

TEST_F(PrimaryRays, ASamplesPerPassBelowOneIsTakenAsOne) {
  generate(3, 32, 1);
  // A copy, since the next generate call overwrites the records.
  const std::vector<RTSampleRecord> one = records;
  // Zero matters most: the index is divided by this value.
  for (int spp : {0, -2}) {
    generate(3, 32, spp);
    for (size_t k = 0; k < one.size(); ++k) {
      EXPECT_EQ(records[k].x, one[k].x);
      EXPECT_EQ(records[k].sampleNumber, one[k].sampleNumber);
    }
  }
}

TEST_F(PrimaryRays, FixedPixelSequenceSharesOneJitterSequence) {
  generate(0, 32, 1, 1);
  // Samples 0 and 1 share sample number 0 on different pixels.
  EXPECT_EQ(records[0].patternKey, 0);
  EXPECT_EQ(records[1].patternKey, 0);
  EXPECT_EQ(records[0].sampleNumber, records[1].sampleNumber);
  // The pixels must differ, or the equal jitters below would prove nothing.
  EXPECT_NE(int(records[0].x) * 100 + int(records[0].y), int(records[1].x) * 100 + int(records[1].y));
  // Adding the pixel coordinate and taking it off again rounds the jitter slightly, hence a
  // tolerance instead of equality.
  EXPECT_NEAR(records[0].x - std::floor(records[0].x), records[1].x - std::floor(records[1].x), 1e-12);
  EXPECT_NEAR(records[0].y - std::floor(records[0].y), records[1].y - std::floor(records[1].y), 1e-12);
  // Without the setting the two pixels draw different jitters.
  generate(0, 32, 1, 0);
  EXPECT_NE(records[0].x - std::floor(records[0].x), records[1].x - std::floor(records[1].x));
}

TEST_F(PrimaryRays, APacketOfNineEqualsTheSingleRayPath) {
  // Rays 0 to 7 go the four-wide way, ray 8 the exact one; the image centre
  // is in both parts.
  float px[9], py[9];
  std::vector<RTSampleRecord> recs(9);
  for (int i = 0; i < 9; ++i) {
    px[i] = 0.3f + 0.52f * float(i);
    py[i] = 2.9f - 0.31f * float(i);
    recs[size_t(i)].x = px[i];
    recs[size_t(i)].y = py[i];
  }
  // Overrides two of the spread positions with (2.5, 1.5), so that one centre ray falls in each
  // part.
  px[3] = px[8] = kW / 2.0f;
  py[3] = py[8] = kH / 2.0f;
  recs[3].x = recs[8].x = px[3];
  recs[3].y = recs[8].y = py[3];

  RayPacket64 packet;
  // Every slot gets stale values first, so the checks below show which fields are set anew and
  // which slots stay untouched.
  for (int i = 0; i < 64; ++i) {
    packet.hit[i] = 1;
    packet.lightR[i] = 3;
    packet.skipFaceId[i] = 9;
    packet.rays[i].rayFlags = 0x4;
    packet.rays[i].skipFaceId = 5;
  }
  // New rays are appended after the count already there, so an empty packet has to say so.
  packet.count = 0;
  gen.initPrimaryRays(packet, 9, recs.data(), px, py, nullptr, 0, header, 0);
  ASSERT_EQ(packet.count, 9);

  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    Vector o, d;
    camera.generateRay(px[i], py[i], 0.0f, 0.0f, o, d, nullptr);
    // The four-wide rays are allowed ten times the error of the exact one.
    const float tol = i < 8 ? 2e-6f : 2e-7f;
    EXPECT_NEAR(packet.dirX[i], d.x, tol);
    EXPECT_NEAR(packet.dirY[i], d.y, tol);
    EXPECT_NEAR(packet.dirZ[i], d.z, tol);
    EXPECT_EQ(packet.orgX[i], camera.eye.x);
    EXPECT_EQ(packet.orgZ[i], camera.eye.z);

    const RTRay &r = packet.rays[i];
    EXPECT_EQ(r.sampleRecord, &recs[size_t(i)]);
    // The whole word is replaced: the stale 0x4 is not in it.
    EXPECT_EQ(r.rayFlags, 0x18001);
    EXPECT_EQ(r.imageX, recs[size_t(i)].x);
    EXPECT_EQ(r.rayDir.y, packet.dirY[i]);
    EXPECT_EQ(r.unitDir.z, packet.dirZ[i]);
    EXPECT_EQ(r.startOrigin.y, camera.eye.y);
    EXPECT_EQ(r.tMin, 0.0);
    // This is 1e18f widened to double, which is not equal to the double 1e18.
    EXPECT_EQ(r.tMax, 999999984306749440.0);
    EXPECT_EQ(r.skipFaceId, 0);
    EXPECT_EQ(r.rayDepth, 0);
    EXPECT_EQ(r.spawnKind, 2);
    EXPECT_EQ(r.sequenceDepth, 0);
    // A primary ray is its own root. The pointer names the packet's slot, so r has to be a
    // reference and not a copy.
    EXPECT_EQ(r.rootContext, &r);
    // All rays of a pinhole camera start at the eye, so the origin does not change across pixels;
    // only the direction does.
    EXPECT_EQ(r.rayDiffs.dOdx.length(), 0.0f);
    EXPECT_GT(r.rayDiffs.dDdx.length(), 0.0f);

    EXPECT_EQ(packet.weightG[i], 1.0f);
    EXPECT_EQ(packet.rayFlags[i], 0x18001u);
    EXPECT_EQ(packet.hitDistance[i], 999999984306749440.0);
    EXPECT_EQ(packet.hit[i], 0);
    EXPECT_EQ(packet.lightR[i], 0.0f);
    EXPECT_EQ(packet.skipFaceId[i], 0);
    // The reciprocal is taken in double from the float direction; a float division would not match
    // exactly.
    EXPECT_EQ(packet.rdirX[i], 1.0 / double(packet.dirX[i]));
    EXPECT_EQ(packet.signZ[i], packet.dirZ[i] < 0 ? 1 : 0);
  }
  // The centre samples get the viewing direction.
  for (int i : {3, 8}) {
    EXPECT_NEAR(packet.dirX[i], camera.forward.x, 1e-6f);
    EXPECT_NEAR(packet.dirY[i], camera.forward.y, 1e-6f);
    EXPECT_NEAR(packet.dirZ[i], camera.forward.z, 1e-6f);
  }
  // Slots past the packet's rays are left alone.
  EXPECT_EQ(packet.hit[9], 1);
  EXPECT_EQ(packet.rays[9].rayFlags, 0x4);
}

TEST_F(PrimaryRays, RaysFollowThoseThePacketHoldsUpTo64) {
  // Only as many positions as asked for: reading past them would be caught
  // by the address checks.
  std::vector<RTSampleRecord> recs(10);
  std::vector<float> px(10, 1.5f), py(10, 1.5f);
  // Only the first position differs, so slot 60 shows that reading starts at position 0 and not at
  // the packet's count.
  px[0] = 4.5f;
  RayPacket64 packet;
  // Four slots are free for the ten samples offered: samples 0 to 3 land in slots 60 to 63, and
  // the other six get no ray.
  packet.count = 60;
  // A marker in the last occupied slot, which must survive the call.
  packet.dirX[59] = 7;
  gen.initPrimaryRays(packet, 10, recs.data(), px.data(), py.data(), nullptr, 0, header, 0);
  EXPECT_EQ(packet.count, 64);
  EXPECT_EQ(packet.dirX[59], 7.0f);
  Vector o, d;
  camera.generateRay(4.5, 1.5, 0, 0, o, d, nullptr);
  EXPECT_NEAR(packet.dirX[60], d.x, 1e-6f);
  EXPECT_EQ(packet.rays[60].sampleRecord, &recs[0]);
  EXPECT_EQ(packet.rays[63].sampleRecord, &recs[3]);
}

TEST_F(PrimaryRays, TheCameraFollowsTheBlockOnARenderNode) {
  const float eye[3] = {3, 3, 3}, target[3] = {3, 4, 3}, up[3] = {0, 0, 1};
  for (int k = 0; k < 3; ++k) header.eye[k] = eye[k], header.target[k] = target[k], header.up[k] = up[k];
  std::vector<RTSampleRecord> recs(1);
  float px = kW / 2.0f, py = kH / 2.0f;
  RayPacket64 packet;
  packet.count = 0;
  // The final argument is 1 here and 0 in the other tests; with it the header's eye, target and up
  // replace the camera's view before the ray is made. The view runs along +y, so the centre ray
  // must too.
  gen.initPrimaryRays(packet, 1, recs.data(), &px, &py, nullptr, 0, header, 1);
  EXPECT_EQ(camera.eye.x, 3.0f);
  EXPECT_EQ(packet.orgY[0], 3.0f);
  EXPECT_NEAR(packet.dirY[0], 1.0f, 1e-6f);
  // The field of view still comes from setCamera: half of 0.9 is 0.45, giving 2 * tan(0.45) / 5,
  // about 0.193.
  EXPECT_NEAR(camera.scaleX, 2 * std::tan(0.45f) / kW, 1e-7f);
}

TEST(PreparePacketRays, ZeroDirectionsGiveTheSignedBound) {
  RayPacket64 packet;
  // The last value is not zero, but its reciprocal of about -1e20 exceeds the bound and is cut to
  // -1e18.
  const float dirs[4] = {0.0f, -0.0f, 4.0f, -1e-20f};
  for (int i = 0; i < 4; ++i) packet.dirX[i] = packet.dirY[i] = packet.dirZ[i] = dirs[i];
  preparePacketRays(packet, 4);
  const double rdir[4] = {1e18, -1e18, 0.25, -1e18};
  // Negative zero counts as negative, although -0.0f < 0 is false, so the sign agrees with that of
  // its reciprocal.
  const uint8_t sign[4] = {0, 1, 0, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(packet.rdirX[i], rdir[i]) << i;
    EXPECT_EQ(packet.rdirZ[i], rdir[i]) << i;
    EXPECT_EQ(packet.signY[i], sign[i]) << i;
  }
}

TEST(PrimaryRayGenerator, RefusesAnOrderThatDoesNotFitTheImage) {
  PrimaryRayGenerator gen;
  std::string error;
  // A 2 x 2 image needs four points, not three.
  EXPECT_FALSE(gen.setImage(2, 2, std::vector<PixelPoint>(3), &error));
  EXPECT_NE(error.find("2 x 2"), std::string::npos);
  // An empty order does match 0 * 5 pixels, so the zero side has to be refused for itself.
  EXPECT_FALSE(gen.setImage(0, 5, {}, &error));
  // Without an image no position is written.
  PacketImageTaskParams h;
  h.sampleCount = 16;
  std::vector<RTSampleRecord> recs(16);
  // A marker that generation would overwrite with a sample number of zero or more.
  recs[0].sampleNumber = -7;
  std::vector<float> xs(16), ys(16);
  gen.generateSamplePositions(recs.data(), xs.data(), ys.data(), h);
  EXPECT_EQ(recs[0].sampleNumber, -7);
}

}  // namespace
