// Work blocks, change buffers and sample results: the byte layout field by
// field, round trips through the writer, and received buffers that lie about
// their sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sdk/workblock.h"

using namespace LmUtils;

namespace {

using Bytes = std::vector<unsigned char>;

Bytes hexBytes(const char *hex) {
  Bytes out;
  for (const char *p = hex; *p;) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    out.push_back(uint8_t(std::stoul(std::string(p, 2), nullptr, 16)));
    p += 2;
  }
  return out;
}

PacketImageTaskParams sampleParams() {
  PacketImageTaskParams p;
  p.eye[0] = 1.0f;
  p.eye[1] = 2.0f;
  p.eye[2] = -0.5f;
  p.up[1] = 1.0f;
  p.epoch = 0x0000000100000002LL;
  p.firstSample = 0x12345678u;
  p.sampleCount = 4096;
  p.epochStart = 0xABCDEF01u;
  p.maxBounces = 3;
  p.samplesPerPass = -1;
  p.giEnabled = 1;
  p.fixedPixelSequence = 0;
  return p;
}

const char *const kHeaderHex =
    "0000803F 00000040 000000BF"   // eye
    "00000000 00000000 00000000"   // target
    "00000000 0000803F 00000000"   // up
    "02000000 01000000"            // epoch
    "78563412 00000000"            // first sample, high word 0
    "00100000 00000000"            // sample count
    "01EFCDAB 00000000"            // epoch start, high word 0
    "03000000 FFFFFFFF 01000000 00000000";

TEST(WorkBlockHeader, GoldenLayoutAndRoundTrip) {
  unsigned char out[WorkBlock::kHeaderSize];
  encodeTaskParams(sampleParams(), out);
  EXPECT_EQ(Bytes(out, out + sizeof out), hexBytes(kHeaderHex));

  PacketImageTaskParams back;
  std::string error;
  ASSERT_TRUE(decodeTaskParams(out, sizeof out, back, &error)) << error;
  const PacketImageTaskParams want = sampleParams();
  EXPECT_EQ(0, std::memcmp(back.eye, want.eye, sizeof want.eye));
  EXPECT_EQ(0, std::memcmp(back.up, want.up, sizeof want.up));
  EXPECT_EQ(back.epoch, want.epoch);
  EXPECT_EQ(back.firstSample, want.firstSample);
  EXPECT_EQ(back.sampleCount, want.sampleCount);
  EXPECT_EQ(back.epochStart, want.epochStart);
  EXPECT_EQ(back.maxBounces, 3);
  EXPECT_EQ(back.samplesPerPass, -1);
  EXPECT_EQ(back.giEnabled, 1);
  EXPECT_EQ(back.fixedPixelSequence, 0);
}

TEST(WorkBlockHeader, ShortOrOverlargeHeadersAreRefused) {
  struct Case {
    size_t size;
    int64_t samples;
    bool ok;
  };
  const Case cases[] = {
      {0, 64, false},
      {83, 64, false},
      {84, 64, true},
      {84, 0, true},
      {84, WorkBlock::kMaxBlockSamples, true},
      {84, WorkBlock::kMaxBlockSamples + 1, false},
      {84, -64, false},
      {84, INT64_MAX, false},
  };
  for (const Case &c : cases) {
    PacketImageTaskParams p = sampleParams();
    p.sampleCount = c.samples;
    unsigned char full[WorkBlock::kHeaderSize];
    encodeTaskParams(p, full);
    // A heap copy of exactly the given size, so that a read past it is seen.
    Bytes exact(full, full + c.size);
    PacketImageTaskParams out;
    out.maxBounces = 77;
    std::string error;
    EXPECT_EQ(decodeTaskParams(exact.data(), exact.size(), out, &error), c.ok)
        << c.size << " bytes, " << c.samples << " samples";
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
      EXPECT_EQ(out.maxBounces, 77) << "a refused header leaves the output alone";
    }
  }
}

// Block sizes around the change buffer's own 8-byte header: nothing in it is
// read up to 92 bytes, even a count that promises records.
TEST(WorkBlockChanges, OnlyBlocksOver92BytesCarryChanges) {
  for (size_t size : {size_t(84), size_t(85), size_t(91), size_t(92), size_t(93), size_t(132)}) {
    Bytes block = encodeWorkBlock(sampleParams(), {});
    block.resize(size, 0);
    if (size >= 88) block[84] = 1;  // a count of one record
    DecodedBlock out;
    std::string error;
    ASSERT_TRUE(decodeWorkBlock(block.data(), block.size(), out, &error)) << error;
    EXPECT_EQ(out.changes.present, size > 92) << size;
    if (size <= 92) {
      EXPECT_TRUE(out.changes.records.empty());
      EXPECT_TRUE(out.changes.warning.empty());
    }
  }
}

TEST(WorkBlockChanges, GoldenRecordLayout) {
  ChangeBufferWriter w(7);
  w.addReplace(0x1122334455667788ull, 0x0102030405060708ull);
  const float one = 1.0f;
  unsigned char oneBytes[4];
  std::memcpy(oneBytes, &one, 4);
  ASSERT_TRUE(w.addParameterChange(5, "ab", 2, oneBytes, 4));
  EXPECT_EQ(w.bytes(), hexBytes("02000000 07000000"
                                // replace: tag, kind, value, plug-in id, payload size, reserved, payload
                                "00000000 07000000 0000000000000000 8877665544332211 08000000"
                                "000000000000000000000000 0807060504030201"
                                // parameter change: name, terminator, type, value
                                "00000000 03000000 0000000000000000 0500000000000000 0B000000"
                                "000000000000000000000000 616200 02000000 0000803F"));
}

TEST(WorkBlockChanges, EveryKindRoundTripsAndUnknownKindsAreSteppedOver) {
  ChangeBufferWriter w(42);
  w.add(ChangeKind::DeletePlugin, 10);
  w.add(ChangeKind::StartPlugin, 11);
  w.addCreate(0xFEEDull, 12, "PointLight");
  const unsigned char value[3] = {1, 2, 3};
  ASSERT_TRUE(w.addParameterChange(13, "intensity", 9, value, 3));
  w.add(ChangeKind::RecompileGeometry, 14);
  const char junk[] = "not read at all";
  w.add(9, 1, 15, junk, sizeof junk);
  w.add(ChangeKind::SceneClearBegin, 16);
  w.add(ChangeKind::SceneClearEnd, 17);
  w.add(1000, 0, 18, junk, 5);
  w.addReplace(19, 0xCAFEull);
  w.add(ChangeKind::BatchComplete, 20);

  const Bytes block = encodeWorkBlock(sampleParams(), w.bytes());
  DecodedBlock out;
  std::string error;
  ASSERT_TRUE(decodeWorkBlock(block.data(), block.size(), out, &error)) << error;
  const ChangeBuffer &cb = out.changes;
  EXPECT_TRUE(cb.present);
  EXPECT_TRUE(cb.warning.empty()) << cb.warning;
  EXPECT_EQ(cb.count, 11);
  EXPECT_EQ(cb.dataIndex, 42);
  ASSERT_EQ(cb.records.size(), 11u);

  const int32_t kinds[] = {0, 1, 2, 3, 4, 9, 5, 6, 1000, 7, 8};
  for (size_t i = 0; i < 11; ++i) {
    EXPECT_EQ(cb.records[i].kind, kinds[i]) << i;
    EXPECT_EQ(cb.records[i].pluginId, 10 + i) << i;
    EXPECT_EQ(cb.records[i].known(), kinds[i] <= 8) << i;
  }
  EXPECT_STREQ(cb.records[2].createText, "PointLight");
  EXPECT_EQ(cb.records[2].value, 0xFEEDull);
  EXPECT_EQ(cb.records[3].paramName, "intensity");
  EXPECT_EQ(cb.records[3].paramType, 9);
  ASSERT_EQ(cb.records[3].paramValueSize, 3u);
  EXPECT_EQ(0, std::memcmp(cb.records[3].paramValue, value, 3));
  EXPECT_EQ(cb.records[5].payloadSize, sizeof junk);
  EXPECT_EQ(cb.records[9].replaceValue, 0xCAFEull);
}

// A name that fills the first 512 bytes without a terminator is cut there,
// and the byte after it stands for the terminator whatever it holds.
TEST(WorkBlockChanges, ParameterNameLimit) {
  Bytes payload(WorkBlock::kNameLimit, 'n');
  payload.push_back('X');  // skipped
  payload.insert(payload.end(), {4, 0, 0, 0, 0xAA});
  ChangeBufferWriter raw;
  raw.add(3, 0, 1, payload.data(), uint32_t(payload.size()));
  ChangeBuffer cb;
  parseChangeBuffer(raw.bytes().data(), raw.bytes().size(), cb);
  ASSERT_EQ(cb.records.size(), 1u) << cb.warning;
  EXPECT_EQ(cb.records[0].paramName, std::string(WorkBlock::kNameLimit, 'n'));
  EXPECT_EQ(cb.records[0].paramType, 4);
  ASSERT_EQ(cb.records[0].paramValueSize, 1u);
  EXPECT_EQ(cb.records[0].paramValue[0], 0xAA);

  // The writer gives back names up to the limit and refuses what a reader
  // could not give back.
  ChangeBufferWriter w;
  const std::string longest(WorkBlock::kNameLimit, 'm');
  EXPECT_TRUE(w.addParameterChange(1, longest, 1, nullptr, 0));
  EXPECT_FALSE(w.addParameterChange(1, longest + "m", 1, nullptr, 0));
  EXPECT_FALSE(w.addParameterChange(1, std::string("a\0b", 3), 1, nullptr, 0));
  EXPECT_EQ(w.count(), 1);
  parseChangeBuffer(w.bytes().data(), w.bytes().size(), cb);
  ASSERT_EQ(cb.records.size(), 1u) << cb.warning;
  EXPECT_EQ(cb.records[0].paramName, longest);
  EXPECT_EQ(cb.records[0].paramValueSize, 0u);
}

// One good record, a bad one, and a good one behind it: the bad record and
// everything after it are dropped with a warning. Each buffer is an exact
// heap copy, so that a read past its end is seen under the address checker.
TEST(WorkBlockChanges, FirstBadRecordDropsTheRest) {
  const Bytes name511(511, 'q');
  struct Case {
    const char *what;
    int32_t kind;
    Bytes payload;
    int64_t sizeDelta;  // added to the payload size field
  };
  Bytes shortName = {'a', 'b', 'c'};
  Bytes nameNoType = {'a', 0, 1, 2};
  const Case cases[] = {
      {"payload size past the end", 9, Bytes(4, 0), 1000},
      {"payload size of 4 GB", 0, {}, 0xFFFFFFFFll},
      {"create text without terminator", 2, {'a', 'b'}, 0},
      {"empty create text", 2, {}, 0},
      {"name without terminator", 3, shortName, 0},
      {"511-byte name without terminator", 3, name511, 0},
      {"name without its type", 3, nameNoType, 0},
      {"cut name without its type", 3, Bytes(514, 'z'), 0},
      {"replace without its value", 7, {1, 2, 3, 4}, 0},
  };
  for (const Case &c : cases) {
    ChangeBufferWriter w(3);
    w.add(ChangeKind::StartPlugin, 1);
    w.add(c.kind, 0, 2, c.payload.data(), uint32_t(c.payload.size()));
    w.add(ChangeKind::BatchComplete, 3);
    Bytes bytes = w.bytes();
    // The second record's payload size field.
    const size_t sizeField = WorkBlock::kChangeBufferHeaderSize + WorkBlock::kChangeRecordHeaderSize + 24;
    const uint64_t size = uint64_t(c.payload.size()) + uint64_t(c.sizeDelta);
    for (int i = 0; i < 4; ++i) bytes[sizeField + i] = uint8_t(size >> (8 * i));
    const Bytes exact(bytes);

    ChangeBuffer cb;
    parseChangeBuffer(exact.data(), exact.size(), cb);
    EXPECT_EQ(cb.records.size(), 1u) << c.what;
    EXPECT_NE(cb.warning.find("record 1 of 3"), std::string::npos) << c.what << ": " << cb.warning;
  }

  // A count beyond the records that are there, and a negative count.
  ChangeBufferWriter w;
  w.add(ChangeKind::StartPlugin, 1);
  Bytes bytes = w.bytes();
  bytes[0] = 2;
  ChangeBuffer cb;
  parseChangeBuffer(bytes.data(), bytes.size(), cb);
  EXPECT_EQ(cb.records.size(), 1u);
  EXPECT_NE(cb.warning.find("truncated"), std::string::npos) << cb.warning;
  bytes.push_back(0);  // part of a record header
  parseChangeBuffer(bytes.data(), bytes.size(), cb);
  EXPECT_EQ(cb.records.size(), 1u);
  EXPECT_FALSE(cb.warning.empty());
  bytes[3] = 0x80;
  parseChangeBuffer(bytes.data(), bytes.size(), cb);
  EXPECT_TRUE(cb.records.empty());
  EXPECT_FALSE(cb.warning.empty());
}

TEST(WorkBlockResults, GoldenLayoutAndCountRule) {
  SampleResult s;
  s.x = 0x0102;
  s.y = 0xFFFF;
  s.r = 1.0f;
  s.g = -2.0f;
  s.b = 0.5f;
  SampleResult t;
  t.x = 3;
  const Bytes bytes = encodeResults({s, t, s});
  ASSERT_EQ(bytes.size(), 48u);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 16), hexBytes("0201FFFF 0000803F 000000C0 0000003F"));

  const std::vector<SampleResult> back = decodeResults(bytes.data(), bytes.size(), 3);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[0].x, 0x0102);
  EXPECT_EQ(back[0].y, 0xFFFF);
  EXPECT_EQ(back[0].r, 1.0f);
  EXPECT_EQ(back[0].g, -2.0f);
  EXPECT_EQ(back[0].b, 0.5f);
  EXPECT_EQ(back[1].x, 3);

  struct Case {
    int64_t count;
    size_t size;
    size_t taken;
  };
  const Case cases[] = {{3, 48, 3}, {2, 48, 2}, {5, 48, 3}, {3, 47, 2}, {INT64_MAX, 48, 3},
                        {0, 48, 0}, {-1, 48, 0}, {3, 15, 0}};
  for (const Case &c : cases) {
    const Bytes exact(bytes.begin(), bytes.begin() + c.size);
    EXPECT_EQ(decodeResults(exact.data(), exact.size(), c.count).size(), c.taken) << c.count << "/" << c.size;
  }
}

}  // namespace
