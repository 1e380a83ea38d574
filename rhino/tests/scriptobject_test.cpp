// The script automation object: every option setter with its getter through
// IDispatch, the mode mappings, refused calls, channels by name, material
// names and dependent maps, the material wrapper methods over an editor
// side, the global light manager and render-node list, resource folders,
// option files, and a script run through the host program that survives a
// save and reopen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/alloptions.h"
#include "core/dr/drclient.h"
#include "core/material.h"
#include "core/materialcomposite.h"
#include "core/materialfile.h"
#include "core/materialtree.h"
#include "core/materialwrappers.h"
#include "core/optionfile.h"
#include "core/plugman.h"
#include "core/renderelements.h"
#include "core/scenematerials.h"
#include "core/texture.h"
#include "core/textutils.h"
#include "docdata_support.h"
#include "hostrun.h"
#include "lumo/globallight.h"
#include "lumoforrhino/eventwatcher.h"
#include "lumoforrhino/hostwindows.h"
#include "lumoforrhino/options.h"
#include "lumoforrhino/pluginobject.h"
#include "lumoforrhino/renderframe.h"
#include "lumoforrhino/scriptobject.h"
#include "rhino/host.h"

using namespace LumoForRhino;
using TavLumoCore::AllOptions;
using TavLumoCore::BaseMaterial;
using TavLumoCore::SceneMaterials;

namespace {

// These four helpers fix the type tag as well as the value, and the tag decides the outcome of a
// call: SetCameraType stores Long(3) but refuses Float(2.0f). Use the helper whose type matches
// the method's parameter, because Invoke converts few types.
VARIANT Long(int32_t v) { return MakeVariantLong(v); }
VARIANT Float(float v) { return MakeVariantFloat(v); }
VARIANT Bool(bool v) { return MakeVariantBool(v); }
// A null pointer is a valid argument here and yields a null string. The path setters are called
// with one below and turn it into an empty option.
VARIANT Text(const wchar_t* v) { return MakeVariantText(v); }

::testing::AssertionResult SameVariant(const VARIANT& a, const VARIANT& b) {
  // Types are compared before values, so a row also pins the type a getter answers with.
  // GetLightMapPhases, for example, must answer Float(8.0f) although its setter took Long(8); a
  // Long(8) answer would fail here.
  if (a.vt != b.vt) return ::testing::AssertionFailure() << "types " << a.vt << " and " << b.vt;
  bool same = true;
  switch (a.vt) {
    case VT_I4: same = a.lVal == b.lVal; break;
    case VT_R4: same = a.fltVal == b.fltVal; break;
    case VT_BOOL: same = a.boolVal == b.boolVal; break;
    // The null flag is compared along with the characters, so a null string and an empty string
    // count as different.
    case VT_BSTR: same = a.bstrNull == b.bstrNull && a.bstrVal == b.bstrVal; break;
    // Other types, VT_EMPTY among them, are equal as soon as their tags are. Arrays would also
    // pass on the tag alone, which is why the tests unpack them with Texts and compare the
    // elements.
    default: break;
  }
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "values " << a.lVal << "/" << a.fltVal << "/" << a.boolVal << " and "
                                       << b.lVal << "/" << b.fltVal << "/" << b.boolVal;
}

// The byte form lets a test compare a whole option set at once, without naming the fields that a
// refused call must leave alone.
docdata::Bytes Payload(const AllOptions& options) { return docdata::PayloadBytes(options); }

// Each test gets a fresh fixture, hence fresh options and a fresh script object. The scene
// material table, the plug-in's options pointer and the registered editor are process-wide, so
// SetUp and TearDown have to put those in a known state themselves.
class ScriptObjectTest : public ::testing::Test {
 protected:
  // The script object is given no options of its own; registering the fixture's options here is
  // what makes a call through the object show up in Opts(). Without it the setters would have no
  // link to the fields the tests read.
  void SetUp() override {
    SetPlugInOptions(&options);
    SceneMaterials::instance()->clear();
    // The process id keeps test processes that run at the same time out of each other's files.
    // Tests within one process reuse the same path one after another, which works because TearDown
    // deletes the folder.
    dir = std::filesystem::temp_directory_path() / ("scriptobject_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    // The global pointer must be dropped while the options member still exists, since the fixture
    // is destroyed right after TearDown.
    SetPlugInOptions(nullptr);
    // MaterialWrappers registers an editor that is a local variable and returns without
    // unregistering it. Clearing the pointer here ends that registration before another test can
    // make a call through it.
    SetScriptMaterialEditor(nullptr);
    SceneMaterials::instance()->clear();
    std::filesystem::remove_all(dir);
  }

  // The reference leads to the live options, so a test can write a field directly and read it back
  // through a getter, or the other way round.
  AllOptions& Opts() { return options.GetOptions(); }

  // Invokes the method by name; the result's HRESULT goes to `hr`.
  VARIANT Call(const wchar_t* name, std::vector<VARIANT> args = {}, HRESULT* hr = nullptr) {
    // A call takes the same two steps a script host takes: look the name up, then invoke the id.
    // Arguments travel in the order they are written, so {Long(640), Long(480)} reaches
    // SetRenderOutputSize as width, then height.
    IDispatch* dispatch = object.GetIDispatch(0);
    DISPID id = DISPID_UNKNOWN;
    VARIANT result;
    // A failed lookup skips Invoke; its code is then the outcome of the whole call and the
    // returned variant stays as it was constructed.
    HRESULT code = dispatch->GetIDsOfNames(name, &id);
    if (SUCCEEDED(code)) code = dispatch->Invoke(id, args.data(), static_cast<unsigned int>(args.size()), &result);
    // Passing `hr` means the test expects to judge the code itself. Without it any code other than
    // S_OK fails the test, with the method's name in the message, so ordinary calls need no check
    // of their own.
    if (hr)
      *hr = code;
    else
      EXPECT_EQ(code, S_OK) << TavLumoCore::wideToUtf8(name);
    return result;
  }

  LumoForRhinoOptions options;
  RhinoScriptObject object;
  std::filesystem::path dir;
};

// ---------------------------------------------------------------------------
// Setters and getters

using Fields = std::vector<double>;

// One setter call with the fields it must write and, if there is one, the getter that must answer
// them. A setter with two getters takes two rows, as SetCameraFOVOn does for its switch and its
// angle.
struct Row {
  std::wstring setter;
  std::vector<VARIANT> args;
  std::function<Fields(const AllOptions&)> read;  // the fields the setter writes
  // Values are compared exactly after widening to double. Plain literals must therefore be exact
  // in a float, such as 0.125 or 35.5; a literal like 5.6 would not equal the widened 5.6f.
  Fields stored;
  std::wstring getter;                            // empty: no getter
  VARIANT answer;                                 // the getter's result (VT_EMPTY: outputs)
  // The size of this list is also the number of by-reference arguments passed to the getter, so it
  // must match the getter's parameter count or the call is refused.
  std::vector<VARIANT> outputs;                   // the getter's VARIANT* outputs
};

// Being variadic, the macro accepts the commas between several fields. The expressions must call
// the options `o`, the name of the lambda's parameter.
#define FIELDS(...) [](const AllOptions& o) { return Fields{__VA_ARGS__}; }
// A bool setter: true stores 1 (the getter answers -1), false stores 0.
#define BOOL_ROWS(setter, field, getter)                                            \
  Row{setter, {Bool(true)}, FIELDS(double(o.field)), {1}, getter, Bool(true), {}}, \
      Row{setter, {Bool(false)}, FIELDS(double(o.field)), {0}, getter, Bool(false), {}}
// The `field` argument is pasted after `o.`, so it is written without that prefix, as in
// params.dof.subdivs. The same value serves as argument, stored number and answer, so a setter
// that converts its input needs a Row written out in full.
#define LONG_ROW(setter, field, value, getter) \
  Row { setter, {Long(value)}, FIELDS(double(o.field)), {double(value)}, getter, Long(value), {} }
// Both sides widen the same float, so inexact values are fine here: 1.8f in the field and
// double(1.8f) in the row are the same number.
#define FLOAT_ROW(setter, field, value, getter) \
  Row { setter, {Float(value)}, FIELDS(double(o.field)), {double(value)}, getter, Float(value), {} }

// The work is done by the table; the loop below treats the rows alike. Adding a setter means
// adding a row, plus a second one when it has another getter or another case worth pinning.
TEST_F(ScriptObjectTest, EverySetterStoresItsFieldsAndTheGetterAnswersThem) {
  // Some rows pin conversions that are easy to break. SetLightMapScale turns 7 into 1, while
  // SetPhysicalCameraVignettingOn keeps 5 as 5 and its getter answers true.
  // SetDepthOfFieldFocalDistOn stores its switch inverted: true gives focalDistFromView 0, false
  // gives 1. The image sampler setters also select the sampler type, 0, 1 or 2, as a side effect.
  // Bool setters get a row for both values, because one of them may already be what reset()
  // leaves.
  const std::vector<Row> rows = {
      // Channels' depth range
      FLOAT_ROW(L"SetZdepthBlackVal", zDepthBlack, 2.5f, L"GetZdepthBlackVal"),
      FLOAT_ROW(L"SetZdepthWhiteVal", zDepthWhite, 750.0f, L"GetZdepthWhiteVal"),
      BOOL_ROWS(L"SetZdepthClamp", zDepthClamp, L"GetZdepthClamp"),
      // Global switches
      BOOL_ROWS(L"SetReflectionOn", params.options.mtl_reflectionRefraction, L""),
      Row{L"SetMaxDepthOn", {Bool(true), Long(7)},
          FIELDS(double(o.params.options.mtl_limitDepth), double(o.params.options.mtl_maxDepth)), {1, 7}, L"", {}, {}},
      Row{L"SetTransparentLevelsAndCutoff", {Long(9), Float(0.125f)},
          FIELDS(double(o.params.options.mtl_transpMaxLevels), double(o.params.options.mtl_transpCutoff)),
          {9, 0.125},
          L"",
          {},
          {}},
      BOOL_ROWS(L"SetMapsOn", params.options.mtl_doMaps, L""),
      BOOL_ROWS(L"SetFilterMapsOn", params.options.mtl_filterMaps, L""),
      BOOL_ROWS(L"SetGlossyEffectsOn", params.options.mtl_glossy, L""),
      BOOL_ROWS(L"DoNotRenderFinalImage", params.options.gi_dontRenderImage, L""),
      BOOL_ROWS(L"SetBatchRenderOn", batchRender, L""),
      BOOL_ROWS(L"SetThreadPriorityOn", params.options.lowThreadPriority, L""),
      BOOL_ROWS(L"SetProgressWindowOn", showProgressWindow, L""),
      BOOL_ROWS(L"SetLightsOn", params.options.light_doLights, L""),
      BOOL_ROWS(L"SetHiddenLightsOn", params.options.light_doHiddenLights, L""),
      BOOL_ROWS(L"SetDefaultLightsOn", params.options.light_doDefaultLights, L""),
      BOOL_ROWS(L"SetShadowsOn", params.options.light_doShadows, L""),
      BOOL_ROWS(L"SetOnlyGIOn", params.options.light_onlyGI, L""),
      FLOAT_ROW(L"SetGammaCorrectionOutput", params.colorMapping.gamma, 1.8f, L""),
      BOOL_ROWS(L"SetCorrectRGBOn", correctRgb, L""),
      BOOL_ROWS(L"SetCorrectLDROn", correctLdr, L""),
      // System
      BOOL_ROWS(L"SetDistributedRenderingOn", drEnabled, L""),
      BOOL_ROWS(L"SetDistributedRenderingAssetCollectionOn", drAssetCollection, L""),
      // Camera
      LONG_ROW(L"SetCameraType", params.cameraType, 3, L"GetCameraType"),
      Row{L"SetCameraFOVOn", {Bool(true), Float(35.5f)}, FIELDS(double(o.overrideFov), double(o.fovDegrees)),
          {1, 35.5}, L"GetCameraFOVOn", Bool(true), {}},
      Row{L"SetCameraFOVOn", {Bool(false), Float(50.0f)}, FIELDS(double(o.fovDegrees)), {50}, L"GetCameraFOVAngle",
          Float(50.0f), {}},
      BOOL_ROWS(L"SetPhysicalCameraOn", physCamOn, L"GetPhysicalCameraOn"),
      LONG_ROW(L"SetPhysicalCameraType", physicalCamera.type, 2, L"GetPhysicalCameraType"),
      FLOAT_ROW(L"SetPhysicalCameraShutterSpeed", physicalCamera.shutter_speed, 125.0f, L"GetPhysicalCameraShutterSpeed"),
      FLOAT_ROW(L"SetPhysicalCameraFNumber", physicalCamera.f_number, 5.6f, L"GetPhysicalCameraFNumber"),
      FLOAT_ROW(L"SetPhysicalCameraISO", physicalCamera.ISO, 400.0f, L"GetPhysicalCameraISO"),
      Row{L"SetPhysicalCameraWhiteBalance", {Float(0.25f), Float(0.5f), Float(0.75f)},
          FIELDS(double(o.physicalCamera.white_balance.r), double(o.physicalCamera.white_balance.g),
                 double(o.physicalCamera.white_balance.b)),
          {0.25, 0.5, 0.75}, L"GetPhysicalCameraWhiteBalance", VARIANT(), {Float(0.25f), Float(0.5f), Float(0.75f)}},
      Row{L"SetPhysicalCameraExposureOn", {Long(0)}, FIELDS(double(o.physicalCamera.exposure)), {0},
          L"GetPhysicalCameraExposureOn", Bool(false), {}},
      Row{L"SetPhysicalCameraVignettingOn", {Long(0)}, FIELDS(double(o.physicalCamera.vignetting)), {0},
          L"GetPhysicalCameraVignettingOn", Bool(false), {}},
      Row{L"SetPhysicalCameraVignettingOn", {Long(5)}, FIELDS(double(o.physicalCamera.vignetting)), {5},
          L"GetPhysicalCameraVignettingOn", Bool(true), {}},
      BOOL_ROWS(L"SetDepthOfFieldOn", params.dof.on, L"GetDepthOfFieldOn"),
      FLOAT_ROW(L"SetDepthOfFieldAperture", frameData.aperture, 0.75f, L"GetDepthOfFieldAperture"),
      Row{L"SetDepthOfFieldSidesOn", {Bool(true), Long(6)},
          FIELDS(double(o.params.dof.sides_on), double(o.params.dof.sides_num)), {1, 6}, L"GetDepthOfFieldSidesOn",
          Bool(true), {}},
      Row{L"SetDepthOfFieldSidesOn", {Bool(false), Long(8)}, FIELDS(double(o.params.dof.sides_num)), {8},
          L"GetDepthOfFieldSides", Long(8), {}},
      LONG_ROW(L"SetDepthOfFieldSubdivision", params.dof.subdivs, 12, L"GetDepthOfFieldSubdivisions"),
      Row{L"SetDepthOfFieldFocalDistOn", {Bool(true), Float(5.0f)},
          FIELDS(double(o.focalDistFromView), double(o.frameData.targetDistance)), {0, 5}, L"GetDepthOfFieldFocalDistOn",
          Bool(true), {}},
      Row{L"SetDepthOfFieldFocalDistOn", {Bool(false), Float(8.0f)},
          FIELDS(double(o.focalDistFromView), double(o.frameData.targetDistance)), {1, 8}, L"GetDepthOfFieldFocalDist",
          Float(8.0f), {}},
      FLOAT_ROW(L"SetPhysicalCameraLensShift", physicalCamera.lens_shift, -0.5f, L"GetPhysicalCameraLensShift"),
      // Output
      LONG_ROW(L"SetRenderOutputEnable", saveOutputFile, 1, L""),
      LONG_ROW(L"SetRenderLmImageEnable", renderToRawImage, 1, L""),
      LONG_ROW(L"SetAnimationOn", animationOn, 1, L""),
      Row{L"SetAnimationType", {Long(3), Long(24)}, FIELDS(double(o.frameRateKind), double(o.framesPerSecond)),
          {3, 24}, L"", {}, {}},
      // The size overrides the viewport's, or it would not count.
      Row{L"SetRenderOutputSize", {Long(640), Long(480)},
          FIELDS(double(o.outputWidth), double(o.outputHeight), double(o.overrideViewportSize)), {640, 480, 1},
          L"GetRenderOutputSize", VARIANT(), {Long(640), Long(480)}},
      Row{L"SetRenderOutputPixelAspect", {Long(2)}, FIELDS(double(o.pixelAspect)), {2},
          L"GetRenderOutputPixelAspect", Long(2), {}},
      // Image sampler
      Row{L"SetFixedRateSubdivs", {Long(4)},
          FIELDS(double(o.params.imageSampler.type), double(o.params.imageSampler.fixed_subdivs)), {0, 4}, L"", {}, {}},
      Row{L"SetAdaptiveDMCMinMaxSubdivs", {Long(2), Long(9)},
          FIELDS(double(o.params.imageSampler.type), double(o.params.imageSampler.dmc_minSubdivs),
                 double(o.params.imageSampler.dmc_maxSubdivs)),
          {1, 2, 9}, L"", {}, {}},
      Row{L"SetAdaptiveDMCNoiseThreshold", {Float(0.25f)},
          FIELDS(double(o.params.imageSampler.type), double(o.params.imageSampler.dmc_threshold)), {1, 0.25}, L"",
          {}, {}},
      Row{L"SetAdaptiveSubdivisionMinMaxRate", {Long(-2), Long(3)},
          FIELDS(double(o.params.imageSampler.type), double(o.params.imageSampler.subdivision_minRate),
                 double(o.params.imageSampler.subdivision_maxRate)),
          {2, -2, 3}, L"", {}, {}},
      Row{L"SetAdaptiveSubdivisionThreshold", {Float(0.5f)},
          FIELDS(double(o.params.imageSampler.type), double(o.params.imageSampler.subdivision_threshold)), {2, 0.5},
          L"", {}, {}},
      Row{L"SetAdaptiveSubdivisionNormals", {Bool(true), Float(0.25f)},
          FIELDS(double(o.params.imageSampler.type), double(o.params.imageSampler.subdivision_normals),
                 double(o.params.imageSampler.subdivision_normals_threshold)),
          {2, 1, 0.25}, L"", {}, {}},
      Row{L"SetAdaptiveSubdivisionSamples", {Bool(true)},
          FIELDS(double(o.params.imageSampler.type), double(o.params.imageSampler.showSamples)), {2, 1}, L"", {}, {}},
      Row{L"SetAntialiasingFilterOn", {Bool(true), Long(2), Float(4.0f)},
          FIELDS(double(o.params.filterOn), double(o.aaFilterType), double(o.aaFilterSize)), {1, 2, 4}, L"", {}, {}},
      // DMC sampler
      FLOAT_ROW(L"SetDMCAdaptiveAmount", params.dmcSampler.adaptive_amount, 0.5f, L""),
      LONG_ROW(L"SetDMCMinimumSamples", params.dmcSampler.adaptive_min_samples, 16, L""),
      FLOAT_ROW(L"SetDMCNoiseThreshold", params.dmcSampler.adaptive_threshold, 0.125f, L""),
      FLOAT_ROW(L"SetDMCSubdivisionMultiplier", params.dmcSampler.subdivs_mult, 2.0f, L""),
      LONG_ROW(L"SetDMCPathSampler", params.dmcSampler.path_sampler_type, 1, L""),
      // Colour mapping: the type, then the two multipliers of the frame
      Row{L"SetColorMappingLinear", {Float(1.5f), Float(0.5f)},
          FIELDS(double(o.params.colorMapping.type), double(o.frameData.darkMult), double(o.frameData.brightMult)),
          {0, 1.5, 0.5}, L"", {}, {}},
      Row{L"SetColorMappingExponential", {Float(2), Float(3)}, FIELDS(double(o.params.colorMapping.type)), {1}, L"",
          {}, {}},
      Row{L"SetColorMappingHSVExponential", {Float(2), Float(3)}, FIELDS(double(o.params.colorMapping.type)), {2},
          L"", {}, {}},
      Row{L"SetColorMappingIntensityExponential", {Float(2), Float(3)}, FIELDS(double(o.params.colorMapping.type)),
          {3}, L"", {}, {}},
      Row{L"SetColorMappingGammaCorrection", {Float(2), Float(3)}, FIELDS(double(o.params.colorMapping.type)), {4},
          L"", {}, {}},
      Row{L"SetColorMappingIntensityGamma", {Float(2), Float(3)}, FIELDS(double(o.params.colorMapping.type)), {5},
          L"", {}, {}},
      Row{L"SetColorMappingReinhard", {Float(2), Float(3)},
          FIELDS(double(o.params.colorMapping.type), double(o.frameData.darkMult), double(o.frameData.brightMult)),
          {6, 2, 3}, L"", {}, {}},
      BOOL_ROWS(L"SetColorMappingAffectBackgroundOn", params.colorMapping.affect_background, L""),
      BOOL_ROWS(L"SetColorMappingClampOutputOn", params.colorMapping.clamp_output, L""),
      BOOL_ROWS(L"SetColorMappingSubpixelOn", params.colorMapping.subpixel_mapping, L""),
      // Displacement
      FLOAT_ROW(L"SetDisplacementEdgeLength", params.displacement.edgeLength, 3.0f, L""),
      LONG_ROW(L"SetDisplacementMaxSubdivs", params.displacement.maxSubdivs, 64, L""),
      FLOAT_ROW(L"SetDisplacementAmount", params.displacement.amount, 0.5f, L""),
      BOOL_ROWS(L"SetDisplacementRelativeTobboxOn", params.displacement.relative, L""),
      BOOL_ROWS(L"SetDisplacementViewDependentOn", params.displacement.viewDependent, L""),
      BOOL_ROWS(L"SetDisplacementTightBoundsOn", params.displacement.tightBounds, L""),
      // Indirect illumination
      BOOL_ROWS(L"SetGIOn", params.gi.on, L""),
      BOOL_ROWS(L"SetGIReflectCausticsOn", params.gi.reflect_caustics, L""),
      BOOL_ROWS(L"SetGIRefractCausticsOn", params.gi.refract_caustics, L""),
      FLOAT_ROW(L"SetPostProcessingSaturation", params.gi.saturation, 0.5f, L""),
      FLOAT_ROW(L"SetPostProcessingContrast", params.gi.contrast, 1.5f, L""),
      FLOAT_ROW(L"SetPostProcessingContrastBase", params.gi.contrast_base, 0.25f, L""),
      BOOL_ROWS(L"SetSaveMapsPerFrameOn", params.saveMapsPerFrame, L""),
      Row{L"SetPrimaryEngine", {Float(0.75f), Long(2)},
          FIELDS(double(o.params.gi.primary_multiplier), double(o.params.gi.primary_engine)), {0.75, 2},
          L"GetPrimaryEngineSettings", VARIANT(), {Float(0.75f), Long(2)}},
      Row{L"SetSecondaryEngine", {Float(0.5f), Long(3)},
          FIELDS(double(o.params.gi.secondary_multiplier), double(o.params.gi.secondary_engine)), {0.5, 3},
          L"GetSecondaryEngineSettings", VARIANT(), {Float(0.5f), Long(3)}},
      // DMC GI
      LONG_ROW(L"SetDMCGISubdivisions", params.dmcgi.subdivs, 24, L""),
      LONG_ROW(L"SetDMCGISecondaryBounces", params.dmcgi.depth, 5, L""),
      // Irradiance map
      LONG_ROW(L"SetIrradianceMapAutoSave", params.irradianceMap.auto_save, 1, L""),
      LONG_ROW(L"SetIrradianceMapDoNotDelete", params.irradianceMap.dont_delete, 1, L""),
      Row{L"SetIrradianceMapMinMaxRate", {Long(-4), Long(-1)},
          FIELDS(double(o.params.irradianceMap.min_rate), double(o.params.irradianceMap.max_rate)), {-4, -1},
          L"GetIrradianceMapMinMaxRate", VARIANT(), {Long(-4), Long(-1)}},
      LONG_ROW(L"SetIrradianceMapHSubdivisions", params.irradianceMap.subdivs, 80, L"GetIrradianceMapHSubdivisions"),
      LONG_ROW(L"SetIrradianceMapSamples", params.irradianceMap.interp_samples, 30, L"GetIrradianceMapSamples"),
      FLOAT_ROW(L"SetIrradianceMapColorThreshold", params.irradianceMap.color_threshold, 0.25f,
                L"GetIrradianceMapColorThreshold"),
      FLOAT_ROW(L"SetIrradianceMapNormalThreshold", params.irradianceMap.normal_threshold, 0.125f,
                L"GetIrradianceMapNormalThreshold"),
      FLOAT_ROW(L"SetIrradianceMapDistanceThreshold", params.irradianceMap.distance_threshold, 0.0625f,
                L"GetIrradianceMapDistanceThreshold"),
      BOOL_ROWS(L"SetIrradianceMapShowSamples", params.irradianceMap.show_samples, L""),
      BOOL_ROWS(L"SetIrradianceMapShowCalc", params.irradianceMap.show_calc_phase, L""),
      BOOL_ROWS(L"SetIrradianceMapMultiPass", params.irradianceMap.multipass, L""),
      BOOL_ROWS(L"SetIrradianceMapDetailEnhancementOn", params.irradianceMap.detail_enhancement, L""),
      FLOAT_ROW(L"SetIrradianceMapDetailEnhancementRadius", params.irradianceMap.detail_radius, 40.0f, L""),
      FLOAT_ROW(L"SetIrradianceMapDetailEnhancementSubdivision", params.irradianceMap.detail_subdivs_mult, 0.5f, L""),
      // Light cache
      LONG_ROW(L"SetLightMapAutoSave", params.lightCache.auto_save, 1, L""),
      LONG_ROW(L"SetLightMapDoNotDelete", params.lightCache.dont_delete, 1, L""),
      LONG_ROW(L"SetLightMapSubdivisions", params.lightCache.subdivs, 1500, L"GetLightMapSubdivisions"),
      Row{L"SetLightMapScale", {Long(7)}, FIELDS(double(o.params.lightCache.world_scale)), {1}, L"", {}, {}},
      Row{L"SetLightMapScale", {Long(0)}, FIELDS(double(o.params.lightCache.world_scale)), {0}, L"", {}, {}},
      FLOAT_ROW(L"SetLightMapSampleSize", params.lightCache.sample_size, 0.01f, L"GetLightMapSampleSize"),
      Row{L"SetLightMapPhases", {Long(8)}, FIELDS(double(o.params.lightCache.num_passes)), {8}, L"GetLightMapPhases",
          Float(8.0f), {}},
      BOOL_ROWS(L"SetLightMapStoreDirectLightOn", params.lightCache.store_direct_light, L""),
      BOOL_ROWS(L"SetLightMapShowCalcOn", params.lightCache.show_calc_phase, L""),
      BOOL_ROWS(L"SetLightMapUseForGlossyRaysOn", params.lightCache.use_for_glossy_rays, L""),
      // Photon map and caustics
      LONG_ROW(L"SetPhotonMapAutoSave", params.photonMap.auto_save, 1, L""),
      LONG_ROW(L"SetPhotonMapDoNotDelete", params.photonMap.dont_delete, 1, L""),
      LONG_ROW(L"SetCausticsMapAutoSave", params.caustics.auto_save, 1, L""),
      LONG_ROW(L"SetCausticsMapDoNotDelete", params.caustics.dont_delete, 1, L""),
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(TavLumoCore::wideToUtf8(row.setter));
    // Starting from reset options keeps rows independent. Several setters write the same field,
    // the image sampler type for one, and a value left by an earlier row could otherwise hide a
    // setter that no longer writes it.
    Opts().reset();
    Call(row.setter.c_str(), row.args);
    EXPECT_EQ(row.read(Opts()), row.stored);
    // A row without a getter ends here, after its stored fields have been checked.
    if (row.getter.empty()) continue;
    // The outputs are created at full size before pointers to them are taken. Growing this vector
    // afterwards could move its elements and leave the references pointing at freed memory.
    std::vector<VARIANT> outputs(row.outputs.size());
    std::vector<VARIANT> refs;
    for (VARIANT& output : outputs) refs.push_back(MakeVariantRef(&output));
    const VARIANT answer = Call(row.getter.c_str(), refs);
    // Getters that answer through their outputs must return nothing themselves, which the row
    // expresses as an empty answer, so a stray result fails here.
    EXPECT_TRUE(SameVariant(answer, row.answer)) << TavLumoCore::wideToUtf8(row.getter);
    for (size_t i = 0; i < outputs.size(); ++i) EXPECT_TRUE(SameVariant(outputs[i], row.outputs[i])) << i;
  }

  // A field holding any non-zero value answers the automation true; a
  // pixel aspect is answered truncated.
  Opts().overrideFov = 1;
  // The field holds 1 while the automation true is -1, so a getter that handed the field through
  // unchanged would fail.
  EXPECT_EQ(Call(L"GetCameraFOVOn").boolVal, VARIANT_TRUE);
  Opts().pixelAspect = 1.5f;
  // 1.5 tells truncation from rounding, since rounding would give 2.
  EXPECT_EQ(Call(L"GetRenderOutputPixelAspect").lVal, 1);
  Opts().params.caustics.on = 1;
  // The table holds no setter for this switch, so its getter is tested by writing the field
  // directly.
  EXPECT_EQ(Call(L"GetCausticsOn").boolVal, VARIANT_TRUE);

  // The ten path options; a path of 3000 characters is refused with a
  // message and the option keeps its value.
  const std::vector<std::pair<const wchar_t*, std::wstring AllOptions::*>> paths = {
      {L"SetRenderOutputSaveFile", &AllOptions::outputFile},
      {L"SetRenderLmImageSaveFile", &AllOptions::rawImageFile},
      {L"SetIrradianceMapFromFile", &AllOptions::irradianceMapFile},
      {L"SetIrradianceMapSaveFile", &AllOptions::irradianceMapAutoSaveFile},
      {L"SetLightMapFromFile", &AllOptions::lightCacheFile},
      {L"SetLightMapSaveFile", &AllOptions::lightCacheAutoSaveFile},
      {L"SetPhotonMapFromFile", &AllOptions::photonMapFile},
      {L"SetPhotonMapSaveFile", &AllOptions::photonMapAutoSaveFile},
      {L"SetCausticsMapFromFile", &AllOptions::causticsMapFile},
      {L"SetCausticsMapSaveFile", &AllOptions::causticsMapAutoSaveFile},
  };
  // The refused writes report through a process-wide message handler. Collecting the texts lets
  // the test count the reports at the end.
  std::vector<std::wstring> messages;
  // The handler captures `messages` by reference, so it has to be taken off again before that
  // vector goes out of scope.
  TavLumoCore::setOptionsMessageHandler([&](const std::wstring& text) { messages.push_back(text); });
  for (const auto& [setter, field] : paths) {
    SCOPED_TRACE(TavLumoCore::wideToUtf8(setter));
    // The order of the three calls matters. A known path goes in first, so that the refused one
    // has something to leave untouched, and the null text comes last because it clears the option.
    Call(setter, {Text(L"C:\\maps\\kept.vrmap")});
    EXPECT_EQ(Opts().*field, L"C:\\maps\\kept.vrmap");
    // The temporary string lives until the whole call expression ends, so the pointer taken from
    // it stays valid during the call.
    Call(setter, {Text(std::wstring(3000, L'x').c_str())});
    EXPECT_EQ(Opts().*field, L"C:\\maps\\kept.vrmap");
    // A null text is accepted as an empty path, not treated as an error, and gives a script a way
    // to clear the option.
    Call(setter, {Text(nullptr)});
    EXPECT_EQ(Opts().*field, L"");
  }
  TavLumoCore::setOptionsMessageHandler(nullptr);
  // Ten setters with one overlong path each must give ten messages. A larger count would mean that
  // an ordinary path or the null text had also been reported.
  EXPECT_EQ(messages.size(), paths.size());
}

// The number a script passes is not in every case the number stored. This test pins the
// translation, so changing the stored modes or the script's numbering shows up here.
TEST_F(ScriptObjectTest, ModeMappings) {
  struct Case {
    const wchar_t* setter;
    int32_t argument;
    // The reader lets one loop check four different mode fields.
    std::function<int32_t(const AllOptions&)> field;
    int32_t stored;
  };
  auto irradiance = [](const AllOptions& o) { return o.params.irradianceMap.mode; };
  auto light = [](const AllOptions& o) { return o.params.lightCache.mode; };
  auto photon = [](const AllOptions& o) { return o.params.photonMap.mode; };
  auto caustics = [](const AllOptions& o) { return o.params.caustics.mode; };
  // Irradiance modes 0, 1, 2, 3 become 0, 4, 5, 2, and the light cache swaps the last two, so 2
  // becomes 3 and 3 becomes 2. Numbers outside those ranges, such as 7, 9 or -1, fall back to 0.
  // Photon and caustics modes pass through unchanged: 7 stays 7.
  const std::vector<Case> cases = {
      {L"SetIrradianceMapMode", 0, irradiance, 0}, {L"SetIrradianceMapMode", 1, irradiance, 4},
      {L"SetIrradianceMapMode", 2, irradiance, 5}, {L"SetIrradianceMapMode", 3, irradiance, 2},
      {L"SetIrradianceMapMode", 7, irradiance, 0}, {L"SetIrradianceMapMode", -1, irradiance, 0},
      {L"SetLightMapMode", 0, light, 0},           {L"SetLightMapMode", 1, light, 1},
      {L"SetLightMapMode", 2, light, 3},           {L"SetLightMapMode", 3, light, 2},
      {L"SetLightMapMode", 9, light, 0},           {L"SetPhotonMapMode", 7, photon, 7},
      {L"SetPhotonMapMode", 2, photon, 2},         {L"SetCausticsMapMode", 5, caustics, 5},
  };
  for (const Case& c : cases) {
    // The value -9 is no expected result, so a case that expects 0 proves that the setter wrote
    // the field and did not just find a 0 there.
    Opts().params.irradianceMap.mode = Opts().params.lightCache.mode = -9;
    Call(c.setter, {Long(c.argument)});
    EXPECT_EQ(c.field(Opts()), c.stored) << TavLumoCore::wideToUtf8(c.setter) << " " << c.argument;
  }
}

// ---------------------------------------------------------------------------
// The dispatch table and refused calls

TEST_F(ScriptObjectTest, DispatchTableAndRefusals) {
  // This test works on the dispatch interface directly, because Call hides the ids and the index
  // of a refused argument.
  IDispatch* dispatch = object.GetIDispatch(0);
  // 185 methods with dispids 1 to 188 but 136, 157 and 158, each name once.
  std::set<std::wstring> names;
  int members = 0;
  // The loop runs past both ends of the table, so 0, 189 and 190 must fail like the three gaps.
  // 188 ids less 3 gaps gives the 185 members counted below.
  for (DISPID id = 0; id <= 190; ++id) {
    FUNCDESC desc;
    const HRESULT hr = dispatch->GetFuncDesc(id, &desc);
    const bool expected = id >= 1 && id <= 188 && id != 136 && id != 157 && id != 158;
    // A mismatch is reported without stopping, so one run lists each id that was added, lost or
    // moved.
    EXPECT_EQ(SUCCEEDED(hr), expected) << id;
    if (FAILED(hr)) continue;
    ++members;
    EXPECT_TRUE(names.insert(desc.name).second) << id;
    // Looking the name up again must lead back to the same id. A name shared by two members could
    // not do that for both.
    DISPID back = DISPID_UNKNOWN;
    EXPECT_EQ(dispatch->GetIDsOfNames(desc.name.c_str(), &back), S_OK);
    EXPECT_EQ(back, id);
  }
  EXPECT_EQ(members, 185);

  // Types from the members' signatures; names without case.
  DISPID id = DISPID_UNKNOWN;
  ASSERT_EQ(dispatch->GetIDsOfNames(L"setframestamp", &id), S_OK);
  EXPECT_EQ(id, 3);
  FUNCDESC stamp;
  ASSERT_EQ(dispatch->GetFuncDesc(3, &stamp), S_OK);
  // These types are what Invoke checks arguments against, so changing a member's signature changes
  // which script calls are accepted.
  EXPECT_EQ(stamp.params, (std::vector<VARTYPE>{VT_BSTR, VT_BOOL, VT_I4, VT_I4}));
  // A member without a return value is described with the empty type.
  EXPECT_EQ(stamp.result, VT_EMPTY);
  FUNCDESC balance;
  ASSERT_EQ(dispatch->GetFuncDesc(153, &balance), S_OK);
  // Output parameters are described as references to variants, which is why the getters with
  // outputs are called with MakeVariantRef.
  EXPECT_EQ(balance.params, std::vector<VARTYPE>(3, VT_BYREF | VT_VARIANT));
  FUNCDESC orvmat;
  ASSERT_EQ(dispatch->GetFuncDesc(8, &orvmat), S_OK);
  EXPECT_EQ(orvmat.result, VT_BSTR);

  // Unknown dispids and names.
  VARIANT result;
  for (DISPID missing : {136, 157, 158, 0, 189})
    EXPECT_EQ(dispatch->Invoke(missing, nullptr, 0, &result), DISP_E_MEMBERNOTFOUND) << missing;
  // `id` still holds 3 from the lookup above, so the next check proves that a failed lookup
  // overwrites it instead of leaving a usable id behind.
  EXPECT_EQ(dispatch->GetIDsOfNames(L"SetEverythingOn", &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(id, DISPID_UNKNOWN);

  // A wrong argument type or count is refused before anything is written.
  const docdata::Bytes before = Payload(Opts());
  HRESULT hr = S_OK;
  // The first argument is valid and the second is not. If arguments were written as they were
  // checked, the width would already be 10 by the time the text was refused.
  Call(L"SetRenderOutputSize", {Long(10), Text(L"20")}, &hr);
  EXPECT_EQ(hr, DISP_E_TYPEMISMATCH);
  // A long does not pass for a bool, not even 1.
  Call(L"SetCameraFOVOn", {Long(1), Float(10.0f)}, &hr);
  EXPECT_EQ(hr, DISP_E_TYPEMISMATCH);
  // Conversion between numbers goes one way: a float is refused for a long, while a long for a
  // float is accepted at the end of this test.
  Call(L"SetCameraType", {Float(2.0f)}, &hr);
  EXPECT_EQ(hr, DISP_E_TYPEMISMATCH);
  Call(L"SetRenderOutputSaveFile", {Long(3)}, &hr);
  EXPECT_EQ(hr, DISP_E_TYPEMISMATCH);
  Call(L"SetRenderOutputSize", {Long(10)}, &hr);
  EXPECT_EQ(hr, DISP_E_BADPARAMCOUNT);
  // Too many arguments are refused just like too few, even for a getter that takes none.
  Call(L"GetCameraType", {Long(10)}, &hr);
  EXPECT_EQ(hr, DISP_E_BADPARAMCOUNT);
  // 99 is no possible index for two arguments, so the 1 checked below must have been written by
  // Invoke. Indexes count from zero in the order written, which makes 1 the text in second place.
  unsigned int argErr = 99;
  std::vector<VARIANT> args = {Bool(true), Text(L"x")};
  EXPECT_EQ(dispatch->Invoke(117, args.data(), 2, &result, &argErr), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argErr, 1u);
  // A single comparison covers all the refusals above: not one of them may have changed an option.
  EXPECT_EQ(Payload(Opts()), before);

  // A long is taken for a float.
  Call(L"SetZdepthWhiteVal", {Long(12)});
  EXPECT_EQ(Opts().zDepthWhite, 12.0f);
}

TEST_F(ScriptObjectTest, ThePlugInHandsOutTheObjectForItsTwoInterfaces) {
  // A plug-in object of its own (not loaded by a host).
  auto owned = std::make_unique<CLumoForRhinoPlugIn>();
  CLumoForRhinoPlugIn* plugin = owned.get();
  // Each successful request adds a reference that the caller has to release, and the counts
  // further down depend on how many were made.
  auto* dispatch = static_cast<IDispatch*>(plugin->GetPlugInObjectInterface(IID_IDispatch));
  ASSERT_NE(dispatch, nullptr);
  auto* unknown = static_cast<IUnknown*>(plugin->GetPlugInObjectInterface(IID_IUnknown));
  ASSERT_NE(unknown, nullptr);
  // An id that names neither interface gets null, and the counts below show that it adds no
  // reference.
  EXPECT_EQ(plugin->GetPlugInObjectInterface(LumoForRhinoPlugInId()), nullptr);
  void* again = nullptr;
  EXPECT_EQ(unknown->QueryInterface(IID_IDispatch, &again), S_OK);
  // Both interfaces belong to one object, so asking the second for the first must give the very
  // same pointer.
  EXPECT_EQ(again, static_cast<void*>(dispatch));
  // Three references handed out over the object's own one; the releases
  // never reach the last.
  EXPECT_EQ(dispatch->Release(), 3u);
  // The count starts at 4, one of the object's own plus two requests and one QueryInterface. The
  // three releases therefore answer 3, 2 and 1.
  EXPECT_EQ(unknown->Release(), 2u);
  EXPECT_EQ(dispatch->Release(), 1u);

  // The pointer may still be used after the releases because the object's own reference keeps it
  // alive.
  DISPID id = DISPID_UNKNOWN;
  ASSERT_EQ(dispatch->GetIDsOfNames(L"SetCameraType", &id), S_OK);
  VARIANT arg = Long(2);
  // A null result pointer is accepted for a method that returns nothing.
  EXPECT_EQ(dispatch->Invoke(id, &arg, 1, nullptr), S_OK);
  // The plug-in's object writes to the same registered options as the fixture's object, although
  // the two are separate objects.
  EXPECT_EQ(Opts().params.cameraType, 2);
}

// ---------------------------------------------------------------------------
// Stamp and channels

TEST_F(ScriptObjectTest, FrameStampAndChannelsByName) {
  // The callback is a local, so it is registered just for the stamp call and taken off before the
  // checks begin.
  LumoForRhinoLmFBCallback callback;
  SetFrameBufferCallback(&callback);
  Call(L"SetFrameStamp", {Text(L"Frame %frame \u00e9"), Bool(true), Long(1), Long(0x00FF00)});
  SetFrameBufferCallback(nullptr);
  const auto& stamp = Opts().stampInfo;
  EXPECT_EQ(stamp.enabled, 1);
  // A null text has to stop the test here, because building a std::string from a null pointer is
  // undefined.
  ASSERT_NE(stamp.text, nullptr);
  // The wide text is stored as UTF-8, where U+00E9 becomes the bytes C3 A9. The %frame placeholder
  // is stored as typed, not expanded at this point.
  EXPECT_EQ(std::string(stamp.text), "Frame %frame \xc3\xa9");
  EXPECT_EQ(stamp.position, 1);
  EXPECT_EQ(stamp.color, 0x00FF00);

  auto& elements = Opts().renderElements;
  const int zDepth = TavLumoCore::renderElementIdFromName(L"Z-Depth");
  const int normals = TavLumoCore::renderElementIdFromName(L"Normals");
  // -1 stands for a name that was not found. The seeded list below contains a -1 as well, so going
  // on with a failed lookup would make the checks meaningless.
  ASSERT_NE(zDepth, -1);
  // The seed holds a -1 between two other ids to show that adding a channel appends at the end and
  // leaves existing entries and their order alone.
  elements = {126, -1, 125};
  Call(L"AddLmFBChannelByName", {Text(L"Z-Depth")});
  // The same channel in other letter case must be recognised as present, so the list gains one
  // entry from the two calls.
  Call(L"AddLmFBChannelByName", {Text(L"z-depth")});
  EXPECT_EQ(elements, (std::vector<int32_t>{126, -1, 125, zDepth}));
  Call(L"AddLmFBChannelByName", {Text(L"No Such Channel")});
  // The list still holds a -1, the same number a failed lookup gives. Removing an unknown name
  // must not take that entry out.
  Call(L"RemoveLmFBChannelByName", {Text(L"No Such Channel")});
  EXPECT_EQ(elements, (std::vector<int32_t>{126, -1, 125, zDepth})) << "an unknown name changes nothing";

  elements = {normals, 126, normals, 125};
  // One call removes one entry, the first match: of the two normals ids the one at the front goes
  // and the one between 126 and 125 stays.
  Call(L"RemoveLmFBChannelByName", {Text(L"Normals")});
  EXPECT_EQ(elements, (std::vector<int32_t>{126, normals, 125}));
}

// ---------------------------------------------------------------------------
// Materials

std::shared_ptr<BaseMaterial> Plain(const std::wstring& name) {
  // A layered material with nothing but a name is the simplest unwrapped one. MaterialWrappers
  // later checks for this kind to prove that no wrapper was added.
  auto material = std::make_shared<TavLumoCore::MaterialLayeredBRDF>();
  material->name = name;
  return material;
}

// A bump over a bump, with a bitmap in each.
std::shared_ptr<BaseMaterial> BumpedTwice(const std::wstring& name) {
  // The chain is built from the inside out: outer bump, inner bump, plain base. Each level has its
  // own name and each bump its own bitmap, so a walk that stops at the first level would miss
  // inner.png.
  auto inner = std::make_shared<TavLumoCore::MaterialBump>();
  inner->name = name + L"_inner";
  inner->bumpTex = TavLumoCore::createBitmapTextureFromFile(L"inner.png");
  inner->baseMaterial = Plain(name + L"_base");
  auto outer = std::make_shared<TavLumoCore::MaterialBump>();
  outer->name = name;
  outer->bumpTex = TavLumoCore::createBitmapTextureFromFile(L"outer.png");
  outer->baseMaterial = inner;
  return outer;
}

std::vector<std::wstring> Texts(const VARIANT& array) {
  // Checks here are non-fatal because gtest's ASSERT macros need a function that returns void. An
  // element of another type is reported and its text still appended, so the caller's comparison
  // runs as well.
  EXPECT_EQ(array.vt, VT_ARRAY | VT_VARIANT);
  std::vector<std::wstring> texts;
  for (const VARIANT& element : array.parray) {
    EXPECT_EQ(element.vt, VT_BSTR);
    texts.push_back(element.bstrVal);
  }
  return texts;
}

TEST_F(ScriptObjectTest, MaterialNamesAndDependentMaps) {
  // The names go in unsorted and in mixed case. The expected order ignores case; comparing
  // character codes would put alpha after Zinc.
  for (const wchar_t* name : {L"Brick", L"alpha", L"Zinc"}) ASSERT_TRUE(SceneMaterials::instance()->add(Plain(name)));
  VARIANT names;
  Call(L"GetSceneMaterialNames", {MakeVariantRef(&names)});
  EXPECT_EQ(Texts(names), (std::vector<std::wstring>{L"alpha", L"Brick", L"Zinc"}));

  // A material file: its first material's name and bitmap files.
  const std::wstring file = TavLumoCore::utf8ToWide((dir / "bumped.orvmat").string());
  TavLumoCore::OrvMatFile materials;
  std::vector<std::wstring> bitmaps;
  // The expected list is collected from an equal material built in memory, so the test does not
  // fix the order of the bitmaps itself.
  TavLumoCore::collectMaterialFiles(BumpedTwice(L"Bumped"), bitmaps);
  // Without this check two empty lists would compare equal further down and the test would prove
  // nothing.
  ASSERT_EQ(bitmaps.size(), 2u);
  materials.addMaterial(BumpedTwice(L"Bumped"));
  // The second material is there so that the answer shows which one is taken from a file holding
  // several.
  materials.addMaterial(Plain(L"Second"));
  ASSERT_TRUE(materials.saveFile(file));
  VARIANT answer = Call(L"GetMaterialNameFromOrvmat", {Text(file.c_str()), Bool(false)});
  EXPECT_EQ(answer.vt, VT_BSTR);
  EXPECT_FALSE(answer.bstrNull);
  EXPECT_EQ(answer.bstrVal, L"Bumped");
  // The output starts as a number, so the array found afterwards must have been put there by the
  // call.
  VARIANT maps = Long(5);
  EXPECT_EQ(Call(L"GetDependentMapsForOrvmat", {Text(file.c_str()), MakeVariantRef(&maps)}).boolVal, VARIANT_TRUE);
  EXPECT_EQ(Texts(maps), bitmaps);

  // A missing file: a null name (no message without the flag) and false,
  // the output left as it was.
  const std::wstring missing = TavLumoCore::utf8ToWide((dir / "missing.orvmat").string());
  answer = Call(L"GetMaterialNameFromOrvmat", {Text(missing.c_str()), Bool(false)});
  EXPECT_EQ(answer.vt, VT_BSTR);
  EXPECT_TRUE(answer.bstrNull);
  // The variable now holds the array from the successful call. Setting it back to 5 makes an
  // untouched output recognisable.
  maps = Long(5);
  EXPECT_EQ(Call(L"GetDependentMapsForOrvmat", {Text(missing.c_str()), MakeVariantRef(&maps)}).boolVal,
            VARIANT_FALSE);
  EXPECT_TRUE(SameVariant(maps, Long(5)));

  // An option file: the bitmaps of its environment slots.
  AllOptions stored;
  // The two slots get different files, and the expected list has the background before the
  // reflection, so the order of the slots is pinned too.
  stored.bgTexture = TavLumoCore::createBitmapTextureFromFile(L"sky.hdr");
  stored.reflectTexture = TavLumoCore::createBitmapTextureFromFile(L"room.png");
  const std::wstring optionFile = TavLumoCore::utf8ToWide((dir / "env.orvopt").string());
  ASSERT_TRUE(TavLumoCore::OrvOptFile().SaveToFile(stored, optionFile));
  EXPECT_EQ(Call(L"GetDependentMapsForOrvopt", {Text(optionFile.c_str()), MakeVariantRef(&maps)}).boolVal,
            VARIANT_TRUE);
  EXPECT_EQ(Texts(maps), (std::vector<std::wstring>{L"sky.hdr", L"room.png"}));
  std::vector<std::wstring> quiet;
  // The handler keeps any message of the failed load inside the test. Its texts are not checked,
  // but it must be removed before `quiet` is destroyed.
  TavLumoCore::setOptionsMessageHandler([&](const std::wstring& text) { quiet.push_back(text); });
  maps = Long(5);
  // The path belongs to a file that was never written, so the load fails and the output must keep
  // its 5.
  EXPECT_EQ(Call(L"GetDependentMapsForOrvopt", {Text(missing.c_str()), MakeVariantRef(&maps)}).boolVal,
            VARIANT_FALSE);
  TavLumoCore::setOptionsMessageHandler(nullptr);
  EXPECT_TRUE(SameVariant(maps, Long(5)));
}

// The editor side as the material editor's binding will give it: the
// scene material table and a selection.
class FakeEditor : public ScriptMaterialEditor {
 public:
  std::wstring GetCurrentMaterialName() override { return current; }
  // Each selection is recorded, not just the latest, because the wrapper methods clear the
  // selection and restore it and the test has to see both steps.
  void SelectMaterial(const std::wstring& name) override {
    current = name;
    selections.push_back(name);
  }
  // The material is recorded before the table is touched, so `stored` also shows what was handed
  // over when the replacement fails. The old entry is removed first because the new one normally
  // carries the same name; if there was none, nothing is added.
  bool SetSceneMaterial(const std::wstring& name, const std::shared_ptr<BaseMaterial>& material) override {
    stored.push_back(material);
    auto table = SceneMaterials::instance();
    return table->remove(name) && table->add(material);
  }
  void PurgeUnusedMaterials() override { ++purges; }
  // The flag is kept so the test can see that the script's choice about asking the user reaches
  // the editor.
  bool RemoveMaterial(const std::wstring& name, bool ask) override {
    asked = ask;
    return SceneMaterials::instance()->remove(name);
  }
  void RemoveAllMaterials(bool ask) override { asked = ask; }
  // A null file pointer is how the caller says that the user should pick the file. The recorded
  // text tells the two cases apart.
  bool ExportMaterial(const std::wstring& name, const std::wstring* file, bool) override {
    exported = name + L" -> " + (file ? *file : L"(dialog)");
    return true;
  }

  std::wstring current;
  std::vector<std::wstring> selections;
  std::vector<std::shared_ptr<BaseMaterial>> stored;
  int purges = 0;
  bool asked = false;
  std::wstring exported;
};

// The test first runs without an editor and then with one, and later steps build on the materials
// that earlier steps left in the table. Moving a block changes what the following ones find.
TEST_F(ScriptObjectTest, MaterialWrappers) {
  ASSERT_TRUE(SceneMaterials::instance()->add(Plain(L"Glass")));
  ASSERT_TRUE(SceneMaterials::instance()->add(Plain(L"Chrome")));

  // Without the editor: the editor's methods answer false or do nothing;
  // the readers of the table work.
  EXPECT_EQ(Call(L"SetObjectExclusionForMaterial", {Text(L"Glass"), Bool(true)}).boolVal, VARIANT_FALSE);
  EXPECT_EQ(Call(L"SetAlphaContributionForMaterial", {Text(L"Glass"), Float(0.5f)}).boolVal, VARIANT_FALSE);
  EXPECT_EQ(Call(L"DeleteMaterial", {Text(L"Glass"), Bool(false)}).boolVal, VARIANT_FALSE);
  EXPECT_EQ(Call(L"ExportMaterialToFile", {Text(L"Glass"), Text(L"/tmp/x.orvmat"), Bool(false)}).boolVal,
            VARIANT_FALSE);
  Call(L"PurgeUnusedMaterials");
  // Both materials must still be there, which shows that neither the delete nor the purge reached
  // the table without an editor.
  EXPECT_EQ(SceneMaterials::instance()->count(), 2);
  EXPECT_EQ(Call(L"GetObjectExclusionForMaterial", {Text(L"Glass")}).boolVal, VARIANT_FALSE);
  // An existing material without a wrapper answers full contribution, 1.0, while an unknown name
  // answers 0.0. A script can therefore tell the two apart.
  EXPECT_EQ(Call(L"GetAlphaContributionForMaterial", {Text(L"Glass")}).fltVal, 1.0f);
  EXPECT_EQ(Call(L"GetAlphaContributionForMaterial", {Text(L"Nothing")}).fltVal, 0.0f);
  EXPECT_EQ(Call(L"GetObjectExclusionShortCircuitForMaterial", {Text(L"Glass")}).boolVal, VARIANT_FALSE);

  FakeEditor editor;
  SetScriptMaterialEditor(&editor);
  // The selection is spelled in lower case on purpose: the methods must see that it is the
  // material being replaced, although the script writes Glass.
  editor.current = L"glass";

  // Exclusion on: a new wrapper of that name around a copy renamed
  // "..._obj_exclusion_inner"; the editor's selection cleared and restored.
  EXPECT_EQ(Call(L"SetObjectExclusionForMaterial", {Text(L"Glass"), Bool(true)}).boolVal, VARIANT_TRUE);
  auto excluded =
      std::dynamic_pointer_cast<TavLumoCore::MaterialObjectExclusion>(SceneMaterials::instance()->find(L"Glass"));
  // The cast gives null for any other kind of material, so this check proves the wrapping and
  // guards the accesses that follow.
  ASSERT_NE(excluded, nullptr);
  EXPECT_EQ(excluded->mode, 1);
  ASSERT_NE(excluded->baseMaterial, nullptr);
  EXPECT_EQ(excluded->baseMaterial->name, L"Glass_obj_exclusion_inner");
  // The selection is cleared before the material is replaced and set again afterwards, now spelled
  // Glass and no longer glass.
  EXPECT_EQ(editor.selections, (std::vector<std::wstring>{L"", L"Glass"}));
  EXPECT_EQ(Call(L"GetObjectExclusionForMaterial", {Text(L"GLASS")}).boolVal, VARIANT_TRUE);

  // Short circuit: set on the stored wrapper; off then clears the mode.
  EXPECT_EQ(Call(L"GetObjectExclusionShortCircuitForMaterial", {Text(L"Glass")}).boolVal, VARIANT_TRUE);
  EXPECT_EQ(Call(L"SetObjectExclusionShortCircuitForMaterial", {Text(L"Glass"), Bool(false)}).boolVal, VARIANT_TRUE);
  EXPECT_EQ(Call(L"GetObjectExclusionShortCircuitForMaterial", {Text(L"Glass")}).boolVal, VARIANT_FALSE);
  // Switching exclusion off acts on the wrapper stored earlier, unlike the Chrome case below,
  // where there is no wrapper to switch.
  EXPECT_EQ(Call(L"SetObjectExclusionForMaterial", {Text(L"Glass"), Bool(false)}).boolVal, VARIANT_TRUE);
  EXPECT_EQ(Call(L"GetObjectExclusionForMaterial", {Text(L"Glass")}).boolVal, VARIANT_FALSE);

  // Off on a material without a wrapper stores an unchanged copy.
  editor.stored.clear();
  EXPECT_EQ(Call(L"SetObjectExclusionForMaterial", {Text(L"Chrome"), Bool(false)}).boolVal, VARIANT_TRUE);
  ASSERT_EQ(editor.stored.size(), 1u);
  // The kind is still the plain layered one, so switching off something that was never on does not
  // wrap the material.
  EXPECT_EQ(editor.stored[0]->getKind(), TavLumoCore::MaterialLayeredBRDF::kKind);
  EXPECT_EQ(editor.stored[0]->name, L"Chrome");
  // Short circuit is a property of the exclusion wrapper. Chrome has none, and the method answers
  // false instead of creating one.
  EXPECT_EQ(Call(L"SetObjectExclusionShortCircuitForMaterial", {Text(L"Chrome"), Bool(true)}).boolVal, VARIANT_FALSE);

  // Alpha contribution: a new wrapper, then the wrapper's alpha.
  EXPECT_EQ(Call(L"SetAlphaContributionForMaterial", {Text(L"Chrome"), Float(0.25f)}).boolVal, VARIANT_TRUE);
  auto alpha =
      std::dynamic_pointer_cast<TavLumoCore::MaterialAlphaContribution>(SceneMaterials::instance()->find(L"Chrome"));
  ASSERT_NE(alpha, nullptr);
  // The wrapper takes over the material's name so that references by name still find it, and the
  // inner copy needs a suffix to stay distinct.
  EXPECT_EQ(alpha->baseMaterial->name, L"Chrome_inner_alpha_material");
  EXPECT_EQ(Call(L"GetAlphaContributionForMaterial", {Text(L"Chrome")}).fltVal, 0.25f);
  EXPECT_EQ(Call(L"SetAlphaContributionForMaterial", {Text(L"Chrome"), Float(0.75f)}).boolVal, VARIANT_TRUE);
  EXPECT_EQ(Call(L"GetAlphaContributionForMaterial", {Text(L"Chrome")}).fltVal, 0.75f);
  // With no material of that name there is nothing to copy or wrap, so the call fails even with an
  // editor present.
  EXPECT_EQ(Call(L"SetAlphaContributionForMaterial", {Text(L"Nothing"), Float(0.75f)}).boolVal, VARIANT_FALSE);

  // The editor's own operations.
  Call(L"PurgeUnusedMaterials");
  EXPECT_EQ(editor.purges, 1);
  // This variant takes no path, so the editor receives a null file.
  EXPECT_EQ(Call(L"ExportMaterial", {Text(L"Chrome"), Bool(true)}).boolVal, VARIANT_TRUE);
  EXPECT_EQ(editor.exported, L"Chrome -> (dialog)");
  EXPECT_EQ(Call(L"ExportMaterialToFile", {Text(L"Chrome"), Text(L"/m/c.orvmat"), Bool(true)}).boolVal, VARIANT_TRUE);
  EXPECT_EQ(editor.exported, L"Chrome -> /m/c.orvmat");
  EXPECT_EQ(Call(L"DeleteMaterial", {Text(L"Glass"), Bool(true)}).boolVal, VARIANT_TRUE);
  // The flag was last false, so the true seen here came from this delete call.
  EXPECT_TRUE(editor.asked);
  EXPECT_FALSE(SceneMaterials::instance()->find(L"Glass"));
}

// ---------------------------------------------------------------------------
// Process-wide services

class CountingLightManager : public LmUtils::DefaultGlobalLightManager {
 public:
  // Returning the running count is merely convenient; the test reads the fields.
  int resetIrradianceMap() override { return ++irradianceResets; }
  int resetLightCache() override { return ++lightCacheResets; }
  int irradianceResets = 0;
  int lightCacheResets = 0;
};

class RecordingSearchPaths : public TextureEditorSearchPaths {
 public:
  void AddSearchPath(const std::wstring& folder) override { added.push_back(folder); }
  // Removals are ignored because the test looks at additions alone.
  void RemoveSearchPath(const std::wstring&) override {}
  std::vector<std::wstring> added;
};

TEST_F(ScriptObjectTest, GlobalLightManagerRenderNodesAndResourceFolders) {
  // The manager, the host list and the search paths belong to the whole process. Each is saved,
  // replaced and restored, so that other tests are not left with pointers to this test's locals.
  LmUtils::DefaultGlobalLightManager* kept = TavLumoCore::globalLightManager;
  TavLumoCore::globalLightManager = nullptr;
  Call(L"SetIrradianceMapClearCurrentMap");  // nothing without a manager
  CountingLightManager manager;
  TavLumoCore::globalLightManager = &manager;
  Call(L"SetIrradianceMapClearCurrentMap");
  Call(L"SetLightMapClearCurrentMap");
  Call(L"SetLightMapClearCurrentMap");
  TavLumoCore::globalLightManager = kept;
  // Different counts, one against two, show that each method resets its own map and not the
  // other's.
  EXPECT_EQ(manager.irradianceResets, 1);
  EXPECT_EQ(manager.lightCacheResets, 2);

  const TavLumoCore::DRHostList hosts = TavLumoCore::getDRHostList();
  // The list starts with a disabled server, so the test can see that adding another neither
  // enables nor drops it.
  TavLumoCore::setDRHostList({{L"render1", false}});
  Call(L"SetDistributedRenderingAddServer", {Text(L"10.0.0.7")});
  const TavLumoCore::DRHostList after = TavLumoCore::getDRHostList();
  // The saved list goes back before the ASSERT below, which would leave the function and skip any
  // later restoring.
  TavLumoCore::setDRHostList(hosts);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].host, L"render1");
  EXPECT_FALSE(after[0].enabled);
  EXPECT_EQ(after[1].host, L"10.0.0.7");
  EXPECT_TRUE(after[1].enabled);

  // A folder as given, the folder of a file, never the file-system root.
  RecordingSearchPaths paths;
  TextureEditorSearchPaths* keptPaths = GetTextureEditorSearchPaths();
  SetTextureEditorSearchPaths(&paths);
  const std::wstring folder = TavLumoCore::utf8ToWide(dir.string());
  // Of the four calls two are recorded. The folder goes through as it is and maps.png, which does
  // not exist, is reduced to the same folder. The last two both come down to the root and are
  // dropped.
  Call(L"AddResourceSearchPath", {Text(folder.c_str())});
  Call(L"AddResourceSearchPath", {Text((folder + L"/maps.png").c_str())});
  Call(L"AddResourceSearchPath", {Text(L"/")});
  Call(L"AddResourceSearchPath", {Text(L"/texture.png")});
  SetTextureEditorSearchPaths(keptPaths);
  // The folder is also taken out of the core's own search list, since TearDown deletes it from
  // disk.
  TavLumoCore::removeSearchPath(folder);
  // The same folder appears twice, so repeated folders are passed on without filtering.
  EXPECT_EQ(paths.added, (std::vector<std::wstring>{folder, folder}));
}

TEST_F(ScriptObjectTest, SaveOrvoptGoesThroughTheOptionsWindow) {
  const std::wstring file = TavLumoCore::utf8ToWide((dir / "saved.orvopt").string());
  Opts().outputWidth = 321;
  // Saving depends on the options window, so without it the method answers false and must not
  // leave a file behind.
  EXPECT_EQ(Call(L"SaveOrvopt", {Text(file.c_str())}).boolVal, VARIANT_FALSE) << "no options window";
  EXPECT_FALSE(std::filesystem::exists(dir / "saved.orvopt"));

  // The callback is declared before the windows are made with it and outlives them, because they
  // are destroyed a few lines further down.
  LumoForRhinoLmFBCallback callback;
  MakeHostWindows(callback);
  EXPECT_EQ(Call(L"SaveOrvopt", {Text(file.c_str())}).boolVal, VARIANT_TRUE);
  EXPECT_TRUE(DestroyHostWindows());
  // Reading into fresh options proves that 321 came from the file and not from the options still
  // in memory.
  AllOptions back;
  ASSERT_TRUE(TavLumoCore::OrvOptFile().LoadFromFile(back, file));
  EXPECT_EQ(back.outputWidth, 321);
}

// ---------------------------------------------------------------------------
// Through the host program

TEST(ScriptCall, OptionsSetByScriptSurviveSaveAndReopen) {
  // This test has no fixture, because the plug-in runs in separate host processes. It makes its
  // own folder and removes it at the end.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("scriptcall_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string first = (dir / "first.json").string();
  // The environment variable points the host's registry at a file in the test folder, so the runs
  // share settings with each other but not with the user's account.
  const std::string registry = "ORVANE_REGISTRY=" + (dir / "registry.ini").string();
  const std::string launcher = "env " + hostrun::Quote(registry);
  // The commands run in order within one host process, and the document is then saved to
  // first.json. They also cover a method name in lower case and a quoted argument with a space in
  // it.
  hostrun::Outcome r = hostrun::Run(RHINOHOST_PROGRAM,
                                    {"-p", LUMOFORRHINO_PLUGIN, std::string(EXAMPLES_DIR) + "/scene.json",
                                     "-c", "ScriptCall SetCameraFOVOn true 35.5",
                                     "-c", "ScriptCall SetRenderOutputSize 640 480",
                                     "-c", "ScriptCall SetIrradianceMapMode 3",
                                     "-c", "ScriptCall setirradiancemapfromfile \"C:\\maps\\hall one.vrmap\"",
                                     "-c", "ScriptCall AddLmFBChannelByName Z-Depth",
                                     "-c", "ScriptCall GetIrradianceMapHSubdivisions",
                                     "-o", first},
                                    dir, launcher);
  // The runs below open the document saved here, so the test stops if this one failed.
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  // The reopened document gives the values back.
  r = hostrun::Run(RHINOHOST_PROGRAM,
                   {"-p", LUMOFORRHINO_PLUGIN, first, "-c", "ScriptCall GetCameraFOVOn", "-c",
                    "ScriptCall GetCameraFOVAngle", "-c", "ScriptCall GetRenderOutputSize"},
                   dir, launcher);
  EXPECT_EQ(r.status, 0) << r.err;
  // The script's true was stored in the document, and the reopened one prints it as True.
  EXPECT_NE(r.out.find("GetCameraFOVOn = True\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("GetCameraFOVAngle = 35.5\n"), std::string::npos) << r.out;
  // Outputs are printed one per line with an index that counts from 1, so the width is [1] and the
  // height is [2].
  EXPECT_NE(r.out.find("GetRenderOutputSize[1] = 640\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("GetRenderOutputSize[2] = 480\n"), std::string::npos) << r.out;

  // A script file; an argument that does not convert fails its command.
  std::ofstream(dir / "more.txt") << "ScriptCall GetCameraType\nScriptCall SetCameraType two\n";
  // The stream that wrote the script was a temporary, closed at the end of its statement, so the
  // file is complete before the host reads it.
  r = hostrun::Run(RHINOHOST_PROGRAM, {"-p", LUMOFORRHINO_PLUGIN, first, "-s", (dir / "more.txt").string()}, dir,
                   launcher);
  EXPECT_EQ(r.status, 1) << "a long argument that is not a number fails the command";
  // The first line of the script must have run and printed its answer before the second one
  // failed. The type is 0 because no earlier command set it.
  EXPECT_NE(r.out.find("GetCameraType = 0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("SetCameraType: argument 1 (\"two\") is not a long"), std::string::npos) << r.err;

  r = hostrun::Run(RHINOHOST_PROGRAM, {"-p", LUMOFORRHINO_PLUGIN, first, "-c", "ScriptCall NoSuchMethod"}, dir,
                   launcher);
  // An unknown method must fail the run as well, so a typing error in a script does not pass
  // unnoticed.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no method NoSuchMethod"), std::string::npos) << r.err;
  std::filesystem::remove_all(dir);
}

}  // namespace
