// The scene-file exporter: the settings holder and every plug-in instance of
// a manager with the parameters set on it, as ".lmscene" text.
#include "lumo/sceneexport.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "lumo/lumoplugin.h"
#include "lumo/params.h"
#include "sdk/pluginmanager.h"
#include "sdk/sysinfo.h"
#include "win32/atomicfile.h"

namespace LmUtils {

// ---------------------------------------------------------------------------
// LumoSettingsHolder

LumoSettingsHolder::~LumoSettingsHolder() { std::free(outputFile_); }

// A camera or range that is never filled in exports as zeros rather than as usable defaults. The
// last step goes through setOutputFile, which frees the old path, so outputFile_ must already be
// null or own a string when this runs.
void LumoSettingsHolder::zero() {
  animation = 0;
  frameDuration = 0.0f;
  width = height = 0;
  pixelAspect = 0.0f;
  frameStart = frameEnd = 0.0f;
  animStart = animEnd = frameTime = 0.0;
  // The matrix is all zeros, not the identity, so an unfilled camera does not pass for one at the
  // origin.
  camTransform = Transform(Matrix::zero(), Vector());
  fov = targetDistance = aperture = orthoZoom = 0.0f;
  orthographic = 0;
  for (int i = 0; i < kNumEnvSlots; ++i) {
    envSet[i] = 0;
    envColor[i] = Color();
  }
  meshHex = 0;
  setOutputFile(nullptr);
}

// The holder keeps its own strdup copy, which matches the free here and in the destructor. Null
// clears the path, and writeSettings then prints the word none.
void LumoSettingsHolder::setOutputFile(const char *name) {
  std::free(outputFile_);
  outputFile_ = name ? strdup(name) : nullptr;
}

namespace {

// ---------------------------------------------------------------------------
// Text output

void appendf(std::string &out, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Text beyond 127 characters is cut, so this serves numbers and short fixed words. Names and other
// free text go through putName and putString, which append without a limit.
void appendf(std::string &out, const char *format, ...) {
  char buffer[128];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // vsnprintf returns the length the full text would have had, which can exceed the buffer. The
  // copy then stops at 127 bytes, since the last one holds the terminator. A negative result is a
  // formatting error and adds nothing.
  if (n > 0) out.append(buffer, size_t(n) < sizeof buffer ? size_t(n) : sizeof buffer - 1);
}

// Floats with nine significant digits and doubles with seventeen read back
// to the same value.
void putFloat(std::string &out, float v) { appendf(out, " %.9g", double(v)); }
// Like the other put helpers, this writes its space in front of the value, so callers end a
// keyword without one.
void putDouble(std::string &out, double v) { appendf(out, " %.17g", v); }
void putVector(std::string &out, const Vector &v) {
  putFloat(out, v.x);
  putFloat(out, v.y);
  putFloat(out, v.z);
}
void putColor(std::string &out, const Color &c) {
  putFloat(out, c.r);
  putFloat(out, c.g);
  putFloat(out, c.b);
}
void putMatrix(std::string &out, const Matrix &m) {
  for (int i = 0; i < 3; ++i) putVector(out, m.f[i]);
}
// Twelve numbers in a row: the nine of the matrix, then the three of the offset.
void putTransform(std::string &out, const Transform &t) {
  putMatrix(out, t.m);
  putVector(out, t.offs);
}

// A quoted text: the bytes as they are (UTF-8 stays), with \" \\ \n \r \t
// and \xHH for every other control byte.
void putString(std::string &out, const char *text) {
  // A null text is written like an empty one, as a pair of quotes, so callers that must tell them
  // apart test for null themselves.
  out += " \"";
  for (const char *p = text ? text : ""; *p; ++p) {
    // The cast keeps UTF-8 bytes out of the control range: 0xC3 in a signed char would be -61 and
    // pass the test for values below 0x20.
    const unsigned char c = static_cast<unsigned char>(*p);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // The escape has exactly two digits, so byte 0x07 followed by the letter b gives \x07b and
        // the b still reads as plain text.
        if (c < 0x20 || c == 0x7F)
          appendf(out, "\\x%02x", c);
        else
          out += char(c);
    }
  }
  out += '"';
}

// A name token: bare when it is made of letters, digits and "_.:-" only,
// else a quoted text.
void putName(std::string &out, const char *name) {
  const char *p = name ? name : "";
  // An empty or null name is not bare. It comes out as a pair of quotes, because otherwise the
  // line would lose a token.
  bool bare = *p != 0;
  for (const char *q = p; *q && bare; ++q) {
    const unsigned char c = static_cast<unsigned char>(*q);
    // Spelled-out ranges do not depend on the locale, as isalnum would, and bytes above 0x7F force
    // the quoted form.
    bare = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == ':' || c == '-';
  }
  if (bare) {
    out += ' ';
    out += p;
  } else {
    putString(out, p);
  }
}

// The bytes of `count` 32-bit values in little-endian order as lower-case
// hexadecimal, one token ("-" for none).
void putHex(std::string &out, const uint32_t *words, size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  out += ' ';
  if (count == 0) {
    out += '-';
    return;
  }
  out.reserve(out.size() + count * 8);
  for (size_t i = 0; i < count; ++i)
    for (int b = 0; b < 4; ++b) {
      // Shifting takes the low byte first whatever the byte order of the machine: the bits of
      // 1.0f, 0x3F800000, come out as 0000803f.
      const unsigned v = (words[i] >> (8 * b)) & 0xFFu;
      out += kDigits[v >> 4];
      out += kDigits[v & 15];
    }
}

// ---------------------------------------------------------------------------
// Parameter values

class SceneWriter {
 public:
  // All values are read at this one time. The ids map has to be filled before the first call of
  // value, or references to the manager's own plug-ins come out as extern.
  SceneWriter(std::string &out, double time, bool hex) : out_(out), time_(time), hex_(hex) {}

  // Instance ids of the manager's plug-ins, for references.
  std::map<const PluginBase *, uint64_t> ids;

  // The value of the holder at its current level; `rowType` stands in when
  // the holder does not tell the type of its single value.
  void value(LumoPluginParameter *p, int rowType) {
    // A negative count marks a single value, while 0 is a list without elements.
    const int n = p->getCount(time_);
    if (n < 0) {
      single(p, 0, rowType);
      return;
    }
    const int type = p->getType(0, time_);
    // typedList appends nothing when it returns false, so the general form below can start on
    // untouched output. An empty list passes the type test and may come out as I 0.
    if (sameTypeThroughout(p, type, n) && typedList(p, type, n)) return;
    // In the general form each element carries its own tag: an integer 3 and a string a give list
    // 2 i 3 s "a".
    appendf(out_, " list %d", n);
    for (int i = 0; i < n; ++i) {
      const int elementType = p->getType(i, time_);
      if (elementType == kParamTypeList) {
        // Entering an element moves the holder one level down, so the recursive call reads the
        // nested list with the same getters. The level must be left again before the next
        // getType(i), which would otherwise ask the nested list.
        const int token = p->enterElement(i);
        value(p, kParamTypeNone);
        p->leaveElement(token);
      } else {
        single(p, i, elementType);
      }
    }
  }

 private:
  // True when every element of the list has the type.
  bool sameTypeThroughout(LumoPluginParameter *p, int type, int n) {
    // Starts at 1 because the type came from element 0; lists of none or one are uniform by
    // definition.
    for (int i = 1; i < n; ++i)
      if (p->getType(i, time_) != type) return false;
    return true;
  }

  void single(LumoPluginParameter *p, int index, int type) {
    int t = p->getType(index, time_);
    // The holder's own type wins over the declared one: a row declared as float whose holder
    // reports an integer is written with the i tag.
    if (t == kParamTypeNone) t = type;
    // The tag tells how many numbers follow: one for i and f, three for v and c, four for a, nine
    // for m and twelve for t.
    switch (t) {
      case kParamTypeInt:
        appendf(out_, " i %d", p->getInt(index, time_));
        break;
      case kParamTypeFloat:
        out_ += " f";
        putFloat(out_, p->getFloat(index, time_));
        break;
      case kParamTypeVector:
        out_ += " v";
        putVector(out_, p->getVector(index, time_));
        break;
      case kParamTypeColor:
        out_ += " c";
        putColor(out_, p->getColor(index, time_));
        break;
      case kParamTypeAColor: {
        const AColor a = p->getAColor(index, time_);
        out_ += " a";
        putColor(out_, a.color);
        putFloat(out_, a.alpha);
        break;
      }
      case kParamTypeMatrix:
        out_ += " m";
        putMatrix(out_, p->getMatrix(index, time_));
        break;
      case kParamTypeTransform:
        out_ += " t";
        putTransform(out_, p->getTransform(index, time_));
        break;
      case kParamTypeString:
        out_ += " s";
        putString(out_, p->getString(index, time_));
        break;
      case kParamTypePlugin: {
        int output = 0;
        PluginBase *plugin = p->getPluginValue(index, time_, &output);
        if (!plugin) {
          out_ += " p none";
          break;
        }
        auto it = ids.find(plugin);
        // A plug-in that the manager did not enumerate has no id in the file, so only its output
        // index is kept. An empty reference was already written as none.
        if (it == ids.end())
          appendf(out_, " p extern %d", output);
        else
          appendf(out_, " p %" PRIu64 " %d", it->second, output);
        break;
      }
      default:
        out_ += " none";
    }
  }

  // Numeric lists read through the holder's list view: "I", "F", "V", "C"
  // and the count, then the values plain or (with the hex switch, "IH" ...)
  // as one hexadecimal token. False when the holder has no view of that
  // length.
  bool typedList(LumoPluginParameter *p, int type, int n) {
    switch (type) {
      case kParamTypeInt: {
        Held<int> view(p->getIntList(time_));
        // The view must agree with getCount, else the elements are read one by one. Held releases
        // the view on this early return too; null data is accepted only for an empty list.
        if (view.count != n || (n > 0 && !view.data)) return false;
        if (hex_) {
          appendf(out_, " IH %d", n);
          std::vector<uint32_t> words(static_cast<size_t>(n));
          // The conversion keeps the bit pattern, so -1 becomes ffffffff.
          for (int i = 0; i < n; ++i) words[size_t(i)] = uint32_t(view.data[i]);
          putHex(out_, words.data(), words.size());
        } else {
          appendf(out_, " I %d", n);
          for (int i = 0; i < n; ++i) appendf(out_, " %d", view.data[i]);
        }
        return true;
      }
      case kParamTypeFloat: {
        Held<float> view(p->getFloatList(time_));
        if (view.count != n || (n > 0 && !view.data)) return false;
        return floats("F", view.data, n, 1);
      }
      case kParamTypeVector: {
        Held<Vector> view(p->getVectorList(time_));
        if (view.count != n || (n > 0 && !view.data)) return false;
        // floats reads n * 3 consecutive floats from here, which relies on Vector being three
        // packed floats. The test on n avoids touching element 0 of an empty list.
        return floats("V", n > 0 ? &view.data[0].x : nullptr, n, 3);
      }
      case kParamTypeColor: {
        Held<Color> view(p->getColorList(time_));
        if (view.count != n || (n > 0 && !view.data)) return false;
        return floats("C", n > 0 ? &view.data[0].r : nullptr, n, 3);
      }
      default:
        return false;
    }
  }

  // A list view that is released when it goes (counted views are freed).
  template <class T>
  struct Held : RefBufferT<T> {
    explicit Held(const RefBufferT<T> &view) : RefBufferT<T>(view) {}
    ~Held() { this->release(); }
  };

  // The count written is that of elements, not floats: two vectors give V 2 with six numbers, or
  // VH 2 with 48 digits. The result is true so that typedList can return it directly.
  bool floats(const char *tag, const float *data, int n, int width) {
    const size_t total = size_t(n) * size_t(width);
    if (hex_) {
      appendf(out_, " %sH %d", tag, n);
      std::vector<uint32_t> words(total);
      // Copying the bytes keeps the exact bits, including NaN payloads and negative zero. An empty
      // list is skipped because its pointer may be null.
      if (total) std::memcpy(words.data(), data, total * 4);
      putHex(out_, words.data(), words.size());
    } else {
      appendf(out_, " %s %d", tag, n);
      for (size_t i = 0; i < total; ++i) putFloat(out_, data[i]);
    }
    return true;
  }

  std::string &out_;
  double time_;
  bool hex_;
};

// Every instance of the manager in id order.
std::vector<Plugin *> instancesOf(PluginManager *manager) {
  struct Collect : EnumPluginCallback {
    int enumPlugin(Plugin *plugin) override {
      // Null entries are dropped here, so the export loops can use each pointer unchecked.
      if (plugin) found.push_back(plugin);
      return 1;
    }
    std::vector<Plugin *> found;
  } collect;
  // Nothing is sorted here; the order is the one in which enumPlugins delivers the instances.
  manager->enumPlugins(&collect);
  return collect.found;
}

void writeSettings(std::string &out, const LumoSettingsHolder &s) {
  // The names follow the slot order of envSet and envColor. A larger kNumEnvSlots needs a name
  // added here, as entries without one are null.
  static const char *const kEnvNames[LumoSettingsHolder::kNumEnvSlots] = {"background", "gi", "reflection",
                                                                         "refraction"};
  out += "settings\n";
  appendf(out, "animation %d\n", s.animation);
  out += "frameDuration";
  putFloat(out, s.frameDuration);
  out += "\noutputFile";
  // The bare word none means no path, while a file really called none appears in quotes.
  if (s.getOutputFile())
    putString(out, s.getOutputFile());
  else
    out += " none";
  appendf(out, "\nimageSize %d %d\npixelAspect", s.width, s.height);
  putFloat(out, s.pixelAspect);
  out += "\nframes";
  putFloat(out, s.frameStart);
  putFloat(out, s.frameEnd);
  out += "\nanimRange";
  putDouble(out, s.animStart);
  putDouble(out, s.animEnd);
  out += "\nframeTime";
  putDouble(out, s.frameTime);
  out += "\ncameraTransform";
  putTransform(out, s.camTransform);
  out += "\ncameraView";
  putFloat(out, s.fov);
  putFloat(out, s.targetDistance);
  putFloat(out, s.aperture);
  appendf(out, " %d", s.orthographic);
  putFloat(out, s.orthoZoom);
  out += '\n';
  for (int i = 0; i < LumoSettingsHolder::kNumEnvSlots; ++i) {
    // An unset slot leaves no line at all, so its absence is what says that it is off.
    if (!s.envSet[i]) continue;
    appendf(out, "environment %s", kEnvNames[i]);
    putColor(out, s.envColor[i]);
    out += '\n';
  }
  appendf(out, "meshHex %d\nend\n", s.meshHex ? 1 : 0);
}

// The whole text is built in memory and handed over in one call at the end, so an export that
// stops earlier leaves an existing file as it was.
class LumoPluginsExporter : public LumoPluginsExporterBase {
 public:
  LumoPluginsExporter(const SceneInfoWithPlugMan *scene, const char *fileName) : scene_(scene), file_(fileName) {}

  // Returns 1 on success and 0 after printing the reason. The unnamed arguments have no effect.
  int exportPlugins(int version, double timeOffset, double, double, int) override {
    if (version != kFormatVersion) {
      debugPrintf("[LumoPluginsExporter] Scene file version %d is not written by this core\n", version);
      return 0;
    }
    PluginManager *manager = scene_->getPluginManager();
    const LumoSettingsHolder *settings = scene_->getSettings();
    if (!manager || !settings) {
      debugPrintf("[LumoPluginsExporter] No plug-in manager or settings for \"%s\"\n", file_.c_str());
      return 0;
    }
    std::string out;
    appendf(out, "LMSCENE %d\n", kFormatVersion);
    writeSettings(out, *settings);

    const std::vector<Plugin *> plugins = instancesOf(manager);
    SceneWriter writer(out, settings->frameTime + timeOffset, settings->meshHex != 0);
    // All ids are collected before any value is written, so a plug-in can refer to one that comes
    // later. The key is the PluginBase address, the same kind of pointer that the lookup in single
    // uses.
    for (Plugin *plugin : plugins) writer.ids[static_cast<PluginBase *>(plugin)] = plugin->getInstanceID();
    for (Plugin *plugin : plugins) {
      PluginDesc *desc = plugin->getPluginDesc();
      out += "plugin";
      putName(out, desc ? desc->getName() : "");
      appendf(out, " %" PRIu64, plugin->getInstanceID());
      putString(out, plugin->getName());
      out += '\n';
      // Where any link of this chain is missing the row count is 0. The plug-in still gets its
      // header and end, so references to its id have a target.
      auto *iface = static_cast<LumoPluginInterface *>(plugin->getInterface(EXT_LUMO_PLUGIN));
      LumoParameterList *list = iface ? iface->getParamList() : nullptr;
      const LumoParameterListDesc *rows = list ? list->getDesc() : nullptr;
      const int rowCount = rows ? rows->getNumRows() : 0;
      for (int r = 0; r < rowCount; ++r) {
        LumoParamRowInfo row;
        // Rows without information and output rows are left out, as are rows whose parameter the
        // list does not return, so a block need not show every declared row.
        if (!rows->getRowInfo(r, row) || row.isOutput) continue;
        LumoPluginParameter *param = list->getParam(row.name);
        if (!param) continue;
        out += ' ';
        putName(out, row.name);
        writer.value(param, row.type);
        out += '\n';
      }
      out += "end\n";
    }
    // The result is 0 on success, else the error number for the message.
    if (const int err = Win32::replaceFileContents(file_, out.data(), out.size())) {
      debugPrintf("[LumoPluginsExporter] Cannot write \"%s\" (errno %d)\n", file_.c_str(), err);
      return 0;
    }
    return 1;
  }

 private:
  // Borrowed, so the scene must outlive the exporter; the file name is a copy.
  const SceneInfoWithPlugMan *scene_;
  std::string file_;
};

}  // namespace

// Gives null for a missing scene or an empty file name. The caller owns the result and hands it
// back through deleteLumoPluginsExporter.
LumoPluginsExporterBase *LumoPluginsExporterBase::newLumoPluginsExporter(const SceneInfoWithPlugMan *scene,
                                                                         const char *fileName, int) {
  if (!scene || !fileName || !*fileName) return nullptr;
  return new LumoPluginsExporter(scene, fileName);
}

void LumoPluginsExporterBase::deleteLumoPluginsExporter(LumoPluginsExporterBase *exporter) { delete exporter; }

}  // namespace LmUtils
