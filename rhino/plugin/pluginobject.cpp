// The plug-in object, the library's application object and the exports the
// host's plug-in loader asks for.
#include "lumoforrhino/pluginobject.h"

#include "core/commonfolder.h"
#include "core/dr/drclient.h"
#include "core/plugman.h"
#include "lumo/lumo.h"
#include "lumoforrhino/hostmaterial.h"
#include "lumoforrhino/hostwindows.h"
#include "lumoforrhino/lightpages.h"
#include "lumoforrhino/materialclashdialog.h"
#include "lumoforrhino/materialeditorbinding.h"
#include "lumoforrhino/options.h"
#include "lumoforrhino/optionsrollout.h"
#include "lumoforrhino/plugin.h"
#include "lumoforrhino/render.h"
#include "lumoforrhino/renderer.h"
#include "lumoforrhino/renderframe.h"
#include "lumoforrhino/textureeditorbinding.h"
#include "lumoforrhino/textutils.h"
#include "lumoforrhino/toolkit.h"
#include "mfc/afxwin.h"

// C linkage keeps the exported names unmangled, so a loader can look them up by their plain names.
// The default visibility keeps them exported even when the library is built with hidden symbols.
#define LUMOFORRHINO_EXPORT extern "C" __attribute__((visibility("default")))

namespace LumoForRhino {

// ---------------------------------------------------------------------------
// The application object

class CLumoForRhinoApp : public CWinApp {
 public:
  CLumoForRhinoApp() : CWinApp() {}
  // In a windowed host: joins the host's running toolkit application (no
  // second one is started), wraps its main window and installs the core's
  // window library. Headless: nothing of the toolkit.
  BOOL InitInstance() override {
    // The base class must succeed first. A return of 0 reports a failed start, and the toolkit is
    // then never touched.
    if (!CWinApp::InitInstance()) return 0;
    // StartToolkit also returns true in a headless host, where it does nothing, so a missing main
    // window doesn't count as a failure.
    return StartToolkit() ? 1 : 0;
  }
  int ExitInstance() override {
    // The toolkit goes down before the base class exits, the reverse of the order in InitInstance.
    StopToolkit();
    return CWinApp::ExitInstance();
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CLumoForRhinoApp, CWinApp)
END_MESSAGE_MAP()

static CLumoForRhinoApp theApp;

// ---------------------------------------------------------------------------
// The render entry

namespace {
// Not owned: SetRenderRequestHandler only stores the pointer, so the handler must outlive its
// registration. Null means that render requests are refused.
RenderRequestHandler* g_renderHandler = nullptr;
// The distributed-render client, from load to unload.
TavLumoCore::OrvaneDRClient* g_drClient = nullptr;
// Used twice in OnLoadPlugIn, for the library-wide setting and for the client itself; both have to
// name the same port.
constexpr int kDRControlPort = 20211;
}  // namespace

void SetRenderRequestHandler(RenderRequestHandler* handler) { g_renderHandler = handler; }
RenderRequestHandler* GetRenderRequestHandler() { return g_renderHandler; }

namespace {
// The render entry for a request of the host, or null (with the reason on
// the command line) while the frame buffer pumps messages or without one.
RenderRequestHandler* AcceptRenderRequest() {
  // Tested before the handler, so a request that arrives from inside the message pump is turned
  // away even when a handler is set.
  if (IsPumpingMessages()) {
    RhinoApp().Print(L"Please wait for the frame buffer to finish\n");
    return nullptr;
  }
  // Only prints; the null handler is then returned below, and the callers turn it into
  // CRhinoCommand::failure.
  if (!g_renderHandler) RhinoApp().Print(L"Lumo for Rhino cannot render documents yet\n");
  return g_renderHandler;
}
}  // namespace

// ---------------------------------------------------------------------------
// The plug-in object

static CLumoForRhinoPlugIn thePlugIn;

// Builds the settings key as "Plug-Ins\", the plug-in id as text and "\Settings", then registers
// the object. As thePlugIn is a static object, this runs while the library is being loaded, before
// OnLoadPlugIn, and GetPlugIn gives this object from then on.
CLumoForRhinoPlugIn::CLumoForRhinoPlugIn() : m_versionText(kVersionText) {
  ON_String id;
  ON_UuidToString(LumoForRhinoPlugInId(), id);
  m_settingsKey = "Plug-Ins\\";
  m_settingsKey += id;
  m_settingsKey += "\\Settings";
  SetPlugIn(this);
}

// Menu and pages are also deleted in OnUnloadPlugIn. Repeating it here covers an unload that
// returned early because of a running render.
CLumoForRhinoPlugIn::~CLumoForRhinoPlugIn() {
  DeletePlugInMenu();
  DeleteLightPropertyPages();
  // Clears the registration only if it still names this object, so another registered plug-in
  // object is left alone.
  if (GetPlugIn() == this) SetPlugIn(nullptr);
}

GUID CLumoForRhinoPlugIn::PlugInGuid() const {
  // Makes this library's MFC module state current until the method returns. The host calls in with
  // its own state active, and MFC would otherwise look up resources and module data there. The
  // other methods that the host enters start the same way.
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  return LumoForRhinoPlugInId();
}

const wchar_t* CLumoForRhinoPlugIn::PlugInTitle() const {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  return kTitle;
}

const wchar_t* CLumoForRhinoPlugIn::LocalPlugInName() const { return PlugInTitle(); }

// A found interface is returned with one reference added on behalf of the caller, who has to
// release it. A null result adds none.
void* CLumoForRhinoPlugIn::GetPlugInObjectInterface(const ON_UUID& iid) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  void* found = m_scriptObject.GetInterface(iid);
  if (found) m_scriptObject.ExternalAddRef();
  return found;
}

const wchar_t* CLumoForRhinoPlugIn::PlugInVersionText() const {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  // Points into m_versionText, so the text is valid as long as the plug-in object lives and its
  // string isn't changed.
  return m_versionText.Array();
}

// Gives the plug-in's folder without trailing separators, because callers append parts such as
// "/LumoPlugins". For example "/a/b//" becomes "/a/b", while a lone "/" is kept by the size test.
// On failure the result is false and the folder is empty.
bool CLumoForRhinoPlugIn::GetPlugInFolderPath(std::wstring& folder) const {
  folder.clear();
  ON_wString path;
  if (!GetPlugInFolder(path) || path.IsEmpty()) return false;
  folder = fromONwString(path);
  while (folder.size() > 1 && (folder.back() == L'/' || folder.back() == L'\\')) folder.pop_back();
  return true;
}

// Follows the same contract as GetPlugInFolderPath, with an empty key on failure, but leaves the
// path as the host gave it.
bool CLumoForRhinoPlugIn::GetPlugInRegistryKeyPath(std::wstring& key) const {
  key.clear();
  ON_wString path;
  if (!GetPlugInRegistryKey(path) || path.IsEmpty()) return false;
  key = fromONwString(path);
  return true;
}

// Brings the library up in dependency order: core, folders and editors, options, renderer,
// windows, render client, event watcher. A return of 0 tells the host that loading failed, and
// this is possible only in the first two steps, before any of the objects below exist.
int CLumoForRhinoPlugIn::OnLoadPlugIn() {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  // Set before lumoInit, so the port is already in place when the library starts.
  TavLumoCore::setDRControlPort(kDRControlPort);
  if (!LmUtils::lumoInit(0)) {
    AfxMessageBox(L"Failed to initalize Lumo module", MB_ICONEXCLAMATION);
    return 0;
  }
  std::wstring folder;
  if (!GetPlugInFolderPath(folder)) {
    // Balances the successful lumoInit above, since a failed load must not leave the library
    // initialised.
    LmUtils::lumoDone();
    return 0;
  }
  std::wstring registryKey;
  // A missing registry key isn't fatal: the editors then go without their stored information. This
  // has to come before SetUpTextureEditor, which reads the texture editor's size.
  if (GetPlugInRegistryKeyPath(registryKey)) LoadEditorsInfo(registryKey);
  LoadPlugInMenu();

  const std::wstring commonFolder = TavLumoCore::GetOrvaneCommonFolder();
  if (commonFolder.empty())
    RhinoMessageBox(
        L"Failed to locate Orvane common folder - this could cause some problems. Try repairing your "
        L"installation",
        L"OnLoadPlugIn", MB_ICONEXCLAMATION);
  const std::wstring pluginsFolder = folder + L"/LumoPlugins";
  SetUpOptionsEditor(folder, commonFolder);
  SetUpTextureEditor(folder);
  SetUpMaterialEditor(folder, commonFolder);

  TavLumoCore::createGlobalLightManager();
  SetPlugInUnloading(false);

  // The options are created before the renderer, which receives the address of the structure
  // inside them. They must therefore outlive the renderer, and OnUnloadPlugIn deletes the two in
  // that order.
  auto* options = new LumoForRhinoOptions();
  SetPlugInOptions(options);
  SetFrameBufferCallback(new LumoForRhinoLmFBCallback());
  auto* renderer = new LumoForRhinoRenderer(&options->GetOptions());
  SetRenderer(renderer);
  SetPlugInRenderer(renderer);
  // What kept a renderer plug-in library from loading is told on the
  // command line: without them a render has nothing to build a scene from.
  renderer->loadPlugins(pluginsFolder);
  for (const std::string& line : renderer->pluginLoadMessages()) RhinoApp().Print("%s", line.c_str());
  if (renderer->loadedLibraryCount() == 0)
    RhinoApp().Print(L"%s loaded no renderer plug-in library from %s; renders will fail\n", PlugInTitle(),
                     pluginsFolder.c_str());

  CreateHostWindows();
  // The client and the renderer refer to each other: the client takes the renderer here, and the
  // next line gives the renderer the client. Unloading has to undo both links.
  g_drClient = new TavLumoCore::OrvaneDRClient(renderer, GetProgressCallback(), kDRControlPort);
  renderer->setDRClient(g_drClient);
  InstallHostColorDialog();
  if (IsWindowedHost()) InstallMaterialClashDialog();

  RhinoApp().Print(L"Loading %s, version %s\n", PlugInTitle(), PlugInVersionText());
  m_eventWatcher.Register();
  m_eventWatcher.Enable(true);
  SetPlugInEventWatcher(&m_eventWatcher);
  // A document that is already open when the plug-in loads raised its event before the watcher was
  // registered, so it is announced by hand.
  if (CRhinoDoc* doc = RhinoApp().ActiveDoc()) m_eventWatcher.OnNewDocument(*doc);
  // The scene walk's entry, unless the library brought its own (test
  // fixtures do).
  if (!GetRenderRequestHandler()) SetRenderRequestHandler(&SceneWalkRenderEntry());
  // The base class is called last, when all the plug-in's own objects are in place, and its result
  // becomes the result of the load.
  return CRhinoRenderPlugIn::OnLoadPlugIn();
}

// Destroys the windows while the host is still asking for settings. OnUnloadPlugIn calls
// DestroyHostWindows again and relies on its result there.
void CLumoForRhinoPlugIn::OnSaveAllSettings() {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  DestroyHostWindows();
}

void CLumoForRhinoPlugIn::OnUnloadPlugIn() {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  SetPlugInUnloading(true);
  RemoveMaterialClashDialog();
  // Must run before SaveEditorsInfo, because it copies the editor's last window size into
  // TextureEditorSize.
  ShutDownTextureEditor();
  std::wstring registryKey;
  if (GetPlugInRegistryKeyPath(registryKey)) SaveEditorsInfo(registryKey);
  // Only the scene walk's entry is withdrawn; a handler that somebody else installed stays
  // registered, as OnLoadPlugIn left it.
  if (GetRenderRequestHandler() == &SceneWalkRenderEntry()) SetRenderRequestHandler(nullptr);
  // The global pointer is cleared first, so nobody reaches the watcher through it while it is
  // disabled and unregistered.
  SetPlugInEventWatcher(nullptr);
  m_eventWatcher.Enable(false);
  m_eventWatcher.UnRegister();

  // The host asks for the settings first; a host that did not gets the
  // windows destroyed here. A render that does not stop keeps everything it
  // uses.
  if (!DestroyHostWindows()) {
    RhinoApp().Print(L"Lumo for Rhino is unloaded while a render runs; its objects are left in place\n");
    return;
  }
  // Fetched into a local, because the global pointers are cleared before the object is deleted.
  LumoForRhinoRenderer* renderer = GetRenderer();
  // The client refers to the renderer: it goes first.
  if (renderer) renderer->setDRClient(nullptr);
  delete g_drClient;
  g_drClient = nullptr;
  SetPlugInRenderer(nullptr);
  SetRenderer(nullptr);
  delete renderer;
  delete GetFrameBufferCallback();
  SetFrameBufferCallback(nullptr);
  // Deleted after the renderer, which was built on a pointer into these options.
  delete GetPlugInOptions();
  SetPlugInOptions(nullptr);
  ShutDownMaterialEditor();
  TavLumoCore::releaseGlobalLightManager();
  DeletePlugInMenu();
  DeleteLightPropertyPages();
  // Ends the library only after the objects that use it are gone. It pairs with the lumoInit in
  // OnLoadPlugIn.
  LmUtils::lumoDone();
  CRhinoRenderPlugIn::OnUnloadPlugIn();
}

void CLumoForRhinoPlugIn::AddLightPropertyPages(ON_SimpleArray<CRhinoObjectPropertiesDialogPage*>& pages) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  // Hands out the stored pointers. The plug-in still deletes the pages itself in
  // DeleteLightPropertyPages. If CreateLightPropertyPages hasn't run, nothing is appended.
  pages.Append(m_lightPages.Count(), m_lightPages.Array());
}

void CLumoForRhinoPlugIn::CreateLightPropertyPages() {
  // Creates the pages once; later calls find a filled array and do nothing. The namespace
  // qualifier is needed to reach the free function, since the plain name would find this method.
  if (m_lightPages.Count() == 0) LumoForRhino::CreateLightPropertyPages(m_lightPages);
}

void CLumoForRhinoPlugIn::DeleteLightPropertyPages() {
  for (int i = 0; i < m_lightPages.Count(); ++i) delete m_lightPages[i];
  // Emptying the array makes a second call harmless, and there is one: both the unload and the
  // destructor come here.
  m_lightPages.Empty();
}

CRhinoCommand::result CLumoForRhinoPlugIn::RenderScene(const CRhinoCommandContext& context, bool bPreview) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  RenderRequestHandler* handler = AcceptRenderRequest();
  return handler ? handler->RenderScene(context, bPreview) : CRhinoCommand::failure;
}

CRhinoCommand::result CLumoForRhinoPlugIn::RenderViewRegion(const CRhinoCommandContext& context, bool bPreview,
                                                            CRhinoView* view, const RECT& rect, bool bInWindow) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  RenderRequestHandler* handler = AcceptRenderRequest();
  return handler ? handler->RenderViewRegion(context, bPreview, view, rect, bInWindow) : CRhinoCommand::failure;
}

bool CLumoForRhinoPlugIn::WriteDocument(CRhinoDoc& doc, ON_BinaryArchive& archive,
                                        const CRhinoFileWriteOptions& options) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  // The base class writes its part first, and ReadDocument reads in the same order. Changing one
  // side alone would make the archive unreadable.
  if (!CRhinoRenderPlugIn::WriteDocument(doc, archive, options)) return false;
  LumoForRhinoOptions* lumoOptions = GetPlugInOptions();
  // Without options, which exist only between load and unload, the write is reported as failed.
  return lumoOptions && lumoOptions->Write(archive);
}

bool CLumoForRhinoPlugIn::ReadDocument(CRhinoDoc& doc, ON_BinaryArchive& archive,
                                       const CRhinoFileReadOptions& options) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  if (!CRhinoRenderPlugIn::ReadDocument(doc, archive, options)) return false;
  // The stored options replace the current ones only when a document is opened or created from a
  // file. In another mode, such as an import, the method succeeds without reading them, so the
  // open document keeps its own.
  if (!options.Mode(CRhinoFileReadOptions::OpenMode) && !options.Mode(CRhinoFileReadOptions::NewMode)) return true;
  LumoForRhinoOptions* lumoOptions = GetPlugInOptions();
  return lumoOptions && lumoOptions->Read(archive, &doc);
}

bool CLumoForRhinoPlugIn::OnAssignMaterial(HWND, ON_Material& material) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  return LumoForRhino::OnAssignMaterial(material);
}

bool CLumoForRhinoPlugIn::HasSceneMaterials() {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  // The qualifier matters: the plain name would find this method again and recurse without end.
  return LumoForRhino::HasSceneMaterials();
}

bool CLumoForRhinoPlugIn::EditMaterial(HWND, ON_Material& material) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  return LumoForRhino::EditMaterial(material);
}

bool CLumoForRhinoPlugIn::IsMaterialSharedBySelection(const ON_Material& material) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  return LumoForRhino::IsMaterialSharedBySelection(material);
}

bool CLumoForRhinoPlugIn::CreateDefaultMaterial(HWND, ON_Material& material) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  return LumoForRhino::CreateDefaultMaterial(material);
}

void CLumoForRhinoPlugIn::CloseFrameBuffer() {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  // Does nothing when there is no frame buffer, so it may be called at any time between load and
  // unload.
  if (LmUtils::LumoLmFB* frameBuffer = GetFrameBuffer()) frameBuffer->close();
}

}  // namespace LumoForRhino

// ---------------------------------------------------------------------------
// Exports for the host's plug-in loader

LUMOFORRHINO_EXPORT int RhinoPlugInSdkVersion() { return RHINO_SDK_VERSION; }
// Like the SDK version above, this is a macro fixed at build time, so it tells which SDK the
// library was built against and not which host is running.
LUMOFORRHINO_EXPORT int RhinoPlugInSdkServiceRelease() { return RHINO_SDK_SERVICE_RELEASE; }
LUMOFORRHINO_EXPORT const wchar_t* RhinoPlugInDeveloperOrganization() { return L"Orvane"; }
LUMOFORRHINO_EXPORT const wchar_t* RhinoPlugInDeveloperAddress() { return L"Orvane\nRendering Software"; }
LUMOFORRHINO_EXPORT const wchar_t* RhinoPlugInDeveloperCountry() { return L"-"; }
LUMOFORRHINO_EXPORT const wchar_t* RhinoPlugInDeveloperPhone() { return L"-"; }
LUMOFORRHINO_EXPORT const wchar_t* RhinoPlugInDeveloperFax() { return L"-"; }
LUMOFORRHINO_EXPORT const wchar_t* RhinoPlugInDeveloperEmail() { return L"support@orvane.example"; }
LUMOFORRHINO_EXPORT const wchar_t* RhinoPlugInDeveloperWebsite() {
  return LumoForRhino::CLumoForRhinoPlugIn::kWebAddress;
}
// Forwards to the website export, so both answers follow from the one constant kWebAddress.
LUMOFORRHINO_EXPORT const wchar_t* RhinoPlugInUpdateURL() { return RhinoPlugInDeveloperWebsite(); }
