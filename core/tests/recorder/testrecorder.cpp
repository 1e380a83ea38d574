// lumo_TestRecorder: a plug-in type for every renderer type name the render
// bridge exports; each instance records the parameters set on it.
#include "testrecorder.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "lumo/lumoplugin.h"
#include "lumo/params.h"

using namespace LmUtils;

namespace {

// A name's position in this table gives it its descriptor in g_descs, its plug-in ID (kFirstTypeID
// plus the index) and its place in the library's list. "FilterSinc" at index 0 gets an ID ending
// in 100 and "FilterCatmullRom" one ending in 101, so a name put in the middle shifts the IDs of
// those after it. The "Tex" prefix decides whether instances also answer as textures.
const char *const kTypeNames[] = {
    // settings, filters, lookup
    "FilterSinc", "FilterCatmullRom", "FilterLanczos", "FilterTriangle", "FilterBox", "FilterArea",
    "SettingsRegionsGenerator", "SettingsDefaultDisplacement", "SettingsPluginLookup",
    // view and camera
    "RenderView", "CameraPhysical",
    // geometry, nodes, volumes
    "GeomStaticMesh", "GeomStaticSmoothedMesh", "GeomDisplacedMesh", "GeomInfinitePlane", "GeomMeshFile", "Node",
    "VolumeFog", "VolumeMulti",
    // lights
    "MayaLightDirect", "LightOmni", "LightSpot", "LightRectangle", "SunLight", "LightIES", "LightSphere",
    // BRDF layers
    "BRDFBlinn", "BRDFPhong", "BRDFGlass", "BRDFGlassGlossy", "BRDFSSS", "BRDFMirror", "BRDFDiffuse", "BRDFLight",
    // materials
    "MtlSingleBRDF", "MtlLayeredBRDF", "MtlMulti", "Mtl2Sided", "MtlQel2Sided", "MtlBump", "MtlOverrideEnvironment",
    "MtlObjectExclusion", "MtlAngleBlend", "MtlAlphaContribution", "MtlToon",
    // textures, UVW generators, bitmaps
    "TexBitmap", "TexAColor", "TexAColorOp", "TexUVW", "TexInvert", "TexBlend", "TexFresnel", "TexNoise", "TexChecker",
    "TexGrid", "TexCloth", "TexBulge", "TexRamp", "TexSky", "UVWGenChannel", "UVWGenPlanarWorld", "UVWGenObject",
    "UVWGenEnvironment", "BitmapBuffer"};
constexpr int kTypeCount = int(sizeof(kTypeNames) / sizeof(kTypeNames[0]));
// The offset 0x100 keeps the type IDs clear of the two interface IDs in testrecorder.h, which
// share the upper digits and end in 1 and 2.
constexpr PluginID kFirstTypeID = 0x7E57C0DE00000100ull;

// Counted in Recorder's constructor and destructor; atomic, so the count stays right when
// instances come and go on several threads.
std::atomic<int> g_live{0};
// The refusals belong to the library, not to an instance: they hold for all types and stay until
// clearRefusals() is called.
std::set<std::string> g_refusedParams;
std::set<std::string> g_refusedTypes;

// %g keeps six significant digits, so 0.1f, widened to double, is written "0.1", while 1234567
// becomes "1.23457e+06". Expected texts in tests have to be written to that precision.
std::string number(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%g", v);
  return buffer;
}

std::string triple(float a, float b, float c) { return number(a) + "," + number(b) + "," + number(c); }

std::string pluginText(LumoPluginParameter *p, int index) {
  // INT_MIN marks "no output index written": the suffix is added only if getPluginValue changed
  // it. Instance 7 with output 1 gives "@7:1", without an output "@7".
  int output = INT_MIN;
  PluginBase *value = p->getPluginValue(index, 0.0, &output);
  std::string text;
  if (!value) {
    // The cast back is sound because Recorder::getInterface returns its TestRecorderInterface base
    // for this ID.
    text = "@null";
  } else if (auto *rec = static_cast<TestRecorderInterface *>(value->getInterface(EXT_TEST_RECORDER))) {
    text = "@" + std::to_string(rec->getRecordedInstanceID());
  } else {
    text = "@?";
  }
  if (output != INT_MIN) text += ":" + std::to_string(output);
  return text;
}

const char *kindName(int type) {
  switch (type) {
    case kParamTypeInt: return "int";
    case kParamTypeFloat: return "float";
    case kParamTypeVector: return "vector";
    case kParamTypeColor: return "color";
    case kParamTypeAColor: return "acolor";
    case kParamTypeMatrix: return "matrix";
    case kParamTypeTransform: return "transform";
    case kParamTypeString: return "string";
    case kParamTypePlugin: return "plugin";
    case kParamTypeList: return "list";
    default: return "none";
  }
}

// Values are read at time 0.0. The index is the element's position in the list the holder
// currently stands in, and 0 for a single value.
std::string valueText(LumoPluginParameter *p, int index, int type) {
  switch (type) {
    case kParamTypeInt: return std::to_string(p->getInt(index, 0.0));
    case kParamTypeFloat: return number(p->getFloat(index, 0.0));
    case kParamTypeVector: {
      Vector v = p->getVector(index, 0.0);
      return triple(v.x, v.y, v.z);
    }
    case kParamTypeColor: {
      Color c = p->getColor(index, 0.0);
      return triple(c.r, c.g, c.b);
    }
    case kParamTypeAColor: {
      AColor c = p->getAColor(index, 0.0);
      return triple(c.color.r, c.color.g, c.color.b) + "," + number(c.alpha);
    }
    case kParamTypeMatrix: {
      Matrix m = p->getMatrix(index, 0.0);
      return triple(m[0].x, m[0].y, m[0].z) + "," + triple(m[1].x, m[1].y, m[1].z) + "," +
             triple(m[2].x, m[2].y, m[2].z);
    }
    case kParamTypeTransform: {
      Transform t = p->getTransform(index, 0.0);
      return triple(t.m[0].x, t.m[0].y, t.m[0].z) + "," + triple(t.m[1].x, t.m[1].y, t.m[1].z) + "," +
             triple(t.m[2].x, t.m[2].y, t.m[2].z) + "," + triple(t.offs.x, t.offs.y, t.offs.z);
    }
    case kParamTypeString: {
      const char *s = p->getString(index, 0.0);
      // Building a std::string from a null pointer is undefined, so a null string gets a text of
      // its own.
      return s ? s : "(null)";
    }
    case kParamTypePlugin: return pluginText(p, index);
    default: {
      // An untyped value (an element of the multi-material's list): what a
      // reader asking for a plug-in, else for a number, gets.
      int output = INT_MIN;
      // This call just probes; pluginText asks again and writes the value with its output index. A
      // null answer falls through to the integer, so an untyped element without a plug-in appears
      // as a number and not as "@null".
      if (p->getPluginValue(index, 0.0, &output)) return pluginText(p, index);
      return std::to_string(p->getInt(index, 0.0));
    }
  }
}

// The elements of a list; an element of list type is entered and written in
// brackets.
std::string listText(LumoPluginParameter *p, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    // The separator goes before every element but the first, so a count of 0 gives an empty text
    // and a single element has no ";".
    if (i) text += ";";
    const int type = p->getType(i, 0.0);
    // An element without a type is entered like a list, because its type alone does not tell
    // whether it holds elements. A list of two lists comes out as "[1;2];[3]".
    if (type == kParamTypeList || type == kParamTypeNone) {
      // Between enterElement and leaveElement the same holder is read with the inner index j. The
      // token must be handed back before the loop goes on to i + 1, or that index would be looked
      // up in the inner list.
      const int token = p->enterElement(i);
      const int inner = p->getCount(0.0);
      text += "[";
      for (int j = 0; j < inner; ++j) {
        if (j) text += ";";
        text += valueText(p, j, p->getType(j, 0.0));
      }
      text += "]";
      p->leaveElement(token);
    } else {
      text += valueText(p, i, type);
    }
  }
  return text;
}

class RecorderDesc;

// rfind with position 0 can match only at the start, so "TexBitmap" passes and "BitmapBuffer" does
// not. A null name is no texture.
bool isTextureType(const char *name) { return name && std::string(name).rfind("Tex", 0) == 0; }

// The colour texture of a "Tex..." instance: opaque white everywhere.
class RecordedTexture : public TextureInterface {
 public:
  // The owner is borrowed, not owned: the texture is a member of the Recorder it points to and so
  // cannot outlive it.
  explicit RecordedTexture(PluginBase *owner) : owner_(owner) {}
  PluginBase *getPlugin() override { return owner_; }
  AColor getTexColor(LumoContext &) override { return AColor(1.0f, 1.0f, 1.0f, 1.0f); }
  void getTexColorBounds(AColor *lower, AColor *upper) override {
    if (lower) *lower = AColor(1.0f, 1.0f, 1.0f, 1.0f);
    if (upper) *upper = AColor(1.0f, 1.0f, 1.0f, 1.0f);
  }

 private:
  PluginBase *owner_;
};

class Recorder : public LumoPlugin, public TestRecorderInterface {
 public:
  // The texture just stores the pointer here, so handing it out during construction is fine. The
  // cast picks the LumoPlugin base, one of the two bases of this object.
  explicit Recorder(LumoPluginDesc *desc) : LumoPlugin(desc), texture_(static_cast<LumoPlugin *>(this)) { ++g_live; }
  ~Recorder() override { --g_live; }

  // The caller gets a plain PluginInterface pointer and casts it to the interface it asked for, so
  // each branch must return the matching base or member. RecorderDesc::supportsInterface answers
  // the same questions for the type and has to be kept in step.
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_TEST_RECORDER)) return static_cast<TestRecorderInterface *>(this);
    if (sameInterfaceID(id, EXT_TEXTURE) && isTextureType(getTypeName())) return &texture_;
    return LumoPlugin::getInterface(id);
  }
  PluginBase *getPlugin() override { return static_cast<LumoPlugin *>(this); }

  // Answers 1 when the call was recorded and 0 when it was refused or had no name; a call answered
  // with 0 leaves no record.
  int setParameter(LumoPluginParameter *param) override {
    if (!param || !param->getName()) return 0;
    const std::string name = param->getName();
    if (g_refusedParams.count(name)) return 0;
    Record r;
    r.name = name;
    const int count = param->getCount(0.0);
    // A negative count means a single value, while 0 is an empty list. The latter is recorded as
    // kind "list<0>" with an empty value.
    if (count >= 0) {
      r.kind = "list<" + std::to_string(count) + ">";
      r.value = listText(param, count);
    } else {
      const int type = param->getType(0, 0.0);
      r.kind = kindName(type);
      r.value = valueText(param, 0, type);
    }
    // Records are appended and never merged, so a parameter set twice gives two records in call
    // order.
    records_.push_back(std::move(r));
    return 1;
  }

  const char *getTypeName() override { return desc_ ? desc_->getName() : ""; }
  uint64_t getRecordedInstanceID() override { return getInstanceID(); }
  int getRecordCount() override { return int(records_.size()); }
  // The returned pointers lead into records_. A later setParameter can make the vector move its
  // strings, so copy the texts before setting more parameters or deleting the instance. Output
  // pointers may be null when a part is not wanted.
  bool getRecord(int index, const char **name, const char **kind, const char **value) override {
    if (index < 0 || size_t(index) >= records_.size()) return false;
    const Record &r = records_[size_t(index)];
    if (name) *name = r.name.c_str();
    if (kind) *kind = r.kind.c_str();
    if (value) *value = r.value.c_str();
    return true;
  }

 private:
  struct Record {
    std::string name, kind, value;
  };
  std::vector<Record> records_;
  RecordedTexture texture_;
};

// Statics of one source file are initialised in the order they are defined, so the list must stand
// before g_registration, which pushes into it, and before g_lib, which is built from it.
PluginDescList g_list;

class RecorderDesc : public LumoPluginDesc {
 public:
  RecorderDesc() = default;
  // The array elements are default-constructed, so ID and name come in afterwards. The name is
  // kept as a bare pointer, which is enough for the string literals of kTypeNames.
  void init(PluginID id, const char *name) {
    id_ = id;
    name_ = name;
  }
  PluginID getPluginID() override { return id_; }
  Plugin *newPlugin(void *) override {
    // The refusal is looked up at each creation, so it affects later instances and leaves existing
    // ones alone.
    if (g_refusedTypes.count(name_)) return nullptr;
    return new Recorder(this);
  }
  void deletePlugin(Plugin *plugin) override { delete plugin; }
  int supportsInterface(InterfaceID id) override {
    return sameInterfaceID(id, EXT_LUMO_PLUGIN) || sameInterfaceID(id, EXT_TEST_RECORDER) ||
           (sameInterfaceID(id, EXT_TEXTURE) && isTextureType(name_));
  }
  const char *getName() override { return name_; }

 private:
  PluginID id_ = 0;
  const char *name_ = "";
};

RecorderDesc g_descs[kTypeCount];

struct Registration {
  Registration() {
    // Pushed newest first: register backwards so that the library lists the
    // types in table order.
    for (int i = kTypeCount - 1; i >= 0; --i) {
      // The ID follows the table index and not the push order: "FilterSinc" is pushed last and
      // still gets the first ID.
      g_descs[i].init(kFirstTypeID + PluginID(i), kTypeNames[i]);
      g_list.push(&g_descs[i]);
    }
  }
} g_registration;

class Control : public TestRecorderControl {
 public:
  PluginBase *getPlugin() override { return nullptr; }
  void refuseParameter(const char *name) override {
    // The set keeps a copy of the name, so the caller's buffer may go away, and refusing a name
    // twice changes nothing.
    if (name) g_refusedParams.insert(name);
  }
  void refuseType(const char *typeName) override {
    if (typeName) g_refusedTypes.insert(typeName);
  }
  void clearRefusals() override {
    g_refusedParams.clear();
    g_refusedTypes.clear();
  }
  int liveInstances() override { return g_live.load(); }
  int typeCount() override { return kTypeCount; }
} g_control;

class RecorderLib : public LibDesc {
 public:
  RecorderLib() : LibDesc("TestRecorder", "Records the parameters the render bridge sets", g_list) {}
  PluginInterface *getInterface(InterfaceID id) override {
    // The control object is offered by the library descriptor, so a test can set refusals before
    // it makes an instance.
    if (sameInterfaceID(id, EXT_TEST_RECORDER_CONTROL)) return &g_control;
    return LibDesc::getInterface(id);
  }
} g_lib;

}  // namespace

// Returns the address of a static object; the caller must not delete it.
PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &g_lib; }
