// The render's direct light manager: the list of the scene's lights that
// shading works with (LumoSequenceData::directLightManager).
//
// The core puts its own in the sequence data at beginSequence and takes it
// out at endSequence; it collects the lights of the renderer's plug-ins and
// hands them to the renderer's shading engine. A plug-in that changes the
// scene's lights while a render runs (a real-time renderer applying scene
// changes) clears the manager before it deletes a light and builds it
// again once the new plug-ins are the renderer's, so shading sees the
// edited set from then on.
//
// Threads: control thread, or the one thread that applies scene changes
// while no ray is traced (shading reads the list without a lock).
#pragma once

namespace LmUtils {

class LumoRenderer;

class LumoDirectLightManager {
 public:
  virtual ~LumoDirectLightManager() = default;
  // Forgets the lights the manager collected.
  virtual void clearLights() = 0;
  // Hands the renderer's shading the empty list: no light is shaded with
  // until the next build.
  virtual void releaseLights(LumoRenderer *renderer) = 0;
  // Collects the lights of the renderer's plug-ins again.
  virtual void buildLights() = 0;
  // Hands the renderer's shading the lights collected.
  virtual void prepareLights(LumoRenderer *renderer) = 0;
};

}  // namespace LmUtils
