// The host's texture editor: factory, offered kinds, preview and sun lights.
#include "lumoforrhino/textureeditorbinding.h"

#include "core/light.h"
#include "core/nametables.h"
#include "core/previewutils.h"
#include "core/texture.h"
#include "coregui/renderwindow.h"
#include "lumoforrhino/eventwatcher.h"
#include "lumoforrhino/lights.h"
#include "lumoforrhino/plugin.h"
#include "lumoforrhino/pluginobject.h"
#include "rhino/sdk.h"

namespace LumoForRhino {

namespace {

namespace TextureKind = TavLumoCore::TextureKind;

// The kinds the host offers, in the chooser's order.
const int kOfferedKinds[] = {TextureKind::Bitmap, TextureKind::Fresnel, TextureKind::Sky, TextureKind::UVW,
                             TextureKind::Noise, TextureKind::Checker, TextureKind::AColor, TextureKind::Grid,
                             TextureKind::Cloth, TextureKind::Bulge, TextureKind::Blend};

// The editor's file finder follows the document folders.
class EditorSearchPaths : public TextureEditorSearchPaths {
 public:
  // Passes the call on to the editor's static search list, so the object itself holds no state.
  void AddSearchPath(const std::wstring& folder) override { TextureEditor::AddSearchPath(folder); }
  void RemoveSearchPath(const std::wstring& folder) override { TextureEditor::RemoveSearchPath(folder); }
};

// One instance, built on first use. Its address also serves as an identity: ShutDownTextureEditor
// compares it to see whether the registered object is this one.
EditorSearchPaths& editorSearchPaths() {
  static EditorSearchPaths paths;
  return paths;
}

}  // namespace

// ---- Factory

LumoForRhinoTexEdFactory::~LumoForRhinoTexEdFactory() = default;

// The caller gets a raw pointer and has to give it back through destroy, which knows how to
// dispose of an editor with or without a window.
TextureEditor* LumoForRhinoTexEdFactory::create() { return new LumoForRhinoTextureEditor(); }

// Accepts a null argument or a pointer to null and does nothing then. Otherwise the caller's
// pointer is cleared, so a second call with the same variable is harmless.
void LumoForRhinoTexEdFactory::destroy(TextureEditor** editor) {
  if (!editor || !*editor) return;
  // The toolkit deletes a dialog window later; one that was never created
  // has no window and goes at once.
  if ((*editor)->IsCreated())
    (*editor)->Destroy();
  else
    delete *editor;
  *editor = nullptr;
}

void RegisterTextureEditorFactory() {
  auto factory = std::make_shared<LumoForRhinoTexEdFactory>();
  // Passes the raw pointer together with its shared owner; this function keeps no reference of its
  // own once it returns.
  TextureEditor::SetFactory(factory.get(), factory);
}

void SetUpTextureEditor(const std::wstring& plugInFolder) {
  RegisterTextureEditorFactory();
  TextureEditor::SetDataFolder(plugInFolder + L"/Data");
  // Carries the stored size into the editor's own LastSize. ShutDownTextureEditor copies it back
  // the other way.
  const EditorWindowSize& size = TextureEditorSize();
  TextureEditor::LastSize() = wxSize(size.cx, size.cy);
  SetTextureEditorSearchPaths(&editorSearchPaths());
}

void ShutDownTextureEditor() {
  const wxSize size = TextureEditor::LastSize();
  TextureEditorSize().cx = size.x;
  TextureEditorSize().cy = size.y;
  // Withdraws the search paths only if they are still the ones set up here, so a replacement isn't
  // removed.
  if (GetTextureEditorSearchPaths() == &editorSearchPaths()) SetTextureEditorSearchPaths(nullptr);
}

// ---- Editor

wxIMPLEMENT_DYNAMIC_CLASS(LumoForRhinoTextureEditor, TextureEditor);

LumoForRhinoTextureEditor::LumoForRhinoTextureEditor() = default;

LumoForRhinoTextureEditor::~LumoForRhinoTextureEditor() = default;

bool LumoForRhinoTextureEditor::Create(wxWindow* parent, const wxString& title, wxWindowID id, const wxPoint& pos,
                                       const wxSize& size, long style, const wxString& name) {
  // A repeated call on an existing window renews only the id and title; parent, position, size and
  // style are ignored, and the result is true.
  if (created) {
    SetId(id);
    SetTitle(title);
    return created;
  }
  // Set before the base class builds the window, so the slot colour starts as black on first
  // creation.
  slotColor = LmUtils::Color(0.0f, 0.0f, 0.0f);
  return TextureEditor::Create(parent, title, id, pos, size, style, name);
}

// Entry i here belongs to entry i of GetTypeNames. Both walk kOfferedKinds, so adding or moving a
// kind there keeps the two lists in step.
std::vector<int> LumoForRhinoTextureEditor::GetAllowedTypes() {
  return std::vector<int>(std::begin(kOfferedKinds), std::end(kOfferedKinds));
}

wxArrayString LumoForRhinoTextureEditor::GetTypeNames() {
  wxArrayString names;
  for (int kind : kOfferedKinds) names.Add(wxString(TavLumoCore::textureTypeName(kind)));
  return names;
}

void LumoForRhinoTextureEditor::RenderPreview(GenericRenderWindow* window) {
  if (!window || textureType == TextureKind::None) return;
  // Each preview gets a new renderer, which the window receives as a shared pointer. It is given
  // the address of the editor's previewOptions and not a copy made here.
  auto renderer = std::make_shared<LumoForRhinoTextureRenderer>(&previewOptions);
  std::wstring folder;
  if (CLumoForRhinoPlugIn* plugin = GetPlugIn()) plugin->GetPlugInFolderPath(folder);
  renderer->loadPlugins(folder + L"/LumoPlugins");
  // The preview square carries map channel 1 only. The channels are set on a
  // copy: the edited texture may share sub-textures with the caller's.
  TexturePtr texture = GetTexture();
  if (texture) {
    texture = texture->clone();
    TavLumoCore::setTextureMapChannel(texture, 1, -1);
  }
  // The texture may be null here. The multiplier and slot colour are passed on all the same.
  renderer->setTexture(texture, GetMultiplier(), slotColor);
  window->setRenderer(renderer, nullptr, nullptr, nullptr);
}

// Appends a copy of each sun light in the active document to the list, without clearing what the
// list already holds.
int LumoForRhinoTextureEditor::GetSceneSunLights(std::vector<SunLightPtr>& lights) {
  CRhinoDoc* doc = RhinoApp().ActiveDoc();
  if (!doc) return 0;
  const CRhinoLightTable& table = doc->m_light_table;
  const int count = table.LightCount();
  for (int i = 0; i < count; ++i) {
    const CRhinoLight& light = table[i];
    // Deleted lights keep their place in the table until it is purged, so they have to be skipped
    // by hand.
    if (light.IsDeleted()) continue;
    ON_UserData* data = light.Light().GetUserData(LumoForRhinoSunLight::m_userdata_id);
    // The class check guards the static_cast below: user data found under the id is used only if
    // it really is a LumoForRhinoSunLight.
    if (!data || !data->IsKindOf(&LumoForRhinoSunLight::m_class_id)) continue;
    // Viewing the data through its base class makes the copy a plain SunLight object, without the
    // part that ties it to the host's light.
    const auto& sun = static_cast<const TavLumoCore::SunLight&>(*static_cast<LumoForRhinoSunLight*>(data));
    lights.push_back(std::make_shared<TavLumoCore::SunLight>(sun));
  }
  return count;
}

// ---- Preview renderer

LumoForRhinoTextureRenderer::~LumoForRhinoTextureRenderer() { thread.join(); }

bool LumoForRhinoTextureRenderer::startRender() {
  // The thread's function uses this object, so the destructor joins the thread before the members
  // go away.
  if (thread.start(*this, [this] { renderTexturePreview(); })) return true;
  // When no thread starts, nobody else would report the end, so the progress is marked as done
  // here to keep a waiting caller from hanging.
  if (getProgress()) getProgress()->setDone(1);
  return false;
}

}  // namespace LumoForRhino
