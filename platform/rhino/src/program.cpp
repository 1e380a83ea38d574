// The run of the host program, shared by its headless and windowed forms.
#include "host_internal.h"

namespace RhinoHost {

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
