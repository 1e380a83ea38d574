// BRDF layers: factory and defaults, the stored layout of every kind, round
// trips, the older stored forms with their Fresnel rule, comparison, clone,
// copy, reset and the walk of texture files.
#include "core/brdf.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/textureprocedural.h"
#include "texturetest_support.h"

using namespace TavLumoCore;
using namespace texturetest;
using LmUtils::AColor;
using LmUtils::Color;

namespace {

// A new object on each call, with red as the one channel that varies. Two calls with the same
// value give textures that are equal through isEqual but have different addresses, which the clone
// and comparison tests rely on.
std::shared_ptr<BaseTexture> colour(float r) { return std::make_shared<AColorTexture>(AColor(r, 0.5f, 0.25f, 1.0f)); }
std::shared_ptr<BaseTexture> file(const std::wstring &path) { return createBitmapTextureFromFile(path); }

// Sets the three flags to the opposite of what expectDefaultBase requires, so a read that skips
// the base part, or one that fails to reset it, shows up in the checks.
void setBase(Base_BRDF &b, const wchar_t *name) {
  b.name = name;
  b.flag1 = false;
  b.markFlag = true;
  b.contentShown = true;
}

// The base part carries its own version word, separate from that of the layer around it. The
// version number sits in the upper 16 bits, so 0x00040000 is version 4. The three flags take one
// byte each, and their order is part of the stored form.
void writeBase(QuickArchive &ar, const Base_BRDF &b) {
  ar.writeInt(0x00040000u);
  ar.writeWString(b.name);
  ar.writeByte(b.flag1);
  ar.writeByte(b.markFlag);
  ar.writeByte(b.contentShown);
}

// Stores an optional texture as a presence byte, then its kind, then its own payload. A null
// pointer takes a single zero byte and no kind. The kind must come before the payload because the
// reader needs it to create the right object before it can read further.
template <class T>
void nested(QuickArchive &ar, const std::shared_ptr<T> &p) {
  ar.writeByte(p ? 1 : 0);
  if (p) {
    ar.writeInt(int32_t(p->getKind()));
    p->Serialize(ar);
  }
}

// The texture members of a layer in the order the file walk visits them.
std::vector<std::shared_ptr<BaseTexture>> texturesOf(const Base_BRDF &b) {
  // Null members stay in the list, so index i means the same slot for two layers of one kind. The
  // clone test pairs the textures of source and clone by that index.
  if (auto g = dynamic_cast<const Glass_BRDF *>(&b))
    return {g->colorTex, g->glossinessTex, g->iorTex, g->translucencyTex, g->transparencyTex};
  if (auto d = dynamic_cast<const Diffuse_BRDF *>(&b)) return {d->colorTex, d->transparencyTex};
  // One branch serves both Blinn and Phong, since both derive from GlossyBRDF.
  if (auto p = dynamic_cast<const GlossyBRDF *>(&b))
    return {p->colorTex, p->hilightGlossinessTex, p->reflectionGlossinessTex, p->transparencyTex};
  if (auto m = dynamic_cast<const Mirror_BRDF *>(&b)) return {m->colorTex, m->transparencyTex};
  if (auto l = dynamic_cast<const Light_BRDF *>(&b)) return {l->colorTex, l->transparencyTex};
  // A layer of another type gives an empty list, and loops over it then check nothing. A new kind
  // with textures needs its own branch here for the clone and reset tests to cover it.
  return {};
}

// Shared by the Blinn and Phong fixtures. The numeric fields get values that differ from each
// other, so two fields swapped in storage change the bytes. The four texture slots cover a
// constant colour, an empty slot, a file and a Fresnel texture.
template <class T>
void fillGlossy(T &b) {
  setBase(b, L"gloss");
  b.color = Color(0.1f, 0.2f, 0.3f);
  b.transparency = Color(0.4f, 0.5f, 0.6f);
  b.hilightGlossiness = 0.7f;
  b.reflectionGlossiness = 0.8f;
  b.cutoff = 0.02f;
  b.hilightGlossinessTexMult = 0.3f;
  b.reflectionGlossinessTexMult = 0.4f;
  b.colorTexMult = 0.5f;
  b.transparencyTexMult = 0.6f;
  b.anisotropy = 0.25f;
  b.anisotropyRotation = 45;
  b.subdivs = 16;
  b.spareInt = 7;
  b.backSide = 1;
  b.hilightGlossinessTex = colour(0.1f);
  b.reflectionGlossinessTex = nullptr;
  b.colorTex = file(L"gloss.png");
  auto f = std::make_shared<FresnelTexture>();
  f->fresnelIor = 2.0f;
  b.transparencyTex = f;
}

// Spells out the current glossy form field by field instead of calling the layer's Serialize, so a
// change of order there is noticed. The nested textures do go through their own Serialize. The
// cast to a reference throws if the layer is not a GlossyBRDF.
void glossyLayout(const Base_BRDF &base, QuickArchive &ar) {
  const auto &b = dynamic_cast<const GlossyBRDF &>(base);
  ar.writeInt(0x00060000u);
  ar.writeVector(b.color);
  ar.writeVector(b.transparency);
  ar.writeFloat(b.hilightGlossiness);
  ar.writeFloat(b.reflectionGlossiness);
  ar.writeFloat(b.cutoff);
  ar.writeInt(b.subdivs);
  ar.writeInt(b.backSide);
  ar.writeInt(b.spareInt);
  ar.writeFloat(b.colorTexMult);
  ar.writeFloat(b.hilightGlossinessTexMult);
  ar.writeFloat(b.reflectionGlossinessTexMult);
  ar.writeFloat(b.transparencyTexMult);
  // The textures follow the order of their multipliers above: colour, highlight, reflection,
  // transparency. The two anisotropy values come after the textures, the place they also have in
  // versions 3 to 5.
  nested(ar, b.colorTex);
  nested(ar, b.hilightGlossinessTex);
  nested(ar, b.reflectionGlossinessTex);
  nested(ar, b.transparencyTex);
  ar.writeFloat(b.anisotropy);
  ar.writeFloat(b.anisotropyRotation);
  writeBase(ar, b);
}

// One row of the table that drives the tests. A row joins a kind number with a filled sample and a
// second, handwritten description of its bytes.
struct KindCase {
  const char *name;
  int kind;
  // Builds a new layer with new textures on each call, so a test may change or overwrite what it
  // gets without affecting the next one.
  std::function<std::shared_ptr<Base_BRDF>()> make;
  // Writes the bytes expected for the given layer. It throws if handed a layer of another type,
  // because the layouts cast by reference.
  std::function<void(const Base_BRDF &, QuickArchive &)> layout;
};

// The order of the rows matters: tests pick fixtures by index, 0 for diffuse, 2 for Phong, 4 for
// glass and 5 for light. Some of them follow with a static_pointer_cast, which does not check the
// type, so add new rows at the end.
const KindCase kKinds[] = {
    {"diffuse", BRDFKind::Diffuse,
     [] {
       auto b = std::make_shared<Diffuse_BRDF>();
       setBase(*b, L"Diffuse layer \u00fc");
       b->color = Color(0.9f, 0.1f, 0.2f);
       b->transparency = Color(0.3f, 0.3f, 0.3f);
       b->colorTexMult = 0.5f;
       b->transparencyTexMult = 0.25f;
       // The transparency slot stays empty here, so the diffuse row covers one present and one
       // absent texture.
       b->colorTex = file(L"d.png");
       return b;
     },
     [](const Base_BRDF &base, QuickArchive &ar) {
       const auto &b = dynamic_cast<const Diffuse_BRDF &>(base);
       ar.writeInt(0x00030000u);
       ar.writeVector(b.color);
       ar.writeVector(b.transparency);
       ar.writeFloat(b.colorTexMult);
       ar.writeFloat(b.transparencyTexMult);
       nested(ar, b.colorTex);
       nested(ar, b.transparencyTex);
       writeBase(ar, b);
     }},
    {"blinn", BRDFKind::Blinn,
     [] {
       auto b = std::make_shared<Blinn_BRDF>();
       fillGlossy(*b);
       return b;
     },
     glossyLayout},
    {"phong", BRDFKind::Phong,
     [] {
       auto b = std::make_shared<Phong_BRDF>();
       fillGlossy(*b);
       // A new Phong layer starts with a Fresnel texture in this slot. Storing an empty one proves
       // that a read replaces that default with null instead of leaving it in place.
       b->transparencyTex = nullptr;
       return b;
     },
     glossyLayout},
    {"mirror", BRDFKind::Mirror,
     [] {
       auto b = std::make_shared<Mirror_BRDF>();
       setBase(*b, L"mirror");
       b->color = Color(0.8f, 0.8f, 0.9f);
       b->transparency = Color(0.1f, 0.2f, 0.3f);
       b->transparencyTexMult = 0.5f;
       b->colorTexMult = 0.75f;
       b->cutoff = 0.05f;
       b->backSide = 0;
       b->transparencyTex = colour(0.2f);
       b->colorTex = file(L"m.png");
       return b;
     },
     [](const Base_BRDF &base, QuickArchive &ar) {
       const auto &b = dynamic_cast<const Mirror_BRDF &>(base);
       ar.writeInt(0x00050000u);
       ar.writeVector(b.color);
       ar.writeVector(b.transparency);
       // The mirror stores its transparency multiplier first and its colour multiplier last, and
       // the two textures below keep the same order. The older forms agree: version 1 has no
       // colour multiplier, and version 2 puts it after the fields of version 1.
       ar.writeFloat(b.transparencyTexMult);
       ar.writeFloat(b.cutoff);
       ar.writeInt(b.backSide);
       ar.writeFloat(b.colorTexMult);
       nested(ar, b.transparencyTex);
       nested(ar, b.colorTex);
       writeBase(ar, b);
     }},
    {"glass", BRDFKind::Glass,
     [] {
       auto b = std::make_shared<Glass_BRDF>();
       setBase(*b, L"glass");
       b->color = Color(0.9f, 0.95f, 1.0f);
       b->transparency = Color(0.5f, 0.5f, 0.5f);
       b->fogColor = Color(0.2f, 0.4f, 0.6f);
       b->translucencyColor = Color(0.7f, 0.6f, 0.5f);
       b->ior = 1.33f;
       b->spareFloat = 1.4f;
       b->cutoff = 0.005f;
       b->fogMultiplier = 0.5f;
       b->glossiness = 0.9f;
       b->colorTexMult = 0.1f;
       b->transparencyTexMult = 0.2f;
       b->glossinessTexMult = 0.3f;
       b->iorTexMult = 0.4f;
       b->translucencyTexMult = 0.5f;
       b->thickness = 50;
       b->scatterCoeff = 0.3f;
       b->fwdBckCoeff = 0.6f;
       b->subdivs = 24;
       b->spareInt = 9;
       b->affectShadows = 1;
       b->affectAlpha = 1;
       b->translucent = 1;
       b->colorTex = colour(0.1f);
       b->glossinessTex = file(L"g.png");
       b->iorTex = colour(0.3f);
       b->translucencyTex = file(L"t.png");
       b->transparencyTex = colour(0.5f);
       return b;
     },
     [](const Base_BRDF &base, QuickArchive &ar) {
       const auto &b = dynamic_cast<const Glass_BRDF &>(base);
       ar.writeInt(0x00060000u);
       ar.writeVector(b.color);
       ar.writeVector(b.fogColor);
       // The braced lists set the stored order from left to right, so moving a name within one
       // changes the expected bytes.
       for (float f : {b.ior, b.spareFloat, b.cutoff, b.fogMultiplier, b.glossiness}) ar.writeFloat(f);
       for (int32_t i : {b.spareInt, b.subdivs, b.affectShadows, b.affectAlpha}) ar.writeInt(i);
       // The first multiplier here belongs to the colour texture. In versions 2 to 4 the first of
       // the three belongs to the transparency texture, so the same place in the data means
       // something else depending on the version.
       for (float f : {b.colorTexMult, b.glossinessTexMult, b.iorTexMult}) ar.writeFloat(f);
       ar.writeInt(b.translucent);
       for (float f : {b.thickness, b.scatterCoeff, b.fwdBckCoeff, b.translucencyTexMult}) ar.writeFloat(f);
       ar.writeVector(b.translucencyColor);
       nested(ar, b.colorTex);
       nested(ar, b.glossinessTex);
       nested(ar, b.iorTex);
       nested(ar, b.translucencyTex);
       // The transparency colour, multiplier and texture form a group behind the other textures.
       // Versions 1 to 4 hold no transparency colour at all, and in version 4 the transparency
       // texture comes first among the nested ones.
       ar.writeVector(b.transparency);
       ar.writeFloat(b.transparencyTexMult);
       nested(ar, b.transparencyTex);
       writeBase(ar, b);
     }},
    {"light", BRDFKind::Light,
     [] {
       auto b = std::make_shared<Light_BRDF>();
       setBase(*b, L"emit");
       b->color = Color(2, 3, 4);
       b->transparency = Color(0.1f, 0.1f, 0.1f);
       b->intensity = 30;
       b->spareFloat = 2;
       b->transparencyTexMult = 0.5f;
       b->colorTexMult = 0.25f;
       b->colorTex = file(L"l.png");
       b->transparencyTex = colour(0.6f);
       // The default is 1, so the round trip would fail if this last value were not read back.
       b->doubleSided = 0;
       return b;
     },
     [](const Base_BRDF &base, QuickArchive &ar) {
       const auto &b = dynamic_cast<const Light_BRDF &>(base);
       ar.writeInt(0x00050000u);
       ar.writeVector(b.color);
       ar.writeVector(b.transparency);
       for (float f : {b.intensity, b.spareFloat, b.colorTexMult, b.transparencyTexMult}) ar.writeFloat(f);
       nested(ar, b.colorTex);
       nested(ar, b.transparencyTex);
       // Version 4 ends with the base part and version 5 appends one integer to it. That makes
       // light the one layout here where the base part is not the end of the data.
       writeBase(ar, b);
       ar.writeInt(b.doubleSided);  // after the base part
     }},
};

// Needed beside isEqual, which ignores the name and the three flags. Without this check a lost
// base part would go unnoticed in a comparison of layers.
void expectSameBase(const Base_BRDF &a, const Base_BRDF &b, const char *what) {
  EXPECT_EQ(a.name, b.name) << what;
  EXPECT_EQ(a.flag1, b.flag1) << what;
  EXPECT_EQ(a.markFlag, b.markFlag) << what;
  EXPECT_EQ(a.contentShown, b.contentShown) << what;
}

// The state a base part must have after construction, after a reset, and after reading a form that
// holds no base part.
void expectDefaultBase(const Base_BRDF &b, const char *what) {
  EXPECT_TRUE(b.name.empty()) << what;
  EXPECT_TRUE(b.flag1) << what;
  EXPECT_FALSE(b.markFlag) << what;
  EXPECT_FALSE(b.contentShown) << what;
}

// Gives null both for an empty slot and for a texture of another type. The result does not own the
// texture, so use it only while the layer or another shared pointer keeps that texture alive.
const FresnelTexture *fresnelOf(const std::shared_ptr<BaseTexture> &t) {
  return dynamic_cast<const FresnelTexture *>(t.get());
}

// Returns a marker text when there is no bitmap texture or its bitmap is null, so a wrong slot
// fails the comparison with a readable message instead of a null access.
std::wstring fileOf(const std::shared_ptr<BaseTexture> &t) {
  auto b = std::dynamic_pointer_cast<BitmapTexture>(t);
  return b && b->bitmap ? b->bitmap->filePath : L"<no bitmap texture>";
}

}  // namespace

TEST(BRDF, FactoryAndDefaults) {
  for (const KindCase &k : kKinds) {
    auto b = createBRDF(k.kind);
    ASSERT_TRUE(b) << k.name;
    EXPECT_EQ(b->getKind(), k.kind);
    expectDefaultBase(*b, k.name);
  }
  // Numbers without a layer must give a null pointer, which the nested test cases of the reader
  // also depend on for textures of their own.
  for (int kind : {0, 3, 64, -1, 6}) EXPECT_FALSE(createBRDF(kind)) << kind;

  auto mirror = std::dynamic_pointer_cast<Mirror_BRDF>(createBRDF(BRDFKind::Mirror));
  ASSERT_TRUE(mirror);
  ASSERT_TRUE(fresnelOf(mirror->transparencyTex));
  // Compares the whole texture with a new FresnelTexture, so its settings must be the defaults
  // too, not just its type.
  EXPECT_TRUE(mirror->transparencyTex->isEqual(std::make_shared<FresnelTexture>()));
  // Comparing the bits demands the exact stored float, where a tolerance would let a slightly
  // different default pass and change the bytes written for a new layer.
  EXPECT_EQ(bitsOf(mirror->cutoff), 0x3C23D70Au);
  EXPECT_TRUE(fresnelOf(Blinn_BRDF().transparencyTex));
  EXPECT_TRUE(fresnelOf(Phong_BRDF().transparencyTex));
  EXPECT_EQ(Phong_BRDF().spareInt, 5);

  Glass_BRDF glass;
  EXPECT_EQ(bitsOf(glass.ior), 0x3FC66666u);
  EXPECT_EQ(bitsOf(glass.spareFloat), 0x3FC66666u);
  EXPECT_EQ(bitsOf(glass.cutoff), 0x3A83126Fu);
  EXPECT_EQ(glass.thickness, 1000.0f);
  // The pointers are joined with or, so a single texture that is not null makes the check fail.
  EXPECT_FALSE(glass.colorTex || glass.transparencyTex || glass.glossinessTex || glass.iorTex || glass.translucencyTex);
  EXPECT_EQ(Diffuse_BRDF().color, Color(0.5f, 0.5f, 0.5f));
  EXPECT_EQ(Light_BRDF().doubleSided, 1);
}

// Writes the same layer twice, once through its own Serialize and once through the layout of its
// row, and compares the bytes. A deliberate change of the stored form has to be made in both
// places, with a new version number.
TEST(BRDF, EveryKindHasItsStoredLayout) {
  for (const KindCase &k : kKinds) {
    auto b = k.make();
    QuickArchive expected(1);
    k.layout(*b, expected);
    bool ok = false;
    EXPECT_EQ(payloadOf(*b, &ok), written(expected)) << k.name;
    EXPECT_TRUE(ok) << k.name;
  }
}

TEST(BRDF, EveryKindRoundTripsWithNameAndFlags) {
  for (const KindCase &k : kKinds) {
    SCOPED_TRACE(k.name);
    auto source = k.make();
    // If the sample equalled a new layer, a Deserialize that read nothing would still pass the
    // comparison below.
    EXPECT_FALSE(source->isEqual(createBRDF(k.kind))) << "the fixture differs from the defaults";
    QuickArchive ar(1);
    ASSERT_TRUE(source->Serialize(ar));
    auto back = createBRDF(k.kind);
    ASSERT_TRUE(back->Deserialize(ar));
    // The archive keeps separate read and write positions, so it can be read straight after
    // writing. Equal positions mean the read consumed exactly what was stored, which matters when
    // more data follows a layer.
    EXPECT_EQ(ar.readPosition(), ar.writePosition());
    // Both directions are tested because isEqual belongs to the object on the left, and each side
    // could skip a different field.
    EXPECT_TRUE(back->isEqual(source));
    EXPECT_TRUE(source->isEqual(back));
    expectSameBase(*back, *source, k.name);
    EXPECT_EQ(payloadOf(*back), payloadOf(*source));
  }
}

TEST(BRDF, BlinnAndPhongStoreTheSameBytes) {
  Blinn_BRDF blinn;
  Phong_BRDF phong;
  fillGlossy(blinn);
  fillGlossy(phong);
  // Lets both layers point to the same textures, so the layer fields and the kind are all that
  // could differ. The reflection slot needs no such line because fillGlossy leaves it null in
  // both.
  phong.colorTex = blinn.colorTex;
  phong.hilightGlossinessTex = blinn.hilightGlossinessTex;
  phong.transparencyTex = blinn.transparencyTex;
  EXPECT_EQ(payloadOf(blinn), payloadOf(phong));
  // Equal bytes do not make equal layers: the kind is not part of a layer's own payload. Whoever
  // stores a layer has to record the kind beside it, as nested does for textures.
  EXPECT_FALSE(blinn.isEqual(std::make_shared<Phong_BRDF>(phong))) << "the kinds differ";
}

TEST(BRDF, ComparisonIgnoresNameAndFlagsOnly) {
  for (const KindCase &k : kKinds) {
    // Two calls give layers whose textures are separate objects, so equality here must come from
    // comparing their contents and not their addresses.
    auto a = k.make(), b = k.make();
    b->name = L"another name";
    b->flag1 = !b->flag1;
    b->markFlag = !b->markFlag;
    b->contentShown = !b->contentShown;
    EXPECT_TRUE(a->isEqual(b)) << k.name;
    EXPECT_FALSE(a->isEqual(nullptr)) << k.name;
    for (const KindCase &other : kKinds) {
      if (other.kind == k.kind) continue;
      EXPECT_FALSE(a->isEqual(other.make())) << k.name << " vs " << other.name;
    }
  }
  // A texture present on one side only, or different, makes them unequal.
  auto d1 = std::make_shared<Diffuse_BRDF>(), d2 = std::make_shared<Diffuse_BRDF>();
  d2->transparencyTex = colour(0.5f);
  // At this point one side has a texture and the other has null. Asking from both sides covers a
  // null on the left and a null on the right.
  EXPECT_FALSE(d1->isEqual(d2));
  EXPECT_FALSE(d2->isEqual(d1));
  // Now both sides have a texture of the same type, red 0.4 against 0.5, so the contents must be
  // compared and not just the presence.
  d1->transparencyTex = colour(0.4f);
  EXPECT_FALSE(d1->isEqual(d2));
  auto g1 = std::make_shared<Glass_BRDF>(), g2 = std::make_shared<Glass_BRDF>();
  g2->spareInt = 6;
  EXPECT_FALSE(g1->isEqual(g2)) << "values kept only for storage are compared";
}

TEST(BRDF, CloneSharesNothingCopySharesTheTextures) {
  for (const KindCase &k : kKinds) {
    SCOPED_TRACE(k.name);
    auto source = k.make();
    auto clone = source->clone();
    ASSERT_TRUE(clone);
    EXPECT_NE(clone.get(), source.get());
    EXPECT_TRUE(clone->isEqual(source));
    expectSameBase(*clone, *source, k.name);
    const auto mine = texturesOf(*source), theirs = texturesOf(*clone);
    ASSERT_EQ(mine.size(), theirs.size());
    for (size_t i = 0; i < mine.size(); ++i) {
      // An empty slot has no object to tell apart. That the clone's slot is empty as well follows
      // from the isEqual check above.
      if (!mine[i]) continue;
      EXPECT_NE(mine[i], theirs[i]) << "texture " << i;
      EXPECT_TRUE(theirs[i]->isEqual(mine[i])) << "texture " << i;
    }
  }
  auto glass = std::dynamic_pointer_cast<Glass_BRDF>(kKinds[4].make());
  ASSERT_TRUE(glass);
  // Copy construction, and the assignment below, copy the shared pointers. A texture changed
  // through the copy therefore changes for the original too; clone is the call for an independent
  // layer.
  Glass_BRDF copy(*glass);
  EXPECT_EQ(copy.glossinessTex, glass->glossinessTex);
  EXPECT_EQ(copy.name, glass->name);
  Glass_BRDF assigned;
  assigned = *glass;
  EXPECT_EQ(assigned.translucencyTex, glass->translucencyTex);
}

TEST(BRDF, ResetGivesTheDefaultsAndFreshFresnelTextures) {
  for (const KindCase &k : kKinds) {
    auto b = k.make();
    // Holding these pointers keeps the old textures alive through the reset. Otherwise a new
    // texture could be allocated at a freed address and look like a survivor in the comparison
    // below.
    const auto oldTextures = texturesOf(*b);
    b->resetDefaults();
    EXPECT_TRUE(b->isEqual(createBRDF(k.kind))) << k.name;
    expectDefaultBase(*b, k.name);
    // An empty slot passes, as most slots default to null. Mirror, Blinn and Phong get a Fresnel
    // texture back, and it has to be a new object even though it equals an old default one.
    for (const auto &t : texturesOf(*b))
      for (const auto &old : oldTextures) EXPECT_TRUE(!t || t != old) << k.name << ": a texture survived the reset";
  }
}

TEST(BRDF, MirrorVersionOneFresnelRule) {
  // Version 1 stores a Fresnel switch, an index and a file name where the current form has a
  // nested transparency texture. The three parameters are the inputs that decide which texture the
  // reader builds.
  auto storeV1 = [](int32_t useFresnel, float fresnelIor, const std::wstring &fileName) {
    QuickArchive ar(1);
    writeVersion(ar, 1);
    ar.writeVector(Color(0.9f, 0.9f, 0.9f));
    ar.writeVector(Color(0.2f, 0.2f, 0.2f));
    ar.writeFloat(0.5f);  // transparencyTexMult
    ar.writeFloat(fresnelIor);
    ar.writeFloat(0.02f);  // cutoff
    ar.writeInt(useFresnel);
    ar.writeInt(int32_t(0));  // backSide
    ar.writeWString(fileName);
    return ar;
  };
  {
    // Switch on: the reader must build a Fresnel texture from the stored index, here 1.8, and
    // leave its other settings at their defaults.
    QuickArchive ar = storeV1(1, 1.8f, L"");
    Mirror_BRDF m;
    // Gives the layer a name before the read, so the check for a default base proves that old data
    // clears it.
    m.name = L"used";
    ASSERT_TRUE(m.Deserialize(ar));
    EXPECT_EQ(ar.readPosition(), ar.writePosition());
    const FresnelTexture *f = fresnelOf(m.transparencyTex);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->fresnelIor, 1.8f);
    FresnelTexture expected;
    expected.fresnelIor = 1.8f;
    EXPECT_TRUE(m.transparencyTex->isEqual(std::make_shared<FresnelTexture>(expected)));
    EXPECT_EQ(m.transparencyTexMult, 0.5f);
    EXPECT_EQ(m.cutoff, 0.02f);
    EXPECT_EQ(m.backSide, 0);
    EXPECT_EQ(m.transparency, Color(0.2f, 0.2f, 0.2f));
    EXPECT_FALSE(m.colorTex);
    expectDefaultBase(m, "version 1 has no base part");
  }
  {
    // Switch off with a file name: a bitmap texture takes the slot and the index 1.8 has no
    // effect. The path must come back unchanged, backslashes included.
    QuickArchive ar = storeV1(0, 1.8f, L"C:\\maps\\fog.tga");
    Mirror_BRDF m;
    ASSERT_TRUE(m.Deserialize(ar));
    EXPECT_EQ(fileOf(m.transparencyTex), L"C:\\maps\\fog.tga");
  }
  {
    // Switch off and no name: the slot must end up null. A new mirror already has a Fresnel
    // texture there, so the reader has to clear it actively.
    QuickArchive ar = storeV1(0, 1.8f, L"");
    Mirror_BRDF m;
    ASSERT_TRUE(m.Deserialize(ar));
    EXPECT_FALSE(m.transparencyTex) << "the default Fresnel texture is not kept";
  }
}

TEST(BRDF, MirrorLaterOldVersions) {
  // 2: as 1, then colorTexMult and a colour file name.
  {
    QuickArchive ar(1);
    writeVersion(ar, 2);
    ar.writeVector(Color(1, 1, 1));
    ar.writeVector(Color(1, 1, 1));
    ar.writeFloat(1.0f);
    ar.writeFloat(1.55f);
    ar.writeFloat(0.01f);
    // The Fresnel switch is off, so the file name further down supplies the transparency texture.
    // The integer after it is backSide.
    ar.writeInt(int32_t(0));
    ar.writeInt(int32_t(1));
    ar.writeWString(L"t.png");
    ar.writeFloat(0.3f);
    ar.writeWString(L"c.png");
    Mirror_BRDF m;
    ASSERT_TRUE(m.Deserialize(ar));
    EXPECT_EQ(ar.readPosition(), ar.writePosition());
    EXPECT_EQ(fileOf(m.transparencyTex), L"t.png");
    EXPECT_EQ(fileOf(m.colorTex), L"c.png");
    EXPECT_EQ(m.colorTexMult, 0.3f);
  }
  // 3 and 4: nested textures; the Fresnel switch wins over a stored
  // transparency texture; 4 adds the base part.
  for (uint32_t version : {3u, 4u}) {
    QuickArchive ar(1);
    writeVersion(ar, version);
    ar.writeVector(Color(1, 1, 1));
    ar.writeVector(Color(1, 1, 1));
    ar.writeFloat(1.0f);
    ar.writeFloat(2.5f);  // fresnelIor
    ar.writeFloat(0.01f);
    ar.writeInt(int32_t(1));  // useFresnel
    ar.writeInt(int32_t(1));
    ar.writeFloat(0.4f);  // colorTexMult
    // With the switch on, this transparency texture is replaced by a Fresnel one, yet its bytes
    // must still be read. If the reader skipped them, the colour texture with red 0.2 that follows
    // would be read from the wrong place.
    nested(ar, colour(0.1f));
    nested(ar, colour(0.2f));
    Mirror_BRDF named;
    setBase(named, L"v4");
    if (version == 4) writeBase(ar, named);
    Mirror_BRDF m;
    ASSERT_TRUE(m.Deserialize(ar)) << version;
    EXPECT_EQ(ar.readPosition(), ar.writePosition());
    ASSERT_TRUE(fresnelOf(m.transparencyTex)) << version;
    EXPECT_EQ(fresnelOf(m.transparencyTex)->fresnelIor, 2.5f);
    EXPECT_TRUE(m.colorTex && m.colorTex->isEqual(colour(0.2f)));
    if (version == 4)
      expectSameBase(m, named, "version 4");
    else
      expectDefaultBase(m, "version 3");
  }
}

TEST(BRDF, GlossyOldVersions) {
  // The head of versions 1 to 5, with the Fresnel switch on and index 1.9.
  auto head = [](QuickArchive &ar, uint32_t version, int32_t useFresnel) {
    writeVersion(ar, version);
    ar.writeVector(Color(0.1f, 0.2f, 0.3f));  // color
    ar.writeVector(Color(0.4f, 0.5f, 0.6f));  // transparency
    ar.writeFloat(0.7f);                      // hilightGlossiness
    ar.writeFloat(0.8f);                      // reflectionGlossiness
    ar.writeFloat(1.9f);                      // fresnelIor
    ar.writeFloat(0.03f);                     // cutoff
    ar.writeInt(int32_t(12));                 // subdivs
    ar.writeInt(useFresnel);
    ar.writeInt(int32_t(1));  // backSide
    ar.writeInt(int32_t(6));  // spareInt
  };
  // The multipliers for the colour, highlight and reflection textures, in that order. There is
  // none for transparency, which keeps its default of 1.
  auto mults = [](QuickArchive &ar) {
    ar.writeFloat(0.11f);
    ar.writeFloat(0.22f);
    ar.writeFloat(0.33f);
  };
  Phong_BRDF named;
  setBase(named, L"v5");
  // Version 1 is the head alone. Version 2 adds multipliers and file names, 3 adds the anisotropy
  // pair, 4 replaces the names with nested textures, and 5 adds the base part. Both switch values
  // run against each version.
  for (uint32_t version = 1; version <= 5; ++version) {
    for (int32_t useFresnel : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "version " << version << " fresnel " << useFresnel);
      QuickArchive ar(1);
      head(ar, version, useFresnel);
      if (version >= 2) mults(ar);
      if (version == 2 || version == 3) {
        ar.writeWString(L"c.png");
        ar.writeWString(L"");
        ar.writeWString(L"r.png");
      } else if (version >= 4) {
        nested(ar, file(L"c.png"));
        // The template argument is spelled out because the compiler cannot deduce a type from
        // nullptr.
        nested<BaseTexture>(ar, nullptr);
        nested(ar, file(L"r.png"));
      }
      if (version >= 3) {
        ar.writeFloat(0.5f);
        ar.writeFloat(90.0f);
      }
      if (version == 5) writeBase(ar, named);

      auto used = std::dynamic_pointer_cast<Phong_BRDF>(kKinds[2].make());
      // The Phong sample has no transparency texture, so one is put in first. An empty slot after
      // the read then proves that the reader removed it.
      used->transparencyTex = colour(1);
      ASSERT_TRUE(used->Deserialize(ar));
      EXPECT_EQ(ar.readPosition(), ar.writePosition());
      EXPECT_EQ(used->color, Color(0.1f, 0.2f, 0.3f));
      EXPECT_EQ(used->reflectionGlossiness, 0.8f);
      EXPECT_EQ(used->cutoff, 0.03f);
      EXPECT_EQ(used->subdivs, 12);
      EXPECT_EQ(used->backSide, 1);
      EXPECT_EQ(used->spareInt, 6);
      // The sample had 0.6 here. Getting 1.0 shows that a field missing from the old data is
      // reset, not left over from earlier use.
      EXPECT_EQ(used->transparencyTexMult, 1.0f);
      if (useFresnel) {
        ASSERT_TRUE(fresnelOf(used->transparencyTex));
        EXPECT_EQ(fresnelOf(used->transparencyTex)->fresnelIor, 1.9f);
      } else {
        EXPECT_FALSE(used->transparencyTex);
      }
      EXPECT_EQ(used->colorTexMult, version >= 2 ? 0.11f : 1.0f);
      EXPECT_EQ(used->reflectionGlossinessTexMult, version >= 2 ? 0.33f : 1.0f);
      if (version >= 2) {
        EXPECT_EQ(fileOf(used->colorTex), L"c.png");
        EXPECT_FALSE(used->hilightGlossinessTex);
        EXPECT_EQ(fileOf(used->reflectionGlossinessTex), L"r.png");
      } else {
        EXPECT_FALSE(used->colorTex || used->hilightGlossinessTex || used->reflectionGlossinessTex);
      }
      // For versions 1 and 2 the sample's 45 must become the default 0; from version 3 on, the
      // stored 90 replaces it.
      EXPECT_EQ(used->anisotropyRotation, version >= 3 ? 90.0f : 0.0f);
      if (version == 5)
        expectSameBase(*used, named, "version 5");
      else
        expectDefaultBase(*used, "before version 5");
    }
  }
}

TEST(BRDF, GlassOldVersions) {
  auto first = [](QuickArchive &ar, uint32_t version) {
    writeVersion(ar, version);
    ar.writeVector(Color(0.9f, 0.9f, 0.9f));  // color
    ar.writeVector(Color(0.1f, 0.2f, 0.3f));  // fogColor
    // In order: ior, spareFloat, cutoff, fogMultiplier and glossiness, as in the current layout.
    for (float f : {1.5f, 1.45f, 0.002f, 2.0f, 0.8f}) ar.writeFloat(f);
    for (int32_t i : {4, 10, 1, 1}) ar.writeInt(i);  // spareInt, subdivs, affectShadows, affectAlpha
  };
  // The translucency block present from version 3: the switch, then thickness, scatterCoeff,
  // fwdBckCoeff and translucencyTexMult, then the colour.
  auto later = [](QuickArchive &ar) {
    ar.writeInt(int32_t(1));  // translucent
    for (float f : {20.0f, 0.4f, 0.5f, 0.6f}) ar.writeFloat(f);
    ar.writeVector(Color(0.3f, 0.2f, 0.1f));
  };
  for (uint32_t version = 1; version <= 4; ++version) {
    SCOPED_TRACE(testing::Message() << "version " << version);
    QuickArchive ar(1);
    first(ar, version);
    if (version >= 2)
      for (float f : {0.11f, 0.22f, 0.33f}) ar.writeFloat(f);  // transparency, glossiness, ior multipliers
    // In version 3 the translucency block sits between these three names and the fourth one. In
    // version 4 the block comes first and all four textures follow it together.
    if (version == 2 || version == 3) {
      ar.writeWString(L"transparency.png");
      ar.writeWString(L"");
      ar.writeWString(L"ior.png");
    }
    if (version >= 3) later(ar);
    if (version == 3) ar.writeWString(L"translucency.png");
    if (version == 4) {
      nested(ar, file(L"transparency.png"));
      nested<BaseTexture>(ar, nullptr);
      nested(ar, file(L"ior.png"));
      nested(ar, file(L"translucency.png"));
    }

    // A used layer: every field and texture it had is gone after the read.
    auto used = std::dynamic_pointer_cast<Glass_BRDF>(kKinds[4].make());
    ASSERT_TRUE(used->Deserialize(ar));
    EXPECT_EQ(ar.readPosition(), ar.writePosition());
    expectDefaultBase(*used, "old glass");
    EXPECT_EQ(used->color, Color(0.9f, 0.9f, 0.9f));
    EXPECT_EQ(used->fogColor, Color(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(used->ior, 1.5f);
    EXPECT_EQ(used->glossiness, 0.8f);
    EXPECT_EQ(used->subdivs, 10);
    EXPECT_EQ(used->affectAlpha, 1);
    EXPECT_FALSE(used->colorTex) << "never stored before version 5";
    EXPECT_EQ(used->colorTexMult, 1.0f);
    // The sample had 0.5 in each channel. These versions do not store the colour, so it must fall
    // back to black.
    EXPECT_EQ(used->transparency, Color(0, 0, 0));
    // The first stored multiplier, 0.11, must land in the transparency field and leave
    // colorTexMult at 1.
    EXPECT_EQ(used->transparencyTexMult, version >= 2 ? 0.11f : 1.0f);
    EXPECT_EQ(used->iorTexMult, version >= 2 ? 0.33f : 1.0f);
    if (version >= 2) {
      EXPECT_EQ(fileOf(used->transparencyTex), L"transparency.png");
      EXPECT_FALSE(used->glossinessTex);
      EXPECT_EQ(fileOf(used->iorTex), L"ior.png");
    } else {
      EXPECT_FALSE(used->transparencyTex || used->glossinessTex || used->iorTex);
    }
    EXPECT_EQ(used->translucent, version >= 3 ? 1 : 0);
    EXPECT_EQ(used->thickness, version >= 3 ? 20.0f : 1000.0f);
    EXPECT_EQ(used->translucencyColor, version >= 3 ? Color(0.3f, 0.2f, 0.1f) : Color(1, 1, 1));
    if (version >= 3)
      EXPECT_EQ(fileOf(used->translucencyTex), L"translucency.png");
    else
      EXPECT_FALSE(used->translucencyTex);
  }
}

TEST(BRDF, GlassVersionFiveHasNoBasePart) {
  auto stored = std::dynamic_pointer_cast<Glass_BRDF>(kKinds[4].make());
  Bytes bytes = payloadOf(*stored);
  // Version 5 is the current form without the base part at its end.
  QuickArchive basePartOnly(1);
  // Writes the base part alone to learn its length, which depends on the name. Cutting that many
  // bytes off the end leaves the layer's own fields and textures.
  stored->writeBasePart(basePartOnly);
  bytes.resize(bytes.size() - size_t(basePartOnly.writePosition()));
  // The version word is stored with its low byte first, so 0x00060000 is 00 00 06 00, and changing
  // the byte at index 2 makes it version 5.
  bytes[2] = 5;
  QuickArchive ar(bytes.data(), int64_t(bytes.size()));
  auto used = std::dynamic_pointer_cast<Glass_BRDF>(kKinds[4].make());
  ASSERT_TRUE(used->Deserialize(ar));
  EXPECT_EQ(ar.readPosition(), ar.writePosition());
  // Passes although the base parts differ, since isEqual leaves them out. The next check covers
  // them: the sample's name and flags must be gone.
  EXPECT_TRUE(used->isEqual(stored));
  expectDefaultBase(*used, "version 5");
}

TEST(BRDF, DiffuseAndLightOldVersions) {
  {
    QuickArchive ar(1);
    writeVersion(ar, 1);
    ar.writeVector(Color(0.2f, 0.3f, 0.4f));
    ar.writeVector(Color(0.1f, 0.1f, 0.1f));
    ar.writeFloat(0.5f);
    ar.writeFloat(0.6f);
    ar.writeWString(L"diffuse.png");
    ar.writeWString(L"");
    auto used = kKinds[0].make();
    ASSERT_TRUE(used->Deserialize(ar));
    EXPECT_EQ(ar.readPosition(), ar.writePosition());
    // No type check happens in this cast; it holds because row 0 of kKinds makes a Diffuse_BRDF.
    // The light cases below depend on row 5 in the same way.
    auto d = std::static_pointer_cast<Diffuse_BRDF>(used);
    EXPECT_EQ(d->color, Color(0.2f, 0.3f, 0.4f));
    EXPECT_EQ(d->transparencyTexMult, 0.6f);
    EXPECT_EQ(fileOf(d->colorTex), L"diffuse.png");
    EXPECT_FALSE(d->transparencyTex);
    expectDefaultBase(*d, "diffuse 1");
  }
  {
    QuickArchive ar(1);
    writeVersion(ar, 2);
    ar.writeVector(Color(0.2f, 0.3f, 0.4f));
    ar.writeVector(Color(0.1f, 0.1f, 0.1f));
    ar.writeFloat(0.5f);
    ar.writeFloat(0.6f);
    // The sample brings a file texture in the colour slot, so an absent one in the data has to
    // clear it.
    nested<BaseTexture>(ar, nullptr);
    nested(ar, colour(0.3f));
    auto used = kKinds[0].make();
    ASSERT_TRUE(used->Deserialize(ar));
    EXPECT_EQ(ar.readPosition(), ar.writePosition());
    auto d = std::static_pointer_cast<Diffuse_BRDF>(used);
    EXPECT_FALSE(d->colorTex);
    EXPECT_TRUE(d->transparencyTex && d->transparencyTex->isEqual(colour(0.3f)));
    expectDefaultBase(*d, "diffuse 2");
  }
  // Light 1: colour, intensity, transparency multiplier, transparency file.
  {
    QuickArchive ar(1);
    writeVersion(ar, 1);
    ar.writeVector(Color(5, 5, 5));
    ar.writeFloat(12.0f);
    ar.writeFloat(0.5f);
    ar.writeWString(L"mask.png");
    auto used = kKinds[5].make();
    ASSERT_TRUE(used->Deserialize(ar));
    EXPECT_EQ(ar.readPosition(), ar.writePosition());
    auto l = std::static_pointer_cast<Light_BRDF>(used);
    EXPECT_EQ(l->color, Color(5, 5, 5));
    EXPECT_EQ(l->intensity, 12.0f);
    EXPECT_EQ(l->transparencyTexMult, 0.5f);
    EXPECT_EQ(fileOf(l->transparencyTex), L"mask.png");
    EXPECT_FALSE(l->colorTex);
    // The sample has 0.1 here and doubleSided 0. Version 1 stores neither, so both must return to
    // their defaults.
    EXPECT_EQ(l->transparency, Color(0, 0, 0));
    EXPECT_EQ(l->doubleSided, 1);
  }
  // Light 2 to 4.
  for (uint32_t version : {2u, 3u, 4u}) {
    QuickArchive ar(1);
    writeVersion(ar, version);
    ar.writeVector(Color(5, 5, 5));
    ar.writeVector(Color(0.5f, 0.5f, 0.5f));
    // In order: intensity, spareFloat, colorTexMult and transparencyTexMult. Unlike the mirror,
    // light has the colour multiplier first.
    for (float f : {12.0f, 3.0f, 0.25f, 0.75f}) ar.writeFloat(f);
    if (version == 2) {
      ar.writeWString(L"glow.png");
      ar.writeWString(L"mask.png");
    } else {
      nested(ar, file(L"glow.png"));
      nested(ar, file(L"mask.png"));
    }
    Light_BRDF named;
    setBase(named, L"lamp");
    if (version == 4) writeBase(ar, named);
    auto used = kKinds[5].make();
    ASSERT_TRUE(used->Deserialize(ar)) << version;
    EXPECT_EQ(ar.readPosition(), ar.writePosition());
    auto l = std::static_pointer_cast<Light_BRDF>(used);
    EXPECT_EQ(l->spareFloat, 3.0f);
    EXPECT_EQ(l->colorTexMult, 0.25f);
    EXPECT_EQ(l->transparencyTexMult, 0.75f);
    EXPECT_EQ(fileOf(l->colorTex), L"glow.png");
    EXPECT_EQ(fileOf(l->transparencyTex), L"mask.png");
    EXPECT_EQ(l->doubleSided, 1) << "stored only from version 5";
    if (version == 4)
      expectSameBase(*l, named, "light 4");
    else
      expectDefaultBase(*l, "light 2 and 3");
  }
}

TEST(BRDF, RefusedAndDamagedPayloads) {
  for (const KindCase &k : kKinds) {
    const Bytes stored = payloadOf(*k.make());
    // Three words to refuse: one with a value in the lower 16 bits, version 0, and version 7,
    // which is above the current version of each kind.
    for (uint32_t version : {0x00010001u, 0x00000000u, 0x00070000u}) {
      Bytes bytes = stored;
      for (int i = 0; i < 4; ++i) bytes[size_t(i)] = uint8_t(version >> (8 * i));
      QuickArchive ar(bytes.data(), int64_t(bytes.size()));
      auto used = k.make();
      EXPECT_FALSE(used->Deserialize(ar)) << k.name << std::hex << version;
      // The layer was filled before the read, so a refusal must also discard the old contents. A
      // caller that ignores the false result sees defaults, not stale values.
      EXPECT_TRUE(used->isEqual(createBRDF(k.kind))) << k.name << ": a refused read resets";
      expectDefaultBase(*used, k.name);
    }
    // Tries each shorter length, from no bytes at all to one byte missing, so that a cut inside a
    // number, a text or a nested texture must be reported as a failure.
    for (size_t keep = 0; keep < stored.size(); ++keep) {
      QuickArchive ar = atPageEnd(Bytes(stored.begin(), stored.begin() + long(keep)));
      EXPECT_FALSE(createBRDF(k.kind)->Deserialize(ar)) << k.name << " cut to " << keep;
    }
    for (size_t i = 0; i < stored.size(); ++i) {
      Bytes damaged = stored;
      // Inverts all eight bits of one byte at a time, for example 0x05 to 0xFA. The result is not
      // checked because a changed colour or multiplier is still a valid value; the read just has
      // to return.
      damaged[i] ^= 0xFF;
      QuickArchive ar(damaged.data(), int64_t(damaged.size()));
      createBRDF(k.kind)->Deserialize(ar);
    }
  }
  // A nested texture of a kind the factory does not make.
  QuickArchive ar(1);
  writeVersion(ar, 3);
  ar.writeVector(Color(1, 1, 1));
  ar.writeVector(Color(0, 0, 0));
  ar.writeFloat(1.0f);
  ar.writeFloat(1.0f);
  ar.writeByte(1);
  // The presence byte promises a texture, but kind 99 has none. The failure must reach the outer
  // layer, which cannot know where the next field begins.
  ar.writeInt(int32_t(99));
  EXPECT_FALSE(Diffuse_BRDF().Deserialize(ar));
}

TEST(BRDF, TextureFilesOfEveryKind) {
  for (const KindCase &k : kKinds) {
    auto b = createBRDF(k.kind);
    // Give every texture member a bitmap named after its place in the walk.
    std::vector<std::wstring> expected;
    int index = 0;
    // Takes the slot by reference, fills it and records the path at once, so the order of the
    // calls below is the order expected from the walk.
    auto named = [&](std::shared_ptr<BaseTexture> &member) {
      const std::wstring path = std::to_wstring(index++) + L".png";
      member = file(path);
      expected.push_back(path);
    };
    if (auto g = std::dynamic_pointer_cast<Glass_BRDF>(b)) {
      // These slots get 0.png to 4.png. Listing them in another order would change the expected
      // result, so keep it in step with appendBRDFTextureFiles.
      for (auto *m : {&g->colorTex, &g->glossinessTex, &g->iorTex, &g->translucencyTex, &g->transparencyTex}) named(*m);
    } else if (auto p = std::dynamic_pointer_cast<GlossyBRDF>(b)) {
      for (auto *m : {&p->colorTex, &p->hilightGlossinessTex, &p->reflectionGlossinessTex, &p->transparencyTex})
        named(*m);
    } else if (auto d = std::dynamic_pointer_cast<Diffuse_BRDF>(b)) {
      named(d->colorTex);
      named(d->transparencyTex);
    } else if (auto m = std::dynamic_pointer_cast<Mirror_BRDF>(b)) {
      // The walk visits the colour texture first, although the mirror's stored form puts the
      // transparency texture first.
      named(m->colorTex);
      named(m->transparencyTex);
    } else if (auto l = std::dynamic_pointer_cast<Light_BRDF>(b)) {
      named(l->colorTex);
      named(l->transparencyTex);
    }
    std::vector<std::wstring> files;
    appendBRDFTextureFiles(b, files);
    EXPECT_EQ(files, expected) << k.name;
  }
  // The default Fresnel texture of a mirror holds no files.
  std::vector<std::wstring> files;
  // The colour slot of a new mirror is null, so this also covers an empty slot. The next call
  // shows that a null layer is accepted and adds nothing.
  appendBRDFTextureFiles(createBRDF(BRDFKind::Mirror), files);
  appendBRDFTextureFiles(nullptr, files);
  EXPECT_TRUE(files.empty());
}
