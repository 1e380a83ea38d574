// Private to the scene walk's sources: the process-wide scene cache of the
// render request (filled by the host's callbacks, kept from render to render
// until the event watcher reports changes or the host windows go) and a
// colour helper.
#pragma once
#include <map>
#include <memory>
#include <vector>

#include "core/meshdata.h"
#include "lumo/types.h"
#include "rhino/sdk.h"

namespace LumoForRhino {

struct SceneCache {
  std::vector<ON_Light> lights;  // copies of the lights the host handed over
  std::vector<std::shared_ptr<TavLumoCore::LumoMeshData>> meshes;
  std::vector<int> meshMaterials;  // host material index, parallel to meshes
  std::vector<const CRhinoObject *> specialObjects;
  std::vector<int> specialMaterials;                    // parallel to specialObjects
  std::map<int, const CRhinoMaterial *> usedMaterials;  // every material met, by index
};

SceneCache &GetSceneCache();

// A host colour as fractions 0 to 1.
inline LmUtils::Color Fraction(const ON_Color &c) {
  return LmUtils::Color(float(c.FractionRed()), float(c.FractionGreen()), float(c.FractionBlue()));
}

}  // namespace LumoForRhino
