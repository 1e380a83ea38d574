// sampleglass: shows, merges and converts irradiance-map files. The command
// line is processed before the toolkit starts, so the forms that show no
// window need no display.
#include <wx/app.h>
#include <wx/init.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "viewer/viewerstate.h"
#include "viewer/viewerwindow.h"

namespace {

Sampleglass::ViewerState *gState = nullptr;
bool gChooseFirst = false;

class SampleglassApp : public wxApp {
 public:
  bool OnInit() override {
    // The arguments were read already; the toolkit parses none of its own.
    if (gChooseFirst) {
      const std::string chosen = Sampleglass::chooseStartFile();
      if (chosen.empty() || !gState->setFileName(chosen.c_str())) return false;
      gState->loadOnStart = true;
    }
    auto *frame = new Sampleglass::ViewerFrame(*gState);
    frame->Show();
    frame->startLoader();
    return true;
  }
};

}  // namespace

int main(int argc, char **argv) {
  Sampleglass::ViewerState state;
  state.map = LmUtils::newDefaultIrradianceMap();
  if (!state.map) {
    std::fputs("Out of memory\n", stderr);
    return 2;
  }
  const Sampleglass::CommandLineResult result = Sampleglass::runCommandLine(argc, argv, state, stdout);
  if (result.action == Sampleglass::StartAction::Exit) return result.exitCode;

  // A window needs a display: without one the toolkit would only print its
  // own complaints, so one line says what is missing.
  const char *display = std::getenv("DISPLAY");
  const char *wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!display || !*display) && (!wayland || !*wayland)) {
    std::fputs("sampleglass: no display to show the map on (DISPLAY is not set); -nodisplay works without one\n",
               stderr);
    return 1;
  }
  gState = &state;
  gChooseFirst = result.action == Sampleglass::StartAction::ChooseAndShow;
  wxApp::SetInstance(new SampleglassApp);
  int toolkitArgc = 1;
  char *toolkitArgv[] = {argv[0], nullptr};
  if (!wxEntryStart(toolkitArgc, toolkitArgv)) {
    std::fprintf(stderr, "sampleglass: the display \"%s\" cannot be opened\n", (display && *display) ? display : wayland);
    gState = nullptr;
    return 1;
  }
  // The exit code of a shown window is 0, whatever the toolkit answers (a
  // cancelled start dialog or a window that cannot be made also end with 0).
  if (wxTheApp->CallOnInit()) {
    wxTheApp->OnRun();
    wxTheApp->OnExit();
  }
  wxEntryCleanup();
  gState = nullptr;
  return 0;
}
