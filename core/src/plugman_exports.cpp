// The kind exporters of LumoPlugman that are not built yet: each answers
// null (or false) and makes nothing. The BRDF and material exports and the
// texture exports replace these with their own files.
#include "core/plugman.h"

namespace TavLumoCore {

// The second string is a writable reference, but nothing is stored in it: the caller finds it as
// it was passed in, and the null result is the one sign that there is no plugin.
Plugin *LumoPlugman::exportBRDFLayers(const std::wstring &, std::wstring &, const std::shared_ptr<Base_BRDF> &) {
  return nullptr;
}
Plugin *LumoPlugman::exportReservedGeometry(const BaseGeometry &) { return nullptr; }
// The exporters by BRDF class ignore the name as well as the layer, so the answer does not depend
// on the layer's settings or textures.
Plugin *LumoPlugman::exportBlinnBRDF(const std::wstring &, const Blinn_BRDF &) { return nullptr; }
Plugin *LumoPlugman::exportPhongBRDF(const std::wstring &, const Phong_BRDF &) { return nullptr; }
Plugin *LumoPlugman::exportGlassBRDF(const std::wstring &, const Glass_BRDF &) { return nullptr; }
Plugin *LumoPlugman::exportMirrorBRDF(const std::wstring &, const Mirror_BRDF &) { return nullptr; }
Plugin *LumoPlugman::exportDiffuseBRDF(const std::wstring &, const Diffuse_BRDF &) { return nullptr; }
Plugin *LumoPlugman::exportLightBRDF(const std::wstring &, const Light_BRDF &) { return nullptr; }
// Null comes back without a call to the BRDF exporters above.
Plugin *LumoPlugman::exportSingleBRDFMaterial(const MaterialSingleBRDF &) { return nullptr; }
Plugin *LumoPlugman::exportLayeredMaterial(const MaterialLayeredBRDF &) { return nullptr; }
// No sub-material is visited, so an empty multi material and a filled one give the same answer.
Plugin *LumoPlugman::exportMultiMaterial(const MaterialMulti &) { return nullptr; }
Plugin *LumoPlugman::export2SidedMaterial(const Material2Sided &) { return nullptr; }
Plugin *LumoPlugman::exportQel2SidedMaterial(const MaterialQel2Sided &) { return nullptr; }
Plugin *LumoPlugman::exportBumpMaterial(const MaterialBump &) { return nullptr; }
// The number is ignored: each value gives null.
Plugin *LumoPlugman::exportReservedMaterial(const BaseMaterial &, int) { return nullptr; }
// The material inside is not exported in place of the wrapper, so the caller gets null and not an
// undisplaced version.
Plugin *LumoPlugman::exportInnerMaterial(const MaterialDisplaced &) { return nullptr; }
Plugin *LumoPlugman::exportOverrideEnvironmentMaterial(const MaterialOverrideEnvironment &) { return nullptr; }
Plugin *LumoPlugman::exportObjectExclusionMaterial(const MaterialObjectExclusion &) { return nullptr; }
Plugin *LumoPlugman::exportAngleBlendMaterial(const MaterialAngleBlend &) { return nullptr; }
Plugin *LumoPlugman::exportAlphaContributionMaterial(const MaterialAlphaContribution &) { return nullptr; }
// The reference is not followed to the material it names.
Plugin *LumoPlugman::exportReferenceMaterial(const MaterialReference &) { return nullptr; }
Plugin *LumoPlugman::exportToonMaterial(const MaterialToon &) { return nullptr; }

}  // namespace TavLumoCore
