// LumoSceneExporter: writes the plug-in set of the current render into a
// renderer scene file (".lmscene") through the renderer core's exporter,
// with a settings holder filled from the render's options, output options
// and camera.
#pragma once
#include <string>

#include "lumo/framedata.h"

class PluginManager;

namespace LmUtils {
class LumoSettingsHolder;
}

namespace TavLumoCore {

class AllOptions;
class OrvSequenceData;

class LumoSceneExporter {
 public:
  // Every object is borrowed; the file name (UTF-8) is copied.
  LumoSceneExporter(const char *fileName, PluginManager *pluginManager, OrvSequenceData *sequenceData,
                    LmUtils::LumoFrameData *frameData, AllOptions *options, bool meshHex);
  virtual ~LumoSceneExporter();

  // 0 when the plug-in manager, the sequence data, the frame data or the
  // options is missing (nothing is written); otherwise the core exporter's
  // answer. The five values go to the exporter unchanged (the render thread
  // passes 1, 0, 0, 0, 0).
  int exportScene(int version, double timeOffset, double reserved1, double reserved2, int flags);

  // Fills the holder from the options, the sequence data, the frame data and
  // the mesh-hex switch (all present).
  void fillSettings(LmUtils::LumoSettingsHolder &holder) const;

 private:
  std::string fileName_;
  PluginManager *pluginManager_;
  OrvSequenceData *sequenceData_;
  LmUtils::LumoFrameData *frameData_;
  AllOptions *options_;
  bool meshHex_;
};

}  // namespace TavLumoCore
