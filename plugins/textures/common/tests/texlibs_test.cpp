// The texture and UVW generator libraries loaded from the plug-in folder:
// their descriptors, the direct textures (AColor, UVW, particle colour,
// invert), the bitmap texture's calls into its buffer, and the generators
// on hits of the kit's analytic geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lumo/bitmapbuffer.h"
#include "lumo/shadedata.h"
#include "lumo/uvwgen.h"
#include "materials/plugindesc.h"
#include "sdk/defparams.h"
#include "testkit/testkit.h"
#include "texturetest.h"

using namespace LmUtils;
using namespace TestKit;
using namespace TextureTest;

namespace {

constexpr float kPi = 3.14159265f;

template <class I>
I *iface(LumoPluginInterface *p, InterfaceID id) {
  return p ? static_cast<I *>(Kit::pluginOf(p)->getInterface(id)) : nullptr;
}
TextureInterface *tex(LumoPluginInterface *p) { return iface<TextureInterface>(p, EXT_TEXTURE); }
UVWGenInterface *gen(LumoPluginInterface *p) { return iface<UVWGenInterface>(p, EXT_UVWGEN); }


// ---------------------------------------------------------------------------
// Fixture types given to the libraries

// A bitmap buffer that answers its lookup arguments: (u, v, tile, 1), and
// (u, v, du + 10 dv, tile) for filtered lookups.
class RecordingBuffer : public LumoPlugin, public BitmapBufferInterface {
 public:
  explicit RecordingBuffer(LumoPluginDesc *desc) : LumoPlugin(desc) {}
  static void addParams(LumoParameterListDesc &) {}
  PluginInterface *getInterface(InterfaceID id) override {
    // The cast picks the BitmapBufferInterface part of this object. iface() and other callers cast
    // the returned base pointer straight back to that type, so returning the LumoPlugin part here
    // would hand them a wrong address.
    if (sameInterfaceID(id, EXT_BITMAP_BUFFER)) return static_cast<BitmapBufferInterface *>(this);
    return LumoPlugin::getInterface(id);
  }
  PluginBase *getPlugin() override { return this; }
  void getSize(int &w, int &h) override { w = h = 1; }
  AColor &getColor(AColor &r, const float *uv, int tile) override {
    // The tile flag lands in blue here but in alpha in the filtered lookup, so the colour also
    // tells which of the two lookups was called.
    r = AColor(uv[0], uv[1], float(tile), 1.0f);
    return r;
  }
  AColor &getFilteredColor(AColor &r, const float *uv, const float *f, int tile) override {
    // Packs both filter sizes into one channel: sizes 0.2 and 0.3 give 0.2 + 3 = 3.2, so swapped
    // sizes would show as 2.3.
    r = AColor(uv[0], uv[1], f[0] + 10.0f * f[1], float(tile));
    return r;
  }
  void getColorBounds(AColor &lo, AColor &hi) override {
    // Every channel of both bounds has its own value, so mixed-up channels or exchanged bounds
    // cannot pass unnoticed.
    lo = AColor(0.1f, 0.2f, 0.3f, 0.4f);
    hi = AColor(0.5f, 0.6f, 0.7f, 0.8f);
  }
};

// A colour texture with a vector output (for the invert texture's bump).
class VectorTexture : public CountingColorTexture, public TextureVectorInterface {
 public:
  explicit VectorTexture(LumoPluginDesc *desc) : CountingColorTexture(desc) {}
  PluginInterface *getInterface(InterfaceID id) override {
    // Only the vector id is handled here. Everything else goes to CountingColorTexture, which
    // keeps the colour side and its evaluation counter working for the same object.
    if (sameInterfaceID(id, EXT_TEXTURE_VECTOR)) return static_cast<TextureVectorInterface *>(this);
    return CountingColorTexture::getInterface(id);
  }
  PluginBase *getPlugin() override { return CountingColorTexture::getPlugin(); }
  // Components of mixed sign and different size, so a negation that misses or swaps one is visible
  // in the result.
  Vector getTexVector(LumoContext &) override { return Vector(1, -2, 3); }
  void getTexVectorBounds(Vector *lo, Vector *hi) override { *lo = *hi = Vector(0, 0, 0); }
};

// Must stay above the two descriptors: they take this list in their constructors, and objects at
// namespace scope in one source file are initialised in order of definition.
PluginDescList gDescs;
TypeDesc<RecordingBuffer> gBufferDesc(gDescs, 0x00000C0FFEE20001ull, "TestRecordingBuffer", EXT_BITMAP_BUFFER,
                                      RecordingBuffer::addParams);
TypeDesc<VectorTexture> gVectorDesc(gDescs, 0x00000C0FFEE20002ull, "TestVectorTexture", EXT_TEXTURE,
                                    VectorTexture::addParams);

// A shade instance with particle colours.
struct ParticleInstance : LumoShadeInstance, LumoPerParticleDataInterface {
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_LUMO_PER_PARTICLE_DATA)) return static_cast<LumoPerParticleDataInterface *>(this);
    return LumoShadeInstance::getInterface(id);
  }
  // The cast settles which base the PluginBase pointer is taken from, as both bases take part in
  // the plug-in interfaces.
  PluginBase *getPlugin() override { return static_cast<LumoShadeInstance *>(this); }
  Color getParticleColor(LumoContext &) override { return Color(0.1f, 0.7f, 0.3f); }
};

// Names as Kit::load and Kit::library take them, which need not match the plug-in type inside:
// texparticle holds TexParticleDiffuse. The two falloff libraries are loaded for the descriptor
// test alone; their shading is not exercised here.
const char *const kLibraries[] = {"TexBitmap",         "TexAColor",         "TexUVW",         "texparticle",
                                  "TexInvert",         "UVWGenChannel",     "UVWGenPlanarWorld", "UVWGenEnvironment",
                                  "UVWGenObject",      "UVWGenExplicit",    "TexFalloff",        "TexAngularFalloff"};

// Base of all tests here. GoogleTest builds a new fixture for each test, so every test starts with
// its own kit and freshly created plug-ins.
class TextureLibs : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a library
    // absent. The streamed name tells which one did not load.
    for (const char *lib : kLibraries) ASSERT_TRUE(kit.load(lib)) << lib;
    ASSERT_TRUE(kit.loadTestPlugins());
  }
  // Puts a flat quad into the kit's scene at the height center.z. The vectors u and v are half
  // edges, so it reaches 2 to either side of the centre in x and 1 in y. Tests that only need
  // something to hit ignore the returned pointer.
  LumoPluginInterface *quad(const Vector &center = Vector(0, 0, 0)) {
    LumoPluginInterface *q = kit.create("TestQuad");
    kit.setVector(q, "center", center);
    kit.setVector(q, "u", Vector(2, 0, 0));
    kit.setVector(q, "v", Vector(0, 1, 0));
    return q;
  }
  // A hit context of the ray straight down onto (x, y).
  LumoContext *hitAt(TestRender &r, float x, float y) {
    // The ray starts at z = 5, so the quad has to lie below that and under (x, y). A miss is
    // reported but does not stop the test. The caller releases the context before ending the
    // render.
    LumoContext *rc = r.hitContext(Vector(x, y, 5), Vector(0, 0, -1));
    EXPECT_TRUE(rc->hitKind);
    return rc;
  }
  Kit kit;
  // Holds the fixture plug-ins that are made from gBufferDesc and gVectorDesc rather than by the
  // kit. Being declared after kit, it is destroyed before it.
  OwnedPlugins owned_;
};

// ---------------------------------------------------------------------------

TEST_F(TextureLibs, DescriptorsNameTheirOneTypeAndInterfaces) {
  const struct {
    const char *file, *type, *description;
    PluginID id;
    InterfaceID main;
  } libs[] = {
      {"TexBitmap", "TexBitmap", "Bitmap Texture plugin for Lumo", 2004120521ull, EXT_TEXTURE},
      {"TexAColor", "TexAColor", "AColor texture for Lumo", 20051228000ull, EXT_TEXTURE},
      {"TexUVW", "TexUVW", "UVW to RGB texture plugin for Lumo", 2004121401ull, EXT_TEXTURE},
      {"texparticle", "TexParticleDiffuse", "Per-particle color texture plugin for Lumo", 2008062501ull, EXT_TEXTURE},
      {"TexInvert", "TexInvert", "Invert texture for Lumo", 20050418401ull, EXT_TEXTURE},
      {"UVWGenChannel", "UVWGenChannel", "Channel-based UVWGen plugin for Lumo", 2004120801ull, EXT_UVWGEN},
      {"UVWGenPlanarWorld", "UVWGenPlanarWorld", "Planar world UVWGen plugin for Lumo", 2004110501ull, EXT_UVWGEN},
      {"UVWGenEnvironment", "UVWGenEnvironment", "Environment UVWGen plugin for Lumo", 2004121202ull, EXT_UVWGEN},
      {"UVWGenObject", "UVWGenObject", "Object space UVWGen plugin for Lumo", 2006012002ull, EXT_UVWGEN},
      {"UVWGenExplicit", "UVWGenExplicit", "Explicit-UVW UVWGen plugin for Lumo", 2005122900ull, EXT_UVWGEN},
      // Ids with the high word 46.
      {"TexFalloff", "TexFalloff", "Falloff texture plugin for Lumo", 200701111006ull, EXT_TEXTURE},
      {"TexAngularFalloff", "TexAngularFalloff", "Angular falloff texture plugin for Lumo", 200701111026ull,
       EXT_TEXTURE},
  };
  for (const auto &l : libs) {
    SCOPED_TRACE(l.file);
    PluginLibDesc *lib = kit.library(l.file);
    ASSERT_NE(lib, nullptr);
    EXPECT_STREQ(lib->getLibName(), l.type);
    EXPECT_STREQ(lib->getLibDescription(), l.description);
    EXPECT_EQ(lib->enumPluginDescs(nullptr), 1);
    const std::vector<PluginDesc *> descs = libraryTypes(lib);
    ASSERT_EQ(descs.size(), 1u);
    PluginDesc *d = descs[0];
    // Compares the full 64 bits. Several ids do not fit in 32: 200701111006 cut to its low word
    // would be 3132615390.
    EXPECT_EQ(d->getPluginID(), l.id);
    EXPECT_STREQ(d->getName(), l.type);
    EXPECT_TRUE(d->supportsInterface(l.main));
    EXPECT_TRUE(d->supportsInterface(EXT_LUMO_PLUGIN));
    EXPECT_FALSE(d->supportsInterface(EXT_TEXTURE_FLOAT));
    // The same low 32 bits as EXT_TEXTURE with bit 32 set as well. A comparison that narrows
    // interface ids to 32 bits would wrongly accept it.
    EXPECT_FALSE(d->supportsInterface(EXT_TEXTURE | (uint64_t(1) << 32)));
  }
  // The bitmap texture's rows: common, its tile flag, then the mapping rows
  // with the phase spelled un_.
  const LumoParameterListDesc *rows = kit.create("TexBitmap")->getParamList()->getDesc();
  // Positions are pinned as well as names, so a parameter inserted ahead of these rows fails the
  // test. For a name that is not in the list findRow gives a negative number, which the
  // uv_noise_phase check relies on.
  EXPECT_EQ(rows->findRow("tile"), 13);
  EXPECT_EQ(rows->findRow("uvwgen"), 14);
  EXPECT_GE(rows->findRow("un_noise_phase"), 0);
  EXPECT_LT(rows->findRow("uv_noise_phase"), 0);
  EXPECT_EQ(rows->findRow("bitmap"), rows->getNumRows() - 1);
  const LumoParameterListDesc *channelRows = kit.create("UVWGenChannel")->getParamList()->getDesc();
  EXPECT_EQ(channelRows->findRow("uvw_coords"), 9);
  EXPECT_EQ(channelRows->findRow("wrap_mode"), 10);
  EXPECT_EQ(channelRows->findRow("uvwgen"), 12);
}

TEST_F(TextureLibs, AColorForwardsItsTextureOrGrey) {
  LumoPluginInterface *bare = kit.create("TexAColor");
  LumoPluginInterface *withTex = kit.create("TexAColor");
  kit.setAColor(withTex, "texture", AColor(0.1f, 0.2f, 0.9f, 0.3f));
  // There is no render in this test, so frameBegin is called by hand. The context stays empty too:
  // neither the grey default nor a constant texture may depend on a hit.
  bare->frameBegin(nullptr);
  withTex->frameBegin(nullptr);
  LumoContext rc;
  expectColor(tex(bare)->getTexColor(rc), 0.5f, 0.5f, 0.5f, 1.0f);
  AColor lo, hi;
  tex(bare)->getTexColorBounds(&lo, &hi);
  expectColor(lo, 0.5f, 0.5f, 0.5f, 1.0f);
  expectColor(hi, 0.5f, 0.5f, 0.5f, 1.0f);
  expectColor(tex(withTex)->getTexColor(rc), 0.1f, 0.2f, 0.9f, 0.3f);
  tex(withTex)->getTexColorBounds(&lo, &hi);
  expectColor(hi, 0.1f, 0.2f, 0.9f, 0.3f);
}

TEST_F(TextureLibs, UVWShowsTheExplicitGeneratorsCoordinatesUnclamped) {
  LumoPluginInterface *explicitGen = kit.create("UVWGenExplicit");
  kit.setFloat(explicitGen, "u", 0.25f);
  kit.setFloat(explicitGen, "v", 2.5f);
  kit.setFloat(explicitGen, "w", -1.0f);
  LumoPluginInterface *onlyV = kit.create("UVWGenExplicit");
  // Sets v alone, to show that u and w count as 0 when left unset and that the result is still
  // reported as valid.
  kit.setFloat(onlyV, "v", 0.75f);
  LumoPluginInterface *uvw = kit.create("TexUVW");
  kit.setPlugin(uvw, "uvwgen", explicitGen);
  LumoPluginInterface *none = kit.create("TexUVW");
  LumoPluginInterface *notAGen = kit.create("TexUVW");
  // A texture in the generator slot. It has to behave like an empty slot, giving transparent
  // black, instead of being used as a generator.
  kit.setPlugin(notAGen, "uvwgen", kit.create("TexAColor"));
  // A generator that answers no uvw: the channel generator cropping u.
  LumoPluginInterface *cropping = kit.create("UVWGenChannel");
  // The offset of 3 moves u out of the range that crop_u keeps. The texture then shows opaque mid
  // grey, which differs from the transparent black of having no generator at all.
  kit.setInt(cropping, "crop_u", 1);
  kit.setTransform(cropping, "uvw_transform", Transform(Matrix(), Vector(3, 0, 0)));
  LumoPluginInterface *invalid = kit.create("TexUVW");
  kit.setPlugin(invalid, "uvwgen", cropping);
  // With a TestRender, begin() takes the place of the frameBegin calls made by hand elsewhere.
  // Plug-ins and their parameters are therefore set up before it; a parameter changed afterwards
  // needs another frameBegin on that plug-in.
  TestRender r(kit);
  ASSERT_EQ(r.begin(), 1);
  LumoContext *rc = r.hitContext(Vector(0, 0, 5), Vector(0, 0, -1));
  expectColor(tex(uvw)->getTexColor(*rc), 0.25f, 2.5f, -1.0f, 1.0f, "explicit");
  expectColor(tex(none)->getTexColor(*rc), 0, 0, 0, 0, "no generator");
  expectColor(tex(notAGen)->getTexColor(*rc), 0, 0, 0, 0, "not a generator");
  expectColor(tex(invalid)->getTexColor(*rc), 0.5f, 0.5f, 0.5f, 1, "no valid uvw");
  uint8_t valid = 0;
  expectVector(gen(onlyV)->getUVW(*rc, valid), 0, 0.75f, 0, 0, "only v");
  EXPECT_EQ(valid, 1);
  // A derivative that is not zero, so the zero filter size below shows that constant coordinates
  // ignore the footprint rather than that there was none.
  rc->dPdx = Vector(1, 2, 3);
  expectVector(gen(explicitGen)->getUVWFilterSize(*rc, valid), 0, 0, 0, 0, "no footprint");
  AColor lo, hi;
  tex(uvw)->getTexColorBounds(&lo, &hi);
  // Coordinates are passed on unclamped, so the colour bounds are huge numbers in place of a real
  // range. Alpha is 1 in both, as it is for any valid lookup here.
  expectColor(lo, -1e18f, -1e18f, -1e18f, 1);
  expectColor(hi, 1e18f, 1e18f, 1e18f, 1);
  rc->releaseContext();
  r.end();
}

TEST_F(TextureLibs, InvertTurnsColoursAndBumpAndCachesPerRay) {
  VectorTexture *input = owned_.make(gVectorDesc);
  LumoPluginInterface *inv = kit.create("TexInvert");
  kit.setParam(inv, new DefPluginParam("texture", static_cast<Plugin *>(input)));
  LumoPluginInterface *invAlpha = kit.create("TexInvert");
  kit.setParam(invAlpha, new DefPluginParam("texture", static_cast<Plugin *>(input)));
  kit.setBool(invAlpha, "invert_alpha", true);
  LumoPluginInterface *empty = kit.create("TexInvert");
  TestRender r(kit);
  ASSERT_EQ(r.begin(), 1);
  LumoContext *rc = r.hitContext(Vector(0, 0, 5), Vector(0, 0, -1));
  // Each colour channel becomes 1 - c, so these values go back to an input of (0.2, 0.5, 1.5,
  // 0.8). The -0.5 shows that the result is not clamped, and alpha stays 0.8 until invert_alpha
  // turns it into 0.2.
  expectColor(tex(inv)->getTexColor(*rc), 0.8f, 0.5f, -0.5f, 0.8f, "colour");
  expectColor(tex(invAlpha)->getTexColor(*rc), 0.8f, 0.5f, -0.5f, 0.2f, "with alpha");
  expectColor(tex(empty)->getTexColor(*rc), 0, 0, 0, 0, "no input");
  // Read after both textures have evaluated the shared input once. The context still stands for
  // the same ray, so a further lookup has to return the stored colour and leave the counter alone.
  const int before = input->evaluations;
  tex(inv)->getTexColor(*rc);
  EXPECT_EQ(input->evaluations, before);
  AColor lo, hi;
  tex(inv)->getTexColorBounds(&lo, &hi);
  // Turning reverses the order of values, so the lower bound comes from the input's upper one: 0.1
  // is 1 - 0.9. Without that exchange lo would end up above hi.
  expectColor(lo, 0.1f, 0.2f, 0.3f, 0.0f, "lower");
  expectColor(hi, 0.9f, 0.8f, 0.7f, 1.0f, "upper");
  tex(invAlpha)->getTexColorBounds(&lo, &hi);
  EXPECT_EQ(lo.alpha, 0.0f);
  EXPECT_EQ(hi.alpha, 1.0f);
  // The bump output, through the output parameter as others connect it.
  auto *bump = static_cast<TextureVectorInterface *>(inv->getParamList()->getOutputParam("bump"));
  ASSERT_NE(bump, nullptr);
  // The output parameter and the interface query have to lead to one and the same object, so it
  // does not matter which way a consumer connects the bump.
  EXPECT_EQ(bump, iface<TextureVectorInterface>(inv, EXT_TEXTURE_VECTOR));
  expectVector(bump->getTexVector(*rc), -1, 2, -3, 0, "bump");
  expectVector(iface<TextureVectorInterface>(empty, EXT_TEXTURE_VECTOR)->getTexVector(*rc), 0, 0, 0, 0, "no bump");
  Vector vlo, vhi;
  bump->getTexVectorBounds(&vlo, &vhi);
  // The input reports zero for both vector bounds, so these wide limits are the invert texture's
  // own and are not derived from its input.
  EXPECT_EQ(vlo, Vector(-1e18f, -1e18f, -1e18f));
  EXPECT_EQ(vhi, Vector(1e18f, 1e18f, 1e18f));
  rc->releaseContext();
  r.end();
}

TEST_F(TextureLibs, BitmapPassesUVAndTileToItsBufferUnchanged) {
  RecordingBuffer *buffer = owned_.make(gBufferDesc);
  LumoPluginInterface *explicitGen = kit.create("UVWGenExplicit");
  // Both coordinates lie outside 0..1 on purpose: wrapping or clamping in the texture would change
  // them before the buffer reports them. The w of 9 must not turn up anywhere, as the buffer
  // receives only u and v.
  kit.setFloat(explicitGen, "u", 1.75f);
  kit.setFloat(explicitGen, "v", -0.5f);
  kit.setFloat(explicitGen, "w", 9.0f);
  LumoPluginInterface *bitmap = kit.create("TexBitmap");
  kit.setPlugin(bitmap, "uvwgen", explicitGen);
  kit.setParam(bitmap, new DefPluginParam("bitmap", static_cast<Plugin *>(buffer)));
  LumoPluginInterface *noBuffer = kit.create("TexBitmap");
  kit.setPlugin(noBuffer, "uvwgen", explicitGen);
  // Inverting makes the colour pipeline visible: a missing buffer gives zeros, which become ones
  // in all four channels. Without it a skipped pipeline would look the same.
  kit.setBool(noBuffer, "invert", true);
  TestRender r(kit);
  ASSERT_EQ(r.begin(), 1);
  // Two bitmap textures exist but only the one without a buffer may warn, hence exactly one.
  EXPECT_EQ(r.progress.countWarnings("[TexBitmap] No bitmap buffer specified."), 1);
  LumoContext *rc = r.hitContext(Vector(0, 0, 5), Vector(0, 0, -1));
  rc->rayFlags = RAYFLAG_SHADOW;  // a plain lookup
  expectColor(tex(bitmap)->getTexColor(*rc), 1.75f, -0.5f, 1.0f, 1.0f, "tile defaults to 1");
  rc->rayFlags = RAYFLAG_COLOR;
  // A new rayId makes the context count as another ray, so no result kept for the shadow lookup
  // can be returned. Blue then drops from 1, the tile flag, to 0 + 10 * 0 = 0, the packed filter
  // size, which shows that the filtered lookup ran.
  rc->rayId += 1000;
  // The explicit generator has no footprint: a filtered lookup of size 0.
  expectColor(tex(bitmap)->getTexColor(*rc), 1.75f, -0.5f, 0.0f, 1.0f, "filtered");
  // Without a buffer transparent black, before the pipeline (inverted here).
  expectColor(tex(noBuffer)->getTexColor(*rc), 1, 1, 1, 1, "no buffer");
  AColor lo, hi;
  tex(bitmap)->getTexColorBounds(&lo, &hi);
  expectColor(lo, 0.1f, 0.2f, 0.3f, 0.4f);
  // The vector-texture id is not answered.
  EXPECT_EQ(Kit::pluginOf(bitmap)->getInterface(EXT_TEXTURE_VECTOR), nullptr);
  rc->releaseContext();
  r.end();

  kit.setBool(bitmap, "tile", false);
  // The changed parameter takes effect with a new frameBegin. An empty context is enough because
  // the explicit generator needs no hit. Blue is now the tile flag 0, while the alpha of 1
  // confirms the plain lookup; a filtered one would carry the 0 in alpha.
  bitmap->frameBegin(nullptr);
  LumoContext plain;
  plain.rayFlags = RAYFLAG_SHADOW;
  expectColor(tex(bitmap)->getTexColor(plain), 1.75f, -0.5f, 0.0f, 1.0f, "tile off");
}

TEST_F(TextureLibs, ParticleColourComesFromTheParticleData) {
  LumoPluginInterface *p = kit.create("TexParticleDiffuse");
  EXPECT_EQ(p->getParamList()->getDesc()->getNumRows(), 0);
  LumoContext rc;
  expectColor(tex(p)->getTexColor(rc), 0, 0, 0, 0, "no instance");
  ParticleInstance particles;
  // The context only points at the instance, so the local object has to outlive the lookups. The
  // instance supplies a Color without alpha, and the texture adds the alpha of 1.
  rc.hit.shadeInstance = &particles;
  expectColor(tex(p)->getTexColor(rc), 0.1f, 0.7f, 0.3f, 1, "particle");
  AColor lo, hi;
  tex(p)->getTexColorBounds(&lo, &hi);
  expectColor(lo, 0, 0, 0, 1);
  expectColor(hi, 1, 1, 1, 1);
}

TEST_F(TextureLibs, ChannelGeneratorReadsTheSurfacesMapChannels) {
  quad();
  LumoPluginInterface *ch1 = kit.create("UVWGenChannel");
  LumoPluginInterface *ch2 = kit.create("UVWGenChannel");
  kit.setInt(ch2, "uvw_channel", 2);
  LumoPluginInterface *ch7 = kit.create("UVWGenChannel");
  kit.setInt(ch7, "uvw_channel", 7);
  LumoPluginInterface *chained = kit.create("UVWGenChannel");
  // The generator's own channel is left at its default, so a result equal to that of ch2 proves
  // that the connected generator replaces the lookup instead of adding to it.
  kit.setPlugin(chained, "uvwgen", ch2);
  LumoPluginInterface *wrapped = kit.create("UVWGenChannel");
  kit.setInt(wrapped, "wrap_mode", 1);
  kit.setInt(wrapped, "wrap_u", 1);
  // Moves u from 0.75 to 1.75 at the hit point. Wrapping with wrap_mode 1 has to bring it back to
  // 0.75.
  kit.setTransform(wrapped, "uvw_transform", Transform(Matrix(), Vector(1, 0, 0)));
  TestRender r(kit);
  ASSERT_EQ(r.begin(), 1);
  // The quad spans x in [-2, 2], y in [-1, 1]: uv = ((x + 2) / 4, (y + 1) / 2).
  LumoContext *rc = hitAt(r, 1.0f, -0.5f);
  uint8_t valid = 0;
  // The hit at (1, -0.5) gives u = (1 + 2) / 4 = 0.75 and v = (-0.5 + 1) / 2 = 0.25. Channel 2 of
  // the test quad holds the same pair swapped, which keeps the channels apart.
  expectVector(gen(ch1)->getUVW(*rc, valid), 0.75f, 0.25f, 0, 1e-6f, "channel 1");
  EXPECT_EQ(valid, 1);
  expectVector(gen(ch2)->getUVW(*rc, valid), 0.25f, 0.75f, 0, 1e-6f, "channel 2");
  expectVector(gen(ch7)->getUVW(*rc, valid), 0, 0, 0, 0, "no such channel");
  expectVector(gen(chained)->getUVW(*rc, valid), 0.25f, 0.75f, 0, 1e-6f, "the named generator wins");
  expectVector(gen(wrapped)->getUVW(*rc, valid), 0.75f, 0.25f, 0, 1e-6f, "1.75 wrapped");
  // The matrix: du/dx = 1/4, dv/dy = 1/2.
  const Transform t = gen(ch1)->getUVWTransform(*rc, valid);
  expectVector(t.m * Vector(1, 0, 0), 0.25f, 0, 0, 1e-6f);
  expectVector(t.m * Vector(0, 1, 0), 0, 0.5f, 0, 1e-6f);
  // The steps are scaled by the matrix above: 0.04 / 4 = 0.01 and 0.02 / 2 = 0.01. The second step
  // points down, so a positive result shows that filter sizes are taken without sign.
  rc->dPdx = Vector(0.04f, 0, 0);
  rc->dPdy = Vector(0, -0.02f, 0);
  rc->rayId += 1000;
  expectVector(gen(ch1)->getUVWFilterSize(*rc, valid), 0.01f, 0.01f, 0, 1e-6f, "footprint");
  // The bake view's inverse query goes to the provider with the channel.
  auto *invert = static_cast<InvertMappingInterface *>(rc->hit.shadeInstance->getInterface(EXT_INVERT_MAPPING));
  ASSERT_NE(invert, nullptr);
  IntersectionData record;
  // Runs the mapping backwards. The channel 2 point (0.25, 0.75) is (0.75, 0.25) in channel 1, so
  // x = 0.75 * 4 - 2 = 1 and y = 0.25 * 2 - 1 = -0.5, the point hit above. Success returns 1;
  // without an inverse mapping the call returns 0.
  EXPECT_EQ(gen(ch2)->queryChannel(Vector(0.25f, 0.75f, 0), invert, &record, 0.01f), 1);
  expectVector(record.point, 1.0f, -0.5f, 0, 1e-5f, "inverse of channel 2");
  EXPECT_EQ(gen(ch1)->queryChannel(Vector(0.25f, 0.75f, 0), nullptr, &record, 0.01f), 0);
  rc->releaseContext();
  r.end();
}

TEST_F(TextureLibs, AChannelChainLeadingBackIsCutWithAWarning) {
  quad();
  LumoPluginInterface *a = kit.create("UVWGenChannel", "a");
  LumoPluginInterface *b = kit.create("UVWGenChannel", "b");
  kit.setPlugin(a, "uvwgen", b);
  kit.setPlugin(b, "uvwgen", a);
  LumoPluginInterface *self = kit.create("UVWGenChannel", "self");
  kit.setPlugin(self, "uvwgen", self);
  LumoPluginInterface *outside = kit.create("UVWGenChannel", "outside");
  kit.setPlugin(outside, "uvwgen", a);
  TestRender r(kit);
  ASSERT_EQ(r.begin(), 1);
  // One warning for each generator that is itself part of a loop: a, b and self. The one named
  // outside only points into a loop and must not be counted. The cut is needed because a and b
  // would otherwise hand the lookup to each other without end.
  EXPECT_EQ(r.progress.countWarnings("leads back"), 3);
  EXPECT_EQ(r.progress.countWarnings("\"self\""), 1);
  LumoContext *rc = hitAt(r, 1.0f, -0.5f);
  uint8_t valid = 0;
  for (LumoPluginInterface *g : {a, b, self})
    expectVector(gen(g)->getUVW(*rc, valid), 0.75f, 0.25f, 0, 1e-6f, "the surface path");
  // A generator that only leads into a loop keeps its chain: a answers for it.
  expectVector(gen(outside)->getUVW(*rc, valid), 0.75f, 0.25f, 0, 1e-6f, "outside the loop");
  rc->releaseContext();
  r.end();
}

TEST_F(TextureLibs, PlanarWorldAndObjectGeneratorsGiveWorldAndObjectPoints) {
  LumoPluginInterface *q = quad(Vector(5, 1, 0.25f));
  LumoPluginInterface *world = kit.create("UVWGenPlanarWorld");
  LumoPluginInterface *scaled = kit.create("UVWGenPlanarWorld");
  const Matrix tenth(Vector(0.1f, 0, 0), Vector(0, 0.1f, 0), Vector(0, 0, 0.1f));
  kit.setTransform(scaled, "uvw_transform", Transform(tenth, Vector(0, 0, 0)));
  LumoPluginInterface *wrapped = kit.create("UVWGenPlanarWorld");
  // No wrap_mode is set here, unlike in the channel test. The result lies around zero: 5.7 - 6 =
  // -0.3, where wrap_mode 1 turned 1.75 into 0.75 and not into -0.25.
  kit.setInt(wrapped, "wrap_u", 1);
  LumoPluginInterface *object = kit.create("UVWGenObject");
  LumoPluginInterface *objectOffset = kit.create("UVWGenObject");
  kit.setTransform(objectOffset, "uvw_transform", Transform(Matrix(), Vector(1, 0, 0)));
  TestRender r(kit);
  ASSERT_EQ(r.begin(), 1);
  LumoContext *rc = hitAt(r, 5.7f, 1.5f);
  rc->dPdx = Vector(0.02f, 0, 0);
  rc->dPdy = Vector(0, 0.03f, 0);
  uint8_t valid = 0;
  expectVector(gen(world)->getUVW(*rc, valid), 5.7f, 1.5f, 0.25f, 1e-5f, "world");
  const Transform t = gen(world)->getUVWTransform(*rc, valid);
  EXPECT_EQ(t.m, Matrix());
  expectVector(gen(scaled)->getUVW(*rc, valid), 0.57f, 0.15f, 0.025f, 1e-5f, "scaled");
  // The transform scales the footprint along with the point: 0.02 * 0.1 = 0.002 and 0.03 * 0.1 =
  // 0.003.
  expectVector(gen(scaled)->getUVWFilterSize(*rc, valid), 0.002f, 0.003f, 0, 1e-7f, "scaled footprint");
  expectVector(gen(wrapped)->getUVW(*rc, valid), -0.3f, 1.5f, 0.25f, 1e-5f, "wrapped on the 0.5 boundary");
  // Object space: the quad's centre is the origin.
  expectVector(gen(object)->getUVW(*rc, valid), 0.7f, 0.5f, 0.0f, 1e-5f, "object");
  EXPECT_EQ(valid, 1);
  const Transform ot = gen(objectOffset)->getUVWTransform(*rc, valid);
  // The object point is the hit less the quad's centre, (5.7 - 5, 1.5 - 1, 0.25 - 0.25) = (0.7,
  // 0.5, 0), and the offset then adds 1 to u. The footprint check below stays at the plain steps,
  // since a shift does not change sizes.
  expectVector(ot.offs, 1.7f, 0.5f, 0.0f, 1e-5f, "object transform offset");
  expectVector(gen(objectOffset)->getUVW(*rc, valid), 1.7f, 0.5f, 0.0f, 1e-5f, "object with offset");
  expectVector(gen(objectOffset)->getUVWFilterSize(*rc, valid), 0.02f, 0.03f, 0, 1e-7f, "object footprint");
  rc->releaseContext();
  // A reference copy moves the planar-world point with it.
  kit.setVector(q, "reference_offset", Vector(0, 0, 3));
  // The quad has to take up its new parameter through frameBegin before the next hit is made. The
  // earlier context was released first, and the new one sees z = 0.25 + 3 while x and y stay the
  // same.
  q->frameBegin(&r.renderer);
  rc = hitAt(r, 5.7f, 1.5f);
  expectVector(gen(world)->getUVW(*rc, valid), 5.7f, 1.5f, 3.25f, 1e-5f, "reference");
  // Without a shade instance the object generator works in world space.
  rc->hit.shadeInstance = nullptr;
  // With no instance there is no object space to convert into, so only the offset applies: 5.7 + 1
  // = 6.7. The transform has to agree with the point.
  expectVector(gen(objectOffset)->getUVW(*rc, valid), 6.7f, 1.5f, 0.25f, 1e-5f, "world stands in");
  expectVector(gen(objectOffset)->getUVWTransform(*rc, valid).offs, 6.7f, 1.5f, 0.25f, 1e-5f);
  rc->releaseContext();
  r.end();
}

// ---------------------------------------------------------------------------
// The environment generator

class EnvironmentGen : public TextureLibs {
 protected:
  // A null mapping leaves mapping_type unset, which tests the generator's default. The caller
  // still has to run frameBegin, directly or through a render, before asking for coordinates.
  LumoPluginInterface *make(const char *mapping) {
    LumoPluginInterface *g = kit.create("UVWGenEnvironment");
    if (mapping) kit.setParam(g, new DefStringParam("mapping_type", mapping));
    return g;
  }
  // Looks up one direction in a context that holds nothing but rayDir, so the direction mappings
  // are shown to need neither a hit nor a renderer. It also requires every such lookup to be
  // valid, even for a zero direction.
  Vector uvwOf(LumoPluginInterface *g, const Vector &dir) {
    LumoContext rc;
    rc.rayDir = dir;
    uint8_t valid = 0;
    const Vector r = gen(g)->getUVW(rc, valid);
    EXPECT_EQ(valid, 1);
    return r;
  }
};

TEST_F(EnvironmentGen, DirectionsOfEveryMapping) {
  // The order matters: the mapping column of the cases below is an index into this array, so 0 is
  // angular and 4 is spherical_flipped.
  const char *names[] = {"angular", "cubic", "spherical", "mirror_ball", "spherical_flipped"};
  LumoPluginInterface *g[5];
  for (int i = 0; i < 5; ++i) {
    g[i] = make(names[i]);
    g[i]->frameBegin(nullptr);
  }
  const float N = std::sqrt(2.0f);
  // The cubic values lie on a grid of thirds in u and quarters in v. Direction (1, 0, 0) gives
  // (5/6, 0.625), the middle of the last third and of the third quarter. The rows with (2, 0, 0)
  // repeat the results of (1, 0, 0), so the length of the direction must not matter.
  const struct {
    Vector dir;
    int mapping;
    float u, v;
  } cases[] = {
      {{1, 0, 0}, 1, 0.8333334f, 0.625f}, {{1, 0, 0}, 2, 1.0f, 0.5f},          {{1, 0, 0}, 4, 0.5f, 0.5f},
      {{1, 0, 0}, 0, 0.75f, 0.5f},        {{1, 0, 0}, 3, 0.5f - 0.5f / N, 0.5f}, {{0, 1, 0}, 1, 0.5f, 0.625f},
      {{0, 1, 0}, 2, 0.75f, 0.5f},        {{0, 1, 0}, 4, 0.75f, 0.5f},         {{0, 1, 0}, 0, 0.5f, 0.5f},
      {{0, 1, 0}, 3, 0.5f, 0.5f},         {{0, 0, 1}, 1, 0.5f, 0.875f},        {{0, 0, 1}, 2, 1.0f, 1.0f},
      {{0, 0, 1}, 4, 0.5f, 1.0f},         {{0, 0, 1}, 0, 0.5f, 0.75f},         {{0, 0, -1}, 1, 0.5f, 0.375f},
      {{0, 0, -1}, 2, 1.0f, 0.0f},        {{0, 0, -1}, 4, 0.5f, 0.0f},         {{0, -1, 0}, 0, 0.5f, 0.5f},
      {{2, 0, 0}, 1, 0.8333334f, 0.625f}, {{2, 0, 0}, 2, 1.0f, 0.5f},
      // Ties: |y| = |x| keeps x, |z| equal to the chosen component keeps it.
      {{1, 1, 0}, 1, 0.6666667f + 0.0f, 0.625f}, {{0, 1, 1}, 1, 0.5f, 1.0f - (0.25f + 0.0f)},
      // No value of their own: the centre.
      {{0, -1, 0}, 3, 0.5f, 0.5f},        {{0, 0, 0}, 1, 0.5f, 0.5f},
  };
  for (const auto &c : cases) {
    const Vector r = uvwOf(g[c.mapping], c.dir);
    EXPECT_NEAR(r.x, c.u, 1e-5f) << names[c.mapping] << " " << c.dir.x << " " << c.dir.y << " " << c.dir.z;
    EXPECT_NEAR(r.y, c.v, 1e-5f) << names[c.mapping] << " " << c.dir.x << " " << c.dir.y << " " << c.dir.z;
    EXPECT_EQ(r.z, 0.0f);
  }
  // Spherical against its formula at a general direction, through the
  // direction matrix (a quarter turn about z) and the final transform.
  LumoPluginInterface *turned = make(nullptr);
  kit.setParam(turned, new DefMatrixParam("uvw_matrix", Matrix(Vector(0, 1, 0), Vector(-1, 0, 0), Vector(0, 0, 1))));
  kit.setTransform(turned, "uvw_transform", Transform(Matrix(Vector(2, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)),
                                                      Vector(0, 0, 0.5f)));
  turned->frameBegin(nullptr);
  const Vector d = normalize(Vector(-0.3f, 0.5f, 0.4f));
  // The direction after the quarter turn, written out by hand: x goes to y and y to -x. This
  // checks that the matrix vectors are columns and that the matrix applies before the mapping,
  // while uvw_transform applies after it.
  const Vector td(-d.y, d.x, d.z);
  float t = std::atan2(td.y, td.x) / kPi * 0.5f;
  // atan2 covers -pi to pi, so t starts within -0.5 to 0.5 and its negative half is moved up by
  // one turn. Here t is about -0.414 and becomes 0.586, so u is 2 * (1 - 0.586) = 0.828 after the
  // final scaling.
  if (t < 0) t += 1;
  expectVector(uvwOf(turned, d), 2 * (1 - t), 1 - std::acos(td.z) / kPi, 0.5f, 1e-5f, "turned");
}

TEST_F(EnvironmentGen, ScreenModeAndUnknownTypes) {
  LumoPluginInterface *screen = make("screen");
  // Differs from a known mapping only in its capital letter, so the test also fixes that mapping
  // names are matched with regard to case.
  LumoPluginInterface *unknown = make("Spherical");
  kit.setTransform(unknown, "uvw_transform", Transform(Matrix(), Vector(0.5f, 0, 0)));
  TestRender r(kit);
  ASSERT_EQ(r.begin(640, 480), 1);
  EXPECT_EQ(r.progress.countWarnings("[UVWGenEnvironment] Unknown mapping type \"Spherical\""), 1);
  LumoContext *rc = r.hitContext(Vector(0, 0, 5), Vector(0, 0, -1));
  uint8_t valid = 0;
  rc->imageX = 0;
  rc->imageY = 0;
  // Image y runs down and v runs up, so v = 1 - y / 480 and pixel (0, 0) maps to (0, 1).
  expectVector(gen(screen)->getUVW(*rc, valid), 0, 1, 0, 1e-6f, "corner");
  rc->imageX = 320;
  rc->imageY = 240;
  expectVector(gen(screen)->getUVW(*rc, valid), 0.5f, 0.5f, 0, 1e-6f, "centre");
  // One pixel step along the surface is 1 / W and 1 / H of the image.
  rc->dPdx = Vector(0.01f, 0, 0);
  rc->dPdy = Vector(0, -0.01f, 0);
  rc->rayDir = Vector(0, 0, -1);
  const Transform t = gen(screen)->getUVWTransform(*rc, valid);
  // The matrix takes a world step to a uvw step. Moving 0.01 in x is one pixel, so it must give 1
  // / 640. One pixel down is -0.01 in y, so +0.01 raises v by 1 / 480.
  expectVector(t.m * Vector(0.01f, 0, 0), 1.0f / 640, 0, 0, 1e-7f, "x step");
  expectVector(t.m * Vector(0, 0.01f, 0), 0, 1.0f / 480, 0, 1e-7f, "y step (image y runs down)");
  expectVector(t.offs, 0.5f, 0.5f, 0, 1e-6f, "offset");
  expectVector(gen(screen)->getUVWFilterSize(*rc, valid), 1.0f / 640, 1.0f / 480, 0, 1e-7f, "footprint");
  // Dependent frame vectors: a zero matrix and no footprint.
  rc->dPdy = Vector(0.02f, 0, 0);
  expectVector(gen(screen)->getUVWFilterSize(*rc, valid), 0, 0, 0, 0, "degenerate");
  EXPECT_EQ(gen(screen)->getUVWTransform(*rc, valid).m, Matrix::zero());
  // An unknown type: (0, 1, 0) through the final transform, no footprint,
  // the identity transform.
  rc->rayDir = Vector(0.3f, 0.2f, 0.1f);
  // A differential that is not zero, so the zero footprint below comes from the unknown mapping
  // and not from missing input. The identity transform also leaves out the uvw_transform that did
  // apply to the point.
  rc->rayDiffs.dDdx = Vector(0.01f, 0, 0);
  expectVector(gen(unknown)->getUVW(*rc, valid), 0.5f, 1, 0, 0, "unknown");
  expectVector(gen(unknown)->getUVWFilterSize(*rc, valid), 0, 0, 0, 0, "unknown footprint");
  EXPECT_EQ(gen(unknown)->getUVWTransform(*rc, valid), Transform());
  rc->releaseContext();
  r.end();
}

TEST_F(EnvironmentGen, DirectionFootprintSpansTheDifferentials) {
  LumoPluginInterface *g = make("spherical");
  g->frameBegin(nullptr);
  LumoContext rc;
  rc.rayDir = Vector(0, 1, 0);
  rc.rayDiffs.dDdx = Vector(0.01f, 0, 0);
  rc.rayDiffs.dDdy = Vector(0, 0, 0.02f);
  uint8_t valid = 0;
  const Vector f = gen(g)->getUVWFilterSize(rc, valid);
  // u changes by 2 * 0.01 / (2 pi), v by 2 * 0.02 / pi (small angles).
  EXPECT_NEAR(f.x, 0.02f / (2 * kPi), 1e-5f);
  EXPECT_NEAR(f.y, 0.04f / kPi, 1e-5f);
  EXPECT_EQ(f.z, 0.0f);
  EXPECT_EQ(valid, 1);
  EXPECT_EQ(gen(g)->getUVWTransform(rc, valid), Transform());
}

}  // namespace
