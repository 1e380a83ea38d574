// The plug-in's automation object: the script methods over the live
// options, the scene material table and the process-wide services, and its
// dispatch map.
#include "lumoforrhino/scriptobject.h"

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <vector>

#include "core/alloptions.h"
#include "core/dr/drclient.h"
#include "core/materialfile.h"
#include "core/materialtree.h"
#include "core/materialwrappers.h"
#include "core/optionfile.h"
#include "core/plugman.h"
#include "core/renderelements.h"
#include "core/scenematerials.h"
#include "core/textutils.h"
#include "lumo/globallight.h"
#include "lumoforrhino/eventwatcher.h"
#include "lumoforrhino/hostwindows.h"
#include "lumoforrhino/options.h"
#include "lumoforrhino/plugin.h"
#include "lumoforrhino/renderframe.h"
#include "rhino/sdk.h"

namespace LumoForRhino {

using TavLumoCore::AllOptions;
using TavLumoCore::BaseMaterial;
using TavLumoCore::MaterialAlphaContribution;
using TavLumoCore::MaterialObjectExclusion;

namespace {

// Not owned here, and null until SetScriptMaterialEditor is called. The material methods that need
// the editor check it and then do nothing or answer false.
ScriptMaterialEditor* g_materialEditor = nullptr;

// Null when the plug-in has no options; callers have to check. The pointer leads to the live
// options, so a write through it takes effect at once.
AllOptions* Options() {
  LumoForRhinoOptions* options = GetPlugInOptions();
  return options ? &options->GetOptions() : nullptr;
}

// Asks the options window to show the options.
void ShowOptions() {
  // Belongs after each write to the options. A window left with old values would put them back
  // over the new ones the next time its values are taken. Without a window there is nothing to do.
  if (OptionsWindow* window = GetOptionsWindow()) window->TransferDataToWindow();
}

// Takes the options window's values into the options.
void TakeWindowValues() {
  // The opposite direction of ShowOptions: what stands in the window overwrites the options. Call
  // it before reading a value the user may have just edited, never between writing an option and
  // showing it.
  if (OptionsWindow* window = GetOptionsWindow()) window->TransferDataFromWindow();
}

// A bool as the options hold it, and a field as the automation bool.
int32_t Stored(VARIANT_BOOL on) { return on ? 1 : 0; }
// VARIANT_TRUE is -1, not 1, so a stored 1 has to be translated before a script compares it with
// its own True. Any nonzero field counts as true, and callers also pass plain conditions.
VARIANT_BOOL Answer(int32_t field) { return field ? VARIANT_TRUE : VARIANT_FALSE; }

// Writes the fields, then shows the options in the window.
template <class Write>
void Set(Write&& write) {
  // Without options the call ends silently, and the script gets no error. The callable runs before
  // this returns, which is why the setters can capture their arguments by reference.
  if (AllOptions* options = Options()) {
    write(*options);
    ShowOptions();
  }
}

// Reads a field (0 without options); `windowFirst` takes the window's values
// first.
template <class T, class Read>
T Get(Read&& read, bool windowFirst = false) {
  // The options are checked before the window is asked, so without them a getter answers T(): 0,
  // 0.0 or VARIANT_FALSE.
  AllOptions* options = Options();
  if (!options) return T();
  // Taking the window's values changes the live options, so a getter with this flag also stores
  // the edits pending in the window.
  if (windowFirst) TakeWindowValues();
  return static_cast<T>(read(*options));
}

// A path option; one longer than the options hold is refused with a message.
void SetPath(std::wstring AllOptions::*field, const wchar_t* path, const wchar_t* what) {
  // The pointer to member lets one helper serve all path options. A null path is passed on as an
  // empty one, and the window is refreshed even when the path was refused.
  Set([&](AllOptions& o) { TavLumoCore::setOptionPath(o.*field, path ? path : L"", what); });
}

// The colour mapping of that type with its two multipliers.
void SetColorMapping(int32_t type, float dark, float bright) {
  // Does not go through Set, because it writes in two steps and shows the window after both: first
  // the mapping type, then the multipliers. The multipliers are kept in frameData, apart from the
  // type in the colour mapping parameters.
  AllOptions* options = Options();
  if (!options) return;
  options->params.colorMapping.type = type;
  ShowOptions();
  options->frameData.darkMult = dark;
  options->frameData.brightMult = bright;
  ShowOptions();
}

// The texts as an array of text variants, in list order.
void StoreTextArray(VARIANT& out, const std::vector<std::wstring>& texts) {
  // The elements are variants that hold text, the element type script languages expect in an
  // array. An empty list gives an array without elements, so a script can still loop over it.
  VARIANT array;
  array.vt = VT_ARRAY | VT_VARIANT;
  array.parray.reserve(texts.size());
  for (const std::wstring& text : texts) array.parray.push_back(MakeVariantText(text.c_str()));
  // The result is assembled in a local and moved out in one step, so the caller's variant changes
  // when the array is complete.
  out = std::move(array);
}

// Answers the scene's own object, not a copy: a change through this pointer is a change to the
// live material. A null name is looked up as an empty one.
std::shared_ptr<BaseMaterial> SceneMaterial(const wchar_t* name) {
  return TavLumoCore::SceneMaterials::instance()->find(name ? name : L"");
}

// The first material of a kind in the material's tree (itself included).
template <class Wrapper>
std::shared_ptr<Wrapper> FirstWrapper(const std::shared_ptr<BaseMaterial>& material) {
  // A null material gives null, so the result of SceneMaterial can be passed in without a check.
  if (!material) return nullptr;
  // The kind picks the candidates and the cast confirms the class; a candidate that fails the cast
  // is passed over for the next.
  for (const auto& found : TavLumoCore::collectMaterialsOfKind(material, Wrapper::kKind))
    if (auto wrapper = std::dynamic_pointer_cast<Wrapper>(found)) return wrapper;
  return nullptr;
}

// Clears the editor's selection while the named material is stored again,
// and selects it afterwards when it was the current one.
class SelectionKeeper {
 public:
  // Create it before SetSceneMaterial and let it live until the end of the method. The editor then
  // has nothing selected while the material it was showing is exchanged.
  SelectionKeeper(ScriptMaterialEditor& editor, const std::wstring& name) : m_editor(editor), m_name(name) {
    // A result of 0 means equal. A script may spell the name in another case and still hit the
    // current material.
    m_cleared = TavLumoCore::compareNoCase(editor.GetCurrentMaterialName(), name) == 0;
    if (m_cleared) m_editor.SelectMaterial(std::wstring());
  }
  // Runs when the method returns, after the return expression with SetSceneMaterial was evaluated,
  // so the selection lands on the newly stored material. When another material was current, the
  // selection is left alone.
  ~SelectionKeeper() {
    if (m_cleared) m_editor.SelectMaterial(m_name);
  }
  // A copy would run the destructor twice and select the material twice, the first time perhaps
  // before it is stored.
  SelectionKeeper(const SelectionKeeper&) = delete;
  SelectionKeeper& operator=(const SelectionKeeper&) = delete;

 private:
  ScriptMaterialEditor& m_editor;
  std::wstring m_name;
  bool m_cleared = false;
};

// The first material of a material file; null when the file does not read
// or holds none.
std::shared_ptr<BaseMaterial> FirstMaterialOfFile(const wchar_t* file, bool& loaded) {
  // The flag reports the file itself, the result its content. Callers need both to tell a file
  // that does not read from one that reads but holds no material.
  TavLumoCore::OrvMatFile materials;
  loaded = materials.loadFile(file ? file : L"");
  std::shared_ptr<BaseMaterial> first;
  if (loaded) materials.getMaterial(0, first);
  return first;
}

// The options window's ranges of the setters' numeric arguments.
constexpr double kFloatMax = 3.402823466e38;
// Each row gives a method, a zero-based argument index and an inclusive range. SetMaxDepthOn uses
// index 1 because its argument 0 is the switch. A method with two limited numbers has two rows,
// and an argument without a row is not checked. The names must match those in the dispatch map, or
// the row never applies.
const ScriptArgumentRange kRanges[] = {
    {L"SetMaxDepthOn", 1, 1, 1000},
    {L"SetTransparentLevelsAndCutoff", 0, 1, 1000},
    {L"SetTransparentLevelsAndCutoff", 1, 0, 1000},
    {L"SetGammaCorrectionOutput", 0, 0.2, 5},
    {L"SetCameraFOVOn", 1, 0, 360},
    {L"SetPhysicalCameraFNumber", 0, 0.01, 1e8},
    {L"SetDepthOfFieldAperture", 0, 0, 1e6},
    {L"SetDepthOfFieldSidesOn", 1, 3, 12},
    {L"SetDepthOfFieldSubdivision", 0, 1, 100},
    {L"SetDepthOfFieldFocalDistOn", 1, 0, 1e6},
    {L"SetRenderOutputSize", 0, 1, 100000000},
    {L"SetRenderOutputSize", 1, 1, 100000000},
    {L"SetFixedRateSubdivs", 0, 1, 10000},
    {L"SetAdaptiveDMCMinMaxSubdivs", 0, 1, 10000},
    {L"SetAdaptiveDMCMinMaxSubdivs", 1, 1, 10000},
    {L"SetAdaptiveDMCNoiseThreshold", 0, 0, 1},
    {L"SetAdaptiveSubdivisionMinMaxRate", 0, -3, 8},
    {L"SetAdaptiveSubdivisionMinMaxRate", 1, -3, 8},
    {L"SetAdaptiveSubdivisionThreshold", 0, 0, 1000},
    {L"SetAdaptiveSubdivisionNormals", 1, 0, 1},
    {L"SetDMCAdaptiveAmount", 0, 0, 1},
    {L"SetDMCMinimumSamples", 0, 2, 1000},
    {L"SetDMCNoiseThreshold", 0, 0, 1},
    {L"SetDMCSubdivisionMultiplier", 0, 0.000001, 1e6},
    {L"SetDisplacementEdgeLength", 0, 0.001, 100},
    {L"SetDisplacementMaxSubdivs", 0, 1, 2147483647},
    {L"SetPrimaryEngine", 0, -1000, 1000},
    {L"SetPrimaryEngine", 1, 0, 3},
    {L"SetSecondaryEngine", 0, -1000, 1000},
    {L"SetSecondaryEngine", 1, 0, 3},
    {L"SetDMCGISubdivisions", 0, 1, 5000},
    {L"SetDMCGISecondaryBounces", 0, 1, 500},
    {L"SetIrradianceMapMinMaxRate", 0, -100, 100},
    {L"SetIrradianceMapMinMaxRate", 1, -100, 100},
    {L"SetIrradianceMapHSubdivisions", 0, 1, 1000},
    {L"SetIrradianceMapSamples", 0, 1, 10000},
    {L"SetIrradianceMapColorThreshold", 0, 0, 1000},
    {L"SetIrradianceMapNormalThreshold", 0, 0, 1000},
    {L"SetIrradianceMapDistanceThreshold", 0, 0, 1000},
    {L"SetIrradianceMapDetailEnhancementRadius", 0, 0.001, kFloatMax},
    {L"SetIrradianceMapDetailEnhancementSubdivision", 0, 0, kFloatMax},
    {L"SetLightMapSubdivisions", 0, 1, 65000},
    {L"SetLightMapSampleSize", 0, 0, 10000},
    {L"SetLightMapPhases", 0, 1, 64},
};
// Pairs of arguments in which the first may not exceed the second. Equal values are allowed, so a
// minimum of 4 with a maximum of 4 passes.
const ScriptArgumentOrder kOrders[] = {
    {L"SetAdaptiveDMCMinMaxSubdivs", 0, 1},
    {L"SetAdaptiveSubdivisionMinMaxRate", 0, 1},
    {L"SetIrradianceMapMinMaxRate", 0, 1},
};

// Reads a float variant as a float and anything else as a long, so rows in the tables above may
// name arguments of just these two types. Both fit a double without loss.
double NumberOf(const VARIANT& v) { return v.vt == VT_R4 ? static_cast<double>(v.fltVal) : static_cast<double>(v.lVal); }

// Six significant digits, with an exponent for large values: 100000000 is shown as 1e+08 and
// 2147483647 as 2.14748e+09. The text is for messages; the comparison uses the full value.
std::wstring NumberText(double value) {
  wchar_t text[64];
  std::swprintf(text, 64, L"%g", value);
  return text;
}

}  // namespace

// Gives callers the same table that CheckDispatchCall uses, so both work from one set of limits.
// The array is static, so the pointer stays good and must not be freed.
const ScriptArgumentRange* ScriptArgumentRanges(size_t& count) {
  count = sizeof(kRanges) / sizeof(kRanges[0]);
  return kRanges;
}
const ScriptArgumentOrder* ScriptArgumentOrders(size_t& count) {
  count = sizeof(kOrders) / sizeof(kOrders[0]);
  return kOrders;
}

// Checks a script call against the two tables and answers S_OK or, at the first argument that
// breaks a rule, a message and an error code. Ranges come before orders, so a value outside its
// range is reported as such even when the pair is also in the wrong order. Nothing is changed
// here, whatever the outcome.
HRESULT RhinoScriptObject::CheckDispatchCall(const AFX_DISPMAP_ENTRY& entry, const VARIANT* args, unsigned int count) {
  // Held as a wstring so that the comparisons below compare the text and not two pointers.
  const std::wstring name = entry.lpszName;
  for (const ScriptArgumentRange& range : kRanges) {
    // An argument the call did not supply is skipped, which also keeps the index inside the array.
    if (name != range.method || range.argument >= count) continue;
    const double value = NumberOf(args[range.argument]);
    // Both limits are allowed: for SetGammaCorrectionOutput 5 passes and 5.5 is refused. The test
    // is written for the accepted case, so a value that is not a number fails both comparisons and
    // is refused too.
    if (value >= range.minimum && value <= range.maximum) continue;
    // The table counts arguments from 0, the message from 1, as a script author would.
    RhinoApp().Print(L"%ls: argument %u (%ls) is outside %ls to %ls, the range the options window allows; nothing "
                     L"was set\n",
                     entry.lpszName, range.argument + 1, NumberText(value).c_str(), NumberText(range.minimum).c_str(),
                     NumberText(range.maximum).c_str());
    return DISP_E_OVERFLOW;
  }
  for (const ScriptArgumentOrder& order : kOrders) {
    // Checking the second index is enough, because in each row it is the higher one.
    if (name != order.method || order.second >= count) continue;
    const double first = NumberOf(args[order.first]), second = NumberOf(args[order.second]);
    // For SetIrradianceMapMinMaxRate, -3 and 0 pass while 0 and -3 are refused.
    if (first <= second) continue;
    RhinoApp().Print(L"%ls: argument %u (%ls) is above argument %u (%ls): a minimum above its maximum; nothing was "
                     L"set\n",
                     entry.lpszName, order.first + 1, NumberText(first).c_str(), order.second + 1,
                     NumberText(second).c_str());
    return DISP_E_OVERFLOW;
  }
  return S_OK;
}

// The editor stays the caller's: it has to be taken back with null before it is destroyed, since
// the script methods use the pointer without any other check.
void SetScriptMaterialEditor(ScriptMaterialEditor* editor) { g_materialEditor = editor; }
ScriptMaterialEditor* GetScriptMaterialEditor() { return g_materialEditor; }

// MFC exposes a CCmdTarget to automation just when this was called; without it the dispatch map
// would not be reachable from a script.
RhinoScriptObject::RhinoScriptObject() { EnableAutomation(); }
RhinoScriptObject::~RhinoScriptObject() = default;

// Scripts give the position in a list, and the options hold a mode number that differs from it:
// position 1 becomes 4, 2 becomes 5 and 3 becomes 2. Position 0 and anything outside the list give
// 0.
int32_t RhinoScriptObject::IrradianceMapModeFromList(long position) {
  switch (position) {
    case 1: return 4;
    case 2: return 5;
    case 3: return 2;
    default: return 0;
  }
}

// As for the irradiance map, but with its own numbers: positions 2 and 3 change places, so 2 is
// stored as 3 and 3 as 2. Unknown positions give 0.
int32_t RhinoScriptObject::LightMapModeFromList(long position) {
  switch (position) {
    case 1: return 1;
    case 2: return 3;
    case 3: return 2;
    default: return 0;
  }
}

// ---------------------------------------------------------------------------
// Materials

void RhinoScriptObject::GetSceneMaterialNames(VARIANT* names) {
  if (!names) return;
  std::vector<std::wstring> list;
  TavLumoCore::SceneMaterials::instance()->getNames(list);
  StoreTextArray(*names, list);
}

// Left to the material editor; before one is set the call has no effect and reports nothing.
void RhinoScriptObject::PurgeUnusedMaterials() {
  if (g_materialEditor) g_materialEditor->PurgeUnusedMaterials();
}

// Comparing with 0 turns the script's True, which is -1, into a C++ true. False comes back when
// there is no editor as well as when the editor did not remove the material.
VARIANT_BOOL RhinoScriptObject::DeleteMaterial(const wchar_t* name, VARIANT_BOOL ask) {
  return Answer(g_materialEditor && g_materialEditor->RemoveMaterial(name, ask != 0));
}

void RhinoScriptObject::DeleteAllMaterials() {
  if (g_materialEditor) g_materialEditor->RemoveAllMaterials(true);
}

// The same editor call as in ExportMaterialToFile, with null where that one passes the path.
VARIANT_BOOL RhinoScriptObject::ExportMaterial(const wchar_t* name, VARIANT_BOOL showErrors) {
  return Answer(g_materialEditor && g_materialEditor->ExportMaterial(name, nullptr, showErrors != 0));
}

VARIANT_BOOL RhinoScriptObject::ExportMaterialToFile(const wchar_t* name, const wchar_t* file, VARIANT_BOOL showErrors) {
  // The path is built before the editor is checked, so the file argument must not be null even
  // when there is no editor.
  const std::wstring path(file);
  return Answer(g_materialEditor && g_materialEditor->ExportMaterial(name, &path, showErrors != 0));
}

// A file that holds no material gives an empty result without a message, whatever the flag says.
// The message is kept for a file that did not load.
AfxText RhinoScriptObject::GetMaterialNameFromOrvmat(const wchar_t* file, VARIANT_BOOL show) {
  bool loaded = false;
  std::shared_ptr<BaseMaterial> first = FirstMaterialOfFile(file, loaded);
  if (first) return first->name;
  if (!loaded && show) RhinoMessageBox(L"Failed to load orvmat file", L"Message", MB_OK);
  return std::nullopt;
}

// Switches object exclusion on or off by storing a changed copy under the same name. An exclusion
// already in the material's tree is reused; one is added just when the script switches it on and
// there is none. Switching off without one stores the plain copy.
VARIANT_BOOL RhinoScriptObject::SetObjectExclusionForMaterial(const wchar_t* name, VARIANT_BOOL on) {
  std::shared_ptr<BaseMaterial> material = SceneMaterial(name);
  if (!g_materialEditor || !material) return VARIANT_FALSE;
  // The look-up gives the scene's own object. Working on a copy leaves that one as it is until the
  // editor stores the new version.
  std::shared_ptr<BaseMaterial> copy = material->copy();
  // Searched in the copy, so the wrapper changed below is part of what gets stored.
  auto wrapper = FirstWrapper<MaterialObjectExclusion>(copy);
  SelectionKeeper keeper(*g_materialEditor, name);
  std::shared_ptr<BaseMaterial> store = copy;
  if (wrapper) {
    wrapper->mode = on ? 1 : 0;
    // Both on and off start with an empty object list. Off therefore ends with mode 0 and no
    // objects, the state GetObjectExclusionForMaterial reports as false.
    wrapper->objects.clear();
  } else if (on) {
    // The new wrapper takes over the scene name, so whatever refers to the material by name now
    // gets the wrapper. The material inside needs a name of its own: "Steel" becomes "Steel"
    // around "Steel_obj_exclusion_inner".
    auto made = std::make_shared<MaterialObjectExclusion>();
    made->name = name;
    made->mode = 1;
    made->baseMaterial = copy;
    copy->name += L"_obj_exclusion_inner";
    // Taken last, once mode, base and both names are in place.
    store = made->copy();
  }
  return Answer(g_materialEditor->SetSceneMaterial(name, store));
}

VARIANT_BOOL RhinoScriptObject::GetObjectExclusionForMaterial(const wchar_t* name) {
  auto wrapper = FirstWrapper<MaterialObjectExclusion>(SceneMaterial(name));
  // A listed object is enough to count as an exclusion even with mode 0. A name that is not in the
  // scene ends here as false, since the search passes null through.
  return Answer(wrapper && (wrapper->mode != 0 || !wrapper->objects.empty()));
}

// Works like SetObjectExclusionForMaterial, but has no off state: a material without the wrapper
// gets one whatever the value is. A second call finds the wrapper of the first and changes its
// alpha, so repeated calls do not nest.
VARIANT_BOOL RhinoScriptObject::SetAlphaContributionForMaterial(const wchar_t* name, float alpha) {
  std::shared_ptr<BaseMaterial> material = SceneMaterial(name);
  if (!g_materialEditor || !material) return VARIANT_FALSE;
  std::shared_ptr<BaseMaterial> copy = material->copy();
  auto wrapper = FirstWrapper<MaterialAlphaContribution>(copy);
  SelectionKeeper keeper(*g_materialEditor, name);
  std::shared_ptr<BaseMaterial> store = copy;
  if (wrapper) {
    wrapper->alpha = alpha;
  } else {
    // The wrapper keeps the scene name and the wrapped material is renamed: "Floor" becomes
    // "Floor" around "Floor_inner_alpha_material".
    auto made = std::make_shared<MaterialAlphaContribution>();
    made->name = name;
    made->alpha = alpha;
    made->baseMaterial = copy;
    copy->name += L"_inner_alpha_material";
    store = made->copy();
  }
  return Answer(g_materialEditor->SetSceneMaterial(name, store));
}

// A material without the wrapper answers 1, a name not in the scene 0. As a wrapper may also hold
// 0, that answer alone does not show that the material is missing.
float RhinoScriptObject::GetAlphaContributionForMaterial(const wchar_t* name) {
  std::shared_ptr<BaseMaterial> material = SceneMaterial(name);
  if (!material) return 0.0f;
  auto wrapper = FirstWrapper<MaterialAlphaContribution>(material);
  return wrapper ? wrapper->alpha : 1.0f;
}

VARIANT_BOOL RhinoScriptObject::GetDependentMapsForOrvmat(const wchar_t* file, VARIANT* maps) {
  if (!maps) return VARIANT_FALSE;
  bool loaded = false;
  std::shared_ptr<BaseMaterial> first = FirstMaterialOfFile(file, loaded);
  // A file that loads but holds no material goes on from here: the script gets an empty array and
  // true.
  if (!loaded) return VARIANT_FALSE;
  std::vector<std::wstring> files;
  if (first) TavLumoCore::collectMaterialFiles(first, files);
  // Frees what the script's variable held, and not before the file was read, so a failed call
  // leaves the variable as it was.
  VariantClear(maps);
  StoreTextArray(*maps, files);
  return VARIANT_TRUE;
}

// False covers three cases: no such material, no exclusion in it, or an exclusion with the flag
// off.
VARIANT_BOOL RhinoScriptObject::GetObjectExclusionShortCircuitForMaterial(const wchar_t* name) {
  auto wrapper = FirstWrapper<MaterialObjectExclusion>(SceneMaterial(name));
  return Answer(wrapper && wrapper->shortCircuit);
}

VARIANT_BOOL RhinoScriptObject::SetObjectExclusionShortCircuitForMaterial(const wchar_t* name, VARIANT_BOOL on) {
  std::shared_ptr<BaseMaterial> material = SceneMaterial(name);
  if (!g_materialEditor || !material) return VARIANT_FALSE;
  auto wrapper = FirstWrapper<MaterialObjectExclusion>(material);
  // This setter never adds an exclusion; without one there is nothing to hold the flag, and the
  // script gets false.
  if (!wrapper) return VARIANT_FALSE;
  SelectionKeeper keeper(*g_materialEditor, name);
  wrapper->shortCircuit = on != 0;
  g_materialEditor->SetSceneMaterial(name, material->copy());
  return VARIANT_TRUE;
}

// ---------------------------------------------------------------------------
// Option files and resource folders

void RhinoScriptObject::AddResourceSearchPath(const wchar_t* path) {
  // Scripts tend to pass Windows paths. With forward slashes the path splits into folders on every
  // platform, while a backslash is a separator on Windows alone.
  std::wstring text(path);
  std::replace(text.begin(), text.end(), L'\\', L'/');
  const std::filesystem::path given(TavLumoCore::wideToUtf8(text));
  std::error_code error;
  // With an error code the query does not throw, and a path that cannot be examined counts as no
  // folder. Its parent is taken then: "D:/maps/wood.png" adds "D:/maps", and so does "D:/maps/new"
  // as long as "new" does not exist.
  const std::filesystem::path folder = std::filesystem::is_directory(given, error) ? given : given.parent_path();
  // The file-system root (or no folder at all) would make every asset
  // look-up walk the whole disk or the working folder.
  if (folder.relative_path().empty()) {
    // A bare file name ends here as well: "wood.png" has an empty parent path. The message shows
    // the path as the script gave it.
    RhinoApp().Print(L"AddResourceSearchPath: \"%ls\" is not added: the file-system root is not searched\n", path);
    return;
  }
  const std::wstring wide = TavLumoCore::utf8ToWide(folder.string());
  TavLumoCore::addSearchPath(wide);
  // The texture editor has a list of its own, so the folder is added to both. When that list is
  // not there, the first one still has the folder.
  if (TextureEditorSearchPaths* paths = GetTextureEditorSearchPaths()) paths->AddSearchPath(wide);
}

// The options window does the saving, so without a window nothing is written and the answer is
// false.
VARIANT_BOOL RhinoScriptObject::SaveOrvopt(const wchar_t* path) {
  OptionsWindow* window = GetOptionsWindow();
  return Answer(window && window->SaveOptionsFile(path));
}

VARIANT_BOOL RhinoScriptObject::GetDependentMapsForOrvopt(const wchar_t* file, VARIANT* maps) {
  if (!maps) return VARIANT_FALSE;
  // The file is read into options of its own; the document's live options and the window are not
  // touched.
  AllOptions options;
  if (!TavLumoCore::OrvOptFile().LoadFromFile(options, file)) return VARIANT_FALSE;
  std::vector<std::wstring> files;
  options.getDependentMaps(files);
  // Cleared after the file was read, so on failure the script's variable keeps its value.
  VariantClear(maps);
  StoreTextArray(*maps, files);
  return VARIANT_TRUE;
}

// ---------------------------------------------------------------------------
// Frame-buffer stamp and channels

void RhinoScriptObject::SetFrameStamp(const wchar_t* text, VARIANT_BOOL on, long position, long color) {
  // The options keep stamp texts in UTF-8.
  const std::string narrow = TavLumoCore::wideToUtf8(text);
  LmUtils::LumoLmFBStampInfo record;
  record.enabled = Stored(on);
  // The record just points into the local string, which therefore has to live until setStamp or
  // assignRecord has been called below.
  record.text = narrow.c_str();
  record.position = static_cast<int32_t>(position);
  record.color = static_cast<int32_t>(color);
  record.font = LmUtils::LumoLmFBFont();
  // With a frame buffer callback the stamp goes there and the options are not written. They take
  // it just when there is no callback, and the options window is not refreshed in either case.
  if (LumoForRhinoLmFBCallback* callback = GetFrameBufferCallback())
    callback->setStamp(record);
  else if (AllOptions* options = Options())
    options->stampInfo.assignRecord(record);
}

void RhinoScriptObject::AddLmFBChannelByName(const wchar_t* name) {
  Set([&](AllOptions& o) {
    // An unknown name, or an element already in the list, leaves the list as it is. The window is
    // refreshed all the same, since that happens in Set after this function returns.
    const int id = TavLumoCore::renderElementIdFromName(name);
    if (id != TavLumoCore::kInvalidRenderElementId &&
        std::find(o.renderElements.begin(), o.renderElements.end(), id) == o.renderElements.end())
      o.renderElements.push_back(id);
  });
}

void RhinoScriptObject::RemoveLmFBChannelByName(const wchar_t* name) {
  Set([&](AllOptions& o) {
    const int id = TavLumoCore::renderElementIdFromName(name);
    if (id == TavLumoCore::kInvalidRenderElementId) return;
    // Removes the first match, which is enough for elements added by name, because
    // AddLmFBChannelByName does not enter an id twice.
    auto found = std::find(o.renderElements.begin(), o.renderElements.end(), id);
    if (found != o.renderElements.end()) o.renderElements.erase(found);
  });
}

void RhinoScriptObject::SetZdepthBlackVal(float value) {
  Set([&](AllOptions& o) { o.zDepthBlack = value; });
}
// The three depth getters take the window's values first, so a script sees what the user has typed
// even if it was not stored yet.
float RhinoScriptObject::GetZdepthBlackVal() {
  return Get<float>([](AllOptions& o) { return o.zDepthBlack; }, true);
}
void RhinoScriptObject::SetZdepthWhiteVal(float value) {
  Set([&](AllOptions& o) { o.zDepthWhite = value; });
}
float RhinoScriptObject::GetZdepthWhiteVal() {
  return Get<float>([](AllOptions& o) { return o.zDepthWhite; }, true);
}
void RhinoScriptObject::SetZdepthClamp(VARIANT_BOOL on) {
  // Stored as 1 or 0, never as the script's -1, so that code comparing the field with 1 works.
  Set([&](AllOptions& o) { o.zDepthClamp = Stored(on); });
}
VARIANT_BOOL RhinoScriptObject::GetZdepthClamp() {
  return Get<VARIANT_BOOL>([](AllOptions& o) { return Answer(o.zDepthClamp); }, true);
}

// ---------------------------------------------------------------------------
// The plain setters and getters: one field (or two) each.

#define SCRIPT_SET_BOOL(method, field) \
  void RhinoScriptObject::method(VARIANT_BOOL on) { Set([&](AllOptions& o) { o.field = Stored(on); }); }
// The script's long is stored as a 32-bit integer exactly as given. Limits, where there are any,
// come from kRanges, not from here.
#define SCRIPT_SET_LONG(method, field) \
  void RhinoScriptObject::method(long value) { Set([&](AllOptions& o) { o.field = static_cast<int32_t>(value); }); }
// Stores the float unchanged, with no clamping. A setter made with this macro has limits just if
// its name has a row in kRanges.
#define SCRIPT_SET_FLOAT(method, field) \
  void RhinoScriptObject::method(float value) { Set([&](AllOptions& o) { o.field = value; }); }
// Takes the address of a member, so the field must be a wstring directly in AllOptions; a nested
// one such as params.x cannot be named this way. The last argument is the name used in the message
// for a path that is too long.
#define SCRIPT_SET_PATH(method, field, what) \
  void RhinoScriptObject::method(const wchar_t* path) { SetPath(&AllOptions::field, path, what); }
// The expression is written in terms of `o`, the options passed to the lambda. The last argument
// decides whether the window's values are taken first or the stored options are read as they are.
#define SCRIPT_GET(method, type, expression, windowFirst) \
  type RhinoScriptObject::method() { return Get<type>([](AllOptions& o) { return expression; }, windowFirst); }
// Turns any nonzero field into VARIANT_TRUE, so it also suits fields that hold a number rather
// than a switch.
#define SCRIPT_GET_BOOL(method, field, windowFirst) SCRIPT_GET(method, VARIANT_BOOL, Answer(o.field), windowFirst)

// Global switches
SCRIPT_SET_BOOL(SetReflectionOn, params.options.mtl_reflectionRefraction)
void RhinoScriptObject::SetMaxDepthOn(VARIANT_BOOL on, long depth) {
  // The depth is stored even when the limit is switched off. It must lie within 1 to 1000 in that
  // case too, because the range check does not look at the switch.
  Set([&](AllOptions& o) {
    o.params.options.mtl_limitDepth = Stored(on);
    o.params.options.mtl_maxDepth = static_cast<int32_t>(depth);
  });
}
// Both values have a row in kRanges: 1 to 1000 for the levels, 0 to 1000 for the cutoff. If either
// is outside, the check refuses the call and neither is stored.
void RhinoScriptObject::SetTransparentLevelsAndCutoff(long levels, float cutoff) {
  Set([&](AllOptions& o) {
    o.params.options.mtl_transpMaxLevels = static_cast<int32_t>(levels);
    o.params.options.mtl_transpCutoff = cutoff;
  });
}
// Of the setters in this run, SetGammaCorrectionOutput alone has a range, 0.2 to 5; the others
// store a switch as 1 or 0.
SCRIPT_SET_BOOL(SetMapsOn, params.options.mtl_doMaps)
SCRIPT_SET_BOOL(SetFilterMapsOn, params.options.mtl_filterMaps)
SCRIPT_SET_BOOL(SetGlossyEffectsOn, params.options.mtl_glossy)
SCRIPT_SET_BOOL(DoNotRenderFinalImage, params.options.gi_dontRenderImage)
SCRIPT_SET_BOOL(SetBatchRenderOn, batchRender)
SCRIPT_SET_BOOL(SetThreadPriorityOn, params.options.lowThreadPriority)
SCRIPT_SET_BOOL(SetProgressWindowOn, showProgressWindow)
SCRIPT_SET_BOOL(SetLightsOn, params.options.light_doLights)
SCRIPT_SET_BOOL(SetHiddenLightsOn, params.options.light_doHiddenLights)
SCRIPT_SET_BOOL(SetDefaultLightsOn, params.options.light_doDefaultLights)
SCRIPT_SET_BOOL(SetShadowsOn, params.options.light_doShadows)
SCRIPT_SET_BOOL(SetOnlyGIOn, params.options.light_onlyGI)
SCRIPT_SET_FLOAT(SetGammaCorrectionOutput, params.colorMapping.gamma)
SCRIPT_SET_BOOL(SetCorrectRGBOn, correctRgb)
SCRIPT_SET_BOOL(SetCorrectLDROn, correctLdr)

// System
SCRIPT_SET_BOOL(SetDistributedRenderingOn, drEnabled)
void RhinoScriptObject::SetDistributedRenderingAddServer(const wchar_t* host) {
  // The host list belongs to the process, not to the document's options, so neither the options
  // nor their window is involved. The list is fetched, extended and set again as a whole. Names
  // are not compared, so adding a host twice enters it twice.
  TavLumoCore::DRHostList list = TavLumoCore::getDRHostList();
  list.push_back(TavLumoCore::DRHostEntry{host, true});
  TavLumoCore::setDRHostList(list);
}
SCRIPT_SET_BOOL(SetDistributedRenderingAssetCollectionOn, drAssetCollection)

// Camera
SCRIPT_SET_LONG(SetCameraType, params.cameraType)
void RhinoScriptObject::SetCameraFOVOn(VARIANT_BOOL on, float degrees) {
  // The angle is stored even with the override off and must lie within 0 to 360 either way.
  // GetCameraFOVAngle therefore answers the stored angle, whether or not it is in use.
  Set([&](AllOptions& o) {
    o.overrideFov = Stored(on);
    o.fovDegrees = degrees;
  });
}
// Among the physical camera setters the f-number alone has a range, 0.01 to 1e8. Shutter speed,
// ISO and the camera type are stored as the script gives them.
SCRIPT_SET_BOOL(SetPhysicalCameraOn, physCamOn)
SCRIPT_SET_LONG(SetPhysicalCameraType, physicalCamera.type)
SCRIPT_SET_FLOAT(SetPhysicalCameraShutterSpeed, physicalCamera.shutter_speed)
SCRIPT_SET_FLOAT(SetPhysicalCameraFNumber, physicalCamera.f_number)
SCRIPT_SET_FLOAT(SetPhysicalCameraISO, physicalCamera.ISO)
void RhinoScriptObject::SetPhysicalCameraWhiteBalance(float red, float green, float blue) {
  // The three components are stored together as one colour and are not limited to 0 to 1.
  Set([&](AllOptions& o) { o.physicalCamera.white_balance = LmUtils::Color(red, green, blue); });
}
// Exposure and vignetting are set as numbers although their names end in "On". The number is kept,
// but their getters answer just true or false: after setting 2, GetPhysicalCameraExposureOn gives
// VARIANT_TRUE.
SCRIPT_SET_LONG(SetPhysicalCameraExposureOn, physicalCamera.exposure)
SCRIPT_SET_LONG(SetPhysicalCameraVignettingOn, physicalCamera.vignetting)
SCRIPT_SET_BOOL(SetDepthOfFieldOn, params.dof.on)
SCRIPT_SET_FLOAT(SetDepthOfFieldAperture, frameData.aperture)
void RhinoScriptObject::SetDepthOfFieldSidesOn(VARIANT_BOOL on, long sides) {
  // The number of sides has to lie within 3 to 12 even when the sides are switched off, and it is
  // stored in both cases.
  Set([&](AllOptions& o) {
    o.params.dof.sides_on = Stored(on);
    o.params.dof.sides_num = static_cast<int32_t>(sides);
  });
}
// The plain getters that follow read the options as stored, so an edit still pending in the window
// is not in their answers.
SCRIPT_SET_LONG(SetDepthOfFieldSubdivision, params.dof.subdivs)
SCRIPT_GET(GetCameraType, long, o.params.cameraType, false)
SCRIPT_GET(GetCameraFOVAngle, float, o.fovDegrees, false)
SCRIPT_GET(GetPhysicalCameraType, long, o.physicalCamera.type, false)
SCRIPT_GET(GetPhysicalCameraShutterSpeed, float, o.physicalCamera.shutter_speed, false)
SCRIPT_GET(GetPhysicalCameraFNumber, float, o.physicalCamera.f_number, false)
SCRIPT_GET(GetPhysicalCameraISO, float, o.physicalCamera.ISO, false)
void RhinoScriptObject::GetPhysicalCameraWhiteBalance(VARIANT* red, VARIANT* green, VARIANT* blue) {
  AllOptions* options = Options();
  // All three variants are needed here, unlike in GetRenderOutputSize, where either may be
  // missing. The test comes before the clearing, so a refused call leaves the variables as they
  // were.
  if (!red || !green || !blue || !options) return;
  VariantClear(red);
  VariantClear(green);
  VariantClear(blue);
  const LmUtils::Color& balance = options->physicalCamera.white_balance;
  *red = MakeVariantFloat(balance.r);
  *green = MakeVariantFloat(balance.g);
  *blue = MakeVariantFloat(balance.b);
}
// Two groups meet in this run: the first three getters read the stored options, while those from
// GetCameraFOVOn on take the window's values first.
SCRIPT_GET(GetDepthOfFieldAperture, float, o.frameData.aperture, false)
SCRIPT_GET(GetDepthOfFieldSides, long, o.params.dof.sides_num, false)
SCRIPT_GET(GetDepthOfFieldSubdivisions, long, o.params.dof.subdivs, false)
SCRIPT_GET_BOOL(GetCameraFOVOn, overrideFov, true)
SCRIPT_GET_BOOL(GetPhysicalCameraOn, physCamOn, true)
SCRIPT_GET_BOOL(GetPhysicalCameraExposureOn, physicalCamera.exposure, true)
SCRIPT_GET_BOOL(GetPhysicalCameraVignettingOn, physicalCamera.vignetting, true)
SCRIPT_GET_BOOL(GetDepthOfFieldOn, params.dof.on, true)
SCRIPT_GET_BOOL(GetDepthOfFieldSidesOn, params.dof.sides_on, true)
void RhinoScriptObject::SetDepthOfFieldFocalDistOn(VARIANT_BOOL fromView, float distance) {
  // The field runs opposite to the argument: True stores 0 and False stores 1. The distance is
  // stored in both cases, and has to lie within 0 to 1e6.
  Set([&](AllOptions& o) {
    o.focalDistFromView = fromView ? 0 : 1;
    o.frameData.targetDistance = distance;
  });
}
// Comparing with 0 undoes the inversion of SetDepthOfFieldFocalDistOn, so a script reads back the
// True it set.
SCRIPT_GET(GetDepthOfFieldFocalDistOn, VARIANT_BOOL, Answer(o.focalDistFromView == 0), true)
SCRIPT_GET(GetDepthOfFieldFocalDist, float, o.frameData.targetDistance, true)
SCRIPT_SET_FLOAT(SetPhysicalCameraLensShift, physicalCamera.lens_shift)
SCRIPT_GET(GetPhysicalCameraLensShift, float, o.physicalCamera.lens_shift, true)

// Output
SCRIPT_SET_LONG(SetRenderOutputEnable, saveOutputFile)
SCRIPT_SET_LONG(SetRenderLmImageEnable, renderToRawImage)
SCRIPT_SET_PATH(SetRenderOutputSaveFile, outputFile, L"output file")
SCRIPT_SET_PATH(SetRenderLmImageSaveFile, rawImageFile, L"raw image file")
SCRIPT_SET_LONG(SetAnimationOn, animationOn)
void RhinoScriptObject::SetAnimationType(long kind, long framesPerSecond) {
  // Scripts can give whole frame rates only, as the argument is a long, although the field is a
  // float. Neither value has a row in kRanges.
  Set([&](AllOptions& o) {
    o.frameRateKind = static_cast<int32_t>(kind);
    o.framesPerSecond = static_cast<float>(framesPerSecond);
  });
}
void RhinoScriptObject::SetRenderOutputSize(long width, long height) {
  // The size only counts while it overrides the viewport's, so the setter
  // switches that on; a size without pixels is refused.
  if (width <= 0 || height <= 0) {
    // The range table refuses such a size for calls that pass CheckDispatchCall; this test also
    // covers code that calls the method directly.
    TavLumoCore::showOptionsMessage(L"The render output size must be at least 1 x 1 pixels; it is unchanged");
    return;
  }
  // Width, height and override are written in one go, so the window is refreshed once and does not
  // show the new size with the old switch.
  Set([&](AllOptions& o) {
    o.outputWidth = static_cast<int32_t>(width);
    o.outputHeight = static_cast<int32_t>(height);
    o.overrideViewportSize = 1;
  });
}
// The argument is a long, so this method sets whole ratios such as 1 or 2.
// GetRenderOutputPixelAspect cuts off any fraction: a stored 1.5 is answered as 1.
void RhinoScriptObject::SetRenderOutputPixelAspect(long aspect) {
  Set([&](AllOptions& o) { o.pixelAspect = static_cast<float>(aspect); });
}
void RhinoScriptObject::GetRenderOutputSize(VARIANT* width, VARIANT* height) {
  AllOptions* options = Options();
  if (!options) return;
  // The size a render makes: the options' own only while it overrides the
  // view's; else the document's custom size, else the active view's.
  int32_t w = options->outputWidth, h = options->outputHeight;
  // With options of 800 x 600 that do not override and a custom document size of 1920 x 1080, the
  // answer is 1920 x 1080. With the override on it is 800 x 600. If there is no document, the
  // options' size remains as the answer.
  if (!options->overrideViewportSize) {
    if (CRhinoDoc* doc = RhinoApp().ActiveDoc()) {
      const ON_3dmRenderSettings& settings = doc->Properties().RenderSettings();
      // A custom size counts just when both sides are positive; otherwise the active view decides,
      // as if no custom size were set.
      if (settings.m_bCustomImageSize && settings.m_image_width > 0 && settings.m_image_height > 0) {
        w = settings.m_image_width;
        h = settings.m_image_height;
      } else if (CRhinoView* view = doc->ActiveView()) {
        w = view->ActiveViewport().VP().ScreenPortWidth();
        h = view->ActiveViewport().VP().ScreenPortHeight();
      }
    }
  }
  // A script may ask for one of the two, as a null variant is skipped.
  if (width) *width = MakeVariantLong(w);
  if (height) *height = MakeVariantLong(h);
}
SCRIPT_GET(GetRenderOutputPixelAspect, long, static_cast<long>(o.pixelAspect), false)

// Image sampler
void RhinoScriptObject::SetFixedRateSubdivs(long subdivs) {
  // Each setter for a sampler also makes that sampler the current one: type 0 here, 1 for the
  // adaptive DMC setters and 2 for the adaptive subdivision setters. The last call therefore
  // decides, and a script should finish with the sampler it wants.
  Set([&](AllOptions& o) {
    o.params.imageSampler.type = 0;
    o.params.imageSampler.fixed_subdivs = static_cast<int32_t>(subdivs);
  });
}
// Both limits lie within 1 to 10000 and the first may not exceed the second. Setting them also
// switches away from any other sampler.
void RhinoScriptObject::SetAdaptiveDMCMinMaxSubdivs(long minSubdivs, long maxSubdivs) {
  Set([&](AllOptions& o) {
    o.params.imageSampler.type = 1;
    o.params.imageSampler.dmc_minSubdivs = static_cast<int32_t>(minSubdivs);
    o.params.imageSampler.dmc_maxSubdivs = static_cast<int32_t>(maxSubdivs);
  });
}
// Leaves the subdivisions of SetAdaptiveDMCMinMaxSubdivs alone, so the two can be called in either
// order.
void RhinoScriptObject::SetAdaptiveDMCNoiseThreshold(float threshold) {
  Set([&](AllOptions& o) {
    o.params.imageSampler.type = 1;
    o.params.imageSampler.dmc_threshold = threshold;
  });
}
// Rates may be negative: both lie within -3 to 8, so -1 and 2 are accepted, while 2 and -1 are
// refused by the order check.
void RhinoScriptObject::SetAdaptiveSubdivisionMinMaxRate(long minRate, long maxRate) {
  Set([&](AllOptions& o) {
    o.params.imageSampler.type = 2;
    o.params.imageSampler.subdivision_minRate = static_cast<int32_t>(minRate);
    o.params.imageSampler.subdivision_maxRate = static_cast<int32_t>(maxRate);
  });
}
// Selects sampler type 2 as well. The accepted range is 0 to 1000, wider than the 0 to 1 of the
// DMC threshold.
void RhinoScriptObject::SetAdaptiveSubdivisionThreshold(float threshold) {
  Set([&](AllOptions& o) {
    o.params.imageSampler.type = 2;
    o.params.imageSampler.subdivision_threshold = threshold;
  });
}
// The threshold is stored and checked against 0 to 1 even when the normals are switched off.
void RhinoScriptObject::SetAdaptiveSubdivisionNormals(VARIANT_BOOL on, float threshold) {
  Set([&](AllOptions& o) {
    o.params.imageSampler.type = 2;
    o.params.imageSampler.subdivision_normals = Stored(on);
    o.params.imageSampler.subdivision_normals_threshold = threshold;
  });
}
// Switching the sample display off selects sampler type 2 just as switching it on does.
void RhinoScriptObject::SetAdaptiveSubdivisionSamples(VARIANT_BOOL on) {
  Set([&](AllOptions& o) {
    o.params.imageSampler.type = 2;
    o.params.imageSampler.showSamples = Stored(on);
  });
}
// Independent of the sampler: the type set by the methods above is not touched. Filter type and
// size are stored even with the filter off, and neither has a range.
void RhinoScriptObject::SetAntialiasingFilterOn(VARIANT_BOOL on, long type, float size) {
  Set([&](AllOptions& o) {
    o.params.filterOn = Stored(on);
    o.aaFilterType = static_cast<int32_t>(type);
    o.aaFilterSize = size;
  });
}

// DMC sampler
SCRIPT_SET_FLOAT(SetDMCAdaptiveAmount, params.dmcSampler.adaptive_amount)
SCRIPT_SET_LONG(SetDMCMinimumSamples, params.dmcSampler.adaptive_min_samples)
SCRIPT_SET_FLOAT(SetDMCNoiseThreshold, params.dmcSampler.adaptive_threshold)
SCRIPT_SET_FLOAT(SetDMCSubdivisionMultiplier, params.dmcSampler.subdivs_mult)
SCRIPT_SET_LONG(SetDMCPathSampler, params.dmcSampler.path_sampler_type)

// Colour mapping
void RhinoScriptObject::SetColorMappingLinear(float dark, float bright) { SetColorMapping(0, dark, bright); }
// These seven methods differ in the type number alone, 0 for linear up to 6 for Reinhard;
// SetColorMapping does the work. The numbers go into the options, so they have to stay as they
// are.
void RhinoScriptObject::SetColorMappingExponential(float dark, float bright) { SetColorMapping(1, dark, bright); }
void RhinoScriptObject::SetColorMappingHSVExponential(float dark, float bright) { SetColorMapping(2, dark, bright); }
void RhinoScriptObject::SetColorMappingIntensityExponential(float dark, float bright) {
  SetColorMapping(3, dark, bright);
}
void RhinoScriptObject::SetColorMappingGammaCorrection(float dark, float bright) { SetColorMapping(4, dark, bright); }
void RhinoScriptObject::SetColorMappingIntensityGamma(float dark, float bright) { SetColorMapping(5, dark, bright); }
void RhinoScriptObject::SetColorMappingReinhard(float dark, float bright) { SetColorMapping(6, dark, bright); }
// Unlike the methods above, these three switches leave the mapping type and its multipliers as
// they are.
SCRIPT_SET_BOOL(SetColorMappingAffectBackgroundOn, params.colorMapping.affect_background)
SCRIPT_SET_BOOL(SetColorMappingClampOutputOn, params.colorMapping.clamp_output)
SCRIPT_SET_BOOL(SetColorMappingSubpixelOn, params.colorMapping.subpixel_mapping)

// Displacement
SCRIPT_SET_FLOAT(SetDisplacementEdgeLength, params.displacement.edgeLength)
SCRIPT_SET_LONG(SetDisplacementMaxSubdivs, params.displacement.maxSubdivs)
SCRIPT_SET_FLOAT(SetDisplacementAmount, params.displacement.amount)
SCRIPT_SET_BOOL(SetDisplacementRelativeTobboxOn, params.displacement.relative)
SCRIPT_SET_BOOL(SetDisplacementViewDependentOn, params.displacement.viewDependent)
SCRIPT_SET_BOOL(SetDisplacementTightBoundsOn, params.displacement.tightBounds)

// Indirect illumination
SCRIPT_SET_BOOL(SetGIOn, params.gi.on)
SCRIPT_SET_BOOL(SetGIReflectCausticsOn, params.gi.reflect_caustics)
SCRIPT_SET_BOOL(SetGIRefractCausticsOn, params.gi.refract_caustics)
SCRIPT_SET_FLOAT(SetPostProcessingSaturation, params.gi.saturation)
SCRIPT_SET_FLOAT(SetPostProcessingContrast, params.gi.contrast)
SCRIPT_SET_FLOAT(SetPostProcessingContrastBase, params.gi.contrast_base)
SCRIPT_SET_BOOL(SetSaveMapsPerFrameOn, params.saveMapsPerFrame)
void RhinoScriptObject::SetPrimaryEngine(float multiplier, long engine) {
  // The multiplier may be negative, as its range is -1000 to 1000. The engine number lies within 0
  // to 3 and is stored as given, with no translation from a list position.
  Set([&](AllOptions& o) {
    o.params.gi.primary_multiplier = multiplier;
    o.params.gi.primary_engine = static_cast<int32_t>(engine);
  });
}
// Same ranges as for the primary engine. The two are stored apart, so setting one does not change
// the other.
void RhinoScriptObject::SetSecondaryEngine(float multiplier, long engine) {
  Set([&](AllOptions& o) {
    o.params.gi.secondary_multiplier = multiplier;
    o.params.gi.secondary_engine = static_cast<int32_t>(engine);
  });
}
// Reads the stored options without asking the window, so pending edits are not included. Either
// variant may be null, and without options both are left as they were.
void RhinoScriptObject::GetPrimaryEngineSettings(VARIANT* multiplier, VARIANT* engine) {
  AllOptions* options = Options();
  if (!options) return;
  if (multiplier) *multiplier = MakeVariantFloat(options->params.gi.primary_multiplier);
  if (engine) *engine = MakeVariantLong(options->params.gi.primary_engine);
}
void RhinoScriptObject::GetSecondaryEngineSettings(VARIANT* multiplier, VARIANT* engine) {
  AllOptions* options = Options();
  if (!options) return;
  if (multiplier) *multiplier = MakeVariantFloat(options->params.gi.secondary_multiplier);
  if (engine) *engine = MakeVariantLong(options->params.gi.secondary_engine);
}

// DMC GI
SCRIPT_SET_LONG(SetDMCGISubdivisions, params.dmcgi.subdivs)
SCRIPT_SET_LONG(SetDMCGISecondaryBounces, params.dmcgi.depth)

// Irradiance map
void RhinoScriptObject::SetIrradianceMapMode(long mode) {
  // The argument is a list position, not the mode itself: 1 is stored as 4. SetPhotonMapMode and
  // SetCausticsMapMode, by contrast, store their number directly.
  Set([&](AllOptions& o) { o.params.irradianceMap.mode = IrradianceMapModeFromList(mode); });
}
// Auto-save and "do not delete" are taken as numbers and stored as given, so a script that passes
// True stores -1 here, not 1.
SCRIPT_SET_LONG(SetIrradianceMapAutoSave, params.irradianceMap.auto_save)
SCRIPT_SET_LONG(SetIrradianceMapDoNotDelete, params.irradianceMap.dont_delete)
SCRIPT_SET_PATH(SetIrradianceMapFromFile, irradianceMapFile, L"irradiance map file")
SCRIPT_SET_PATH(SetIrradianceMapSaveFile, irradianceMapAutoSaveFile, L"irradiance map auto-save file")
void RhinoScriptObject::SetIrradianceMapMinMaxRate(long minRate, long maxRate) {
  // Each rate lies within -100 to 100, and the minimum may not exceed the maximum; -3 and 0 are a
  // valid pair.
  Set([&](AllOptions& o) {
    o.params.irradianceMap.min_rate = static_cast<int32_t>(minRate);
    o.params.irradianceMap.max_rate = static_cast<int32_t>(maxRate);
  });
}
// The numeric setters of this run have ranges: 1 to 1000 subdivisions, 1 to 10000 samples, and 0
// to 1000 for each of the three thresholds.
SCRIPT_SET_LONG(SetIrradianceMapHSubdivisions, params.irradianceMap.subdivs)
SCRIPT_SET_LONG(SetIrradianceMapSamples, params.irradianceMap.interp_samples)
SCRIPT_SET_FLOAT(SetIrradianceMapColorThreshold, params.irradianceMap.color_threshold)
SCRIPT_SET_FLOAT(SetIrradianceMapNormalThreshold, params.irradianceMap.normal_threshold)
SCRIPT_SET_FLOAT(SetIrradianceMapDistanceThreshold, params.irradianceMap.distance_threshold)
SCRIPT_SET_BOOL(SetIrradianceMapShowSamples, params.irradianceMap.show_samples)
SCRIPT_SET_BOOL(SetIrradianceMapShowCalc, params.irradianceMap.show_calc_phase)
SCRIPT_SET_BOOL(SetIrradianceMapMultiPass, params.irradianceMap.multipass)
void RhinoScriptObject::SetIrradianceMapClearCurrentMap() {
  // The manager is created elsewhere; without one there is no map to clear, and the window is left
  // alone too.
  if (!TavLumoCore::globalLightManager) return;
  // Taken before the reset because ShowOptions below writes the options back into the window;
  // edits the user had not yet stored would be lost otherwise.
  TakeWindowValues();
  TavLumoCore::globalLightManager->resetIrradianceMap();
  ShowOptions();
}
// The radius has to be at least 0.001 and the subdivision factor at least 0. Their upper limit is
// about the largest float, so in practice it keeps out infinity alone.
SCRIPT_SET_BOOL(SetIrradianceMapDetailEnhancementOn, params.irradianceMap.detail_enhancement)
SCRIPT_SET_FLOAT(SetIrradianceMapDetailEnhancementRadius, params.irradianceMap.detail_radius)
SCRIPT_SET_FLOAT(SetIrradianceMapDetailEnhancementSubdivision, params.irradianceMap.detail_subdivs_mult)
void RhinoScriptObject::GetIrradianceMapMinMaxRate(VARIANT* minRate, VARIANT* maxRate) {
  // Answers the stored rates, not the window's pending ones. A null variant is skipped, so a
  // script can ask for one rate.
  AllOptions* options = Options();
  if (!options) return;
  if (minRate) *minRate = MakeVariantLong(options->params.irradianceMap.min_rate);
  if (maxRate) *maxRate = MakeVariantLong(options->params.irradianceMap.max_rate);
}
SCRIPT_GET(GetIrradianceMapHSubdivisions, long, o.params.irradianceMap.subdivs, false)
SCRIPT_GET(GetIrradianceMapSamples, long, o.params.irradianceMap.interp_samples, false)
SCRIPT_GET(GetIrradianceMapColorThreshold, float, o.params.irradianceMap.color_threshold, false)
SCRIPT_GET(GetIrradianceMapNormalThreshold, float, o.params.irradianceMap.normal_threshold, false)
SCRIPT_GET(GetIrradianceMapDistanceThreshold, float, o.params.irradianceMap.distance_threshold, false)

// Light cache
void RhinoScriptObject::SetLightMapMode(long mode) {
  // Translated from the list position like the irradiance map mode, but by the light map's own
  // table: 2 is stored as 3.
  Set([&](AllOptions& o) { o.params.lightCache.mode = LightMapModeFromList(mode); });
}
SCRIPT_SET_LONG(SetLightMapAutoSave, params.lightCache.auto_save)
SCRIPT_SET_LONG(SetLightMapDoNotDelete, params.lightCache.dont_delete)
SCRIPT_SET_PATH(SetLightMapFromFile, lightCacheFile, L"light cache file")
SCRIPT_SET_PATH(SetLightMapSaveFile, lightCacheAutoSaveFile, L"light cache auto-save file")
SCRIPT_SET_LONG(SetLightMapSubdivisions, params.lightCache.subdivs)
void RhinoScriptObject::SetLightMapScale(long world) {
  // Any nonzero number is stored as 1, so the script's True, which arrives as -1, gives the same
  // field value as 1.
  Set([&](AllOptions& o) { o.params.lightCache.world_scale = world ? 1 : 0; });
}
// The sample size lies within 0 to 10000 and the number of phases within 1 to 64.
SCRIPT_SET_FLOAT(SetLightMapSampleSize, params.lightCache.sample_size)
SCRIPT_SET_LONG(SetLightMapPhases, params.lightCache.num_passes)
SCRIPT_SET_BOOL(SetLightMapStoreDirectLightOn, params.lightCache.store_direct_light)
SCRIPT_SET_BOOL(SetLightMapShowCalcOn, params.lightCache.show_calc_phase)
SCRIPT_SET_BOOL(SetLightMapUseForGlossyRaysOn, params.lightCache.use_for_glossy_rays)
void RhinoScriptObject::SetLightMapClearCurrentMap() {
  // Same order as for the irradiance map: the window's edits are saved into the options, the cache
  // is reset, and the window is refreshed from the options.
  if (!TavLumoCore::globalLightManager) return;
  TakeWindowValues();
  TavLumoCore::globalLightManager->resetLightCache();
  ShowOptions();
}
// These read the stored options. The number of phases is set as a long but answered as a float, so
// 8 comes back as 8.0.
SCRIPT_GET(GetLightMapSubdivisions, long, o.params.lightCache.subdivs, false)
SCRIPT_GET(GetLightMapSampleSize, float, o.params.lightCache.sample_size, false)
SCRIPT_GET(GetLightMapPhases, float, static_cast<float>(o.params.lightCache.num_passes), false)

// Photon map
SCRIPT_SET_LONG(SetPhotonMapMode, params.photonMap.mode)
SCRIPT_SET_LONG(SetPhotonMapAutoSave, params.photonMap.auto_save)
SCRIPT_SET_LONG(SetPhotonMapDoNotDelete, params.photonMap.dont_delete)
SCRIPT_SET_PATH(SetPhotonMapFromFile, photonMapFile, L"photon map file")
SCRIPT_SET_PATH(SetPhotonMapSaveFile, photonMapAutoSaveFile, L"photon map auto-save file")

// Caustics
SCRIPT_SET_LONG(SetCausticsMapMode, params.caustics.mode)
SCRIPT_SET_LONG(SetCausticsMapAutoSave, params.caustics.auto_save)
SCRIPT_SET_LONG(SetCausticsMapDoNotDelete, params.caustics.dont_delete)
SCRIPT_SET_PATH(SetCausticsMapFromFile, causticsMapFile, L"caustics map file")
SCRIPT_SET_PATH(SetCausticsMapSaveFile, causticsMapAutoSaveFile, L"caustics map auto-save file")
SCRIPT_GET_BOOL(GetCausticsOn, params.caustics.on, false)

// ---------------------------------------------------------------------------
// The dispatch map

BEGIN_DISPATCH_MAP(RhinoScriptObject, CCmdTarget)
DISP_FUNCTION_ID(RhinoScriptObject, "GetSceneMaterialNames", 1, GetSceneMaterialNames)
DISP_FUNCTION_ID(RhinoScriptObject, "PurgeUnusedMaterials", 2, PurgeUnusedMaterials)
DISP_FUNCTION_ID(RhinoScriptObject, "SetFrameStamp", 3, SetFrameStamp)
DISP_FUNCTION_ID(RhinoScriptObject, "DeleteMaterial", 4, DeleteMaterial)
DISP_FUNCTION_ID(RhinoScriptObject, "DeleteAllMaterials", 5, DeleteAllMaterials)
DISP_FUNCTION_ID(RhinoScriptObject, "ExportMaterial", 6, ExportMaterial)
DISP_FUNCTION_ID(RhinoScriptObject, "ExportMaterialToFile", 7, ExportMaterialToFile)
DISP_FUNCTION_ID(RhinoScriptObject, "GetMaterialNameFromOrvmat", 8, GetMaterialNameFromOrvmat)
DISP_FUNCTION_ID(RhinoScriptObject, "SetIrradianceMapMode", 9, SetIrradianceMapMode)
DISP_FUNCTION_ID(RhinoScriptObject, "SetIrradianceMapAutoSave", 10, SetIrradianceMapAutoSave)
DISP_FUNCTION_ID(RhinoScriptObject, "SetIrradianceMapDoNotDelete", 11, SetIrradianceMapDoNotDelete)
DISP_FUNCTION_ID(RhinoScriptObject, "SetLightMapMode", 12, SetLightMapMode)
DISP_FUNCTION_ID(RhinoScriptObject, "SetIrradianceMapFromFile", 13, SetIrradianceMapFromFile)
DISP_FUNCTION_ID(RhinoScriptObject, "SetIrradianceMapSaveFile", 14, SetIrradianceMapSaveFile)
DISP_FUNCTION_ID(RhinoScriptObject, "SetLightMapAutoSave", 15, SetLightMapAutoSave)
DISP_FUNCTION_ID(RhinoScriptObject, "SetLightMapDoNotDelete", 16, SetLightMapDoNotDelete)
DISP_FUNCTION_ID(RhinoScriptObject, "SetLightMapFromFile", 17, SetLightMapFromFile)
DISP_FUNCTION_ID(RhinoScriptObject, "SetLightMapSaveFile", 18, SetLightMapSaveFile)
DISP_FUNCTION_ID(RhinoScriptObject, "SetPhotonMapMode", 19, SetPhotonMapMode)
DISP_FUNCTION_ID(RhinoScriptObject, "SetPhotonMapAutoSave", 20, SetPhotonMapAutoSave)
DISP_FUNCTION_ID(RhinoScriptObject, "SetPhotonMapDoNotDelete", 21, SetPhotonMapDoNotDelete)
DISP_FUNCTION_ID(RhinoScriptObject, "SetPhotonMapFromFile", 22, SetPhotonMapFromFile)
DISP_FUNCTION_ID(RhinoScriptObject, "SetPhotonMapSaveFile", 23, SetPhotonMapSaveFile)
DISP_FUNCTION_ID(RhinoScriptObject, "SetCausticsMapMode", 24, SetCausticsMapMode)
DISP_FUNCTION_ID(RhinoScriptObject, "SetCausticsMapAutoSave", 25, SetCausticsMapAutoSave)
DISP_FUNCTION_ID(RhinoScriptObject, "SetCausticsMapDoNotDelete", 26, SetCausticsMapDoNotDelete)
DISP_FUNCTION_ID(RhinoScriptObject, "SetCausticsMapFromFile", 27, SetCausticsMapFromFile)
DISP_FUNCTION_ID(RhinoScriptObject, "SetCausticsMapSaveFile", 28, SetCausticsMapSaveFile)
DISP_FUNCTION_ID(RhinoScriptObject, "SetRenderOutputEnable", 29, SetRenderOutputEnable)
DISP_FUNCTION_ID(RhinoScriptObject, "SetRenderLmImageEnable", 30, SetRenderLmImageEnable)
DISP_FUNCTION_ID(RhinoScriptObject, "SetRenderOutputSaveFile", 31, SetRenderOutputSaveFile)
DISP_FUNCTION_ID(RhinoScriptObject, "SetRenderLmImageSaveFile", 32, SetRenderLmImageSaveFile)
DISP_FUNCTION_ID(RhinoScriptObject, "SetAnimationOn", 33, SetAnimationOn)
DISP_FUNCTION_ID(RhinoScriptObject, "SetAnimationType", 34, SetAnimationType)
DISP_FUNCTION_ID(RhinoScriptObject, "SetReflectionOn", 35, SetReflectionOn)
DISP_FUNCTION_ID(RhinoScriptObject, "SetMaxDepthOn", 36, SetMaxDepthOn)
DISP_FUNCTION_ID(RhinoScriptObject, "SetTransparentLevelsAndCutoff", 37, SetTransparentLevelsAndCutoff)
DISP_FUNCTION_ID(RhinoScriptObject, "SetMapsOn", 38, SetMapsOn)
DISP_FUNCTION_ID(RhinoScriptObject, "SetFilterMapsOn", 39, SetFilterMapsOn)
DISP_FUNCTION_ID(RhinoScriptObject, "SetGlossyEffectsOn", 40, SetGlossyEffectsOn)
DISP_FUNCTION_ID(RhinoScriptObject, "DoNotRenderFinalImage", 41, DoNotRenderFinalImage)
DISP_FUNCTION_ID(RhinoScriptObject, "SetBatchRenderOn", 42, SetBatchRenderOn)
DISP_FUNCTION_ID(RhinoScriptObject, "SetThreadPriorityOn", 43, SetThreadPriorityOn)
DISP_FUNCTION_ID(RhinoScriptObject, "SetProgressWindowOn", 44, SetProgressWindowOn)
DISP_FUNCTION_ID(RhinoScriptObject, "SetLightsOn", 45, SetLightsOn)
DISP_FUNCTION_ID(RhinoScriptObject, "SetHiddenLightsOn", 46, SetHiddenLightsOn)
DISP_FUNCTION_ID(RhinoScriptObject, "SetDefaultLightsOn", 47, SetDefaultLightsOn)
DISP_FUNCTION_ID(RhinoScriptObject, "SetShadowsOn", 48, SetShadowsOn)
DISP_FUNCTION_ID(RhinoScriptObject, "SetOnlyGIOn", 49, SetOnlyGIOn)
DISP_FUNCTION_ID(RhinoScriptObject, "SetGammaCorrectionOutput", 50, SetGammaCorrectionOutput)
DISP_FUNCTION_ID(RhinoScriptObject, "SetCorrectRGBOn", 51, SetCorrectRGBOn)
DISP_FUNCTION_ID(RhinoScriptObject, "SetCorrectLDROn", 52, SetCorrectLDROn)
DISP_FUNCTION_ID(RhinoScriptObject, "SetFixedRateSubdivs", 53, SetFixedRateSubdivs)
DISP_FUNCTION_ID(RhinoScriptObject, "SetAdaptiveDMCMinMaxSubdivs", 54, SetAdaptiveDMCMinMaxSubdivs)
DISP_FUNCTION_ID(RhinoScriptObject, "SetAdaptiveDMCNoiseThreshold", 55, SetAdaptiveDMCNoiseThreshold)
DISP_FUNCTION_ID(RhinoScriptObject, "SetAdaptiveSubdivisionMinMaxRate", 56, SetAdaptiveSubdivisionMinMaxRate)
DISP_FUNCTION_ID(RhinoScriptObject, "SetAdaptiveSubdivisionThreshold", 57, SetAdaptiveSubdivisionThreshold)
DISP_FUNCTION_ID(RhinoScriptObject, "SetAdaptiveSubdivisionNormals", 58, SetAdaptiveSubdivisionNormals)
DISP_FUNCTION_ID(RhinoScriptObject, "SetAdaptiveSubdivisionSamples", 59, SetAdaptiveSubdivisionSamples)
DISP_FUNCTION_ID(RhinoScriptObject, "SetAntialiasingFilterOn", 60, SetAntialiasingFilterOn)
DISP_FUNCTION_ID(RhinoScriptObject, "SetDMCAdaptiveAmount", 61, SetDMCAdaptiveAmount)
DISP_FUNCTION_ID(RhinoScriptObject, "SetDMCMinimumSamples", 62, SetDMCMinimumSamples)
DISP_FUNCTION_ID(RhinoScriptObject, "SetDMCNoiseThreshold", 63, SetDMCNoiseThreshold)
DISP_FUNCTION_ID(RhinoScriptObject, "SetDMCSubdivisionMultiplier", 64, SetDMCSubdivisionMultiplier)
DISP_FUNCTION_ID(RhinoScriptObject, "SetDMCPathSampler", 65, SetDMCPathSampler)
DISP_FUNCTION_ID(RhinoScriptObject, "SetColorMappingLinear", 66, SetColorMappingLinear)
DISP_FUNCTION_ID(RhinoScriptObject, "SetColorMappingExponential", 67, SetColorMappingExponential)
DISP_FUNCTION_ID(RhinoScriptObject, "SetColorMappingHSVExponential", 68, SetColorMappingHSVExponential)
DISP_FUNCTION_ID(RhinoScriptObject, "SetColorMappingIntensityExponential", 69, SetColorMappingIntensityExponential)
DISP_FUNCTION_ID(RhinoScriptObject, "SetColorMappingGammaCorrection", 70, SetColorMappingGammaCorrection)
DISP_FUNCTION_ID(RhinoScriptObject, "SetColorMappingIntensityGamma", 71, SetColorMappingIntensityGamma)
DISP_FUNCTION_ID(RhinoScriptObject, "SetColorMappingReinhard", 72, SetColorMappingReinhard)
DISP_FUNCTION_ID(RhinoScriptObject, "SetColorMappingAffectBackgroundOn", 73, SetColorMappingAffectBackgroundOn)
DISP_FUNCTION_ID(RhinoScriptObject, "SetColorMappingClampOutputOn", 74, SetColorMappingClampOutputOn)
DISP_FUNCTION_ID(RhinoScriptObject, "SetColorMappingSubpixelOn", 75, SetColorMappingSubpixelOn)
DISP_FUNCTION_ID(RhinoScriptObject, "SetDisplacementEdgeLength", 76, SetDisplacementEdgeLength)
DISP_FUNCTION_ID(RhinoScriptObject, "SetDisplacementMaxSubdivs", 77, SetDisplacementMaxSubdivs)
DISP_FUNCTION_ID(RhinoScriptObject, "SetDisplacementAmount", 78, SetDisplacementAmount)
DISP_FUNCTION_ID(RhinoScriptObject, "SetDisplacementRelativeTobboxOn", 79, SetDisplacementRelativeTobboxOn)
DISP_FUNCTION_ID(RhinoScriptObject, "SetDisplacementViewDependentOn", 80, SetDisplacementViewDependentOn)
DISP_FUNCTION_ID(RhinoScriptObject, "SetDisplacementTightBoundsOn", 81, SetDisplacementTightBoundsOn)
DISP_FUNCTION_ID(RhinoScriptObject, "SetDMCGISubdivisions", 82, SetDMCGISubdivisions)
DISP_FUNCTION_ID(RhinoScriptObject, "SetDMCGISecondaryBounces", 83, SetDMCGISecondaryBounces)
DISP_FUNCTION_ID(RhinoScriptObject, "SetGIOn", 84, SetGIOn)
DISP_FUNCTION_ID(RhinoScriptObject, "SetGIReflectCausticsOn", 85, SetGIReflectCausticsOn)
DISP_FUNCTION_ID(RhinoScriptObject, "SetGIRefractCausticsOn", 86, SetGIRefractCausticsOn)
DISP_FUNCTION_ID(RhinoScriptObject, "SetPostProcessingSaturation", 87, SetPostProcessingSaturation)
DISP_FUNCTION_ID(RhinoScriptObject, "SetPostProcessingContrast", 88, SetPostProcessingContrast)
DISP_FUNCTION_ID(RhinoScriptObject, "SetPostProcessingContrastBase", 89, SetPostProcessingContrastBase)
DISP_FUNCTION_ID(RhinoScriptObject, "SetSaveMapsPerFrameOn", 90, SetSaveMapsPerFrameOn)
DISP_FUNCTION_ID(RhinoScriptObject, "SetPrimaryEngine", 91, SetPrimaryEngine)
DISP_FUNCTION_ID(RhinoScriptObject, "SetSecondaryEngine", 92, SetSecondaryEngine)
DISP_FUNCTION_ID(RhinoScriptObject, "AddLmFBChannelByName", 93, AddLmFBChannelByName)
DISP_FUNCTION_ID(RhinoScriptObject, "RemoveLmFBChannelByName", 94, RemoveLmFBChannelByName)
DISP_FUNCTION_ID(RhinoScriptObject, "SetIrradianceMapMinMaxRate", 95, SetIrradianceMapMinMaxRate)
DISP_FUNCTION_ID(RhinoScriptObject, "SetIrradianceMapHSubdivisions", 96, SetIrradianceMapHSubdivisions)
DISP_FUNCTION_ID(RhinoScriptObject, "SetIrradianceMapSamples", 97, SetIrradianceMapSamples)
DISP_FUNCTION_ID(RhinoScriptObject, "SetIrradianceMapColorThreshold", 98, SetIrradianceMapColorThreshold)
DISP_FUNCTION_ID(RhinoScriptObject, "SetIrradianceMapNormalThreshold", 99, SetIrradianceMapNormalThreshold)
DISP_FUNCTION_ID(RhinoScriptObject, "SetIrradianceMapDistanceThreshold", 100, SetIrradianceMapDistanceThreshold)
DISP_FUNCTION_ID(RhinoScriptObject, "SetIrradianceMapShowSamples", 101, SetIrradianceMapShowSamples)
DISP_FUNCTION_ID(RhinoScriptObject, "SetIrradianceMapShowCalc", 102, SetIrradianceMapShowCalc)
DISP_FUNCTION_ID(RhinoScriptObject, "SetIrradianceMapMultiPass", 103, SetIrradianceMapMultiPass)
DISP_FUNCTION_ID(RhinoScriptObject, "SetIrradianceMapClearCurrentMap", 104, SetIrradianceMapClearCurrentMap)
DISP_FUNCTION_ID(RhinoScriptObject, "SetIrradianceMapDetailEnhancementOn", 105, SetIrradianceMapDetailEnhancementOn)
DISP_FUNCTION_ID(RhinoScriptObject, "SetIrradianceMapDetailEnhancementRadius", 106,
                 SetIrradianceMapDetailEnhancementRadius)
DISP_FUNCTION_ID(RhinoScriptObject, "SetIrradianceMapDetailEnhancementSubdivision", 107,
                 SetIrradianceMapDetailEnhancementSubdivision)
DISP_FUNCTION_ID(RhinoScriptObject, "SetLightMapSubdivisions", 108, SetLightMapSubdivisions)
DISP_FUNCTION_ID(RhinoScriptObject, "SetLightMapScale", 109, SetLightMapScale)
DISP_FUNCTION_ID(RhinoScriptObject, "SetLightMapSampleSize", 110, SetLightMapSampleSize)
DISP_FUNCTION_ID(RhinoScriptObject, "SetLightMapPhases", 111, SetLightMapPhases)
DISP_FUNCTION_ID(RhinoScriptObject, "SetLightMapStoreDirectLightOn", 112, SetLightMapStoreDirectLightOn)
DISP_FUNCTION_ID(RhinoScriptObject, "SetLightMapShowCalcOn", 113, SetLightMapShowCalcOn)
DISP_FUNCTION_ID(RhinoScriptObject, "SetLightMapUseForGlossyRaysOn", 114, SetLightMapUseForGlossyRaysOn)
DISP_FUNCTION_ID(RhinoScriptObject, "SetLightMapClearCurrentMap", 115, SetLightMapClearCurrentMap)
DISP_FUNCTION_ID(RhinoScriptObject, "SetCameraType", 116, SetCameraType)
DISP_FUNCTION_ID(RhinoScriptObject, "SetCameraFOVOn", 117, SetCameraFOVOn)
DISP_FUNCTION_ID(RhinoScriptObject, "SetPhysicalCameraOn", 118, SetPhysicalCameraOn)
DISP_FUNCTION_ID(RhinoScriptObject, "SetPhysicalCameraType", 119, SetPhysicalCameraType)
DISP_FUNCTION_ID(RhinoScriptObject, "SetPhysicalCameraShutterSpeed", 120, SetPhysicalCameraShutterSpeed)
DISP_FUNCTION_ID(RhinoScriptObject, "SetPhysicalCameraFNumber", 121, SetPhysicalCameraFNumber)
DISP_FUNCTION_ID(RhinoScriptObject, "SetPhysicalCameraISO", 122, SetPhysicalCameraISO)
DISP_FUNCTION_ID(RhinoScriptObject, "SetPhysicalCameraWhiteBalance", 123, SetPhysicalCameraWhiteBalance)
DISP_FUNCTION_ID(RhinoScriptObject, "SetPhysicalCameraExposureOn", 124, SetPhysicalCameraExposureOn)
DISP_FUNCTION_ID(RhinoScriptObject, "SetPhysicalCameraVignettingOn", 125, SetPhysicalCameraVignettingOn)
DISP_FUNCTION_ID(RhinoScriptObject, "SetDepthOfFieldOn", 126, SetDepthOfFieldOn)
DISP_FUNCTION_ID(RhinoScriptObject, "SetDepthOfFieldAperture", 127, SetDepthOfFieldAperture)
DISP_FUNCTION_ID(RhinoScriptObject, "SetDepthOfFieldSidesOn", 128, SetDepthOfFieldSidesOn)
DISP_FUNCTION_ID(RhinoScriptObject, "SetDepthOfFieldSubdivision", 129, SetDepthOfFieldSubdivision)
DISP_FUNCTION_ID(RhinoScriptObject, "SetRenderOutputSize", 130, SetRenderOutputSize)
DISP_FUNCTION_ID(RhinoScriptObject, "SetRenderOutputPixelAspect", 131, SetRenderOutputPixelAspect)
DISP_FUNCTION_ID(RhinoScriptObject, "SetDistributedRenderingOn", 132, SetDistributedRenderingOn)
DISP_FUNCTION_ID(RhinoScriptObject, "SetDistributedRenderingAddServer", 133, SetDistributedRenderingAddServer)
DISP_FUNCTION_ID(RhinoScriptObject, "SetDistributedRenderingAssetCollectionOn", 134,
                 SetDistributedRenderingAssetCollectionOn)
DISP_FUNCTION_ID(RhinoScriptObject, "GetIrradianceMapMinMaxRate", 135, GetIrradianceMapMinMaxRate)
DISP_FUNCTION_ID(RhinoScriptObject, "GetIrradianceMapHSubdivisions", 137, GetIrradianceMapHSubdivisions)
DISP_FUNCTION_ID(RhinoScriptObject, "GetIrradianceMapSamples", 138, GetIrradianceMapSamples)
DISP_FUNCTION_ID(RhinoScriptObject, "GetIrradianceMapColorThreshold", 139, GetIrradianceMapColorThreshold)
DISP_FUNCTION_ID(RhinoScriptObject, "GetIrradianceMapNormalThreshold", 140, GetIrradianceMapNormalThreshold)
DISP_FUNCTION_ID(RhinoScriptObject, "GetIrradianceMapDistanceThreshold", 141, GetIrradianceMapDistanceThreshold)
DISP_FUNCTION_ID(RhinoScriptObject, "GetLightMapSubdivisions", 142, GetLightMapSubdivisions)
DISP_FUNCTION_ID(RhinoScriptObject, "GetLightMapSampleSize", 143, GetLightMapSampleSize)
DISP_FUNCTION_ID(RhinoScriptObject, "GetLightMapPhases", 144, GetLightMapPhases)
DISP_FUNCTION_ID(RhinoScriptObject, "GetRenderOutputSize", 145, GetRenderOutputSize)
DISP_FUNCTION_ID(RhinoScriptObject, "GetRenderOutputPixelAspect", 146, GetRenderOutputPixelAspect)
DISP_FUNCTION_ID(RhinoScriptObject, "GetCameraType", 147, GetCameraType)
DISP_FUNCTION_ID(RhinoScriptObject, "GetCameraFOVAngle", 148, GetCameraFOVAngle)
DISP_FUNCTION_ID(RhinoScriptObject, "GetPhysicalCameraType", 149, GetPhysicalCameraType)
DISP_FUNCTION_ID(RhinoScriptObject, "GetPhysicalCameraShutterSpeed", 150, GetPhysicalCameraShutterSpeed)
DISP_FUNCTION_ID(RhinoScriptObject, "GetPhysicalCameraFNumber", 151, GetPhysicalCameraFNumber)
DISP_FUNCTION_ID(RhinoScriptObject, "GetPhysicalCameraISO", 152, GetPhysicalCameraISO)
DISP_FUNCTION_ID(RhinoScriptObject, "GetPhysicalCameraWhiteBalance", 153, GetPhysicalCameraWhiteBalance)
DISP_FUNCTION_ID(RhinoScriptObject, "GetDepthOfFieldAperture", 154, GetDepthOfFieldAperture)
DISP_FUNCTION_ID(RhinoScriptObject, "GetDepthOfFieldSides", 155, GetDepthOfFieldSides)
DISP_FUNCTION_ID(RhinoScriptObject, "GetDepthOfFieldSubdivisions", 156, GetDepthOfFieldSubdivisions)
DISP_FUNCTION_ID(RhinoScriptObject, "AddResourceSearchPath", 159, AddResourceSearchPath)
DISP_FUNCTION_ID(RhinoScriptObject, "SaveOrvopt", 160, SaveOrvopt)
DISP_FUNCTION_ID(RhinoScriptObject, "SetObjectExclusionForMaterial", 161, SetObjectExclusionForMaterial)
DISP_FUNCTION_ID(RhinoScriptObject, "GetObjectExclusionForMaterial", 162, GetObjectExclusionForMaterial)
DISP_FUNCTION_ID(RhinoScriptObject, "SetAlphaContributionForMaterial", 163, SetAlphaContributionForMaterial)
DISP_FUNCTION_ID(RhinoScriptObject, "GetAlphaContributionForMaterial", 164, GetAlphaContributionForMaterial)
DISP_FUNCTION_ID(RhinoScriptObject, "GetPrimaryEngineSettings", 165, GetPrimaryEngineSettings)
DISP_FUNCTION_ID(RhinoScriptObject, "GetSecondaryEngineSettings", 166, GetSecondaryEngineSettings)
DISP_FUNCTION_ID(RhinoScriptObject, "GetCausticsOn", 167, GetCausticsOn)
DISP_FUNCTION_ID(RhinoScriptObject, "GetDependentMapsForOrvmat", 168, GetDependentMapsForOrvmat)
DISP_FUNCTION_ID(RhinoScriptObject, "GetDependentMapsForOrvopt", 169, GetDependentMapsForOrvopt)
DISP_FUNCTION_ID(RhinoScriptObject, "GetObjectExclusionShortCircuitForMaterial", 170,
                 GetObjectExclusionShortCircuitForMaterial)
DISP_FUNCTION_ID(RhinoScriptObject, "SetObjectExclusionShortCircuitForMaterial", 171,
                 SetObjectExclusionShortCircuitForMaterial)
DISP_FUNCTION_ID(RhinoScriptObject, "GetCameraFOVOn", 172, GetCameraFOVOn)
DISP_FUNCTION_ID(RhinoScriptObject, "GetPhysicalCameraOn", 173, GetPhysicalCameraOn)
DISP_FUNCTION_ID(RhinoScriptObject, "GetPhysicalCameraExposureOn", 174, GetPhysicalCameraExposureOn)
DISP_FUNCTION_ID(RhinoScriptObject, "GetPhysicalCameraVignettingOn", 175, GetPhysicalCameraVignettingOn)
DISP_FUNCTION_ID(RhinoScriptObject, "GetDepthOfFieldOn", 176, GetDepthOfFieldOn)
DISP_FUNCTION_ID(RhinoScriptObject, "GetDepthOfFieldSidesOn", 177, GetDepthOfFieldSidesOn)
DISP_FUNCTION_ID(RhinoScriptObject, "SetDepthOfFieldFocalDistOn", 178, SetDepthOfFieldFocalDistOn)
DISP_FUNCTION_ID(RhinoScriptObject, "GetDepthOfFieldFocalDistOn", 179, GetDepthOfFieldFocalDistOn)
DISP_FUNCTION_ID(RhinoScriptObject, "GetDepthOfFieldFocalDist", 180, GetDepthOfFieldFocalDist)
DISP_FUNCTION_ID(RhinoScriptObject, "SetPhysicalCameraLensShift", 181, SetPhysicalCameraLensShift)
DISP_FUNCTION_ID(RhinoScriptObject, "GetPhysicalCameraLensShift", 182, GetPhysicalCameraLensShift)
DISP_FUNCTION_ID(RhinoScriptObject, "SetZdepthBlackVal", 183, SetZdepthBlackVal)
DISP_FUNCTION_ID(RhinoScriptObject, "GetZdepthBlackVal", 184, GetZdepthBlackVal)
DISP_FUNCTION_ID(RhinoScriptObject, "SetZdepthWhiteVal", 185, SetZdepthWhiteVal)
DISP_FUNCTION_ID(RhinoScriptObject, "GetZdepthWhiteVal", 186, GetZdepthWhiteVal)
DISP_FUNCTION_ID(RhinoScriptObject, "SetZdepthClamp", 187, SetZdepthClamp)
DISP_FUNCTION_ID(RhinoScriptObject, "GetZdepthClamp", 188, GetZdepthClamp)
END_DISPATCH_MAP()

}  // namespace LumoForRhino
