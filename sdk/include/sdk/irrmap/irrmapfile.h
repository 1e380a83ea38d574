// Irradiance map files (.lmmap): a u32 version, a 32-bit record count and the
// records back to back. Ten record versions are read (0x10000 to 0xA0000, the
// older ones converted to the current IrradianceSample); 0xA0000 is written.
#pragma once
#include <cstdint>
#include <functional>

#include "sdk/irrmap/irradiancesample.h"
#include "sdk/irrmap/samplestore.h"
#include "sdk/pstream.h"

namespace LmUtils {

// Result codes of the file operations.
enum IrradianceMapResult : int {
  kIrrMapOk = 0,
  kIrrMapNoFileName = -1,
  kIrrMapOpenError = -2,
  kIrrMapFormatError = -3,
  kIrrMapReadError = -4,
  kIrrMapWriteError = -5,
};

constexpr uint32_t kIrrMapVersionCurrent = 0xA0000;

// Record size of a file version; 0 for a version word that is none of the ten.
int irradianceRecordSize(uint32_t version);

// Turns one record of an older version (0x10000 to 0x90000; `record` holds
// that version's record size) into the current sample. Fields the version
// does not carry take their defaults: colour words 0, range 1.0, level 0,
// minDist 1e18, spare 0.
IrradianceSample convertLegacySample(uint32_t version, const unsigned char *record);

class IrradianceMapFile {
 public:
  // Called after the last record of a successful load when the map asked for
  // a rebuild.
  using Rebuild = std::function<void()>;

  // Reads a map from the stream into `store`. A short or unknown header
  // leaves the store untouched (-4, -3); otherwise the store is emptied and
  // filled record by record. A short record, or a block that cannot be
  // obtained, ends the read with -4; a record whose position, normal or
  // radius is not a number or beyond 1e18 in size, or bytes after the
  // counted records, end it with -3; either way the samples read so far are
  // kept and there is no rebuild.
  static int loadFromStream(PStream &stream, SampleStore &store, const Rebuild &rebuild = Rebuild());
  // Writes the store's samples in store order, as version 0xA0000. A failed
  // or short write ends it with -5.
  static int saveToStream(PStream &stream, const SampleStore &store);

  // The file forms. `load` needs an existing file; `save` writes a temporary
  // file beside the target and renames it over the target only when all of it
  // is written, so a failed save leaves the old file as it was.
  static int load(const char *fileName, SampleStore &store, const Rebuild &rebuild = Rebuild());
  static int save(const char *fileName, const SampleStore &store);

  // The fixed text of a result code ("Unknown error" for any other value).
  static const char *errorText(int code);
};

}  // namespace LmUtils
