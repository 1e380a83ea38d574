// UVW generators: the interface (EXT_UVWGEN) through which textures ask for
// the uvw coordinates of a shading point, and the plug-in base of UVW
// generator types.
//
// EXT_UVWGEN shares its id with EXT_TEXTURE (0x77780002); a caller knows
// from the parameter it reads which of the two it asked for. Header only;
// the order of the virtual operations is fixed.
#pragma once
#include <cstdint>

#include "lumo/context.h"
#include "lumo/lumoplugin.h"
#include "lumo/types.h"
#include "sdk/pluginids.h"

namespace LmUtils {

class InvertMappingInterface;

// Every query writes `valid`: 1 when the point has uvw, 0 when it has none
// (a texture then answers its no-uvw colour).
class UVWGenInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_UVWGEN; }
  const char *getInterfaceName() override { return "EXT_UVWGEN"; }
  // The uvw of the shading point.
  virtual Vector getUVW(LumoContext &rc, uint8_t &valid) = 0;
  // The extent in uvw of the pixel footprint, one non-negative size per
  // coordinate.
  virtual Vector getUVWFilterSize(LumoContext &rc, uint8_t &valid) = 0;
  // The local linear map of uvw at the shading point: the matrix columns
  // are the partial derivatives of (u, v, w) along world x, y and z, the
  // offset is the uvw of the hit point.
  virtual Transform getUVWTransform(LumoContext &rc, uint8_t &valid) = 0;
  // Passes a uvw point, a provider, a record to fill and a search radius on
  // to the provider (a generator that knows its map channel calls the
  // provider's invertMapping with it); 0 unless a generator overrides it.
  virtual int queryChannel(const Vector & /*uvw*/, InvertMappingInterface * /*provider*/,
                           IntersectionData * /*record*/, float /*radius*/) {
    return 0;
  }
};

// A renderer plug-in offering EXT_UVWGEN: getInterface answers EXT_UVWGEN
// with the generator part, EXT_LUMO_PLUGIN with the plug-in interface part
// and other ids from the attached list.
class LumoUVWGen : public LumoPlugin, public UVWGenInterface {
 public:
  explicit LumoUVWGen(LumoPluginDesc *desc) : LumoPlugin(desc) {}
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_UVWGEN)) return static_cast<UVWGenInterface *>(this);
    return LumoPlugin::getInterface(id);
  }
  PluginBase *getPlugin() override { return this; }
};

}  // namespace LmUtils
