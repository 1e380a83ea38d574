/*
 * Describes the parameters of a plug-in type as rows and moves their values into plain fields of
 * the plug-in. A LumoParameterListDesc collects the rows with their defaults; the parameter lists
 * it creates look up names and kinds in it and hold only their own values, outputs and bindings.
 * Binding a field just records its address: cacheParams later writes the set value or the row's
 * default there, so it has to run after the values are set and again for each new time. Textures
 * are resolved on the way to the interface the field needs, which may be a numbered output of
 * another plug-in.
 */
#include "lumo/params.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "lumo/lumoplugin.h"
#include "sdk/defparams.h"
#include "sdk/sysinfo.h"

namespace LmUtils {

namespace {

// What a bound field is.
enum FieldKind {
  // The order matters: fieldKindName uses these values as indices into its table and takes
  // kFieldPluginList as the last one.
  kFieldInt,
  kFieldFloat,
  kFieldColor,
  kFieldAColor,
  kFieldVector,
  kFieldMatrix,
  kFieldTransform,
  kFieldString,
  kFieldPlugin,
  kFieldTexture,
  kFieldTextureFloat,
  kFieldTextureInt,
  kFieldTextureVector,
  kFieldPluginList,
};

bool isTextureKind(int kind) {
  return kind == kParamKindTexture || kind == kParamKindTextureFloat || kind == kParamKindTextureInt ||
         kind == kParamKindTextureVector;
}

// A range test, so the output kinds must stay numbered in one run from the texture to the vector
// output.
bool isOutputKind(int kind) { return kind >= kParamKindOutputTexture && kind <= kParamKindOutputTextureVector; }

// Whether a field of `field` kind can take the values of a row of `row` kind.
bool fieldSuitsRow(int field, int row) {
  // Number fields take int, float and bool rows alike, because cacheParams reads the value with
  // the getter of the field's type. Likewise a Color field may be bound to an AColor row and the
  // other way round.
  switch (field) {
    case kFieldInt:
    case kFieldFloat:
      return row == kParamKindInt || row == kParamKindFloat || row == kParamKindBool;
    case kFieldColor:
    case kFieldAColor:
      return row == kParamKindColor || row == kParamKindAColor;
    case kFieldVector:
      return row == kParamKindVector;
    case kFieldMatrix:
      return row == kParamKindMatrix;
    case kFieldTransform:
      return row == kParamKindTransform;
    case kFieldString:
      return row == kParamKindString;
    // A texture field may also be bound to a plain plug-in row; whether the plug-in offers the
    // interface is only found out in cacheParams, which then stores null if it does not.
    case kFieldPlugin:
    case kFieldTexture:
    case kFieldTextureFloat:
    case kFieldTextureInt:
    case kFieldTextureVector:
    case kFieldPluginList:
      return row == kParamKindPlugin || isTextureKind(row);
  }
  return false;
}

const char *fieldKindName(int field) {
  static const char *const names[] = {"int",           "float",       "Color",          "AColor",     "Vector",
                                      "Matrix",        "Transform",   "string",         "plugin",     "texture",
                                      "float texture", "int texture", "vector texture", "plugin list"};
  return field >= 0 && field <= kFieldPluginList ? names[field] : "?";
}

// Several kinds share one type: a bool is stored as an int, and textures and outputs count as
// plug-ins. The kind therefore cannot be recovered from the type, and a row keeps both.
int typeOfKind(int kind) {
  switch (kind) {
    case kParamKindInt:
    case kParamKindBool:
      return kParamTypeInt;
    case kParamKindFloat:
      return kParamTypeFloat;
    case kParamKindVector:
      return kParamTypeVector;
    case kParamKindColor:
      return kParamTypeColor;
    case kParamKindAColor:
      return kParamTypeAColor;
    case kParamKindMatrix:
      return kParamTypeMatrix;
    case kParamKindTransform:
      return kParamTypeTransform;
    case kParamKindString:
      return kParamTypeString;
    case kParamKindList:
      return kParamTypeList;
    default:
      return kParamTypePlugin;  // plug-ins, textures and outputs
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Rows

namespace {

struct Row {
  std::string name;
  std::string description;
  std::string uiGuides;
  // These flags tell a missing text from an empty one, so that getRowInfo can answer null for the
  // first.
  bool hasDescription = false;
  bool hasUiGuides = false;
  int kind = kParamKindInt;
  int type = kParamTypeNone;
  int count = kParamSingle;
  InterfaceID interfaceID = 0;
  int outputNumber = 0;  // output rows: 1, 2, ... in registration order
  // The default value, named by the row (its name text lives in `name`).
  std::unique_ptr<LumoPluginParameter> defaultValue;
};

}  // namespace

// The rows of one description in the order they were added. Each is allocated on its own, so its
// address and its name text stay put while the vector grows; the defaults and the callers of
// getRowInfo hold pointers to that text. Rows are only appended, which keeps the indices in byName
// and in the lists' bindings valid.
struct LumoParameterListDesc::Rows {
  std::vector<std::unique_ptr<Row>> rows;
  std::unordered_map<std::string, int> byName;
  int numOutputs = 0;
  LumoPluginDesc *owner = nullptr;

  // Appends a row without its default; null when the name is refused.
  Row *add(const char *name, int kind, int count, const char *description, const char *uiGuides) {
    if (!name || !*name) {
      debugPrintf("[LumoParameterListDesc::addParam] - a parameter without a name is not added\n");
      return nullptr;
    }
    // The first description of a name wins. The caller gets null here and passes -1 on through
    // indexOf.
    if (byName.count(name)) {
      debugPrintf("[LumoParameterListDesc::addParam] - parameter \"%s\" is already described; not added again\n", name);
      return nullptr;
    }
    auto row = std::make_unique<Row>();
    row->name = name;
    row->kind = kind;
    row->type = typeOfKind(kind);
    row->count = count;
    if (description) {
      row->description = description;
      row->hasDescription = true;
    }
    if (uiGuides) {
      row->uiGuides = uiGuides;
      row->hasUiGuides = true;
    }
    // Outputs are single whatever count was passed, and are numbered apart from the rows. With the
    // rows size, outA, depth, outB the outputs have the numbers 1 and 2 but the row indices 1 and
    // 3.
    if (isOutputKind(kind)) {
      row->count = kParamSingle;
      row->outputNumber = ++numOutputs;
    }
    // The size before the push is the index the new row is about to get.
    byName.emplace(row->name, int(rows.size()));
    rows.push_back(std::move(row));
    return rows.back().get();
  }
  // Answers the index of the row just added, not of any row: it takes the last one without
  // searching. Call it only directly after add; null gives -1, the answer for a refused parameter.
  int indexOf(const Row *row) const { return row ? int(rows.size()) - 1 : -1; }
};

LumoParameterListDesc::LumoParameterListDesc() : rows_(new Rows) {}

LumoParameterListDesc::~LumoParameterListDesc() { delete rows_; }

// The pattern of the typed calls below: add the row, attach a default if the row was taken, and
// answer its index or -1.
int LumoParameterListDesc::addParamInt(const char *name, int value, int count, const char *desc, const char *ui) {
  Row *row = rows_->add(name, kParamKindInt, count, desc, ui);
  // The default gets the row's own name text, so the caller's name need not outlive the call.
  if (row) row->defaultValue = std::make_unique<DefIntParam>(row->name.c_str(), value);
  return rows_->indexOf(row);
}

int LumoParameterListDesc::addParamFloat(const char *name, float value, int count, const char *desc, const char *ui) {
  Row *row = rows_->add(name, kParamKindFloat, count, desc, ui);
  if (row) row->defaultValue = std::make_unique<DefFloatParam>(row->name.c_str(), value);
  return rows_->indexOf(row);
}

int LumoParameterListDesc::addParamBool(const char *name, int value, int count, const char *desc, const char *ui) {
  Row *row = rows_->add(name, kParamKindBool, count, desc, ui);
  // Any non-zero value is stored as 1. The default is an int parameter, since there is no separate
  // bool type; the row's kind still says bool, and cacheParams goes by that.
  if (row) row->defaultValue = std::make_unique<DefIntParam>(row->name.c_str(), value != 0);
  return rows_->indexOf(row);
}

int LumoParameterListDesc::addParamVector(const char *name, const Vector &value, int count, const char *desc,
                                          const char *ui) {
  Row *row = rows_->add(name, kParamKindVector, count, desc, ui);
  if (row) row->defaultValue = std::make_unique<DefVectorParam>(row->name.c_str(), value);
  return rows_->indexOf(row);
}

int LumoParameterListDesc::addParamColor(const char *name, const Color &value, int count, const char *desc,
                                         const char *ui) {
  Row *row = rows_->add(name, kParamKindColor, count, desc, ui);
  if (row) row->defaultValue = std::make_unique<DefColorParam>(row->name.c_str(), value);
  return rows_->indexOf(row);
}

int LumoParameterListDesc::addParamAColor(const char *name, const AColor &value, int count, const char *desc,
                                          const char *ui) {
  Row *row = rows_->add(name, kParamKindAColor, count, desc, ui);
  if (row) row->defaultValue = std::make_unique<DefAColorParam>(row->name.c_str(), value);
  return rows_->indexOf(row);
}

int LumoParameterListDesc::addParamMatrix(const char *name, const Matrix &value, int count, const char *desc,
                                          const char *ui) {
  Row *row = rows_->add(name, kParamKindMatrix, count, desc, ui);
  if (row) row->defaultValue = std::make_unique<DefMatrixParam>(row->name.c_str(), value);
  return rows_->indexOf(row);
}

int LumoParameterListDesc::addParamTransform(const char *name, const Transform &value, int count, const char *desc,
                                             const char *ui) {
  Row *row = rows_->add(name, kParamKindTransform, count, desc, ui);
  if (row) row->defaultValue = std::make_unique<DefTransformParam>(row->name.c_str(), value);
  return rows_->indexOf(row);
}

int LumoParameterListDesc::addParamString(const char *name, const char *value, int count, const char *desc,
                                          const char *ui) {
  Row *row = rows_->add(name, kParamKindString, count, desc, ui);
  // A null default is stored as an empty text, so the row has a default all the same.
  if (row) row->defaultValue = std::make_unique<DefStringParam>(row->name.c_str(), value ? value : "");
  return rows_->indexOf(row);
}

// The row gets no default, so a bound plug-in field becomes null in cacheParams as long as no
// parameter is set.
int LumoParameterListDesc::addParamPlugin(const char *name, InterfaceID interfaceID, int count, const char *desc,
                                          const char *ui) {
  Row *row = rows_->add(name, kParamKindPlugin, count, desc, ui);
  if (row) row->interfaceID = interfaceID;
  return rows_->indexOf(row);
}

int LumoParameterListDesc::addParamTexture(const char *name, int count, const char *desc, const char *ui) {
  Row *row = rows_->add(name, kParamKindTexture, count, desc, ui);
  if (row) row->interfaceID = EXT_TEXTURE;
  return rows_->indexOf(row);
}

// Adds the same kind of row as the overload above, but with a colour as its default. getRowInfo
// reports it through hasDefault and getDefaultParam hands it out; a Color field still cannot be
// bound to the row, because its kind is texture.
int LumoParameterListDesc::addParamTexture(const char *name, const AColor &value, int count, const char *desc,
                                           const char *ui) {
  Row *row = rows_->add(name, kParamKindTexture, count, desc, ui);
  if (row) {
    row->interfaceID = EXT_TEXTURE;
    row->defaultValue = std::make_unique<DefAColorParam>(row->name.c_str(), value);
  }
  return rows_->indexOf(row);
}

int LumoParameterListDesc::addParamTextureFloat(const char *name, int count, const char *desc, const char *ui) {
  Row *row = rows_->add(name, kParamKindTextureFloat, count, desc, ui);
  if (row) row->interfaceID = EXT_TEXTURE_FLOAT;
  return rows_->indexOf(row);
}

// The default is a number although the row's kind is a float texture, so it is reached through
// getDefaultParam and not through a float field, which bind would refuse.
int LumoParameterListDesc::addParamTextureFloat(const char *name, float value, int count, const char *desc,
                                                const char *ui) {
  Row *row = rows_->add(name, kParamKindTextureFloat, count, desc, ui);
  if (row) {
    row->interfaceID = EXT_TEXTURE_FLOAT;
    row->defaultValue = std::make_unique<DefFloatParam>(row->name.c_str(), value);
  }
  return rows_->indexOf(row);
}

int LumoParameterListDesc::addParamTextureInt(const char *name, int count, const char *desc, const char *ui) {
  Row *row = rows_->add(name, kParamKindTextureInt, count, desc, ui);
  if (row) row->interfaceID = EXT_TEXTURE_INT;
  return rows_->indexOf(row);
}

// As with the float texture, the number is kept as the default of a row whose fields take
// plug-ins.
int LumoParameterListDesc::addParamTextureInt(const char *name, int value, int count, const char *desc,
                                              const char *ui) {
  Row *row = rows_->add(name, kParamKindTextureInt, count, desc, ui);
  if (row) {
    row->interfaceID = EXT_TEXTURE_INT;
    row->defaultValue = std::make_unique<DefIntParam>(row->name.c_str(), value);
  }
  return rows_->indexOf(row);
}

int LumoParameterListDesc::addParamTextureVector(const char *name, int count, const char *desc, const char *ui) {
  Row *row = rows_->add(name, kParamKindTextureVector, count, desc, ui);
  if (row) row->interfaceID = EXT_TEXTURE_VECTOR;
  return rows_->indexOf(row);
}

// Adds a row from a type alone. It gets no default and no interface id, so a bound number or
// colour field keeps its old content until a parameter is set. Types do not tell bools from ints
// or textures from plug-ins: such rows need the specific calls above.
int LumoParameterListDesc::addParam(const char *name, int type, int count, const char *desc, const char *ui) {
  int kind;
  switch (type) {
    case kParamTypeInt:
      kind = kParamKindInt;
      break;
    case kParamTypeFloat:
      kind = kParamKindFloat;
      break;
    case kParamTypeVector:
      kind = kParamKindVector;
      break;
    case kParamTypeColor:
      kind = kParamKindColor;
      break;
    case kParamTypeAColor:
      kind = kParamKindAColor;
      break;
    case kParamTypeMatrix:
      kind = kParamKindMatrix;
      break;
    case kParamTypeTransform:
      kind = kParamKindTransform;
      break;
    case kParamTypeString:
      kind = kParamKindString;
      break;
    case kParamTypePlugin:
      kind = kParamKindPlugin;
      break;
    case kParamTypeList:
      kind = kParamKindList;
      break;
    default:
      debugPrintf("[LumoParameterListDesc::addParam] - parameter \"%s\" has the unknown type %d; not added\n",
                  name ? name : "", type);
      return -1;
  }
  return rows_->indexOf(rows_->add(name, kind, count, desc, ui));
}

// An output row describes what the plug-in offers, not what it takes: setParameter refuses it,
// _setParamCacheStruct skips it, and its interface is supplied through setOutputParamCache. The
// order of these calls fixes the numbers by which other plug-ins pick an output.
int LumoParameterListDesc::addOutputParamTexture(const char *name, const char *desc, const char *ui) {
  Row *row = rows_->add(name, kParamKindOutputTexture, kParamSingle, desc, ui);
  if (row) row->interfaceID = EXT_TEXTURE;
  return rows_->indexOf(row);
}

int LumoParameterListDesc::addOutputParamTextureFloat(const char *name, const char *desc, const char *ui) {
  Row *row = rows_->add(name, kParamKindOutputTextureFloat, kParamSingle, desc, ui);
  if (row) row->interfaceID = EXT_TEXTURE_FLOAT;
  return rows_->indexOf(row);
}

int LumoParameterListDesc::addOutputParamTextureInt(const char *name, const char *desc, const char *ui) {
  Row *row = rows_->add(name, kParamKindOutputTextureInt, kParamSingle, desc, ui);
  if (row) row->interfaceID = EXT_TEXTURE_INT;
  return rows_->indexOf(row);
}

int LumoParameterListDesc::addOutputParamTextureVector(const char *name, const char *desc, const char *ui) {
  Row *row = rows_->add(name, kParamKindOutputTextureVector, kParamSingle, desc, ui);
  if (row) row->interfaceID = EXT_TEXTURE_VECTOR;
  return rows_->indexOf(row);
}

// Null when memory runs out. The list reads its rows from this description with every call, so the
// description must outlive it.
LumoParameterList *LumoParameterListDesc::newParameterList() { return new (std::nothrow) LumoParameterList(this); }

void LumoParameterListDesc::deleteParameterList(LumoParameterList *list) {
  if (!list) return;
  // A list may only be deleted through the description that made it; a foreign one is reported and
  // left alone.
  if (list->desc_ != this) {
    debugPrintf("[LumoParameterListDesc::deleteParameterList] - the list belongs to another description\n");
    return;
  }
  delete list;
}

void LumoParameterListDesc::registerParameters(LumoPluginHost *host, LumoPluginDesc *desc) {
  // Without a host nothing is recorded, and getOwner keeps its earlier answer.
  if (!host) return;
  rows_->owner = desc;
}

int LumoParameterListDesc::getNumRows() const { return int(rows_->rows.size()); }

// Answers 0 for an index out of range and leaves info untouched. The texts written into info
// belong to the row, so they last as long as the description and must not be freed.
int LumoParameterListDesc::getRowInfo(int index, LumoParamRowInfo &info) const {
  if (index < 0 || index >= int(rows_->rows.size())) return 0;
  const Row &row = *rows_->rows[size_t(index)];
  info.name = row.name.c_str();
  info.kind = row.kind;
  info.type = row.type;
  info.count = row.count;
  info.interfaceID = row.interfaceID;
  info.description = row.hasDescription ? row.description.c_str() : nullptr;
  info.uiGuides = row.hasUiGuides ? row.uiGuides.c_str() : nullptr;
  info.hasDefault = row.defaultValue != nullptr;
  info.isOutput = isOutputKind(row.kind);
  return 1;
}

// Answers -1 for null and for unknown names. The match is exact, including case.
int LumoParameterListDesc::findRow(const char *name) const {
  if (!name) return -1;
  auto it = rows_->byName.find(name);
  return it == rows_->byName.end() ? -1 : it->second;
}

// Null stands both for a bad index and for a row without a default. The parameter stays owned by
// the row.
LumoPluginParameter *LumoParameterListDesc::getDefaultParam(int index) const {
  if (index < 0 || index >= int(rows_->rows.size())) return nullptr;
  return rows_->rows[size_t(index)]->defaultValue.get();
}

LumoPluginDesc *LumoParameterListDesc::getOwner() const { return rows_->owner; }

// ---------------------------------------------------------------------------
// Plug-in lists

LumoPluginList::LumoPluginList() = default;

LumoPluginList::~LumoPluginList() { clear(); }

// Frees the array only; the plug-ins in it are not owned by the list. The list can be filled again
// afterwards.
void LumoPluginList::clear() {
  delete[] items_;
  items_ = nullptr;
  count_ = capacity_ = 0;
}

bool LumoPluginList::add(PluginBase *plugin) {
  if (count_ == capacity_) {
    const int grown = ParamTable<PluginBase *>::grownCapacity(count_ + 1, 100, capacity_);
    // The new array is made before the old one is given up, so a failed allocation answers false
    // and leaves the list as it was.
    auto *items = new (std::nothrow) PluginBase *[size_t(grown)];
    if (!items) return false;
    for (int i = 0; i < count_; ++i) items[i] = items_[i];
    delete[] items_;
    items_ = items;
    capacity_ = grown;
  }
  // Null plug-ins and duplicates are stored like any other entry, so readers must allow for them.
  items_[count_++] = plugin;
  return true;
}

// ---------------------------------------------------------------------------
// Parameter lists

namespace {

// One field to fill: the index of its row, what it is, and where it lies. The field belongs to the
// caller and must stay at this address for as long as cacheParams may run.
struct Binding {
  int row;
  int field;  // FieldKind
  void *address;
};

// The interface of kind `id` that a parameter's plug-in offers at `time`: an
// output index k > 0 picks the plug-in's k-th output, 0 the plug-in itself.
PluginInterface *resolveInterface(LumoPluginParameter *param, double time, InterfaceID id) {
  // Stays 0 unless the parameter names an output, so a parameter that ignores it means the plug-in
  // itself.
  int output = 0;
  PluginBase *plugin = param->getPluginValue(0, time, &output);
  if (!plugin) return nullptr;
  if (output <= 0) return plugin->getInterface(id);
  // Outputs are registered in the other plug-in's parameter list, which is reached through its
  // EXT_LUMO_PLUGIN interface. A plug-in without that interface or without a list has no outputs
  // to offer.
  PluginInterface *part = plugin->getInterface(EXT_LUMO_PLUGIN);
  if (!part) return nullptr;
  LumoParameterList *list = static_cast<LumoPluginInterface *>(part)->getParamList();
  PluginInterface *out = list ? list->getOutputParam(output) : nullptr;
  // The caller casts the result to the type that belongs to id, so an output of another kind, such
  // as a float texture where a colour texture is wanted, must give null.
  return out && sameInterfaceID(out->getInterfaceID(), id) ? out : nullptr;
}

}  // namespace

// The state of one list, created by the first call that stores something; until then values_ is
// null and the readers answer null. It points to parameters and interfaces without owning them.
struct LumoParameterList::Values {
  std::vector<LumoPluginParameter *> params;  // per row; null while not set
  std::vector<PluginInterface *> outputs;     // per row; output rows only
  std::vector<Binding> bindings;

  // Rows may be added to the description after the list was made, so every writer calls this
  // before it indexes. The tables only grow: set entries stay and new ones start as null.
  void fit(size_t rows) {
    if (params.size() < rows) params.resize(rows, nullptr);
    if (outputs.size() < rows) outputs.resize(rows, nullptr);
  }
};

// Frees the tables but not the parameters, interfaces or fields they point to.
LumoParameterList::~LumoParameterList() { delete values_; }

// Finds the row by the parameter's own name and keeps the pointer, so the parameter must stay
// alive while the list uses it. A later parameter of the same name replaces the earlier one.
// Answers 0 for null, for unknown names and for outputs; the parameter's type is not compared with
// the row's. Bound fields do not change before the next cacheParams.
int LumoParameterList::setParameter(LumoPluginParameter *param) {
  if (!param) return 0;
  const int row = desc_->findRow(param->getName());
  if (row < 0 || isOutputKind(desc_->rows_->rows[size_t(row)]->kind)) return 0;
  if (!values_) values_ = new Values;
  values_->fit(desc_->rows_->rows.size());
  values_->params[size_t(row)] = param;
  return 1;
}

// Answers only what setParameter stored. An unset parameter gives null even if its row has a
// default, which only cacheParams falls back to.
LumoPluginParameter *LumoParameterList::getParam(const char *name) {
  const int row = desc_->findRow(name);
  // The table may be shorter than the description when rows were added after the last write, hence
  // the size test.
  if (row < 0 || !values_ || size_t(row) >= values_->params.size()) return nullptr;
  return values_->params[size_t(row)];
}

// Checks a field against its row once, so that cacheParams can cast the address without asking
// again. Nothing is written to the field here. One row may fill several fields, since each call
// adds another binding.
int LumoParameterList::bind(const char *name, int fieldKind, void *field) {
  const int row = desc_->findRow(name);
  if (row < 0) {
    debugPrintf("[LumoParameterList::setParamCache] - no parameter \"%s\"\n", name ? name : "");
    return 0;
  }
  const int kind = desc_->rows_->rows[size_t(row)]->kind;
  // A float row may fill an int field but not a Color field. A null field is refused here, as
  // cacheParams does not test the address.
  if (!field || !fieldSuitsRow(fieldKind, kind)) {
    debugPrintf("[LumoParameterList::setParamCache] - parameter \"%s\" cannot fill a%s %s field\n", name,
                field ? "" : " null", fieldKindName(fieldKind));
    return 0;
  }
  if (!values_) values_ = new Values;
  values_->fit(desc_->rows_->rows.size());
  values_->bindings.push_back({row, fieldKind, field});
  return 1;
}

// The overloads derive the field kind from the pointer's type. The kind must name exactly that
// type, because the address is kept as void * and cast back by kind alone.
int LumoParameterList::setParamCache(const char *name, int *field) { return bind(name, kFieldInt, field); }
int LumoParameterList::setParamCache(const char *name, float *field) { return bind(name, kFieldFloat, field); }
int LumoParameterList::setParamCache(const char *name, Color *field) { return bind(name, kFieldColor, field); }
int LumoParameterList::setParamCache(const char *name, AColor *field) { return bind(name, kFieldAColor, field); }
int LumoParameterList::setParamCache(const char *name, Vector *field) { return bind(name, kFieldVector, field); }
int LumoParameterList::setParamCache(const char *name, Matrix *field) { return bind(name, kFieldMatrix, field); }
int LumoParameterList::setParamCache(const char *name, Transform *field) { return bind(name, kFieldTransform, field); }
int LumoParameterList::setParamCache(const char *name, const char **field) { return bind(name, kFieldString, field); }
int LumoParameterList::setParamCache(const char *name, PluginBase **field) { return bind(name, kFieldPlugin, field); }
int LumoParameterList::setParamCache(const char *name, TextureInterface **field) {
  return bind(name, kFieldTexture, field);
}
int LumoParameterList::setParamCache(const char *name, TextureFloatInterface **field) {
  return bind(name, kFieldTextureFloat, field);
}
int LumoParameterList::setParamCache(const char *name, TextureIntInterface **field) {
  return bind(name, kFieldTextureInt, field);
}
int LumoParameterList::setParamCache(const char *name, TextureVectorInterface **field) {
  return bind(name, kFieldTextureVector, field);
}
// The list object belongs to the caller; cacheParams empties and refills it in place.
int LumoParameterList::setParamCache(const char *name, LumoPluginList *field) {
  return bind(name, kFieldPluginList, field);
}

// Binds a whole record at once by working out where its members lie. The record must have one
// member per input row, in the order of the rows, with the usual alignment. It is all or nothing:
// the bindings are gathered in a local vector and taken over only after the last check.
int LumoParameterList::_setParamCacheStruct(void *record, size_t recordSize) {
  if (!record) return 0;
  struct Slot {
    size_t size, align;
    int field;
  };
  std::vector<Binding> fields;
  size_t offset = 0, maxAlign = 1;
  const auto &rows = desc_->rows_->rows;
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row &row = *rows[i];
    // Outputs have no member in the record.
    if (isOutputKind(row.kind)) continue;
    // A size of 0 marks a row that has no fixed place in a record; kinds the switch does not name
    // keep it and end the call below.
    Slot slot{0, 0, 0};
    switch (row.kind) {
      case kParamKindInt:
      case kParamKindBool:
        slot = {4, 4, kFieldInt};
        break;
      case kParamKindFloat:
        slot = {4, 4, kFieldFloat};
        break;
      case kParamKindVector:
        slot = {sizeof(Vector), alignof(Vector), kFieldVector};
        break;
      case kParamKindColor:
        slot = {sizeof(Color), alignof(Color), kFieldColor};
        break;
      case kParamKindAColor:
        slot = {sizeof(AColor), alignof(AColor), kFieldAColor};
        break;
      case kParamKindMatrix:
        slot = {sizeof(Matrix), alignof(Matrix), kFieldMatrix};
        break;
      case kParamKindTransform:
        slot = {sizeof(Transform), alignof(Transform), kFieldTransform};
        break;
      case kParamKindString:
        slot = {sizeof(char *), alignof(char *), kFieldString};
        break;
      // Plug-ins and textures all take one pointer; only the field kind differs, and it decides
      // which interface cacheParams looks up.
      case kParamKindPlugin:
        slot = {sizeof(void *), alignof(void *), kFieldPlugin};
        break;
      case kParamKindTexture:
        slot = {sizeof(void *), alignof(void *), kFieldTexture};
        break;
      case kParamKindTextureFloat:
        slot = {sizeof(void *), alignof(void *), kFieldTextureFloat};
        break;
      case kParamKindTextureInt:
        slot = {sizeof(void *), alignof(void *), kFieldTextureInt};
        break;
      case kParamKindTextureVector:
        slot = {sizeof(void *), alignof(void *), kFieldTextureVector};
        break;
      default:
        break;
    }
    // A list has no fixed size here, so a single list row makes the whole call fail, and nothing
    // is bound for the other rows either.
    if (slot.size == 0 || row.count == kParamList) {
      debugPrintf("[LumoParameterList::_setParamCacheStruct] - parameter \"%s\" is a list; nothing bound\n",
                  row.name.c_str());
      return 0;
    }
    // Rounds up to the member's alignment. After one int the offset is 4; a pointer aligned to 8
    // then goes to (4 + 7) / 8 * 8 = 8.
    offset = (offset + slot.align - 1) / slot.align * slot.align;
    fields.push_back({int(i), slot.field, static_cast<char *>(record) + offset});
    offset += slot.size;
    if (slot.align > maxAlign) maxAlign = slot.align;
  }
  // Adds the padding at the end of a struct. A pointer of 8 bytes and a float end at 12, and with
  // an alignment of 8 the record takes 16.
  const size_t total = (offset + maxAlign - 1) / maxAlign * maxAlign;
  // Only the total size is compared, so two members of equal size in the wrong order are not
  // noticed here. Keep the record in step with the addParam calls.
  if (total != recordSize) {
    debugPrintf("[LumoParameterList::_setParamCacheStruct] - the record has %zu bytes, the parameters need %zu\n",
                recordSize, total);
    return 0;
  }
  if (!values_) values_ = new Values;
  values_->fit(rows.size());
  // Added to the bindings made so far; those stay in force.
  values_->bindings.insert(values_->bindings.end(), fields.begin(), fields.end());
  return 1;
}

// Publishes the interface that other plug-ins reach through this output. The pointer is kept
// without ownership, and a second call for the same name replaces it. The interface should report
// the id of the output's kind, as resolveInterface compares the two.
int LumoParameterList::setOutputParamCache(const char *name, PluginInterface *iface) {
  const int row = desc_->findRow(name);
  if (row < 0 || !isOutputKind(desc_->rows_->rows[size_t(row)]->kind)) {
    debugPrintf("[LumoParameterList::setOutputParamCache] - no output \"%s\"\n", name ? name : "");
    return 0;
  }
  if (!values_) values_ = new Values;
  values_->fit(desc_->rows_->rows.size());
  values_->outputs[size_t(row)] = iface;
  return 1;
}

// Also null for the name of an input row, since only output rows are ever given an interface.
PluginInterface *LumoParameterList::getOutputParam(const char *name) {
  const int row = desc_->findRow(name);
  if (row < 0 || !values_ || size_t(row) >= values_->outputs.size()) return nullptr;
  return values_->outputs[size_t(row)];
}

// Finds an output by its number, counted from 1, which is how resolveInterface asks. 0 stands for
// the plug-in itself and gives null. With the rows size, outA, outB the number 2 leads to row 2,
// and so to outputs[2].
PluginInterface *LumoParameterList::getOutputParam(int outputNumber) {
  if (outputNumber <= 0 || !values_) return nullptr;
  const auto &rows = desc_->rows_->rows;
  // Both bounds are needed, as the description may have gained rows since the table was last
  // fitted.
  for (size_t i = 0; i < rows.size() && i < values_->outputs.size(); ++i)
    if (rows[i]->outputNumber == outputNumber) return values_->outputs[i];
  return nullptr;
}

// Fills every bound field with its value at the given time, in the order the fields were bound.
// Where a row has neither a set parameter nor a default, number, colour, vector, matrix and
// transform fields keep their content, while string, plug-in and texture fields become null and
// plug-in lists become empty.
void LumoParameterList::cacheParams(double time) {
  if (!values_) return;
  const auto &rows = desc_->rows_->rows;
  for (const Binding &b : values_->bindings) {
    const Row &row = *rows[size_t(b.row)];
    // Within range without a test: a binding is only added after fit has made room for its row.
    LumoPluginParameter *p = values_->params[size_t(b.row)];
    if (!p) p = row.defaultValue.get();
    switch (b.field) {
      case kFieldInt:
        // An int field serves both kinds of row, so the row decides which getter is asked.
        if (p) *static_cast<int *>(b.address) = row.kind == kParamKindBool ? p->getBool(0, time) : p->getInt(0, time);
        break;
      case kFieldFloat:
        if (p) *static_cast<float *>(b.address) = p->getFloat(0, time);
        break;
      case kFieldColor:
        if (p) *static_cast<Color *>(b.address) = p->getColor(0, time);
        break;
      case kFieldAColor:
        if (p) *static_cast<AColor *>(b.address) = p->getAColor(0, time);
        break;
      case kFieldVector:
        if (p) *static_cast<Vector *>(b.address) = p->getVector(0, time);
        break;
      case kFieldMatrix:
        if (p) *static_cast<Matrix *>(b.address) = p->getMatrix(0, time);
        break;
      case kFieldTransform:
        if (p) *static_cast<Transform *>(b.address) = p->getTransform(0, time);
        break;
      // The field receives a pointer to text it does not own, so the plug-in must not free it.
      case kFieldString:
        *static_cast<const char **>(b.address) = p ? p->getString(0, time) : nullptr;
        break;
      // The field has room for the plug-in alone, so a chosen output is not asked for; the texture
      // fields below do take it into account.
      case kFieldPlugin:
        *static_cast<PluginBase **>(b.address) = p ? p->getPluginValue(0, time, nullptr) : nullptr;
        break;
      // The cast needs an interface of exactly this id, which resolveInterface is asked for; a
      // missing plug-in or output gives null. The other texture kinds follow the same pattern with
      // their own ids.
      case kFieldTexture:
        *static_cast<TextureInterface **>(b.address) =
            p ? static_cast<TextureInterface *>(resolveInterface(p, time, EXT_TEXTURE)) : nullptr;
        break;
      case kFieldTextureFloat:
        *static_cast<TextureFloatInterface **>(b.address) =
            p ? static_cast<TextureFloatInterface *>(resolveInterface(p, time, EXT_TEXTURE_FLOAT)) : nullptr;
        break;
      case kFieldTextureInt:
        *static_cast<TextureIntInterface **>(b.address) =
            p ? static_cast<TextureIntInterface *>(resolveInterface(p, time, EXT_TEXTURE_INT)) : nullptr;
        break;
      case kFieldTextureVector:
        *static_cast<TextureVectorInterface **>(b.address) =
            p ? static_cast<TextureVectorInterface *>(resolveInterface(p, time, EXT_TEXTURE_VECTOR)) : nullptr;
        break;
      case kFieldPluginList: {
        auto *list = static_cast<LumoPluginList *>(b.address);
        // Emptied first, so that repeated calls replace the entries instead of adding to them.
        // Pointers into the old array are no longer valid afterwards.
        list->clear();
        if (!p) break;
        const int n = p->getCount(time);
        // A negative count marks a parameter that is not a list: its single value is added as the
        // only entry. A count of 0 is an empty list and adds nothing.
        if (n < 0) {
          list->add(p->getPluginValue(0, time, nullptr));
        } else {
          // If the list cannot grow, the rest is dropped and the entries added so far remain.
          for (int i = 0; i < n; ++i)
            if (!list->add(p->getPluginValue(i, time, nullptr))) break;
        }
        break;
      }
    }
  }
}

}  // namespace LmUtils
