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

void Usage(std::FILE* out) {
  std::fprintf(out,
               "usage: rhinohost [options] [document.json]\n"
               "  -p, --plugin FILE   load a plug-in (repeatable; default: LumoForRhino.so in the folder above the host's bin/)\n"
               "      --no-plugin     load no plug-in\n"
               "  -c, --command LINE  run a command line (repeatable, in order with -s)\n"
               "  -s, --script FILE   run a script file (repeatable)\n"
               "  -o, --save FILE     save the document when every command succeeded\n"
               "      --gui           windowed mode: a main window with a command line; the steps run\n"
               "                      from its event loop, without steps it runs until the window closes\n"
               "  -h, --help          this text\n");
}

// --help: the options, the commands a -c line or a script can run, and
// those of the plug-ins (loaded for the purpose, then unloaded).
int Help(const RhinoHost::Program& program) {
  Usage(stdout);
  std::printf("\nCommands of -c lines and script files (a command's answers follow its name):\n%s",
              RhinoHost::HostCommandsHelp().c_str());
  // Flushed before any plug-in loads, because load errors go to stderr by default and would
  // otherwise appear ahead of the buffered text above.
  std::fflush(stdout);
  int status = 0;
  for (const auto& p : program.plugins) {
    std::string error;
    // A plug-in that fails to load doesn't end the help: the error is reported, the exit status
    // becomes 1 and the remaining plug-ins are still tried.
    if (!RhinoHost::LoadPlugIn(p, error)) {
      RhinoHost::Message(error);
      status = 1;
    }
  }
  std::string names;
  for (const std::string& name : RhinoHost::PlugInCommandNames()) names += (names.empty() ? "" : ", ") + name;
  if (!names.empty()) std::printf("\nCommands of the loaded plug-ins:\n  %s\n", names.c_str());
  std::printf(
      "\nRender settings are the plug-in's: an options file (orvLoadOrvopt) or ScriptCall methods.\n"
      "docs/reference.md lists every plug-in command and every ScriptCall method with its arguments,\n"
      "their ranges, what it sets and its default; README.md, \"Rendering your own document\", has\n"
      "worked examples.\n");
  RhinoHost::UnloadPlugIns();
  return status;
}

// Resolves the running executable through the /proc/self/exe link, so the result doesn't depend on
// the working directory or on argv[0]. An empty path means the link could not be read.
std::filesystem::path ProgramPath() {
  char buf[4096];
  // readlink writes no terminating zero, so one byte of the buffer is held back for the one stored
  // below.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return std::filesystem::path();
  buf[n] = 0;
  return std::filesystem::path(buf);
}

// With the host at /opt/x/bin/rhinohost this looks for /opt/x/LumoForRhino.so. It returns an empty
// string when that file doesn't exist, which main takes as "run without a plug-in".
std::string DefaultPlugIn() {
  std::filesystem::path exe = ProgramPath();
  if (exe.empty()) return std::string();
  // The plug-in's folder (with its LumoPlugins/ and Data/) is the one above bin/.
  std::filesystem::path p = exe.parent_path().parent_path() / "LumoForRhino.so";
  std::error_code ec;
  return std::filesystem::exists(p, ec) ? p.string() : std::string();
}

// The windowed host lives in a library of its own, so that a headless run
// never loads the toolkit: lib/ beside bin/, else the library search path.
int RunWindowed(const RhinoHost::Program& program) {
  std::vector<std::string> candidates;
  std::filesystem::path exe = ProgramPath();
  if (!exe.empty()) candidates.push_back((exe.parent_path().parent_path() / "lib" / "librhinohostgui.so").string());
  candidates.push_back("librhinohostgui.so");
  std::string errors;
  for (const auto& c : candidates) {
    // Only names with a slash are checked on disk. The bare library name has to reach dlopen,
    // which looks it up on the library search path.
    if (c.find('/') != std::string::npos && !std::filesystem::exists(c)) continue;
    void* lib = dlopen(c.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      // dlerror hands out its text once and then clears it, so the pointer is kept and tested
      // instead of calling it twice.
      const char* e = dlerror();
      errors += std::string("; ") + (e ? e : c);
      continue;
    }
    auto entry = reinterpret_cast<RhinoHost::WindowedMainFunction>(dlsym(lib, RHINOHOST_WINDOWED_MAIN));
    // The first library that loads settles the matter: without the entry symbol the run ends with
    // 2 and no further candidate is tried.
    if (!entry) {
      std::fprintf(stderr, "rhinohost: %s has no windowed host entry\n", c.c_str());
      return 2;
    }
    // The library stays loaded: the toolkit's own clean-up runs at exit.
    return entry(&program);
  }
  std::fprintf(stderr, "rhinohost: windowed mode is not available: the windowed host library could not be loaded%s\n",
               errors.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  RhinoHost::Program program;
  bool no_plugin = false, gui = false, help = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Captures i by reference, so taking a value also moves the argument loop past it. The next
    // argument is taken whatever it looks like: "-c -s" runs a command line reading "-s". A
    // missing value ends the process with status 2.
    auto value = [&](const char* what) -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "rhinohost: %s needs a value\n", what);
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "-h" || a == "--help") {
      help = true;
    } else if (a == "-p" || a == "--plugin") {
      program.plugins.push_back(value("--plugin"));
    } else if (a == "--no-plugin") {
      no_plugin = true;
    } else if (a == "-c" || a == "--command") {
      // Commands and scripts share one list, with the flag false for a command and true for a
      // script, which keeps -c and -s in the order they were typed.
      program.steps.push_back({false, value("--command")});
    } else if (a == "-s" || a == "--script") {
      program.steps.push_back({true, value("--script")});
    } else if (a == "-o" || a == "--save") {
      program.save = value("--save");
    } else if (a == "--gui") {
      gui = true;
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "rhinohost: unknown option %s\n", a.c_str());
      Usage(stderr);
      return 2;
    } else if (program.document.empty()) {
      program.document = a;
    } else {
      std::fprintf(stderr, "rhinohost: only one document can be opened\n");
      return 2;
    }
  }
  // The default is only looked for when no -p was given. --no-plugin suppresses this default and
  // leaves plug-ins named with -p in the list.
  if (program.plugins.empty() && !no_plugin) {
    std::string def = DefaultPlugIn();
    if (!def.empty()) program.plugins.push_back(def);
    else RhinoHost::Message("no plug-in given and none found beside the host; running without one");
  }
  // Handled after the whole command line is parsed, so that the help can list the commands of
  // plug-ins given after -h as well.
  if (help) return Help(program);
  if (gui) return RunWindowed(program);

  RhinoHost::InstallInterruptHandlers();
  int status = RhinoHost::StartProgram(program);
  // The first failing step or an interrupt ends the loop. FinishProgram is still called in each
  // case and receives the status reached so far.
  for (size_t i = 0; status == 0 && !RhinoHost::InterruptRequested() && i < program.steps.size(); ++i)
    if (!RhinoHost::RunProgramStep(program.steps[i])) status = 1;
  return RhinoHost::FinishProgram(program, status);
}
