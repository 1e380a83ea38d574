// AllOptions: every render setting of one document. The renderer's parameter
// block, the per-frame data and the frame buffer's stamp are the records of
// core/rendererparams.h; the rest are plain members that the options editor,
// the script object and the render export read and write directly.
//
// Stored form 23.1 (majors 0 to 9 and 16 to 23 are read, a field that an
// older major lacks keeps its default):
//   version word; params; frameData; stampInfo; physicalCamera payload (from
//   major 5); bgTexture, giTexture (texture slots: presence byte, then kind
//   id and payload); bgColor, giColor; giEnvOverride, bgEnvOverride,
//   aaFilterType, outputHeight, outputWidth, overrideFov,
//   overrideViewportSize, lockImageAspect, lockPixelAspect,
//   renderToRawImage, saveOutputFile, focalDistFromView (2),
//   showProgressWindow (3), physCamOn (5), overrideFocalLength (6);
//   fovDegrees, giEnvMultiplier, bgEnvMultiplier, giTexMultiplier,
//   bgTexMultiplier, aaFilterSize, pixelAspect, imageAspect; zDepthBlack,
//   zDepthWhite, zDepthClamp (4); renderElements (count, then the ids); the
//   ten paths from outputFile to causticsMapAutoSaveFile (UTF-8);
//   overrideMtlColor, batchRender (1); correctRgb, correctLdr (7);
//   animationOn, frameRateKind, framesPerSecond (8); reflectColor,
//   refractColor, reflectEnvMultiplier, refractEnvMultiplier,
//   reflectTexMultiplier, refractTexMultiplier, reflectEnvOverride,
//   refractEnvOverride, reflectTexture, refractTexture (9); drEnabled (16);
//   physCamFocalLength, physCamFilmWidth (17); inputGamma (18); lockGamma
//   (19); drAssetCollection, drAssetMode, drSharedFolder (20); reserved22
//   (22); specifyFilmWidth (23). Major 0 stored render element 8 for the
//   normals (read as 123) and drops ids outside 100..132.
//
// Reading is all or nothing: Deserialize reads into a fresh set of options
// and takes it over only when the whole payload was read, so a refused
// payload leaves the options as they were. Why a payload was refused goes to
// the options message handler.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/camera.h"
#include "core/optionsbase.h"
#include "core/rendererparams.h"
#include "core/texture.h"
#include "lumo/types.h"

namespace TavLumoCore {

// The longest path (in characters) that a path option holds; the stored form
// of the options never carried longer ones. Longer paths are refused, never
// cut.
constexpr size_t kMaxOptionPathLength = 2047;

// True when the path fits kMaxOptionPathLength; otherwise false with the
// reason in `message` (when given). `what` names the option in the message.
bool isValidOptionPath(const std::wstring &path, const std::wstring &what, std::wstring *message = nullptr);
// Stores `path` in `field` when it fits; otherwise leaves the field, shows
// the reason through the options message handler and answers false. The
// editor and the script object set path options through it.
bool setOptionPath(std::wstring &field, const std::wstring &path, const std::wstring &what);

// Messages of the options and their files to the user. The host installs
// its message box; the default prints to the debug output and stderr. An
// empty handler restores the default.
using OptionsMessageHandler = std::function<void(const std::wstring &text)>;
void setOptionsMessageHandler(OptionsMessageHandler handler);
void showOptionsMessage(const std::wstring &text);
// Runs `operation` with the options messages it shows on this thread kept
// back from the handler; answers them joined by blanks (empty: none).
std::wstring keepOptionsMessages(const std::function<void()> &operation);

class AllOptions : public OrvaneOptionsBase {
 public:
  static constexpr uint32_t kVersionMajor = 23;
  static constexpr uint32_t kVersionMinor = 1;
  // The render elements of the defaults: "Color", then "Alpha".
  static constexpr int32_t kDefaultElementColor = 126;
  static constexpr int32_t kDefaultElementAlpha = 125;

  AllOptions();
  ~AllOptions() override;
  // A copy shares the four environment textures with its source.
  AllOptions(const AllOptions &) = default;
  AllOptions &operator=(const AllOptions &) = default;

  // The stored form above. False (with a message) when a path is longer than
  // kMaxOptionPathLength or a nested record or texture cannot be written;
  // what was appended before stays in the archive.
  bool Serialize(QuickArchive &archive) const override;
  // Reads one payload; see the header comment. False (with a message) on a
  // version it does not read (minor other than 1; majors 10 to 15 and above
  // 23), a record or texture that does not read, a texture kind that does not
  // exist, a path longer than kMaxOptionPathLength or data that ends early.
  bool Deserialize(QuickArchive &archive) override;
  // Every member to its default (the member comments).
  void reset() override;

  // Appends the bitmap files that the environment textures use (background,
  // GI, reflection, refraction) and answers the list's length.
  int getDependentMaps(std::vector<std::wstring> &files) const;

  // Renderer parameter block: the defaults of kParamWords, then the image
  // sampler type 2 (adaptive subdivision), filter on, caustics search
  // distance 20, DMC noise threshold 0.01, light cache not adaptive, maximum
  // ray depth 2 with the limit on.
  OrvaneParams params;
  OrvaneFrameData frameData;
  OrvaneLmFBStampInfo stampInfo;
  LmUtils::Color bgColor{0.0f, 0.0f, 0.0f};
  LmUtils::Color giColor{0.8f, 0.8980392f, 1.0f};
  LmUtils::Color reflectColor{0.0f, 0.0f, 0.0f};
  LmUtils::Color refractColor{0.0f, 0.0f, 0.0f};
  LmUtils::Color overrideMtlColor{0.5f, 0.5f, 0.5f};  // diffuse colour of the override material
  std::shared_ptr<BaseTexture> bgTexture;
  std::shared_ptr<BaseTexture> giTexture;
  std::shared_ptr<BaseTexture> reflectTexture;
  std::shared_ptr<BaseTexture> refractTexture;
  // Frame-buffer channels in display order (render element ids; -1 entries
  // are skipped).
  std::vector<int32_t> renderElements;
  int32_t giEnvOverride = 0;
  int32_t bgEnvOverride = 0;
  int32_t reflectEnvOverride = 0;
  int32_t refractEnvOverride = 0;
  int32_t aaFilterType = 5;  // 0 sinc, 1 Catmull-Rom, 2 Lanczos, 3 triangle, 4 box, 5 area
  int32_t outputHeight = 600;
  int32_t outputWidth = 800;
  int32_t overrideFov = 0;
  int32_t overrideViewportSize = 0;
  int32_t lockPixelAspect = 0;
  int32_t lockImageAspect = 0;
  int32_t renderToRawImage = 0;
  int32_t saveOutputFile = 0;
  int32_t batchRender = 1;
  int32_t focalDistFromView = 1;
  int32_t showProgressWindow = 1;
  int32_t drEnabled = 0;
  int32_t drAssetCollection = 1;
  int32_t drAssetMode = 0;  // 0 send to each node, 1 send to the shared folder
  std::wstring drSharedFolder;
  float physCamFocalLength = 0.0f;  // of the last rendered view, millimetres
  float physCamFilmWidth = 0.0f;
  float fovDegrees = 45.0f;
  float giEnvMultiplier = 1.0f;
  float bgEnvMultiplier = 1.0f;
  float reflectEnvMultiplier = 1.0f;
  float refractEnvMultiplier = 1.0f;
  float giTexMultiplier = 1.0f;
  float bgTexMultiplier = 1.0f;
  float reflectTexMultiplier = 1.0f;
  float refractTexMultiplier = 1.0f;
  float aaFilterSize = 1.5f;
  float imageAspect = 1.333f;
  float pixelAspect = 1.0f;
  float zDepthBlack = 0.0f;
  float zDepthWhite = 1000.0f;
  int32_t zDepthClamp = 1;
  PhysicalCamera physicalCamera;
  int32_t physCamOn = 0;
  int32_t overrideFocalLength = 0;
  int32_t correctRgb = 0;
  int32_t correctLdr = 0;
  float inputGamma = 2.2f;
  int32_t lockGamma = 1;
  int32_t animationOn = 0;
  int32_t frameRateKind = 0;  // NTSC, PAL, Film, Custom
  float framesPerSecond = 30.0f;
  int32_t reserved22 = 0;
  int32_t specifyFilmWidth = 0;
  // Paths: at most kMaxOptionPathLength characters each.
  std::wstring outputFile;
  std::wstring rawImageFile;
  std::wstring irradianceMapFile;
  std::wstring irradianceMapAutoSaveFile;
  std::wstring lightCacheFile;
  std::wstring lightCacheAutoSaveFile;
  std::wstring photonMapFile;
  std::wstring photonMapAutoSaveFile;
  std::wstring causticsMapFile;
  std::wstring causticsMapAutoSaveFile;

 private:
  // Reads one payload into these (freshly reset) options.
  bool readPayload(QuickArchive &archive);
};

}  // namespace TavLumoCore
