// The renderer host's sequence data: its parts by interface id, the
// environment slots, the per-thread override stacks and exclusion tables,
// the reset, and the stored forms of the output options and units.
#include "core/sequencedata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "archivebytes_support.h"
#include "lumo/shade.h"
#include "sdk/defparams.h"

using namespace TavLumoCore;
using namespace LmUtils;
using namespace archivebytes;

namespace {

// Says yes to every exclusion question and belongs to no plugin. The table tests need only its
// address, to see whether a lookup returns the object that was entered.
class Ex : public ObjectExclusionInterface {
 public:
  PluginBase *getPlugin() override { return nullptr; }
  int isExcluded(LumoContext &, PluginBase *) override { return 1; }
  void shadeExcluded(LumoContext &, PluginBase *) override { ++excluded; }
  int shortCircuit(LumoContext &) override { return 0; }
  int excluded = 0;
};

// Adds nothing to the environment interface but the required plugin answer. The stack test tells
// two of these apart by address and never asks them for a colour.
class Override : public SequenceDataEnvironment {
 public:
  PluginBase *getPlugin() override { return nullptr; }
};

// An interface from outside, with an id that the sequence data does not answer by itself, so
// finding it proves that attached interfaces are searched too.
class Attached : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return 0x0000000012345678ull; }
  PluginBase *getPlugin() override { return nullptr; }
};

}  // namespace

TEST(OrvSequenceData, AnswersEachPartByBothWordsOfItsId) {
  OrvSequenceData sd;
  // The id asked for and the id reported are kept apart because they may differ: the environment
  // part answers to two ids but reports just one of them.
  struct Case {
    InterfaceID id;
    PluginInterface *part;
    InterfaceID reported;
  };
  // The sequence data inherits from several interfaces, and each cast selects one base inside the
  // same object. The expected pointers must be made by the same casts, or the addresses would not
  // agree.
  auto *env = static_cast<SequenceDataBgMap *>(&sd);
  const Case cases[] = {
      {EXT_SDATA_BGMAP, env, EXT_ORV_SEQUENCE_ENV},
      {EXT_ORV_SEQUENCE_ENV, env, EXT_ORV_SEQUENCE_ENV},
      {EXT_SDATA_OUTPUT_OPTIONS, static_cast<SequenceDataOutputOptions *>(&sd), EXT_SDATA_OUTPUT_OPTIONS},
      {EXT_SDATA_OUTPUT_CHANNELS, static_cast<SequenceDataOutputChannels *>(&sd), EXT_SDATA_OUTPUT_CHANNELS},
      {EXT_SDATA_UNITSINFO, static_cast<SequenceDataUnitsInfo *>(&sd), EXT_SDATA_UNITSINFO},
      {EXT_ENVIRONMENT_OVERRIDABLE, static_cast<EnvironmentOverrideStack *>(&sd), EXT_ENVIRONMENT_OVERRIDABLE},
      {EXT_OBJECT_EXCLUSION_HOST, static_cast<ObjectExclusionHost *>(&sd), EXT_OBJECT_EXCLUSION_HOST},
      {EXT_PLUGIN_LOOKUP_HOST, static_cast<PluginLookupHostInterface *>(&sd), EXT_PLUGIN_LOOKUP_HOST},
      {0x00000000BB5FEC0Full, nullptr, 0},
      // The own low words with high word 0 and the core's with high word 46
      // are other ids.
      {0x00000000BB500CABull, nullptr, 0},
      {0x00000000BABAAA1Eull, nullptr, 0},
      {0x0000002E7782AC55ull, nullptr, 0},
      {0x0000002FBB500CABull, nullptr, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.id));
    PluginInterface *got = sd.getInterface(c.id);
    // This compares the address of the base, so returning the right object through the wrong base
    // fails as well. Callers cast the result by its id, which makes that difference matter.
    EXPECT_EQ(got, c.part);
    // Ids that are not answered give null, and there is no part left to question.
    if (!got) continue;
    EXPECT_EQ(got->getInterfaceID(), c.reported);
    // Whatever part is asked, the way back leads to the one plugin that holds them all.
    EXPECT_EQ(got->getPlugin(), static_cast<LumoSequenceData *>(&sd));
  }
  // The name agrees with the reported id, not with the id used in the request.
  EXPECT_STREQ(sd.getInterface(EXT_SDATA_BGMAP)->getInterfaceName(), "EXT_ORV_SEQUENCE_ENV");

  Attached extra;
  ASSERT_EQ(sd.attachInterface(&extra, 0), 1);
  EXPECT_EQ(sd.getInterface(0x0000000012345678ull), &extra);
  // The attached object is declared after the sequence data and so is destroyed first. Detaching
  // it here keeps the sequence data from holding a pointer to a dead object.
  sd.detachInterface(&extra);
}

TEST(OrvSequenceData, EnvironmentSlotFollowsRayFlagsAndScalesOnlyTextures) {
  OrvSequenceData sd;
  ShadingCore core;
  core.setNumThreads(1);
  LumoContext *rc = core.getThreadData(0)->newContext();
  DefColorParam texture("tex", Color(0.25f, 0.5f, 1.0f));
  // Each slot gets a colour of its own, so the result tells which slot was used.
  sd.slots[SequenceDataBgMap::kBackground].color = Color(1, 0, 0);
  sd.slots[SequenceDataBgMap::kGI].color = Color(0, 1, 0);
  sd.slots[SequenceDataBgMap::kReflection].color = Color(0, 0, 1);
  sd.slots[SequenceDataBgMap::kReflection].multiplier = 2.0f;  // no texture: not applied
  sd.slots[SequenceDataBgMap::kRefraction].texture = &texture;
  // The texture gives (0.25, 0.5, 1) and the factor 2 makes it (0.5, 1, 2). The blue value shows
  // that the result is not clamped to 1.
  sd.slots[SequenceDataBgMap::kRefraction].multiplier = 2.0f;
  struct Case {
    int flags;
    Color expected;
  };
  // The order of precedence is GI, then reflection, then refraction, with the background for a ray
  // that has none of these flags. The cases with two flags fix that order: GI with reflection
  // still reads the GI slot.
  const Case cases[] = {
      {0, Color(1, 0, 0)},
      {RAYFLAG_GI, Color(0, 1, 0)},
      {RAYFLAG_GI | RAYFLAG_REFLECT, Color(0, 1, 0)},
      {RAYFLAG_REFLECT, Color(0, 0, 1)},
      {RAYFLAG_REFLECT | RAYFLAG_REFRACT, Color(0, 0, 1)},
      {RAYFLAG_REFRACT, Color(0.5f, 1.0f, 2.0f)},
  };
  // The cast down from the general interface is valid only because the id promises this type.
  auto *env = static_cast<SequenceDataEnvironment *>(sd.getInterface(EXT_ORV_SEQUENCE_ENV));
  ASSERT_NE(env, nullptr);
  for (const Case &c : cases) {
    rc->rayFlags = c.flags;
    Color got = env->computeEnvironment(*rc);
    // Exact comparison works because all the values are powers of two or zero, which floats hold
    // without rounding.
    EXPECT_EQ(got.r, c.expected.r) << c.flags;
    EXPECT_EQ(got.g, c.expected.g) << c.flags;
    EXPECT_EQ(got.b, c.expected.b) << c.flags;
  }
  // A context goes back to the thread data that created it.
  core.getThreadData(0)->releaseContext(rc);
}

TEST(OrvSequenceData, TheShadingCoreTakesTheEnvironmentPart) {
  // The part answers the background-map id but reports its own: the core
  // must still use it for rays that leave the scene.
  OrvSequenceData sd;
  sd.slots[SequenceDataBgMap::kBackground].color = Color(0.125f, 0.25f, 0.5f);
  ShadingCore core;
  core.setNumThreads(1);
  // The engine is given the whole sequence data and has to find the environment part by itself.
  core.getShadeEngine()->beginRender(nullptr, &sd, 1);
  LumoContext *rc = core.getThreadData(0)->newContext();
  // Without flags the ray reads the background slot. Its blue is 0.5, so a core that rejected the
  // part and returned black would fail the check.
  rc->rayFlags = 0;
  Color got = core.getShadeEngine()->computeEnvironment(*rc);
  EXPECT_EQ(got.b, 0.5f);
  core.getThreadData(0)->releaseContext(rc);
}

TEST(OrvSequenceData, OverrideStacksArePerThreadAndEmptiedAtFrameEnd) {
  OrvSequenceData sd;
  ShadingCore core;
  core.setNumThreads(2);
  // The stacks are chosen by the thread of the context, so one context per thread is enough to
  // show that they do not mix.
  LumoContext *a = core.getThreadData(0)->newContext();
  LumoContext *b = core.getThreadData(1)->newContext();
  Override first, second;
  // Outside a render there are no stacks.
  sd.push(*a, &first);
  // The push before the render is dropped without an error, and top answers null.
  EXPECT_EQ(sd.top(*a), nullptr);

  // renderBegin makes one stack for each thread, so the thread count has to be set before it.
  sd.numThreads = 2;
  sd.renderBegin(nullptr);
  EXPECT_EQ(sd.overrideStackCount(), 2);
  sd.push(*a, &first);
  sd.push(*a, &second);
  EXPECT_EQ(sd.top(*a), &second);
  EXPECT_EQ(sd.top(*b), nullptr);
  // The stack is last in, first out: removing the second override brings the first one back.
  sd.pop(*a);
  EXPECT_EQ(sd.top(*a), &first);
  sd.pop(*b);  // empty: nothing
  sd.push(*b, &second);
  sd.frameBegin(nullptr);
  EXPECT_EQ(sd.top(*b), &second) << "frame begin keeps the stacks";
  // Both threads still have an override at this point, so the end of the frame must empty every
  // stack and not only the caller's.
  sd.frameEnd(nullptr);
  EXPECT_EQ(sd.top(*a), nullptr);
  EXPECT_EQ(sd.top(*b), nullptr);
  // An entry is left in place on purpose, so that the end of the render has something to discard
  // along with the stacks.
  sd.push(*a, &first);
  sd.renderEnd(nullptr);
  EXPECT_EQ(sd.overrideStackCount(), 0);
  EXPECT_EQ(sd.top(*a), nullptr);
  core.getThreadData(0)->releaseContext(a);
  core.getThreadData(1)->releaseContext(b);
}

TEST(OrvSequenceData, ExclusionEntriesLiveUntilTheNextFrameBegins) {
  OrvSequenceData sd;
  ShadingCore core;
  core.setNumThreads(2);
  // The context belongs to thread 1, so its entries must land in the second table.
  LumoContext *rc = core.getThreadData(1)->newContext();
  rc->setRay(0, 0, Ray(Vector(0, 0, 0), Vector(0, 0, 1)), 0, 0, 0, 1e18, nullptr, Color(1.0f));
  rc->rayDepth = 2;
  Ex ex;
  auto *host = static_cast<ObjectExclusionHost *>(sd.getInterface(EXT_OBJECT_EXCLUSION_HOST));
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->findEntry(*rc), nullptr) << "no tables before a render";

  sd.numThreads = 2;
  sd.renderBegin(nullptr);
  ASSERT_EQ(host->numTables, 2);
  for (int t = 0; t < 2; ++t) {
    // A new table has no storage yet, as its capacity is 0. Room is made when the first entry is
    // set.
    EXPECT_EQ(host->tables[t].count, 0);
    EXPECT_EQ(host->tables[t].step, 30);
    EXPECT_EQ(host->tables[t].capacity, 0);
  }
  ASSERT_TRUE(host->setEntry(*rc, &ex));
  // The count is not the number of entries set: one call takes it from 0 to 4.
  EXPECT_EQ(host->tables[1].count, 4);
  EXPECT_EQ(host->findEntry(*rc), &ex);
  // The flag hides an entry that was found a moment ago. It has to be cleared again afterwards, or
  // the null expected after the next frame begin would prove nothing.
  rc->rayFlags |= RAYFLAG_NO_EXCLUSION;
  EXPECT_EQ(host->findEntry(*rc), nullptr);
  rc->rayFlags &= ~RAYFLAG_NO_EXCLUSION;

  sd.frameBegin(nullptr);
  EXPECT_EQ(host->findEntry(*rc), nullptr) << "the same ray id of the last frame finds nothing";
  EXPECT_EQ(host->tables[1].count, 4) << "entries stay, only their keys are cleared";
  // The same ray can be entered again in the new frame, and the lookup then finds it as before.
  ASSERT_TRUE(host->setEntry(*rc, &ex));
  EXPECT_EQ(host->findEntry(*rc), &ex);

  sd.renderEnd(nullptr);
  // The end of the render drops the tables themselves, and lookups must cope with the null
  // pointer.
  EXPECT_EQ(host->tables, nullptr);
  EXPECT_EQ(host->findEntry(*rc), nullptr);
  // A frame begin without a render begin makes the tables first.
  sd.frameBegin(nullptr);
  // The thread count of 2 is still set from before, and it decides how many tables are made here.
  EXPECT_EQ(host->numTables, 2);
  core.getThreadData(1)->releaseContext(rc);
}

TEST(OrvSequenceData, IntersectionShaderRecordsTheHitWithoutExcludingIt) {
  // Excluded hits are the core tracer's: the installed shader only finds and
  // records, so an exclusion is never applied twice.
  OrvSequenceData sd;
  // The constructor installs the shared shader, so the pointer can be compared directly.
  ASSERT_EQ(sd.intersectionShader, getIntersectionShader());
  ShadingCore core;
  core.setNumThreads(1);
  LumoContext *rc = core.getThreadData(0)->newContext();
  // No render was begun on this core, so the context is given its core by hand before the shader
  // runs.
  rc->core = &core;
  rc->setRay(0, 0, Ray(Vector(0, 0, 0), Vector(0, 0, 1)), 0, 0, 0, 1e18, nullptr, Color(1.0f));
  sd.intersectionShader->shade(*rc);
  EXPECT_EQ(rc->hitKind, HITKIND_NONE) << "no ray server: a miss";
  core.getThreadData(0)->releaseContext(rc);
}

TEST(OrvSequenceData, ResetRestoresPartsButKeepsPerRenderState) {
  OrvSequenceData sd;
  DefColorParam texture("tex", Color(1.0f));
  sd.slots[SequenceDataBgMap::kGI].texture = &texture;
  sd.slots[SequenceDataBgMap::kGI].multiplier = 3.0f;
  sd.slots[SequenceDataBgMap::kGI].color = Color(1.0f);
  // Null channels are accepted. They are here to make the part allocate its storage, whose
  // capacity is checked after the reset.
  sd.append(nullptr);
  sd.append(nullptr);
  sd.width = 10;
  sd.setImageFile("out.png");
  sd.setImageDir("dir");
  sd.rawFile = 1;
  sd.meters_scale = 0.01;
  sd.animEnd = 5.0;
  sd.params.filterOn = 0;
  // Clearing the pointer shows that the reset installs the shader again and does not merely leave
  // it alone.
  sd.intersectionShader = nullptr;
  sd.numThreads = 1;
  // This creates the stack and the table for one thread, which must both outlive the reset below.
  sd.renderBegin(nullptr);

  // Resetting either options part resets the whole sequence data.
  static_cast<OrvaneOptionsBase &>(static_cast<OrvaneSequenceDataUnitsInfo &>(sd)).reset();
  EXPECT_EQ(sd.width, 640);
  // The two texts are treated differently: the file name goes back to null while the folder stays.
  // The raw file setting checked below stays as well.
  EXPECT_EQ(sd.imageFile, nullptr);
  EXPECT_STREQ(sd.imageDir, "dir") << "the output folder is kept";
  EXPECT_EQ(sd.rawFile, 1);
  EXPECT_EQ(sd.meters_scale, 1.0);
  EXPECT_EQ(sd.animEnd, 0.0);
  // The expected value comes from a new parameter block, so a changed default needs no change
  // here.
  EXPECT_EQ(sd.params.filterOn, LumoParams().filterOn);
  EXPECT_EQ(sd.slots[SequenceDataBgMap::kGI].texture, nullptr);
  EXPECT_EQ(sd.slots[SequenceDataBgMap::kGI].multiplier, 1.0f);
  EXPECT_EQ(sd.slots[SequenceDataBgMap::kGI].color.r, 0.0f);
  EXPECT_EQ(sd.SequenceDataOutputChannels::count, 0);
  EXPECT_EQ(sd.SequenceDataOutputChannels::capacity, 100) << "channel storage stays";
  // The reset happens between the begin and the end of a render, so it restores settings but must
  // leave alone what renderBegin created.
  EXPECT_EQ(sd.intersectionShader, getIntersectionShader());
  EXPECT_EQ(sd.overrideStackCount(), 1) << "per-render state is not the reset's";
  EXPECT_NE(sd.tables, nullptr);
}

TEST(OutputOptionsArchive, WritesTheGoldenBytesAndReadsThemBack) {
  OrvaneSequenceDataOutputOptions o;
  o.width = 800;
  o.height = 600;
  o.frameStart = 3;
  o.flags = 6;
  o.pixelAspect = 1.5f;
  o.framesPerSecond = 25.0f;
  o.setImageFile("a.png");
  const int32_t frames[] = {3, 4, 7};
  o.setFrames(3, frames);
  QuickArchive archive;
  ASSERT_TRUE(o.Serialize(archive));
  std::vector<uint8_t> expected;
  // The high half of the version word is the major number and the low half the minor one, so this
  // is 1.0. Six fields of four bytes follow, then the file name, the frame count and the frames.
  // The output folder is not part of the stored form.
  putU32(expected, 0x00010000);
  putU32(expected, 800);
  putU32(expected, 600);
  putU32(expected, 3);
  putU32(expected, 6);
  putF32(expected, 1.5f);
  putF32(expected, 25.0f);
  putString(expected, "a.png");
  putU32(expected, 3);
  putU32(expected, 3);
  putU32(expected, 4);
  putU32(expected, 7);
  EXPECT_EQ(bytesOf(archive), expected);

  OrvaneSequenceDataOutputOptions back;
  // Since the archive does not carry the folder, a read has to leave the one already set.
  back.setImageDir("kept");
  // The reader works on the bytes built by hand, so it is tested against the layout itself and not
  // only against the writer.
  QuickArchive in(expected.data(), int64_t(expected.size()));
  ASSERT_TRUE(back.Deserialize(in));
  EXPECT_EQ(back.width, 800);
  EXPECT_EQ(back.height, 600);
  EXPECT_EQ(back.frameStart, 3);
  EXPECT_EQ(back.flags, 6);
  EXPECT_EQ(back.pixelAspect, 1.5f);
  EXPECT_EQ(back.framesPerSecond, 25.0f);
  EXPECT_STREQ(back.imageFile, "a.png");
  // The count is asserted first because the next line indexes the array with 2.
  ASSERT_EQ(back.frameCount, 3);
  EXPECT_EQ(back.frames[2], 7);
  EXPECT_STREQ(back.imageDir, "kept");
}

TEST(OutputOptionsArchive, NullImageFileIsStoredEmptyAndReadAsEmptyText) {
  OrvaneSequenceDataOutputOptions o;
  ASSERT_EQ(o.imageFile, nullptr);
  QuickArchive archive;
  o.Serialize(archive);
  std::vector<uint8_t> bytes = bytesOf(archive);
  // Seven words make 28 bytes. The empty string, the frame count and the single default frame take
  // 4 bytes each, which gives 40.
  ASSERT_EQ(bytes.size(), 4u * 7 + 4 + 4 + 4);
  EXPECT_EQ(bytes[28], 0) << "an empty string";
  OrvaneSequenceDataOutputOptions back;
  QuickArchive in(bytes.data(), int64_t(bytes.size()));
  ASSERT_TRUE(back.Deserialize(in));
  // The round trip is not exact: a null name comes back as a valid pointer to empty text, so code
  // that tests for null sees a difference after a read.
  ASSERT_NE(back.imageFile, nullptr);
  EXPECT_STREQ(back.imageFile, "");
}

TEST(OutputOptionsArchive, RefusedOrShortPayloadsChangeNothing) {
  OrvaneSequenceDataOutputOptions o;
  o.setImageFile("x.png");
  QuickArchive archive;
  o.Serialize(archive);
  const std::vector<uint8_t> good = bytesOf(archive);
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> v2 = good;
  // The low byte comes first, so 0x00010000 is stored as 00 00 01 00. Byte 2 therefore holds the
  // major version and byte 0 the minor one.
  v2[2] = 2;  // version 2.0
  std::vector<uint8_t> minor = good;
  minor[0] = 1;  // version 1.1
  std::vector<uint8_t> huge = good;
  // The frame count claims more frames than bytes remain.
  const size_t countAt = good.size() - 8;
  // The payload ends with the count and one frame, 4 bytes each, so the count starts 8 bytes
  // before the end. With its two low bytes set it claims 65535 frames where one is left.
  huge[countAt] = 0xFF;
  huge[countAt + 1] = 0xFF;
  const Case cases[] = {{"2.0", v2}, {"1.1", minor}, {"count past the end", huge}};
  for (const Case &c : cases) {
    // The target starts with values that the payload does not hold, so a partial read would show.
    // In the last case the width and the name come before the bad count, so nothing may be
    // assigned until the whole payload has been accepted.
    OrvaneSequenceDataOutputOptions target;
    target.width = 1;
    target.setImageFile("keep");
    QuickArchive in(c.bytes.data(), int64_t(c.bytes.size()));
    EXPECT_FALSE(target.Deserialize(in)) << c.what;
    EXPECT_EQ(target.width, 1) << c.what;
    EXPECT_STREQ(target.imageFile, "keep") << c.what;
  }
}

TEST(OutputOptionsArchive, AssignmentCopiesTextsAndFrames) {
  OrvaneSequenceDataOutputOptions a;
  const int32_t frames[] = {1, 2};
  a.setFrames(2, frames);
  a.setImageFile("f");
  a.setImageDir("d");
  a.rawFileLmFB = 4;
  OrvSequenceData sd;
  // The cast selects the assignment of the options part, so the other parts of the sequence data
  // are not involved.
  static_cast<OrvaneSequenceDataOutputOptions &>(sd) = a;
  // Changing the source afterwards reveals a copy that merely shares the text.
  a.setImageFile("changed");
  EXPECT_STREQ(sd.imageFile, "f");
  EXPECT_STREQ(sd.imageDir, "d");
  ASSERT_EQ(sd.frameCount, 2);
  // The arrays must be separate memory with equal content, so that either object can change or
  // free its own.
  EXPECT_NE(sd.frames, a.frames);
  EXPECT_EQ(sd.frames[1], 2);
  EXPECT_EQ(sd.rawFileLmFB, 4);
}

TEST(UnitsArchive, GoldenBytesVersionOneAndRefusals) {
  OrvaneSequenceDataUnitsInfo u;
  u.meters_scale = 0.0254;
  u.photometric_scale = 0.5;
  // The up direction differs from the default, which points along z, so the read below cannot pass
  // by leaving it untouched.
  u.scene_upDir = Vector(0, 1, 0);
  QuickArchive archive;
  ASSERT_TRUE(u.Serialize(archive));
  std::vector<uint8_t> expected;
  // Version 2.0 holds two doubles and three floats after the version word, 4 + 16 + 12 = 32 bytes
  // in all.
  putU32(expected, 0x00020000);
  putF64(expected, 0.0254);
  putF64(expected, 0.5);
  putF32(expected, 0.0f);
  putF32(expected, 1.0f);
  putF32(expected, 0.0f);
  EXPECT_EQ(bytesOf(archive), expected);

  OrvaneSequenceDataUnitsInfo back;
  QuickArchive in(expected.data(), int64_t(expected.size()));
  ASSERT_TRUE(back.Deserialize(in));
  EXPECT_EQ(back.meters_scale, 0.0254);
  EXPECT_EQ(back.photometric_scale, 0.5);
  EXPECT_EQ(back.scene_upDir.y, 1.0f);

  // Version 1.0 sets the metres only.
  std::vector<uint8_t> v1;
  putU32(v1, 0x00010000);
  putF64(v1, 0.001);
  OrvaneSequenceDataUnitsInfo one;
  // The older form has no photometric scale or up direction. This value must survive the read, and
  // the up direction must stay at its default.
  one.photometric_scale = 7.0;
  QuickArchive in1(v1.data(), int64_t(v1.size()));
  ASSERT_TRUE(one.Deserialize(in1));
  EXPECT_EQ(one.meters_scale, 0.001);
  EXPECT_EQ(one.photometric_scale, 7.0);
  EXPECT_EQ(one.scene_upDir.z, 1.0f);

  // These are 2.1, 3.0 and 0.0. The payload behind each is a complete version 2.0 body, so the
  // version alone causes the refusal.
  for (uint32_t version : {0x00020001u, 0x00030000u, 0x00000000u}) {
    std::vector<uint8_t> bytes;
    putU32(bytes, version);
    putF64(bytes, 2.0);
    putF64(bytes, 2.0);
    putF32(bytes, 0.0f);
    putF32(bytes, 0.0f);
    putF32(bytes, 1.0f);
    OrvaneSequenceDataUnitsInfo target;
    QuickArchive inc(bytes.data(), int64_t(bytes.size()));
    EXPECT_FALSE(target.Deserialize(inc)) << std::hex << version;
    // The stored scales are 2.0, so finding the defaults shows that nothing was taken over.
    EXPECT_EQ(target.meters_scale, 1.0);
    EXPECT_EQ(target.photometric_scale, 0.001);
  }
}

TEST(OrvSequenceData, LookupNamesMatchWithoutCaseAndSurviveReset) {
  OrvSequenceData sd;
  auto *lookup = static_cast<PluginLookupHostInterface *>(sd.getInterface(EXT_PLUGIN_LOOKUP_HOST));
  ASSERT_NE(lookup, nullptr);
  DefIntParam first("a", 1), second("b", 2), third("c", 3);
  EXPECT_EQ(lookup->findPlugin("sphere"), nullptr);
  lookup->setPluginPair("sphere", &first);
  lookup->setPluginPair("Box", &third);
  lookup->setPluginPair("Sphere", &second);  // updates the entry named sphere
  // Three calls leave two entries, as "Sphere" and "sphere" are one name and the later plugin
  // replaces the earlier.
  EXPECT_EQ(sd.PluginLookupTable::getCount(), 2);
  EXPECT_EQ(lookup->findPlugin("SPHERE"), &second);
  EXPECT_EQ(lookup->findPlugin("box"), &third);
  // A null name is ignored and adds no entry.
  lookup->setPluginPair(nullptr, &first);
  EXPECT_EQ(sd.PluginLookupTable::getCount(), 2);
  sd.reset();
  EXPECT_EQ(lookup->findPlugin("sphere"), &second) << "entries stay from render to render";
}

TEST(OrvSequenceData, GIMapNamesAreTheParameterBlockTexts) {
  OrvSequenceData sd;
  // The order of this list is the index order of giMapFile: for each of the four maps the
  // auto-save name, then the file name. A change in that order has to be made in both places.
  const ParamText *words[] = {&sd.params.irradianceMap.auto_save_file, &sd.params.irradianceMap.file,
                              &sd.params.lightCache.auto_save_file,    &sd.params.lightCache.file,
                              &sd.params.photonMap.auto_save_file,     &sd.params.photonMap.file,
                              &sd.params.caustics.auto_save_file,      &sd.params.caustics.file};
  // Adding a file name without extending the list stops the build, so the loop below cannot run
  // past the array or miss a name.
  static_assert(sizeof(words) / sizeof(words[0]) == LumoSequenceData::kNumGIMapFiles, "eight names");
  for (int i = 0; i < LumoSequenceData::kNumGIMapFiles; ++i) {
    sd.giMapFile(i).set(std::to_string(i).c_str());
    // Comparing addresses proves that giMapFile returns the text inside the parameter block and
    // not a copy that could drift from it.
    EXPECT_EQ(&sd.giMapFile(i), words[i]) << i;
  }
  sd.reset();
  // The loop has given every name a text, so a null one here is the work of the reset.
  EXPECT_TRUE(sd.giMapFile(LumoSequenceData::kCausticsMapFile).isNull());
  EXPECT_EQ(sd.outputWord, 0);
  EXPECT_EQ(sd.globalLightManager, nullptr);
}
