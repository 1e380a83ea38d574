// The fog volumes and the volume list through their libraries: types,
// ids and parameter rows; the fog's transmission over a segment (the table
// of its formula, and defined answers for degenerate parameters); the
// list's front-to-back composition, mean index of refraction, skipped
// elements, rebuilding between frames and the refusal of lists that
// contain themselves.
#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "lumo/context.h"
#include "materials/plugindesc.h"
#include "volumes/volumetric.h"
#include "volumescene.h"

using namespace LmUtils;
using namespace TestKit;
using namespace VolumeTest;

namespace {

// Or-ing this bit into an interface id changes only its upper half. The type test expects such an
// id to find nothing, which fails if a lookup compares just the low 32 bits.
constexpr InterfaceID kHighWord = 1ull << 32;

// Keeps the descriptors in the order the library hands them out, because the type test matches
// them by index with its expected types. The pointers are borrowed from the library, not owned.
class Collect : public EnumPluginDescCallback {
 public:
  int enumDesc(PluginDesc *desc) override {
    descs.push_back(desc);
    return 1;
  }
  std::vector<PluginDesc *> descs;
};

// A volume with fixed answers, counting its calls.
class FixedVolume : public LumoVolumetric {
 public:
  explicit FixedVolume(LumoPluginDesc *desc) : LumoVolumetric(desc) {}
  // Writes four fields of the result and leaves `channels` alone, so when `channels` is null after
  // a list has run, it was the list that cleared it.
  void sampleVolume(LumoContext &rc) override {
    ++calls;
    rc.result.color = c;
    rc.result.transparency = t;
    rc.result.alpha = a;
    rc.result.alphaTransparency = u;
  }
  float getIOR(LumoContext &) override { return ior; }
  float getMaxTransmission(LumoContext &) override { return maxT; }
  // With these defaults a volume that a test does not configure has transparency 1 in both
  // answers, index of refraction 1 and maximum transmission 1.
  Color c, t{1.0f}, a, u{1.0f};
  float ior = 1.0f, maxT = 1.0f;
  // Shows whether a list really asked this volume, which the composed result alone cannot prove.
  std::atomic<int> calls{0};
};

// Has to stand before gFixedDesc, whose constructor takes it; globals of one source file are
// constructed in the order they are written.
PluginDescList gTestDescs;
TypeDesc<FixedVolume> gFixedDesc(gTestDescs, 0x77FE0E01, "TestFixedVolume", EXT_VOLUMETRIC, nullptr);

// A context for one segment from the origin to `end`, without a render.
struct Segment {
  // The origin is zero, so `end` serves both as the hit point and as the unnormalised ray
  // direction, and its length is the length of the segment. The result starts as opaque black, so
  // a transparent answer must have been written by the volume under test.
  explicit Segment(const Vector &end) {
    rc.rayOrigin = Vector(0, 0, 0);
    rc.rayDir = end;
    rc.unitDir = normalize(end);
    rc.hit.point = end;
    rc.result.setOpaqueBlack();
  }
  LumoContext rc;
};

class VolumeLibrary : public VolumeScene {
 protected:
  // The base set-up comes first; the test type is then registered with the manager so that
  // kit.create can find "TestFixedVolume" by name in every test of this fixture.
  void SetUp() override {
    VolumeScene::SetUp();
    kit.manager.addSystemPluginDesc(&gFixedDesc, &kit.host);
  }
  // Creates the volume through the kit like any plug-in, then casts to the concrete class to set
  // its answers directly, as the type has no parameters for them. The cast holds only while that
  // type name belongs to FixedVolume. The result can be put into a list as it is.
  FixedVolume *fixed(const Color &c, const Color &t, const Color &a, const Color &u, float ior = 1.0f,
                     float maxT = 1.0f) {
    auto *v = static_cast<FixedVolume *>(Kit::pluginOf(kit.create("TestFixedVolume")));
    v->c = c;
    v->t = t;
    v->a = a;
    v->u = u;
    v->ior = ior;
    v->maxT = maxT;
    return v;
  }
  // Only sets the parameter. The list still answers as an empty one until its frameBegin has
  // resolved the elements, so callers must run that before they query it.
  LumoPluginInterface *list(const std::vector<LumoPluginInterface *> &items, const char *name = "fogs") {
    LumoPluginInterface *l = kit.create("VolumeMulti", name);
    kit.setPluginList(l, "volumes", items);
    return l;
  }
};

// A null `description` is a real expectation: EXPECT_STREQ then passes only if the row's
// description is null as well.
struct RowWant {
  const char *name;
  int kind;
  const char *description;
};

TEST_F(VolumeLibrary, LibrariesTypesIdsAndParameterRows) {
  const std::vector<RowWant> fogRows = {{"color", kParamKindColor, "Fog color"},
                                        {"color_mult", kParamKindFloat, "Fog color multiplier"},
                                        {"ior", kParamKindFloat, "The IOR for the volume"},
                                        {"bias", kParamKindFloat, "Bias for the fogging distance"}};
  std::vector<RowWant> scatterRows = fogRows;
  // The scattering fog repeats the four plain fog rows first and adds seven of its own, eleven in
  // all. Rows are compared by index, so their order is part of what is checked.
  scatterRows.insert(
      scatterRows.end(),
      {{"subdivs", kParamKindInt, "Subdivs for the scattering samples"},
       {"thickness", kParamKindFloat, "Maximum distance to trace into the objects"},
       {"light_mult", kParamKindFloat, "Multiplier for the sss effect"},
       {"scatter_coeff", kParamKindFloat, "Scatter coefficient (0.0 is full scattering; 1.0 is purely directional)"},
       {"scatter_direction", kParamKindFloat,
        "Scatter direction (0.0 is forward away from the viewer; 1.0 is backward towards the viewer)"},
       {"scatter_levels", kParamKindInt, "Maximum number of scattering bounces"},
       {"environment_fog", kParamKindBool, "true if this is environment fog and false if it is inside an object"}});
  struct TypeWant {
    const char *name;
    PluginID id;
    std::vector<RowWant> rows;
  };
  struct LibWant {
    const char *file, *description;
    std::vector<TypeWant> types;  // in the library's order
  };
  const std::vector<LibWant> libs = {
      {"VolumeFog",
       "Volumetric simple and scattering fog plugins for Lumo",
       {{"VolumeScatterFog", 2007010201, scatterRows}, {"VolumeFog", 2005072420, fogRows}}},
      {"VolumeMulti", "Multi-volume plugin for Lumo", {{"VolumeMulti", 2006052201, {{"volumes", kParamKindPlugin, nullptr}}}}},
  };
  for (const LibWant &lib : libs) {
    SCOPED_TRACE(lib.file);
    PluginLibDesc *ld = kit.library(lib.file);
    ASSERT_NE(ld, nullptr);
    EXPECT_STREQ(ld->getLibName(), lib.file);
    EXPECT_STREQ(ld->getLibDescription(), lib.description);
    // Without a callback the enumeration only reports how many types there are; the second call,
    // with one, must report the same number.
    EXPECT_EQ(ld->enumPluginDescs(nullptr), int(lib.types.size()));
    Collect all;
    ASSERT_EQ(ld->enumPluginDescs(&all), int(lib.types.size()));
    for (size_t k = 0; k < lib.types.size(); ++k) {
      const TypeWant &type = lib.types[k];
      SCOPED_TRACE(type.name);
      PluginDesc *desc = all.descs[k];
      EXPECT_STREQ(desc->getName(), type.name);
      EXPECT_EQ(desc->getPluginID(), type.id);
      EXPECT_EQ(desc->supportsInterface(EXT_VOLUMETRIC), 1);
      EXPECT_EQ(desc->supportsInterface(EXT_LUMO_PLUGIN), 1);
      EXPECT_EQ(desc->supportsInterface(EXT_MATERIAL_ID), 0);
      EXPECT_EQ(desc->supportsInterface(EXT_VOLUMETRIC | kHighWord), 0);
      auto *pd = static_cast<LumoPluginDesc *>(desc)->getParamListDesc();
      ASSERT_NE(pd, nullptr);
      // Stops the test on a mismatch, since the loop below uses the row number to index the
      // expected rows.
      ASSERT_EQ(pd->getNumRows(), int(type.rows.size()));
      for (int i = 0; i < pd->getNumRows(); ++i) {
        LumoParamRowInfo info;
        ASSERT_EQ(pd->getRowInfo(i, info), 1);
        const RowWant &want = type.rows[size_t(i)];
        EXPECT_STREQ(info.name, want.name);
        EXPECT_EQ(info.kind, want.kind) << want.name;
        EXPECT_STREQ(info.description, want.description);
        EXPECT_EQ(info.uiGuides, nullptr);
        const bool isList = std::string(want.name) == "volumes";
        EXPECT_EQ(info.count, isList ? kParamList : kParamSingle);
        if (isList) {
          EXPECT_EQ(info.interfaceID, EXT_VOLUMETRIC);
        }
      }

      // The instance answers its volume part and its plug-in part.
      LumoPluginInterface *lp = kit.create(type.name);
      ASSERT_NE(lp, nullptr);
      PluginInterface *v = lp->getPlugin()->getInterface(EXT_VOLUMETRIC);
      ASSERT_NE(v, nullptr);
      EXPECT_STREQ(v->getInterfaceName(), "EXT_VOLUMETRIC");
      // The instance has two interface bases, and both must lead back to the same plug-in pointer.
      // The list's self check compares such pointers for identity.
      EXPECT_EQ(v->getPlugin(), lp->getPlugin());
      EXPECT_EQ(lp->getPlugin()->getInterface(EXT_LUMO_PLUGIN), lp);
      EXPECT_EQ(lp->getPlugin()->getInterface(EXT_VOLUMETRIC | kHighWord), nullptr);
    }
  }

  // Defaults of the scattering fog as a frame reads them.
  auto *pd = static_cast<LumoPluginDesc *>(Kit::pluginOf(kit.create("VolumeScatterFog"))->getPluginDesc())
                 ->getParamListDesc();
  EXPECT_EQ(pd->getDefaultParam(pd->findRow("thickness"))->getFloat(0, 0.0), 1e18f);
  EXPECT_EQ(pd->getDefaultParam(pd->findRow("subdivs"))->getInt(0, 0.0), 8);
  EXPECT_EQ(pd->getDefaultParam(pd->findRow("scatter_direction"))->getFloat(0, 0.0), 1.0f);
  EXPECT_EQ(pd->getDefaultParam(pd->findRow("color"))->getColor(0, 0.0), Color(0.5f));
}

// The transmission of a segment of length x, against the formula.
TEST_F(VolumeLibrary, FogTransmissionFollowsItsFormula) {
  // The colour raised to `mult` is the transmission of one unit, and the bias bends the distance
  // in the exponent. With colour 0.5 and mult 0.1, bias 1 over length 9 gives 0.5^(0.1 * 3), about
  // 0.812; bias -1 over length 3 gives 0.5^(0.1 * 9), about 0.536.
  struct Case {
    const char *what;
    Color color;
    float mult, bias, length;
  };
  const Case cases[] = {
      {"defaults, one unit (0.5^0.1)", Color(0.5f), 0.1f, 0.0f, 1.0f},
      {"defaults, ten units (about 0.5)", Color(0.5f), 0.1f, 0.0f, 10.0f},
      {"bias 1: colour^sqrt(x)", Color(0.5f), 0.1f, 1.0f, 9.0f},
      {"bias -1: colour^(x^2)", Color(0.5f), 0.1f, -1.0f, 3.0f},
      {"per channel, a clear channel", Color(0.2f, 1.0f, 0.7f), 0.3f, 0.5f, 2.7f},
      {"strong multiplier", Color(0.9f, 0.5f, 0.1f), 2.0f, 0.0f, 0.4f},
      {"zero length lets everything through", Color(0.1f), 1.0f, 0.0f, 0.0f},
  };
  for (const char *type : {"VolumeFog", "VolumeScatterFog"}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(type) + ": " + c.what);
      LumoPluginInterface *f = fog(type, c.color, c.mult, c.bias);
      kit.setFloat(f, "ior", 1.33f);
      // Frame begin twice: the transform starts from the parameters each time.
      f->frameBegin(nullptr);
      // If the second call worked on the already transformed colour, one unit of the default fog
      // would pass 0.5^0.01, about 0.993, instead of 0.933.
      f->frameBegin(nullptr);
      VolumetricInterface *v = volumeOf(f);
      Segment s(Vector(0.0f, c.length, 0.0f));
      v->sampleVolume(s.rc);
      // Collects the clearest channel's transmission over one unit. getMaxTransmission is expected
      // to give this value whatever the segment's length and the bias are.
      double unitMax = 0;
      for (int ch = 0; ch < 3; ++ch) {
        const double want = fogTransmission(c.color[ch], c.mult, c.bias, c.length);
        EXPECT_NEAR(s.rc.result.transparency[ch], want, 1e-5) << "channel " << ch;
        EXPECT_NEAR(s.rc.result.alphaTransparency[ch], want, 1e-5);
        EXPECT_NEAR(s.rc.result.alpha[ch], std::max(0.0, 1.0 - want), 1e-5);
        EXPECT_EQ(s.rc.result.color[ch], 0.0f);
        unitMax = std::max(unitMax, std::pow(double(c.color[ch]), double(c.mult)));
      }
      EXPECT_NEAR(v->getMaxTransmission(s.rc), unitMax, 1e-6);
      EXPECT_FLOAT_EQ(v->getIOR(s.rc), 1.33f);
    }
  }
  // The Part's figures.
  EXPECT_NEAR(fogTransmission(0.5, 0.1, 0.0, 1.0), 0.933, 5e-4);
  // At ten units the exponent is 0.1 * 10 = 1, so the colour itself comes back, which allows the
  // much tighter tolerance.
  EXPECT_NEAR(fogTransmission(0.5, 0.1, 0.0, 10.0), 0.5, 1e-9);
}

// Parameters that leave the formula without a usable exponent still give
// a transmission in [0, 1] (no NaN).
TEST_F(VolumeLibrary, DegenerateFogParametersGiveDefinedTransmission) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char *what;
    Color color;
    float bias, length;
    Color want;
  };
  // Transmission of one unit, about 0.933. The expected values build on it: a plain distance of 2
  // gives its square, about 0.871.
  const double unit = std::pow(0.5, 0.1);
  // An overflowing exponent takes 0.933 to 0 but leaves a channel of exactly 1 at 1. An infinite
  // bias turns any positive distance into 5^0 = 1, hence one unit's transmission. Zero length must
  // still give 1, even when the bias drives the exponent towards 0.
  const Case cases[] = {
      {"NaN bias: the plain distance", Color(0.5f), nan, 2.0f, Color(float(unit * unit))},
      {"exponent overflows: nothing passes, a clear channel passes", Color(0.5f, 1.0f, 0.5f), -1e30f, 2.0f,
       Color(0.0f, 1.0f, 0.0f)},
      {"infinite negative bias: the plain distance", Color(0.5f), -inf, 2.0f, Color(float(unit * unit))},
      {"infinite bias: exponent 0", Color(0.5f), inf, 5.0f, Color(float(unit))},
      {"negative colour is opaque", Color(-0.5f, 0.5f, 0.5f), 0.0f, 1.0f, Color(0.0f, float(unit), float(unit))},
      {"zero length with a huge bias", Color(0.5f), 1e30f, 0.0f, Color(1.0f)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    LumoPluginInterface *f = fog("VolumeFog", c.color, 0.1f, c.bias);
    f->frameBegin(nullptr);
    Segment s(Vector(c.length, 0.0f, 0.0f));
    volumeOf(f)->sampleVolume(s.rc);
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_NEAR(s.rc.result.transparency[ch], c.want[ch], 1e-6) << ch;
      EXPECT_TRUE(std::isfinite(s.rc.result.alpha[ch]));
    }
    EXPECT_TRUE(std::isfinite(volumeOf(f)->getMaxTransmission(s.rc)));
  }
}

// In the red channel the colour is 0.1 + 0.7 * 0.5 = 0.45, the transparency 0.5 * 0.2 = 0.1, the
// alpha 0.4 + 0.3 * 0.6 = 0.58 and the alpha transparency 0.6 * 0.25 = 0.15. Swapping the volumes
// would change colour and alpha but not the two products.
TEST_F(VolumeLibrary, ListComposesFrontToBackAndAveragesTheIOR) {
  FixedVolume *f1 = fixed(Color(0.1f, 0.2f, 0.3f), Color(0.5f, 0.6f, 0.7f), Color(0.4f), Color(0.6f), 1.0f, 0.3f);
  FixedVolume *f2 = fixed(Color(0.7f, 0.5f, 0.2f), Color(0.2f, 0.9f, 0.4f), Color(0.3f), Color(0.25f), 1.5f, 0.8f);
  // A plug-in that is no volume: the list resolves it to a null entry and passes over it in each
  // of its operations.
  LumoPluginInterface *texture = kit.create("TestTexture");
  struct Case {
    const char *what;
    std::vector<LumoPluginInterface *> items;
  };
  const Case cases[] = {
      {"two fogs", {f1, f2}},
      {"a texture between them is skipped", {f1, texture, f2}},
      {"an empty element is skipped", {nullptr, f1, f2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    LumoPluginInterface *l = list(c.items);
    l->frameBegin(nullptr);
    Segment s(Vector(0, 1, 0));
    // Any non-null address will do, as it is never dereferenced; it only makes the clearing of
    // `channels` visible afterwards.
    s.rc.result.channels = reinterpret_cast<RenderChannelSet *>(&s);
    VolumetricInterface *v = volumeOf(l);
    v->sampleVolume(s.rc);
    const ShadeResult &r = s.rc.result;
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_FLOAT_EQ(r.color[ch], f1->c[ch] + f2->c[ch] * f1->t[ch]);
      EXPECT_FLOAT_EQ(r.transparency[ch], f1->t[ch] * f2->t[ch]);
      EXPECT_FLOAT_EQ(r.alpha[ch], f1->a[ch] + f2->a[ch] * f1->u[ch]);
      EXPECT_FLOAT_EQ(r.alphaTransparency[ch], f1->u[ch] * f2->u[ch]);
    }
    EXPECT_EQ(r.channels, nullptr);
    // The mean divides by the volumes found, not by the length of the list: (1.0 + 1.5) / 2.
    // Counting the skipped element would give about 0.83.
    EXPECT_FLOAT_EQ(v->getIOR(s.rc), 1.25f);
    // The list gives the largest of its volumes' answers, 0.8, not their product 0.24.
    EXPECT_FLOAT_EQ(v->getMaxTransmission(s.rc), 0.8f);
  }
}

// An empty list lets everything through, in both answers.
TEST_F(VolumeLibrary, EmptyListIsFullyTransparent) {
  LumoPluginInterface *texture = kit.create("TestTexture");
  // Covers two kinds of empty: a list with no elements, and one whose single element is not a
  // volume, so that the loops run but find nothing.
  for (const auto &items : {std::vector<LumoPluginInterface *>{}, std::vector<LumoPluginInterface *>{texture}}) {
    LumoPluginInterface *l = list(items);
    l->frameBegin(nullptr);
    Segment s(Vector(0, 1, 0));
    VolumetricInterface *v = volumeOf(l);
    v->sampleVolume(s.rc);
    EXPECT_EQ(s.rc.result.color, Color(0.0f));
    EXPECT_EQ(s.rc.result.transparency, Color(1.0f));
    EXPECT_EQ(s.rc.result.alpha, Color(0.0f));
    EXPECT_EQ(s.rc.result.alphaTransparency, Color(1.0f));
    EXPECT_EQ(v->getIOR(s.rc), 1.0f);
    EXPECT_EQ(v->getMaxTransmission(s.rc), 1.0f);
  }
}

TEST_F(VolumeLibrary, ListChangedBetweenFramesIsRebuilt) {
  FixedVolume *f1 = fixed(Color(0.1f), Color(0.5f), Color(0.5f), Color(0.5f), 1.0f);
  FixedVolume *f2 = fixed(Color(0.2f), Color(0.25f), Color(0.75f), Color(0.25f), 2.0f);
  FixedVolume *f3 = fixed(Color(0.4f), Color(0.5f), Color(0.5f), Color(0.5f), 3.0f);
  LumoPluginInterface *l = list({f1});
  VolumetricInterface *v = volumeOf(l);
  Segment s(Vector(0, 1, 0));
  l->frameBegin(nullptr);
  EXPECT_FLOAT_EQ(v->getIOR(s.rc), 1.0f);
  // This changes the parameter only; the queries read the array resolved at the last frameBegin.
  kit.setPluginList(l, "volumes", {f1, f2, f3});
  // Until the next frame the list answers as before.
  EXPECT_FLOAT_EQ(v->getIOR(s.rc), 1.0f);
  l->frameBegin(nullptr);
  // The mean of 1, 2 and 3.
  EXPECT_FLOAT_EQ(v->getIOR(s.rc), 2.0f);
  v->sampleVolume(s.rc);
  EXPECT_FLOAT_EQ(s.rc.result.transparency.r, 0.5f * 0.25f * 0.5f);
  kit.setPluginList(l, "volumes", {f3});
  // The list now shrinks, so entries left over from the longer array would show up in the mean.
  l->frameBegin(nullptr);
  EXPECT_FLOAT_EQ(v->getIOR(s.rc), 3.0f);
}

// A list that reaches itself is refused at frame begin with a warning that
// names it, and answers like an empty list; a list that only reaches such
// a cycle is kept.
TEST_F(VolumeLibrary, ListThatContainsItselfIsRefused) {
  FixedVolume *f = fixed(Color(0.3f), Color(0.5f), Color(0.5f), Color(0.5f), 1.5f, 0.5f);
  LumoPluginInterface *self = kit.create("VolumeMulti", "selfish");
  // The shortest cycle. The harmless fog comes first, which lets the test tell whether the whole
  // list is dropped or just the offending element.
  kit.setPluginList(self, "volumes", {f, self});
  LumoPluginInterface *a = kit.create("VolumeMulti", "ring_a");
  LumoPluginInterface *b = kit.create("VolumeMulti", "ring_b");
  // A cycle through a second list: ring_a holds ring_b, which holds ring_a, so each of them
  // reaches itself and each must be refused.
  kit.setPluginList(a, "volumes", {f, b});
  kit.setPluginList(b, "volumes", {a});
  // Reaches the ring but is not part of it. Its walk meets ring_a a second time through ring_b,
  // skips it as already seen and ends without finding `outer`.
  LumoPluginInterface *outer = list({a, f}, "outer");

  TestRender r(kit);
  // Starts the frame through the renderer rather than by a direct frameBegin(nullptr), because the
  // warning needs the renderer's progress callback.
  ASSERT_EQ(r.begin(), 1);
  for (const char *name : {"selfish", "ring_a", "ring_b"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(r.progress.countWarnings((std::string("[VolumeMulti] The volume list \"") + name + "\"").c_str()), 1);
  }
  EXPECT_EQ(r.progress.countWarnings("\"outer\""), 0);
  for (LumoPluginInterface *refused : {self, a, b}) {
    Segment s(Vector(0, 1, 0));
    volumeOf(refused)->sampleVolume(s.rc);
    EXPECT_EQ(s.rc.result.transparency, Color(1.0f));
    EXPECT_EQ(volumeOf(refused)->getMaxTransmission(s.rc), 1.0f);
  }
  // The fog sits in two of the refused lists and was still not asked: a refused list drops its
  // valid elements too.
  EXPECT_EQ(f->calls.load(), 0);
  // The outer list composes the refused list (clear) and the fog.
  Segment s(Vector(0, 1, 0));
  volumeOf(outer)->sampleVolume(s.rc);
  // One call, from the fog's direct place in `outer`; the copy behind ring_a stays silent.
  EXPECT_EQ(f->calls.load(), 1);
  EXPECT_EQ(s.rc.result.transparency, Color(0.5f));
  EXPECT_EQ(s.rc.result.color, Color(0.3f));
  // A refused list is still a volume and counts in the mean: (1.0 + 1.5) / 2. Were it skipped, the
  // answer would be 1.5.
  EXPECT_FLOAT_EQ(volumeOf(outer)->getIOR(s.rc), 1.25f);  // the refused list answers 1.0
  r.end();

  // Mended, the list is taken again at the next frame.
  kit.setPluginList(self, "volumes", {f});
  ASSERT_EQ(r.begin(), 1);
  // The warning of the first frame is still counted, so 1 means that the second frame added none.
  EXPECT_EQ(r.progress.countWarnings("\"selfish\""), 1);
  Segment t(Vector(0, 1, 0));
  volumeOf(self)->sampleVolume(t.rc);
  EXPECT_EQ(t.rc.result.transparency, Color(0.5f));
  r.end();
}

}  // namespace
