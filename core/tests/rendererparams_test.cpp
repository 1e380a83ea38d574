// The renderer's settings records inside the options: the parameter block's
// word table and defaults, its stored form of every major, the frame data and
// the frame-buffer stamp.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "core/paramgroups.h"
#include "core/rendererparams.h"
#include "optionstest_support.h"

using namespace TavLumoCore;
using namespace optionstest;

namespace {

// The block's word types and storage as the stored form defines them.
const std::set<int> kFloatWords = {5,   8,   14,  16,  20,  23,  29,  33,  35,  36,  38,  42,  43,  44,
                                   46,  48,  57,  58,  59,  75,  76,  81,  86,  92,  95,  99,  101, 120,
                                   122, 123, 131, 132, 142, 143, 144, 146, 152, 154, 169, 173, 178, 182};
// A word in neither the float nor the text list is an integer. These lists are kept apart from
// kParamWords on purpose: the tests compare the two, so a changed word has to be entered in both.
const std::set<int> kTextWords = {69, 73, 91, 96, 107, 110, 127, 128};
// Being listed here wins over the type: word 154 is also a float word, yet markedPayload skips it.
const std::set<int> kNotStored = {10, 78, 79, 97, 117, 118, 129, 134, 153, 154, 156, 167, 176, 186, 187};
// The major version that first stored a word. A payload of major m holds word w if firstMajor(w)
// <= m, so words 74 to 77 appear in major 5 and not before.
int firstMajor(int word) {
  if (word >= 74 && word <= 77) return 5;
  if (word == 147) return 2;
  if (word == 151) return 3;
  if (word == 152) return 4;
  return 1;
}
constexpr int kPathSamplerWord = 147;

// Each mark names its word, so a value read into the wrong field shows where it came from. A
// quarter is exact in a float, which lets the tests compare with EXPECT_EQ.
int32_t intMark(int word) { return 1000 + word; }
float floatMark(int word) { return float(word) + 0.25f; }
// The letter outside ASCII makes byte count and character count differ: in UTF-8 "w69" plus this
// letter is 5 bytes, and the stored length has to be 5.
std::string textMark(int word) { return "w" + std::to_string(word) + "\u00e4"; }

// A block with every word set to a value of its own.
OrvaneParams markedParams() {
  OrvaneParams p;
  // The visitor gets each field with its own C++ type, and `if constexpr` compiles just the branch
  // that fits. What is neither int32_t nor float is a text and needs set().
  forEachParamWord(static_cast<LmUtils::LumoParams &>(p), [](const ParamWordInfo &info, auto &field) {
    using T = std::decay_t<decltype(field)>;
    if constexpr (std::is_same_v<T, int32_t>) {
      field = intMark(info.word);
    } else if constexpr (std::is_same_v<T, float>) {
      field = floatMark(info.word);
    } else {
      field.set(textMark(info.word).c_str());
    }
  });
  return p;
}

// The stored form of markedParams() for a major, written from the lists above.
Bytes markedPayload(uint32_t major, uint32_t minor = 0) {
  Bytes out;
  // The major goes in the upper 16 bits and the minor in the lower, so major 5 with minor 1 is
  // 0x00050001.
  appendU32(out, (major << 16) | minor);
  for (int w = 0; w < LmUtils::kLumoParamsWords; ++w) {
    // A skipped word leaves no gap: the next stored word follows directly, so a reader must apply
    // the same rule to stay in step.
    if (kNotStored.count(w) || uint32_t(firstMajor(w)) > major) continue;
    if (kTextWords.count(w)) {
      const std::string t = textMark(w);
      // A text is its byte count followed by the bytes, without a terminating zero.
      appendU32(out, uint32_t(t.size()));
      out.insert(out.end(), t.begin(), t.end());
    } else if (kFloatWords.count(w)) {
      appendF32(out, floatMark(w));
    } else {
      appendI32(out, intMark(w));
    }
  }
  return out;
}

template <class T>
bool readRecord(T &record, const Bytes &bytes) {
  // The bytes must live until Deserialize returns. A temporary passed by the caller does, since it
  // lasts to the end of the full expression.
  QuickArchive ar = archiveOf(bytes);
  return record.Deserialize(ar);
}

TEST(ParamWordTable, MatchesTheBlockWordForWord) {
  OrvaneParams p;
  // Counts the visits, which proves that the words come in order without gaps and that their
  // number fits the block.
  int expected = 0;
  forEachParamWord(static_cast<LmUtils::LumoParams &>(p), [&](const ParamWordInfo &info, auto &field) {
    using T = std::decay_t<decltype(field)>;
    EXPECT_EQ(info.word, expected);
    // Compares addresses: the visitor must hand out the table's own entry, not a copy with equal
    // contents.
    EXPECT_EQ(&info, &kParamWords[expected]);
    // Derived from the field's C++ type, so the block, the table and the lists above are checked
    // against one another.
    const ParamWordType type = std::is_same_v<T, int32_t> ? ParamWordType::Int
                               : std::is_same_v<T, float> ? ParamWordType::Float
                                                          : ParamWordType::Text;
    EXPECT_EQ(info.type, type) << "word " << info.word;
    EXPECT_EQ(type == ParamWordType::Float, kFloatWords.count(info.word) == 1) << "word " << info.word;
    EXPECT_EQ(type == ParamWordType::Text, kTextWords.count(info.word) == 1) << "word " << info.word;
    EXPECT_EQ(info.storedSince == kParamWordNotStored, kNotStored.count(info.word) == 1) << "word " << info.word;
    if (info.storedSince != kParamWordNotStored) {
      EXPECT_EQ(info.storedSince, firstMajor(info.word));
    }
    ++expected;
  });
  EXPECT_EQ(expected, LmUtils::kLumoParamsWords);
}

TEST(OrvaneParamsTest, ResetGivesTheTableDefaultsAndKeepsTheWordsWithout) {
  // Starting from marks and not from defaults makes visible both what reset() changes and what it
  // leaves alone.
  OrvaneParams p = markedParams();
  p.reset();
  forEachParamWord(static_cast<const LmUtils::LumoParams &>(p), [](const ParamWordInfo &info, const auto &field) {
    using T = std::decay_t<decltype(field)>;
    if constexpr (std::is_same_v<T, LmUtils::ParamText>) {
      EXPECT_TRUE(field.isNull()) << "word " << info.word;
    } else if (!info.hasDefault) {
      // 29, 31, 32 and 33 keep what they held.
      if constexpr (std::is_same_v<T, float>) {
        EXPECT_EQ(field, floatMark(info.word)) << "word " << info.word;
      } else {
        EXPECT_EQ(field, intMark(info.word)) << "word " << info.word;
      }
    } else {
      EXPECT_EQ(field, T(info.defaultValue)) << "word " << info.word;
    }
  });
  int without = 0;
  // Fixes the number of words without a default, so that adding another one fails here until the
  // test is adapted.
  for (const auto &info : kParamWords) without += info.hasDefault ? 0 : 1;
  EXPECT_EQ(without, 4);
  EXPECT_EQ(p.regions.seqtype, 4);
  EXPECT_EQ(p.caustics.search_distance, 1e18f);
}

TEST(OrvaneParamsTest, WritesTheStoredWordsInWordOrder) {
  const OrvaneParams p = markedParams();
  bool ok = false;
  const Bytes stored = payloadOf(p, &ok);
  ASSERT_TRUE(ok);
  // Writing uses major 5. Comparing the whole byte string checks order, widths and the skipped
  // words at once.
  EXPECT_EQ(stored, markedPayload(5));
}

TEST(OrvaneParamsTest, EveryMajorReadsItsWordsAndResetsTheRest) {
  const OrvaneParams defaults;
  for (uint32_t major = 1; major <= 5; ++major) {
    SCOPED_TRACE("major " + std::to_string(major));
    OrvaneParams p;
    const Bytes bytes = markedPayload(major);
    // The archive is made here and not through readRecord because its read position is needed
    // afterwards.
    QuickArchive ar = archiveOf(bytes);
    ASSERT_TRUE(p.Deserialize(ar));
    // All bytes must be used up: a reader that takes a word too few for this major would stop
    // short.
    EXPECT_EQ(ar.readPosition(), bytes.size());
    forEachParamWord(static_cast<const LmUtils::LumoParams &>(p), [&](const ParamWordInfo &info, const auto &field) {
      using T = std::decay_t<decltype(field)>;
      const int w = info.word;
      // The same rule that markedPayload writes by.
      const bool stored = !kNotStored.count(w) && uint32_t(firstMajor(w)) <= major;
      // From major 2 on the payload holds 1147 for this word, and the block must still end up with
      // 2.
      if (w == kPathSamplerWord) {
        EXPECT_EQ(p.dmcSampler.path_sampler_type, 2);  // never the stored value
      } else if constexpr (std::is_same_v<T, LmUtils::ParamText>) {
        // No version check is needed, as every text word has been stored since major 1.
        EXPECT_STREQ(field.get(), textMark(w).c_str()) << "word " << w;
      } else if constexpr (std::is_same_v<T, float>) {
        // For major 3, the float word 152 is missing from the payload, since it came with major 4,
        // and must hold its default.
        EXPECT_EQ(field, stored ? floatMark(w) : T(kParamWords[w].defaultValue)) << "word " << w;
      } else if (kParamWords[w].hasDefault || stored) {
        // An integer with neither a default nor a stored value has no defined expectation, which
        // is why the condition above leaves it out.
        EXPECT_EQ(field, stored ? intMark(w) : T(kParamWords[w].defaultValue)) << "word " << w;
      }
    });
    if (major < 5) {
      // Checks one late word by its field name, apart from the table that the loop relies on.
      EXPECT_EQ(p.irradianceMap.detail_radius, defaults.irradianceMap.detail_radius);
    }
  }
}

TEST(OrvaneParamsTest, UnstoredWordsAndEmptyTextsKeepTheirDefaults) {
  OrvaneParams p;
  p.imageSampler.showSamples = 1;  // "Show Samples" of the image sampler is not stored
  p.dmcSampler.path_sampler_type = 0;
  p.photonMap.file.set("");  // an empty text is stored like a null one
  OrvaneParams back;
  // The target starts with a text, so reading the empty one has to clear it to null and not just
  // leave it.
  back.photonMap.file.set("left over");
  ASSERT_TRUE(readRecord(back, payloadOf(p)));
  EXPECT_EQ(back.imageSampler.showSamples, 0);
  EXPECT_EQ(back.dmcSampler.path_sampler_type, 2);
  EXPECT_TRUE(back.photonMap.file.isNull());
}

TEST(OrvaneParamsTest, RefusesUnknownVersionsAndShortData) {
  OrvaneParams p;
  EXPECT_FALSE(readRecord(p, markedPayload(6)));
  EXPECT_FALSE(readRecord(p, markedPayload(0)));
  // A minor other than 0 is refused even with a known major.
  EXPECT_FALSE(readRecord(p, markedPayload(5, 1)));
  const Bytes good = markedPayload(5);
  // The cuts fall inside the version word, among the first words, in the middle and one byte
  // before the end.
  for (size_t cut : {size_t(3), size_t(10), good.size() / 2, good.size() - 1}) {
    QuickArchive ar = texturetest::atPageEnd(Bytes(good.begin(), good.begin() + std::ptrdiff_t(cut)));
    EXPECT_FALSE(p.Deserialize(ar)) << "cut at " << cut;
  }
  // A copy owns its texts.
  OrvaneParams a = markedParams();
  OrvaneParams b = a;
  a.caustics.file.set("changed");
  // The caustics file is word 128; the copy must still have its mark after the source was changed.
  EXPECT_STREQ(b.caustics.file.get(), textMark(128).c_str());
}

// ---- Frame data ----

OrvaneFrameData markedFrameData() {
  // The fields get different values throughout, so two fields swapped in the stored form change
  // the bytes.
  OrvaneFrameData f;
  f.frameTime = 1.5;
  f.intervalStart = -0.25;
  f.intervalEnd = 0.75;
  f.currentFrame = 42;
  f.camTransform = LmUtils::Transform(LmUtils::Matrix({1, 2, 3}, {4, 5, 6}, {7, 8, 9}), {10, 11, 12});
  f.camTransformEnd = LmUtils::Transform(LmUtils::Matrix({13, 14, 15}, {16, 17, 18}, {19, 20, 21}), {22, 23, 24});
  // The order of this array sets the values, not the stored order: lensShift is entry 6 and gets
  // 106.5, and in the stored form the integer `clipping` comes before it.
  float *floats[] = {&f.fov,       &f.clipNear,  &f.clipFar,   &f.targetDistance, &f.aperture, &f.rotation,
                     &f.lensShift, &f.lensValue, &f.orthoZoom, &f.height,         &f.dist,     &f.curve};
  for (int i = 0; i < 12; ++i) *floats[i] = 100.5f + float(i);
  int32_t *ints[] = {&f.clipping, &f.orthographic, &f.orthographic2, &f.autoFit, &f.orthoMoveBack};
  for (int i = 0; i < 5; ++i) *ints[i] = 200 + i;
  for (int i = 0; i < 6; ++i) f.cameraValues[i] = LmUtils::Vector(float(i), float(i) + 0.5f, -float(i));
  for (int i = 0; i < 4; ++i) f.regionF[i] = 0.125f * float(i + 1);
  int32_t *size[] = {&f.imgWidth,  &f.imgHeight,    &f.regionLeft, &f.regionWidth,
                     &f.regionTop, &f.regionHeight, &f.bufWidth,   &f.bufHeight};
  for (int i = 0; i < 8; ++i) *size[i] = 300 + i;
  f.pixelAspect = 0.9f;
  f.frameValues[0] = 5;
  f.frameValues[1] = 6;
  f.frameValues[2] = 7;
  f.darkMult = 1.7f;
  f.brightMult = 2.3f;
  return f;
}

void appendF64(Bytes &out, double v) {
  // memcpy takes over the bit pattern without converting the number. The lower half goes first,
  // which continues the little-endian order of the 32-bit values.
  uint64_t u;
  std::memcpy(&u, &v, 8);
  appendU32(out, uint32_t(u));
  appendU32(out, uint32_t(u >> 32));
}

TEST(OrvaneFrameDataTest, DefaultsAndStoredLayout) {
  const OrvaneFrameData d;
  // The transforms start as zero matrices, not as identity, so a record that was never filled
  // cannot pass for a camera at the origin.
  EXPECT_EQ(d.camTransform.m, LmUtils::Matrix::zero());
  EXPECT_EQ(d.camTransformEnd.m, LmUtils::Matrix::zero());
  EXPECT_EQ(d.fov, 0.0f);
  EXPECT_EQ(d.clipFar, 0.0f);
  EXPECT_EQ(d.targetDistance, 200.0f);
  EXPECT_EQ(d.aperture, 0.1f);
  EXPECT_EQ(d.height, 400.0f);
  EXPECT_EQ(d.autoFit, 1);
  EXPECT_EQ(d.intervalEnd, 1.0);
  EXPECT_EQ(d.frameValues[0], 3);

  const OrvaneFrameData f = markedFrameData();
  // The expected bytes are put together by hand and not with the record's own writer, so a changed
  // layout fails even if reading and writing still agree.
  Bytes expected;
  appendU32(expected, 0x00010000);
  appendF64(expected, 1.5);
  appendF64(expected, -0.25);
  appendF64(expected, 0.75);
  appendI32(expected, 42);
  for (int i = 1; i <= 24; ++i) appendF32(expected, float(i));         // both transforms: columns, then offset
  for (int i = 0; i < 6; ++i) appendF32(expected, 100.5f + float(i));  // fov .. rotation
  appendI32(expected, 200);                                            // clipping
  appendF32(expected, 106.5f);                                         // lens shift
  appendF32(expected, 107.5f);
  appendI32(expected, 201);  // orthographic
  appendF32(expected, 108.5f);
  appendI32(expected, 202);
  appendF32(expected, 109.5f);  // height
  appendI32(expected, 203);     // auto fit
  appendF32(expected, 110.5f);
  appendF32(expected, 111.5f);
  appendI32(expected, 204);
  for (int i = 0; i < 6; ++i) {
    appendF32(expected, float(i));
    appendF32(expected, float(i) + 0.5f);
    appendF32(expected, -float(i));
  }
  for (int i = 0; i < 4; ++i) appendF32(expected, 0.125f * float(i + 1));
  for (int i = 0; i < 8; ++i) appendI32(expected, 300 + i);
  appendF32(expected, 0.9f);
  for (int v : {5, 6, 7}) appendI32(expected, v);
  appendF32(expected, 1.7f);
  appendF32(expected, 2.3f);
  // 4 bytes of version, 24 for the three doubles and 78 values of 4 bytes: 4 + 24 + 312 = 340.
  EXPECT_EQ(expected.size(), 340u);
  EXPECT_EQ(payloadOf(f), expected);

  OrvaneFrameData back;
  ASSERT_TRUE(readRecord(back, expected));
  // Writing the record out again compares every stored field in one step.
  EXPECT_EQ(payloadOf(back), expected);
  EXPECT_EQ(back.camTransformEnd.offs.z, 24.0f);
}

TEST(OrvaneFrameDataTest, RefusesOtherVersionsAndShortData) {
  Bytes bytes = payloadOf(markedFrameData());
  OrvaneFrameData f;
  // The version is little-endian: byte 2 is the low byte of the major, byte 0 that of the minor.
  bytes[2] = 2;
  EXPECT_FALSE(readRecord(f, bytes));
  bytes[2] = 1;
  bytes[0] = 1;
  EXPECT_FALSE(readRecord(f, bytes));
  bytes[0] = 0;
  // With both bytes put back the same data is accepted, so the refusals above were due to the
  // version alone.
  ASSERT_TRUE(readRecord(f, bytes));
  // The cuts fall before the third double, within the transforms, within the camera values and
  // inside the last float.
  for (size_t cut : {size_t(20), size_t(100), size_t(250), bytes.size() - 1}) {
    QuickArchive ar = texturetest::atPageEnd(Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut)));
    EXPECT_FALSE(f.Deserialize(ar)) << "cut at " << cut;
  }
}

// ---- Stamp ----

TEST(OrvaneStampInfoTest, DefaultsAndStoredLayout) {
  const OrvaneLmFBStampInfo d;
  EXPECT_STREQ(d.text, "Lumo Core %lumocore | Render Time %rendertime |");
  EXPECT_EQ(d.enabled, 0);
  EXPECT_EQ(d.font.weight, 0);

  OrvaneLmFBStampInfo s;
  s.enabled = 1;
  s.position = 1;
  s.color = 0x00FF8040;
  s.setText("Zeit \u00fc \u2713 %rendertime");
  // Only some font fields are set; the others must be written as the zeros they start with.
  s.font.height = -12;
  s.font.weight = 700;
  s.font.italic = 1;
  s.font.pitchAndFamily = 34;
  std::strcpy(s.font.faceName, "Arial");

  Bytes expected;
  appendU32(expected, 0x00020000);
  appendI32(expected, 1);
  appendI32(expected, 1);
  appendI32(expected, 0x00FF8040);
  const std::string text = "Zeit \u00fc \u2713 %rendertime";
  appendU32(expected, uint32_t(text.size()));
  expected.insert(expected.end(), text.begin(), text.end());
  // The font's byte count: five 4-byte integers, eight single bytes and 32 bytes of face name make
  // 60.
  appendU32(expected, 60);
  Bytes font;
  for (int32_t v : {-12, 0, 0, 0, 700}) appendI32(font, v);
  for (uint8_t b : {1, 0, 0, 0, 0, 0, 0, 34}) font.push_back(b);
  // The array initialiser fills the rest with zeros, and the record has to write those too, as all
  // 32 bytes are compared.
  const char face[32] = "Arial";
  font.insert(font.end(), face, face + 32);
  ASSERT_EQ(font.size(), 60u);
  appendBytes(expected, font);
  EXPECT_EQ(payloadOf(s), expected);

  OrvaneLmFBStampInfo back;
  ASSERT_TRUE(readRecord(back, expected));
  EXPECT_STREQ(back.text, text.c_str());
  EXPECT_EQ(back.font.weight, 700);
  EXPECT_STREQ(back.font.faceName, "Arial");
  EXPECT_EQ(payloadOf(back), expected);

  // Major 1 kept the font as 60 bytes without a count.
  Bytes first(expected.begin(), expected.end() - 64);
  first[2] = 1;
  appendBytes(first, font);
  OrvaneLmFBStampInfo old;
  ASSERT_TRUE(readRecord(old, first));
  // Data read from major 1 is written as major 2, so the bytes equal the full expected form.
  EXPECT_EQ(payloadOf(old), expected);

  // A font block of another size, another major or short data is refused.
  Bytes wrongSize(expected.begin(), expected.end() - 64);
  // The count of 59 matches the 59 bytes that follow, so the refusal comes from the size and not
  // from missing data.
  appendU32(wrongSize, 59);
  wrongSize.insert(wrongSize.end(), font.begin(), font.end() - 1);
  EXPECT_FALSE(readRecord(old, wrongSize));
  Bytes third = expected;
  third[2] = 3;
  EXPECT_FALSE(readRecord(old, third));
  QuickArchive shortData = texturetest::atPageEnd(Bytes(expected.begin(), expected.end() - 10));
  EXPECT_FALSE(old.Deserialize(shortData));
}

TEST(OrvaneStampInfoTest, TextsAreOwnedCopies) {
  OrvaneLmFBStampInfo a;
  a.setText("first");
  OrvaneLmFBStampInfo b = a;
  a.setText("second");
  EXPECT_STREQ(b.text, "first");
  EXPECT_NE(static_cast<const void *>(a.text), static_cast<const void *>(b.text));
  b = a;
  EXPECT_STREQ(b.text, "second");
  const auto &itself = b;
  // Assigning an object to itself must not release the text before it is copied. The reference
  // makes this a self-assignment without writing `b = b`.
  b = itself;
  EXPECT_STREQ(b.text, "second");
  // The source points into the buffer that is being replaced, so setText has to copy it before
  // letting the old text go.
  b.setText(b.text + 1);  // a part of its own text
  EXPECT_STREQ(b.text, "econd");

  LmUtils::LumoLmFBStampInfo core;
  {
    std::string transient = "from the frame buffer";
    core.text = transient.c_str();
    core.enabled = 1;
    // core.text points into `transient`, which is gone after this block, so the check below passes
    // only if assignRecord made a copy.
    b.assignRecord(core);
  }
  EXPECT_STREQ(b.text, "from the frame buffer");
  EXPECT_EQ(b.enabled, 1);
  b.setText(nullptr);
  EXPECT_EQ(b.text, nullptr);
  Bytes stored = payloadOf(b);
  OrvaneLmFBStampInfo back;
  ASSERT_TRUE(readRecord(back, stored));
  // A null text is stored with length 0 and comes back as an empty text, unlike the parameter
  // block, where an empty text comes back as null.
  EXPECT_STREQ(back.text, "");
}

}  // namespace
