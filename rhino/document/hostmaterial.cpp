// The host materials' look from the renderer materials, and the host's
// material queries.
#include "lumoforrhino/hostmaterial.h"

#include "core/brdf.h"
#include "core/materialcomposite.h"
#include "core/materiallinked.h"
#include "core/materialwrappers.h"
#include "core/scenematerials.h"
#include "core/textutils.h"
#include "lumoforrhino/conversions.h"
#include "lumoforrhino/materialdata.h"
#include "lumoforrhino/plugin.h"
#include "lumoforrhino/textutils.h"

namespace LumoForRhino {

namespace {

using TavLumoCore::BaseMaterial;
using MaterialPtr = std::shared_ptr<BaseMaterial>;

// Puts the host material into a known plain state before a look is written on it. Later steps
// write just the parts they know, so whatever they leave alone keeps these values: a mirror or
// glass material sets no colour and so stays white, with black specular and no transparency.
void ResetLook(ON_Material& host) {
  // A null texture with no_texture_type matches textures of any type. Without this, a bitmap from
  // an earlier look would stay on the host when the new material has none.
  host.DeleteTexture(nullptr, ON_Texture::no_texture_type);
  host.SetShine(0.0);
  host.SetTransparency(0.0);
  const ON_Color white(255, 255, 255);
  host.SetDiffuse(white);
  host.SetEmission(white);
  host.m_reflection = white;
  host.SetSpecular(ON_Color(0, 0, 0));
  host.m_renderer_library.Empty();
}

// The renderer library field carries the renderer material's name, and the plug-in id marks the
// host material as belonging to this plug-in. Branches that update an inner material call this
// last, because the inner update writes its own name here.
void SetNameAndId(const BaseMaterial& material, ON_Material& host) {
  host.m_renderer_library = toONwString(material.name);
  host.SetMaterialPlugInUuid(LumoForRhinoPlugInId());
}

// The file of a bitmap texture; false for any other texture.
bool BitmapFile(const std::shared_ptr<TavLumoCore::BaseTexture>& texture, std::wstring& file) {
  // A null texture also ends in false, since a dynamic_cast of a null pointer gives null. On false
  // the output string is untouched.
  const auto* bitmap = dynamic_cast<const TavLumoCore::BitmapTexture*>(texture.get());
  if (!bitmap || !bitmap->bitmap) return false;
  file = bitmap->bitmap->filePath;
  return true;
}

void AddTexture(ON_Material& host, const std::wstring& file, ON_Texture::TYPE type, ON_Texture::MODE mode) {
  ON_Texture texture;
  texture.m_filename = toONwString(file);
  texture.m_type = type;
  texture.m_mode = mode;
  host.AddTexture(texture);
}

// Sets both colours because ResetLook left both white; writing one of them would leave the other
// white.
void SetLightLook(const LmUtils::Color& color, ON_Material& host) {
  ON_Color c;
  ColorToOnColor(color, c);
  host.SetDiffuse(c);
  host.SetEmission(c);
}

// Writes one layer onto the host without resetting it, so layers applied in turn add up: a later
// one overwrites the fields it sets and leaves the rest. False means a null layer or a kind
// without a look here.
bool LayerLook(const std::shared_ptr<TavLumoCore::Base_BRDF>& layer, ON_Material& host) {
  if (!layer) return false;
  switch (layer->getKind()) {
    case TavLumoCore::BRDFKind::Diffuse: {
      const auto& diffuse = static_cast<const TavLumoCore::Diffuse_BRDF&>(*layer);
      std::wstring file;
      // The bitmap comes in addition to the plain colour, which is set whether or not the texture
      // has a file.
      if (BitmapFile(diffuse.colorTex, file)) AddTexture(host, file, ON_Texture::bitmap_texture, ON_Texture::decal_texture);
      SetLightLook(diffuse.color, host);
      return true;
    }
    case TavLumoCore::BRDFKind::Light:
      SetLightLook(static_cast<const TavLumoCore::Light_BRDF&>(*layer).color, host);
      return true;
    case TavLumoCore::BRDFKind::Blinn:
    case TavLumoCore::BRDFKind::Phong: {
      const auto& glossy = static_cast<const TavLumoCore::GlossyBRDF&>(*layer);
      // The shine is the mean of the two glossiness values, scaled to the host's maximum: 0.8 and
      // 0.4 give 0.5 * 1.2, that is 0.6 of MaxShine.
      host.SetShine(ON_Material::MaxShine() * 0.5 * (double(glossy.hilightGlossiness) + glossy.reflectionGlossiness));
      return true;
    }
    case TavLumoCore::BRDFKind::Mirror:
      host.SetShine(ON_Material::MaxShine());
      return true;
    // Glass counts as handled but changes nothing, so it shows the reset look or what the layers
    // before it wrote.
    case TavLumoCore::BRDFKind::Glass:
      return true;
    default:
      return false;
  }
}

bool Update(const MaterialPtr& material, ON_Material& host, int depth);

// The look of a material that wraps `inner`, then its own name and id.
bool Wrapped(const BaseMaterial& material, const MaterialPtr& inner, ON_Material& host, int depth) {
  const bool ok = Update(inner, host, depth + 1);
  // Must follow the inner update, which writes the inner material's name; in the other order the
  // host would end up with that name. It runs even when the inner update failed.
  SetNameAndId(material, host);
  return ok;
}

// Walks down nested materials by recursion. The depth limit ends chains that lead back to
// themselves, which a reference looked up by id could form. A null material gives false without
// touching the host.
bool Update(const MaterialPtr& material, ON_Material& host, int depth) {
  if (!material || depth > kMaxHostMaterialDepth) return false;
  namespace Kind = TavLumoCore::MaterialKind;
  switch (material->getKind()) {
    case Kind::SingleBRDF: {
      ResetLook(host);
      SetNameAndId(*material, host);
      // The host is already reset and named at this point, so a false answer does not mean that it
      // is unchanged.
      return LayerLook(static_cast<const TavLumoCore::MaterialSingleBRDF&>(*material).brdf, host);
    }
    case Kind::LayeredBRDF: {
      ResetLook(host);
      SetNameAndId(*material, host);
      // Layer results are ignored, and order matters: a diffuse layer followed by a light layer
      // ends with the light's colour, while the shine of a glossy layer before them stays.
      for (const auto& layer : static_cast<const TavLumoCore::MaterialLayeredBRDF&>(*material).layers)
        LayerLook(layer, host);
      return true;
    }
    case Kind::Bump: {
      const auto& bump = static_cast<const TavLumoCore::MaterialBump&>(*material);
      // The base goes first because its update may delete the host's textures; a bump texture
      // added earlier would be lost.
      const bool ok = Update(bump.baseMaterial, host, depth + 1);
      std::wstring file;
      if (BitmapFile(bump.bumpTex, file)) AddTexture(host, file, ON_Texture::bump_texture, ON_Texture::modulate_texture);
      SetNameAndId(*material, host);
      return ok;
    }
    case Kind::TwoSided:
    case Kind::Linked:
      ResetLook(host);
      SetNameAndId(*material, host);
      return true;
    case Kind::Qel2Sided: {
      const auto& twoSided = static_cast<const TavLumoCore::MaterialQel2Sided&>(*material);
      // The front side gives the look, and the back stands in when there is no front.
      const MaterialPtr& first = twoSided.front ? twoSided.front : twoSided.back;
      if (first) Update(first, host, depth + 1);
      SetNameAndId(*material, host);
      return true;
    }
    case Kind::OverrideEnvironment:
      return Wrapped(*material, static_cast<const TavLumoCore::MaterialOverrideEnvironment&>(*material).baseMaterial,
                     host, depth);
    case Kind::Displaced:
      return Wrapped(*material, static_cast<const TavLumoCore::MaterialDisplaced&>(*material).baseMaterial, host,
                     depth);
    case Kind::AlphaContribution:
      return Wrapped(*material, static_cast<const TavLumoCore::MaterialAlphaContribution&>(*material).baseMaterial,
                     host, depth);
    case Kind::AngleBlend:
      return Wrapped(*material, static_cast<const TavLumoCore::MaterialAngleBlend&>(*material).firstMaterial, host,
                     depth);
    case Kind::Toon:
      return Wrapped(*material, static_cast<const TavLumoCore::MaterialToon&>(*material).baseMaterial, host, depth);
    case Kind::ObjectExclusion: {
      // Resetting here gives a material without a base the plain look instead of leaving the
      // earlier one.
      ResetLook(host);
      const MaterialPtr& base = static_cast<const TavLumoCore::MaterialObjectExclusion&>(*material).baseMaterial;
      if (base) Update(base, host, depth + 1);
      SetNameAndId(*material, host);
      return true;
    }
    case Kind::Reference: {
      const auto& reference = static_cast<const TavLumoCore::MaterialReference&>(*material);
      // No name is written for the reference itself, so the host carries the name of the material
      // it points to. A null look-up result ends in false.
      return Update(TavLumoCore::SceneMaterials::instance()->findById(reference.referenceId), host, depth + 1);
    }
    default:
      return false;
  }
}

// The renderer material's name of a host material's LumoForRhinoMaterial;
// false when it carries none with a material.
bool RendererMaterialName(const ON_Material& host, std::wstring& name) {
  const LumoForRhinoMaterial* data = LumoForRhinoMaterial::FromHostMaterial(host);
  if (!data || !data->material) return false;
  name = data->material->name;
  return true;
}

}  // namespace

bool UpdateHostMaterial(const MaterialPtr& material, ON_Material& hostMaterial) {
  return Update(material, hostMaterial, 0);
}

bool UpdateHostMaterialFromUserData(ON_Material& hostMaterial) {
  const LumoForRhinoMaterial* data = LumoForRhinoMaterial::FromHostMaterial(hostMaterial);
  // The update may replace the user data of the host material; hold the
  // material meanwhile.
  const MaterialPtr material = data ? data->material : nullptr;
  return material && UpdateHostMaterial(material, hostMaterial);
}

bool HasSceneMaterials() { return TavLumoCore::SceneMaterials::instance()->count() != 0; }

// Compares by renderer material name, ignoring case, so objects with different host materials
// still match when the names agree. With nothing selected the answer is true, as no object
// contradicts it.
bool IsMaterialSharedBySelection(const ON_Material& hostMaterial) {
  CRhinoDoc* doc = RhinoApp().ActiveDoc();
  std::wstring reference;
  if (!doc || !hostMaterial.GetUserData(LumoForRhinoMaterial::m_userdata_id) ||
      !RendererMaterialName(doc->m_material_table[hostMaterial.MaterialIndex()], reference))
    return false;
  ON_SimpleArray<const CRhinoObject*> selected;
  GetSelectedObjects(selected);
  for (int i = 0; i < selected.Count(); ++i) {
    const ON_3dmObjectAttributes& attributes = selected[i]->Attributes();
    const ON_Material* material = nullptr;
    switch (attributes.MaterialSource()) {
      case ON::material_from_layer:
        material = &doc->m_layer_table[attributes.m_layer_index].LayerMaterial();
        break;
      case ON::material_from_object:
        material = &doc->m_material_table[attributes.m_material_index];
        break;
      default:
        // An object that takes its material from anywhere but its layer or itself ends the search
        // with false.
        return false;
    }
    std::wstring name;
    if (!RendererMaterialName(*material, name) || !TavLumoCore::equalsNoCase(name, reference)) return false;
  }
  return true;
}

}  // namespace LumoForRhino
