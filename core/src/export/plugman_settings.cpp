// LumoPlugman: the render settings (settings plug-ins and sequence data), the
// render view, the physical camera and the per-frame camera values.
#include <string>

#include "core/camera.h"
#include "core/filefinder.h"
#include "core/plugman.h"
#include "lumo/lumoplugin.h"

namespace TavLumoCore {

using LmUtils::DefColorParam;
using LmUtils::DefFloatParam;
using LmUtils::DefIntParam;

// A file that is found comes back under the path the finder gives. One that is not found keeps its
// name unchanged, or becomes the empty string when packed assets are in use, so a caller must be
// ready for an empty answer.
std::string LumoPlugman::resolvedFileUtf8(const std::wstring &name) {
  const std::wstring found = getFileFinder().findFile(name);
  // A render node loads only the host's packed files.
  if (found.empty() && getFileFinder().hasPackedAssets()) return std::string();
  return wideToUtf8(found.empty() ? name : found);
}

namespace {

// A settings plug-in writes its values into the sequence data.
void setupSettings(Plugin *plugin, OrvSequenceData &sequenceData) {
  // A plug-in that does not offer the settings interface is passed over without an error, and the
  // sequence data stays as it was.
  auto *settings = static_cast<LmUtils::RenderSettingsInterface *>(plugin->getInterface(EXT_RENDER_SETTINGS));
  if (settings) settings->setupSequence(static_cast<LmUtils::LumoSequenceData *>(&sequenceData));
}

// Nothing is clamped: (0.2, 0.4, 1.0) times 2 gives (0.4, 0.8, 2.0).
LmUtils::Color times(const LmUtils::Color &c, float m) { return LmUtils::Color(c.r * m, c.g * m, c.b * m); }

// Only all four corners at -1 together mean "not set"; a region with a single corner at -1 still
// counts as set.
bool isSet(const ImageRegion &r) { return !(r.x0 == -1 && r.y0 == -1 && r.x1 == -1 && r.y1 == -1); }

// Compares the corners only. The width and height members are not looked at, although
// exportRenderView scales by them.
bool sameCorners(const ImageRegion &a, const ImageRegion &b) {
  return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

}  // namespace

// Null has three causes: an empty slot, a texture that could not be exported, or a plug-in without
// the texture interface. The caller cannot tell them apart.
LmUtils::TextureInterface *LumoPlugman::textureOf(const std::shared_ptr<BaseTexture> &texture) {
  if (!texture) return nullptr;
  Plugin *plugin = exportTexture(texture);
  return plugin ? static_cast<LmUtils::TextureInterface *>(plugin->getInterface(EXT_TEXTURE)) : nullptr;
}

// Returns false at the first required plug-in or parameter that fails, and what was written into
// the sequence data up to then stays there. The parameter block is copied first because the
// settings plug-ins write into the same sequence data afterwards; a later copy would replace what
// they had put in the block.
bool LumoPlugman::exportRenderSettings() {
  if (!options) return false;
  const LmUtils::LumoParams &params = options->params;

  // 1. The parameter block, member by member (its texts are copied).
  sequenceData.params = params;

  // 2. Output file: the frame-buffer image wins over the render output.
  const std::wstring *outputName = nullptr;
  if (options->renderToRawImage)
    outputName = &options->rawImageFile;
  else if (options->saveOutputFile)
    outputName = &options->outputFile;
  // With neither flag set no name is sent, and the sequence data keeps the image file it already
  // holds.
  if (outputName) sequenceData.setImageFile(wideToUtf8(*outputName).c_str());

  // 3. Image filter.
  if (params.filterOn) {
    // The position in this table is the value of aaFilterType: 0 is sinc, 1 Catmull-Rom, 5 area. A
    // new entry belongs at the end, and the bound in the range check below has to grow with it.
    static const char *const kFilters[] = {PluginType::FilterSinc,    PluginType::FilterCatmullRom,
                                           PluginType::FilterLanczos, PluginType::FilterTriangle,
                                           PluginType::FilterBox,     PluginType::FilterArea};
    const int type = options->aaFilterType;
    // A type outside 0 to 5 is no failure: no filter plug-in is made and the export goes on.
    if (type >= 0 && type < 6) {
      Plugin *filter = newPlugin(kFilters[type]);
      if (!filter) return false;
      // Type 1, Catmull-Rom, is sent without a size. For the others a refused size ends the
      // export.
      if (type != 1 && !setParam(filter, makeParam<DefFloatParam>("size", options->aaFilterSize))) return false;
      // The parameters must be set before this call, since the plug-in passes on the values it
      // holds at that moment.
      setupSettings(filter, sequenceData);
    }
  }

  // 4. Region order.
  Plugin *regions = newPlugin(PluginType::SettingsRegionsGenerator);
  // Unlike the default displacement further down, this plug-in is required.
  if (!regions) return false;
  if (!setParam(regions, makeParam<DefIntParam>("xc", params.regions.xc)) ||
      !setParam(regions, makeParam<DefIntParam>("yc", params.regions.yc)) ||
      !setParam(regions, makeParam<DefIntParam>("xymeans", params.regions.xymeans)) ||
      !setParam(regions, makeParam<DefIntParam>("seqtype", params.regions.seqtype)) ||
      !setParam(regions, makeParam<DefIntParam>("reverse", params.regions.reverse)))
    return false;
  setupSettings(regions, sequenceData);

  // 5. Default displacement, when a library provides it.
  if (Plugin *displacement = newPlugin(PluginType::SettingsDefaultDisplacement)) {
    // A missing plug-in skips the whole step, but once it exists, a parameter it refuses fails the
    // export.
    const auto &d = params.displacement;
    if (!setParam(displacement, makeParam<DefIntParam>("override_on", d.override_on)) ||
        !setParam(displacement, makeParam<DefFloatParam>("edgeLength", d.edgeLength)) ||
        !setParam(displacement, makeParam<DefIntParam>("viewDependent", d.viewDependent)) ||
        !setParam(displacement, makeParam<DefIntParam>("maxSubdivs", d.maxSubdivs)) ||
        !setParam(displacement, makeParam<DefIntParam>("tightBounds", d.tightBounds)) ||
        !setParam(displacement, makeParam<DefFloatParam>("amount", d.amount)) ||
        !setParam(displacement, makeParam<DefIntParam>("relative", d.relative)))
      return false;
    setupSettings(displacement, sequenceData);
  }

  // 6. Output words.
  sequenceData.outputWord = 1;
  // Depends on the same flag as the file choice in step 2, so the raw image file goes with 96 and
  // the normal output file with 16.
  sequenceData.outputMode = options->renderToRawImage ? 96 : 16;

  // 7. Environment. No slot keeps a texture of an earlier scene: the clear
  // that freed its plug-in came before this export.
  auto &slots = sequenceData.slots;
  // Only the texture and its multiplier are reset here; the colour is written by fill, when a slot
  // has an override without a texture.
  for (auto &slot : slots) {
    slot.texture = nullptr;
    slot.multiplier = 0.0f;
  }
  // A texture wins over the colour. Without one the multiplier is worked into the colour and the
  // slot's own multiplier becomes 0: colour (0.5, 0.5, 1) with a multiplier of 2 is stored as (1,
  // 1, 2).
  auto fill = [this](LmUtils::BgMapSlot &slot, const std::shared_ptr<BaseTexture> &texture, float texMult,
                     const LmUtils::Color &color, float colorMult) {
    if (texture) {
      slot.texture = textureOf(texture);
      slot.multiplier = texMult;
    } else {
      slot.color = times(color, colorMult);
      slot.texture = nullptr;
      slot.multiplier = 0.0f;
    }
  };
  using Slots = LmUtils::SequenceDataBgMap;
  // The GI override counts only while GI itself is on; the other three overrides depend on their
  // own flag alone.
  if (params.gi.on && options->giEnvOverride)
    fill(slots[Slots::kGI], options->giTexture, options->giTexMultiplier, options->giColor, options->giEnvMultiplier);
  if (options->bgEnvOverride) {
    fill(slots[Slots::kBackground], options->bgTexture, options->bgTexMultiplier, options->bgColor,
         options->bgEnvMultiplier);
    // The background also serves reflection and refraction, and their own overrides come after
    // this copy so that they can replace it. With the background and reflection overrides on,
    // refraction shows the background and reflection its own environment.
    slots[Slots::kReflection] = slots[Slots::kBackground];
    slots[Slots::kRefraction] = slots[Slots::kBackground];
  }
  if (options->reflectEnvOverride)
    fill(slots[Slots::kReflection], options->reflectTexture, options->reflectTexMultiplier, options->reflectColor,
         options->reflectEnvMultiplier);
  if (options->refractEnvOverride)
    fill(slots[Slots::kRefraction], options->refractTexture, options->refractTexMultiplier, options->refractColor,
         options->refractEnvMultiplier);

  // 8. GI map files, in the sequence data's order.
  const std::wstring *const mapFiles[LmUtils::LumoSequenceData::kNumGIMapFiles] = {
      &options->irradianceMapAutoSaveFile, &options->irradianceMapFile, &options->lightCacheAutoSaveFile,
      &options->lightCacheFile,            &options->photonMapAutoSaveFile, &options->photonMapFile,
      &options->causticsMapAutoSaveFile,   &options->causticsMapFile};
  // A file to load is looked for in the search folders; a file to save
  // (the even entries) is written where its name says: resolving it would
  // find a file of the same name in a search folder and write over that.
  for (int i = 0; i < LmUtils::LumoSequenceData::kNumGIMapFiles; ++i) {
    // An empty name is skipped, not sent, so the entry in the sequence data is left as it is.
    if (mapFiles[i]->empty()) continue;
    // Entry 0 is the irradiance map's auto-save file and is saved, entry 1 the irradiance map to
    // load, and so on in pairs. The array above must keep this alternation.
    const bool save = i % 2 == 0;
    sequenceData.giMapFile(i).set((save ? wideToUtf8(*mapFiles[i]) : resolvedFileUtf8(*mapFiles[i])).c_str());
  }

  // 9. Pixel aspect and the GI caches.
  static_cast<LmUtils::SequenceDataOutputOptions &>(sequenceData).pixelAspect = options->pixelAspect;
  sequenceData.globalLightManager = globalLightManager;

  // 10. The default light lights a scene without lights.
  if (lights.empty() && sunLights.empty() && defaultLight && params.options.light_doLights &&
      params.options.light_doDefaultLights)
    exportLight(defaultLight);

  // 11. The geometry plug-ins by name.
  Plugin *lookup = newPlugin(PluginType::SettingsPluginLookup);
  if (!lookup) return false;
  auto *pairs = makeParam<DefPluginPairListParam>("lookup_pair_list");
  // The table is read as it stands now, so geometry has to be in it before this step; what is
  // added later is not in the list. An empty table sends an empty list.
  for (const auto &entry : geometryTable) pairs->addPair(wideToUtf8(entry.first).c_str(), entry.second);
  return setParam(lookup, pairs);
}

// ---------------------------------------------------------------------------
// Render view and camera

Plugin *LumoPlugman::exportRenderView(const RenderView &view) {
  // The plug-in gets the animated values themselves, while the frame data below gets plain
  // numbers. A refused parameter returns before the stored view, the frame data or the image size
  // change.
  Plugin *plugin = newPlugin(PluginType::RenderView);
  if (!plugin) return nullptr;
  if (!setParam(plugin, makeParam<DefAnimTransformParam>("transform", view.transform)) ||
      !setParam(plugin, makeParam<DefAnimRealParam>("fov", view.fov)) ||
      !setParam(plugin, makeParam<DefAnimRealParam>("focalDistance", view.focalDistance)))
    return nullptr;

  // fillCameraData reads the first two of these, setupFrame the whole view, so both work from the
  // view exported last.
  orthographic = view.orthographic;
  orthoZoom = view.viewScale;
  renderView = view;

  const int width = view.imageWidth, height = view.imageHeight;
  // This is the value at time 0; setupFrame replaces it with the value at the frame's own time.
  frameData.fov = view.fov.getValue(0.0);
  frameData.imgWidth = frameData.bufWidth = width;
  frameData.imgHeight = frameData.bufHeight = height;
  static_cast<LmUtils::SequenceDataOutputOptions &>(sequenceData).width = width;
  static_cast<LmUtils::SequenceDataOutputOptions &>(sequenceData).height = height;
  // The whole image is the starting region and holds unless the view has a usable region of its
  // own.
  frameData.regionLeft = 0;
  frameData.regionWidth = width;
  frameData.regionTop = 0;
  frameData.regionHeight = height;
  frameData.regionF[0] = 0.0f;
  frameData.regionF[1] = float(width);
  frameData.regionF[2] = 0.0f;
  frameData.regionF[3] = float(height);

  // A region of the view scaled to the image. A view without width or
  // height has no scale: the whole image is rendered.
  const ImageRegion &port = view.firstRegion, &region = view.secondRegion;
  // Equal corners mean that the region covers the full view, so the whole image already set above
  // is right.
  if (isSet(port) && isSet(region) && !sameCorners(port, region) && port.width != 0 && port.height != 0) {
    // Each value is scaled by image size over view size. With an image 1920 wide, a view 960 wide
    // and a region starting at 240 and 480 wide, the left edge is 480 and the width 960. The
    // product is taken in 64 bits because it can pass the 32-bit range before the division brings
    // it down again; fractions are cut off.
    frameData.regionLeft = int32_t(int64_t(width) * region.x0 / port.width);
    frameData.regionWidth = int32_t(int64_t(width) * region.width / port.width);
    frameData.regionTop = int32_t(int64_t(height) * region.y0 / port.height);
    frameData.regionHeight = int32_t(int64_t(height) * region.height / port.height);
  }

  // Set only after everything above succeeded; fillCameraData does nothing until then.
  renderViewExported = true;
  return plugin;
}

Plugin *LumoPlugman::exportPhysicalCamera(const std::shared_ptr<PhysicalCamera> &camera) {
  // The kind is checked as well as the pointer, so a camera of another kind gives null and no
  // plug-in is made.
  if (!camera || camera->getKind() != CameraKind::Physical) return nullptr;
  Plugin *plugin = newPlugin(PluginType::CameraPhysical);
  if (!plugin) return nullptr;
  const PhysicalCamera &c = *camera;
  auto *type = makeParam<DefIntParam>("type", c.type);
  auto *filmWidth = makeParam<DefFloatParam>("film_width", c.film_width);
  // Focal length and focus distance are sent as animated values, the other settings as fixed ones.
  auto *focalLength = makeParam<DefAnimRealParam>("focal_length", c.focal_length);
  auto *zoomFactor = makeParam<DefFloatParam>("zoom_factor", c.zoom_factor);
  auto *distortion = makeParam<DefFloatParam>("distortion", c.distortion);
  auto *fNumber = makeParam<DefFloatParam>("f_number", c.f_number);
  auto *lensShift = makeParam<DefFloatParam>("lens_shift", c.lens_shift);
  auto *shutterSpeed = makeParam<DefFloatParam>("shutter_speed", c.shutter_speed);
  auto *shutterAngle = makeParam<DefFloatParam>("shutter_angle", c.shutter_angle);
  auto *shutterOffset = makeParam<DefFloatParam>("shutter_offset", c.shutter_offset);
  auto *latency = makeParam<DefFloatParam>("latency", c.latency);
  auto *iso = makeParam<DefFloatParam>("ISO", c.ISO);
  auto *specifyFocus = makeParam<DefIntParam>("specify_focus", c.specify_focus);
  auto *focusDistance = makeParam<DefAnimRealParam>("focus_distance", c.focus_distance);
  auto *whiteBalance = makeParam<DefColorParam>("white_balance", c.white_balance);
  auto *exposure = makeParam<DefIntParam>("exposure", c.exposure);
  auto *vignetting = makeParam<DefIntParam>("vignetting", c.vignetting);
  auto *bladesEnable = makeParam<DefIntParam>("blades_enable", c.blades_enable);
  auto *bladesNum = makeParam<DefIntParam>("blades_num", c.blades_num);
  auto *bladesRotation = makeParam<DefFloatParam>("blades_rotation", c.blades_rotation);
  auto *centerBias = makeParam<DefFloatParam>("center_bias", c.center_bias);
  auto *anisotropy = makeParam<DefFloatParam>("anisotropy", c.anisotropy);
  auto *useDof = makeParam<DefIntParam>("use_dof", c.use_dof);
  auto *useMoblur = makeParam<DefIntParam>("use_moblur", c.use_moblur);
  auto *subdivs = makeParam<DefIntParam>("subdivs", c.subdivs);
  auto *targeted = makeParam<DefIntParam>("targeted", c.targeted);
  auto *targetDistance = makeParam<DefFloatParam>("target_distance", c.target_distance);

  // The result for these two is not looked at, so a plug-in that does not take them still gives a
  // camera. A refusal in the checked list below fails the export.
  setParams(plugin, {targeted, targetDistance});
  if (!setParamsChecked(plugin, {type, filmWidth, focalLength, zoomFactor, distortion, type, fNumber, lensShift,
                                 shutterSpeed, shutterAngle, shutterOffset, latency, iso, specifyFocus, focusDistance,
                                 whiteBalance, exposure, vignetting, bladesEnable, bladesNum, bladesRotation,
                                 centerBias, anisotropy, useDof, useMoblur, subdivs}))
    return nullptr;
  // The camera joins the list only once its plug-in has taken the checked parameters.
  cameras.push_back(camera);
  return plugin;
}

// Relies on the view stored by exportRenderView and on the frame rate, first frame and motion blur
// values in the sequence data, so those have to be in place before a frame is set up.
void LumoPlugman::setupFrame(int frame) {
  const auto &output = static_cast<const LmUtils::SequenceDataOutputOptions &>(sequenceData);
  const double start = sequenceData.animStart;
  const double first = output.frameStart;
  const double rate = output.framesPerSecond;
  const double duration = sequenceData.params.motionBlur.duration;
  const double center = sequenceData.params.motionBlur.interval_center;

  frameData.currentFrame = frame;
  // Frame numbers become times here: with a start of 0, a first frame of 0 and 25 frames per
  // second, frame 10 gives t = 0.4 and t1 = 0.44.
  const double t = start + (frame - first) / rate;
  const double t1 = start + (frame + 1 - first) / rate;
  const double middle = t + (t1 - t) * center;
  frameData.frameTime = t;
  // The duration is counted in frames, hence the division by the rate. In the example above, a
  // center of 0.5 puts the middle at 0.42, and a duration of 1 opens the interval from 0.40 to
  // 0.44; a center of 0 would give 0.38 to 0.42.
  frameData.intervalStart = middle - duration / rate * 0.5;
  frameData.intervalEnd = middle + duration / rate * 0.5;

  frameData.fov = renderView.fov.getValue(t);
  frameData.orthographic = frameData.orthographic2 = renderView.orthographic.getValue(t);
  frameData.orthoZoom = renderView.viewScale.getValue(t);
  frameData.targetDistance = renderView.focalDistance.getValue(t);

  // Cleared on each call so that no camera value of an earlier frame is carried over.
  for (auto &value : frameData.cameraValues) value = LmUtils::Vector(0, 0, 0);

  if (options) {
    frameData.pixelAspect = options->pixelAspect;
    // Taken member by member, because copying the whole structure would overwrite the times and
    // view values worked out above. Without options these members keep what they held.
    const OrvaneFrameData &own = options->frameData;
    frameData.aperture = own.aperture;
    frameData.rotation = own.rotation;
    frameData.height = own.height;
    frameData.autoFit = own.autoFit;
    frameData.dist = own.dist;
    frameData.curve = own.curve;
    frameData.darkMult = own.darkMult;
    frameData.brightMult = own.brightMult;
  }
}

// Writes the orthographic flags and zoom at time 0 into the caller's frame data and touches no
// other member. Without an exported view the target is left unchanged.
void LumoPlugman::fillCameraData(OrvaneFrameData &target) {
  if (!renderViewExported) return;
  target.orthographic = target.orthographic2 = orthographic.getValue(0.0);
  target.orthoZoom = orthoZoom.getValue(0.0);
}

}  // namespace TavLumoCore
