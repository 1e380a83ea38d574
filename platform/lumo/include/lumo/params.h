// Parameters of the renderer plug-in types.
//
// Three layers meet here:
// - the parameter objects (LumoPluginParameter) that carry one value or a list
//   of values to a plug-in instance, read by element index and scene time,
//   with the interfaces a parameter object may offer besides (settable,
//   interpolating, and the constant-texture interfaces);
// - the parameter description of a plug-in type (LumoParameterListDesc): one
//   row per parameter, added in call order by the type's static initialiser;
// - the parameter list of one instance (LumoParameterList), made from the
//   description: it takes the parameter objects the host hands over, answers
//   them by name and writes their values into the fields the instance bound,
//   once per frame (LumoPluginInterface::frameBegin, the core's base).
//
// Objects cross library boundaries and are called through their tables of
// virtual operations: the order of the virtual operations below is fixed, and
// subclasses append their own after those of their bases.
#pragma once
#include <cstddef>
#include <cstdint>

#include "lumo/types.h"
#include "sdk/plugin.h"
#include "sdk/refbuffer.h"

namespace LmUtils {

class LumoContext;
class LumoPluginHost;
class LumoPluginDesc;
class LumoRenderer;
class LumoParameterList;

// ---------------------------------------------------------------------------
// Value type codes (getType). A list of single values reports the code of its
// element type; that it is a list is told by getCount alone.
enum LumoParameterType {
  kParamTypeInt = 0,
  kParamTypeFloat = 1,
  kParamTypeVector = 4,
  kParamTypeColor = 5,
  kParamTypeAColor = 6,
  kParamTypeMatrix = 7,
  kParamTypeTransform = 8,
  kParamTypeString = 9,
  kParamTypePlugin = 10,
  kParamTypeList = 12,  // a list whose elements are themselves lists
  kParamTypeNone = 10000,
};

// The vector-texture interface id (textures with a vector output).
constexpr InterfaceID EXT_TEXTURE_VECTOR = 0x000000007782F8E6ull;

// List views: a counted buffer record handed out by value. A view over the
// parameter's own array has no counter (releasing it frees nothing) and is
// valid only while the parameter lives and is not changed. The caller
// releases every view it takes.
using RefBufferInt = RefBufferT<int>;
using RefBufferVector = RefBufferT<Vector>;
using RefBufferColor = RefBufferT<Color>;

// ---------------------------------------------------------------------------
// A parameter object: the common interface of every parameter value. The
// base answers "no value" everywhere; holders override what they carry.
//
//   index: the element of a list that is asked for (single values ignore it);
//   time:  the scene time asked about (only animated values look at it).
//
// Lists whose elements are themselves lists are walked with enterElement
// (index of the element) ... leaveElement (the token enterElement returned);
// between the two the index and count operations address the element's own
// items. Calls nest; each parameter keeps its depth itself, so one parameter
// is walked by one caller at a time.
//
// Getters only read: any number of threads may read one parameter at once
// (except while walking a list of lists). Nothing may change a parameter
// while another thread reads it.
class LumoPluginParameter : public PluginBase {
 public:
  // 5. The parameter's name.
  virtual const char *getName() = 0;
  // 6. Number of elements of a list; -1 for a single value.
  virtual int getCount(double time) { return -1; }
  // 7, 8. Step into element `index` of a list of lists and back out.
  virtual int enterElement(int index) { return 0; }
  virtual void leaveElement(int token) {}
  // 9 - 19. Values.
  virtual int getInt(int index, double time) { return 0; }
  virtual float getFloat(int index, double time) { return 0.0f; }
  virtual double getDouble(int index, double time) { return 0.0; }
  virtual int getBool(int index, double time) { return 0; }
  virtual Vector getVector(int index, double time) { return Vector(); }
  virtual Color getColor(int index, double time) { return Color(); }
  virtual AColor getAColor(int index, double time) { return AColor(); }
  virtual Matrix getMatrix(int index, double time) { return Matrix::zero(); }
  virtual Transform getTransform(int index, double time) { return Transform(Matrix::zero(), Vector()); }
  virtual const char *getString(int index, double time) { return nullptr; }
  // The referenced plug-in; writes its output index through `outputIndex`
  // (when not null) only when the parameter carries one.
  virtual PluginBase *getPluginValue(int index, double time, int *outputIndex) { return nullptr; }
  // 20 - 23. Whole lists as views (empty when the parameter cannot hand out
  // its list; read the elements one by one then).
  virtual RefBufferInt getIntList(double time) { return RefBufferInt(); }
  virtual RefBufferFloat getFloatList(double time) { return RefBufferFloat(); }
  virtual RefBufferVector getVectorList(double time) { return RefBufferVector(); }
  virtual RefBufferColor getColorList(double time) { return RefBufferColor(); }
  // 24. LumoParameterType code of the value at `index`.
  virtual int getType(int index, double time) { return kParamTypeNone; }
};

// The settable interface of a parameter (EXT_SETTABLE_PARAM): changes its
// value in place. The base does nothing; holders answer the setters of their
// value kind. Never call a setter while another thread reads the parameter.
class LumoSettableParamInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_SETTABLE_PARAM; }
  const char *getInterfaceName() override { return "EXT_SETTABLE_PARAM"; }

  virtual void setInt(int value, int index, double time) {}
  virtual void setFloat(float value, int index, double time) {}
  virtual void setDouble(double value, int index, double time) {}
  virtual void setBool(int value, int index, double time) {}
  virtual void setColor(const Color *value, int index, double time) {}
  virtual void setAColor(const AColor *value, int index, double time) {}
  virtual void setString(const char *value, int index, double time) {}
  virtual void setPluginValue(PluginBase *value, int index, double time) {}
  virtual void setVector(const Vector *value, int index, double time) {}
  virtual void setMatrix(const Matrix *value, int index, double time) {}
  virtual void setTransform(const Transform *value, int index, double time) {}
  virtual void setIntList(const RefBufferInt *value, double time) {}
  virtual void setFloatList(const RefBufferFloat *value, double time) {}
  virtual void setVectorList(const RefBufferVector *value, double time) {}
  virtual void setColorList(const RefBufferColor *value, double time) {}
};

// The interpolating interface of an animated parameter (EXT_INTERPOLATING):
// its key times, so the renderer can sample motion where the value changes.
class MyInterpolatingInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_INTERPOLATING; }
  const char *getInterfaceName() override { return "EXT_INTERPOLATING"; }
  virtual int getKeyCount() = 0;
  // Time of the index-th key in ascending order; NaN outside 0..count-1.
  virtual double getKeyTime(int index) = 0;
  // 1 when the value jumps from key to key, 0 when it interpolates.
  virtual int isStepped() { return 1; }
};

// ---------------------------------------------------------------------------
// Texture interfaces. Every shading-time texture evaluation goes through
// them; a parameter holder of a constant value offers the one of its kind, so
// a constant can stand wherever a texture is expected. The context is the
// shading context of the ray being shaded, passed on unchanged.
class TextureInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_TEXTURE; }
  const char *getInterfaceName() override { return "EXT_TEXTURE"; }
  // The colour at the shading context.
  virtual AColor getTexColor(LumoContext &rc) = 0;
  // The lowest and the highest colour the texture can answer.
  virtual void getTexColorBounds(AColor *lower, AColor *upper) = 0;
};

class TextureFloatInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_TEXTURE_FLOAT; }
  const char *getInterfaceName() override { return "EXT_TEXTURE_FLOAT"; }
  virtual float getTexFloat(LumoContext &rc) = 0;
  virtual void getTexFloatBounds(float *lower, float *upper) = 0;
};

class TextureIntInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_TEXTURE_INT; }
  const char *getInterfaceName() override { return "EXT_TEXTURE_INT"; }
  virtual int getTexInt(LumoContext &rc) = 0;
};

class TextureVectorInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_TEXTURE_VECTOR; }
  const char *getInterfaceName() override { return "EXT_TEXTURE_VECTOR"; }
  virtual Vector getTexVector(LumoContext &rc) = 0;
  virtual void getTexVectorBounds(Vector *lower, Vector *upper) = 0;
};

// ---------------------------------------------------------------------------
// Rows of a parameter description.

// What a row describes; it decides the default holder of the row and the
// fields the row can be bound to.
enum LumoParamKind {
  kParamKindInt = 0,
  kParamKindFloat,
  kParamKindBool,
  kParamKindVector,
  kParamKindColor,
  kParamKindAColor,
  kParamKindMatrix,
  kParamKindTransform,
  kParamKindString,
  kParamKindPlugin,         // a plug-in offering the row's interface id (0: any)
  kParamKindTexture,        // colour texture (EXT_TEXTURE)
  kParamKindTextureFloat,   // EXT_TEXTURE_FLOAT
  kParamKindTextureInt,     // EXT_TEXTURE_INT
  kParamKindTextureVector,  // EXT_TEXTURE_VECTOR
  kParamKindList,           // a list whose elements are lists (type code 12)
  kParamKindOutputTexture,  // outputs: bound to an interface of the instance
  kParamKindOutputTextureFloat,
  kParamKindOutputTextureInt,
  kParamKindOutputTextureVector,
};

// Counts of a row: one value, or a list.
constexpr int kParamSingle = -1;
constexpr int kParamList = 0;

// What a row says about itself (texts owned by the description).
struct LumoParamRowInfo {
  const char *name = nullptr;
  int kind = kParamKindInt;     // LumoParamKind
  int type = kParamTypeNone;    // LumoParameterType code of the row's values
  int count = kParamSingle;     // as registered: -1 one value, 0 a list
  InterfaceID interfaceID = 0;  // plug-in rows: the interface asked of the plug-in
  const char *description = nullptr;
  const char *uiGuides = nullptr;
  int hasDefault = 0;  // 1 when the row has a default value
  int isOutput = 0;    // 1 for output rows
};

// The parameter description of a plug-in type: a static object of its
// library, filled by its static initialiser before the type descriptor is
// used and unchanged afterwards (so any thread may read it).
//
// Each add operation appends one row and answers its index, or -1 when the
// row is refused (a null or empty name, a name that is already a row, an
// unknown type code); a refused row is reported on the debug output. Names,
// descriptions and UI guide texts are copied byte for byte. count is -1 for
// a single value and 0 for a list (any other count is kept as given).
class LumoParameterListDesc {
 public:
  LumoParameterListDesc();
  LumoParameterListDesc(const LumoParameterListDesc &) = delete;
  LumoParameterListDesc &operator=(const LumoParameterListDesc &) = delete;
  ~LumoParameterListDesc();

  int addParamInt(const char *name, int defaultValue, int count = kParamSingle, const char *description = nullptr,
                  const char *uiGuides = nullptr);
  int addParamFloat(const char *name, float defaultValue, int count = kParamSingle, const char *description = nullptr,
                    const char *uiGuides = nullptr);
  // A flag: read as 0 or 1 (getBool) into an int field.
  int addParamBool(const char *name, int defaultValue, int count = kParamSingle, const char *description = nullptr,
                   const char *uiGuides = nullptr);
  int addParamVector(const char *name, const Vector &defaultValue, int count = kParamSingle,
                     const char *description = nullptr, const char *uiGuides = nullptr);
  int addParamColor(const char *name, const Color &defaultValue, int count = kParamSingle,
                    const char *description = nullptr, const char *uiGuides = nullptr);
  int addParamAColor(const char *name, const AColor &defaultValue, int count = kParamSingle,
                     const char *description = nullptr, const char *uiGuides = nullptr);
  int addParamMatrix(const char *name, const Matrix &defaultValue, int count = kParamSingle,
                     const char *description = nullptr, const char *uiGuides = nullptr);
  int addParamTransform(const char *name, const Transform &defaultValue, int count = kParamSingle,
                        const char *description = nullptr, const char *uiGuides = nullptr);
  // A null default is the empty text.
  int addParamString(const char *name, const char *defaultValue, int count = kParamSingle,
                     const char *description = nullptr, const char *uiGuides = nullptr);
  // A plug-in reference; `interfaceID` names what the plug-in is expected to
  // offer (0: anything). No default: an unset row is null.
  int addParamPlugin(const char *name, InterfaceID interfaceID, int count = kParamSingle,
                     const char *description = nullptr, const char *uiGuides = nullptr);
  // Textures. Without a default an unset row leaves its field null; with one,
  // the field gets a constant texture of the default.
  int addParamTexture(const char *name, int count = kParamSingle, const char *description = nullptr,
                      const char *uiGuides = nullptr);
  int addParamTexture(const char *name, const AColor &defaultValue, int count = kParamSingle,
                      const char *description = nullptr, const char *uiGuides = nullptr);
  int addParamTextureFloat(const char *name, int count = kParamSingle, const char *description = nullptr,
                           const char *uiGuides = nullptr);
  int addParamTextureFloat(const char *name, float defaultValue, int count, const char *description = nullptr,
                           const char *uiGuides = nullptr);
  int addParamTextureInt(const char *name, int count = kParamSingle, const char *description = nullptr,
                         const char *uiGuides = nullptr);
  int addParamTextureInt(const char *name, int defaultValue, int count, const char *description = nullptr,
                         const char *uiGuides = nullptr);
  int addParamTextureVector(const char *name, int count = kParamSingle, const char *description = nullptr,
                            const char *uiGuides = nullptr);
  // A row by type code (LumoParameterType: 0, 1, 4 to 10, 12), without a
  // default. Code 10 is a plug-in of any interface, 12 a list of lists.
  int addParam(const char *name, int type, int count = kParamSingle, const char *description = nullptr,
               const char *uiGuides = nullptr);
  // Outputs: values the instance offers to others, bound with
  // LumoParameterList::setOutputParamCache.
  int addOutputParamTexture(const char *name, const char *description = nullptr, const char *uiGuides = nullptr);
  int addOutputParamTextureFloat(const char *name, const char *description = nullptr, const char *uiGuides = nullptr);
  int addOutputParamTextureInt(const char *name, const char *description = nullptr, const char *uiGuides = nullptr);
  int addOutputParamTextureVector(const char *name, const char *description = nullptr, const char *uiGuides = nullptr);

  // A new list for one instance; null when memory runs out.
  LumoParameterList *newParameterList();
  // Deletes a list made by newParameterList of this description (null, and
  // a list of another description, are ignored).
  void deleteParameterList(LumoParameterList *list);
  // Registers the description of the type `desc` with the host: the
  // description remembers its type (for messages). Nothing for a null host.
  void registerParameters(LumoPluginHost *host, LumoPluginDesc *desc);

  // The number of rows, and what row `index` says (0 for a bad index).
  int getNumRows() const;
  int getRowInfo(int index, LumoParamRowInfo &info) const;
  // The row of a name, or -1.
  int findRow(const char *name) const;
  // The default value of a row as a parameter object owned by the
  // description, or null when the row has no default.
  LumoPluginParameter *getDefaultParam(int index) const;
  // The type the description was registered for, or null.
  LumoPluginDesc *getOwner() const;

 private:
  friend class LumoParameterList;
  struct Rows;
  Rows *rows_;
};

// The core's list of plug-ins: a field that a plug-in-list parameter is bound
// to. cacheParams refills it at every frame; entries may be null.
class LumoPluginList {
 public:
  LumoPluginList();
  LumoPluginList(const LumoPluginList &) = delete;
  LumoPluginList &operator=(const LumoPluginList &) = delete;
  ~LumoPluginList();

  int count() const { return count_; }
  // Entry i, or null outside 0..count-1.
  PluginBase *getPlugin(int i) const { return i >= 0 && i < count_ ? items_[i] : nullptr; }
  PluginBase *operator[](int i) const { return getPlugin(i); }

  void clear();
  // Appends an entry (null allowed); false when memory runs out.
  bool add(PluginBase *plugin);

 private:
  int count_ = 0;
  int capacity_ = 0;
  PluginBase **items_ = nullptr;
};

// The parameter list of one instance.
//
// Binding: setParamCache ties a field of the instance to a row; at every
// cacheParams (the core's frameBegin) the field takes the value of the row's
// parameter at the frame's time, or the row's default while no parameter is
// set. Pointer fields (strings, plug-ins, textures) of an unset row without a
// default become null; value fields of such a row keep what they hold. The
// overload follows the field:
//   int          int, bool (0 or 1) and float (truncated) rows
//   float        float, int and bool rows
//   Color, AColor, Vector, Matrix, Transform   rows of that value kind
//   const char*  string rows (the text stays owned by the parameter)
//   PluginBase*  plug-in and texture rows: the plug-in, element 0
//   TextureInterface*, TextureFloatInterface*, TextureIntInterface*,
//   TextureVectorInterface*   texture and plug-in rows: the interface of that
//                kind that the referenced plug-in offers, or null
//   LumoPluginList   plug-in rows: every element of the list (a single
//                value gives a list of one)
// A binding answers 1, or 0 when the name is no row or the field does not
// suit the row (reported on the debug output). A field may be bound once per
// call; every binding is refreshed in call order.
//
// A referenced plug-in with an output index k > 0 stands for its k-th output
// parameter (in registration order, from 1): a texture field takes that
// output's interface when it is of the field's kind.
class LumoParameterList {
 public:
  // Takes a parameter object (not owned) for the row of its name; 1 when the
  // description has such an input row, 0 otherwise (a parameter set before
  // for the row is replaced).
  int setParameter(LumoPluginParameter *param);
  // The parameter set for a name, or null (also for a row that is not set).
  LumoPluginParameter *getParam(const char *name);
  // Writes the values at `time` into every bound field.
  void cacheParams(double time);

  int setParamCache(const char *name, int *field);
  int setParamCache(const char *name, float *field);
  int setParamCache(const char *name, Color *field);
  int setParamCache(const char *name, AColor *field);
  int setParamCache(const char *name, Vector *field);
  int setParamCache(const char *name, Matrix *field);
  int setParamCache(const char *name, Transform *field);
  int setParamCache(const char *name, const char **field);
  int setParamCache(const char *name, PluginBase **field);
  int setParamCache(const char *name, TextureInterface **field);
  int setParamCache(const char *name, TextureFloatInterface **field);
  int setParamCache(const char *name, TextureIntInterface **field);
  int setParamCache(const char *name, TextureVectorInterface **field);
  int setParamCache(const char *name, LumoPluginList *field);
  // Binds a whole record whose fields follow the input rows one to one in
  // registration order, each at its natural alignment: 4 bytes for int, bool
  // and float rows, 12 for colours and vectors, 16 for AColor, 36 for
  // matrices, 48 for transforms, a pointer for strings, plug-ins and
  // textures. `recordSize` is sizeof the record. 1 when the layout matches,
  // 0 (nothing bound) when it does not or a row is a list.
  int _setParamCacheStruct(void *record, size_t recordSize);
  // Ties an output row to the interface of the instance that answers it.
  // 1 when the name is an output row, else 0.
  int setOutputParamCache(const char *name, PluginInterface *iface);
  // The interface bound to an output row, by name or by output number (from
  // 1, in registration order); null when none.
  PluginInterface *getOutputParam(const char *name);
  PluginInterface *getOutputParam(int outputNumber);

  const LumoParameterListDesc *getDesc() const { return desc_; }

 private:
  friend class LumoParameterListDesc;
  explicit LumoParameterList(LumoParameterListDesc *desc) : desc_(desc) {}
  LumoParameterList(const LumoParameterList &) = delete;
  LumoParameterList &operator=(const LumoParameterList &) = delete;
  ~LumoParameterList();

  struct Values;
  int bind(const char *name, int fieldKind, void *field);
  LumoParameterListDesc *desc_;
  Values *values_ = nullptr;
};

}  // namespace LmUtils
