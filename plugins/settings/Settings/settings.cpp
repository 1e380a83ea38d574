// lumo_Settings: the render settings as plug-ins. Each type carries one group
// of the core's render settings and writes it into the sequence data
// (setupSequence) and, for the camera, depth of field, colour mapping and
// output records, into the frame data (setupFrame).
//
// Parameters of "SettingsUnitsInfo" (type, default, unit: meaning):
//   meters_scale       float   1          -  The number by which a 3d distance must be multiplied to covert it into
//                                            meters.
//   photometric_scale  float   0.001      -  The number by which the power of photometric lights should be scaled
//                                            when rendering.
//   scene_upDir        vector  (0, 0, 1)  -  The 'up' direction for the scene.
//
// Parameters of "SettingsRegionsGenerator" (type, default, unit: meaning):
//   xc       int   48  -  bucket width in pixels, or the number of buckets across (xymeans 1)
//   yc       int   48  -  bucket height in pixels, or the number of buckets down (xymeans 1)
//   xymeans  int   0   -  0: xc and yc are sizes in pixels; 1: numbers of buckets
//   seqtype  int   4   -  bucket order: 0 top-bottom, 1 left-right, 2 checker, 3 spiral, 4 triangulation, 5 Hilbert
//                         curve
//   reverse  bool  0   -  1: the buckets are rendered in the reverse of their order
//
// Parameters of "SettingsRaycaster" (type, default, unit: meaning):
//   maxLevels      int    60   -  Max. tree depth
//   minLeafSize    float  0    -  Min. voxel size
//   faceLevelCoef  float  2    -  Balance coefficient between depth and faces per voxel
//   dynMemLimit    int    500  -  Limit for dynamic geometry, in megabytes
//   optLevel       int    0    -  Optimization level (must be 0)
//
// Parameters of "SettingsDMCSampler" (type, default, unit: meaning):
//   time_dependent        bool   0      -  1: the sampling pattern changes from frame to frame
//   adaptive_amount       float  0.85   -  how far the sample counts adapt to the noise (0: fixed counts, 1: fully
//                                          adaptive)
//   adaptive_threshold    float  0.005  -  noise threshold: sampling of a value stops once its estimated noise is
//                                          below it
//   adaptive_min_samples  int    8      -  samples every adaptive value takes before the noise is judged
//   subdivs_mult          float  1      -  factor on every subdivs value of the scene
//   path_sampler_type     int    2      -  sampling pattern of the paths: 0 legacy, 1 Latin super cube, 2 Schlick (a
//                                          stored value is read as 2)
//
// Parameters of "SettingsDMCGI" (type, default, unit: meaning):
//   subdivs  int  8  -  rays of the brute-force GI at a shading point: their square
//   depth    int  3  -  secondary bounces of the brute-force GI
//
// Parameters of "SettingsPhotonMap" (type, default, unit: meaning):
//   bounces               int    10     -            bounces a GI photon makes
//   max_photons           int    30     -            photons taken for an estimate
//   prefilter             bool   0      -            1: the map's irradiance is pre-computed at the photons
//   prefilter_samples     int    10     -            photons each prefiltered value takes
//   mode                  int    0      -            0 a new map, 1 the map of file
//   file                  text   ""     -            photon map file read in mode 1
//   auto_search_distance  bool   1      -            1: the search distance is estimated from the photon density
//   search_distance       float  1e+18  scene units  search radius of an estimate (without auto_search_distance)
//   convex_hull_estimate  bool   0      -            1: the density is estimated over the photons' convex hull
//                                                    instead of the search disc
//   dont_delete           bool   1      -            1: the map is kept after the render
//   auto_save             bool   0      -            1: the map is saved to auto_save_file after the render
//   auto_save_file        text   ""     -            where auto_save writes the map
//   store_direct_light    bool   1      -            1: the map also holds the direct light
//   multiplier            float  1      -            factor on the map's light
//   max_density           float  0      scene units  photons closer than this are merged (0: none)
//   retrace_corners       float  0      scene units  near corners closer than this, GI is traced instead of read from
//                                                    the map (0: never)
//   retrace_bounces       int    10     -            bounces of the retraced GI
//
// Parameters of "SettingsTIFF" (type, default, unit: meaning):
//   bits_per_channel  int  32  -  Bits per channel (8, 16 bit fixed or 32-bit floating point)
//
// Parameters of "SettingsJPEG" (type, default, unit: meaning):
//   quality  int  85  -  JPEG quality (1-100)
//
// Parameters of "SettingsPNG" (type, default, unit: meaning):
//   compression       int  9  -  Compression for PNG output (0-9)
//   bits_per_channel  int  8  -  Bits per channel (8 or 16)
//
// Parameters of "SettingsEXR" (type, default, unit: meaning):
//   compression       int  0   -  Compression for OpenEXR output (0 - default, 1 - no compression, 2 - RLE, 3 - ZIPS,
//                                 4 - ZIP, 5 - PIZ, 6 - pxr24)
//   bits_per_channel  int  16  -  Bits per channel (16 or 32)
//
// Parameters of "SettingsOutput" (type, default, unit: meaning):
//   img_width                 int       640  -  Output image width
//   img_height                int       480  -  Output image height
//   img_pixelAspect           float     1    -  Output image pixel aspect
//   img_file                  text      ""   -  Output image file
//   img_dir                   text      ""   -  Output image dir
//   img_file_needFrameNumber  bool      0    -  If true, the frame number is added to the image file name
//   img_separateAlpha         bool      0    -  If true, the alpha channel will be written to a separate file
//   img_rawFile               bool      0    -  If true, Lumo will render to a tiled file format (.lmimg or .exr).
//                                               This is automatically turned on for file formats that only support
//                                               tiled writing (like .lmimg)
//   img_rawFileLmFB           int       1    -  If writing to a tiled file format, specifies whether a memory LmFB
//                                               window should be displayed (0 - no memory LmFB, 1 - full memory LmFB,
//                                               2 - preview)
//   anim_start                float     0    -  Start of animation range
//   anim_end                  float     1    -  End of animation range
//   frame_start               int       0    -  The frame number at the start of the animation range
//   frames_per_second         float     1    -  Number of frames per unit time
//   frames                    int list  -    -  List of frames to be rendered. May contain intervals in the form of
//                                               lists with start and end frame
//
// Parameters of "SettingsOptions" (type, default, unit: meaning):
//   geom_displacement         bool   1      -  0: displacement is off
//   geom_doHidden             bool   1      -  1: hidden geometry is rendered
//   light_doLights            bool   1      -  0: the scene's lights are off
//   light_doDefaultLights     bool   1      -  1: default lights when the scene has none
//   light_doHiddenLights      bool   1      -  1: hidden lights shine
//   light_doShadows           bool   1      -  0: no shadows
//   light_onlyGI              bool   0      -  1: only the indirect light is shown
//   gi_dontRenderImage        bool   0      -  Don't render final image
//   mtl_reflectionRefraction  bool   1      -  0: no reflections or refractions are traced
//   mtl_limitDepth            bool   0      -  Limit max depth
//   mtl_maxDepth              int    5      -  Max. ray depth for reflections and refractions
//   mtl_doMaps                bool   1      -  0: textures are left out
//   mtl_filterMaps            bool   1      -  0: textures are not filtered
//   mtl_transpMaxLevels       int    50     -  Max. transparency levels
//   mtl_transpCutoff          float  0.001  -  Transparency cutoff
//   mtl_override_on           bool   0      -  Override material
//   mtl_glossy                bool   1      -  Glossy effects
//   geom_backfaceCull         bool   0      -  If true, back faces will be invisible to camera and shadow rays
//   ray_bias                  float  0      -  Secondary ray bias
//
// Parameters of "SettingsMotionBlur" (type, default, unit: meaning):
//   on               bool   0    -       1: motion blur on
//   geom_samples     int    2    -       transform samples of moving geometry over the interval
//   duration         float  1    frames  length of the shutter interval
//   subdivs          int    6    -       time samples of a pixel: their square
//   bias             float  0    -       shifts the samples within the interval (0: uniform)
//   interval_center  float  0.5  frames  middle of the interval, relative to the frame
//
// Parameters of "SettingsLightCache" (type, default, unit: meaning):
//   subdivs              int    500   -  paths traced from the camera for the cache: their square
//   sample_size          float  0.02  -  size of the cache's samples (a fraction of the image, or scene units with
//                                        world_scale)
//   filter_type          int    1     -  0 - no filter; 1 - nearest; 2 - fixed
//   filter_samples       int    5     -  samples the nearest filter blends
//   filter_size          float  0.06  -  size of the fixed filter (as sample_size)
//   prefilter            bool   0     -  1: the cache's samples are filtered before the render
//   prefilter_samples    int    10    -  samples each prefiltered value takes
//   depth                int    100   -  bounces of the cache's paths
//   show_calc_phase      bool   1     -  1: the cache's build is shown in the frame buffer
//   store_direct_light   bool   1     -  1: the cache also holds the direct light
//   world_scale          bool   0     -  1: sample_size and filter_size are in scene units; 0: fractions of the image
//   mode                 int    0     -  0 single frame, 1 fly-through, 2 from file, 3 progressive path tracing
//   file                 text   ""    -  cache file read in mode 2
//   dont_delete          bool   1     -  1: the cache is kept after the render
//   auto_save            bool   1     -  1: the cache is saved to auto_save_file after the render
//   auto_save_file       text   ""    -  where auto_save writes the cache
//   num_passes           int    4     -  passes the cache is built in (1 to 64)
//   use_for_glossy_rays  bool   0     -  1: glossy rays also read the cache
//   adaptive_sampling    bool   0     -  1: more paths where the cache changes quickly
//
// Parameters of "SettingsIrradianceMap" (type, default, unit: meaning):
//   min_rate                 int    -3   -  resolution of the first pass (0: one sample a pixel, -1: one a 2 x 2
//                                           block, ...)
//   max_rate                 int    0    -  resolution of the last pass, as min_rate
//   subdivs                  int    50   -  hemisphere rays of a sample: their square
//   interp_samples           int    20   -  samples an interpolation takes
//   calc_interp_samples      int    15   -  samples the passes look at to decide where new samples go
//   interp_frames            int    2    -  frames around the current one whose maps are blended (multiframe modes)
//   color_threshold          float  0.3  -  a new sample goes where the irradiance differs by more than this
//   normal_threshold         float  0.1  -  a new sample goes where the normals differ by more than this
//   distance_threshold       float  0.1  -  a new sample goes where the distance to the surface changes by more than
//                                           this
//   detail_enhancement       bool   0    -  1: small details are traced with brute-force GI
//   detail_radius            float  60   -  radius of the detail enhancement (pixels, or scene units with
//                                           detail_scale 1)
//   detail_subdivs_mult      float  60   -  factor on subdivs for the detail enhancement's rays
//   detail_scale             int    0    -  units of detail_radius: 0 screen (pixels), 1 world
//   randomize_samples        int    1    -  1: the samples' rays are jittered
//   interpolation_mode       int    1    -  0 weighted average, 1 least-squares fit, 2 local Delaunay triangulation,
//                                           3 least squares with Voronoi weights
//   lookup_mode              int    3    -  0 nearest, 1 quad-balanced, 2 overlapping, 3 density-based
//   mode                     int    0    -  0 single frame, 1 multiframe incremental, 2 from file, 3 add to current
//                                           map, 4 incremental add to current map, 5 bucket mode
//   dont_delete              bool   1    -  1: the map is kept after the render
//   file                     text   ""   -  irradiance map file read in mode 2
//   show_samples             bool   0    -  1: the samples are shown as dots in the image
//   show_calc_phase          bool   1    -  1: the passes are shown in the frame buffer
//   show_direct_light        bool   0    -  1: the passes shown include the direct light
//   multipass                bool   1    -  1: each pass uses the samples of the passes before
//   check_sample_visibility  bool   0    -  1: only samples visible from the shading point are interpolated
//   auto_save                bool   0    -  1: the map is saved to auto_save_file after the render
//   auto_save_file           text   ""   -  where auto_save writes the map
//
// Parameters of "SettingsImageSampler" (type, default, unit: meaning):
//   type                          int    0     -  image sampler: 0 fixed rate, 1 adaptive DMC, 2 adaptive subdivision
//   fixed_subdivs                 int    1     -  samples of a pixel for the fixed rate: their square
//   dmc_minSubdivs                int    1     -  adaptive DMC: the least samples of a pixel, their square
//   dmc_maxSubdivs                int    4     -  adaptive DMC: the most samples of a pixel, their square
//   dmc_threshold                 float  0.01  -  adaptive DMC: colour difference above which a pixel takes more
//                                                 samples
//   subdivision_minRate           int    -1    -  adaptive subdivision: the coarsest rate (0: one sample a pixel, -1:
//                                                 one a 2 x 2 block)
//   subdivision_maxRate           int    2     -  adaptive subdivision: the finest rate (1: 2 x 2 samples a pixel, 2:
//                                                 4 x 4)
//   subdivision_jitter            bool   1     -  1: the subdivision samples are jittered
//   subdivision_threshold         float  0.15  -  adaptive subdivision: colour difference above which a region is
//                                                 refined
//   subdivision_edges             bool   0     -  1: object edges are refined
//   subdivision_normals           bool   0     -  1: places where the normals differ are refined
//   subdivision_normals_threshold  float  0.1   -  normal difference above which subdivision_normals refines
//
// Parameters of "SettingsGI" (type, default, unit: meaning):
//   on                    bool   0    -  1: global illumination on
//   refract_caustics      bool   1    -  1: GI passes refractive objects
//   reflect_caustics      bool   0    -  1: GI follows reflections
//   saturation            float  1    -  saturation of the GI's light (0: grey)
//   contrast              float  1    -  contrast of the GI's light
//   contrast_base         float  0.5  -  the value the contrast scales about
//   primary_engine        int    0    -  engine of the first bounce: 0 irradiance map, 1 photon map, 2 brute force, 3
//                                        light cache
//   primary_multiplier    float  1    -  factor on the primary engine's light
//   secondary_engine      int    2    -  engine of the later bounces: 0 none, 1 photon map, 2 brute force, 3 light
//                                        cache
//   secondary_multiplier  float  1    -  factor on the secondary engine's light
//
// Parameters of "SettingsEnvironment" (type, default, unit: meaning):
//   bg_color          colour   (0, 0, 0)  -  Environment color
//   bg_tex            texture  none       -  Environment map
//   bg_tex_mult       float    1          -  Environment map multiplier
//   gi_color          colour   (0, 0, 0)  -  GI (skylight) color
//   gi_tex            texture  none       -  GI (skylight) map
//   gi_tex_mult       float    1          -  GI (skylight) map multiplier
//   reflect_color     colour   (0, 0, 0)  -  Reflection color
//   reflect_tex       texture  none       -  Reflection map
//   reflect_tex_mult  float    1          -  Reflection map multiplier
//   refract_color     colour   (0, 0, 0)  -  Refraction color
//   refract_tex       texture  none       -  Refraction map
//   refract_tex_mult  float    1          -  Refraction map multiplier
//
// Parameters of "SettingsDefaultDisplacement" (type, default, unit: meaning):
//   override_on    bool   1    -  1: these settings replace those of the displaced geometry that uses the globals
//   edgeLength     float  4    -  Max. height
//   viewDependent  bool   1    -  1: edge lengths are measured in pixels; 0: in scene units
//   maxSubdivs     int    256  -  most subdivisions of one triangle of the original mesh
//   tightBounds    bool   1    -  kept in the render settings; no displaced geometry reads it
//   amount         float  1    -  factor on every displacement
//   relative       bool   0    -  kept in the render settings; no displaced geometry reads it
//
// Parameters of "SettingsColorMapping" (type, default, unit: meaning):
//   type              int    0  -  0 linear, 1 exponential, 2 HSV exponential, 3 intensity exponential, 4 gamma
//                                  correction, 5 intensity gamma, 6 Reinhard
//   dark_mult         float  1  -  factor on dark colours
//   bright_mult       float  1  -  factor on bright colours
//   gamma             float  1  -  output gamma
//   subpixel_mapping  bool   0  -  1: the mapping is applied to each sample instead of the pixel
//   clamp_output      bool   0  -  1: mapped colours are clamped to 1
//   clamp_level       float  1  -  The level at which colors will be clamped if clamping is on
//   adaptation_only   bool   0  -  kept in the render settings; the colour mapping does not read it
//
// Parameters of "SettingsCaustics" (type, default, unit: meaning):
//   on               bool   1      -            1: caustics on
//   max_photons      int    30     -            photons taken for a caustic estimate
//   search_distance  float  1e+18  scene units  search radius of a caustic estimate
//   max_density      float  0      scene units  caustic photons closer than this are merged (0: none)
//   multiplier       float  1      -            factor on the caustics
//   mode             int    0      -            0 a new map, 1 the map of file
//   file             text   ""     -            caustics map file read in mode 1
//   dont_delete      bool   1      -            1: the map is kept after the render
//   auto_save        bool   0      -            1: the map is saved to auto_save_file after the render
//   auto_save_file   text   ""     -            where auto_save writes the map
//
// Parameters of "SettingsCameraDof" (type, default, unit: meaning):
//   on           bool   0    -            1: depth of field on
//   aperture     float  5    scene units  size of the lens's aperture
//   center_bias  float  0    -            shifts the lens samples towards the rim (positive) or the centre (negative)
//   focal_dist   float  200  scene units  distance that is in focus
//   sides_on     bool   0    -            1: the aperture is a polygon of sides_num sides
//   sides_num    int    5    -            sides of the aperture polygon
//   rotation     float  0    radians      rotation of the aperture polygon
//   anisotropy   float  0    -            stretches the bokeh horizontally (positive) or vertically (negative)
//   subdivs      int    8    -            lens samples of a pixel: their square
//
// Parameters of "SettingsCamera" (type, default, unit: meaning):
//   type                  int    0         -  Camera type (Standard, Spherical, etc.)
//   height                float  400       -  Height of the cylindrical (ortho) camera
//   dist                  float  2         -  Applies only to fish-eye camera. Controls distance to the sphere center
//   fov                   float  0.785398  -  Field of view
//   auto_fit              bool   1         -  The auto-fit option of the fish-eye camera
//   curve                 float  1         -  Controls the way the rendered images is warped. Applies only to fish-
//                                             eye camera
//   dont_affect_settings  bool   0         -  This is here so we can suppress a SettingsCamera node from affecting
//                                             the main LumoRenderer sequence and frame data.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "lumo/framedata.h"
#include "lumo/hostinterfaces.h"
#include "lumo/lumoplugin.h"
#include "lumo/params.h"
#include "lumo/progress.h"
#include "lumo/sequencedata.h"
#include "materials/plugindesc.h"
#include "regsgens.h"
#include "sdk/imagewriter.h"

using namespace LmUtils;

namespace {

constexpr float kPi4 = 0.7853982f;
constexpr float kFar = 1e18f;

// What every settings record shares: binding, evaluation at time 0 and the
// warnings to the sequence data's progress callback.
class SettingsBase : public LumoRenderSettings {
 public:
  explicit SettingsBase(LumoPluginDesc *desc) : LumoRenderSettings(desc) {}

 protected:
  template <class F>
  void bind(const char *name, F *field) {
    if (paramList_) paramList_->setParamCache(name, field);
  }
  void cache() {
    if (paramList_) paramList_->cacheParams(0.0);
  }
  bool given(const char *name) { return paramList_ && paramList_->getParam(name); }
  static void warn(LumoSequenceData *sd, const char *text) {
    if (sd && sd->progress) sd->progress->logWarning("%s", text);
  }
};

// ---------------------------------------------------------------------------
// Camera, depth of field, motion blur

class SettingsCamera : public SettingsBase {
 public:
  explicit SettingsCamera(LumoPluginDesc *desc) : SettingsBase(desc), projection_(this) {
    bind("type", &type);
    bind("height", &height);
    bind("dist", &dist);
    bind("fov", &fov);
    bind("auto_fit", &auto_fit);
    bind("curve", &curve);
    bind("dont_affect_settings", &dont_affect_settings);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamInt("type", 0, -1, "Camera type (Standard, Spherical, etc.)");
    d.addParamFloat("height", 400.0f, -1, "Height of the cylindrical (ortho) camera");
    d.addParamFloat("dist", 2.0f, -1, "Applies only to fish-eye camera. Controls distance to the sphere center");
    d.addParamFloat("fov", kPi4, -1, "Field of view");
    d.addParamBool("auto_fit", 1, -1, "The auto-fit option of the fish-eye camera");
    d.addParamFloat("curve", 1.0f, -1,
                    "Controls the way the rendered images is warped. Applies only to fish-eye camera");
    d.addParamBool("dont_affect_settings", 0, -1,
                   "This is here so we can suppress a SettingsCamera node from affecting the main LumoRenderer "
                   "sequence and frame data.");
  }
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_LUMO_SETUP_FOR_PROJECTION)) return &projection_;
    return LumoRenderSettings::getInterface(id);
  }
  void setupSequence(LumoSequenceData *sd) override {
    cache();
    if (!dont_affect_settings) writeSequence(sd);
  }
  void setupFrame(LumoFrameData *fd) override {
    if (!dont_affect_settings) writeFrame(fd);
  }

  int type = 0;
  float height = 400.0f, dist = 2.0f, fov = kPi4;
  int auto_fit = 1;
  float curve = 1.0f;
  int dont_affect_settings = 0;

 private:
  void writeSequence(LumoSequenceData *sd) { sd->params.cameraType = type; }
  void writeFrame(LumoFrameData *fd) {
    fd->height = height;
    fd->autoFit = auto_fit;
    fd->dist = dist;
    fd->curve = curve;
    if (given("fov")) fd->fov = fov;
  }
  // The projection mapping's own sequence and frame data: always written.
  class Projection : public LumoSetupForProjectionInterface {
   public:
    explicit Projection(SettingsCamera *owner) : owner_(owner) {}
    PluginBase *getPlugin() override { return owner_; }
    void setupSequence(LumoSequenceData *sd) override {
      owner_->cache();
      owner_->writeSequence(sd);
    }
    void setupFrame(LumoFrameData *fd) override { owner_->writeFrame(fd); }

   private:
    SettingsCamera *owner_;
  };
  Projection projection_;
};

class SettingsCameraDof : public SettingsBase {
 public:
  explicit SettingsCameraDof(LumoPluginDesc *desc) : SettingsBase(desc) {
    bind("on", &on);
    bind("aperture", &aperture);
    bind("center_bias", &center_bias);
    bind("focal_dist", &focal_dist);
    bind("sides_on", &sides_on);
    bind("sides_num", &sides_num);
    bind("rotation", &rotation);
    bind("anisotropy", &anisotropy);
    bind("subdivs", &subdivs);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamBool("on", 0);
    d.addParamFloat("aperture", 5.0f);
    d.addParamFloat("center_bias", 0.0f);
    d.addParamFloat("focal_dist", 200.0f);
    d.addParamBool("sides_on", 0);
    d.addParamInt("sides_num", 5);
    d.addParamFloat("rotation", 0.0f);
    d.addParamFloat("anisotropy", 0.0f);
    d.addParamInt("subdivs", 8);
  }
  void setupSequence(LumoSequenceData *sd) override {
    cache();
    auto &g = sd->params.dof;
    g.on = on;
    g.subdivs = subdivs;
    g.center_bias = center_bias;
    g.sides_on = sides_on;
    g.sides_num = sides_num;
    g.anisotropy = anisotropy;
  }
  void setupFrame(LumoFrameData *fd) override {
    fd->targetDistance = focal_dist;
    fd->aperture = aperture;
    fd->rotation = rotation;
  }

  int on = 0;
  float aperture = 5.0f, center_bias = 0.0f, focal_dist = 200.0f;
  int sides_on = 0, sides_num = 5;
  float rotation = 0.0f, anisotropy = 0.0f;
  int subdivs = 8;
};

class SettingsMotionBlur : public SettingsBase {
 public:
  explicit SettingsMotionBlur(LumoPluginDesc *desc) : SettingsBase(desc) {
    bind("on", &on);
    bind("geom_samples", &geom_samples);
    bind("duration", &duration);
    bind("subdivs", &subdivs);
    bind("bias", &bias);
    bind("interval_center", &interval_center);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamBool("on", 0);
    d.addParamInt("geom_samples", 2);
    d.addParamFloat("duration", 1.0f);
    d.addParamInt("subdivs", 6);
    d.addParamFloat("bias", 0.0f);
    d.addParamFloat("interval_center", 0.5f);
  }
  void setupSequence(LumoSequenceData *sd) override {
    cache();
    auto &g = sd->params.motionBlur;
    g.on = on;
    g.geom_samples = geom_samples;
    g.subdivs = subdivs;
    g.subdivs2 = subdivs;
    g.duration = duration;
    g.interval_center = interval_center;
    g.bias = bias;
  }

  int on = 0, geom_samples = 2;
  float duration = 1.0f;
  int subdivs = 6;
  float bias = 0.0f, interval_center = 0.5f;
};

// ---------------------------------------------------------------------------
// Global illumination

class SettingsGI : public SettingsBase {
 public:
  explicit SettingsGI(LumoPluginDesc *desc) : SettingsBase(desc) {
    bind("on", &v.on);
    bind("refract_caustics", &v.refract_caustics);
    bind("reflect_caustics", &v.reflect_caustics);
    bind("saturation", &v.saturation);
    bind("contrast", &v.contrast);
    bind("contrast_base", &v.contrast_base);
    bind("primary_engine", &v.primary_engine);
    bind("primary_multiplier", &v.primary_multiplier);
    bind("secondary_engine", &v.secondary_engine);
    bind("secondary_multiplier", &v.secondary_multiplier);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamBool("on", 0, -1, nullptr, "displayName=(On)");
    d.addParamBool("refract_caustics", 1, -1, nullptr, "enable=(::on!=0), displayName=(Refractive Caustics)");
    d.addParamBool("reflect_caustics", 0, -1, nullptr, "enable=(::on!=0), displayName=(Reflective Caustics)");
    d.addParamFloat("saturation", 1.0f, -1, nullptr, "enable=(::on!=0), displayName=(Saturation)");
    d.addParamFloat("contrast", 1.0f, -1, nullptr, "enable=(::on!=0), displayName=(Contrast)");
    d.addParamFloat("contrast_base", 0.5f, -1, nullptr, "enable=(::on!=0), displayName=(Contrast Base)");
    d.addParamInt("primary_engine", 0, -1, nullptr,
                  "enum=(0:Irradiance Map; 1:Photon Map; 2:Brute force; 3:Light Cache;), enable=(::on!=0), "
                  "displayName=(Primary Engine)");
    d.addParamFloat("primary_multiplier", 1.0f, -1, nullptr,
                    "enable=(::on!=0), displayName=(Primary Multiplier), minValue=(0.0), maxValue=(1.0), "
                    "spinStep=(0.05)");
    d.addParamInt("secondary_engine", 2, -1, nullptr,
                  "enum=(0:None; 1:Photon Map; 2:Brute force; 3:Light Cache;), enable=(::on!=0), "
                  "displayName=(Secondary Engine)");
    d.addParamFloat("secondary_multiplier", 1.0f, -1, nullptr,
                    "enable=(::on!=0, ::secondary_engine!=0), displayName=(Secondary Multiplier), minValue=(0.0), "
                    "maxValue=(1.0), spinStep=(0.05)");
  }
  void setupSequence(LumoSequenceData *sd) override {
    cache();
    sd->params.gi = v;
  }
  LumoParams::GI v{0, 1, 0, 1.0f, 1.0f, 0.5f, 0, 1.0f, 2, 1.0f};
};

class SettingsDMCGI : public SettingsBase {
 public:
  explicit SettingsDMCGI(LumoPluginDesc *desc) : SettingsBase(desc) {
    bind("subdivs", &v.subdivs);
    bind("depth", &v.depth);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamInt("subdivs", 8, -1, nullptr, "displayName=(Subdivs)");
    d.addParamInt("depth", 3, -1, nullptr, "displayName=(Depth)");
  }
  void setupSequence(LumoSequenceData *sd) override {
    cache();
    sd->params.dmcgi = v;
  }
  LumoParams::DMCGI v{8, 3};
};

class SettingsIrradianceMap : public SettingsBase {
 public:
  explicit SettingsIrradianceMap(LumoPluginDesc *desc) : SettingsBase(desc) {
    bind("min_rate", &min_rate);
    bind("max_rate", &max_rate);
    bind("subdivs", &subdivs);
    bind("interp_samples", &interp_samples);
    bind("calc_interp_samples", &calc_interp_samples);
    bind("interp_frames", &interp_frames);
    bind("color_threshold", &color_threshold);
    bind("normal_threshold", &normal_threshold);
    bind("distance_threshold", &distance_threshold);
    bind("detail_enhancement", &detail_enhancement);
    bind("detail_radius", &detail_radius);
    bind("detail_subdivs_mult", &detail_subdivs_mult);
    bind("detail_scale", &detail_scale);
    bind("randomize_samples", &randomize_samples);
    bind("interpolation_mode", &interpolation_mode);
    bind("lookup_mode", &lookup_mode);
    bind("mode", &mode);
    bind("dont_delete", &dont_delete);
    bind("file", &file);
    bind("show_samples", &show_samples);
    bind("show_calc_phase", &show_calc_phase);
    bind("show_direct_light", &show_direct_light);
    bind("multipass", &multipass);
    bind("check_sample_visibility", &check_sample_visibility);
    bind("auto_save", &auto_save);
    bind("auto_save_file", &auto_save_file);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamInt("min_rate", -3, -1, nullptr, "displayName=(Min rate)");
    d.addParamInt("max_rate", 0, -1, nullptr, "displayName=(Max rate)");
    d.addParamInt("subdivs", 50, -1, nullptr, "displayName=(Subdivs)");
    d.addParamInt("interp_samples", 20, -1, nullptr, "displayName=(Interp. samples)");
    d.addParamInt("calc_interp_samples", 15, -1, nullptr, "displayName=(Calc. interp. samples)");
    d.addParamInt("interp_frames", 2, -1, nullptr, "displayName=(Interp. frames)");
    d.addParamFloat("color_threshold", 0.3f, -1, nullptr, "displayName=(Color threshold)");
    d.addParamFloat("normal_threshold", 0.1f, -1, nullptr, "displayName=(Normal threshold)");
    d.addParamFloat("distance_threshold", 0.1f, -1, nullptr, "displayName=(Distance threshold)");
    d.addParamBool("detail_enhancement", 0, -1, nullptr, "displayName=(Detail enhancement)");
    d.addParamFloat("detail_radius", 60.0f, -1, nullptr,
                    "displayName=(Detail radius [px]);enable=(::detail_enhancement=1)");
    d.addParamFloat("detail_subdivs_mult", 60.0f, -1, nullptr,
                    "displayName=(Detail subdivs mult);enable=(::detail_enhancement=1)");
    d.addParamInt("detail_scale", 0, -1, nullptr,
                  "displayName=(Detail scale);enable=(::detail_enhancement=1);enum=(0:Screen; 1:World)");
    d.addParamInt("randomize_samples", 1, -1, nullptr, "displayName=(Randomize samples)");
    d.addParamInt("interpolation_mode", 1, -1, nullptr,
                  "enum=(0:Weighted average; 1:Least-squares fit; 2:Local Delaunay triangulation; 3:Least-squares "
                  "with Voronoi weights), displayName=(Interpolation mode)");
    d.addParamInt("lookup_mode", 3, -1, nullptr,
                  "enum=(0:Nearest (draft); 1:Quad-balanced (good); 2:Overlapping (very good/fast); 3:Density-based "
                  "(best)), displayName=(Lookup mode)");
    d.addParamInt("mode", 0, -1, nullptr,
                  "enum=(0:Single frame; 1:Multiframe incremental; 2:From file; 3:Add to current map; 4:Incremental "
                  "add to current map; 5:Bucket mode), displayName=(Mode)");
    d.addParamBool("dont_delete", 1, -1, nullptr, "displayName=(Don't delete)");
    d.addParamString("file", "", -1, nullptr, "enable=(::mode=2), displayName=(File)");
    d.addParamBool("show_samples", 0, -1, nullptr, "displayName=(Show samples)");
    d.addParamBool("show_calc_phase", 1, -1, nullptr, "displayName=(Show calc phase)");
    d.addParamBool("show_direct_light", 0, -1, nullptr,
                   "enable=(::show_calc_phase=1), displayName=(Show direct light)");
    d.addParamBool("multipass", 1, -1, nullptr, "displayName=(Multipass)");
    d.addParamBool("check_sample_visibility", 0, -1, nullptr, "displayName=(Check sample visibility)");
    d.addParamBool("auto_save", 0, -1, nullptr, "displayName=(Auto save)");
    d.addParamString("auto_save_file", "", -1, nullptr, "enable=(::auto_save=1), displayName=(Auto save file)");
  }
  void setupSequence(LumoSequenceData *sd) override {
    cache();
    auto &g = sd->params.irradianceMap;
    g.min_rate = min_rate;
    g.max_rate = max_rate;
    g.subdivs = subdivs;
    g.interp_samples = interp_samples;
    g.calc_interp_samples = calc_interp_samples;
    g.color_threshold = color_threshold;
    g.normal_threshold = normal_threshold;
    g.distance_threshold = distance_threshold;
    g.show_samples = show_samples;
    g.interpolation_mode = interpolation_mode;
    g.mode = mode;
    g.dont_delete = dont_delete;
    g.randomize_samples = randomize_samples;
    g.show_calc_phase = show_calc_phase;
    g.show_direct_light = show_direct_light;
    g.multipass = multipass;
    g.auto_save = auto_save;
    g.auto_save_file.set(auto_save_file);
    g.lookup_mode = lookup_mode;
    g.check_sample_visibility = check_sample_visibility;
    g.word72 = 0;
    g.file.set(file);
    g.detail_enhancement = detail_enhancement;
    g.detail_radius = detail_radius;
    g.detail_subdivs_mult = detail_subdivs_mult;
    g.detail_scale = detail_scale;
    g.interp_frames = interp_frames;
  }

  int min_rate = -3, max_rate = 0, subdivs = 50, interp_samples = 20, calc_interp_samples = 15, interp_frames = 2;
  float color_threshold = 0.3f, normal_threshold = 0.1f, distance_threshold = 0.1f;
  int detail_enhancement = 0;
  float detail_radius = 60.0f, detail_subdivs_mult = 60.0f;
  int detail_scale = 0, randomize_samples = 1, interpolation_mode = 1, lookup_mode = 3, mode = 0, dont_delete = 1;
  const char *file = nullptr;
  int show_samples = 0, show_calc_phase = 1, show_direct_light = 0, multipass = 1, check_sample_visibility = 0;
  int auto_save = 0;
  const char *auto_save_file = nullptr;
};

class SettingsLightCache : public SettingsBase {
 public:
  explicit SettingsLightCache(LumoPluginDesc *desc) : SettingsBase(desc) {
    bind("subdivs", &subdivs);
    bind("sample_size", &sample_size);
    bind("filter_type", &filter_type);
    bind("filter_samples", &filter_samples);
    bind("filter_size", &filter_size);
    bind("prefilter", &prefilter);
    bind("prefilter_samples", &prefilter_samples);
    bind("depth", &depth);
    bind("show_calc_phase", &show_calc_phase);
    bind("store_direct_light", &store_direct_light);
    bind("world_scale", &world_scale);
    bind("mode", &mode);
    bind("file", &file);
    bind("dont_delete", &dont_delete);
    bind("auto_save", &auto_save);
    bind("auto_save_file", &auto_save_file);
    bind("num_passes", &num_passes);
    bind("use_for_glossy_rays", &use_for_glossy_rays);
    bind("adaptive_sampling", &adaptive_sampling);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamInt("subdivs", 500, -1, nullptr, "displayName=(Subdivs)");
    d.addParamFloat("sample_size", 0.02f, -1, nullptr, "displayName=(Sample size)");
    d.addParamInt("filter_type", 1, -1, "0 - no filter; 1 - nearest; 2 - fixed",
                  "enum=(0:None; 1:Nearest; 2:Fixed), displayName=(Filter type), enable=(::mode!=3)");
    d.addParamInt("filter_samples", 5, -1, nullptr,
                  "enable=(::filter_type=1, ::mode!=3), displayName=(Filter samples)");
    d.addParamFloat("filter_size", 0.06f, -1, nullptr, "enable=(::filter_type=2, ::mode!=3), displayName=(Filter size)");
    d.addParamBool("prefilter", 0, -1, nullptr, "displayName=(Prefilter), enable=(::mode!=3)");
    d.addParamInt("prefilter_samples", 10, -1, nullptr,
                  "enable=(::prefilter!=0, ::mode!=3), displayName=(Prefilter samples)");
    d.addParamInt("depth", 100, -1, nullptr, "displayName=(Depth)");
    d.addParamBool("show_calc_phase", 1, -1, nullptr, "displayName=(Show calc. phase), enable=(::mode!=3)");
    d.addParamBool("store_direct_light", 1, -1, nullptr, "displayName=(Store direct light)");
    d.addParamBool("world_scale", 0, -1, nullptr, "displayName=(World scale)");
    d.addParamInt("mode", 0, -1, nullptr,
                  "enum=(0:Single frame; 1:Fly-through; 2:From File; 3:Progressive path tracing), displayName=(Mode)");
    d.addParamString("file", "", -1, nullptr, "enable=(::mode=2), displayName=(File)");
    d.addParamBool("dont_delete", 1, -1, nullptr, "displayName=(Don't delete)");
    d.addParamBool("auto_save", 1, -1, nullptr, "displayName=(Auto save)");
    d.addParamString("auto_save_file", "", -1, nullptr, "enable=(::auto_save=1), displayName=(Auto save file)");
    d.addParamInt("num_passes", 4, -1, nullptr, "displayName=(Number of passes)");
    d.addParamBool("use_for_glossy_rays", 0, -1, nullptr, "displayName=(Use for glossy rays)");
    d.addParamBool("adaptive_sampling", 0, -1, nullptr, "displayName=(Adaptive sampling)");
  }
  void setupSequence(LumoSequenceData *sd) override {
    cache();
    auto &g = sd->params.lightCache;
    g.subdivs = subdivs;
    g.sample_size = sample_size;
    g.filter_type = filter_type;
    g.filter_size = filter_size;
    g.depth = depth;
    g.show_calc_phase = show_calc_phase;
    g.store_direct_light = store_direct_light;
    g.world_scale = world_scale;
    g.mode = mode;
    g.file.set(file);
    g.dont_delete = dont_delete;
    g.auto_save = auto_save;
    g.auto_save_file.set(auto_save_file);
    g.filter_samples = filter_samples;
    g.prefilter = prefilter;
    g.prefilter_samples = prefilter_samples;
    g.use_for_glossy_rays = use_for_glossy_rays;
    g.num_passes = num_passes;
    g.adaptive_sampling = adaptive_sampling;
  }

  int subdivs = 500;
  float sample_size = 0.02f;
  int filter_type = 1, filter_samples = 5;
  float filter_size = 0.06f;
  int prefilter = 0, prefilter_samples = 10, depth = 100, show_calc_phase = 1, store_direct_light = 1,
      world_scale = 0, mode = 0;
  const char *file = nullptr;
  int dont_delete = 1, auto_save = 1;
  const char *auto_save_file = nullptr;
  int num_passes = 4, use_for_glossy_rays = 0, adaptive_sampling = 0;
};

class SettingsPhotonMap : public SettingsBase {
 public:
  explicit SettingsPhotonMap(LumoPluginDesc *desc) : SettingsBase(desc) {
    bind("bounces", &bounces);
    bind("max_photons", &max_photons);
    bind("prefilter", &prefilter);
    bind("prefilter_samples", &prefilter_samples);
    bind("mode", &mode);
    bind("file", &file);
    bind("auto_search_distance", &auto_search_distance);
    bind("search_distance", &search_distance);
    bind("convex_hull_estimate", &convex_hull_estimate);
    bind("dont_delete", &dont_delete);
    bind("auto_save", &auto_save);
    bind("auto_save_file", &auto_save_file);
    bind("store_direct_light", &store_direct_light);
    bind("multiplier", &multiplier);
    bind("max_density", &max_density);
    bind("retrace_corners", &retrace_corners);
    bind("retrace_bounces", &retrace_bounces);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamInt("bounces", 10, -1, nullptr, "displayName=(Bounces)");
    d.addParamInt("max_photons", 30, -1, nullptr, "displayName=(Max photons)");
    d.addParamBool("prefilter", 0, -1, nullptr, "displayName=(Prefilter)");
    d.addParamInt("prefilter_samples", 10, -1, nullptr, "enable=(::prefilter=1), displayName=(Prefilter samples)");
    d.addParamInt("mode", 0, -1, nullptr, "enum=(0:New map; 1:From file), displayName=(Mode)");
    d.addParamString("file", "", -1, nullptr, "enable=(::mode=1), displayName=(File)");
    d.addParamBool("auto_search_distance", 1, -1, nullptr, "displayName=(Auto search distance)");
    d.addParamFloat("search_distance", kFar, -1, nullptr,
                    "enable=(::auto_search_distance!=1), displayName=(Search distance)");
    d.addParamBool("convex_hull_estimate", 0, -1, nullptr, "displayName=(Convex hull estimate)");
    d.addParamBool("dont_delete", 1, -1, nullptr, "displayName=(Don't delete)");
    d.addParamBool("auto_save", 0, -1, nullptr, "displayName=(Auto save)");
    d.addParamString("auto_save_file", "", -1, nullptr, "enable=(::auto_save=1)");
    d.addParamBool("store_direct_light", 1, -1, nullptr, "displayName=(Store direct light)");
    d.addParamFloat("multiplier", 1.0f, -1, nullptr, "displayName=(Multiplier)");
    d.addParamFloat("max_density", 0.0f, -1, nullptr, "displayName=(Max density)");
    d.addParamFloat("retrace_corners", 0.0f, -1, nullptr, "displayName=(Retrace corners)");
    d.addParamInt("retrace_bounces", 10, -1, nullptr, "enable=(::retrace_corners>0.0), displayName=(Retrace bounces)");
  }
  void setupSequence(LumoSequenceData *sd) override {
    cache();
    auto &g = sd->params.photonMap;
    g.bounces = bounces;
    g.search_distance = search_distance;
    g.max_photons = max_photons;
    g.prefilter = prefilter;
    g.prefilter_samples = prefilter_samples;
    g.mode = mode;
    g.multiplier = multiplier;
    g.auto_search_distance = auto_search_distance;
    g.convex_hull_estimate = convex_hull_estimate;
    g.dont_delete = dont_delete;
    g.auto_save = auto_save;
    g.auto_save_file.set(auto_save_file);
    g.retrace_corners = retrace_corners;
    g.retrace_bounces = retrace_bounces;
    g.store_direct_light = store_direct_light;
    g.max_density = max_density;
    g.file.set(file);
  }

  int bounces = 10, max_photons = 30, prefilter = 0, prefilter_samples = 10, mode = 0;
  const char *file = nullptr;
  int auto_search_distance = 1;
  float search_distance = kFar;
  int convex_hull_estimate = 0, dont_delete = 1, auto_save = 0;
  const char *auto_save_file = nullptr;
  int store_direct_light = 1;
  float multiplier = 1.0f, max_density = 0.0f, retrace_corners = 0.0f;
  int retrace_bounces = 10;
};

class SettingsCaustics : public SettingsBase {
 public:
  explicit SettingsCaustics(LumoPluginDesc *desc) : SettingsBase(desc) {
    bind("on", &on);
    bind("max_photons", &max_photons);
    bind("search_distance", &search_distance);
    bind("max_density", &max_density);
    bind("multiplier", &multiplier);
    bind("mode", &mode);
    bind("file", &file);
    bind("dont_delete", &dont_delete);
    bind("auto_save", &auto_save);
    bind("auto_save_file", &auto_save_file);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamBool("on", 1);
    d.addParamInt("max_photons", 30, -1, nullptr, "enable=(::on=1)");
    d.addParamFloat("search_distance", kFar, -1, nullptr, "enable=(::on=1)");
    d.addParamFloat("max_density", 0.0f, -1, nullptr, "enable=(::on=1)");
    d.addParamFloat("multiplier", 1.0f, -1, nullptr, "enable=(::on=1)");
    d.addParamInt("mode", 0, -1, nullptr, "enable=(::on=1), enum=(0:New map; 1: From file)");
    d.addParamString("file", "", -1, nullptr, "enable=(::on=1, ::mode=1)");
    d.addParamBool("dont_delete", 1, -1, nullptr, "enable=(::on=1)");
    d.addParamBool("auto_save", 0, -1, nullptr, "enable=(::on=1)");
    d.addParamString("auto_save_file", "", -1, nullptr, "enable=(::on=1, ::auto_save=1)");
  }
  void setupSequence(LumoSequenceData *sd) override {
    cache();
    auto &g = sd->params.caustics;
    g.on = on;
    g.search_distance = search_distance;
    g.max_photons = max_photons;
    g.multiplier = multiplier;
    g.max_density = max_density;
    g.mode = mode;
    g.dont_delete = dont_delete;
    g.auto_save = auto_save;
    g.auto_save_file.set(auto_save_file);
    g.file.set(file);
  }

  int on = 1, max_photons = 30;
  float search_distance = kFar, max_density = 0.0f, multiplier = 1.0f;
  int mode = 0;
  const char *file = nullptr;
  int dont_delete = 1, auto_save = 0;
  const char *auto_save_file = nullptr;
};

// ---------------------------------------------------------------------------
// Sampling, colour mapping, regions

class SettingsImageSampler : public SettingsBase {
 public:
  explicit SettingsImageSampler(LumoPluginDesc *desc) : SettingsBase(desc) {
    bind("type", &type);
    bind("fixed_subdivs", &fixed_subdivs);
    bind("dmc_minSubdivs", &dmc_minSubdivs);
    bind("dmc_maxSubdivs", &dmc_maxSubdivs);
    bind("dmc_threshold", &dmc_threshold);
    bind("subdivision_minRate", &subdivision_minRate);
    bind("subdivision_maxRate", &subdivision_maxRate);
    bind("subdivision_jitter", &subdivision_jitter);
    bind("subdivision_threshold", &subdivision_threshold);
    bind("subdivision_edges", &subdivision_edges);
    bind("subdivision_normals", &subdivision_normals);
    bind("subdivision_normals_threshold", &subdivision_normals_threshold);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamInt("type", 0, -1, nullptr,
                  "enum=(0:Fixed rate; 1:Adaptive DMC; 2:Adaptive subdivision;), displayName=(Sampler Type)");
    d.addParamInt("fixed_subdivs", 1, -1, nullptr, "enable=(::type=0), displayName=(Subdivs)");
    d.addParamInt("dmc_minSubdivs", 1, -1, nullptr, "enable=(::type=1), displayName=(Min subdivs)");
    d.addParamInt("dmc_maxSubdivs", 4, -1, nullptr, "enable=(::type=1), displayName=(Max subdivs)");
    d.addParamFloat("dmc_threshold", 0.01f, -1, nullptr, "enable=(::type=1), displayName=(Threshold)");
    d.addParamInt("subdivision_minRate", -1, -1, nullptr, "enable=(::type=2), displayName=(Min rate)");
    d.addParamInt("subdivision_maxRate", 2, -1, nullptr, "enable=(::type=2), displayName=(Max rate)");
    d.addParamBool("subdivision_jitter", 1, -1, nullptr, "enable=(::type=2), displayName=(Jitter)");
    d.addParamFloat("subdivision_threshold", 0.15f, -1, nullptr, "enable=(::type=2), displayName=(Threshold)");
    d.addParamBool("subdivision_edges", 0, -1, nullptr, "enable=(::type=2), displayName=(Edges)");
    d.addParamBool("subdivision_normals", 0, -1, nullptr, "enable=(::type=2), displayName=(Normals)");
    d.addParamFloat("subdivision_normals_threshold", 0.1f, -1, nullptr,
                    "enable=(::type=2), displayName=(Normals threshold)");
  }
  void setupSequence(LumoSequenceData *sd) override {
    cache();
    auto &g = sd->params.imageSampler;
    g.type = type;
    g.fixed_subdivs = fixed_subdivs;
    g.dmc_minSubdivs = dmc_minSubdivs;
    g.dmc_maxSubdivs = dmc_maxSubdivs;
    g.dmc_threshold = dmc_threshold;
    g.subdivision_minRate = subdivision_minRate;
    g.subdivision_maxRate = subdivision_maxRate;
    g.subdivision_threshold = subdivision_threshold;
    g.subdivision_jitter = subdivision_jitter;
    g.subdivision_edges = subdivision_edges;
    g.subdivision_normals = subdivision_normals;
    g.subdivision_normals_threshold = subdivision_normals_threshold;
  }

  int type = 0, fixed_subdivs = 1, dmc_minSubdivs = 1, dmc_maxSubdivs = 4;
  float dmc_threshold = 0.01f;
  int subdivision_minRate = -1, subdivision_maxRate = 2, subdivision_jitter = 1;
  float subdivision_threshold = 0.15f;
  int subdivision_edges = 0, subdivision_normals = 0;
  float subdivision_normals_threshold = 0.1f;
};

class SettingsDMCSampler : public SettingsBase {
 public:
  explicit SettingsDMCSampler(LumoPluginDesc *desc) : SettingsBase(desc) {
    bind("time_dependent", &time_dependent);
    bind("adaptive_amount", &adaptive_amount);
    bind("adaptive_threshold", &adaptive_threshold);
    bind("adaptive_min_samples", &adaptive_min_samples);
    bind("subdivs_mult", &subdivs_mult);
    bind("path_sampler_type", &path_sampler_type);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamBool("time_dependent", 0, -1, nullptr, "displayName=(Time dependent)");
    d.addParamFloat("adaptive_amount", 0.85f, -1, nullptr, "displayName=(Adaptive amount)");
    d.addParamFloat("adaptive_threshold", 0.005f, -1, nullptr, "displayName=(Adaptive threshold)");
    d.addParamInt("adaptive_min_samples", 8, -1, nullptr, "displayName=(Adaptive min samples)");
    d.addParamFloat("subdivs_mult", 1.0f, -1, nullptr, "displayName=(Subdivs multiplier)");
    d.addParamInt("path_sampler_type", 2, -1, nullptr,
                  "displayName=(Path sampler type); enum=(0: Legacy; 1: Latin super cube; 2: Schlick)");
  }
  void setupSequence(LumoSequenceData *sd) override {
    cache();
    auto &g = sd->params.dmcSampler;
    g.time_dependent = time_dependent;
    g.adaptive_amount = adaptive_amount;
    g.adaptive_threshold = adaptive_threshold;
    g.adaptive_min_samples = adaptive_min_samples;
    g.subdivs_mult = subdivs_mult;
    g.path_sampler_type = path_sampler_type;
  }

  int time_dependent = 0;
  float adaptive_amount = 0.85f, adaptive_threshold = 0.005f;
  int adaptive_min_samples = 8;
  float subdivs_mult = 1.0f;
  int path_sampler_type = 2;
};

class SettingsColorMapping : public SettingsBase {
 public:
  explicit SettingsColorMapping(LumoPluginDesc *desc) : SettingsBase(desc) {
    bind("type", &type);
    bind("dark_mult", &dark_mult);
    bind("bright_mult", &bright_mult);
    bind("gamma", &gamma);
    bind("subpixel_mapping", &subpixel_mapping);
    bind("clamp_output", &clamp_output);
    bind("clamp_level", &clamp_level);
    bind("adaptation_only", &adaptation_only);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamInt("type", 0, -1, nullptr,
                  "enum=(0: Linear; 1: Exponential; 2: HSV exponential; 3: Intensity exponential; 4: Gamma "
                  "correction; 5: Intensity gamma; 6: Reinhard)");
    d.addParamFloat("dark_mult", 1.0f);
    d.addParamFloat("bright_mult", 1.0f);
    d.addParamFloat("gamma", 1.0f);
    d.addParamBool("subpixel_mapping", 0);
    d.addParamBool("clamp_output", 0);
    d.addParamFloat("clamp_level", 1.0f, -1, "The level at which colors will be clamped if clamping is on");
    d.addParamBool("adaptation_only", 0);
  }
  void setupSequence(LumoSequenceData *sd) override {
    cache();
    auto &g = sd->params.colorMapping;
    g.type = type;
    g.clamp_output = clamp_output;
    g.subpixel_mapping = subpixel_mapping;
    g.gamma = gamma;
    g.adaptation_only = adaptation_only;
    g.clamp_level = clamp_level;
  }
  void setupFrame(LumoFrameData *fd) override {
    cache();
    fd->darkMult = dark_mult;
    fd->brightMult = bright_mult;
  }

  int type = 0;
  float dark_mult = 1.0f, bright_mult = 1.0f, gamma = 1.0f;
  int subpixel_mapping = 0, clamp_output = 0;
  float clamp_level = 1.0f;
  int adaptation_only = 0;
};

// Owns one generator of each order and hands the chosen one to the sequence
// data. The slot it filled is cleared again at render end and when the
// plug-in goes, so the sequence data never keeps a freed generator.
class SettingsRegionsGenerator : public SettingsBase {
 public:
  explicit SettingsRegionsGenerator(LumoPluginDesc *desc) : SettingsBase(desc) {
    bind("xc", &xc);
    bind("yc", &yc);
    bind("xymeans", &xymeans);
    bind("seqtype", &seqtype);
    bind("reverse", &reverse);
    generators_.reserve(6);
    generators_.push_back(new TBRegsGen);
    generators_.push_back(new LRRegsGen);
    generators_.push_back(new TBCheckerRegsGen);
    generators_.push_back(new SpiralRegsGen);
    generators_.push_back(new TriangleRegsGen);
    generators_.push_back(new HilbertRegsGen);
  }
  ~SettingsRegionsGenerator() override {
    releaseSlot();
    for (size_t i = generators_.size(); i-- > 0;) delete generators_[i];
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamInt("xc", 48, -1, "Max. width");
    d.addParamInt("yc", 48, -1, "Max. height");
    d.addParamInt("xymeans", 0, -1, "Size in pixels or number of regions",
                  "displayName=(Size in pixels or number of regions); enum=(0: Size in pixels; 1: Number of regions)");
    d.addParamInt("seqtype", 4, -1, "Sequence type",
                  "enum=(0: Top-Bottom; 1: Left-Right; 2: Checker; 3: Spiral; 4: Triangulation; 5: Hilbert curve)");
    d.addParamBool("reverse", 0);
  }
  void setupSequence(LumoSequenceData *sd) override {
    cache();
    auto &g = sd->params.regions;
    g.xc = xc;
    g.yc = yc;
    g.xymeans = xymeans;
    g.seqtype = seqtype;
    g.reverse = reverse;
    RegsGen *chosen = nullptr;
    for (size_t i = generators_.size(); i-- > 0;)
      if (generators_[i]->getType() == seqtype) {
        chosen = generators_[i];
        break;
      }
    sd->regionGenerator = chosen;
    filled_ = sd;
  }
  void renderEnd(LumoRenderer *) override { releaseSlot(); }

  int xc = 48, yc = 48, xymeans = 0, seqtype = 4, reverse = 0;

 private:
  void releaseSlot() {
    if (!filled_) return;
    for (RegsGen *g : generators_)
      if (filled_->regionGenerator == g) filled_->regionGenerator = nullptr;
    filled_ = nullptr;
  }
  std::vector<RegsGen *> generators_;
  LumoSequenceData *filled_ = nullptr;
};

// ---------------------------------------------------------------------------
// Output and image formats

class SettingsOutput : public SettingsBase {
 public:
  // Frame lists longer than this are cut (with a warning).
  static constexpr int64_t kMaxFrames = 1000000;

  explicit SettingsOutput(LumoPluginDesc *desc) : SettingsBase(desc) {
    bind("img_width", &img_width);
    bind("img_height", &img_height);
    bind("img_pixelAspect", &img_pixelAspect);
    bind("img_file", &img_file);
    bind("img_dir", &img_dir);
    bind("img_file_needFrameNumber", &img_file_needFrameNumber);
    bind("img_separateAlpha", &img_separateAlpha);
    bind("img_rawFile", &img_rawFile);
    bind("img_rawFileLmFB", &img_rawFileLmFB);
    bind("frame_start", &frame_start);
    bind("frames_per_second", &frames_per_second);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamInt("img_width", 640, -1, "Output image width", "displayName=(Image width)");
    d.addParamInt("img_height", 480, -1, "Output image height", "displayName=(Image height)");
    d.addParamFloat("img_pixelAspect", 1.0f, -1, "Output image pixel aspect", "displayName=(Pixel aspect)");
    d.addParamString("img_file", "", -1, "Output image file", "displayName=(File name)");
    d.addParamString("img_dir", "", -1, "Output image dir", "displayName=(Dir name)");
    d.addParamBool("img_file_needFrameNumber", 0, -1, "If true, the frame number is added to the image file name");
    d.addParamBool("img_separateAlpha", 0, -1, "If true, the alpha channel will be written to a separate file");
    d.addParamBool("img_rawFile", 0, -1,
                   "If true, Lumo will render to a tiled file format (.lmimg or .exr). This is automatically turned "
                   "on for file formats that only support tiled writing (like .lmimg)");
    d.addParamInt("img_rawFileLmFB", 1, -1,
                  "If writing to a tiled file format, specifies whether a memory LmFB window should be displayed (0 - "
                  "no memory LmFB, 1 - full memory LmFB, 2 - preview)");
    // The animation range is read in double precision from the parameter
    // when one is given.
    d.addParamFloat("anim_start", 0.0f, -1, "Start of animation range", "displayName=(Start animation)");
    d.addParamFloat("anim_end", 1.0f, -1, "End of animation range", "displayName=(End animation)");
    d.addParamInt("frame_start", 0, -1, "The frame number at the start of the animation range",
                  "displayName=(Frame start)");
    d.addParamFloat("frames_per_second", 1.0f, -1, "Number of frames per unit time",
                    "displayName=(Frames per unit time)");
    d.addParam("frames", kParamTypeInt, kParamList,
               "List of frames to be rendered. May contain intervals in the form of lists with start and end frame");
  }
  void setupSequence(LumoSequenceData *sd) override {
    cache();
    sd->animStart = readDouble("anim_start", 0.0);
    sd->animEnd = readDouble("anim_end", 1.0);
    auto *opts = static_cast<SequenceDataOutputOptions *>(sd->getInterface(EXT_SDATA_OUTPUT_OPTIONS));
    if (!opts) {
      warn(sd, "[SettingsOutput] Cannot get EXT_SDATA_OUTPUT_OPTIONS interface.\n");
      return;
    }
    opts->width = img_width;
    opts->height = img_height;
    opts->setImageFile(img_file);
    opts->setImageDir(img_dir);
    setFlag(opts->flags, SequenceDataOutputOptions::kFlagFrameNumber, img_file_needFrameNumber != 0);
    opts->rawFile = img_rawFile;
    opts->rawFileLmFB = img_rawFileLmFB;
    opts->frameStart = frame_start;
    opts->framesPerSecond = frames_per_second;
    opts->pixelAspect = img_pixelAspect;
    setFlag(opts->flags, SequenceDataOutputOptions::kFlagNoSeparateAlpha, img_separateAlpha == 0);
    writeFrames(sd, opts);
  }
  void setupFrame(LumoFrameData *fd) override { fd->pixelAspect = img_pixelAspect; }

  int img_width = 640, img_height = 480;
  float img_pixelAspect = 1.0f;
  const char *img_file = nullptr, *img_dir = nullptr;
  int img_file_needFrameNumber = 0, img_separateAlpha = 0, img_rawFile = 0, img_rawFileLmFB = 1, frame_start = 0;
  float frames_per_second = 1.0f;

 private:
  static void setFlag(int32_t &flags, int bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); }
  double readDouble(const char *name, double fallback) {
    LumoPluginParameter *p = paramList_ ? paramList_->getParam(name) : nullptr;
    if (!p) return fallback;
    // Double holders answer getDouble; float and int holders only getFloat.
    const double d = p->getDouble(0, 0.0);
    return d != 0.0 ? d : double(p->getFloat(0, 0.0));
  }
  // Calls f(first, last) for each element (a plain frame has first = last;
  // an interval with last < first is passed as it is).
  template <class F>
  static void forEachElement(LumoPluginParameter *p, int n, F f) {
    for (int i = 0; i < n; ++i) {
      const int token = p->enterElement(i);
      if (token) {
        const int first = p->getInt(0, 0.0), last = p->getInt(1, 0.0);
        p->leaveElement(token);
        f(first, last);
      } else {
        const int v = p->getInt(i, 0.0);
        f(v, v);
      }
    }
  }
  void writeFrames(LumoSequenceData *sd, SequenceDataOutputOptions *opts) {
    LumoPluginParameter *p = paramList_ ? paramList_->getParam("frames") : nullptr;
    if (!p) return;
    const int n = p->getCount(0.0);
    if (n < 1) return;
    // Counted in 64 bits: an interval such as [INT_MIN, INT_MAX] must not
    // wrap the count.
    int64_t total = 0;
    forEachElement(p, n, [&](int first, int last) {
      if (last >= first) total += int64_t(last) - int64_t(first) + 1;
    });
    if (total < 1) return;
    if (total > kMaxFrames) {
      if (sd->progress)
        sd->progress->logWarning("[SettingsOutput] The frame list holds %lld frames; only the first %lld are kept.\n",
                                 static_cast<long long>(total), static_cast<long long>(kMaxFrames));
      total = kMaxFrames;
    }
    std::vector<int32_t> frames;
    frames.reserve(size_t(total));
    forEachElement(p, n, [&](int first, int last) {
      for (int64_t f = first; f <= last && int64_t(frames.size()) < total; ++f) frames.push_back(int32_t(f));
    });
    opts->setFrames(int(frames.size()), frames.data());
  }
};

// The image-format records: EXR, PNG, JPEG and TIFF settings for the output
// options' image writer.
template <class Iface>
class FormatSettings : public SettingsBase {
 public:
  FormatSettings(LumoPluginDesc *desc, const char *tag, const char *format)
      : SettingsBase(desc), tag_(tag), format_(format) {}

 protected:
  // The writer's settings interface of the format, or null (after the
  // warning of the step that failed).
  Iface *findWriterSettings(LumoSequenceData *sd, InterfaceID id) {
    char text[160];
    auto *opts = static_cast<SequenceDataOutputOptions *>(sd->getInterface(EXT_SDATA_OUTPUT_OPTIONS));
    if (!opts) {
      std::snprintf(text, sizeof text, "[%s] Cannot get EXT_SDATA_OUTPUT_OPTIONS interface.\n", tag_);
      warn(sd, text);
      return nullptr;
    }
    if (!opts->imageWriter) {
      std::snprintf(text, sizeof text, "[%s] No image writer specified.\n", tag_);
      warn(sd, text);
      return nullptr;
    }
    PluginBase *writer = opts->imageWriter->getPlugin();
    Iface *settings = writer ? static_cast<Iface *>(writer->getInterface(id)) : nullptr;
    if (!settings) {
      std::snprintf(text, sizeof text, "[%s] Image writer does not support %s settings.\n", tag_, format_);
      warn(sd, text);
    }
    return settings;
  }

 private:
  const char *tag_;
  const char *format_;
};

class SettingsEXR : public FormatSettings<ExrSettingsInterface> {
 public:
  explicit SettingsEXR(LumoPluginDesc *desc) : FormatSettings(desc, "SettingsEXR", "EXR") {
    bind("compression", &compression);
    bind("bits_per_channel", &bits_per_channel);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamInt("compression", 0, -1,
                  "Compression for OpenEXR output (0 - default, 1 - no compression, 2 - RLE, 3 - ZIPS, 4 - ZIP, 5 - "
                  "PIZ, 6 - pxr24)");
    d.addParamInt("bits_per_channel", 16, -1, "Bits per channel (16 or 32)");
  }
  void setupSequence(LumoSequenceData *sd) override {
    cache();
    sd->params.exrCompression = compression;
    sd->exrHalfFloat = bits_per_channel == 16 ? 1 : 0;
    if (auto *s = findWriterSettings(sd, EXT_EXRSETTINGS)) {
      s->setCompression(compression);
      s->setBitsPerChannel(bits_per_channel);
    }
  }
  int compression = 0, bits_per_channel = 16;
};

class SettingsPNG : public FormatSettings<PngSettingsInterface> {
 public:
  explicit SettingsPNG(LumoPluginDesc *desc) : FormatSettings(desc, "SettingsPNG", "PNG") {
    bind("compression", &compression);
    bind("bits_per_channel", &bits_per_channel);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamInt("compression", 9, -1, "Compression for PNG output (0-9)");
    d.addParamInt("bits_per_channel", 8, -1, "Bits per channel (8 or 16)");
  }
  void setupSequence(LumoSequenceData *sd) override {
    cache();
    if (auto *s = findWriterSettings(sd, EXT_PNGSETTINGS)) {
      s->setCompression(compression);
      s->setBitsPerChannel(bits_per_channel);
    }
  }
  int compression = 9, bits_per_channel = 8;
};

class SettingsJPEG : public FormatSettings<JpegSettingsInterface> {
 public:
  explicit SettingsJPEG(LumoPluginDesc *desc) : FormatSettings(desc, "SettingsJPEG", "JPEG") {
    bind("quality", &quality);
  }
  static void addParams(LumoParameterListDesc &d) { d.addParamInt("quality", 85, -1, "JPEG quality (1-100)"); }
  void setupSequence(LumoSequenceData *sd) override {
    cache();
    if (auto *s = findWriterSettings(sd, EXT_JPEGSETTINGS)) s->setQuality(quality);
  }
  int quality = 85;
};

class SettingsTIFF : public FormatSettings<TiffSettingsInterface> {
 public:
  explicit SettingsTIFF(LumoPluginDesc *desc) : FormatSettings(desc, "SettingsTIFF", "TIFF") {
    bind("bits_per_channel", &bits_per_channel);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamInt("bits_per_channel", 32, -1, "Bits per channel (8, 16 bit fixed or 32-bit floating point)");
  }
  void setupSequence(LumoSequenceData *sd) override {
    cache();
    if (auto *s = findWriterSettings(sd, EXT_TIFFSETTINGS)) s->setBitsPerChannel(bits_per_channel);
  }
  int bits_per_channel = 32;
};

// ---------------------------------------------------------------------------
// Environment, options, raycaster, displacement, units

class SettingsEnvironment : public SettingsBase {
 public:
  explicit SettingsEnvironment(LumoPluginDesc *desc) : SettingsBase(desc) {
    for (int i = 0; i < 4; ++i) {
      bind(kNames[i][0], &slots[i].color);
      bind(kNames[i][1], &slots[i].texture);
      bind(kNames[i][2], &slots[i].multiplier);
    }
  }
  static void addParams(LumoParameterListDesc &d) {
    static const char *const kDescs[4][3] = {
        {"Environment color", "Environment map", "Environment map multiplier"},
        {"GI (skylight) color", "GI (skylight) map", "GI (skylight) map multiplier"},
        {"Reflection color", "Reflection map", "Reflection map multiplier"},
        {"Refraction color", "Refraction map", "Refraction map multiplier"}};
    for (int i = 0; i < 4; ++i) {
      d.addParamColor(kNames[i][0], Color(0, 0, 0), -1, kDescs[i][0]);
      d.addParamTexture(kNames[i][1], -1, kDescs[i][1]);
      d.addParamFloat(kNames[i][2], 1.0f, -1, kDescs[i][2]);
    }
  }
  void setupSequence(LumoSequenceData *sd) override {
    cache();
    auto *bg = static_cast<SequenceDataBgMap *>(sd->getInterface(EXT_SDATA_BGMAP));
    if (!bg) {
      warn(sd, "[EnvironmentSettings] Cannot get EXT_SDATA_BGMAP interface.\n");
      return;
    }
    bg->slots[0] = slots[0];
    // GI and reflection fall back to the background, refraction to what the
    // reflection got; each value is decided on its own.
    const int fallback[4] = {0, 0, 0, 2};
    for (int i = 1; i < 4; ++i) {
      const BgMapSlot &from = bg->slots[fallback[i]];
      BgMapSlot &to = bg->slots[i];
      to.color = given(kNames[i][0]) ? slots[i].color : from.color;
      to.texture = given(kNames[i][1]) ? slots[i].texture : from.texture;
      to.multiplier = given(kNames[i][2]) ? slots[i].multiplier : from.multiplier;
    }
  }

  // Background, GI, reflection, refraction.
  BgMapSlot slots[4];

 private:
  static const char *const kNames[4][3];
};
const char *const SettingsEnvironment::kNames[4][3] = {{"bg_color", "bg_tex", "bg_tex_mult"},
                                                       {"gi_color", "gi_tex", "gi_tex_mult"},
                                                       {"reflect_color", "reflect_tex", "reflect_tex_mult"},
                                                       {"refract_color", "refract_tex", "refract_tex_mult"}};

class SettingsOptions : public SettingsBase {
 public:
  explicit SettingsOptions(LumoPluginDesc *desc) : SettingsBase(desc) {
    auto &o = v;
    bind("geom_displacement", &o.geom_displacement);
    bind("geom_doHidden", &o.geom_doHidden);
    bind("light_doLights", &o.light_doLights);
    bind("light_doDefaultLights", &o.light_doDefaultLights);
    bind("light_doHiddenLights", &o.light_doHiddenLights);
    bind("light_doShadows", &o.light_doShadows);
    bind("light_onlyGI", &o.light_onlyGI);
    bind("gi_dontRenderImage", &o.gi_dontRenderImage);
    bind("mtl_reflectionRefraction", &o.mtl_reflectionRefraction);
    bind("mtl_limitDepth", &o.mtl_limitDepth);
    bind("mtl_maxDepth", &o.mtl_maxDepth);
    bind("mtl_doMaps", &o.mtl_doMaps);
    bind("mtl_filterMaps", &o.mtl_filterMaps);
    bind("mtl_transpMaxLevels", &o.mtl_transpMaxLevels);
    bind("mtl_transpCutoff", &o.mtl_transpCutoff);
    bind("mtl_override_on", &o.mtl_override_on);
    bind("mtl_glossy", &o.mtl_glossy);
    bind("geom_backfaceCull", &o.geom_backfaceCull);
    bind("ray_bias", &o.ray_bias);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamBool("geom_displacement", 1);
    d.addParamBool("geom_doHidden", 1);
    d.addParamBool("light_doLights", 1);
    d.addParamBool("light_doDefaultLights", 1);
    d.addParamBool("light_doHiddenLights", 1);
    d.addParamBool("light_doShadows", 1);
    d.addParamBool("light_onlyGI", 0);
    d.addParamBool("gi_dontRenderImage", 0, -1, "Don't render final image");
    d.addParamBool("mtl_reflectionRefraction", 1);
    d.addParamBool("mtl_limitDepth", 0, -1, "Limit max depth");
    d.addParamInt("mtl_maxDepth", 5, -1, "Max. ray depth for reflections and refractions");
    d.addParamBool("mtl_doMaps", 1);
    d.addParamBool("mtl_filterMaps", 1);
    d.addParamInt("mtl_transpMaxLevels", 50, -1, "Max. transparency levels");
    d.addParamFloat("mtl_transpCutoff", 0.001f, -1, "Transparency cutoff");
    d.addParamBool("mtl_override_on", 0, -1, "Override material");
    d.addParamBool("mtl_glossy", 1, -1, "Glossy effects");
    d.addParamBool("geom_backfaceCull", 0, -1, "If true, back faces will be invisible to camera and shadow rays");
    d.addParamFloat("ray_bias", 0.0f, -1, "Secondary ray bias");
  }
  void setupSequence(LumoSequenceData *sd) override {
    cache();
    auto &g = sd->params.options;
    // Every member but the three that no option writes.
    const int32_t word167 = g.word167, word174 = g.word174, lowThreadPriority = g.lowThreadPriority;
    g = v;
    g.word167 = word167;
    g.word174 = word174;
    g.lowThreadPriority = lowThreadPriority;
  }
  LumoParams::Options v{1, 1, 1, 1, 1, 0, 1, 1, 0, 5, 1, 1, 0, 50, 0.001f, 1, 0, 0, 0.0f, 0, 0, 0};
};

class SettingsRaycaster : public SettingsBase {
 public:
  explicit SettingsRaycaster(LumoPluginDesc *desc) : SettingsBase(desc) {
    bind("maxLevels", &v.maxLevels);
    bind("minLeafSize", &v.minLeafSize);
    bind("faceLevelCoef", &v.faceLevelCoef);
    bind("dynMemLimit", &v.dynMemLimit);
    bind("optLevel", &v.optLevel);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamInt("maxLevels", 60, -1, "Max. tree depth");
    d.addParamFloat("minLeafSize", 0.0f, -1, "Min. voxel size");
    d.addParamFloat("faceLevelCoef", 2.0f, -1, "Balance coefficient between depth and faces per voxel");
    d.addParamInt("dynMemLimit", 500, -1, "Limit for dynamic geometry, in megabytes");
    d.addParamInt("optLevel", 0, -1, "Optimization level (must be 0)");
  }
  void setupSequence(LumoSequenceData *sd) override {
    cache();
    sd->params.raycaster = v;
  }
  LumoParams::Raycaster v{60, 0.0f, 2.0f, 500, 0};
};

class SettingsDefaultDisplacement : public SettingsBase {
 public:
  explicit SettingsDefaultDisplacement(LumoPluginDesc *desc) : SettingsBase(desc) {
    bind("override_on", &v.override_on);
    bind("edgeLength", &v.edgeLength);
    bind("viewDependent", &v.viewDependent);
    bind("maxSubdivs", &v.maxSubdivs);
    bind("tightBounds", &v.tightBounds);
    bind("amount", &v.amount);
    bind("relative", &v.relative);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamBool("override_on", 1);
    d.addParamFloat("edgeLength", 4.0f, -1, "Max. height");
    d.addParamBool("viewDependent", 1);
    d.addParamInt("maxSubdivs", 256);
    d.addParamBool("tightBounds", 1);
    d.addParamFloat("amount", 1.0f);
    d.addParamBool("relative", 0);
  }
  void setupSequence(LumoSequenceData *sd) override {
    cache();
    sd->params.displacement = v;
  }
  LumoParams::DefaultDisplacement v{1, 4.0f, 1, 256, 1, 1.0f, 0};
};

class SettingsUnitsInfo : public SettingsBase {
 public:
  explicit SettingsUnitsInfo(LumoPluginDesc *desc) : SettingsBase(desc) {
    bind("meters_scale", &meters_scale);
    bind("photometric_scale", &photometric_scale);
    bind("scene_upDir", &scene_upDir);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamFloat("meters_scale", 1.0f, -1,
                    "The number by which a 3d distance must be multiplied to covert it into meters.");
    d.addParamFloat("photometric_scale", 0.001f, -1,
                    "The number by which the power of photometric lights should be scaled when rendering.");
    d.addParamVector("scene_upDir", Vector(0, 0, 1), -1, "The 'up' direction for the scene.");
  }
  void setupSequence(LumoSequenceData *sd) override {
    cache();
    auto *units = static_cast<SequenceDataUnitsInfo *>(sd->getInterface(EXT_SDATA_UNITSINFO));
    if (!units) {
      warn(sd, "[SettingsUnitsInfo] Cannot get EXT_SDATA_UNITSINFO interface.\n");
      return;
    }
    units->meters_scale = double(meters_scale);
    units->photometric_scale = double(photometric_scale);
    units->scene_upDir = scene_upDir;
  }
  float meters_scale = 1.0f, photometric_scale = 0.001f;
  Vector scene_upDir{0, 0, 1};
};

// The type descriptors, in construction order: each goes to the head of the
// list, so the library hands them out from SettingsUnitsInfo to SettingsCamera.
PluginDescList gDescs;
#define SETTINGS_TYPE(T, id) TypeDesc<T> g##T##Desc(gDescs, id, #T, EXT_RENDER_SETTINGS, T::addParams)
SETTINGS_TYPE(SettingsCamera, 2005092101);
SETTINGS_TYPE(SettingsCameraDof, 2005092117);
SETTINGS_TYPE(SettingsCaustics, 2005061700);
SETTINGS_TYPE(SettingsColorMapping, 2006031300);
SETTINGS_TYPE(SettingsDefaultDisplacement, 2006051202);
SETTINGS_TYPE(SettingsEnvironment, 2005022401);
SETTINGS_TYPE(SettingsGI, 2004121221);
SETTINGS_TYPE(SettingsImageSampler, 2004121210);
SETTINGS_TYPE(SettingsIrradianceMap, 2004121301);
SETTINGS_TYPE(SettingsLightCache, 2004121303);
SETTINGS_TYPE(SettingsMotionBlur, 2005091901);
SETTINGS_TYPE(SettingsOptions, 2005112301);
SETTINGS_TYPE(SettingsOutput, 2005052502);
SETTINGS_TYPE(SettingsEXR, 2007111502);
SETTINGS_TYPE(SettingsPNG, 2007111503);
SETTINGS_TYPE(SettingsJPEG, 2007111506);
SETTINGS_TYPE(SettingsTIFF, 2008012406);
SETTINGS_TYPE(SettingsPhotonMap, 2005041200);
SETTINGS_TYPE(SettingsDMCGI, 2004121302);
SETTINGS_TYPE(SettingsDMCSampler, 2005041201);
SETTINGS_TYPE(SettingsRaycaster, 2005052801);
SETTINGS_TYPE(SettingsRegionsGenerator, 2006051201);
SETTINGS_TYPE(SettingsUnitsInfo, 2007041202);
#undef SETTINGS_TYPE
LibDesc gLib("Settings", "Settings for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
