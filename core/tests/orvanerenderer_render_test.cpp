// The renderer host over the real plug-in libraries: a document render's
// order on a render thread of its own, the environment and Background
// channel, the Z-depth value and channel, object exclusion of traced rays,
// the per-thread state of the sequence data, a lit diffuse quad, and a lit
// quad whose material uses every texture the texture export makes.
#include "core/render/orvanerenderer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/brdf.h"
#include "core/geometry.h"
#include "core/geommapchannel.h"
#include "core/light.h"
#include "core/material.h"
#include "core/materialcomposite.h"
#include "core/materialwrappers.h"
#include "core/meshdata.h"
#include "core/texture.h"
#include "core/textureprocedural.h"
#include "core/textutils.h"
#include "core/uvwgen.h"
#include "lumo/camera.h"
#include "lumo/environment.h"
#include "lumo/framebuffer.h"
#include "lumo/progress.h"
#include "lumo/renderview.h"
#include "renderer_testhost.h"
#include "renderscene_support.h"
#include "sdk/defparams.h"

using namespace TavLumoCore;
using namespace LmUtils;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Keeps the warning and error lines of a render (from any thread) and drops
// the rest.
class QuietProgress : public BasicProgressCallback {
 public:
  std::vector<std::string> problems() {
    std::lock_guard<std::mutex> lock(mutex_);
    return problems_;
  }

 protected:
  void onText(int level, const char *text) override {
    if (level >= kLevelInfo) return;
    std::lock_guard<std::mutex> lock(mutex_);
    problems_.push_back(std::to_string(level) + ": " + (text ? text : ""));
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> problems_;
};

// A host whose renders run the document order on a thread of their own.
class ThreadedHost : public OrvaneRenderer {
 public:
  explicit ThreadedHost(AllOptions *options) : OrvaneRenderer(options), fb_(newDefaultLumoLmFB(nullptr, 0)) {
    setImageOutput(fb_->getOutput(1));
    setProgressCallback(&progress);
  }
  ~ThreadedHost() override {
    if (worker_.joinable()) worker_.join();
    fb_->releaseOutput(fb_->getOutput(1));
    deleteDefaultLumoLmFB(fb_);
  }

  // The set-up of a document render up to the core's sequence; what the
  // channel set-up answered.
  bool prepare() {
    init(getPluginManager());
    sequenceData.meters_scale = 1.0;
    const bool ok = setupRenderChannels(1, 0);
    setupFrame(0);
    setupSequenceData();
    return ok;
  }
  int startRender(int) override {
    worker_ = std::thread([this] {
      if (!prepare()) return;
      int ok = beginSequence(&sequenceData);
      ok &= beginFrame(&frameData);
      ok &= renderImage();
      ok &= endFrame();
      ok &= endSequence();
      result_ = ok;
      renderThread = std::this_thread::get_id();
    });
    return 1;
  }
  // Waits for the render; 1 when every step succeeded.
  int finish() {
    if (worker_.joinable()) worker_.join();
    return result_;
  }

  std::vector<float> channel(int index) { return RenderTest::readChannel(fb_, index); }

  QuietProgress progress;
  std::thread::id renderThread;

 private:
  LumoLmFB *fb_;
  std::thread worker_;
  int result_ = 0;
};

using renderscene::addDiffuseMaterial;
using renderscene::addQuad;
using renderscene::exportView;
using renderscene::plainOptions;

// Where the camera ray through the centre of pixel (x, y) meets the plane
// z = wallZ.
Vector wallPoint(DefaultCamera &camera, int x, int y, float wallZ) {
  Ray r;
  double tNear = 0, tFar = 1e18;
  EXPECT_TRUE(camera.getScreenRay(x + 0.5, y + 0.5, 0, 0.5f, 0.5f, r, tNear, tFar, nullptr, nullptr));
  const Vector dir = normalize(r.dir);
  return r.p + dir * ((wallZ - r.p.z) / dir.z);
}

class RendererHost : public ::testing::Test {
 protected:
  void SetUp() override {
    plainOptions(options);
    host = std::make_unique<ThreadedHost>(&options);
    ASSERT_TRUE(host->loadPlugins(utf8ToWide(LUMO_PLUGIN_DIR)));
    // The scene is exported before the render thread's init: the host
    // registers the core's built-in types (the render view) first.
    registerBuiltinTypes(host->getPluginManager(), nullptr);
  }
  void TearDown() override {
    if (host) host->clear();
  }

  // Sequence and frame begin on this thread (render thread 0 of the core).
  void begin() {
    ASSERT_TRUE(host->prepare());
    ASSERT_EQ(host->beginSequence(&host->sequenceData), 1);
    ASSERT_EQ(host->beginFrame(&host->frameData), 1);
  }
  void end() {
    EXPECT_EQ(host->endFrame(), 1);
    EXPECT_EQ(host->endSequence(), 1);
  }
  // A new context with a ray from the origin along `dir`, carrying `set`.
  LumoContext *ray(const Vector &dir, int flags, RenderChannelSet *set = nullptr) {
    LumoContext *rc = host->getThreadData(0)->newContext();
    rc->setRay(0.5, 0.5, Ray(Vector(0, 0, 0), dir), flags, 0.0, 0.0, LUMO_RAY_FAR, nullptr, Color(1.0f));
    rc->result.channels = set;
    return rc;
  }

  // An omni point light at `position` with inverse-square decay in the
  // default units.
  void addLight(const Vector &position, float intensity) { renderscene::addOmniLight(*host, position, intensity); }
  // Renders colour and alpha at width x height with subdivs^2 fixed samples
  // a pixel; what the render answered.
  int renderFixed(int width, int height, int subdivs) {
    options.renderElements = {126, 125};
    options.params.imageSampler.type = 0;
    options.params.imageSampler.fixed_subdivs = subdivs;
    exportView(*host, width, height);
    if (host->startRender(0) != 1) return 0;
    return host->finish();
  }

  AllOptions options;
  std::unique_ptr<ThreadedHost> host;
};

TEST_F(RendererHost, EmptySceneShowsTheBackgroundOnTheRenderThread) {
  const Color bg(0.2f, 0.4f, 0.6f);
  options.bgEnvOverride = 1;
  options.bgColor = bg;
  options.renderElements = {126, 125, 124};
  exportView(*host, 8, 6);
  ASSERT_EQ(host->startRender(0), 1);
  ASSERT_EQ(host->finish(), 1);
  EXPECT_NE(host->renderThread, std::this_thread::get_id());
  EXPECT_EQ(host->progress.getExceptionCount(), 0);

  const std::vector<float> rgb = host->channel(0), alpha = host->channel(1), background = host->channel(2);
  ASSERT_EQ(rgb.size(), size_t(8 * 6 * 4));
  ASSERT_EQ(background.size(), rgb.size());
  for (size_t p = 0; p < rgb.size() / 4; ++p) {
    SCOPED_TRACE(p);
    EXPECT_NEAR(rgb[p * 4 + 0], bg.r, 1e-6);
    EXPECT_NEAR(rgb[p * 4 + 1], bg.g, 1e-6);
    EXPECT_NEAR(rgb[p * 4 + 2], bg.b, 1e-6);
    EXPECT_NEAR(alpha[p * 4 + 0], 0.0f, 1e-6);
    EXPECT_NEAR(background[p * 4 + 0], bg.r, 1e-6);
    EXPECT_NEAR(background[p * 4 + 1], bg.g, 1e-6);
    EXPECT_NEAR(background[p * 4 + 2], bg.b, 1e-6);
  }
}

TEST_F(RendererHost, OnlyRaysThatAreNotGIRaysWriteTheBackground) {
  options.bgEnvOverride = 1;
  options.bgColor = Color(0.2f, 0.4f, 0.6f);
  options.params.gi.on = 1;
  options.giEnvOverride = 1;
  options.giColor = Color(0.7f, 0.1f, 0.3f);
  options.renderElements = {126, 124};
  exportView(*host, 4, 4);
  begin();
  RenderChannelSet set;
  set.setLayout({124}, {12});
  struct Case {
    const char *what;
    int flags;
    Color expected;
    bool stored;
  } cases[] = {
      {"camera ray", RAYFLAG_COLOR, options.bgColor, true},
      {"GI ray", RAYFLAG_COLOR | RAYFLAG_GI, options.giColor, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    set.clearValues();
    LumoContext *rc = ray(Vector(0, 0, -1), c.flags, &set);
    EXPECT_EQ(host->traceRay(*rc), 0);
    EXPECT_EQ(rc->traceResult.color, c.expected);
    EXPECT_EQ(rc->traceResult.transparency, Color(1.0f));
    Color stored(-1.0f);
    EXPECT_EQ(set.getValue(0, &stored), c.stored ? 1 : 0);
    if (c.stored) {
      EXPECT_EQ(stored, c.expected);
    }
    rc->releaseContext();
  }
  end();
}

TEST_F(RendererHost, SequenceDataFollowsTheRenderAndFrameNotifications) {
  exportView(*host, 4, 4);
  host->sequenceData.maxThreads = 3;
  begin();
  EXPECT_EQ(host->sequenceData.overrideStackCount(), 3);
  EXPECT_EQ(host->sequenceData.numTables, 3);
  ASSERT_NE(host->sequenceData.tables, nullptr);

  // An override pushed during the frame answers the environment until the
  // frame ends.
  renderscene::ColorOverride red(Color(1, 0, 0));
  LumoContext *rc = ray(Vector(0, 0, -1), RAYFLAG_COLOR);
  host->sequenceData.push(*rc, &red);
  host->traceRay(*rc);
  EXPECT_EQ(rc->traceResult.color, Color(1, 0, 0));
  rc->releaseContext();
  EXPECT_EQ(host->endFrame(), 1);
  EXPECT_EQ(host->sequenceData.overrideStackDepth(0), 0) << "emptied at frame end";
  EXPECT_EQ(host->endSequence(), 1);
  EXPECT_EQ(host->sequenceData.overrideStackCount(), 0);
  EXPECT_EQ(host->sequenceData.tables, nullptr);
}

TEST_F(RendererHost, DepthIsTheDistanceAlongTheRay) {
  const float d = 250.0f;
  addDiffuseMaterial(*host, L"grey", Color(0.5f));
  addQuad(*host, L"wall", -d, 1000.0f, L"grey");
  options.renderElements = {126, 125, 117};
  exportView(*host, 16, 12);
  begin();
  RenderChannelSet set;
  set.setLayout({117}, {4});
  // A unit ray and one twice as long: the stored value is minus the
  // distance either way.
  for (float length : {1.0f, 2.0f}) {
    SCOPED_TRACE(length);
    set.clearValues();
    LumoContext *rc = ray(Vector(0, 0, -length), RAYFLAG_COLOR, &set);
    ASSERT_EQ(host->traceRay(*rc), 1);
    host->setDefaultRenderChannels(*rc);
    float stored = 0.0f;
    ASSERT_EQ(set.getValue(0, &stored), 1);
    EXPECT_NEAR(stored, -d, 1e-3f);
    rc->releaseContext();
  }
  end();

  // The channel of a render: the distance over white (black 0, white 1000),
  // against the camera ray of each pixel centre.
  ASSERT_EQ(host->startRender(0), 1);
  ASSERT_EQ(host->finish(), 1);
  const std::vector<float> depth = host->channel(2);
  ASSERT_EQ(depth.size(), size_t(16 * 12 * 4));
  DefaultCamera camera;
  camera.setup(host->frameData, 16, 12);
  double meanError = 0.0;
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 16; ++x) {
      Ray r;
      double tNear = 0, tFar = 1e18;
      ASSERT_TRUE(camera.getScreenRay(x + 0.5, y + 0.5, 0, 0.5f, 0.5f, r, tNear, tFar, nullptr, nullptr));
      const Vector dir = normalize(r.dir);
      const double expected = d / -dir.z / 1000.0;
      const double got = depth[size_t(y * 16 + x) * 4];
      // A pixel's samples lie anywhere in it: single pixels spread by a
      // fraction of the depth's change across a pixel, their mean does not.
      EXPECT_NEAR(got, expected, expected * 0.01) << x << ", " << y;
      meanError += (got - expected) / expected / (16 * 12);
    }
  }
  EXPECT_NEAR(meanError, 0.0, 1e-3);
}

// An exclusion registered by a parent context for the rays it spawns.
class Exclusion : public ObjectExclusionInterface {
 public:
  PluginBase *getPlugin() override { return nullptr; }
  int isExcluded(LumoContext &, PluginBase *) override { return 1; }
  void shadeExcluded(LumoContext &rc, PluginBase *) override {
    ++shaded;
    rc.result.setInvisible();
  }
  int shortCircuit(LumoContext &) override { return notTraced; }
  int notTraced = 0;
  int shaded = 0;
};

TEST_F(RendererHost, ExcludedRaysAreNotTracedOrPassTheObject) {
  options.bgEnvOverride = 1;
  options.bgColor = Color(0.2f, 0.4f, 0.6f);
  addDiffuseMaterial(*host, L"grey", Color(0.5f));
  addQuad(*host, L"wall", -10.0f, 100.0f, L"grey");
  exportView(*host, 4, 4);
  begin();
  Exclusion exclusion;
  struct Case {
    const char *what;
    int notTraced;
    int flags;
    int hit;
    Color color, transparency;
    int shaded;
  } cases[] = {
      {"not traced, environment", 1, RAYFLAG_EXCLUDED_ENV, 0, options.bgColor, Color(1.0f), 0},
      {"not traced", 1, 0, 0, Color(0.0f), Color(1.0f), 0},
      {"passes the excluded wall", 0, 0, 1, options.bgColor, Color(1.0f), 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    exclusion.notTraced = c.notTraced;
    exclusion.shaded = 0;
    LumoContext *parent = ray(Vector(0, 0, -1), RAYFLAG_COLOR);
    parent->hit.point = Vector(0, 0, 0);
    ASSERT_TRUE(host->sequenceData.setEntry(*parent, &exclusion));
    LumoContext *child = parent->newSpawnContext(0, Color(1.0f), RAYFLAG_COLOR | c.flags, Vector(0, 0, -1));
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->traceCurrentRay(), c.hit);
    EXPECT_EQ(child->traceResult.color, c.color);
    EXPECT_EQ(child->traceResult.transparency, c.transparency);
    EXPECT_EQ(exclusion.shaded, c.shaded);
    child->releaseContext();
    parent->releaseContext();
  }
  // A ray without an entry of its parent sees the wall.
  LumoContext *plain = ray(Vector(0, 0, -1), RAYFLAG_COLOR);
  EXPECT_EQ(host->traceRay(*plain), 1);
  EXPECT_EQ(plain->traceResult.transparency, Color(0.0f));
  plain->releaseContext();
  end();
}

// Checks every fifth pixel of the rendered colour against a wall of albedo
// rho at depth wallZ under a point light of radiant intensity I at
// lightPos: I cos / (pi d^2) x rho, within 2 %. Answers the pixels checked.
int expectLitWall(ThreadedHost &host, int width, int height, float wallZ, const Vector &lightPos,
                  double radiantIntensity, double rho) {
  const std::vector<float> rgb = host.channel(0);
  EXPECT_EQ(rgb.size(), size_t(width * height * 4));
  if (rgb.size() != size_t(width * height * 4)) return 0;
  DefaultCamera camera;
  camera.setup(host.frameData, width, height);
  int checked = 0;
  for (int y = 2; y < height; y += 5) {
    for (int x = 2; x < width; x += 5) {
      Ray r;
      double tNear = 0, tFar = 1e18;
      if (!camera.getScreenRay(x + 0.5, y + 0.5, 0, 0.5f, 0.5f, r, tNear, tFar, nullptr, nullptr)) {
        ADD_FAILURE() << "no camera ray at " << x << ", " << y;
        continue;
      }
      const Vector dir = normalize(r.dir);
      const Vector p = r.p + dir * ((wallZ - r.p.z) / dir.z);
      const Vector toLight = lightPos - p;
      const double dist = toLight.length();
      const double cosTheta = toLight.z / dist;
      const double expected = radiantIntensity * cosTheta * rho / (kPi * dist * dist);
      const size_t i = size_t(y * width + x) * 4;
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(rgb[i + k], expected, expected * 0.02) << x << ", " << y;
      ++checked;
    }
  }
  return checked;
}

TEST_F(RendererHost, LitDiffuseQuadShowsTheIrradianceOverPi) {
  // A wall of albedo rho, 5 units in front of the camera, under an omni light with
  // inverse-square decay, off the camera axis. In the default units the
  // omni light's intensity value is its radiant intensity over pi (its flux
  // is 4 pi^2 times the value), so the wall shows I cos / (pi d^2) x rho
  // with I = pi x the value.
  const float rho = 0.6f, intensity = 3.0f, wallZ = -5.0f;
  const double radiantIntensity = kPi * intensity;
  const Vector lightPos(1.0f, 0.5f, -2.0f);
  addDiffuseMaterial(*host, L"clay", Color(rho));
  addQuad(*host, L"wall", wallZ, 50.0f, L"clay");
  addLight(lightPos, intensity);
  const int width = 32, height = 24;
  ASSERT_EQ(renderFixed(width, height, 2), 1);
  EXPECT_EQ(host->progress.getExceptionCount(), 0);
  EXPECT_GE(expectLitWall(*host, width, height, wallZ, lightPos, radiantIntensity, rho), 20);
}

TEST_F(RendererHost, AMaterialWhoseTypeIsMissingRendersAsTheDefaultMaterialAndIsNamedOncePerRender) {
  // A toon material over a diffuse base, with the toon library present and
  // with a copy of the plug-in folder that lacks it. Without it the
  // material's objects render with the default material (one diffuse layer
  // of the layer's default reflectance 0.5), the material is recorded once
  // however often it is exported, and each render names it in one warning.
  auto makeToon = [] {
    auto base = std::make_shared<MaterialLayeredBRDF>();
    base->name = L"toon base";
    auto layer = createBRDF(2);
    static_cast<Diffuse_BRDF &>(*layer).color = Color(0.9f);
    base->layers.push_back(layer);
    auto toon = std::make_shared<MaterialToon>();
    toon->name = L"Outlined";
    toon->baseMaterial = base;
    return toon;
  };
  ASSERT_NE(host->exportMaterial(makeToon()), nullptr);
  EXPECT_TRUE(host->getMissingMaterialTypes().empty());
  host->clear();

  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("missing_type_" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  for (const auto &entry : std::filesystem::directory_iterator(LUMO_PLUGIN_DIR))
    if (entry.path().filename() != "lumo_MtlToon.so")
      std::filesystem::create_symlink(std::filesystem::canonical(entry.path()), folder / entry.path().filename());
  host = std::make_unique<ThreadedHost>(&options);
  const bool loaded = host->loadPlugins(utf8ToWide(folder.string()));
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(loaded);
  registerBuiltinTypes(host->getPluginManager(), nullptr);
  ASSERT_EQ(host->getPluginManager()->findPluginDescByName("MtlToon"), nullptr);

  const auto toon = makeToon();
  Plugin *plugin = host->exportMaterial(toon);
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(host->exportMaterial(toon), plugin);
  // The same material met again, also inside a two-sided material, is the
  // same entry.
  auto twoSided = std::make_shared<Material2Sided>();
  twoSided->name = L"both sides";
  twoSided->front = toon;
  twoSided->back = toon;
  EXPECT_NE(host->exportMaterial(twoSided), nullptr);
  ASSERT_EQ(host->getMissingMaterialTypes().size(), 1u);
  EXPECT_EQ(host->getMissingMaterialTypes()[0].material, L"Outlined");
  EXPECT_EQ(host->getMissingMaterialTypes()[0].type, "MtlToon");

  const float intensity = 3.0f, wallZ = -5.0f;
  const Vector lightPos(1.0f, 0.5f, -2.0f);
  addQuad(*host, L"wall", wallZ, 50.0f, L"outlined");
  addLight(lightPos, intensity);
  const int width = 32, height = 24;
  for (int render = 0; render < 2; ++render) {
    SCOPED_TRACE(render);
    const size_t before = host->progress.problems().size();
    if (render == 0) {
      ASSERT_EQ(renderFixed(width, height, 2), 1);
    } else {
      ASSERT_EQ(host->startRender(0), 1);
      ASSERT_EQ(host->finish(), 1);
    }
    const std::vector<std::string> problems = host->progress.problems();
    ASSERT_EQ(problems.size(), before + 1);
    EXPECT_NE(problems.back().find("\"Outlined\""), std::string::npos) << problems.back();
    EXPECT_NE(problems.back().find("MtlToon"), std::string::npos) << problems.back();
  }
  // The omni light's radiant intensity is pi x its value in these units.
  EXPECT_GE(expectLitWall(*host, width, height, wallZ, lightPos, kPi * intensity, 0.5), 20);
  // A clear forgets the record with the scene.
  host->clear();
  EXPECT_TRUE(host->getMissingMaterialTypes().empty());
}

TEST_F(RendererHost, TheIESLightsPowerScalesItsLightAndItsColourTints) {
  // A wall of albedo rho under an isotropic 100 cd IES light exported from
  // the core light with a colour and a power: the wall shows
  // k 100 cos / d^2 x tint x power x rho / pi, k the scene's photometric
  // scale over metres^2 and the tint the colour over its average. Doubling
  // the power doubles the image.
  char folder[] = "/tmp/ies_power_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string file = std::string(folder) + "/iso100.ies";
  {
    std::FILE *f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("IESNA:LM-63-2002\nTILT=NONE\n1 -1 1 3 1 1 2 0 0 0\n1 1 10\n0 90 180\n0\n100 100 100\n", f);
    ASSERT_EQ(std::fclose(f), 0);
  }
  const float rho = 0.6f, wallZ = -5.0f;
  const Vector lightPos(1.0f, 0.5f, -2.0f);
  const Color colour(1.0f, 0.5f, 0.25f);
  const int width = 16, height = 12;
  std::vector<std::vector<float>> images;
  double k = 0;
  for (float power : {1.0f, 2.0f}) {
    SCOPED_TRACE(power);
    if (power != 1.0f) {
      host->clear();
      host = std::make_unique<ThreadedHost>(&options);
      ASSERT_TRUE(host->loadPlugins(utf8ToWide(LUMO_PLUGIN_DIR)));
      registerBuiltinTypes(host->getPluginManager(), nullptr);
    }
    addDiffuseMaterial(*host, L"clay", Color(rho));
    addQuad(*host, L"wall", wallZ, 50.0f, L"clay");
    auto ies = std::make_shared<IESLight>();
    ies->transform = Transform(Matrix::identity(), lightPos);
    ies->ies_file = utf8ToWide(file);
    ies->color = colour;
    ies->power = power;
    ies->cutoffThreshold = 0.0f;
    ASSERT_NE(host->exportLight(ies), nullptr);
    ASSERT_EQ(renderFixed(width, height, 2), 1);
    EXPECT_TRUE(host->progress.problems().empty()) << host->progress.problems().front();
    images.push_back(host->channel(0));
    k = host->sequenceData.photometric_scale / (host->sequenceData.meters_scale * host->sequenceData.meters_scale);
  }
  std::remove(file.c_str());
  rmdir(folder);
  ASSERT_EQ(images[0].size(), size_t(width * height * 4));
  ASSERT_EQ(images[1].size(), images[0].size());
  const float average = (colour.r + colour.g + colour.b) / 3.0f;
  DefaultCamera camera;
  camera.setup(host->frameData, width, height);
  for (int y = 1; y < height; y += 3)
    for (int x = 1; x < width; x += 3) {
      const Vector p = wallPoint(camera, x, y, wallZ);
      const Vector toLight = lightPos - p;
      const double dist = toLight.length(), cosTheta = toLight.z / dist;
      const double E = k * 100.0 * cosTheta / (dist * dist);
      const size_t i = size_t(y * width + x) * 4;
      for (int c = 0; c < 3; ++c) {
        const double expected = E * colour[c] / average * rho / kPi;
        EXPECT_NEAR(images[0][i + size_t(c)], expected, 0.02 * expected) << x << ", " << y << " channel " << c;
        EXPECT_NEAR(images[1][i + size_t(c)], 2.0 * images[0][i + size_t(c)], 1e-3 * images[0][i + size_t(c)])
            << x << ", " << y << " channel " << c;
      }
    }
}

// ---------------------------------------------------------------------------
// A material over every texture the texture export makes

std::shared_ptr<BaseUVW> channelOne() { return createUVWGenerator(UVWKind::Channel); }

std::shared_ptr<AColorTexture> flat(float r, float g, float b) {
  return std::make_shared<AColorTexture>(AColor(r, g, b, 1.0f));
}

// A 2 x 2 uncompressed 24-bit image file of four colours.
bool writeSmallImage(const std::string &path) {
  const unsigned char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0};
  const unsigned char bgr[12] = {20, 40, 230, 60, 200, 20, 210, 60, 30, 120, 250, 250};
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok =
      std::fwrite(header, 1, sizeof(header), f) == sizeof(header) && std::fwrite(bgr, 1, sizeof(bgr), f) == sizeof(bgr);
  return std::fclose(f) == 0 && ok;
}

// Two layers that between them reach every texture plug-in the export makes
// (in plug-in and colour form) and both "TexAColorOp" outputs:
// - glossy layer: colour = noise of (grid of flat line and cloth fill) and
//   bulge; highlight glossiness = intensity of a ramp over a checker of a
//   flat and an inverted flat; reflection glossiness = intensity of the UVW
//   texture; transparency = Fresnel whose IOR comes from a flat colour's
//   intensity;
// - diffuse layer: colour = blend of the bitmap and the UVW texture (the UVW
//   colour through the power output).
std::shared_ptr<MaterialLayeredBRDF> everyTextureMaterial(const std::wstring &name, const std::wstring &bitmapFile) {
  auto grid = std::make_shared<GridTexture>();
  grid->uvwGen = channelOne();
  grid->lineColorTex = flat(0.1f, 0.1f, 0.1f);
  auto cloth = std::make_shared<ClothTexture>();
  cloth->uvwGen = channelOne();
  cloth->uColor = AColor(0.8f, 0.2f, 0.1f, 1.0f);
  grid->fillColorTex = cloth;
  auto bulge = std::make_shared<BulgeTexture>();
  bulge->uvwGen = channelOne();
  auto noise = std::make_shared<NoiseTexture>();
  noise->uvwGen = channelOne();
  noise->color1Tex = grid;
  noise->color2Tex = bulge;

  auto invert = std::make_shared<InvertTexture>();
  invert->texture = flat(0.3f, 0.3f, 0.3f);
  auto checker = std::make_shared<CheckerTexture>();
  checker->uvwGen = channelOne();
  checker->whiteColorTex = flat(0.9f, 0.9f, 0.9f);
  checker->blackColorTex = invert;
  auto ramp = std::make_shared<RampTexture>();
  ramp->uvwGen = channelOne();
  ramp->colorsTex = checker;

  auto uvw = std::make_shared<UVWTexture>();
  uvw->uvwGen = channelOne();
  auto fresnel = std::make_shared<FresnelTexture>();
  fresnel->fresnelIorTex = flat(1.6f, 1.6f, 1.6f);

  auto glossy = std::make_shared<Blinn_BRDF>();
  glossy->colorTex = noise;
  glossy->hilightGlossiness = glossy->reflectionGlossiness = 0.7f;
  glossy->hilightGlossinessTex = ramp;
  glossy->reflectionGlossinessTex = uvw;
  glossy->transparencyTex = fresnel;
  glossy->subdivs = 2;

  auto bitmap = std::make_shared<BitmapTexture>();
  bitmap->uvwGen = channelOne();
  bitmap->bitmap = std::make_shared<BitmapBuffer>();
  bitmap->bitmap->filePath = bitmapFile;
  auto blend = std::make_shared<BlendTexture>();
  blend->textureA = bitmap;
  blend->textureB = uvw;
  blend->blendAmount = 0.3f;
  auto diffuse = std::make_shared<Diffuse_BRDF>();
  diffuse->colorTex = blend;

  auto material = std::make_shared<MaterialLayeredBRDF>();
  material->name = name;
  material->layers = {glossy, diffuse};
  return material;
}

TEST_F(RendererHost, EveryExportedTextureRendersWithoutWarnings) {
  char dir[] = "/tmp/lumo_texexport_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string image = std::string(dir) + "/four.tga";
  ASSERT_TRUE(writeSmallImage(image));

  ASSERT_NE(host->exportMaterial(everyTextureMaterial(L"patchwork", utf8ToWide(image))), nullptr);
  addQuad(*host, L"wall", -5.0f, 50.0f, L"patchwork", 40.0f);
  addLight(Vector(1.0f, 0.5f, -2.0f), 3.0f);
  const int width = 32, height = 24;
  EXPECT_EQ(renderFixed(width, height, 1), 1);
  std::remove(image.c_str());
  rmdir(dir);
  EXPECT_EQ(host->progress.getExceptionCount(), 0);
  for (const std::string &line : host->progress.problems()) ADD_FAILURE() << line;

  const std::vector<float> rgb = host->channel(0);
  ASSERT_EQ(rgb.size(), size_t(width * height * 4));
  int lit = 0;
  for (size_t p = 0; p < rgb.size() / 4; ++p) {
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(std::isfinite(rgb[p * 4 + k])) << "pixel " << p;
    if (rgb[p * 4] + rgb[p * 4 + 1] + rgb[p * 4 + 2] > 0.0f) ++lit;
  }
  // The wall fills the view and faces the light.
  EXPECT_EQ(lit, width * height);
}

}  // namespace
