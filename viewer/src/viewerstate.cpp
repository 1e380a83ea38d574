// The viewer's window-free half (see viewer/viewerstate.h).
#include "viewer/viewerstate.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include "sdk/irrmap/irrmapfile.h"
#include "sdk/irrmap/sampletree.h"

namespace Sampleglass {

using LmUtils::IrradianceMap;
using LmUtils::Vector;

namespace {

// Holds the viewer's work that needs no window: the command line, loading, saving and merging of
// maps, and the camera arithmetic. The functions share a ViewerState with the current map, the
// file name, the eye and target points and the camera. The drag steps move eye and target, and
// aimCamera must then run to carry them into the camera. Errors go back as return codes, with the
// text sent to a stream or a MessageSink, so the same functions serve the loader thread and the
// menu.
constexpr double kPi = 3.14159265358979323846;
// 0.6 degrees for each pixel, so a drag of 150 pixels turns the view by 90 degrees.
constexpr double kOrbitRadiansPerPixel = 0.6 * kPi * (1.0 / 180.0);
// A fraction of the distance between eye and target: 100 pixels shift the view by 0.2 of that
// distance, so panning feels alike near and far.
constexpr float kPanPerPixel = 0.002f;
constexpr double kZoomPerPixel = 0.99;
const Vector kUp{0.0f, 0.0f, 1.0f};

// Squared horizontal length below which orbit and pan have no direction.
constexpr float kNoDirection = 1e-20f;

// Makes a temporary map, loads `name` into it and hands it back; null (map
// destroyed) when the load fails.
// The map of the file, or null with the reason in `why`.
IrradianceMap *loadTemporary(const char *name, int rebuild, std::string &why) {
  IrradianceMap *map = LmUtils::newDefaultIrradianceMap();
  if (!map) {
    why = "cannot allocate memory";
    return nullptr;
  }
  // Cleared first, so that a value left by an earlier call is not reported as the reason for this
  // failure.
  errno = 0;
  const int code = map->load(name, rebuild);
  if (code != 0) {
    // Copied before further calls, which may overwrite errno.
    const int error = errno;
    why = LmUtils::IrradianceMapFile::errorText(code);
    if (code == LmUtils::kIrrMapOpenError && error) why += std::string(": ") + std::strerror(error);
    LmUtils::deleteDefaultIrradianceMap(map);
    return nullptr;
  }
  return map;
}

// Takes over `from` and destroys it, so the caller must not use that pointer afterwards.
void mergeAndDrop(IrradianceMap &into, IrradianceMap *from) {
  into.merge(*from);
  from->clear();
  LmUtils::deleteDefaultIrradianceMap(from);
}

}  // namespace

ViewerState::ViewerState() {
  camera.eye = Vector(0, 0, 0);
  camera.right = Vector(1, 0, 0);
  camera.up = Vector(0, 0, 1);
  camera.forward = Vector(0, 1, 0);
  camera.fov = kViewerFov;
  camera.imageWidth = 320.0f;
  camera.imageHeight = 400.0f;
  camera.radialExponent = 1.0f;
  camera.anisotropy = 0.0f;
}

ViewerState::~ViewerState() {
  // The loader thread sets the pointer to null after destroying the map itself, so the map is not
  // destroyed twice.
  if (map) LmUtils::deleteDefaultIrradianceMap(map);
}

bool ViewerState::setFileName(const char *name) {
  const size_t n = std::strlen(name);
  // The terminator needs a place too, so the longest accepted name is one byte shorter than the
  // buffer. A refused name leaves the old one in place.
  if (n >= kFileNameSize) return false;
  std::memcpy(fileName, name, n + 1);
  return true;
}

// The loader thread applies these before it loads or finishes the map. The command line does its
// loading and merging earlier, without them.
LmUtils::IrradianceMapParams viewerMapParams() {
  LmUtils::IrradianceMapParams p;
  p.word0 = 0.16f;
  p.word1 = 0.5f;
  p.word2 = 0.1f;
  p.word3 = 0.8f;
  p.word4 = 0;
  p.interpSamples = 20;
  p.calcInterpSamples = 15;
  p.word7 = 1;
  p.lockingOn = 1;
  p.word9 = 0;
  p.lookupMode = 2;
  p.word11 = 1;
  p.word12 = 0;
  p.word13 = 1;
  p.minRate = -3;
  p.maxRate = 0;
  p.word16 = 0;
  return p;
}

void printUsage(std::FILE *out) {
  static const char *const kPieces[] = {
      "Usage:\n\n",
      "sampleglass\n",
      "  opens a dialog for choosing an irradiance map\n\n",
      "sampleglass <filename>\n",
      "  displays the specified irradiance map\n\n",
      "sampleglass -load <filename> {-load <filename>} [-save <filename>] [-nodisplay]\n",
      "  merges the specified irradiance maps and writes them to the specified file\n\n",
      "sampleglass -help\n",
      "  prints this help message\n\n",
  };
  for (const char *piece : kPieces) std::fputs(piece, out);
  std::fflush(out);
}

// Options take effect in the order given: in "-load a -save x -load b -save y", x receives a alone
// and y receives a and b. The first failure ends the run, but files saved before it remain. The
// exit codes are 1 for wrong usage, 2 for a failed load and 3 for a failed save. `state.map` must
// exist when files are named by options.
CommandLineResult runCommandLine(int argc, const char *const *argv, ViewerState &state, std::FILE *out) {
  if (argc <= 1) return {StartAction::ChooseAndShow, 0};
  // The usual help options ask for the usage, not for a file of that name.
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    printUsage(out);
    return {StartAction::Exit, 0};
  }
  if (argc == 2) {
    // Any single argument but -help names the file to show; one that does not
    // fit the file-name buffer is refused rather than cut.
    if (std::strcmp(argv[1], "-help") == 0 || !state.setFileName(argv[1])) {
      printUsage(out);
      return {StartAction::Exit, 1};
    }
    state.loadOnStart = true;
    return {StartAction::Show, 0};
  }
  bool display = true;
  for (int i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    // An option at the end of the line has no name and falls through to the usage text. The next
    // argument is taken as the name even if it starts with a dash.
    const bool hasName = i + 1 < argc;
    if (std::strcmp(arg, "-load") == 0 && hasName) {
      const char *name = argv[++i];
      std::string why;
      IrradianceMap *temp = loadTemporary(name, 0, why);
      if (!temp) {
        std::fprintf(out, "Error loading file '%s': %s\n", name, why.c_str());
        std::fflush(out);
        return {StartAction::Exit, 2};
      }
      mergeAndDrop(*state.map, temp);
    } else if (std::strcmp(arg, "-save") == 0 && hasName) {
      const char *name = argv[++i];
      if (state.map->save(name) != 0) {
        std::fprintf(out, "Error saving file '%s'\n", name);
        std::fflush(out);
        return {StartAction::Exit, 3};
      }
    } else if (std::strcmp(arg, "-nodisplay") == 0) {
      display = false;
    } else {
      printUsage(out);
      return {StartAction::Exit, 1};
    }
  }
  if (!display) return {StartAction::Exit, 0};
  // The merged map is already in memory, so the loader thread must finish that one instead of
  // loading a file.
  state.loadOnStart = false;
  state.fileName[0] = '\0';
  return {StartAction::Show, 0};
}

int loadCurrentFile(ViewerState &state, MessageSink &sink) {
  const int result = state.map->load(state.fileName, 1);
  if (result != 0) sink.message(kUnrecognizedFormat, kMessageTitle);
  return result;
}

int saveCurrentFile(ViewerState &state, MessageSink &sink) {
  const int result = state.map->save(state.fileName);
  if (result != 0) sink.message(kErrorSaving, kMessageTitle);
  return result;
}

int mergeFile(ViewerState &state, MessageSink &sink) {
  std::string why;
  // Loading into a temporary map keeps the current one unchanged when the file cannot be read.
  IrradianceMap *temp = loadTemporary(state.fileName, 1, why);
  if (!temp) {
    sink.message(kUnrecognizedFormat, kMessageTitle);
    return -1;
  }
  mergeAndDrop(*state.map, temp);
  // The merged samples need the final pass again before the map is used; on the command line this
  // is left to the loader thread.
  state.map->finishPass(IrradianceMap::kFinalPass);
  return 0;
}

void formatProperties(ViewerState &state, char *out, size_t size) {
  // With no callback, enumerate is called just for the count it returns.
  const int count = state.map ? state.map->enumerate(0, nullptr) : 0;
  std::snprintf(out, size, "Number of samples: %i\nSample size (bytes): %i", count, kSampleBytes);
}

void setProjection(ViewerState &state, int w, int h) {
  LmUtils::PinholeCamera &c = state.camera;
  c.imageWidth = float(w);
  c.imageHeight = float(h);
  c.aperture = 0.0f;
  c.focusDistance = 1.0f;
  state.clientWidth = w;
  state.clientHeight = h;
  c.fov = kViewerFov;
  c.scaleX = 2.0f * std::tan(c.fov / 2.0f) / float(w);
  // Derived from the width alone, so a pixel covers the same extent both ways; the sign is
  // negative because window rows count downwards.
  c.scaleY = -c.scaleX;
  c.radialExponent = 1.0f;
  c.bladesOn = 0;
  c.bladeCount = 6;
  c.bladeRotation = 0.0f;
  c.anisotropy = 0.0f;
}

// Has to follow each change of eye or target, as the drag steps leave the camera itself alone.
void aimCamera(ViewerState &state) { state.camera.setView(state.eye, state.target, kUp); }

// Turns the eye around the target, first about the vertical axis, then in elevation. With the eye
// at (0, -2, 1) from the target, a drag 150 pixels to the right gives a = -90 degrees and moves it
// to (-2, 0, 1). Dragging down raises the eye.
void orbitStep(ViewerState &state, int lx, int ly, int x, int y) {
  const Vector v = state.eye - state.target;
  const double a = double(lx - x) * kOrbitRadiansPerPixel;
  const float ca = float(std::cos(a)), sa = float(std::sin(a));
  const Vector t(v.x * ca - v.y * sa, v.x * sa + v.y * ca, v.z);
  const float hl2 = t.x * t.x + t.y * t.y;
  if (!(hl2 > kNoDirection)) return;  // straight above or below: no horizontal direction
  const Vector h = Vector(t.x, t.y, 0.0f) / std::sqrt(hl2);
  // The offset is split into its horizontal length r and height z, so the elevation becomes a
  // plane rotation of (r, z) that keeps the distance.
  const float r = dot(h, t), z = t.z;
  const double b = double(y - ly) * kOrbitRadiansPerPixel;
  const float cb = float(std::cos(b)), sb = float(std::sin(b));
  const float r2 = r * cb - z * sb, z2 = r * sb + z * cb;
  state.eye = state.target + h * r2 + kUp * z2;
}

void panStep(ViewerState &state, int lx, int ly, int x, int y) {
  const Vector v = state.eye - state.target;
  const float d = v.length();
  // Horizontal and at right angles to the view: for v = (0, -2, 1) it is (-2, 0, 0), which points
  // to the left of the viewer.
  const Vector rr(v.y, -v.x, 0.0f);
  const float rl2 = dot(rr, rr);
  if (!(rl2 > kNoDirection)) return;  // straight above or below: no right direction
  const Vector r = rr / std::sqrt(rl2);
  Vector s = cross(v, r);
  s = s / s.length();
  // Eye and target shift together against the drag, so the scene follows the cursor. At distance
  // 5, ten pixels to the right move both by 0.002 * 5 * 10 = 0.1 to the left.
  const Vector offset = r * (kPanPerPixel * d * float(x - lx)) + s * (-kPanPerPixel * d * float(y - ly));
  state.eye += offset;
  state.target += offset;
}

void zoomStep(ViewerState &state, int lx, int ly, int x, int y) {
  // The factor multiplies up over a drag: ten pixels up give 0.99^10, about 0.90 of the distance,
  // and ten down about 1.11. It stays positive, so the eye does not pass through the target.
  const double f = std::pow(kZoomPerPixel, double(ly - y));
  state.eye = state.target + (state.eye - state.target) * float(f);
}

namespace {
// Grows a box of six floats, the three minima followed by the three maxima. The caller starts it
// inside out, so that the first sample sets both ends.
class BoundsCallback : public LmUtils::SampleCallback {
 public:
  explicit BoundsCallback(float *box) : box_(box) {}
  int visit(const LmUtils::IrradianceSample &s) override {
    for (int i = 0; i < 3; ++i) {
      if (s.position[i] < box_[i]) box_[i] = s.position[i];
      if (s.position[i] > box_[3 + i]) box_[3 + i] = s.position[i];
    }
    return 1;
  }

 private:
  float *box_;
};
}  // namespace

// For samples spanning (0, 0, 0) to (3, 4, 0) the diagonal d is 5, the target (1.5, 2, 0) and the
// eye (1.5, -3, 2.5).
Framing frameMap(IrradianceMap *map) {
  float box[6] = {1e20f, 1e20f, 1e20f, -1e20f, -1e20f, -1e20f};
  BoundsCallback bounds(box);
  if (map) map->enumerate(0, &bounds);
  const Vector lo(box[0], box[1], box[2]), hi(box[3], box[4], box[5]);
  float d = (hi - lo).length();
  // A map whose samples share one point has no extent to frame by: look at
  // it from a unit distance.
  if (!(d > 0.0f)) d = 1.0f;
  Framing f;
  f.target = (lo + hi) * 0.5f;
  f.eye = f.target + Vector(0.0f, -d, 0.5f * d);
  // The eye starts about 1.12 d from the centre and no sample lies beyond 0.5 d from it, so 4 d
  // leaves room to zoom out before samples are clipped.
  f.farDistance = std::fmax(4.0f * d, kMinFarDistance);
  return f;
}

// Samples whose radius is still at the limit value, or above it, are left out of the picture.
bool drawsSample(const LmUtils::IrradianceSample &s) { return s.radius < LmUtils::SampleTree::kNoLimit; }

SampleHexagon sampleHexagon(const LmUtils::IrradianceSample &s) {
  float fu[3], fv[3];
  LmUtils::SampleTree::tangentFrame(s.normal, fu, fv);
  const Vector u(fu[0], fu[1], fu[2]), v(fv[0], fv[1], fv[2]);
  const Vector p(s.position[0], s.position[1], s.position[2]);
  // The drawn size grows with the square root of the radius, which narrows the spread: radius 0.25
  // gives 0.1 and radius 4 gives 0.4.
  const float r = 0.2f * std::sqrt(s.radius);
  SampleHexagon hex;
  for (int k = 0; k < 3; ++k) hex.centre[k] = p[k];
  for (int i = 0; i < 6; ++i) {
    // Corners lie 60 degrees apart in the plane across the normal, starting in the direction of u.
    const double a = 2.0 * i * kPi / 6.0;
    const Vector q = p + (u * float(std::cos(a)) + v * float(std::sin(a))) * r;
    for (int k = 0; k < 3; ++k) hex.corners[i][k] = q[k];
  }
  LmUtils::decodeColorWord(s.color, hex.color);
  return hex;
}

}  // namespace Sampleglass
