// lumo-plugins: lists the plug-in libraries of a folder and the plug-in types
// each one offers.
//
//   lumo-plugins [-v] FOLDER [PATTERN]
//
// PATTERN selects the library files (default "lumo_*.so"). Warnings and
// errors of the load go to stderr; -v adds the detail lines. The exit status
// is 0 when at least one library loaded, 1 when none did, 2 for a usage error.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lumo/lumoplugin.h"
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

const char kUsage[] =
    "usage: lumo-plugins [-v] FOLDER [PATTERN]\n"
    "  lists the renderer plug-in libraries of FOLDER (those matching PATTERN, default lumo_*.so)\n"
    "  and the types each registers; -v also prints the load log\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  bool verbose = false;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-v") == 0)
      verbose = true;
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
    std::printf("%s\n  %s: %s\n", path, text(lib->getLibName()), text(lib->getLibDescription()));
    CollectTypes types;
    lib->enumPluginDescs(&types);
    for (PluginDesc *desc : types.descs) {
      ++typeCount;
      PluginDesc *owner = manager.findPluginDesc(desc->getPluginID());
      std::printf("  0x%016" PRIX64 "  %s", uint64_t(desc->getPluginID()), text(desc->getName()));
      if (owner != desc) std::printf("  (duplicate id of %s, not registered)", owner ? text(owner->getName()) : "?");
      std::printf("\n");
    }
  }
  std::printf("%d librar%s, %d type%s\n", libCount, libCount == 1 ? "y" : "ies", typeCount, typeCount == 1 ? "" : "s");
  int status = libCount > 0 ? 0 : 1;
  manager.unloadAll(&host);
  return status;
}
