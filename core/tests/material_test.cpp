// The material family: factory, default names, clone/copy/equality rules,
// the round trip of every kind, the layouts of the single-BRDF and layered
// kinds, the base part, nesting limits and graphs that contain themselves.
#include "core/material.h"

#include <gtest/gtest.h>

#include "core/materialcomposite.h"
#include "core/materiallinked.h"
#include "core/materialtree.h"
#include "core/materialwrappers.h"
#include "materialtest_support.h"

using namespace TavLumoCore;
using namespace materialtest;

namespace {

// Only red varies, so textures made with different arguments differ in exactly one value.
std::shared_ptr<BaseTexture> colorTexture(float r) {
  return std::make_shared<AColorTexture>(LmUtils::AColor{r, 0.25f, 0.5f, 1.0f});
}

// The name also goes into the bitmap's path, for example C:\maps\Under.png, so materials made
// under different names differ in more than the name that isEqual ignores.
std::shared_ptr<BaseMaterial> layered(const std::wstring &name, float diffuseRed = 0.3f) {
  auto m = std::make_shared<MaterialLayeredBRDF>();
  m->name = name;
  auto diffuse = std::make_shared<Diffuse_BRDF>();
  diffuse->color = {diffuseRed, 0.2f, 0.1f};
  diffuse->colorTex = createBitmapTextureFromFile(L"C:\\maps\\" + name + L".png");
  m->layers.push_back(diffuse);
  m->layers.push_back(std::make_shared<Mirror_BRDF>());
  // LayeredLayoutAndOlderVersions spells these five values out as raw words, so a change here has
  // to be made there as well.
  m->doubleSided = 0;
  m->volumeFog = 1;
  m->traceReflections = 0;
  m->traceRefractions = 0;
  m->disableVolumeFog = 1;
  return m;
}

// A material of the kind whose every stored field differs from its default.
std::shared_ptr<BaseMaterial> populated(int kind) {
  // Stays null for a kind without a case, and the name assignment at the end would then go through
  // a null pointer. The tests loop up to MaterialKind::Count, so a new kind needs its case here.
  std::shared_ptr<BaseMaterial> result;
  switch (kind) {
    case MaterialKind::SingleBRDF: {
      auto m = std::make_shared<MaterialSingleBRDF>();
      auto glass = std::make_shared<Glass_BRDF>();
      glass->ior = 1.33f;
      m->brdf = glass;
      m->reserved1 = 7;
      // A negative value shows that the sign survives storage; the layout test expects it as
      // uint32_t(-3).
      m->reserved2 = -3;
      result = m;
      break;
    }
    case MaterialKind::LayeredBRDF:
      result = layered(L"Layers");
      break;
    case MaterialKind::Multi: {
      auto m = std::make_shared<MaterialMulti>();
      m->materials = {layered(L"A"), layered(L"B", 0.9f)};
      result = m;
      break;
    }
    case MaterialKind::Bump: {
      auto m = std::make_shared<MaterialBump>();
      m->baseMaterial = layered(L"Under");
      m->bumpTex = colorTexture(0.4f);
      m->bumpTexMult = 2.5f;
      result = m;
      break;
    }
    case MaterialKind::Instance:
      // An instance stores nothing beyond the base part, so apart from name and id it cannot
      // differ from a fresh one.
      result = std::make_shared<MaterialInstance>();
      break;
    case MaterialKind::TwoSided: {
      auto m = std::make_shared<Material2Sided>();
      m->front = layered(L"Front");
      m->back = layered(L"Back", 0.8f);
      m->translucencyTex = colorTexture(0.1f);
      m->translucency = {0.1f, 0.2f, 0.3f};
      m->translucencyTexMult = 0.5f;
      m->forceOneSided = true;
      m->secondTex = colorTexture(0.2f);
      m->secondColor = {0.4f, 0.5f, 0.6f};
      m->secondTexMult = 0.25f;
      result = m;
      break;
    }
    case MaterialKind::Linked: {
      auto m = std::make_shared<MaterialLinked>();
      m->innerMaterial = layered(L"Inner");
      m->idData.kind = 1;
      m->idData.text = L"{link-7}";
      result = m;
      break;
    }
    case MaterialKind::Qel2Sided: {
      auto m = std::make_shared<MaterialQel2Sided>();
      m->front = layered(L"QFront");
      m->back = layered(L"QBack", 0.7f);
      m->forceOneSided = true;
      result = m;
      break;
    }
    case MaterialKind::OverrideEnvironment: {
      auto m = std::make_shared<MaterialOverrideEnvironment>();
      m->baseMaterial = layered(L"Env");
      m->overrideBg = m->overrideGi = m->overrideReflect = m->overrideRefract = true;
      // Each slot gets its own color, texture and multiplier, so two slots mixed up in writing or
      // reading would not go unnoticed.
      m->bgColor = {0.1f, 0.0f, 0.0f};
      m->giColor = {0.0f, 0.1f, 0.0f};
      m->reflectColor = {0.0f, 0.0f, 0.1f};
      m->refractColor = {0.1f, 0.1f, 0.0f};
      m->bgTex = colorTexture(0.1f);
      m->giTex = colorTexture(0.2f);
      m->reflectTex = colorTexture(0.3f);
      m->refractTex = colorTexture(0.4f);
      m->bgTexMult = 2.0f;
      m->giTexMult = 3.0f;
      m->reflectTexMult = 4.0f;
      m->refractTexMult = 5.0f;
      result = m;
      break;
    }
    case MaterialKind::Displaced: {
      auto m = std::make_shared<MaterialDisplaced>();
      m->baseMaterial = layered(L"Rock");
      m->displacementTex = colorTexture(0.6f);
      m->amount = 3.0f;
      m->shift = -0.5f;
      m->edgeLength = 2.0f;
      m->maxSubdivs = 64;
      m->keepContinuity = 0;
      m->viewDependent = 0;
      m->useGlobals = 0;
      result = m;
      break;
    }
    case MaterialKind::ObjectExclusion: {
      auto m = std::make_shared<MaterialObjectExclusion>();
      m->baseMaterial = layered(L"Excluded");
      m->mode = 1;
      // The accented letter takes two bytes in UTF-8, so the stored byte count of this name is
      // larger than its character count.
      m->objects = {L"Box", L"Sph\u00e8re"};
      m->shortCircuit = false;
      result = m;
      break;
    }
    case MaterialKind::AlphaContribution: {
      auto m = std::make_shared<MaterialAlphaContribution>();
      m->baseMaterial = layered(L"Alpha");
      m->alphaTex = colorTexture(0.7f);
      m->alphaTexMult = 0.5f;
      m->alpha = -1.0f;
      result = m;
      break;
    }
    case MaterialKind::AngleBlend: {
      auto m = std::make_shared<MaterialAngleBlend>();
      m->firstMaterial = layered(L"One");
      m->secondMaterial = layered(L"Two", 0.6f);
      m->startAngle = 10.0f;
      m->stopAngle = 20.0f;
      result = m;
      break;
    }
    case MaterialKind::Reference: {
      auto m = std::make_shared<MaterialReference>();
      m->referenceId = L"0f0e0d0c-0b0a-0908-0706-050403020100";
      result = m;
      break;
    }
    case MaterialKind::Toon: {
      auto m = std::make_shared<MaterialToon>();
      m->baseMaterial = layered(L"Ink");
      m->lineColor = {0.9f, 0.8f, 0.7f};
      m->lineColorTex = colorTexture(0.1f);
      // The scalar values from here on are all different, so two fields stored in swapped order or
      // read into each other change the result.
      m->colorTexMult = 0.1f;
      m->distort = 0.2f;
      m->distortTex = colorTexture(0.2f);
      m->distortTexMult = 0.3f;
      m->opacity = 0.4f;
      m->opacityTex = colorTexture(0.3f);
      m->opacityTexMult = 0.5f;
      m->lineWidth = 0.6f;
      m->lineWidthTex = colorTexture(0.4f);
      m->lineWidthTexMult = 0.7f;
      m->zThreshold = 0.8f;
      m->traceBias = 0.9f;
      m->normalThreshold = 0.11f;
      m->lineUnits = 0.0f;
      m->doSecondary = false;
      m->divideByDist = true;
      m->doSilhouetteMult = true;
      m->silhouetteMult = 2.5f;
      result = m;
      break;
    }
  }
  // Set last, so it replaces the names given in the cases above, such as "Layers". The single BRDF
  // layout test relies on "Kind 0" and "id-0".
  result->name = L"Kind " + std::to_wstring(kind);
  result->id = L"id-" + std::to_wstring(kind);
  return result;
}

}  // namespace

TEST_F(MaterialTest, FactoryMakesFifteenKindsAndNothingElse) {
  for (int kind = 0; kind < MaterialKind::Count; ++kind) {
    auto material = createMaterial(kind);
    ASSERT_NE(material, nullptr) << kind;
    EXPECT_EQ(material->getKind(), kind);
    EXPECT_TRUE(material->id.empty());
  }
  // 15 equals MaterialKind::Count, the first value past the valid range.
  for (int kind : {-1, 15, 16, 1 << 20}) EXPECT_EQ(createMaterial(kind), nullptr) << kind;
}

TEST_F(MaterialTest, NewMaterialsTakeFreeDefaultNames) {
  auto first = createMaterial(MaterialKind::Bump);
  EXPECT_EQ(first->name, L"DefaultMaterial");  // the name is free: no number
  // A name counts as taken once its material is in the table, so each add has to come before the
  // next material is created.
  ASSERT_TRUE(table().add(first));
  auto second = createMaterial(MaterialKind::Toon);
  EXPECT_EQ(second->name, L"DefaultMaterial1");
  ASSERT_TRUE(table().add(second));
  EXPECT_EQ(createMaterial(MaterialKind::Multi)->name, L"DefaultMaterial2");
}

TEST_F(MaterialTest, CloneNamesComeFromTheTable) {
  for (const wchar_t *name : {L"Glass", L"Glass1", L"Glass2"}) {
    auto m = std::make_shared<MaterialLayeredBRDF>();
    m->name = name;
    ASSERT_TRUE(table().add(m));
  }
  // The expected names show the steps. A trailing number is dropped and the first free one is
  // taken, so Glass2 becomes Glass3 while Glass, Glass1 and Glass2 exist. Spaces turn into
  // underscores, a leading digit gets an "a" in front, and "Default Material 3" loses its 3 but
  // keeps the underscore before it; no new number is needed as that name is free.
  struct Case {
    const wchar_t *name;
    const wchar_t *cloneName;
  } cases[] = {
      {L"Glass2", L"Glass3"}, {L"my mat", L"my_mat"}, {L"3D", L"a3D"}, {L"Default Material 3", L"Default_Material_"}};
  for (const auto &c : cases) {
    auto source = populated(MaterialKind::Bump);
    source->name = c.name;
    auto clone = source->clone();
    EXPECT_EQ(clone->name, c.cloneName) << c.name;
    EXPECT_TRUE(clone->id.empty());
    // Unlike a clone, a copy keeps the name exactly, spaces and leading digits included, even when
    // the table already holds it. Both drop the id.
    auto copy = source->copy();
    EXPECT_EQ(copy->name, c.name);
    EXPECT_TRUE(copy->id.empty());
  }
}

TEST_F(MaterialTest, EveryKindRoundTripsAndComparesWithoutNameOrId) {
  for (int kind = 0; kind < MaterialKind::Count; ++kind) {
    SCOPED_TRACE(kind);
    auto source = populated(kind);
    bool ok = false;
    const Bytes bytes = payloadOf(*source, &ok);
    ASSERT_TRUE(ok);

    auto read = createMaterial(kind);
    bool consumed = false;
    ASSERT_TRUE(readInto(*read, bytes, &consumed));
    // Catches a reader that stops early, which would shift whatever is stored after this material
    // in a larger payload.
    EXPECT_TRUE(consumed);
    EXPECT_EQ(read->name, source->name);
    EXPECT_EQ(read->id, source->id);
    // Writing the read material again and comparing bytes covers all stored fields at once,
    // including name and id, which isEqual leaves out.
    EXPECT_EQ(payloadOf(*read), bytes);

    // Equality ignores name and id, sees every value, and needs the same kind.
    read->name = L"Other";
    read->id.clear();
    if (kind == MaterialKind::Instance || kind == MaterialKind::AngleBlend) continue;  // see their own tests
    EXPECT_TRUE(source->isEqual(read));
    EXPECT_TRUE(read->isEqual(source));
    // The remainder makes the last kind compare against kind 0 instead of asking the factory for a
    // kind it does not make.
    EXPECT_FALSE(source->isEqual(createMaterial((kind + 1) % MaterialKind::Count)));
    EXPECT_FALSE(source->isEqual(nullptr));
    if (kind != MaterialKind::Reference) {
      EXPECT_FALSE(source->isEqual(createMaterial(kind))) << "defaults differ";
    }
  }
}

TEST_F(MaterialTest, CloneAndCopyAreDeepWhereEachKindSaysSo) {
  // Bump: clone and copy own their base material and texture.
  auto bump = std::static_pointer_cast<MaterialBump>(populated(MaterialKind::Bump));
  // With "Under" in the table, a cloned base material has to take a new name while a copied one
  // keeps its own; the two name checks below rest on this.
  ASSERT_TRUE(table().add(bump->baseMaterial));  // "Under" is taken
  for (auto made : {bump->clone(), bump->copy()}) {
    auto b = std::static_pointer_cast<MaterialBump>(made);
    EXPECT_NE(b->baseMaterial, bump->baseMaterial);
    EXPECT_NE(b->bumpTex, bump->bumpTex);
    EXPECT_TRUE(b->isEqual(bump));
  }
  // Clones are not put into the table by clone(), so the ones made in the loop above do not use up
  // "Under1".
  EXPECT_EQ(std::static_pointer_cast<MaterialBump>(bump->clone())->baseMaterial->name, L"Under1");
  EXPECT_EQ(std::static_pointer_cast<MaterialBump>(bump->copy())->baseMaterial->name, L"Under");

  // Single BRDF: a copy shares the BRDF.
  auto single = std::static_pointer_cast<MaterialSingleBRDF>(populated(MaterialKind::SingleBRDF));
  auto copy = std::static_pointer_cast<MaterialSingleBRDF>(single->copy());
  EXPECT_EQ(copy->brdf, single->brdf);
  // A write through the copy shows up in the source, so whoever edits the BRDF of a copied
  // material changes the original too.
  std::static_pointer_cast<Glass_BRDF>(copy->brdf)->ior = 2.0f;
  EXPECT_EQ(std::static_pointer_cast<Glass_BRDF>(single->brdf)->ior, 2.0f);

  // Layered: layers are cloned by both.
  auto lay = std::static_pointer_cast<MaterialLayeredBRDF>(layered(L"L"));
  auto layCopy = std::static_pointer_cast<MaterialLayeredBRDF>(lay->copy());
  ASSERT_EQ(layCopy->layers.size(), 2u);
  // Different pointers but equal values: unlike the single BRDF, changing a layer of the copy
  // leaves the source alone.
  EXPECT_NE(layCopy->layers[0], lay->layers[0]);
  EXPECT_TRUE(layCopy->isEqual(lay));
  EXPECT_EQ(layCopy->name, L"L");
}

TEST_F(MaterialTest, BasePartLayoutAndOldForms) {
  auto m = std::make_shared<MaterialInstance>();
  m->name = L"N\u00e9";
  m->id = L"abc";
  Bytes expected;
  // The material's own version word comes first, then the base part with its own version, name and
  // id.
  appendVersion(expected, 1);
  appendBasePart(expected, L"N\u00e9", L"abc");
  EXPECT_EQ(payloadOf(*m), expected);

  // An empty stored name becomes a unique default name; the stored id stays.
  ASSERT_TRUE(table().add(populated(MaterialKind::Bump)));
  auto taken = createMaterial(0);
  taken->name = L"DefaultMaterial";
  ASSERT_TRUE(table().add(taken));
  Bytes emptyName;
  appendVersion(emptyName, 1);
  appendBasePart(emptyName, L"", L"kept-id");
  // This material was itself given "DefaultMaterial1" when created, but it is not in the table, so
  // that name is still free when the empty stored name is replaced.
  auto read = createMaterial(MaterialKind::Instance);
  ASSERT_TRUE(readInto(*read, emptyName));
  EXPECT_EQ(read->name, L"DefaultMaterial1");
  EXPECT_EQ(read->id, L"kept-id");

  // Version 1 of the base part holds the name only.
  Bytes v1;
  appendVersion(v1, 1);
  // The second version word belongs to the base part; the first is the material's own.
  appendVersion(v1, 1);
  appendWString(v1, L"Old");
  read = createMaterial(MaterialKind::Instance);
  // Set beforehand to show that the old base part leaves the id untouched and does not clear it.
  read->id = L"before";
  ASSERT_TRUE(readInto(*read, v1));
  EXPECT_EQ(read->name, L"Old");
  EXPECT_EQ(read->id, L"before");

  // A minor version, an unknown major or missing bytes fail.
  for (uint32_t word : {0x00020001u, 0x00030000u, 0x00000000u}) {
    Bytes bad;
    appendVersion(bad, 1);
    appendU32(bad, word);
    appendWString(bad, L"x");
    appendWString(bad, L"y");
    EXPECT_FALSE(readInto(*createMaterial(MaterialKind::Instance), bad)) << std::hex << word;
  }
  Bytes cut = expected;
  // Drops the last byte of the id "abc", so the stored length promises one byte more than there
  // is.
  cut.resize(cut.size() - 1);
  QuickArchive truncated = texturetest::atPageEnd(cut);
  EXPECT_FALSE(createMaterial(MaterialKind::Instance)->Deserialize(truncated));
}

TEST_F(MaterialTest, SingleBRDFLayoutAndVersionOne) {
  auto m = std::static_pointer_cast<MaterialSingleBRDF>(populated(MaterialKind::SingleBRDF));
  Bytes expected;
  appendVersion(expected, 2);
  appendU32(expected, 7);
  appendU32(expected, uint32_t(-3));
  // The kind is stored ahead of the BRDF's own bytes, because the reader must know which type to
  // make before it can read them.
  appendU32(expected, BRDFKind::Glass);
  appendBytes(expected, payloadOf(*m->brdf));
  appendBasePart(expected, L"Kind 0", L"id-0");
  EXPECT_EQ(payloadOf(*m), expected);

  // Without a BRDF nothing is written.
  MaterialSingleBRDF empty;
  // Starts as true so that the check below proves the failed write was reported.
  bool ok = true;
  EXPECT_TRUE(payloadOf(empty, &ok).empty());
  EXPECT_FALSE(ok);

  // Version 1: reserved values, a bare name made unique, the BRDF.
  auto occupied = createMaterial(0);
  occupied->name = L"Wood";
  ASSERT_TRUE(table().add(occupied));
  Bytes v1;
  appendVersion(v1, 1);
  appendU32(v1, 1);
  appendU32(v1, 2);
  appendWString(v1, L"Wood12");
  appendU32(v1, BRDFKind::Diffuse);
  appendBytes(v1, payloadOf(Diffuse_BRDF()));
  MaterialSingleBRDF read;
  bool consumed = false;
  ASSERT_TRUE(readInto(read, v1, &consumed));
  EXPECT_TRUE(consumed);
  // "Wood12" is free, yet the name does not stay: the trailing number is dropped, "Wood" is taken,
  // and the first free number gives "Wood1".
  EXPECT_EQ(read.name, L"Wood1");
  EXPECT_EQ(read.reserved1, 1);
  EXPECT_EQ(read.reserved2, 2);
  ASSERT_NE(read.brdf, nullptr);
  EXPECT_EQ(read.brdf->getKind(), BRDFKind::Diffuse);

  // A failing BRDF leaves the held one in place.
  auto held = std::make_shared<Mirror_BRDF>();
  read.brdf = held;
  Bytes badBrdf = v1;
  // In version 1 the BRDF is last, so its kind is the four bytes just before its payload, lowest
  // byte first. Overwriting that byte turns the kind into 64.
  badBrdf[badBrdf.size() - payloadOf(Diffuse_BRDF()).size() - 4] = 64;  // kind bit 64
  EXPECT_FALSE(readInto(read, badBrdf));
  EXPECT_EQ(read.brdf, held);

  // resetDefaults keeps the BRDF and takes a new default name.
  read.resetDefaults();
  EXPECT_EQ(read.brdf, held);
  EXPECT_EQ(read.reserved1, 0);
  // The plain default name is free because the material in the table was renamed to "Wood" before
  // it was added.
  EXPECT_EQ(read.name, L"DefaultMaterial");
}

TEST_F(MaterialTest, LayeredLayoutAndOlderVersions) {
  auto m = std::static_pointer_cast<MaterialLayeredBRDF>(layered(L"Stack"));
  m->id = L"guid";
  Bytes expected;
  appendVersion(expected, 4);
  // The layer count, followed by the kind and payload of each layer in order.
  appendU32(expected, 2);
  appendU32(expected, BRDFKind::Diffuse);
  appendBytes(expected, payloadOf(*m->layers[0]));
  appendU32(expected, BRDFKind::Mirror);
  appendBytes(expected, payloadOf(*m->layers[1]));
  // In this order: doubleSided, volumeFog, traceReflections, traceRefractions.
  for (uint32_t v : {0u, 1u, 0u, 0u}) appendU32(expected, v);
  appendBasePart(expected, L"Stack", L"guid");
  // disableVolumeFog came with version 4 and stands after the base part, so the words before it
  // keep the order of version 3.
  appendU32(expected, 1);
  EXPECT_EQ(payloadOf(*m), expected);

  const Bytes diffuse = payloadOf(Diffuse_BRDF());
  // Version 3 leaves disableVolumeFog at its default.
  Bytes v3;
  appendVersion(v3, 3);
  appendU32(v3, 1);
  appendU32(v3, BRDFKind::Diffuse);
  appendBytes(v3, diffuse);
  for (uint32_t v : {0u, 1u, 0u, 1u}) appendU32(v3, v);
  appendBasePart(v3, L"Three", L"g3");
  MaterialLayeredBRDF read;
  // A value that is neither the default nor in the payload, to show that a field the old form
  // lacks is reset and not left over from earlier use.
  read.disableVolumeFog = 5;
  ASSERT_TRUE(readInto(read, v3));
  EXPECT_EQ(read.disableVolumeFog, 0);
  EXPECT_EQ(read.traceReflections, 0);
  EXPECT_EQ(read.traceRefractions, 1);
  EXPECT_EQ(read.name, L"Three");
  EXPECT_EQ(read.id, L"g3");
  ASSERT_EQ(read.layers.size(), 1u);

  // Version 1 takes its name from a bare name and has no id.
  Bytes v1;
  appendVersion(v1, 1);
  // No layers: the one still held from the version 3 read has to go, as the empty list below
  // confirms.
  appendU32(v1, 0);
  appendU32(v1, 0);  // doubleSided
  appendU32(v1, 1);  // volumeFog
  appendWString(v1, L"Oldie");
  // This form has no base part at all, and the id is cleared. An instance read from a version 1
  // base part keeps its id instead.
  read.id = L"stale";
  ASSERT_TRUE(readInto(read, v1));
  EXPECT_EQ(read.name, L"Oldie");
  EXPECT_TRUE(read.id.empty());
  EXPECT_TRUE(read.layers.empty());
  EXPECT_EQ(read.doubleSided, 0);
  EXPECT_EQ(read.traceReflections, 1);

  // A layer of kind bit 64 fails; so does a count the bytes cannot hold.
  Bytes bad = v3;
  // Byte 8 is the low byte of the first layer's kind, after four bytes of version and four of
  // layer count.
  bad[8] = 64;
  EXPECT_FALSE(readInto(read, bad));
  Bytes huge;
  appendVersion(huge, 4);
  appendU32(huge, 0x7FFFFFFF);
  EXPECT_FALSE(readInto(read, huge));

  // Layers of one kind, in order, shared.
  auto withTwo = std::static_pointer_cast<MaterialLayeredBRDF>(layered(L"K"));
  // Placed behind the mirror layer, so the wanted layers are at 0 and 2 and the search has to pass
  // over one that does not match.
  withTwo->layers.push_back(std::make_shared<Diffuse_BRDF>());
  auto diffuses = withTwo->getLayersOfKind(BRDFKind::Diffuse);
  ASSERT_EQ(diffuses.size(), 2u);
  EXPECT_EQ(diffuses[0], withTwo->layers[0]);
  EXPECT_EQ(diffuses[1], withTwo->layers[2]);
  EXPECT_TRUE(withTwo->getLayersOfKind(BRDFKind::Glass).empty());
}

TEST_F(MaterialTest, LayerMarkers) {
  // Pairs of kind bit and marker index. Bits 4, 8 and 16 share marker 1, while a combination such
  // as 6, no bit at all, or the unknown bit 64 gives -1. For example, kind 2 has index 2, whose
  // name below is "Diffuse".
  const std::pair<int, int> indices[] = {{1, 3}, {2, 2}, {4, 1}, {8, 1}, {16, 1}, {32, 0}, {6, -1}, {0, -1}, {64, -1}};
  for (const auto &c : indices) EXPECT_EQ(brdfLayerMarkerIndex(c.first), c.second) << c.first;
  EXPECT_EQ(brdfLayerMarkerName(0), L"Emissive");
  EXPECT_EQ(brdfLayerMarkerName(1), L"Reflection");
  EXPECT_EQ(brdfLayerMarkerName(2), L"Diffuse");
  EXPECT_EQ(brdfLayerMarkerName(3), L"Refraction");
  EXPECT_EQ(brdfLayerMarkerName(4), L"");
  EXPECT_EQ(brdfLayerMarkerName(-1), L"");
}

TEST_F(MaterialTest, NestingPastTheLimitFailsCleanly) {
  // A chain of 100 bump materials writes, but reading stops at the nesting
  // limit instead of recursing without end.
  std::shared_ptr<BaseMaterial> chain = layered(L"Bottom");
  for (int i = 0; i < 100; ++i) {
    auto bump = std::make_shared<MaterialBump>();
    bump->baseMaterial = chain;
    chain = bump;
  }
  bool ok = false;
  const Bytes bytes = payloadOf(*chain, &ok);
  // Writing has to succeed here, otherwise the failed read below would say nothing about the
  // nesting limit.
  ASSERT_TRUE(ok);
  EXPECT_FALSE(readInto(*createMaterial(MaterialKind::Bump), bytes));

  // Ten levels are fine.
  std::shared_ptr<BaseMaterial> shortChain = layered(L"Bottom");
  for (int i = 0; i < 10; ++i) {
    auto bump = std::make_shared<MaterialBump>();
    bump->baseMaterial = shortChain;
    shortChain = bump;
  }
  auto read = createMaterial(MaterialKind::Bump);
  ASSERT_TRUE(readInto(*read, payloadOf(*shortChain)));
  // The comparison also has to follow the chain through all ten levels down to the layered
  // material.
  EXPECT_TRUE(read->isEqual(shortChain));
}

TEST_F(MaterialTest, GraphsThatContainThemselvesEnd) {
  // A bump material that is its own base material.
  auto loop = std::make_shared<MaterialBump>();
  loop->baseMaterial = loop;
  bool ok = true;
  payloadOf(*loop, &ok);
  // A material that contains itself has no finite stored form, so the write must end and report
  // failure.
  EXPECT_FALSE(ok);
  EXPECT_TRUE(loop->isEqual(loop));
  auto other = std::make_shared<MaterialBump>();
  other->baseMaterial = other;
  EXPECT_TRUE(loop->isEqual(other));  // the same shape and values
  other->bumpTexMult = 2.0f;
  EXPECT_FALSE(loop->isEqual(other));
  auto clone = std::static_pointer_cast<MaterialBump>(loop->clone());
  EXPECT_EQ(clone->baseMaterial, loop);  // the material met again is shared
  EXPECT_EQ(collectMaterialsOfKind(loop, MaterialKind::Toon).size(), 0u);
  std::vector<std::wstring> files;
  EXPECT_EQ(collectMaterialFiles(loop, files), 0);
  // The material looked for is not in the graph, so the search has to notice the loop and give up
  // with null.
  EXPECT_EQ(findParentWrapper(layered(L"x"), loop), nullptr);

  // A scene material whose side refers back to it by id.
  auto sided = std::make_shared<Material2Sided>();
  sided->name = L"Sided";
  ASSERT_TRUE(table().add(sided));
  auto reference = std::static_pointer_cast<MaterialReference>(table().createMaterialReference(L"Sided"));
  sided->front = reference;
  payloadOf(*sided, &ok);
  EXPECT_FALSE(ok);
  // This loop runs through an id, not through owning pointers. With no cached material left behind
  // by the failed write, it needs no reset at the end of the test.
  EXPECT_EQ(reference->cachedMaterial, nullptr);
  QuickArchive ar(1);
  // One material that cannot be written makes the write of the whole table fail.
  EXPECT_FALSE(table().Serialize(ar));
  EXPECT_EQ(collectMaterialsOfKind(sided, MaterialKind::Toon).size(), 0u);
  auto referenceCopy = reference->copy();
  EXPECT_TRUE(reference->isEqual(referenceCopy));

  // Break the ownership cycles so the test leaves nothing behind.
  loop->baseMaterial.reset();
  other->baseMaterial.reset();
  clone->baseMaterial.reset();
}

TEST_F(MaterialTest, DamagedPayloadsFailWithoutHarm) {
  // Every kind's payload cut at every length, and with single bytes changed:
  // reading answers true or false and never reads outside the data.
  uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after very few steps, so they are dropped.
    return seed >> 8;
  };
  for (int kind = 0; kind < MaterialKind::Count; ++kind) {
    const Bytes bytes = payloadOf(*populated(kind));
    // Starts at zero bytes and stops one short of the full payload.
    // EveryKindRoundTripsAndComparesWithoutNameOrId shows that reading uses the payload to its
    // last byte, so each shorter one must fail.
    for (size_t length = 0; length < bytes.size(); ++length) {
      QuickArchive ar = texturetest::atPageEnd(Bytes(bytes.begin(), bytes.begin() + long(length)));
      EXPECT_FALSE(createMaterial(kind)->Deserialize(ar)) << kind << " cut at " << length;
    }
    for (int round = 0; round < 200; ++round) {
      Bytes changed = bytes;
      changed[next() % changed.size()] = uint8_t(next());
      QuickArchive ar = texturetest::atPageEnd(changed);
      // The answer is not checked, because a changed float or letter can still read well. What
      // counts is that the call returns: the bytes end at a page end, so that a read beyond them
      // does not pass unnoticed.
      createMaterial(kind)->Deserialize(ar);
    }
  }
}
