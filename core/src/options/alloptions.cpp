/*
 * Holds the defaults of the render options and their versioned stored form. Serialize writes a
 * version word and then the fields in one fixed order; readPayload takes them back in that order
 * and skips those an older major did not have. PayloadReader carries the first failure through the
 * rest of the reading, so the long field list needs no checks in between. Deserialize works on a
 * scratch object and takes it over only on success. A new field therefore needs a default in
 * reset(), a place in Serialize and a version test at the same place in readPayload.
 */
#include "core/alloptions.h"

#include <string>

#include "core/serializable.h"
#include "optionsmessages.h"

namespace TavLumoCore {

namespace {

// A pointer to member lets reset, Serialize and readPayload run through the same table, which
// keeps their order equal.
struct PathField {
  std::wstring AllOptions::*member;
  const wchar_t *caption;
};

// The ten path options in stored order, with the names messages use.
const PathField kPathFields[] = {
    {&AllOptions::outputFile, L"output file"},
    {&AllOptions::rawImageFile, L"raw image file"},
    {&AllOptions::irradianceMapFile, L"irradiance map file"},
    {&AllOptions::irradianceMapAutoSaveFile, L"irradiance map auto-save file"},
    {&AllOptions::lightCacheFile, L"light cache file"},
    {&AllOptions::lightCacheAutoSaveFile, L"light cache auto-save file"},
    {&AllOptions::photonMapFile, L"photon map file"},
    {&AllOptions::photonMapAutoSaveFile, L"photon map auto-save file"},
    {&AllOptions::causticsMapFile, L"caustics map file"},
    {&AllOptions::causticsMapAutoSaveFile, L"caustics map auto-save file"},
};

const wchar_t *const kEndsEarly = L"The stored render options end before their last field.";

// Majors 10 to 15 are refused, as is any above the one Serialize writes.
bool isReadableMajor(uint32_t major) { return major <= 9 || (major >= 16 && major <= AllOptions::kVersionMajor); }

// Reads the fields of one payload in order; the first failure shows its
// message and turns every later read into nothing.
class PayloadReader {
 public:
  explicit PayloadReader(QuickArchive &archive) : ar_(archive) {}
  bool ok() const { return ok_; }

  // Later failures are only consequences of the first, so just the first message is shown.
  void fail(const std::wstring &message) {
    if (!ok_) return;
    ok_ = false;
    showOptionsMessage(message);
  }
  void i32(int32_t &v) {
    if (ok_ && !ar_.readInt(v)) fail(kEndsEarly);
  }
  void f32(float &v) {
    if (ok_ && !ar_.readFloat(v)) fail(kEndsEarly);
  }
  void color(LmUtils::Color &c) {
    if (!ok_) return;
    // Checked beforehand because readColor returns the colour and not whether the read succeeded.
    if (ar_.bytesRemaining() < 12) return fail(kEndsEarly);
    c = ar_.readColor();
  }
  void record(OrvaneSerializable &object, const wchar_t *what) {
    if (ok_ && !object.Deserialize(ar_)) fail(std::wstring(L"The stored ") + what + L" could not be read.");
  }
  // Reads a presence flag, then the kind, then the texture's own data. An absent texture empties
  // the slot, which is a valid result and not a failure.
  void texture(std::shared_ptr<BaseTexture> &slot, const wchar_t *what) {
    if (!ok_) return;
    bool present = false;
    if (!readPresence(ar_, present)) return fail(kEndsEarly);
    if (!present) {
      slot.reset();
      return;
    }
    // Lives until the function returns and so spans the Deserialize call below, where a texture
    // may read further textures. Its limit keeps damaged data from driving the recursion without
    // end.
    NestedReadScope level;
    if (!level.entered()) return fail(std::wstring(L"The stored ") + what + L" is nested too deeply.");
    int32_t kind = 0;
    if (!ar_.readInt(kind)) return fail(kEndsEarly);
    std::shared_ptr<BaseTexture> texture = createTexture(kind);
    if (!texture) {
      return fail(std::wstring(L"The stored ") + what + L" has the texture kind " + std::to_wstring(kind) +
                  L", which does not exist.");
    }
    if (!texture->Deserialize(ar_)) return fail(std::wstring(L"The stored ") + what + L" could not be read.");
    // Assigned only after a complete read, so the slot never holds a half-read texture.
    slot = texture;
  }
  // The stored list replaces the default one. Major 0 numbered the normals 8
  // and knew no other ids outside 100..132.
  void elements(std::vector<int32_t> &list, bool firstNumbering) {
    if (!ok_) return;
    uint32_t count = 0;
    // An id takes 4 bytes, so readCount can reject a count the archive cannot hold before memory
    // is reserved for it.
    if (!ar_.readCount(count, 4)) return fail(kEndsEarly);
    list.clear();
    list.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      int32_t id = 0;
      if (!ar_.readInt(id)) return fail(kEndsEarly);
      // For major 0 the ids 8, 101 and 40 become 123 and 101: the 8 is renumbered, the 101 is in
      // range and the 40 is dropped.
      if (firstNumbering) {
        if (id == 8) {
          id = 123;
        } else if (id < 100 || id > 132) {
          continue;
        }
      }
      list.push_back(id);
    }
  }
  void text(std::wstring &value) {
    if (ok_ && !ar_.readWString(value)) fail(kEndsEarly);
  }
  // A path over the limit fails the whole read instead of being cut short, and the field is left
  // alone.
  void path(std::wstring &value, const wchar_t *what) {
    std::wstring stored;
    text(stored);
    if (!ok_) return;
    std::wstring message;
    if (!isValidOptionPath(stored, what, &message)) return fail(message);
    value.swap(stored);
  }

 private:
  QuickArchive &ar_;
  bool ok_ = true;
};

}  // namespace

// A path of exactly kMaxOptionPathLength characters still passes. The message may be null and is
// written only on refusal.
bool isValidOptionPath(const std::wstring &path, const std::wstring &what, std::wstring *message) {
  if (path.size() <= kMaxOptionPathLength) return true;
  if (message) {
    *message = L"The " + what + L" has " + std::to_wstring(path.size()) + L" characters; a path may have at most " +
               std::to_wstring(kMaxOptionPathLength) + L".";
  }
  return false;
}

// Shows the reason and keeps the old path when the new one is too long.
bool setOptionPath(std::wstring &field, const std::wstring &path, const std::wstring &what) {
  std::wstring message;
  if (!isValidOptionPath(path, what, &message)) {
    showOptionsMessage(message);
    return false;
  }
  field = path;
  return true;
}

AllOptions::AllOptions() { reset(); }

AllOptions::~AllOptions() = default;

void AllOptions::reset() {
  // The general defaults come first; the assignments after it replace some of them and would be
  // lost in the opposite order.
  params.reset();
  params.caustics.search_distance = 20.0f;
  params.lightCache.file.clear();
  params.lightCache.auto_save_file.clear();
  params.dmcSampler.adaptive_threshold = 0.01f;
  params.lightCache.adaptive_sampling = 0;
  params.options.mtl_maxDepth = 2;
  params.options.mtl_limitDepth = 1;
  params.imageSampler.type = 2;
  params.filterOn = 1;

  frameData.reset();
  stampInfo.reset();
  renderElements.clear();

  bgColor = LmUtils::Color(0.0f, 0.0f, 0.0f);
  giColor = LmUtils::Color(0.8f, 0.8980392f, 1.0f);
  reflectColor = LmUtils::Color(0.0f, 0.0f, 0.0f);
  refractColor = LmUtils::Color(0.0f, 0.0f, 0.0f);
  overrideMtlColor = LmUtils::Color(0.5f, 0.5f, 0.5f);
  giEnvOverride = 0;
  bgEnvOverride = 0;
  reflectEnvOverride = 0;
  refractEnvOverride = 0;
  aaFilterType = 5;
  outputHeight = 600;
  outputWidth = 800;
  overrideFov = 0;
  overrideViewportSize = 0;
  lockPixelAspect = 0;
  lockImageAspect = 0;
  renderToRawImage = 0;
  saveOutputFile = 0;
  batchRender = 1;
  focalDistFromView = 1;
  showProgressWindow = 1;
  drEnabled = 0;
  drAssetCollection = 1;
  drAssetMode = 0;
  physCamFocalLength = 0.0f;
  physCamFilmWidth = 0.0f;
  fovDegrees = 45.0f;
  giEnvMultiplier = 1.0f;
  bgEnvMultiplier = 1.0f;
  reflectEnvMultiplier = 1.0f;
  refractEnvMultiplier = 1.0f;
  giTexMultiplier = 1.0f;
  bgTexMultiplier = 1.0f;
  reflectTexMultiplier = 1.0f;
  refractTexMultiplier = 1.0f;
  aaFilterSize = 1.5f;
  imageAspect = 1.333f;
  pixelAspect = 1.0f;
  zDepthBlack = 0.0f;
  zDepthWhite = 1000.0f;
  zDepthClamp = 1;
  physCamOn = 0;
  overrideFocalLength = 0;
  correctRgb = 0;
  correctLdr = 0;
  inputGamma = 2.2f;
  lockGamma = 1;
  animationOn = 0;
  frameRateKind = 0;
  framesPerSecond = 30.0f;
  reserved22 = 0;
  specifyFilmWidth = 0;
  bgTexture.reset();
  giTexture.reset();
  reflectTexture.reset();
  refractTexture.reset();

  physicalCamera.resetDefaults();

  drSharedFolder.clear();
  // A fresh object starts with these two elements; reading a stored list, even an empty one,
  // removes them.
  renderElements = {kDefaultElementColor, kDefaultElementAlpha};
  for (const auto &field : kPathFields) (this->*field.member).clear();
}

bool AllOptions::Serialize(QuickArchive &archive) const {
  // All paths are checked before the first byte is written, so a path that is too long leaves the
  // archive untouched. A failure further down leaves the fields written so far in it.
  for (const auto &field : kPathFields) {
    std::wstring message;
    if (!isValidOptionPath(this->*field.member, field.caption, &message)) {
      showOptionsMessage(message + L" The render options were not stored.");
      return false;
    }
  }
  // Always returns false, so that a caller can show the message and leave in one statement.
  const auto failed = [](const wchar_t *what) {
    showOptionsMessage(std::wstring(L"The ") + what + L" of the render options could not be stored.");
    return false;
  };

  archive.writeInt(makeVersion(kVersionMajor, kVersionMinor));
  if (!params.Serialize(archive)) return failed(L"renderer parameters");
  if (!frameData.Serialize(archive)) return failed(L"frame data");
  if (!stampInfo.Serialize(archive)) return failed(L"frame-buffer stamp");
  if (!physicalCamera.Serialize(archive)) return failed(L"physical camera");
  if (!writeNested(archive, bgTexture)) return failed(L"background texture");
  if (!writeNested(archive, giTexture)) return failed(L"GI texture");
  archive.writeVector(bgColor);
  archive.writeVector(giColor);
  // The order in the braces is the stored order, for instance lockImageAspect before
  // lockPixelAspect. readPayload names the same fields one by one, and a swap on one side only
  // would exchange values without any error.
  for (int32_t v : {giEnvOverride, bgEnvOverride, aaFilterType, outputHeight, outputWidth, overrideFov,
                    overrideViewportSize, lockImageAspect, lockPixelAspect, renderToRawImage, saveOutputFile,
                    focalDistFromView, showProgressWindow, physCamOn, overrideFocalLength}) {
    archive.writeInt(v);
  }
  for (float v : {fovDegrees, giEnvMultiplier, bgEnvMultiplier, giTexMultiplier, bgTexMultiplier, aaFilterSize,
                  pixelAspect, imageAspect, zDepthBlack, zDepthWhite}) {
    archive.writeFloat(v);
  }
  archive.writeInt(zDepthClamp);
  if (renderElements.size() > UINT32_MAX) return failed(L"render element list");
  archive.writeInt(uint32_t(renderElements.size()));
  for (int32_t id : renderElements) archive.writeInt(id);
  for (const auto &field : kPathFields) archive.writeWString(this->*field.member);
  archive.writeVector(overrideMtlColor);
  // Stored as one run, but readPayload splits it by version: batchRender from major 1, the two
  // correction flags from 7 and the animation fields from 8.
  for (int32_t v : {batchRender, correctRgb, correctLdr, animationOn, frameRateKind}) archive.writeInt(v);
  archive.writeFloat(framesPerSecond);
  archive.writeVector(reflectColor);
  archive.writeVector(refractColor);
  for (float v : {reflectEnvMultiplier, refractEnvMultiplier, reflectTexMultiplier, refractTexMultiplier}) {
    archive.writeFloat(v);
  }
  archive.writeInt(reflectEnvOverride);
  archive.writeInt(refractEnvOverride);
  if (!writeNested(archive, reflectTexture)) return failed(L"reflection texture");
  if (!writeNested(archive, refractTexture)) return failed(L"refraction texture");
  archive.writeInt(drEnabled);
  archive.writeFloat(physCamFocalLength);
  archive.writeFloat(physCamFilmWidth);
  archive.writeFloat(inputGamma);
  archive.writeInt(lockGamma);
  archive.writeInt(drAssetCollection);
  archive.writeInt(drAssetMode);
  archive.writeWString(drSharedFolder);
  archive.writeInt(reserved22);
  archive.writeInt(specifyFilmWidth);
  // The text writes return nothing and only set a flag in the archive, so one test at the end
  // covers them all.
  if (archive.writeFailed()) return failed(L"text");
  return true;
}

bool AllOptions::Deserialize(QuickArchive &archive) {
  // The scratch object protects this one from a failed read. It also supplies defaults for fields
  // an older major lacks, which would otherwise keep whatever this object held before. The
  // archive's read position is not restored on failure.
  AllOptions scratch;
  if (!scratch.readPayload(archive)) return false;
  *this = scratch;
  return true;
}

bool AllOptions::readPayload(QuickArchive &archive) {
  uint32_t word = 0;
  if (!archive.readInt(word)) {
    showOptionsMessage(kEndsEarly);
    return false;
  }
  const uint32_t major = versionMajor(word);
  // The minor number must match exactly; only the major selects which fields are present.
  if (versionMinor(word) != kVersionMinor || !isReadableMajor(major)) {
    showOptionsMessage(L"The render options are stored in version " + std::to_wstring(major) + L"." +
                       std::to_wstring(versionMinor(word)) + L", which this program does not read.");
    return false;
  }

  // Every step must stand where Serialize writes it. The stored data has no field names, so a
  // misplaced read would shift all that follow.
  PayloadReader in(archive);
  in.record(params, L"renderer parameters");
  in.record(frameData, L"frame data");
  in.record(stampInfo, L"frame-buffer stamp");
  // A major 4 payload goes straight from the stamp to the textures, and the camera keeps its
  // defaults.
  if (major >= 5) in.record(physicalCamera, L"physical camera");
  in.texture(bgTexture, L"background texture");
  in.texture(giTexture, L"GI texture");
  in.color(bgColor);
  in.color(giColor);
  in.i32(giEnvOverride);
  in.i32(bgEnvOverride);
  in.i32(aaFilterType);
  in.i32(outputHeight);
  in.i32(outputWidth);
  in.i32(overrideFov);
  in.i32(overrideViewportSize);
  in.i32(lockImageAspect);
  in.i32(lockPixelAspect);
  in.i32(renderToRawImage);
  in.i32(saveOutputFile);
  if (major >= 2) in.i32(focalDistFromView);
  if (major >= 3) in.i32(showProgressWindow);
  if (major >= 5) in.i32(physCamOn);
  if (major >= 6) in.i32(overrideFocalLength);
  in.f32(fovDegrees);
  in.f32(giEnvMultiplier);
  in.f32(bgEnvMultiplier);
  in.f32(giTexMultiplier);
  in.f32(bgTexMultiplier);
  in.f32(aaFilterSize);
  in.f32(pixelAspect);
  in.f32(imageAspect);
  // These stand in the middle of the payload, so for majors 0 to 3 the element list follows the
  // aspect values directly.
  if (major >= 4) {
    in.f32(zDepthBlack);
    in.f32(zDepthWhite);
    in.i32(zDepthClamp);
  }
  in.elements(renderElements, major == 0);
  for (const auto &field : kPathFields) in.path(this->*field.member, field.caption);
  if (major >= 1) {
    in.color(overrideMtlColor);
    in.i32(batchRender);
  }
  if (major >= 7) {
    in.i32(correctRgb);
    in.i32(correctLdr);
  }
  if (major >= 8) {
    in.i32(animationOn);
    in.i32(frameRateKind);
    in.f32(framesPerSecond);
  }
  if (major >= 9) {
    in.color(reflectColor);
    in.color(refractColor);
    in.f32(reflectEnvMultiplier);
    in.f32(refractEnvMultiplier);
    in.f32(reflectTexMultiplier);
    in.f32(refractTexMultiplier);
    in.i32(reflectEnvOverride);
    in.i32(refractEnvOverride);
    in.texture(reflectTexture, L"reflection texture");
    in.texture(refractTexture, L"refraction texture");
  }
  // As majors 10 to 15 were refused above, this and the later tests concern 16 and up only.
  if (major >= 16) in.i32(drEnabled);
  if (major >= 17) {
    in.f32(physCamFocalLength);
    in.f32(physCamFilmWidth);
  }
  if (major >= 18) in.f32(inputGamma);
  if (major >= 19) in.i32(lockGamma);
  if (major >= 20) {
    in.i32(drAssetCollection);
    in.i32(drAssetMode);
    in.text(drSharedFolder);
  }
  // A major 20 payload ends before this field, so reserved22 and specifyFilmWidth stay at the 0
  // from reset().
  if (major >= 22) in.i32(reserved22);
  if (major >= 23) in.i32(specifyFilmWidth);
  return in.ok();
}

// Looks at the four environment texture slots only, not at the path options. The result is the
// length of the whole list, so it is not the number added when the caller passes in a filled one.
int AllOptions::getDependentMaps(std::vector<std::wstring> &files) const {
  for (const auto *slot : {&bgTexture, &giTexture, &reflectTexture, &refractTexture}) {
    if (*slot) appendTextureFiles(*slot, files);
  }
  return int(files.size());
}

}  // namespace TavLumoCore
