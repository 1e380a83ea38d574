// LumoPlugman: the BRDF layers of layered materials. Each layer becomes one
// BRDF plug-in named after its material, its kind and a process-wide running
// number, under the options' switches for maps and glossy effects, and is
// recorded in the BRDF table for the material to list.
#include <atomic>
#include <string>

#include "core/brdf.h"
#include "core/plugman.h"

namespace TavLumoCore {

using LmUtils::DefAColorParam;
using LmUtils::DefColorParam;
using LmUtils::DefFloatParam;
using LmUtils::DefIntParam;
using LmUtils::DefPluginParam;

namespace {

// One running number per layer kind for the life of the process: layer
// names stay unique across materials, renders and cleared managers.
// Material previews export on threads of their own, hence atomic.
std::atomic<unsigned> gLayerCounters[6];

struct LayerKindRow {
  int kind;
  const wchar_t *suffix;
};
constexpr LayerKindRow kLayerKinds[6] = {{BRDFKind::Glass, L"_glass_layer"},   {BRDFKind::Diffuse, L"_diffuse_layer"},
                                         {BRDFKind::Blinn, L"_blinn_layer"},   {BRDFKind::Phong, L"_phong_layer"},
                                         {BRDFKind::Mirror, L"_mirror_layer"}, {BRDFKind::Light, L"_light_layer"}};

int layerKindRow(int kind) {
  for (int i = 0; i < 6; ++i)
    if (kLayerKinds[i].kind == kind) return i;
  return -1;
}

// How a texture slot reaches the plug-in: the finished colour holder of the
// texture export, the texture plug-in itself, or the "intensity" output of
// the texture.
enum class SlotForm { Colour, Plugin, Intensity };

struct TextureSlot {
  const char *name;  // the texture parameter; its multiplier is name + "_mult"
  SlotForm form;
  const std::shared_ptr<BaseTexture> &texture;
  float multiplier;
};

// Sets one texture slot and its multiplier. An empty slot sets nothing and
// succeeds; a texture that cannot be exported or a refused set fails.
bool setTextureSlot(LumoPlugman &manager, Plugin *plugin, const TextureSlot &slot) {
  if (!slot.texture) return true;
  LmUtils::LumoPluginParameter *param = nullptr;
  if (slot.form == SlotForm::Colour) {
    param = manager.exportTextureParam(slot.texture, slot.name);
  } else if (Plugin *texture = manager.exportTexture(slot.texture)) {
    param = slot.form == SlotForm::Plugin ? manager.makeParam<DefPluginParam>(slot.name, texture)
                                          : manager.exportColorIntensity(texture, slot.name);
  }
  if (!param) return false;
  const char *multName = manager.keepName(std::string(slot.name) + "_mult");
  return LumoPlugman::setParamsChecked(plugin, {param, manager.makeParam<DefFloatParam>(multName, slot.multiplier)});
}

bool setTextureSlots(LumoPlugman &manager, Plugin *plugin, std::initializer_list<TextureSlot> slots) {
  for (const TextureSlot &slot : slots)
    if (!setTextureSlot(manager, plugin, slot)) return false;
  return true;
}

// A copy of the layer (sharing its textures) for the switches to change.
template <class Layer>
Layer copyOf(const Base_BRDF &layer) {
  return Layer(static_cast<const Layer &>(layer));
}

// Blinn and Phong without glossy effects keep sharp highlights and
// reflections; without maps only their transparency texture stays.
template <class Layer>
Layer glossyCopy(const Base_BRDF &layer, bool glossy, bool maps) {
  Layer copy = copyOf<Layer>(layer);
  if (!glossy) copy.hilightGlossiness = copy.reflectionGlossiness = 1.0f;
  if (!glossy || !maps) {
    copy.hilightGlossinessTex.reset();
    copy.reflectionGlossinessTex.reset();
  }
  if (!maps) copy.colorTex.reset();
  return copy;
}

// Diffuse, mirror and light layers without maps lose both textures.
template <class Layer>
Layer plainCopy(const Base_BRDF &layer, bool maps) {
  Layer copy = copyOf<Layer>(layer);
  if (!maps) {
    copy.colorTex.reset();
    copy.transparencyTex.reset();
  }
  return copy;
}

}  // namespace

Plugin *LumoPlugman::exportBRDFLayers(const std::wstring &baseName, std::wstring &outName,
                                      const std::shared_ptr<Base_BRDF> &layer) {
  if (!layer) return nullptr;
  const int kind = layer->getKind();
  const int row = layerKindRow(kind);
  if (row < 0) return nullptr;
  const unsigned number = gLayerCounters[row].fetch_add(1, std::memory_order_relaxed) + 1;
  outName = baseName + kLayerKinds[row].suffix + std::to_wstring(number);
  const std::wstring name = outName;

  const bool glossy = !options || options->params.options.mtl_glossy;
  const bool maps = !options || options->params.options.mtl_doMaps;
  switch (kind) {
    case BRDFKind::Glass: {
      Glass_BRDF copy = copyOf<Glass_BRDF>(*layer);
      if (!glossy) copy.glossiness = 1.0f;
      if (!glossy || !maps) copy.glossinessTex.reset();
      if (!maps) {
        copy.colorTex.reset();
        copy.iorTex.reset();
        copy.translucencyTex.reset();
      }
      return exportGlassBRDF(name, copy);
    }
    case BRDFKind::Diffuse: return exportDiffuseBRDF(name, plainCopy<Diffuse_BRDF>(*layer, maps));
    case BRDFKind::Blinn: return exportBlinnBRDF(name, glossyCopy<Blinn_BRDF>(*layer, glossy, maps));
    case BRDFKind::Phong: return exportPhongBRDF(name, glossyCopy<Phong_BRDF>(*layer, glossy, maps));
    case BRDFKind::Mirror: return exportMirrorBRDF(name, plainCopy<Mirror_BRDF>(*layer, maps));
    case BRDFKind::Light: return exportLightBRDF(name, plainCopy<Light_BRDF>(*layer, maps));
    default: return nullptr;
  }
}

Plugin *LumoPlugman::exportDiffuseBRDF(const std::wstring &name, const Diffuse_BRDF &layer) {
  Plugin *p = newPlugin(PluginType::BRDFDiffuse);
  if (!p ||
      !setParamsChecked(p, {makeParam<DefColorParam>("color", sceneColor(layer.color)),
                            makeParam<DefColorParam>("transparency", layer.transparency)}) ||
      !setTextureSlots(*this, p,
                       {{"color_tex", SlotForm::Colour, layer.colorTex, layer.colorTexMult},
                        {"transparency_tex", SlotForm::Plugin, layer.transparencyTex, layer.transparencyTexMult}}))
    return nullptr;
  return recordPlugin(brdfTable, name, p);
}

namespace {

// Blinn and Phong: anisotropy over map channel 1, the four texture slots,
// then the values.
// The Phong plug-in is isotropic and has no anisotropy parameters: it gets
// them like the Blinn plug-in, but a refusal does not fail the layer.
Plugin *exportGlossyBRDF(LumoPlugman &m, const char *type, bool anisotropic, const std::wstring &name,
                         const GlossyBRDF &layer) {
  Plugin *p = m.newPlugin(type);
  if (!p) return nullptr;
  Plugin *channel = m.newPlugin(PluginType::UVWGenChannel);
  if (!channel || !LumoPlugman::setParam(channel, m.makeParam<DefIntParam>("uvw_channel", 1))) return nullptr;
  const std::initializer_list<LmUtils::LumoPluginParameter *> anisotropy = {
      m.makeParam<DefFloatParam>("anisotropy", layer.anisotropy),
      m.makeParam<DefFloatParam>("anisotropy_rotation", layer.anisotropyRotation),
      m.makeParam<DefPluginParam>("anisotropy_uvwgen", channel)};
  if (anisotropic) {
    if (!LumoPlugman::setParamsChecked(p, anisotropy)) return nullptr;
  } else {
    LumoPlugman::setParams(p, anisotropy);
  }
  if (!setTextureSlots(m, p,
                       {{"color_tex", SlotForm::Colour, layer.colorTex, layer.colorTexMult},
                        {"hilightGlossiness_tex", SlotForm::Intensity, layer.hilightGlossinessTex,
                         layer.hilightGlossinessTexMult},
                        {"reflectionGlossiness_tex", SlotForm::Intensity, layer.reflectionGlossinessTex,
                         layer.reflectionGlossinessTexMult},
                        {"transparency_tex", SlotForm::Plugin, layer.transparencyTex, layer.transparencyTexMult}}) ||
      !LumoPlugman::setParamsChecked(
          p, {m.makeParam<DefColorParam>("color", m.sceneColor(layer.color)),
              m.makeParam<DefColorParam>("transparency", layer.transparency),
              m.makeParam<DefFloatParam>("reflectionGlossiness", layer.reflectionGlossiness),
              m.makeParam<DefFloatParam>("hilightGlossiness", layer.hilightGlossiness),
              m.makeParam<DefIntParam>("subdivs", layer.subdivs), m.makeParam<DefIntParam>("back_side", layer.backSide),
              m.makeParam<DefFloatParam>("cutoff", layer.cutoff)}))
    return nullptr;
  return LumoPlugman::recordPlugin(m.brdfTable, name, p);
}

}  // namespace

Plugin *LumoPlugman::exportBlinnBRDF(const std::wstring &name, const Blinn_BRDF &layer) {
  return exportGlossyBRDF(*this, PluginType::BRDFBlinn, true, name, layer);
}

Plugin *LumoPlugman::exportPhongBRDF(const std::wstring &name, const Phong_BRDF &layer) {
  return exportGlossyBRDF(*this, PluginType::BRDFPhong, false, name, layer);
}

Plugin *LumoPlugman::exportMirrorBRDF(const std::wstring &name, const Mirror_BRDF &layer) {
  Plugin *p = newPlugin(PluginType::BRDFMirror);
  if (!p ||
      !setTextureSlots(*this, p,
                       {{"color_tex", SlotForm::Colour, layer.colorTex, layer.colorTexMult},
                        {"transparency_tex", SlotForm::Plugin, layer.transparencyTex, layer.transparencyTexMult}}) ||
      !setParamsChecked(p, {makeParam<DefColorParam>("color", sceneColor(layer.color)),
                            makeParam<DefColorParam>("transparency", layer.transparency),
                            makeParam<DefFloatParam>("cutoff", layer.cutoff),
                            makeParam<DefIntParam>("back_side", layer.backSide)}))
    return nullptr;
  return recordPlugin(brdfTable, name, p);
}

Plugin *LumoPlugman::exportLightBRDF(const std::wstring &name, const Light_BRDF &layer) {
  Plugin *p = newPlugin(PluginType::BRDFLight);
  if (!p || !setTextureSlot(*this, p, {"color_tex", SlotForm::Colour, layer.colorTex, layer.colorTexMult}) ||
      !setParamsChecked(p, {makeParam<DefAColorParam>("color", LmUtils::AColor(sceneColor(layer.color), 1.0f)),
                            makeParam<DefFloatParam>("intensity", layer.intensity),
                            makeParam<DefIntParam>("doubleSided", layer.doubleSided)}) ||
      !setTextureSlot(*this, p,
                      {"transparency_tex", SlotForm::Plugin, layer.transparencyTex, layer.transparencyTexMult}) ||
      !setParam(p, makeParam<DefAColorParam>("transparency", LmUtils::AColor(layer.transparency, 1.0f))))
    return nullptr;
  return recordPlugin(brdfTable, name, p);
}

Plugin *LumoPlugman::exportGlassBRDF(const std::wstring &name, const Glass_BRDF &layer) {
  if (layer.translucent) {
    // Sub-surface scattering: no IOR, transparency, cutoff or shadow switches.
    Plugin *p = newPlugin(PluginType::BRDFSSS);
    if (!p ||
        !setParamsChecked(p, {makeParam<DefColorParam>("color", layer.color),
                              makeParam<DefColorParam>("translucency", layer.translucencyColor),
                              makeParam<DefFloatParam>("glossiness", layer.glossiness),
                              makeParam<DefFloatParam>("thickness", layer.thickness),
                              makeParam<DefFloatParam>("scatter_coeff", layer.scatterCoeff),
                              makeParam<DefFloatParam>("scatter_direction", layer.fwdBckCoeff),
                              makeParam<DefIntParam>("subdivs", layer.subdivs)}) ||
        !setTextureSlots(*this, p,
                         {{"translucency_tex", SlotForm::Plugin, layer.translucencyTex, layer.translucencyTexMult},
                          {"color_tex", SlotForm::Plugin, layer.colorTex, layer.colorTexMult},
                          {"glossiness_tex", SlotForm::Intensity, layer.glossinessTex, layer.glossinessTexMult}}))
      return nullptr;
    return recordPlugin(brdfTable, name, p);
  }

  // Clear glass unless the glossiness is below one (or not a number) or a
  // texture drives it.
  const bool clear = 1.0f - layer.glossiness < 1e-6f && !layer.glossinessTex;
  Plugin *p = newPlugin(clear ? PluginType::BRDFGlass : PluginType::BRDFGlassGlossy);
  if (!p) return nullptr;
  if (!clear &&
      (!setParamsChecked(p, {makeParam<DefFloatParam>("glossiness", layer.glossiness),
                             makeParam<DefIntParam>("subdivs", layer.subdivs)}) ||
       !setTextureSlot(*this, p,
                       {"glossiness_tex", SlotForm::Intensity, layer.glossinessTex, layer.glossinessTexMult})))
    return nullptr;
  if (!setTextureSlots(*this, p,
                       {{"color_tex", SlotForm::Plugin, layer.colorTex, layer.colorTexMult},
                        {"transparency_tex", SlotForm::Plugin, layer.transparencyTex, layer.transparencyTexMult},
                        {"ior_tex", SlotForm::Intensity, layer.iorTex, layer.iorTexMult}}) ||
      !setParamsChecked(p, {makeParam<DefColorParam>("color", layer.color),
                            makeParam<DefColorParam>("transparency", layer.transparency),
                            makeParam<DefFloatParam>("ior", layer.ior), makeParam<DefFloatParam>("cutoff", layer.cutoff),
                            makeParam<DefIntParam>("affect_shadows", layer.affectShadows),
                            makeParam<DefIntParam>("affect_alpha", layer.affectAlpha)}))
    return nullptr;
  return recordPlugin(brdfTable, name, p);
}

}  // namespace TavLumoCore
