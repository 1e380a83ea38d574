// The application object, module state, message boxes and string resources.
#include <dlfcn.h>

#include <filesystem>
#include <map>

#include "mfc/afxwin.h"
#include "rhino/host.h"
#include "rhino/sdk.h"

namespace {

// This library's application object and string table (the static library is
// linked into each plug-in library, which keeps its own copies).
CWinApp* g_app = nullptr;
AFX_MODULE_STATE g_moduleState;

std::map<UINT, std::wstring>& StringTable() {
  static std::map<UINT, std::wstring> table;
  return table;
}

// The file name, without its extension, of the library holding this code.
std::wstring ModuleName() {
  Dl_info info;
  if (!dladdr(static_cast<const void*>(&g_moduleState), &info) || !info.dli_fname) return std::wstring();
  // The name's bytes are UTF-8 whatever the locale.
  return RhinoHost::FromUtf8(std::filesystem::path(info.dli_fname).stem().string());
}

}  // namespace

// ---------------------------------------------------------------------------
// Module state

AFX_MODULE_STATE* AfxGetStaticModuleState() { return &g_moduleState; }
AFX_MODULE_STATE* AfxGetModuleState() { return &g_moduleState; }

// ---------------------------------------------------------------------------
// Command target and thread

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
  static const AFX_MSGMAP messageMap = {nullptr};
  return &messageMap;
}
const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

BOOL CWinThread::InitInstance() { return 0; }
BOOL CWinThread::PumpMessage() { return RhinoHost::PumpEvents() ? 1 : 0; }
int CWinThread::ExitInstance() { return 0; }

// ---------------------------------------------------------------------------
// The application object

// What the host starts and stops: the application's own InitInstance and
// ExitInstance.
struct CWinApp::Hook final : RhinoHost::ModuleApplication {
  explicit Hook(CWinApp& a) : app(a) {}
  bool StartModule() override {
    if (!app.m_pszAppName) {
      app.m_appName = ModuleName();
      app.m_pszAppName = app.m_appName.c_str();
    }
    return app.InitInstance() != 0;
  }
  int StopModule() override { return app.ExitInstance(); }
  CWinApp& app;
};

CWinApp::CWinApp(const wchar_t* lpszAppName) : m_hook(new Hook(*this)) {
  if (lpszAppName) {
    m_appName = lpszAppName;
    m_pszAppName = m_appName.c_str();
  }
  if (!g_app) g_app = this;
  RhinoHost::RegisterModuleApplication(m_hook);
}

CWinApp::~CWinApp() {
  RhinoHost::UnregisterModuleApplication(m_hook);
  delete m_hook;
  if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitInstance() { return 1; }
int CWinApp::ExitInstance() { return 0; }

CWinApp* AfxGetApp() { return g_app; }
CWinThread* AfxGetThread() { return g_app; }
const wchar_t* AfxGetAppName() { return g_app && g_app->m_pszAppName ? g_app->m_pszAppName : L""; }

// ---------------------------------------------------------------------------
// Message boxes and string resources

int AfxMessageBox(const wchar_t* lpszText, UINT nType, UINT /*nIDHelp*/) {
  return RhinoMessageBox(lpszText ? lpszText : L"", AfxGetAppName(), nType);
}

int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp) {
  std::wstring text;
  if (!AfxLoadString(nIDPrompt, text))
    RhinoHost::Message("message box: no string resource " + std::to_string(nIDPrompt));
  return AfxMessageBox(text.c_str(), nType, nIDHelp);
}

void AfxSetStringResource(UINT nID, const wchar_t* text) { StringTable()[nID] = text ? text : L""; }

bool AfxLoadString(UINT nID, std::wstring& text) {
  auto it = StringTable().find(nID);
  if (it == StringTable().end()) {
    text.clear();
    return false;
  }
  text = it->second;
  return true;
}
