// Queries over a tree of materials: the materials of one kind in it, the
// bitmap files it uses, and the wrapper that directly holds a material.
// References are followed into the scene material table. A walk never steps
// into a material it is already inside, so a graph that contains itself ends.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "core/material.h"

namespace TavLumoCore {

// The material itself when it is of the kind (nothing below it is searched);
// otherwise the matches of its nested materials in walk order: bump,
// linked, override, displaced, exclusion, alpha and toon their base or inner
// material; two-sided and Qel two-sided front then back; angle blend first
// then second; a reference the scene material it names. Single, layered,
// multi and instance materials are not searched below. Empty for an empty
// material.
std::vector<std::shared_ptr<BaseMaterial>> collectMaterialsOfKind(const std::shared_ptr<BaseMaterial> &material,
                                                                  int kind);

// Appends the bitmap files of the tree to `files` (duplicates included) and
// returns the list's length afterwards.
int collectMaterialFiles(const std::shared_ptr<BaseMaterial> &material, std::vector<std::wstring> &files);

// The wrapper (bump, linked, override, displaced, exclusion, alpha, toon, or
// angle blend through its first material) on the chain from `root` whose
// nested material is the very `target` object; empty when there is none.
std::shared_ptr<BaseMaterial> findParentWrapper(const std::shared_ptr<BaseMaterial> &target,
                                                const std::shared_ptr<BaseMaterial> &root);

// The materials one material holds directly, in stored order: sub-materials,
// base, inner, front and back, and a reference's cached material. References
// are not resolved.
std::vector<std::shared_ptr<BaseMaterial>> nestedMaterials(const BaseMaterial &material);

}  // namespace TavLumoCore
