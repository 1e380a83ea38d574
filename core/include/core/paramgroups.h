// The renderer parameter groups: which settings record and parameter of the
// renderer carries each word of the parameter block, the word's type, default
// and storage, and the translation of the options' parameter block and frame
// data into plain groups of named values, one group per settings record, that
// the render bridge hands to the renderer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "lumo/sequenceparams.h"

namespace TavLumoCore {

class AllOptions;
class OrvaneFrameData;
class OrvaneParams;

enum class ParamWordType { Int, Float, Text };

// storedSince of a word that the stored form never holds.
constexpr int kParamWordNotStored = -1;

struct ParamWordInfo {
  int word;
  ParamWordType type;
  // The settings record and parameter that carry the word; both null for a
  // core word that no settings parameter carries.
  const char *record;
  const char *parameter;
  // The second copy of the previous word's parameter (the motion blur's
  // subdivisions): it carries the same parameter and is not sent again.
  bool secondCopy;
  // The value reset() gives (texts: null); hasDefault is false for the core
  // words whose value a reset keeps.
  double defaultValue;
  bool hasDefault;
  // First stored major (1: every stored form), or kParamWordNotStored.
  int storedSince;
};

// One row per word, in word order.
extern const ParamWordInfo kParamWords[LmUtils::kLumoParamsWords];

// Calls v(const ParamWordInfo &, field) for every word of the block in word
// order; the field is an int32_t, a float or an LmUtils::ParamText (const
// when the block is).
template <class Params, class Visitor>
void forEachParamWord(Params &p, Visitor &&v) {
  v(kParamWords[0], p.filterOn);
  v(kParamWords[1], p.imageSampler.type);
  v(kParamWords[2], p.imageSampler.fixed_subdivs);
  v(kParamWords[3], p.imageSampler.dmc_minSubdivs);
  v(kParamWords[4], p.imageSampler.dmc_maxSubdivs);
  v(kParamWords[5], p.imageSampler.dmc_threshold);
  v(kParamWords[6], p.imageSampler.subdivision_minRate);
  v(kParamWords[7], p.imageSampler.subdivision_maxRate);
  v(kParamWords[8], p.imageSampler.subdivision_threshold);
  v(kParamWords[9], p.imageSampler.subdivision_jitter);
  v(kParamWords[10], p.imageSampler.showSamples);
  v(kParamWords[11], p.imageSampler.subdivision_edges);
  v(kParamWords[12], p.imageSampler.word12);
  v(kParamWords[13], p.imageSampler.subdivision_normals);
  v(kParamWords[14], p.imageSampler.subdivision_normals_threshold);
  v(kParamWords[15], p.word15);
  v(kParamWords[16], p.word16);
  v(kParamWords[17], p.cameraType);
  v(kParamWords[18], p.dof.on);
  v(kParamWords[19], p.dof.subdivs);
  v(kParamWords[20], p.dof.center_bias);
  v(kParamWords[21], p.dof.sides_on);
  v(kParamWords[22], p.dof.sides_num);
  v(kParamWords[23], p.dof.anisotropy);
  v(kParamWords[24], p.motionBlur.on);
  v(kParamWords[25], p.motionBlur.geom_samples);
  v(kParamWords[26], p.motionBlur.word26);
  v(kParamWords[27], p.motionBlur.subdivs);
  v(kParamWords[28], p.motionBlur.subdivs2);
  v(kParamWords[29], p.motionBlur.word29);
  v(kParamWords[30], p.motionBlur.word30);
  v(kParamWords[31], p.motionBlur.word31);
  v(kParamWords[32], p.motionBlur.word32);
  v(kParamWords[33], p.motionBlur.word33);
  v(kParamWords[34], p.motionBlur.word34);
  v(kParamWords[35], p.motionBlur.duration);
  v(kParamWords[36], p.motionBlur.interval_center);
  v(kParamWords[37], p.motionBlur.word37);
  v(kParamWords[38], p.motionBlur.bias);
  v(kParamWords[39], p.gi.on);
  v(kParamWords[40], p.gi.refract_caustics);
  v(kParamWords[41], p.gi.reflect_caustics);
  v(kParamWords[42], p.gi.saturation);
  v(kParamWords[43], p.gi.contrast);
  v(kParamWords[44], p.gi.contrast_base);
  v(kParamWords[45], p.gi.primary_engine);
  v(kParamWords[46], p.gi.primary_multiplier);
  v(kParamWords[47], p.gi.secondary_engine);
  v(kParamWords[48], p.gi.secondary_multiplier);
  v(kParamWords[49], p.dmcgi.subdivs);
  v(kParamWords[50], p.dmcgi.depth);
  v(kParamWords[51], p.saveMapsPerFrame);
  v(kParamWords[52], p.irradianceMap.min_rate);
  v(kParamWords[53], p.irradianceMap.max_rate);
  v(kParamWords[54], p.irradianceMap.subdivs);
  v(kParamWords[55], p.irradianceMap.interp_samples);
  v(kParamWords[56], p.irradianceMap.calc_interp_samples);
  v(kParamWords[57], p.irradianceMap.color_threshold);
  v(kParamWords[58], p.irradianceMap.normal_threshold);
  v(kParamWords[59], p.irradianceMap.distance_threshold);
  v(kParamWords[60], p.irradianceMap.show_samples);
  v(kParamWords[61], p.irradianceMap.interpolation_mode);
  v(kParamWords[62], p.irradianceMap.mode);
  v(kParamWords[63], p.irradianceMap.dont_delete);
  v(kParamWords[64], p.irradianceMap.randomize_samples);
  v(kParamWords[65], p.irradianceMap.show_calc_phase);
  v(kParamWords[66], p.irradianceMap.show_direct_light);
  v(kParamWords[67], p.irradianceMap.multipass);
  v(kParamWords[68], p.irradianceMap.auto_save);
  v(kParamWords[69], p.irradianceMap.auto_save_file);
  v(kParamWords[70], p.irradianceMap.lookup_mode);
  v(kParamWords[71], p.irradianceMap.check_sample_visibility);
  v(kParamWords[72], p.irradianceMap.word72);
  v(kParamWords[73], p.irradianceMap.file);
  v(kParamWords[74], p.irradianceMap.detail_enhancement);
  v(kParamWords[75], p.irradianceMap.detail_radius);
  v(kParamWords[76], p.irradianceMap.detail_subdivs_mult);
  v(kParamWords[77], p.irradianceMap.detail_scale);
  v(kParamWords[78], p.irradianceMap.word78);
  v(kParamWords[79], p.irradianceMap.interp_frames);
  v(kParamWords[80], p.photonMap.bounces);
  v(kParamWords[81], p.photonMap.search_distance);
  v(kParamWords[82], p.photonMap.max_photons);
  v(kParamWords[83], p.photonMap.prefilter);
  v(kParamWords[84], p.photonMap.prefilter_samples);
  v(kParamWords[85], p.photonMap.mode);
  v(kParamWords[86], p.photonMap.multiplier);
  v(kParamWords[87], p.photonMap.auto_search_distance);
  v(kParamWords[88], p.photonMap.convex_hull_estimate);
  v(kParamWords[89], p.photonMap.dont_delete);
  v(kParamWords[90], p.photonMap.auto_save);
  v(kParamWords[91], p.photonMap.auto_save_file);
  v(kParamWords[92], p.photonMap.retrace_corners);
  v(kParamWords[93], p.photonMap.retrace_bounces);
  v(kParamWords[94], p.photonMap.store_direct_light);
  v(kParamWords[95], p.photonMap.max_density);
  v(kParamWords[96], p.photonMap.file);
  v(kParamWords[97], p.word97);
  v(kParamWords[98], p.lightCache.subdivs);
  v(kParamWords[99], p.lightCache.sample_size);
  v(kParamWords[100], p.lightCache.filter_type);
  v(kParamWords[101], p.lightCache.filter_size);
  v(kParamWords[102], p.lightCache.depth);
  v(kParamWords[103], p.lightCache.show_calc_phase);
  v(kParamWords[104], p.lightCache.store_direct_light);
  v(kParamWords[105], p.lightCache.world_scale);
  v(kParamWords[106], p.lightCache.mode);
  v(kParamWords[107], p.lightCache.file);
  v(kParamWords[108], p.lightCache.dont_delete);
  v(kParamWords[109], p.lightCache.auto_save);
  v(kParamWords[110], p.lightCache.auto_save_file);
  v(kParamWords[111], p.lightCache.filter_samples);
  v(kParamWords[112], p.lightCache.prefilter);
  v(kParamWords[113], p.lightCache.prefilter_samples);
  v(kParamWords[114], p.lightCache.use_for_glossy_rays);
  v(kParamWords[115], p.lightCache.num_passes);
  v(kParamWords[116], p.lightCache.adaptive_sampling);
  v(kParamWords[117], p.word117);
  v(kParamWords[118], p.word118);
  v(kParamWords[119], p.caustics.on);
  v(kParamWords[120], p.caustics.search_distance);
  v(kParamWords[121], p.caustics.max_photons);
  v(kParamWords[122], p.caustics.multiplier);
  v(kParamWords[123], p.caustics.max_density);
  v(kParamWords[124], p.caustics.mode);
  v(kParamWords[125], p.caustics.dont_delete);
  v(kParamWords[126], p.caustics.auto_save);
  v(kParamWords[127], p.caustics.auto_save_file);
  v(kParamWords[128], p.caustics.file);
  v(kParamWords[129], p.word129);
  v(kParamWords[130], p.raycaster.maxLevels);
  v(kParamWords[131], p.raycaster.minLeafSize);
  v(kParamWords[132], p.raycaster.faceLevelCoef);
  v(kParamWords[133], p.raycaster.dynMemLimit);
  v(kParamWords[134], p.raycaster.optLevel);
  v(kParamWords[135], p.regions.xc);
  v(kParamWords[136], p.regions.yc);
  v(kParamWords[137], p.regions.xymeans);
  v(kParamWords[138], p.regions.seqtype);
  v(kParamWords[139], p.regions.reverse);
  v(kParamWords[140], p.word140);
  v(kParamWords[141], p.dmcSampler.time_dependent);
  v(kParamWords[142], p.dmcSampler.word142);
  v(kParamWords[143], p.dmcSampler.adaptive_amount);
  v(kParamWords[144], p.dmcSampler.adaptive_threshold);
  v(kParamWords[145], p.dmcSampler.adaptive_min_samples);
  v(kParamWords[146], p.dmcSampler.subdivs_mult);
  v(kParamWords[147], p.dmcSampler.path_sampler_type);
  v(kParamWords[148], p.colorMapping.type);
  v(kParamWords[149], p.colorMapping.affect_background);
  v(kParamWords[150], p.colorMapping.clamp_output);
  v(kParamWords[151], p.colorMapping.subpixel_mapping);
  v(kParamWords[152], p.colorMapping.gamma);
  v(kParamWords[153], p.colorMapping.adaptation_only);
  v(kParamWords[154], p.colorMapping.clamp_level);
  v(kParamWords[155], p.options.geom_displacement);
  v(kParamWords[156], p.options.geom_doHidden);
  v(kParamWords[157], p.options.light_doLights);
  v(kParamWords[158], p.options.light_doShadows);
  v(kParamWords[159], p.options.light_doDefaultLights);
  v(kParamWords[160], p.options.light_onlyGI);
  v(kParamWords[161], p.options.light_doHiddenLights);
  v(kParamWords[162], p.options.mtl_reflectionRefraction);
  v(kParamWords[163], p.options.mtl_limitDepth);
  v(kParamWords[164], p.options.mtl_maxDepth);
  v(kParamWords[165], p.options.mtl_doMaps);
  v(kParamWords[166], p.options.mtl_filterMaps);
  v(kParamWords[167], p.options.word167);
  v(kParamWords[168], p.options.mtl_transpMaxLevels);
  v(kParamWords[169], p.options.mtl_transpCutoff);
  v(kParamWords[170], p.options.mtl_glossy);
  v(kParamWords[171], p.options.gi_dontRenderImage);
  v(kParamWords[172], p.options.mtl_override_on);
  v(kParamWords[173], p.options.ray_bias);
  v(kParamWords[174], p.options.word174);
  v(kParamWords[175], p.options.lowThreadPriority);
  v(kParamWords[176], p.options.geom_backfaceCull);
  v(kParamWords[177], p.displacement.override_on);
  v(kParamWords[178], p.displacement.edgeLength);
  v(kParamWords[179], p.displacement.viewDependent);
  v(kParamWords[180], p.displacement.maxSubdivs);
  v(kParamWords[181], p.displacement.tightBounds);
  v(kParamWords[182], p.displacement.amount);
  v(kParamWords[183], p.displacement.relative);
  v(kParamWords[184], p.word184);
  v(kParamWords[185], p.word185);
  v(kParamWords[186], p.word186);
  v(kParamWords[187], p.exrCompression);
}

// One value of a settings record.
struct RendererParamValue {
  std::string name;
  ParamWordType type = ParamWordType::Int;
  int32_t intValue = 0;
  float floatValue = 0.0f;
  // Text values: the UTF-8 text; isNull when the block holds no text.
  std::string text;
  bool isNull = false;
  // The word of the parameter block, or -1 for a value of the frame data.
  int word = -1;
};

// The values of one settings record, in word order.
struct RendererParamGroup {
  std::string record;
  std::vector<RendererParamValue> values;

  // The value of that name, or null.
  const RendererParamValue *find(const std::string &name) const;
};

// The groups of the parameter block and the frame data: every word that a
// settings parameter carries (a second copy once only), grouped by record in
// the order the records first appear in the block, then the frame data's
// values: the camera's fov, height, auto_fit, dist and curve
// ("SettingsCamera"), the depth of field's focal_dist, aperture and rotation
// ("SettingsCameraDof"), the colour mapping's dark_mult and bright_mult
// ("SettingsColorMapping") and the output's img_pixelAspect
// ("SettingsOutput", a group of its own after the others).
std::vector<RendererParamGroup> makeRendererParamGroups(const OrvaneParams &params, const OrvaneFrameData &frameData);
// The groups of the options' parameter block and frame data.
std::vector<RendererParamGroup> makeRendererParamGroups(const AllOptions &options);
// The group of that record, or null.
const RendererParamGroup *findRendererParamGroup(const std::vector<RendererParamGroup> &groups,
                                                 const std::string &record);

}  // namespace TavLumoCore
