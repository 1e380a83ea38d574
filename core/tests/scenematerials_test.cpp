// The scene material table: names without case, ids, renaming, unique
// names, the default material and the stored table (all or nothing).
#include "core/scenematerials.h"

#include <gtest/gtest.h>

#include "core/materialcomposite.h"
#include "core/materiallinked.h"
#include "materialtest_support.h"

using namespace TavLumoCore;
using namespace materialtest;

namespace {

// Builds a material that the table does not know yet. An empty id leaves the choice of id to the
// table, a given one asks to be indexed under that text. Each call returns a new object, so tests
// can compare pointers to tell materials apart.
std::shared_ptr<BaseMaterial> named(const std::wstring &name, const std::wstring &id = L"") {
  auto m = std::make_shared<MaterialLayeredBRDF>();
  m->name = name;
  m->id = id;
  return m;
}

}  // namespace

TEST_F(MaterialTest, NamesIgnoreCase) {
  ASSERT_TRUE(table().add(named(L"Brick")));
  EXPECT_FALSE(table().add(named(L"BRICK")));
  // Both the free-name check and the lookup must ignore case. If only one did, a name could be
  // reported as free and then be refused by add.
  for (const wchar_t *variant : {L"brick", L"BRICK", L"bRiCk"}) {
    EXPECT_FALSE(table().isNameFree(variant));
    EXPECT_NE(table().find(variant), nullptr);
  }
  // A null material and an empty name are refused with a plain false.
  EXPECT_FALSE(table().add(nullptr));
  EXPECT_FALSE(table().add(named(L"")));

  // The text put in beforehand shows that validateName replaces the message instead of adding to
  // it. A refusal quotes the name as asked, "brick" and not the stored "Brick", and a success
  // clears the message.
  std::wstring message = L"stale";
  EXPECT_FALSE(table().validateName(L"brick", message));
  EXPECT_EQ(message, L"The name, \"brick\", is already in use");
  EXPECT_FALSE(table().validateName(L"", message));
  EXPECT_EQ(message, L"A name must have at least one character");
  EXPECT_TRUE(table().validateName(L"Stone", message));
  EXPECT_EQ(message, L"");
}

TEST_F(MaterialTest, UniqueNames) {
  // Trailing digits go, a blank turns into an underscore, and a name that would start with a digit
  // gets an "a" in front. "Default Material 3" loses its 3 and keeps the blank before it, which
  // gives "Default_Material_". The last case shows that a digit outside 0 to 9 is neither stripped
  // nor replaced.
  struct Case {
    const wchar_t *in;
    const wchar_t *out;
  } free[] = {{L"Default Material 3", L"Default_Material_"},
              {L"7up", L"a7up"},
              {L"Glass2", L"Glass"},
              {L"12", L"a12"},
              {L"a b c", L"a_b_c"},
              {L"x\u0663", L"x\u0663"}};
  // None of these bases is taken, so no number is appended. makeUniqueName only proposes a name,
  // and a caller has to add the material to reserve it.
  for (const auto &c : free) EXPECT_EQ(table().makeUniqueName(c.in), c.out) << c.in;

  ASSERT_TRUE(table().add(named(L"Default_Material_")));
  ASSERT_TRUE(table().add(named(L"default_material_1")));
  // The bare base is taken, and so is the base with 1, though stored in another case. The search
  // therefore goes on to 2, and the 3 of the request plays no part.
  EXPECT_EQ(table().makeUniqueName(L"Default Material 3"), L"Default_Material_2");
  // The two helpers work on the text alone and need no table. Each does one half of the job:
  // cleanName keeps digits and only puts the "a" before a leading one.
  EXPECT_EQ(SceneMaterials::stripTrailingDigits(L"Wood12"), L"Wood");
  EXPECT_EQ(SceneMaterials::cleanName(L"9 lives"), L"a9_lives");
}

TEST_F(MaterialTest, NamesMadeOfDigitsKeepThemThroughImportCloneAndSearch) {
  // Dropping the trailing digits of "2024" leaves nothing: the digits stay
  // as the base, so such names never become empty nor collide.
  for (const wchar_t *digits : {L"2024", L"7", L"0"}) {
    // Copying wide characters one by one into a narrow string is enough here, as the texts hold
    // plain digits only.
    SCOPED_TRACE(std::string(digits, digits + std::wcslen(digits)));
    const std::wstring first = table().makeUniqueName(digits);
    EXPECT_EQ(first, std::wstring(L"a") + digits);
    ASSERT_TRUE(table().add(named(first)));
    // With "a2024" taken, the number is appended to the whole base: "2024" gives "a20241". Had the
    // digits been stripped, all three texts would share the base "a".
    const std::wstring second = table().makeUniqueName(digits);
    EXPECT_EQ(second, std::wstring(L"a") + digits + L"1");
    ASSERT_TRUE(table().add(named(second)));

    // A duplicate made by the editor, and a material of the oldest stored
    // form whose bare name passes through the same search.
    const auto copy = named(digits)->clone();
    // The names ending in nothing and in 1 are taken by now, so the clone gets 2. The clone is not
    // added to the table, which is why the material read below ends up with 2 as well.
    EXPECT_EQ(copy->name, std::wstring(L"a") + digits + L"2");
    Bytes v1;
    appendVersion(v1, 1);
    appendU32(v1, 0);
    appendU32(v1, 0);
    appendU32(v1, 1);
    appendWString(v1, digits);
    MaterialLayeredBRDF read;
    // The stored name is the bare "2024". Reading a version 1 record thus depends on the names in
    // the table at that moment.
    ASSERT_TRUE(readInto(read, v1));
    EXPECT_EQ(read.name, std::wstring(L"a") + digits + L"2");
  }
}

TEST_F(MaterialTest, IdsAndTheirIndex) {
  auto plain = named(L"Plain");
  ASSERT_TRUE(table().add(plain));
  const std::wstring id = table().getIdByName(L"PLAIN");
  EXPECT_EQ(id.size(), 36u);
  EXPECT_TRUE(plain->id.empty());  // the table never writes into the material
  // The table hands back the very object that was added, not a copy, so pointers are compared here
  // and below.
  EXPECT_EQ(table().findById(id), plain);

  auto withId = named(L"WithId", L"My-Id");
  ASSERT_TRUE(table().add(withId));
  // Ids are compared without case, just as names are.
  EXPECT_EQ(table().findById(L"my-id"), withId);

  // An id that is already indexed gets a fresh one, so both can be found.
  auto clash = named(L"Clash", L"MY-ID");
  // Only the name decides whether add succeeds. The clash of "MY-ID" with "My-Id" costs the
  // newcomer its id, while the earlier material keeps its entry.
  ASSERT_TRUE(table().add(clash));
  EXPECT_EQ(table().count(), 3);
  const std::wstring clashId = table().getIdByName(L"Clash");
  EXPECT_EQ(clashId.size(), 36u);
  EXPECT_EQ(table().findById(clashId), clash);
  EXPECT_EQ(table().findById(L"My-Id"), withId);

  // The reference is found by name without case but stores the id in its indexed spelling. An
  // unknown name still yields a reference object, with an empty id, so callers must check the id
  // and not the pointer.
  auto reference = std::static_pointer_cast<MaterialReference>(table().createMaterialReference(L"withid"));
  EXPECT_EQ(reference->referenceId, L"My-Id");
  EXPECT_EQ(std::static_pointer_cast<MaterialReference>(table().createMaterialReference(L"none"))->referenceId, L"");
  EXPECT_EQ(table().findById(L"unknown"), nullptr);
}

TEST_F(MaterialTest, RenameRemoveAndList) {
  auto m = named(L"Old", L"id-1");
  ASSERT_TRUE(table().add(m));
  ASSERT_TRUE(table().add(named(L"Other", L"id-2")));

  // A change of case only: the entry follows, the index keeps its text.
  m->name = L"OLD";
  // Renaming takes two steps: the caller changes the name in the material, then passes the old
  // name, under which the table still files it.
  ASSERT_TRUE(table().rename(L"Old", m));
  // The junk entry must vanish, since getNames replaces what the vector held.
  std::vector<std::wstring> names{L"junk"};
  table().getNames(names);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"OLD", L"Other"}));
  EXPECT_EQ(table().getIdIndex().at(L"id-1"), L"Old");

  m->name = L"other";
  // "other" is held by another material, so the entry stays under "OLD" although the material
  // already carries the refused name. The successful rename below relies on that.
  EXPECT_FALSE(table().rename(L"OLD", m));  // taken
  m->name = L"New";
  EXPECT_FALSE(table().rename(L"Missing", m));
  EXPECT_FALSE(table().rename(L"OLD", nullptr));
  ASSERT_TRUE(table().rename(L"old", m));
  EXPECT_EQ(table().find(L"new"), m);
  EXPECT_EQ(table().find(L"old"), nullptr);
  // The id follows the material to its new name, so references by id survive a rename.
  EXPECT_EQ(table().getIdByName(L"New"), L"id-1");

  EXPECT_FALSE(table().remove(L"Gone"));
  ASSERT_TRUE(table().remove(L"NEW"));
  EXPECT_EQ(table().count(), 1);
  // Removing a material takes its index entry along, and a name without an entry answers with an
  // empty id.
  EXPECT_EQ(table().getIdByName(L"New"), L"");
  auto clone = table().cloneByName(L"other");
  ASSERT_NE(clone, nullptr);
  // The copy's name is built from the stored "Other", not from the spelling in the call, and 1 is
  // the first free number.
  EXPECT_EQ(clone->name, L"Other1");
  EXPECT_EQ(table().cloneByName(L"nothing"), nullptr);
}

TEST_F(MaterialTest, DefaultMaterial) {
  table().createDefaultMaterial();
  // The second call must find the material in place and add nothing, so calling it repeatedly does
  // no harm.
  table().createDefaultMaterial();
  EXPECT_EQ(table().count(), 1);
  auto material = std::dynamic_pointer_cast<MaterialLayeredBRDF>(table().find(SceneMaterials::defaultMaterialName));
  ASSERT_NE(material, nullptr);
  EXPECT_EQ(material->name, L"Default_Lumo_Material");
  ASSERT_EQ(material->layers.size(), 1u);
  EXPECT_EQ(material->layers[0]->getKind(), BRDFKind::Diffuse);
  EXPECT_EQ(material->layers[0]->name, L"Diffuse");
  // The layer is compared by value with a newly built one, so the test follows the defaults of the
  // class.
  EXPECT_TRUE(material->layers[0]->isEqual(std::make_shared<Diffuse_BRDF>()));
  EXPECT_TRUE(material->id.empty());
}

TEST_F(MaterialTest, StoredTableLayoutAndRoundTrip) {
  auto a = named(L"A", L"id-a");
  ASSERT_TRUE(table().add(a));
  Bytes expected;
  // The layout is the version, the material count, the records, the index count, and then pairs in
  // which the id comes before the name.
  appendVersion(expected, 2);
  appendU32(expected, 1);
  appendBytes(expected, recordOf(*a));
  appendU32(expected, 1);
  appendWString(expected, L"id-a");
  appendWString(expected, L"A");
  QuickArchive ar(1);
  ASSERT_TRUE(table().Serialize(ar));
  EXPECT_EQ(written(ar), expected);

  // This material has no id of its own. The one the table made is absent from the record, so it
  // can only come back through the index, which the comparison of ids below checks.
  ASSERT_TRUE(table().add(named(L"b")));
  ASSERT_TRUE(table().add(named(L"C", L"id-c")));
  QuickArchive full(1);
  ASSERT_TRUE(table().Serialize(full));
  SceneMaterials copy;
  ASSERT_TRUE(copy.Deserialize(full));
  std::vector<std::wstring> names;
  copy.getNames(names);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"A", L"b", L"C"}));
  EXPECT_EQ(copy.count(), 3);
  EXPECT_EQ(copy.getIdByName(L"b"), table().getIdByName(L"b"));
  // The copy holds its own objects, so equality is by value here.
  EXPECT_TRUE(copy.find(L"a")->isEqual(a));
}

TEST_F(MaterialTest, StoredTableVersionOneAndShortIndex) {
  // Version 1: materials only, entered through add (ids made on the way).
  Bytes v1;
  appendVersion(v1, 1);
  appendU32(v1, 2);
  appendBytes(v1, recordOf(*named(L"One", L"x")));
  appendBytes(v1, recordOf(*named(L"Two")));
  QuickArchive ar = archiveOf(v1);
  SceneMaterials read;
  ASSERT_TRUE(read.Deserialize(ar));
  EXPECT_EQ(read.count(), 2);
  // Version 1 has no index, so "x" must come from the record itself.
  EXPECT_EQ(read.getIdByName(L"One"), L"x");
  EXPECT_EQ(read.getIdByName(L"Two").size(), 36u);

  // Version 2 with fewer index entries than materials reads; the count is
  // still the number of materials.
  Bytes v2;
  appendVersion(v2, 2);
  appendU32(v2, 2);
  appendBytes(v2, recordOf(*named(L"One")));
  appendBytes(v2, recordOf(*named(L"Two")));
  appendU32(v2, 1);
  appendWString(v2, L"id-1");
  appendWString(v2, L"One");
  ar = archiveOf(v2);
  // The table already holds One and Two from the first read. The new content replaces the old, so
  // these names do not count as duplicates.
  ASSERT_TRUE(read.Deserialize(ar));
  EXPECT_EQ(read.count(), 2);
}

TEST_F(MaterialTest, FailedTableReadKeepsThePreviousContent) {
  ASSERT_TRUE(table().add(named(L"Keep", L"keep-id")));
  const auto kept = table().find(L"Keep");

  // The first record is good and the second fails, so a reader that filled the live table as it
  // went would leave "Dup" behind.
  Bytes duplicate;  // version 1 refuses a name met twice
  appendVersion(duplicate, 1);
  appendU32(duplicate, 2);
  appendBytes(duplicate, recordOf(*named(L"Dup")));
  appendBytes(duplicate, recordOf(*named(L"DUP")));
  Bytes unknownKind;
  appendVersion(unknownKind, 2);
  appendU32(unknownKind, 2);
  appendBytes(unknownKind, recordOf(*named(L"Fine")));
  appendU32(unknownKind, 42);
  Bytes badVersion;
  appendU32(badVersion, 0x00020001);
  // The count claims 268435456 materials and no byte follows.
  Bytes hugeCount;
  appendVersion(hugeCount, 2);
  appendU32(hugeCount, 0x10000000);
  Bytes truncatedIndex;
  appendVersion(truncatedIndex, 2);
  appendU32(truncatedIndex, 0);
  appendU32(truncatedIndex, 5);
  Bytes strayEntry;  // an index entry for a material the table does not hold
  appendVersion(strayEntry, 2);
  appendU32(strayEntry, 0);
  appendU32(strayEntry, 1);
  appendWString(strayEntry, L"ghost-id");
  appendWString(strayEntry, L"Ghost");
  Bytes strayBeside;  // the same beside a material that has its entry
  appendVersion(strayBeside, 2);
  appendU32(strayBeside, 1);
  appendBytes(strayBeside, recordOf(*named(L"Real")));
  appendU32(strayBeside, 2);
  appendWString(strayBeside, L"real-id");
  // "REAL" matches the material "Real" without case, so the ghost entry alone is the reason for
  // the refusal.
  appendWString(strayBeside, L"REAL");
  appendWString(strayBeside, L"ghost-id");
  appendWString(strayBeside, L"Ghost");

  // The table is shared by all cases, so damage done by one payload would also show in those after
  // it. The pointer check makes sure that the same object stays, not an equal one.
  for (const Bytes *bytes :
       {&duplicate, &unknownKind, &badVersion, &hugeCount, &truncatedIndex, &strayEntry, &strayBeside}) {
    QuickArchive ar = texturetest::atPageEnd(*bytes);
    EXPECT_FALSE(table().Deserialize(ar));
    EXPECT_EQ(table().count(), 1);
    EXPECT_EQ(table().find(L"Keep"), kept);
    EXPECT_EQ(table().findById(L"keep-id"), kept);
  }
}

TEST_F(MaterialTest, TableThatContainsItselfIsRefused) {
  // Material "Loop" (id L) holds a reference to L: refused on read.
  auto loop = std::make_shared<Material2Sided>();
  loop->name = L"Loop";
  loop->id = L"L";
  auto reference = std::make_shared<MaterialReference>();
  // The lower case is deliberate: the check for loops has to compare ids without case too.
  reference->referenceId = L"l";
  loop->front = reference;
  Bytes stored;
  appendVersion(stored, 2);
  appendU32(stored, 1);
  appendBytes(stored, recordOf(*loop));  // written while L is not in the table
  appendU32(stored, 1);
  appendWString(stored, L"L");
  appendWString(stored, L"Loop");

  ASSERT_TRUE(table().add(named(L"Before")));
  QuickArchive ar = archiveOf(stored);
  EXPECT_FALSE(table().Deserialize(ar));
  EXPECT_NE(table().find(L"Before"), nullptr);
  EXPECT_EQ(table().find(L"Loop"), nullptr);

  // The same table with the reference pointing elsewhere reads.
  reference->referenceId = L"elsewhere";
  Bytes fine;
  appendVersion(fine, 2);
  appendU32(fine, 1);
  // The record is written anew because the earlier bytes still hold the old reference. No material
  // has the id "elsewhere", and a reference that leads nowhere does not make the read fail.
  appendBytes(fine, recordOf(*loop));
  appendU32(fine, 1);
  appendWString(fine, L"L");
  appendWString(fine, L"Loop");
  ar = archiveOf(fine);
  EXPECT_TRUE(table().Deserialize(ar));
  EXPECT_NE(table().find(L"Loop"), nullptr);
}
