// The material pass of the scene build: a renderer material name for every
// host material the cached meshes use, each exported once.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "core/alloptions.h"
#include "core/brdf.h"
#include "core/material.h"
#include "core/materialcomposite.h"
#include "core/plugman.h"
#include "core/uvwgen.h"
#include "lumoforrhino/materialdata.h"
#include "lumoforrhino/plugin.h"
#include "lumoforrhino/render.h"
#include "scenecache.h"

namespace LumoForRhino {

namespace {

// Turns the host materials in the scene cache into renderer materials and gives meshes the names
// to refer to them by. collectMaterials fills materialNames, from host index to name, and has to
// run before materialForMesh, which looks names up there unless the material override is on. A
// material that holds a renderer material of the plug-in is exported as it is; a plain host
// material is converted into a layered one, wrapped in a bump material when it has a bump texture.
constexpr wchar_t kDefaultMaterialPrefix[] = L"Default___Rhino____Material___Name___";

// The process-wide counter of generated material names; requests on
// different threads never take one value twice.
std::atomic<int32_t> g_defaultNameCounter{0};

// False when there is no renderer as well as when the renderer returns null for the material.
bool ExportToRenderer(const std::shared_ptr<TavLumoCore::BaseMaterial> &material) {
  TavLumoCore::LumoPlugman *renderer = GetPlugInRenderer();
  return renderer && renderer->exportMaterial(material) != nullptr;
}

// A host material of the plug-in: it carries material user data (found by
// its id) and the plug-in's id as its material plug-in id.
bool IsPlugInMaterial(const ON_Material &material) {
  return material.GetUserData(LumoForRhinoMaterial::m_userdata_id) &&
         material.MaterialPlugInUuid() == LumoForRhinoPlugInId();
}

// The renderer material a host material of the plug-in holds; empty for any
// other host material, user data of another class or one without material.
std::shared_ptr<TavLumoCore::BaseMaterial> PlugInMaterial(const ON_Material &material) {
  if (!IsPlugInMaterial(material)) return nullptr;
  // The id check above does not prove the class of the user data, so the result of the cast is
  // tested before use.
  const LumoForRhinoMaterial *data = LumoForRhinoMaterial::FromHostMaterial(material);
  return data ? data->material : nullptr;
}

// The pointer reaches into the material's own texture array, so it is good only while the material
// lives and that array is unchanged. A negative index means there is no texture of this type.
const ON_Texture *FirstTexture(const ON_Material &material, ON_Texture::TYPE type) {
  const int index = material.FindTexture(nullptr, type);
  return index >= 0 ? &material.m_textures[index] : nullptr;
}

}  // namespace

// Indices already named are skipped, so a repeated call adds only new ones. Two indices whose
// plug-in data holds the same material name share one export: if 3 and 7 both hold "Steel", it is
// exported for 3, and 7 only records the name.
void CLumoForRhinoRender::collectMaterials() {
  for (const auto &[index, material] : GetSceneCache().usedMaterials) {
    if (materialNames.count(index)) continue;
    // A material of the plug-in keeps its own name.
    const std::shared_ptr<TavLumoCore::BaseMaterial> owned = material ? PlugInMaterial(*material) : nullptr;
    const std::wstring name = owned ? owned->name : newDefaultMaterialName();
    if (!exportedMaterials.count(name)) {
      if (material) exportHostMaterial(*material, name);
      exportedMaterials.insert(name);
    }
    materialNames[index] = name;
  }
}

std::wstring CLumoForRhinoRender::newDefaultMaterialName() {
  std::wstring candidate = kDefaultMaterialPrefix;
  do {
    // fetch_add returns the value before the addition, hence the + 1: the first number handed out
    // is 1. Relaxed order is enough because only the uniqueness of the number matters and no other
    // data is passed through the counter.
    candidate += std::to_wstring(g_defaultNameCounter.fetch_add(1, std::memory_order_relaxed) + 1);
  } while (exportedMaterials.count(candidate));
  return candidate;
}

// Gives the material name to put on a mesh. With the override off, an index that was not collected
// gives an empty name. With it on, the index is ignored and each call exports another diffuse
// material under a new generated name.
std::wstring CLumoForRhinoRender::materialForMesh(int materialIndex) {
  const TavLumoCore::AllOptions *options = GetRenderOptions();
  if (!options || !options->params.options.mtl_override_on) {
    auto found = materialNames.find(materialIndex);
    return found != materialNames.end() ? found->second : std::wstring();
  }
  const std::wstring name = newDefaultMaterialName();
  auto diffuse = std::make_shared<TavLumoCore::Diffuse_BRDF>();
  diffuse->name = L"Diffuse";
  diffuse->color = options->overrideMtlColor;
  auto layered = std::make_shared<TavLumoCore::MaterialLayeredBRDF>();
  layered->name = name;
  layered->layers.push_back(diffuse);
  ExportToRenderer(layered);
  return name;
}

// The name is used only for a converted material; one of the plug-in goes out under the name it
// already holds. If its data has no renderer material the result is false, with no fallback to
// conversion.
bool exportHostMaterial(const CRhinoMaterial &material, const std::wstring &name) {
  if (!IsPlugInMaterial(material)) return convertHostMaterial(material, name);
  const std::shared_ptr<TavLumoCore::BaseMaterial> owned = PlugInMaterial(material);
  return owned && ExportToRenderer(owned);
}

bool convertHostMaterial(const ON_Material &material, const std::wstring &name) {
  const ON_Texture *bump = FirstTexture(material, ON_Texture::bump_texture);
  const ON_Texture *bitmap = FirstTexture(material, ON_Texture::bitmap_texture);
  const float bumpAmount = bump ? float(bump->m_bump_scale[1] - bump->m_bump_scale[0]) : 1.0f;
  // A null host texture gives a null result, so a material without maps needs no separate path
  // here.
  std::shared_ptr<TavLumoCore::BitmapTexture> bumpTexture = makeBitmapTexture(bump);
  std::shared_ptr<TavLumoCore::BitmapTexture> bitmapTexture = makeBitmapTexture(bitmap);

  const LmUtils::Color diffuseColor = Fraction(material.Diffuse());
  const LmUtils::Color specularColor = Fraction(material.Specular());
  // Shine as a fraction of the host's maximum picks the specular layer: above 0.99 a mirror, above
  // 0.001 a Blinn layer, otherwise none. Half the maximum gives 0.5, so a Blinn layer with both
  // glossiness values at 0.5.
  const float glossiness = float(material.Shine() / ON_Material::MaxShine());
  const float transparency = float(material.Transparency());

  auto layered = std::make_shared<TavLumoCore::MaterialLayeredBRDF>();
  layered->name = name;
  if (glossiness > 0.99f) {
    auto mirror = std::make_shared<TavLumoCore::Mirror_BRDF>();
    mirror->color = specularColor;
    layered->layers.push_back(mirror);
  } else if (glossiness > 0.001f) {
    auto blinn = std::make_shared<TavLumoCore::Blinn_BRDF>();
    blinn->color = specularColor;
    blinn->hilightGlossiness = glossiness;
    blinn->reflectionGlossiness = glossiness;
    blinn->subdivs = 8;
    blinn->markFlag = true;
    layered->layers.push_back(blinn);
  }
  auto diffuse = std::make_shared<TavLumoCore::Diffuse_BRDF>();
  diffuse->color = diffuseColor;
  // The host has one transparency number, the layer a colour, so 0.3 becomes the grey (0.3, 0.3,
  // 0.3). The same number also decides below whether a glass layer is added.
  diffuse->transparency = LmUtils::Color(transparency, transparency, transparency);
  diffuse->colorTex = bitmapTexture;
  layered->layers.push_back(diffuse);
  if (transparency > 0.001f) {
    auto glass = std::make_shared<TavLumoCore::Glass_BRDF>();
    glass->color = LmUtils::Color(1.0f, 1.0f, 1.0f);
    // The host material's index of refraction when it names a refracting
    // one; the host's default 1.0 (air: nothing would refract) keeps the
    // glass layer's own default.
    if (material.m_index_of_refraction > 1.0 && std::isfinite(material.m_index_of_refraction))
      glass->ior = float(material.m_index_of_refraction);
    layered->layers.push_back(glass);
  }

  if (!bump) return ExportToRenderer(layered);

  // Meshes refer to the material by name, so the outer bump material has to carry it. The layered
  // material inside moves to a suffixed name to keep the two apart.
  layered->name = name + L"_bump_layered_material";
  auto bumpMaterial = std::make_shared<TavLumoCore::MaterialBump>();
  bumpMaterial->name = name;
  bumpMaterial->baseMaterial = layered;
  bumpMaterial->bumpTex = bumpTexture;
  bumpMaterial->bumpTexMult = bumpAmount;
  return ExportToRenderer(bumpMaterial);
}

// Returns null when the texture is missing or switched off, or when the options turn maps off.
// Only the file path is stored; the image is not opened here.
std::shared_ptr<TavLumoCore::BitmapTexture> makeBitmapTexture(const ON_Texture *texture) {
  const TavLumoCore::AllOptions *options = GetRenderOptions();
  if (!texture || !texture->m_bOn || !options || !options->params.options.mtl_doMaps) return nullptr;
  auto buffer = std::make_shared<TavLumoCore::BitmapBuffer>();
  if (!texture->m_filename.IsEmpty()) buffer->filePath = texture->m_filename.Array();
  auto generator = std::make_shared<TavLumoCore::GenChannelUVW>();
  // Ids below 1 become channel 1, the one exportMesh fills from the mesh's own coordinates when no
  // mapping does: 0 gives 1, and 3 stays 3.
  generator->mapChannel = std::max(1, texture->m_mapping_channel_id);
  // Only the repeat mode turns wrapping on; any other host mode gives 0.
  generator->wrapU = texture->m_wrapu == ON_Texture::repeat_wrap ? 1 : 0;
  generator->wrapV = texture->m_wrapv == ON_Texture::repeat_wrap ? 1 : 0;
  auto result = std::make_shared<TavLumoCore::BitmapTexture>();
  result->bitmap = buffer;
  result->uvwGen = generator;
  return result;
}

}  // namespace LumoForRhino
