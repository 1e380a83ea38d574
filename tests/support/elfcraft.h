// Damaged copies of a real 64-bit shared library, for the tests of the
// library check before a library is mapped.
#pragma once
#include <elf.h>

#include <cstring>
#include <string>

namespace elfcraft {

// A copy of `bytes` whose writable loaded segment takes no bytes of the file
// and starts past its end (its offset still agrees with its address modulo
// the alignment, so the loader would map it); empty when there is none.
inline std::string WithWritableSegmentPastTheEnd(const std::string &bytes) {
  std::string copy = bytes;
  Elf64_Ehdr header;
  if (copy.size() < sizeof header) return std::string();
  std::memcpy(&header, copy.data(), sizeof header);
  for (int i = 0; i < header.e_phnum; ++i) {
    const size_t at = size_t(header.e_phoff) + size_t(i) * sizeof(Elf64_Phdr);
    if (at + sizeof(Elf64_Phdr) > copy.size()) return std::string();
    Elf64_Phdr segment;
    std::memcpy(&segment, copy.data() + at, sizeof segment);
    if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_W)) continue;
    const uint64_t align = segment.p_align ? segment.p_align : 4096;
    segment.p_offset += (copy.size() / align + 2) * align;
    segment.p_filesz = 0;
    std::memcpy(&copy[at], &segment, sizeof segment);
    return copy;
  }
  return std::string();
}

}  // namespace elfcraft
