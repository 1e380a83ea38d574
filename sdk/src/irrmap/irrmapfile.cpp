#include "sdk/irrmap/irrmapfile.h"

#include <cmath>
#include <cstring>

#include "irrencoding.h"
#include "win32/atomicfile.h"
#include "win32/byteorder.h"

namespace LmUtils {

using ByteOrder::getF32;
using ByteOrder::getU16;
using ByteOrder::getU32;

namespace {

constexpr int kNone = -1;

// Where an older record keeps each field; kNone where it has no such field.
// Records up to 0x70000 hold float colours and float directions; from
// 0x80000 on they hold colour words and direction codes.
struct LegacyLayout {
  uint32_t version;
  int size;
  int color2;
  int direction;
  int range;
  int colorsA;
  int colorsB;
  int level;
  int minDist;
  bool packed;     // colour words and direction codes instead of floats
  bool narrowDirZ; // the second direction's z term was rounded to single precision
};

constexpr LegacyLayout kLegacyLayouts[] = {
    {0x10000, 56, kNone, 40, kNone, kNone, kNone, kNone, kNone, false, false},
    {0x20000, 92, kNone, 40, kNone, 56, kNone, kNone, kNone, false, true},
    {0x30000, 96, kNone, 40, kNone, 56, kNone, 92, kNone, false, true},
    {0x40000, 100, kNone, 40, kNone, 56, kNone, 92, kNone, false, true},
    {0x50000, 112, 40, 52, kNone, 68, kNone, 104, kNone, false, true},
    {0x60000, 148, 40, 52, kNone, 68, 104, 140, 144, false, true},
    {0x70000, 148, 40, 52, 64, 68, 104, 140, 144, false, true},
    {0x80000, 76, 32, 36, 40, 44, 56, 68, 72, true, false},
    {0x90000, 80, 32, 36, 40, 44, 56, 68, 72, true, false},
};

const LegacyLayout *legacyLayout(uint32_t version) {
  for (const LegacyLayout &l : kLegacyLayouts)
    if (l.version == version) return &l;
  return nullptr;
}

uint32_t colorAt(const unsigned char *p, bool packed) {
  if (packed) return getU32(p);
  return encodeColorWord(getF32(p), getF32(p + 4), getF32(p + 8));
}

// Largest record of any version: the reader's one buffer.
constexpr int kMaxRecordSize = 148;

// Positions and radii are read up to 1e18 in size (squared distances
// between samples stay finite); a sample beyond that, or not a number, is
// damaged.
constexpr float kMaxCoordinate = 1e18f;

bool usable(const IrradianceSample &s) {
  auto within = [](float v) { return std::fabs(v) <= kMaxCoordinate; };  // false for NaN
  for (int i = 0; i < 3; ++i)
    if (!within(s.position[i]) || !std::isfinite(s.normal[i])) return false;
  return within(s.radius);
}

}  // namespace

int irradianceRecordSize(uint32_t version) {
  if (version == kIrrMapVersionCurrent) return kIrradianceSampleBytes;
  const LegacyLayout *l = legacyLayout(version);
  return l ? l->size : 0;
}

IrradianceSample convertLegacySample(uint32_t version, const unsigned char *rec) {
  IrradianceSample s;
  std::memset(&s, 0, sizeof s);
  const LegacyLayout *l = legacyLayout(version);
  if (!l) return s;
  // position, normal and radius keep their bits.
  for (int i = 0; i < 3; ++i) {
    s.position[i] = getF32(rec + 4 * i);
    s.normal[i] = getF32(rec + 12 + 4 * i);
  }
  s.radius = getF32(rec + 24);
  s.color = colorAt(rec + 28, l->packed);
  if (l->color2 != kNone) s.color2 = colorAt(rec + l->color2, l->packed);
  IrrEncoding::encodeDirection(s.normal[0], s.normal[1], s.normal[2], false, s.normalCode);
  const unsigned char *d = rec + l->direction;
  if (l->packed) {
    s.dirCode[0] = getU16(d);
    s.dirCode[1] = getU16(d + 2);
  } else {
    IrrEncoding::encodeDirection(getF32(d), getF32(d + 4), getF32(d + 8), l->narrowDirZ, s.dirCode);
  }
  s.range = l->range != kNone ? getF32(rec + l->range) : 1.0f;
  const int tripleStride = l->packed ? 4 : 12;
  for (int i = 0; i < 3; ++i) {
    if (l->colorsA != kNone) s.colorsA[i] = colorAt(rec + l->colorsA + tripleStride * i, l->packed);
    if (l->colorsB != kNone) s.colorsB[i] = colorAt(rec + l->colorsB + tripleStride * i, l->packed);
  }
  s.level = l->level != kNone ? int32_t(getU32(rec + l->level)) : 0;
  s.minDist = l->minDist != kNone ? getF32(rec + l->minDist) : 1e18f;
  s.spare = 0;
  return s;
}

int IrradianceMapFile::loadFromStream(PStream &stream, SampleStore &store, const Rebuild &rebuild) {
  unsigned char word[4];
  uint32_t got = 0;
  stream.read(word, 4, &got);
  if (got < 4) return kIrrMapReadError;
  const uint32_t version = getU32(word);
  const int recordSize = irradianceRecordSize(version);
  if (recordSize == 0) return kIrrMapFormatError;
  store.clear();
  got = 0;
  stream.read(word, 4, &got);
  if (got < 4) return kIrrMapReadError;
  const uint32_t stored = getU32(word);
  // The current version counts with a signed number (0 or less reads
  // nothing); the older ones with an unsigned one. Records are read as they
  // come, so a count the file cannot hold ends at the end of the data.
  const uint32_t count = version == kIrrMapVersionCurrent && int32_t(stored) <= 0 ? 0 : stored;
  unsigned char record[kMaxRecordSize];
  for (uint32_t i = 0; i < count; ++i) {
    got = 0;
    stream.read(record, uint32_t(recordSize), &got);
    if (got < uint32_t(recordSize)) return kIrrMapReadError;
    const IrradianceSample sample = version == kIrrMapVersionCurrent ? unpackIrradianceSample(record)
                                                                      : convertLegacySample(version, record);
    if (!usable(sample)) return kIrrMapFormatError;
    try {
      store.append(sample);
    } catch (const SequencePoolError &) {
      return kIrrMapReadError;
    }
  }
  // Nothing follows the last record: more bytes mean a count that lost some.
  got = 0;
  stream.read(word, 1, &got);
  if (got != 0) return kIrrMapFormatError;
  if (rebuild) rebuild();
  return kIrrMapOk;
}

int IrradianceMapFile::saveToStream(PStream &stream, const SampleStore &store) {
  auto writeAll = [&stream](const unsigned char *data, uint32_t size) {
    uint32_t done = 0;
    return stream.write(data, size, &done) == 0 && done >= size;
  };
  unsigned char word[4];
  ByteOrder::putU32(word, kIrrMapVersionCurrent);
  if (!writeAll(word, 4)) return kIrrMapWriteError;
  ByteOrder::putU32(word, uint32_t(store.sampleCount()));
  if (!writeAll(word, 4)) return kIrrMapWriteError;
  SequencePoolBase::Cursor cursor = store.samples().start();
  unsigned char record[kIrradianceSampleBytes];
  while (const IrradianceSample *s = store.samples().next(cursor)) {
    packIrradianceSample(*s, record);
    if (!writeAll(record, kIrradianceSampleBytes)) return kIrrMapWriteError;
  }
  return kIrrMapOk;
}

int IrradianceMapFile::load(const char *fileName, SampleStore &store, const Rebuild &rebuild) {
  if (!fileName) return kIrrMapNoFileName;
  PFileStream stream;
  if (stream.openFile(fileName, Win32::kGenericRead, Win32::kFileShareRead, PFileStream::kOpenExisting) != 0)
    return kIrrMapOpenError;
  int result = loadFromStream(stream, store, rebuild);
  if (stream.close() != 0) result = kIrrMapReadError;
  return result;
}

int IrradianceMapFile::save(const char *fileName, const SampleStore &store) {
  if (!fileName) return kIrrMapNoFileName;
  // The samples go to a temporary file beside the target, which replaces the
  // target once it is complete: saving over the file a map was loaded from,
  // or failing half-way, never destroys what is there.
  Win32::AtomicFile file;
  if (file.create(fileName) != 0 || file.closeFile() != 0) return kIrrMapOpenError;
  PFileStream stream;
  if (stream.openFile(file.tempPath().c_str(), Win32::kGenericRead | Win32::kGenericWrite, Win32::kFileShareRead,
                      PFileStream::kOpenExisting) != 0)
    return kIrrMapOpenError;
  int result = saveToStream(stream, store);
  const int64_t size = stream.getSize();
  if (stream.close() != 0 || size == 0) result = kIrrMapWriteError;
  if (result == kIrrMapOk && file.commit() != 0) result = kIrrMapWriteError;
  return result;  // an uncommitted temporary file is removed with `file`
}

const char *IrradianceMapFile::errorText(int code) {
  switch (code) {
    case kIrrMapOk: return "No error";
    case kIrrMapNoFileName: return "Empty file name";
    case kIrrMapOpenError: return "Error opening file";
    case kIrrMapFormatError: return "File format error";
    case kIrrMapReadError: return "File read error";
    case kIrrMapWriteError: return "File write error";
    default: return "Unknown error";
  }
}

}  // namespace LmUtils
