/*
 * Writes and reads three option records, each as a version word followed by its fields in a fixed
 * order without names, and gives them their defaults. Each Deserialize resets first, checks the
 * version and then reads field by field, so its order must mirror Serialize exactly. OrvaneParams
 * draws its order from the word table through forEachParamWord; the other two spell it out. A
 * false result leaves the record with the fields read so far and the rest as reset left it. The
 * stamp also owns the text that its base record points to.
 */
#include "core/rendererparams.h"

#include <cstring>

#include "core/paramgroups.h"
#include "core/textutils.h"

namespace TavLumoCore {

namespace {

// Reads a version word; true with the major when its minor is 0.
bool readMajor(QuickArchive &archive, uint32_t &major) {
  uint32_t word = 0;
  if (!archive.readInt(word) || versionMinor(word) != 0) return false;
  major = versionMajor(word);
  return true;
}

// One overload for each field type, so that the generic lambda in Serialize picks the right call
// by the field alone.
void writeWord(QuickArchive &archive, int32_t v) { archive.writeInt(v); }
void writeWord(QuickArchive &archive, float v) { archive.writeFloat(v); }
// Null and empty are both written as an empty text and cannot be told apart in the archive.
void writeWord(QuickArchive &archive, const LmUtils::ParamText &text) {
  archive.writeString(text.isNull() ? std::string() : std::string(text.get()));
}

bool readWord(QuickArchive &archive, int32_t &v) { return archive.readInt(v); }
bool readWord(QuickArchive &archive, float &v) { return archive.readFloat(v); }
// An empty stored text keeps the block's text (null after the reset).
bool readWord(QuickArchive &archive, LmUtils::ParamText &text) {
  std::wstring stored;
  if (!archive.readWString(stored)) return false;
  if (!stored.empty()) text.set(wideToUtf8(stored).c_str());
  return true;
}

bool readVec(QuickArchive &archive, LmUtils::Vector &v) {
  // readVector returns the vector itself and no success flag, so the 12 bytes must be known to be
  // there first.
  if (archive.bytesRemaining() < 12) return false;
  v = archive.readVector();
  return true;
}

bool readXform(QuickArchive &archive, LmUtils::Transform &t) {
  if (archive.bytesRemaining() < 48) return false;
  t = archive.readTransform();
  return true;
}

}  // namespace

// ---- OrvaneParams ----

bool OrvaneParams::Serialize(QuickArchive &archive) const {
  writeVersion(archive, kVersionMajor);
  forEachParamWord(static_cast<const LmUtils::LumoParams &>(*this),
                   [&archive](const ParamWordInfo &info, const auto &field) {
                     // Words that are not stored take no space in the archive, so Deserialize must
                     // skip the same ones.
                     if (info.storedSince != kParamWordNotStored) writeWord(archive, field);
                   });
  return !archive.writeFailed();
}

bool OrvaneParams::Deserialize(QuickArchive &archive) {
  reset();
  uint32_t major = 0;
  if (!readMajor(archive, major) || major < 1 || major > kVersionMajor) return false;
  bool ok = true;
  forEachParamWord(static_cast<LmUtils::LumoParams &>(*this), [&](const ParamWordInfo &info, auto &field) {
    // The lambda cannot stop the walk, so after a failure the remaining words are passed over
    // here. A word newer than the archive has no bytes in it and keeps its reset value: gamma,
    // stored since 4, is not read from an archive of major 3.
    if (!ok || info.storedSince == kParamWordNotStored || uint32_t(info.storedSince) > major) return;
    ok = readWord(archive, field);
  });
  if (!ok) return false;
  // The stored path sampler type is never taken: the renderer only has type 2.
  dmcSampler.path_sampler_type = 2;
  return true;
}

// Words 29, 31, 32 and 33 keep their values through a reset, matching the rows that have no
// default in the table; they are saved before the base reset overwrites the block.
void OrvaneParams::reset() {
  const float w29 = motionBlur.word29;
  const int32_t w31 = motionBlur.word31;
  const int32_t w32 = motionBlur.word32;
  const float w33 = motionBlur.word33;
  LmUtils::LumoParams::reset();
  motionBlur.word29 = w29;
  motionBlur.word31 = w31;
  motionBlur.word32 = w32;
  motionBlur.word33 = w33;
}

// ---- OrvaneFrameData ----

OrvaneFrameData::OrvaneFrameData() { reset(); }

void OrvaneFrameData::reset() {
  frameTime = 0.0;
  intervalStart = 0.0;
  intervalEnd = 1.0;
  currentFrame = 0;
  // Both camera transforms start with a zero matrix, not with the identity.
  camTransform = LmUtils::Transform(LmUtils::Matrix::zero(), LmUtils::Vector());
  camTransformEnd = LmUtils::Transform(LmUtils::Matrix::zero(), LmUtils::Vector());
  fov = 0.0f;
  clipNear = 0.0f;
  clipFar = 0.0f;
  targetDistance = 200.0f;
  aperture = 0.1f;
  rotation = 0.0f;
  clipping = 0;
  lensShift = 0.0f;
  lensValue = 0.0f;
  orthographic = 0;
  orthoZoom = 1.0f;
  orthographic2 = 0;
  height = 400.0f;
  autoFit = 1;
  dist = 2.0f;
  curve = 1.0f;
  orthoMoveBack = 0;
  for (auto &v : cameraValues) v = LmUtils::Vector();
  for (auto &f : regionF) f = 0.0f;
  imgWidth = imgHeight = 0;
  regionLeft = regionWidth = regionTop = regionHeight = 0;
  bufWidth = bufHeight = 0;
  pixelAspect = 1.0f;
  frameValues[0] = 3;
  frameValues[1] = 0;
  frameValues[2] = 0;
  darkMult = 1.0f;
  brightMult = 1.0f;
}

bool OrvaneFrameData::Serialize(QuickArchive &archive) const {
  writeVersion(archive, kVersionMajor);
  archive.writeDouble(frameTime);
  archive.writeDouble(intervalStart);
  archive.writeDouble(intervalEnd);
  archive.writeInt(currentFrame);
  archive.writeTransform(camTransform);
  archive.writeTransform(camTransformEnd);
  archive.writeFloat(fov);
  archive.writeFloat(clipNear);
  archive.writeFloat(clipFar);
  archive.writeFloat(targetDistance);
  archive.writeFloat(aperture);
  archive.writeFloat(rotation);
  archive.writeInt(clipping);
  archive.writeFloat(lensShift);
  archive.writeFloat(lensValue);
  archive.writeInt(orthographic);
  archive.writeFloat(orthoZoom);
  archive.writeInt(orthographic2);
  archive.writeFloat(height);
  archive.writeInt(autoFit);
  archive.writeFloat(dist);
  archive.writeFloat(curve);
  archive.writeInt(orthoMoveBack);
  for (const auto &v : cameraValues) archive.writeVector(v);
  for (float f : regionF) archive.writeFloat(f);
  // This order is part of the format: regionWidth comes before regionTop, and Deserialize lists
  // its pointers the same way.
  for (int32_t v : {imgWidth, imgHeight, regionLeft, regionWidth, regionTop, regionHeight, bufWidth, bufHeight}) {
    archive.writeInt(v);
  }
  archive.writeFloat(pixelAspect);
  for (int32_t v : frameValues) archive.writeInt(v);
  archive.writeFloat(darkMult);
  archive.writeFloat(brightMult);
  return !archive.writeFailed();
}

bool OrvaneFrameData::Deserialize(QuickArchive &archive) {
  reset();
  uint32_t major = 0;
  // Only the current major is accepted, so unlike in OrvaneParams no field needs a check of its
  // age.
  if (!readMajor(archive, major) || major != kVersionMajor) return false;
  bool ok = archive.readDouble(frameTime) && archive.readDouble(intervalStart) && archive.readDouble(intervalEnd) &&
            archive.readInt(currentFrame) && readXform(archive, camTransform) && readXform(archive, camTransformEnd) &&
            archive.readFloat(fov) && archive.readFloat(clipNear) && archive.readFloat(clipFar) &&
            archive.readFloat(targetDistance) && archive.readFloat(aperture) && archive.readFloat(rotation) &&
            archive.readInt(clipping) && archive.readFloat(lensShift) && archive.readFloat(lensValue) &&
            archive.readInt(orthographic) && archive.readFloat(orthoZoom) && archive.readInt(orthographic2) &&
            archive.readFloat(height) && archive.readInt(autoFit) && archive.readFloat(dist) &&
            archive.readFloat(curve) && archive.readInt(orthoMoveBack);
  // Once ok is false the && skips the reads, so no later field takes misplaced bytes.
  for (auto &v : cameraValues) ok = ok && readVec(archive, v);
  for (auto &f : regionF) ok = ok && archive.readFloat(f);
  for (int32_t *v :
       {&imgWidth, &imgHeight, &regionLeft, &regionWidth, &regionTop, &regionHeight, &bufWidth, &bufHeight}) {
    ok = ok && archive.readInt(*v);
  }
  ok = ok && archive.readFloat(pixelAspect);
  for (auto &v : frameValues) ok = ok && archive.readInt(v);
  return ok && archive.readFloat(darkMult) && archive.readFloat(brightMult);
}

// ---- OrvaneLmFBStampInfo ----

void fontToBytes(const LmUtils::LumoLmFBFont &font, uint8_t out[OrvaneLmFBStampInfo::kFontBlockSize]) {
  // The layout is five 4-byte numbers at 0 to 19, eight flag bytes at 20 to 27 and the face name
  // at 28 to 59. Weight, with index 4, thus starts at byte 16.
  const int32_t words[5] = {font.height, font.width, font.escapement, font.orientation, font.weight};
  for (int i = 0; i < 5; ++i) ByteOrder::putU32(out + 4 * i, uint32_t(words[i]));
  const uint8_t flags[8] = {font.italic,       font.underline,     font.strikeOut, font.charSet,
                            font.outPrecision, font.clipPrecision, font.quality,   font.pitchAndFamily};
  std::memcpy(out + 20, flags, 8);
  std::memcpy(out + 28, font.faceName, 32);
}

// Reverses fontToBytes, so the lists in both functions must keep the same order.
void fontFromBytes(const uint8_t in[OrvaneLmFBStampInfo::kFontBlockSize], LmUtils::LumoLmFBFont &font) {
  int32_t *words[5] = {&font.height, &font.width, &font.escapement, &font.orientation, &font.weight};
  for (int i = 0; i < 5; ++i) *words[i] = int32_t(ByteOrder::getU32(in + 4 * i));
  uint8_t *flags[8] = {&font.italic,       &font.underline,     &font.strikeOut, &font.charSet,
                       &font.outPrecision, &font.clipPrecision, &font.quality,   &font.pitchAndFamily};
  for (int i = 0; i < 8; ++i) *flags[i] = in[20 + i];
  std::memcpy(font.faceName, in + 28, 32);
}

OrvaneLmFBStampInfo::OrvaneLmFBStampInfo() { reset(); }

OrvaneLmFBStampInfo::OrvaneLmFBStampInfo(const OrvaneLmFBStampInfo &other)
    : OrvaneOptionsBase(other), LmUtils::LumoLmFBStampInfo(other) {
  // Drops the pointer that came with the base copy; setText then makes text point at this record's
  // own string.
  text = nullptr;
  setText(other.text);
}

OrvaneLmFBStampInfo &OrvaneLmFBStampInfo::operator=(const OrvaneLmFBStampInfo &other) {
  if (this != &other) assignRecord(other);
  return *this;
}

// Keeps text either null or pointing at ownedText_, with null and empty as different states. text
// is set anew after each swap because the old pointer no longer fits the string.
void OrvaneLmFBStampInfo::setText(const char *utf8) {
  if (!utf8) {
    ownedText_.clear();
    text = nullptr;
    return;
  }
  std::string copy(utf8);  // the source may be this record's own text
  ownedText_.swap(copy);
  text = ownedText_.c_str();
}

void OrvaneLmFBStampInfo::assignRecord(const LmUtils::LumoLmFBStampInfo &record) {
  const char *source = record.text;
  // Saved before the base assignment overwrites text, so this also works when record is this
  // record itself; afterwards source is only compared with null.
  std::string keep = source ? std::string(source) : std::string();
  LmUtils::LumoLmFBStampInfo::operator=(record);
  setText(source ? keep.c_str() : nullptr);
}

void OrvaneLmFBStampInfo::reset() {
  enabled = 0;
  position = 0;
  color = 0;
  font = LmUtils::LumoLmFBFont();
  setText(kDefaultText);
}

bool OrvaneLmFBStampInfo::Serialize(QuickArchive &archive) const {
  writeVersion(archive, kVersionMajor);
  archive.writeInt(enabled);
  archive.writeInt(position);
  archive.writeInt(color);
  archive.writeString(text ? std::string(text) : std::string());
  uint8_t block[kFontBlockSize];
  fontToBytes(font, block);
  archive.writeBytes(block, kFontBlockSize);
  return !archive.writeFailed();
}

bool OrvaneLmFBStampInfo::Deserialize(QuickArchive &archive) {
  reset();
  uint32_t major = 0;
  if (!readMajor(archive, major) || (major != 1 && major != 2)) return false;
  std::wstring stored;
  if (!archive.readInt(enabled) || !archive.readInt(position) || !archive.readInt(color) ||
      !archive.readWString(stored)) {
    return false;
  }
  // An empty stored text becomes an empty text here, not null and not the default, so a null text
  // comes back as empty.
  setText(wideToUtf8(stored).c_str());
  uint8_t block[kFontBlockSize] = {};
  // Major 1 holds the font as a byte array, major 2 as plain bytes. The font is decoded only after
  // a full read, so an archive that ends too early leaves the reset font in place.
  if (major == 1) {
    if (!archive.readByteArray(block, kFontBlockSize)) return false;
  } else if (archive.readBytes(block, kFontBlockSize, false) != kFontBlockSize) {
    return false;
  }
  fontFromBytes(block, font);
  return true;
}

}  // namespace TavLumoCore
