// The particle system through the real core and libraries: its descriptor
// and rows, the list readers, hit records of cube particles (distances,
// particle and face indices, radius fallback, mirrored nodes), the covered
// area of a layout seen along an axis, pairing by id between motion
// samples, the render-type warning, colours through the per-particle
// texture, velocities, and motion-blurred coverage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "geometry/meshinfo.h"
#include "geomparticle/particles.h"
#include "geomtest.h"
#include "lumo/framedata.h"
#include "lumo/params.h"
#include "lumo/shadedata.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;
using namespace GeomTest;

namespace {

// A list parameter with one list before `split` and another from it on.
// `whole`: the list is handed out whole; otherwise only element by element
// (the element reads are counted).
template <class T>
class ParticleListParam : public LumoPluginParameter {
 public:
  ParticleListParam(const char *name, std::vector<T> before, std::vector<T> after, bool whole = true,
                    double split = 0.5)
      : name_(name), before_(std::move(before)), after_(std::move(after)), whole_(whole), split_(split) {}
  ParticleListParam(const char *name, std::vector<T> values, bool whole = true)
      : ParticleListParam(name, values, values, whole) {}

  const char *getName() override { return name_.c_str(); }
  int getCount(double t) override { return int(at(t).size()); }
  int getInt(int i, double t) override { return value<int>(i, t); }
  float getFloat(int i, double t) override { return value<float>(i, t); }
  Vector getVector(int i, double t) override { return value<Vector>(i, t); }
  Color getColor(int i, double t) override { return value<Color>(i, t); }
  RefBufferInt getIntList(double t) override { return view<int>(t); }
  RefBufferFloat getFloatList(double t) override { return view<float>(t); }
  RefBufferVector getVectorList(double t) override { return view<Vector>(t); }
  RefBufferColor getColorList(double t) override { return view<Color>(t); }
  int getType(int, double) override {
    if (std::is_same<T, int>::value) return kParamTypeInt;
    if (std::is_same<T, float>::value) return kParamTypeFloat;
    if (std::is_same<T, Vector>::value) return kParamTypeVector;
    return kParamTypeColor;
  }

  T *data(double t) { return at(t).data(); }
  int elementReads = 0;

 private:
  std::vector<T> &at(double t) { return t < split_ ? before_ : after_; }
  template <class U>
  U value(int i, double t) {
    if constexpr (std::is_same<T, U>::value) {
      ++elementReads;
      std::vector<T> &v = at(t);
      return i >= 0 && i < int(v.size()) ? v[size_t(i)] : U();
    } else {
      return U();
    }
  }
  template <class U>
  RefBufferT<U> view(double t) {
    if constexpr (std::is_same<T, U>::value) {
      if (whole_) return RefBufferT<U>(at(t).data(), int(at(t).size()));
    }
    return RefBufferT<U>();
  }
  std::string name_;
  std::vector<T> before_, after_;
  bool whole_;
  double split_;
};

using Vectors = std::vector<Vector>;
using Ints = std::vector<int>;
using Floats = std::vector<float>;
using Colors = std::vector<Color>;

// A rotation by 90 degrees about z (x goes to y) and an offset.
Transform turnedAboutZ(const Vector &offset) {
  return Transform(Matrix(Vector(0, 1, 0), Vector(-1, 0, 0), Vector(0, 0, 1)), offset);
}

// The particle a ray hits at a time, told by its colour through the
// per-particle data (a colour list that names each entry); -1 for a miss,
// -2 for a hit without per-particle data or with an unknown colour.
int particleHit(TestRender &r, const Vector &o, const Vector &d, double time, const Colors &names) {
  LumoContext *rc = r.renderer.getThreadData(0)->newContext();
  rc->setRay(0.5, 0.5, Ray(o, d), RAYFLAG_COLOR, time, 0.0, LUMO_RAY_FAR, nullptr, Color(1.0f));
  IntersectionData is;
  int k = -1;
  if (r.renderer.findIntersection(*rc, &is)) {
    rc->setRayResult(HITKIND_SURFACE, &is, 0);
    auto *data = getShadeInstanceInterface<LumoPerParticleDataInterface>(*rc, EXT_LUMO_PER_PARTICLE_DATA);
    k = -2;
    for (size_t i = 1; data && i < names.size(); ++i)
      if (data->getParticleColor(*rc) == names[i]) k = int(i) - 1;
  }
  rc->releaseContext();
  return k;
}

// Colours that name list entries: entry i is (i, 0, 0) / 16.
Colors namingColors(int count) {
  Colors c;
  for (int i = 0; i < count; ++i) c.push_back(Color(float(i) / 16.0f, 0.0f, 0.0f));
  return c;
}

class ParticleRender : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *lib :
         {"GeomParticleInstance", "GeomStaticMesh", "Node", "BRDFDiffuse", "BRDFLight", "MtlSingleBRDF", "texparticle"})
      ASSERT_TRUE(kit.load(lib)) << lib;
    ASSERT_TRUE(kit.loadTestPlugins());
  }

  // A particle system of the cube [-1, 1]^3.
  LumoPluginInterface *particles(const char *name = "particles1") {
    LumoPluginInterface *p = kit.create("GeomParticleSystem", name);
    kit.setPlugin(p, "mesh", meshPlugin(kit, cube()));
    return p;
  }
  template <class T>
  ParticleListParam<T> *list(LumoPluginInterface *p, const char *name, std::vector<T> before, std::vector<T> after,
                             bool whole = true, double split = 0.5) {
    auto *h = new ParticleListParam<T>(name, std::move(before), std::move(after), whole, split);
    kit.setParam(p, h);
    return h;
  }
  template <class T>
  ParticleListParam<T> *list(LumoPluginInterface *p, const char *name, std::vector<T> values, bool whole = true) {
    return list<T>(p, name, values, values, whole);
  }
  LumoPluginInterface *node(LumoPluginInterface *geometry, const Transform &tm = Transform::identity(),
                            int nsamples = 0) {
    LumoPluginInterface *n = placeNode(kit, geometry, diffuseMaterial(kit, 0.5f), tm, "node1");
    if (nsamples) kit.setInt(n, "nsamples", nsamples);
    return n;
  }
  static GeomParticleSystem *systemOf(LumoPluginInterface *p) {
    return static_cast<GeomParticleSystem *>(Kit::pluginOf(p));
  }
  Kit kit;
};

}  // namespace

TEST_F(ParticleRender, LibraryDescribesOneTypeAndItsRows) {
  struct Captured : EnumPluginDescCallback {
    std::vector<PluginDesc *> descs;
    int enumDesc(PluginDesc *d) override {
      descs.push_back(d);
      return 1;
    }
  };
  PluginLibDesc *lib = kit.library("GeomParticleInstance");
  ASSERT_NE(lib, nullptr);
  EXPECT_STREQ(lib->getLibName(), "GeomParticleSystem");
  EXPECT_STREQ(lib->getLibDescription(), "Particle system plugin for Lumo");
  Captured cb;
  EXPECT_EQ(lib->enumPluginDescs(&cb), 1);
  ASSERT_EQ(cb.descs.size(), 1u);
  PluginDesc *d = cb.descs[0];
  EXPECT_EQ(d->getPluginID(), 2007111901ull);
  EXPECT_STREQ(d->getName(), "GeomParticleSystem");
  EXPECT_EQ(d->supportsInterface(0x77770003ull), 1);
  EXPECT_EQ(d->supportsInterface(0x7776FFFFull), 1);
  EXPECT_EQ(d->supportsInterface(EXT_MESH_INFO), 0);  // the object answers it all the same
  EXPECT_NE(Kit::pluginOf(particles())->getInterface(EXT_MESH_INFO), nullptr);

  const LumoParameterListDesc *rows = static_cast<LumoPluginDesc *>(d)->getParamListDesc();
  ASSERT_NE(rows, nullptr);
  const struct {
    const char *name;
    int type, count;
  } want[] = {{"mesh", kParamTypePlugin, kParamSingle},    {"render_type", kParamTypeInt, kParamSingle},
              {"positions", kParamTypeVector, kParamList}, {"velocities", kParamTypeVector, kParamList},
              {"ids", kParamTypeInt, kParamList},          {"radii", kParamTypeFloat, kParamList},
              {"colors", kParamTypeColor, kParamList}};
  ASSERT_EQ(rows->getNumRows(), 7);
  for (int i = 0; i < 7; ++i) {
    LumoParamRowInfo info;
    ASSERT_EQ(rows->getRowInfo(i, info), 1);
    EXPECT_STREQ(info.name, want[i].name);
    EXPECT_EQ(info.type, want[i].type) << want[i].name;
    EXPECT_EQ(info.count, want[i].count) << want[i].name;
  }
}

TEST_F(ParticleRender, ListReadersShareWholeListsAndCopyTheOthers) {
  LumoPluginInterface *p = particles();
  GeomParticleSystem *sys = systemOf(p);
  RefBufferInt ids;
  sys->getIds(ids, 0.0);  // not set: empty
  EXPECT_EQ(ids.data, nullptr);
  EXPECT_EQ(ids.count, 0);

  ParticleListParam<int> *whole = list<int>(p, "ids", Ints{4, 5, 6});
  sys->getIds(ids, 0.0);
  EXPECT_EQ(ids.data, whole->data(0.0));  // shared, not copied
  EXPECT_EQ(ids.count, 3);
  ids.release();

  ParticleListParam<float> *radii = list<float>(p, "radii", Floats{0.1f, 0.2f, 0.3f}, false);
  RefBufferFloat r;
  sys->getRadii(r, 0.0);
  ASSERT_EQ(r.count, 3);
  EXPECT_NE(r.data, radii->data(0.0));
  EXPECT_EQ(radii->elementReads, 3);
  EXPECT_FLOAT_EQ(r.data[2], 0.3f);
  r.release();

  list<Color>(p, "colors", Colors{}, false);
  RefBufferColor c;
  sys->getColors(c, 0.0);  // a fresh buffer of no elements
  EXPECT_NE(c.data, nullptr);
  EXPECT_EQ(c.count, 0);
  c.release();
}

TEST_F(ParticleRender, AxisRaysHitEachCubeAtItsFace) {
  // Cubes on a 4-unit grid, centres jittered by up to 0.5, radii 0.2 to
  // 0.6; the radii list stops two short, so the last two have radius 0.5.
  // List entry 0 sits in the middle of the layout and is never drawn.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> jitter(-0.5f, 0.5f), size(0.2f, 0.6f);
  Vectors pos{Vector(6, 6, 6)};
  Floats radii{5.0f};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      if (i == 1 && j == 1) continue;  // the cell of entry 0
      pos.push_back(Vector(4.0f * i + 2 + jitter(rng), 4.0f * j + 2 + jitter(rng), 6 + jitter(rng)));
      radii.push_back(size(rng));
    }
  const int count = int(pos.size()) - 1;
  radii.resize(radii.size() - 2);
  struct Case {
    const char *what;
    Transform tm;
  };
  const Case cases[] = {
      {"plain", Transform::identity()},
      {"mirrored and moved", Transform(Matrix(Vector(-1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(3, -2, 1))}};
  const Vector dirs[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    kit.manager.deleteAllPlugins();
    LumoPluginInterface *p = particles();
    list<Vector>(p, "positions", pos);
    list<float>(p, "radii", radii);
    const Colors names = namingColors(int(pos.size()));
    list<Color>(p, "colors", names);
    node(p, c.tm);
    TestRender r(kit);
    ASSERT_EQ(r.begin(), 1);
    int first = 0;
    bool haveFirst = false;
    for (int k = 0; k < count; ++k) {
      const Vector centre = c.tm.transformPoint(pos[size_t(k + 1)]);
      const float rad = k + 1 < int(radii.size()) ? radii[size_t(k + 1)] : 0.5f;
      for (const Vector &d : dirs) {
        const Vector o = centre - d * (rad + 1.0f);
        IntersectionData is;
        ASSERT_TRUE(hitAt(r, o, d, 0.0, is)) << k;
        EXPECT_EQ(particleHit(r, o, d, 0.0, names), k);
        EXPECT_NEAR(is.distance, (centre - o).length() - rad, 1e-4) << k;
        ASSERT_GE(is.faceIndex, 0);
        ASSERT_LT(is.faceIndex, 12);
        if (!haveFirst) first = is.faceId - k * 12 - is.faceIndex, haveFirst = true;
        EXPECT_EQ(is.faceId, first + k * 12 + is.faceIndex);
        // Both normals face the ray, with or without the mirror.
        EXPECT_LT(dot(is.faceNormal, d), 0.0f);
        EXPECT_LT(dot(is.normal, d), 0.0f);
        EXPECT_NE(is.shadeInstance, nullptr);
      }
    }
    IntersectionData is;
    const Vector unused = c.tm.transformPoint(pos[0]);
    EXPECT_FALSE(hitAt(r, unused + Vector(0, 0, 1.5f), Vector(0, 0, -1), 0.0, is));
    r.end();
  }
}

TEST_F(ParticleRender, AreaSeenAlongAnAxisIsTheSumOfTheSquares) {
  // Non-overlapping cubes seen from above by a 64 x 64 grid of parallel
  // rays over [-8, 8]^2: the covered area is the sum of (2r)^2, within
  // one pixel along every edge.
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> jitter(-0.6f, 0.6f), size(0.3f, 1.2f);
  Vectors pos{Vector(0, 0, 0)};
  Floats radii{0.0f};
  double expected = 0, edges = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const float rad = size(rng);
      pos.push_back(Vector(-5.3f + 5.3f * i + jitter(rng), -5.3f + 5.3f * j + jitter(rng), jitter(rng)));
      radii.push_back(rad);
      expected += 4.0 * rad * rad;
      edges += 4.0 * 2.0 * rad;
    }
  LumoPluginInterface *p = particles();
  list<Vector>(p, "positions", pos);
  list<float>(p, "radii", radii);
  node(p);
  TestRender r(kit);
  ASSERT_EQ(r.begin(), 1);
  const int n = 64;
  const double side = 16.0, h = side / n;
  int covered = 0;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const Vector o(float(-8.0 + (x + 0.5) * h), float(-8.0 + (y + 0.5) * h), 10.0f);
      if (r.trace(o, Vector(0, 0, -1)).alpha.r > 0.5f) ++covered;
    }
  r.end();
  EXPECT_NEAR(covered * h * h, expected, edges * h);
}

TEST_F(ParticleRender, MovingParticlesArePairedById) {
  // Two samples (times 0 and 1); particles stand still so that every ray
  // time sees them at their positions. Ids (5, 7, 9) then (5, 9, 11): only
  // id 9 has a partner beyond list entry 0. The lists are given in several
  // orders; ids longer than the positions are read only as far as both go.
  const Vector at5(0, 0, 0), at7(4, 0, 0), at9(8, 0, 0), at11(12, 0, 0), at13(16, 0, 0);
  struct Case {
    const char *what;
    Ints ids0, ids1;
    Vectors pos0, pos1;
    int particleOf9;
  };
  const Case cases[] = {
      {"sorted", {5, 7, 9}, {5, 9, 11}, {at5, at7, at9}, {at5, at9, at11}, 1},
      {"second sample shuffled", {5, 7, 9}, {5, 11, 9}, {at5, at7, at9}, {at5, at11, at9}, 1},
      {"first sample shuffled", {5, 9, 7}, {5, 11, 9}, {at5, at9, at7}, {at5, at11, at9}, 0},
      {"more ids than positions", {5, 7, 9, 13}, {5, 9, 11, 13}, {at5, at7, at9}, {at5, at9, at11}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    kit.manager.deleteAllPlugins();
    LumoPluginInterface *p = particles();
    list<int>(p, "ids", c.ids0, c.ids1);
    list<Vector>(p, "positions", c.pos0, c.pos1);
    list<float>(p, "radii", Floats{1, 1, 1, 1});
    const Colors names = namingColors(4);
    list<Color>(p, "colors", names);
    node(p, Transform::identity(), 2);
    TestRender r(kit);
    ASSERT_EQ(r.begin(), 1);
    for (double t : {0.0, 0.5, 1.0}) {
      IntersectionData is;
      ASSERT_TRUE(hitAt(r, at9 + Vector(0, 0, 3), Vector(0, 0, -1), t, is)) << t;
      EXPECT_EQ(particleHit(r, at9 + Vector(0, 0, 3), Vector(0, 0, -1), t, names), c.particleOf9);
      EXPECT_NEAR(is.distance, 2.0, 1e-4);
      for (const Vector &gone : {at5, at7, at11, at13})
        EXPECT_FALSE(hitAt(r, gone + Vector(0, 0, 3), Vector(0, 0, -1), t, is)) << gone.x << " at " << t;
    }
    r.end();
  }
}

TEST_F(ParticleRender, SamplesAtOneTimeDrawStillParticles) {
  // Three samples at one time: every listed particle is drawn, ids or not.
  LumoPluginInterface *p = particles();
  list<int>(p, "ids", Ints{5, 7, 9}, Ints{5, 9, 11});
  list<Vector>(p, "positions", Vectors{Vector(0, 0, 0), Vector(4, 0, 0), Vector(8, 0, 0)});
  const Colors names = namingColors(3);
  list<Color>(p, "colors", names);
  node(p, Transform::identity(), 3);
  TestRender r(kit);
  r.fd.intervalStart = r.fd.intervalEnd = 0.25;
  ASSERT_EQ(r.begin(), 1);
  IntersectionData is;
  ASSERT_TRUE(hitAt(r, Vector(4, 0, 3), Vector(0, 0, -1), 0.9, is));
  EXPECT_NEAR(is.distance, 2.5, 1e-4);  // radius 0.5: no radii list
  EXPECT_EQ(particleHit(r, Vector(4, 0, 3), Vector(0, 0, -1), 0.9, names), 0);
  EXPECT_EQ(particleHit(r, Vector(8, 0, 3), Vector(0, 0, -1), 0.9, names), 1);
  r.end();
}

TEST_F(ParticleRender, OtherRenderTypesWarnEveryFrameAndRenderTheSame) {
  for (int type : {7, 0}) {
    SCOPED_TRACE(type);
    kit.manager.deleteAllPlugins();
    LumoPluginInterface *p = particles("sparks");
    kit.setInt(p, "render_type", type);
    list<Vector>(p, "positions", Vectors{Vector(9, 9, 9), Vector(0, 0, 0)});
    node(p);
    TestRender r(kit);
    for (int frame = 1; frame <= 2; ++frame) {
      ASSERT_EQ(r.begin(), 1);
      IntersectionData is;
      ASSERT_TRUE(hitAt(r, Vector(0.2f, 0.1f, 3), Vector(0, 0, -1), 0.0, is));
      EXPECT_NEAR(is.distance, 2.5, 1e-4);
      r.end();
      EXPECT_EQ(r.progress.countWarnings("Particle system sparks render type is not supported. Using spheres instead."),
                type == 7 ? 0 : frame);
    }
  }
}

TEST_F(ParticleRender, WithoutAMeshNothingIsDrawn) {
  for (bool meshWithoutInfo : {false, true}) {
    SCOPED_TRACE(meshWithoutInfo ? "not a mesh" : "no mesh");
    kit.manager.deleteAllPlugins();
    LumoPluginInterface *p = kit.create("GeomParticleSystem", "bare");
    if (meshWithoutInfo) kit.setPlugin(p, "mesh", kit.create("TestTexture"));
    list<Vector>(p, "positions", Vectors{Vector(9, 9, 9), Vector(0, 0, 0)});
    node(p);
    TestRender r(kit);
    ASSERT_EQ(r.begin(), 1);
    auto *mi = static_cast<MeshInfoInterface *>(Kit::pluginOf(p)->getInterface(EXT_MESH_INFO));
    ASSERT_NE(mi, nullptr);
    EXPECT_EQ(mi->getMeshInfo(0.0), nullptr);
    mi->releaseMeshInfo(nullptr);
    IntersectionData is;
    EXPECT_FALSE(hitAt(r, Vector(0, 0, 3), Vector(0, 0, -1), 0.0, is));
    r.end();
    EXPECT_EQ(r.progress.countWarnings("Particle system bare has no mesh to instance"), 1);
  }
}

TEST_F(ParticleRender, PerParticleTextureShowsEachParticlesColour) {
  // A self-illuminated material coloured by the particle texture: each
  // particle shows its own colour; the one past the colour list is black.
  LumoPluginInterface *p = particles();
  const Vectors pos{Vector(0, 0, 0), Vector(0, 0, 0), Vector(3, 0, 0), Vector(6, 0, 0), Vector(9, 0, 0)};
  const Colors colors{Color(1, 1, 1), Color(0.9f, 0.2f, 0.1f), Color(0.1f, 0.7f, 0.3f), Color(0.2f, 0.3f, 0.8f)};
  list<Vector>(p, "positions", pos);
  list<Color>(p, "colors", colors);
  LumoPluginInterface *light = kit.create("BRDFLight");
  kit.setPlugin(light, "color_tex", kit.create("TexParticleDiffuse"));
  LumoPluginInterface *mtl = kit.create("MtlSingleBRDF");
  kit.setPlugin(mtl, "brdf", light);
  placeNode(kit, p, mtl, Transform::identity(), "node1");
  TestRender r(kit);
  r.setEnvironment(Color(0.0f));
  ASSERT_EQ(r.begin(), 1);
  for (size_t k = 1; k < pos.size(); ++k) {
    const Color want = k < colors.size() ? colors[k] : Color(0.0f);
    const ShadeResult s = r.trace(pos[k] + Vector(0.1f, 0.2f, 3), Vector(0, 0, -1));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(s.color[i], want[i], 1e-3f) << k << " " << i;
    EXPECT_NEAR(s.alpha.r, 1.0f, 1e-6f);
  }
  r.end();
}

TEST_F(ParticleRender, VelocitiesTurnWithTheNodeAndNeedMotion) {
  // Velocity (1, 0, 0) of particle 0 under a node turned 90 degrees about z
  // (and moved) comes back as (0, 1, 0) with two samples, and as zero with
  // one; particle 1, past the end of the velocities, has none.
  for (int samples : {2, 1}) {
    SCOPED_TRACE(samples);
    kit.manager.deleteAllPlugins();
    LumoPluginInterface *p = particles();
    list<Vector>(p, "positions", Vectors{Vector(0, 0, 0), Vector(0, 0, 0), Vector(4, 0, 0)});
    list<int>(p, "ids", Ints{0, 1, 2});
    list<Vector>(p, "velocities", Vectors{Vector(5, 5, 5), Vector(1, 0, 0)});
    list<Color>(p, "colors", Colors{Color(1, 0, 0), Color(0, 1, 0)});
    const Vector offset(1, 2, 0);
    node(p, turnedAboutZ(offset), samples);
    TestRender r(kit);
    ASSERT_EQ(r.begin(), 1);
    for (int k : {0, 1}) {
      const Vector centre = turnedAboutZ(offset).transformPoint(k == 0 ? Vector(0, 0, 0) : Vector(4, 0, 0));
      LumoContext *rc = r.hitContext(centre + Vector(0.1f, 0.1f, 3), Vector(0, 0, -1));
      ASSERT_TRUE(rc->hitKind);
      auto *obj = getShadeInstanceInterface<ObjectShadeInstance>(*rc, EXT_OBJECT_SHADE_INSTANCE);
      auto *data = getShadeInstanceInterface<LumoPerParticleDataInterface>(*rc, EXT_LUMO_PER_PARTICLE_DATA);
      ASSERT_NE(obj, nullptr);
      ASSERT_NE(data, nullptr);
      EXPECT_EQ(data->getInterfaceID(), EXT_LUMO_PER_PARTICLE_DATA);
      EXPECT_STREQ(data->getInterfaceName(), "EXT_LUMO_PER_PARTICLE_DATA");
      const Vector v = obj->getVelocity(*rc);
      const Vector want = samples == 2 && k == 0 ? Vector(0, 1, 0) : Vector(0, 0, 0);
      EXPECT_NEAR((v - want).length(), 0.0f, 1e-6f) << k;
      const Color c = data->getParticleColor(*rc);
      EXPECT_EQ(c, k == 0 ? Color(0, 1, 0) : Color(0, 0, 0));
      rc->releaseContext();
    }
    r.end();
  }
}

TEST_F(ParticleRender, MotionBlurFollowsIdsWhateverTheirOrder) {
  // Three particles cross the view between samples 0 and 0.5 (the shutter
  // is half a time unit). Shuffled id lists see the same hits at every ray
  // time as sorted ones; along the path of the lone particle each point is
  // covered for 2r / (v x shutter) of the frame.
  const float rad = 0.25f;
  const Ints sortedIds{0, 3, 4, 8};
  const Vectors start{Vector(), Vector(-2, 0, 0), Vector(-2, 4, 0), Vector(-2, 8, 0)};
  const Vectors end{Vector(), Vector(2, 0, 0), Vector(2, 6, 0), Vector(2, 7, 0)};
  // The shuffled lists: the first sample lists the particles as 4, 8, 3,
  // the second as 8, 3, 4.
  const Ints shuffledStartIds{0, 4, 8, 3}, shuffledEndIds{0, 8, 3, 4};
  const Vectors shuffledStart{Vector(), start[2], start[3], start[1]};
  const Vectors shuffledEnd{Vector(), end[3], end[1], end[2]};
  const int times = 48;
  std::vector<double> distances[2];
  for (int shuffled : {0, 1}) {
    kit.manager.deleteAllPlugins();
    LumoPluginInterface *p = particles();
    list<int>(p, "ids", shuffled ? shuffledStartIds : sortedIds, shuffled ? shuffledEndIds : sortedIds, true, 0.25);
    list<Vector>(p, "positions", shuffled ? shuffledStart : start, shuffled ? shuffledEnd : end, true, 0.25);
    list<float>(p, "radii", Floats{rad, rad, rad, rad});
    node(p, Transform::identity(), 2);
    TestRender r(kit);
    r.fd.intervalStart = 0.0;
    r.fd.intervalEnd = 0.5;
    ASSERT_EQ(r.begin(), 1);
    for (float y : {0.0f, 4.3f, 5.0f, 7.5f})
      for (float x = -2.0f; x <= 2.0f; x += 0.25f)
        for (int k = 0; k < times; ++k) {
          IntersectionData is;
          const bool hit = hitAt(r, Vector(x, y, 3), Vector(0, 0, -1), (k + 0.5) / times, is);
          distances[shuffled].push_back(hit ? is.distance : -1.0);
        }
    if (!shuffled) {
      // The lone particle at y = 0 moves 4 units in the shutter: each point
      // well inside its path is covered for 2r / 4 of the frame.
      const double want = 2.0 * rad / 4.0;
      double sum = 0;
      int probes = 0;
      for (float x = -1.5f; x <= 1.5f; x += 0.1f, ++probes) {
        int hits = 0;
        for (int k = 0; k < times; ++k) {
          IntersectionData is;
          if (hitAt(r, Vector(x, 0.1f, 3), Vector(0, 0, -1), (k + 0.5) / times, is)) ++hits;
        }
        EXPECT_NEAR(double(hits) / times, want, 2.0 / times) << x;
        sum += double(hits) / times;
      }
      EXPECT_NEAR(sum / probes, want, 1.0 / times);
    }
    r.end();
  }
  ASSERT_EQ(distances[0].size(), distances[1].size());
  int hits = 0;
  for (size_t i = 0; i < distances[0].size(); ++i) {
    EXPECT_NEAR(distances[0][i], distances[1][i], 1e-4) << i;
    if (distances[0][i] >= 0) ++hits;
  }
  EXPECT_GT(hits, 0);
}

TEST_F(ParticleRender, MoreTrianglesThanIdsAreRefused) {
  // A positions list that claims 2^28 entries (of which none is read): 12
  // faces each would need more than 2^31 ids.
  class HugePositions : public LumoPluginParameter {
   public:
    const char *getName() override { return "positions"; }
    int getCount(double) override { return 1 << 28; }
    RefBufferVector getVectorList(double) override { return RefBufferVector(points, 1 << 28); }
    int getType(int, double) override { return kParamTypeVector; }
    Vector points[2];
  };
  LumoPluginInterface *p = particles("swarm");
  kit.setParam(p, new HugePositions());
  node(p);
  TestRender r(kit);
  ASSERT_EQ(r.begin(), 1);
  IntersectionData is;
  EXPECT_FALSE(hitAt(r, Vector(0, 0, 3), Vector(0, 0, -1), 0.0, is));
  r.end();
  EXPECT_EQ(r.progress.countWarnings("Particle system swarm has more particle triangles than primitive ids"), 1);
}
