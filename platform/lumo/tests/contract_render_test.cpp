// Host-style renders through the core's contract: plug-ins created by name
// before the renderer starts, a RenderView that places the camera, a bitmap
// texture on the built-in infinite plane through its map channels, the
// shading channels against the beauty they decompose, and light lists.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lumo/framebuffer.h"
#include "lumo/geom.h"
#include "lumo/hostinterfaces.h"
#include "lumo/lumoplugin.h"
#include "lumo/renderview.h"
#include "renderer_testhost.h"
#include "sdk/defparams.h"
#include "sdk/pluginmanager.h"

using namespace LmUtils;
using namespace RenderTest;

namespace {

constexpr double kPi = 3.14159265358979;

// A host's export: the scene library and the core's built-in types are
// known before the renderer is initialised; plug-ins are made by name.
class Export {
 public:
  Export() {
    registerBuiltinTypes(&manager, &host);
    manager.loadLibraries(K1_SCENE_DIR "/lumo_*.so", &host, nullptr);
    manager.loadLibraries(C3_FIXTURE_DIR "/lumo_*.so", &host, nullptr);  // C3PointLight
  }
  ~Export() { manager.deleteAllPlugins(); }
  Plugin *make(const char *type) {
    Plugin *p = manager.createPluginByName(type, nullptr, 0);
    EXPECT_NE(p, nullptr) << type;
    return p;
  }
  template <class P, class... A>
  void set(Plugin *p, A... args) {
    keep.emplace_back(new P(args...));
    auto *lumo = static_cast<LumoPluginInterface *>(p->getInterface(EXT_LUMO_PLUGIN));
    ASSERT_EQ(lumo->setParameter(keep.back().get()), 1);
  }
  void setLights(Plugin *node, std::vector<Plugin *> lights) {
    auto *list = new DefPluginListParam("lights");
    for (Plugin *l : lights) list->addPlugin(l);
    keep.emplace_back(list);
    auto *lumo = static_cast<LumoPluginInterface *>(node->getInterface(EXT_LUMO_PLUGIN));
    ASSERT_EQ(lumo->setParameter(list), 1);
  }
  // A node placing an infinite plane through `origin` (normal +z) with `material`.
  Plugin *plane(Plugin *material, const Vector &origin = Vector(0, 0, 0), const Vector &normal = Vector(0, 0, 1)) {
    Plugin *geom = make("GeomInfinitePlane");
    set<DefVectorParam>(geom, "origin", origin);
    set<DefVectorParam>(geom, "normal", normal);
    Plugin *node = make("K1Node");
    set<DefPluginParam>(node, "geometry", geom);
    set<DefPluginParam>(node, "material", material);
    return node;
  }
  Plugin *light(const Vector &position, float intensity) {
    Plugin *l = make("C3PointLight");
    set<DefVectorParam>(l, "position", position);
    set<DefFloatParam>(l, "intensity", intensity);
    return l;
  }

  LumoPluginHost host;
  DefaultPluginManager manager;
  std::vector<std::unique_ptr<LumoPluginParameter>> keep;
};

std::string rgbe(int r, int g, int b, int e) { return std::string{char(r), char(g), char(b), char(e)}; }

// A 4 x 4 Radiance file of four 2 x 2 quadrants: top left red, top right
// green, bottom left blue, bottom right grey 0.5.
std::string writeQuadrants() {
  std::string path = testing::TempDir() + "/k1_quadrants.hdr";
  std::string data = "#?RGBE\nFORMAT=32-bit_rle_rgbe\n\n-Y 4 +X 4\n";
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) {
      if (row < 2)
        data += col < 2 ? rgbe(128, 0, 0, 129) : rgbe(0, 128, 0, 129);
      else
        data += col < 2 ? rgbe(0, 0, 128, 129) : rgbe(128, 128, 128, 128);
    }
  FILE *f = std::fopen(path.c_str(), "wb");
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
  return path;
}

// The quadrant colour at (u, v) (v upwards; the texture repeats).
Color quadrant(double u, double v) {
  u -= std::floor(u);
  v -= std::floor(v);
  if (v >= 0.5) return u < 0.5 ? Color(1, 0, 0) : Color(0, 1, 0);
  return u < 0.5 ? Color(0, 0, 1) : Color(0.5f);
}

// Distance of t to the nearest multiple of 0.5.
double fromEdge(double t) {
  double f = t * 2.0 - std::floor(t * 2.0);
  return std::min(f, 1.0 - f) * 0.5;
}

// Where the pinhole camera with camera-to-world `cam`, horizontal field of
// view `fov` over W x H pixels sees the plane z = 0 through (x, y); the
// camera looks down its -z axis with y up.
Vector seen(const Transform &cam, double fov, int W, int H, double x, double y) {
  const double s = 2.0 * std::tan(fov * 0.5) / W;
  Vector d = cam.m[0] * float((x - W * 0.5) * s) + cam.m[1] * float((H * 0.5 - y) * s) - cam.m[2];
  const double t = -cam.offs.z / d.z;
  return cam.offs + d * float(t);
}

// Renders one frame of the export and reads the frame buffer's channels 0
// (RGB) and 2 .. last (the table's channels); entry 1 stays empty.
std::vector<std::vector<float>> renderImages(Export &ex, TestSequenceData &sd, LumoFrameData &fd, int last) {
  std::vector<std::vector<float>> images;
  LumoPluginRenderer renderer;
  EXPECT_EQ(renderer.init(&ex.manager), 1);
  LumoLmFB *fb = newDefaultLumoLmFB(nullptr, 0);
  renderer.setImageOutput(fb->getOutput(1));
  EXPECT_EQ(renderFrame(renderer, sd, fd), 1);
  for (int i = 0; i <= last; ++i) images.push_back(i == 1 ? std::vector<float>() : readChannel(fb, i));
  deleteDefaultLumoLmFB(fb);
  return images;
}

const Color &pixel(const std::vector<float> &c, int W, int x, int y) {
  return *reinterpret_cast<const Color *>(&c[(size_t(y) * size_t(W) + size_t(x)) * 4]);
}

}  // namespace

TEST(ContractRender, HostExportTexturesThePlaneThroughTheRenderViewsCamera) {
  Export ex;
  const std::string file = writeQuadrants();
  Plugin *bitmap = ex.make("BitmapBuffer");
  ex.set<DefStringParam>(bitmap, "file", file.c_str());
  ex.set<DefIntParam>(bitmap, "filter_type", 0);
  Plugin *uvw = ex.make("K1PlanarUVW");
  ex.set<DefFloatParam>(uvw, "scale", 0.5f);
  Plugin *tex = ex.make("K1Texture");
  ex.set<DefPluginParam>(tex, "bitmap", bitmap);
  ex.set<DefPluginParam>(tex, "uvwgen", uvw);
  Plugin *mtl = ex.make("K1Material");  // a BSDF only: the plane shades through it
  ex.set<DefPluginParam>(mtl, "texture", tex);
  ex.plane(mtl);
  // The camera: 3 units above (0.7, 0.4), turned by 90 degrees about z.
  const Transform cam(Matrix(Vector(0, 1, 0), Vector(-1, 0, 0), Vector(0, 0, 1)), Vector(0.7f, 0.4f, 3.0f));
  const float fov = 0.9f;
  Plugin *view = ex.make("RenderView");
  ex.set<DefTransformParam>(view, "transform", cam);
  ex.set<DefFloatParam>(view, "fov", fov);

  const int W = 40, H = 30;
  TestSequenceData sd;
  sd.width = W;
  sd.height = H;
  sd.maxThreads = 2;
  sd.params.imageSampler.type = 0;
  sd.params.imageSampler.fixed_subdivs = 1;
  // The plane sees a constant GI environment C: its colour is texture x C.
  const Color C(0.8f, 0.6f, 0.4f);
  sd.slots[SequenceDataBgMap::kGI].color = C;
  sd.params.gi.on = 1;
  sd.params.dmcgi.subdivs = 1;
  sd.params.gi.primary_engine = 2;  // brute force: the exact GI of a constant environment
  LumoFrameData fd;  // the camera comes from the render view alone
  const std::vector<float> c = renderImages(ex, sd, fd, 0)[0];
  EXPECT_FLOAT_EQ(fd.fov, fov);
  int checked = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      Vector p = seen(cam, fov, W, H, x + 0.5, y + 0.5);
      const double u = p.x * 0.5, v = p.y * 0.5;  // the plane's uvw is its (x, y), scaled
      // Pixels whose footprint stays inside one quadrant's flat part.
      if (fromEdge(u) < 0.17 || fromEdge(v) < 0.17) continue;
      const Color e = quadrant(u, v) * C;
      const Color &got = pixel(c, W, x, y);
      EXPECT_NEAR(got.r, e.r, 1e-3f) << x << " " << y;
      EXPECT_NEAR(got.g, e.g, 1e-3f) << x << " " << y;
      EXPECT_NEAR(got.b, e.b, 1e-3f) << x << " " << y;
      ++checked;
    }
  EXPECT_GT(checked, W * H / 10);
}

namespace {

// A Render ID channel that keeps the smallest and largest id its samples had.
class RenderIdRecorder : public TestColorChannel {
 public:
  RenderIdRecorder() : TestColorChannel(RENDER_ELEMENT_RENDER_ID, "RenderID") {}
  void initBuffer(void *buffer, int count) override { std::memset(buffer, 0xFF, size_t(count) * 4); }
  void convertValue(void *d, const void *s) override { std::memcpy(d, s, 4); }
  void getSampleValue(int, int, void *out, const ChannelObjectInfo *object, RenderChannelSet *, int, int) override {
    const int32_t id = object ? object->renderID : -1;
    std::memcpy(out, &id, 4);
    int v = lowest.load();
    while (id < v && !lowest.compare_exchange_weak(v, id)) {
    }
    v = highest.load();
    while (id > v && !highest.compare_exchange_weak(v, id)) {
    }
  }
  int getDataType() override { return CHANNEL_TYPE_INT; }
  int getChannelFlag() override { return 1; }
  std::atomic<int> lowest{1 << 30}, highest{-(1 << 30)};
};

struct ChannelRender {
  static constexpr int W = 24, H = 18;
  TestColorChannel diffuse{RENDER_ELEMENT_DIFFUSE, "Diffuse"}, lighting{RENDER_ELEMENT_LIGHTING, "Lighting"},
      specular{RENDER_ELEMENT_SPECULAR, "Specular"}, gi{RENDER_ELEMENT_GI, "GI"},
      self{RENDER_ELEMENT_SELF_ILLUMINATION, "SelfIllumination"}, shadow{RENDER_ELEMENT_SHADOW, "Shadow"},
      rawGI{RENDER_ELEMENT_RAW_GI, "RawGI"}, rawLight{RENDER_ELEMENT_RAW_LIGHT, "RawLight"},
      rawShadow{RENDER_ELEMENT_RAW_SHADOW, "RawShadow"}, velocity{RENDER_ELEMENT_VELOCITY, "Velocity"};
  RenderIdRecorder ids;
  // The velocity channel's mark on the sequence data (nodes then pass the
  // two ends of the motion interval).
  LumoVelocityRenderChannelPresentInterface mark;
  enum { kRGB = 0, kDiffuse = 2, kLighting, kSpecular, kGI, kSelf, kShadow, kRawGI, kRawLight, kRawShadow, kVelocity };
  std::vector<std::vector<float>> images;
  Transform cam{Matrix(), Vector(0, 0, 1.0f)};
  float fov = 0.8f;

  void render(Export &ex, const Color &giEnv) {
    TestSequenceData sd;
    sd.width = W;
    sd.height = H;
    sd.maxThreads = 2;
    sd.params.imageSampler.type = 0;
    sd.params.imageSampler.fixed_subdivs = 2;
    sd.slots[SequenceDataBgMap::kGI].color = giEnv;
    sd.params.gi.on = 1;
    sd.params.dmcgi.subdivs = 4;
    sd.params.gi.primary_engine = 2;  // brute force: the exact GI of a constant environment
    for (TestColorChannel *ch :
         {&diffuse, &lighting, &specular, &gi, &self, &shadow, &rawGI, &rawLight, &rawShadow, &velocity})
      sd.append(ch);
    sd.append(&ids);
    mark.sequenceData = static_cast<LumoSequenceData *>(&sd);
    sd.attachInterface(&mark, 0);
    Plugin *view = ex.make("RenderView");
    ex.set<DefTransformParam>(view, "transform", cam);
    ex.set<DefFloatParam>(view, "fov", fov);
    LumoFrameData fd;
    images = renderImages(ex, sd, fd, kVelocity);
    sd.detachInterface(&mark);
  }
  const Color &at(int image, int x, int y) const { return pixel(images[size_t(image)], W, x, y); }
  // rho E / pi of a point light of intensity I at L over the pixel's plane point.
  double lambert(double rho, const Vector &L, float I, int x, int y) const {
    Vector p = seen(cam, fov, W, H, x + 0.5, y + 0.5);
    Vector v = L - p;
    double d2 = v.lengthSqr();
    return rho * I * (v.z / std::sqrt(d2)) / d2 / kPi;
  }
};

}  // namespace

TEST(ContractRender, ShadingChannelsDecomposeTheBeauty) {
  Export ex;
  Plugin *mtl = ex.make("K1Material");
  const float rho = 0.5f, I = 2.0f;
  const Color E(0.05f, 0.1f, 0.15f), C(0.4f, 0.3f, 0.2f);
  const Vector L(0.2f, 0.1f, 0.8f);
  ex.set<DefColorParam>(mtl, "color", Color(rho));
  ex.set<DefFloatParam>(mtl, "specular", 0.3f);
  ex.set<DefFloatParam>(mtl, "glossiness", 8.0f);
  ex.set<DefColorParam>(mtl, "emission", E);
  Plugin *node = ex.plane(mtl);
  // The plane slides along y by 3 units over the interval (its surface stays
  // in place, its points move).
  struct Sliding : DefTransformParam {
    Sliding() : DefTransformParam("transform", Transform()) {}
    Transform getTransform(int, double time) override { return Transform(Matrix(), Vector(0, 3.0f * float(time), 0)); }
  };
  ex.set<Sliding>(node);
  ex.light(L, I);
  ChannelRender r;
  r.render(ex, C);
  ASSERT_EQ(r.images.size(), size_t(ChannelRender::kVelocity + 1));
  // Every sample saw the node's object id (from the plane's shade data).
  const int id = static_cast<GeomGenInterface *>(node->getInterface(EXT_GEOM_GEN_ID))->getObjectID(0);
  EXPECT_GT(id, 0);
  EXPECT_EQ(r.ids.lowest.load(), id);
  EXPECT_EQ(r.ids.highest.load(), id);
  double specularSum = 0;
  for (int y = 0; y < r.H; ++y)
    for (int x = 0; x < r.W; ++x) {
      const Color beauty = r.at(r.kRGB, x, y);
      const Color sum = r.at(r.kLighting, x, y) + r.at(r.kSpecular, x, y) + r.at(r.kGI, x, y) + r.at(r.kSelf, x, y);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(sum[k], beauty[k], 1e-4f + 1e-3f * beauty[k]) << x << " " << y;
      // Each part against an independent value: the filter, the direct
      // light (no shadow here), GI of the constant environment, emission.
      const double lit = r.lambert(rho, L, I, x, y);
      EXPECT_NEAR(r.at(r.kDiffuse, x, y).g, rho, 1e-5f);
      // (the pixel's samples spread over it; the value is at its centre)
      EXPECT_NEAR(r.at(r.kLighting, x, y).g, lit, 0.025 * lit + 1e-6);
      EXPECT_NEAR(r.at(r.kRawLight, x, y).g, r.at(r.kLighting, x, y).g / rho, 1e-5f);
      EXPECT_NEAR(r.at(r.kGI, x, y).r, rho * C.r, 1e-4f);
      EXPECT_NEAR(r.at(r.kRawGI, x, y).b, C.b, 1e-4f);
      EXPECT_NEAR(r.at(r.kSelf, x, y).b, E.b, 1e-5f);
      EXPECT_NEAR(r.at(r.kShadow, x, y).r, 0.0f, 1e-6f);
      EXPECT_NEAR(r.at(r.kVelocity, x, y).g, 3.0f, 1e-4f);
      EXPECT_NEAR(r.at(r.kVelocity, x, y).r, 0.0f, 1e-4f);
      specularSum += r.at(r.kSpecular, x, y).r;
    }
  EXPECT_GT(specularSum, 0.01);
}

TEST(ContractRender, ShadowChannelsCarryTheLightAnOccluderTakes) {
  Export ex;
  Plugin *mtl = ex.make("K1Material");
  const float rho = 0.6f, I = 3.0f;
  const Vector L(0.1f, 0.0f, 2.0f);
  ex.set<DefColorParam>(mtl, "color", Color(rho));
  ex.plane(mtl);
  // An occluder between the light and the floor, above the camera (its
  // rays go down and never meet it).
  ex.plane(mtl, Vector(0, 0, 1.5f), Vector(0, 0, -1));
  ex.light(L, I);
  ChannelRender r;
  r.render(ex, Color(0.0f));
  for (int y = 0; y < r.H; ++y)
    for (int x = 0; x < r.W; ++x) {
      const double lit = r.lambert(rho, L, I, x, y);
      EXPECT_NEAR(r.at(r.kLighting, x, y).g, 0.0f, 1e-6f);
      EXPECT_NEAR(r.at(r.kShadow, x, y).g, lit, 0.025 * lit + 1e-6);
      EXPECT_NEAR(r.at(r.kRawShadow, x, y).g, r.at(r.kShadow, x, y).g / rho, 1e-5f);
      const Color beauty = r.at(r.kRGB, x, y);
      const Color sum = r.at(r.kLighting, x, y) + r.at(r.kSpecular, x, y) + r.at(r.kGI, x, y) + r.at(r.kSelf, x, y);
      EXPECT_NEAR(sum.g, beauty.g, 1e-4f + 1e-3f * beauty.g);
    }
}

TEST(ContractRender, ALightListRestrictsTheObjectsLights) {
  // The plane lists only the dim light; a much brighter one lights nothing
  // of it. An empty list leaves it unlit.
  for (int listed : {1, 0}) {
    Export ex;
    Plugin *mtl = ex.make("K1Material");
    const float rho = 0.7f;
    ex.set<DefColorParam>(mtl, "color", Color(rho));
    Plugin *node = ex.plane(mtl);
    const Vector La(0.3f, 0.0f, 1.5f), Lb(-0.2f, 0.1f, 1.2f);
    Plugin *a = ex.light(La, 2.0f);
    ex.light(Lb, 50.0f);
    ex.setLights(node, listed ? std::vector<Plugin *>{a} : std::vector<Plugin *>{});
    ChannelRender r;
    r.cam = Transform(Matrix(), Vector(0, 0, 2.0f));
    r.render(ex, Color(0.0f));
    for (int y = 0; y < r.H; y += 3)
      for (int x = 0; x < r.W; x += 3) {
        const double e = listed ? r.lambert(rho, La, 2.0f, x, y) : 0.0;
        EXPECT_NEAR(r.at(r.kRGB, x, y).g, e, 0.025 * e + 1e-6) << listed << " " << x << " " << y;
      }
  }
}
