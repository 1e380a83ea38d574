// Interfaces that plug-ins and the host share through the sequence data or
// through settings plug-ins, without the core in between:
//  - TavLumoCore::PluginLookupHostInterface: the host's table of named
//    plug-ins (EXT_PLUGIN_LOOKUP_HOST, on the sequence data);
//  - LumoSetupForProjectionInterface: a camera description that fills a
//    private sequence and frame data (EXT_LUMO_SETUP_FOR_PROJECTION);
//  - LumoVelocityRenderChannelPresentInterface: the mark a velocity channel
//    attaches to the sequence data (EXT_LUMO_VELOCITY_CHANNEL_PRESENT).
// Header only: a plug-in library includes it without linking the core. The
// order of the virtual operations is fixed.
#pragma once
#include <strings.h>

#include <string>
#include <utility>
#include <vector>

#include "sdk/plugin.h"
#include "sdk/pluginids.h"

namespace LmUtils {

class LumoSequenceData;
class LumoFrameData;

constexpr InterfaceID EXT_LUMO_VELOCITY_CHANNEL_PRESENT = 0x0000000077B0995Dull;
constexpr InterfaceID EXT_LUMO_SETUP_FOR_PROJECTION = 0x0000000077B0995Eull;

// Offered by camera settings (and render views) beside their own parts: the
// projection mapping passes its own sequence and frame data, which this
// fills as the plug-in would fill the renderer's.
class LumoSetupForProjectionInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_LUMO_SETUP_FOR_PROJECTION; }
  const char *getInterfaceName() override { return "EXT_LUMO_SETUP_FOR_PROJECTION"; }
  virtual void setupSequence(LumoSequenceData *sequenceData) = 0;
  virtual void setupFrame(LumoFrameData *frameData) = 0;
};

// No operation of its own: its presence on the sequence data tells plug-ins
// that the render has a velocity channel. getPlugin answers the sequence
// data it was attached to (null before).
class LumoVelocityRenderChannelPresentInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_LUMO_VELOCITY_CHANNEL_PRESENT; }
  const char *getInterfaceName() override { return "EXT_LUMO_VELOCITY_CHANNEL_PRESENT"; }
  PluginBase *getPlugin() override { return sequenceData; }

  PluginBase *sequenceData = nullptr;
};

}  // namespace LmUtils

namespace TavLumoCore {

// The host's table of named plug-ins (EXT_PLUGIN_LOOKUP_HOST, high word 46),
// answered by the sequence data. Names compare without regard to ASCII case.
class PluginLookupHostInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_PLUGIN_LOOKUP_HOST; }
  const char *getInterfaceName() override { return "EXT_PLUGIN_LOOKUP_HOST"; }
  // The plug-in of the first entry named `name`, or null (also for null).
  virtual PluginBase *findPlugin(const char *name) = 0;
  // Every entry named `name` takes `plugin` (null is stored like any other
  // value); without one, an entry (a copy of the name, the plug-in) is
  // appended. A null name is ignored.
  virtual void setPluginPair(const char *name, PluginBase *plugin) = 0;
};

// The table itself, for a sequence data to embed: an ordered list of
// entries that are never removed.
class PluginLookupTable : public PluginLookupHostInterface {
 public:
  explicit PluginLookupTable(PluginBase *owner = nullptr) : owner_(owner) {}
  PluginBase *getPlugin() override { return owner_; }
  PluginBase *findPlugin(const char *name) override {
    if (!name) return nullptr;
    for (const auto &e : entries_)
      if (strcasecmp(e.first.c_str(), name) == 0) return e.second;
    return nullptr;
  }
  void setPluginPair(const char *name, PluginBase *plugin) override {
    if (!name) return;
    bool found = false;
    for (auto &e : entries_)
      if (strcasecmp(e.first.c_str(), name) == 0) {
        e.second = plugin;
        found = true;
      }
    if (!found) entries_.emplace_back(name, plugin);
  }
  int getCount() const { return int(entries_.size()); }
  void setOwner(PluginBase *owner) { owner_ = owner; }

 private:
  PluginBase *owner_;
  std::vector<std::pair<std::string, PluginBase *>> entries_;
};

}  // namespace TavLumoCore
