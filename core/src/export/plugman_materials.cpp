// LumoPlugman: materials. exportMaterial answers the plug-in already made for
// a material name or dispatches on the kind; the kind exporters build their
// renderer material over the inner materials, BRDF layers and textures they
// refer to, and record it under the material's name.
//
// A material graph may reach itself (a sub-material slot holding an outer
// material, a loop of references). The dispatch keeps the materials whose
// export is running; one met again inside itself answers null with a warning
// on the debug output, so the outer export goes on without it.
#include <algorithm>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "core/brdf.h"
#include "core/material.h"
#include "core/materialcomposite.h"
#include "core/materiallinked.h"
#include "core/materialtree.h"
#include "core/materialwrappers.h"
#include "core/packfile.h"
#include "core/paramlist.h"
#include "core/plugman.h"
#include "core/scenematerials.h"
#include "lumo/progress.h"
#include "sdk/sysinfo.h"

namespace TavLumoCore {

using LmUtils::DefColorParam;
using LmUtils::DefFloatParam;
using LmUtils::DefIntParam;
using LmUtils::DefPluginListParam;
using LmUtils::DefPluginParam;

namespace {

// Marks a material as being exported for the guard's lifetime.
class InProgress {
 public:
  // insert tells whether the material was new, and added_ keeps that answer. A guard over a
  // material already marked changes nothing now and removes nothing later.
  InProgress(std::set<const BaseMaterial *> &set, const BaseMaterial *material)
      : set_(set), material_(material), added_(set.insert(material).second) {}
  // Runs on every way out of the export, early returns included. Erasing without the test would
  // let an inner guard lift a mark the outer export still relies on.
  ~InProgress() {
    if (added_) set_.erase(material_);
  }
  // A copy would carry added_ along, and whichever guard died first would lift the mark too early.
  InProgress(const InProgress &) = delete;
  InProgress &operator=(const InProgress &) = delete;

 private:
  std::set<const BaseMaterial *> &set_;
  const BaseMaterial *material_;
  bool added_;
};

void warnReachesItself(const BaseMaterial &material) {
  debugLog(std::cout, "material %s contains itself; it is left out where it meets itself\n",
           wideToUtf8(material.name).c_str());
}

// The materials an export of this material goes on to export: the nested
// ones, but for a reference the scene material its id names.
std::vector<std::shared_ptr<BaseMaterial>> exportedInner(const BaseMaterial &material) {
  if (material.getKind() == MaterialKind::Reference)
    return {SceneMaterials::instance()->findById(static_cast<const MaterialReference &>(material).referenceId)};
  return nestedMaterials(material);
}

// The renderer type the export of a material kind creates; null for the
// kinds that create none of their own (they export another material).
const char *rendererTypeOf(const BaseMaterial &material, const AllOptions *options) {
  // Null here makes exportDefaultInPlaceOf give up, so it decides which failed exports may be
  // replaced. Linked, displaced, reference and single-BRDF materials fall to the default branch.
  switch (material.getKind()) {
    case MaterialKind::LayeredBRDF: return "MtlLayeredBRDF";
    case MaterialKind::Multi: return "MtlMulti";
    // Must agree with the bump branch of exportMaterial: with maps off that branch exports the
    // base material, so no MtlBump can be missing. Null options count as maps on in both places.
    case MaterialKind::Bump: return !options || options->params.options.mtl_doMaps ? "MtlBump" : nullptr;
    case MaterialKind::TwoSided: return "Mtl2Sided";
    case MaterialKind::Qel2Sided: return "MtlQel2Sided";
    case MaterialKind::OverrideEnvironment: return "MtlOverrideEnvironment";
    case MaterialKind::ObjectExclusion: return "MtlObjectExclusion";
    case MaterialKind::AlphaContribution: return "MtlAlphaContribution";
    case MaterialKind::AngleBlend: return "MtlAngleBlend";
    case MaterialKind::Toon: return "MtlToon";
    default: return nullptr;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Dispatch

Plugin *LumoPlugman::exportMaterial(const std::shared_ptr<BaseMaterial> &material) {
  if (!material) return nullptr;
  // The lookup goes by name, so a second material object with a name already exported gets the
  // first one's plug-in.
  if (Plugin *known = findMaterialPlugin(material->name)) return known;
  // This test goes by object address and not by name, which is why exportRenamedInner has to guard
  // its clones itself.
  if (materialsInProgress.count(material.get())) {
    warnReachesItself(*material);
    return nullptr;
  }
  // Placed before the switch so that whatever is exported from inside it sees the mark; the mark
  // is lifted on return, so a later export of the same object is not refused.
  InProgress running(materialsInProgress, material.get());
  Plugin *plugin = nullptr;
  switch (material->getKind()) {
    case MaterialKind::SingleBRDF:
      plugin = exportSingleBRDFMaterial(static_cast<const MaterialSingleBRDF &>(*material));
      break;
    case MaterialKind::LayeredBRDF:
      plugin = exportLayeredMaterial(static_cast<const MaterialLayeredBRDF &>(*material));
      break;
    case MaterialKind::Multi: plugin = exportMultiMaterial(static_cast<const MaterialMulti &>(*material)); break;
    case MaterialKind::Bump: {
      const auto &bump = static_cast<const MaterialBump &>(*material);
      // With maps off the bump material shows as its base, exported as a clone under the bump's
      // name so that a lookup of that name still finds a plug-in.
      if (!options || options->params.options.mtl_doMaps)
        plugin = exportBumpMaterial(bump);
      else
        plugin = exportRenamedInner(bump.baseMaterial, bump.name);
      break;
    }
    case MaterialKind::TwoSided: plugin = export2SidedMaterial(static_cast<const Material2Sided &>(*material)); break;
    case MaterialKind::Linked: {
      const auto &linked = static_cast<const MaterialLinked &>(*material);
      // Entered before the inner export, because the clone goes out under the same name and would
      // enter itself first; a map's emplace keeps the earlier entry. So exportNode finds the
      // linked material under this name and not the clone.
      materialObjects.emplace(linked.name, material);
      plugin = exportRenamedInner(linked.innerMaterial, linked.name);
      break;
    }
    case MaterialKind::Qel2Sided:
      plugin = exportQel2SidedMaterial(static_cast<const MaterialQel2Sided &>(*material));
      break;
    case MaterialKind::OverrideEnvironment:
      plugin = exportOverrideEnvironmentMaterial(static_cast<const MaterialOverrideEnvironment &>(*material));
      break;
    // The plug-in answered is the base's, recorded under the base's name. The displacement is
    // applied in exportNode, which reads it from the scene object.
    case MaterialKind::Displaced:
      plugin = exportInnerMaterial(static_cast<const MaterialDisplaced &>(*material));
      break;
    case MaterialKind::ObjectExclusion:
      plugin = exportObjectExclusionMaterial(static_cast<const MaterialObjectExclusion &>(*material));
      break;
    case MaterialKind::AlphaContribution:
      plugin = exportAlphaContributionMaterial(static_cast<const MaterialAlphaContribution &>(*material));
      break;
    case MaterialKind::AngleBlend:
      plugin = exportAngleBlendMaterial(static_cast<const MaterialAngleBlend &>(*material));
      break;
    case MaterialKind::Reference:
      plugin = exportReferenceMaterial(static_cast<const MaterialReference &>(*material));
      break;
    case MaterialKind::Toon: plugin = exportToonMaterial(static_cast<const MaterialToon &>(*material)); break;
    default: break;
  }
  // Each null from the switch comes through here. A substitute is made only when the renderer type
  // is absent from the libraries; after other failures null goes on to the caller.
  if (!plugin) plugin = exportDefaultInPlaceOf(*material);
  if (!plugin) return nullptr;
  materialObjects.emplace(material->name, material);
  // Inner materials exported inside the switch are already in the list, ahead of the one that uses
  // them.
  materials.push_back(material);
  return plugin;
}

Plugin *LumoPlugman::exportDefaultInPlaceOf(const BaseMaterial &material) {
  const char *type = rendererTypeOf(material, options);
  // Gives up when the kind has no type of its own, when there is no plug-in manager to ask, or
  // when the type is present and the export failed for another reason, such as a bump without a
  // texture. That last case must stay a failure, or the report would name a type that is not
  // missing.
  if (!type || !pluginManager || pluginManager->findPluginDescByName(type)) return nullptr;
  // The default material: one default diffuse layer.
  MaterialLayeredBRDF substitute;
  // The substitute takes the material's name, so exportLayeredMaterial records its plug-in where
  // later lookups of the material will find it.
  substitute.name = material.name;
  auto diffuse = std::make_shared<Diffuse_BRDF>();
  diffuse->name = L"Diffuse";
  substitute.layers.push_back(diffuse);
  // Called directly and not through exportMaterial, which would enter the temporary in
  // materialObjects under the name that belongs to the real material.
  Plugin *plugin = exportLayeredMaterial(substitute);
  if (!plugin) return nullptr;
  const bool known = std::any_of(missingMaterialTypes.begin(), missingMaterialTypes.end(),
                                 [&](const MissingMaterialType &m) { return compareNoCase(m.material, material.name) == 0; });
  if (!known) missingMaterialTypes.push_back({material.name, type});
  // The default material stands in: the material is not lost.
  lostTypes.erase(std::remove(lostTypes.begin(), lostTypes.end(), std::string(type)), lostTypes.end());
  debugPrintf("[LumoPlugman::exportMaterial] - material %s: no library provides %s, the default material is used\n",
              wideToUtf8(material.name).c_str(), type);
  return plugin;
}

// The notes stay in place, so a second call warns again.
void LumoPlugman::reportMissingMaterialTypes(LmUtils::ProgressCallback *progress) const {
  if (!progress) return;
  for (const MissingMaterialType &m : missingMaterialTypes)
    progress->logWarning("[LumoPlugman::exportMaterial] - Material \"%s\": its type %s is not in the loaded plug-in "
                         "libraries; the default material is used.\n",
                         wideToUtf8(m.material).c_str(), m.type.c_str());
}

const BaseMaterial *LumoPlugman::materialInProgressReachedFrom(const std::shared_ptr<BaseMaterial> &start) const {
  // Walks what the exports would walk, stopping at names already exported
  // (their plug-in answers without a walk); `start` itself is exported under
  // another name, so its own name does not stop the walk.
  std::set<const BaseMaterial *> seen;
  // The walk is depth-first with its own stack. Say linked material A is being exported and its
  // inner B is a multi material holding just A: the walk takes B, finds it unmarked, pushes A,
  // takes A, sees its mark and answers A.
  std::vector<std::shared_ptr<BaseMaterial>> pending{start};
  while (!pending.empty()) {
    std::shared_ptr<BaseMaterial> material = std::move(pending.back());
    pending.pop_back();
    // An object is visited once. Without this, a loop with no marked material in it, such as B to
    // C and back to B, would keep the walk going for ever.
    if (!material || !seen.insert(material.get()).second) continue;
    if (materialsInProgress.count(material.get())) return material.get();
    if (material != start && findMaterialPlugin(material->name)) continue;
    for (auto &inner : exportedInner(*material)) pending.push_back(std::move(inner));
  }
  return nullptr;
}

// Works on a clone, so the inner material keeps its own name and can still be exported under it. A
// null inner or a loop back to a running export answers null.
Plugin *LumoPlugman::exportRenamedInner(const std::shared_ptr<BaseMaterial> &inner, const std::wstring &name) {
  if (!inner) return nullptr;
  // The clone is a new object, so the guard of the dispatch would not know
  // it: the original's graph is checked here instead, and the original counts
  // as in progress while its clone is exported.
  if (const BaseMaterial *met = materialInProgressReachedFrom(inner)) {
    warnReachesItself(*met);
    return nullptr;
  }
  // Suppose B holds C and C holds B. The check above finds no mark, then a clone of B that still
  // points at C exports it, and C meets the original B, which is marked here and so is left out.
  InProgress standsFor(materialsInProgress, inner.get());
  std::shared_ptr<BaseMaterial> clone = inner->clone();
  clone->name = name;
  return exportMaterial(clone);
}

// ---------------------------------------------------------------------------
// Kinds without a renderer material of their own

Plugin *LumoPlugman::exportSingleBRDFMaterial(const MaterialSingleBRDF &) { return nullptr; }
Plugin *LumoPlugman::exportReservedMaterial(const BaseMaterial &, int) { return nullptr; }

Plugin *LumoPlugman::exportInnerMaterial(const MaterialDisplaced &material) {
  return exportMaterial(material.baseMaterial);
}

// If findById answers null, so does exportMaterial. Otherwise the plug-in is the found material's
// own, recorded under that material's name where it has an entry, not under the reference's.
Plugin *LumoPlugman::exportReferenceMaterial(const MaterialReference &material) {
  return exportMaterial(SceneMaterials::instance()->findById(material.referenceId));
}

// ---------------------------------------------------------------------------
// Layered material

Plugin *LumoPlugman::exportLayeredMaterial(const MaterialLayeredBRDF &material) {
  // The loop below may switch the copy's fog off, and the scene material must not change with it.
  MaterialLayeredBRDF copy(material);
  if (copy.layers.empty()) return nullptr;
  // Both switches must be on, the global one and the material's own; null options count as on.
  // With the global one off, a material whose traceReflections is true still gets reflection
  // false.
  const bool traceAll = !options || options->params.options.mtl_reflectionRefraction;
  const bool reflection = traceAll && copy.traceReflections;
  const bool refraction = traceAll && copy.traceRefractions;

  std::vector<std::wstring> layerNames;
  for (const auto &layer : copy.layers) {
    const int kind = layer ? layer->getKind() : 0;
    // The layer is left out, not replaced. A material with a single mirror layer ends with no
    // layer names and still gets an MtlLayeredBRDF, with an empty list.
    if ((kind == BRDFKind::Blinn || kind == BRDFKind::Phong || kind == BRDFKind::Mirror) && !reflection) continue;
    std::wstring layerName;
    if (kind == BRDFKind::Glass && !refraction) {
      // Without refraction a glass layer shows as plain grey and makes no fog.
      copy.volumeFog = 0;
      if (exportBRDFLayers(copy.name, layerName, std::make_shared<Diffuse_BRDF>())) layerNames.push_back(layerName);
      continue;
    }
    // The call fills in layerName. Its answer is not tested, because a layer without a plug-in
    // drops out in the lookup by name below.
    exportBRDFLayers(copy.name, layerName, layer);
    layerNames.push_back(layerName);
  }

  Plugin *p = newPlugin(PluginType::MtlLayeredBRDF);
  if (!p) return nullptr;
  auto *brdfs = makeParam<DefPluginListParam>("brdfs");
  for (const std::wstring &layerName : layerNames)
    if (Plugin *brdf = findBRDFPlugin(layerName)) brdfs->addPlugin(brdf, 0);
  if (!setParamsChecked(p, {brdfs, makeParam<DefIntParam>("double_sided", copy.doubleSided)})) return nullptr;
  // Recorded before the fogs are made, so a material that could not be recorded adds no fog under
  // its name.
  if (!recordPlugin(materialTable, copy.name, p)) return nullptr;

  if (copy.volumeFog && !copy.disableVolumeFog) {
    // Two glass layers give two fogs under the material's name, which createVolumeMulti joins when
    // a node uses the material. The answer is ignored, so a failed fog does not fail the material.
    for (const auto &glass : copy.getLayersOfKind(BRDFKind::Glass)) {
      const auto &layer = static_cast<const Glass_BRDF &>(*glass);
      exportVolumeFog(copy.name, layer.fogColor, layer.fogMultiplier, layer.ior);
    }
  }
  return p;
}

// ---------------------------------------------------------------------------
// Materials over other materials

namespace {

// A sub-material's plug-in: the one already made for its name, else its
// export; null for an empty slot or a failed export.
Plugin *subMaterial(LumoPlugman &manager, const std::shared_ptr<BaseMaterial> &material) {
  if (!material) return nullptr;
  if (Plugin *known = manager.findMaterialPlugin(material->name)) return known;
  return manager.exportMaterial(material);
}

// The texture's plug-in, null for an empty slot or a failed export.
Plugin *texturePlugin(LumoPlugman &manager, const std::shared_ptr<BaseTexture> &texture) {
  return texture ? manager.exportTexture(texture) : nullptr;
}

Plugin *recordMaterial(LumoPlugman &manager, const BaseMaterial &material, Plugin *plugin) {
  return LumoPlugman::recordPlugin(manager.materialTable, material.name, plugin);
}

// Mtl2Sided and MtlQel2Sided; only the first sends a translucency colour.
template <class TwoSided>
Plugin *exportTwoSided(LumoPlugman &m, const char *type, const TwoSided &material,
                       LmUtils::LumoPluginParameter *translucency) {
  // One filled side is enough. A side that is empty or fails to export is sent as a null plug-in,
  // and the material is lost only if that is refused.
  if (!material.front && !material.back) return nullptr;
  Plugin *front = subMaterial(m, material.front);
  Plugin *back = subMaterial(m, material.back);
  Plugin *p = m.newPlugin(type);
  if (!p || !LumoPlugman::setParamsChecked(p, {m.makeParam<DefPluginParam>("front", front),
                                               m.makeParam<DefPluginParam>("back", back),
                                               m.makeParam<DefIntParam>("force_1sided", material.forceOneSided ? 1 : 0)}))
    return nullptr;
  // Kept out of the list above because it is null for MtlQel2Sided, and setParamsChecked hands on
  // its entries without a null test.
  if (translucency && !LumoPlugman::setParam(p, translucency)) return nullptr;
  return recordMaterial(m, material, p);
}

}  // namespace

Plugin *LumoPlugman::exportMultiMaterial(const MaterialMulti &material) {
  std::vector<Plugin *> collected;
  // Empty slots and failed sub-materials are dropped here; if none is left, the answer is null
  // before any MtlMulti is made.
  for (const auto &sub : material.materials)
    if (Plugin *plugin = subMaterial(*this, sub)) collected.push_back(plugin);
  if (collected.empty()) return nullptr;
  Plugin *p = newPlugin(PluginType::MtlMulti);
  if (!p) return nullptr;
  // Ids follow the collected order: a sub-material that failed moves the
  // later ones down.
  auto *list = makeParam<DefMultiMtlParam>("mtls");
  // With three sub-materials of which the second failed, collected holds the first and the third,
  // and they get ids 0 and 1: the third is found under 1, not 2.
  for (size_t i = 0; i < collected.size(); ++i) list->addMaterial(collected[i], int(i));
  if (!setParam(p, list)) return nullptr;
  return recordMaterial(*this, material, p);
}

Plugin *LumoPlugman::export2SidedMaterial(const Material2Sided &material) {
  return exportTwoSided(*this, PluginType::Mtl2Sided, material,
                        makeParam<DefColorParam>("translucency", material.translucency));
}

Plugin *LumoPlugman::exportQel2SidedMaterial(const MaterialQel2Sided &material) {
  return exportTwoSided(*this, PluginType::MtlQel2Sided, material, nullptr);
}

// Both parts are required: without a working bump texture the answer is null even when the base
// exported well. The base's own plug-in is not undone in that case.
Plugin *LumoPlugman::exportBumpMaterial(const MaterialBump &material) {
  Plugin *inner = exportMaterial(material.baseMaterial);
  Plugin *bump = texturePlugin(*this, material.bumpTex);
  if (!inner || !bump) return nullptr;
  Plugin *p = newPlugin(PluginType::MtlBump);
  if (!p || !setParamsChecked(p, {makeParam<DefPluginParam>("base_mtl", inner),
                                  makeParam<DefPluginParam>("bump_tex", bump),
                                  makeParam<DefFloatParam>("bump_tex_mult", material.bumpTexMult)}))
    return nullptr;
  return recordMaterial(*this, material, p);
}

Plugin *LumoPlugman::exportOverrideEnvironmentMaterial(const MaterialOverrideEnvironment &material) {
  Plugin *p = newPlugin(PluginType::MtlOverrideEnvironment);
  if (!p) return nullptr;
  Plugin *inner = exportMaterial(material.baseMaterial);
  if (!inner) return nullptr;
  const auto &m = material;
  // The gi, bg, reflect and refract groups are sent whole even when their override switch is 0,
  // and their textures are exported all the same. A failed texture goes out as a null plug-in and
  // does not end the export by itself.
  if (!setParamsChecked(p, {makeParam<DefPluginParam>("base_mtl", inner),
                            makeParam<DefIntParam>("override_gi", m.overrideGi ? 1 : 0),
                            makeParam<DefColorParam>("gi_color", m.giColor),
                            makeParam<DefPluginParam>("gi_tex", texturePlugin(*this, m.giTex)),
                            makeParam<DefFloatParam>("gi_tex_mult", m.giTexMult),
                            makeParam<DefIntParam>("override_bg", m.overrideBg ? 1 : 0),
                            makeParam<DefColorParam>("bg_color", m.bgColor),
                            makeParam<DefPluginParam>("bg_tex", texturePlugin(*this, m.bgTex)),
                            makeParam<DefFloatParam>("bg_tex_mult", m.bgTexMult),
                            makeParam<DefIntParam>("override_reflect", m.overrideReflect ? 1 : 0),
                            makeParam<DefColorParam>("reflect_color", m.reflectColor),
                            makeParam<DefPluginParam>("reflect_tex", texturePlugin(*this, m.reflectTex)),
                            makeParam<DefFloatParam>("reflect_tex_mult", m.reflectTexMult),
                            makeParam<DefIntParam>("override_refract", m.overrideRefract ? 1 : 0),
                            makeParam<DefColorParam>("refract_color", m.refractColor),
                            makeParam<DefPluginParam>("refract_tex", texturePlugin(*this, m.refractTex)),
                            makeParam<DefFloatParam>("refract_tex_mult", m.refractTexMult)}))
    return nullptr;
  return recordMaterial(*this, material, p);
}

Plugin *LumoPlugman::exportObjectExclusionMaterial(const MaterialObjectExclusion &material) {
  Plugin *p = newPlugin(PluginType::MtlObjectExclusion);
  if (!p) return nullptr;
  Plugin *inner = exportMaterial(material.baseMaterial);
  // The base and the mode decide success. The object list and short_circuit are set afterwards
  // without a check, so a plug-in that refuses them still gives a material.
  if (!inner || !setParamsChecked(p, {makeParam<DefIntParam>("mode", material.mode),
                                      makeParam<DefPluginParam>("base_mtl", inner)}))
    return nullptr;
  setParams(p, {makeParam<DefStringListParam>("objects", material.objects),
                makeParam<DefIntParam>("short_circuit", material.shortCircuit ? 1 : 0)});
  return recordMaterial(*this, material, p);
}

// Neither side is required: an empty or failed one goes out as a null plug-in, and it is the
// plug-in's answer to it that decides whether the blend is kept.
Plugin *LumoPlugman::exportAngleBlendMaterial(const MaterialAngleBlend &material) {
  Plugin *first = exportMaterial(material.firstMaterial);
  Plugin *second = exportMaterial(material.secondMaterial);
  Plugin *p = newPlugin(PluginType::MtlAngleBlend);
  if (!p || !setParamsChecked(p, {makeParam<DefPluginParam>("mtl_one", first),
                                  makeParam<DefPluginParam>("mtl_two", second),
                                  makeParam<DefFloatParam>("start_angle", material.startAngle),
                                  makeParam<DefFloatParam>("stop_angle", material.stopAngle)}))
    return nullptr;
  return recordMaterial(*this, material, p);
}

Plugin *LumoPlugman::exportAlphaContributionMaterial(const MaterialAlphaContribution &material) {
  Plugin *inner = exportMaterial(material.baseMaterial);
  if (!inner) return nullptr;
  // The texture is optional while the base is not: a null alpha_tex is sent as it is, next to the
  // multiplier and the plain alpha value.
  Plugin *alpha = texturePlugin(*this, material.alphaTex);
  Plugin *p = newPlugin(PluginType::MtlAlphaContribution);
  if (!p || !setParamsChecked(p, {makeParam<DefPluginParam>("base_mtl", inner),
                                  makeParam<DefPluginParam>("alpha_tex", alpha),
                                  makeParam<DefFloatParam>("alpha_tex_mult", material.alphaTexMult),
                                  makeParam<DefFloatParam>("alpha", material.alpha)}))
    return nullptr;
  return recordMaterial(*this, material, p);
}

Plugin *LumoPlugman::exportToonMaterial(const MaterialToon &material) {
  // Every set of the toon material is tolerated: the plug-in keeps its
  // defaults for what it refuses.
  Plugin *p = newPlugin(PluginType::MtlToon);
  if (!p) return nullptr;
  // Unlike the bump and alpha materials, a toon material goes on without a base; base_mtl is then
  // not sent at all.
  if (Plugin *base = exportMaterial(material.baseMaterial)) setParam(p, makeParam<DefPluginParam>("base_mtl", base));
  // This texture comes back as a holder, set as it is below, while the other three come back as
  // plug-ins that still need one made for them.
  LmUtils::LumoPluginParameter *lineColorTex =
      material.lineColorTex ? exportTextureParam(material.lineColorTex, "lineColorTex") : nullptr;
  Plugin *lineWidthTex = texturePlugin(*this, material.lineWidthTex);
  Plugin *opacityTex = texturePlugin(*this, material.opacityTex);
  Plugin *distortTex = texturePlugin(*this, material.distortTex);

  setParams(p, {makeParam<DefColorParam>("lineColor", sceneColor(material.lineColor)),
                makeParam<DefFloatParam>("lineColorTexMult", material.colorTexMult)});
  // A texture that is empty or failed is skipped and not sent as null, so its parameter is left
  // untouched on the plug-in.
  if (lineColorTex) setParam(p, lineColorTex);
  setParams(p, {makeParam<DefFloatParam>("lineWidth", material.lineWidth),
                makeParam<DefFloatParam>("lineWidthTexMult", material.lineWidthTexMult)});
  if (lineWidthTex) setParam(p, makeParam<DefPluginParam>("lineWidthTex", lineWidthTex));
  setParams(p, {makeParam<DefFloatParam>("opacity", material.opacity),
                makeParam<DefFloatParam>("opacityTexMult", material.opacityTexMult)});
  if (opacityTex) setParam(p, makeParam<DefPluginParam>("opacityTex", opacityTex));
  setParams(p, {makeParam<DefFloatParam>("distort", material.distort),
                makeParam<DefFloatParam>("distortTexMult", material.distortTexMult)});
  if (distortTex) setParam(p, makeParam<DefPluginParam>("distortTex", distortTex));
  setParams(p, {makeParam<DefFloatParam>("zThreshold", material.zThreshold),
                makeParam<DefFloatParam>("traceBias", material.traceBias),
                makeParam<DefFloatParam>("normalThreshold", material.normalThreshold),
                makeParam<DefFloatParam>("lineUnits", material.lineUnits),
                makeParam<DefIntParam>("doSecondary", material.doSecondary ? 1 : 0),
                makeParam<DefIntParam>("divideByDist", material.divideByDist ? 1 : 0),
                makeParam<DefIntParam>("doSilhouetteMult", material.doSilhouetteMult ? 1 : 0),
                makeParam<DefFloatParam>("silhouetteMult", material.silhouetteMult)});
  return recordMaterial(*this, material, p);
}

}  // namespace TavLumoCore
