// The texture family: factory, the stored layout of every kind, round trips,
// old stored forms, required nested objects, comparison, clone and copy,
// damaged data and the walk of bitmap files.
#include "core/texture.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/textureprocedural.h"
#include "texturetest_support.h"

using namespace TavLumoCore;
using namespace texturetest;
using LmUtils::AColor;
using LmUtils::Color;

namespace {

// ---- Fixtures ----

std::shared_ptr<BaseUVW> channelGen(int channel) {
  auto g = std::make_shared<GenChannelUVW>();
  // The channel varies per fixture, so a generator read into the wrong texture does not compare
  // equal.
  g->mapChannel = channel;
  g->wrapU = 2;
  g->texComponents.rotation[2] = 12;
  // Called after the rotation is set, so that the update works from the new value.
  g->updateComponents();
  return g;
}

std::shared_ptr<BaseUVW> planarGen(float offset) {
  auto g = std::make_shared<GenPlanarWorldUVW>();
  g->components.offset[0] = offset;
  g->updateComponents();
  return g;
}

// Only red varies. Two colours made with the same red are equal, which the tests use to check a
// nested texture after a read without keeping the original.
std::shared_ptr<BaseTexture> colour(float r) { return std::make_shared<AColorTexture>(AColor(r, 0.25f, 0.5f, 0.75f)); }

// The settings are chosen away from the defaults: gamma 2.2 against 1.0, and tiling off where a
// texture made from a file name has it on. Two calls with the same path give equal textures that
// share no object.
std::shared_ptr<BitmapTexture> bitmapTexture(const std::wstring &path) {
  auto t = std::make_shared<BitmapTexture>();
  t->uvwGen = channelGen(2);
  t->bitmap = std::make_shared<BitmapBuffer>();
  t->bitmap->filePath = path;
  t->bitmap->filterType = BitmapBuffer::SummedArea;
  t->bitmap->blur = 0.3f;
  t->bitmap->gamma = 2.2f;
  t->tile = false;
  return t;
}

std::shared_ptr<NoiseTexture> noise() {
  auto t = std::make_shared<NoiseTexture>();
  t->uvwGen = planarGen(1);
  // One present and one empty input let this fixture cover both forms of an optional texture.
  t->color1Tex = colour(0.1f);  // colour 2 texture left empty
  t->color1 = Color(0.1f, 0.2f, 0.3f);
  t->color2 = Color(0.4f, 0.5f, 0.6f);
  t->persistence = 1.5f;
  t->amplitudeRatio = 0.75f;
  t->frequencyRatio = 3.0f;
  t->frequency1 = 2.5f;
  t->amplitude1 = 0.5f;
  t->size = 4.0f;
  t->mixRatio = 0.25f;
  t->bias = -0.5f;
  t->color1TexMult = 0.8f;
  t->color2TexMult = 0.9f;
  t->octaves = 6;
  t->noiseType = 2;
  t->inflection = 1;
  return t;
}

std::shared_ptr<CheckerTexture> checker() {
  auto t = std::make_shared<CheckerTexture>();
  t->uvwGen = channelGen(3);
  // The two inputs are of different kinds, so swapping them changes the stored bytes.
  t->whiteColorTex = bitmapTexture(L"white.png");
  t->blackColorTex = colour(0.2f);
  t->valueA = 0.5f;
  t->valueB = 0.25f;
  t->flagA = false;
  t->flagB = true;
  return t;
}

// All four inputs are filled, each with different content, and one of them is a noise texture with
// inputs of its own. The multipliers differ too, so no two fields can trade places unnoticed.
std::shared_ptr<FresnelTexture> fresnel() {
  auto t = std::make_shared<FresnelTexture>();
  t->blackColorTex = bitmapTexture(L"black.png");
  t->whiteColorTex = colour(0.9f);
  t->fresnelIorTex = noise();
  t->refractIorTex = colour(0.3f);
  t->whiteColor = Color(0.9f, 0.8f, 0.7f);
  t->blackColor = Color(0.1f, 0.0f, 0.2f);
  t->fresnelIor = 1.8f;
  t->refractIor = 2.4f;
  t->blackColorTexMult = 0.1f;
  t->whiteColorTexMult = 0.2f;
  t->fresnelIorTexMult = 0.3f;
  t->refractIorTexMult = 0.4f;
  return t;
}

std::shared_ptr<GridTexture> grid() {
  auto t = std::make_shared<GridTexture>();
  t->uvwGen = planarGen(2);
  t->lineColorTex = colour(0.6f);
  t->fillColorTex = bitmapTexture(L"fill.png");
  t->valueA = 2;
  t->valueB = 3;
  t->uWidth = 0.2f;
  t->vWidth = 0.3f;
  return t;
}

std::shared_ptr<ClothTexture> cloth() {
  auto t = std::make_shared<ClothTexture>();
  t->uvwGen = channelGen(4);
  t->gapColor = AColor(0.1f, 0.2f, 0.3f, 0.4f);
  t->uColor = AColor(0.5f, 0.6f, 0.7f, 0.8f);
  t->vColor = AColor(0.9f, 1.0f, 1.1f, 1.2f);
  t->uWidth = 0.05f;
  t->vWidth = 0.15f;
  t->flag = false;
  return t;
}

// Either texture may be null. Arguments are moved in, so a tree passed by the caller is shared and
// not cloned.
std::shared_ptr<BlendTexture> blend(std::shared_ptr<BaseTexture> a, std::shared_ptr<BaseTexture> b) {
  auto t = std::make_shared<BlendTexture>();
  t->textureA = std::move(a);
  t->textureB = std::move(b);
  // A value is set only beside a texture. Layout 2.0 does not store the value of an absent one, so
  // a changed value there would be lost and the round trip would not compare equal.
  if (t->textureA) t->textureAValue = 0.25f;
  if (t->textureB) t->textureBValue = 0.75f;
  t->blendAmount = 0.6f;
  return t;
}

// ---- The stored layouts, written here field by field as the format gives
// them; nested payloads come from the nested objects themselves. ----

template <class T>
void required(QuickArchive &ar, const std::shared_ptr<T> &p) {
  // The kind comes first so that the reader can make the right object before that object reads its
  // own payload. There is no presence byte, so the pointer must not be null.
  ar.writeInt(int32_t(p->getKind()));
  p->Serialize(ar);
}
template <class T>
void optional(QuickArchive &ar, const std::shared_ptr<T> &p) {
  // An absent object is one zero byte. A present one is a 1 followed by the same kind and payload
  // that a required object has.
  ar.writeByte(p ? 1 : 0);
  if (p) required(ar, p);
}

// One row for each fixture, which need not be one for each kind: blend has three. Every test that
// loops over the table covers a new row without further changes.
struct KindCase {
  const char *name;
  int kind;
  // Builds a new tree on each call, so a test may change or read into one fixture while comparing
  // it with another.
  std::function<std::shared_ptr<BaseTexture>()> make;
  // Left null for the blends, whose bytes depend on which textures are present; the layout test
  // then calls blendLayout.
  std::function<void(const BaseTexture &, QuickArchive &)> layout;
};

// Holds no sky: the tests that loop over the table expect a clone to equal its source and a
// refused read to equal a fresh object, while skies carry ids of their own.
const KindCase kKinds[] = {
    {"bitmap", TextureKind::Bitmap, [] { return bitmapTexture(L"C:\\Maps\\Holz \u00e9.png"); },
     [](const BaseTexture &base, QuickArchive &ar) {
       const auto &t = dynamic_cast<const BitmapTexture &>(base);
       ar.writeInt(0x00010000u);
       // Both kind numbers come before both payloads, so the bitmap texture cannot use the helper
       // for required objects, which writes each kind directly before its payload.
       ar.writeInt(int32_t(t.uvwGen->getKind()));
       // The kind of the bitmap buffer. The factory test accepts 0 and refuses 1 and -1.
       ar.writeInt(int32_t(0));
       t.uvwGen->Serialize(ar);
       // The buffer's payload starts here with a version word of its own; the tile byte after the
       // path belongs to the texture again.
       ar.writeInt(0x00010000u);
       ar.writeInt(t.bitmap->filterType);
       ar.writeFloat(t.bitmap->blur);
       ar.writeFloat(t.bitmap->gamma);
       ar.writeWString(t.bitmap->filePath);
       ar.writeByte(t.tile);
     }},
    {"fresnel", TextureKind::Fresnel, [] { return fresnel(); },
     [](const BaseTexture &base, QuickArchive &ar) {
       const auto &t = dynamic_cast<const FresnelTexture &>(base);
       ar.writeInt(0x00020000u);
       ar.writeVector(t.whiteColor);
       ar.writeVector(t.blackColor);
       // The order matters for old data: 1.0 stopped after the first two of these floats, so it is
       // a plain prefix of 2.0.
       for (float f : {t.fresnelIor, t.refractIor, t.blackColorTexMult, t.whiteColorTexMult, t.fresnelIorTexMult,
                       t.refractIorTexMult})
         ar.writeFloat(f);
       optional(ar, t.blackColorTex);
       optional(ar, t.whiteColorTex);
       optional(ar, t.fresnelIorTex);
       optional(ar, t.refractIorTex);
     }},
    {"uvw", TextureKind::UVW,
     [] {
       auto t = std::make_shared<UVWTexture>();
       // The one fixture with an environment generator; the others use channel or planar ones.
       auto env = std::make_shared<GenEnvironmentUVW>();
       env->mappingType = 0;
       env->components.rotation[1] = 33;
       t->uvwGen = env;
       return t;
     },
     [](const BaseTexture &base, QuickArchive &ar) {
       const auto &t = dynamic_cast<const UVWTexture &>(base);
       ar.writeInt(0x00010000u);
       required(ar, t.uvwGen);
     }},
    {"noise", TextureKind::Noise, [] { return noise(); },
     [](const BaseTexture &base, QuickArchive &ar) {
       const auto &t = dynamic_cast<const NoiseTexture &>(base);
       ar.writeInt(0x00010000u);
       required(ar, t.uvwGen);
       // Noise stores its textures before its colours, the reverse of Fresnel. Its layout ends
       // with ten floats and three integers, which the test of a single present colour texture
       // writes out by hand.
       optional(ar, t.color1Tex);
       optional(ar, t.color2Tex);
       ar.writeVector(t.color1);
       ar.writeVector(t.color2);
       for (float f : {t.persistence, t.amplitudeRatio, t.frequencyRatio, t.frequency1, t.amplitude1, t.size,
                       t.mixRatio, t.bias, t.color1TexMult, t.color2TexMult})
         ar.writeFloat(f);
       ar.writeInt(t.octaves);
       ar.writeInt(t.noiseType);
       ar.writeInt(t.inflection);
     }},
    {"checker", TextureKind::Checker, [] { return checker(); },
     [](const BaseTexture &base, QuickArchive &ar) {
       const auto &t = dynamic_cast<const CheckerTexture &>(base);
       ar.writeInt(0x00020000u);
       required(ar, t.uvwGen);
       required(ar, t.whiteColorTex);
       required(ar, t.blackColorTex);
       ar.writeByte(t.flagA);
       ar.writeByte(t.flagB);
       // The two values were added at the end, so a 1.0 checker is a 2.0 checker without its last
       // eight bytes.
       ar.writeFloat(t.valueA);
       ar.writeFloat(t.valueB);
     }},
    {"acolor", TextureKind::AColor, [] { return colour(0.125f); },
     [](const BaseTexture &base, QuickArchive &ar) {
       const auto &t = dynamic_cast<const AColorTexture &>(base);
       ar.writeInt(0x00010000u);
       ar.writeAColor(t.color);
     }},
    {"grid", TextureKind::Grid, [] { return grid(); },
     [](const BaseTexture &base, QuickArchive &ar) {
       const auto &t = dynamic_cast<const GridTexture &>(base);
       ar.writeInt(0x00020000u);
       required(ar, t.uvwGen);
       required(ar, t.lineColorTex);
       required(ar, t.fillColorTex);
       // Here the values that 1.0 lacks come before the widths, not at the end, so the reader must
       // choose by version: taking a 1.0 payload as 2.0 would put the widths into the values.
       for (float f : {t.valueA, t.valueB, t.uWidth, t.vWidth}) ar.writeFloat(f);
     }},
    {"cloth", TextureKind::Cloth, [] { return cloth(); },
     [](const BaseTexture &base, QuickArchive &ar) {
       const auto &t = dynamic_cast<const ClothTexture &>(base);
       ar.writeInt(0x00020000u);
       required(ar, t.uvwGen);
       ar.writeAColor(t.gapColor);
       ar.writeAColor(t.uColor);
       ar.writeAColor(t.vColor);
       ar.writeFloat(t.uWidth);
       ar.writeFloat(t.vWidth);
       // The flag is what 2.0 adds to 1.0, again at the end.
       ar.writeByte(t.flag);
     }},
    {"bulge", TextureKind::Bulge,
     [] {
       auto t = std::make_shared<BulgeTexture>();
       t->uvwGen = channelGen(5);
       t->uWidth = 0.2f;
       t->vWidth = 0.4f;
       return t;
     },
     [](const BaseTexture &base, QuickArchive &ar) {
       const auto &t = dynamic_cast<const BulgeTexture &>(base);
       ar.writeInt(0x00010000u);
       required(ar, t.uvwGen);
       ar.writeFloat(t.uWidth);
       ar.writeFloat(t.vWidth);
     }},
    {"invert", TextureKind::Invert,
     [] {
       auto t = std::make_shared<InvertTexture>();
       // The deepest fixture: invert holds a blend, which holds a checker, which holds a bitmap
       // texture with its generator and buffer.
       t->texture = blend(checker(), colour(0.4f));
       t->invertAlpha = true;
       return t;
     },
     [](const BaseTexture &base, QuickArchive &ar) {
       const auto &t = dynamic_cast<const InvertTexture &>(base);
       ar.writeInt(0x00010000u);
       required(ar, t.texture);
       ar.writeByte(t.invertAlpha);
     }},
    {"blend", TextureKind::Blend, [] { return blend(grid(), cloth()); }, nullptr},
    {"blend without A", TextureKind::Blend, [] { return blend(nullptr, colour(0.7f)); }, nullptr},
    {"blend without textures", TextureKind::Blend, [] { return blend(nullptr, nullptr); }, nullptr},
    {"ramp", TextureKind::Ramp,
     [] {
       auto t = std::make_shared<RampTexture>();
       t->uvwGen = planarGen(3);
       t->colorsTex = colour(0.8f);
       t->position = 0.7f;
       t->uWave = 0.1f;
       t->vWave = 0.2f;
       t->type = 3;
       t->interpolation = 0;
       return t;
     },
     [](const BaseTexture &base, QuickArchive &ar) {
       const auto &t = dynamic_cast<const RampTexture &>(base);
       ar.writeInt(0x00010000u);
       required(ar, t.uvwGen);
       required(ar, t.colorsTex);
       for (float f : {t.position, t.uWave, t.vWave}) ar.writeFloat(f);
       ar.writeInt(t.type);
       ar.writeInt(t.interpolation);
     }},
};

// Each texture is followed by its value only when it is present. A blend with no textures
// therefore takes 10 bytes: version 4, two absent bytes and the amount 4.
void blendLayout(const BlendTexture &t, QuickArchive &ar) {
  ar.writeInt(0x00020000u);
  optional(ar, t.textureA);
  if (t.textureA) ar.writeFloat(t.textureAValue);
  optional(ar, t.textureB);
  if (t.textureB) ar.writeFloat(t.textureBValue);
  ar.writeFloat(t.blendAmount);
}

// Every object nested anywhere in a texture tree.
void collectNested(const std::shared_ptr<BaseTexture> &t, std::vector<const void *> &out);

// Records the texture and then walks into it through collectNested, which calls back here for each
// input; that mutual recursion is why the latter is declared first.
void addTexture(const std::shared_ptr<BaseTexture> &t, std::vector<const void *> &out) {
  if (!t) return;
  out.push_back(t.get());
  collectNested(t, out);
}
template <class P>
void addLeaf(const P &p, std::vector<const void *> &out) {
  // For generators and bitmap buffers, which the walk treats as having nothing nested inside.
  if (p) out.push_back(p.get());
}

// The starting texture itself is not listed, and an object reached twice is listed twice. Plain
// addresses let generators, buffers and textures share one list. A kind with no branch here adds
// nothing, so the clone test would not notice sharing in a new kind until its inputs are added.
void collectNested(const std::shared_ptr<BaseTexture> &t, std::vector<const void *> &out) {
  if (auto b = std::dynamic_pointer_cast<BitmapTexture>(t)) {
    addLeaf(b->uvwGen, out);
    addLeaf(b->bitmap, out);
  } else if (auto f = std::dynamic_pointer_cast<FresnelTexture>(t)) {
    for (auto *p : {&f->blackColorTex, &f->whiteColorTex, &f->fresnelIorTex, &f->refractIorTex}) addTexture(*p, out);
  } else if (auto u = std::dynamic_pointer_cast<UVWTexture>(t)) {
    addLeaf(u->uvwGen, out);
  } else if (auto n = std::dynamic_pointer_cast<NoiseTexture>(t)) {
    addLeaf(n->uvwGen, out);
    addTexture(n->color1Tex, out);
    addTexture(n->color2Tex, out);
  } else if (auto c = std::dynamic_pointer_cast<CheckerTexture>(t)) {
    addLeaf(c->uvwGen, out);
    addTexture(c->whiteColorTex, out);
    addTexture(c->blackColorTex, out);
  } else if (auto g = std::dynamic_pointer_cast<GridTexture>(t)) {
    addLeaf(g->uvwGen, out);
    addTexture(g->lineColorTex, out);
    addTexture(g->fillColorTex, out);
  } else if (auto cl = std::dynamic_pointer_cast<ClothTexture>(t)) {
    addLeaf(cl->uvwGen, out);
  } else if (auto bu = std::dynamic_pointer_cast<BulgeTexture>(t)) {
    addLeaf(bu->uvwGen, out);
  } else if (auto i = std::dynamic_pointer_cast<InvertTexture>(t)) {
    addTexture(i->texture, out);
  } else if (auto bl = std::dynamic_pointer_cast<BlendTexture>(t)) {
    addTexture(bl->textureA, out);
    addTexture(bl->textureB, out);
  } else if (auto r = std::dynamic_pointer_cast<RampTexture>(t)) {
    addLeaf(r->uvwGen, out);
    addTexture(r->colorsTex, out);
  }
}

// A payload whose version word is replaced.
Bytes withVersion(Bytes payload, uint32_t version) {
  // Replaces the first four bytes, low byte first: 0x00010001 becomes 1, 0, 1, 0. The payload must
  // hold at least those four bytes.
  for (int i = 0; i < 4; ++i) payload[size_t(i)] = uint8_t(version >> (8 * i));
  return payload;
}

}  // namespace

TEST(Texture, FactoryMakesEveryKindWithItsDefaults) {
  // The kinds below Sky are tried one by one, so their numbers must run from 0 without gaps.
  for (int kind = 0; kind < TextureKind::Sky; ++kind) {
    auto t = createTexture(kind);
    ASSERT_TRUE(t) << kind;
    EXPECT_EQ(t->getKind(), kind);
  }
  for (int kind : {TextureKind::Count, TextureKind::None, 1000}) EXPECT_FALSE(createTexture(kind)) << kind;

  auto colourTex = std::dynamic_pointer_cast<AColorTexture>(createTexture(TextureKind::AColor));
  ASSERT_TRUE(colourTex);
  EXPECT_EQ(colourTex->color, AColor(1, 1, 1, 1));
  // Compared as bit patterns, which fixes the exact float that goes into a stored file.
  EXPECT_EQ(bitsOf(FresnelTexture().blackColor.r), 0x3E828283u);
  EXPECT_EQ(bitsOf(FresnelTexture().fresnelIor), 0x3FC66666u);

  EXPECT_TRUE(createBitmapBuffer(0));
  EXPECT_FALSE(createBitmapBuffer(1));
  EXPECT_FALSE(createBitmapBuffer(-1));
}

TEST(Texture, DefaultGoldenBytes) {
  // Written as literal bytes, not through the archive, so an error in how the archive stores
  // numbers cannot cancel itself out. After the version word come four floats of 1.0.
  EXPECT_EQ(payloadOf(AColorTexture()), Bytes({0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00,
                                               0x80, 0x3F, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x80, 0x3F}));
  // In order: version, filter type, blur, gamma, and the last four bytes for the path.
  EXPECT_EQ(payloadOf(BitmapBuffer()), Bytes({0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x9A, 0x99,
                                              0x19, 0x3E, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x00}));
}

TEST(Texture, EveryKindHasItsStoredLayout) {
  for (const KindCase &k : kKinds) {
    auto t = k.make();
    QuickArchive expected(1);
    // The expected bytes call Serialize on nested objects, so this test checks a texture's own
    // fields and framing. A mistake inside a nested kind shows up in the row for that kind.
    if (k.layout)
      k.layout(*t, expected);
    else
      blendLayout(dynamic_cast<const BlendTexture &>(*t), expected);
    bool ok = false;
    EXPECT_EQ(payloadOf(*t, &ok), written(expected)) << k.name;
    EXPECT_TRUE(ok) << k.name;
  }
}

TEST(Texture, EveryKindRoundTrips) {
  for (const KindCase &k : kKinds) {
    SCOPED_TRACE(k.name);
    auto source = k.make();
    // Without this a read that did nothing would pass for a fixture equal to a fresh texture.
    EXPECT_FALSE(source->isEqual(createTexture(k.kind))) << "the fixture differs from the defaults";
    QuickArchive ar(1);
    ASSERT_TRUE(source->Serialize(ar));
    auto back = createTexture(k.kind);
    ASSERT_TRUE(back->Deserialize(ar));
    // Everything written was read, so a trailing field that the reader forgot is caught even where
    // its value equals the default.
    EXPECT_EQ(ar.readPosition(), ar.writePosition());
    EXPECT_TRUE(back->isEqual(source));
    // Checked in both directions, because each side runs the comparison from its own fields.
    EXPECT_TRUE(source->isEqual(back));
    EXPECT_EQ(payloadOf(*back), payloadOf(*source));

    // Read again into the object just read (a used object) and into one of
    // another fixture of the same kind: the result is the same.
    QuickArchive again(1);
    ASSERT_TRUE(source->Serialize(again));
    ASSERT_TRUE(back->Deserialize(again));
    EXPECT_TRUE(back->isEqual(source));
  }
}

TEST(Texture, CloneSharesNothingAndCopySharesEverything) {
  for (const KindCase &k : kKinds) {
    SCOPED_TRACE(k.name);
    auto source = k.make();
    auto copy = source->clone();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), source.get());
    EXPECT_TRUE(copy->isEqual(source));
    EXPECT_EQ(payloadOf(*copy), payloadOf(*source));
    std::vector<const void *> mine, theirs;
    collectNested(source, mine);
    collectNested(copy, theirs);
    // Equal counts guard the loop below: a clone that dropped a nested object would otherwise pass
    // as sharing nothing.
    EXPECT_EQ(mine.size(), theirs.size());
    const std::set<const void *> sourceObjects(mine.begin(), mine.end());
    for (const void *p : theirs) EXPECT_EQ(sourceObjects.count(p), 0u) << "the clone shares a nested object";
  }

  // Copy construction and assignment share the nested objects.
  auto bitmap = bitmapTexture(L"a.png");
  BitmapTexture assigned;
  assigned = *bitmap;
  // Comparing the pointers themselves tests for the same object, while isEqual further down tests
  // for equal content.
  EXPECT_EQ(assigned.uvwGen, bitmap->uvwGen);
  EXPECT_EQ(assigned.bitmap, bitmap->bitmap);
  auto cloned = std::dynamic_pointer_cast<BitmapTexture>(bitmap->clone());
  ASSERT_TRUE(cloned);
  EXPECT_NE(cloned->uvwGen, bitmap->uvwGen);
  EXPECT_NE(cloned->bitmap, bitmap->bitmap);
  EXPECT_TRUE(cloned->uvwGen->isEqual(bitmap->uvwGen));
  EXPECT_TRUE(cloned->bitmap->isEqual(bitmap->bitmap));
  auto original = checker();
  CheckerTexture shared(*original);
  EXPECT_EQ(shared.whiteColorTex, original->whiteColorTex);
}

TEST(Texture, ComparisonFollowsThePresenceRule) {
  // Bitmap textures that both lack a generator and hold equal bitmaps.
  auto a = bitmapTexture(L"x.png"), b = bitmapTexture(L"X.PNG");
  // Both generators missing counts as equal, while one missing does not. The paths differ just in
  // case, which must not matter either.
  a->uvwGen.reset();
  b->uvwGen.reset();
  EXPECT_TRUE(a->isEqual(b));
  b->uvwGen = channelGen(1);
  EXPECT_FALSE(a->isEqual(b)) << "only the other holds a generator";
  EXPECT_FALSE(b->isEqual(a)) << "only this one holds a generator";

  // Equal until one optional input is removed; checked from both sides, so neither may look only
  // at its own pointer.
  auto f1 = fresnel(), f2 = fresnel();
  f1->refractIorTex.reset();
  EXPECT_FALSE(f1->isEqual(f2));
  EXPECT_FALSE(f2->isEqual(f1));

  auto narrow = std::make_shared<BulgeTexture>(), wide = std::make_shared<BulgeTexture>();
  narrow->uvwGen = planarGen(0);
  wide->uvwGen = planarGen(0);
  wide->uWidth = 0.2f;
  EXPECT_FALSE(narrow->isEqual(wide));

  // Values kept only for storage count as well.
  auto blendA = blend(colour(0.1f), colour(0.2f)), blendB = blend(colour(0.1f), colour(0.2f));
  EXPECT_TRUE(blendA->isEqual(blendB));
  // The texture is the same and just its value moves from 0.75 to 0.5, so equality has to look
  // beyond the nested objects.
  blendB->textureBValue = 0.5f;
  EXPECT_FALSE(blendA->isEqual(blendB));
  auto tiled = bitmapTexture(L"t.png");
  auto untiled = bitmapTexture(L"t.png");
  tiled->tile = true;
  EXPECT_FALSE(tiled->isEqual(untiled));

  // Comparing with no texture at all, or with another kind, gives false and does not fail in the
  // cast.
  EXPECT_FALSE(colour(1)->isEqual(nullptr));
  EXPECT_FALSE(createTexture(TextureKind::Grid)->isEqual(createTexture(TextureKind::Bulge)));
}

TEST(Texture, WritingWithoutRequiredNestedObjectsFails) {
  // A failed write leaves one of these two traces. Some kinds check their inputs before writing
  // anything; others have put out the version word by then.
  const Bytes nothing, versionOnly = {0x00, 0x00, 0x01, 0x00};
  struct Case {
    const char *what;
    std::shared_ptr<BaseTexture> texture;
    Bytes written;
  };
  auto halfBitmap = bitmapTexture(L"a.png");
  halfBitmap->bitmap.reset();
  auto checkerWithoutBlack = checker();
  // Removed from a checker that was complete, since a fresh one already has its inputs.
  checkerWithoutBlack->blackColorTex.reset();
  auto rampWithoutColours = std::make_shared<RampTexture>();
  rampWithoutColours->uvwGen = planarGen(0);
  // In the last case the blend has written its version, the presence byte and kind 6 before the
  // grid refuses. Neither the value of texture A nor anything after it may follow.
  const Case cases[] = {
      {"fresh bitmap", createTexture(TextureKind::Bitmap), nothing},
      {"bitmap without buffer", halfBitmap, nothing},
      {"invert without texture", createTexture(TextureKind::Invert), nothing},
      {"uvw without generator", createTexture(TextureKind::UVW), versionOnly},
      {"noise without generator", createTexture(TextureKind::Noise), nothing},
      {"cloth without generator", createTexture(TextureKind::Cloth), nothing},
      {"fresh grid", createTexture(TextureKind::Grid), nothing},
      {"checker without black", checkerWithoutBlack, nothing},
      {"bulge without generator", createTexture(TextureKind::Bulge), versionOnly},
      {"ramp without colours", rampWithoutColours, versionOnly},
      {"blend over a fresh grid",
       blend(createTexture(TextureKind::Grid), colour(1)),
       {0x00, 0x00, 0x02, 0x00, 0x01, 0x06, 0x00, 0x00, 0x00}},
  };
  for (const Case &c : cases) {
    // Starts as true, so the helper must report the failure and not just leave the flag alone.
    bool ok = true;
    EXPECT_EQ(payloadOf(*c.texture, &ok), c.written) << c.what;
    EXPECT_FALSE(ok) << c.what;
  }
  bool ok = false;
  payloadOf(*createTexture(TextureKind::Checker), &ok);
  EXPECT_TRUE(ok) << "a fresh checker has its nested objects";
}

TEST(Texture, OlderStoredForms) {
  // Blend 1.0: the texture values are not stored and return to 1.0.
  {
    QuickArchive ar(1);
    writeVersion(ar, 1);
    optional(ar, colour(0.3f));
    // The type is given because it cannot be deduced from a null pointer.
    optional<BaseTexture>(ar, nullptr);
    ar.writeFloat(0.2f);
    // Each block reads into an object that was in use, so a field missing from the old form has to
    // be set back and cannot simply be left alone.
    auto used = blend(colour(0), colour(0));  // values 0.25 and 0.75
    ASSERT_TRUE(used->Deserialize(ar));
    EXPECT_EQ(ar.readPosition(), ar.writePosition());
    EXPECT_TRUE(used->textureA && used->textureA->isEqual(colour(0.3f)));
    EXPECT_FALSE(used->textureB);
    // Reset for the present texture as well as for the absent one: 0.25 and 0.75 both become 1.0.
    EXPECT_EQ(used->textureAValue, 1.0f);
    EXPECT_EQ(used->textureBValue, 1.0f);
    EXPECT_EQ(used->blendAmount, 0.2f);
  }
  // Checker 1.0: values A and B return to 1.0.
  {
    auto stored = checker();
    QuickArchive ar(1);
    writeVersion(ar, 1);
    required(ar, stored->uvwGen);
    required(ar, stored->whiteColorTex);
    required(ar, stored->blackColorTex);
    // The 1.0 form ends after these two flags.
    ar.writeByte(0);
    ar.writeByte(1);
    auto used = checker();
    ASSERT_TRUE(used->Deserialize(ar));
    EXPECT_EQ(ar.readPosition(), ar.writePosition());
    EXPECT_EQ(used->valueA, 1.0f);
    EXPECT_EQ(used->valueB, 1.0f);
    EXPECT_FALSE(used->flagA);
    EXPECT_TRUE(used->flagB);
    EXPECT_TRUE(used->whiteColorTex->isEqual(stored->whiteColorTex));
  }
  // Grid 1.0: values A and B return to 1.0.
  {
    auto stored = grid();
    QuickArchive ar(1);
    writeVersion(ar, 1);
    required(ar, stored->uvwGen);
    required(ar, stored->lineColorTex);
    required(ar, stored->fillColorTex);
    // The widths come straight after the textures. They differ from the 0.2 and 0.3 of the grid
    // being read into, so the checks below cannot pass on old values.
    ar.writeFloat(0.35f);
    ar.writeFloat(0.45f);
    auto used = grid();
    ASSERT_TRUE(used->Deserialize(ar));
    EXPECT_EQ(ar.readPosition(), ar.writePosition());
    EXPECT_EQ(used->valueA, 1.0f);
    EXPECT_EQ(used->valueB, 1.0f);
    EXPECT_EQ(used->uWidth, 0.35f);
    EXPECT_EQ(used->vWidth, 0.45f);
  }
  // Cloth 1.0: the flag returns to true.
  {
    auto stored = cloth();
    QuickArchive ar(1);
    writeVersion(ar, 1);
    required(ar, stored->uvwGen);
    ar.writeAColor(stored->gapColor);
    ar.writeAColor(stored->uColor);
    ar.writeAColor(stored->vColor);
    ar.writeFloat(stored->uWidth);
    ar.writeFloat(stored->vWidth);
    auto used = cloth();  // flag false
    ASSERT_TRUE(used->Deserialize(ar));
    EXPECT_EQ(ar.readPosition(), ar.writePosition());
    EXPECT_TRUE(used->flag);
    EXPECT_EQ(used->vColor, stored->vColor);
  }
  // Fresnel 1.0: no textures, multipliers 1.0.
  {
    QuickArchive ar(1);
    writeVersion(ar, 1);
    ar.writeVector(Color(0.9f, 0.9f, 0.9f));
    ar.writeVector(Color(0.1f, 0.1f, 0.1f));
    // These two floats end the 1.0 form; there are no presence bytes for the textures to be read
    // from.
    ar.writeFloat(1.6f);
    ar.writeFloat(1.7f);
    // Starts with all four textures and multipliers from 0.1 to 0.4, every one of which must go.
    auto used = fresnel();
    ASSERT_TRUE(used->Deserialize(ar));
    EXPECT_EQ(ar.readPosition(), ar.writePosition());
    EXPECT_FALSE(used->blackColorTex || used->whiteColorTex || used->fresnelIorTex || used->refractIorTex);
    for (float m : {used->blackColorTexMult, used->whiteColorTexMult, used->fresnelIorTexMult, used->refractIorTexMult})
      EXPECT_EQ(m, 1.0f);
    EXPECT_EQ(used->fresnelIor, 1.6f);
    EXPECT_EQ(used->refractIor, 1.7f);
    EXPECT_EQ(used->whiteColor, Color(0.9f, 0.9f, 0.9f));
  }
}

TEST(Texture, NoiseReadsOnlyThePresentColourTexture) {
  QuickArchive ar(1);
  writeVersion(ar, 1);
  required(ar, planarGen(0));
  // Colour 1 is absent and colour 2 present, the reverse of the fixture read into. A reader that
  // mixed up the two, or kept what it held, would fail the checks below.
  ar.writeByte(0);
  optional(ar, colour(0.5f));
  // Supplies valid colours for the payload; nothing is read into it.
  NoiseTexture defaults;
  ar.writeVector(defaults.color1);
  ar.writeVector(defaults.color2);
  // The counts must match the noise layout, ten floats and three integers, or the position check
  // below fails.
  for (int i = 0; i < 10; ++i) ar.writeFloat(1.0f);
  for (int i = 0; i < 3; ++i) ar.writeInt(int32_t(0));
  auto used = noise();  // holds a colour 1 texture
  ASSERT_TRUE(used->Deserialize(ar));
  EXPECT_EQ(ar.readPosition(), ar.writePosition());
  EXPECT_FALSE(used->color1Tex);
  ASSERT_TRUE(used->color2Tex);
  EXPECT_TRUE(used->color2Tex->isEqual(colour(0.5f)));
}

TEST(Texture, RefusedVersionsAndUnknownNestedKindsFail) {
  for (const KindCase &k : kKinds) {
    // The payload is complete and just the version word changes, so the version alone causes the
    // refusal: a minor version, zero, and a major beyond those in use.
    const Bytes stored = payloadOf(*k.make());
    for (uint32_t version : {0x00010001u, 0x00000000u, 0x00090000u}) {
      QuickArchive ar(1);
      for (uint8_t b : withVersion(stored, version)) ar.writeByte(b);
      auto used = k.make();
      EXPECT_FALSE(used->Deserialize(ar)) << k.name << " " << std::hex << version;
      // The target was a filled fixture, so the fields must be set back even though the version is
      // refused. A caller that ignores the result is left with a default texture and not a mix.
      EXPECT_TRUE(used->isEqual(createTexture(k.kind))) << k.name << ": a refused read leaves the defaults";
    }
  }
  // A nested texture or generator of a kind the factories do not make.
  QuickArchive badTexture(1);
  writeVersion(badTexture, 1);
  // One past the last kind that the factory tests make.
  badTexture.writeInt(int32_t(TextureKind::Sky + 1));
  EXPECT_FALSE(InvertTexture().Deserialize(badTexture));
  QuickArchive badGenerator(1);
  writeVersion(badGenerator, 1);
  badGenerator.writeInt(int32_t(2));  // no generator has kind 2
  badGenerator.writeInt(int32_t(0));
  EXPECT_FALSE(BitmapTexture().Deserialize(badGenerator));
  QuickArchive badBuffer(1);
  writeVersion(badBuffer, 1);
  // A valid generator kind comes first, so the reader gets as far as the buffer kind.
  badBuffer.writeInt(int32_t(UVWKind::Channel));
  badBuffer.writeInt(int32_t(1));  // no buffer has kind 1
  EXPECT_FALSE(BitmapTexture().Deserialize(badBuffer));
}

TEST(Texture, DamagedPayloadsFailWithoutHarm) {
  for (const KindCase &k : kKinds) {
    const Bytes stored = payloadOf(*k.make());
    // Every cut of the payload is missing something it needs.
    for (size_t keep = 0; keep < stored.size(); ++keep) {
      // Runs from an empty payload up to one that lacks just its final byte. Placing it at the
      // page end keeps missing bytes from being supplied by unused room in the page.
      QuickArchive ar = atPageEnd(Bytes(stored.begin(), stored.begin() + long(keep)));
      EXPECT_FALSE(createTexture(k.kind)->Deserialize(ar)) << k.name << " cut to " << keep;
    }
    // Any byte turned to 0xFF reads or fails, but never crashes or allocates wildly.
    for (size_t i = 0; i < stored.size(); ++i) {
      Bytes damaged = stored;
      // One byte at a time, so each kind number, presence byte, version and path length is hit in
      // turn. The result is ignored on purpose: a changed colour still reads, while a changed
      // version does not.
      damaged[i] = 0xFF;
      QuickArchive ar(damaged.data(), int64_t(damaged.size()));
      createTexture(k.kind)->Deserialize(ar);
    }
  }
}

TEST(Texture, NestingDeeperThanTheLimitFails) {
  // A chain of blends, each holding the next as texture A, ending in a colour.
  auto chain = [](int blends) {
    QuickArchive ar(1);
    for (int i = 0; i < blends; ++i) {
      writeVersion(ar, 1);
      ar.writeByte(1);
      ar.writeInt(int32_t(TextureKind::Blend));
    }
    writeVersion(ar, 1);
    ar.writeByte(0);
    ar.writeByte(0);
    ar.writeFloat(0.5f);
    for (int i = 0; i < blends; ++i) {
      // Closes one outer blend: texture B absent, then the amount.
      ar.writeByte(0);
      ar.writeFloat(0.5f);
    }
    return ar;
  };
  // The outer blend is read directly; each inner one is one level deeper.
  QuickArchive atLimit = chain(kMaxNestedDepth);
  BlendTexture outer;
  EXPECT_TRUE(outer.Deserialize(atLimit));
  QuickArchive pastLimit = chain(kMaxNestedDepth + 1);
  // One level more than the chain above, and otherwise well formed, so the depth alone makes it
  // fail.
  EXPECT_FALSE(BlendTexture().Deserialize(pastLimit));
  // Deep enough that a reader recursing without a limit could run out of stack. The limit has to
  // stop the descent on the way down, not after it.
  QuickArchive hostile = chain(200000);
  EXPECT_FALSE(BlendTexture().Deserialize(hostile));
  // The failed reads left no level counted.
  QuickArchive again = chain(kMaxNestedDepth);
  // If a failed read did not count its levels back down, this chain at the limit would be refused,
  // although the same one passed before.
  EXPECT_TRUE(BlendTexture().Deserialize(again));
}

TEST(BitmapBufferTest, ComparisonAndOrderIgnoreTheCaseOfThePath) {
  BitmapBuffer a, b;
  a.filePath = L"C:\\Maps\\Stone.PNG";
  b.filePath = L"c:\\maps\\stone.png";
  EXPECT_TRUE(a == b);
  // Equal buffers must be ordered neither way, or a sorted container keyed on them would hold
  // both.
  EXPECT_FALSE(a < b);
  EXPECT_FALSE(b < a);
  EXPECT_TRUE(a.isEqual(std::make_shared<BitmapBuffer>(b)));

  struct Case {
    const wchar_t *pathA;
    int filterA;
    float blurA, gammaA;
    const wchar_t *pathB;
    int filterB;
    float blurB, gammaB;
    bool less;
  };
  // In most rows the later fields point the other way, so a wrong order of comparison gives the
  // wrong answer. In the third, for example, blur and gamma are 9 against 0, yet filter type 0
  // comes before 1.
  const Case cases[] = {
      {L"a.png", 2, 1, 1, L"B.png", 0, 0, 0, true},  // the path decides first
      {L"b.png", 0, 0, 0, L"A.png", 2, 1, 1, false},
      {L"a.png", 0, 9, 9, L"A.PNG", 1, 0, 0, true},        // then the filter type
      {L"a.png", 1, 0.1f, 9, L"a.png", 1, 0.2f, 0, true},  // then the blur
      {L"a.png", 1, 0.3f, 0, L"a.png", 1, 0.2f, 9, false},
      {L"a.png", 1, 0.2f, 1, L"a.png", 1, 0.2f, 2, true},  // then the gamma
      {L"a.png", 1, 0.2f, 2, L"a.png", 1, 0.2f, 2, false},
  };
  for (const Case &c : cases) {
    BitmapBuffer x, y;
    x.filePath = c.pathA;
    x.filterType = c.filterA;
    x.blur = c.blurA;
    x.gamma = c.gammaA;
    y.filePath = c.pathB;
    y.filterType = c.filterB;
    y.blur = c.blurB;
    y.gamma = c.gammaB;
    EXPECT_EQ(x < y, c.less) << std::wstring(c.pathA).size() << c.filterA << c.blurA << c.gammaA;
  }
  // Same path, filter type and gamma; a different blur is enough to make the buffers unequal.
  BitmapBuffer blurred = a;
  blurred.blur = 0.5f;
  EXPECT_FALSE(a == blurred);
}

TEST(Texture, BitmapTextureFromAFileName) {
  // An empty name gives no texture at all, not one with an empty path.
  EXPECT_FALSE(createBitmapTextureFromFile(L""));
  auto t = std::dynamic_pointer_cast<BitmapTexture>(createBitmapTextureFromFile(L"maps/rost.jpg"));
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->uvwGen);
  EXPECT_EQ(t->uvwGen->getKind(), UVWKind::Channel);
  EXPECT_TRUE(t->uvwGen->isEqual(createUVWGenerator(UVWKind::Channel)));
  ASSERT_TRUE(t->bitmap);
  EXPECT_EQ(t->bitmap->filePath, L"maps/rost.jpg");
  EXPECT_EQ(t->bitmap->filterType, 1);
  EXPECT_TRUE(t->tile);
  bool ok = false;
  // Unlike a fresh bitmap texture from the factory, this one has both its generator and its
  // buffer, so it can be stored at once.
  payloadOf(*t, &ok);
  EXPECT_TRUE(ok);
}

TEST(Texture, FilesOfATextureTree) {
  auto four = fresnel();
  four->blackColorTex = bitmapTexture(L"1.png");
  four->whiteColorTex = bitmapTexture(L"2.png");
  four->fresnelIorTex = bitmapTexture(L"3.png");
  four->refractIorTex = bitmapTexture(L"4.png");
  std::vector<std::wstring> files;
  // This checks the count alone; the order of the files is covered by the larger tree below.
  EXPECT_EQ(collectTextureFiles(four, files), 4);

  // Every kind that walks its inputs, and duplicates kept.
  auto n = noise();
  n->color1Tex = bitmapTexture(L"n1.png");
  n->color2Tex = bitmapTexture(L"n2.png");
  auto c = checker();
  c->blackColorTex = bitmapTexture(L"cb.png");
  c->whiteColorTex = bitmapTexture(L"cw.png");
  auto g = grid();
  g->fillColorTex = bitmapTexture(L"gf.png");
  g->lineColorTex = bitmapTexture(L"gl.png");
  auto inv = std::make_shared<InvertTexture>();
  inv->texture = bitmapTexture(L"inv.png");
  auto r = std::make_shared<RampTexture>();
  r->colorsTex = bitmapTexture(L"ramp.png");
  // Blends inside blends join the four branches, so the walk has to pass through kinds that hold
  // no file of their own.
  auto tree = blend(blend(n, c), blend(g, blend(inv, r)));
  auto twice = blend(tree, bitmapTexture(L"n1.png"));
  // An entry already in the list must survive: the walk appends and does not clear.
  files = {L"already there"};
  // The result is the length of the whole list after the walk: 1 entry from before plus 9 found.
  EXPECT_EQ(collectTextureFiles(twice, files), 10);
  // Depth first, texture A before B. Within a checker black comes before white, and within a grid
  // fill before line, the reverse of the order in which both are stored.
  const std::vector<std::wstring> expected = {L"already there", L"n1.png", L"n2.png",  L"cb.png",   L"cw.png",
                                              L"gf.png",        L"gl.png", L"inv.png", L"ramp.png", L"n1.png"};
  EXPECT_EQ(files, expected);

  // Kinds without file inputs add nothing, nor does an empty texture or a
  // bitmap texture without buffer.
  files.clear();
  // Has a generator but no buffer, so there is no path to take. The list below also holds a null
  // texture, which the walk must accept.
  auto bare = bitmapTexture(L"x.png");
  bare->bitmap.reset();
  for (const auto &t :
       {createTexture(TextureKind::UVW), createTexture(TextureKind::AColor), std::shared_ptr<BaseTexture>(cloth()),
        createTexture(TextureKind::Bulge), std::shared_ptr<BaseTexture>(), std::shared_ptr<BaseTexture>(bare)})
    appendTextureFiles(t, files);
  EXPECT_TRUE(files.empty());
}
