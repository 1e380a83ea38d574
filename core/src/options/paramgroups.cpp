/*
 * Describes the words of the renderer's parameter block in one table and turns a filled block,
 * plus some values of the frame, into groups of named parameters. makeRendererParamGroups walks
 * the block with a GroupCollector, which files named words under their record, and then adds the
 * camera, colour mapping and pixel aspect values by hand. Readers look up a group by record and
 * then a value in it by name. The rows of kParamWords stand in word order, and their last column
 * also decides what OrvaneParams stores, so a changed number there moves later words in an
 * archive.
 */
#include "core/paramgroups.h"

#include <cstring>

#include "core/alloptions.h"
#include "core/rendererparams.h"

namespace TavLumoCore {

// word, type, record, parameter, second copy, default, has default, stored since
const ParamWordInfo kParamWords[LmUtils::kLumoParamsWords] = {
    {0, ParamWordType::Int, nullptr, nullptr, false, 0, true, 1},
    {1, ParamWordType::Int, "SettingsImageSampler", "type", false, 0, true, 1},
    {2, ParamWordType::Int, "SettingsImageSampler", "fixed_subdivs", false, 1, true, 1},
    {3, ParamWordType::Int, "SettingsImageSampler", "dmc_minSubdivs", false, 1, true, 1},
    {4, ParamWordType::Int, "SettingsImageSampler", "dmc_maxSubdivs", false, 4, true, 1},
    {5, ParamWordType::Float, "SettingsImageSampler", "dmc_threshold", false, 0.01, true, 1},
    {6, ParamWordType::Int, "SettingsImageSampler", "subdivision_minRate", false, -1, true, 1},
    {7, ParamWordType::Int, "SettingsImageSampler", "subdivision_maxRate", false, 2, true, 1},
    {8, ParamWordType::Float, "SettingsImageSampler", "subdivision_threshold", false, 0.1, true, 1},
    {9, ParamWordType::Int, "SettingsImageSampler", "subdivision_jitter", false, 1, true, 1},
    {10, ParamWordType::Int, nullptr, nullptr, false, 0, true, kParamWordNotStored},
    {11, ParamWordType::Int, "SettingsImageSampler", "subdivision_edges", false, 1, true, 1},
    {12, ParamWordType::Int, nullptr, nullptr, false, 0, true, 1},
    {13, ParamWordType::Int, "SettingsImageSampler", "subdivision_normals", false, 0, true, 1},
    {14, ParamWordType::Float, "SettingsImageSampler", "subdivision_normals_threshold", false, 0.1, true, 1},
    {15, ParamWordType::Int, nullptr, nullptr, false, 0, true, 1},
    {16, ParamWordType::Float, nullptr, nullptr, false, 0.0, true, 1},
    {17, ParamWordType::Int, "SettingsCamera", "type", false, 0, true, 1},
    {18, ParamWordType::Int, "SettingsCameraDof", "on", false, 0, true, 1},
    {19, ParamWordType::Int, "SettingsCameraDof", "subdivs", false, 6, true, 1},
    {20, ParamWordType::Float, "SettingsCameraDof", "center_bias", false, 0.0, true, 1},
    {21, ParamWordType::Int, "SettingsCameraDof", "sides_on", false, 0, true, 1},
    {22, ParamWordType::Int, "SettingsCameraDof", "sides_num", false, 5, true, 1},
    {23, ParamWordType::Float, "SettingsCameraDof", "anisotropy", false, 0.0, true, 1},
    {24, ParamWordType::Int, "SettingsMotionBlur", "on", false, 0, true, 1},
    {25, ParamWordType::Int, "SettingsMotionBlur", "geom_samples", false, 2, true, 1},
    {26, ParamWordType::Int, nullptr, nullptr, false, 0, true, 1},
    {27, ParamWordType::Int, "SettingsMotionBlur", "subdivs", false, 6, true, 1},
    {28, ParamWordType::Int, "SettingsMotionBlur", "subdivs", true, 6, true, 1},
    {29, ParamWordType::Float, nullptr, nullptr, false, 0, false, 1},
    {30, ParamWordType::Int, nullptr, nullptr, false, 0, true, 1},
    {31, ParamWordType::Int, nullptr, nullptr, false, 0, false, 1},
    {32, ParamWordType::Int, nullptr, nullptr, false, 0, false, 1},
    {33, ParamWordType::Float, nullptr, nullptr, false, 0, false, 1},
    {34, ParamWordType::Int, nullptr, nullptr, false, 1, true, 1},
    {35, ParamWordType::Float, "SettingsMotionBlur", "duration", false, 1.0, true, 1},
    {36, ParamWordType::Float, "SettingsMotionBlur", "interval_center", false, 0.5, true, 1},
    {37, ParamWordType::Int, nullptr, nullptr, false, 0, true, 1},
    {38, ParamWordType::Float, "SettingsMotionBlur", "bias", false, 0.0, true, 1},
    {39, ParamWordType::Int, "SettingsGI", "on", false, 0, true, 1},
    {40, ParamWordType::Int, "SettingsGI", "refract_caustics", false, 1, true, 1},
    {41, ParamWordType::Int, "SettingsGI", "reflect_caustics", false, 0, true, 1},
    {42, ParamWordType::Float, "SettingsGI", "saturation", false, 1.0, true, 1},
    {43, ParamWordType::Float, "SettingsGI", "contrast", false, 1.0, true, 1},
    {44, ParamWordType::Float, "SettingsGI", "contrast_base", false, 0.5, true, 1},
    {45, ParamWordType::Int, "SettingsGI", "primary_engine", false, 0, true, 1},
    {46, ParamWordType::Float, "SettingsGI", "primary_multiplier", false, 1.0, true, 1},
    {47, ParamWordType::Int, "SettingsGI", "secondary_engine", false, 2, true, 1},
    {48, ParamWordType::Float, "SettingsGI", "secondary_multiplier", false, 1.0, true, 1},
    {49, ParamWordType::Int, "SettingsDMCGI", "subdivs", false, 8, true, 1},
    {50, ParamWordType::Int, "SettingsDMCGI", "depth", false, 3, true, 1},
    {51, ParamWordType::Int, nullptr, nullptr, false, 0, true, 1},
    {52, ParamWordType::Int, "SettingsIrradianceMap", "min_rate", false, -3, true, 1},
    {53, ParamWordType::Int, "SettingsIrradianceMap", "max_rate", false, 0, true, 1},
    {54, ParamWordType::Int, "SettingsIrradianceMap", "subdivs", false, 50, true, 1},
    {55, ParamWordType::Int, "SettingsIrradianceMap", "interp_samples", false, 20, true, 1},
    {56, ParamWordType::Int, "SettingsIrradianceMap", "calc_interp_samples", false, 15, true, 1},
    {57, ParamWordType::Float, "SettingsIrradianceMap", "color_threshold", false, 0.3, true, 1},
    {58, ParamWordType::Float, "SettingsIrradianceMap", "normal_threshold", false, 0.1, true, 1},
    {59, ParamWordType::Float, "SettingsIrradianceMap", "distance_threshold", false, 0.1, true, 1},
    {60, ParamWordType::Int, "SettingsIrradianceMap", "show_samples", false, 0, true, 1},
    {61, ParamWordType::Int, "SettingsIrradianceMap", "interpolation_mode", false, 1, true, 1},
    {62, ParamWordType::Int, "SettingsIrradianceMap", "mode", false, 0, true, 1},
    {63, ParamWordType::Int, "SettingsIrradianceMap", "dont_delete", false, 1, true, 1},
    {64, ParamWordType::Int, "SettingsIrradianceMap", "randomize_samples", false, 1, true, 1},
    {65, ParamWordType::Int, "SettingsIrradianceMap", "show_calc_phase", false, 1, true, 1},
    {66, ParamWordType::Int, "SettingsIrradianceMap", "show_direct_light", false, 0, true, 1},
    {67, ParamWordType::Int, "SettingsIrradianceMap", "multipass", false, 1, true, 1},
    {68, ParamWordType::Int, "SettingsIrradianceMap", "auto_save", false, 0, true, 1},
    {69, ParamWordType::Text, "SettingsIrradianceMap", "auto_save_file", false, 0, true, 1},
    {70, ParamWordType::Int, "SettingsIrradianceMap", "lookup_mode", false, 3, true, 1},
    {71, ParamWordType::Int, "SettingsIrradianceMap", "check_sample_visibility", false, 0, true, 1},
    {72, ParamWordType::Int, nullptr, nullptr, false, 0, true, 1},
    {73, ParamWordType::Text, "SettingsIrradianceMap", "file", false, 0, true, 1},
    {74, ParamWordType::Int, "SettingsIrradianceMap", "detail_enhancement", false, 0, true, 5},
    {75, ParamWordType::Float, "SettingsIrradianceMap", "detail_radius", false, 60.0, true, 5},
    {76, ParamWordType::Float, "SettingsIrradianceMap", "detail_subdivs_mult", false, 0.3, true, 5},
    {77, ParamWordType::Int, "SettingsIrradianceMap", "detail_scale", false, 0, true, 5},
    {78, ParamWordType::Int, nullptr, nullptr, false, 0, true, kParamWordNotStored},
    {79, ParamWordType::Int, "SettingsIrradianceMap", "interp_frames", false, 2, true, kParamWordNotStored},
    {80, ParamWordType::Int, "SettingsPhotonMap", "bounces", false, 10, true, 1},
    {81, ParamWordType::Float, "SettingsPhotonMap", "search_distance", false, 20.0, true, 1},
    {82, ParamWordType::Int, "SettingsPhotonMap", "max_photons", false, 30, true, 1},
    {83, ParamWordType::Int, "SettingsPhotonMap", "prefilter", false, 0, true, 1},
    {84, ParamWordType::Int, "SettingsPhotonMap", "prefilter_samples", false, 10, true, 1},
    {85, ParamWordType::Int, "SettingsPhotonMap", "mode", false, 0, true, 1},
    {86, ParamWordType::Float, "SettingsPhotonMap", "multiplier", false, 1.0, true, 1},
    {87, ParamWordType::Int, "SettingsPhotonMap", "auto_search_distance", false, 1, true, 1},
    {88, ParamWordType::Int, "SettingsPhotonMap", "convex_hull_estimate", false, 0, true, 1},
    {89, ParamWordType::Int, "SettingsPhotonMap", "dont_delete", false, 1, true, 1},
    {90, ParamWordType::Int, "SettingsPhotonMap", "auto_save", false, 0, true, 1},
    {91, ParamWordType::Text, "SettingsPhotonMap", "auto_save_file", false, 0, true, 1},
    {92, ParamWordType::Float, "SettingsPhotonMap", "retrace_corners", false, 0.0, true, 1},
    {93, ParamWordType::Int, "SettingsPhotonMap", "retrace_bounces", false, 10, true, 1},
    {94, ParamWordType::Int, "SettingsPhotonMap", "store_direct_light", false, 1, true, 1},
    {95, ParamWordType::Float, "SettingsPhotonMap", "max_density", false, 0.0, true, 1},
    {96, ParamWordType::Text, "SettingsPhotonMap", "file", false, 0, true, 1},
    {97, ParamWordType::Int, nullptr, nullptr, false, 0, true, kParamWordNotStored},
    {98, ParamWordType::Int, "SettingsLightCache", "subdivs", false, 1000, true, 1},
    {99, ParamWordType::Float, "SettingsLightCache", "sample_size", false, 0.02, true, 1},
    {100, ParamWordType::Int, "SettingsLightCache", "filter_type", false, 1, true, 1},
    {101, ParamWordType::Float, "SettingsLightCache", "filter_size", false, 0.06, true, 1},
    {102, ParamWordType::Int, "SettingsLightCache", "depth", false, 100, true, 1},
    {103, ParamWordType::Int, "SettingsLightCache", "show_calc_phase", false, 1, true, 1},
    {104, ParamWordType::Int, "SettingsLightCache", "store_direct_light", false, 1, true, 1},
    {105, ParamWordType::Int, "SettingsLightCache", "world_scale", false, 0, true, 1},
    {106, ParamWordType::Int, "SettingsLightCache", "mode", false, 0, true, 1},
    {107, ParamWordType::Text, "SettingsLightCache", "file", false, 0, true, 1},
    {108, ParamWordType::Int, "SettingsLightCache", "dont_delete", false, 1, true, 1},
    {109, ParamWordType::Int, "SettingsLightCache", "auto_save", false, 0, true, 1},
    {110, ParamWordType::Text, "SettingsLightCache", "auto_save_file", false, 0, true, 1},
    {111, ParamWordType::Int, "SettingsLightCache", "filter_samples", false, 5, true, 1},
    {112, ParamWordType::Int, "SettingsLightCache", "prefilter", false, 0, true, 1},
    {113, ParamWordType::Int, "SettingsLightCache", "prefilter_samples", false, 10, true, 1},
    {114, ParamWordType::Int, "SettingsLightCache", "use_for_glossy_rays", false, 0, true, 1},
    {115, ParamWordType::Int, "SettingsLightCache", "num_passes", false, 8, true, 1},
    {116, ParamWordType::Int, "SettingsLightCache", "adaptive_sampling", false, 0, true, 1},
    {117, ParamWordType::Int, nullptr, nullptr, false, 0, true, kParamWordNotStored},
    {118, ParamWordType::Int, nullptr, nullptr, false, 16, true, kParamWordNotStored},
    {119, ParamWordType::Int, "SettingsCaustics", "on", false, 0, true, 1},
    {120, ParamWordType::Float, "SettingsCaustics", "search_distance", false, 1e+18, true, 1},
    {121, ParamWordType::Int, "SettingsCaustics", "max_photons", false, 50, true, 1},
    {122, ParamWordType::Float, "SettingsCaustics", "multiplier", false, 1.0, true, 1},
    {123, ParamWordType::Float, "SettingsCaustics", "max_density", false, 0.0, true, 1},
    {124, ParamWordType::Int, "SettingsCaustics", "mode", false, 0, true, 1},
    {125, ParamWordType::Int, "SettingsCaustics", "dont_delete", false, 1, true, 1},
    {126, ParamWordType::Int, "SettingsCaustics", "auto_save", false, 0, true, 1},
    {127, ParamWordType::Text, "SettingsCaustics", "auto_save_file", false, 0, true, 1},
    {128, ParamWordType::Text, "SettingsCaustics", "file", false, 0, true, 1},
    {129, ParamWordType::Int, nullptr, nullptr, false, 0, true, kParamWordNotStored},
    {130, ParamWordType::Int, "SettingsRaycaster", "maxLevels", false, 60, true, 1},
    {131, ParamWordType::Float, "SettingsRaycaster", "minLeafSize", false, 0.0, true, 1},
    {132, ParamWordType::Float, "SettingsRaycaster", "faceLevelCoef", false, 2.0, true, 1},
    {133, ParamWordType::Int, "SettingsRaycaster", "dynMemLimit", false, 400, true, 1},
    {134, ParamWordType::Int, "SettingsRaycaster", "optLevel", false, 0, true, kParamWordNotStored},
    {135, ParamWordType::Int, "SettingsRegionsGenerator", "xc", false, 48, true, 1},
    {136, ParamWordType::Int, "SettingsRegionsGenerator", "yc", false, 48, true, 1},
    {137, ParamWordType::Int, "SettingsRegionsGenerator", "xymeans", false, 0, true, 1},
    {138, ParamWordType::Int, "SettingsRegionsGenerator", "seqtype", false, 4, true, 1},
    {139, ParamWordType::Int, "SettingsRegionsGenerator", "reverse", false, 0, true, 1},
    {140, ParamWordType::Int, nullptr, nullptr, false, 0, true, 1},
    {141, ParamWordType::Int, "SettingsDMCSampler", "time_dependent", false, 1, true, 1},
    {142, ParamWordType::Float, nullptr, nullptr, false, 1.0, true, 1},
    {143, ParamWordType::Float, "SettingsDMCSampler", "adaptive_amount", false, 0.85, true, 1},
    {144, ParamWordType::Float, "SettingsDMCSampler", "adaptive_threshold", false, 0.01, true, 1},
    {145, ParamWordType::Int, "SettingsDMCSampler", "adaptive_min_samples", false, 8, true, 1},
    {146, ParamWordType::Float, "SettingsDMCSampler", "subdivs_mult", false, 1.0, true, 1},
    {147, ParamWordType::Int, "SettingsDMCSampler", "path_sampler_type", false, 2, true, 2},
    {148, ParamWordType::Int, "SettingsColorMapping", "type", false, 0, true, 1},
    {149, ParamWordType::Int, nullptr, nullptr, false, 1, true, 1},
    {150, ParamWordType::Int, "SettingsColorMapping", "clamp_output", false, 0, true, 1},
    {151, ParamWordType::Int, "SettingsColorMapping", "subpixel_mapping", false, 0, true, 3},
    {152, ParamWordType::Float, "SettingsColorMapping", "gamma", false, 1.0, true, 4},
    {153, ParamWordType::Int, "SettingsColorMapping", "adaptation_only", false, 0, true, kParamWordNotStored},
    {154, ParamWordType::Float, "SettingsColorMapping", "clamp_level", false, 1.0, true, kParamWordNotStored},
    {155, ParamWordType::Int, "SettingsOptions", "geom_displacement", false, 1, true, 1},
    {156, ParamWordType::Int, "SettingsOptions", "geom_doHidden", false, 1, true, kParamWordNotStored},
    {157, ParamWordType::Int, "SettingsOptions", "light_doLights", false, 1, true, 1},
    {158, ParamWordType::Int, "SettingsOptions", "light_doShadows", false, 1, true, 1},
    {159, ParamWordType::Int, "SettingsOptions", "light_doDefaultLights", false, 1, true, 1},
    {160, ParamWordType::Int, "SettingsOptions", "light_onlyGI", false, 0, true, 1},
    {161, ParamWordType::Int, "SettingsOptions", "light_doHiddenLights", false, 1, true, 1},
    {162, ParamWordType::Int, "SettingsOptions", "mtl_reflectionRefraction", false, 1, true, 1},
    {163, ParamWordType::Int, "SettingsOptions", "mtl_limitDepth", false, 0, true, 1},
    {164, ParamWordType::Int, "SettingsOptions", "mtl_maxDepth", false, 2, true, 1},
    {165, ParamWordType::Int, "SettingsOptions", "mtl_doMaps", false, 1, true, 1},
    {166, ParamWordType::Int, "SettingsOptions", "mtl_filterMaps", false, 1, true, 1},
    {167, ParamWordType::Int, nullptr, nullptr, false, 0, true, kParamWordNotStored},
    {168, ParamWordType::Int, "SettingsOptions", "mtl_transpMaxLevels", false, 50, true, 1},
    {169, ParamWordType::Float, "SettingsOptions", "mtl_transpCutoff", false, 0.001, true, 1},
    {170, ParamWordType::Int, "SettingsOptions", "mtl_glossy", false, 1, true, 1},
    {171, ParamWordType::Int, "SettingsOptions", "gi_dontRenderImage", false, 0, true, 1},
    {172, ParamWordType::Int, "SettingsOptions", "mtl_override_on", false, 0, true, 1},
    {173, ParamWordType::Float, "SettingsOptions", "ray_bias", false, 0.0, true, 1},
    {174, ParamWordType::Int, nullptr, nullptr, false, 1, true, 1},
    {175, ParamWordType::Int, nullptr, nullptr, false, 0, true, 1},
    {176, ParamWordType::Int, "SettingsOptions", "geom_backfaceCull", false, 0, true, kParamWordNotStored},
    {177, ParamWordType::Int, "SettingsDefaultDisplacement", "override_on", false, 1, true, 1},
    {178, ParamWordType::Float, "SettingsDefaultDisplacement", "edgeLength", false, 4.0, true, 1},
    {179, ParamWordType::Int, "SettingsDefaultDisplacement", "viewDependent", false, 1, true, 1},
    {180, ParamWordType::Int, "SettingsDefaultDisplacement", "maxSubdivs", false, 256, true, 1},
    {181, ParamWordType::Int, "SettingsDefaultDisplacement", "tightBounds", false, 1, true, 1},
    {182, ParamWordType::Float, "SettingsDefaultDisplacement", "amount", false, 1.0, true, 1},
    {183, ParamWordType::Int, "SettingsDefaultDisplacement", "relative", false, 0, true, 1},
    {184, ParamWordType::Int, nullptr, nullptr, false, 0, true, 1},
    {185, ParamWordType::Int, nullptr, nullptr, false, 16, true, 1},
    {186, ParamWordType::Int, nullptr, nullptr, false, 1, true, kParamWordNotStored},
    {187, ParamWordType::Int, "SettingsEXR", "compression", false, 0, true, kParamWordNotStored},
};

// Scans the values in order and returns the first whose name matches, case included;
// makeRendererParamGroups gives no name twice within a group, so the first is also the only one
// there. The pointer leads into values, so it ends with the group and must not be kept across a
// change to that vector. Null means that the group has no such parameter, which differs from a
// text value that was found and has isNull set.
const RendererParamValue *RendererParamGroup::find(const std::string &name) const {
  for (const auto &value : values) {
    if (value.name == name) return &value;
  }
  return nullptr;
}

namespace {

// Finds the group of a record or appends an empty one, so groups stand in the order in which their
// records first turn up. The result refers into the vector: a later call that appends can move the
// groups and leave an earlier reference dangling. Callers therefore finish with one group before
// they ask for the next. For a collector that meets word 17 and then word 18, the first call
// appends SettingsCamera and the second SettingsCameraDof.
RendererParamGroup &groupOf(std::vector<RendererParamGroup> &groups, const char *record) {
  for (auto &group : groups) {
    if (group.record == record) return group;
  }
  groups.push_back(RendererParamGroup{record, {}});
  return groups.back();
}

// Builds one whole-number parameter. Only the member that matches type is set here, so a reader
// must look at type before it takes a value. The word is the index in the parameter block; the
// default of -1 marks a value that comes from the frame data and has no word. Word 50, for
// example, becomes name depth, type Int, value 3 and word 50 when the block holds its default.
RendererParamValue intValue(const char *name, int32_t v, int word = -1) {
  RendererParamValue value;
  value.name = name;
  value.type = ParamWordType::Int;
  value.intValue = v;
  value.word = word;
  return value;
}

// The counterpart for fractions, with the same meaning of word: the call for fov leaves it at -1,
// while word 5 passes 5 along with its threshold. Whole numbers from the frame such as auto_fit go
// through intValue instead, since type tells the reader which member to use.
RendererParamValue floatValue(const char *name, float v, int word = -1) {
  RendererParamValue value;
  value.name = name;
  value.type = ParamWordType::Float;
  value.floatValue = v;
  value.word = word;
  return value;
}

// Visitor for forEachParamWord: the type of the field picks the overload, so each word lands in
// the matching member without a switch on the type in the row. It holds only a reference to the
// caller's vector, so the temporary made in makeRendererParamGroups, and a copy of it, add to the
// same groups; that vector must outlive the walk. The default columns of the row are not
// consulted, so a parameter that still has its default is listed too.
struct GroupCollector {
  std::vector<RendererParamGroup> &groups;

  // Leaves out words that have no record to go under and second copies of a parameter. The subdivs
  // rows of SettingsMotionBlur show the latter: word 27 is taken, word 28 carries the second copy
  // mark and is dropped, so the group gets the name once. storedSince plays no part: word 79,
  // interp_frames, is not stored in an archive but still appears in its group. The test must come
  // before groupOf, since a null record cannot name a group.
  bool wanted(const ParamWordInfo &info) const { return info.record && !info.secondCopy; }
  void operator()(const ParamWordInfo &info, const int32_t &field) {
    // Word 1 with the value 2 shows the path: the row names SettingsImageSampler and type, groupOf
    // returns or adds that group, and its list gains an Int called type with value 2 and word 1.
    if (wanted(info)) groupOf(groups, info.record).values.push_back(intValue(info.parameter, field, info.word));
  }
  void operator()(const ParamWordInfo &info, const float &field) {
    if (wanted(info)) groupOf(groups, info.record).values.push_back(floatValue(info.parameter, field, info.word));
  }
  // Texts keep null and empty apart: a null field gives isNull true and leaves text untouched, an
  // empty one gives isNull false and an empty text. A reader must test isNull first, because text
  // alone looks the same in both cases.
  void operator()(const ParamWordInfo &info, const LmUtils::ParamText &field) {
    if (!wanted(info)) return;
    RendererParamValue value;
    value.name = info.parameter;
    value.type = ParamWordType::Text;
    value.isNull = field.isNull();
    if (!value.isNull) value.text = field.get();
    value.word = info.word;
    groupOf(groups, info.record).values.push_back(std::move(value));
  }
};

}  // namespace

// Builds the list in two steps: first the words of the parameter block, then values that come from
// frameData and have no word. Both kinds share groups, so SettingsCamera lists its type from word
// 17 beside the fov of the frame. A name added by hand must not repeat one that the table has for
// the same record, or find would return the table's value and hide the other. Numbers are copied
// at the call, so later changes to params or frameData do not reach the result.
std::vector<RendererParamGroup> makeRendererParamGroups(const OrvaneParams &params, const OrvaneFrameData &frameData) {
  std::vector<RendererParamGroup> groups;
  // The cast hands over the LumoParams part of params, whose fields are the words that the table
  // describes. This walk comes first, so groups with words in the table stand in front and their
  // table values precede those added below.
  forEachParamWord(static_cast<const LmUtils::LumoParams &>(params), GroupCollector{groups});

  // This reference stays valid through the lines below, as they add values to one group and no
  // group to the list. SettingsCamera already exists here because word 17 belongs to it, so the
  // new values follow its type.
  auto &camera = groupOf(groups, "SettingsCamera").values;
  camera.push_back(floatValue("fov", frameData.fov));
  camera.push_back(floatValue("height", frameData.height));
  camera.push_back(intValue("auto_fit", frameData.autoFit));
  camera.push_back(floatValue("dist", frameData.dist));
  camera.push_back(floatValue("curve", frameData.curve));

  // The names differ between the two sides: targetDistance goes out as focal_dist. After a reset
  // of the frame data the three values are 200, 0.1 and 0, each with word -1.
  auto &dof = groupOf(groups, "SettingsCameraDof").values;
  dof.push_back(floatValue("focal_dist", frameData.targetDistance));
  dof.push_back(floatValue("aperture", frameData.aperture));
  dof.push_back(floatValue("rotation", frameData.rotation));

  // The two multipliers join words 148 and 150 to 154 in the same group; both are 1 after a reset
  // of the frame data.
  auto &colorMapping = groupOf(groups, "SettingsColorMapping").values;
  colorMapping.push_back(floatValue("dark_mult", frameData.darkMult));
  colorMapping.push_back(floatValue("bright_mult", frameData.brightMult));

  // No row of the table has the record SettingsOutput, so this call appends the group, and it
  // comes last with this one value. Appending may move the groups, which is why camera, dof and
  // colorMapping must not be used after this line.
  groupOf(groups, "SettingsOutput").values.push_back(floatValue("img_pixelAspect", frameData.pixelAspect));
  return groups;
}

// Takes only params and frameData from the full options; the other parts have no influence on the
// groups. A change to the grouping therefore belongs in the overload above, where both ways in
// meet.
std::vector<RendererParamGroup> makeRendererParamGroups(const AllOptions &options) {
  return makeRendererParamGroups(options.params, options.frameData);
}

// Looks the record up without adding it, unlike groupOf, so a missing one gives null and the list
// stays as it was. A caller checks for null and then calls find on the group: SettingsCamera
// followed by fov gives the value of frameData.fov. The pointer leads into the caller's vector,
// which must stay alive and unchanged while it is used, so the list should be held in a variable
// and not be a temporary.
const RendererParamGroup *findRendererParamGroup(const std::vector<RendererParamGroup> &groups,
                                                 const std::string &record) {
  for (const auto &group : groups) {
    if (group.record == record) return &group;
  }
  return nullptr;
}

}  // namespace TavLumoCore
