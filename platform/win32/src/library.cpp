/*
 * Decides from a file's ELF headers alone whether it can be mapped, without loading it. The checks
 * run from the outside in: file type and size, identity, machine, object type, then the program
 * headers, the segments and the section header table. Each stage relies on the earlier ones,
 * because a field is used as an offset or a count only after the header holding it has been read
 * in full and recognised. The first failure ends the check with its reason in `why`.
 */
#include "win32/library.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Win32 {

namespace {

#if UINTPTR_MAX == 0xffffffffffffffffu
using Ehdr = Elf64_Ehdr;
using Phdr = Elf64_Phdr;
using Shdr = Elf64_Shdr;
constexpr unsigned char kClass = ELFCLASS64;
#else
using Ehdr = Elf32_Ehdr;
using Phdr = Elf32_Phdr;
using Shdr = Elf32_Shdr;
constexpr unsigned char kClass = ELFCLASS32;
#endif

#if defined(__x86_64__)
constexpr unsigned kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr unsigned kMachine = EM_386;
#elif defined(__arm__)
constexpr unsigned kMachine = EM_ARM;
#elif defined(__riscv)
constexpr unsigned kMachine = EM_RISCV;
#elif defined(__powerpc64__)
constexpr unsigned kMachine = EM_PPC64;
#else
#error "the machine type of this processor's libraries is not known here"
#endif

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kData = ELFDATA2LSB;
#else
constexpr unsigned char kData = ELFDATA2MSB;
#endif

// Reads exactly `size` bytes at `offset`; false on a short read.
bool readAt(int fd, void *buffer, size_t size, uint64_t offset) {
  // pread takes its own offset and leaves the descriptor's position alone, so calls need no
  // particular order. A return of 0 means the file ended early and counts as failure, which also
  // stops the loop from running forever.
  auto *p = static_cast<unsigned char *>(buffer);
  while (size > 0) {
    const ssize_t n = ::pread(fd, p, size, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
    offset += uint64_t(n);
  }
  return true;
}

// True when [offset, offset + count * entry) lies inside a file of `size` bytes.
bool tableFits(uint64_t offset, uint64_t count, uint64_t entry, uint64_t size) {
  // The values come from the file and may be huge, so the test divides instead of multiplying,
  // which could overflow, and the first check keeps `size - offset` from wrapping. With size 1000,
  // offset 900 and entry 56, 100 / 56 gives 1, so a count of 2 is refused.
  if (offset > size) return false;
  if (entry != 0 && count > (size - offset) / entry) return false;
  return true;
}

std::string number(uint64_t value) { return std::to_string(value); }

// Owns the descriptor so that each early return in checkLibraryFile closes it; copying is disabled
// because two owners would close it twice.
class FileCloser {
 public:
  explicit FileCloser(int fd) : fd_(fd) {}
  ~FileCloser() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileCloser(const FileCloser &) = delete;
  FileCloser &operator=(const FileCloser &) = delete;

 private:
  int fd_;
};

}  // namespace

bool checkLibraryFile(const char *path, std::string &why) {
  why.clear();
  if (!path || !*path) {
    why = "no file name";
    return false;
  }
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = std::string("cannot open it: ") + std::strerror(errno);
    return false;
  }
  FileCloser closer(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = "it is not a regular file";
    return false;
  }
  const uint64_t size = uint64_t(st.st_size);
  Ehdr header;
  // The size is tested first, so a file shorter than the header is refused without a read.
  if (size < sizeof header || !readAt(fd, &header, sizeof header, 0)) {
    why = "it is too short to be a library (" + number(size) + " bytes)";
    return false;
  }
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
    why = "it is not an ELF file";
    return false;
  }
  // Class and byte order are single bytes, readable on any machine. They come before e_machine, a
  // two-byte field that only reads correctly when the file's byte order is this machine's.
  if (header.e_ident[EI_CLASS] != kClass || header.e_ident[EI_DATA] != kData || header.e_machine != kMachine) {
    why = "it is built for another kind of machine";
    return false;
  }
  if (header.e_type != ET_DYN) {
    why = "it is not a shared library";
    return false;
  }
  // The entry size must match exactly, because the table is read below straight into an array of
  // Phdr.
  if (header.e_phnum == 0 || header.e_phentsize != sizeof(Phdr)) {
    why = "its program headers are missing or malformed";
    return false;
  }
  if (!tableFits(header.e_phoff, header.e_phnum, sizeof(Phdr), size)) {
    why = "it is truncated: its program headers end past the file's " + number(size) + " bytes";
    return false;
  }
  // Allocated only after the table is known to fit, so the memory asked for never exceeds the
  // file's size.
  std::vector<Phdr> segments(header.e_phnum);
  if (!readAt(fd, segments.data(), segments.size() * sizeof(Phdr), header.e_phoff)) {
    why = "its program headers cannot be read";
    return false;
  }
  for (const Phdr &segment : segments) {
    // The loader maps a segment from its offset even when it takes no bytes
    // of the file (and clears the rest of that page): a mapped page past the
    // end of the file ends the process with a bus error when it is touched.
    if (segment.p_filesz == 0 && segment.p_type != PT_LOAD) continue;
    // tableFits would refuse this segment as well; the separate test lets the message name where
    // an empty segment starts instead of where it ends.
    if (segment.p_filesz == 0 && segment.p_offset > size) {
      why = "it is damaged: a segment starts at byte " + number(uint64_t(segment.p_offset)) + ", past the file's " +
            number(size) + " bytes";
      return false;
    }
    // An entry size of 1 makes the count a number of bytes. A segment at 4096 with 8192 bytes in a
    // file of 10000 has only 5904 left, so it is refused as ending at byte 12288.
    if (!tableFits(segment.p_offset, segment.p_filesz, 1, size)) {
      why = "it is truncated: a segment ends at byte " + number(uint64_t(segment.p_offset) + segment.p_filesz) +
            ", past the file's " + number(size) + " bytes";
      return false;
    }
  }
  // A count of zero is accepted, since a library is loaded by its program headers and can do
  // without section headers.
  if (header.e_shnum != 0) {
    if (header.e_shentsize != sizeof(Shdr)) {
      why = "its section header table is malformed";
      return false;
    }
    if (!tableFits(header.e_shoff, header.e_shnum, sizeof(Shdr), size)) {
      why = "it is truncated: its section headers end past the file's " + number(size) + " bytes";
      return false;
    }
  }
  return true;
}

}  // namespace Win32
