// The render node's side of distributed rendering.
//
// OrvaneDRSlave is what the core's server calls: it hands out the stream the
// received scene is written into, loads that scene (OrvaneDRScene) into the
// node's renderer host, and answers the requests for sequence, frame and
// image data from that host. SlaveDistributedRenderer is the class the
// program makes; SlaveRenderer is the node's renderer host, which never
// starts a render of its own; SkeletonLumoLmFBNotifyCallback is the
// do-nothing owner of the frame buffer the core needs on a node.
//
// The scene file lives in a private folder of this process (mode 0700 in the
// temporary folder, "LumoDRSlave_<pid>_" and a random part, made on first
// use, removed with the slave) under the name "LumoDRSlave_Scene.tmp". A node
// that was killed leaves it (and its scene's asset folder) behind; the next
// node's start removes such folders (removeStaleFolders). The scene object read from it is kept until
// doneScene (or the next scene) and then releases its assets, so the
// scene's plug-ins find their extracted files for the whole render.
//
// Threads: the core calls the callbacks on its server's worker thread, one
// after another; the program touches the slave only to make and delete it,
// and the destructor stops the server first.
#pragma once
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>

#include "core/render/lmfbcallback.h"
#include "core/render/orvanerenderer.h"
#include "lumo/distributed.h"
#include "lumo/framebuffer.h"

namespace TavLumoCore {
class AllOptions;
class OrvaneDRScene;
}  // namespace TavLumoCore

namespace Farmhand {

class StreamProgressCB;

// The port the program hands to the core's server (the core takes
// LUMO_DR_CONTROLPORT first).
constexpr int kServerPort = 20211;

class SlaveRenderer : public TavLumoCore::OrvaneRenderer {
 public:
  explicit SlaveRenderer(TavLumoCore::AllOptions *options) : OrvaneRenderer(options) {}
  ~SlaveRenderer() override;
  // A node renders only on the core's requests: 0, nothing started.
  int startRender(int mode) override { return 0; }
  // First and last frame 0.
  TavLumoCore::FrameRange getFrameRange() override { return TavLumoCore::FrameRange(); }
};

class SkeletonLumoLmFBNotifyCallback : public LmUtils::LumoLmFBNotifyCallback, public TavLumoCore::MessageLoop {
 public:
  SkeletonLumoLmFBNotifyCallback() = default;
  ~SkeletonLumoLmFBNotifyCallback() override = default;

  // save, getStamp and setStamp are the core's defaults; everything else
  // does nothing or answers 0.
  void stop() override {}
  void notify(int what) override {}
  intptr_t getParentWindow() override { return 0; }
  int getStampKeywordCount() override { return 0; }
  void getStampKeyword(int index, LmUtils::LumoLmFBStampKeyword *keyword) override {}
  void computeStampKeyword(int index, char *text) override {}
  // Clears the show-window and topmost bits, sets keep-channels and stamp:
  // (flags AND NOT 9) OR 6.
  void getFlags(int32_t &flags) override;
  bool query(int what) override { return false; }
  void notifyA(int what) override {}
  void notifyB(int what) override {}
  void processMessages() override {}
};

class OrvaneDRSlave : public LmUtils::LumoDistributedRenderer {
 public:
  // The console stream of the progress callback, then the server on `port`
  // (the frame buffer is made first, so no callback meets a half-made
  // slave). When the server does not start the slave keeps only its
  // progress callback: no renderer, options or frame buffer.
  OrvaneDRSlave(TavLumoCore::AllOptions *options, TavLumoCore::OrvaneRenderer *renderer, int port,
                std::ostream &out = std::cout);
  OrvaneDRSlave(const OrvaneDRSlave &) = delete;
  OrvaneDRSlave &operator=(const OrvaneDRSlave &) = delete;

  // ---- The core's callbacks, in their order ----
  // client non-zero: null. Otherwise an empty scene file, made anew with
  // mode 0600, and a stream (not opened) that writes it; null when the file
  // cannot be made.
  LmUtils::PStream *newSceneStream(int client) override;
  // client 0: deletes the stream; otherwise nothing.
  void deleteSceneStream(LmUtils::PStream *stream, int client, int reserved = 0) override;
  // Loads the received scene into the renderer; on success the renderer is
  // readied (init) for it. A scene that cannot be read, is incomplete or
  // whose plug-ins cannot all be made leaves the renderer without plug-ins.
  void setScene(LmUtils::PStream *stream) override;
  // Deletes the scene file, frame range 0, 0, frees the scene's plug-ins
  // and the scene's extracted files.
  void doneScene() override;
  // The render channels and frames of the scene's output options, the done
  // and aborted flags cleared, then this slave, the frame buffer's output
  // and the progress callback into the renderer's sequence data.
  LmUtils::LumoSequenceData *getSequenceData(int reserved1, int reserved2) override;
  // The done and aborted flags cleared, the frame *frame made current.
  LmUtils::LumoFrameData *getFrameData(int *frame, int reserved) override;
  void *getImageData() override;
  // 4 without an integer; else 1 through it, answer 1.
  int getStatusValue(int *value, int reserved) override;
  // 4 without an integer; else 1 (nothing written).
  int checkStatusValue(int *value, int reserved) override;
  void statusHook() override {}
  // Stops the server (when this slave started it), then releases the frame
  // buffer, the kept scene, the scene file and folder, and the callbacks.
  ~OrvaneDRSlave() override;

  // Stops the server when this slave started it: after it the core calls
  // nothing of the slave. The destructor runs it too; an owner that may have
  // served a session calls it first, so that no server thread still uses
  // the object while its destruction begins.
  void stopServer();

  // The scene file's path; empty when the private folder cannot be made.
  virtual std::wstring getScenePath();
  // Whether this slave's server runs.
  bool serving() const { return serving_; }
  // Deletes the scene and asset folders in the temporary folder that belong
  // to this user and name a process that is gone.
  static void removeStaleFolders();

  // ---- Fields, in their order ----
  void *imageData = nullptr;                            // the empty image-data record
  TavLumoCore::OrvaneRenderer *renderer = nullptr;      // not owned; null without a server
  TavLumoCore::AllOptions *options = nullptr;           // not owned; null without a server
  LmUtils::LumoLmFB *frameBuffer = nullptr;             // owned; null without a server
  LmUtils::RegionDoneCallback *frameBufferOutput = nullptr;
  SkeletonLumoLmFBNotifyCallback *notifyCallback = nullptr;  // owned
  StreamProgressCB *progress = nullptr;                      // owned
  int32_t firstFrame = 0;
  int32_t lastFrame = 0;

 protected:
  struct DeferStart {};
  // Everything but the server's start: a derived class starts it (startServer)
  // once it is whole, since the server calls the callbacks at once.
  OrvaneDRSlave(TavLumoCore::AllOptions *options, TavLumoCore::OrvaneRenderer *renderer, std::ostream &out,
                DeferStart);
  // Starts the server on `port`; when it does not start, the slave keeps
  // only its progress callback.
  void startServer(int port);

 private:
  void releaseFrameBuffer();
  // Releases the kept scene (its asset folder goes with it).
  void releaseScene();

  std::unique_ptr<TavLumoCore::OrvaneDRScene> scene_;  // kept for its assets
  std::string folder_;                                  // the private folder, once made
  bool serving_ = false;                                // this slave's server runs
};

// The slave the program makes: the server starts when the object is whole
// and stops before its destruction goes on.
class SlaveDistributedRenderer final : public OrvaneDRSlave {
 public:
  SlaveDistributedRenderer(TavLumoCore::AllOptions *options, TavLumoCore::OrvaneRenderer *renderer, int port,
                           std::ostream &out = std::cout)
      : OrvaneDRSlave(options, renderer, out, DeferStart()) {
    startServer(port);
  }
  ~SlaveDistributedRenderer() override { stopServer(); }
};

}  // namespace Farmhand
