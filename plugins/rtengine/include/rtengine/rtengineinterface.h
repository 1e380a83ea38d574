// The control interface of the real-time engine for hosts that drive it
// (asked from an `RTEngine` instance with getInterface). The five settings
// take effect for the work blocks handed out after the call.
#pragma once
#include "sdk/plugin.h"

namespace LmUtils {

constexpr InterfaceID EXT_RTENGINE = 0x0000000077B01F7Eull;

class RTEngineInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_RTENGINE; }
  // A new accumulation of the image at the next refresh.
  virtual void restartImage() = 0;
  // Non-zero: this machine's render threads take no work unless it is a
  // render node; read when the threads start (the next frame).
  virtual void setLocalRenderingOff(int off) = 0;
  // The ray depth below which reflection and indirect rays are still
  // spawned (5).
  virtual void setMaxBounces(int bounces) = 0;
  // Non-zero lets the shading spawn diffuse indirect rays (1).
  virtual void setGlobalIllumination(int on) = 0;
  // Packets of 64 samples per work block (128; 1 to 65536).
  virtual void setPacketsPerBlock(int packets) = 0;
  // Consecutive samples on one pixel before the pixel order moves on (1;
  // at least 1).
  virtual void setSamplesPerPass(int samples) = 0;
  // Non-zero gives every pixel the same sample sequence (0).
  virtual void setFixedPixelSequence(int fixed) = 0;
};

}  // namespace LmUtils
