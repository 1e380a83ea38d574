// The block chunk of a QuickArchive inside a host archive.
#include "lumoforrhino/docchunk.h"

#include <cstring>

namespace LumoForRhino {

namespace {
// Stores a QuickArchive as one versioned chunk of a 3dm archive and reads it back: first the page
// count, then each page as an array of kPage bytes. Writer and reader have to agree on the type
// code, version 0.1 and this order. Once a chunk has begun, both functions end it even after a
// failure, because the host archive needs its chunk calls in pairs.
constexpr unsigned int kBlockChunk = 0x40000000u;
constexpr size_t kPage = TavLumoCore::QuickArchive::kPageSize;
// A stored page: its element count (8 bytes) and at least a page of bytes.
constexpr size_t kStoredPageMin = 8 + kPage;
}  // namespace

bool WriteQuickArchiveTo3dm(const TavLumoCore::QuickArchive& archive, ON_BinaryArchive& file) {
  if (!file.BeginWrite3dmChunk(kBlockChunk, 0)) return false;
  bool ok = file.Write3dmChunkVersion(0, 1);
  const size_t n = archive.pageCount();
  if (ok) ok = file.WriteSize(n);
  if (ok) {
    size_t written = 0;
    ON_SimpleArray<char> bytes(static_cast<int>(kPage));
    bytes.SetCount(static_cast<int>(kPage));
    for (size_t i = 0; i < n; ++i) {
      TavLumoCore::QuickArchive::PagePtr page = archive.getPage(i);
      std::memcpy(bytes.Array(), page->data(), kPage);
      if (file.WriteArray(bytes)) ++written;
    }
    ok = written == n;
  }
  return file.EndWrite3dmChunk() && ok;
}

bool ReadQuickArchiveFrom3dm(ON_BinaryArchive& file, TavLumoCore::QuickArchive& archive) {
  unsigned int typecode = 0;
  ON__INT64 value = 0;
  if (!file.BeginRead3dmChunk(&typecode, &value)) return false;
  bool ok = false;
  int major = 0, minor = 0;
  if (typecode == kBlockChunk && file.Read3dmChunkVersion(&major, &minor)) {
    archive.clear();
    size_t n = 0;
    // The count comes from the file, so it is held against the bytes left before pages are
    // reserved: with less than one stored page left, only 0 passes.
    if (major == 0 && minor == 1 && file.ReadSize(&n) && n <= file.BytesRemaining() / kStoredPageMin) {
      archive.reservePages(n);
      ok = true;
      ON_SimpleArray<char> bytes;
      for (size_t i = 0; i < n && ok; ++i) {
        // A shorter array would make the copy below read past its end.
        ok = file.ReadArray(bytes) && bytes.Count() >= static_cast<int>(kPage);
        if (ok) std::memcpy(archive.getPage(i)->data(), bytes.Array(), kPage);
      }
    }
  }
  return file.EndRead3dmChunk() && ok;
}

}  // namespace LumoForRhino
