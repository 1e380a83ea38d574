// The plug-in menu, its status texts and commands, the toolbars and the
// help page, and the host's renderer switch.
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/textutils.h"
#include "lumoforrhino/pluginobject.h"
#include "lumoforrhino/textutils.h"
#include "mfc/afxmenu.h"

// Builds the plug-in menu and connects it to the host. The menu is registered as a resource during
// static initialisation, LoadPlugInMenu turns it into m_menu, and OnRendererSwitched puts it into
// the host's menu bar or takes it out again. m_isCurrentRenderer records that state, and both
// command handling and teardown depend on it. Menu commands run host scripts, except help, which
// starts the desktop's opener and waits for it to end.
extern char** environ;

namespace LumoForRhino {

namespace {

// Menu resource 6031.
const bool g_menuResource = [] {
  // The ids here are the ones GetMenuMessageString and OnPlugInMenuCommand switch on, so a new
  // entry needs a case in both.
  AfxSetMenuResource(CLumoForRhinoPlugIn::kMenuResource, {
                                                             {CLumoForRhinoPlugIn::kMenuOptions, L"&Options"},
                                                             {CLumoForRhinoPlugIn::kMenuMaterialEditor, L"&Material Editor"},
                                                             {CLumoForRhinoPlugIn::kMenuFrameBuffer, L"Show &LmFB"},
                                                             {0, L""},
                                                             {CLumoForRhinoPlugIn::kMenuHelp, L"&Help"},
                                                         });
  return true;
}();

// The toolbar file below the plug-in's folder.
constexpr const wchar_t* kToolBarFile = L"Misc/LumoForRhinoV4.tb";

// Runs the desktop's opener with the address as its one argument and waits
// for it; empty on success, else why it failed.
std::string OpenWithDesktop(const std::string& address) {
  const char* opener = "xdg-open";
  // argv takes writable char pointers, so these strings own the storage and must outlive the spawn
  // call. No shell is involved, so spaces or special characters in the address need no quoting.
  std::string arg0 = opener, arg1 = address;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ);
  if (spawned != 0) return std::string("The desktop's opener could not be started: ") + std::strerror(spawned);
  int status = 0;
  // A signal can interrupt the wait with EINTR, which is no failure, so the wait is repeated. It
  // also reaps the child, which would otherwise stay behind as a zombie.
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return std::string("The desktop's opener could not be waited for: ") + std::strerror(errno);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::string();
  // posix_spawnp may return 0 even though the program could not be executed; the child then exits
  // with 127.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
    return "The desktop's opener could not be started: " + std::string(opener) + " was not found";
  return "The desktop's opener could not open " + address;
}

}  // namespace

bool CLumoForRhinoPlugIn::LoadPlugInMenu() {
  (void)g_menuResource;
  m_menu = new CMenu();
  if (m_menu->LoadMenu(kMenuResource)) return true;
  delete m_menu;
  m_menu = nullptr;
  return false;
}

void CLumoForRhinoPlugIn::DeletePlugInMenu() {
  // The host's menu bar holds the menu only while this is the current renderer. Removal needs the
  // handle, so it comes before the delete.
  if (m_menu && m_isCurrentRenderer) RemovePlugInMenuFromRhino(m_menu->GetSafeHmenu());
  delete m_menu;
  m_menu = nullptr;
}

ON_wString CLumoForRhinoPlugIn::GetMenuMessageString(HMENU hmenu, UINT id) const {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  // Command ids are unique only within a menu, so another menu's handle gets an empty text.
  if (!m_menu || !hmenu || hmenu != m_menu->GetSafeHmenu()) return ON_wString();
  switch (id) {
    case kMenuOptions:
      return ON_wString(L"Edit Lumo options");
    case kMenuMaterialEditor:
      return ON_wString(L"Manipulate Lumo scene materials");
    case kMenuFrameBuffer:
      return ON_wString(L"Open the current Lumo frame buffer");
    case kMenuHelp:
      return ON_wString(L"Find Lumo for Rhinoceros user guides, tutorials, and other information");
    default:
      return ON_wString();
  }
}

bool CLumoForRhinoPlugIn::OnPlugInMenuCommand(WPARAM wParam) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  if (!m_isCurrentRenderer) return false;
  switch (static_cast<UINT>(wParam)) {
    case kMenuOptions:
      RhinoApp().RunScript(L"orvOptions", 1);
      break;
    case kMenuMaterialEditor:
      RhinoApp().RunScript(L"orvMatEd", 1);
      break;
    case kMenuFrameBuffer:
      RhinoApp().RunScript(L"orvLmFB", 1);
      break;
    case kMenuHelp:
      OnDisplayPlugInHelp(RhinoApp().MainWnd());
      break;
    default:
      break;
  }
  return true;
}

bool CLumoForRhinoPlugIn::OnDisplayPlugInHelp(HWND) const {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  const std::string error = OpenWithDesktop(TavLumoCore::wideToUtf8(kWebAddress));
  if (error.empty()) return true;
  RhinoMessageBox(TavLumoCore::utf8ToWide(error).c_str(), L"LumoForRhinoPlugIn::OnDisplayPlugInHelp",
                  MB_ICONEXCLAMATION);
  return false;
}

void CLumoForRhinoPlugIn::OnRendererSwitched(bool bIsCurrentRenderer) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  m_isCurrentRenderer = bIsCurrentRenderer ? 1 : 0;
  if (m_menu) {
    if (bIsCurrentRenderer)
      InsertPlugInMenuToRhinoMenu(m_menu->GetSafeHmenu(), L"Lumo");
    else
      RemovePlugInMenuFromRhino(m_menu->GetSafeHmenu());
  }
  ShowPlugInToolBars(bIsCurrentRenderer);
}

bool CLumoForRhinoPlugIn::ShowPlugInToolBars(bool bShow) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  std::wstring folder;
  if (!GetPlugInFolderPath(folder)) return false;
  const std::wstring file = folder + L"/" + kToolBarFile;
  std::error_code ec;
  // With the error code argument, a file that can't be examined gives false instead of an
  // exception.
  if (!std::filesystem::is_regular_file(TavLumoCore::wideToUtf8(file), ec)) return false;
  CRhinoUiToolBarManager& manager = RhinoApp().RhinoUiToolBarManager();
  CRhinoUiToolBarCollection* collection = manager.GetToolBarCollection(file.c_str());
  if (!collection) {
    manager.ReadFile(file.c_str(), true, true, true);
    // Reading the file registers its collection with the manager, so the lookup is repeated.
    collection = manager.GetToolBarCollection(file.c_str());
  }
  if (!collection) return false;
  bool all = true;
  // ShowToolBar stands left of && so that one failure doesn't skip the remaining toolbars: if the
  // second of three fails, the third is still switched and the result is false.
  for (int i = 0; i < collection->ToolBarCount(); ++i) all = manager.ShowToolBar(*collection, i, bShow, false) && all;
  return all;
}

}  // namespace LumoForRhino
