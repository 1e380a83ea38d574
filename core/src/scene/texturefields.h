// Field visitors shared by the BRDF, texture and UVW generator classes.
//
// Each class lists its stored fields once, in the order of its current stored
// form, as a generic lambda over a visitor and one or two objects:
//
//   const auto kFields = [](auto &v, auto &...o) {
//     v(o.color...);              // a plain value
//     v.optional(o.colorTex...);  // nested object: presence byte, kind, payload
//     v.required(o.uvwGen...);    // nested object: kind, payload
//     v.base(o...);               // the BRDF base part (name and flags)
//   };
//
// The same list then writes, reads, compares and deep-copies the class, so
// the four can never disagree about which fields there are. With one object
// `o.color...` names its member; with two (comparison) it names both.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "core/quickarchive.h"
#include "fieldio.h"
#include "core/serializable.h"
#include "core/texture.h"
#include "core/transformcomponents.h"
#include "core/uvwgen.h"
#include "lumo/types.h"

namespace TavLumoCore {
namespace fields {

// The factory of the family a nested member belongs to.
template <class T>
struct Factory;
template <>
struct Factory<BaseTexture> {
  std::shared_ptr<BaseTexture> operator()(int kind) const { return createTexture(kind); }
};
template <>
struct Factory<BaseUVW> {
  std::shared_ptr<BaseUVW> operator()(int kind) const { return createUVWGenerator(kind); }
};
template <>
struct Factory<BitmapBuffer> {
  std::shared_ptr<BitmapBuffer> operator()(int kind) const { return createBitmapBuffer(kind); }
};

// Appends values; stops at the first nested object that fails or is missing.
class Writer : public fieldio::ValueWriter {
 public:
  using ValueWriter::ValueWriter;
  using ValueWriter::operator();

  void operator()(const TransformComponents &v) {
    if (ok_) ok_ = v.Serialize(ar_);
  }
  template <class T>
  void optional(const std::shared_ptr<T> &p) {
    if (ok_) ok_ = writeNested(ar_, p);
  }
  template <class T>
  void required(const std::shared_ptr<T> &p) {
    if (ok_) ok_ = p && writeKindAndPayload(ar_, *p);
  }
  template <class B>
  void base(const B &b) {
    if (ok_) b.writeBasePart(ar_);
  }

};

// Reads values into the fields; after the first failure (bytes missing, an
// unknown nested kind, a nested payload that fails, nesting too deep) it
// leaves the remaining fields alone.
class Reader : public fieldio::ValueReader {
 public:
  explicit Reader(QuickArchive &archive, bool withBasePart = true) : ValueReader(archive), withBase_(withBasePart) {}
  using ValueReader::operator();

  void operator()(TransformComponents &v) {
    if (ok_) ok_ = v.Deserialize(ar_);
  }
  template <class T>
  void optional(std::shared_ptr<T> &p) {
    if (ok_) ok_ = readNested(ar_, p, Factory<T>());
  }
  template <class T>
  void required(std::shared_ptr<T> &p) {
    if (ok_) ok_ = readKindAndPayload(ar_, p, Factory<T>());
  }
  template <class B>
  void base(B &b) {
    if (ok_ && withBase_) ok_ = b.readBasePart(ar_);
  }
  // A texture that an older stored form kept as a bitmap file name.
  void fileTexture(std::shared_ptr<BaseTexture> &p) {
    if (!ok_) return;
    std::wstring name;
    if (!ar_.readWString(name)) {
      ok_ = false;
      return;
    }
    p = createBitmapTextureFromFile(name);
  }

 private:
  bool withBase_;
};

// True when a nested member that needs no presence byte is missing.
class MissingRequired {
 public:
  bool missing() const { return missing_; }
  template <class T>
  void operator()(const T &) {}
  template <class T>
  void optional(const std::shared_ptr<T> &) {}
  template <class T>
  void required(const std::shared_ptr<T> &p) {
    if (!p) missing_ = true;
  }
  template <class B>
  void base(const B &) {}

 private:
  bool missing_ = false;
};

// Nested objects are equal when both are empty, or when this side's is
// present and isEqual the other side's (an empty one there is not equal).
template <class T>
bool nestedEqual(const std::shared_ptr<T> &a, const std::shared_ptr<T> &b) {
  return a ? a->isEqual(b) : !b;
}

// Compares two objects field by field; names and flags of the base part are
// not compared.
class Equal {
 public:
  bool equal() const { return equal_; }
  template <class T>
  void operator()(const T &a, const T &b) {
    if (equal_ && !(a == b)) equal_ = false;
  }
  template <class T>
  void optional(const std::shared_ptr<T> &a, const std::shared_ptr<T> &b) {
    if (equal_ && !nestedEqual(a, b)) equal_ = false;
  }
  template <class T>
  void required(const std::shared_ptr<T> &a, const std::shared_ptr<T> &b) {
    optional(a, b);
  }
  template <class B>
  void base(const B &, const B &) {}

 private:
  bool equal_ = true;
};

// Replaces every present nested member by its own clone.
class Cloner {
 public:
  template <class T>
  void operator()(T &) {}
  template <class T>
  void optional(std::shared_ptr<T> &p) {
    if (p) p = std::dynamic_pointer_cast<T>(p->clone());
  }
  template <class T>
  void required(std::shared_ptr<T> &p) {
    optional(p);
  }
  template <class B>
  void base(B &) {}
};

// ---- The operations built from a field list ----

// Reads a version word whose minor is 0 and whose major lies in [oldest, newest].
inline bool readKnownVersion(QuickArchive &archive, uint32_t &major, uint32_t oldest, uint32_t newest) {
  return readVersion(archive, major) && major >= oldest && major <= newest;
}

enum class CheckRequired { BeforeVersion, AfterVersion };

// Version word and fields. A missing required member fails before anything is
// written or right after the version word, as the class's stored form has it.
template <class T, class Fields>
bool writeFields(const T &object, QuickArchive &archive, uint32_t major, Fields fields,
                 CheckRequired check = CheckRequired::BeforeVersion) {
  MissingRequired missing;
  fields(missing, object);
  if (missing.missing() && check == CheckRequired::BeforeVersion) return false;
  writeVersion(archive, major);
  if (missing.missing()) return false;
  Writer writer(archive);
  fields(writer, object);
  return writer.ok();
}

// The fields of the current stored form (the version word already read).
template <class T, class Fields>
bool readFields(T &object, QuickArchive &archive, Fields fields, bool withBasePart = true) {
  Reader reader(archive, withBasePart);
  fields(reader, object);
  return reader.ok();
}

template <class Base, class T, class Fields>
std::shared_ptr<Base> cloneFields(const T &object, Fields fields) {
  auto copy = std::make_shared<T>(object);
  Cloner cloner;
  fields(cloner, *copy);
  return copy;
}

template <class T, class Base, class Fields>
bool equalFields(const T &object, const std::shared_ptr<Base> &other, Fields fields) {
  if (!other || other->getKind() != object.getKind()) return false;
  const T *that = dynamic_cast<const T *>(other.get());
  if (!that) return false;
  Equal equal;
  fields(equal, object, *that);
  return equal.equal();
}

}  // namespace fields
}  // namespace TavLumoCore

// resetDefaults, clone and isEqual of a texture class from its field list.
#define TAV_TEXTURE_COMMON(Class, Fields)                                                                       \
  void Class::resetDefaults() { *this = Class(); }                                                              \
  std::shared_ptr<BaseTexture> Class::clone() const { return fields::cloneFields<BaseTexture>(*this, Fields); } \
  bool Class::isEqual(const std::shared_ptr<BaseTexture> &other) const {                                        \
    return fields::equalFields(*this, other, Fields);                                                           \
  }
