// The default parameter holders: the parameter objects the host hands to a
// renderer plug-in instance, one per value it sets (an integer "type", a
// float "film_width", a colour "white_balance", a plug-in "mesh", a list of
// plug-ins "brdfs" ...). The host keeps each holder alive for the life of the
// scene; the core and the plug-ins only borrow it.
//
// The integer, float, colour and AColor holders also stand in for textures:
// asked for their texture interface they answer a texture that gives the
// constant value everywhere, and getPluginValue answers the holder itself,
// so a texture-typed parameter can be given a plain value.
//
// The order of the virtual operations is that of the interfaces in
// lumo/params.h; holders add none of their own.
#pragma once
#include <climits>
#include <new>

#include "lumo/params.h"

namespace LmUtils {

// ---------------------------------------------------------------------------
// A growable table: count in use, growth step, capacity and the owned array.
// Appending past the capacity grows it to the next multiple of the step
// above the new count, and at least to twice the old capacity (100, 200,
// 400, ... for step 100), so filling a table of n elements copies fewer
// than 2n of them (a mesh of millions of faces is appended one by one).
template <class T>
struct ParamTable {
  int count = 0;
  int step = 100;
  int capacity = 0;
  T *data = nullptr;

  ParamTable() = default;
  ParamTable(const ParamTable &) = delete;
  ParamTable &operator=(const ParamTable &) = delete;
  ~ParamTable() { delete[] data; }

  // The capacity that holds n elements under the growth rule.
  static int grownCapacity(int n, int step) { return n - (n % step) + step; }
  // The capacity a table of `capacity` grows to for n elements: the rule's,
  // or twice the old one when that is more (never past the largest int).
  static int grownCapacity(int n, int step, int capacity) {
    const long long doubled = 2LL * capacity;
    const int rule = n > INT_MAX - step ? INT_MAX : grownCapacity(n, step);
    return doubled > rule ? int(doubled > INT_MAX ? INT_MAX : doubled) : rule;
  }

  // Makes the table hold n elements: when the capacity is below n it becomes
  // n (exact) or the growth-rule capacity, the elements in use are copied
  // and the old array freed. New elements are zero. Negative n counts as 0.
  void setCount(int n, bool exact) {
    if (n < 0) n = 0;
    if (n > capacity) reserve(exact ? n : grownCapacity(n, step, capacity));
    for (int i = count; i < n; ++i) data[i] = T();
    count = n;
  }
  void append(const T &value) {
    if (count + 1 > capacity) reserve(grownCapacity(count + 1, step, capacity));
    data[count++] = value;
  }
  void clear() {
    delete[] data;
    data = nullptr;
    count = capacity = 0;
  }
  bool inRange(int i) const { return i >= 0 && i < count; }

 private:
  void reserve(int newCapacity) {
    T *grown = new T[size_t(newCapacity)]();
    for (int i = 0; i < count; ++i) grown[i] = data[i];
    delete[] data;
    data = grown;
    capacity = newCapacity;
  }
};

// ---------------------------------------------------------------------------
// Bases

// A holder with a name. The name is borrowed: the text must outlive the
// holder (every name the system passes is a static text).
class DefParamBase : public LumoPluginParameter {
 public:
  explicit DefParamBase(const char *name) : name(name) {}
  const char *getName() override { return name; }

  const char *name;
};

// A list holder: enterElement raises the element level and leaveElement
// lowers it; while the level is not 0 the list reads as a single value.
class DefListParamBase : public DefParamBase {
 public:
  explicit DefListParamBase(const char *name) : DefParamBase(name) {}
  // Level + 1; the token is 0.
  int enterElement(int index) override {
    ++elementLevel;
    return 0;
  }
  // Level - 1 (never below 0); the token is not looked at.
  void leaveElement(int token) override {
    if (elementLevel > 0) --elementLevel;
  }

  int elementLevel = 0;
};

// A list of single values of type T with its own copy of its name.
template <class T>
class DefListParamBaseTyped : public DefListParamBase {
 public:
  explicit DefListParamBaseTyped(const char *name) : DefListParamBase(nullptr) { setName(name); }
  DefListParamBaseTyped(const DefListParamBaseTyped &) = delete;
  DefListParamBaseTyped &operator=(const DefListParamBaseTyped &) = delete;
  ~DefListParamBaseTyped() override { delete[] nameCopy_; }

  // -1 while the element level is not 0, else the number of elements.
  int getCount(double time) override { return elementLevel != 0 ? -1 : elements.count; }

  // Replaces the name (a null name is the empty text).
  void setName(const char *text) {
    if (!text) text = "";
    size_t n = 0;
    while (text[n]) ++n;
    char *copy = new char[n + 1];
    for (size_t i = 0; i <= n; ++i) copy[i] = text[i];
    delete[] nameCopy_;
    nameCopy_ = copy;
    name = nameCopy_;
  }

  // The element table.
  void setCount(int n, bool exact) { elements.setCount(n, exact); }
  int count() const { return elements.count; }
  void addElement(const T &value) { elements.append(value); }
  T *getElements() { return elements.data; }
  const T *getElements() const { return elements.data; }
  // Element i; a default value outside 0..count-1.
  T element(int i) const { return elements.inRange(i) ? elements.data[i] : T(); }

  ParamTable<T> elements;

 protected:
  // A view of the whole table; the holder keeps the data.
  RefBufferT<T> borrowedView() const { return RefBufferT<T>(elements.data, elements.count); }

 private:
  char *nameCopy_ = nullptr;
};

// A list of integers (type code 0).
class DefIntListParam : public DefListParamBaseTyped<int> {
 public:
  explicit DefIntListParam(const char *name) : DefListParamBaseTyped<int>(name) {}
  int getInt(int index, double time) override { return element(index); }
  RefBufferInt getIntList(double time) override { return borrowedView(); }
  int getType(int index, double time) override { return kParamTypeInt; }
};

// A list of vectors (type code 4).
class DefVectorListParam : public DefListParamBaseTyped<Vector> {
 public:
  explicit DefVectorListParam(const char *name) : DefListParamBaseTyped<Vector>(name) {}
  Vector getVector(int index, double time) override { return element(index); }
  RefBufferVector getVectorList(double time) override { return borrowedView(); }
  int getType(int index, double time) override { return kParamTypeVector; }
};

// ---------------------------------------------------------------------------
// Single values

class DefIntParam : public DefParamBase, public LumoSettableParamInterface, public TextureIntInterface {
 public:
  DefIntParam(const char *name, int value) : DefParamBase(name), value(value) {}

  PluginInterface *getInterface(InterfaceID id) override;
  PluginBase *getPlugin() override { return this; }

  int getInt(int index, double time) override { return value; }
  float getFloat(int index, double time) override { return float(value); }
  int getBool(int index, double time) override { return value != 0; }
  PluginBase *getPluginValue(int index, double time, int *outputIndex) override { return this; }
  int getType(int index, double time) override { return kParamTypeInt; }

  void setInt(int v, int index, double time) override { value = v; }
  void setBool(int v, int index, double time) override { value = v; }

  int getTexInt(LumoContext &rc) override { return value; }

  int value;
};

class DefFloatParam : public DefParamBase, public LumoSettableParamInterface, public TextureFloatInterface {
 public:
  DefFloatParam(const char *name, float value) : DefParamBase(name), value(value) {}

  PluginInterface *getInterface(InterfaceID id) override;
  PluginBase *getPlugin() override { return this; }

  // Truncated toward zero; NaN gives 0 and values past the int range the
  // nearest int.
  int getInt(int index, double time) override;
  float getFloat(int index, double time) override { return value; }
  // 1 unless |value| is below 1e-12 (single precision); NaN gives 1.
  int getBool(int index, double time) override;
  PluginBase *getPluginValue(int index, double time, int *outputIndex) override { return this; }
  int getType(int index, double time) override { return kParamTypeFloat; }

  void setFloat(float v, int index, double time) override { value = v; }

  float getTexFloat(LumoContext &rc) override { return value; }
  void getTexFloatBounds(float *lower, float *upper) override;

  float value;
};

class DefColorParam : public DefParamBase, public LumoSettableParamInterface, public TextureInterface {
 public:
  DefColorParam(const char *name, const Color &value) : DefParamBase(name), value(value) {}

  PluginInterface *getInterface(InterfaceID id) override;
  PluginBase *getPlugin() override { return this; }

  Color getColor(int index, double time) override { return value; }
  AColor getAColor(int index, double time) override { return AColor(value, 1.0f); }
  PluginBase *getPluginValue(int index, double time, int *outputIndex) override { return this; }
  int getType(int index, double time) override { return kParamTypeColor; }

  void setColor(const Color *v, int index, double time) override {
    if (v) value = *v;
  }

  AColor getTexColor(LumoContext &rc) override { return AColor(value, 1.0f); }
  void getTexColorBounds(AColor *lower, AColor *upper) override;

  Color value;
};

class DefAColorParam : public DefParamBase, public LumoSettableParamInterface, public TextureInterface {
 public:
  DefAColorParam(const char *name, const AColor &value) : DefParamBase(name), value(value) {}

  PluginInterface *getInterface(InterfaceID id) override;
  PluginBase *getPlugin() override { return this; }

  Color getColor(int index, double time) override { return value.color; }
  AColor getAColor(int index, double time) override { return value; }
  PluginBase *getPluginValue(int index, double time, int *outputIndex) override { return this; }
  int getType(int index, double time) override { return kParamTypeAColor; }

  void setAColor(const AColor *v, int index, double time) override {
    if (v) value = *v;
  }

  AColor getTexColor(LumoContext &rc) override { return value; }
  void getTexColorBounds(AColor *lower, AColor *upper) override;

  AColor value;
};

class DefVectorParam : public DefParamBase {
 public:
  DefVectorParam(const char *name, const Vector &value) : DefParamBase(name), value(value) {}
  Vector getVector(int index, double time) override { return value; }
  int getType(int index, double time) override { return kParamTypeVector; }

  Vector value;
};

class DefMatrixParam : public DefParamBase {
 public:
  DefMatrixParam(const char *name, const Matrix &value) : DefParamBase(name), value(value) {}
  Matrix getMatrix(int index, double time) override { return value; }
  int getType(int index, double time) override { return kParamTypeMatrix; }

  Matrix value;
};

class DefTransformParam : public DefParamBase {
 public:
  DefTransformParam(const char *name, const Transform &value) : DefParamBase(name), value(value) {}
  Transform getTransform(int index, double time) override { return value; }
  int getType(int index, double time) override { return kParamTypeTransform; }

  Transform value;
};

// A text: the holder keeps its own copy (null only when the copy could not
// be allocated). A null text is stored as the empty text.
class DefStringParam : public DefParamBase, public LumoSettableParamInterface {
 public:
  DefStringParam(const char *name, const char *text);
  DefStringParam(const DefStringParam &) = delete;
  DefStringParam &operator=(const DefStringParam &) = delete;
  ~DefStringParam() override;

  PluginInterface *getInterface(InterfaceID id) override;
  PluginBase *getPlugin() override { return this; }

  const char *getString(int index, double time) override { return value; }
  int getType(int index, double time) override { return kParamTypeString; }

  // Frees the previous copy, then stores a copy of the text.
  void setString(const char *text, int index, double time) override;

  char *value = nullptr;
};

// A plug-in reference (not owned, may be null) with its output index.
class DefPluginParam : public DefParamBase, public LumoSettableParamInterface {
 public:
  DefPluginParam(const char *name, PluginBase *plugin, int outputIndex = 0)
      : DefParamBase(name), outputIndex(outputIndex), plugin(plugin) {}

  PluginInterface *getInterface(InterfaceID id) override;
  PluginBase *getPlugin() override { return this; }

  PluginBase *getPluginValue(int index, double time, int *out) override {
    if (out) *out = outputIndex;
    return plugin;
  }
  int getType(int index, double time) override { return kParamTypePlugin; }

  // Replaces the plug-in; the output index stays.
  void setPluginValue(PluginBase *value, int index, double time) override { plugin = value; }

  int outputIndex;
  PluginBase *plugin;
};

// A list of (plug-in, output index) pairs; the plug-ins are not owned.
class DefPluginListParam : public DefListParamBase, public LumoSettableParamInterface {
 public:
  explicit DefPluginListParam(const char *name) : DefListParamBase(name) {}

  PluginInterface *getInterface(InterfaceID id) override;
  PluginBase *getPlugin() override { return this; }

  int getCount(double time) override { return elementLevel != 0 ? -1 : plugins.count; }
  // Element i (output index through `out`); null outside 0..count-1.
  PluginBase *getPluginValue(int index, double time, int *out) override;
  int getType(int index, double time) override { return kParamTypePlugin; }

  // Replaces plug-in i when 0 <= index < count.
  void setPluginValue(PluginBase *value, int index, double time) override;

  // Appends (plug-in, output index).
  void addPlugin(PluginBase *plugin, int outputIndex = 0);

  ParamTable<PluginBase *> plugins;
  ParamTable<int> outputIndices;
};

}  // namespace LmUtils
