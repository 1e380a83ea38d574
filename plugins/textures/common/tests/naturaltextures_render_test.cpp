// The cellular, leather, granite, wood, marble, snow, rock and layered
// textures rendered by the real core on the kit's quad: the image on 8
// threads equals the one on 1 thread, every pixel on the quad lies within
// the texture's bounds (but the marble's), the patterns vary over the quad, and the snow on a
// quad facing +z (normal y 0) is the surface colour.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sdk/defparams.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;

namespace {

class NaturalRender : public ::testing::TestWithParam<const char *> {
 protected:
  void SetUp() override {
    for (const char *lib : {"TexCellular", "TexLeather", "TexGranite", "TexWood", "TexMarble", "TexSnow", "TexRock",
                            "TexLayered", "UVWGenChannel", "BRDFLight", "MtlSingleBRDF"})
      ASSERT_TRUE(kit.load(lib)) << lib;
    ASSERT_TRUE(kit.loadTestPlugins());
  }
  // A texture by the plug-in (the cellular texture's interfaces do not name
  // their plug-in), with the channel generator where it has a uvwgen.
  Plugin *texture(const char *type) {
    Plugin *p = kit.manager.createPluginByName(type, nullptr, 0);
    EXPECT_NE(p, nullptr) << type;
    if (p && std::string(type) != "TexLayered")
      set(p, new DefPluginParam("uvwgen", Kit::pluginOf(kit.create("UVWGenChannel"))));
    return p;
  }
  void set(Plugin *p, LumoPluginParameter *param) {
    kit.setParam(static_cast<LumoPluginInterface *>(p->getInterface(EXT_LUMO_PLUGIN)), param);
  }
  // The scene: the quad [-1, 1]^2 at z = 0 with a material showing the texture.
  void scene(Plugin *tex) {
    LumoPluginInterface *light = kit.create("BRDFLight");
    kit.setParam(light, new DefPluginParam("color_tex", tex));
    LumoPluginInterface *m = kit.create("MtlSingleBRDF");
    kit.setPlugin(m, "brdf", light);
    LumoPluginInterface *q = kit.create("TestQuad");
    kit.setPlugin(q, "material", m);
  }
  Plugin *make(const std::string &type) {
    if (type != "TexLayered") {
      Plugin *t = texture(type.c_str());
      if (type == "TexLeather") {
        set(t, new DefFloatParam("size", 0.6f));  // cells of 0.12 in uv
        // The material shows the colour over the alpha: make the alpha 1.
        set(t, new DefFloatParam("alpha_mult", 0.0f));
        set(t, new DefFloatParam("alpha_offset", 1.0f));
      }
      if (type == "TexRock") set(t, new DefFloatParam("grain_size", 0.2f));
      return t;
    }
    // Rock over cellular dots, multiplied.
    Plugin *t = texture("TexLayered");
    struct Layers : LumoPluginParameter {
      const char *getName() override { return name; }
      int getCount(double) override { return 2; }
      int getInt(int i, double) override { return i == 0 ? 0 : 6; }
      PluginBase *getPluginValue(int i, double, int *) override { return layers[i]; }
      const char *name = "textures";
      Plugin *layers[2] = {nullptr, nullptr};
    };
    auto *textures = new Layers, *modes = new Layers;
    textures->layers[0] = texture("TexCellular");
    textures->layers[1] = texture("TexRock");
    modes->name = "blend_modes";
    set(t, textures);
    set(t, modes);
    return t;
  }
  Kit kit;
};

Vector onPlane(const TestRender &r, double x, double y) {
  const Ray ray = r.cameraRay(x, y);
  return ray.p + ray.dir * (-ray.p.z / ray.dir.z);
}

// One case a texture type.
TEST_P(NaturalRender, EightThreadsGiveTheOneThreadImageWithinTheBounds) {
  const int W = 24, H = 24;
  const char *type = GetParam();
  std::vector<Color> images[2];
  AColor lo, hi;
  for (int k = 0; k < 2; ++k) {
    kit.manager.deleteAllPlugins();
    TestRender r(kit);
    Plugin *t = make(type);
    scene(t);
    r.setThreads(k == 0 ? 1 : 8);
    r.setSampling(1);
    r.lookAt(Vector(0, 0, 4), Vector(0, 0, 0), Vector(0, 1, 0), 40.0f);
    ASSERT_EQ(r.render(W, H), 1);
    EXPECT_TRUE(r.progress.warnings.empty()) << r.progress.warnings[0];
    // The bounds within a frame (the layered texture's layers live from
    // frame begin to frame end).
    static_cast<LumoPluginInterface *>(t->getInterface(EXT_LUMO_PLUGIN))->frameBegin(nullptr);
    static_cast<TextureInterface *>(t->getInterface(EXT_TEXTURE))->getTexColorBounds(&lo, &hi);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        bool inside = true;
        for (int c = 0; c < 4; ++c) {
          const Vector p = onPlane(r, x + (c & 1), y + (c >> 1));
          inside = inside && std::fabs(p.x) < 0.99f && std::fabs(p.y) < 0.99f;
        }
        if (inside) images[k].push_back(r.pixel(x, y));
      }
  }
  ASSERT_EQ(images[0].size(), images[1].size());
  ASSERT_GT(images[0].size(), size_t(W * H / 4));
  for (size_t i = 0; i < images[0].size(); ++i) ASSERT_EQ(images[0][i], images[1][i]) << i;
  // Within the bounds (the marble's band blend overshoots its colours by
  // design); varied (or, for the snow, the surface colour).
  const bool bounded = std::string(type) != "TexMarble";
  double sum = 0, sum2 = 0;
  for (const Color &c : images[0]) {
    for (int j = 0; j < 3 && bounded; ++j) {
      EXPECT_GE(c[j], lo.color[j] - 1e-5f);
      EXPECT_LE(c[j], hi.color[j] + 1e-5f);
    }
    sum += c.r + c.g + c.b;
    sum2 += (c.r + c.g + c.b) * (c.r + c.g + c.b);
  }
  const double n = double(images[0].size()), variance = sum2 / n - (sum / n) * (sum / n);
  if (std::string(type) == "TexSnow") {
    for (const Color &c : images[0]) EXPECT_EQ(c, Color(0.5f, 0, 0));
  } else {
    EXPECT_GT(variance, 1e-3) << "mean " << sum / n / 3;
  }
}

INSTANTIATE_TEST_SUITE_P(Types, NaturalRender,
                         ::testing::Values("TexCellular", "TexLeather", "TexGranite", "TexWood", "TexMarble", "TexSnow",
                                           "TexRock", "TexLayered"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

}  // namespace
