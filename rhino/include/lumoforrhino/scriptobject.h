// RhinoScriptObject: the plug-in's automation object. The host's script
// engine gets it from the plug-in object (GetPlugInObjectInterface) and calls
// its methods by name through IDispatch. The methods set and read the live
// render options (GetPlugInOptions), keep the options window in step, work
// on the scene material table, and reach the frame-buffer stamp, the render
// channels, the render-node list, the resource search folders and the
// renderer's global light manager.
//
// Common rules:
// - A setter writes its fields in the order of its arguments, then asks the
//   options window (when there is one) to show the options; the colour
//   mapping setters ask twice, after the type and after the multipliers.
// - A bool argument is stored as 1 (true) or 0 (false), the form the
//   parameter block, the settings plug-ins and the stored options hold; a
//   bool getter answers the automation true (-1) for any non-zero field.
// - A text setter stores a path of at most 2047 characters; a longer one is
//   refused with a message and the option keeps its value.
// - Getters marked "window first" take the options window's values into the
//   options before they read.
// - Without options setters do nothing and getters answer 0 (false, empty).
// - Material methods that need the material editor (purge, removal, export,
//   the wrapper setters) go through the installed ScriptMaterialEditor;
//   without one they answer false or do nothing.
#pragma once
#include <cstddef>
#include <memory>
#include <string>

#include "mfc/afxdisp.h"

namespace TavLumoCore {
class BaseMaterial;
}

namespace LumoForRhino {

// What the script object needs of the material editor window. The editor's
// host binding implements it and installs it while the window exists.
class ScriptMaterialEditor {
 public:
  virtual ~ScriptMaterialEditor() = default;
  // The name of the material the editor shows (empty when none).
  virtual std::wstring GetCurrentMaterialName() = 0;
  // Selects the material of that name; an empty name clears the selection.
  virtual void SelectMaterial(const std::wstring& name) = 0;
  // Stores `material` in place of the scene material named `name`; success.
  virtual bool SetSceneMaterial(const std::wstring& name, const std::shared_ptr<TavLumoCore::BaseMaterial>& material) = 0;
  // Removes every scene material but the default one that no object uses.
  virtual void PurgeUnusedMaterials() = 0;
  // Removes one scene material (asking first when `ask`); true when removed.
  virtual bool RemoveMaterial(const std::wstring& name, bool ask) = 0;
  // Removes every scene material, asking for each when `ask`.
  virtual void RemoveAllMaterials(bool ask) = 0;
  // Writes the named material to a material file: `file`, or one chosen in a
  // file dialog when null; `showErrors` reports a name that is not a scene
  // material. True on success.
  virtual bool ExportMaterial(const std::wstring& name, const std::wstring* file, bool showErrors) = 0;
};
// The range the options window allows for a numeric argument of a setter
// (arguments counted from 0). A call with an argument outside its range,
// or with a pair out of order, is refused before the setter runs: nothing
// is set, the reason is printed on the command line and the call fails
// with DISP_E_OVERFLOW.
struct ScriptArgumentRange {
  const wchar_t* method;
  unsigned int argument;
  double minimum, maximum;
};
// Two arguments of a setter that must not decrease (a minimum and a maximum).
struct ScriptArgumentOrder {
  const wchar_t* method;
  unsigned int first, second;
};
const ScriptArgumentRange* ScriptArgumentRanges(size_t& count);
// What a method sets or does, and its option group (the reference page).
struct ScriptMethodNote {
  const wchar_t* method;
  const char* group;
  const char* effect;
};
const ScriptMethodNote* ScriptMethodNotes(size_t& count);
const ScriptArgumentOrder* ScriptArgumentOrders(size_t& count);

// Installs the editor side (not owned; null removes it).
void SetScriptMaterialEditor(ScriptMaterialEditor* editor);
ScriptMaterialEditor* GetScriptMaterialEditor();

class RhinoScriptObject : public CCmdTarget {
 public:
  RhinoScriptObject();
  ~RhinoScriptObject() override;
  // A member of the plug-in object: the last release never deletes it.
  void OnFinalRelease() override {}

  // Materials
  void GetSceneMaterialNames(VARIANT* names);
  void PurgeUnusedMaterials();
  VARIANT_BOOL DeleteMaterial(const wchar_t* name, VARIANT_BOOL ask);
  void DeleteAllMaterials();
  VARIANT_BOOL ExportMaterial(const wchar_t* name, VARIANT_BOOL showErrors);
  VARIANT_BOOL ExportMaterialToFile(const wchar_t* name, const wchar_t* file, VARIANT_BOOL showErrors);
  AfxText GetMaterialNameFromOrvmat(const wchar_t* file, VARIANT_BOOL show);
  VARIANT_BOOL SetObjectExclusionForMaterial(const wchar_t* name, VARIANT_BOOL on);
  VARIANT_BOOL GetObjectExclusionForMaterial(const wchar_t* name);
  VARIANT_BOOL SetAlphaContributionForMaterial(const wchar_t* name, float alpha);
  float GetAlphaContributionForMaterial(const wchar_t* name);
  VARIANT_BOOL GetDependentMapsForOrvmat(const wchar_t* file, VARIANT* maps);
  VARIANT_BOOL GetObjectExclusionShortCircuitForMaterial(const wchar_t* name);
  VARIANT_BOOL SetObjectExclusionShortCircuitForMaterial(const wchar_t* name, VARIANT_BOOL on);

  // Option files and resource folders
  void AddResourceSearchPath(const wchar_t* path);
  VARIANT_BOOL SaveOrvopt(const wchar_t* path);
  VARIANT_BOOL GetDependentMapsForOrvopt(const wchar_t* file, VARIANT* maps);

  // Frame-buffer stamp and channels
  void SetFrameStamp(const wchar_t* text, VARIANT_BOOL on, long position, long color);
  void AddLmFBChannelByName(const wchar_t* name);
  void RemoveLmFBChannelByName(const wchar_t* name);
  void SetZdepthBlackVal(float value);
  float GetZdepthBlackVal();
  void SetZdepthWhiteVal(float value);
  float GetZdepthWhiteVal();
  void SetZdepthClamp(VARIANT_BOOL on);
  VARIANT_BOOL GetZdepthClamp();

  // Global switches
  void SetReflectionOn(VARIANT_BOOL on);
  void SetMaxDepthOn(VARIANT_BOOL on, long depth);
  void SetTransparentLevelsAndCutoff(long levels, float cutoff);
  void SetMapsOn(VARIANT_BOOL on);
  void SetFilterMapsOn(VARIANT_BOOL on);
  void SetGlossyEffectsOn(VARIANT_BOOL on);
  void DoNotRenderFinalImage(VARIANT_BOOL on);
  void SetBatchRenderOn(VARIANT_BOOL on);
  void SetThreadPriorityOn(VARIANT_BOOL on);
  void SetProgressWindowOn(VARIANT_BOOL on);
  void SetLightsOn(VARIANT_BOOL on);
  void SetHiddenLightsOn(VARIANT_BOOL on);
  void SetDefaultLightsOn(VARIANT_BOOL on);
  void SetShadowsOn(VARIANT_BOOL on);
  void SetOnlyGIOn(VARIANT_BOOL on);
  void SetGammaCorrectionOutput(float gamma);
  void SetCorrectRGBOn(VARIANT_BOOL on);
  void SetCorrectLDROn(VARIANT_BOOL on);

  // System
  void SetDistributedRenderingOn(VARIANT_BOOL on);
  void SetDistributedRenderingAddServer(const wchar_t* host);
  void SetDistributedRenderingAssetCollectionOn(VARIANT_BOOL on);

  // Camera
  void SetCameraType(long type);
  void SetCameraFOVOn(VARIANT_BOOL on, float degrees);
  void SetPhysicalCameraOn(VARIANT_BOOL on);
  void SetPhysicalCameraType(long type);
  void SetPhysicalCameraShutterSpeed(float value);
  void SetPhysicalCameraFNumber(float value);
  void SetPhysicalCameraISO(float value);
  void SetPhysicalCameraWhiteBalance(float red, float green, float blue);
  void SetPhysicalCameraExposureOn(long on);
  void SetPhysicalCameraVignettingOn(long on);
  void SetDepthOfFieldOn(VARIANT_BOOL on);
  void SetDepthOfFieldAperture(float aperture);
  void SetDepthOfFieldSidesOn(VARIANT_BOOL on, long sides);
  void SetDepthOfFieldSubdivision(long subdivs);
  long GetCameraType();
  float GetCameraFOVAngle();
  long GetPhysicalCameraType();
  float GetPhysicalCameraShutterSpeed();
  float GetPhysicalCameraFNumber();
  float GetPhysicalCameraISO();
  void GetPhysicalCameraWhiteBalance(VARIANT* red, VARIANT* green, VARIANT* blue);
  float GetDepthOfFieldAperture();
  long GetDepthOfFieldSides();
  long GetDepthOfFieldSubdivisions();
  VARIANT_BOOL GetCameraFOVOn();
  VARIANT_BOOL GetPhysicalCameraOn();
  VARIANT_BOOL GetPhysicalCameraExposureOn();
  VARIANT_BOOL GetPhysicalCameraVignettingOn();
  VARIANT_BOOL GetDepthOfFieldOn();
  VARIANT_BOOL GetDepthOfFieldSidesOn();
  void SetDepthOfFieldFocalDistOn(VARIANT_BOOL fromView, float distance);
  VARIANT_BOOL GetDepthOfFieldFocalDistOn();
  float GetDepthOfFieldFocalDist();
  void SetPhysicalCameraLensShift(float shift);
  float GetPhysicalCameraLensShift();

  // Output
  void SetRenderOutputEnable(long on);
  void SetRenderLmImageEnable(long on);
  void SetRenderOutputSaveFile(const wchar_t* path);
  void SetRenderLmImageSaveFile(const wchar_t* path);
  void SetAnimationOn(long on);
  void SetAnimationType(long kind, long framesPerSecond);
  // The render's size in pixels; it also switches the override of the
  // viewport's size on (without it the size has no effect). A width or
  // height below 1 is refused with a message.
  void SetRenderOutputSize(long width, long height);
  void SetRenderOutputPixelAspect(long aspect);
  void GetRenderOutputSize(VARIANT* width, VARIANT* height);
  long GetRenderOutputPixelAspect();

  // Image sampler
  void SetFixedRateSubdivs(long subdivs);
  void SetAdaptiveDMCMinMaxSubdivs(long minSubdivs, long maxSubdivs);
  void SetAdaptiveDMCNoiseThreshold(float threshold);
  void SetAdaptiveSubdivisionMinMaxRate(long minRate, long maxRate);
  void SetAdaptiveSubdivisionThreshold(float threshold);
  void SetAdaptiveSubdivisionNormals(VARIANT_BOOL on, float threshold);
  void SetAdaptiveSubdivisionSamples(VARIANT_BOOL on);
  void SetAntialiasingFilterOn(VARIANT_BOOL on, long type, float size);

  // DMC sampler
  void SetDMCAdaptiveAmount(float amount);
  void SetDMCMinimumSamples(long samples);
  void SetDMCNoiseThreshold(float threshold);
  void SetDMCSubdivisionMultiplier(float multiplier);
  void SetDMCPathSampler(long type);

  // Colour mapping
  void SetColorMappingLinear(float dark, float bright);
  void SetColorMappingExponential(float dark, float bright);
  void SetColorMappingHSVExponential(float dark, float bright);
  void SetColorMappingIntensityExponential(float dark, float bright);
  void SetColorMappingGammaCorrection(float dark, float bright);
  void SetColorMappingIntensityGamma(float dark, float bright);
  void SetColorMappingReinhard(float dark, float bright);
  void SetColorMappingAffectBackgroundOn(VARIANT_BOOL on);
  void SetColorMappingClampOutputOn(VARIANT_BOOL on);
  void SetColorMappingSubpixelOn(VARIANT_BOOL on);

  // Displacement
  void SetDisplacementEdgeLength(float length);
  void SetDisplacementMaxSubdivs(long subdivs);
  void SetDisplacementAmount(float amount);
  void SetDisplacementRelativeTobboxOn(VARIANT_BOOL on);
  void SetDisplacementViewDependentOn(VARIANT_BOOL on);
  void SetDisplacementTightBoundsOn(VARIANT_BOOL on);

  // Indirect illumination
  void SetGIOn(VARIANT_BOOL on);
  void SetGIReflectCausticsOn(VARIANT_BOOL on);
  void SetGIRefractCausticsOn(VARIANT_BOOL on);
  void SetPostProcessingSaturation(float value);
  void SetPostProcessingContrast(float value);
  void SetPostProcessingContrastBase(float value);
  void SetSaveMapsPerFrameOn(VARIANT_BOOL on);
  void SetPrimaryEngine(float multiplier, long engine);
  void SetSecondaryEngine(float multiplier, long engine);
  void GetPrimaryEngineSettings(VARIANT* multiplier, VARIANT* engine);
  void GetSecondaryEngineSettings(VARIANT* multiplier, VARIANT* engine);

  // DMC GI
  void SetDMCGISubdivisions(long subdivs);
  void SetDMCGISecondaryBounces(long bounces);

  // Irradiance map
  void SetIrradianceMapMode(long mode);
  void SetIrradianceMapAutoSave(long on);
  void SetIrradianceMapDoNotDelete(long on);
  void SetIrradianceMapFromFile(const wchar_t* path);
  void SetIrradianceMapSaveFile(const wchar_t* path);
  void SetIrradianceMapMinMaxRate(long minRate, long maxRate);
  void SetIrradianceMapHSubdivisions(long subdivs);
  void SetIrradianceMapSamples(long samples);
  void SetIrradianceMapColorThreshold(float threshold);
  void SetIrradianceMapNormalThreshold(float threshold);
  void SetIrradianceMapDistanceThreshold(float threshold);
  void SetIrradianceMapShowSamples(VARIANT_BOOL on);
  void SetIrradianceMapShowCalc(VARIANT_BOOL on);
  void SetIrradianceMapMultiPass(VARIANT_BOOL on);
  void SetIrradianceMapClearCurrentMap();
  void SetIrradianceMapDetailEnhancementOn(VARIANT_BOOL on);
  void SetIrradianceMapDetailEnhancementRadius(float radius);
  void SetIrradianceMapDetailEnhancementSubdivision(float multiplier);
  void GetIrradianceMapMinMaxRate(VARIANT* minRate, VARIANT* maxRate);
  long GetIrradianceMapHSubdivisions();
  long GetIrradianceMapSamples();
  float GetIrradianceMapColorThreshold();
  float GetIrradianceMapNormalThreshold();
  float GetIrradianceMapDistanceThreshold();

  // Light cache
  void SetLightMapMode(long mode);
  void SetLightMapAutoSave(long on);
  void SetLightMapDoNotDelete(long on);
  void SetLightMapFromFile(const wchar_t* path);
  void SetLightMapSaveFile(const wchar_t* path);
  void SetLightMapSubdivisions(long subdivs);
  void SetLightMapScale(long world);
  void SetLightMapSampleSize(float size);
  void SetLightMapPhases(long passes);
  void SetLightMapStoreDirectLightOn(VARIANT_BOOL on);
  void SetLightMapShowCalcOn(VARIANT_BOOL on);
  void SetLightMapUseForGlossyRaysOn(VARIANT_BOOL on);
  void SetLightMapClearCurrentMap();
  long GetLightMapSubdivisions();
  float GetLightMapSampleSize();
  float GetLightMapPhases();

  // Photon map
  void SetPhotonMapMode(long mode);
  void SetPhotonMapAutoSave(long on);
  void SetPhotonMapDoNotDelete(long on);
  void SetPhotonMapFromFile(const wchar_t* path);
  void SetPhotonMapSaveFile(const wchar_t* path);

  // Caustics
  void SetCausticsMapMode(long mode);
  void SetCausticsMapAutoSave(long on);
  void SetCausticsMapDoNotDelete(long on);
  void SetCausticsMapFromFile(const wchar_t* path);
  void SetCausticsMapSaveFile(const wchar_t* path);
  VARIANT_BOOL GetCausticsOn();

  // The stored value of an irradiance-map or light-cache mode for the
  // position of a mode in the options window's list.
  static int32_t IrradianceMapModeFromList(long position);
  static int32_t LightMapModeFromList(long position);

  // Refuses a call whose arguments are outside the ranges above.
  HRESULT CheckDispatchCall(const AFX_DISPMAP_ENTRY& entry, const VARIANT* args, unsigned int count) override;

  DECLARE_DISPATCH_MAP()
};

}  // namespace LumoForRhino
