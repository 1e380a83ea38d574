// The glossy reflection samplers (Blinn, Ward, Phong) at single hits: their
// densities integrate to one over the sphere and are the densities of their
// own sampling, the anisotropic tangent frame follows the UVW generator, the
// rotation and the fallbacks, and the limits (mirrors, switched-off layers,
// degenerate lobes) answer definite values.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "lobe_quadrature.h"
#include "lumo/bsdf.h"
#include "lumo/dmc.h"
#include "sdk/defparams.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;
using namespace LobeTest;

namespace {

class GlossyTest : public ::testing::Test {
 protected:
  // The plugin libraries are loaded before anything is created from them. A failed ASSERT here
  // ends the set-up, and gtest then skips the test body.
  void SetUp() override {
    for (const char *lib : {"BRDFGlossy", "BRDFPhong", "BRDFMirror"}) ASSERT_TRUE(kit.load(lib)) << lib;
    ASSERT_TRUE(kit.loadTestPlugins());
    plane = kit.create("TestPlane");
    ASSERT_NE(plane, nullptr);
  }
  static BSDFInterface *bsdfOf(LumoPluginInterface *p) {
    return static_cast<BSDFInterface *>(Kit::pluginOf(p)->getInterface(EXT_BSDF));
  }
  LumoPluginInterface *lobe(const char *type, float g, float aniso = 0.0f) { return glossyLobe(kit, type, g, aniso); }

  Kit kit;
  LumoPluginInterface *plane = nullptr;
};

// The sampler of a BRDF at a hit of the plane along dir, given back at the
// end of the scope.
struct Hit {
  // Starting three units back along dir makes the ray pass through the world origin. The tests
  // build a Hit after r.begin() and declare it after their TestRender, so it is destroyed first
  // and hands its contexts back while the render still exists.
  Hit(TestRender &r, LumoPluginInterface *brdf, const Vector &dir, int flags = RAYFLAG_COLOR)
      : bsdf(static_cast<BSDFInterface *>(Kit::pluginOf(brdf)->getInterface(EXT_BSDF))) {
    rc = r.hitContext(-dir * 3.0f, dir, flags);
    sampler = bsdf->newBSDF(*rc, 0);
    // A null sampler leaves brdf_ null, and b() dereferences it without a check, so null has to be
    // ruled out before b() is used.
    brdf_ = sampler ? sampler->getBRDF(hitSide(*rc)) : nullptr;
  }
  // The order matters: the spawned context goes first, then the sampler, whose return still needs
  // rc, and rc itself last.
  ~Hit() {
    if (nrc) nrc->releaseContext();
    bsdf->deleteBSDF(*rc, sampler);
    rc->releaseContext();
  }
  BRDFSampler &b() { return *brdf_; }
  // Call this at most once per Hit, since nrc holds a single context for the destructor to
  // release. It also stores the sampler id that dmcBeginLoop needs, so it comes before any
  // sampling loop.
  LumoContext *newContext() {
    int id = 0;
    nrc = brdf_->getNewContext(*rc, id, 1);
    samplerId = id;
    return nrc;
  }
  BSDFInterface *bsdf;
  LumoContext *rc = nullptr;
  LumoContext *nrc = nullptr;
  BSDFSampler *sampler = nullptr;
  BRDFSampler *brdf_ = nullptr;
  int samplerId = 0;
};

// n must be of unit length. A direction going into the surface comes out leaving it: d = (0.3, 0,
// -1) with n = (0, 0, 1) has a dot product of -1 and gives (0.3, 0, 1).
Vector reflectAbout(const Vector &d, const Vector &n) { return d - n * (2.0f * dot(d, n)); }

}  // namespace

TEST_F(GlossyTest, LobeDensitiesIntegrateToOneAndAreTheDensitiesOfTheirSampling) {
  struct Case {
    const char *type;
    float g, aniso;
  };
  // Two anisotropic types with three glossinesses and three anisotropies make 18 cases; Phong adds
  // three more, with anisotropy 0 only.
  std::vector<Case> cases;
  for (const char *type : {"BRDFBlinn", "BRDFWard"})
    for (float g : {0.3f, 0.6f, 0.9f})
      for (float a : {0.0f, 0.5f, -0.5f}) cases.push_back({type, g, a});
  for (float g : {0.3f, 0.6f, 0.9f}) cases.push_back({"BRDFPhong", g, 0.0f});

  const Vector n(0, 0, 1);
  const Vector d = normalize(Vector(0.5f, 0.2f, -0.85f));  // about 32 degrees from the normal
  const Vector R = reflectAbout(d, n);
  // The quadrature grid is much finer than the 80 histogram bins: each bin sector covers 32 fine
  // sectors, so j = 31 falls in bin sector 0 and j = 32 in sector 1.
  constexpr int kRings = 1000, kSectors = 256, kBinRings = 10, kBinSectors = 8, kSamples = 8192;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.type) + " glossiness " + std::to_string(c.g) + " anisotropy " + std::to_string(c.aniso));
    LumoPluginInterface *brdf = lobe(c.type, c.g, c.aniso);
    TestRender r(kit);
    ASSERT_EQ(r.begin(), 1);
    Hit h(r, brdf, d);
    ASSERT_NE(h.brdf_, nullptr);

    // The density over the sphere and over the upper hemisphere, by rings
    // and sectors around the mirror direction.
    double sphere = 0, upper = 0;
    // Mass above the surface by fine ring but already by coarse sector. It is kept because rings
    // can only be assigned to bins once the total in `upper` is known.
    std::vector<std::array<double, kBinSectors>> fine(kRings);
    for (auto &f : fine) f.fill(0.0);
    forEachDirection(R, kRings, kSectors, [&](int i, int j, const Vector &L, double w) {
      // Density times the weight of the cell is the probability mass of that cell, so the plain
      // sums below are integrals.
      const double m = densityOf(h.b(), *h.rc, L) * w;
      sphere += m;
      if (L.z > 0.0f) {
        upper += m;
        fine[size_t(i)][size_t(j * kBinSectors / kSectors)] += m;
      }
    });
    // Only an upper bound is asked for here; that the integral reaches one is checked further
    // down, when few samples were refused.
    EXPECT_LE(sphere, 1.005);
    // Bins: rings of equal mass above the surface, times sectors.
    std::vector<int> binRing(kRings);
    std::vector<std::array<double, kBinSectors>> expected(kBinRings);
    for (auto &e : expected) e.fill(0.0);
    double cum = 0;
    for (int i = 0; i < kRings; ++i) {
      double ringMass = 0;
      for (double m : fine[size_t(i)]) ringMass += m;
      // A ring goes whole into the bin where the middle of its mass lies. With upper = 0.9, cum =
      // 0.27 and ringMass = 0.018 that is 0.279 / 0.9 * 10 = 3.1, so bin 3. Outer rings without
      // mass above the surface come out at about 10, which the min brings back to the last bin.
      binRing[size_t(i)] = std::min(kBinRings - 1, int((cum + 0.5 * ringMass) / upper * kBinRings));
      cum += ringMass;
      // The bins are only roughly equal in mass, because rings are not split. Summing the real
      // masses keeps the expected counts right all the same.
      for (int j = 0; j < kBinSectors; ++j) expected[size_t(binRing[size_t(i)])][size_t(j)] += fine[size_t(i)][size_t(j)];
    }

    // The sampled directions: histogram, refusals below the surface and the
    // density written with each direction.
    ASSERT_NE(h.newContext(), nullptr);
    std::vector<std::array<int, kBinSectors>> counts(kBinRings);
    for (auto &e : counts) e.fill(0);
    int refused = 0, mismatches = 0;
    double worst = 0;
    // The loop runs under the sampler id that newContext() stored, so that call has to come first.
    dmcBeginLoop(*h.rc, *h.rc, h.samplerId);
    for (int k = 0; k < kSamples; ++k) {
      dmcSetSample(*h.rc, k);
      // A weight of 0 means the direction was refused; the direction and density of nrc are not
      // read then.
      if (h.b().setupContext(*h.rc, *h.nrc, getDMCParam(*h.rc, 0), k) == 0.0f) {
        ++refused;
        continue;
      }
      const Vector L = h.nrc->unitDir;
      ASSERT_GE(L.z, 0.0f);
      ASSERT_NEAR(L.length(), 1.0f, 1e-5f);
      int i = 0, j = 0;
      cellOf(R, kRings, kSectors, L, i, j);
      // The sample goes through the same ring-to-bin table as the expected mass, so both
      // histograms divide the sphere identically.
      ++counts[size_t(binRing[size_t(i)])][size_t(j * kBinSectors / kSectors)];
      const double want = densityOf(h.b(), *h.rc, L);
      if (want > 0) {
        const double rel = std::fabs(h.nrc->density - want) / want;
        worst = std::max(worst, rel);
        // Mismatches are counted instead of asserted one by one, so a failing case gives one
        // message with its worst difference.
        if (rel > 1e-4) ++mismatches;
      }
    }
    EXPECT_EQ(mismatches, 0) << "worst relative difference " << worst;
    // Refused samples stand for the part of the lobe below the surface, so the share kept must
    // equal the density's integral over the upper hemisphere.
    const double keptShare = 1.0 - double(refused) / kSamples;
    EXPECT_NEAR(upper, keptShare, 0.01);
    // The integer division gives 40, about half a percent of the samples.
    if (refused < kSamples / 200) {
      EXPECT_NEAR(sphere, 1.0, 0.01);  // the lobe stays above the surface
    }
    // chi^2 against the density (80 bins, and the refusals when they are
    // expected often enough): below the 99.9 % point of 80 degrees of freedom.
    double chi2 = 0, smallExpected = 0;
    int smallCount = 0;
    // Each bin adds its squared deviation over the expected count: e = 100 with n = 110 adds 1.
    // Small expected counts would make this term explode, hence the pooling.
    auto addBin = [&](double e, int n) {
      if (e < 5.0) {  // too rare a bin for chi^2 alone: pooled
        smallExpected += e;
        smallCount += n;
        return;
      }
      chi2 += (n - e) * (n - e) / e;
    };
    for (int i = 0; i < kBinRings; ++i)
      for (int j = 0; j < kBinSectors; ++j) addBin(expected[size_t(i)][size_t(j)] * kSamples, counts[size_t(i)][size_t(j)]);
    addBin((1.0 - upper) * kSamples, refused);
    // The pool counts as one more bin once it is large enough itself; below that, its hits are
    // merely capped.
    if (smallExpected >= 5.0)
      chi2 += (smallCount - smallExpected) * (smallCount - smallExpected) / smallExpected;
    else
      EXPECT_LE(smallCount, 15);
    EXPECT_LT(chi2, 125.0);
  }
}

TEST_F(GlossyTest, AnisotropyStretchesTheLobeAlongTheTangentItChooses) {
  // u grows along +y and v along -x: uvw = (y, -x, z).
  FixedUVWGen uAlongY;
  // The vectors are the images of x, y and z, so the point (2, 3, 0) gets uvw (3, -2, 0).
  uAlongY.map = Matrix(Vector(0, -1, 0), Vector(1, 0, 0), Vector(0, 0, 1));
  FixedUVWGen invalid;
  invalid.valid = 0;
  // Before normalising this is (-0.98432, 0.643782, 0), which lies in the surface. The n x z rule
  // cannot serve here, because it gives zero for a normal along z.
  const Vector fallbackU = normalize(cross(Vector(0, 0, 1), Vector(0.643782f, 0.98432f, 0.324632f)));
  struct Case {
    const char *what;
    const char *type;
    Vector normal;
    FixedUVWGen *gen;
    float aniso, rotation;
    Vector wide;  // the direction along which the lobe is widest
  };
  // For the tilted normal, n x z is (-0.6, 0, 0), hence the x axis as the wide direction; its sign
  // does not matter for a symmetric lobe.
  const Vector z(0, 0, 1), tilted = normalize(Vector(0, -0.6f, 0.8f));
  const std::vector<Case> cases = {
      {"generator", "BRDFBlinn", z, &uAlongY, 0.5f, 0.0f, Vector(0, 1, 0)},
      {"generator, Ward", "BRDFWard", z, &uAlongY, 0.5f, 0.0f, Vector(0, 1, 0)},
      {"generator, negative anisotropy widens v", "BRDFBlinn", z, &uAlongY, -0.5f, 0.0f, Vector(1, 0, 0)},
      {"generator, a quarter turn", "BRDFBlinn", z, &uAlongY, 0.5f, 0.25f, Vector(1, 0, 0)},
      {"invalid generator on a normal along z: the built frame", "BRDFBlinn", z, &invalid, 0.5f, 0.0f, fallbackU},
      {"no generator: n x z", "BRDFBlinn", tilted, nullptr, 0.5f, 0.0f, Vector(1, 0, 0)},
      {"no generator, Ward", "BRDFWard", tilted, nullptr, 0.5f, 0.0f, Vector(1, 0, 0)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    kit.setVector(plane, "normal", c.normal);
    LumoPluginInterface *brdf = lobe(c.type, 0.8f, c.aniso);
    if (c.rotation != 0.0f) kit.setFloat(brdf, "anisotropy_rotation", c.rotation);
    if (c.gen) kit.setParam(brdf, new DefPluginParam("anisotropy_uvwgen", c.gen));
    TestRender r(kit);
    ASSERT_EQ(r.begin(), 1);
    // Looking straight down the normal puts the mirror direction on the normal, so equal tilts to
    // either side differ only by the anisotropy.
    Hit h(r, brdf, -c.normal);
    const Vector across = cross(c.normal, c.wide);
    const double alongWide = densityOf(h.b(), *h.rc, normalize(c.normal + c.wide * 0.2f));
    const double alongAcross = densityOf(h.b(), *h.rc, normalize(c.normal + across * 0.2f));
    // An isotropic lobe would give a ratio of 1 here.
    EXPECT_GT(alongWide, 2.0 * alongAcross);
    // The stretch is symmetric: the opposite tilt sees the same density.
    EXPECT_NEAR(densityOf(h.b(), *h.rc, normalize(c.normal - c.wide * 0.2f)), alongWide, 1e-3 * alongWide);
  }
}

TEST_F(GlossyTest, MirrorLimitsAndDegenerateLobesAnswerDefiniteValues) {
  const Vector d = normalize(Vector(0.3f, 0.0f, -1.0f));
  const Vector mirror = reflectAbout(d, Vector(0, 0, 1));
  struct Case {
    const char *what;
    const char *type;
    float g, aniso;
    bool mirrorRays;         // no samples asked, setupContext answers the mirror ray
    bool highlightAtMirror;  // eval at the mirror direction is positive
  };
  // The first two entries sit on either side of the threshold: 0.9999 itself still has a lobe.
  // Ward at glossiness 1 is a case of its own, as it asks for samples although each of them is the
  // exact mirror ray.
  const std::vector<Case> cases = {
      {"Blinn above 0.9999", "BRDFBlinn", 0.99995f, 0.0f, true, false},
      {"Blinn at 0.9999 keeps an exponent", "BRDFBlinn", 0.9999f, 0.0f, false, true},
      {"Phong above 0.9999", "BRDFPhong", 0.99995f, 0.0f, true, false},
      {"Blinn anisotropy 1", "BRDFBlinn", 0.5f, 1.0f, true, false},
      {"Ward anisotropy -1", "BRDFWard", 0.5f, -1.0f, true, false},
      {"Ward glossiness 1: no highlight, exact reflections", "BRDFWard", 1.0f, 0.0f, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    LumoPluginInterface *brdf = lobe(c.type, c.g, c.aniso);
    TestRender r(kit);
    ASSERT_EQ(r.begin(), 1);
    Hit h(r, brdf, d);
    const double atMirror = densityOf(h.b(), *h.rc, mirror);
    // Checked separately, because a NaN would pass the comparison below as "no highlight" and an
    // infinity as a highlight.
    EXPECT_TRUE(std::isfinite(atMirror));
    EXPECT_EQ(atMirror > 0.0, c.highlightAtMirror) << atMirror;
    ASSERT_NE(h.newContext(), nullptr);
    EXPECT_EQ(h.b().getNumSamples(*h.rc, 1), c.mirrorRays ? 0 : 64);
    dmcBeginLoop(*h.rc, *h.rc, h.samplerId);
    // This also runs where getNumSamples answered 0: the single mirror ray still has to be set up
    // through setupContext.
    for (int k = 0; k < 4; ++k) {
      dmcSetSample(*h.rc, k);
      ASSERT_EQ(h.b().setupContext(*h.rc, *h.nrc, getDMCParam(*h.rc, 0), k), 1.0f);
      EXPECT_TRUE(std::isfinite(h.nrc->density));
      if (c.mirrorRays || c.g >= 1.0f) {
        EXPECT_NEAR(dot(h.nrc->unitDir, mirror), 1.0f, 1e-6f);
        EXPECT_EQ(h.nrc->density, DENSITY_CERTAIN);
        EXPECT_EQ(h.nrc->rayOrigin, h.rc->hit.point);
      }
    }
  }
  // The light direction equal to the view direction (a zero half vector).
  LumoPluginInterface *blinn = lobe("BRDFBlinn", 0.6f);
  TestRender r(kit);
  ASSERT_EQ(r.begin(), 1);
  Hit h(r, blinn, d);
  Color light(1.0f), lightU(1.0f);
  const Color e = h.b().eval(*h.rc, h.rc->unitDir, light, lightU, 1.0f, BRDF_COMPONENT_SPECULAR);
  EXPECT_EQ(e, Color(0.0f));
}

TEST_F(GlossyTest, LightPassesByTheSampleCountAndSwitchedOffLayersAskForNoRays) {
  const Vector d(0, 0, -1);
  for (const char *type : {"BRDFBlinn", "BRDFPhong"}) {
    SCOPED_TRACE(type);
    struct Case {
      const char *what;
      int subdivs;
      float rayWeight;
      int flags;
      int samples;
      bool spawns, highlight;
      Color passed;  // what a white light keeps after eval
    };
    const Color half(0.5f), w(1.0f);
    // The order counts: the last case repeats the first after the cutoff case, so state left
    // behind in the reused sampler would show. The sample count is the square of subdivs, 3 giving
    // 9.
    const std::vector<Case> cases = {
        {"traced", 3, 1.0f, BRDF_COMPONENT_SPECULAR, 9, true, true, half},
        {"diffuse component only: no highlight, light still filtered", 3, 1.0f, BRDF_COMPONENT_DIFFUSE, 9, true, false,
         half},
        {"subdivs 0: no rays, the light passes whole", 0, 1.0f, BRDF_COMPONENT_SPECULAR, 0, false, true, w},
        {"switched off by the cutoff", 3, 0.001f, BRDF_COMPONENT_SPECULAR, 0, false, false, w},
        {"on again with the same pooled sampler", 3, 1.0f, BRDF_COMPONENT_SPECULAR, 9, true, true, half},
    };
    LumoPluginInterface *brdf = lobe(type, 0.6f);
    kit.setColor(brdf, "transparency", half);
    TestRender r(kit);
    ASSERT_EQ(r.begin(), 1);
    BSDFSampler *first = nullptr;
    for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      kit.setInt(brdf, "subdivs", c.subdivs);
      // Calling frameBegin directly makes the material read the new subdivs while the render, and
      // with it the pooled sampler, stays alive.
      brdf->frameBegin(&r.renderer);
      LumoContext *rc = r.hitContext(-d * 3.0f, d);
      // The weight is set before newBSDF, so the sampler sees it from the start.
      rc->rayWeight = Color(c.rayWeight);
      BSDFInterface *bsdf = bsdfOf(brdf);
      BSDFSampler *s = bsdf->newBSDF(*rc, 0);
      if (!first) first = s;
      // This relies on deleteBSDF at the end of each round, which frees the sampler for the next
      // newBSDF.
      EXPECT_EQ(s, first);
      BRDFSampler *b = s->getBRDF(BSDF_SIDE_FRONT);
      EXPECT_EQ(b->getNumSamples(*rc, 1), c.samples);
      int id = 0;
      LumoContext *nrc = b->getNewContext(*rc, id, 1);
      EXPECT_EQ(nrc != nullptr, c.spawns);
      if (nrc) {
        // The cases that spawn have a parent weight of 1, so the half comes from the layer alone.
        EXPECT_EQ(nrc->rayWeight, half);
        // All three bits of the mask must be set; others may be set as well.
        EXPECT_EQ(nrc->rayFlags & 0x9002, 0x9002);
        nrc->releaseContext();
      }
      Color light(1.0f), lightU(1.0f);
      // Light from straight above, against a view straight down, lies in the mirror direction,
      // where the highlight peaks. eval also filters light and lightU in place.
      const Color e = b->eval(*rc, Vector(0, 0, 1), light, lightU, DENSITY_CERTAIN, c.flags);
      EXPECT_EQ(e.r > 0.0f, c.highlight);
      EXPECT_EQ(light, c.passed);
      EXPECT_EQ(lightU, c.passed);
      Color mult(1.0f);
      EXPECT_EQ(b->getDiffuseColor(mult), Color(0.0f));
      EXPECT_EQ(mult, c.passed);
      // The reported transparency stays at one half even in the cases where eval lets the light
      // pass whole.
      EXPECT_EQ(b->getTransparency(*rc), half);
      bsdf->deleteBSDF(*rc, s);
      rc->releaseContext();
    }
  }
}
