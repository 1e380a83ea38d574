// The plain-value part of the field visitors of the stored classes: reading
// and writing floats, integers, bools, colours, vectors, matrices,
// transforms, wide strings and regions through a QuickArchive. Each family's
// visitor derives from these and adds its nested objects.
#pragma once
#include <cstdint>
#include <string>

#include "core/imageregion.h"
#include "core/quickarchive.h"
#include "lumo/types.h"

namespace TavLumoCore {
namespace fieldio {

// Appends values until the first failure; after it, nothing more is written.
class ValueWriter {
 public:
  explicit ValueWriter(QuickArchive &archive) : ar_(archive) {}
  bool ok() const { return ok_; }

  void operator()(float v) {
    if (ok_) ar_.writeFloat(v);
  }
  void operator()(int32_t v) {
    if (ok_) ar_.writeInt(v);
  }
  void operator()(bool v) {
    if (ok_) ar_.writeByte(v ? 1 : 0);
  }
  void operator()(const LmUtils::Color &v) {
    if (ok_) ar_.writeVector(v);
  }
  void operator()(const LmUtils::AColor &v) {
    if (ok_) ar_.writeAColor(v);
  }
  void operator()(const LmUtils::Matrix &v) {
    if (ok_) ar_.writeMatrix(v);
  }
  void operator()(const LmUtils::Transform &v) {
    if (ok_) ar_.writeTransform(v);
  }

 protected:
  QuickArchive &ar_;
  bool ok_ = true;
};

// Reads values into the fields; after the first failure (bytes missing) it
// leaves the remaining fields alone.
class ValueReader {
 public:
  explicit ValueReader(QuickArchive &archive) : ar_(archive) {}
  bool ok() const { return ok_; }

  void operator()(float &v) {
    if (ok_ && !ar_.readFloat(v)) ok_ = false;
  }
  void operator()(int32_t &v) {
    if (ok_ && !ar_.readInt(v)) ok_ = false;
  }
  void operator()(bool &v) {
    if (ok_ && !ar_.readBool(v)) ok_ = false;
  }
  void operator()(LmUtils::Color &v) {
    if (have(12)) v = ar_.readColor();
  }
  void operator()(LmUtils::AColor &v) {
    if (have(16)) v = ar_.readAColor();
  }
  void operator()(LmUtils::Vector &v) {
    if (have(12)) v = ar_.readVector();
  }
  void operator()(LmUtils::Matrix &v) {
    if (have(36)) v = ar_.readMatrix();
  }
  void operator()(LmUtils::Transform &v) {
    if (have(48)) v = ar_.readTransform();
  }
  void operator()(std::wstring &v) {
    if (ok_ && !ar_.readWString(v)) ok_ = false;
  }
  void operator()(ImageRegion &v) {
    if (have(16)) v = ar_.readRegion();
  }

 protected:
  // False (and the reader failed) when fewer than `bytes` remain.
  bool have(uint64_t bytes) {
    if (ok_ && ar_.bytesRemaining() < bytes) ok_ = false;
    return ok_;
  }
  QuickArchive &ar_;
  bool ok_ = true;
};

}  // namespace fieldio
}  // namespace TavLumoCore
