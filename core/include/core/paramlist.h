// List parameter holders of the scene model:
// - DefSerialIntListParam, DefSerialVectorListParam: integer and vector lists
//   that store themselves (mesh vertices, normals, faces, texture channels);
// - DefMultiMtlParam: the (id, material) list "mtls" of the multi-material;
// - DefStringListParam: a list of texts ("objects" of the exclusion material);
// - DefPluginPairListParam: a list of (name, plug-in) pairs
//   ("lookup_pair_list" of the settings look-up);
// - LumoPluginParamTracker: an owning list of parameter holders.
//
// The list-of-lists holders (multi-material, pair list) keep the depth of
// the walk that enterElement / leaveElement make: one caller walks one
// holder at a time. Everything else only reads in its getters.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/serializable.h"
#include "sdk/defparams.h"

namespace TavLumoCore {

class DefGeomMapChannel;

// An integer list that stores itself: version 1.0, u32 count, u32 element
// size 4, the elements as a byte block (u32 byte count, then i32 each), the
// name.
class DefSerialIntListParam : public LmUtils::DefIntListParam, public OrvaneSerializable {
 public:
  explicit DefSerialIntListParam(const char *name) : LmUtils::DefIntListParam(name) {}

  bool Serialize(QuickArchive &archive) const override;
  // Replaces the elements and the name; false on a version other than 1.0,
  // an element size other than 4, a byte count other than 4 * count, or data
  // that ends early (the count is checked against the bytes that remain
  // before the table grows).
  bool Deserialize(QuickArchive &archive) override;
};

// The same for vectors: element size 12, x, y, z floats per element.
class DefSerialVectorListParam : public LmUtils::DefVectorListParam, public OrvaneSerializable {
 public:
  explicit DefSerialVectorListParam(const char *name) : LmUtils::DefVectorListParam(name) {}

  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
};

// The (id, material) list of a multi-material. Walk: getCount gives the
// number of elements; enterElement (i) returns kEnterToken, then getInt (0)
// is element i's id and getPluginValue (1) its material; getCount inside an
// element is 2; leaveElement with that token leaves it.
class DefMultiMtlParam : public LmUtils::LumoPluginParameter {
 public:
  static constexpr int kEnterToken = int(0xDEADBEEFu);

  explicit DefMultiMtlParam(const char *name) : name(name ? name : "") {}

  const char *getName() override { return name.c_str(); }
  // No element entered: the number of elements; one: 2; deeper: -1.
  int getCount(double time) override;
  // At the top the index becomes the current element and the token is
  // kEnterToken; deeper the token is 0. The index is pushed.
  int enterElement(int index) override;
  // Pops one entry; kEnterToken clears the current element.
  void leaveElement(int token) override;
  // Index 0: the current element's id; -1 otherwise or without one.
  int getInt(int index, double time) override;
  // Index 1: the current element's material (the output index is not
  // written); null otherwise.
  PluginBase *getPluginValue(int index, double time, int *outputIndex) override;
  // No element entered: a list (12); in an element: index 0 an int, index 1
  // a plug-in; otherwise none.
  int getType(int index, double time) override;

  // Appends (id, material): 1, or 0 (nothing added) for a null material or
  // a negative id.
  int addMaterial(PluginBase *material, int id);

  std::vector<std::pair<int, PluginBase *>> elements;
  std::vector<int> elementStack;
  std::string name;
  int currentElement = -1;

 private:
  bool hasCurrent() const { return currentElement >= 0 && size_t(currentElement) < elements.size(); }
};

// A list of texts (UTF-8), type code 9.
class DefStringListParam : public LmUtils::LumoPluginParameter {
 public:
  // Each wide text is stored converted to UTF-8, in order.
  DefStringListParam(const char *name, const std::vector<std::wstring> &texts);

  const char *getName() override { return name.c_str(); }
  // -1 while an element is entered, else the number of texts.
  int getCount(double time) override { return elementLevel != 0 ? -1 : int(texts.size()); }
  int enterElement(int index) override {
    ++elementLevel;
    return 0;
  }
  void leaveElement(int token) override {
    if (elementLevel > 0) --elementLevel;
  }
  // Text i, or null outside 0..count-1.
  const char *getString(int index, double time) override;
  int getType(int index, double time) override { return LmUtils::kParamTypeString; }

  std::string name;
  std::vector<std::string> texts;
  int elementLevel = 0;
};

// A list of (name, plug-in) pairs, type code 12. Walk: getCount gives the
// number of pairs; enterElement (i) (token 1) enters pair i, where getCount
// is 2, getString (0) its name (type 9) and getPluginValue (1) its plug-in
// (type 10); leaveElement leaves it.
class DefPluginPairListParam : public LmUtils::LumoPluginParameter {
 public:
  explicit DefPluginPairListParam(const char *name) : name(name ? name : "") {}

  const char *getName() override { return name.c_str(); }
  int getCount(double time) override;
  int enterElement(int index) override;
  void leaveElement(int token) override;
  const char *getString(int index, double time) override;
  PluginBase *getPluginValue(int index, double time, int *outputIndex) override;
  int getType(int index, double time) override;

  // Appends a pair; the text is UTF-8, the plug-in is not owned.
  void addPair(const char *text, PluginBase *plugin);

  std::string name;
  std::vector<std::pair<std::string, PluginBase *>> pairs;
  int elementLevel = 0;
  int currentElement = -1;

 private:
  bool hasCurrent() const { return currentElement >= 0 && size_t(currentElement) < pairs.size(); }
};

// Owns parameter holders through shared pointers: each holder handed to it
// lives while the tracker keeps it (until clear or destruction). Handing it
// a holder it already owns changes nothing.
class LumoPluginParamTracker {
 public:
  LumoPluginParamTracker() = default;
  ~LumoPluginParamTracker() { clear(); }
  LumoPluginParamTracker(const LumoPluginParamTracker &) = delete;
  LumoPluginParamTracker &operator=(const LumoPluginParamTracker &) = delete;

  // Releases every holder (a holder without another owner is destroyed) and
  // every kept name.
  void clear() {
    params_.clear();
    names_.clear();
  }
  int size() const { return int(params_.size()); }

  // Takes shared ownership of a holder of any parameter type (the plug-in
  // manager's fifteen kinds among them) and answers it; null stays null.
  template <class Holder>
  Holder *keepParam(const std::shared_ptr<Holder> &holder) {
    if (holder) params_.push_back(holder);
    return holder.get();
  }
  // A copy of a parameter name that lives until clear, for holders that
  // refer to their names without copying them.
  const char *keepName(const std::string &name) {
    names_.push_back(std::make_unique<std::string>(name));
    return names_.back()->c_str();
  }
  int nameCount() const { return int(names_.size()); }

  // Take ownership of `list` and answer it (null stays null).
  DefSerialIntListParam *trackIntList(DefSerialIntListParam *list);
  DefSerialVectorListParam *trackVectorList(DefSerialVectorListParam *list);
  DefGeomMapChannel *trackMapChannels(DefGeomMapChannel *list);

 private:
  bool owns(const LmUtils::LumoPluginParameter *param) const;
  std::vector<std::shared_ptr<LmUtils::LumoPluginParameter>> params_;
  std::vector<std::unique_ptr<std::string>> names_;
};

}  // namespace TavLumoCore
