// The composite, linked, reference and wrapper kinds: defaults, old stored
// forms, layouts where the base part moves, and the places where clone,
// copy and equality depart from the family rules.
#include <gtest/gtest.h>

#include "core/materialcomposite.h"
#include "core/materiallinked.h"
#include "core/materialwrappers.h"
#include "materialtest_support.h"

using namespace TavLumoCore;
using namespace materialtest;

namespace {

// Material objects are written and read one at a time, without a file around them, and their bytes
// and fields are compared with hand-built expectations. payloadOf gives the bytes from the version
// word on, recordOf puts the kind in front, and readInto feeds a payload to an existing object.
// Older forms are appended field by field or cut from a current payload. Targets often get unusual
// values before a read, so that a field reset by reading can be told from one left alone. Some
// tests register materials in the table behind table(), which affects how names and reference ids
// resolve.
std::shared_ptr<MaterialLayeredBRDF> plain(const std::wstring &name, float red = 0.5f) {
  auto m = std::make_shared<MaterialLayeredBRDF>();
  m->name = name;
  auto diffuse = std::make_shared<Diffuse_BRDF>();
  diffuse->color = {red, red, red};
  m->layers.push_back(diffuse);
  return m;
}

}  // namespace

TEST_F(MaterialTest, TwoSidedOldFormsAndLayout) {
  // Version 1: six fields and no base part.
  Bytes v1;
  // The payload starts at the version; there is no kind word, since readInto is given an object
  // whose type is already known.
  appendVersion(v1, 1);
  appendU8(v1, 1);
  appendBytes(v1, recordOf(*plain(L"F")));
  appendU8(v1, 0);  // no back
  appendU8(v1, 0);  // no translucency texture
  appendColor(v1, 0.1f, 0.2f, 0.3f);
  appendF32(v1, 0.5f);
  appendU8(v1, 1);
  Material2Sided read;
  // Saved before the read, because version 1 stores no name and must leave the one the constructor
  // gave.
  const std::wstring constructorName = read.name;
  bool consumed = false;
  ASSERT_TRUE(readInto(read, v1, &consumed));
  EXPECT_TRUE(consumed);
  EXPECT_EQ(read.name, constructorName);
  EXPECT_TRUE(read.id.empty());
  ASSERT_NE(read.front, nullptr);
  EXPECT_EQ(read.front->name, L"F");
  EXPECT_EQ(read.back, nullptr);
  EXPECT_TRUE(read.forceOneSided);
  EXPECT_EQ(read.translucencyTexMult, 0.5f);
  // Version 1 does not hold the second texture group, so these fields must end up at their
  // defaults: no texture, black and 1.
  EXPECT_EQ(read.secondTex, nullptr);
  EXPECT_TRUE(read.secondColor == LmUtils::Color(0, 0, 0));
  EXPECT_EQ(read.secondTexMult, 1.0f);

  // The current form ends with the base part; the Qel form starts with it.
  Material2Sided sided;
  sided.name = L"S";
  const Bytes sidedBytes = payloadOf(sided);
  Bytes tail;
  appendBasePart(tail, L"S", L"");
  // Guards the iterator arithmetic on the next line: a payload shorter than the tail would put the
  // start before its first byte.
  ASSERT_GT(sidedBytes.size(), tail.size());
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), sidedBytes.end() - long(tail.size())));

  MaterialQel2Sided qel;
  qel.name = L"Q";
  // Set to true so that the last byte differs from the two zeros before it and a change of order
  // would show.
  qel.forceOneSided = true;
  Bytes qelExpected;
  appendVersion(qelExpected, 1);
  appendBasePart(qelExpected, L"Q", L"");
  appendU8(qelExpected, 0);
  appendU8(qelExpected, 0);
  appendU8(qelExpected, 1);
  EXPECT_EQ(payloadOf(qel), qelExpected);

  // resetDefaults keeps the name and id; clone and copy share the textures.
  sided.id = L"keep";
  sided.front = plain(L"Front");
  sided.translucencyTex = std::make_shared<AColorTexture>();
  auto clone = std::static_pointer_cast<Material2Sided>(sided.clone());
  EXPECT_EQ(clone->translucencyTex, sided.translucencyTex);
  // The front material is a new object in the clone, unlike the texture, so editing the clone's
  // front leaves the original's as it is.
  EXPECT_NE(clone->front, sided.front);
  EXPECT_EQ(std::static_pointer_cast<Material2Sided>(sided.copy())->front->name, L"Front");
  sided.resetDefaults();
  EXPECT_EQ(sided.name, L"S");
  EXPECT_EQ(sided.id, L"keep");
  EXPECT_EQ(sided.front, nullptr);
}

TEST_F(MaterialTest, MultiAppendsSharesAndRefusesEmptyEntries) {
  MaterialMulti source;
  source.materials = {plain(L"A"), plain(L"B"), plain(L"C")};
  source.name = L"Multi";
  // Taken before the rename further down, so these bytes hold A, B and C.
  const Bytes bytes = payloadOf(source);

  MaterialMulti target;
  target.materials = {plain(L"X"), plain(L"Y")};
  // Reading adds to the list without clearing it: X and Y stay in front and A, B, C follow, giving
  // 2 + 3 = 5. To load just the stored list, read into a fresh object.
  ASSERT_TRUE(readInto(target, bytes));
  ASSERT_EQ(target.materials.size(), 5u);
  EXPECT_EQ(target.materials[0]->name, L"X");
  EXPECT_EQ(target.materials[4]->name, L"C");

  // Clone and copy share the sub-materials.
  auto clone = std::static_pointer_cast<MaterialMulti>(source.clone());
  EXPECT_EQ(clone->materials[1], source.materials[1]);
  // Both lists point to the same object, so a rename through the clone shows in the source.
  clone->materials[1]->name = L"Changed";
  EXPECT_EQ(source.materials[1]->name, L"Changed");

  // Version 1 ends with a bare name; a failing sub-material stops the read.
  Bytes v1;
  appendVersion(v1, 1);
  appendU32(v1, 2);
  appendBytes(v1, recordOf(*plain(L"P")));
  appendU32(v1, 99);  // unknown kind
  MaterialMulti partial;
  // A failed read does not mean an untouched target: P was already added when the kind 99 was
  // refused.
  EXPECT_FALSE(readInto(partial, v1));
  ASSERT_EQ(partial.materials.size(), 1u);  // only what read successfully joined

  // One null entry makes the whole write fail, and no bytes of the three valid materials come out.
  source.materials.push_back(nullptr);
  bool ok = true;
  EXPECT_TRUE(payloadOf(source, &ok).empty());
  EXPECT_FALSE(ok);
}

TEST_F(MaterialTest, BumpOldFormsAndRequiredBase) {
  // Version 1: bare name, texture file name, multiplier, base material.
  const auto base = plain(L"Base");
  const Bytes baseRecord = recordOf(*base);
  // Builds a version-1 payload; the texture file name and the base record are parameters, so the
  // cases below differ in just those parts.
  auto bumpV1 = [&](const std::wstring &file, const Bytes &record) {
    Bytes v1;
    appendVersion(v1, 1);
    appendWString(v1, L"Bumpy");
    appendWString(v1, file);
    appendF32(v1, 0.75f);
    appendBytes(v1, record);
    return v1;
  };
  MaterialBump read;
  ASSERT_TRUE(readInto(read, bumpV1(L"", baseRecord)));
  // An empty file name means no texture, not a bitmap texture with an empty path.
  EXPECT_EQ(read.bumpTex, nullptr);
  EXPECT_EQ(read.bumpTexMult, 0.75f);
  EXPECT_EQ(read.name, L"Bumpy");
  ASSERT_NE(read.baseMaterial, nullptr);
  EXPECT_TRUE(read.baseMaterial->isEqual(base));

  // Reads into the object used before: the missing texture is replaced by a bitmap texture that
  // holds the stored path.
  ASSERT_TRUE(readInto(read, bumpV1(L"C:\\maps\\bump.png", baseRecord)));
  auto bitmap = std::dynamic_pointer_cast<BitmapTexture>(read.bumpTex);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->bitmap->filePath, L"C:\\maps\\bump.png");

  Bytes unknownBase = baseRecord;
  // The first byte of a record is the low byte of its kind, and 15 is not accepted as a material
  // kind here.
  unknownBase[0] = 15;
  MaterialBump failed;
  auto kept = plain(L"Kept");
  failed.baseMaterial = kept;
  EXPECT_FALSE(readInto(failed, bumpV1(L"", unknownBase)));
  // The base material is replaced only after a new one has been read, so a failure leaves the old
  // pointer in place.
  EXPECT_EQ(failed.baseMaterial, kept);

  // Version 2 keeps its bare name as read (no renaming) and has no id.
  auto occupied = plain(L"Taken");
  // With "Taken" already in the table, a read that made names unique would have to return another
  // name, so the check below can tell the two behaviours apart.
  ASSERT_TRUE(table().add(occupied));
  Bytes v2;
  appendVersion(v2, 2);
  appendWString(v2, L"Taken");
  appendF32(v2, 2.0f);
  appendU8(v2, 0);
  appendBytes(v2, baseRecord);
  MaterialBump second;
  ASSERT_TRUE(readInto(second, v2));
  EXPECT_EQ(second.name, L"Taken");
  EXPECT_TRUE(second.id.empty());

  // No base material: nothing is written.
  MaterialBump empty;
  bool ok = true;
  EXPECT_TRUE(payloadOf(empty, &ok).empty());
  EXPECT_FALSE(ok);
}

TEST_F(MaterialTest, AngleBlendNeedsTheSameSubMaterials) {
  MaterialAngleBlend fresh;
  EXPECT_EQ(fresh.startAngle, 75.0f);
  EXPECT_EQ(fresh.stopAngle, 150.0f);

  auto blend = std::make_shared<MaterialAngleBlend>();
  blend->firstMaterial = plain(L"One");
  blend->secondMaterial = plain(L"Two");
  // The copy constructor copies the shared pointers, so both blends refer to the same two
  // sub-materials and count as equal.
  auto sharing = std::make_shared<MaterialAngleBlend>(*blend);
  EXPECT_TRUE(blend->isEqual(sharing));
  // clone and copy make new sub-materials. Equality compares which objects are used, not their
  // content, so a blend is unequal to its own duplicates.
  EXPECT_FALSE(blend->isEqual(blend->clone()));
  EXPECT_FALSE(blend->isEqual(blend->copy()));

  auto equalButOthers = std::make_shared<MaterialAngleBlend>();
  equalButOthers->firstMaterial = plain(L"One");
  equalButOthers->secondMaterial = plain(L"Two");
  // The names and layers match, yet the sub-materials are separate objects, and that is enough to
  // make the blends unequal.
  EXPECT_FALSE(blend->isEqual(equalButOthers));

  // Reading resets first.
  Bytes bytes = payloadOf(MaterialAngleBlend());
  ASSERT_TRUE(readInto(*blend, bytes));
  EXPECT_EQ(blend->firstMaterial, nullptr);
}

TEST_F(MaterialTest, DisplacedDefaultsAndVersionOne) {
  MaterialDisplaced fresh;
  EXPECT_EQ(fresh.maxSubdivs, 256);
  EXPECT_EQ(fresh.edgeLength, 4.0f);

  Bytes v1;
  appendVersion(v1, 1);
  appendBasePart(v1, L"Disp", L"d1");
  appendU8(v1, 0);
  appendU8(v1, 0);
  // The last field of version 1 is amount; shift, maxSubdivs and useGlobals are not stored.
  appendF32(v1, 7.0f);
  MaterialDisplaced read;
  // None of these three values is a default. Finding 0, 256 and 1 after the read shows that
  // reading resets the fields version 1 does not hold.
  read.shift = 9.0f;
  read.maxSubdivs = 3;
  read.useGlobals = 0;
  bool consumed = false;
  ASSERT_TRUE(readInto(read, v1, &consumed));
  EXPECT_TRUE(consumed);
  EXPECT_EQ(read.amount, 7.0f);
  EXPECT_EQ(read.shift, 0.0f);
  EXPECT_EQ(read.maxSubdivs, 256);
  EXPECT_EQ(read.useGlobals, 1);
  EXPECT_EQ(read.name, L"Disp");
}

TEST_F(MaterialTest, InstanceIsNeverEqual) {
  auto instance = std::make_shared<MaterialInstance>();
  instance->name = L"Inst";
  instance->instancedMaterial = plain(L"Shared");
  // Not even equal to itself, so isEqual cannot be used to find an instance in a list.
  EXPECT_FALSE(instance->isEqual(instance));
  auto clone = std::static_pointer_cast<MaterialInstance>(instance->clone());
  EXPECT_EQ(clone->name, L"Inst");
  // The clone refers to the same inner material; no second copy of it is made.
  EXPECT_EQ(clone->instancedMaterial, instance->instancedMaterial);
  instance->resetDefaults();
  EXPECT_EQ(instance->instancedMaterial, nullptr);
  // The name is reset too, whereas Material2Sided and MaterialLinked keep theirs.
  EXPECT_EQ(instance->name, L"DefaultMaterial");
}

TEST_F(MaterialTest, LinkedMaterialsAndTheirIdentityRecords) {
  using IdData = MaterialLinked::IdData;
  IdData a, b, c;
  a.kind = 1;
  a.text = L"ABC";
  b.kind = 1;
  b.text = L"abc";
  c.kind = 0;
  c.text = L"ABC";
  // The text is compared without case, but the kind must match: a and c differ by kind alone.
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == c);
  // A record of kind 0 carries text, so asking it for a number gives -1. The default record, kind
  // 2, gives the number 0 and an empty text.
  EXPECT_EQ(c.getNumber(), -1);
  EXPECT_EQ(c.getText(), L"ABC");
  IdData d;
  EXPECT_EQ(d.kind, 2);
  EXPECT_EQ(d.getNumber(), 0);
  EXPECT_EQ(d.getText(), L"");

  // Stored layout: version, kind, then the text or the number.
  Bytes expected;
  appendVersion(expected, 1);
  appendU32(expected, 2);
  appendU32(expected, 0);
  EXPECT_EQ(payloadOf(d), expected);
  IdData bad;
  // One above kind 2, and enough to make the write fail.
  bad.kind = 3;
  bool ok = true;
  payloadOf(bad, &ok);
  EXPECT_FALSE(ok);

  // A linked payload whose record has kind 3 fails to read.
  MaterialLinked linked;
  linked.innerMaterial = plain(L"Inner");
  linked.name = L"Link";
  Bytes bytes = payloadOf(linked);
  Bytes broken = bytes;
  // Bytes 0 to 3 are the material's version and 4 to 7 the record's, so index 8 is the low byte of
  // the kind.
  broken[8] = 3;  // the record's kind, after two version words
  MaterialLinked read;
  EXPECT_FALSE(readInto(read, broken));
  // The same object is read again after the failure, so a refused payload must not keep a later
  // good one from loading.
  ASSERT_TRUE(readInto(read, bytes));
  // isEqual takes a shared pointer, so the local object is copied into one; the copy shares the
  // inner material.
  EXPECT_TRUE(read.isEqual(std::make_shared<MaterialLinked>(linked)));

  // resetDefaults keeps the name; no inner material: nothing written.
  read.resetDefaults();
  EXPECT_EQ(read.name, L"Link");
  EXPECT_EQ(read.innerMaterial, nullptr);
  EXPECT_TRUE(payloadOf(read, &ok).empty());
  EXPECT_FALSE(ok);
}

TEST_F(MaterialTest, ReferencesResolveInTheSceneTable) {
  auto target = plain(L"Target");
  target->id = L"AAAA-1";
  ASSERT_TRUE(table().add(target));

  MaterialReference present;
  present.name = L"Ref";
  present.referenceId = L"aaaa-1";  // the index ignores case
  Bytes expected;
  // The id is stored as the reference spells it, in lower case, and not as the target does. The
  // byte 1 announces the target's record.
  appendVersion(expected, 2);
  appendBasePart(expected, L"Ref", L"");
  appendWString(expected, L"aaaa-1");
  appendU8(expected, 1);
  appendBytes(expected, recordOf(*target));
  EXPECT_EQ(payloadOf(present), expected);
  // Writing resolves the id and stores the result in cachedMaterial, so this check has to come
  // after payloadOf.
  EXPECT_EQ(present.cachedMaterial, target);

  MaterialReference missing;
  missing.name = L"Ref";
  missing.referenceId = L"nowhere";
  // An outdated cache must not be written: the id resolves to nothing, so the write ends with a 0
  // byte and clears the pointer.
  missing.cachedMaterial = target;
  const Bytes missingBytes = payloadOf(missing);
  EXPECT_EQ(missingBytes.back(), 0);
  EXPECT_EQ(missing.cachedMaterial, nullptr);

  // Equality: the ids without case, then what they resolve to.
  auto ref = [](const std::wstring &id) {
    auto r = std::make_shared<MaterialReference>();
    r->referenceId = id;
    return r;
  };
  // Neither id is in the table. Two references that resolve to nothing are equal when their ids
  // match without case.
  EXPECT_TRUE(ref(L"Gone-X")->isEqual(ref(L"gone-x")));
  EXPECT_FALSE(ref(L"Gone-X")->isEqual(ref(L"Gone-Y")));
  EXPECT_TRUE(ref(L"AAAA-1")->isEqual(ref(L"aaaa-1")));

  // Version 1 leaves the cached material as it was; copies drop it.
  Bytes v1;
  appendVersion(v1, 1);
  appendBasePart(v1, L"Old", L"");
  appendWString(v1, L"aaaa-1");
  MaterialReference read;
  auto cached = plain(L"Cached");
  read.cachedMaterial = cached;
  ASSERT_TRUE(readInto(read, v1));
  EXPECT_EQ(read.cachedMaterial, cached);
  auto copy = std::static_pointer_cast<MaterialReference>(read.copy());
  EXPECT_EQ(copy->name, L"Old");
  EXPECT_EQ(copy->referenceId, L"aaaa-1");
  // The cache is not carried into the copy; the id is, so the copy can resolve it again.
  EXPECT_EQ(copy->cachedMaterial, nullptr);

  // Version 2 reads the cached material back.
  ASSERT_TRUE(readInto(read, expected));
  ASSERT_NE(read.cachedMaterial, nullptr);
  EXPECT_TRUE(read.cachedMaterial->isEqual(target));
}

TEST_F(MaterialTest, ToonDefaultsVersionOneAndCopy) {
  MaterialToon toon;
  EXPECT_EQ(toon.lineWidth, 1.5f);
  EXPECT_EQ(toon.opacity, 1.0f);
  EXPECT_EQ(toon.zThreshold, 0.95f);
  EXPECT_EQ(toon.traceBias, 0.02f);
  EXPECT_EQ(toon.normalThreshold, 0.7f);
  EXPECT_EQ(toon.lineUnits, 1.0f);
  EXPECT_TRUE(toon.doSecondary);
  EXPECT_FALSE(toon.doSilhouetteMult);
  EXPECT_EQ(toon.silhouetteMult, 1.5f);
  EXPECT_TRUE(toon.lineColor == LmUtils::Color(0, 0, 0));

  // Version 1 is the current form up to the base part.
  toon.name = L"Toon";
  // Both silhouette fields get values other than their defaults, so reading them by mistake from
  // the shortened bytes would be noticed.
  toon.doSilhouetteMult = true;
  toon.silhouetteMult = 3.0f;
  Bytes v1 = payloadOf(toon);
  // Removes what follows the base part: one byte for doSilhouetteMult and four for silhouetteMult.
  v1.resize(v1.size() - 5);
  // Byte 2 of the version word is the major version, so the shortened payload now says version 1.
  v1[2] = 1;
  MaterialToon read;
  // Preset so that false and 1.5 after the read must come from resetting the object, not from its
  // constructor.
  read.doSilhouetteMult = true;
  read.silhouetteMult = 9.0f;
  bool consumed = false;
  ASSERT_TRUE(readInto(read, v1, &consumed));
  EXPECT_TRUE(consumed);
  EXPECT_FALSE(read.doSilhouetteMult);
  EXPECT_EQ(read.silhouetteMult, 1.5f);
  EXPECT_EQ(read.name, L"Toon");

  // A copy keeps its own name while its base material is a clone.
  auto ink = plain(L"Ink");
  // Registering "Ink" makes its name taken, so the clone made for the copied toon becomes "Ink1".
  // A copy of the toon can therefore have a base material with a different name.
  ASSERT_TRUE(table().add(ink));
  toon.baseMaterial = ink;
  auto copy = std::static_pointer_cast<MaterialToon>(toon.copy());
  EXPECT_EQ(copy->name, L"Toon");
  EXPECT_EQ(copy->baseMaterial->name, L"Ink1");
}

TEST_F(MaterialTest, ObjectExclusionTextsAndVersions) {
  auto list = [](std::vector<std::wstring> objects) {
    auto m = std::make_shared<MaterialObjectExclusion>();
    m->objects = std::move(objects);
    return m;
  };
  // The lists are compared entry by entry without case. Order counts, as the next line shows, and
  // so does length: a repeated "Box" makes a different list.
  EXPECT_TRUE(list({L"Box", L"sphere"})->isEqual(list({L"box", L"Sphere"})));
  EXPECT_FALSE(list({L"Box", L"Sphere"})->isEqual(list({L"Sphere", L"Box"})));
  EXPECT_FALSE(list({L"Box"})->isEqual(list({L"Box", L"Box"})));

  MaterialObjectExclusion source;
  source.name = L"Excl";
  source.mode = 1;
  source.objects = {L"a", L"b"};
  source.shortCircuit = false;
  Bytes v3 = payloadOf(source);
  // Version 2 lacks shortCircuit; version 1 lacks the base part as well.
  Bytes v2(v3.begin(), v3.end() - 1);
  v2[2] = 2;
  MaterialObjectExclusion read;
  // The constructor's value is overwritten first, so true after the read shows that reading
  // restores the default for a field version 2 does not hold.
  read.shortCircuit = false;
  ASSERT_TRUE(readInto(read, v2));
  EXPECT_TRUE(read.shortCircuit);
  EXPECT_EQ(read.name, L"Excl");

  Bytes basePart;
  appendBasePart(basePart, L"Excl", L"");
  // In version 2 the base part comes last. Building one with the same name and id gives the number
  // of bytes to cut.
  Bytes v1(v2.begin(), v2.end() - long(basePart.size()));
  v1[2] = 1;
  MaterialObjectExclusion old;
  // Version 1 stores neither name nor id, so both must come through the read unchanged.
  old.name = L"Mine";
  old.id = L"my-id";
  bool consumed = false;
  ASSERT_TRUE(readInto(old, v1, &consumed));
  EXPECT_TRUE(consumed);
  EXPECT_EQ(old.name, L"Mine");
  EXPECT_EQ(old.id, L"my-id");
  EXPECT_EQ(old.mode, 1);
  EXPECT_EQ(old.objects, (std::vector<std::wstring>{L"a", L"b"}));

  // A count of texts that the bytes cannot hold fails before allocating.
  Bytes huge;
  appendVersion(huge, 3);
  appendU32(huge, 0);
  appendU8(huge, 0);
  // The count claims 4294967295 texts, and no byte follows it.
  appendU32(huge, 0xFFFFFFFF);
  EXPECT_FALSE(readInto(old, huge));
}

TEST_F(MaterialTest, OverrideEnvironmentStoresTexturesInGroupOrder) {
  MaterialOverrideEnvironment m;
  m.name = L"Env";
  m.baseMaterial = plain(L"Base");
  // Just the second of the four textures is set, so its position in the flags 0, 1, 0, 0 proves
  // the order.
  m.giTex = std::make_shared<AColorTexture>();
  Bytes expected;
  appendVersion(expected, 1);
  appendBasePart(expected, L"Env", L"");
  appendU8(expected, 1);
  appendBytes(expected, recordOf(*m.baseMaterial));
  appendU8(expected, 0);  // background
  appendU8(expected, 1);  // GI
  // A nested texture is stored like a nested material: the flag, then the kind, then the payload.
  appendU32(expected, TextureKind::AColor);
  appendBytes(expected, payloadOf(*m.giTex));
  appendU8(expected, 0);  // reflection
  appendU8(expected, 0);  // refraction
  // The fields are grouped by type, not by environment: four textures, four colours, four
  // multipliers of 1, then four single bytes.
  for (int i = 0; i < 4; ++i) appendColor(expected, 0, 0, 0);
  for (int i = 0; i < 4; ++i) appendF32(expected, 1.0f);
  for (int i = 0; i < 4; ++i) appendU8(expected, 0);
  EXPECT_EQ(payloadOf(m), expected);
}

TEST_F(MaterialTest, AlphaContributionLayout) {
  MaterialAlphaContribution m;
  m.name = L"Alpha";
  // The multiplier and alpha get different values, so swapping the last two fields would change
  // the bytes.
  m.alphaTexMult = 0.5f;
  m.alpha = 0.25f;
  Bytes expected;
  appendVersion(expected, 1);
  appendBasePart(expected, L"Alpha", L"");
  appendU8(expected, 0);
  appendU8(expected, 0);
  appendF32(expected, 0.5f);
  appendF32(expected, 0.25f);
  EXPECT_EQ(payloadOf(m), expected);
  MaterialAlphaContribution read;
  // Preset to show that a stored base part replaces the id even when the stored one is empty;
  // forms without a base part leave it alone.
  read.id = L"stays";
  ASSERT_TRUE(readInto(read, expected));
  EXPECT_EQ(read.alpha, 0.25f);
  EXPECT_EQ(read.id, L"");  // the stored base part's id
}
