// Hostile archives: lengths, counts and page counts that claim more than the
// data holds must fail before anything is allocated for them. This program
// watches every allocation to prove it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "core/quickarchive.h"
#include "core/serializable.h"

namespace {
// Holds the largest single request since the last reset. It is atomic because the replaced
// operators below serve every thread, and it is constant-initialized, so allocations made before
// main can use it too.
std::atomic<size_t> gLargestAllocation{0};

void *trackedAllocation(size_t n) {
  size_t seen = gLargestAllocation.load();
  // When another thread changes the value first, the failed exchange reloads it into seen, and the
  // loop ends once the stored maximum is at least n.
  while (n > seen && !gLargestAllocation.compare_exchange_weak(seen, n)) {
  }
  // The size is recorded before this call, so a huge request counts even if it fails. Zero becomes
  // 1 because malloc(0) may return null.
  if (void *p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

void *operator new(size_t n) { return trackedAllocation(n); }
void *operator new[](size_t n) { return trackedAllocation(n); }
// Memory comes from malloc above, so each form of delete must hand it to free.
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }

using namespace TavLumoCore;

namespace {

constexpr size_t kModest = 64 * 1024;  // far below every hostile claim

struct Item : OrvaneSerializable {
  int getKind() const { return 0; }
  bool Serialize(QuickArchive &ar) const override {
    writeVersion(ar, 1);
    return true;
  }
  bool Deserialize(QuickArchive &ar) override {
    uint32_t major = 0;
    return readVersion(ar, major) && major == 1;
  }
};

class Hostile : public ::testing::Test {
 protected:
  void SetUp() override { gLargestAllocation = 0; }
  void TearDown() override { EXPECT_LT(gLargestAllocation.load(), kModest); }
};

}  // namespace

TEST_F(Hostile, HugeTextLengths) {
  // One page leaves 4092 bytes after the length, so even 5000 does not fit.
  for (uint32_t length : {0xFFFFFFFFu, 0x80000000u, 0x10000000u, 5000u}) {
    QuickArchive ar(1);
    ar.writeInt(length);
    std::string s;
    std::wstring w;
    EXPECT_FALSE(ar.readString(s));
    QuickArchive ar2(1);
    ar2.writeInt(length);
    EXPECT_FALSE(ar2.readWString(w));
  }
}

TEST_F(Hostile, HugeByteBlockAsksForNoRoom) {
  QuickArchive ar(1);
  ar.writeInt(0xFFFFFFFFu);
  EXPECT_EQ(ar.readBytes(nullptr, 0, true), 0u) << "a caller that sizes its buffer by the result allocates nothing";
}

TEST_F(Hostile, HugeObjectListCount) {
  QuickArchive ar(1);
  // The largest positive 32-bit count, with one page of data behind it.
  ar.writeInt(0x7FFFFFFFu);
  std::vector<std::shared_ptr<Item>> list;
  EXPECT_FALSE(readObjectList(ar, list, [](int32_t) { return std::make_shared<Item>(); }));
  EXPECT_TRUE(list.empty());
}

TEST_F(Hostile, PageCountsPastTheData) {
  // The data holds one page, so even a count of 2 must fail and leave the archive's own single
  // page.
  for (uint32_t count : {0xFFFFFFFFu, 0x80000000u, 100000u, 2u}) {
    std::string file(4 + 4096, '\0');
    file[0] = char(count & 0xFF);
    file[1] = char((count >> 8) & 0xFF);
    file[2] = char((count >> 16) & 0xFF);
    file[3] = char(count >> 24);
    std::istringstream in(file);
    QuickArchive ar(1);
    EXPECT_FALSE(ar.readFromStream(in)) << count;
    EXPECT_EQ(ar.pageCount(), 1u);
  }
}
