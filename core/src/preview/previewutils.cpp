/*
 * Flattens preview meshes into plain arrays, derives texture coordinates from normals, and moves
 * the explicit map channels of textures and materials to another number. The walk over a material
 * gathers the textures of its layers and wrappers and passes each to the texture function, which
 * goes down through nested textures to the mapping generators. These are changed in place through
 * shared pointers, so whatever else shares a generator sees the new channel. A negative onlyIf
 * changes each channel generator reached, another value just those now on that channel.
 */
#include "core/previewutils.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "core/brdf.h"
#include "core/material.h"
#include "core/materialcomposite.h"
#include "core/materialtree.h"
#include "core/materialwrappers.h"
#include "core/texture.h"
#include "core/textureprocedural.h"
#include "core/uvwgen.h"
#include "../scene/materialfields.h"

namespace TavLumoCore {

using LmUtils::Vector;

void fillMeshData(const LmUtils::PreviewMesh &mesh, std::vector<Vector> &vertices, std::vector<int> &faces,
                  std::vector<Vector> &normals) {
  vertices.assign(mesh.positions.begin(), mesh.positions.end());

  // Three indices to a face, in order: face 2 fills entries 6 to 8.
  faces.resize(mesh.faces.size() * 3);
  for (size_t i = 0; i < mesh.faces.size(); ++i) {
    for (int k = 0; k < 3; ++k) faces[i * 3 + size_t(k)] = mesh.faces[i].v[k];
  }

  const size_t count = mesh.positions.size();
  // The result has one normal for each position. If the mesh has fewer, the rest stay default
  // vectors; surplus normals are dropped.
  normals.assign(count, Vector());
  std::copy_n(mesh.normals.begin(), std::min(count, mesh.normals.size()), normals.begin());
}

void makeSphericalUVs(const std::vector<Vector> &normals, std::vector<Vector> &channel) {
  const float kPi = 3.14159265358979323846f;
  // Brings a component from -1..1 to 0..1: -1 gives 0, 0 gives 0.5, 0.5 gives about 0.667 and 1
  // gives 1. The clamp is needed because rounding can push a component just past 1, where asin
  // returns NaN.
  auto coordinate = [kPi](float n) { return std::asin(std::clamp(n, -1.0f, 1.0f)) / kPi + 0.5f; };
  channel.resize(normals.size());
  for (size_t i = 0; i < normals.size(); ++i) {
    // The y component plays no part, so normals that differ only in the sign of y share a
    // coordinate.
    channel[i] = Vector(coordinate(normals[i].x), coordinate(normals[i].z), 0.0f);
  }
}

namespace {

void setMappingChannel(const std::shared_ptr<BaseUVW> &mapping, int channel, int onlyIf) {
  auto explicitChannel = std::dynamic_pointer_cast<GenChannelUVW>(mapping);
  // A null mapping or another kind of generator has no channel number to change and is passed
  // over.
  if (!explicitChannel) return;
  // With onlyIf 1 and channel 3, a generator on channel 1 moves to 3 and one on channel 2 stays.
  if (onlyIf < 0 || explicitChannel->mapChannel == onlyIf) explicitChannel->mapChannel = channel;
}

template <class T>
T *as(const std::shared_ptr<BaseTexture> &texture) {
  return dynamic_cast<T *>(texture.get());
}

}  // namespace

// The kind selects the class and the cast confirms it, so an object whose class does not match its
// kind is skipped. The recursion keeps no record of textures seen: nested textures must not lead
// back to themselves.
void setTextureMapChannel(const std::shared_ptr<BaseTexture> &texture, int channel, int onlyIf) {
  if (!texture) return;
  switch (texture->getKind()) {
    case TextureKind::Bitmap:
      if (auto *t = as<BitmapTexture>(texture)) setMappingChannel(t->uvwGen, channel, onlyIf);
      break;
    case TextureKind::UVW:
      if (auto *t = as<UVWTexture>(texture)) setMappingChannel(t->uvwGen, channel, onlyIf);
      break;
    case TextureKind::Cloth:
      if (auto *t = as<ClothTexture>(texture)) setMappingChannel(t->uvwGen, channel, onlyIf);
      break;
    case TextureKind::Bulge:
      if (auto *t = as<BulgeTexture>(texture)) setMappingChannel(t->uvwGen, channel, onlyIf);
      break;
    case TextureKind::Noise:
      if (auto *t = as<NoiseTexture>(texture)) {
        // The nested textures have generators of their own and take the same channel and
        // condition; empty slots return at once.
        setTextureMapChannel(t->color1Tex, channel, onlyIf);
        setTextureMapChannel(t->color2Tex, channel, onlyIf);
        setMappingChannel(t->uvwGen, channel, onlyIf);
      }
      break;
    case TextureKind::Checker:
      if (auto *t = as<CheckerTexture>(texture)) {
        setTextureMapChannel(t->whiteColorTex, channel, onlyIf);
        setTextureMapChannel(t->blackColorTex, channel, onlyIf);
        setMappingChannel(t->uvwGen, channel, onlyIf);
      }
      break;
    case TextureKind::Grid:
      if (auto *t = as<GridTexture>(texture)) {
        setTextureMapChannel(t->lineColorTex, channel, onlyIf);
        setTextureMapChannel(t->fillColorTex, channel, onlyIf);
        setMappingChannel(t->uvwGen, channel, onlyIf);
      }
      break;
    case TextureKind::Invert:
      // Only the nested texture is handled here and in the blend case below; no generator of their
      // own is touched.
      if (auto *t = as<InvertTexture>(texture)) setTextureMapChannel(t->texture, channel, onlyIf);
      break;
    case TextureKind::Blend:
      if (auto *t = as<BlendTexture>(texture)) {
        setTextureMapChannel(t->textureA, channel, onlyIf);
        setTextureMapChannel(t->textureB, channel, onlyIf);
      }
      break;
    default:  // Fresnel, colour, ramp and sky textures carry no mapping of their own here
      break;
  }
}

namespace {

// Every texture slot the layer's class has, in its field order.
std::vector<std::shared_ptr<BaseTexture>> brdfTextureSlots(const Base_BRDF &brdf) {
  // The first cast that fits decides, so a class derived from another one in this list has to be
  // tested before it.
  if (const auto *b = dynamic_cast<const Glass_BRDF *>(&brdf))
    return {b->colorTex, b->transparencyTex, b->glossinessTex, b->iorTex, b->translucencyTex};
  if (const auto *b = dynamic_cast<const GlossyBRDF *>(&brdf))
    return {b->hilightGlossinessTex, b->reflectionGlossinessTex, b->colorTex, b->transparencyTex};
  if (const auto *b = dynamic_cast<const Diffuse_BRDF *>(&brdf)) return {b->colorTex, b->transparencyTex};
  if (const auto *b = dynamic_cast<const Mirror_BRDF *>(&brdf)) return {b->transparencyTex, b->colorTex};
  if (const auto *b = dynamic_cast<const Light_BRDF *>(&brdf)) return {b->transparencyTex, b->colorTex};
  // An unknown layer class gives an empty list, and its textures keep their channels.
  return {};
}

// The texture a wrapper holds beside its base material; empty for other kinds.
std::shared_ptr<BaseTexture> wrapperTexture(const BaseMaterial &material) {
  if (const auto *m = dynamic_cast<const MaterialBump *>(&material)) return m->bumpTex;
  if (const auto *m = dynamic_cast<const MaterialDisplaced *>(&material)) return m->displacementTex;
  if (const auto *m = dynamic_cast<const MaterialAlphaContribution *>(&material)) return m->alphaTex;
  return nullptr;
}

// One walk through a material graph, with the channel, the condition and the materials already
// entered. Use a new object for each walk, since a material in the set is not entered again.
class MaterialMapChannelWalk {
 public:
  MaterialMapChannelWalk(int channel, int onlyIf) : channel_(channel), onlyIf_(onlyIf) {}

  void visit(const std::shared_ptr<BaseMaterial> &material, size_t depth) {
    // Visiting a material again changes nothing more, so each is entered
    // once; that also ends graphs that contain themselves.
    if (!material || depth >= matfields::kMaxWalkDepth || !visited_.insert(material.get()).second) return;
    switch (material->getKind()) {
      case MaterialKind::LayeredBRDF:
        if (const auto *m = dynamic_cast<const MaterialLayeredBRDF *>(material.get())) {
          // Layers may be null and are skipped; null textures in the slots are dropped by
          // setTextureMapChannel.
          for (const auto &layer : m->layers) {
            if (!layer) continue;
            for (const auto &texture : brdfTextureSlots(*layer)) setTextureMapChannel(texture, channel_, onlyIf_);
          }
        }
        break;
      case MaterialKind::Bump:
      case MaterialKind::Displaced:
      case MaterialKind::AlphaContribution:
        // The materials inside come first, then the wrapper's own texture. The depth grows with
        // each level, so a very deep chain is cut off before it can exhaust the stack.
        for (const auto &nested : nestedMaterials(*material)) visit(nested, depth + 1);
        setTextureMapChannel(wrapperTexture(*material), channel_, onlyIf_);
        break;
      // These kinds just pass the walk on to the materials they hold.
      case MaterialKind::Linked:
      case MaterialKind::OverrideEnvironment:
      case MaterialKind::ObjectExclusion:
      case MaterialKind::AngleBlend:  // first, then second
        for (const auto &nested : nestedMaterials(*material)) visit(nested, depth + 1);
        break;
      // Materials of other kinds are left as they are, and nothing inside them is visited.
      default:
        break;
    }
  }

 private:
  int channel_;
  int onlyIf_;
  // The addresses serve as identities and own nothing; the graph keeps the materials alive while
  // the walk runs.
  std::unordered_set<const BaseMaterial *> visited_;
};

}  // namespace

void setMaterialMapChannel(const std::shared_ptr<BaseMaterial> &material, int channel, int onlyIf) {
  // The temporary walker starts with an empty set, so calls do not affect one another. A null
  // material ends the walk at once.
  MaterialMapChannelWalk(channel, onlyIf).visit(material, 0);
}

}  // namespace TavLumoCore
