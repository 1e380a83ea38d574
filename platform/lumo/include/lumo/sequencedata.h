// The sequence data of a render: what a renderer host hands to the core's
// beginSequence (render parameters, animation range, progress callback,
// image output, the objects that settings plug-ins install: image filter,
// camera, camera sampler, region-order generator) and the interfaces of the
// sequence data that plug-ins ask for by id (background map, output options,
// output channels, units). The host derives its own sequence data from
// LumoSequenceData and these interface classes; the core asks for each
// interface with getInterface and copes with its absence.
#pragma once
#include <cstdint>

#include "lumo/sequenceparams.h"
#include "lumo/types.h"
#include "sdk/plugin.h"

namespace LmUtils {

class ProgressCallback;
class RegionDoneCallback;
class RegionChannelCallback;
class ImageFilter;
class LumoCamera;
class LumoCameraSampler;
class RegsGen;
class ColorMapper;
class ThreadManager;
class TextureInterface;
class ImageWriterInterface;
class LumoIntersectionShader;
class LumoGlobalLightManager;
class LumoDirectLightManager;
class LumoDistributedRenderer;
class ExternalRayServer;
class LumoLmFB;
struct HostDesc;
template <typename T, int step>
class Table;

// The background map of the sequence data ("EXT_SDATA_BGMAP").
constexpr InterfaceID EXT_SDATA_BGMAP = 0x00000000778236C1ull;

// One environment slot: a colour, or a texture times a multiplier.
struct BgMapSlot {
  Color color;                          // used when there is no texture
  TextureInterface *texture = nullptr;  // not owned
  float multiplier = 1.0f;              // applies to the texture only
};

// The environment seen by camera, GI, reflection and refraction rays.
// Written by the environment settings plug-in (or the host's export).
class SequenceDataBgMap : public PluginInterface {
 public:
  enum Slot { kBackground = 0, kGI = 1, kReflection = 2, kRefraction = 3, kNumSlots = 4 };

  InterfaceID getInterfaceID() override { return EXT_SDATA_BGMAP; }
  const char *getInterfaceName() override { return "EXT_SDATA_BGMAP"; }
  // Colour black, no texture, multiplier 1 in every slot.
  void resetSlots();

  BgMapSlot slots[kNumSlots];
};

// The render channels of a render ("EXT_SDATA_OUTPUT_CHANNELS"): a growable
// table of channel callbacks (the table owns its array, not the callbacks).
// Channel plug-ins append to it when the core registers them; the core makes
// one image channel per entry.
class SequenceDataOutputChannels : public PluginInterface {
 public:
  static constexpr int kGrowthStep = 100;

  SequenceDataOutputChannels() = default;
  SequenceDataOutputChannels(const SequenceDataOutputChannels &) = delete;
  SequenceDataOutputChannels &operator=(const SequenceDataOutputChannels &) = delete;
  ~SequenceDataOutputChannels() override;

  InterfaceID getInterfaceID() override { return EXT_SDATA_OUTPUT_CHANNELS; }
  const char *getInterfaceName() override { return "EXT_SDATA_OUTPUT_CHANNELS"; }

  // Appends a callback; when the array is full its capacity becomes
  // n + step - (n mod step) for the new count n (malloc'ed, entries copied,
  // old array freed). Answers the new entry's index; throws std::bad_alloc
  // when memory runs out.
  int append(RegionChannelCallback *callback);
  // Count 0; the storage stays.
  void clearChannels() { count = 0; }
  int getCount() const { return count; }
  RegionChannelCallback *getChannel(int index) const { return index >= 0 && index < count ? channels[index] : nullptr; }

  int32_t count = 0;
  int32_t step = kGrowthStep;
  int32_t capacity = 0;
  RegionChannelCallback **channels = nullptr;
};

// The output options of a render ("EXT_SDATA_OUTPUT_OPTIONS"). The texts and
// the frame array are owned and allocated with malloc, so plug-ins may
// replace them with malloc'ed copies (the setters below do it for them).
class SequenceDataOutputOptions : public PluginInterface {
 public:
  // flags: no separate alpha file.
  static constexpr int kFlagNoSeparateAlpha = 2;
  // flags: the frame number goes into the file name.
  static constexpr int kFlagFrameNumber = 4;

  SequenceDataOutputOptions();
  SequenceDataOutputOptions(const SequenceDataOutputOptions &) = delete;
  SequenceDataOutputOptions &operator=(const SequenceDataOutputOptions &) = delete;
  ~SequenceDataOutputOptions() override;

  InterfaceID getInterfaceID() override { return EXT_SDATA_OUTPUT_OPTIONS; }
  const char *getInterfaceName() override { return "EXT_SDATA_OUTPUT_OPTIONS"; }

  // Replaces the texts with malloc'ed copies (null clears).
  void setImageFile(const char *name);
  void setImageDir(const char *name);
  // Replaces the frame list with a copy of `count` numbers (count < 1: one
  // frame, 0).
  void setFrames(int count, const int32_t *numbers);

  int32_t width = 640;
  int32_t height = 480;
  float pixelAspect = 1.0f;
  int32_t frameStart = 0;
  float framesPerSecond = 30.0f;
  int32_t frameCount = 1;
  int32_t *frames = nullptr;  // frameCount numbers
  // The image writer of the render's output files, not owned (null: the core
  // makes its own when it writes files). The host's option model carries this
  // slot as a reserved word.
  ImageWriterInterface *imageWriter = nullptr;
  int32_t flags = 0;
  int32_t rawFile = 0;
  int32_t rawFileLmFB = -1;
  char *imageFile = nullptr;  // UTF-8, may be null
  char *imageDir = nullptr;   // UTF-8, may be null
};

// Scene units ("EXT_SDATA_UNITSINFO").
class SequenceDataUnitsInfo : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_SDATA_UNITSINFO; }
  const char *getInterfaceName() override { return "EXT_SDATA_UNITSINFO"; }

  double meters_scale = 1.0;  // metres per scene unit
  double photometric_scale = 0.001;
  Vector scene_upDir{0, 0, 1};
};

// The core's sequence data. It answers no interface of its own: a host
// derives from it together with the interface classes above (or attaches
// them), and every member below is read by the core from beginSequence to
// endSequence.
class LumoSequenceData : public PluginBase {
 public:
  LumoSequenceData();
  LumoSequenceData(const LumoSequenceData &) = delete;
  LumoSequenceData &operator=(const LumoSequenceData &) = delete;
  ~LumoSequenceData() override;

  // Every member back to zero (null pointers) and the parameters to the
  // core's defaults.
  void reset();

  LumoParams params;
  double animStart = 0.0;
  double animEnd = 0.0;
  // The sink of progress, messages and the abort flag; may be null.
  ProgressCallback *progress = nullptr;
  // Where finished image regions go (the frame buffer's output, a preview
  // image); may be null.
  RegionDoneCallback *imageOutput = nullptr;
  // Slots that settings plug-ins fill in setupSequence; all not owned.
  ImageFilter *imageFilter = nullptr;
  LumoCamera *camera = nullptr;
  LumoCameraSampler *cameraSampler = nullptr;
  RegsGen *regionGenerator = nullptr;
  // Written by the EXR settings record: 1 for 16-bit half floats.
  int32_t exrHalfFloat = 0;
  // Render threads the host asks for; 0 or less: one per processor.
  int32_t maxThreads = 0;
  // Render threads of the current render, recorded by the core before any
  // plug-in's renderBegin.
  int32_t numThreads = 0;
  // Non-zero while the sequence is rendered for a peer: a render node's
  // server sets it when the session's sequence begins and clears it when
  // the session ends (a plug-in with its own renderer then takes its work
  // from the peer through the task exchange).
  int32_t renderNode = 0;
  // The host's frame buffer of the render, not owned (null: none). A
  // settings plug-in that draws the image itself writes into it.
  LumoLmFB *frameBuffer = nullptr;
  // 1: the host shows its frame buffer's window for the render. The core
  // sets it to 1 at every beginSequence, before the settings plug-ins'
  // setupSequence; a settings plug-in that shows the image in a window of
  // its own clears it there, and the host then hides its frame buffer's
  // window for that render.
  int32_t showFrameBuffer = 1;
  // The colour mapping of the current render, set by the core at render
  // begin (not owned by the sequence data).
  ColorMapper *colorMapper = nullptr;
  // The thread runner for plug-in work during the render, set by the core.
  ThreadManager *threadManager = nullptr;
  // The intersection shader that the ray tracer calls for each hit; may be
  // null.
  LumoIntersectionShader *intersectionShader = nullptr;
  // The node compile mode (the "mode value" scene nodes read):
  // kCompileModeAll compiles invisible nodes too; any other value leaves
  // them out. Set by the host; 0 after reset.
  int32_t compileMode = 0;
  static constexpr int32_t kCompileModeAll = 2;

  // The GI caches of the render (not owned; may be null). The host hands
  // its process-wide manager over with the render settings.
  LumoGlobalLightManager *globalLightManager = nullptr;
  // The lights shading works with (lumo/directlight.h), not owned: the
  // core's own from beginSequence to endSequence, null outside a render.
  LumoDirectLightManager *directLightManager = nullptr;
  // A settings plug-in's own ray server (lumo/externalrayserver.h), not
  // owned; null: the core builds and traces its own.
  ExternalRayServer *externalRayServer = nullptr;
  // The host's two output words: `outputWord` is 1 once the host set up its
  // output, `outputMode` the host's output mode (16 render output, 96 raw
  // frame-buffer image output). Carried for the host; the core reads neither.
  int32_t outputWord = 0;
  int32_t outputMode = 0;

  // Distributed rendering (lumo/distributed.h), both not owned: the host's
  // distributed-renderer object (the client's on the host, the node's own on
  // a render node) and the render nodes of the render. Null: a local render.
  LumoDistributedRenderer *distributedRenderer = nullptr;
  Table<HostDesc, 100> *hostTable = nullptr;

  // The eight file names of the GI maps (UTF-8), in the order the host
  // writes them. They are the parameter block's text words, so copying the
  // block brings the options' names and the host then replaces the ones it
  // resolved.
  enum GIMapFile {
    kIrradianceMapSaveFile = 0,  // params.irradianceMap.auto_save_file
    kIrradianceMapFile,          // params.irradianceMap.file
    kLightCacheSaveFile,         // params.lightCache.auto_save_file
    kLightCacheFile,             // params.lightCache.file
    kPhotonMapSaveFile,          // params.photonMap.auto_save_file
    kPhotonMapFile,              // params.photonMap.file
    kCausticsMapSaveFile,        // params.caustics.auto_save_file
    kCausticsMapFile,            // params.caustics.file
    kNumGIMapFiles
  };
  // The text word of one GI map file; out-of-range values give the first.
  ParamText &giMapFile(int which);
};

}  // namespace LmUtils
