// The materials that pick another material per ray or per face, or change
// what a material shows to whom: the multi-material by id, the override by
// ray kind, the render-stats and the material-id materials, traced and
// rendered through the real core. Sub-materials are self-illuminated in
// distinct colours where only the choice matters, and lit diffuse where the
// light must be right (expected values from the point light's formula).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "lumo/bsdf.h"
#include "lumo/channels.h"
#include "renderer_testhost.h"
#include "sdk/defparams.h"
#include "materialscene.h"
#include "samplercounts.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;

namespace {

const Color kRed(1, 0, 0), kGreen(0, 1, 0), kBlue(0, 0, 1), kYellow(1, 1, 0), kCyan(0, 1, 1);

void expectColor(const Color &got, const Color &want, double tol, const std::string &what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " channel " << i;
}

// The region every corner of pixel (x, y) falls in on the plane y = 0
// (`classify` maps a point there to a region, -1 for none), or -2 when the
// corners disagree.
template <class F>
int pixelRegion(const TestRender &r, int x, int y, F classify) {
  int region = -3;
  for (double dy : {0.0, 1.0})
    for (double dx : {0.0, 1.0}) {
      const Ray ray = r.cameraRay(x + dx, y + dy);
      const int k = classify(ray.p + ray.dir * (-ray.p.y / ray.dir.y));
      region = region == -3 || region == k ? k : -2;
    }
  return region;
}

// A (material id, material) pair list in the old form of the multi-material.
class PairList : public LumoPluginParameter {
 public:
  explicit PairList(std::vector<std::pair<int, PluginBase *>> pairs) : pairs_(std::move(pairs)) {}
  PluginInterface *getInterface(InterfaceID) override { return nullptr; }
  const char *getName() override { return "mtls"; }
  int getCount(double) override { return current_ < 0 ? int(pairs_.size()) : 2; }
  int enterElement(int index) override {
    if (index < 0 || index >= int(pairs_.size())) return 0;
    current_ = index;
    return 1;
  }
  void leaveElement(int) override { current_ = -1; }
  int getInt(int index, double) override { return current_ >= 0 && index == 0 ? pairs_[size_t(current_)].first : 0; }
  PluginBase *getPluginValue(int index, double, int *) override {
    return current_ >= 0 && index == 1 ? pairs_[size_t(current_)].second : nullptr;
  }
  int getType(int, double) override { return kParamTypeList; }

 private:
  std::vector<std::pair<int, PluginBase *>> pairs_;
  int current_ = -1;
};

// An id texture that answers 0 and 1 in turn: a material that selected its
// sub-material again when a sampler comes back would send it to the wrong one.
class FlippingIds : public LumoPlugin, public TextureIntInterface {
 public:
  FlippingIds() : LumoPlugin(nullptr) {}
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_TEXTURE_INT)) return static_cast<TextureIntInterface *>(this);
    return LumoPlugin::getInterface(id);
  }
  PluginBase *getPlugin() override { return this; }
  int getTexInt(LumoContext &) override { return int(calls_.fetch_add(1, std::memory_order_relaxed) & 1); }

 private:
  std::atomic<unsigned> calls_{0};
};

class Selecting : public MaterialScene {
 protected:
  void SetUp() override {
    loadLibraries({"BRDFDiffuse", "BRDFMirror", "BRDFLight", "MtlSingleBRDF", "MtlLayeredBRDF", "MtlOverride", "MtlMulti",
                   "MtlMaterialID", "MtlRenderStats"});
  }
  LumoPluginInterface *diffuse(const Color &c, const Color &transparency = Color(0.0f)) {
    return single(diffuseBRDF(c, transparency));
  }
  // A quad facing -y at y = `y` (normal u x v = (0, -1, 0)).
  LumoPluginInterface *wall(LumoPluginInterface *material, const Vector &center, float half = 0.5f, int id = 0) {
    LumoPluginInterface *q = kit.create("TestQuad");
    kit.setVector(q, "center", center);
    kit.setVector(q, "u", Vector(half, 0, 0));
    kit.setVector(q, "v", Vector(0, 0, half));
    kit.setPlugin(q, "material", material);
    kit.setInt(q, "material_id", id);
    return q;
  }
  // A half-unit square at z = 1 facing down, between a light above and the floor.
  LumoPluginInterface *occluder(LumoPluginInterface *material) {
    LumoPluginInterface *q = kit.create("TestQuad");
    kit.setVector(q, "center", Vector(0, 0, 1));
    kit.setVector(q, "u", Vector(0, 0.5f, 0));
    kit.setVector(q, "v", Vector(0.5f, 0, 0));
    kit.setPlugin(q, "material", material);
    return q;
  }
  LumoPluginInterface *multi(const std::vector<LumoPluginInterface *> &mtls) {
    LumoPluginInterface *m = kit.create("MtlMulti");
    kit.setPluginList(m, "mtls_list", mtls);
    return m;
  }
  void setIds(LumoPluginInterface *m, const std::vector<int> &ids) {
    auto *list = new DefIntListParam("ids_list");
    for (int id : ids) list->addElement(id);
    kit.setParam(m, list);
  }
  // What a camera-like ray straight at the wall at the origin (facing -y) sees.
  static Color seen(TestRender &r, int flags = RAYFLAG_COLOR) {
    return r.trace(Vector(0, -5, 0), Vector(0, 1, 0), flags).color;
  }

};

}  // namespace

// ---------------------------------------------------------------------------
// Multi-material by material id

TEST_F(Selecting, MultiPicksTheSubMaterialOfTheSurfacesId) {
  struct Case {
    const char *what;
    std::vector<int> colours;  // indexes into the palette; -1 a plug-in without material
    std::vector<int> ids;      // empty: no ids_list
    bool wrap;
    int faceId;
    int expect;  // palette index of the colour seen
    const char *warning;
  };
  const std::vector<Color> palette = {kRed, kGreen, kBlue};
  const std::vector<Case> cases = {
      {"id 7 of (5, 7, 9)", {0, 1, 2}, {5, 7, 9}, false, 7, 1, nullptr},
      {"id 8 matches nothing: the first", {0, 1, 2}, {5, 7, 9}, false, 8, 0, nullptr},
      {"wrapped 12 is 2: nothing, the first", {0, 1, 2}, {5, 7, 9}, true, 12, 0, nullptr},
      {"wrapped 17 is 7", {0, 1, 2}, {5, 7, 9}, true, 17, 1, nullptr},
      {"17 unwrapped matches nothing", {0, 1, 2}, {5, 7, 9}, false, 17, 0, nullptr},
      {"a negative id is never wrapped", {0, 1, 2}, {5, 7, 9}, true, -3, 0, nullptr},
      {"(A, none, B): 3 is B", {0, -1, 2}, {1, 2, 3}, false, 3, 2, nullptr},
      {"(A, none, B): 2 is no entry, the first", {0, -1, 2}, {1, 2, 3}, false, 2, 0, nullptr},
      {"(A, none, B): the empty entry's id counts for wrapping, 7 is 3", {0, -1, 2}, {1, 2, 3}, true, 7, 2, nullptr},
      {"missing ids are positions", {0, 1, 2}, {5}, false, 2, 2, "has more materials than ids."},
      {"no ids_list: positions", {0, 1, 2}, {}, false, 1, 1, "has no ids_list parameter."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    kit.manager.deleteAllPlugins();
    std::vector<LumoPluginInterface *> mtls;
    for (int k : c.colours) mtls.push_back(k < 0 ? kit.create("BRDFDiffuse") : glowing(palette[size_t(k)]));
    LumoPluginInterface *m = multi(mtls);
    if (!c.ids.empty()) setIds(m, c.ids);
    kit.setBool(m, "wrap_id", c.wrap);
    wall(m, Vector(0, 0, 0), 0.5f, c.faceId);
    TestRender r(kit);
    r.setEnvironment(Color(0.0f));
    ASSERT_EQ(r.begin(), 1);
    expectColor(seen(r), palette[size_t(c.expect)], 1e-5, "seen");
    r.end();
    if (c.warning) {
      EXPECT_EQ(r.progress.countWarnings(c.warning), 1) << c.warning;
    }
    EXPECT_EQ(r.progress.countWarnings("deprecated"), 0);
  }
}

TEST_F(Selecting, MultiTakesTheIdTextureOverTheFaceIdAndTheOldListOnlyWhenItHoldsSomething) {
  LumoPluginInterface *m = multi({glowing(kRed), glowing(kGreen), glowing(kBlue)});
  setIds(m, {5, 7, 9});
  kit.setInt(m, "mtlid_gen", 9);  // a constant integer texture
  wall(m, Vector(0, 0, 0), 0.5f, 7);
  {
    TestRender r(kit);
    r.setEnvironment(Color(0.0f));
    ASSERT_EQ(r.begin(), 1);
    expectColor(seen(r), kBlue, 1e-5, "texture id 9 over face id 7");
    r.end();
  }
  // An empty old-form list leaves the new form in use, without a warning.
  kit.setParam(m, new PairList({}));
  {
    TestRender r(kit);
    r.setEnvironment(Color(0.0f));
    ASSERT_EQ(r.begin(), 1);
    expectColor(seen(r), kBlue, 1e-5, "empty old list");
    r.end();
    EXPECT_EQ(r.progress.countWarnings("deprecated"), 0);
  }
  // A filled one wins, with the warning naming the instance.
  kit.setParam(m, new PairList({{9, Kit::pluginOf(glowing(kYellow))}, {3, Kit::pluginOf(glowing(kCyan))}}));
  kit.setInt(m, "mtlid_gen", 3);
  {
    TestRender r(kit);
    r.setEnvironment(Color(0.0f));
    ASSERT_EQ(r.begin(), 1);
    expectColor(seen(r), kCyan, 1e-5, "old list, id 3");
    r.end();
    EXPECT_EQ(r.progress.countWarnings("\"mtls\" parameter is deprecated"), 1);
  }
}

TEST_F(Selecting, MultiWithoutSubMaterialsIsOpaqueBlack) {
  LumoPluginInterface *m = multi({});
  setIds(m, {});
  wall(m, Vector(0, 0, 0));
  TestRender r(kit);
  r.setEnvironment(Color(0.6f));
  ASSERT_EQ(r.begin(), 1);
  const ShadeResult res = r.trace(Vector(0, -5, 0), Vector(0, 1, 0));
  expectColor(res.color, Color(0.0f), 1e-6, "colour");
  expectColor(res.alpha, Color(1.0f), 1e-6, "alpha");
  LumoContext *rc = r.hitContext(Vector(0, -5, 0), Vector(0, 1, 0));
  auto *bsdf = static_cast<BSDFInterface *>(Kit::pluginOf(m)->getInterface(EXT_BSDF));
  EXPECT_EQ(bsdf->newBSDF(*rc, 0), nullptr);
  rc->releaseContext();
  r.end();
}

TEST_F(Selecting, FacesWithIdsZeroToThreeRenderInTheirMaterialsColours) {
  const std::vector<Color> colours = {kRed, kGreen, kBlue, kYellow};
  LumoPluginInterface *m = multi({glowing(colours[0]), glowing(colours[1]), glowing(colours[2]), glowing(colours[3])});
  setIds(m, {0, 1, 2, 3});
  // Four faces side by side in a 2 x 2 block filling the middle of the view.
  for (int id = 0; id < 4; ++id) wall(m, Vector(id % 2 ? 0.5f : -0.5f, 0, id / 2 ? -0.5f : 0.5f), 0.5f, id);
  TestRender r(kit);
  r.setEnvironment(Color(0.0f));
  r.lookAt(Vector(0, -5, 0), Vector(0, 0, 0), Vector(0, 0, 1), 30.0f);
  const int W = 24, H = 24;
  ASSERT_EQ(r.render(W, H), 1);
  int checked = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // Pixels whose corners all fall inside one face.
      const int face = pixelRegion(r, x, y, [](const Vector &p) {
        if (std::fabs(p.x) < 0.98f && std::fabs(p.z) < 0.98f && std::fabs(p.x) > 0.02f && std::fabs(p.z) > 0.02f)
          return (p.x > 0 ? 1 : 0) + (p.z < 0 ? 2 : 0);
        return -1;
      });
      if (face < 0) continue;
      expectColor(r.pixel(x, y), colours[size_t(face)], 1e-4, "pixel " + std::to_string(x) + "," + std::to_string(y));
      ++checked;
    }
  EXPECT_GT(checked, 100);
}

// ---------------------------------------------------------------------------
// Override by ray kind

TEST_F(Selecting, OverrideSlotsByRayKind) {
  // Base red, GI green, reflection blue, refraction yellow; the shadow
  // material lets shadows through (transparency 1), the others are opaque.
  LumoPluginInterface *o = kit.create("MtlOverride");
  kit.setPlugin(o, "base_mtl", glowing(kRed));
  kit.setPlugin(o, "gi_mtl", glowing(kGreen));
  kit.setPlugin(o, "reflect_mtl", glowing(kBlue));
  kit.setPlugin(o, "refract_mtl", glowing(kYellow));
  wall(o, Vector(0, 0, 0));
  TestRender r(kit);
  r.setEnvironment(Color(0.0f));
  ASSERT_EQ(r.begin(), 1);
  struct Case {
    const char *what;
    int flags;
    Color expect;
  };
  const std::vector<Case> cases = {
      {"camera", RAYFLAG_COLOR, kRed},
      {"reflection", RAYFLAG_COLOR | RAYFLAG_REFLECT, kBlue},
      {"refraction", RAYFLAG_COLOR | RAYFLAG_REFRACT, kYellow},
      {"indirect", RAYFLAG_COLOR | RAYFLAG_INDIRECT, kGreen},
      {"indirect reflection", RAYFLAG_COLOR | RAYFLAG_INDIRECT | RAYFLAG_REFLECT, kGreen},
      {"reflection and refraction", RAYFLAG_COLOR | RAYFLAG_REFLECT | RAYFLAG_REFRACT, kBlue},
  };
  for (const Case &c : cases) expectColor(seen(r, c.flags), c.expect, 1e-5, c.what);
  r.end();
}

TEST_F(Selecting, OverrideShowsTheBaseToTheCameraAndTheReflectionMaterialInAMirror) {
  LumoPluginInterface *o = kit.create("MtlOverride");
  kit.setPlugin(o, "base_mtl", glowing(kBlue));
  kit.setPlugin(o, "reflect_mtl", glowing(kRed));
  // A wall at y = 5 around (0, 5, 2), a mirror floor at z = 0.
  wall(o, Vector(0, 5, 2), 1.0f);
  LumoPluginInterface *mirror = kit.create("BRDFMirror");
  plane(single(mirror));
  TestRender r(kit);
  r.setEnvironment(Color(0.0f));
  ASSERT_EQ(r.begin(), 1);
  const Vector eye(0, -5, 2);
  expectColor(r.trace(eye, Vector(0, 1, 0)).color, kBlue, 1e-5, "straight at the wall");
  // Towards the floor at the origin: the mirror ray climbs to (0, 5, 2).
  expectColor(r.trace(eye, Vector(0, 5, -2)).color, kRed, 1e-4, "in the mirror");
  r.end();
}

TEST_F(Selecting, OverrideSlotsAreChosenByTheirBSDFPartAndEmptyOnesFallBackToTheBase) {
  MaterialOnly materialOnly(kGreen);
  LumoPluginInterface *o = kit.create("MtlOverride");
  kit.setPlugin(o, "base_mtl", glowing(kBlue));
  kit.setPlugin(o, "reflect_mtl", &materialOnly);  // a material without a BSDF part: never chosen
  LumoPluginInterface *bsdfOnly = kit.create("TestCountingBRDF");
  kit.setPlugin(bsdfOnly, "brdf", diffuseBRDF(Color(0.5f)));
  kit.setPlugin(o, "refract_mtl", bsdfOnly);  // a BSDF without a material part: chosen, shades invisible
  wall(o, Vector(0, 0, 0));
  TestRender r(kit);
  r.setEnvironment(Color(0.25f));
  ASSERT_EQ(r.begin(), 1);
  expectColor(seen(r, RAYFLAG_COLOR | RAYFLAG_REFLECT), kBlue, 1e-5, "material without BSDF");
  const ShadeResult refract = r.trace(Vector(0, -5, 0), Vector(0, 1, 0), RAYFLAG_COLOR | RAYFLAG_REFRACT);
  expectColor(refract.color, Color(0.25f), 1e-5, "BSDF without material: the environment behind");
  r.end();

  // Without a base and without a slot for the ray the surface is invisible.
  kit.manager.deleteAllPlugins();
  LumoPluginInterface *empty = kit.create("MtlOverride");
  kit.setPlugin(empty, "gi_mtl", glowing(kGreen));
  wall(empty, Vector(0, 0, 0));
  TestRender r2(kit);
  r2.setEnvironment(Color(0.25f));
  ASSERT_EQ(r2.begin(), 1);
  const ShadeResult res = r2.trace(Vector(0, -5, 0), Vector(0, 1, 0));
  expectColor(res.color, Color(0.25f), 1e-5, "invisible surface");
  expectColor(res.alpha, Color(0.0f), 1e-6, "invisible alpha");
  r2.end();
}

TEST_F(Selecting, OverrideShadowMaterialLetsLightThroughAndShadowRaysFallThroughWithoutIt) {
  const Vector L(0, 0, 2), p(0.1f, 0.05f, 0);
  const float I = 6.0f, rho = 0.8f;
  const double lit = rho * pointE(L, p, I);
  struct Case {
    const char *what;
    bool shadowSlot;  // a fully transparent shadow material
    bool reflectSlot;  // a half transparent reflection material (not chosen by shadow rays from a diffuse floor)
    double expect;
  };
  const std::vector<Case> cases = {
      {"opaque base casts its shadow", false, false, 0.0},
      {"transparent shadow material", true, false, lit},
      {"reflection slot is not a shadow slot", false, true, 0.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    kit.manager.deleteAllPlugins();
    LumoPluginInterface *o = kit.create("MtlOverride");
    kit.setPlugin(o, "base_mtl", diffuse(Color(0.5f)));
    if (c.shadowSlot) kit.setPlugin(o, "shadow_mtl", diffuse(Color(0.5f), Color(1.0f)));
    if (c.reflectSlot) kit.setPlugin(o, "reflect_mtl", diffuse(Color(0.5f), Color(0.5f)));
    // An occluder half way between the light and the floor, facing down.
    occluder(o);
    plane(diffuse(Color(rho)));
    pointLight(L, I);
    TestRender r(kit);
    r.setEnvironment(Color(0.0f));
    ASSERT_EQ(r.begin(), 1);
    // Seen from below the occluder's level at a slant, so the camera ray misses it.
    const Vector eye(3, 0.05f, 0.5f);
    const double got = r.trace(eye, p - eye).color.g;
    EXPECT_NEAR(got, c.expect, 0.01 * lit + 1e-6);
    r.end();
  }
}

TEST_F(Selecting, OverrideGIMaterialIsWhatGIRaysSee) {
  // A white diffuse wall standing on a diffuse floor beside a point light.
  // With a black GI material the floor shows its direct light only; with
  // none the wall's bounce adds to it.
  const Vector L(0, 0, 1.5f), p(0.6f, 0, 0);
  const float I = 5.0f, rho = 0.7f;
  const double direct = rho * pointE(L, p, I);
  double withBounce = 0, withoutBounce = 0;
  for (int giBlack = 0; giBlack < 2; ++giBlack) {
    kit.manager.deleteAllPlugins();
    LumoPluginInterface *o = kit.create("MtlOverride");
    kit.setPlugin(o, "base_mtl", diffuse(Color(1.0f)));
    if (giBlack) kit.setPlugin(o, "gi_mtl", diffuse(Color(0.0f)));
    // The wall at x = 1, facing -x, from z = 0 to 2.
    LumoPluginInterface *q = kit.create("TestQuad");
    kit.setVector(q, "center", Vector(1, 0, 1));
    kit.setVector(q, "u", Vector(0, 0, 1));
    kit.setVector(q, "v", Vector(0, 1, 0));
    kit.setPlugin(q, "material", o);
    plane(diffuse(Color(rho)));
    pointLight(L, I);
    TestRender r(kit);
    r.setEnvironment(Color(0.0f));
    r.setGI(8, 1);
    ASSERT_EQ(r.begin(), 1);
    const Vector eye(0.6f, -2, 2);
    double sum = 0;
    const int N = 16;
    for (int s = 0; s < N; ++s) sum += r.trace(eye, p - eye, RAYFLAG_COLOR, s).color.g;
    r.end();
    (giBlack ? withoutBounce : withBounce) = sum / N;
  }
  EXPECT_NEAR(withoutBounce, direct, 0.01 * direct);
  EXPECT_GT(withBounce, direct * 1.1);
}

// ---------------------------------------------------------------------------
// Render stats

TEST_F(Selecting, RenderStatsScalesVisibilityAndHidesByRayKind) {
  struct Case {
    const char *what;
    float visibility;
    const char *off;  // a switch turned off, or null
    int flags;
    Color color, transparency, alpha, alphaTransparency;
  };
  const Color one(1.0f), zero(0.0f), half(0.5f);
  const std::vector<Case> cases = {
      {"visibility 0.5", 0.5f, nullptr, RAYFLAG_COLOR, half, half, half, half},
      {"visibility 0.25", 0.25f, nullptr, RAYFLAG_COLOR, Color(0.25f), Color(0.75f), Color(0.25f), Color(0.75f)},
      {"visibility 1", 1.0f, nullptr, RAYFLAG_COLOR, one, zero, one, zero},
      {"visibility 0", 0.0f, nullptr, RAYFLAG_COLOR, zero, one, zero, one},
      {"camera off, camera ray", 1.0f, "camera_visibility", RAYFLAG_COLOR, zero, one, zero, one},
      {"reflections off", 1.0f, "reflections_visibility", RAYFLAG_COLOR | RAYFLAG_REFLECT, zero, one, zero, one},
      {"refractions off", 1.0f, "refractions_visibility", RAYFLAG_COLOR | RAYFLAG_REFRACT, zero, one, zero, one},
      {"gi off", 1.0f, "gi_visibility", RAYFLAG_COLOR | RAYFLAG_GI, zero, one, zero, one},
      {"gi off, plain ray", 1.0f, "gi_visibility", RAYFLAG_COLOR, one, zero, one, zero},
      {"shadows off, shadow ray", 1.0f, "shadows_visibility", RAYFLAG_SHADOW, zero, one, zero, one},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    kit.manager.deleteAllPlugins();
    LumoPluginInterface *base = glowing(Color(1.0f));
    LumoPluginInterface *s = kit.create("MtlRenderStats");
    kit.setPlugin(s, "base_mtl", base);
    kit.setFloat(s, "visibility", c.visibility);
    if (c.off) kit.setBool(s, c.off, false);
    wall(s, Vector(0, 0, 0));
    TestRender r(kit);
    r.setEnvironment(Color(0.0f));
    ASSERT_EQ(r.begin(), 1);
    LumoContext *rc = r.hitContext(Vector(0, -5, 0), Vector(0, 1, 0), c.flags);
    ASSERT_NE(rc, nullptr);
    static_cast<MaterialInterface *>(Kit::pluginOf(s)->getInterface(EXT_MATERIAL))->shade(*rc);
    const ShadeResult got = rc->result;
    if (c.visibility == 1.0f && !c.off) {
      // Untouched: exactly what the base gives.
      static_cast<MaterialInterface *>(Kit::pluginOf(base)->getInterface(EXT_MATERIAL))->shade(*rc);
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got.color[i], rc->result.color[i]);
        EXPECT_EQ(got.alpha[i], rc->result.alpha[i]);
      }
    }
    rc->releaseContext();
    r.end();
    expectColor(got.color, c.color, 1e-6, "colour");
    expectColor(got.transparency, c.transparency, 1e-6, "transparency");
    expectColor(got.alpha, c.alpha, 1e-6, "alpha");
    expectColor(got.alphaTransparency, c.alphaTransparency, 1e-6, "alpha transparency");
  }
}

TEST_F(Selecting, RenderStatsCameraAndShadowSwitchesInAScene) {
  // Camera visibility off: the camera sees past the wall, a mirror still shows it.
  {
    LumoPluginInterface *s = kit.create("MtlRenderStats");
    kit.setPlugin(s, "base_mtl", glowing(kRed));
    kit.setBool(s, "camera_visibility", false);
    wall(s, Vector(0, 5, 2), 1.0f);
    plane(single(kit.create("BRDFMirror")));
    TestRender r(kit);
    r.setEnvironment(Color(0.25f));
    ASSERT_EQ(r.begin(), 1);
    const Vector eye(0, -5, 2);
    expectColor(r.trace(eye, Vector(0, 1, 0)).color, Color(0.25f), 1e-5, "camera sees through");
    expectColor(r.trace(eye, Vector(0, 5, -2)).color, kRed, 1e-4, "the mirror shows it");
    r.end();
  }
  // Shadows off: the floor below is fully lit while the occluder still shows.
  kit.manager.deleteAllPlugins();
  const Vector L(0, 0, 2), p(0.1f, 0.05f, 0);
  const float I = 6.0f, rho = 0.8f;
  LumoPluginInterface *s = kit.create("MtlRenderStats");
  kit.setPlugin(s, "base_mtl", glowing(kRed));
  kit.setBool(s, "shadows_visibility", false);
  occluder(s);
  plane(diffuse(Color(rho)));
  pointLight(L, I);
  TestRender r(kit);
  r.setEnvironment(Color(0.0f));
  ASSERT_EQ(r.begin(), 1);
  const Vector eye(3, 0.05f, 0.5f);
  const double lit = rho * pointE(L, p, I);
  EXPECT_NEAR(r.trace(eye, p - eye).color.g, lit, 0.01 * lit);
  expectColor(r.trace(Vector(0, 0, 0.5f), Vector(0, 0, 1)).color, kRed, 1e-5, "occluder from below");
  r.end();
}

// ---------------------------------------------------------------------------
// Material id channel

TEST_F(Selecting, MaterialIdChannelHoldsEachObjectsColourAtItsPixels) {
  const Color left(0.25f, 0.5f, 1.0f), right(1.0f, 0.125f, 0.0f);
  LumoPluginInterface *a = kit.create("MtlMaterialID");
  kit.setPlugin(a, "base_mtl", diffuse(Color(0.5f)));
  kit.setColor(a, "material_id_color", left);
  LumoPluginInterface *b = kit.create("MtlMaterialID");  // no base material: only the channel
  kit.setColor(b, "material_id_color", right);
  wall(a, Vector(-0.6f, 0, 0), 0.5f);
  wall(b, Vector(0.6f, 0, 0), 0.5f);
  pointLight(Vector(0, -3, 1), 10.0f);
  RenderTest::TestColorChannel channel(RENDER_ELEMENT_MATERIAL_ID, "material id");
  TestRender r(kit);
  r.sd.append(&channel);
  r.setEnvironment(Color(0.0f));
  r.setSampling(2);
  r.lookAt(Vector(0, -5, 0), Vector(0, 0, 0), Vector(0, 0, 1), 30.0f);
  const int W = 32, H = 16;
  ASSERT_EQ(r.render(W, H), 1);
  const std::vector<float> ids = r.channel(2);
  ASSERT_EQ(ids.size(), size_t(W * H * 4));
  int inside[2] = {0, 0}, outside = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // Which quad every corner of the pixel falls on (-1 none).
      const int which = pixelRegion(r, x, y, [](const Vector &p) {
        if (std::fabs(p.z) < 0.5f && std::fabs(p.x + 0.6f) < 0.5f) return 0;
        if (std::fabs(p.z) < 0.5f && std::fabs(p.x - 0.6f) < 0.5f) return 1;
        return -1;
      });
      const Color got(ids[size_t(y * W + x) * 4], ids[size_t(y * W + x) * 4 + 1], ids[size_t(y * W + x) * 4 + 2]);
      const std::string at = std::to_string(x) + "," + std::to_string(y);
      if (which == 0 || which == 1) {
        expectColor(got, which == 0 ? left : right, 1e-5, "id at " + at);
        ++inside[which];
      } else if (which == -1) {
        expectColor(got, Color(0.0f), 1e-6, "nothing at " + at);
        ++outside;
      }
    }
  EXPECT_GT(inside[0], 20);
  EXPECT_GT(inside[1], 20);
  EXPECT_GT(outside, 20);
}

// ---------------------------------------------------------------------------
// Samplers go back to their makers

TEST_F(Selecting, EverySamplerGoesBackToItsMakerAtEightThreads) {
  auto counted = [&](const Color &c) {
    LumoPluginInterface *k = kit.create("TestCountingBRDF");
    kit.setPlugin(k, "brdf", diffuseBRDF(c));
    return k;
  };
  std::vector<LumoPluginInterface *> counters = {counted(Color(0.7f)), counted(Color(0.4f)), counted(Color(0.6f)),
                                                 counted(Color(0.2f))};
  // A multi-material whose id texture answers differently every time, and
  // an override whose GI rays pick another slot, each inside a layered
  // material that asks them for samplers.
  FlippingIds flipping;
  LumoPluginInterface *m = multi({single(counters[0]), single(counters[1])});
  setIds(m, {0, 1});
  kit.setPlugin(m, "mtlid_gen", &flipping);
  LumoPluginInterface *o = kit.create("MtlOverride");
  kit.setPlugin(o, "base_mtl", single(counters[2]));
  kit.setPlugin(o, "gi_mtl", single(counters[3]));
  LumoPluginInterface *layeredM = kit.create("MtlLayeredBRDF");
  kit.setPluginList(layeredM, "brdfs", {m});
  LumoPluginInterface *layeredO = kit.create("MtlLayeredBRDF");
  kit.setPluginList(layeredO, "brdfs", {o});
  LumoPluginInterface *sphere = kit.create("TestSphere");
  kit.setVector(sphere, "center", Vector(0, 0, 1));
  kit.setFloat(sphere, "radius", 1.0f);
  kit.setPlugin(sphere, "material", layeredM);
  plane(layeredO);
  pointLight(Vector(2, -2, 4), 20.0f);
  TestRender r(kit);
  renderOnEightThreads(r);
  expectEverySamplerBack(counters, 50);
}
