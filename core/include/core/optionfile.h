// Option files (.orvopt): one set of render options, kept as the pages of
// the QuickArchive that holds the options' payload, one 4096-byte page after
// the other, with no page count, magic or checksum before or after them.
// The file length is therefore a multiple of 4096; the reader takes the whole
// file as archive bytes and ignores what follows the payload.
#pragma once
#include <cstddef>
#include <string>

#include "core/serializable.h"

namespace TavLumoCore {

// The largest option file that is read.
constexpr size_t kMaxOptionFileSize = size_t(64) << 20;

class OrvOptFile {
 public:
  OrvOptFile();
  virtual ~OrvOptFile();

  // Writes the object's payload (in practice an AllOptions) to `path`
  // through a temporary file in the same folder that replaces the target
  // only when everything was written: a failed save leaves an existing file
  // as it was. False, with a message through the options message handler,
  // when the object cannot be stored or the file cannot be written.
  virtual bool SaveToFile(const OrvaneSerializable &object, const std::wstring &path);
  // Reads the file into the object. False, with a message that names the
  // file and the reason, when the file cannot be read, is empty, holds only
  // zero bytes, ends before the payload does or its payload is refused.
  // AllOptions takes a file's options only when they read whole, so a
  // refused file leaves the options as they were.
  virtual bool LoadFromFile(OrvaneSerializable &object, const std::wstring &path);
};

}  // namespace TavLumoCore
