// The byte-stream views of an irradiance map: reading and writing 84-byte
// records, their life cycle and their failure after the map is gone.
#include "sdk/irrmap/mapstream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "image_testdir.h"
#include "irrmap_testsupport.h"
#include "sdk/irrmap/irradiancemap.h"
#include "sdk/irrmap/irrmapfile.h"

using namespace LmUtils;

namespace {

IrradianceSample numbered(int i) {
  IrradianceSample s{};
  s.position[0] = float(i) + 0.25f;
  s.normal[1] = 1;
  s.radius = float(i) * 3;
  s.color = 0x81004000u + uint32_t(i);
  s.normalCode[0] = uint16_t(i * 11);
  s.dirCode[1] = uint16_t(i * 13);
  s.range = 1;
  s.level = -i;
  s.minDist = 1e18f;
  s.spare = uint32_t(i);
  return s;
}

void fill(DefaultIrradianceMap &map, int n) {
  for (int i = 0; i < n; ++i) map.addSample(numbered(i));
}

// The records of the map as the file writer lays them out (the file minus its
// 8-byte header): what a read stream must deliver.
IrrTest::Bytes fileRecords(const DefaultIrradianceMap &map) {
  IrrTest::MemStream out;
  EXPECT_EQ(IrradianceMapFile::saveToStream(out, map.store()), 0);
  return IrrTest::Bytes(out.data().begin() + 8, out.data().end());
}

std::vector<uint32_t> spares(const DefaultIrradianceMap &map) {
  std::vector<uint32_t> v;
  SequencePoolBase::Cursor c = map.store().samples().start();
  while (const IrradianceSample *s = map.store().samples().next(c)) v.push_back(s->spare);
  return v;
}

// Gives a read stream back to its map at the end of a test.
struct ReadStreamOf {
  DefaultIrradianceMap &map;
  MapReadStream *stream;
  explicit ReadStreamOf(DefaultIrradianceMap &m) : map(m), stream(m.newReadStream()) {}
  ~ReadStreamOf() { map.deleteReadStream(stream); }
  MapReadStream *operator->() { return stream; }
};

TEST(MapReadStream, DeliversTheRecordsInChunks) {
  DefaultIrradianceMap map;
  fill(map, 2);
  ReadStreamOf rs(map);
  ASSERT_NE(rs.stream, nullptr);
  EXPECT_EQ(rs->isOpen(), 0);
  EXPECT_EQ(rs->open(), 0);
  EXPECT_EQ(rs->isOpen(), 1);
  EXPECT_EQ(rs->getSize(), 168);
  IrrTest::Bytes got;
  std::vector<uint32_t> chunks;
  for (int call = 0; call < 4; ++call) {
    unsigned char buf[50];
    uint32_t n = 99;
    EXPECT_EQ(rs->read(buf, 50, &n), 0);
    chunks.push_back(n);
    got.insert(got.end(), buf, buf + n);
  }
  EXPECT_EQ(chunks, (std::vector<uint32_t>{50, 50, 50, 18}));
  EXPECT_EQ(rs->isEOF(), 1);
  unsigned char buf[8];
  uint32_t n = 99;
  EXPECT_EQ(rs->read(buf, 8, &n), 0);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(rs->tell(), 168);
  EXPECT_EQ(rs->getSize(), 168);
  EXPECT_EQ(got, fileRecords(map));
  // Field offsets of the record, written independently of the record code.
  EXPECT_EQ(IrrTest::u32At(got, 84 + 28), 0x81004001u);  // colour word of sample 1
  EXPECT_EQ(IrrTest::u32At(got, 84 + 80), 1u);           // its spare word

  EXPECT_EQ(rs->close(), 0);
  EXPECT_EQ(rs->tell(), 0);
  EXPECT_EQ(rs->close(), -1);
  EXPECT_EQ(rs->read(buf, 8, &n), -1);
}

TEST(MapReadStream, MovesPastTheLastSampleOnlyWhenAskedForMore) {
  DefaultIrradianceMap map;
  fill(map, 1);
  ReadStreamOf rs(map);
  ASSERT_EQ(rs->open(), 0);
  unsigned char buf[84];
  uint32_t n = 0;
  EXPECT_EQ(rs->read(buf, 84, &n), 0);
  EXPECT_EQ(n, 84u);
  EXPECT_EQ(rs->isEOF(), 0);
  EXPECT_EQ(rs->read(buf, 84, &n), 0);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(rs->isEOF(), 1);

  // An empty map is at its end at once; reopening starts over.
  DefaultIrradianceMap empty;
  ReadStreamOf es(empty);
  ASSERT_EQ(es->open(), 0);
  EXPECT_EQ(es->isEOF(), 1);
  EXPECT_EQ(es->getSize(), 0);
  EXPECT_EQ(rs->close(), 0);
  ASSERT_EQ(rs->open(), 0);
  EXPECT_EQ(rs->read(buf, 84, &n), 0);
  EXPECT_EQ(n, 84u);
  // Writing is not what a read stream does.
  EXPECT_EQ(rs->write(buf, 4, &n), -1);
  EXPECT_EQ(rs->writeString("x"), -1);
  EXPECT_EQ(rs->seekSet(0), -1);
}

// Whatever empties the map frees the blocks an open read stream walks: the
// stream then fails instead of reading freed memory, and a reopen reads the
// new samples.
TEST(MapReadStream, FailsOnceItsMapIsEmptied) {
  ImageTest::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string file = dir.file("one.lmmap");
  {
    DefaultIrradianceMap one;
    fill(one, 1);
    ASSERT_EQ(one.save(file.c_str()), 0);
  }
  struct Case {
    const char *name;
    void (*empty)(DefaultIrradianceMap &map, const std::string &file);
  };
  const Case cases[] = {
      {"clear", [](DefaultIrradianceMap &map, const std::string &) {
         map.clear();
         map.addSample(numbered(7));
       }},
      {"load", [](DefaultIrradianceMap &map, const std::string &f) { ASSERT_EQ(map.load(f.c_str(), 0), 0); }},
      {"write stream open",
       [](DefaultIrradianceMap &map, const std::string &) {
         MapWriteStream *ws = map.newWriteStream();
         ASSERT_EQ(ws->open(), 0);
         ASSERT_EQ(ws->close(), 0);
         map.deleteWriteStream(ws);
         map.addSample(numbered(7));
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DefaultIrradianceMap map;
    fill(map, 20005);  // two blocks
    ReadStreamOf rs(map);
    ASSERT_EQ(rs->open(), 0);
    unsigned char buf[100];
    uint32_t n = 0;
    ASSERT_EQ(rs->read(buf, 100, &n), 0);
    c.empty(map, file);
    n = 99;
    EXPECT_EQ(rs->read(buf, 100, &n), -1);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(rs->read(buf, 100, &n), -1);
    EXPECT_EQ(rs->close(), 0);
    ASSERT_EQ(rs->open(), 0);
    EXPECT_EQ(rs->read(buf, 100, &n), 0);
    EXPECT_EQ(n, 84u);
  }
}

TEST(MapWriteStream, AppendsCompleteRecords) {
  DefaultIrradianceMap src;
  fill(src, 3);
  const IrrTest::Bytes records = fileRecords(src);
  ASSERT_EQ(records.size(), 252u);

  DefaultIrradianceMap map;
  fill(map, 10);
  MapWriteStream *ws = map.newWriteStream();
  ASSERT_NE(ws, nullptr);
  EXPECT_EQ(ws->open(), 0);  // empties the map
  EXPECT_EQ(map.sampleCount(), 0);
  uint32_t put = 0;
  EXPECT_EQ(ws->write(records.data(), 150, &put), 0);
  EXPECT_EQ(put, 150u);
  EXPECT_EQ(ws->write(records.data() + 150, 50, &put), 0);
  EXPECT_EQ(ws->write(records.data(), 0, &put), 0);
  EXPECT_EQ(put, 0u);
  EXPECT_EQ(ws->getSize(), 200);
  EXPECT_EQ(ws->tell(), 200);
  EXPECT_EQ(map.sampleCount(), 2);  // the second record went in with the first byte of the third
  EXPECT_EQ(ws->close(), 0);
  EXPECT_EQ(map.sampleCount(), 2);  // the 32 bytes of the third are dropped
  EXPECT_EQ(spares(map), (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(fileRecords(map), IrrTest::Bytes(records.begin(), records.begin() + 168));

  // 84 bytes, flush, close: one sample, not two.
  ASSERT_EQ(ws->open(), 0);
  EXPECT_EQ(ws->write(records.data() + 84, 84, &put), 0);
  EXPECT_EQ(map.sampleCount(), 0);
  EXPECT_EQ(ws->flush(), 0);
  EXPECT_EQ(map.sampleCount(), 1);
  EXPECT_EQ(ws->close(), 0);
  EXPECT_EQ(spares(map), std::vector<uint32_t>{1});

  // Closed: nothing goes.
  EXPECT_EQ(ws->write(records.data(), 4, &put), -1);
  EXPECT_EQ(ws->flush(), -1);
  EXPECT_EQ(ws->close(), -1);
  unsigned char b[4];
  EXPECT_EQ(ws->read(b, 4, &put), -1);
  EXPECT_EQ(ws->isEOF(), 1);
  map.deleteWriteStream(ws);
}

TEST(MapStreams, CopyAMapThroughItsStreams) {
  DefaultIrradianceMap a, b;
  fill(a, 20005);  // across a block boundary
  fill(b, 3);
  MapReadStream *rs = a.newReadStream();
  MapWriteStream *ws = b.newWriteStream();
  ASSERT_EQ(rs->open(), 0);
  ASSERT_EQ(ws->open(), 0);
  std::mt19937 rng(2);
  unsigned char buf[1000];
  uint32_t got = 0;
  do {
    const uint32_t ask = 1 + rng() % 1000;
    ASSERT_EQ(rs->read(buf, ask, &got), 0);
    uint32_t put = 0;
    ASSERT_EQ(ws->write(buf, got, &put), 0);
    ASSERT_EQ(put, got);
  } while (got > 0);
  EXPECT_EQ(ws->close(), 0);
  EXPECT_EQ(rs->close(), 0);
  EXPECT_EQ(b.sampleCount(), 20005);
  EXPECT_EQ(fileRecords(b), fileRecords(a));
  a.deleteReadStream(rs);
  b.deleteWriteStream(ws);
}

TEST(MapStreams, OneWriteStreamAtATimeAndManyReadStreams) {
  DefaultIrradianceMap map;
  MapWriteStream *ws = map.newWriteStream();
  ASSERT_NE(ws, nullptr);
  EXPECT_EQ(map.newWriteStream(), nullptr);
  map.deleteWriteStream(ws);
  ws = map.newWriteStream();
  ASSERT_NE(ws, nullptr);
  map.deleteWriteStream(ws);
  map.deleteWriteStream(nullptr);
  map.deleteReadStream(nullptr);

  // The list grows past its step of 100 and shrinks in any order.
  std::vector<MapReadStream *> streams;
  for (int i = 0; i < 250; ++i) streams.push_back(map.newReadStream());
  std::shuffle(streams.begin(), streams.end(), std::mt19937(4));
  for (size_t i = 0; i < 200; ++i) map.deleteReadStream(streams[i]);
  streams.erase(streams.begin(), streams.begin() + 200);
  fill(map, 1);
  for (MapReadStream *rs : streams) {
    ASSERT_EQ(rs->open(), 0);
    EXPECT_EQ(rs->getSize(), 84);
    map.deleteReadStream(rs);
  }
}

TEST(MapStreams, StreamsOfADestroyedMapFail) {
  auto *map = static_cast<DefaultIrradianceMap *>(newDefaultIrradianceMap());
  fill(*map, 2);
  MapReadStream *openRead = map->newReadStream();
  MapReadStream *closedRead = map->newReadStream();
  MapReadStream *given = map->newReadStream();
  MapWriteStream *ws = map->newWriteStream();
  ASSERT_EQ(openRead->open(), 0);
  ASSERT_EQ(ws->open(), 0);
  unsigned char buf[100] = {};
  uint32_t n = 0;
  ASSERT_EQ(ws->write(buf, 100, &n), 0);
  map->deleteReadStream(given);  // given back before: not touched by the destructor
  deleteDefaultIrradianceMap(map);

  EXPECT_EQ(openRead->isEOF(), 0);
  EXPECT_EQ(openRead->read(buf, 10, &n), -1);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(openRead->getSize(), 0);
  EXPECT_EQ(openRead->close(), 0);
  EXPECT_EQ(openRead->open(), -1);
  EXPECT_EQ(closedRead->open(), -1);
  EXPECT_EQ(closedRead->getSize(), 0);
  EXPECT_EQ(ws->write(buf, 10, &n), -1);
  EXPECT_EQ(ws->flush(), -1);
  EXPECT_EQ(ws->close(), -1);  // the pending record goes nowhere
  EXPECT_EQ(ws->open(), -1);
  delete openRead;
  delete closedRead;
  delete ws;
}

// A complete record that close cannot append any more is a failed close.
TEST(MapWriteStream, CloseFailsWhenTheLastRecordIsDropped) {
  auto *map = static_cast<DefaultIrradianceMap *>(newDefaultIrradianceMap());
  MapWriteStream *ws = map->newWriteStream();
  ASSERT_EQ(ws->open(), 0);
  unsigned char record[kIrradianceSampleBytes] = {};
  uint32_t n = 0;
  ASSERT_EQ(ws->write(record, kIrradianceSampleBytes, &n), 0);
  ASSERT_EQ(map->sampleCount(), 0);  // still pending
  deleteDefaultIrradianceMap(map);
  EXPECT_EQ(ws->close(), -1);
  EXPECT_EQ(ws->isOpen(), 0);  // closed all the same
  EXPECT_EQ(ws->close(), -1);
  delete ws;
}

TEST(MapStreams, ShortStringsThroughTheStreamBase) {
  DefaultIrradianceMap a;
  MapWriteStream *ws = a.newWriteStream();
  ASSERT_EQ(ws->open(), 0);
  std::vector<unsigned char> text(82, 'q');  // 2 + 82 bytes: one record
  uint32_t n = 0;
  EXPECT_EQ(ws->writeShortString(text.data(), uint16_t(text.size()), &n), 0);
  EXPECT_EQ(n, 84u);
  EXPECT_EQ(ws->close(), 0);
  ASSERT_EQ(a.sampleCount(), 1);
  MapReadStream *rs = a.newReadStream();
  ASSERT_EQ(rs->open(), 0);
  unsigned char back[100];
  uint16_t len = 0;
  EXPECT_EQ(rs->readShortString(back, sizeof back, &len, &n), 0);
  EXPECT_EQ(len, 82);
  EXPECT_TRUE(std::equal(text.begin(), text.end(), back));
  a.deleteReadStream(rs);
  a.deleteWriteStream(ws);
}

}  // namespace
