// Textures rendered end to end by the real core: a checker image from the
// SDK's PNG writer on the kit's quad through the channel generator (plain,
// repeated with and without tiling), a latitude-longitude image as the
// background through the environment generator, and the planar-world and
// object generators shown as colours; the same image on 1 and 8 threads.
// Every expected colour comes from the camera ray, intersected and mapped
// in the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "../../../../sdk/tests/image_testsource.h"
#include "checkerimage.h"
#include "lumo/sequencedata.h"
#include "sdk/defparams.h"
#include "sdk/imageencoders.h"
#include "testkit/testkit.h"
#include "texturetest.h"

using namespace LmUtils;
using namespace TestKit;
using namespace TextureTest;

namespace {

constexpr double kPi = 3.14159265358979;

// The lat-long image: red follows u and green v at the texel centres
// (v from the bottom), blue 0.5.
constexpr int kLongW = 256, kLongH = 128;
bool writeLatLong(const std::string &path) {
  ImageTest::TestPixelSource src(kLongW, kLongH);
  const int channel = src.addChannel("RGB color", PIXEL_CHANNEL_COLOR_ELEMENT, [](int x, int row, int k) {
    const float v[4] = {(x + 0.5f) / kLongW, 1.0f - (row + 0.5f) / kLongH, 0.5f, 1.0f};
    return v[k];
  });
  return writeImageFile(path.c_str(), &src, channel, -1, IMAGE_FORMAT_PNG) == IMGERR_NONE;
}

class TextureRender : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *lib : {"TexBitmap", "TexUVW", "UVWGenChannel", "UVWGenPlanarWorld", "UVWGenEnvironment",
                            "UVWGenObject", "BRDFLight", "MtlSingleBRDF"})
      ASSERT_TRUE(kit.load(lib)) << lib;
    ASSERT_TRUE(kit.loadTestPlugins());
  }
  LumoPluginInterface *showing(LumoPluginInterface *texture) { return materialShowing(kit, texture); }
  LumoPluginInterface *bitmapTexture(const std::string &file, LumoPluginInterface *uvwgen) {
    LumoPluginInterface *buffer = kit.create("BitmapBuffer");
    kit.setParam(buffer, new DefStringParam("file", file.c_str()));
    kit.setInt(buffer, "filter_type", 0);
    LumoPluginInterface *t = kit.create("TexBitmap");
    kit.setPlugin(t, "bitmap", buffer);
    kit.setPlugin(t, "uvwgen", uvwgen);
    return t;
  }
  Kit kit;
};

// The point where the camera ray through image position (x, y) meets the
// plane z = h.
Vector onPlane(const TestRender &r, double x, double y, float h) {
  const Ray ray = r.cameraRay(x, y);
  return ray.p + ray.dir * ((h - ray.p.z) / ray.dir.z);
}

// Renders the checker on the quad [-1, 1]^2 (uv 0 .. 1) with a repeat of
// `repeat` and the tile flag, and compares every pixel whose whole area maps
// into one checker square, away from its edges by a texel.
void checkChecker(TestRender &r, int repeat, bool tile, int threads,
                  std::vector<Color> *image = nullptr) {
  const int W = 48, H = 48;
  r.setThreads(threads);
  r.setSampling(2);
  r.lookAt(Vector(0, 0, 4), Vector(0, 0, 0), Vector(0, 1, 0), 40.0f);
  ASSERT_EQ(r.render(W, H), 1);
  EXPECT_EQ(r.progress.warnings.size(), 0u) << (r.progress.warnings.empty() ? "" : r.progress.warnings[0]);
  int compared = 0, outside = 0;
  const double texel = 1.0 / kChecker;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      if (image) image->push_back(r.pixel(x, y));
      int si = -1, sj = -1;
      bool uniform = true, inQuad = true, inRange = true, offQuad = true;
      for (int c = 0; c < 4 && uniform; ++c) {
        const Vector p = onPlane(r, x + (c & 1), y + (c >> 1), 0.0f);
        if (std::fabs(p.x) < 1.05f && std::fabs(p.y) < 1.05f) offQuad = false;
        if (std::fabs(p.x) > 0.99f || std::fabs(p.y) > 0.99f) {
          inQuad = false;
          continue;
        }
        double u = (p.x + 1) / 2 * repeat, v = (p.y + 1) / 2 * repeat;
        if (u >= 1 || v >= 1) inRange = false;
        if (tile) {
          u -= std::floor(u);
          v -= std::floor(v);
        }
        const double fu = u * kSquares, fv = v * kSquares;
        const int i = int(std::floor(fu)), j = int(std::floor(fv));
        const double edge = texel * kSquares * 1.5;
        if (fu - i < edge || i + 1 - fu < edge || fv - j < edge || j + 1 - fv < edge) uniform = false;
        if (si >= 0 && (i != si || j != sj)) uniform = false;
        si = i;
        sj = j;
      }
      if (offQuad) {
        EXPECT_EQ(r.pixel(x, y), Color(0.0f)) << x << " " << y;
        ++outside;
      }
      if (!uniform || !inQuad) continue;
      // Without tiling the image is transparent black beyond uv 1, and the
      // material shows its own colour (white) where the texture is clear.
      const Color expected = tile || inRange ? checkerColor(si, sj) : Color(1.0f);
      const Color got = r.pixel(x, y);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], expected[k], 1e-4f) << x << " " << y << " channel " << k;
      ++compared;
    }
  EXPECT_GT(compared, W * H / (repeat == 1 ? 8 : 30));
  EXPECT_GT(outside, 0);
}

TEST_F(TextureRender, CheckerImageOnAQuadThroughTheChannelGenerator) {
  TempFile png("checker.png");
  ASSERT_TRUE(writeChecker(png.path));
  const struct {
    int repeat;
    bool tile;
  } cases[] = {{1, true}, {2, true}, {2, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "repeat " << c.repeat << (c.tile ? " tiled" : " not tiled"));
    kit.manager.deleteAllPlugins();
    TestRender r(kit);
    LumoPluginInterface *channel = kit.create("UVWGenChannel");
    const float s = float(c.repeat);
    kit.setTransform(channel, "tex_transform",
                     Transform(Matrix(Vector(s, 0, 0), Vector(0, s, 0), Vector(0, 0, 1)), Vector(0, 0, 0)));
    LumoPluginInterface *bitmap = bitmapTexture(png.path, channel);
    kit.setBool(bitmap, "tile", c.tile);
    LumoPluginInterface *q = kit.create("TestQuad");
    kit.setPlugin(q, "material", showing(bitmap));
    checkChecker(r, c.repeat, c.tile, 3);
  }
}

TEST_F(TextureRender, EightThreadsGiveTheOneThreadImage) {
  TempFile png("checker.png");
  ASSERT_TRUE(writeChecker(png.path));
  std::vector<Color> images[2];
  const int threads[2] = {1, 8};
  for (int k = 0; k < 2; ++k) {
    kit.manager.deleteAllPlugins();
    TestRender r(kit);
    LumoPluginInterface *bitmap = bitmapTexture(png.path, kit.create("UVWGenChannel"));
    // The texture's colour reaches the material through its cache and its
    // output, both per render thread.
    LumoPluginInterface *sum = kit.create("BRDFLight");
    kit.setPlugin(sum, "color_tex", bitmap);
    kit.setParam(sum, new DefPluginParam("transparency_tex", Kit::pluginOf(bitmap), 2));
    LumoPluginInterface *m = kit.create("MtlSingleBRDF");
    kit.setPlugin(m, "brdf", sum);
    LumoPluginInterface *q = kit.create("TestQuad");
    kit.setPlugin(q, "material", m);
    checkChecker(r, 1, true, threads[k], &images[k]);
  }
  ASSERT_EQ(images[0].size(), images[1].size());
  for (size_t i = 0; i < images[0].size(); ++i) ASSERT_EQ(images[0][i], images[1][i]) << i;
}

TEST_F(TextureRender, LatLongBackgroundShowsTheColourOfEachCameraDirection) {
  TempFile png("latlong.png");
  ASSERT_TRUE(writeLatLong(png.path));
  TestRender r(kit);
  LumoPluginInterface *env = kit.create("UVWGenEnvironment");
  LumoPluginInterface *bitmap = bitmapTexture(png.path, env);
  r.setEnvironment(Color(0.0f));
  r.setEnvironment(SequenceDataBgMap::kBackground, Color(0.0f),
                   static_cast<TextureInterface *>(Kit::pluginOf(bitmap)->getInterface(EXT_TEXTURE)));
  // Towards -x, away from the image's seam and poles.
  r.lookAt(Vector(0, 0, 0), Vector(-1, 0.2f, 0.3f), Vector(0, 0, 1), 60.0f);
  r.setSampling(4);
  const int W = 40, H = 30;
  ASSERT_EQ(r.render(W, H), 1);
  EXPECT_EQ(r.progress.warnings.size(), 0u);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const Vector d = normalize(r.cameraRay(x + 0.5, y + 0.5).dir);
      double t = std::atan2(d.y, d.x) / (2 * kPi);
      if (t < 0) t += 1;
      const double u = 1 - t, v = 1 - std::acos(d.z) / kPi;
      const Color c = r.pixel(x, y);
      EXPECT_NEAR(c.r, u, 0.004) << x << " " << y;
      EXPECT_NEAR(c.g, v, 0.004) << x << " " << y;
      EXPECT_NEAR(c.b, 0.5, 0.003) << x << " " << y;
    }
}

TEST_F(TextureRender, PlanarWorldShowsTheWorldPointAndObjectTheObjectPoint) {
  // Quads at height 0.25: uvw as colour must be the hit point itself (world)
  // or, on a quad moved away, the hit point less the quad's centre plus the
  // generator's offset 0.5 (object).
  for (const bool object : {false, true}) {
    SCOPED_TRACE(object ? "object" : "planar world");
    const Vector center = object ? Vector(3.5f, 2.5f, 0.25f) : Vector(0.5f, 0.5f, 0.25f);
    kit.manager.deleteAllPlugins();
    TestRender r(kit);
    LumoPluginInterface *gen = kit.create(object ? "UVWGenObject" : "UVWGenPlanarWorld");
    if (object) kit.setTransform(gen, "uvw_transform", Transform(Matrix(), Vector(0.5f, 0.5f, 0.5f)));
    LumoPluginInterface *uvw = kit.create("TexUVW");
    kit.setPlugin(uvw, "uvwgen", gen);
    LumoPluginInterface *q = kit.create("TestQuad");
    kit.setVector(q, "center", center);
    kit.setVector(q, "u", Vector(0.4f, 0, 0));
    kit.setVector(q, "v", Vector(0, 0.4f, 0));
    kit.setPlugin(q, "material", showing(uvw));
    r.lookAt(Vector(center.x, center.y, 3), Vector(center.x, center.y, 0), Vector(0, 1, 0), 20.0f);
    r.setSampling(4);
    const int W = 32, H = 32;
    ASSERT_EQ(r.render(W, H), 1);
    int compared = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        bool inside = true;
        for (int c = 0; c < 4; ++c) {
          const Vector p = onPlane(r, x + (c & 1), y + (c >> 1), center.z);
          inside &= std::fabs(p.x - center.x) < 0.39f && std::fabs(p.y - center.y) < 0.39f;
        }
        if (!inside) continue;
        Vector p = onPlane(r, x + 0.5, y + 0.5, center.z);
        if (object) p = p - center + Vector(0.5f, 0.5f, 0.5f);
        const Color c = r.pixel(x, y);
        // A pixel step moves the point by 0.03: the mean of a pixel's 16
        // jittered samples lies within a tenth of that of its centre.
        EXPECT_NEAR(c.r, p.x, 3e-3f) << x << " " << y;
        EXPECT_NEAR(c.g, p.y, 3e-3f) << x << " " << y;
        EXPECT_NEAR(c.b, p.z, 1e-5f) << x << " " << y;
        ++compared;
      }
    EXPECT_GT(compared, 100);
  }
}

}  // namespace
