// lumo-plugins: lists the plug-in libraries of a folder and the plug-in types
// each one offers.
//
//   lumo-plugins [-v] [-p] FOLDER [PATTERN]
//
// PATTERN selects the library files (default "lumo_*.so"). Warnings and
// errors of the load go to stderr; -v adds the detail lines. With -p the
// listing is every parameter row of every type instead, one tab-separated
// line a row:
//
//   library  type  name  kind  count  default  description
//
// (the library's file name without lumo_ and .so; kind the row's
// LumoParamKind in lower case; count "single", "list" or the registered
// number; default the row's default value, "-" when it has none; the
// registered description with tabs and line breaks as blanks, "-" when it
// has none). scripts/check-param-blocks.py compares these rows with the
// parameter block at the head of each plug-in source file. The exit status
// is 0 when at least one library loaded, 1 when none did, 2 for a usage error.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lumo/lumoplugin.h"
#include "lumo/params.h"
#include "lumo/progress.h"
#include "sdk/pluginmanager.h"

namespace {

class ConsoleLog : public LmUtils::BasicProgressCallback {
 public:
  explicit ConsoleLog(bool verbose) : verbose_(verbose) {}

 protected:
  void onText(int level, const char *text) override {
    if (level >= LmUtils::kLevelInfo && !verbose_) return;
    std::fputs(text, stderr);
  }

 private:
  bool verbose_;
};

class CollectLibraries : public EnumPluginLibDescCallback {
 public:
  int enumLibDesc(PluginLibDesc *libDesc) override {
    libs.push_back(libDesc);
    return 1;
  }
  std::vector<PluginLibDesc *> libs;
};

class CollectTypes : public EnumPluginDescCallback {
 public:
  int enumDesc(PluginDesc *desc) override {
    descs.push_back(desc);
    return 1;
  }
  std::vector<PluginDesc *> descs;
};

const char *text(const char *s) { return s ? s : ""; }

const char *kindName(int kind) {
  static const char *const names[] = {"int",
                                      "float",
                                      "bool",
                                      "vector",
                                      "color",
                                      "acolor",
                                      "matrix",
                                      "transform",
                                      "string",
                                      "plugin",
                                      "texture",
                                      "texture_float",
                                      "texture_int",
                                      "texture_vector",
                                      "list",
                                      "output_texture",
                                      "output_texture_float",
                                      "output_texture_int",
                                      "output_texture_vector"};
  return kind >= 0 && kind < int(sizeof(names) / sizeof(names[0])) ? names[kind] : "?";
}

std::string number(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}

std::string defaultText(LmUtils::LumoPluginParameter *p, int kind) {
  using namespace LmUtils;
  if (!p) return "-";
  switch (kind) {
    case kParamKindInt:
    case kParamKindTextureInt:
      return number(p->getInt(0, 0.0));
    case kParamKindBool:
      return number(p->getBool(0, 0.0));
    case kParamKindFloat:
    case kParamKindTextureFloat:
      return number(p->getFloat(0, 0.0));
    case kParamKindVector: {
      const Vector v = p->getVector(0, 0.0);
      return "(" + number(v.x) + ", " + number(v.y) + ", " + number(v.z) + ")";
    }
    case kParamKindColor: {
      const Color c = p->getColor(0, 0.0);
      return "(" + number(c.r) + ", " + number(c.g) + ", " + number(c.b) + ")";
    }
    case kParamKindAColor:
    case kParamKindTexture: {
      const AColor c = p->getAColor(0, 0.0);
      return "(" + number(c.color.r) + ", " + number(c.color.g) + ", " + number(c.color.b) + ", " +
             number(c.alpha) + ")";
    }
    case kParamKindString:
      return std::string("\"") + text(p->getString(0, 0.0)) + "\"";
    default:
      return "set";  // a matrix or transform (the identity), or another kind's value
  }
}

// The parameter rows of one type, in the -p form.
void printRows(const std::string &library, PluginDesc *desc) {
  using namespace LmUtils;
  if (!desc->supportsInterface(EXT_LUMO_PLUGIN)) return;
  LumoParameterListDesc *rows = static_cast<LumoPluginDesc *>(desc)->getParamListDesc();
  if (!rows) return;
  for (int i = 0; i < rows->getNumRows(); ++i) {
    LumoParamRowInfo info;
    if (!rows->getRowInfo(i, info)) continue;
    const std::string count = info.count == kParamSingle ? "single" : info.count == kParamList ? "list" : number(info.count);
    std::string description = info.description && *info.description ? info.description : "-";
    for (char &c : description)
      if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    std::printf("%s\t%s\t%s\t%s\t%s\t%s\t%s\n", library.c_str(), text(desc->getName()), text(info.name),
                kindName(info.kind), count.c_str(), defaultText(rows->getDefaultParam(i), info.kind).c_str(),
                description.c_str());
  }
}

// lumo_Name.so of a path: Name.
std::string libraryName(const char *path) {
  std::string n = path;
  const size_t slash = n.find_last_of("/\\");
  if (slash != std::string::npos) n = n.substr(slash + 1);
  if (n.compare(0, 5, "lumo_") == 0) n = n.substr(5);
  if (n.size() > 3 && n.compare(n.size() - 3, 3, ".so") == 0) n.resize(n.size() - 3);
  return n;
}

const char kUsage[] =
    "usage: lumo-plugins [-v] [-p] FOLDER [PATTERN]\n"
    "  lists the renderer plug-in libraries of FOLDER (those matching PATTERN, default lumo_*.so)\n"
    "  and the types each registers; -v also prints the load log; -p lists every parameter row\n"
    "  instead (library, type, name, kind, count, default, description; tab-separated)\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  bool verbose = false, rows = false;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-v") == 0)
      verbose = true;
    else if (std::strcmp(argv[i], "-p") == 0)
      rows = true;
    else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0)
      return std::fputs(kUsage, stdout), 0;
    else
      args.push_back(argv[i]);
  }
  if (args.empty() || args.size() > 2) return usage();
  std::string folder = args[0];
  std::string pattern = args.size() > 1 ? args[1] : "lumo_*.so";
  if (pattern.find('/') != std::string::npos) return usage();
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  std::string mask = folder + pattern;

  ConsoleLog log(verbose);
  LmUtils::LumoPluginHost host;
  DefaultPluginManager manager;
  manager.loadLibraries(mask.c_str(), &host, &log);

  CollectLibraries libraries;
  manager.enumLibraries(&libraries);
  int libCount = 0, typeCount = 0;
  // enumLibraries runs from the newest record to the built-in one.
  for (auto it = libraries.libs.rbegin(); it != libraries.libs.rend(); ++it) {
    PluginLibDesc *lib = *it;
    const char *path = manager.getLibraryPath(lib);
    if (!lib || !path || !*path) continue;  // the built-in library
    ++libCount;
    CollectTypes types;
    lib->enumPluginDescs(&types);
    if (rows) {
      for (PluginDesc *desc : types.descs) printRows(libraryName(path), desc);
      continue;
    }
    std::printf("%s\n  %s: %s\n", path, text(lib->getLibName()), text(lib->getLibDescription()));
    for (PluginDesc *desc : types.descs) {
      ++typeCount;
      PluginDesc *owner = manager.findPluginDesc(desc->getPluginID());
      std::printf("  0x%016" PRIX64 "  %s", uint64_t(desc->getPluginID()), text(desc->getName()));
      if (owner != desc) std::printf("  (duplicate id of %s, not registered)", owner ? text(owner->getName()) : "?");
      std::printf("\n");
    }
  }
  if (!rows)
    std::printf("%d librar%s, %d type%s\n", libCount, libCount == 1 ? "y" : "ies", typeCount,
                typeCount == 1 ? "" : "s");
  int status = libCount > 0 ? 0 : 1;
  manager.unloadAll(&host);
  return status;
}
