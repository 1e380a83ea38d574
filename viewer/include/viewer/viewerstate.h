// The viewer's state and its window-free half: the current map, the file
// name, the camera with the eye and target, the command line with its exit
// codes, the file operations the menu commands share, the mouse navigation
// steps, the framing of a map and the geometry of a sample's hexagon.
#pragma once
#include <cstddef>
#include <cstdio>

#include "lumo/types.h"
#include "sdk/irrmap/irradiancemap.h"
#include "sdk/pinholecamera.h"

namespace Sampleglass {

constexpr size_t kFileNameSize = 512;     // 511 characters and the terminating zero
constexpr int kSampleBytes = 84;          // size of one stored sample (current record)
constexpr float kViewerFov = 0.785398f;   // horizontal field of view, pi/4
constexpr const char *kTitleFormat = "Irradiance map viewer: %s";
constexpr const char *kMessageTitle = "Irradiance map viewer";
constexpr const char *kUnrecognizedFormat = "Unrecognized irradiance map format.";
constexpr const char *kErrorSaving = "Error saving file.";

// Where the file operations report to the user (a message box in the window).
class MessageSink {
 public:
  virtual void message(const char *text, const char *title) = 0;

 protected:
  ~MessageSink() = default;
};

// The state the main thread and the loader thread share.
struct ViewerState {
  ViewerState();
  ~ViewerState();  // destroys a map still held
  ViewerState(const ViewerState &) = delete;
  ViewerState &operator=(const ViewerState &) = delete;

  // Copies `name` into the file-name buffer; false (buffer unchanged) when it
  // does not fit.
  bool setFileName(const char *name);

  LmUtils::IrradianceMap *map = nullptr;
  char fileName[kFileNameSize] = {};
  bool loadOnStart = true;
  int clientWidth = 640, clientHeight = 400;
  LmUtils::Vector eye{0.0f, -200.0f, 100.0f};
  LmUtils::Vector target{0.0f, 0.0f, 0.0f};
  LmUtils::PinholeCamera camera;
};

// The map parameters the loader thread sets: the defaults, with the quadrant
// radius estimate.
LmUtils::IrradianceMapParams viewerMapParams();

// What the program does after its command line.
enum class StartAction {
  Exit,            // end with the exit code
  ChooseAndShow,   // no argument: ask for a file, then show it
  Show,            // open the window (load-on-start flag says whether to load)
};
struct CommandLineResult {
  StartAction action;
  int exitCode;
};

// The usage text, written to `out`.
void printUsage(std::FILE *out);

// Processes the arguments (argv[0] is the program) on `state`, whose map
// exists: merges, saves and prints to `out` as the forms ask. "--help" or
// "-h" as the first argument prints the usage and ends with 0 ("-help"
// with 1, as any usage error).
CommandLineResult runCommandLine(int argc, const char *const *argv, ViewerState &state, std::FILE *out);

// The file operations on the current map with the file-name buffer.
// loadCurrentFile and mergeFile answer 0 on success, saveCurrentFile the
// map's save result; failures are reported to `sink`.
int loadCurrentFile(ViewerState &state, MessageSink &sink);
int saveCurrentFile(ViewerState &state, MessageSink &sink);
int mergeFile(ViewerState &state, MessageSink &sink);

// Sample count and record size, as the properties box shows them.
void formatProperties(ViewerState &state, char *out, size_t size);

// Camera projection for a drawing area of w x h pixels: image size, no lens,
// the viewer's field of view and pixel size; also the client size.
void setProjection(ViewerState &state, int w, int h);
// Aims the camera from the eye at the target, up (0, 0, 1).
void aimCamera(ViewerState &state);

// Navigation steps from the previous mouse position (lx, ly) to (x, y).
// Orbit and pan skip a step whose horizontal direction vanishes (the eye
// straight above or below the target).
void orbitStep(ViewerState &state, int lx, int ly, int x, int y);
void panStep(ViewerState &state, int lx, int ly, int x, int y);
void zoomStep(ViewerState &state, int lx, int ly, int x, int y);

// Eye, target and far distance around a map's samples.
struct Framing {
  LmUtils::Vector target, eye;
  float farDistance;
};
constexpr float kMinFarDistance = 1e-3f;
Framing frameMap(LmUtils::IrradianceMap *map);

// One sample as drawn: the centre, the six outer corners of its hexagon in
// the sample's plane and its colour (not clamped).
struct SampleHexagon {
  float centre[3];
  float corners[6][3];
  float color[3];
};
SampleHexagon sampleHexagon(const LmUtils::IrradianceSample &sample);
// Whether a sample is drawn: one without a radius estimate (radius
// LmUtils::SampleTree::kNoLimit, or not finite) has no size to draw by.
bool drawsSample(const LmUtils::IrradianceSample &sample);

}  // namespace Sampleglass
