// Shared machinery of the material classes: nested reads and writes, the
// guards that keep walks out of graphs that contain themselves, and field
// visitors.
//
// Each kind lists its stored fields once, in the order of its current stored
// form, as a generic lambda:
//
//   const auto kFields = [](auto &v, auto &...o) {
//     v(o.amount...);            // float, int32, bool or colour
//     v.texture(o.bumpTex...);   // presence byte, kind, payload
//     v.material(o.front...);    // presence byte, kind, payload
//     v.required(o.inner...);    // kind, payload
//     v.texts(o.objects...);     // count, wide strings
//     v.base(o...);              // the base part (name, id)
//   };
//
// The same list writes, reads (also a leading part of it, for older stored
// forms that are a prefix of the current one) and compares the kind.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/material.h"
#include "core/quickarchive.h"
#include "fieldio.h"
#include "core/serializable.h"
#include "core/texture.h"
#include "core/textutils.h"
#include "lumo/types.h"

namespace TavLumoCore {
namespace matfields {

// ---- Walk guards ----

// Writing, comparing and copying follow nested materials (and writing and
// comparing follow references into the scene material table). Each keeps the
// materials it is inside on a per-thread path; meeting one again means the
// graph contains itself. The path is also bounded, so that a long chain
// cannot exhaust the stack.
enum class Walk { Write, Compare, Copy };
constexpr size_t kMaxWalkDepth = 256;

class WalkGuard {
 public:
  WalkGuard(Walk walk, const void *a, const void *b = nullptr);
  ~WalkGuard();
  WalkGuard(const WalkGuard &) = delete;
  WalkGuard &operator=(const WalkGuard &) = delete;
  // False when the pair is already on the path or the path is full.
  bool entered() const { return entered_; }
  // True when the pair is already on the path.
  bool cycle() const { return cycle_; }
  static bool onPath(Walk walk, const void *a, const void *b = nullptr);
  static bool pathFull(Walk walk);

 private:
  Walk walk_;
  bool entered_ = false;
  bool cycle_ = false;
};

// ---- Nested materials ----

// Kind id and payload, the material on the write path. False when the
// material is already being written (it would contain itself) or fails.
bool writeMaterial(QuickArchive &archive, const BaseMaterial &material);
// Presence byte, then writeMaterial.
bool writeOptionalMaterial(QuickArchive &archive, const std::shared_ptr<BaseMaterial> &material);
// Kind id, a new material from createMaterial, its payload; `member` gets it
// only when the whole read succeeded. Counts one nesting level.
bool readMaterial(QuickArchive &archive, std::shared_ptr<BaseMaterial> &member);
// Presence byte, then readMaterial; absent leaves `member` empty.
bool readOptionalMaterial(QuickArchive &archive, std::shared_ptr<BaseMaterial> &member);

// Both empty, or this side's isEqual the other's.
bool materialEqual(const std::shared_ptr<BaseMaterial> &a, const std::shared_ptr<BaseMaterial> &b);
template <class T>
bool nestedEqual(const std::shared_ptr<T> &a, const std::shared_ptr<T> &b) {
  return a ? a->isEqual(b) : !b;
}

// The nested material replaced by its clone (deep) or copy; a material met
// again on the copy path stays shared.
std::shared_ptr<BaseMaterial> cloneMaterial(const std::shared_ptr<BaseMaterial> &material);
std::shared_ptr<BaseMaterial> copyMaterial(const std::shared_ptr<BaseMaterial> &material);
inline std::shared_ptr<BaseTexture> cloneTexture(const std::shared_ptr<BaseTexture> &texture) {
  return texture ? texture->clone() : nullptr;
}

// A name stored without a base part. An empty name becomes makeUniqueName of
// "DefaultMaterial"; with `makeUnique` any other name passes through
// makeUniqueName too, else it is kept as read.
bool readBareName(QuickArchive &archive, std::wstring &name, bool makeUnique);
// makeUniqueName of the scene material table.
std::wstring uniqueName(const std::wstring &name);

// The nested materials and textures of a material kind, for duplicateMaterial.
template <class M, size_t Materials, size_t Textures>
struct NestedLinks {
  std::array<std::shared_ptr<BaseMaterial> M::*, Materials> materials;
  std::array<std::shared_ptr<BaseTexture> M::*, Textures> textures;
};

enum class Duplicate { Copy, Clone };

// A copy of `material` (its nested materials through copyMaterial) or a clone
// (through cloneMaterial) with a unique name; its textures are cloned either
// way.
template <class M, size_t Materials, size_t Textures>
std::shared_ptr<BaseMaterial> duplicateMaterial(const M &material, Duplicate how,
                                                const NestedLinks<M, Materials, Textures> &links) {
  const bool asClone = how == Duplicate::Clone;
  WalkGuard guard(Walk::Copy, &material);
  auto result = std::make_shared<M>(material);
  for (auto nested : links.materials)
    (*result).*nested = asClone ? cloneMaterial(material.*nested) : copyMaterial(material.*nested);
  for (auto texture : links.textures) (*result).*texture = cloneTexture(material.*texture);
  if (asClone) result->name = uniqueName(material.name);
  return result;
}

// ---- Field visitors ----

class Writer : public fieldio::ValueWriter {
 public:
  using ValueWriter::ValueWriter;
  using ValueWriter::operator();

  void texts(const std::vector<std::wstring> &list) {
    if (!ok_) return;
    if (list.size() > UINT32_MAX) {
      ok_ = false;
      return;
    }
    ar_.writeInt(uint32_t(list.size()));
    for (const auto &text : list) ar_.writeWString(text);
  }
  void texture(const std::shared_ptr<BaseTexture> &p) {
    if (ok_) ok_ = writeNested(ar_, p);
  }
  void material(const std::shared_ptr<BaseMaterial> &p) {
    if (ok_) ok_ = writeOptionalMaterial(ar_, p);
  }
  void required(const std::shared_ptr<BaseMaterial> &p) {
    if (ok_) ok_ = p && writeMaterial(ar_, *p);
  }
  void base(const BaseMaterial &b) {
    if (ok_) b.writeBasePart(ar_);
  }

};

// Reads into the fields; stops at the first failure. With a limit it reads
// only that many leading fields (each call above counts one).
class Reader {
 public:
  explicit Reader(QuickArchive &archive, int limit = -1) : ar_(archive), left_(limit) {}
  bool ok() const { return ok_; }

  void operator()(float &v) {
    if (take() && !ar_.readFloat(v)) ok_ = false;
  }
  void operator()(int32_t &v) {
    if (take() && !ar_.readInt(v)) ok_ = false;
  }
  void operator()(bool &v) {
    if (take() && !ar_.readBool(v)) ok_ = false;
  }
  void operator()(LmUtils::Color &v) {
    if (!take()) return;
    if (ar_.bytesRemaining() < 12) {
      ok_ = false;
      return;
    }
    v = ar_.readColor();
  }
  void texts(std::vector<std::wstring> &list) {
    if (!take()) return;
    uint32_t count = 0;
    if (!ar_.readCount(count, 4)) {
      ok_ = false;
      return;
    }
    list.clear();
    list.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      std::wstring text;
      if (!ar_.readWString(text)) {
        ok_ = false;
        return;
      }
      list.push_back(std::move(text));
    }
  }
  void texture(std::shared_ptr<BaseTexture> &p) {
    if (take()) ok_ = readNested(ar_, p, [](int kind) { return createTexture(kind); });
  }
  void material(std::shared_ptr<BaseMaterial> &p) {
    if (take()) ok_ = readOptionalMaterial(ar_, p);
  }
  void required(std::shared_ptr<BaseMaterial> &p) {
    if (take()) ok_ = readMaterial(ar_, p);
  }
  void base(BaseMaterial &b) {
    if (take()) ok_ = b.readBasePart(ar_);
  }

 private:
  bool take() {
    if (!ok_ || left_ == 0) return false;
    if (left_ > 0) --left_;
    return true;
  }
  QuickArchive &ar_;
  int left_;
  bool ok_ = true;
};

// True when a material that needs no presence byte is missing.
class MissingRequired {
 public:
  bool missing() const { return missing_; }
  template <class T>
  void operator()(const T &) {}
  template <class T>
  void texts(const T &) {}
  template <class T>
  void texture(const T &) {}
  template <class T>
  void material(const T &) {}
  void required(const std::shared_ptr<BaseMaterial> &p) {
    if (!p) missing_ = true;
  }
  void base(const BaseMaterial &) {}

 private:
  bool missing_ = false;
};

class Equal {
 public:
  bool equal() const { return equal_; }
  template <class T>
  void operator()(const T &a, const T &b) {
    if (equal_ && !(a == b)) equal_ = false;
  }
  void texts(const std::vector<std::wstring> &a, const std::vector<std::wstring> &b) {
    if (!equal_) return;
    if (a.size() != b.size()) {
      equal_ = false;
      return;
    }
    for (size_t i = 0; i < a.size() && equal_; ++i) equal_ = equalsNoCase(a[i], b[i]);
  }
  void texture(const std::shared_ptr<BaseTexture> &a, const std::shared_ptr<BaseTexture> &b) {
    if (equal_ && !nestedEqual(a, b)) equal_ = false;
  }
  void material(const std::shared_ptr<BaseMaterial> &a, const std::shared_ptr<BaseMaterial> &b) {
    if (equal_ && !materialEqual(a, b)) equal_ = false;
  }
  void required(const std::shared_ptr<BaseMaterial> &a, const std::shared_ptr<BaseMaterial> &b) { material(a, b); }
  void base(const BaseMaterial &, const BaseMaterial &) {}

 private:
  bool equal_ = true;
};

// ---- Operations built from a field list ----

// The version word and the fields, on the write path. A missing required
// material fails before anything is written.
template <class T, class Fields>
bool writeFields(const T &object, QuickArchive &archive, uint32_t major, Fields fields) {
  WalkGuard guard(Walk::Write, &object);
  if (!guard.entered()) return false;
  MissingRequired missing;
  fields(missing, object);
  if (missing.missing()) return false;
  writeVersion(archive, major);
  Writer writer(archive);
  fields(writer, object);
  return writer.ok();
}

// The fields after the version word; `limit` leading fields only when >= 0.
template <class T, class Fields>
bool readFields(T &object, QuickArchive &archive, Fields fields, int limit = -1) {
  Reader reader(archive, limit);
  fields(reader, object);
  return reader.ok();
}

// The kind test, then the fields; a pair met again on the comparison path
// counts as equal.
template <class T, class Fields>
bool equalFields(const T &object, const std::shared_ptr<BaseMaterial> &other, Fields fields) {
  if (!other || other->getKind() != object.getKind()) return false;
  const T *that = dynamic_cast<const T *>(other.get());
  if (!that) return false;
  WalkGuard guard(Walk::Compare, &object, that);
  if (guard.cycle()) return true;
  if (!guard.entered()) return false;
  Equal equal;
  fields(equal, object, *that);
  return equal.equal();
}

// Reads a version word whose minor is 0 and whose major lies in [oldest, newest].
inline bool readKnownVersion(QuickArchive &archive, uint32_t &major, uint32_t oldest, uint32_t newest) {
  return readVersion(archive, major) && major >= oldest && major <= newest;
}

}  // namespace matfields
}  // namespace TavLumoCore
