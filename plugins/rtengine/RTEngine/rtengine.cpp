// lumo_RTEngine: the real-time engine's settings plug-in. A scene that holds
// an `RTEngine` hands its frames to the engine: the plug-in installs the
// engine's frame driver as the render's global light manager and the
// engine's ray server as its ray server, and the frame driver then renders
// every frame progressively, on every render thread through that thread's
// packet pipeline, until the render is aborted.
//
// Parameters of "RTEngine" (type, default, unit: meaning):
//   separate_window  bool  1  -  true to open a separate window for the RTEngine, and false to use the Lumo LmFB
#include <memory>
#include <new>

#include "enginerayserver.h"
#include "lumo/lumoplugin.h"
#include "lumo/params.h"
#include "lumo/sequencedata.h"
#include "rtengine/rtengineinterface.h"
#include "rtengine/rtrenderer.h"
#include "rtengine/threadpipeline.h"

using namespace LmUtils;

namespace {

constexpr PluginID kRTEnginePluginID = 2007032001;  // 0x77A0E0C1

class RTEngineDesc : public LumoPluginDesc {
 public:
  RTEngineDesc(PluginDescList &list) : LumoPluginDesc(&params_) {
    params_.addParamBool("separate_window", 1, kParamSingle,
                         "true to open a separate window for the RTEngine, and false to use the Lumo LmFB");
    list.push(this);
  }
  RTEngineDesc(const RTEngineDesc &) = delete;
  RTEngineDesc &operator=(const RTEngineDesc &) = delete;

  PluginID getPluginID() override { return kRTEnginePluginID; }
  Plugin *newPlugin(void *) override;
  void deletePlugin(Plugin *plugin) override;
  // The engine interface is answered by instances but not announced here.
  int supportsInterface(InterfaceID id) override {
    return sameInterfaceID(id, EXT_RENDER_SETTINGS) || sameInterfaceID(id, EXT_LUMO_PLUGIN) ? 1 : 0;
  }
  const char *getName() override { return "RTEngine"; }

 private:
  LumoParameterListDesc params_;
};

class RTEngine : public LumoRenderSettings, public RTEngineInterface {
 public:
  explicit RTEngine(LumoPluginDesc *desc) : LumoRenderSettings(desc), rayServer_(newEngineRayServer()) {
    if (paramList_) paramList_->setParamCache("separate_window", &separateWindow);
    frameDriver_.pipelineFactory = newPacketPipeline;
  }
  ~RTEngine() override { releaseSlots(); }

  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_RTENGINE)) return static_cast<RTEngineInterface *>(this);
    return LumoRenderSettings::getInterface(id);
  }
  PluginBase *getPlugin() override { return static_cast<Plugin *>(this); }

  // Plug-in interface: the slots this plug-in filled are given back at the
  // end of the render, so the sequence data never keeps pointers into it.
  void renderEnd(LumoRenderer *) override { releaseSlots(); }

  // Render settings.
  void setupSequence(LumoSequenceData *sd) override {
    if (!sd) return;
    if (paramList_) paramList_->cacheParams(0.0);
    // The engine's window replaces the host's frame buffer window.
    if (separateWindow) sd->showFrameBuffer = 0;
    frameDriver_.separateWindow = separateWindow;
    if (filled_ != sd) {
      releaseSlots();
      filled_ = sd;
      savedManager_ = sd->globalLightManager;
      savedRayServer_ = sd->externalRayServer;
    }
    if (rayServer_) sd->externalRayServer = rayServer_.get();
    sd->globalLightManager = &frameDriver_;
    frameDriver_.engine = this;
    frameDriver_.renderNode = sd->renderNode ? 1 : 0;
  }

  // Engine interface.
  void restartImage() override { frameDriver_.data->image.requestRestart(); }
  void setLocalRenderingOff(int off) override { frameDriver_.data->localRenderingOff.store(off); }
  void setMaxBounces(int bounces) override { frameDriver_.maxBounces.store(bounces); }
  void setGlobalIllumination(int on) override { frameDriver_.giEnabled.store(on); }
  void setPacketsPerBlock(int packets) override {
    // A block's sample count travels as a checked field: at most 65536
    // packets, and at least one.
    frameDriver_.packetsPerBlock.store(packets < 1 ? 1 : packets > 65536 ? 65536 : packets);
  }
  void setSamplesPerPass(int samples) override { frameDriver_.samplesPerPass.store(samples < 1 ? 1 : samples); }
  void setFixedPixelSequence(int fixed) override { frameDriver_.fixedPixelSequence.store(fixed); }

  int separateWindow = 1;

 private:
  void releaseSlots() {
    if (!filled_) return;
    if (filled_->globalLightManager == &frameDriver_) filled_->globalLightManager = savedManager_;
    if (rayServer_ && filled_->externalRayServer == rayServer_.get()) filled_->externalRayServer = savedRayServer_;
    filled_ = nullptr;
    savedManager_ = nullptr;
    savedRayServer_ = nullptr;
  }

  std::unique_ptr<ExternalRayServer> rayServer_;
  RTRenderer frameDriver_;
  LumoSequenceData *filled_ = nullptr;
  LumoGlobalLightManager *savedManager_ = nullptr;
  ExternalRayServer *savedRayServer_ = nullptr;
};

Plugin *RTEngineDesc::newPlugin(void *) {
  try {
    return new (std::nothrow) RTEngine(this);
  } catch (...) {
    // A part that could not be built: the parts before it are gone again.
    return nullptr;
  }
}

void RTEngineDesc::deletePlugin(Plugin *plugin) { delete static_cast<RTEngine *>(plugin); }

PluginDescList gDescs;
RTEngineDesc gDesc(gDescs);
LibDesc gLib("Settings", "Settings for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
