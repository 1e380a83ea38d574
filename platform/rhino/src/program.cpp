// The run of the host program, shared by its headless and windowed forms.
#include <signal.h>

#include <atomic>

#include "host_internal.h"

namespace {

// Set from signal handlers: a lock-free atomic is safe there.
std::atomic<int> g_interrupt{0};
static_assert(std::atomic<int>::is_always_lock_free, "the interrupt flag must be safe in a signal handler");

void OnInterruptSignal(int) { g_interrupt.store(1); }

}  // namespace

namespace RhinoHost {

void InstallInterruptHandlers() {
  struct sigaction action {};
  action.sa_handler = OnInterruptSignal;
  sigemptyset(&action.sa_mask);
  // The handler goes after the first signal: a second one ends the process.
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void RequestInterrupt() { g_interrupt.store(1); }
bool InterruptRequested() { return g_interrupt.load() != 0; }

int StartProgram(const Program& program) {
  for (const auto& p : program.plugins) {
    std::string error;
    if (!LoadPlugIn(p, error)) {
      Message(error);
      return 1;
    }
  }
  if (!program.document.empty()) {
    std::string error;
    if (!OpenDocument(FromUtf8(program.document), error)) {
      Message(error);
      return 1;
    }
  }
  return 0;
}

bool RunProgramStep(const Program::Step& step) {
  if (step.script) {
    std::string error;
    if (!RunScriptFile(FromUtf8(step.text), error)) {
      Message(error);
      return false;
    }
    return true;
  }
  CRhinoCommand::result rc = RunCommandLine(FromUtf8(step.text));
  if (rc == CRhinoCommand::failure || rc == CRhinoCommand::unknown_command) {
    std::wstring name;
    LastFailure(&name);
    Message("command " + ToUtf8(name) + " failed");
    return false;
  }
  return true;
}

int FinishProgram(const Program& program, int status) {
  if (InterruptRequested()) {
    Message("interrupted: the plug-ins unload and nothing is saved");
    UnloadPlugIns();
    return kInterruptedExit;
  }
  if (status == 0 && !program.save.empty()) {
    std::string error;
    if (!SaveDocument(FromUtf8(program.save), error)) {
      Message(error);
      status = 1;
    }
  }
  UnloadPlugIns();
  return status;
}

}  // namespace RhinoHost
