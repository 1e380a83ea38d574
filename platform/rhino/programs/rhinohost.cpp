// rhinohost: the stand-in host program. Loads plug-ins, opens a document,
// runs commands and scripts, saves and unloads. See platform/rhino/README.md.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "rhino/host.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: rhinohost [options] [document.json]\n"
               "  -p, --plugin FILE   load a plug-in (repeatable; default: LumoForRhino.so in the folder above the host's bin/)\n"
               "      --no-plugin     load no plug-in\n"
               "  -c, --command LINE  run a command line (repeatable, in order with -s)\n"
               "  -s, --script FILE   run a script file (repeatable)\n"
               "  -o, --save FILE     save the document when every command succeeded\n"
               "      --gui           windowed mode (not available in this build)\n"
               "  -h, --help          this text\n");
}

struct Step {
  bool script;
  std::string text;
};

std::string DefaultPlugIn() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return std::string();
  buf[n] = 0;
  std::filesystem::path exe(buf);
  // The plug-in's folder (with its LumoPlugins/ and Data/) is the one above bin/.
  std::filesystem::path p = exe.parent_path().parent_path() / "LumoForRhino.so";
  std::error_code ec;
  return std::filesystem::exists(p, ec) ? p.string() : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> plugins;
  std::vector<Step> steps;
  std::string document, save;
  bool no_plugin = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char* what) -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "rhinohost: %s needs a value\n", what);
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "-h" || a == "--help") {
      Usage();
      return 0;
    } else if (a == "-p" || a == "--plugin") {
      plugins.push_back(value("--plugin"));
    } else if (a == "--no-plugin") {
      no_plugin = true;
    } else if (a == "-c" || a == "--command") {
      steps.push_back({false, value("--command")});
    } else if (a == "-s" || a == "--script") {
      steps.push_back({true, value("--script")});
    } else if (a == "-o" || a == "--save") {
      save = value("--save");
    } else if (a == "--gui") {
      std::fprintf(stderr, "rhinohost: windowed mode is not available in this build\n");
      return 2;
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "rhinohost: unknown option %s\n", a.c_str());
      Usage();
      return 2;
    } else if (document.empty()) {
      document = a;
    } else {
      std::fprintf(stderr, "rhinohost: only one document can be opened\n");
      return 2;
    }
  }
  if (plugins.empty() && !no_plugin) {
    std::string def = DefaultPlugIn();
    if (!def.empty()) plugins.push_back(def);
    else RhinoHost::Message("no plug-in given and none found beside the host; running without one");
  }

  int status = 0;
  bool loaded_all = true;
  for (const auto& p : plugins) {
    std::string error;
    if (!RhinoHost::LoadPlugIn(p, error)) {
      RhinoHost::Message(error);
      loaded_all = false;
      status = 1;
      break;
    }
  }
  if (loaded_all && !document.empty()) {
    std::string error;
    if (!RhinoHost::OpenDocument(RhinoHost::FromUtf8(document), error)) {
      RhinoHost::Message(error);
      status = 1;
    }
  }
  if (status == 0) {
    for (const auto& s : steps) {
      if (s.script) {
        std::string error;
        if (!RhinoHost::RunScriptFile(RhinoHost::FromUtf8(s.text), error)) {
          RhinoHost::Message(error);
          status = 1;
          break;
        }
      } else {
        CRhinoCommand::result rc = RhinoHost::RunCommandLine(RhinoHost::FromUtf8(s.text));
        if (rc == CRhinoCommand::failure || rc == CRhinoCommand::unknown_command) {
          std::wstring name;
          RhinoHost::LastFailure(&name);
          RhinoHost::Message("command " + RhinoHost::ToUtf8(name) + " failed");
          status = 1;
          break;
        }
      }
    }
  }
  if (status == 0 && !save.empty()) {
    std::string error;
    if (!RhinoHost::SaveDocument(RhinoHost::FromUtf8(save), error)) {
      RhinoHost::Message(error);
      status = 1;
    }
  }
  RhinoHost::UnloadPlugIns();
  return status;
}
