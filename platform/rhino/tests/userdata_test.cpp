// Objects with user data and the class records.
#include <gtest/gtest.h>

#include <cmath>

#include "rhino/opennurbs.h"

namespace {

// Checks who owns user data through attaching, copying, moving and deleting, and how classes are
// found by their records; text, identifiers and colours follow at the end. Note is the sample
// data: its constructors raise this counter and its destructor lowers it. The ownership tests keep
// their objects in an inner block and compare the counter with 0 behind it, so a leak shows as a
// positive number and a double deletion as a negative one.
int g_alive = 0;

class Note : public ON_UserData {
 public:
  static const ON_ClassId m_class_id;
  explicit Note(int copies = 1, const char* id = "11111111-2222-3333-4444-555555555555") {
    m_userdata_uuid = ON_UuidFromString(id);
    m_userdata_copycount = copies;
    ++g_alive;
  }
  // Written out because the implicit copy constructor would not count, while the destructor would
  // still lower the counter for the copy.
  Note(const Note& o) : ON_UserData(o), m_value(o.m_value) { ++g_alive; }
  ~Note() override { --g_alive; }
  const ON_ClassId* ClassId() const override { return &m_class_id; }
  ON_Object* DuplicateObject() const override { return new Note(*this); }
  bool Archive() const override { return true; }
  int m_value = 0;
};
ON_Object* CreateNote() { return new Note(); }
// Registers the class during static initialisation, so the lookups by name and by identifier work
// before the first test runs.
const ON_ClassId Note::m_class_id("TestNote", "ON_UserData", CreateNote, "0A0B0C0D-0E0F-4011-8213-141516171819");

TEST(UserData, AttachRules) {
  {
    ON_Material m;
    auto* a = new Note();
    EXPECT_TRUE(m.AttachUserData(a));
    EXPECT_EQ(a->Owner(), &m);
    EXPECT_EQ(m.GetUserData(a->m_userdata_uuid), a);
    // Both notes use the default identifier, which is what makes the second one clash.
    auto* same_id = new Note();
    EXPECT_FALSE(m.AttachUserData(same_id));  // one data of an identifier per owner
    ON_Layer other;
    EXPECT_FALSE(other.AttachUserData(a));  // already owned
    auto* nil = new Note(1, "00000000-0000-0000-0000-000000000000");
    EXPECT_FALSE(m.AttachUserData(nil));
    EXPECT_FALSE(m.AttachUserData(nullptr));
    // Refused data stays with the caller, who has to delete it, or the counter would not return to
    // 0.
    delete same_id;
    delete nil;
    // deleting attached data detaches it
    delete a;
    EXPECT_EQ(m.FirstUserData(), nullptr);
  }
  EXPECT_EQ(g_alive, 0);
}

TEST(UserData, CopiesTravelWithTheirOwner) {
  {
    ON_Light light;
    auto* kept = new Note(1, "AAAAAAAA-0000-0000-0000-000000000001");
    kept->m_value = 42;
    // A copy count of 0 keeps the note on its owner but out of copies, so the copied light has one
    // note and not two.
    auto* dropped = new Note(0, "AAAAAAAA-0000-0000-0000-000000000002");
    ASSERT_TRUE(light.AttachUserData(kept));
    ASSERT_TRUE(light.AttachUserData(dropped));
    ON_Light copy(light);
    EXPECT_EQ(copy.UserDataCount(), 1);
    auto* c = dynamic_cast<Note*>(copy.GetUserData(kept->m_userdata_uuid));
    ASSERT_NE(c, nullptr);
    // The copy has a note of its own; a shared one would be deleted by both lights.
    EXPECT_NE(c, kept);
    EXPECT_EQ(c->m_value, 42);
    EXPECT_EQ(c->Owner(), &copy);
    EXPECT_EQ(copy.GetUserData(dropped->m_userdata_uuid), nullptr);
    ON_Light assigned;
    assigned.AttachUserData(new Note(1, "AAAAAAAA-0000-0000-0000-000000000003"));
    assigned = light;  // replaces the old data
    // The count is 1, not 2: the note attached before the assignment is gone and the one with copy
    // count 1 has come in.
    EXPECT_EQ(assigned.UserDataCount(), 1);
    ON_Light moved;
    moved.MoveUserData(copy);
    EXPECT_EQ(copy.UserDataCount(), 0);
    EXPECT_EQ(moved.UserDataCount(), 1);
  }
  EXPECT_EQ(g_alive, 0);
}

TEST(UserData, ClassRecords) {
  const ON_ClassId* c = ON_ClassId::ClassId("TestNote");
  ASSERT_EQ(c, &Note::m_class_id);
  EXPECT_EQ(ON_ClassId::ClassId(ON_UuidFromString("0A0B0C0D-0E0F-4011-8213-141516171819")), c);
  EXPECT_STREQ(c->BaseClass()->ClassName(), "ON_UserData");
  Note n;
  EXPECT_TRUE(n.IsKindOf(&ON_UserData::m_ON_UserData_class_id));
  EXPECT_TRUE(n.IsKindOf(&ON_Object::m_ON_Object_class_id));
  EXPECT_FALSE(n.IsKindOf(&ON_Mesh::m_ON_Mesh_class_id));
  ON_PlaneSurface ps;
  EXPECT_TRUE(ps.IsKindOf(&ON_Surface::m_ON_Surface_class_id));
  // Create hands over a new object, which the unique_ptr deletes.
  std::unique_ptr<ON_Object> made(c->Create());
  EXPECT_NE(dynamic_cast<Note*>(made.get()), nullptr);
  EXPECT_EQ(ON_ClassId::ClassId("NoSuchClass"), nullptr);
  {
    // a record lives as long as its object (as a library's statics do)
    ON_ClassId temp("TemporaryClass", "ON_Object", nullptr, "0A0B0C0D-0E0F-4011-8213-000000000001");
    EXPECT_EQ(ON_ClassId::ClassId("TemporaryClass"), &temp);
  }
  // Leaving the block destroyed the record, and the lookup must no longer return its address.
  EXPECT_EQ(ON_ClassId::ClassId("TemporaryClass"), nullptr);
}

TEST(UserData, UnknownDataKeepsItsBytes) {
  ON_UnknownUserData u;
  u.m_userdata_uuid = ON_CreateUuid();
  u.m_buffer = {1, 2, 3, 250};
  ON_Write3dmBufferArchive w;
  ASSERT_TRUE(u.Write(w));
  // The bytes are written bare, with no length or header around them.
  EXPECT_EQ(w.Bytes(), u.m_buffer);
  ON_Read3dmBufferArchive r(w.Bytes());
  ON_UnknownUserData back;
  ASSERT_TRUE(back.Read(r));
  EXPECT_EQ(back.m_buffer, u.m_buffer);
  std::unique_ptr<ON_Object> dup(u.DuplicateObject());
  EXPECT_EQ(static_cast<ON_UnknownUserData*>(dup.get())->m_buffer, u.m_buffer);
}

TEST(Text, Utf8AndIdentifiers) {
  ON_wString w(L"Gr\u00fc\u00dfe \U0001F600");
  ON_String n(w);
  // Length counts UTF-8 bytes: G, r, e and the space take 1 each, the two other letters 2 each and
  // the emoji 4, so 4 + 4 + 4 = 12.
  EXPECT_EQ(n.Length(), 12);
  EXPECT_EQ(ON_wString(n), w);
  EXPECT_EQ(w.CompareNoCase(L"GR\u00fc\u00dfE \U0001F600"), 0);
  ON_UUID u = ON_CreateUuid();
  // The text form has 36 characters, and the last place holds the closing zero.
  char text[37];
  ON_UuidToString(u, text);
  EXPECT_EQ(ON_UuidFromString(text), u);
  EXPECT_EQ(ON_UuidFromString((std::string("{") + text + "}").c_str()), u);
  EXPECT_TRUE(ON_UuidIsNil(ON_UuidFromString("not an identifier")));
  // The final G is not a hexadecimal digit. One bad character makes the whole identifier nil, not
  // just a part of it.
  EXPECT_TRUE(ON_UuidIsNil(ON_UuidFromString("0A0B0C0D-0E0F-4011-8213-14151617181G")));
  ON_wString f;
  // In this wide format %s takes a wide string and %S a narrow one.
  f.Format(L"%s=%d %S", L"wide", 3, "narrow");
  EXPECT_EQ(f, ON_wString(L"wide=3 narrow"));
}

TEST(Color, FractionsRoundToBytes) {
  ON_Color c;
  c.SetFractionalRGB(0.5, 0.25, 1.0);
  // 0.5 x 255 = 127.5 rounds up to 128, and 0.25 x 255 = 63.75 gives 64; cutting off the fraction
  // would give 127 and 63.
  EXPECT_EQ(c.Red(), 128);
  EXPECT_EQ(c.Green(), 64);
  EXPECT_EQ(c.Blue(), 255);
  // Values outside 0 to 1 are held at the nearest end, and a value that is not a number becomes 0.
  c.SetFractionalRGB(-1.0, 2.0, std::nan(""));
  EXPECT_EQ(c.Red(), 0);
  EXPECT_EQ(c.Green(), 255);
  EXPECT_EQ(c.Blue(), 0);
}

}  // namespace
