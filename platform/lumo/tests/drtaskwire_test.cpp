// The task messages of distributed rendering: their bytes, their limits and
// the client's record of the blocks each node holds.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lumo/drprotocol.h"

namespace {

using namespace LmUtils;
namespace P = DRProtocol;

// Builds a header that announces a payload without carrying one, so the largest permitted lengths
// can be tested without allocating them.
std::vector<uint8_t> headerBytes(uint16_t type, uint64_t length) {
  std::vector<uint8_t> b(P::kHeaderSize);
  P::encodeHeader(b.data(), type, length);
  return b;
}

// Compares each encoded message with bytes written out by hand, then decodes the same messages.
// Encoder and decoder could share a mistake and still agree with each other; the literal bytes
// rule that out.
TEST(DRTaskWire, MessagesKeepTheirBytes) {
  P::TaskRequest q;
  q.request = 7;
  q.taskId = 1;
  q.dataIndex = -2;
  q.reserved = 0;
  q.colorWord = 0x01020304;
  q.finished = 0x11;
  // Numbers are little endian: the data index -2 becomes FE FF FF FF and the colour word
  // 0x01020304 becomes 4, 3, 2, 1. The header holds the type 18 and the payload length 24, which
  // excludes the 16 header bytes, so the message has 40 bytes.
  const uint8_t request[] = {'L', 'M', 'D', 'R', 1, 0, 18, 0, 24, 0, 0, 0, 0, 0, 0, 0,   // header
                             7, 0, 0, 0, 1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF,            // request, task, data index
                             0, 0, 0, 0, 4, 3, 2, 1, 0x11, 0, 0, 0};                    // reserved, colour, finished
  const auto rq = P::taskRequestMessage(q);
  ASSERT_EQ(rq.size(), sizeof request);
  EXPECT_EQ(std::memcmp(rq.data(), request, sizeof request), 0);

  const uint8_t blockBytes[3] = {0xAA, 0xBB, 0xCC};
  // The length 15 is 12 bytes of request, status and block id plus the 3 block bytes.
  const uint8_t block[] = {'L', 'M', 'D', 'R', 1, 0, 19, 0, 15, 0, 0, 0, 0, 0, 0, 0,
                           7, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0xAA, 0xBB, 0xCC};
  const auto bk = P::taskBlockMessage(7, 0, 5, blockBytes, 3);
  ASSERT_EQ(bk.size(), sizeof block);
  EXPECT_EQ(std::memcmp(bk.data(), block, sizeof block), 0);

  uint8_t records[32];
  // Each record byte differs from the others, so a shifted or reordered copy would fail the
  // comparison.
  for (int i = 0; i < 32; ++i) records[i] = uint8_t(i);
  const auto rs = P::taskResultMessage(5, 1, 0x0A0B0C0D, 2, records);
  // The length 48 is 16 bytes of block, task, epoch and count plus 2 records of 16 bytes.
  const uint8_t head[] = {'L', 'M', 'D', 'R', 1, 0, 20, 0, 48, 0, 0, 0, 0, 0, 0, 0,
                          5, 0, 0, 0, 1, 0, 0, 0, 0x0D, 0x0C, 0x0B, 0x0A, 2, 0, 0, 0};
  ASSERT_EQ(rs.size(), sizeof head + 32);
  EXPECT_EQ(std::memcmp(rs.data(), head, sizeof head), 0);
  EXPECT_EQ(std::memcmp(rs.data() + sizeof head, records, 32), 0);

  // A message without payload is just its 16-byte header with length 0.
  const auto start = P::message(P::kTaskStart, {});
  const uint8_t startBytes[] = {'L', 'M', 'D', 'R', 1, 0, 17, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(start.size(), sizeof startBytes);
  EXPECT_EQ(std::memcmp(start.data(), startBytes, sizeof startBytes), 0);

  // Round trips through the decoders.
  P::TaskRequest q2;
  // The decoders take the payload alone, so the header is skipped in both pointer and size.
  ASSERT_TRUE(P::decodeTaskRequest(rq.data() + P::kHeaderSize, rq.size() - P::kHeaderSize, q2));
  EXPECT_EQ(q2.request, 7u);
  EXPECT_EQ(q2.dataIndex, -2);
  EXPECT_EQ(q2.colorWord, 0x01020304);
  EXPECT_EQ(q2.finished, 0x11u);
  // One byte short of the fixed 24 is refused.
  EXPECT_FALSE(P::decodeTaskRequest(rq.data() + P::kHeaderSize, 23, q2));

  P::TaskBlock b;
  // This decoder and the one for results return an error text, and an empty one means success;
  // decodeTaskRequest returns a bool.
  ASSERT_EQ(P::decodeTaskBlock(bk.data() + P::kHeaderSize, bk.size() - P::kHeaderSize, b), "");
  EXPECT_EQ(b.request, 7u);
  EXPECT_EQ(b.block, 5u);
  // Asserted before the comparison, which reads 3 bytes through `b.data`.
  ASSERT_EQ(b.size, 3u);
  EXPECT_EQ(std::memcmp(b.data, blockBytes, 3), 0);

  P::TaskResult r;
  ASSERT_EQ(P::decodeTaskResult(rs.data() + P::kHeaderSize, rs.size() - P::kHeaderSize, r), "");
  EXPECT_EQ(r.block, 5u);
  EXPECT_EQ(r.taskId, 1);
  EXPECT_EQ(r.epoch, 0x0A0B0C0D);
  EXPECT_EQ(r.count, 2u);
  EXPECT_EQ(std::memcmp(r.data, records, 32), 0);
}

// Who sends each task message and how long it may be; what the decoders
// refuse inside those limits.
TEST(DRTaskWire, SizesSendersAndRefusedPayloads) {
  struct Case {
    uint16_t type;
    uint64_t length;
    P::Sender from;
    bool ok;
  } cases[] = {
      {P::kTaskStart, 0, P::kFromClient, true},
      {P::kTaskStart, 0, P::kFromNode, false},
      {P::kTaskStart, 1, P::kFromClient, false},
      {P::kTaskRequest, 24, P::kFromNode, true},
      {P::kTaskRequest, 24, P::kFromClient, false},
      {P::kTaskRequest, 25, P::kFromNode, false},
      {P::kTaskBlock, 12, P::kFromClient, true},
      {P::kTaskBlock, 11, P::kFromClient, false},
      {P::kTaskBlock, 12 + P::kMaxTaskBlockBytes, P::kFromClient, true},
      {P::kTaskBlock, 13 + P::kMaxTaskBlockBytes, P::kFromClient, false},
      {P::kTaskBlock, 12, P::kFromNode, false},
      {P::kTaskResult, 16, P::kFromNode, true},
      {P::kTaskResult, 15, P::kFromNode, false},
      {P::kTaskResult, 16 + uint64_t(P::kMaxTaskResults) * 16, P::kFromNode, true},
      {P::kTaskResult, 17 + uint64_t(P::kMaxTaskResults) * 16, P::kFromNode, false},
      {P::kTaskResult, 16, P::kFromClient, false},
  };
  // Each limit is tried at its last permitted length and one byte beyond, and each type from the
  // wrong sender too. decodeHeader gets the sender as an argument because the header bytes don't
  // name it.
  for (const Case &c : cases) {
    P::Header h;
    EXPECT_EQ(P::decodeHeader(headerBytes(c.type, c.length).data(), c.from, h).empty(), c.ok)
        << P::typeName(c.type) << " of " << c.length << " bytes";
  }

  // Blocks: an id goes with status 0 and only there; bytes only with an id.
  struct BlockCase {
    int32_t status;
    uint32_t id;
    size_t bytes;
    bool ok;
  } blocks[] = {{0, 3, 10, true}, {0, 3, 0, true}, {0, 0, 10, false}, {2, 0, 0, true}, {2, 4, 0, false},
                {4, 0, 1, false}, {1, 0, 0, true}};
  // An id with status 0 passes even with no bytes ({0, 3, 0}). Status 0 without an id, an id with
  // status 2, and bytes without an id are refused.
  for (const BlockCase &c : blocks) {
    const std::vector<uint8_t> data(c.bytes, 0x5A);
    // The encoder is handed the bad combinations as well, so it is the decoder that has to refuse
    // them.
    const auto m = P::taskBlockMessage(9, c.status, c.id, data.data(), data.size());
    P::TaskBlock b;
    EXPECT_EQ(P::decodeTaskBlock(m.data() + P::kHeaderSize, m.size() - P::kHeaderSize, b).empty(), c.ok)
        << "status " << c.status << " id " << c.id << " bytes " << c.bytes;
  }

  // Results: the exact length of their count, and no more than the limit.
  std::vector<uint8_t> records(48, 1);
  auto m = P::taskResultMessage(2, 1, 0, 3, records.data());
  P::TaskResult r;
  EXPECT_EQ(P::decodeTaskResult(m.data() + P::kHeaderSize, m.size() - P::kHeaderSize, r), "");
  // The payload is 16 + 3 * 16 = 64 bytes; here the decoder is told 63, and after the push_back
  // below 65.
  EXPECT_NE(P::decodeTaskResult(m.data() + P::kHeaderSize, m.size() - P::kHeaderSize - 1, r), "") << "short";
  m.push_back(0);
  EXPECT_NE(P::decodeTaskResult(m.data() + P::kHeaderSize, m.size() - P::kHeaderSize, r), "") << "one byte more";
  std::vector<uint8_t> huge(16, 0);
  P::Writer(huge).u32(0);
  // The count sits in bytes 12 to 15 of the payload. It announces almost 64 GiB of records while
  // only the 16 leading bytes are there, so the decoder must refuse it by comparing count and
  // size, before touching a record.
  huge[12] = 0xFF, huge[13] = 0xFF, huge[14] = 0xFF, huge[15] = 0xFF;  // a count of 2^32 - 1
  EXPECT_NE(P::decodeTaskResult(huge.data(), 16, r), "");
}

TEST(DRTaskWire, HeldBlocksAreTakenOnlyOnce) {
  P::HeldTaskBlocks held;
  // Times are passed in, so the test sets the age of each block itself and needs no waiting.
  const auto t0 = std::chrono::steady_clock::now();
  const uint8_t bytes[4] = {1, 2, 3, 4};
  const uint32_t a = held.add(1, 0, bytes, 4, t0);
  const uint32_t b = held.add(1, 3, bytes, 2, t0 + std::chrono::seconds(1));
  const uint32_t c = held.add(2, 0, bytes, 1, t0 + std::chrono::seconds(2));
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(held.oldest(), t0);

  EXPECT_NE(held.takeForResult(99, 1), "") << "a block never given";
  // The refused attempt must leave the block held: `c` is still counted by size() and returned by
  // takeAll below.
  EXPECT_NE(held.takeForResult(c, 1), "") << "a result of another task than its block";
  EXPECT_EQ(held.takeForResult(a, 1), "");
  EXPECT_NE(held.takeForResult(a, 1), "") << "a second result for the same block";
  // With `a` taken, `b` is the oldest, one second after t0.
  EXPECT_EQ(held.oldest(), t0 + std::chrono::seconds(1));
  // release reports whether the id was still held: `a` went with its result, `b` is still there.
  EXPECT_FALSE(held.release(a));
  EXPECT_TRUE(held.release(b));
  EXPECT_EQ(held.size(), 1u);

  // Added last but with the earliest time. takeAll returns it after `c`, so the order there
  // follows the adding, not the time.
  held.add(1, 5, bytes, 3, t0);
  const auto all = held.takeAll();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].taskId, 2);
  EXPECT_EQ(all[1].dataIndex, 5);
  // The list returns just the 3 bytes given on adding, not the whole 4-byte array.
  EXPECT_EQ(all[1].bytes, std::vector<uint8_t>(bytes, bytes + 3));
  EXPECT_EQ(held.size(), 0u);
}

}  // namespace
