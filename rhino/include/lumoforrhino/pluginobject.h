// CLumoForRhinoPlugIn: the render plug-in the host loads. One static
// instance lives in the plug-in library. Its load handler starts the
// renderer core, reads the editors' window sizes from the registry, makes
// the process-wide objects (options, frame-buffer callback, renderer over
// the "LumoPlugins" folder beside the library) and the host windows, and
// prints "Loading Lumo for Rhino, version ..." on the command line; the
// save-settings request destroys the host windows and the unload handler
// releases the rest.
//
// The host's render commands reach the render entry through a
// RenderRequestHandler (the scene walk installs one); without a handler
// they fail with a message.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/dr/drclient.h"
#include "lumoforrhino/plugin.h"
#include "lumoforrhino/eventwatcher.h"
#include "lumoforrhino/scriptobject.h"
#include "rhino/sdk.h"

class CMenu;

namespace LumoForRhino {

// The render entry of the host's render commands.
class RenderRequestHandler {
 public:
  virtual CRhinoCommand::result RenderScene(const CRhinoCommandContext& context, bool bPreview) = 0;
  virtual CRhinoCommand::result RenderViewRegion(const CRhinoCommandContext& context, bool bPreview, CRhinoView* view,
                                                 const RECT& rect, bool bInWindow) = 0;

 protected:
  ~RenderRequestHandler() = default;
};
// Installs the render entry (not owned; null removes it).
void SetRenderRequestHandler(RenderRequestHandler* handler);
RenderRequestHandler* GetRenderRequestHandler();

class CLumoForRhinoPlugIn : public CRhinoRenderPlugIn {
 public:
  // The build date that the version text gives.
  static constexpr const wchar_t* kVersionText = L"Dec 19 2008  13:30:00";
  static constexpr const wchar_t* kTitle = L"Lumo for Rhino";
  // The maker's web page: the help command opens it.
  static constexpr const wchar_t* kWebAddress = L"https://orvane.example/lumo";
  // The plug-in menu (menu resource kMenuResource) and its command ids.
  static constexpr UINT kMenuResource = 6031;
  static constexpr UINT kMenuOptions = 33004;
  static constexpr UINT kMenuFrameBuffer = 33007;
  static constexpr UINT kMenuMaterialEditor = 33008;
  static constexpr UINT kMenuHelp = 33009;

  CLumoForRhinoPlugIn();
  ~CLumoForRhinoPlugIn() override;

  GUID PlugInGuid() const override;
  const wchar_t* PlugInTitle() const override;
  const wchar_t* LocalPlugInName() const override;
  const wchar_t* PlugInVersionText() const override;
  int OnLoadPlugIn() override;
  void OnSaveAllSettings() override;
  void OnUnloadPlugIn() override;
  bool AddToPlugInHelpMenu() const override { return true; }
  // Opens the maker's web page with the desktop's opener ("xdg-open", the
  // address as its one argument, no shell); false, with the reason in a
  // message box, when the opener cannot run or fails.
  bool OnDisplayPlugInHelp(HWND hWnd) const override;
  // Status texts of the plug-in menu's items (empty for other menus and ids).
  ON_wString GetMenuMessageString(HMENU hmenu, UINT id) const override;
  // Runs a plug-in menu command; false (nothing done) while the plug-in is
  // not the current renderer, else true, also for an unknown id.
  bool OnPlugInMenuCommand(WPARAM wParam) override;
  // The host asks before it writes a document: the plug-in always writes
  // its section.
  bool CallWriteDocument(const CRhinoFileWriteOptions&) override { return true; }
  // The host's writing first, then the options' section (LumoForRhinoOptions::Write).
  bool WriteDocument(CRhinoDoc& doc, ON_BinaryArchive& archive, const CRhinoFileWriteOptions& options) override;
  // The host's reading first; then, when a document is opened or started
  // from a template (read modes 1 and 2), the options' section. Other reads
  // (imports) leave the live options alone and answer true.
  bool ReadDocument(CRhinoDoc& doc, ON_BinaryArchive& archive, const CRhinoFileReadOptions& options) override;
  CRhinoCommand::result RenderScene(const CRhinoCommandContext& context, bool bPreview) override;
  CRhinoCommand::result RenderViewRegion(const CRhinoCommandContext& context, bool bPreview, CRhinoView* view,
                                         const RECT& rect, bool bInWindow) override;
  // The host's material dialogs (hostmaterial.h). The dialogs open over the
  // host window wrapper whatever parent the host gives.
  bool OnAssignMaterial(HWND parent, ON_Material& material) override;
  bool HasSceneMaterials() override;
  bool EditMaterial(HWND parent, ON_Material& material) override;
  bool IsMaterialSharedBySelection(const ON_Material& material) override;
  bool CreateDefaultMaterial(HWND parent, ON_Material& material) override;
  bool AllowsDefaultMaterialCreation() override { return true; }
  bool OwnsRendererLibrary(ON_wString) override { return false; }
  // Hides the frame buffer (its close operation).
  void CloseFrameBuffer() override;
  void OnRendererSwitched(bool bIsCurrentRenderer) override;
  // The script object's IUnknown or IDispatch (one reference added); null
  // for any other interface id.
  void* GetPlugInObjectInterface(const ON_UUID& iid) override;
  // Hands the host the light pages (made with the host windows).
  void AddLightPropertyPages(ON_SimpleArray<CRhinoObjectPropertiesDialogPage*>& pages) override;
  // Makes the light pages (lightpages.h) once; DeleteLightPropertyPages
  // deletes them with their windows.
  void CreateLightPropertyPages();
  void DeleteLightPropertyPages();

  // The library's folder without a trailing separator; false (and empty)
  // when the host does not know it.
  bool GetPlugInFolderPath(std::wstring& folder) const;
  // The plug-in's registry key below HKEY_CURRENT_USER; false when unknown.
  bool GetPlugInRegistryKeyPath(std::wstring& key) const;

  bool IsCurrentRenderer() const { return m_isCurrentRenderer != 0; }
  // Shows or hides the toolbars of the toolbar file "Misc/LumoForRhinoV4.tb"
  // in the plug-in's folder (read when the host does not have it yet);
  // false when the file is missing, cannot be read or a toolbar refuses.
  bool ShowPlugInToolBars(bool bShow);
  bool IsUnloading() const { return IsPlugInUnloading(); }
  // "Plug-Ins\<identifier>\Settings".
  const ON_String& SettingsKey() const { return m_settingsKey; }

  // The event watcher's answers: the meshes or the lights cached from the
  // last render are stale.
  bool IsGeometryDirty() const { return m_eventWatcher.IsGeometryDirty(); }
  bool AreLightsDirty() const { return m_eventWatcher.AreLightsDirty(); }

 private:
  ON_wString m_versionText;
  ON_String m_settingsKey;
  // Loads the plug-in menu; false (m_menu null) when it cannot be loaded.
  bool LoadPlugInMenu();
  void DeletePlugInMenu();

  int m_isCurrentRenderer = 0;
  CMenu* m_menu = nullptr;
  // Registered and enabled from load to unload.
  CLumoForRhinoEventWatcher m_eventWatcher;
  // The light property pages, owned.
  ON_SimpleArray<CRhinoObjectPropertiesDialogPage*> m_lightPages;
  // The automation object the host's scripts call.
  RhinoScriptObject m_scriptObject;
};

// The editors' window sizes and the render-node list in the registry:
// values "TexEd_cx", "TexEd_cy", "OptEd_cx", "OptEd_cy", "MatEd_cx",
// "MatEd_cy" (REG_DWORD) and "DRHostList" (REG_BINARY) of the key
// HKEY_CURRENT_USER\<keyPath> (a trailing backslash is removed). Loading
// reads the sizes that exist and leaves the others, and replaces the
// render-node list with the stored one (empty without the value); nothing
// happens when the key does not exist. Saving writes all six sizes (-1 as
// 0xFFFFFFFF) and the list; a key that cannot be created or written is
// reported in a message box.
void LoadEditorsInfo(const std::wstring& keyPath);
void SaveEditorsInfo(const std::wstring& keyPath);
// The "DRHostList" value: UTF-16LE without a byte-order mark; per entry the
// host, NUL, "true" or "false", NUL; one more NUL at the end. Decoding reads
// whole characters (an odd last byte is dropped) and stops at the first
// host or flag text without a NUL after it (that entry is not added); a
// flag of "false" in any case disables the entry, any other enables it.
std::vector<uint8_t> EncodeDRHostList(const TavLumoCore::DRHostList& list);
TavLumoCore::DRHostList DecodeDRHostList(const std::vector<uint8_t>& bytes);
// The registry key that keyPath names ("HKEY_CURRENT_USER\...").
std::string EditorsInfoKey(const std::wstring& keyPath);

}  // namespace LumoForRhino
