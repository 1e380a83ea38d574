// lumo_TexXSI: the shared parts of the library's types.
//
// Each source file builds the descriptors of its types in a registration
// function; texxsi.cpp calls them in the library's registration order, each
// descriptor going to the head of the library's list, so the library hands
// the types out newest first.
#pragma once
#include "lumo/lumoplugin.h"
#include "lumo/params.h"
#include "lumo/types.h"
#include "sdk/plugin.h"

namespace TexXSI {

using namespace LmUtils;

// The descriptors of each source file, put on the library's list.
void addCellType(PluginDescList &list);
void addColorMixType(PluginDescList &list);
void addRockType(PluginDescList &list);
// "TexSurfIncidence", then "TexXSIScalar2Color".
void addIncidenceTypes(PluginDescList &list);
void addWoodType(PluginDescList &list);
void addGradientType(PluginDescList &list);
void addBitmapType(PluginDescList &list);
void addLayeredType(PluginDescList &list);
void addScalarMathType(PluginDescList &list);
void addInterpLinearType(PluginDescList &list);
void addFalloffType(PluginDescList &list);

// The frame of the library's float textures: the float-texture part first,
// the plug-in part second. getInterface answers EXT_TEXTURE_FLOAT with the
// float part and EXT_LUMO_PLUGIN with the plug-in part; both name the
// plug-in part as their owner.
class FloatTexture : public LumoPlugin, public TextureFloatInterface {
 public:
  explicit FloatTexture(LumoPluginDesc *desc) : LumoPlugin(desc) {}
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_TEXTURE_FLOAT)) return static_cast<TextureFloatInterface *>(this);
    return LumoPlugin::getInterface(id);
  }
  PluginBase *getPlugin() override { return static_cast<Plugin *>(this); }
};

// (1 - f) a + f b, all four channels.
inline AColor weighted(const AColor &a, const AColor &b, float f) {
  const float g = 1.0f - f;
  return AColor(a.color * g + b.color * f, a.alpha * g + b.alpha * f);
}

// Clamps to [0, 1]: above 1 gives 1, 0 or below (and NaN) gives 0.
inline float clampUnit(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

}  // namespace TexXSI
