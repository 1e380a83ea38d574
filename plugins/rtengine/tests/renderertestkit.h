// A renderer of the engine's tests: no sequence, frame, progress, thread
// manager or core, one thread, frame time 0. Tests derive from it to take
// what the engine hands to the renderer.
#pragma once

#include "lumo/renderer.h"

namespace renderertestkit {

class NullRenderer : public LmUtils::LumoRenderer {
 public:
  LmUtils::LumoSequenceData *getSequenceData() override { return nullptr; }
  LmUtils::LumoFrameData *getFrameData() override { return nullptr; }
  int getNumThreads() override { return 1; }
  LmUtils::ProgressCallback *getProgressCallback() override { return nullptr; }
  LmUtils::ThreadManager *getThreadManager() override { return nullptr; }
  double getFrameTime() override { return 0; }
  LmUtils::LumoCore *getLumoCore() override { return nullptr; }
};

}  // namespace renderertestkit
