// The base of the volume plug-ins: a renderer plug-in that is at the same
// time a volume of the core (EXT_VOLUMETRIC, whose interface is the core's
// LumoVolume). Its interface lookup: EXT_VOLUMETRIC gives the volume part,
// EXT_LUMO_PLUGIN the plug-in interface part, any other id the attached
// list.
#pragma once
#include "lumo/lumoplugin.h"
#include "lumo/volume.h"

namespace LmUtils {

class LumoVolumetric : public LumoPlugin, public VolumetricInterface {
 public:
  explicit LumoVolumetric(LumoPluginDesc *desc) : LumoPlugin(desc) {}

  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_VOLUMETRIC)) return static_cast<VolumetricInterface *>(this);
    return LumoPlugin::getInterface(id);
  }
  PluginBase *getPlugin() override { return static_cast<Plugin *>(this); }
};

}  // namespace LmUtils
