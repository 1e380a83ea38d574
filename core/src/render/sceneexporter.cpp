/*
 * Gathers the options, sequence data and current frame data into one flat settings holder, then
 * runs a plugin exporter over it. exportScene checks the pointers, has fillSettings build the
 * holder, and passes it with the plugin manager and a copy of the render parameters to the
 * exporter factory. The exporter's integer result is handed back unchanged, while 0 also stands
 * for a missing input or an exporter that could not be created.
 */
#include "core/render/sceneexporter.h"

#include "core/alloptions.h"
#include "core/sequencedata.h"
#include "core/textutils.h"
#include "lumo/sceneexport.h"

namespace TavLumoCore {

// A null file name becomes an empty string. The pointers are stored without a check, since
// exportScene tests them before each use.
LumoSceneExporter::LumoSceneExporter(const char *fileName, PluginManager *pluginManager,
                                     OrvSequenceData *sequenceData, LmUtils::LumoFrameData *frameData,
                                     AllOptions *options, bool meshHex)
    : fileName_(fileName ? fileName : ""),
      pluginManager_(pluginManager),
      sequenceData_(sequenceData),
      frameData_(frameData),
      options_(options),
      meshHex_(meshHex) {}

LumoSceneExporter::~LumoSceneExporter() = default;

// Dereferences options_, sequenceData_ and frameData_ without a test, so a caller must have ruled
// out null first, as exportScene does.
void LumoSceneExporter::fillSettings(LmUtils::LumoSettingsHolder &holder) const {
  holder.zero();
  const AllOptions &o = *options_;
  holder.animation = o.animationOn ? 1 : 0;
  // A rate of 0 frames per second has no frame duration.
  holder.frameDuration = o.framesPerSecond > 0.0f ? 1.0f / o.framesPerSecond : 0.0f;
  // The raw image file wins when both outputs are on. A switch that is on with an empty name falls
  // through to the next choice, and with neither usable the holder keeps what zero() left.
  if (o.renderToRawImage && !o.rawImageFile.empty())
    holder.setOutputFile(wideToUtf8(o.rawImageFile).c_str());
  else if (o.saveOutputFile && !o.outputFile.empty())
    holder.setOutputFile(wideToUtf8(o.outputFile).c_str());

  const LmUtils::SequenceDataOutputOptions &out = *sequenceData_;
  holder.width = out.width;
  holder.height = out.height;
  holder.pixelAspect = out.pixelAspect;
  // The ends are taken by position in the list: frames {10, 20, 40} give 10 and 40. Without a
  // list, both ends are frameStart.
  if (out.frames && out.frameCount > 0) {
    holder.frameStart = float(out.frames[0]);
    holder.frameEnd = float(out.frames[out.frameCount - 1]);
  } else {
    holder.frameStart = holder.frameEnd = float(out.frameStart);
  }
  holder.animStart = sequenceData_->animStart;
  holder.animEnd = sequenceData_->animEnd;

  const LmUtils::LumoFrameData &frame = *frameData_;
  holder.frameTime = frame.frameTime;
  holder.camTransform = frame.camTransform;
  holder.fov = frame.fov;
  holder.targetDistance = frame.targetDistance;
  holder.aperture = frame.aperture;
  holder.orthographic = frame.orthographic;
  holder.orthoZoom = frame.orthoZoom;

  const LmUtils::SequenceDataBgMap &env = *sequenceData_;
  // The two arrays run in parallel: position i is the holder's slot, and slots[i] is the matching
  // index in the sequence data. Reordering one requires reordering the other.
  const int32_t overrides[LmUtils::LumoSettingsHolder::kNumEnvSlots] = {o.bgEnvOverride, o.giEnvOverride,
                                                                          o.reflectEnvOverride, o.refractEnvOverride};
  const int slots[LmUtils::LumoSettingsHolder::kNumEnvSlots] = {
      LmUtils::SequenceDataBgMap::kBackground, LmUtils::SequenceDataBgMap::kGI,
      LmUtils::SequenceDataBgMap::kReflection, LmUtils::SequenceDataBgMap::kRefraction};
  for (int i = 0; i < LmUtils::LumoSettingsHolder::kNumEnvSlots; ++i) {
    if (!overrides[i]) continue;
    holder.envSet[i] = 1;
    holder.envColor[i] = env.slots[slots[i]].color;
  }
  holder.meshHex = meshHex_ ? 1 : 0;
}

int LumoSceneExporter::exportScene(int version, double timeOffset, double reserved1, double reserved2, int flags) {
  // Must precede fillSettings, which dereferences three of these pointers.
  if (!pluginManager_ || !sequenceData_ || !frameData_ || !options_) return 0;
  LmUtils::LumoSettingsHolder holder;
  fillSettings(holder);
  // scene is given the addresses of params and holder, so both stay in this scope until the
  // exporter has been deleted.
  const LmUtils::LumoParams params = sequenceData_->params;
  const LmUtils::SceneInfoWithPlugMan scene(pluginManager_, &params, &holder);
  LmUtils::LumoPluginsExporterBase *exporter =
      LmUtils::LumoPluginsExporterBase::newLumoPluginsExporter(&scene, fileName_.c_str(), 0);
  if (!exporter) return 0;
  const int result = exporter->exportPlugins(version, timeOffset, reserved1, reserved2, flags);
  LmUtils::LumoPluginsExporterBase::deleteLumoPluginsExporter(exporter);
  return result;
}

}  // namespace TavLumoCore
