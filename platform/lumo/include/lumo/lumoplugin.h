// The renderer's side of the plug-in framework: the plug-in host that keeps
// the registered type descriptors, the descriptor subclass of the plug-in
// libraries, the renderer plug-in interface (EXT_LUMO_PLUGIN) with its render
// and frame hooks, and the renderer plug-in instance base.
//
// Every plug-in library compiles these classes in; the renderer core supplies
// the parameter descriptions and lists, the plug-in host and the base
// frameBegin. The order of the virtual operations is fixed.
#pragma once
#include <vector>

#include "sdk/plugin.h"

namespace LmUtils {

class LumoParameterListDesc;
class LumoParameterList;
class LumoPluginParameter;
class LumoRenderer;
class LumoSequenceData;
class LumoFrameData;
class LumoPluginDesc;

// The renderer core's registry of plug-in types. The plug-in manager hands it
// to the descriptors' registerPlugin / unregisterPlugin; the core looks types
// up in it when it reads a scene.
class LumoPluginHost {
 public:
  LumoPluginHost();
  LumoPluginHost(const LumoPluginHost &) = delete;
  LumoPluginHost &operator=(const LumoPluginHost &) = delete;
  virtual ~LumoPluginHost();

  // Registers a descriptor; a descriptor that is already registered is not
  // added again. Answers 1 when added, 0 otherwise.
  virtual int addPluginDesc(LumoPluginDesc *desc);
  // Removes a registered descriptor; 1 when it was registered, else 0.
  virtual int removePluginDesc(LumoPluginDesc *desc);

  int getNumPluginDescs() const { return int(descs_.size()); }
  LumoPluginDesc *getPluginDesc(int index) const;
  // Look-ups among the registered descriptors, most recent registration first.
  LumoPluginDesc *findPluginDesc(PluginID id) const;
  LumoPluginDesc *findPluginDescByName(const char *name) const;

 private:
  std::vector<LumoPluginDesc *> descs_;
};

// The descriptor subclass of the renderer plug-in types: a PluginDesc with the
// type's parameter description (null while the type has none). A descriptor
// that owns its description as a member points this field at it.
class LumoPluginDesc : public PluginDesc {
 public:
  explicit LumoPluginDesc(LumoParameterListDesc *paramListDesc = nullptr) : paramListDesc(paramListDesc) {}

  // Nothing for a null host; otherwise hands the descriptor to the host, then
  // registers the parameter description with it when there is one.
  void registerPlugin(LumoPluginHost *host) override;
  // Hands the descriptor back to a non-null host.
  void unregisterPlugin(LumoPluginHost *host) override;

  LumoParameterListDesc *getParamListDesc() const { return paramListDesc; }

  LumoParameterListDesc *paramListDesc;
};

// The renderer plug-in interface (EXT_LUMO_PLUGIN): every renderer plug-in
// instance offers it. It keeps the instance's descriptor and its parameter
// list, made from the descriptor's parameter description.
//
// Calling order: renderBegin, then per frame frameBegin ... frameEnd, then
// renderEnd; all four come from one thread.
class LumoPluginInterface : public PluginInterface {
 public:
  // Makes the parameter list when the descriptor has a parameter description.
  explicit LumoPluginInterface(LumoPluginDesc *desc);
  LumoPluginInterface(const LumoPluginInterface &) = delete;
  LumoPluginInterface &operator=(const LumoPluginInterface &) = delete;
  // Deletes the parameter list through the descriptor's parameter
  // description when descriptor, description and list all exist.
  ~LumoPluginInterface() override;

  InterfaceID getInterfaceID() override { return EXT_LUMO_PLUGIN; }
  const char *getInterfaceName() override { return "EXT_LUMO_PLUGIN"; }

  virtual void renderBegin(LumoRenderer *renderer) {}
  virtual void renderEnd(LumoRenderer *renderer) {}
  // The core's base: refreshes every field bound to a parameter for the frame.
  virtual void frameBegin(LumoRenderer *renderer);
  virtual void frameEnd(LumoRenderer *renderer) {}
  // The list's setParameter; 0 without a list.
  virtual int setParameter(LumoPluginParameter *param);
  // The list's parameter by name; null without a list.
  virtual LumoPluginParameter *getParameter(const char *name);

  LumoPluginDesc *getDesc() const { return desc_; }
  LumoParameterList *getParamList() const { return paramList_; }

 protected:
  LumoPluginDesc *desc_;
  LumoParameterList *paramList_;
};

// The renderer plug-in instance base: a Plugin with the plug-in interface part.
// Its descriptor is the one the interface part holds.
class LumoPlugin : public Plugin, public LumoPluginInterface {
 public:
  explicit LumoPlugin(LumoPluginDesc *desc) : LumoPluginInterface(desc) {}
  ~LumoPlugin() override = default;

  // EXT_LUMO_PLUGIN gives the plug-in interface part; every other id goes to
  // the attached list.
  PluginInterface *getInterface(InterfaceID id) override;
  PluginDesc *getPluginDesc() override { return desc_; }
  PluginBase *getPlugin() override { return this; }
};

// The render-settings interface of settings plug-ins (no name text). The core
// calls setupSequence when it fills the sequence data of a render and
// setupFrame when it fills the data of a frame.
class RenderSettingsInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_RENDER_SETTINGS; }
  virtual void setupSequence(LumoSequenceData *sequenceData) = 0;
  virtual void setupFrame(LumoFrameData *frameData) {}
};

// A renderer plug-in with the render-settings part.
class LumoRenderSettings : public LumoPlugin, public RenderSettingsInterface {
 public:
  explicit LumoRenderSettings(LumoPluginDesc *desc) : LumoPlugin(desc) {}

  // EXT_RENDER_SETTINGS, then EXT_LUMO_PLUGIN, then the attached list.
  PluginInterface *getInterface(InterfaceID id) override;
  PluginBase *getPlugin() override { return this; }
};

// The render-view interface of render-view plug-ins (no name text), with the
// same two operations as the render-settings interface.
class RenderViewExtension : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_RENDER_VIEW; }
  virtual void setupSequence(LumoSequenceData *sequenceData) = 0;
  virtual void setupFrame(LumoFrameData *frameData) {}
};

// A renderer plug-in with the render-view part.
class RenderViewBase : public LumoPlugin, public RenderViewExtension {
 public:
  explicit RenderViewBase(LumoPluginDesc *desc) : LumoPlugin(desc) {}

  // EXT_RENDER_VIEW, then EXT_LUMO_PLUGIN, then the attached list.
  PluginInterface *getInterface(InterfaceID id) override;
  PluginBase *getPlugin() override { return this; }
};

}  // namespace LmUtils
