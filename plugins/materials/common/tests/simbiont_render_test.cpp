// The shader-engine BRDF (lumo_BRDFSimbiont) with its engine, rendered by
// the real core: the engine's start-up and its failures with their messages
// and the fallback shading, a constant shader against the diffuse closed
// forms, the engine's call log (channel order, shadow rays, the per-ray bump
// cache, tweaks), self-illumination, and 8 render threads against 1.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "materialscene.h"
#include "sdk/defparams.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;

namespace {

// A constant float texture, handed over as an object.
class ConstFloatTex : public Plugin, public TextureFloatInterface {
 public:
  explicit ConstFloatTex(float v) : value(v) {}
  PluginInterface *getInterface(InterfaceID id) override {
    // The class has two bases, so the cast picks the address of the texture part. Callers cast the
    // returned pointer straight to the interface they asked for, as bsdfOf does below, and would
    // misread the object if handed the Plugin part instead.
    if (sameInterfaceID(id, EXT_TEXTURE_FLOAT)) return static_cast<TextureFloatInterface *>(this);
    return Plugin::getInterface(id);
  }
  PluginBase *getPlugin() override { return this; }
  float getTexFloat(LumoContext &) override { return value; }
  void getTexFloatBounds(float *lower, float *upper) override { *lower = *upper = value; }
  float value;
};

// Gives each test its own temporary directory for shader files and the call log. Faults and
// logging are switched through environment variables, which belong to the whole process, so they
// are cleared both before and after a test: a test that stops at a failed ASSERT then leaves
// nothing set for the next one.
class Simbiont : public MaterialScene {
 protected:
  void SetUp() override {
    unsetenv("DTE_FAIL");
    unsetenv("DTE_CALL_LOG");
    loadLibraries({"BRDFSimbiont", "MtlSingleBRDF"});
    // mkdtemp writes the generated name over the X's, so this has to be a writable array and not a
    // pointer to a literal. It returns the same array, which is why the name is copied into dir
    // before the function ends.
    char tmpl[] = "/tmp/simbiont_testXXXXXX";
    const char *d = mkdtemp(tmpl);
    ASSERT_NE(d, nullptr);
    dir = d;
    callLog = dir + "/calls.txt";
  }
  void TearDown() override {
    unsetenv("DTE_FAIL");
    unsetenv("DTE_CALL_LOG");
  }
  // The stream is a temporary that closes at the end of its statement, so the text is on disk
  // before the path is returned. Writing the same name again replaces the earlier text, which the
  // channel order test relies on for "order.dsts".
  std::string shader(const std::string &name, const std::string &text) {
    const std::string path = dir + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  LumoPluginInterface *simbiont(const std::string &file) {
    LumoPluginInterface *b = kit.create("BRDFSimbiont");
    kit.setString(b, "file", file.c_str());
    return b;
  }
  static BSDFInterface *bsdfOf(LumoPluginInterface *p) {
    return static_cast<BSDFInterface *>(Kit::pluginOf(p)->getInterface(EXT_BSDF));
  }
  // Reads the log and deletes it, so each call returns just the lines written since the previous
  // one. Tests also call it for that effect alone, to drop lines they don't want to count. A log
  // that was never written gives an empty list.
  std::vector<std::string> readLog() {
    std::vector<std::string> lines;
    std::ifstream in(callLog);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    std::remove(callLog.c_str());
    return lines;
  }
  // The channel numbers of the log's evaluations, in order.
  static std::vector<int> channels(const std::vector<std::string> &log) {
    std::vector<int> out;
    // rfind with position 0 can match only at the start of the line. The prefix "Evaluate " is 9
    // characters long, and atoi stops at the first character that is no digit, so "Evaluate 21
    // locked ..." yields 21.
    for (const auto &l : log)
      if (l.rfind("Evaluate ", 0) == 0) out.push_back(std::atoi(l.c_str() + 9));
    return out;
  }
  static int count(const std::vector<std::string> &log, const std::string &prefix) {
    int n = 0;
    for (const auto &l : log) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  // A plane under a point light seen from above: every pixel's green
  // against rho E / pi, red against red E / pi.
  void expectPlaneUnderLight(TestRender &r, const Color &rho, const Vector &L, float I, const char *what) {
    const int W = 6, H = 5;
    // A failed ASSERT leaves this helper but not the test that called it, so callers carry on with
    // their own checks afterwards.
    ASSERT_EQ(r.render(W, H), 1) << what;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        // The half pixel offset gives the ray through the pixel's centre, which matches the render
        // only while centre sampling is on; planeCamera sets that.
        const Ray ray = r.cameraRay(x + 0.5, y + 0.5);
        // Solves p.z + t * dir.z = 0 for the plane z = 0. From z = 1 with dir.z = -1 this gives t
        // = 1. The camera has to look at the plane, since dir.z = 0 would divide by zero.
        const Vector p = ray.p + ray.dir * (-ray.p.z / ray.dir.z);
        const double E = pointE(L, p, I);
        // The tolerance is one percent of E and not of the expected value, so a channel with zero
        // albedo, such as green and blue of the red fallback, still has some room. The 1e-6 keeps
        // it above zero where E itself vanishes.
        for (int i = 0; i < 3; ++i)
          EXPECT_NEAR(r.pixel(x, y)[i], rho[i] * E, 0.01 * E + 1e-6) << what << " pixel " << x << "," << y << " channel " << i;
      }
  }
  // Looks straight down from z = 1, so the up vector has to be Y: Z would be parallel to the view
  // direction. It also sets two threads, so a test that needs another number must call setThreads
  // after this.
  static void planeCamera(TestRender &r) {
    r.setCentreSampling();
    r.setThreads(2);
    r.lookAt(Vector(0, 0, 1), Vector(0, 0, 0), Vector(0, 1, 0), 20.0f);
  }

  std::string dir, callLog;
};

TEST_F(Simbiont, RegistersItsTypeParametersAndNotice) {
  PluginLibDesc *lib = kit.library("BRDFSimbiont");
  ASSERT_NE(lib, nullptr);
  EXPECT_STREQ(lib->getLibName(), "BRDFSimbiont");
  EXPECT_STREQ(lib->getLibDescription(), "DarkTree Simbiont BRDF plugin for Lumo");
  struct One : EnumPluginDescCallback {
    int enumDesc(PluginDesc *d) override {
      desc = d;
      return 1;
    }
    PluginDesc *desc = nullptr;
  } one;
  ASSERT_EQ(lib->enumPluginDescs(&one), 1);
  PluginDesc *desc = one.desc;
  EXPECT_STREQ(desc->getName(), "BRDFSimbiont");
  EXPECT_EQ(desc->getPluginID(), PluginID(0x77A23D31));
  EXPECT_EQ(desc->supportsInterface(EXT_BSDF), 1);
  EXPECT_EQ(desc->supportsInterface(EXT_LUMO_PLUGIN), 1);
  ASSERT_NE(desc->getNotice(), nullptr);
  EXPECT_NE(std::string(desc->getNotice()).find("DarkTree"), std::string::npos);

  struct Row {
    std::string name, description, ui;
  };
  // Rows are compared by index, so this list fixes the order of the parameters as well as their
  // texts. The five here and 12 groups of five below make 65 rows.
  std::vector<Row> want = {{"file", "DarkTree shaded (.dsts) file", "displayName=(File)"},
                           {"uvwgen", "The uvw space that will be used for DarkTree evaluation", ""},
                           {"bump_scale", "Bump Scale", "displayName=(Bump Scale)"},
                           {"near_camera_dist", "Near Camera Distance", "displayName=(Near)"},
                           {"far_camera_dist", "Far Camera Distance", "displayName=(Far)"}};
  for (int i = 0; i < 12; ++i) {
    const std::string n = std::to_string(i);
    want.push_back({"tweak_enable_" + n, "Enable tweak " + n, ""});
    want.push_back({"tweak_name_" + n, "Tweak " + n + " name", ""});
    want.push_back({"tweak_int_" + n, "Tweak " + n + " int/bool value", ""});
    want.push_back({"tweak_float_" + n, "Tweak " + n + " float value", ""});
    want.push_back({"tweak_color_" + n, "Tweak " + n + " color value", ""});
  }
  auto *pd = static_cast<LumoPluginDesc *>(desc)->getParamListDesc();
  ASSERT_NE(pd, nullptr);
  ASSERT_EQ(pd->getNumRows(), int(want.size()));
  for (int i = 0; i < pd->getNumRows(); ++i) {
    LumoParamRowInfo info;
    ASSERT_EQ(pd->getRowInfo(i, info), 1);
    EXPECT_EQ(std::string(info.name), want[size_t(i)].name);
    // A null description or guide counts as empty, because building a std::string from a null
    // pointer is undefined.
    EXPECT_EQ(std::string(info.description ? info.description : ""), want[size_t(i)].description) << info.name;
    EXPECT_EQ(std::string(info.uiGuides ? info.uiGuides : ""), want[size_t(i)].ui) << info.name;
    EXPECT_EQ(info.count, kParamSingle) << info.name;
  }
}

// Off the camera's axis in both x and y, so the expected irradiance differs from pixel to pixel
// and an image that is mirrored or shifted does not match.
const Vector kLight(0.2f, -0.1f, 2.0f);
constexpr float kIntensity = 8.0f;

TEST_F(Simbiont, StartsOnceAndEachFailureGivesItsMessageAndTheFallback) {
  const std::string good = shader("good.dsts", "kind shader\nchannel 0 0.2 0.6 0.4\nchannel 3 1\nchannel 16 1.55\n");
  const std::string scalar = shader("scalar.dsts", "kind scalar\n");
  const std::string components = pluginDir() + "/DTE_Components";
  // The two colours differ by at least 0.4 in every channel, far beyond the tolerance of 0.01, so
  // neither shading can be mistaken for the other.
  const Color fallback(1.0f, 0.0f, 0.0f), shaded(0.2f, 0.6f, 0.4f);
  setenv("DTE_CALL_LOG", callLog.c_str(), 1);
  // The rows are a sequence and not independent cases, since the engine's started state carries
  // over from one to the next. "not_ready" stands in the first and the fourth row with different
  // messages, because the third row has started the engine in between. Reordering or inserting
  // rows changes the expected warnings and the IsReady total.
  struct Row {
    const char *fail;
    std::string file;
    std::string warning;  // exact text, "" for none
    Color rho;
  } rows[] = {
      {"not_ready", good, "Failed to initialize DarkTree engine\n", fallback},
      {"no_components", good, "Failed to add DarkTree components from \"" + components + "\"\n", fallback},
      {"", good, "", shaded},  // the start is tried again and succeeds
      {"not_ready", good, "Failed to create DarkTree engine instance", fallback},  // started: no instance
      {"load", good, "DarkTree material \"" + good + "\" failed to load.\n", fallback},
      {"", dir + "/missing.dsts", "DarkTree material \"" + dir + "/missing.dsts\" failed to load.\n", fallback},
      {"", "", "DarkTree material \"\" failed to load.\n", fallback},
      {"wrong_kind", good, "DarkTree material \"" + good + "\" is of invalid type.\n", fallback},
      {"", scalar, "DarkTree material \"" + scalar + "\" is of invalid type.\n", fallback},
  };
  int isReady = 0;
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.fail) + " " + row.file);
    setenv("DTE_FAIL", row.fail, 1);
    kit.manager.deleteAllPlugins();
    plane(single(simbiont(row.file)));
    pointLight(kLight, kIntensity);
    TestRender r(kit);
    planeCamera(r);
    expectPlaneUnderLight(r, row.rho, kLight, kIntensity, row.fail);
    if (row.warning.empty()) {
      EXPECT_TRUE(r.progress.warnings.empty()) << r.progress.warnings.front();
    } else {
      // One warning is expected for the whole frame, however many pixels and threads meet the
      // failure. The loop after it compares entire strings, so the final newline counts too: the
      // message about the engine instance is expected without one, the others with one.
      EXPECT_EQ(r.progress.countWarnings(row.warning.c_str()), 1);
      bool exact = false;
      for (const auto &w : r.progress.warnings) exact = exact || w == row.warning;
      EXPECT_TRUE(exact) << row.warning;
    }
    isReady += count(readLog(), "IsReady");
  }
  // Tried by the first three frames only: once started, never again.
  EXPECT_EQ(isReady, 3);

  // Three instances over two frames: no further start, six loads.
  unsetenv("DTE_FAIL");
  // The call log is still switched on from above, and the last row's lines were taken by readLog,
  // so what is read below comes from here on.
  kit.manager.deleteAllPlugins();
  for (int i = 0; i < 3; ++i) sphere(single(simbiont(good)), Vector(float(i) * 3.0f, 0, 0), 0.5f);
  for (int frame = 0; frame < 2; ++frame) {
    TestRender r(kit);
    r.setCentreSampling();
    r.lookAt(Vector(3, -12, 0), Vector(3, 0, 0), Vector(0, 0, 1), 40.0f);
    ASSERT_EQ(r.render(8, 4), 1);
  }
  const std::vector<std::string> log = readLog();
  EXPECT_EQ(count(log, "IsReady"), 0);
  EXPECT_EQ(count(log, "AddComponents"), 0);
  EXPECT_EQ(count(log, "CreateInstance"), 6);
  EXPECT_EQ(count(log, "Load " + good), 6);
  // The spheres' plugins still exist when the log is read, so six deletions mean that each
  // instance is released with its frame and not when its plugin is deleted.
  EXPECT_EQ(count(log, "DeleteInstance"), 6);
}

TEST_F(Simbiont, ConstantShaderRendersLikeADiffuseSurface) {
  const Color c(0.7f, 0.45f, 0.2f);
  char text[200];
  // %g rounds to six significant digits, so the floats are written as 0.7, 0.45 and 0.2 without
  // the noise of their conversion to double.
  std::snprintf(text, sizeof text, "kind shader\nchannel 0 %g %g %g\nchannel 3 1\nchannel 16 1.55\n", double(c.r),
                double(c.g), double(c.b));
  const std::string file = shader("constant.dsts", text);

  // The white furnace: every GI ray of a convex sphere sees the white
  // environment, so a pixel is the albedo.
  sphere(single(simbiont(file)));
  {
    TestRender r(kit);
    r.setEnvironment(Color(1.0f));
    // The background is black while the rest of the environment stays white, so a sampled pixel
    // that missed the sphere would pull the mean down instead of passing as bright.
    r.setEnvironment(SequenceDataBgMap::kBackground, Color(0.0f));
    r.setGI(2, 2);
    r.setCentreSampling();
    r.setThreads(2);
    r.lookAt(Vector(0, -5, 0), Vector(0, 0, 0), Vector(0, 0, 1), 30.0f);
    ASSERT_EQ(r.render(10, 10), 1);
    // The inner 4 x 4 of the 10 x 10 pixels, bounds included, which stays clear of the sphere's
    // outline.
    const Color centre = r.meanPixel(3, 3, 6, 6);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(centre[i], c[i], 0.005) << "channel " << i;
  }
  // The braces above end the first TestRender before its scene is deleted. The loops in the other
  // tests keep the same order: the renderer goes out of scope first, then deleteAllPlugins runs.
  kit.manager.deleteAllPlugins();
  plane(single(simbiont(file)));
  pointLight(kLight, kIntensity);
  TestRender r(kit);
  planeCamera(r);
  expectPlaneUnderLight(r, c, kLight, kIntensity, "point light");
}

TEST_F(Simbiont, EvaluatesChannelsInOrderOncePerRayAndDepth) {
  const char *plain = "kind shader\nchannel 3 1\nchannel 16 1.5\n";
  // Rows that leave out the last members get depth 0 and a strong path, so only the final row
  // falls under the bump threshold and starts with 22 instead of 21.
  struct Case {
    const char *what;
    const char *text;
    int rayFlags;
    std::vector<int> first;  // the first newBSDF of a ray
    int depth = 0;
    float density = 1e18f, specularFactor = 1.0f;
  } cases[] = {
      {"no clear coat", plain, RAYFLAG_COLOR, {21, 22, 0, 3, 6, 9, 10, 11, 13, 16, 17, 5, 15}},
      {"clear coat and anisotropy", "kind shader\nchannel 11 0.3\nchannel 17 0.5\nchannel 16 1.5\n", RAYFLAG_COLOR,
       {21, 22, 0, 3, 6, 9, 10, 11, 12, 13, 16, 17, 18, 19, 20, 5, 15}},
      {"shadow ray", "kind shader\nchannel 17 0.5\nchannel 11 0.3\n", RAYFLAG_SHADOW, {21, 22}},
      // The cache grows past its first 30 entries.
      {"deep ray", plain, RAYFLAG_COLOR, {21, 22, 0, 3, 6, 9, 10, 11, 13, 16, 17, 5, 15}, 40},
      // (2 - 1) / 2 x 0.5 < 0.5: the bump is not worth evaluating.
      {"faint path", plain, RAYFLAG_COLOR, {22, 0, 3, 6, 9, 10, 11, 13, 16, 17, 5, 15}, 0, 2.0f, 0.5f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    kit.manager.deleteAllPlugins();
    LumoPluginInterface *brdf = simbiont(shader("order.dsts", c.text));
    plane(single(brdf));
    setenv("DTE_CALL_LOG", callLog.c_str(), 1);
    TestRender r(kit);
    ASSERT_EQ(r.begin(), 1);
    // Drops whatever was logged while the frame was being set up, so the next read holds the
    // evaluations of a single newBSDF call.
    readLog();
    LumoContext *rc = r.hitContext(Vector(0.1f, 0.2f, 1.0f), Vector(0, 0, -1), c.rayFlags);
    ASSERT_TRUE(rc->hitKind);
    // These overwrite what hitContext filled in and must be set before newBSDF, which is handed
    // the context and decides from it what to evaluate.
    rc->rayDepth = c.depth;
    rc->density = c.density;
    rc->specularFactor = c.specularFactor;
    const Vector N = rc->N, P = rc->P;
    BSDFInterface *bsdf = bsdfOf(brdf);
    BSDFSampler *s1 = bsdf->newBSDF(*rc, 0);
    EXPECT_EQ(channels(readLog()), c.first);
    // The same ray asked again takes the bump and alpha from the cache.
    BSDFSampler *s2 = bsdf->newBSDF(*rc, 0);
    // Removes 21 and 22 from the expected list, or just 22 on the faint path where 21 was never
    // evaluated. For the shadow ray nothing remains, so its second call must not evaluate any
    // channel.
    std::vector<int> again(c.first.begin() + (c.first[0] == 21 ? 2 : 1), c.first.end());
    EXPECT_EQ(channels(readLog()), again);
    // This holds for the shadow ray as well: it stops after two channels but still has to return a
    // sampler. The two samplers are alive together, so the cache may share channel results between
    // them but never the sampler itself.
    ASSERT_NE(s1, nullptr);
    ASSERT_NE(s2, nullptr);
    EXPECT_NE(s1, s2);
    EXPECT_EQ(rc->N, N);
    EXPECT_EQ(rc->P, P);
    bsdf->deleteBSDF(*rc, s2);
    bsdf->deleteBSDF(*rc, s1);
    rc->releaseContext();
    unsetenv("DTE_CALL_LOG");
    r.end();
  }
}

TEST_F(Simbiont, RecordCarriesTheUVWPointNormalAndCameraFraction) {
  // A mirroring UVW map: the normal handed to the bump channel is mapped by
  // the cofactor matrix (flipped), and the answer (the engine gives back
  // that normal) maps back onto the surface's own normal for the alpha.
  FixedUVWGen gen;
  // Only x is mirrored, so the cofactor matrix is diag(1, -1, -1) and turns the normal (0, 0, 1)
  // into (0, 0, -1). The inverse transpose would be diag(-1, 1, 1) and leave it unchanged, so the
  // sign of nz checked below tells the two apart.
  gen.map = Matrix(Vector(-1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1));
  gen.uvw = Vector(10, 20, 30);
  const std::string file = shader("record.dsts", "kind shader\nchannel 3 1\nchannel 16 1.5\n");
  const Vector eye(0, 0, 5), at(0.3f, 0.4f, 0.0f);
  const float d = (at - eye).length();
  // The fraction is (d - near) / (far - near), held to 0..1, and 0 when both distances are equal.
  // Here d is the root of 25.25, about 5.025: the range 0 to 10 gives 0.5025, 1 to 11 gives
  // 0.4025, 10 to 20 would be negative and becomes 0, and 0 to 1 is cut to 1.
  struct Case {
    float nearDist, farDist, fraction;
  } cases[] = {
      {0.0f, 10.0f, d / 10.0f}, {2.0f, 2.0f, 0.0f}, {10.0f, 20.0f, 0.0f}, {0.0f, 1.0f, 1.0f}, {1.0f, 11.0f, (d - 1) / 10},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.nearDist) + " " + std::to_string(c.farDist));
    kit.manager.deleteAllPlugins();
    LumoPluginInterface *brdf = simbiont(file);
    kit.setParam(brdf, new DefPluginParam("uvwgen", &gen));
    kit.setFloat(brdf, "near_camera_dist", c.nearDist);
    kit.setFloat(brdf, "far_camera_dist", c.farDist);
    plane(single(brdf));
    setenv("DTE_CALL_LOG", callLog.c_str(), 1);
    TestRender r(kit);
    r.lookAt(eye, Vector(0, 0, 0), Vector(0, 1, 0));
    ASSERT_EQ(r.begin(), 1);
    readLog();
    // The ray starts one unit above the plane while the camera sits five units above it. The
    // expected fractions use the camera's distance; measuring along the ray would give 0.1 in the
    // first case instead of 0.5025.
    LumoContext *rc = r.hitContext(Vector(at.x, at.y, 1.0f), Vector(0, 0, -1));
    ASSERT_TRUE(rc->hitKind);
    BSDFSampler *s = bsdfOf(brdf)->newBSDF(*rc, 0);
    ASSERT_NE(s, nullptr);
    bsdfOf(brdf)->deleteBSDF(*rc, s);
    rc->releaseContext();
    unsetenv("DTE_CALL_LOG");
    r.end();
    const std::vector<std::string> log = readLog();
    int evaluations = 0;
    for (size_t i = 0; i < log.size(); ++i) {
      if (log[i].rfind("Evaluate ", 0) != 0) continue;
      ++evaluations;
      int channel = -1;
      float u, v, w, nx, ny, nz, fraction;
      // %*s skips the word "locked" or "unlocked" and isn't counted, so a complete line gives 8
      // values: the channel, three for uvw, three for the normal and the fraction.
      ASSERT_EQ(std::sscanf(log[i].c_str(), "Evaluate %d %*s uvw %f %f %f normal %f %f %f fraction %f", &channel, &u, &v,
                            &w, &nx, &ny, &nz, &fraction),
                8)
          << log[i];
      // The generator's coordinates reach the engine multiplied by 0.0254, so (10, 20, 30) arrives
      // as (0.254, 0.508, 0.762).
      EXPECT_NEAR(u, 10 * 0.0254f, 1e-5f);
      EXPECT_NEAR(v, 20 * 0.0254f, 1e-5f);
      EXPECT_NEAR(w, 30 * 0.0254f, 1e-5f);
      EXPECT_NEAR(fraction, c.fraction, 1e-5f);
      EXPECT_NEAR(nz, channel == 21 ? -1.0f : 1.0f, 1e-5f) << log[i];
      EXPECT_NEAR(nx * nx + ny * ny, 0.0f, 1e-8f);
    }
    // The same 13 channels that the order test lists for a shader without clear coat. The count
    // also keeps the loop from passing on an empty log.
    EXPECT_EQ(evaluations, 13);
  }
}

TEST_F(Simbiont, ContextIsRestoredOnEveryPath) {
  // A transparent shader makes one-sided layers and undoes the context's
  // normal flip while it builds them; a failing evaluation answers the
  // engine's own fallback. Either way the context is as it was.
  const std::string file = shader("glassy.dsts", "kind shader\nchannel 15 0.5\nchannel 3 1\nchannel 16 1.5\n");
  for (const char *fail : {"", "evaluate"}) {
    SCOPED_TRACE(fail);
    setenv("DTE_FAIL", fail, 1);
    kit.manager.deleteAllPlugins();
    LumoPluginInterface *brdf = simbiont(file);
    plane(single(brdf));
    TestRender r(kit);
    ASSERT_EQ(r.begin(), 1);
    for (bool flipped : {false, true}) {
      LumoContext *rc = r.hitContext(Vector(0.1f, 0.2f, 1.0f), Vector(0, 0, -1));
      ASSERT_TRUE(rc->hitKind);
      if (flipped) rc->flipNormal();
      // Taken after the optional flip, so the state to be restored is the one newBSDF was given,
      // flipped or not, and not the state of the original hit.
      const Vector N = rc->N, P = rc->P, point = rc->hit.point;
      const int second = rc->secondSide;
      BSDFSampler *s = bsdfOf(brdf)->newBSDF(*rc, 0);
      // A failing evaluation must still produce a sampler, so the checks below cover that path
      // too.
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(rc->N, N);
      EXPECT_EQ(rc->P, P);
      EXPECT_EQ(rc->hit.point, point);
      EXPECT_EQ(rc->secondSide, second);
      bsdfOf(brdf)->deleteBSDF(*rc, s);
      rc->releaseContext();
    }
    r.end();
  }
}

TEST_F(Simbiont, TweaksReachTheShader) {
  // Tweak "Level" (float, type 1) overrides the diffuse level; "Label"
  // (type 4) carries nothing a channel takes and is never passed.
  const std::string file = shader("tweaks.dsts",
                                  "kind shader\nchannel 0 1 1 1\nchannel 3 1\nchannel 16 1.5\n"
                                  "tweak Level 1 3\ntweak Label 4 3\ntweak Unused 1 9\n");
  ConstFloatTex half(0.5f);
  // The numbers in the evaluation text are positions in the shader's own tweak list (Level 0,
  // Label 1, Unused 2), not the plugin's slots. Slots 0 and 3 naming Level and Unused therefore
  // appear as "0 2".
  struct Case {
    const char *what;
    std::vector<std::pair<int, const char *>> tweaks;  // enabled index, name
    std::vector<std::string> lookups;
    std::string evaluation;  // the log's tweak list of each evaluation
    float level;
  } cases[] = {
      {"none", {}, {}, " tweaks", 1.0f},
      {"0 and 3", {{0, "Level"}, {3, "Unused"}}, {"Level", "Unused"}, " tweaks 0 2", 0.5f},
      {"a text tweak", {{1, "Label"}}, {"Label"}, " tweaks", 1.0f},
      {"an unknown name", {{2, "Nothing"}}, {"Nothing"}, " tweaks", 1.0f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    kit.manager.deleteAllPlugins();
    LumoPluginInterface *brdf = simbiont(file);
    // All four slots carry the value 0.5 under the name Level before any is enabled. If a disabled
    // slot were passed on, the level would drop to 0.5 and the rows expecting 1.0 would fail.
    for (int i = 0; i < 4; ++i) {
      const std::string n = std::to_string(i);
      kit.setParam(brdf, new DefPluginParam(("tweak_float_" + n).c_str(), &half));
      kit.setString(brdf, ("tweak_name_" + n).c_str(), "Level");  // named, yet off unless enabled
    }
    for (const auto &t : c.tweaks) {
      const std::string n = std::to_string(t.first);
      kit.setBool(brdf, ("tweak_enable_" + n).c_str(), true);
      kit.setString(brdf, ("tweak_name_" + n).c_str(), t.second);
    }
    plane(single(brdf));
    pointLight(kLight, kIntensity);
    setenv("DTE_CALL_LOG", callLog.c_str(), 1);
    TestRender r(kit);
    planeCamera(r);
    // Has to follow planeCamera, which sets two threads.
    r.setThreads(1);
    expectPlaneUnderLight(r, Color(c.level), kLight, kIntensity, c.what);
    unsetenv("DTE_CALL_LOG");
    const std::vector<std::string> log = readLog();
    std::vector<std::string> lookups;
    for (const auto &l : log)
      if (l.rfind("Tweak_AccessTag ", 0) == 0) lookups.push_back(l.substr(16));
    // Each enabled name is looked up once for the whole frame, in slot order, and not again for
    // each evaluation. Label and Nothing appear here too, although neither is passed to the shader
    // afterwards.
    EXPECT_EQ(lookups, c.lookups);
    int evaluations = 0;
    for (const auto &l : log)
      if (l.rfind("Evaluate ", 0) == 0) {
        ++evaluations;
        const size_t at = l.find(" tweaks");
        ASSERT_NE(at, std::string::npos);
        // The comparison runs to the end of the line, so an additional tweak fails as surely as a
        // missing one, and " tweaks" alone means that none was passed.
        EXPECT_EQ(l.substr(at), c.evaluation) << l;
      }
    EXPECT_GT(evaluations, 0);
  }
}

TEST_F(Simbiont, SelfIlluminationIsEmission) {
  // No light, a black world: the pixel is the self-illumination level times
  // the colour, whatever the diffuse level.
  const std::string file =
      shader("glow.dsts", "kind shader\nchannel 0 0.8 0.4 0.2\nchannel 5 0.5\nchannel 3 1\nchannel 16 1.5\n");
  plane(single(simbiont(file)));
  TestRender r(kit);
  planeCamera(r);
  ASSERT_EQ(r.render(4, 4), 1);
  const Color m = r.meanPixel(0, 0, 3, 3);
  // Half of the colour (0.8, 0.4, 0.2). With no light in the scene, the diffuse part adds nothing
  // to it.
  EXPECT_NEAR(m.r, 0.4f, 1e-4f);
  EXPECT_NEAR(m.g, 0.2f, 1e-4f);
  EXPECT_NEAR(m.b, 0.1f, 1e-4f);
}

TEST_F(Simbiont, EightThreadsRenderTheOneThreadImage) {
  // A procedural shader evaluated by 8 render threads at once without the
  // engine lock gives the image of one thread (which takes the lock). The
  // call log is written under its own mutex, so both runs keep it.
  const std::string file = shader("wave.dsts",
                                  "kind shader\nchannel 0 0.5 0.5 0.5\nwave 0 40 25 0 0.4\nchannel 3 1\n"
                                  "channel 16 1.5\nchannel 6 0.5\nchannel 9 0.6\n");
  plane(single(simbiont(file)));
  pointLight(kLight, kIntensity);
  std::vector<Color> images[2];
  const int W = 16, H = 12;
  setenv("DTE_CALL_LOG", callLog.c_str(), 1);
  for (int k = 0; k < 2; ++k) {
    TestRender r(kit);
    r.setCentreSampling();
    r.setThreads(k == 0 ? 1 : 8);
    r.lookAt(Vector(0, 0, 1), Vector(0, 0, 0), Vector(0, 1, 0), 30.0f);
    ASSERT_EQ(r.render(W, H), 1);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) images[k].push_back(r.pixel(x, y));
    // One thread takes the engine lock for every evaluation, eight never.
    const std::vector<std::string> log = readLog();
    // The spaces matter: "locked" is also the end of "unlocked", so a search without the leading
    // space would accept both.
    const std::string how = k == 0 ? " locked " : " unlocked ";
    int evaluations = 0;
    for (const auto &l : log)
      if (l.rfind("Evaluate ", 0) == 0) {
        ++evaluations;
        EXPECT_NE(l.find(how), std::string::npos) << l;
      }
    // At least one evaluation for each of the 192 pixels, so the lock check above cannot pass on a
    // log that is empty or cut short.
    EXPECT_GE(evaluations, W * H);
  }
  unsetenv("DTE_CALL_LOG");
  double spread = 0;
  for (size_t i = 0; i < images[0].size(); ++i) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(images[1][i][c], images[0][i][c], 1e-5f) << "pixel " << i;
    // The largest difference in green from the first pixel of the one-thread image. Without it,
    // two flat images would agree and the test would prove nothing about the procedural shader.
    spread = std::max(spread, double(std::fabs(images[0][i].g - images[0][0].g)));
  }
  EXPECT_GT(spread, 0.01);  // the wave shows
}

}  // namespace
