// The render-settings library: every type writes every parameter, default
// and set, into its word of the parameter block or its member of the
// sequence, frame, output-options, background or units data; the library's
// table of types; the output, format, environment and camera rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lumo/framedata.h"
#include "lumo/hostinterfaces.h"
#include "lumo/regionsgen.h"
#include "sdk/defparams.h"
#include "sdk/imagewriter.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;

namespace {

// The two targets of one set-up run: sequence data for setupSequence and frame data for
// setupFrame. Tests use a new Env when they need to see the untouched defaults of a field, and
// reuse one when they check that a second run replaces what the first left.
struct Env {
  TestSequenceData sd;
  LumoFrameData fd;
};

// One parameter: its kind, default, a value to set and where it lands.
struct Entry {
  // The name as the plug-in knows it. It is also the source of the test text for string
  // parameters, which are set to this name plus ".bin".
  const char *param;
  // Decides which kit setter is used and which of the two readers below is called.
  char kind;  // i int, b bool, f float, s string
  // Numbers of each kind are held as double, with booleans as 0 or 1. String entries leave this
  // and the next field at 0, since their default is the empty text.
  double def;
  // Has to differ from the default, or the second half of the table test could not tell a written
  // value from an untouched one.
  double set;
  // Reads the place the parameter should land in, as a double. It is null for string entries, so
  // check the kind before calling it.
  std::function<double(Env &)> num;
  // The counterpart for texts. It defaults to null so that numeric entries can leave it out.
  std::function<const char *(Env &)> str = nullptr;
};

// One settings type with the parameters to check. The list may be empty: the type is then still
// created and run, and its name still counts in the comparison with the library's table.
struct TypeCase {
  const char *type;
  std::vector<Entry> entries;
};

// These macros turn a field name into a reader. The argument is pasted as it stands, so it may be
// a path such as dof.on. This one reads a word of the parameter block in the sequence data.
#define P(field) [](Env &e) { return double(e.sd.params.field); }
// Reads a text of the parameter block through get(), so the result is a plain character pointer
// for the string checks.
#define T(field) [](Env &e) { return e.sd.params.field.get(); }
// Reads the frame data, which setupFrame fills, so such an entry fails if that call is missing.
#define F(field) [](Env &e) { return double(e.fd.field); }
// Names the member through its base class, so the output options' own field is read even if
// another part of the test sequence data uses the same name.
#define O(field) [](Env &e) { return double(e.sd.SequenceDataOutputOptions::field); }
// A whole string entry: the kind is fixed, the numbers are unused and the numeric reader is null.
#define S(name, field) {name, 's', 0, 0, nullptr, T(field)}

// The table behind two tests: one sets and reads back each entry, the other compares the type
// names with the library's list, so a new settings type needs a row here. A parameter that lands
// in two places has two rows, such as subdivs of SettingsMotionBlur, or img_pixelAspect, which
// goes to both the output options and the frame data. Where the stored form differs from the
// parameter, the reader translates: bits_per_channel is kept as a half-float flag, and 1 reads as
// 16.
const std::vector<TypeCase> &typeCases() {
  // Built once, on the first call, and shared after that; callers get a reference and cannot
  // change it.
  static const std::vector<TypeCase> cases = {
      {"SettingsCamera",
       {{"type", 'i', 0, 3, P(cameraType)},
        {"height", 'f', 400, 12.5, F(height)},
        {"dist", 'f', 2, 3.5, F(dist)},
        {"auto_fit", 'b', 1, 0, F(autoFit)},
        {"curve", 'f', 1, 0.25, F(curve)}}},
      {"SettingsCameraDof",
       {{"on", 'b', 0, 1, P(dof.on)},
        {"aperture", 'f', 5, 2.5, F(aperture)},
        {"center_bias", 'f', 0, 0.5, P(dof.center_bias)},
        {"focal_dist", 'f', 200, 75, F(targetDistance)},
        {"sides_on", 'b', 0, 1, P(dof.sides_on)},
        {"sides_num", 'i', 5, 7, P(dof.sides_num)},
        {"rotation", 'f', 0, 0.75, F(rotation)},
        {"anisotropy", 'f', 0, -0.25, P(dof.anisotropy)},
        {"subdivs", 'i', 8, 12, P(dof.subdivs)}}},
      {"SettingsCaustics",
       {{"on", 'b', 1, 0, P(caustics.on)},
        {"max_photons", 'i', 30, 44, P(caustics.max_photons)},
        {"search_distance", 'f', 1e18, 2.5, P(caustics.search_distance)},
        {"max_density", 'f', 0, 0.125, P(caustics.max_density)},
        {"multiplier", 'f', 1, 1.5, P(caustics.multiplier)},
        {"mode", 'i', 0, 1, P(caustics.mode)},
        S("file", caustics.file),
        {"dont_delete", 'b', 1, 0, P(caustics.dont_delete)},
        {"auto_save", 'b', 0, 1, P(caustics.auto_save)},
        S("auto_save_file", caustics.auto_save_file)}},
      {"SettingsColorMapping",
       {{"type", 'i', 0, 6, P(colorMapping.type)},
        {"dark_mult", 'f', 1, 0.5, F(darkMult)},
        {"bright_mult", 'f', 1, 2, F(brightMult)},
        {"gamma", 'f', 1, 2.2, P(colorMapping.gamma)},
        {"subpixel_mapping", 'b', 0, 1, P(colorMapping.subpixel_mapping)},
        {"clamp_output", 'b', 0, 1, P(colorMapping.clamp_output)},
        {"clamp_level", 'f', 1, 0.75, P(colorMapping.clamp_level)},
        {"adaptation_only", 'b', 0, 1, P(colorMapping.adaptation_only)}}},
      {"SettingsDefaultDisplacement",
       {{"override_on", 'b', 1, 0, P(displacement.override_on)},
        {"edgeLength", 'f', 4, 2, P(displacement.edgeLength)},
        {"viewDependent", 'b', 1, 0, P(displacement.viewDependent)},
        {"maxSubdivs", 'i', 256, 64, P(displacement.maxSubdivs)},
        {"tightBounds", 'b', 1, 0, P(displacement.tightBounds)},
        {"amount", 'f', 1, 0.5, P(displacement.amount)},
        {"relative", 'b', 0, 1, P(displacement.relative)}}},
      {"SettingsEnvironment",
       {{"bg_tex_mult", 'f', 1, 2, [](Env &e) { return double(e.sd.slots[SequenceDataBgMap::kBackground].multiplier); }},
        {"gi_tex_mult", 'f', 1, 3, [](Env &e) { return double(e.sd.slots[SequenceDataBgMap::kGI].multiplier); }},
        {"reflect_tex_mult", 'f', 1, 4,
         [](Env &e) { return double(e.sd.slots[SequenceDataBgMap::kReflection].multiplier); }},
        {"refract_tex_mult", 'f', 1, 5,
         [](Env &e) { return double(e.sd.slots[SequenceDataBgMap::kRefraction].multiplier); }}}},
      {"SettingsGI",
       {{"on", 'b', 0, 1, P(gi.on)},
        {"refract_caustics", 'b', 1, 0, P(gi.refract_caustics)},
        {"reflect_caustics", 'b', 0, 1, P(gi.reflect_caustics)},
        {"saturation", 'f', 1, 0.5, P(gi.saturation)},
        {"contrast", 'f', 1, 1.5, P(gi.contrast)},
        {"contrast_base", 'f', 0.5, 0.25, P(gi.contrast_base)},
        {"primary_engine", 'i', 0, 3, P(gi.primary_engine)},
        {"primary_multiplier", 'f', 1, 0.75, P(gi.primary_multiplier)},
        {"secondary_engine", 'i', 2, 1, P(gi.secondary_engine)},
        {"secondary_multiplier", 'f', 1, 0.5, P(gi.secondary_multiplier)}}},
      {"SettingsImageSampler",
       {{"type", 'i', 0, 2, P(imageSampler.type)},
        {"fixed_subdivs", 'i', 1, 3, P(imageSampler.fixed_subdivs)},
        {"dmc_minSubdivs", 'i', 1, 2, P(imageSampler.dmc_minSubdivs)},
        {"dmc_maxSubdivs", 'i', 4, 9, P(imageSampler.dmc_maxSubdivs)},
        {"dmc_threshold", 'f', 0.01, 0.125, P(imageSampler.dmc_threshold)},
        {"subdivision_minRate", 'i', -1, -2, P(imageSampler.subdivision_minRate)},
        {"subdivision_maxRate", 'i', 2, 3, P(imageSampler.subdivision_maxRate)},
        {"subdivision_jitter", 'b', 1, 0, P(imageSampler.subdivision_jitter)},
        {"subdivision_threshold", 'f', 0.15, 0.375, P(imageSampler.subdivision_threshold)},
        {"subdivision_edges", 'b', 0, 1, P(imageSampler.subdivision_edges)},
        {"subdivision_normals", 'b', 0, 1, P(imageSampler.subdivision_normals)},
        {"subdivision_normals_threshold", 'f', 0.1, 0.625, P(imageSampler.subdivision_normals_threshold)}}},
      {"SettingsIrradianceMap",
       {{"min_rate", 'i', -3, -4, P(irradianceMap.min_rate)},
        {"max_rate", 'i', 0, 1, P(irradianceMap.max_rate)},
        {"subdivs", 'i', 50, 30, P(irradianceMap.subdivs)},
        {"interp_samples", 'i', 20, 25, P(irradianceMap.interp_samples)},
        {"calc_interp_samples", 'i', 15, 10, P(irradianceMap.calc_interp_samples)},
        {"interp_frames", 'i', 2, 4, P(irradianceMap.interp_frames)},
        {"color_threshold", 'f', 0.3, 0.5, P(irradianceMap.color_threshold)},
        {"normal_threshold", 'f', 0.1, 0.25, P(irradianceMap.normal_threshold)},
        {"distance_threshold", 'f', 0.1, 0.75, P(irradianceMap.distance_threshold)},
        {"detail_enhancement", 'b', 0, 1, P(irradianceMap.detail_enhancement)},
        {"detail_radius", 'f', 60, 30, P(irradianceMap.detail_radius)},
        {"detail_subdivs_mult", 'f', 60, 0.5, P(irradianceMap.detail_subdivs_mult)},
        {"detail_scale", 'i', 0, 1, P(irradianceMap.detail_scale)},
        {"randomize_samples", 'i', 1, 0, P(irradianceMap.randomize_samples)},
        {"interpolation_mode", 'i', 1, 3, P(irradianceMap.interpolation_mode)},
        {"lookup_mode", 'i', 3, 2, P(irradianceMap.lookup_mode)},
        {"mode", 'i', 0, 5, P(irradianceMap.mode)},
        {"dont_delete", 'b', 1, 0, P(irradianceMap.dont_delete)},
        S("file", irradianceMap.file),
        {"show_samples", 'b', 0, 1, P(irradianceMap.show_samples)},
        {"show_calc_phase", 'b', 1, 0, P(irradianceMap.show_calc_phase)},
        {"show_direct_light", 'b', 0, 1, P(irradianceMap.show_direct_light)},
        {"multipass", 'b', 1, 0, P(irradianceMap.multipass)},
        {"check_sample_visibility", 'b', 0, 1, P(irradianceMap.check_sample_visibility)},
        {"auto_save", 'b', 0, 1, P(irradianceMap.auto_save)},
        S("auto_save_file", irradianceMap.auto_save_file)}},
      {"SettingsLightCache",
       {{"subdivs", 'i', 500, 200, P(lightCache.subdivs)},
        {"sample_size", 'f', 0.02, 0.5, P(lightCache.sample_size)},
        {"filter_type", 'i', 1, 2, P(lightCache.filter_type)},
        {"filter_samples", 'i', 5, 7, P(lightCache.filter_samples)},
        {"filter_size", 'f', 0.06, 0.25, P(lightCache.filter_size)},
        {"prefilter", 'b', 0, 1, P(lightCache.prefilter)},
        {"prefilter_samples", 'i', 10, 20, P(lightCache.prefilter_samples)},
        {"depth", 'i', 100, 50, P(lightCache.depth)},
        {"show_calc_phase", 'b', 1, 0, P(lightCache.show_calc_phase)},
        {"store_direct_light", 'b', 1, 0, P(lightCache.store_direct_light)},
        {"world_scale", 'b', 0, 1, P(lightCache.world_scale)},
        {"mode", 'i', 0, 3, P(lightCache.mode)},
        S("file", lightCache.file),
        {"dont_delete", 'b', 1, 0, P(lightCache.dont_delete)},
        {"auto_save", 'b', 1, 0, P(lightCache.auto_save)},
        S("auto_save_file", lightCache.auto_save_file),
        {"num_passes", 'i', 4, 8, P(lightCache.num_passes)},
        {"use_for_glossy_rays", 'b', 0, 1, P(lightCache.use_for_glossy_rays)},
        {"adaptive_sampling", 'b', 0, 1, P(lightCache.adaptive_sampling)}}},
      {"SettingsMotionBlur",
       {{"on", 'b', 0, 1, P(motionBlur.on)},
        {"geom_samples", 'i', 2, 5, P(motionBlur.geom_samples)},
        {"duration", 'f', 1, 0.5, P(motionBlur.duration)},
        {"subdivs", 'i', 6, 9, P(motionBlur.subdivs)},
        {"subdivs", 'i', 6, 9, P(motionBlur.subdivs2)},
        {"bias", 'f', 0, 0.25, P(motionBlur.bias)},
        {"interval_center", 'f', 0.5, 0.75, P(motionBlur.interval_center)}}},
      {"SettingsOptions",
       {{"geom_displacement", 'b', 1, 0, P(options.geom_displacement)},
        {"geom_doHidden", 'b', 1, 0, P(options.geom_doHidden)},
        {"light_doLights", 'b', 1, 0, P(options.light_doLights)},
        {"light_doDefaultLights", 'b', 1, 0, P(options.light_doDefaultLights)},
        {"light_doHiddenLights", 'b', 1, 0, P(options.light_doHiddenLights)},
        {"light_doShadows", 'b', 1, 0, P(options.light_doShadows)},
        {"light_onlyGI", 'b', 0, 1, P(options.light_onlyGI)},
        {"gi_dontRenderImage", 'b', 0, 1, P(options.gi_dontRenderImage)},
        {"mtl_reflectionRefraction", 'b', 1, 0, P(options.mtl_reflectionRefraction)},
        {"mtl_limitDepth", 'b', 0, 1, P(options.mtl_limitDepth)},
        {"mtl_maxDepth", 'i', 5, 9, P(options.mtl_maxDepth)},
        {"mtl_doMaps", 'b', 1, 0, P(options.mtl_doMaps)},
        {"mtl_filterMaps", 'b', 1, 0, P(options.mtl_filterMaps)},
        {"mtl_transpMaxLevels", 'i', 50, 20, P(options.mtl_transpMaxLevels)},
        {"mtl_transpCutoff", 'f', 0.001, 0.125, P(options.mtl_transpCutoff)},
        {"mtl_override_on", 'b', 0, 1, P(options.mtl_override_on)},
        {"mtl_glossy", 'b', 1, 0, P(options.mtl_glossy)},
        {"geom_backfaceCull", 'b', 0, 1, P(options.geom_backfaceCull)},
        {"ray_bias", 'f', 0, 0.5, P(options.ray_bias)}}},
      {"SettingsOutput",
       {{"img_width", 'i', 640, 320, O(width)},
        {"img_height", 'i', 480, 200, O(height)},
        {"img_pixelAspect", 'f', 1, 1.5, O(pixelAspect)},
        {"img_pixelAspect", 'f', 1, 1.5, F(pixelAspect)},
        {"img_rawFile", 'b', 0, 1, O(rawFile)},
        {"img_rawFileLmFB", 'i', 1, 2, O(rawFileLmFB)},
        {"anim_start", 'f', 0, 2.5, [](Env &e) { return e.sd.animStart; }},
        {"anim_end", 'f', 1, 7.5, [](Env &e) { return e.sd.animEnd; }},
        {"frame_start", 'i', 0, 11, O(frameStart)},
        {"frames_per_second", 'f', 1, 25, O(framesPerSecond)}}},
      {"SettingsEXR",
       {{"compression", 'i', 0, 4, P(exrCompression)},
        {"bits_per_channel", 'i', 16, 32, [](Env &e) { return e.sd.exrHalfFloat == 1 ? 16.0 : 32.0; }}}},
      {"SettingsPNG", {}},
      {"SettingsJPEG", {}},
      {"SettingsTIFF", {}},
      {"SettingsPhotonMap",
       {{"bounces", 'i', 10, 5, P(photonMap.bounces)},
        {"max_photons", 'i', 30, 60, P(photonMap.max_photons)},
        {"prefilter", 'b', 0, 1, P(photonMap.prefilter)},
        {"prefilter_samples", 'i', 10, 15, P(photonMap.prefilter_samples)},
        {"mode", 'i', 0, 1, P(photonMap.mode)},
        S("file", photonMap.file),
        {"auto_search_distance", 'b', 1, 0, P(photonMap.auto_search_distance)},
        {"search_distance", 'f', 1e18, 4.5, P(photonMap.search_distance)},
        {"convex_hull_estimate", 'b', 0, 1, P(photonMap.convex_hull_estimate)},
        {"dont_delete", 'b', 1, 0, P(photonMap.dont_delete)},
        {"auto_save", 'b', 0, 1, P(photonMap.auto_save)},
        S("auto_save_file", photonMap.auto_save_file),
        {"store_direct_light", 'b', 1, 0, P(photonMap.store_direct_light)},
        {"multiplier", 'f', 1, 2, P(photonMap.multiplier)},
        {"max_density", 'f', 0, 0.5, P(photonMap.max_density)},
        {"retrace_corners", 'f', 0, 0.25, P(photonMap.retrace_corners)},
        {"retrace_bounces", 'i', 10, 3, P(photonMap.retrace_bounces)}}},
      {"SettingsDMCGI", {{"subdivs", 'i', 8, 16, P(dmcgi.subdivs)}, {"depth", 'i', 3, 5, P(dmcgi.depth)}}},
      {"SettingsDMCSampler",
       {{"time_dependent", 'b', 0, 1, P(dmcSampler.time_dependent)},
        {"adaptive_amount", 'f', 0.85, 0.5, P(dmcSampler.adaptive_amount)},
        {"adaptive_threshold", 'f', 0.005, 0.25, P(dmcSampler.adaptive_threshold)},
        {"adaptive_min_samples", 'i', 8, 16, P(dmcSampler.adaptive_min_samples)},
        {"subdivs_mult", 'f', 1, 2, P(dmcSampler.subdivs_mult)},
        {"path_sampler_type", 'i', 2, 0, P(dmcSampler.path_sampler_type)}}},
      {"SettingsRaycaster",
       {{"maxLevels", 'i', 60, 40, P(raycaster.maxLevels)},
        {"minLeafSize", 'f', 0, 0.5, P(raycaster.minLeafSize)},
        {"faceLevelCoef", 'f', 2, 1.5, P(raycaster.faceLevelCoef)},
        {"dynMemLimit", 'i', 500, 1000, P(raycaster.dynMemLimit)},
        {"optLevel", 'i', 0, 1, P(raycaster.optLevel)}}},
      {"SettingsRegionsGenerator",
       {{"xc", 'i', 48, 32, P(regions.xc)},
        {"yc", 'i', 48, 16, P(regions.yc)},
        {"xymeans", 'i', 0, 1, P(regions.xymeans)},
        {"seqtype", 'i', 4, 5, P(regions.seqtype)},
        {"reverse", 'b', 0, 1, P(regions.reverse)}}},
      {"SettingsUnitsInfo",
       {{"meters_scale", 'f', 1, 0.0254, [](Env &e) { return e.sd.meters_scale; }},
        {"photometric_scale", 'f', 0.001, 0.5, [](Env &e) { return e.sd.photometric_scale; }}}},
  };
  return cases;
}

// Loads the settings library for each test. A test makes a plug-in, sets parameters on it through
// the kit, runs it into an Env and looks at what was written there.
class SettingsLib : public ::testing::Test {
 protected:
  // When loading fails, gtest skips the test body, so the tests can rely on the library being
  // there.
  void SetUp() override { ASSERT_TRUE(kit.load("Settings")); }
  LumoPluginInterface *make(const char *type) {
    LumoPluginInterface *p = kit.create(type);
    // gtest's ASSERT macros need a function that returns void, so this one records the failure and
    // still returns the null. Callers that go on to use the pointer in a loop check it again.
    EXPECT_NE(p, nullptr) << type;
    return p;
  }
  // Gives null when the plug-in does not offer EXT_RENDER_SETTINGS; run() checks for that before
  // using the result.
  static RenderSettingsInterface *settingsOf(LumoPluginInterface *p) {
    return static_cast<RenderSettingsInterface *>(Kit::pluginOf(p)->getInterface(EXT_RENDER_SETTINGS));
  }
  int setString(LumoPluginInterface *p, const char *name, const char *text) {
    // Passes on the result of setParam, which the table test expects to be 1 just as for the
    // numeric setters.
    return kit.setParam(p, new DefStringParam(name, text));
  }
  // Sequence then frame set-up into fresh data.
  static void run(LumoPluginInterface *p, Env &env) {
    RenderSettingsInterface *rs = settingsOf(p);
    // A failed assertion returns from run() alone. The calling test goes on with data that was
    // never set up, so further failures may follow the first one.
    ASSERT_NE(rs, nullptr);
    // The sequence call comes before the frame call, and both are needed: the table has targets in
    // each kind of data.
    rs->setupSequence(&env.sd);
    rs->setupFrame(&env.fd);
  }
  // A settings plug-in keeps the sequence data it was set up into until it is
  // deleted, so the data outlives the kit's plug-ins.
  std::vector<std::unique_ptr<Env>> envs;
  Kit kit;
};

// Runs each type twice on the same plug-in: once with nothing set, to check the defaults, and once
// with each listed parameter set to a different value. Both runs go through the readers in the
// table, so a value that lands in the wrong place fails even though the setter succeeded.
TEST_F(SettingsLib, EveryTypeWritesEveryValueDefaultAndSet) {
  for (const TypeCase &tc : typeCases()) {
    SCOPED_TRACE(tc.type);
    // The plug-in is kept for both runs, so the second also shows that set-up reads its parameters
    // again instead of reusing the first results.
    LumoPluginInterface *p = make(tc.type);
    ASSERT_NE(p, nullptr);
    // Allocated on the heap because it must outlive this pass of the loop; it is handed to envs at
    // the end.
    auto defaults = std::make_unique<Env>();
    // Make every target differ from the default first, so a value that is
    // never written shows.
    defaults->sd.params.dof.subdivs = -77;
    run(p, *defaults);
    for (const Entry &e : tc.entries) {
      SCOPED_TRACE(e.param);
      if (e.kind == 's') {
        const char *t = e.str(*defaults);
        // The pointer is checked before it is compared as a text: an unset string has to arrive as
        // an empty text, not as null.
        ASSERT_NE(t, nullptr) << "an unset text transfers the empty default";
        EXPECT_STREQ(t, "");
      } else {
        // Both sides are narrowed to float because a value such as 0.3 stored as a float is not
        // equal to the double in the table. The comparison then allows a few units in the last
        // place.
        EXPECT_FLOAT_EQ(float(e.num(*defaults)), float(e.def));
      }
    }
    for (const Entry &e : tc.entries) {
      // The setters answer 1 on success, so a misspelt name or a wrong kind in the table has a
      // chance to show here and not just as a wrong value later. A parameter listed twice is set
      // twice to the same value, which does no harm.
      switch (e.kind) {
        case 'i': EXPECT_EQ(kit.setInt(p, e.param, int(e.set)), 1) << e.param; break;
        case 'b': EXPECT_EQ(kit.setBool(p, e.param, e.set != 0), 1) << e.param; break;
        case 'f': EXPECT_EQ(kit.setFloat(p, e.param, float(e.set)), 1) << e.param; break;
        // The text is built from the parameter's name, so two swapped file names would show: file
        // expects "file.bin" and auto_save_file expects "auto_save_file.bin".
        case 's': EXPECT_EQ(setString(p, e.param, (std::string(e.param) + ".bin").c_str()), 1) << e.param; break;
      }
    }
    // A second, new environment, so nothing written by the first run can satisfy the checks for
    // the set values.
    auto set = std::make_unique<Env>();
    run(p, *set);
    for (const Entry &e : tc.entries) {
      SCOPED_TRACE(e.param);
      if (e.kind == 's')
        EXPECT_STREQ(e.str(*set), (std::string(e.param) + ".bin").c_str());
      else
        EXPECT_FLOAT_EQ(float(e.num(*set)), float(e.set));
    }
    // Moving the pointers leaves the objects where they are. The plug-in was last set up into the
    // second one and still refers to it when this pass ends.
    envs.push_back(std::move(defaults));
    envs.push_back(std::move(set));
  }
}

// Checks the library's table from three sides: the count, the order at both ends and the complete
// set of names against typeCases().
TEST_F(SettingsLib, LibraryListsTheTypesNewestFirst) {
  PluginLibDesc *lib = kit.library("Settings");
  ASSERT_NE(lib, nullptr);
  EXPECT_STREQ(lib->getLibName(), "Settings");
  EXPECT_STREQ(lib->getLibDescription(), "Settings for Lumo");
  // A null callback is allowed and simply counts the types.
  EXPECT_EQ(lib->enumPluginDescs(nullptr), 23);
  struct Collect : EnumPluginDescCallback {
    std::vector<std::string> names;
    // Larger than the 23 types, so by default the enumeration runs to its end.
    int stopAfter = 1000;
    int enumDesc(PluginDesc *d) override {
      names.push_back(d->getName());
      // The name is stored before the answer is worked out, so the type that triggers the stop is
      // still in the list: with stopAfter 3 the third call answers 0 and three names remain.
      return int(names.size()) < stopAfter ? 1 : 0;
    }
  } all;
  lib->enumPluginDescs(&all);
  ASSERT_EQ(all.names.size(), 23u);
  // The last type in the table above comes out first and the camera, the first one, comes out
  // last.
  EXPECT_EQ(all.names.front(), "SettingsUnitsInfo");
  EXPECT_EQ(all.names.back(), "SettingsCamera");
  // Every type of the table, and nothing else.
  std::vector<std::string> expected;
  for (const TypeCase &tc : typeCases()) expected.push_back(tc.type);
  // Both lists are sorted because just the contents matter here. A missing name, an extra one or a
  // duplicate makes the vectors differ.
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> got = all.names;
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, expected);
  Collect three;
  three.stopAfter = 3;
  lib->enumPluginDescs(&three);
  EXPECT_EQ(three.names.size(), 3u) << "the enumeration stops when the callback answers 0";
}

// The camera has two ways in: the ordinary settings interface, which dont_affect_settings can
// silence, and a projection part, which ignores that switch. The test runs both on the same
// parameters and compares what each one writes.
TEST_F(SettingsLib, CameraProjectionPartAndSuppression) {
  LumoPluginInterface *cam = make("SettingsCamera");
  Plugin *plugin = Kit::pluginOf(cam);
  // The description does not announce the projection part, so callers have to ask the plug-in
  // object itself, as the next line does.
  EXPECT_EQ(plugin->getPluginDesc()->supportsInterface(EXT_LUMO_SETUP_FOR_PROJECTION), 0);
  auto *proj = static_cast<LumoSetupForProjectionInterface *>(plugin->getInterface(EXT_LUMO_SETUP_FOR_PROJECTION));
  ASSERT_NE(proj, nullptr);
  EXPECT_STREQ(proj->getInterfaceName(), "EXT_LUMO_SETUP_FOR_PROJECTION");
  // The part leads back to the camera plug-in it belongs to.
  EXPECT_EQ(proj->getPlugin(), plugin);

  // Without a given fov the frame's field of view stays as it was.
  Env unset;
  // An arbitrary value different from the frame data's initial field of view, so an unwanted write
  // would show.
  unset.fd.fov = 1.25f;
  run(cam, unset);
  EXPECT_FLOAT_EQ(unset.fd.fov, 1.25f);

  // The values set from here on differ from what fresh data holds, so the checks can tell a write
  // from no write.
  kit.setFloat(cam, "fov", 0.5f);
  kit.setInt(cam, "type", 2);
  kit.setFloat(cam, "curve", 0.5f);
  kit.setBool(cam, "dont_affect_settings", true);
  Env suppressed;
  // No camera type in this file has this value; the default would be written as 0 and the set one
  // as 2.
  suppressed.sd.params.cameraType = -1;
  run(cam, suppressed);
  EXPECT_EQ(suppressed.sd.params.cameraType, -1) << "a suppressed camera writes nothing";
  // This is the value new frame data starts with, a quarter of pi, and not the 0.5 set on the
  // camera. The curve likewise stays at 1.
  EXPECT_FLOAT_EQ(suppressed.fd.fov, 0.7853982f);
  EXPECT_FLOAT_EQ(suppressed.fd.curve, 1.0f);

  Env projected;
  // The projection part follows the same order, sequence then frame. The switch is still on, so
  // what arrives here arrives in spite of it.
  proj->setupSequence(&projected.sd);
  proj->setupFrame(&projected.fd);
  EXPECT_EQ(projected.sd.params.cameraType, 2) << "the projection part always writes";
  EXPECT_FLOAT_EQ(projected.fd.fov, 0.5f);
  EXPECT_FLOAT_EQ(projected.fd.curve, 0.5f);
}

// The fallback works value by value within a slot: colour, multiplier and texture are each taken
// over separately. GI borrows from the background and refraction from the reflection. Refraction
// is given a texture but no colour or multiplier, so it ends up with its own texture and the
// reflection's other two values.
TEST_F(SettingsLib, EnvironmentFallsBackSlotBySlot) {
  LumoPluginInterface *env = make("SettingsEnvironment");
  kit.setColor(env, "bg_color", Color(0.1f, 0.2f, 0.3f));
  kit.setColor(env, "reflect_color", Color(0.5f, 0.5f, 0.5f));
  kit.setFloat(env, "reflect_tex_mult", 3.0f);
  // The test plug-ins have to be loaded before a TestTexture can be created. If loading fails the
  // pointer is null and the assertion below stops the test.
  LumoPluginInterface *tex = kit.loadTestPlugins() ? kit.create("TestTexture") : nullptr;
  ASSERT_NE(tex, nullptr);
  kit.setPlugin(env, "refract_tex", tex);
  Env e;
  run(env, e);
  const BgMapSlot *s = e.sd.slots;
  // The component 0.2 belongs to bg_color, as no GI colour was set.
  EXPECT_FLOAT_EQ(s[SequenceDataBgMap::kGI].color.g, 0.2f) << "GI colour from the background";
  EXPECT_EQ(s[SequenceDataBgMap::kGI].texture, nullptr);
  EXPECT_FLOAT_EQ(s[SequenceDataBgMap::kReflection].color.r, 0.5f);
  EXPECT_FLOAT_EQ(s[SequenceDataBgMap::kRefraction].color.r, 0.5f) << "refraction colour from the reflection";
  // The reflection's multiplier of 3 replaces the default of 1, because refract_tex_mult was not
  // set.
  EXPECT_FLOAT_EQ(s[SequenceDataBgMap::kRefraction].multiplier, 3.0f);
  EXPECT_NE(s[SequenceDataBgMap::kRefraction].texture, nullptr) << "its own texture";
  // The borrowing goes one way: the refraction texture does not reach the reflection slot.
  EXPECT_EQ(s[SequenceDataBgMap::kReflection].texture, nullptr);
}

// A list-of-lists parameter for the frame list: plain numbers and intervals.
class FramesParam : public LumoPluginParameter {
 public:
  // One inner list stands for one entry: a single number is a plain frame and two numbers are the
  // first and last frame of an interval.
  explicit FramesParam(std::vector<std::vector<int>> items) : items_(std::move(items)) {}
  PluginInterface *getInterface(InterfaceID) override { return nullptr; }
  const char *getName() override { return "frames"; }
  // The count depends on the level: outside an element it is the number of entries, inside one the
  // number of values in it, which is 2 for an interval.
  int getCount(double) override { return entered_ < 0 ? int(items_.size()) : int(items_[entered_].size()); }
  int enterElement(int index) override {
    // Anything but a pair is refused with 0 and leaves the level unchanged, which is how a reader
    // learns that the entry is a plain number to be fetched with getInt.
    if (index < 0 || index >= int(items_.size()) || items_[index].size() != 2) return 0;
    entered_ = index;
    return 1;
  }
  // Goes back to the outer level. Until this is called, getCount and getInt keep answering for the
  // entered interval.
  void leaveElement(int) override { entered_ = -1; }
  int getInt(int index, double) override {
    // The index is not checked, so it must stay below getCount at the current level. On the outer
    // level this yields the first number of the entry.
    return entered_ < 0 ? items_[index][0] : items_[entered_][index];
  }
  int getType(int, double) override { return kParamTypeInt; }

 private:
  std::vector<std::vector<int>> items_;
  // -1 means the outer level; otherwise the index of the interval being read. There is one level
  // of nesting, so a single number is enough.
  int entered_ = -1;
};

// Covers how the frame list is expanded, how its length is limited, and how the image file name
// and the flag bits are written over data that already holds values.
TEST_F(SettingsLib, OutputFrameListsTextsAndFlags) {
  struct Case {
    std::vector<std::vector<int>> frames;
    std::vector<int32_t> expected;  // empty: the list stays as it was
  };
  // Entries are expanded in the order given and not sorted. An interval includes both ends, so {7,
  // 9} gives 7, 8, 9. One that runs backwards, like {9, 7}, adds nothing, and when no frame
  // results at all the list already in the sequence data is kept.
  const std::vector<Case> cases = {
      {{{5}, {7, 9}, {2}}, {5, 7, 8, 9, 2}},
      {{{9, 7}, {3}}, {3}},
      {{{9, 7}}, {}},
      {{}, {}},
      {{{-2, 0}}, {-2, -1, 0}},
  };
  for (const Case &c : cases) {
    LumoPluginInterface *out = make("SettingsOutput");
    kit.setParam(out, new FramesParam(c.frames));
    Env e;
    const int32_t before[2] = {42, 43};
    // Two frames that appear in none of the cases, so the kept list cannot be mistaken for an
    // expanded one.
    e.sd.setFrames(2, before);
    run(out, e);
    // Copied out by count, so a wrong length shows as well as wrong values.
    std::vector<int32_t> got(e.sd.frames, e.sd.frames + e.sd.frameCount);
    EXPECT_EQ(got, c.expected.empty() ? std::vector<int32_t>({42, 43}) : c.expected);
  }

  // An interval over the whole int range neither wraps the count nor
  // allocates billions of frames: it is cut with a warning.
  LumoPluginInterface *huge = make("SettingsOutput");
  // The interval holds 2^32 = 4294967296 frames, a count that would become 0 in 32 bits. The
  // further entry {1} follows the cut, and the count below shows that it adds no frame beyond the
  // limit.
  kit.setParam(huge, new FramesParam({{INT32_MIN, INT32_MAX}, {1}}));
  Env h;
  TestProgress progress;
  h.sd.progress = &progress;
  run(huge, h);
  EXPECT_EQ(h.sd.frameCount, 1000000);
  // The cut keeps the beginning of the interval and drops its end.
  EXPECT_EQ(h.sd.frames[0], INT32_MIN);
  EXPECT_EQ(progress.countWarnings("[SettingsOutput]"), 1);

  // Texts and flag bits.
  LumoPluginInterface *out = make("SettingsOutput");
  Env e;
  // Bits that the output settings do not own, set beforehand to show that they survive. The old
  // file name serves the opposite purpose: it has to be replaced.
  e.sd.flags = 1 | 8;
  e.sd.setImageFile("old.png");
  run(out, e);
  // 9 becomes 11: bit 2 is added because img_separateAlpha is off.
  EXPECT_EQ(e.sd.flags, 1 | 8 | 2) << "no separate alpha: bit 2; bits 1 and 8 kept";
  EXPECT_STREQ(e.sd.imageFile, "") << "an unset file name gives the empty default";
  setString(out, "img_file", "frame.exr");
  kit.setBool(out, "img_separateAlpha", true);
  kit.setBool(out, "img_file_needFrameNumber", true);
  // Reuses the same data on purpose, since bit 2 is set now and has to be cleared again, not
  // merely left unset. The result is 13: bit 4 comes from img_file_needFrameNumber.
  run(out, e);
  EXPECT_STREQ(e.sd.imageFile, "frame.exr");
  EXPECT_EQ(e.sd.flags, 1 | 8 | 4);
}

// An image writer that offers every format's settings and records them.
class RecordingWriter : public Plugin,
                        public ImageWriterInterface,
                        public ExrSettingsInterface,
                        public PngSettingsInterface,
                        public JpegSettingsInterface,
                        public TiffSettingsInterface {
 public:
  // Each format's interface is a separate base of this class, so the ID decides which one the
  // pointer must refer to. A caller casts the result back to the interface it asked for, and a
  // pointer to another base would call the wrong functions.
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_EXRSETTINGS)) return static_cast<ExrSettingsInterface *>(this);
    if (sameInterfaceID(id, EXT_PNGSETTINGS)) return static_cast<PngSettingsInterface *>(this);
    if (sameInterfaceID(id, EXT_JPEGSETTINGS)) return static_cast<JpegSettingsInterface *>(this);
    if (sameInterfaceID(id, EXT_TIFFSETTINGS)) return static_cast<TiffSettingsInterface *>(this);
    if (sameInterfaceID(id, EXT_IMAGE_WRITER_INTERFACE)) return static_cast<ImageWriterInterface *>(this);
    return nullptr;
  }
  PluginDesc *getPluginDesc() override { return nullptr; }
  PluginBase *getPlugin() override { return this; }
  // The writer never produces an image: this and the query functions exist because the interfaces
  // require them, and they return neutral values.
  ImgErrorCode writeImage(const char *, int, PixelBufferInterface *, int, int) override { return ImgErrorCode(); }
  int getNumFormats() override { return 0; }
  int getFormatInfo(int, ImageFormatInfo *) override { return 0; }
  // One function here overrides the setter in each base that declares it with this signature, so
  // EXR and PNG settings both end up under the same key.
  void setCompression(int v) override { values["compression"] = v; }
  void setBitsPerChannel(int v) override { values["bits"] = v; }
  int getCompression() override { return 0; }
  int getBitsPerChannel() override { return 0; }
  void setQuality(int v) override { values["quality"] = v; }
  int getQuality() override { return 0; }
  // A key exists only once its setter has been called, so comparing the whole map also catches a
  // setter that should not have been used.
  std::map<std::string, int> values;
};

// Format settings travel to the image writer named in the sequence data. The test runs each type
// first without a writer, then with one, and finally against sequence data that offers no optional
// interfaces, where set-up has to warn and carry on.
TEST_F(SettingsLib, FormatRecordsReachTheImageWriterOrWarn) {
  struct Case {
    const char *type;
    std::map<std::string, int> expected;
  };
  // The default values each format hands over. JPEG has just a quality and TIFF just a bit depth,
  // so their maps hold a single key.
  const std::vector<Case> cases = {{"SettingsEXR", {{"compression", 0}, {"bits", 16}}},
                                   {"SettingsPNG", {{"compression", 9}, {"bits", 8}}},
                                   {"SettingsJPEG", {{"quality", 85}}},
                                   {"SettingsTIFF", {{"bits", 32}}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    LumoPluginInterface *p = make(c.type);
    Env e;
    TestProgress progress;
    e.sd.progress = &progress;
    run(p, e);
    // The writer is still missing in this first run, and the warning carries the type's name in
    // brackets.
    EXPECT_EQ(progress.countWarnings((std::string("[") + c.type + "] No image writer specified.").c_str()), 1);
    RecordingWriter writer;
    e.sd.imageWriter = &writer;
    // The same plug-in and data are used again, now with a writer in place.
    run(p, e);
    EXPECT_EQ(writer.values, c.expected);
  }
  // A sequence data without output options: the EXR words are still written.
  class Bare : public LumoSequenceData {
  } bare;
  TestProgress progress;
  bare.progress = &progress;
  LumoPluginInterface *exr = make("SettingsEXR");
  kit.setInt(exr, "compression", 5);
  // Called directly and not through run(), because this part concerns the sequence data alone.
  settingsOf(exr)->setupSequence(&bare);
  EXPECT_EQ(bare.params.exrCompression, 5);
  // bits_per_channel was not set, so its default of 16 is stored as the half-float flag.
  EXPECT_EQ(bare.exrHalfFloat, 1);
  EXPECT_EQ(progress.countWarnings("[SettingsEXR] Cannot get EXT_SDATA_OUTPUT_OPTIONS interface."), 1);
  // Three types that each need a different optional interface. They share one progress object, so
  // the messages are told apart by their prefix and interface name.
  for (const char *type : {"SettingsOutput", "SettingsEnvironment", "SettingsUnitsInfo"})
    settingsOf(make(type))->setupSequence(&bare);
  EXPECT_EQ(progress.countWarnings("[SettingsOutput] Cannot get EXT_SDATA_OUTPUT_OPTIONS interface."), 1);
  // The prefix here is EnvironmentSettings, not the type's name, SettingsEnvironment, so the text
  // cannot be built from the type as it is for the formats above.
  EXPECT_EQ(progress.countWarnings("[EnvironmentSettings] Cannot get EXT_SDATA_BGMAP interface."), 1);
  EXPECT_EQ(progress.countWarnings("[SettingsUnitsInfo] Cannot get EXT_SDATA_UNITSINFO interface."), 1);
}

}  // namespace
