// The light records in the document: their chunk (current and older flat
// forms), the block chunk that carries a core archive, copies, class records,
// and a document that keeps its records through the host's save and open.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/quickarchive.h"
#include "docdata_support.h"
#include "hostrun.h"
#include "lumoforrhino/docchunk.h"
#include "lumoforrhino/lights.h"
#include "lumoforrhino/plugin.h"
#include "rhino/host.h"

using namespace LumoForRhino;
using TavLumoCore::QuickArchive;
using namespace docdata;

namespace {

// Writes the light records to archive bytes, reads them back and checks values, versions, failures
// and copies. Table-driven cases supply a record or a hand-built chunk, and the loops below them
// push it through the read and compare the result. The fixture gives each test a new document and
// gathers host messages into one string, so a test can also require that a read said nothing. The
// last test goes through the host program instead, where the records have to live in the saved
// file between two runs.
constexpr unsigned int kChunk = 0x40000000u;

// Core is named explicitly by the callers, so a record binds as its core base and just that base
// part is copied into the shared pointer that isEqual takes. Fields the record adds itself, such
// as the hot spot or the sphere object, are not compared here and need checks of their own.
template <class Core>
bool SameCore(const Core& a, const Core& b) {
  return a.isEqual(std::make_shared<Core>(b));
}

class LightData : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RhinoHost::NewDocument());
    // The sink captures this and appends, so messages builds up over a whole test. A test that
    // needs the output of one step has to clear it first. TearDown removes the sink before the
    // fixture is destroyed, otherwise the host would hold a dangling pointer.
    RhinoHost::SetMessageSink([this](const std::string& line) { messages += line + "\n"; });
  }
  void TearDown() override { RhinoHost::SetMessageSink(nullptr); }

  // A document with one sphere surface; answers its id.
  ON_UUID SphereInDocument() {
    std::string error;
    // EXPECT is used because the ASSERT macros need a function returning void. After a failed read
    // the code goes on, finds no object and answers the nil id, which a caller can test for.
    EXPECT_TRUE(RhinoHost::ReadDocumentText(*RhinoApp().ActiveDoc(),
                                            R"({"format": "rhinohost-document", "version": 1, "objects": [
                                              {"type": "sphere", "name": "Ball", "center": [0, 0, 0], "radius": 1}]})",
                                            false, L".", error))
        << error;
    CRhinoObjectIterator it(*RhinoApp().ActiveDoc(), CRhinoObjectIterator::normal_or_locked_objects,
                            CRhinoObjectIterator::active_objects);
    CRhinoObject* o = it.First();
    return o ? o->ModelObjectId() : ON_nil_uuid;
  }

  std::string messages;
};

// ---------------------------------------------------------------------------
// Records written and read back

TEST_F(LightData, EveryKindRoundTrips) {
  // The sphere has to be in the document before the table is built, because the sphere light's
  // lambdas capture its id. It must still be there when the record is read, since the check wants
  // the stored id to lead to a live object.
  const ON_UUID ball = SphereInDocument();
  ASSERT_FALSE(ON_UuidIsNil(ball));
  struct Case {
    const char* name;
    int major, minor;
    // The caller owns the record that make returns; the loop puts it into a unique_ptr at once.
    std::function<ON_UserData*()> make;                             // a record with values of its own
    std::function<void(const ON_UserData&, const ON_UserData&)> check;  // written vs read
  };
  const Case cases[] = {
      {"LumoForRhinoIESLight", 0, 2,
       [] {
         auto* r = new LumoForRhinoIESLight();
         r->ies_file = L"C:\\lamps\\wall washer.ies";
         r->power = 2.5f;
         r->transform.offs = LmUtils::Vector(1, 2, 3);
         return r;
       },
       [](const ON_UserData& w, const ON_UserData& r) {
         EXPECT_TRUE(SameCore<TavLumoCore::IESLight>(static_cast<const LumoForRhinoIESLight&>(w),
                                                     static_cast<const LumoForRhinoIESLight&>(r)));
       }},
      {"LumoForRhinoMayaDirectLight", 1, 1,
       [] {
         auto* r = new LumoForRhinoMayaDirectLight();
         r->color = LmUtils::Color(1.0f, 0.5f, 0.0f);
         r->SetIntensity(2.0f);
         r->transform.setKey(LmUtils::Transform(LmUtils::Matrix(), LmUtils::Vector(0, 0, 4)), 0.0);
         return r;
       },
       [](const ON_UserData& w, const ON_UserData& r) {
         const auto& a = static_cast<const LumoForRhinoMayaDirectLight&>(w);
         const auto& b = static_cast<const LumoForRhinoMayaDirectLight&>(r);
         // The core comparison is followed by the two values checked apart: the keyed transform
         // and the intensity, which is set and read through the record's own methods and not as a
         // plain field.
         EXPECT_TRUE(SameCore<TavLumoCore::MayaDirectLight>(a, b));
         EXPECT_TRUE(a.transform == b.transform);
         EXPECT_FLOAT_EQ(b.Intensity(), 2.0f);
       }},
      {"LumoForRhinoOmniLight", 0, 2,
       [] {
         auto* r = new LumoForRhinoOmniLight();
         r->decay = 2.0f;
         r->shadowRadius = 0.25f;
         return r;
       },
       [](const ON_UserData& w, const ON_UserData& r) {
         EXPECT_TRUE(SameCore<TavLumoCore::OmniLight>(static_cast<const LumoForRhinoOmniLight&>(w),
                                                      static_cast<const LumoForRhinoOmniLight&>(r)));
       }},
      {"LumoForRhinoRectangleLight", 0, 2,
       [] {
         auto* r = new LumoForRhinoRectangleLight();
         r->u_size = 3.0f;
         r->lightPortal = true;
         return r;
       },
       [](const ON_UserData& w, const ON_UserData& r) {
         EXPECT_TRUE(SameCore<TavLumoCore::RectangleLight>(static_cast<const LumoForRhinoRectangleLight&>(w),
                                                           static_cast<const LumoForRhinoRectangleLight&>(r)));
       }},
      {"LumoForRhinoSphereLight", 0, 2,
       [ball] {
         auto* r = new LumoForRhinoSphereLight();
         r->radius = 0.75f;
         r->noDecay = true;
         r->SetSphereObject(ball);
         return r;
       },
       [ball](const ON_UserData& w, const ON_UserData& r) {
         const auto& b = static_cast<const LumoForRhinoSphereLight&>(r);
         EXPECT_TRUE(SameCore<TavLumoCore::SphereLight>(static_cast<const LumoForRhinoSphereLight&>(w), b));
         EXPECT_EQ(b.SphereObject().ObjectUuid(), ball);
         EXPECT_NE(b.SphereObject().Object(), nullptr);
       }},
      {"LumoForRhinoSpotLight", 0, 2,
       [] {
         auto* r = new LumoForRhinoSpotLight();
         r->m_hotSpot = 0.8f;
         r->coneAngle = 0.4f;
         r->barnDoor = true;
         return r;
       },
       [](const ON_UserData& w, const ON_UserData& r) {
         const auto& b = static_cast<const LumoForRhinoSpotLight&>(r);
         EXPECT_TRUE(SameCore<TavLumoCore::SpotLight>(static_cast<const LumoForRhinoSpotLight&>(w), b));
         EXPECT_FLOAT_EQ(b.m_hotSpot, 0.8f);
       }},
      {"LumoForRhinoSunLight", 0, 3,
       [] {
         auto* r = new LumoForRhinoSunLight();
         r->enabled = false;
         r->name = L"Evening sun";
         r->turbidity = 5.0f;
         return r;
       },
       [](const ON_UserData& w, const ON_UserData& r) {
         const auto& a = static_cast<const LumoForRhinoSunLight&>(w);
         const auto& b = static_cast<const LumoForRhinoSunLight&>(r);
         EXPECT_TRUE(SameCore<TavLumoCore::SunLight>(a, b));
         EXPECT_EQ(b.id, a.id);
         EXPECT_FALSE(b.enabled);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<ON_UserData> written(c.make());
    const Bytes bytes = Written(*written);
    // The chunk and its version.
    {
      // A separate archive looks at the header alone, so the full read further down starts again
      // from the first byte. The expected versions differ by kind: most write 0.2, the directional
      // light 1.1 and the sun 0.3.
      ON_Read3dmBufferArchive a(bytes);
      unsigned int typecode = 0;
      ON__INT64 value = -1;
      int major = -1, minor = -1;
      ASSERT_TRUE(a.BeginRead3dmChunk(&typecode, &value));
      EXPECT_EQ(typecode, kChunk);
      EXPECT_EQ(value, 0);
      ASSERT_TRUE(a.Read3dmChunkVersion(&major, &minor));
      EXPECT_EQ(major, c.major);
      EXPECT_EQ(minor, c.minor);
    }
    // Read back into a record the host makes from the class name.
    const ON_ClassId* cls = ON_ClassId::ClassId(c.name);
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(written->ClassId(), cls);
    std::unique_ptr<ON_Object> made(cls->Create());
    auto* read = dynamic_cast<ON_UserData*>(made.get());
    ASSERT_NE(read, nullptr);
    ASSERT_TRUE(ReadInto(*read, bytes));
    c.check(*written, *read);
    // Read bytes write back the same bytes.
    EXPECT_EQ(Written(*read), bytes);

    ON_wString description;
    EXPECT_TRUE(read->GetDescription(description));
    EXPECT_EQ(std::string(ON_String(description).Array()), c.name);
    // The sun is the exception among the kinds: it reports itself as a light object, while the
    // others report plain user data.
    EXPECT_EQ(read->ObjectType(), std::string(c.name) == "LumoForRhinoSunLight" ? ON::light_object : ON::userdata_object);
    // Archive has to answer true for the host to save the record, and the copy count has to be
    // above zero for the host to copy it along with its light. Without either one the record would
    // silently vanish on a save or a copy.
    EXPECT_TRUE(read->Archive());
    EXPECT_EQ(read->m_application_uuid, LumoForRhinoPlugInId());
    EXPECT_EQ(read->m_userdata_copycount, 1);
  }
  EXPECT_EQ(messages, "");
}

// The stored bytes of a spot record, field by field.
TEST_F(LightData, SpotChunkLayout) {
  LumoForRhinoSpotLight spot;
  spot.m_hotSpot = 0.75f;
  const Bytes bytes = Written(spot);
  // The same record is serialized on its own to get the payload the chunk should carry. The check
  // on the write position makes sure it fits one page, because the sizes and the page count below
  // are worked out for exactly one.
  QuickArchive core(1);
  ASSERT_TRUE(spot.Serialize(core));
  ASSERT_LE(core.writePosition(), QuickArchive::kPageSize);

  Bytes expected;
  // Numbers are stored lowest byte first, so the typecode 0x40000000 becomes the bytes 0, 0, 0,
  // 0x40.
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) expected.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  auto u64 = [&](uint64_t v) {
    for (int i = 0; i < 8; ++i) expected.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  // The page array costs 8 bytes for its length and 4096 for its content, which makes inner 4114.
  // With its 20 byte header the block chunk takes 4134, and the outer length is 2 + 4134 + 4 =
  // 4140. A chunk's length does not count its own header, so the whole record is 4160 bytes.
  const uint64_t inner = 2 + 8 + 8 + 4096;  // version, page count, page array
  u32(kChunk);
  u64(0);
  u64(2 + (4 + 8 + 8 + inner) + 4);  // version, block chunk, hot spot
  expected.push_back(0);
  expected.push_back(2);
  u32(kChunk);
  u64(0);
  u64(inner);
  expected.push_back(0);
  expected.push_back(1);
  u64(1);
  u64(4096);
  // The whole page is stored, not just the part that was written, so the bytes after the write
  // position also have to match between the two archives.
  expected.insert(expected.end(), core.getPage(0)->begin(), core.getPage(0)->end());
  float hot = 0.75f;
  // The float is compared by its bit pattern: 0.75 is 0x3F400000, stored as 0, 0, 0x40, 0x3F. It
  // comes after the block chunk but still inside the outer one.
  uint32_t hotBits;
  std::memcpy(&hotBits, &hot, 4);
  u32(hotBits);
  EXPECT_EQ(bytes, expected);
}

// The older flat form: the payload as one char array, then the kind's extra.
TEST_F(LightData, FlatFormsRead) {
  const ON_UUID ball = SphereInDocument();
  {
    LumoForRhinoSpotLight source;
    source.coneAngle = 0.3f;
    // For the spot the flat form is version 0.1, and the extra after the payload is the hot spot
    // as a float. The value 0.9 is checked apart because the core comparison does not see it.
    const Bytes chunk = HandChunk(0, 1, [&](ON_BinaryArchive& a) {
      a.WriteArray(PayloadArray(source));
      a.WriteFloat(0.9f);
    });
    LumoForRhinoSpotLight read;
    ASSERT_TRUE(ReadInto(read, chunk));
    EXPECT_TRUE(SameCore<TavLumoCore::SpotLight>(source, read));
    EXPECT_FLOAT_EQ(read.m_hotSpot, 0.9f);
  }
  for (bool enabled : {false, true}) {
    LumoForRhinoSunLight source;
    source.turbidity = 6.0f;
    const Bytes chunk = HandChunk(0, 1, [&](ON_BinaryArchive& a) {
      a.WriteArray(PayloadArray(source));
      a.WriteBool(enabled);
    });
    LumoForRhinoSunLight read;
    // The target starts with the opposite value, so a read that skipped the stored flag would fail
    // in both rounds of the loop.
    read.enabled = !enabled;
    ASSERT_TRUE(ReadInto(read, chunk));
    EXPECT_FLOAT_EQ(read.turbidity, 6.0f);
    EXPECT_EQ(read.enabled, enabled);
  }
  {
    LumoForRhinoSunLight source;
    source.ozone = 0.5f;
    // The sun has two flat forms. Version 0.1 carries the enabled flag after the payload, while
    // 0.2 ends with the payload, so a reader must not expect a flag there.
    const Bytes chunk = HandChunk(0, 2, [&](ON_BinaryArchive& a) {
      a.WriteArray(PayloadArray(source));
    });
    LumoForRhinoSunLight read;
    ASSERT_TRUE(ReadInto(read, chunk));
    EXPECT_TRUE(SameCore<TavLumoCore::SunLight>(source, read));
  }
  {
    LumoForRhinoSphereLight source;
    source.radius = 2.5f;
    const Bytes chunk = HandChunk(0, 1, [&](ON_BinaryArchive& a) {
      a.WriteArray(PayloadArray(source));
      // The stored id alone is enough: the read record finds the sphere in the active document,
      // which is why the object is checked as well as the id.
      a.WriteUuid(ball);
    });
    LumoForRhinoSphereLight read;
    ASSERT_TRUE(ReadInto(read, chunk));
    EXPECT_FLOAT_EQ(read.radius, 2.5f);
    EXPECT_EQ(read.SphereObject().ObjectUuid(), ball);
    EXPECT_NE(read.SphereObject().Object(), nullptr);
  }
  {
    LumoForRhinoIESLight source;
    source.ies_file = L"old.ies";
    LumoForRhinoIESLight read;
    ASSERT_TRUE(ReadInto(read, HandChunk(0, 1, [&](ON_BinaryArchive& a) {
      a.WriteArray(PayloadArray(source));
    })));
    EXPECT_EQ(read.ies_file, L"old.ies");
  }
  {
    LumoForRhinoMayaDirectLight source;
    source.shadowRadius = 0.5f;
    LumoForRhinoMayaDirectLight read;
    // The directional light counts under major version 1, so its flat form is 1.0 where the other
    // kinds use 0.1.
    ASSERT_TRUE(ReadInto(read, HandChunk(1, 0, [&](ON_BinaryArchive& a) {
      a.WriteArray(PayloadArray(source));
    })));
    EXPECT_FLOAT_EQ(read.shadowRadius, 0.5f);
  }
  {
    LumoForRhinoOmniLight source;
    source.decay = 1.0f;
    LumoForRhinoOmniLight read;
    ASSERT_TRUE(ReadInto(read, HandChunk(0, 1, [&](ON_BinaryArchive& a) {
      a.WriteArray(PayloadArray(source));
    })));
    EXPECT_FLOAT_EQ(read.decay, 1.0f);
  }
  EXPECT_EQ(messages, "");
}

// Chunks a kind does not read, and payloads that fail: the answer is false,
// the chunk is ended, and a message box tells only the failures its kind
// reports.
TEST_F(LightData, RefusedAndFailedReads) {
  const ON_SimpleArray<char> omniBytes = PayloadArray(LumoForRhinoOmniLight());
  ON_SimpleArray<char> garbage;
  for (char c : {'\x7f', '\x01', '\x02'}) garbage.Append(c);
  QuickArchive zeroPage(1);  // a page that holds no light
  QuickArchive noPages(0);
  // The two helpers hold their data differently. The first copies the bytes into the returned
  // lambda, the second keeps a reference, so the archive given to it has to outlive the call;
  // zeroPage and noPages do, being locals of the test.
  auto flat = [](const ON_SimpleArray<char>& bytes) { return [bytes](ON_BinaryArchive& a) { a.WriteArray(bytes); }; };
  auto block = [](const QuickArchive& archive) {
    return [&archive](ON_BinaryArchive& a) { WriteQuickArchiveTo3dm(archive, a); };
  };
  struct Case {
    const char* what;
    std::function<ON_UserData*()> make;
    Bytes chunk;
    std::string message;  // "" for none
  };
  // A wrong version or typecode is refused without a message. For a bad payload it depends on the
  // kind and form: IES and sphere report it for the flat form but stay silent for the current one,
  // omni reports both, and the sun reports neither. In the flat form, a missing id or float after
  // the payload is silent too. The text is compared whole, including the small f in the IES and
  // omni names.
  const Case cases[] = {
      {"directional major 0", [] { return new LumoForRhinoMayaDirectLight(); }, HandChunk(0, 1, flat(omniBytes)), ""},
      {"directional major 2", [] { return new LumoForRhinoMayaDirectLight(); }, HandChunk(2, 1, block(zeroPage)), ""},
      {"IES minor 3", [] { return new LumoForRhinoIESLight(); }, HandChunk(0, 3, block(zeroPage)), ""},
      {"IES minor 0", [] { return new LumoForRhinoIESLight(); }, HandChunk(0, 0, flat(garbage)), ""},
      {"sun minor 4", [] { return new LumoForRhinoSunLight(); }, HandChunk(0, 4, block(zeroPage)), ""},
      {"omni other typecode", [] { return new LumoForRhinoOmniLight(); },
       HandChunk(0, 2, block(zeroPage), 0x40008000u), ""},
      {"IES flat garbage", [] { return new LumoForRhinoIESLight(); }, HandChunk(0, 1, flat(garbage)),
       "Failed to deserialize LumoforRhinoIESLight"},
      {"IES current garbage", [] { return new LumoForRhinoIESLight(); }, HandChunk(0, 2, block(zeroPage)), ""},
      {"directional flat garbage", [] { return new LumoForRhinoMayaDirectLight(); }, HandChunk(1, 0, flat(garbage)),
       "Failed to deserialize LumoForRhinoMayaDirectLight"},
      {"omni flat garbage", [] { return new LumoForRhinoOmniLight(); }, HandChunk(0, 1, flat(garbage)),
       "Failed to deserialize LumoforRhinoOmniLight"},
      {"omni current garbage", [] { return new LumoForRhinoOmniLight(); }, HandChunk(0, 2, block(zeroPage)),
       "Failed to deserialize LumoforRhinoOmniLight"},
      {"omni current without a block chunk", [] { return new LumoForRhinoOmniLight(); },
       HandChunk(0, 2, flat(omniBytes)), "Failed to deserialize LumoforRhinoOmniLight"},
      {"rectangle current garbage", [] { return new LumoForRhinoRectangleLight(); }, HandChunk(0, 2, block(zeroPage)),
       "Failed to deserialize LumoForRhinoRectangleLight"},
      {"sphere flat garbage", [] { return new LumoForRhinoSphereLight(); },
       HandChunk(0, 1,
                 [&](ON_BinaryArchive& a) {
                   a.WriteArray(garbage);
                   a.WriteUuid(ON_nil_uuid);
                 }),
       "Failed to deserialize LumoForRhinoSphereLight"},
      {"sphere flat without its id", [] { return new LumoForRhinoSphereLight(); }, HandChunk(0, 1, flat(garbage)), ""},
      {"sphere current garbage", [] { return new LumoForRhinoSphereLight(); },
       HandChunk(0, 2,
                 [&](ON_BinaryArchive& a) {
                   // A nil id follows the block, so the record is complete in form and the read
                   // can fail only on the page's content, not on a missing id.
                   WriteQuickArchiveTo3dm(zeroPage, a);
                   a.WriteUuid(ON_nil_uuid);
                 }),
       ""},
      {"spot flat garbage", [] { return new LumoForRhinoSpotLight(); },
       HandChunk(0, 1,
                 [&](ON_BinaryArchive& a) {
                   a.WriteArray(garbage);
                   a.WriteFloat(0.5f);
                 }),
       "Failed to deserialize LumoForRhinoSpotLight"},
      {"spot flat without its float", [] { return new LumoForRhinoSpotLight(); }, HandChunk(0, 1, flat(garbage)), ""},
      {"spot current without its float", [] { return new LumoForRhinoSpotLight(); },
       HandChunk(0, 2, block(noPages)), "Failed to deserialize LumoForRhinoSpotLight"},
      {"sun flat garbage", [] { return new LumoForRhinoSunLight(); }, HandChunk(0, 2, flat(garbage)), ""},
      {"sun current garbage", [] { return new LumoForRhinoSunLight(); }, HandChunk(0, 3, block(zeroPage)), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    std::unique_ptr<ON_UserData> record(c.make());
    EXPECT_FALSE(ReadInto(*record, c.chunk));
    if (c.message.empty())
      EXPECT_EQ(messages, "");
    else
      EXPECT_EQ(messages, "rhinohost: message box: " + c.message + "\n");  // the test program has no application name
  }
}

TEST_F(LightData, CopiesKeepTheKindsExtras) {
  const ON_UUID ball = SphereInDocument();
  LumoForRhinoSpotLight spot;
  spot.m_hotSpot = 0.3f;
  spot.intensity = 7.0f;
  // DuplicateObject returns a new object that the caller has to delete. The hot spot lies outside
  // the core light, so its value shows that the record's own fields are copied along with the
  // core's.
  std::unique_ptr<ON_Object> spotCopy(spot.DuplicateObject());
  auto* spotDup = LumoForRhinoSpotLight::Cast(dynamic_cast<ON_UserData*>(spotCopy.get()));
  ASSERT_NE(spotDup, nullptr);
  EXPECT_FLOAT_EQ(spotDup->m_hotSpot, 0.3f);
  EXPECT_FLOAT_EQ(spotDup->intensity, 7.0f);
  EXPECT_EQ(spotDup->m_userdata_uuid, LumoForRhinoSpotLight::m_userdata_id);

  LumoForRhinoSphereLight sphere;
  sphere.SetSphereObject(ball);
  LumoForRhinoSphereLight sphereTarget;
  EXPECT_TRUE(LumoForRhinoSphereLight::m_class_id.Copy(&sphere, &sphereTarget));
  EXPECT_EQ(sphereTarget.SphereObject().ObjectUuid(), ball);
  // Copying a record onto itself counts as success. A source or target of another kind, or a null
  // source, has to be refused with false, because the copy would otherwise treat one kind's memory
  // as another's.
  EXPECT_TRUE(LumoForRhinoSphereLight::m_class_id.Copy(&sphere, &sphere));
  EXPECT_FALSE(LumoForRhinoSphereLight::m_class_id.Copy(&spot, &sphereTarget));
  EXPECT_FALSE(LumoForRhinoSphereLight::m_class_id.Copy(&sphere, &spot));
  EXPECT_FALSE(LumoForRhinoSphereLight::m_class_id.Copy(nullptr, &sphereTarget));
  EXPECT_EQ(LumoForRhinoRectangleLight::Cast(static_cast<ON_UserData*>(&spot)), nullptr);
  EXPECT_EQ(LumoForRhinoIESLight::Cast(static_cast<ON_UserData*>(nullptr)), nullptr);

  LumoForRhinoSunLight sun;
  sun.enabled = false;
  std::unique_ptr<ON_Object> sunCopy(sun.DuplicateObject());
  auto* sunDup = dynamic_cast<LumoForRhinoSunLight*>(sunCopy.get());
  ASSERT_NE(sunDup, nullptr);
  EXPECT_FALSE(sunDup->enabled);
  EXPECT_EQ(sunDup->id, sun.id);

  // The host copies the records with their light.
  ON_Light light;
  auto* omni = new LumoForRhinoOmniLight();
  omni->decay = 2.0f;
  // Once attached, the record belongs to the light, so it is not deleted here. The copied light
  // must hold a record of its own: a shared pointer would be deleted twice when both lights go out
  // of scope.
  ASSERT_TRUE(light.AttachUserData(omni));
  ON_Light copy(light);
  ON_UserData* found = copy.GetUserData(LumoForRhinoOmniLight::m_userdata_id);
  ASSERT_NE(found, nullptr);
  ASSERT_NE(found, omni);
  ASSERT_TRUE(found->IsKindOf(&LumoForRhinoOmniLight::m_class_id));
  EXPECT_FLOAT_EQ(static_cast<LumoForRhinoOmniLight*>(found)->decay, 2.0f);
}

// ---------------------------------------------------------------------------
// The block chunk

Bytes BlockBytes(const QuickArchive& archive) {
  ON_Write3dmBufferArchive a;
  EXPECT_TRUE(WriteQuickArchiveTo3dm(archive, a));
  return a.Bytes();
}

TEST_F(LightData, BlockChunkRoundTrips) {
  QuickArchive empty(0);
  const Bytes none = BlockBytes(empty);
  // header, length, version 0.1, count 0
  const Bytes expected = {0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(none, expected);
  // The target starts with three pages, so ending at zero shows that a read replaces the old
  // content instead of adding to it.
  QuickArchive target(3);
  {
    ON_Read3dmBufferArchive a(none);
    EXPECT_TRUE(ReadQuickArchiveFrom3dm(a, target));
  }
  EXPECT_EQ(target.pageCount(), 0u);

  QuickArchive two(1);
  for (int i = 0; i < 1500; ++i) two.writeInt(i);  // 6000 bytes: two pages
  ASSERT_EQ(two.pageCount(), 2u);
  const Bytes bytes = BlockBytes(two);
  // The sum is 20 for the header, 2 for the version, 8 for the page count and twice 4104 for the
  // pages, 8238 in all. The second page is stored at full size although only 1904 of its bytes
  // were written.
  EXPECT_EQ(bytes.size(), 20u + 2 + 8 + 2 * (8 + 4096));
  ON_Read3dmBufferArchive a(bytes);
  ASSERT_TRUE(ReadQuickArchiveFrom3dm(a, target));
  ASSERT_EQ(target.pageCount(), 2u);
  EXPECT_EQ(target.readPosition(), 0u);
  for (int i = 0; i < 1500; ++i) {
    int32_t v = -1;
    ASSERT_TRUE(target.readInt(v));
    ASSERT_EQ(v, i);
  }
}

TEST_F(LightData, BlockChunkRefusals) {
  // The page count is given apart from the list of sizes, so a case can make the two disagree. The
  // fill pattern repeats every 251 bytes, which gives each position a value that can be worked
  // out.
  auto chunk = [](int major, int minor, size_t count, std::vector<int> sizes) {
    return HandChunk(major, minor, [=](ON_BinaryArchive& a) {
      a.WriteSize(count);
      for (int size : sizes) {
        ON_SimpleArray<char> page;
        for (int i = 0; i < size; ++i) page.Append(static_cast<char>(i % 251));
        a.WriteArray(page);
      }
    });
  };
  struct Case {
    const char* what;
    Bytes bytes;
    bool ok;
    // The page counts tell how far a refused read got. Another typecode leaves the target's five
    // pages alone, while a wrong version empties it. A count of two with one page stored ends at
    // zero, so the page that was there is not kept. The count of 2^40 has to fail on the chunk's
    // real size, since that many pages would need 2^52 bytes.
    size_t pages;  // of the target afterwards
  } const cases[] = {
      {"version 0.2", chunk(0, 2, 1, {4096}), false, 0},
      {"version 1.1", chunk(1, 1, 1, {4096}), false, 0},
      {"short page", chunk(0, 1, 1, {4095, 10}), false, 1},
      {"short last page", chunk(0, 1, 1, {4095}), false, 0},
      {"long page", chunk(0, 1, 1, {5000}), true, 1},
      {"count past the chunk", chunk(0, 1, size_t(1) << 40, {4096}), false, 0},
      {"count one too many", chunk(0, 1, 2, {4096}), false, 0},
      {"other typecode", HandChunk(0, 1, [](ON_BinaryArchive& a) { a.WriteSize(0); }, 0x40008000u), false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QuickArchive target(5);
    ON_Read3dmBufferArchive a(c.bytes);
    EXPECT_EQ(ReadQuickArchiveFrom3dm(a, target), c.ok);
    // The depth is checked for refused chunks too: a chunk left open would put the archive in the
    // wrong place for whatever is read next.
    EXPECT_EQ(a.ChunkDepth(), 0);
    EXPECT_EQ(target.pageCount(), c.pages);
    if (c.ok) {
      // The first 4096 bytes of the longer page.
      uint8_t last = 0;
      target.readByteArray(&last, 1);
      EXPECT_EQ(last, 0);
      // 251 times 16 is 4016, so the last kept byte is 4095 - 4016 = 79. The remaining 904 bytes
      // of the 5000 are dropped.
      EXPECT_EQ((*target.getPage(0))[4095], static_cast<uint8_t>(4095 % 251));
    }
  }
}

// ---------------------------------------------------------------------------
// Through the host program: records survive save, open and save.

TEST_F(LightData, RecordsSurviveTheHostsSaveAndOpen) {
  // The process id in the folder name keeps test programs running at the same time out of each
  // other's files.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("lightdata_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the host program opens it.
  std::ofstream(dir / "lights.json") << R"({"format": "rhinohost-document", "version": 1,
    "objects": [
      {"type": "sphere", "name": "Bulb", "center": [0, 0, 3], "radius": 0.5},
      {"type": "light", "name": "IES", "style": "spot", "location": [0, 0, 4], "direction": [0, 0, -1]},
      {"type": "light", "name": "Directional", "style": "directional", "location": [0, 0, 0], "direction": [1, 1, -1]},
      {"type": "light", "name": "Omni", "style": "point", "location": [1, 2, 3]},
      {"type": "light", "name": "Rectangle", "style": "rectangular", "location": [0, 0, 5],
       "length": [2, 0, 0], "width": [0, 1, 0], "direction": [0, 0, -1]},
      {"type": "light", "name": "Sphere", "style": "point", "location": [0, 0, 3]},
      {"type": "light", "name": "Spot", "style": "spot", "location": [3, 0, 3], "direction": [-1, 0, -1],
       "spot_angle": 30, "hotspot": 0.8},
      {"type": "light", "name": "Sun", "style": "directional", "location": [0, 0, 0], "direction": [0, 1, -1]}]})";
  const std::string first = (dir / "first.json").string(), second = (dir / "second.json").string();
  // The first run attaches the records and saves; the second is a new process that has only the
  // saved file to list them from. Nothing kept in memory can hide a record that was not written.
  hostrun::Outcome r = hostrun::Run(RHINOHOST_PROGRAM,
                                    {"-p", RHINO_LIGHTS_FIXTURE, (dir / "lights.json").string(), "-c",
                                     "LumoAttachLights", "-o", first},
                                    dir);
  ASSERT_EQ(r.status, 0) << r.err;
  r = hostrun::Run(RHINOHOST_PROGRAM, {"-p", RHINO_LIGHTS_FIXTURE, first, "-c", "LumoListLights", "-o", second}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> expected = {
      "light 0: LumoForRhinoIESLight",
      "light 1: LumoForRhinoMayaDirectLight",
      "light 2: LumoForRhinoOmniLight",
      "light 3: LumoForRhinoRectangleLight",
      "light 4: LumoForRhinoSphereLight sphere 1",
      "light 5: LumoForRhinoSpotLight hot spot 0.8",
      "light 6: LumoForRhinoSunLight enabled 0",
  };
  EXPECT_EQ(hostrun::LinesWith(r.out, "light "), expected) << r.out << r.err;
  const std::string saved = hostrun::ReadFile(first);
  EXPECT_NE(saved.find("\"class\": \"LumoForRhinoSunLight\""), std::string::npos);
  // The second save has to equal the first one exactly, so opening and saving again neither loses
  // nor changes anything in the document.
  EXPECT_EQ(hostrun::ReadFile(second), saved);
  std::filesystem::remove_all(dir);
}

}  // namespace
