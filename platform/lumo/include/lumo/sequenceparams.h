// The render parameter block of a sequence: the 188 words of render settings
// that the settings plug-ins and the host's option model write and the core
// reads. The words are grouped by the settings record that carries them; a
// member is named after the settings parameter that writes it, and a word
// that no settings parameter writes is named after its word number.
//
// The block owns its eight texts (cache file names): copying a block copies
// the texts, so two blocks never share one.
#pragma once
#include <cstdint>

namespace LmUtils {

// An owned, nullable UTF-8 text of the parameter block. Null means "no text";
// an empty text is kept apart from null.
class ParamText {
 public:
  ParamText() = default;
  explicit ParamText(const char *text) { set(text); }
  ParamText(const ParamText &other) { set(other.text_); }
  ParamText &operator=(const ParamText &other);
  ParamText(ParamText &&other) noexcept : text_(other.text_) { other.text_ = nullptr; }
  ParamText &operator=(ParamText &&other) noexcept;
  ~ParamText();

  // Replaces the text with a copy of `text` (null clears it).
  void set(const char *text);
  void clear() { set(nullptr); }
  // The text, or null.
  const char *get() const { return text_; }
  bool isNull() const { return text_ == nullptr; }
  bool operator==(const ParamText &other) const;
  bool operator!=(const ParamText &other) const { return !(*this == other); }

 private:
  char *text_ = nullptr;
};

// The 188 words, in word order. Defaults are those of the constructor (the
// core's defaults); reset() restores them and clears the texts.
struct LumoParams {
  int32_t filterOn;  // 0: antialiasing filter on

  struct ImageSampler {                   // SettingsImageSampler, words 1-14
    int32_t type;                         // 1: 0 fixed rate, 1 adaptive DMC, 2 adaptive subdivision
    int32_t fixed_subdivs;                // 2
    int32_t dmc_minSubdivs;               // 3
    int32_t dmc_maxSubdivs;               // 4
    float dmc_threshold;                  // 5
    int32_t subdivision_minRate;          // 6
    int32_t subdivision_maxRate;          // 7
    float subdivision_threshold;          // 8
    int32_t subdivision_jitter;           // 9
    int32_t showSamples;                  // 10
    int32_t subdivision_edges;            // 11
    int32_t word12;                       // 12
    int32_t subdivision_normals;          // 13
    float subdivision_normals_threshold;  // 14
  } imageSampler;

  int32_t word15;      // 15
  float word16;        // 16
  int32_t cameraType;  // 17: SettingsCamera type

  struct CameraDof {    // SettingsCameraDof, words 18-23
    int32_t on;         // 18
    int32_t subdivs;    // 19
    float center_bias;  // 20
    int32_t sides_on;   // 21
    int32_t sides_num;  // 22
    float anisotropy;   // 23
  } dof;

  struct MotionBlur {       // SettingsMotionBlur, words 24-38
    int32_t on;             // 24
    int32_t geom_samples;   // 25
    int32_t word26;         // 26
    int32_t subdivs;        // 27
    int32_t subdivs2;       // 28 (second copy of subdivs)
    float word29;           // 29
    int32_t word30;         // 30
    int32_t word31;         // 31
    int32_t word32;         // 32
    float word33;           // 33
    int32_t word34;         // 34
    float duration;         // 35: in frames
    float interval_center;  // 36: where the frame time lies in the interval
    int32_t word37;         // 37
    float bias;             // 38
  } motionBlur;

  struct GI {                    // SettingsGI, words 39-48
    int32_t on;                  // 39
    int32_t refract_caustics;    // 40
    int32_t reflect_caustics;    // 41
    float saturation;            // 42
    float contrast;              // 43
    float contrast_base;         // 44
    int32_t primary_engine;      // 45
    float primary_multiplier;    // 46
    int32_t secondary_engine;    // 47
    float secondary_multiplier;  // 48
  } gi;

  struct DMCGI {      // SettingsDMCGI, words 49-50
    int32_t subdivs;  // 49
    int32_t depth;    // 50
  } dmcgi;

  int32_t saveMapsPerFrame;  // 51

  struct IrradianceMap {              // SettingsIrradianceMap, words 52-79
    int32_t min_rate;                 // 52
    int32_t max_rate;                 // 53
    int32_t subdivs;                  // 54
    int32_t interp_samples;           // 55
    int32_t calc_interp_samples;      // 56
    float color_threshold;            // 57
    float normal_threshold;           // 58
    float distance_threshold;         // 59
    int32_t show_samples;             // 60
    int32_t interpolation_mode;       // 61
    int32_t mode;                     // 62
    int32_t dont_delete;              // 63
    int32_t randomize_samples;        // 64
    int32_t show_calc_phase;          // 65
    int32_t show_direct_light;        // 66
    int32_t multipass;                // 67
    int32_t auto_save;                // 68
    ParamText auto_save_file;         // 69
    int32_t lookup_mode;              // 70
    int32_t check_sample_visibility;  // 71
    int32_t word72;                   // 72 (always written 0)
    ParamText file;                   // 73
    int32_t detail_enhancement;       // 74
    float detail_radius;              // 75
    float detail_subdivs_mult;        // 76
    int32_t detail_scale;             // 77
    int32_t word78;                   // 78
    int32_t interp_frames;            // 79
  } irradianceMap;

  struct PhotonMap {               // SettingsPhotonMap, words 80-96
    int32_t bounces;               // 80
    float search_distance;         // 81
    int32_t max_photons;           // 82
    int32_t prefilter;             // 83
    int32_t prefilter_samples;     // 84
    int32_t mode;                  // 85
    float multiplier;              // 86
    int32_t auto_search_distance;  // 87
    int32_t convex_hull_estimate;  // 88
    int32_t dont_delete;           // 89
    int32_t auto_save;             // 90
    ParamText auto_save_file;      // 91
    float retrace_corners;         // 92
    int32_t retrace_bounces;       // 93
    int32_t store_direct_light;    // 94
    float max_density;             // 95
    ParamText file;                // 96
  } photonMap;

  int32_t word97;  // 97

  struct LightCache {             // SettingsLightCache, words 98-116
    int32_t subdivs;              // 98
    float sample_size;            // 99
    int32_t filter_type;          // 100
    float filter_size;            // 101
    int32_t depth;                // 102
    int32_t show_calc_phase;      // 103
    int32_t store_direct_light;   // 104
    int32_t world_scale;          // 105
    int32_t mode;                 // 106
    ParamText file;               // 107
    int32_t dont_delete;          // 108
    int32_t auto_save;            // 109
    ParamText auto_save_file;     // 110
    int32_t filter_samples;       // 111
    int32_t prefilter;            // 112
    int32_t prefilter_samples;    // 113
    int32_t use_for_glossy_rays;  // 114
    int32_t num_passes;           // 115
    int32_t adaptive_sampling;    // 116
  } lightCache;

  int32_t word117;  // 117
  int32_t word118;  // 118

  struct Caustics {            // SettingsCaustics, words 119-128
    int32_t on;                // 119
    float search_distance;     // 120
    int32_t max_photons;       // 121
    float multiplier;          // 122
    float max_density;         // 123
    int32_t mode;              // 124
    int32_t dont_delete;       // 125
    int32_t auto_save;         // 126
    ParamText auto_save_file;  // 127
    ParamText file;            // 128
  } caustics;

  int32_t word129;  // 129

  struct Raycaster {      // SettingsRaycaster, words 130-134
    int32_t maxLevels;    // 130
    float minLeafSize;    // 131
    float faceLevelCoef;  // 132
    int32_t dynMemLimit;  // 133
    int32_t optLevel;     // 134
  } raycaster;

  struct RegionsGenerator {  // SettingsRegionsGenerator, words 135-139
    int32_t xc;              // 135: region width, or regions across
    int32_t yc;              // 136: region height, or regions down
    int32_t xymeans;         // 137: 0 size in pixels, 1 number of regions
    int32_t seqtype;         // 138: region order 0..5
    int32_t reverse;         // 139
  } regions;

  int32_t word140;  // 140

  struct DMCSampler {              // SettingsDMCSampler, words 141-147
    int32_t time_dependent;        // 141
    float word142;                 // 142
    float adaptive_amount;         // 143
    float adaptive_threshold;      // 144
    int32_t adaptive_min_samples;  // 145
    float subdivs_mult;            // 146
    int32_t path_sampler_type;     // 147
  } dmcSampler;

  struct ColorMapping {         // SettingsColorMapping, words 148-154
    int32_t type;               // 148: 0 linear ... 6 Reinhard
    int32_t affect_background;  // 149: colour mapping applies to the background
    int32_t clamp_output;       // 150
    int32_t subpixel_mapping;   // 151
    float gamma;                // 152: output gamma
    int32_t adaptation_only;    // 153
    float clamp_level;          // 154
  } colorMapping;

  struct Options {                     // SettingsOptions, words 155-176
    int32_t geom_displacement;         // 155
    int32_t geom_doHidden;             // 156
    int32_t light_doLights;            // 157
    int32_t light_doShadows;           // 158
    int32_t light_doDefaultLights;     // 159
    int32_t light_onlyGI;              // 160
    int32_t light_doHiddenLights;      // 161
    int32_t mtl_reflectionRefraction;  // 162
    int32_t mtl_limitDepth;            // 163
    int32_t mtl_maxDepth;              // 164
    int32_t mtl_doMaps;                // 165
    int32_t mtl_filterMaps;            // 166
    int32_t word167;                   // 167
    int32_t mtl_transpMaxLevels;       // 168
    float mtl_transpCutoff;            // 169
    int32_t mtl_glossy;                // 170
    int32_t gi_dontRenderImage;        // 171
    int32_t mtl_override_on;           // 172
    float ray_bias;                    // 173
    int32_t word174;                   // 174
    int32_t lowThreadPriority;         // 175
    int32_t geom_backfaceCull;         // 176
  } options;

  struct DefaultDisplacement {  // SettingsDefaultDisplacement, words 177-183
    int32_t override_on;        // 177
    float edgeLength;           // 178
    int32_t viewDependent;      // 179
    int32_t maxSubdivs;         // 180
    int32_t tightBounds;        // 181
    float amount;               // 182
    int32_t relative;           // 183
  } displacement;

  int32_t word184;         // 184
  int32_t word185;         // 185
  int32_t word186;         // 186
  int32_t exrCompression;  // 187: SettingsEXR compression

  // The core's defaults.
  LumoParams();
  // Back to the core's defaults; every text becomes null.
  void reset();
};

// Number of words of the block.
constexpr int kLumoParamsWords = 188;

}  // namespace LmUtils
