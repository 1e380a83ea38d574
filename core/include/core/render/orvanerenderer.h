// OrvaneRenderer: the renderer host of a document render. It is at once the
// core's plug-in renderer (the core drives it through a sequence and its
// frames) and a LumoPlugman, which owns the renderer plug-ins made for the
// scene together with the sequence data and frame data handed to the core.
//
// The shading operations are the core's own: it takes the environment of a
// ray that leaves the scene from this host's sequence data (the top of the
// thread's override stack, else the environment slot of the ray's kind),
// stores the Background channel for rays that are not GI rays, stores minus
// the hit distance under the Z-depth channel and applies the object
// exclusion of the sequence data's tables. The host adds the render and
// frame notifications of its sequence data and the set-up of a render.
//
// A document render, all on the render thread:
//   init(getPluginManager());
//   the scene units into the sequence data;
//   setupRenderChannels(1, 0);
//   setupFrame(0);
//   setupSequenceData();
//   beginSequence(&sequenceData); beginFrame(&frameData); renderImage();
//   endFrame(); endSequence();
// and, once the image is taken, clear() frees the scene's plug-ins.
//
// The class is abstract: a subclass starts renders (startRender).
#pragma once
#include <cstdint>

#include "core/plugman.h"
#include "lumo/distributed.h"
#include "lumo/renderer.h"

namespace TavLumoCore {

// The first and last frame number of a render.
struct FrameRange {
  int32_t first = 0;
  int32_t last = 0;
};

class OrvaneRenderer : public LmUtils::LumoPluginRenderer, public LumoPlugman {
 public:
  // The core's renderer, then the manager over the options (not owned);
  // no distributed-rendering client.
  explicit OrvaneRenderer(AllOptions *options);
  OrvaneRenderer(const OrvaneRenderer &) = delete;
  OrvaneRenderer &operator=(const OrvaneRenderer &) = delete;
  ~OrvaneRenderer() override;

  // ---- The core's notifications: the core's own, then the same
  // notification of this host's sequence data (its per-thread override
  // stacks and exclusion tables are made at render begin, reset at frame
  // begin, emptied at frame end and freed at render end).
  void renderBegin() override;
  void renderEnd() override;
  void frameBegin() override;
  void frameEnd() override;

  // ---- Operations of the host, in this order

  // Starts a render; 1 when it started. `mode` is the subclass's.
  virtual int startRender(int mode) = 0;
  // The channel list of the render from the options' render elements, the
  // output frames (frameCount frames from firstFrame at the options' frame
  // rate), then the render settings (exportRenderSettings, whose answer it
  // answers).
  virtual bool setupRenderChannels(int frameCount, int firstFrame);
  // The distributed part of the sequence data. The sequence data first
  // loses any client and host table of an earlier render; then, when the
  // options enable distributed rendering and the client is an
  // OrvaneDRClient, the distributed-render scene is saved to the client's
  // scene file and, on success, the sequence data gets the client and the
  // host table, which is rebuilt from the process-wide render-node list.
  // Each reason a render stays local or a node is left out (a client the
  // core refused, a failed save, an entry that does not resolve, no node
  // left) is a warning to the client's progress callback.
  virtual void setupSequenceData();
  // Keeps the distributed-rendering client (not owned).
  virtual void setDRClient(LmUtils::LumoDistributedRenderer *client);
  // The first and last frame of the render: the output options' first frame
  // and the last of their frame count (the first when the count is below 1).
  virtual FrameRange getFrameRange();

  LmUtils::LumoDistributedRenderer *getDRClient() const { return drClient; }

 protected:
  LmUtils::LumoDistributedRenderer *drClient = nullptr;

 public:
  // The render nodes of a distributed render (setupSequenceData fills it).
  LmUtils::HostTable hostTable;
};

}  // namespace TavLumoCore
