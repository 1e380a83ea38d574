// Irradiance map files: the layout of every record version, the result codes
// of the reader and writer, and saving over files.
#include "sdk/irrmap/irrmapfile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "irrmap_testsupport.h"
#include "unprivileged.h"

using namespace LmUtils;
using IrrTest::Bytes;
using IrrTest::MemStream;
using IrrTest::putF32At;
using IrrTest::putF32sAt;
using IrrTest::putU16At;
using IrrTest::putU32At;

namespace {

// Includes the current version 0xA0000, which the table of older layouts further down leaves out.
constexpr uint32_t kAllVersions[] = {0x10000, 0x20000, 0x30000, 0x40000, 0x50000,
                                     0x60000, 0x70000, 0x80000, 0x90000, 0xA0000};

// Colours whose words are worked out by hand (largest magnitude m = f * 2^e,
// mantissas scaled by f * 128 / m, exponent byte e + 128).
struct KnownColor {
  float rgb[3];
  uint32_t word;
};
// Worked through: the largest magnitude 1 is 0.5 * 2^1, so the scale is 0.5 * 128 / 1 = 64 and the
// mantissas are 64, 32 and -16, or 0x40, 0x20 and 0xF0. The exponent byte is 1 + 128 = 0x81. Red
// takes the lowest byte and the exponent the highest.
constexpr KnownColor kA = {{1.0f, 0.5f, -0.25f}, 0x81F02040u};
constexpr KnownColor kB = {{1.0f, 0.75f, 0.5f}, 0x81203040u};
constexpr KnownColor kC = {{-2.0f, 0.0f, 0.0f}, 0x820000C0u};
// Only blue is set: 0.375 is 0.75 * 2^-1, the scale is 256 and the mantissa 96 = 0x60, which lands
// in the third byte. The exponent byte is 127 = 0x7F.
constexpr KnownColor kD = {{0.0f, 0.0f, 0.375f}, 0x7F600000u};
// Twice kA, so the mantissa bytes stay the same and only the exponent byte rises by one; kF is
// half of kA and goes one down.
constexpr KnownColor kE = {{2.0f, 1.0f, -0.5f}, 0x82F02040u};
constexpr KnownColor kF = {{0.5f, 0.25f, -0.125f}, 0x80F02040u};
constexpr KnownColor kG = {{4.0f, 3.0f, 2.0f}, 0x83203040u};

// The current record, from its table: the file's golden bytes.
struct Expected {
  float position[3];
  float normal[3];
  float radius;
  uint32_t color, color2;
  uint16_t normalCode[2], dirCode[2];
  float range;
  uint32_t colorsA[3], colorsB[3];
  int32_t level;
  float minDist;
  uint32_t spare;
};

// Each field is put at its offset by hand instead of copying a struct, so the expected bytes don't
// depend on how the compiler lays out the library's sample. The last word starts at 80, which
// makes a record 84 bytes long.
Bytes currentRecord(const Expected &e) {
  Bytes b;
  putF32sAt(b, 0, {e.position[0], e.position[1], e.position[2]});
  putF32sAt(b, 12, {e.normal[0], e.normal[1], e.normal[2]});
  putF32At(b, 24, e.radius);
  putU32At(b, 28, e.color);
  putU32At(b, 32, e.color2);
  putU16At(b, 36, e.normalCode[0]);
  putU16At(b, 38, e.normalCode[1]);
  putU16At(b, 40, e.dirCode[0]);
  putU16At(b, 42, e.dirCode[1]);
  putF32At(b, 44, e.range);
  for (size_t i = 0; i < 3; ++i) putU32At(b, 48 + 4 * i, e.colorsA[i]);
  for (size_t i = 0; i < 3; ++i) putU32At(b, 60 + 4 * i, e.colorsB[i]);
  putU32At(b, 72, uint32_t(e.level));
  putF32At(b, 76, e.minDist);
  putU32At(b, 80, e.spare);
  return b;
}

// Where each older record keeps its fields (-1: not in that version).
struct OldLayout {
  uint32_t version;
  // Apart from size, these are byte offsets from the start of the record. notRead and tail mark
  // bytes that must not reach the converted sample; the record builder leaves its filler there.
  int size, color2, direction, notRead, range, colorsA, colorsB, level, minDist, tail;
};
// From 0x50000 to 0x70000 the second colour sits at 40 and pushes the direction on to 52. From
// 0x80000 colours take 4 bytes instead of 12 and the direction becomes two 16-bit codes. That
// saves 8 bytes on each of three fields and 24 on each of two triples, 72 in all, so 148 becomes
// 76.
constexpr OldLayout kOldLayouts[] = {
    // version  size c2  dir  skip range triA triB level minD tail
    {0x10000, 56, -1, 40, 52, -1, -1, -1, -1, -1, -1},
    {0x20000, 92, -1, 40, 52, -1, 56, -1, -1, -1, -1},
    {0x30000, 96, -1, 40, 52, -1, 56, -1, 92, -1, -1},
    {0x40000, 100, -1, 40, 52, -1, 56, -1, 92, -1, 96},
    {0x50000, 112, 40, 52, 64, -1, 68, -1, 104, -1, 108},
    {0x60000, 148, 40, 52, 64, -1, 68, 104, 140, 144, -1},
    {0x70000, 148, 40, 52, -1, 64, 68, 104, 140, 144, -1},
    {0x80000, 76, 32, 36, -1, 40, 44, 56, 68, 72, -1},
    {0x90000, 80, 32, 36, -1, 40, 44, 56, 68, 72, 76},
};

// One older record of sample k (0 or 1), and the sample it must become.
struct OldRecord {
  Bytes bytes;
  Bytes expected;
};

// Builds the old bytes and the expected current bytes side by side from the same values. k changes
// the x position, the normal, the radius and the level, so two records in a row can't be mistaken
// for each other.
OldRecord oldRecord(const OldLayout &l, int k) {
  const bool packed = l.version >= 0x80000;
  // The filler also shows a wrong read: in version 0x60000 the four bytes at 64 keep 0xAB, and the
  // range must still come out as 1.
  Bytes b(size_t(l.size), 0xAB);  // bytes no field claims stay filled
  auto color = [&](int at, const KnownColor &c) {
    if (packed) putU32At(b, size_t(at), c.word);
    else putF32sAt(b, size_t(at), {c.rgb[0], c.rgb[1], c.rgb[2]});
  };
  const float normal[2][3] = {{0, 0, 1}, {0, -1, 0}};
  // The first code is 65535 * (0.5 + 0.5 z) with the fraction cut off: z = 1 gives 65535, and z =
  // 0 gives 32767 from 32767.5.
  const uint16_t normalCode[2][2] = {{65535, 32767}, {32767, 16383}};
  putF32sAt(b, 0, {float(k + 1), 2.0f, -3.0f});
  putF32sAt(b, 12, {normal[k][0], normal[k][1], normal[k][2]});
  putF32At(b, 24, 0.25f * float(k + 1));
  color(28, kA);
  if (l.color2 >= 0) color(l.color2, kB);
  if (packed) {
    // Packed versions already hold the direction as codes, which must pass through unchanged, so
    // two arbitrary and different values will do. The older ones hold a float vector that the
    // reader has to code.
    putU16At(b, size_t(l.direction), 0x1111);
    putU16At(b, size_t(l.direction) + 2, 0x2222);
  } else {
    putF32sAt(b, size_t(l.direction), {0.0f, 0.0f, -1.0f});
  }
  if (l.range >= 0) putF32At(b, size_t(l.range), 5.5f);
  // The distance between the colours of a triple: one packed word or three floats.
  const int tripleStride = packed ? 4 : 12;
  const KnownColor *tripleA[3] = {&kC, &kD, &kE}, *tripleB[3] = {&kF, &kG, &kA};
  for (int i = 0; i < 3; ++i) {
    if (l.colorsA >= 0) color(l.colorsA + tripleStride * i, *tripleA[i]);
    if (l.colorsB >= 0) color(l.colorsB + tripleStride * i, *tripleB[i]);
  }
  if (l.level >= 0) putU32At(b, size_t(l.level), uint32_t(7 + k));
  if (l.minDist >= 0) putF32At(b, size_t(l.minDist), 0.75f);
  // The put helpers enlarge the buffer when an offset lies past its end, so a wrong table entry
  // would show up here as a longer record.
  EXPECT_EQ(b.size(), size_t(l.size));

  Expected e{};
  e.position[0] = float(k + 1);
  e.position[1] = 2.0f;
  e.position[2] = -3.0f;
  for (int i = 0; i < 3; ++i) e.normal[i] = normal[k][i];
  e.radius = 0.25f * float(k + 1);
  e.color = kA.word;
  // A colour that the old version lacks must become 0.
  e.color2 = l.color2 >= 0 ? kB.word : 0;
  e.normalCode[0] = normalCode[k][0];
  e.normalCode[1] = normalCode[k][1];
  e.dirCode[0] = packed ? 0x1111 : 0;  // (0, 0, -1) codes as (0, 32767)
  e.dirCode[1] = packed ? 0x2222 : 32767;
  // Fields missing from a version get fixed values: 1 for the range, 0 for the level and 1e18 for
  // minDist.
  e.range = l.range >= 0 ? 5.5f : 1.0f;
  for (int i = 0; i < 3; ++i) {
    e.colorsA[i] = l.colorsA >= 0 ? tripleA[i]->word : 0;
    e.colorsB[i] = l.colorsB >= 0 ? tripleB[i]->word : 0;
  }
  e.level = l.level >= 0 ? 7 + k : 0;
  e.minDist = l.minDist >= 0 ? 0.75f : 1e18f;
  // Zero even for the versions with tail bytes: their filler must not turn up as the spare word.
  e.spare = 0;
  return {b, currentRecord(e)};
}

TEST(IrrMapFile, ReadsEveryOlderVersionIntoCurrentSamples) {
  for (const OldLayout &l : kOldLayouts) {
    SCOPED_TRACE(testing::Message() << std::hex << l.version);
    EXPECT_EQ(irradianceRecordSize(l.version), l.size);
    // Two records per file, because a wrong record size would shift the second one. The expected
    // file carries the current version, as saving doesn't go back to the version that was loaded.
    Bytes file = IrrTest::header(l.version, 2), saved = IrrTest::header(0xA0000, 2);
    for (int k = 0; k < 2; ++k) {
      const OldRecord r = oldRecord(l, k);
      IrrTest::append(file, r.bytes);
      IrrTest::append(saved, r.expected);
    }
    MemStream in(file);
    SampleStore store;
    int rebuilds = 0;
    // The callback counts how often the loader asks for a rebuild; a successful load must do so
    // exactly once.
    ASSERT_EQ(IrradianceMapFile::loadFromStream(in, store, [&] { ++rebuilds; }), kIrrMapOk);
    EXPECT_EQ(rebuilds, 1);
    ASSERT_EQ(store.sampleCount(), 2);
    MemStream out;
    ASSERT_EQ(IrradianceMapFile::saveToStream(out, store), kIrrMapOk);
    // Comparing the saved bytes checks every field of the converted samples at once, and the
    // writer along with them.
    EXPECT_EQ(out.data(), saved);
  }
}

TEST(IrrMapFile, NeighbouringVersionsDifferOnlyWhereTheirLayoutsDo) {
  // 0x60000 and 0x70000: the same bytes, and only the range differs.
  const Bytes rec = oldRecord(kOldLayouts[6], 0).bytes;
  const IrradianceSample six = convertLegacySample(0x60000, rec.data());
  const IrradianceSample seven = convertLegacySample(0x70000, rec.data());
  EXPECT_EQ(six.range, 1.0f);
  EXPECT_EQ(seven.range, 5.5f);
  // With the range made equal, the byte comparison covers all the other fields in one go.
  IrradianceSample sixWithRange = six;
  sixWithRange.range = seven.range;
  EXPECT_EQ(std::memcmp(&sixWithRange, &seven, sizeof seven), 0);

  // 0x90000 is 0x80000 with 4 more bytes that make no difference.
  Bytes nine = oldRecord(kOldLayouts[8], 1).bytes;
  // The 0x80000 conversion gets the longer record, whose first 76 bytes have the same layout.
  const IrradianceSample eight = convertLegacySample(0x80000, nine.data());
  for (uint32_t tail : {0u, 0xFFFFFFFFu}) {
    putU32At(nine, 76, tail);
    const IrradianceSample s = convertLegacySample(0x90000, nine.data());
    EXPECT_EQ(std::memcmp(&s, &eight, sizeof s), 0);
  }
}

TEST(IrrMapFile, ConvertsTheColoursOfATripleEachOnItsOwn) {
  Bytes rec(92, 0);
  // The first colour is kA and must pack to its word. The second is black and must not take an
  // exponent from its neighbour. The third, 1e-40, lies below the normal range of single precision
  // and must pack to 0 as well.
  putF32sAt(rec, 56, {1.0f, 0.5f, -0.25f, 0, 0, 0, 1e-40f, 0, 0});
  const IrradianceSample s = convertLegacySample(0x20000, rec.data());
  EXPECT_EQ(s.colorsA[0], 0x81F02040u);
  EXPECT_EQ(s.colorsA[1], 0u);
  EXPECT_EQ(s.colorsA[2], 0u);
  EXPECT_EQ(s.color, 0u);
  EXPECT_EQ(s.level, 0);
}

TEST(IrrMapFile, RoundsTheSecondDirectionLikeTheVersionThatWroteIt) {
  // A z whose term 0.5 + 0.5 z, rounded to single precision, crosses a code
  // boundary: versions 0x20000 to 0x70000 code the second direction from the
  // rounded term, 0x10000 (and every normal code) from the exact one.
  float z = 0;
  int exact = 0, rounded = 0;
  // Steps through z until the two ways of coding disagree. The conversion to int cuts the fraction
  // off, so a tiny rounding of the term matters just where the product lies next to a whole
  // number.
  for (float t = -0.99f; t < 0.99f && exact == rounded; t += 1e-5f) {
    const double a = 0.5 + 0.5 * double(t);
    exact = int(65535.0 * a);
    rounded = int(65535.0 * double(float(a)));
    // Stored after both codes are computed, so when the loop ends z holds the value that made them
    // differ, not the next step.
    z = t;
  }
  // If the codes were equal, the checks below couldn't tell the two roundings apart.
  ASSERT_NE(exact, rounded);
  for (const OldLayout &l : kOldLayouts) {
    // From 0x80000 on the file holds the direction as codes, so there is no z to round.
    if (l.version >= 0x80000) continue;
    SCOPED_TRACE(testing::Message() << std::hex << l.version);
    Bytes rec(size_t(l.size), 0);
    putF32sAt(rec, 12, {0, 0, z});
    // The normal and the direction get the same z, so within one record any difference between
    // their codes comes from the rounding alone.
    putF32sAt(rec, size_t(l.direction), {0, 0, z});
    const IrradianceSample s = convertLegacySample(l.version, rec.data());
    EXPECT_EQ(s.normalCode[0], exact);
    EXPECT_EQ(s.dirCode[0], l.version == 0x10000 ? exact : rounded);
  }
}

// A current-version file of three samples with odd contents in every field.
Bytes currentFile(uint32_t count = 3) {
  Bytes file = IrrTest::header(0xA0000, count);
  for (uint32_t k = 0; k < count; ++k) {
    Expected e{};
    e.position[0] = float(k);
    // Negative zero equals zero in a float comparison but has other bytes, so only a copy that
    // keeps the bits passes the byte checks.
    e.position[1] = -0.0f;
    e.normal[2] = -1.0f;
    e.radius = 0.5f + float(k);
    e.color = 0x81F02040u + k;
    e.color2 = 0xFFFFFFFFu;
    e.normalCode[0] = 1;
    e.normalCode[1] = 65535;
    e.dirCode[0] = uint16_t(k);
    e.dirCode[1] = 2;
    e.range = -0.0f;
    e.colorsA[1] = 0x12345678u;
    e.colorsB[2] = 0x9ABCDEF0u;
    e.level = -int32_t(k) - 1;
    // A minDist this large loads without complaint, whereas the same size in a position or a
    // radius is refused by the reader cases below.
    e.minDist = 3e38f;
    e.spare = 0xDEAD0000u + k;  // kept as the file holds it
    IrrTest::append(file, currentRecord(e));
  }
  return file;
}

// One input for the reader, with the result code and the number of samples that must be left in
// the store.
struct LoadCase {
  const char *what;
  Bytes file;
  int result;
  int samplesAfter;  // the store held 3 samples before the load
};

// The file with a float of record `k` at `offset` replaced.
Bytes withFloat(Bytes file, size_t k, size_t offset, float v) {
  // The header takes 8 bytes and each record 84, so k = 1 with offset 4 writes at byte 96, the y
  // position of the second record.
  putF32At(file, 8 + 84 * k + offset, v);
  return file;
}

TEST(IrrMapFile, ReaderResultCodes) {
  // Changes the count first, then removes cut bytes from the end and adds the extra ones, so the
  // header can disagree with what follows it.
  auto edited = [](Bytes b, uint32_t count, size_t cut, Bytes extra = {}) {
    putU32At(b, 4, count);
    b.resize(b.size() - cut);
    IrrTest::append(b, extra);
    return b;
  };
  // As a signed number this count is negative. In a current file it means no samples and the load
  // succeeds; under 0x90000 the reader goes on after the one record present, runs out of data and
  // reports a read error.
  Bytes nineRecord = IrrTest::header(0x90000, 0x80000000u);
  IrrTest::append(nineRecord, oldRecord(kOldLayouts[8], 0).bytes);
  // A file refused for its version leaves the three old samples alone. Once the version is
  // accepted they are gone, and a later failure keeps the records read before it: a bad value in
  // record 1 leaves one sample, in record 0 none. Numbers that are finite but huge, such as 3e38,
  // are refused like infinities.
  std::vector<LoadCase> cases = {
      {"empty file", {}, kIrrMapReadError, 3},
      {"3-byte file", {0x00, 0x00, 0x0A}, kIrrMapReadError, 3},
      {"unknown version 0xB0000", IrrTest::header(0xB0000, 0), kIrrMapFormatError, 3},
      {"version 0", IrrTest::header(0, 0), kIrrMapFormatError, 3},
      {"count 0", IrrTest::header(0xA0000, 0), kIrrMapOk, 0},
      {"negative count, current version", IrrTest::header(0xA0000, 0x80000000u), kIrrMapOk, 0},
      {"the same count under 0x90000", nineRecord, kIrrMapReadError, 1},
      {"last record one byte short", edited(currentFile(), 3, 1), kIrrMapReadError, 2},
      {"one record more than the file holds", edited(currentFile(), 4, 0), kIrrMapReadError, 3},
      {"bytes after the last record", edited(currentFile(), 3, 0, {1, 2, 3, 4, 5}), kIrrMapFormatError, 3},
      {"a count of 1 over 3 records", edited(currentFile(), 1, 0), kIrrMapFormatError, 1},
      {"a position that is not a number", withFloat(currentFile(), 1, 4, std::nanf("")), kIrrMapFormatError, 1},
      {"a position of 3e38", withFloat(currentFile(), 2, 8, 3e38f), kIrrMapFormatError, 2},
      {"an infinite normal", withFloat(currentFile(), 0, 12, INFINITY), kIrrMapFormatError, 0},
      {"a radius of 3e38", withFloat(currentFile(), 1, 24, 3e38f), kIrrMapFormatError, 1},
  };
  for (uint32_t v : kAllVersions) {
    Bytes b = IrrTest::header(v, 0);
    // Four bytes of version and only two of the count. The store must end up empty, which shows
    // that it is cleared once the version is known and before the count has been read.
    b.resize(6);
    cases.push_back({"short count", b, kIrrMapReadError, 0});
  }
  for (const LoadCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << " (" << c.file.size() << " bytes)");
    SampleStore store;
    // Starting with three samples makes an untouched store differ from an emptied one.
    for (int i = 0; i < 3; ++i) store.append(IrradianceSample{});
    MemStream in(c.file);
    int rebuilds = 0;
    EXPECT_EQ(IrradianceMapFile::loadFromStream(in, store, [&] { ++rebuilds; }), c.result);
    EXPECT_EQ(store.sampleCount(), c.samplesAfter);
    EXPECT_EQ(rebuilds, c.result == kIrrMapOk ? 1 : 0);  // no rebuild after a failure
  }
}

TEST(IrrMapFile, AHugeCountWithAShortFileReadsOnlyWhatIsThere) {
  Bytes file = currentFile(2);
  // Replaces the count of 2 in the header with the largest positive signed value.
  putU32At(file, 4, 0x7FFFFFFFu);
  MemStream in(file);
  SampleStore store;
  // The two header words and the two records make four reads; the fifth finds the end of the data
  // and stops the load, long before the count is reached.
  EXPECT_EQ(IrradianceMapFile::loadFromStream(in, store), kIrrMapReadError);
  EXPECT_EQ(store.sampleCount(), 2);
  // One read per record and one block: nothing was sized from the count.
  EXPECT_EQ(in.readCalls, 2 + 3);
  EXPECT_EQ(store.samples().firstBlock()->next, nullptr);
}

TEST(IrrMapFile, WriterStopsAtTheFirstFailedOrShortWrite) {
  const Bytes full = currentFile();
  SampleStore store;
  MemStream in(full);
  ASSERT_EQ(IrradianceMapFile::loadFromStream(in, store), kIrrMapOk);
  struct WriteCase {
    size_t limit;
    int error;
  };
  // The limits stop the writer at the first byte, inside the count, at byte 102 (ten bytes into
  // the second record) and at 176, exactly after two records. With error 0 the stream reports no
  // failure, so the writer has to compare the written length with the one it asked for.
  for (const WriteCase &w : {WriteCase{0, 28}, WriteCase{6, 0}, WriteCase{8 + 84 + 10, 0}, WriteCase{8 + 84 * 2, 5}}) {
    SCOPED_TRACE(w.limit);
    MemStream out;
    out.writeLimit = w.limit;
    out.writeError = w.error;
    // The stream's own codes, 28 and 5, aren't passed on: every case gives the same result code.
    EXPECT_EQ(IrradianceMapFile::saveToStream(out, store), kIrrMapWriteError);
    EXPECT_EQ(out.data().size(), w.limit);  // what was written stays
    EXPECT_EQ(out.data(), Bytes(full.begin(), full.begin() + long(w.limit)));
  }
  MemStream out;
  EXPECT_EQ(IrradianceMapFile::saveToStream(out, store), kIrrMapOk);
  EXPECT_EQ(out.writeCalls, 2 + 3);  // header words, then one write per sample
}

TEST(IrrMapFile, ErrorTexts) {
  // Besides the known codes, the table tries one value below them and one above.
  const std::pair<int, const char *> texts[] = {
      {0, "No error"},           {-1, "Empty file name"},   {-2, "Error opening file"},
      {-3, "File format error"}, {-4, "File read error"},   {-5, "File write error"},
      {-6, "Unknown error"},     {1, "Unknown error"},
  };
  for (const auto &t : texts) EXPECT_STREQ(IrradianceMapFile::errorText(t.first), t.second) << t.first;
}

class IrrMapFileOnDisk : public ::testing::Test {
 protected:
  // mkdtemp replaces the X characters in place, so the template has to be a writable array. The
  // member is set only after the call succeeded.
  void SetUp() override {
    char tmpl[] = "/tmp/irrmapfile_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  // The permissions are restored first because one test leaves the folder read-only, and files in
  // such a folder can't be removed by an ordinary user.
  void TearDown() override {
    ::chmod(dir_.c_str(), 0700);
    std::filesystem::remove_all(dir_);
  }
  std::string path(const char *name) const { return dir_ + "/" + name; }
  static Bytes bytesOf(const std::string &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void writeBytes(const std::string &p, const Bytes &b) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
  }
  // Counts whatever lies directly in the folder, subfolders too, so a leftover file from a save
  // shows up as an extra entry.
  size_t entries() const {
    return size_t(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()));
  }
  std::string dir_;
};

TEST_F(IrrMapFileOnDisk, ACurrentFileSavesBackByteForByte) {
  const Bytes original = currentFile();
  writeBytes(path("a.lmmap"), original);
  SampleStore store;
  ASSERT_EQ(IrradianceMapFile::load(path("a.lmmap").c_str(), store), kIrrMapOk);
  EXPECT_EQ(store.sampleCount(), 3);
  ASSERT_EQ(IrradianceMapFile::save(path("b.lmmap").c_str(), store), kIrrMapOk);
  EXPECT_EQ(bytesOf(path("b.lmmap")), original);
  // Over the file it was loaded from, too.
  ASSERT_EQ(IrradianceMapFile::save(path("a.lmmap").c_str(), store), kIrrMapOk);
  EXPECT_EQ(bytesOf(path("a.lmmap")), original);
  EXPECT_EQ(entries(), 2u);  // no temporary file left behind
}

TEST_F(IrrMapFileOnDisk, AnEmptyMapSavesTheEightByteHeader) {
  SampleStore store;
  ASSERT_EQ(IrradianceMapFile::save(path("e.lmmap").c_str(), store), kIrrMapOk);
  // The version 0xA0000 with its lowest byte first, followed by a count of zero.
  EXPECT_EQ(bytesOf(path("e.lmmap")), (Bytes{0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00}));
  // The store is given a sample so that loading the empty file has something to remove.
  store.append(IrradianceSample{});
  ASSERT_EQ(IrradianceMapFile::load(path("e.lmmap").c_str(), store), kIrrMapOk);
  EXPECT_EQ(store.sampleCount(), 0);
}

TEST_F(IrrMapFileOnDisk, NamesAndPlacesThatCannotBeUsed) {
  SampleStore store;
  store.append(IrradianceSample{});
  EXPECT_EQ(IrradianceMapFile::load(nullptr, store), kIrrMapNoFileName);
  EXPECT_EQ(IrradianceMapFile::save(nullptr, store), kIrrMapNoFileName);
  EXPECT_EQ(IrradianceMapFile::load("", store), kIrrMapOpenError);
  EXPECT_EQ(IrradianceMapFile::save("", store), kIrrMapOpenError);
  EXPECT_EQ(IrradianceMapFile::load(path("missing.lmmap").c_str(), store), kIrrMapOpenError);
  EXPECT_EQ(IrradianceMapFile::save(path("no/such/folder.lmmap").c_str(), store), kIrrMapOpenError);
  // An existing folder under the target name can't be replaced by a file. It is also the single
  // entry counted at the end, so the failed saves may leave nothing beside it.
  std::filesystem::create_directory(path("folder"));
  EXPECT_EQ(IrradianceMapFile::save(path("folder").c_str(), store), kIrrMapOpenError);
  EXPECT_EQ(store.sampleCount(), 1);  // no failed load touched the store
  EXPECT_EQ(entries(), 1u);
}

TEST_F(IrrMapFileOnDisk, ASaveIntoAReadOnlyFolderKeepsTheOldFile) {
  // Two samples, while the save attempted below has one, so an overwritten file would differ in
  // its bytes.
  const Bytes old = currentFile(2);
  writeBytes(path("old.lmmap"), old);
  // Folder and file change hands before the write permission goes, so the refusal comes from the
  // mode and not from a foreign owner.
  ASSERT_TRUE(LumoTest::giveToUnprivileged(dir_));
  ASSERT_TRUE(LumoTest::giveToUnprivileged(path("old.lmmap")));
  ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
  const std::string target = path("old.lmmap");
  std::string answer;
  // The save runs without privileges because root isn't held back by permission bits. Its result
  // code comes back as text.
  ASSERT_TRUE(LumoTest::runUnprivileged(
      [&target] {
        SampleStore store;
        store.append(IrradianceSample{});
        return std::to_string(IrradianceMapFile::save(target.c_str(), store));
      },
      answer));
  const int result = std::atoi(answer.c_str());
  // Either code will do, as the test doesn't settle at which step the save has to notice the
  // refusal. What counts is that the old file is whole and nothing was added.
  EXPECT_TRUE(result == kIrrMapOpenError || result == kIrrMapWriteError) << result;
  EXPECT_EQ(bytesOf(target), old);
  EXPECT_EQ(entries(), 1u);
}

}  // namespace
