/*
 * Walks graphs of materials nested inside one another. Two recursive searches, one by kind and one
 * for texture files, share a path guard so that a graph containing itself still ends.
 * findParentWrapper instead follows a single chain in a loop, and nestedMaterials lists just one
 * level. The searches branch on getKind() and then confirm the class with a cast, so a material
 * whose kind and class disagree yields nothing nested.
 */
#include "core/materialtree.h"

#include <algorithm>

#include "core/materialcomposite.h"
#include "core/materiallinked.h"
#include "core/materialwrappers.h"
#include "core/scenematerials.h"
#include "materialfields.h"

namespace TavLumoCore {

namespace {

using Path = std::vector<const BaseMaterial *>;

// The result borrows the object from the shared_ptr and is null when the class does not match, so
// callers test it before use.
template <class T>
const T *as(const std::shared_ptr<BaseMaterial> &material) {
  return dynamic_cast<const T *>(material.get());
}

// Opens one level of a walk; false when the material is already on the path
// (the graph contains itself) or the path is as deep as walks may go.
class Step {
 public:
  // Only the current path is searched, not everything seen so far. With A holding B and C, and C
  // also holding B, B is entered twice, once on each branch; it is refused only below itself.
  Step(Path &path, const BaseMaterial *material) : path_(path) {
    // The search has to run before the push, or the material would find itself. The size test
    // keeps the path at kMaxWalkDepth entries or fewer.
    entered_ = std::find(path.begin(), path.end(), material) == path.end() && path.size() < matfields::kMaxWalkDepth;
    if (entered_) path.push_back(material);
  }
  // A refused step pushed nothing, so popping here without the test would remove the entry of an
  // outer level.
  ~Step() {
    if (entered_) path_.pop_back();
  }
  // A copied Step would pop the same entry twice.
  Step(const Step &) = delete;
  Step &operator=(const Step &) = delete;
  bool entered() const { return entered_; }

 private:
  Path &path_;
  bool entered_ = false;
};

// The materials collectMaterialsOfKind and collectMaterialFiles follow, in
// their order; a reference gives the scene material it names.
std::vector<std::shared_ptr<BaseMaterial>> searchedMaterials(const std::shared_ptr<BaseMaterial> &material) {
  // Entries can be null when a wrapper has no base, so the walkers test each one. A kind without a
  // case here ends the walk at that material.
  switch (material->getKind()) {
    case MaterialKind::Bump:
      if (const auto *m = as<MaterialBump>(material)) return {m->baseMaterial};
      break;
    case MaterialKind::TwoSided:
      if (const auto *m = as<Material2Sided>(material)) return {m->front, m->back};
      break;
    case MaterialKind::Linked:
      if (const auto *m = as<MaterialLinked>(material)) return {m->innerMaterial};
      break;
    case MaterialKind::Qel2Sided:
      if (const auto *m = as<MaterialQel2Sided>(material)) return {m->front, m->back};
      break;
    case MaterialKind::OverrideEnvironment:
      if (const auto *m = as<MaterialOverrideEnvironment>(material)) return {m->baseMaterial};
      break;
    case MaterialKind::Displaced:
      if (const auto *m = as<MaterialDisplaced>(material)) return {m->baseMaterial};
      break;
    case MaterialKind::ObjectExclusion:
      if (const auto *m = as<MaterialObjectExclusion>(material)) return {m->baseMaterial};
      break;
    case MaterialKind::AlphaContribution:
      if (const auto *m = as<MaterialAlphaContribution>(material)) return {m->baseMaterial};
      break;
    case MaterialKind::AngleBlend:
      if (const auto *m = as<MaterialAngleBlend>(material)) return {m->firstMaterial, m->secondMaterial};
      break;
    case MaterialKind::Reference:
      // The id is looked up at the time of the walk, so a reference can lead back to a material
      // already on the path; Step ends such a loop.
      if (const auto *m = as<MaterialReference>(material))
        return {SceneMaterials::instance()->findById(m->referenceId)};
      break;
    case MaterialKind::Toon:
      if (const auto *m = as<MaterialToon>(material)) return {m->baseMaterial};
      break;
    default:
      break;
  }
  return {};
}

// Depth-first search in which a match ends its branch: materials nested inside a match are not
// reported. One match reached through two branches is listed twice.
void collectOfKind(const std::shared_ptr<BaseMaterial> &material, int kind, Path &path,
                   std::vector<std::shared_ptr<BaseMaterial>> &found) {
  if (!material) return;
  // Tested before Step, so a match directly below a full path is still found, although nothing can
  // be entered there.
  if (material->getKind() == kind) {
    found.push_back(material);
    return;
  }
  Step step(path, material.get());
  if (!step.entered()) return;
  for (const auto &nested : searchedMaterials(material)) collectOfKind(nested, kind, path, found);
}

// Appends files in visiting order, so the order of the calls in each case sets the order of the
// result. Null materials and refused steps add nothing.
void collectFiles(const std::shared_ptr<BaseMaterial> &material, Path &path, std::vector<std::wstring> &files) {
  if (!material) return;
  Step step(path, material.get());
  if (!step.entered()) return;
  // Captures path and files by reference, so each deeper level extends the same path and the same
  // list.
  const auto nested = [&](const std::shared_ptr<BaseMaterial> &m) { collectFiles(m, path, files); };
  switch (material->getKind()) {
    case MaterialKind::LayeredBRDF:
      if (const auto *m = as<MaterialLayeredBRDF>(material)) {
        for (const auto &layer : m->layers) appendBRDFTextureFiles(layer, files);
      }
      break;
    case MaterialKind::Bump:
      if (const auto *m = as<MaterialBump>(material)) {
        // The bump texture comes before the base material's files; the other wrappers with
        // textures of their own visit the base first.
        appendTextureFiles(m->bumpTex, files);
        nested(m->baseMaterial);
      }
      break;
    case MaterialKind::OverrideEnvironment:
      if (const auto *m = as<MaterialOverrideEnvironment>(material)) {
        nested(m->baseMaterial);
        appendTextureFiles(m->bgTex, files);
        appendTextureFiles(m->giTex, files);
        appendTextureFiles(m->reflectTex, files);
        appendTextureFiles(m->refractTex, files);
      }
      break;
    case MaterialKind::Displaced:
      if (const auto *m = as<MaterialDisplaced>(material)) {
        nested(m->baseMaterial);
        appendTextureFiles(m->displacementTex, files);
      }
      break;
    case MaterialKind::AlphaContribution:
      if (const auto *m = as<MaterialAlphaContribution>(material)) {
        nested(m->baseMaterial);
        appendTextureFiles(m->alphaTex, files);
      }
      break;
    case MaterialKind::Toon:
      if (const auto *m = as<MaterialToon>(material)) {
        nested(m->baseMaterial);
        appendTextureFiles(m->opacityTex, files);
        appendTextureFiles(m->lineColorTex, files);
        appendTextureFiles(m->lineWidthTex, files);
        appendTextureFiles(m->distortTex, files);
      }
      break;
    default:
      // Two-sided kinds (their textures are not visited), linked, exclusion,
      // angle blend and references: their nested materials only.
      for (const auto &m : searchedMaterials(material)) nested(m);
      break;
  }
}

// The material findParentWrapper steps into; empty for kinds it stops at.
std::shared_ptr<BaseMaterial> wrappedMaterial(const std::shared_ptr<BaseMaterial> &material) {
  // Takes the first entry of searchedMaterials, so an angle blend is followed through
  // firstMaterial alone. Two-sided materials and references end the chain.
  switch (material->getKind()) {
    case MaterialKind::Bump:
    case MaterialKind::Linked:
    case MaterialKind::OverrideEnvironment:
    case MaterialKind::Displaced:
    case MaterialKind::ObjectExclusion:
    case MaterialKind::AlphaContribution:
    case MaterialKind::AngleBlend:
    case MaterialKind::Toon: {
      // The list is empty when kind and class disagree, and front() on an empty vector is
      // undefined, hence the test below.
      const auto nested = searchedMaterials(material);
      return nested.empty() ? nullptr : nested.front();
    }
    default:
      return nullptr;
  }
}

}  // namespace

std::vector<std::shared_ptr<BaseMaterial>> collectMaterialsOfKind(const std::shared_ptr<BaseMaterial> &material,
                                                                  int kind) {
  // A root that is itself of the wanted kind gives a list with just that root; a null root gives
  // an empty list.
  std::vector<std::shared_ptr<BaseMaterial>> found;
  Path path;
  collectOfKind(material, kind, path, found);
  return found;
}

// The list is not cleared first, and the result is its total size: with 2 entries on entry and 3
// appended, it returns 5.
int collectMaterialFiles(const std::shared_ptr<BaseMaterial> &material, std::vector<std::wstring> &files) {
  Path path;
  collectFiles(material, path, files);
  return static_cast<int>(files.size());
}

// Returns the wrapper directly around the target, compared by identity. For A around B around C
// and target C, the first pass has current A and inner B, the second has current B and inner C,
// and B is returned. The root is not tested itself, so a target at the top of a plain chain gives
// null.
std::shared_ptr<BaseMaterial> findParentWrapper(const std::shared_ptr<BaseMaterial> &target,
                                                const std::shared_ptr<BaseMaterial> &root) {
  if (!target) return nullptr;
  Path path;
  // The chain has no branches: follow it until it ends, meets the target or
  // comes back to a material it passed.
  std::shared_ptr<BaseMaterial> current = root;
  while (current) {
    // This path only grows, because the loop does not return to outer levels; that is why it needs
    // no Step.
    if (std::find(path.begin(), path.end(), current.get()) != path.end() || path.size() >= matfields::kMaxWalkDepth)
      return nullptr;
    path.push_back(current.get());
    std::shared_ptr<BaseMaterial> inner = wrappedMaterial(current);
    if (inner && inner == target) return current;
    current = inner;
  }
  return nullptr;
}

// Chooses by class instead of kind, and the first cast that succeeds decides. Null members are
// dropped, so positions carry no meaning: a two-sided material with only a back gives one entry.
std::vector<std::shared_ptr<BaseMaterial>> nestedMaterials(const BaseMaterial &material) {
  std::vector<std::shared_ptr<BaseMaterial>> result;
  const auto add = [&result](const std::shared_ptr<BaseMaterial> &m) {
    if (m) result.push_back(m);
  };
  if (const auto *m = dynamic_cast<const MaterialMulti *>(&material)) {
    for (const auto &sub : m->materials) add(sub);
  } else if (const auto *m = dynamic_cast<const MaterialBump *>(&material)) {
    add(m->baseMaterial);
  } else if (const auto *m = dynamic_cast<const Material2Sided *>(&material)) {
    add(m->front);
    add(m->back);
  } else if (const auto *m = dynamic_cast<const MaterialLinked *>(&material)) {
    add(m->innerMaterial);
  } else if (const auto *m = dynamic_cast<const MaterialQel2Sided *>(&material)) {
    add(m->front);
    add(m->back);
  } else if (const auto *m = dynamic_cast<const MaterialOverrideEnvironment *>(&material)) {
    add(m->baseMaterial);
  } else if (const auto *m = dynamic_cast<const MaterialDisplaced *>(&material)) {
    add(m->baseMaterial);
  } else if (const auto *m = dynamic_cast<const MaterialObjectExclusion *>(&material)) {
    add(m->baseMaterial);
  } else if (const auto *m = dynamic_cast<const MaterialAlphaContribution *>(&material)) {
    add(m->baseMaterial);
  } else if (const auto *m = dynamic_cast<const MaterialAngleBlend *>(&material)) {
    add(m->firstMaterial);
    add(m->secondMaterial);
  } else if (const auto *m = dynamic_cast<const MaterialReference *>(&material)) {
    // Uses the material already cached in the reference, without the lookup by id that
    // searchedMaterials makes; an empty cache adds nothing.
    add(m->cachedMaterial);
  } else if (const auto *m = dynamic_cast<const MaterialToon *>(&material)) {
    add(m->baseMaterial);
  }
  return result;
}

}  // namespace TavLumoCore
