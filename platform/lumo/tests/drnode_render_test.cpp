// A render node in a child process: a protocol client sends the fixture
// scene over loopback, asks regions of two frames, and gets the pixels and
// channels of a local render bit for bit.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "drfixture.h"

using namespace DRTest;

TEST(DRNode, RegionsOfTwoFramesEqualTheLocalRender) {
  char pattern[] = "/tmp/drnodeXXXXXX";
  const char *folder = mkdtemp(pattern);
  ASSERT_NE(folder, nullptr);
  NodeProcess node;
  ASSERT_TRUE(node.start(folder));

  const Scene scene = Scene::standard();
  Client c;
  ASSERT_TRUE(c.connect(node.port));
  ASSERT_EQ(c.handshake(), P::kWelcome);
  ASSERT_TRUE(c.sendScene(scene.text(), 64));
  P::Header h;
  std::vector<uint8_t> b;
  ASSERT_TRUE(c.receive(h, b));
  ASSERT_EQ(h.type, P::kSceneReady) << Client::errorText(b);

  const std::vector<uint32_t> sizes{sizeof(Color), sizeof(float)};
  struct Rect {
    int x, y, w, h;
  } rects[] = {{0, 0, 8, 8}, {8, 0, 16, 8}, {0, 8, 24, 8}, {13, 5, 1, 1}};
  for (int frame : {0, 1}) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    const Image local = renderLocal(scene, frame);
    ASSERT_TRUE(c.startFrame(frame));
    ASSERT_TRUE(c.receive(h, b));
    ASSERT_EQ(h.type, P::kFrameReady);
    // All regions asked at once; the answers come in order.
    for (uint32_t i = 0; i < 4; ++i) ASSERT_TRUE(c.askRegion(100 * uint32_t(frame) + i, rects[i].x, rects[i].y, rects[i].w, rects[i].h));
    for (uint32_t i = 0; i < 4; ++i) {
      ASSERT_TRUE(c.receive(h, b));
      ASSERT_EQ(h.type, P::kRegionResult) << Client::errorText(b);
      uint32_t id = 0;
      Image region;
      ASSERT_TRUE(Client::decodeRegion(b, sizes, id, region));
      EXPECT_EQ(id, 100 * uint32_t(frame) + i);
      EXPECT_TRUE(sameBits(region, cut(local, rects[i].x, rects[i].y, rects[i].w, rects[i].h, sizes)))
          << "region " << i;
    }
  }
  // The two frames differ (their samples are seeded by the frame).
  EXPECT_FALSE(sameBits(renderLocal(scene, 0), renderLocal(scene, 1)));
  ASSERT_TRUE(c.send(P::kEnd));
  ASSERT_TRUE(c.receive(h, b));
  EXPECT_EQ(h.type, P::kEnd);
  EXPECT_EQ(node.stop(), 0);
  rmdir(folder);
}
