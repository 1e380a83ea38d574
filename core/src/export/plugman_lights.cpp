// LumoPlugman: the light kinds. Each kind makes every holder first, then sets
// its unchecked group (answers ignored) and its checked group (a refusal
// answers null). Colours and shadow colours follow the Correct RGB switch.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/light.h"
#include "core/plugman.h"

namespace TavLumoCore {

using LmUtils::DefColorParam;
using LmUtils::DefFloatParam;
using LmUtils::DefIntParam;
using LmUtils::DefStringParam;
using LmUtils::DefTransformParam;
using LmUtils::DefVectorParam;
using Param = LmUtils::LumoPluginParameter;

// The parameters here are all checked, so one refusal drops the light. Null can mean that the
// light is off, that the plug-in could not be made or that a parameter was refused; the caller
// cannot tell these apart.
Plugin *LumoPlugman::exportMayaDirectLight(const MayaDirectLight &l) {
  // A disabled light stops here, before newPlugin, so no plug-in is made for it and no "enabled"
  // parameter is needed.
  if (!l.enabled) return nullptr;
  Plugin *p = newPlugin(PluginType::MayaLightDirect);
  if (!p) return nullptr;
  // The braces run left to right, so every holder exists before the first set. A list initialised
  // straight from braces keeps its array alive as long as the variable; assigning a braced list to
  // it later would leave it pointing at a dead array.
  const std::initializer_list<Param *> checked = {
      makeParam<DefColorParam>("color", sceneColor(l.color)),
      makeParam<DefColorParam>("shadowColor", sceneColor(l.shadowColor)),
      makeParam<DefAnimTransformParam>("transform", l.transform),
      makeParam<DefIntParam>("causticSubdivs", l.causticSubdivs),
      makeParam<DefIntParam>("photonSubdivs", l.photonSubdivs),
      makeParam<DefIntParam>("shadowSubdivs", l.shadowSubdivs),
      makeParam<DefIntParam>("shadows", l.shadows ? 1 : 0),
      makeParam<DefFloatParam>("shadowBias", l.shadowBias),
      makeParam<DefFloatParam>("shadowRadius", l.shadowRadius)};
  // The plug-in is answered without an entry in a table, unlike the sun's, so two calls for one
  // light make two plug-ins.
  return setParamsChecked(p, checked) ? p : nullptr;
}

// The checked group decides whether the light exists. Intensity and the affect switches are in the
// other group, so a plug-in that refuses them still yields a light.
Plugin *LumoPlugman::exportOmniLight(const OmniLight &l) {
  if (!l.enabled) return nullptr;
  Plugin *p = newPlugin(PluginType::LightOmni);
  if (!p) return nullptr;
  const std::initializer_list<Param *> checked = {
      makeParam<DefColorParam>("color", sceneColor(l.color)),
      makeParam<DefColorParam>("shadowColor", sceneColor(l.shadowColor)),
      makeParam<DefTransformParam>("transform", l.transform),
      makeParam<DefFloatParam>("shadowBias", l.shadowBias),
      makeParam<DefFloatParam>("cutoffThreshold", l.cutoffThreshold),
      makeParam<DefFloatParam>("decay", l.decay),
      makeParam<DefIntParam>("units", l.units),
      makeParam<DefIntParam>("photonSubdivs", l.photonSubdivs),
      makeParam<DefIntParam>("causticSubdivs", l.causticSubdivs),
      makeParam<DefIntParam>("shadowSubdivs", l.shadowSubdivs),
      makeParam<DefIntParam>("shadows", l.shadows ? 1 : 0),
      makeParam<DefFloatParam>("shadowRadius", l.shadowRadius)};
  const std::initializer_list<Param *> unchecked = {
      makeParam<DefFloatParam>("intensity", l.intensity),
      makeParam<DefIntParam>("affectDiffuse", l.affectDiffuse ? 1 : 0),
      makeParam<DefIntParam>("affectSpecular", l.affectSpecular ? 1 : 0)};
  // The omni light sets its unchecked group last.
  if (!setParamsChecked(p, checked)) return nullptr;
  // Reached only when the checked group went through; p is returned whatever the answers are.
  setParams(p, unchecked);
  return p;
}

// Unlike the omni light, the spot sets its unchecked group first, so even a spot that is then
// refused has been offered intensity and the affect switches.
Plugin *LumoPlugman::exportSpotLight(const SpotLight &l) {
  if (!l.enabled) return nullptr;
  Plugin *p = newPlugin(PluginType::LightSpot);
  if (!p) return nullptr;
  const std::initializer_list<Param *> unchecked = {
      makeParam<DefFloatParam>("intensity", l.intensity),
      makeParam<DefIntParam>("affectDiffuse", l.affectDiffuse ? 1 : 0),
      makeParam<DefIntParam>("affectSpecular", l.affectSpecular ? 1 : 0)};
  // Flags go out as the integers 1 and 0. Units, decay and the angles are sent as stored, without
  // conversion, so the scene object must already hold them in the form the plug-in expects.
  const std::initializer_list<Param *> checked = {
      makeParam<DefColorParam>("color", sceneColor(l.color)),
      makeParam<DefColorParam>("shadowColor", sceneColor(l.shadowColor)),
      makeParam<DefTransformParam>("transform", l.transform),
      makeParam<DefFloatParam>("cutoffThreshold", l.cutoffThreshold),
      makeParam<DefFloatParam>("barnDoorLeft", l.barnDoorLeft),
      makeParam<DefFloatParam>("barnDoorRight", l.barnDoorRight),
      makeParam<DefFloatParam>("barnDoorTop", l.barnDoorTop),
      makeParam<DefFloatParam>("barnDoorBottom", l.barnDoorBottom),
      makeParam<DefFloatParam>("shadowBias", l.shadowBias),
      makeParam<DefIntParam>("units", l.units),
      makeParam<DefIntParam>("photonSubdivs", l.photonSubdivs),
      makeParam<DefIntParam>("causticSubdivs", l.causticSubdivs),
      makeParam<DefFloatParam>("coneAngle", l.coneAngle),
      makeParam<DefFloatParam>("penumbraAngle", l.penumbraAngle),
      makeParam<DefFloatParam>("decay", l.decay),
      makeParam<DefFloatParam>("shadowRadius", l.shadowRadius),
      makeParam<DefIntParam>("shadowSubdivs", l.shadowSubdivs),
      makeParam<DefIntParam>("barnDoor", l.barnDoor ? 1 : 0),
      makeParam<DefIntParam>("shadows", l.shadows ? 1 : 0)};
  setParams(p, unchecked);
  // The order of the list is the order of the sets. If "barnDoor" is refused, the seventeen
  // parameters before it are already set, "shadows" is not tried and the answer is null.
  return setParamsChecked(p, checked) ? p : nullptr;
}

// Follows the spot's order, with affectReflections added to the unchecked group. The lightPortal,
// doubleSided and noDecay switches are checked, so a plug-in that refuses one of them yields no
// light.
Plugin *LumoPlugman::exportRectangleLight(const RectangleLight &l) {
  if (!l.enabled) return nullptr;
  Plugin *p = newPlugin(PluginType::LightRectangle);
  if (!p) return nullptr;
  const std::initializer_list<Param *> unchecked = {
      makeParam<DefFloatParam>("intensity", l.intensity),
      makeParam<DefIntParam>("affectDiffuse", l.affectDiffuse ? 1 : 0),
      makeParam<DefIntParam>("affectSpecular", l.affectSpecular ? 1 : 0),
      makeParam<DefIntParam>("affectReflections", l.affectReflections ? 1 : 0)};
  const std::initializer_list<Param *> checked = {
      makeParam<DefColorParam>("color", sceneColor(l.color)),
      makeParam<DefColorParam>("shadowColor", sceneColor(l.shadowColor)),
      makeParam<DefTransformParam>("transform", l.transform),
      makeParam<DefFloatParam>("cutoffThreshold", l.cutoffThreshold),
      makeParam<DefFloatParam>("u_size", l.u_size),
      makeParam<DefFloatParam>("v_size", l.v_size),
      makeParam<DefIntParam>("subdivs", l.subdivs),
      makeParam<DefIntParam>("units", l.units),
      makeParam<DefFloatParam>("shadowBias", l.shadowBias),
      makeParam<DefIntParam>("storeWithIrradianceMap", l.storeWithIrradianceMap ? 1 : 0),
      makeParam<DefIntParam>("doubleSided", l.doubleSided ? 1 : 0),
      makeParam<DefIntParam>("invisible", l.invisible ? 1 : 0),
      makeParam<DefIntParam>("lightPortal", l.lightPortal ? 1 : 0),
      makeParam<DefIntParam>("noDecay", l.noDecay ? 1 : 0),
      makeParam<DefIntParam>("ignoreLightNormals", l.ignoreLightNormals ? 1 : 0),
      makeParam<DefIntParam>("photonSubdivs", l.photonSubdivs),
      makeParam<DefIntParam>("causticSubdivs", l.causticSubdivs),
      makeParam<DefIntParam>("shadows", l.shadows ? 1 : 0)};
  setParams(p, unchecked);
  return setParamsChecked(p, checked) ? p : nullptr;
}

// A sun that is off is not dropped: the switch goes to the plug-in as "enabled", and the plug-in
// is made and recorded as for one that is on.
Plugin *LumoPlugman::exportSunLight(const SunLight &l) {
  // One plug-in per sun name.
  auto known = sunTable.find(l.name);
  // The name alone decides: a second sun of the same name gets the first plug-in, and its other
  // fields are not read.
  if (known != sunTable.end()) return known->second;
  Plugin *p = newPlugin(PluginType::SunLight);
  if (!p) return nullptr;
  // No colour is sent, so sceneColor has no part here, and every parameter is checked.
  const std::initializer_list<Param *> checked = {
      makeParam<DefAnimTransformParam>("transform", l.transform),
      makeParam<DefVectorParam>("up_vector", l.up_vector),
      makeParam<DefFloatParam>("shadowBias", l.shadowBias),
      makeParam<DefFloatParam>("turbidity", l.turbidity),
      makeParam<DefFloatParam>("ozone", l.ozone),
      makeParam<DefFloatParam>("water_vapour", l.water_vapour),
      makeParam<DefFloatParam>("intensity_multiplier", l.intensity_multiplier),
      makeParam<DefFloatParam>("size_multiplier", l.size_multiplier),
      makeParam<DefFloatParam>("photon_radius", l.photon_radius),
      makeParam<DefFloatParam>("photon_emit_distance", l.photon_emit_distance),
      makeParam<DefIntParam>("shadow_subdivs", l.shadow_subdivs),
      makeParam<DefIntParam>("photonSubdivs", l.photonSubdivs),
      makeParam<DefIntParam>("causticSubdivs", l.causticSubdivs),
      makeParam<DefIntParam>("shadows", l.shadows ? 1 : 0),
      makeParam<DefIntParam>("enabled", l.enabled ? 1 : 0),
      makeParam<DefIntParam>("invisible", l.invisible ? 1 : 0)};
  if (!setParamsChecked(p, checked)) return nullptr;
  // Recorded only once every parameter was accepted, so a refused sun leaves no entry and the next
  // call starts again.
  sunTable.emplace(l.name, p);
  return p;
}

// Profile trouble does not stop the export: it adds a line to lostItems and the light is still
// made with the path it has. A light that is off is exported too, with "enabled" set to 0.
Plugin *LumoPlugman::exportIESLight(const IESLight &l) {
  Plugin *p = newPlugin(PluginType::LightIES);
  if (!p) return nullptr;
  // One string serves the probe, the message and the parameter, so a report names the very path
  // the plug-in is given. It must live until the sets are done, as c_str() points into it.
  const std::string file = resolvedFileUtf8(l.ies_file);
  // Without its profile the light gives no light at all.
  if (l.ies_file.empty()) {
    // The test is on the scene's own file name and not on the resolved path, which need not be
    // empty when the name is.
    lostItems.push_back("an IES light has no profile file (choose one in its properties page)");
  } else if (std::FILE *profile = std::fopen(file.c_str(), "rb")) {
    // The file is opened just to learn whether it can be read. Its contents are not examined, so a
    // file that opens but holds no valid profile adds no line here.
    std::fclose(profile);
  } else {
    lostItems.push_back("an IES light cannot open its profile \"" + file + "\": " + std::strerror(errno));
  }
  // The light makes its colour a tint (an average of 1), so the power goes
  // to the light through its filter, which scales it after that.
  const LmUtils::Color power(l.power, l.power, l.power);
  const std::initializer_list<Param *> unchecked = {
      makeParam<DefIntParam>("affectDiffuse", l.affectDiffuse ? 1 : 0),
      makeParam<DefIntParam>("affectSpecular", l.affectSpecular ? 1 : 0)};
  // filter_color carries the power as a grey: a power of 800 goes out as (800, 800, 800). It skips
  // sceneColor, which handles the two real colours, because it is an amount and not a colour.
  const std::initializer_list<Param *> checked = {
      makeParam<DefStringParam>("ies_file", file.c_str()),
      makeParam<DefColorParam>("color", sceneColor(l.color)),
      makeParam<DefColorParam>("filter_color", power),
      makeParam<DefColorParam>("shadowColor", sceneColor(l.shadowColor)),
      makeParam<DefTransformParam>("transform", l.transform),
      makeParam<DefFloatParam>("shadowBias", l.shadowBias),
      makeParam<DefFloatParam>("cutoffThreshold", l.cutoffThreshold),
      makeParam<DefIntParam>("photonSubdivs", l.photonSubdivs),
      makeParam<DefIntParam>("causticSubdivs", l.causticSubdivs),
      makeParam<DefIntParam>("shadowSubdivs", l.shadowSubdivs),
      makeParam<DefIntParam>("enabled", l.enabled ? 1 : 0),
      makeParam<DefIntParam>("shadows", l.shadows ? 1 : 0),
      makeParam<DefIntParam>("soft_shadows", l.soft_shadows ? 1 : 0)};
  setParams(p, unchecked);
  return setParamsChecked(p, checked) ? p : nullptr;
}

// Intensity is in the checked group here, so a refusal drops the sphere light, while the omni,
// spot and rectangle lights ignore the same refusal.
Plugin *LumoPlugman::exportSphereLight(const SphereLight &l) {
  if (!l.enabled) return nullptr;
  Plugin *p = newPlugin(PluginType::LightSphere);
  if (!p) return nullptr;
  const std::initializer_list<Param *> unchecked = {
      makeParam<DefIntParam>("affectDiffuse", l.affectDiffuse ? 1 : 0),
      makeParam<DefIntParam>("affectSpecular", l.affectSpecular ? 1 : 0),
      makeParam<DefIntParam>("affectReflections", l.affectReflections ? 1 : 0)};
  // The "enabled" entry is always 1, since a sphere light that is off has returned above.
  const std::initializer_list<Param *> checked = {
      makeParam<DefColorParam>("color", sceneColor(l.color)),
      makeParam<DefColorParam>("shadowColor", sceneColor(l.shadowColor)),
      makeParam<DefTransformParam>("transform", l.transform),
      makeParam<DefFloatParam>("shadowBias", l.shadowBias),
      makeParam<DefFloatParam>("cutoffThreshold", l.cutoffThreshold),
      makeParam<DefFloatParam>("intensity", l.intensity),
      makeParam<DefFloatParam>("radius", l.radius),
      makeParam<DefIntParam>("photonSubdivs", l.photonSubdivs),
      makeParam<DefIntParam>("causticSubdivs", l.causticSubdivs),
      makeParam<DefIntParam>("units", l.units),
      makeParam<DefIntParam>("subdivs", l.subdivs),
      makeParam<DefIntParam>("enabled", l.enabled ? 1 : 0),
      makeParam<DefIntParam>("shadows", l.shadows ? 1 : 0),
      makeParam<DefIntParam>("storeWithIrradianceMap", l.storeWithIrradianceMap ? 1 : 0),
      makeParam<DefIntParam>("invisible", l.invisible ? 1 : 0),
      makeParam<DefIntParam>("noDecay", l.noDecay ? 1 : 0)};
  setParams(p, unchecked);
  return setParamsChecked(p, checked) ? p : nullptr;
}

}  // namespace TavLumoCore
