// lumo_BRDFSampled through the core: its library record and parameters, the
// per-frame checks of its bitmap with their warnings, a Lambert table under
// a point light, and reflection rays (importance sampling on and off) under
// a uniform environment. The tables are written here as OpenEXR files and
// read by the core's bitmap plug-in.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../../common/tests/materialscene.h"
#include "lumo/bsdf.h"
#include "lumo/params.h"
#include "lumo/renderview.h"
#include "measuredtable.h"
#include "sdk/defparams.h"

using namespace LmUtils;
using namespace TestKit;
using namespace MeasuredTest;

namespace {

class SampledBRDF : public MaterialScene {
 protected:
  void SetUp() override {
    loadLibraries({"BRDFSampled", "MtlSingleBRDF", "LightDome"});
    // The core's types (the bitmap buffer among them), as a renderer's init
    // registers them.
    registerBuiltinTypes(&kit.manager, nullptr);
  }

  // The BRDF over an OpenEXR table of the layout (file named `name`).
  LumoPluginInterface *sampled(const Layout &t, const NodeValue &f, const char *name = "t.exr") {
    const std::string path = dir.file(name);
    EXPECT_TRUE(writeTable(path, t, f));
    LumoPluginInterface *buffer = kit.create("BitmapBuffer");
    kit.setParam(buffer, new DefStringParam("file", path.c_str()));
    kit.setInt(buffer, "filter_type", 0);
    LumoPluginInterface *b = kit.create("BRDFSampled");
    kit.setPlugin(b, "brdf_bitmap", buffer);
    kit.setColor(b, "transparency", Color(0.0f));
    return b;
  }
  LumoPluginInterface *material(LumoPluginInterface *brdf) {
    LumoPluginInterface *m = kit.create("MtlSingleBRDF");
    kit.setPlugin(m, "brdf", brdf);
    return m;
  }
  // Renders the plane seen from above; the mean of the picture.
  Color renderPlane(TestRender &r, int frames = 1, int size = 4) {
    r.setCentreSampling();
    r.setThreads(2);
    r.lookAt(Vector(0, 0, 1), Vector(0, 0, 0), Vector(0, 1, 0), 20.0f);
    for (int i = 0; i < frames; ++i) EXPECT_EQ(r.render(size, size), 1);
    return r.meanPixel(0, 0, size - 1, size - 1);
  }

  TempDir dir;
};

}  // namespace

TEST_F(SampledBRDF, LibraryRecordAndParameters) {
  PluginLibDesc *lib = kit.library("BRDFSampled");
  ASSERT_NE(lib, nullptr);
  EXPECT_STREQ(lib->getLibName(), "BRDFSampled");
  EXPECT_STREQ(lib->getLibDescription(), "Measured BRDF plugin for Lumo");
  LumoPluginInterface *b = kit.create("BRDFSampled");
  ASSERT_NE(b, nullptr);
  Plugin *p = Kit::pluginOf(b);
  PluginDesc *desc = p->getPluginDesc();
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(desc->getPluginID(), PluginID(0x77B094AD));
  EXPECT_TRUE(desc->supportsInterface(EXT_BSDF));
  EXPECT_TRUE(desc->supportsInterface(EXT_LUMO_PLUGIN));
  EXPECT_FALSE(desc->supportsInterface(EXT_BSDF | (InterfaceID(1) << 32)));
  EXPECT_NE(p->getInterface(EXT_BSDF), nullptr);
  const char *names[] = {"color",
                         "color_tex",
                         "color_tex_mult",
                         "transparency",
                         "transparency_tex",
                         "transparency_tex_mult",
                         "cutoff",
                         "subdivs",
                         "back_side",
                         "brdf_bitmap",
                         "brdf_nsamples_d_theta",
                         "brdf_nsamples_d_phi",
                         "brdf_importance_sampling_on",
                         "brdf_importance_sampling_resolution",
                         "brdf_importance_sampling_view_terms",
                         "brdf_importance_sampling_half_terms"};
  LumoParameterListDesc *params = static_cast<LumoPluginDesc *>(desc)->getParamListDesc();
  ASSERT_NE(params, nullptr);
  ASSERT_EQ(params->getNumRows(), int(sizeof names / sizeof names[0]));
  for (int i = 0; i < params->getNumRows(); ++i) {
    LumoParamRowInfo info;
    ASSERT_EQ(params->getRowInfo(i, info), 1);
    EXPECT_STREQ(info.name, names[i]);
    EXPECT_EQ(info.count, kParamSingle);
    EXPECT_EQ(info.description != nullptr, i >= 10) << names[i];
  }
  // The transparency is registered as 0.5 grey.
  LumoPluginParameter *t = params->getDefaultParam(3);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->getColor(0, 0.0), Color(0.5f));
}

TEST_F(SampledBRDF, BitmapGeometryIsCheckedEveryFrame) {
  // A constant table (so every accepted layout shades alike) under a point
  // light; refused layouts warn once per frame and reflect nothing.
  const Vector L(0.0f, 0.0f, 2.0f);
  struct Case {
    const char *what;
    Layout layout;  // of the written file
    int nThetaD, nPhiD, resolution, viewTerms;
    const char *warning;  // null: accepted
  } cases[] = {
      {"8100 x 90 by default: 90 tiles of 90 x 90", {90, 90, 90, 1}, 0, 1, 8, 4, nullptr},
      {"100 x 90 by default: one tile column", {100, 90, 1, 1}, 0, 1, 8, 4, nullptr},
      {"1000 x 90 with 90 x 90", {100, 90, 10, 1}, 90, 90, 8, 4,
       "Sampling bitmap resolution (1000 x 90) does not match the given number of angular samples (90 x 90)\n"},
      {"narrower than tall by default", {60, 90, 1, 1}, 0, 1, 8, 4, "do not fit the bitmap resolution (60 x 90)"},
      {"zero theta_d count with phi_d count 2", {10, 2, 1, 1}, 0, 2, 8, 4, "(0 x 2)"},
      {"resolution 0", {10, 2, 1, 1}, 0, 1, 0, 4, "Invalid importance sampling resolution"},
      {"no view terms", {10, 2, 1, 1}, 0, 1, 8, 0, "Invalid importance sampling resolution"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    kit.manager.deleteAllPlugins();
    LumoPluginInterface *b = sampled(c.layout, [](double, int, double, int) { return Color(0.2f); });
    kit.setInt(b, "brdf_nsamples_d_theta", c.nThetaD);
    kit.setInt(b, "brdf_nsamples_d_phi", c.nPhiD);
    kit.setInt(b, "brdf_importance_sampling_resolution", c.resolution);
    kit.setInt(b, "brdf_importance_sampling_view_terms", c.viewTerms);
    kit.setColor(b, "color", Color(0.5f));
    plane(material(b));
    pointLight(L, 4.0f);
    TestRender r(kit);
    const Color mean = renderPlane(r, 2);
    if (!c.warning) {
      EXPECT_EQ(r.progress.warnings.size(), 0u) << r.progress.warnings[0];
      EXPECT_GT(mean.g, 0.1f);
    } else {
      ASSERT_EQ(r.progress.warnings.size(), 2u);
      EXPECT_NE(r.progress.warnings[0].find(c.warning), std::string::npos) << r.progress.warnings[0];
      EXPECT_EQ(r.progress.warnings[1], r.progress.warnings[0]);
      EXPECT_EQ(mean, Color(0.0f));
    }
  }
  // Without a bitmap: one warning per frame, black.
  kit.manager.deleteAllPlugins();
  plane(material(kit.create("BRDFSampled")));
  pointLight(L, 4.0f);
  TestRender r(kit);
  EXPECT_EQ(renderPlane(r, 2), Color(0.0f));
  EXPECT_EQ(r.progress.countWarnings("[BRDFSampled] No bitmap specified\n"), 2);
}

TEST_F(SampledBRDF, LambertTableUnderAPointLightShowsRhoEOverPi) {
  // The table's own level drops out in the normalisation: `color` is the
  // albedo, as for the diffuse BRDF.
  const float rho = 0.6f, I = 8.0f;
  const Vector L(0.2f, -0.1f, 2.0f);
  LumoPluginInterface *b = sampled({90, 90, 90, 1}, ReferenceBrdf{0.35, 0.0}.node());
  kit.setColor(b, "color", Color(rho));
  plane(material(b));
  pointLight(L, I);
  TestRender r(kit);
  r.setCentreSampling();
  r.setThreads(2);
  r.lookAt(Vector(0, 0, 1), Vector(0, 0, 0), Vector(0, 1, 0), 20.0f);
  const int W = 12, H = 10;
  ASSERT_EQ(r.render(W, H), 1);
  EXPECT_EQ(r.progress.warnings.size(), 0u);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const Ray ray = r.cameraRay(x + 0.5, y + 0.5);
      const Vector p = ray.p + ray.dir * (-ray.p.z / ray.dir.z);
      const double expected = rho * pointE(L, p, I);
      EXPECT_NEAR(r.pixel(x, y).g, expected, 0.01 * expected) << x << "," << y;
    }
}

TEST_F(SampledBRDF, ReflectionsUnderAUniformSkyGiveTheAlbedo) {
  // A glossy table under a white environment: each pixel is colour x the
  // normalised albedo of its view, whether the rays follow the table or the
  // hemisphere; never above the colour.
  const ReferenceBrdf ref{0.5, 0.3, 10.0};
  const float colour = 0.5f;
  Color means[2];
  double want = 0.0;
  for (int on = 0; on < 2; ++on) {
    SCOPED_TRACE(on ? "importance sampling" : "uniform");
    kit.manager.deleteAllPlugins();
    LumoPluginInterface *b = sampled({90, 90, 4, 1}, ref.node(), on ? "on.exr" : "off.exr");
    kit.setColor(b, "color", Color(colour));
    kit.setBool(b, "brdf_importance_sampling_on", on != 0);
    kit.setInt(b, "brdf_importance_sampling_resolution", 16);
    kit.setInt(b, "subdivs", 24);
    plane(material(b));
    TestRender r(kit);
    r.setEnvironment(Color(1.0f));
    r.setEnvironment(SequenceDataBgMap::kBackground, Color(0.0f));
    const int size = 8;
    means[on] = renderPlane(r, 1, size);
    EXPECT_LE(means[on].g, colour * 1.01f);
    if (on) continue;
    // The albedo of each pixel's view, normalised by the largest albedo
    // (the one along the normal for this lobe).
    double maxAlbedo = 0.0;
    for (int i = 0; i < 16; ++i)
      maxAlbedo = std::max(maxAlbedo, referenceAlbedo(ref, std::acos((i + 0.5) / 16), 100));
    maxAlbedo = std::max(maxAlbedo, referenceAlbedo(ref, 0.0, 100));
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        const Vector d = normalize(r.cameraRay(x + 0.5, y + 0.5).dir);
        want += colour * referenceAlbedo(ref, std::acos(-d.z), 100) / maxAlbedo / (size * size);
      }
  }
  EXPECT_NEAR(means[1].g, means[0].g, 0.02 * want);
  EXPECT_NEAR(means[1].g, want, 0.02 * want);
}

TEST_F(SampledBRDF, ALambertTableUnderAConstantDomeShowsItsAlbedo) {
  // A dome light of radiance 1 over a Lambert table of colour rho: the plane
  // shows rho, whether the light's samples carry it alone (no rays of the
  // BRDF) or share it with the BRDF's reflection rays (importance sampling
  // on and off), each side weighed by the other's density. The table's
  // normalisation is its own quadrature over the sampler's grid (exact for
  // a Lambert table).
  const float rho = 0.6f;
  struct Case {
    const char *what;
    int subdivs;
    bool importance;
  } cases[] = {{"light samples only", 0, true}, {"importance-sampled rays", 6, true}, {"uniform rays", 6, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    kit.manager.deleteAllPlugins();
    LumoPluginInterface *b = sampled({90, 90, 90, 1}, ReferenceBrdf{0.35, 0.0}.node());
    kit.setColor(b, "color", Color(rho));
    kit.setBool(b, "brdf_importance_sampling_on", c.importance);
    kit.setInt(b, "brdf_importance_sampling_resolution", 32);
    kit.setInt(b, "subdivs", c.subdivs);
    plane(material(b));
    LumoPluginInterface *dome = kit.create("LightDome");
    kit.setColor(dome, "color", Color(1.0f));
    kit.setFloat(dome, "intensity", 1.0f);
    kit.setInt(dome, "subdivs", 8);
    TestRender r(kit);
    r.setEnvironment(Color(0.0f));
    const Color mean = renderPlane(r, 1, 8);
    EXPECT_EQ(r.progress.warnings.size(), 0u);
    EXPECT_NEAR(mean.g, rho, 0.01 * rho);
  }
}

TEST_F(SampledBRDF, SamplerAtASingleHit) {
  // A Lambert table (colour 0.6, transparency 0.25) at a hit of the plane
  // seen from above: the light term is the diffuse BRDF's filter x light x
  // cos; the specular bit selects it; the transparency passes the light on.
  LumoPluginInterface *b = sampled({90, 90, 90, 1}, ReferenceBrdf{0.35, 0.0}.node());
  kit.setColor(b, "color", Color(0.6f));
  kit.setColor(b, "transparency", Color(0.25f));
  kit.setInt(b, "subdivs", 3);
  LumoPluginInterface *off = sampled({90, 90, 90, 1}, ReferenceBrdf{0.35, 0.0}.node(), "off.exr");
  kit.setFloat(off, "cutoff", 100.0f);
  LumoPluginInterface *none = kit.create("BRDFSampled");
  for (LumoPluginInterface *p : {b, off}) kit.setInt(p, "brdf_importance_sampling_resolution", 16);
  plane(material(b));
  TestRender r(kit);
  ASSERT_EQ(r.begin(), 1);
  struct Hit {
    Hit(TestRender &r, LumoPluginInterface *brdf, const Vector &dir, int flags = RAYFLAG_COLOR)
        : bsdf(static_cast<BSDFInterface *>(Kit::pluginOf(brdf)->getInterface(EXT_BSDF))) {
      rc = r.hitContext(-dir * 3.0f, dir, flags);
      sampler = rc ? bsdf->newBSDF(*rc, 0) : nullptr;
      brdf_ = sampler ? sampler->getBRDF(hitSide(*rc)) : nullptr;
    }
    ~Hit() {
      if (sampler) bsdf->deleteBSDF(*rc, sampler);
      if (rc) rc->releaseContext();
    }
    BSDFInterface *bsdf;
    LumoContext *rc = nullptr;
    BSDFSampler *sampler = nullptr;
    BRDFSampler *brdf_ = nullptr;
  };
  const Vector down = normalize(Vector(0.1f, 0.2f, -1.0f));
  const Vector toLight = normalize(Vector(0.6f, -0.3f, 0.7f));
  {
    Hit h(r, b, down);
    ASSERT_NE(h.brdf_, nullptr);
    Color light(2.0f), unshadowed(3.0f);
    const Color c = h.brdf_->eval(*h.rc, toLight, light, unshadowed, DENSITY_CERTAIN, BRDF_COMPONENT_SPECULAR);
    const float want = 0.6f * 0.75f * 2.0f * toLight.z;
    EXPECT_NEAR(c.g, want, 0.02f * want);
    EXPECT_EQ(light, Color(0.5f));
    EXPECT_EQ(unshadowed, Color(0.75f));
    Color l2(1.0f), u2(1.0f);
    EXPECT_EQ(h.brdf_->eval(*h.rc, toLight, l2, u2, DENSITY_CERTAIN, BRDF_COMPONENT_DIFFUSE), Color(0.0f));
    // A light below the surface reflects nothing.
    EXPECT_EQ(h.brdf_->eval(*h.rc, Vector(0, 0, -1), l2, u2, DENSITY_CERTAIN, BRDF_COMPONENT_SPECULAR), Color(0.0f));
    EXPECT_EQ(h.brdf_->getNumSamples(*h.rc, 1), 9);
    EXPECT_EQ(h.brdf_->getTransparency(*h.rc), Color(0.25f));
  }
  {
    Hit h(r, b, down, RAYFLAG_COLOR | RAYFLAG_INDIRECT);
    ASSERT_NE(h.brdf_, nullptr);
    EXPECT_EQ(h.brdf_->getNumSamples(*h.rc, 1), 0);
  }
  for (LumoPluginInterface *dark : {off, none}) {
    // Switched off by its cutoff, or without a table: no rays, no light,
    // the light passes untouched.
    Hit h(r, dark, down);
    ASSERT_NE(h.brdf_, nullptr);
    Color light(2.0f), unshadowed(2.0f);
    EXPECT_EQ(h.brdf_->eval(*h.rc, toLight, light, unshadowed, DENSITY_CERTAIN, BRDF_COMPONENT_SPECULAR),
              Color(0.0f));
    if (dark == off) {
      EXPECT_EQ(light, Color(2.0f));
      EXPECT_EQ(h.brdf_->getNumSamples(*h.rc, 1), 0);
      int id = 0;
      EXPECT_EQ(h.brdf_->getNewContext(*h.rc, id, 1), nullptr);
    }
  }
  r.end();
}

TEST_F(SampledBRDF, LightSamplesRaysAndTheTablesQuadratureAgree) {
  // Colour 1, so that a ray's weight has no room above 1 at the brightest
  // view (the clamp of each ray's weight to 1 cuts whatever a density
  // poorer than the table's lifts above it): a dome
  // of radiance 1 seen by the light's samples alone (no rays of the BRDF)
  // and a white environment seen by the BRDF's importance-sampled rays
  // alone, against colour x the view's albedo / the largest albedo of the
  // reference BRDF the table was written from (its own quadrature), seen
  // from above and at about 60 degrees. (The dome with the rays, each
  // weighed by the other's density, is the Lambert dome test's.) The host's
  // exporter never creates this BRDF, so no document can ask for it: the
  // scene is the test kit's.
  struct Table {
    const char *what, *file;
    ReferenceBrdf ref;
  } tables[] = {{"Lambert", "lambert.exr", {0.35, 0.0}}, {"glossy", "glossy.exr", {0.2, 0.6, 20.0}}};
  struct View {
    const char *what;
    Vector eye;
  } views[] = {{"above", Vector(0, 0, 1)}, {"oblique", Vector(0, -0.87f, 0.5f)}};
  struct Estimate {
    const char *what;
    bool dome;
    int subdivs;
  } estimates[] = {{"light samples", true, 0}, {"rays", false, 8}};
  const int size = 4;
  for (const Table &t : tables) {
    double maxAlbedo = referenceAlbedo(t.ref, 0.0, 100);
    for (int i = 0; i < 8; ++i)
      maxAlbedo = std::max(maxAlbedo, referenceAlbedo(t.ref, std::acos((i + 0.5) / 8), 100));
    for (const View &view : views) {
      double want = 0.0;
      for (const Estimate &e : estimates) {
        SCOPED_TRACE(std::string(t.what) + ", " + view.what + ", " + e.what);
        kit.manager.deleteAllPlugins();
        // The reference depends on theta_h alone: six theta_d tiles of one
        // phi_d row do.
        LumoPluginInterface *b = sampled({90, 1, 6, 1}, t.ref.node(), t.file);
        kit.setInt(b, "brdf_nsamples_d_theta", 6);
        kit.setColor(b, "color", Color(1.0f));
        kit.setInt(b, "subdivs", e.subdivs);
        plane(material(b));
        TestRender r(kit);
        r.setEnvironment(Color(e.dome ? 0.0f : 1.0f));
        r.setEnvironment(SequenceDataBgMap::kBackground, Color(0.0f));
        if (e.dome) {
          LumoPluginInterface *dome = kit.create("LightDome");
          kit.setColor(dome, "color", Color(1.0f));
          kit.setFloat(dome, "intensity", 1.0f);
          kit.setInt(dome, "subdivs", 16);
        }
        r.setCentreSampling();
        r.setThreads(2);
        r.lookAt(view.eye, Vector(0, 0, 0), Vector(0, 0, 1), 20.0f);
        ASSERT_EQ(r.render(size, size), 1);
        EXPECT_EQ(r.progress.warnings.size(), 0u);
        if (want == 0.0)
          for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
              const Vector d = normalize(r.cameraRay(x + 0.5, y + 0.5).dir);
              want += referenceAlbedo(t.ref, std::acos(-d.z), 60) / maxAlbedo / (size * size);
            }
        const double mean = r.meanPixel(0, 0, size - 1, size - 1).g;
        EXPECT_NEAR(mean, want, 0.01 * want);
      }
    }
  }
}
