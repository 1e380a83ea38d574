// GenericRenderer: the base of the material and texture editors' preview
// renderers. Like OrvaneRenderer it is a LumoPlugman (the preview owns its
// own plug-in set, loaded with loadPlugins, and its own sequence and frame
// data) and the core's plug-in renderer; unlike it, it renders into a
// GenericOutputImage through the preview's image output (previewoutput.h)
// and reports to a quiet progress callback.
//
// A preview, as the panel and the host subclass run it:
//   the editor subclass exports the preview scene into the renderer;
//   setOutput(image, regionDone, progress)   the progress callback goes from
//       done to running; fillSequenceData (fillParams inside), fillFrameData;
//   startRender()                            the host subclass starts a
//       thread that runs renderPreview(), which ends with the progress
//       callback done;
//   stopAndWait(progress, timeout)           the panel stops a preview that
//       still runs before it starts the next one.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "core/plugman.h"
#include "core/preview/previewimage.h"
#include "core/preview/previewoutput.h"
#include "lumo/progress.h"
#include "lumo/renderer.h"

namespace TavLumoCore {

// The progress callback of a preview: it only carries the abort and done
// flags; counters read 0 and every message is dropped. The abort flag is
// polled by the render threads for every sample, so it is an atomic; the done
// flag is kept under the callback's lock, which setDone signals to the
// threads waiting for it.
class GenericRenderProgressCallback : public LmUtils::ProgressCallback {
 public:
  GenericRenderProgressCallback() = default;
  GenericRenderProgressCallback(const GenericRenderProgressCallback &) = delete;
  GenericRenderProgressCallback &operator=(const GenericRenderProgressCallback &) = delete;

  int canShowProgress() override { return 1; }
  int canShowMessages() override { return 1; }
  void setTotal(int) override {}
  int getTotal() override { return 0; }
  void setCurrent(int) override {}
  int getCurrent() override { return 0; }
  void info(const char *) override {}
  void warning(const char *) override {}
  int isAborted() override { return aborted.load(std::memory_order_acquire); }
  int isAborted2() override { return aborted.load(std::memory_order_acquire); }
  void setAborted(int value) override { aborted.store(value, std::memory_order_release); }
  void message(const char *) override {}
  void printf(int module, int level, const char *format, ...) override __attribute__((format(printf, 4, 5)));
  void setException(int, const char *) override {}
  void reset() override {}

  // ---- Added after the progress interface
  virtual ~GenericRenderProgressCallback() = default;
  // 1 while no preview runs (also right after construction).
  virtual int isDone();
  // Stores the done flag; a non-zero flag wakes the threads in waitDone.
  virtual void setDone(int value);
  // Waits until the flag is done or the timeout has passed; true when done.
  virtual bool waitDone(std::chrono::milliseconds timeout);

 private:
  std::mutex lock;
  std::condition_variable doneChanged;
  std::atomic<int> aborted{0};
  int done = 1;
};

// What stopAndWait found.
enum class PreviewStop {
  NotRunning,  // no callback, or it reported done already: returned at once
  Stopped,     // the running preview was aborted and has ended
  TimedOut,    // the preview did not end within the timeout (it stays aborted)
};

// How long a panel waits for a preview to end before it reports it.
constexpr std::chrono::milliseconds kPreviewStopTimeout{10000};
// What a stopped preview's thread is given after it reported done, to leave
// the renderer it still holds.
constexpr std::chrono::milliseconds kPreviewStopSettle{30};

// Stops a running preview: sets the callback's abort flag and waits until it
// reports done (at most `timeout`), then kPreviewStopSettle more. A timeout
// is reported on the debug output. Never pumps messages, so a preview must
// not need the UI thread to end.
PreviewStop stopAndWait(GenericRenderProgressCallback *progress,
                        std::chrono::milliseconds timeout = kPreviewStopTimeout);

class GenericRenderer : public LumoPlugman, public LmUtils::LumoPluginRenderer {
 public:
  // The manager over the options (not owned), then the core's renderer; no
  // output yet.
  explicit GenericRenderer(AllOptions *options);
  GenericRenderer(const GenericRenderer &) = delete;
  GenericRenderer &operator=(const GenericRenderer &) = delete;
  // Releases progress, image and region-done callback, then the renderer
  // and the manager. A host subclass ends its render thread first.
  ~GenericRenderer() override;

  // ---- Operations added after the LumoPlugman ones, in this order

  // Sets the preview's render parameters; nothing here.
  virtual void fillParams(LmUtils::LumoParams &params);
  // fillParams with the sequence data's parameters; the region-done callback
  // gets the image; the sequence data's image output becomes the region-done
  // callback, its progress callback the preview's, and it has no render
  // nodes.
  virtual void fillSequenceData(OrvSequenceData &data);
  // Sets the preview camera; nothing here.
  virtual void fillFrameData(OrvaneFrameData &data);
  // Without an image nothing happens. Otherwise keeps the three, turns the
  // progress callback to running and not aborted, makes a
  // GenericRegionDoneCallback when none is given, then fillSequenceData and
  // fillFrameData with the manager's sequence and frame data.
  virtual void setOutput(const std::shared_ptr<GenericOutputImage> &outputImage,
                         const std::shared_ptr<GenericRegionDoneCallback> &outputRegionDone,
                         const std::shared_ptr<GenericRenderProgressCallback> &outputProgress);
  // Starts the render (a host subclass, on a thread of its own); true when
  // it started.
  virtual bool startRender() = 0;

  // ---- The manager's texture export, as both previews use it

  // Only what the preview meshes can show: nothing for an empty texture or
  // an unknown kind; a kind with a UVW generator needs a generator of the
  // planar world, object, environment or map-channel kind, and a map-channel
  // generator is exported with channel 1, the only channel the preview
  // meshes carry. The channel is changed on a copy of the texture and its
  // generator: the objects handed in (and the sub-textures they share with
  // the caller's textures) stay as they are. Sub-textures come through here
  // again, so the same holds at every depth.
  Plugin *exportTexture(const std::shared_ptr<BaseTexture> &texture) override;
  // The colour form of the same: a texture the preview cannot show becomes a
  // holder without plug-in, so its slot shows its plain colour.
  LmUtils::LumoPluginParameter *exportTextureParam(const std::shared_ptr<BaseTexture> &texture,
                                                   const char *paramName) override;

  // ---- The core's operations the preview takes over

  // A ray that leaves the scene: the top override of the ray's thread, else
  // the environment slot of the ray's kind, as result colour (transparency
  // white, alpha black, alpha transparency white). Unlike OrvaneRenderer the
  // preview writes no Background channel. (A ray beyond the depth limit
  // keeps the core's answer, which OrvaneRenderer shares.)
  void environment(LmUtils::LumoContext &rc) override;
  // The result store: a camera sample's whole traced colour, what a ray that
  // leaves the scene sees included, becomes the colour of its image value
  // (the preview's picture shows the fragment colour alone).
  int sampleImage(LmUtils::ImageSample &sample, LmUtils::SampleValue &value) override;
  // The render and frame notifications of the sequence data's environment
  // override stacks (EXT_ENVIRONMENT_OVERRIDABLE) come before the core's own
  // operation here; OrvaneRenderer calls the core first.
  void renderBegin() override;
  void renderEnd() override;
  void frameBegin() override;
  void frameEnd() override;

  // ---- For the host subclasses

  // The body of a host subclass's render thread: the renderer readied for
  // the manager's plug-ins, one sequence with one frame and its image, the
  // scene's plug-ins cleared; whatever happens, the progress callback ends
  // done. 1 when every step succeeded.
  int renderPreview();
  // renderPreview without the done mark, for a host whose render thread has
  // more to do after the render: it marks the progress callback done itself.
  int renderSequence();

  const std::shared_ptr<GenericRegionDoneCallback> &getRegionDone() const { return regionDone; }
  const std::shared_ptr<GenericOutputImage> &getImage() const { return image; }
  const std::shared_ptr<GenericRenderProgressCallback> &getProgress() const { return progress; }

 private:
  // The environment override stacks of the current sequence data, or null.
  LmUtils::EnvironmentOverrideStack *overrideStacks();

  std::shared_ptr<GenericRegionDoneCallback> regionDone;
  std::shared_ptr<GenericOutputImage> image;
  std::shared_ptr<GenericRenderProgressCallback> progress;
};

}  // namespace TavLumoCore
