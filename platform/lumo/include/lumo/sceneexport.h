// The scene-file exporter: writes the plug-in instances of a plug-in manager
// and the settings of a render into a ".lmscene" file (UTF-8 text; the
// grammar is in platform/lumo/docs/driver.md, "Scene files").
//
// A host fills a LumoSettingsHolder, wraps the manager, the render
// parameters and the holder into a SceneInfoWithPlugMan, makes an exporter
// for the file with LumoPluginsExporterBase::newLumoPluginsExporter, runs its
// exportPlugins and deletes it with deleteLumoPluginsExporter.
#pragma once
#include <cstdint>

#include "lumo/sequenceparams.h"
#include "lumo/types.h"

class PluginManager;

namespace LmUtils {

// The settings of a render that a scene file carries next to the plug-ins.
// Plain values; zero() clears every member (and frees the output file name).
class LumoSettingsHolder {
 public:
  // The environment slots, in the order of the background map.
  enum { kEnvBackground = 0, kEnvGI = 1, kEnvReflection = 2, kEnvRefraction = 3, kNumEnvSlots = 4 };

  LumoSettingsHolder() { zero(); }
  LumoSettingsHolder(const LumoSettingsHolder &) = delete;
  LumoSettingsHolder &operator=(const LumoSettingsHolder &) = delete;
  ~LumoSettingsHolder();

  // Every member 0 (the camera transform all zero), no output file.
  void zero();
  // Replaces the output file name with a copy of the UTF-8 text (null: none).
  void setOutputFile(const char *name);
  const char *getOutputFile() const { return outputFile_; }

  uint8_t animation;     // non-zero: the render is an animation
  float frameDuration;   // seconds per frame
  int32_t width;         // image size in pixels
  int32_t height;
  float pixelAspect;
  float frameStart;      // first and last entry of the frame list
  float frameEnd;
  double animStart;      // the animation range of the sequence
  double animEnd;
  double frameTime;      // the time parameters are read at
  Transform camTransform;  // camera to world
  // View values of the camera.
  float fov;             // horizontal field of view, radians
  float targetDistance;  // focus distance
  float aperture;
  int32_t orthographic;
  float orthoZoom;
  // Environment colours; envSet[i] is non-zero when slot i is overridden.
  uint8_t envSet[kNumEnvSlots];
  Color envColor[kNumEnvSlots];
  uint8_t meshHex;       // non-zero: numeric lists are written in hexadecimal

 private:
  char *outputFile_ = nullptr;
};

// What an exporter writes: the manager's instances, the render parameters
// and the settings, all borrowed.
class SceneInfoWithPlugMan {
 public:
  SceneInfoWithPlugMan(PluginManager *pluginManager, const LumoParams *params, const LumoSettingsHolder *settings)
      : pluginManager_(pluginManager), params_(params), settings_(settings) {}

  PluginManager *getPluginManager() const { return pluginManager_; }
  const LumoParams *getParams() const { return params_; }
  const LumoSettingsHolder *getSettings() const { return settings_; }

 private:
  PluginManager *pluginManager_;
  const LumoParams *params_;
  const LumoSettingsHolder *settings_;
};

class LumoPluginsExporterBase {
 public:
  // The version of the file format this core writes.
  static constexpr int kFormatVersion = 1;

  virtual ~LumoPluginsExporterBase() = default;

  // Writes the file. `version` is the format version asked for (only
  // kFormatVersion is written); parameters are read at the settings' frame
  // time plus `timeOffset`; `reserved1`, `reserved2` and `flags` are carried
  // for later use (pass 0). Answers 1 when the file was written; 0 otherwise,
  // with the reason on the debug output and a file that existed before left
  // as it was.
  virtual int exportPlugins(int version, double timeOffset, double reserved1, double reserved2, int flags) = 0;

  // An exporter of `scene` into `fileName` (UTF-8); `flags` is 0. Null for a
  // null scene or an empty file name.
  static LumoPluginsExporterBase *newLumoPluginsExporter(const SceneInfoWithPlugMan *scene, const char *fileName,
                                                         int flags);
  // Deletes an exporter made by newLumoPluginsExporter (null is ignored).
  static void deleteLumoPluginsExporter(LumoPluginsExporterBase *exporter);
};

}  // namespace LmUtils
