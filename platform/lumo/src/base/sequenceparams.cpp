// The render parameter block: owned texts and the core's defaults.
#include "lumo/sequenceparams.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace LmUtils {

// Makes a deep copy through set, so the two objects never share a buffer that both destructors
// would free.
ParamText &ParamText::operator=(const ParamText &other) {
  if (this != &other) set(other.text_);
  return *this;
}

// Takes over the other buffer and leaves null behind, so it is freed once. Nothing is allocated,
// which is what allows noexcept. Without the self check, moving an object onto itself would free
// its own text and then lose it.
ParamText &ParamText::operator=(ParamText &&other) noexcept {
  if (this != &other) {
    std::free(text_);
    text_ = other.text_;
    other.text_ = nullptr;
  }
  return *this;
}

ParamText::~ParamText() { std::free(text_); }

// Stores a private copy, or null for null. The old buffer is freed last, so text may point into
// the middle of it, and a throwing allocation leaves the old value intact.
void ParamText::set(const char *text) {
  // Passing the held pointer back, or null when nothing is held, needs no work.
  if (text == text_) return;
  char *copy = nullptr;
  if (text) {
    const size_t n = std::strlen(text);
    copy = static_cast<char *>(std::malloc(n + 1));
    if (!copy) throw std::bad_alloc();
    std::memcpy(copy, text, n + 1);
  }
  std::free(text_);
  text_ = copy;
}

bool ParamText::operator==(const ParamText &other) const {
  // Null equals only null, so an unset text differs from an empty string.
  if (!text_ || !other.text_) return text_ == other.text_;
  return std::strcmp(text_, other.text_) == 0;
}

LumoParams::LumoParams() { reset(); }

// Writes the defaults field by field, for the constructor as well as for later reuse. A field
// added to the block needs a line here, or it keeps its old value across a reset. Zeroing the
// memory is no substitute: many defaults are not zero, and the owned text pointers would leak.
void LumoParams::reset() {
  filterOn = 0;
  imageSampler.type = 0;
  imageSampler.fixed_subdivs = 1;
  imageSampler.dmc_minSubdivs = 1;
  imageSampler.dmc_maxSubdivs = 4;
  imageSampler.dmc_threshold = 0.01f;
  imageSampler.subdivision_minRate = -1;
  imageSampler.subdivision_maxRate = 2;
  imageSampler.subdivision_threshold = 0.1f;
  imageSampler.subdivision_jitter = 1;
  imageSampler.showSamples = 0;
  imageSampler.subdivision_edges = 1;
  imageSampler.word12 = 0;
  imageSampler.subdivision_normals = 0;
  imageSampler.subdivision_normals_threshold = 0.1f;
  word15 = 0;
  word16 = 0.0f;
  cameraType = 0;

  // Settings behind a switch that is off still get usable values, here and in the groups below, so
  // turning the switch on does not expose leftovers from an earlier use.
  dof.on = 0;
  dof.subdivs = 6;
  dof.center_bias = 0.0f;
  dof.sides_on = 0;
  dof.sides_num = 5;
  dof.anisotropy = 0.0f;

  motionBlur.on = 0;
  motionBlur.geom_samples = 2;
  motionBlur.word26 = 0;
  motionBlur.subdivs = 6;
  motionBlur.subdivs2 = 6;
  motionBlur.word29 = 0.0f;
  motionBlur.word30 = 0;
  motionBlur.word31 = 0;
  motionBlur.word32 = 0;
  motionBlur.word33 = 0.0f;
  motionBlur.word34 = 1;
  motionBlur.duration = 1.0f;
  motionBlur.interval_center = 0.5f;
  motionBlur.word37 = 0;
  motionBlur.bias = 0.0f;

  gi.on = 0;
  gi.refract_caustics = 1;
  gi.reflect_caustics = 0;
  gi.saturation = 1.0f;
  gi.contrast = 1.0f;
  gi.contrast_base = 0.5f;
  gi.primary_engine = 0;
  gi.primary_multiplier = 1.0f;
  gi.secondary_engine = 2;
  gi.secondary_multiplier = 1.0f;
  dmcgi.subdivs = 8;
  dmcgi.depth = 3;
  saveMapsPerFrame = 0;

  // Must be a reference, as must pm, lc and o below: with a copy, the assignments would never
  // reach the member.
  IrradianceMap &im = irradianceMap;
  // Rates are signed. The pair runs from -3 to 0 here and from -1 to 2 in the image sampler, so a
  // negative rate is an ordinary value, not a mark for "unset".
  im.min_rate = -3;
  im.max_rate = 0;
  im.subdivs = 50;
  im.interp_samples = 20;
  im.calc_interp_samples = 15;
  im.color_threshold = 0.3f;
  im.normal_threshold = 0.1f;
  im.distance_threshold = 0.1f;
  im.show_samples = 0;
  im.interpolation_mode = 1;
  im.mode = 0;
  im.dont_delete = 1;
  im.randomize_samples = 1;
  im.show_calc_phase = 1;
  im.show_direct_light = 0;
  im.multipass = 1;
  im.auto_save = 0;
  // File names left from an earlier job are dropped together with the auto-save switch, so
  // enabling it later does not bring back an old path.
  im.auto_save_file.clear();
  im.lookup_mode = 3;
  im.check_sample_visibility = 0;
  im.word72 = 0;
  im.file.clear();
  im.detail_enhancement = 0;
  im.detail_radius = 60.0f;
  im.detail_subdivs_mult = 0.3f;
  im.detail_scale = 0;
  im.word78 = 0;
  im.interp_frames = 2;

  PhotonMap &pm = photonMap;
  pm.bounces = 10;
  pm.search_distance = 20.0f;
  pm.max_photons = 30;
  pm.prefilter = 0;
  pm.prefilter_samples = 10;
  pm.mode = 0;
  pm.multiplier = 1.0f;
  pm.auto_search_distance = 1;
  pm.convex_hull_estimate = 0;
  pm.dont_delete = 1;
  pm.auto_save = 0;
  pm.auto_save_file.clear();
  pm.retrace_corners = 0.0f;
  pm.retrace_bounces = 10;
  pm.store_direct_light = 1;
  pm.max_density = 0.0f;
  pm.file.clear();
  word97 = 0;

  LightCache &lc = lightCache;
  lc.subdivs = 1000;
  lc.sample_size = 0.02f;
  lc.filter_type = 1;
  lc.filter_size = 0.06f;
  lc.depth = 100;
  lc.show_calc_phase = 1;
  lc.store_direct_light = 1;
  lc.world_scale = 0;
  lc.mode = 0;
  lc.file.clear();
  lc.dont_delete = 1;
  lc.auto_save = 0;
  lc.auto_save_file.clear();
  lc.filter_samples = 5;
  lc.prefilter = 0;
  lc.prefilter_samples = 10;
  lc.use_for_glossy_rays = 0;
  lc.num_passes = 8;
  lc.adaptive_sampling = 0;
  word117 = 0;
  word118 = 16;

  caustics.on = 0;
  // Huge but finite: even its square, 1e36, stays below the float maximum of about 3.4e38.
  caustics.search_distance = 1e18f;
  caustics.max_photons = 50;
  caustics.multiplier = 1.0f;
  caustics.max_density = 0.0f;
  caustics.mode = 0;
  caustics.dont_delete = 1;
  caustics.auto_save = 0;
  caustics.auto_save_file.clear();
  caustics.file.clear();
  word129 = 0;

  raycaster.maxLevels = 60;
  raycaster.minLeafSize = 0.0f;
  raycaster.faceLevelCoef = 2.0f;
  raycaster.dynMemLimit = 400;
  raycaster.optLevel = 0;

  regions.xc = 48;
  regions.yc = 48;
  regions.xymeans = 0;
  regions.seqtype = 4;
  regions.reverse = 0;
  word140 = 0;

  dmcSampler.time_dependent = 1;
  dmcSampler.word142 = 1.0f;
  dmcSampler.adaptive_amount = 0.85f;
  dmcSampler.adaptive_threshold = 0.01f;
  dmcSampler.adaptive_min_samples = 8;
  dmcSampler.subdivs_mult = 1.0f;
  dmcSampler.path_sampler_type = 2;

  colorMapping.type = 0;
  colorMapping.affect_background = 1;
  colorMapping.clamp_output = 0;
  colorMapping.subpixel_mapping = 0;
  // A gamma of 1 is the identity curve, since raising a value to the power 1 leaves it unchanged.
  colorMapping.gamma = 1.0f;
  colorMapping.adaptation_only = 0;
  colorMapping.clamp_level = 1.0f;

  Options &o = options;
  o.geom_displacement = 1;
  o.geom_doHidden = 1;
  o.light_doLights = 1;
  o.light_doShadows = 1;
  o.light_doDefaultLights = 1;
  o.light_onlyGI = 0;
  o.light_doHiddenLights = 1;
  o.mtl_reflectionRefraction = 1;
  // The limit is off, yet mtl_maxDepth is filled in, so the pair is complete once the limit is
  // enabled.
  o.mtl_limitDepth = 0;
  o.mtl_maxDepth = 2;
  o.mtl_doMaps = 1;
  o.mtl_filterMaps = 1;
  o.word167 = 0;
  o.mtl_transpMaxLevels = 50;
  o.mtl_transpCutoff = 0.001f;
  o.mtl_glossy = 1;
  o.gi_dontRenderImage = 0;
  o.mtl_override_on = 0;
  o.ray_bias = 0.0f;
  o.word174 = 1;
  o.lowThreadPriority = 0;
  o.geom_backfaceCull = 0;

  // Unlike mtl_override_on above, this override starts switched on.
  displacement.override_on = 1;
  displacement.edgeLength = 4.0f;
  displacement.viewDependent = 1;
  displacement.maxSubdivs = 256;
  displacement.tightBounds = 1;
  displacement.amount = 1.0f;
  displacement.relative = 0;

  word184 = 0;
  word185 = 16;
  word186 = 1;
  exrCompression = 0;
}

}  // namespace LmUtils
