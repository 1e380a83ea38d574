// LumoPlugman: textures, in plug-in form (the texture plug-in itself) and in
// colour form (a named holder whose colours follow the options' gamma), and
// the parts they are made of: UVW generators, the shared bitmap buffers,
// bitmap textures, the "TexAColorOp" intensity and power wrappers and a
// Fresnel texture of fixed values.
#include <cmath>
#include <string>

#include "core/filefinder.h"
#include "core/light.h"
#include "core/plugman.h"
#include "core/sky.h"
#include "core/textureprocedural.h"
#include "core/uvwgen.h"
#include "lumo/lumoplugin.h"
#include "sdk/sysinfo.h"

namespace TavLumoCore {

using LmUtils::DefAColorParam;
using LmUtils::DefColorParam;
using LmUtils::DefFloatParam;
using LmUtils::DefIntParam;
using LmUtils::DefMatrixParam;
using LmUtils::DefPluginParam;
using LmUtils::DefStringParam;
using LmUtils::DefTransformParam;
using Param = LmUtils::LumoPluginParameter;

namespace {

// The environment generator's mapping names by mapping index.
const std::wstring kMappingNames[] = {L"angular", L"cubic", L"spherical", L"mirror_ball"};
// Taken from the table, so a name added there also widens the index range that exportUVWGen
// accepts.
constexpr int kMappingCount = int(sizeof(kMappingNames) / sizeof(kMappingNames[0]));

// The "TexAColorOp" outputs the wrappers read, by their registered numbers
// (the type's outputs from 1, in registration order).
constexpr int kIntensityOutput = 13;
constexpr int kPowerOutput = 14;

// The number of the plug-in's output row of that name, counted from 1 over
// the output rows of its type's description; `registered` when the plug-in
// has no description that lists the output.
int outputNumber(Plugin *plugin, const char *name, int registered) {
  // Any missing link on the way to the rows, be it the interface, the description or its parameter
  // list, leads to the registered number.
  auto *part = static_cast<LmUtils::LumoPluginInterface *>(plugin->getInterface(EXT_LUMO_PLUGIN));
  const LmUtils::LumoParameterListDesc *rows =
      part && part->getDesc() ? part->getDesc()->getParamListDesc() : nullptr;
  if (!rows) return registered;
  int number = 0;
  for (int i = 0; i < rows->getNumRows(); ++i) {
    LmUtils::LumoParamRowInfo info;
    if (!rows->getRowInfo(i, info) || !info.isOutput) continue;
    // Input rows do not count, but an output without a name does. With the rows input, output
    // "color", input, output "intensity", the answer for "intensity" is 2.
    ++number;
    if (info.name && std::string(info.name) == name) return number;
  }
  return registered;
}

// The extension is given without its dot. A dot counts only after the last slash, so "maps.v2/sky"
// has no extension, while "maps.v2/sky.hdr" has "hdr".
bool hasExtension(const std::wstring &path, const char *extension) {
  const size_t dot = path.find_last_of(L'.');
  const size_t slash = path.find_last_of(L"/\\");
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return false;
  return compareNoCase(path.substr(dot + 1), utf8ToWide(extension)) == 0;
}

// One texture export in either form. Plug-in form sends sub-textures as
// their plug-ins (a required one that is missing fails); colour form sends
// them through exportTextureParam and converts constant colours with the
// colour gamma.
class TextureExport {
 public:
  // The form is fixed for the life of the object. exportTexture and exportTextureParam each make a
  // short-lived one, and sub-textures come back through the same two methods, so the form chosen
  // at the top carries down the tree.
  TextureExport(LumoPlugman &manager, bool colour) : m(manager), colour(colour) {}

  // The texture's plug-in (kind 0 and the sky included), or null.
  Plugin *build(const BaseTexture &texture) {
    // The casts below trust getKind, so a texture class has to report the kind of its own type; a
    // wrong one would read the object as another class.
    switch (texture.getKind()) {
      // Bitmaps take the same path in both forms; the colour flag has no effect on them.
      case TextureKind::Bitmap: return m.exportBitmapTextureSimple(static_cast<const BitmapTexture &>(texture));
      case TextureKind::Fresnel: return fresnel(static_cast<const FresnelTexture &>(texture));
      case TextureKind::UVW: {
        const auto &t = static_cast<const UVWTexture &>(texture);
        Plugin *p = m.newPlugin(PluginType::TexUVW);
        return p && withUVW(p, t.uvwGen, {}) ? p : nullptr;
      }
      case TextureKind::Noise: return noise(static_cast<const NoiseTexture &>(texture));
      case TextureKind::Checker: {
        const auto &t = static_cast<const CheckerTexture &>(texture);
        Plugin *p = m.newPlugin(PluginType::TexChecker);
        if (!p) return nullptr;
        // Both colours are required, so in plug-in form a checker with an empty slot gives no
        // texture. In colour form an empty slot is accepted and sent without a plug-in.
        Param *white = sub("white_color", t.whiteColorTex, true);
        Param *black = sub("black_color", t.blackColorTex, true);
        // The generator is exported only when both colours have their holders, so a failed texture
        // does not leave an unused generator plug-in behind.
        Param *uvw = white && black ? uvwgen(t.uvwGen) : nullptr;
        return uvw ? set(p, {white, black, uvw}) : nullptr;
      }
      case TextureKind::AColor: {
        const auto &t = static_cast<const AColorTexture &>(texture);
        Plugin *p = m.newPlugin(PluginType::TexAColor);
        // The gamma conversion touches the colour only; alpha goes out as it is.
        const LmUtils::AColor c(color(t.color.color), t.color.alpha);
        return p ? set(p, {m.makeParam<DefAColorParam>("texture", c)}) : nullptr;
      }
      case TextureKind::Grid: {
        const auto &t = static_cast<const GridTexture &>(texture);
        Plugin *p = m.newPlugin(PluginType::TexGrid);
        if (!p) return nullptr;
        Param *uvw = uvwgen(t.uvwGen);
        // Each holder is made only if the one before it exists, so a fill that is not null proves
        // all three.
        Param *line = uvw ? sub("line_color", t.lineColorTex, false) : nullptr;
        Param *fill = line ? sub("fill_color", t.fillColorTex, false) : nullptr;
        if (!fill) return nullptr;
        return set(p, {uvw, line, fill, m.makeParam<DefFloatParam>("u_width", t.uWidth),
                       m.makeParam<DefFloatParam>("v_width", t.vWidth)});
      }
      case TextureKind::Cloth: {
        const auto &t = static_cast<const ClothTexture &>(texture);
        Plugin *p = m.newPlugin(PluginType::TexCloth);
        if (!p) return nullptr;
        // Colour form: the colours converted and opaque.
        auto cloth = [this](const LmUtils::AColor &c) {
          // The plug-in form keeps each colour's own alpha; the colour form replaces it with 1.
          return colour ? LmUtils::AColor(color(c.color), 1.0f) : c;
        };
        return withUVW(p, t.uvwGen,
                       {m.makeParam<DefAColorParam>("gap_color", cloth(t.gapColor)),
                        m.makeParam<DefAColorParam>("u_color", cloth(t.uColor)),
                        m.makeParam<DefAColorParam>("v_color", cloth(t.vColor)),
                        m.makeParam<DefFloatParam>("u_width", t.uWidth),
                        m.makeParam<DefFloatParam>("v_width", t.vWidth)})
                   ? p
                   : nullptr;
      }
      case TextureKind::Bulge: {
        const auto &t = static_cast<const BulgeTexture &>(texture);
        Plugin *p = m.newPlugin(PluginType::TexBulge);
        return p && withUVW(p, t.uvwGen,
                            {m.makeParam<DefFloatParam>("u_width", t.uWidth),
                             m.makeParam<DefFloatParam>("v_width", t.vWidth)})
                   ? p
                   : nullptr;
      }
      case TextureKind::Invert: {
        const auto &t = static_cast<const InvertTexture &>(texture);
        Plugin *p = m.newPlugin(PluginType::TexInvert);
        if (!p) return nullptr;
        // No generator is sent, as this type has none of its own. Without an inner texture there
        // is nothing to invert, so in plug-in form that fails the export.
        Param *inner = sub("texture", t.texture, true);
        if (!inner) return nullptr;
        return set(p, {inner, m.makeParam<DefIntParam>("invert_alpha", t.invertAlpha ? 1 : 0)});
      }
      case TextureKind::Blend: {
        const auto &t = static_cast<const BlendTexture &>(texture);
        Plugin *p = m.newPlugin(PluginType::TexBlend);
        if (!p) return nullptr;
        // Neither side is required, so in plug-in form an empty or failed side still gets a
        // holder. A null here comes from the colour form, when a sub-texture other than a bitmap
        // cannot be made.
        Param *a = sub("color_a", t.textureA, false);
        Param *b = sub("color_b", t.textureB, false);
        if (!a || !b) return nullptr;
        return set(p, {a, b, m.makeParam<DefFloatParam>("blend_amount", t.blendAmount)});
      }
      case TextureKind::Ramp: {
        const auto &t = static_cast<const RampTexture &>(texture);
        Plugin *p = m.newPlugin(PluginType::TexRamp);
        if (!p) return nullptr;
        // The colours are required and come before the generator, which is not exported if they
        // fail.
        Param *colors = sub("colors", t.colorsTex, true);
        Param *uvw = colors ? uvwgen(t.uvwGen) : nullptr;
        if (!uvw) return nullptr;
        return set(p, {colors, uvw,
                       m.makeParam<DefFloatParam>("positions", t.position),
                       m.makeParam<DefFloatParam>("u_wave", t.uWave), m.makeParam<DefFloatParam>("v_wave", t.vWave),
                       m.makeParam<DefIntParam>("type", t.type),
                       m.makeParam<DefIntParam>("interpolation", t.interpolation)});
      }
      case TextureKind::Sky: return sky(static_cast<const SkyTexture &>(texture));
      // An unknown kind ends like a failed one: exportTexture and exportTextureParam both answer
      // null for it.
      default: return nullptr;
    }
  }

 private:
  // In plug-in form the colour passes through untouched.
  LmUtils::Color color(const LmUtils::Color &c) const { return colour ? m.sceneColor(c) : c; }

  // Sets every holder in order; the plug-in, or null at a refusal.
  Plugin *set(Plugin *plugin, std::initializer_list<Param *> params) {
    // The holders that come from sub and uvwgen can be null, so callers test them before building
    // this list.
    return LumoPlugman::setParamsChecked(plugin, params) ? plugin : nullptr;
  }

  // The "uvwgen" holder; null (failing the export in both forms) when the
  // generator gives no plug-in.
  Param *uvwgen(const std::shared_ptr<BaseUVW> &generator) {
    // A texture with no generator at all fails here too, because exportUVWGen answers null for an
    // empty pointer.
    Plugin *uvw = m.exportUVWGen(generator);
    return uvw ? m.makeParam<DefPluginParam>("uvwgen", uvw) : nullptr;
  }

  // "uvwgen", then the rest.
  bool withUVW(Plugin *plugin, const std::shared_ptr<BaseUVW> &generator, std::initializer_list<Param *> rest) {
    // The caller has already built the holders in rest by the time this runs. The generator goes
    // in first, and if it fails none of the others is set.
    Param *uvw = uvwgen(generator);
    return uvw && LumoPlugman::setParam(plugin, uvw) && LumoPlugman::setParamsChecked(plugin, rest);
  }

  // The holder of a sub-texture slot; null fails the export. In plug-in
  // form an empty or failed sub-texture is sent without plug-in unless it
  // is required; in colour form exportTextureParam answers the holder.
  Param *sub(const char *name, const std::shared_ptr<BaseTexture> &texture, bool required) {
    // The required flag plays no part in colour form: exportTextureParam alone decides between a
    // holder without a plug-in and null.
    if (colour) return m.exportTextureParam(texture, name);
    Plugin *plugin = texture ? m.exportTexture(texture) : nullptr;
    if (!plugin && required) return nullptr;
    return m.makeParam<DefPluginParam>(name, plugin);
  }

  Plugin *fresnel(const FresnelTexture &t) {
    Plugin *p = m.newPlugin(PluginType::TexFresnel);
    if (!p) return nullptr;
    // The two colour slots are optional, since the plain colours and their multipliers are sent
    // beside them.
    Param *white = sub("white_color_tex", t.whiteColorTex, false);
    Param *black = sub("black_color_tex", t.blackColorTex, false);
    if (!white || !black) return nullptr;
    // The IOR textures go out as their intensity in both forms.
    auto intensity = [this](const std::shared_ptr<BaseTexture> &texture, const char *name) -> Param * {
      Plugin *plugin = texture ? m.exportTexture(texture) : nullptr;
      return plugin ? m.exportColorIntensity(plugin, name) : nullptr;
    };
    // A null holder here is no failure. The texture parameter is then left out and the plain IOR
    // value is still sent.
    Param *fresnelIor = intensity(t.fresnelIorTex, "fresnel_ior_tex");
    Param *refractIor = intensity(t.refractIorTex, "refract_ior_tex");
    if (!set(p, {m.makeParam<DefAColorParam>("white_color", LmUtils::AColor(t.whiteColor, 1.0f)), white,
                 m.makeParam<DefFloatParam>("white_color_tex_mult", t.whiteColorTexMult),
                 m.makeParam<DefAColorParam>("black_color", LmUtils::AColor(t.blackColor, 1.0f)), black,
                 m.makeParam<DefFloatParam>("black_color_tex_mult", t.blackColorTexMult),
                 m.makeParam<DefFloatParam>("fresnel_ior", t.fresnelIor)}))
      return nullptr;
    // A missing IOR texture has no holder to put in a list, so each one is set on its own between
    // the fixed parameters. That is why the parameters go out in several pieces.
    if (fresnelIor && !LumoPlugman::setParam(p, fresnelIor)) return nullptr;
    if (!set(p, {m.makeParam<DefFloatParam>("fresnel_ior_tex_mult", t.fresnelIorTexMult),
                 m.makeParam<DefFloatParam>("refract_ior", t.refractIor)}))
      return nullptr;
    if (refractIor && !LumoPlugman::setParam(p, refractIor)) return nullptr;
    return set(p, {m.makeParam<DefFloatParam>("refract_ior_tex_mult", t.refractIorTexMult)});
  }

  Plugin *noise(const NoiseTexture &t) {
    Plugin *p = m.newPlugin(PluginType::TexNoise);
    if (!p) return nullptr;
    Param *uvw = uvwgen(t.uvwGen);
    // Same chain as in the grid: tex2 can be set only if the generator and the first colour are
    // there, so one test covers all three.
    Param *tex1 = uvw ? sub("color1_tex", t.color1Tex, false) : nullptr;
    Param *tex2 = tex1 ? sub("color2_tex", t.color2Tex, false) : nullptr;
    if (!tex2) return nullptr;
    // The plain colours are sent along with the texture holders, converted in colour form only.
    return set(p, {uvw, tex1, tex2,
                   m.makeParam<DefColorParam>("color1", color(t.color1)),
                   m.makeParam<DefColorParam>("color2", color(t.color2)),
                   m.makeParam<DefFloatParam>("color1_tex_mult", t.color1TexMult),
                   m.makeParam<DefFloatParam>("color2_tex_mult", t.color2TexMult),
                   m.makeParam<DefFloatParam>("persistence", t.persistence),
                   m.makeParam<DefFloatParam>("amplitude_ratio", t.amplitudeRatio),
                   m.makeParam<DefFloatParam>("amplitude1", t.amplitude1),
                   m.makeParam<DefFloatParam>("frequency_ratio", t.frequencyRatio),
                   m.makeParam<DefFloatParam>("frequency1", t.frequency1),
                   m.makeParam<DefFloatParam>("size", t.size), m.makeParam<DefFloatParam>("mix_ratio", t.mixRatio),
                   m.makeParam<DefFloatParam>("bias", t.bias), m.makeParam<DefIntParam>("octaves", t.octaves),
                   m.makeParam<DefIntParam>("noiseType", t.noiseType),
                   m.makeParam<DefIntParam>("inflection", t.inflection)});
  }

  // One "TexSky" and one sun per sky id.
  Plugin *sky(const SkyTexture &t) {
    // The id alone decides. A second sky with a known id gets the first one's plug-in in either
    // form, even if its own values differ, so skies with different settings need different ids.
    auto known = m.skyTable.find(t.id);
    if (known != m.skyTable.end()) return known->second;
    std::shared_ptr<SunLight> sun = t.sun;
    if (t.overrideSun) {
      // A sun of the sky's own: the linked sun's settings (or the
      // defaults) under the sky's twelve values.
      sun = t.sun ? std::make_shared<SunLight>(*t.sun) : std::make_shared<SunLight>();
      // From here on the changes go to the copy made above. The linked sun belongs to the scene
      // and may be exported for itself, so it must keep its own values.
      sun->shadowBias = t.shadowBias;
      sun->turbidity = t.turbidity;
      sun->water_vapour = t.waterVapour;
      sun->intensity_multiplier = t.intensityMultiplier;
      sun->size_multiplier = t.sizeMultiplier;
      sun->photon_radius = t.photonRadius;
      sun->photon_emit_distance = t.photonEmitDistance;
      sun->ozone = t.ozone;
      sun->photonSubdivs = t.photonSubdivs;
      sun->causticSubdivs = t.causticSubdivs;
      sun->shadow_subdivs = t.shadowSubdivs;
      sun->shadows = t.shadows;
    }
    // A sky without an override and without a linked sun ends here with null. With an override
    // there is a sun in any case, made from the defaults if none is linked.
    Plugin *sunPlugin = sun ? m.exportLight(sun) : nullptr;
    if (!sunPlugin) return nullptr;
    Plugin *p = m.newPlugin(PluginType::TexSky);
    if (!p || !LumoPlugman::setParam(p, m.makeParam<DefPluginParam>("sun", sunPlugin))) return nullptr;
    // Recorded only when the sky has its sun, so a failed export is tried afresh the next time.
    m.skyTable.emplace(t.id, p);
    return p;
  }

  LumoPlugman &m;
  const bool colour;
};

}  // namespace

Plugin *LumoPlugman::exportTexture(const std::shared_ptr<BaseTexture> &texture) {
  // No earlier plug-in of the same texture is looked up here, so a second call builds the texture
  // again; skies and bitmap buffers are the ones that find their former plug-in through tables.
  if (!texture) return nullptr;
  Plugin *plugin = TextureExport(*this, false).build(*texture);
  // Only a texture that gave a plug-in is entered.
  if (plugin) textureKeepAlive.emplace(texture, uint8_t(0));
  return plugin;
}

LmUtils::LumoPluginParameter *LumoPlugman::exportTextureParam(const std::shared_ptr<BaseTexture> &texture,
                                                              const char *paramName) {
  // The other parameter names here are literals that last as long as the program. This one is the
  // caller's text, which may not, so it goes through keepName before a holder takes it. A null
  // name becomes an empty one.
  const char *name = keepName(paramName ? paramName : "");
  // An empty slot is a valid answer, not a failure: the caller gets a holder without a plug-in and
  // can set it like any other.
  if (!texture) return makeParam<DefPluginParam>(name, nullptr);
  const int kind = texture->getKind();
  Plugin *plugin = TextureExport(*this, true).build(*texture);
  LmUtils::LumoPluginParameter *holder = nullptr;
  if (kind == TextureKind::Bitmap) {
    // A bitmap that cannot be made is sent without plug-in.
    holder = makeParam<DefPluginParam>(name, plugin);
  } else if (!plugin) {
    // Null tells the caller to fail its own export, so one broken sub-texture of this sort takes
    // the texture above it down as well.
    return nullptr;
  } else if (kind == TextureKind::UVW) {
    // The UVW colour raised to the texture gamma.
    const float gamma = options && options->correctLdr ? options->inputGamma : 1.0f;
    // The wrapper is there even when correction is off; the exponent is then 1. With correction on
    // and an input gamma of 2.2 the exponent is 2.2. The multiplier stays 1 in both cases.
    holder = exportColorPower(name, plugin, gamma, 1.0f);
    if (!holder) return nullptr;
  } else {
    holder = makeParam<DefPluginParam>(name, plugin);
  }
  // The plug-in can still be null here for a bitmap that could not be made, and such a texture is
  // not entered.
  if (plugin) textureKeepAlive.emplace(texture, uint8_t(0));
  return holder;
}

// ---------------------------------------------------------------------------
// UVW generators

Plugin *LumoPlugman::exportUVWGen(const std::shared_ptr<BaseUVW> &generator) {
  // Each successful call makes a new generator plug-in, even for a generator exported before. Null
  // comes back for an empty pointer, an unknown kind or a refused parameter, and the textures here
  // that need a generator then fail too.
  if (!generator) return nullptr;
  switch (generator->getKind()) {
    case UVWKind::PlanarWorld:
    case UVWKind::Object: {
      // The two kinds differ only in their class and plug-in type; both send one transform under
      // the same parameter name.
      const bool world = generator->getKind() == UVWKind::PlanarWorld;
      const LmUtils::Transform &transform = world ? static_cast<const GenPlanarWorldUVW &>(*generator).transform
                                                  : static_cast<const GenObjectUVW &>(*generator).transform;
      Plugin *p = newPlugin(world ? PluginType::UVWGenPlanarWorld : PluginType::UVWGenObject);
      return p && setParam(p, makeParam<DefTransformParam>("uvw_transform", transform)) ? p : nullptr;
    }
    case UVWKind::Environment: {
      const auto &g = static_cast<const GenEnvironmentUVW &>(*generator);
      // A mapping index without a name makes nothing.
      if (g.mappingType < 0 || g.mappingType >= kMappingCount) return nullptr;
      // Made only after the index check, so a bad mapping index leaves no unused plug-in behind.
      Plugin *p = newPlugin(PluginType::UVWGenEnvironment);
      if (!p) return nullptr;
      // The rotation with the mirror flags gives the matrix; the scales with
      // the offsets the transform.
      TransformComponents rotation, placement;
      // The four component groups are split over two objects. Each one keeps its defaults for the
      // groups it does not receive, so the matrix carries no scale or offset, the transform
      // carries no rotation or mirroring, and nothing is applied twice.
      for (int i = 0; i < 3; ++i) {
        rotation.rotation[i] = g.components.rotation[i];
        rotation.mirror[i] = g.components.mirror[i];
        placement.scale[i] = g.components.scale[i];
        placement.offset[i] = g.components.offset[i];
      }
      // Index 2 gives "spherical". The string is held in a variable so that the pointer handed to
      // the holder below stays valid while the parameters are set.
      const std::string mapping = wideToUtf8(kMappingNames[g.mappingType]);
      return setParamsChecked(p, {makeParam<DefMatrixParam>("uvw_matrix", rotation.getMatrix()),
                                  makeParam<DefTransformParam>("uvw_transform", placement.getTransform()),
                                  makeParam<DefStringParam>("mapping_type", mapping.c_str())})
                 ? p
                 : nullptr;
    }
    case UVWKind::Channel: {
      const auto &g = static_cast<const GenChannelUVW &>(*generator);
      Plugin *p = newPlugin(PluginType::UVWGenChannel);
      // Sends both transforms and the wrap modes, whereas the generator made in
      // exportBitmapTexture sets only the texture transform and the channel.
      return p && setParamsChecked(p, {makeParam<DefTransformParam>("uvw_transform", g.uvwTransform),
                                       makeParam<DefTransformParam>("tex_transform", g.texTransform),
                                       makeParam<DefIntParam>("wrap_u", g.wrapU),
                                       makeParam<DefIntParam>("wrap_v", g.wrapV),
                                       makeParam<DefIntParam>("uvw_channel", g.mapChannel)})
                 ? p
                 : nullptr;
    }
    default: return nullptr;
  }
}

// ---------------------------------------------------------------------------
// Bitmaps

Plugin *LumoPlugman::exportBitmapBuffer(const std::shared_ptr<BitmapBuffer> &buffer) {
  // The kind is tested too, so another class of buffer makes no plug-in, and a bitmap texture
  // built on it fails.
  if (!buffer || buffer->getKind() != BitmapBuffer::kKind) return nullptr;
  // Keyed by the buffer as the scene names it, so buffers over one name
  // share one plug-in.
  if (Plugin *known = findBitmapBufferPlugin(*buffer)) return known;
  Plugin *p = newPlugin(PluginType::BitmapBuffer);
  if (!p) return nullptr;

  // The copy that is sent takes the file the finder resolves; the scene's
  // buffer keeps its own (portable) name.
  std::wstring file = buffer->filePath;
  // The steps from here narrow the file down: the finder's result, else the scene's own name, else
  // nothing when packed assets are in use. The file manager then has the last word on the path.
  const std::wstring found = getFileFinder().findFile(file);
  if (!found.empty()) {
    file = found;
  } else if (getFileFinder().hasPackedAssets()) {
    // A render node: the host had no such file, so none is loaded here.
    debugPrintf("%s is not in the host's asset pack; no file is loaded for it\n", wideToUtf8(file).c_str());
    // Only the name is dropped. The buffer plug-in is still made, because a null from here would
    // fail the whole texture in exportBitmapTextureSimple.
    file.clear();
  }
  std::string path = fileManager.getPath(file, true);
  // When the file manager has no path to give, the name reached so far is sent instead.
  if (path.empty()) path = wideToUtf8(file);

  // "Filter Maps" off samples every map unfiltered (0); on, each buffer its
  // own way.
  const int filterType = !options || options->params.options.mtl_filterMaps ? buffer->filterType : 0;
  float gamma = buffer->gamma;
  // Only a buffer whose gamma is within 0.001 of 1 is corrected; one with a gamma of its own keeps
  // it, and so does an "hdr" file. With an input gamma of 2.2, a "wood.jpg" at 1.0 is sent with
  // about 0.4545, while one at 0.8 stays at 0.8.
  if (options && options->correctLdr && std::fabs(gamma - 1.0f) <= 0.001f && !hasExtension(file, "hdr"))
    gamma = 1.0f / options->inputGamma;
  if (!setParamsChecked(p, {makeParam<DefStringParam>("file", path.c_str()),
                            makeParam<DefIntParam>("filter_type", filterType),
                            makeParam<DefFloatParam>("filter_blur", buffer->blur),
                            makeParam<DefFloatParam>("gamma", gamma)}))
    return nullptr;
  // The key is the scene's buffer with its unresolved name, the same one the lookup at the top
  // uses; the resolved path would never match there. A buffer whose parameters were refused is not
  // entered.
  bitmapBufferTable.emplace(*buffer, p);
  return p;
}

Plugin *LumoPlugman::exportBitmapTextureSimple(const BitmapTexture &texture) {
  // The generator and the bitmap come first, so the texture plug-in is made only when both parts
  // exist. Either one missing gives null.
  Plugin *uvw = exportUVWGen(texture.uvwGen);
  if (!uvw) return nullptr;
  Plugin *bitmap = exportBitmapBuffer(texture.bitmap);
  if (!bitmap) return nullptr;
  Plugin *p = newPlugin(PluginType::TexBitmap);
  return p && setParamsChecked(p, {makeParam<DefPluginParam>("uvwgen", uvw),
                                   makeParam<DefPluginParam>("bitmap", bitmap),
                                   makeParam<DefIntParam>("tile", texture.tile ? 1 : 0)})
             ? p
             : nullptr;
}

Plugin *LumoPlugman::exportBitmapTexture(const std::wstring &file, int mapChannel,
                                         const LmUtils::Transform &transform, bool tile) {
  Plugin *p = newPlugin(PluginType::TexBitmap);
  if (!p) return nullptr;
  // Only the path is set, so filter, blur and gamma start from the buffer's defaults;
  // exportBitmapBuffer may still adjust the filter and gamma to the options.
  BitmapBuffer settings;
  settings.filePath = file;
  Plugin *bitmap = findBitmapBufferPlugin(settings);
  // exportBitmapBuffer makes the same lookup itself; asking first saves a shared copy of the
  // settings when the file is already known.
  if (!bitmap) bitmap = exportBitmapBuffer(std::make_shared<BitmapBuffer>(settings));
  Plugin *uvw = newPlugin(PluginType::UVWGenChannel);
  // The remaining generator parameters are not set and stay as the new plug-in has them.
  if (!uvw || !setParamsChecked(uvw, {makeParam<DefTransformParam>("tex_transform", transform),
                                      makeParam<DefIntParam>("uvw_channel", mapChannel)}))
    return nullptr;
  return setParamsChecked(p, {makeParam<DefPluginParam>("bitmap", bitmap), makeParam<DefPluginParam>("uvwgen", uvw),
                              makeParam<DefIntParam>("tile", tile ? 1 : 0)})
             ? p
             : nullptr;
}

// ---------------------------------------------------------------------------
// Colour wrappers and the fixed Fresnel texture

LmUtils::LumoPluginParameter *LumoPlugman::exportColorIntensity(Plugin *texture, const char *paramName) {
  // The texture becomes the first colour of a new operator plug-in, and the holder points at one
  // numbered output of that operator, not at the operator as a whole. If the plug-in has no
  // description listing "intensity", output 13 is used.
  if (!texture) return nullptr;
  Plugin *op = newPlugin(PluginType::TexAColorOp);
  if (!op || !setParam(op, makeParam<DefPluginParam>("color_a", texture))) return nullptr;
  return makeParam<DefPluginParam>(keepName(paramName ? paramName : ""), op,
                                   outputNumber(op, "intensity", kIntensityOutput));
}

LmUtils::LumoPluginParameter *LumoPlugman::exportColorPower(const char *paramName, Plugin *texture, float exponent,
                                                            float multiplier) {
  // exportTextureParam comes here only with a texture plug-in in hand, as it has already returned
  // when the build failed.
  Plugin *op = newPlugin(PluginType::TexAColorOp);
  // The exponent travels in "mult_b" and the multiplier in "mult_a", in the opposite order to this
  // method's arguments, so take care not to swap them.
  if (!op || !setParamsChecked(op, {makeParam<DefFloatParam>("mult_a", multiplier),
                                    makeParam<DefFloatParam>("mult_b", exponent),
                                    makeParam<DefPluginParam>("color_a", texture)}))
    return nullptr;
  // The number is looked up by name on the new plug-in, with 14 to fall back on. Reading another
  // output of the same operator would give a different result, so the name and the fallback have
  // to be changed together.
  return makeParam<DefPluginParam>(keepName(paramName ? paramName : ""), op,
                                   outputNumber(op, "power", kPowerOutput));
}

bool LumoPlugman::exportFresnelDefault(Plugin *&out, float ior, const LmUtils::AColor &black) {
  // Cleared first and filled only at the very end, so a return of false leaves the caller with
  // null and not with a half-set plug-in.
  out = nullptr;
  Plugin *p = newPlugin(PluginType::TexFresnel);
  // Only the IOR and the black colour are given; the other Fresnel parameters stay as the new
  // plug-in has them, and no sub-textures are involved.
  if (!p || !setParamsChecked(p, {makeParam<DefFloatParam>("fresnel_ior", ior),
                                  makeParam<DefAColorParam>("black_color", black)}))
    return false;
  out = p;
  return true;
}

}  // namespace TavLumoCore
