// The MFC services the plug-in library uses, on top of the host stand-in:
// module-state switching (a guard that does nothing: there is one module
// state per process here), message boxes routed to the host's message box,
// and the application object with its start and stop.
//
// Link the static library `orvmfc` into a plug-in library. Each library that
// links it has its own application pointer and string table.
//
// Left out: OLE class factories and the in-process server exports
// (DllGetClassObject, DllCanUnloadNow, DllRegisterServer,
// DllUnregisterServer). There is no COM here; the host reaches a plug-in's
// automation object through the plug-in itself (its dispatch map: afxdisp.h).
#pragma once
#include <string>

#include "rhino/oleauto.h"
#include "rhino/wintypes.h"

// ---------------------------------------------------------------------------
// Module state

struct AFX_MODULE_STATE {
  int m_reserved = 0;
};

// The library's own module state and the current one (the same object here).
AFX_MODULE_STATE* AfxGetStaticModuleState();
AFX_MODULE_STATE* AfxGetModuleState();

// Switches to a module state for the life of the scope and back at its end.
// With one module state per process there is nothing to switch; the guard
// stays at every entry the host calls so the code keeps its shape.
class AFX_MAINTAIN_STATE2 {
 public:
  explicit AFX_MAINTAIN_STATE2(AFX_MODULE_STATE* state) : m_state(state) {}
  AFX_MAINTAIN_STATE2(const AFX_MAINTAIN_STATE2&) = delete;
  AFX_MAINTAIN_STATE2& operator=(const AFX_MAINTAIN_STATE2&) = delete;

 private:
  [[maybe_unused]] AFX_MODULE_STATE* m_state;
};

#define AFX_MANAGE_STATE(p) AFX_MAINTAIN_STATE2 _ctlState(p)

// ---------------------------------------------------------------------------
// Object, command target, thread and application

// A message map: only its link to the base class's map. Maps hold no
// entries (nothing is routed through them here).
struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
};

#define DECLARE_MESSAGE_MAP()                     \
 protected:                                       \
  static const AFX_MSGMAP* GetThisMessageMap();   \
  const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                           \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }     \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                      \
    static const AFX_MSGMAP messageMap = {&baseClass::GetThisMessageMap};                \
    return &messageMap;

#define END_MESSAGE_MAP() }

class CObject {
 public:
  virtual ~CObject() = default;

 protected:
  CObject() = default;
  CObject(const CObject&) = default;
  CObject& operator=(const CObject&) = default;
};

struct AFX_DISPMAP;
struct AFX_DISPMAP_ENTRY;

class CCmdTarget : public CObject {
 public:
  CCmdTarget() = default;
  ~CCmdTarget() override;
  CCmdTarget(const CCmdTarget&) = delete;
  CCmdTarget& operator=(const CCmdTarget&) = delete;

  // Automation (afxdisp.h): after EnableAutomation the object answers
  // IUnknown and IDispatch, whose methods are the entries of its dispatch
  // map. The reference count starts at 1; the interface's AddRef and Release
  // are ExternalAddRef and ExternalRelease, and the release that brings the
  // count to 0 calls OnFinalRelease (which deletes the object).
  void EnableAutomation();
  // The IDispatch of an automation object (one reference added when asked),
  // or null before EnableAutomation.
  IDispatch* GetIDispatch(BOOL bAddRef);
  // The interface of that id (IID_IUnknown or IID_IDispatch) without a
  // reference added; null for any other id or before EnableAutomation.
  void* GetInterface(const ON_UUID& iid);
  ULONG ExternalAddRef();
  ULONG ExternalRelease();
  ULONG RefCount() const { return m_dwRef; }
  virtual void OnFinalRelease();

 protected:
  virtual const AFX_MSGMAP* GetMessageMap() const;
  static const AFX_MSGMAP* GetThisMessageMap();

 public:
  // The object's dispatch map (the base's holds no entries).
  virtual const AFX_DISPMAP* GetDispatchMap() const;
  static const AFX_DISPMAP* GetThisDispatchMap();
  // Asked before a dispatch entry runs, with arguments of the entry's own
  // types: a failure code refuses the call (the member does not run). The
  // base accepts every call.
  virtual HRESULT CheckDispatchCall(const AFX_DISPMAP_ENTRY& entry, const VARIANT* args, unsigned int count);

 protected:
  ULONG m_dwRef = 1;

 private:
  class XDispatch;
  XDispatch* m_xDispatch = nullptr;
};

class CWinThread : public CCmdTarget {
 public:
  CWinThread() = default;
  ~CWinThread() override = default;

  // Per-thread start; the base answers false (a thread must override it).
  virtual BOOL InitInstance();
  // One iteration of the host's event loop: in the windowed host pending
  // toolkit events run; headless there is no loop and nothing happens.
  // FALSE when the loop was told to quit.
  virtual BOOL PumpMessage();
  // Per-thread stop; its answer is the exit code (0 here).
  virtual int ExitInstance();
};

class CWinApp : public CWinThread {
 public:
  // The library's application object: one static instance per library,
  // constructed while the library opens. The host starts it (InitInstance)
  // after opening the library, before the plug-in's load handler, and stops
  // it (ExitInstance) after the plug-in's unload handler, before closing the
  // library. An InitInstance that answers false refuses the library.
  explicit CWinApp(const wchar_t* lpszAppName = nullptr);
  ~CWinApp() override;
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  // The base answers true.
  BOOL InitInstance() override;
  int ExitInstance() override;

  // The name given to the constructor or, when none was, the library's file
  // name without its extension (set when the host starts the application).
  const wchar_t* m_pszAppName = nullptr;

 private:
  struct Hook;
  Hook* m_hook;
  std::wstring m_appName;
};

// The library's application object (null before it is constructed).
CWinApp* AfxGetApp();
// The current thread's object: the application object (the host's UI thread).
CWinThread* AfxGetThread();
// The application's name, the caption of AfxMessageBox; empty when there is
// no application object.
const wchar_t* AfxGetAppName();

// ---------------------------------------------------------------------------
// Message boxes and string resources

// Shows the text in the host's message box with the application's name as
// caption and answers the button chosen (IDOK, IDCANCEL, IDYES, IDNO, ...).
// Headless the host writes the text to standard error and takes the answer
// from the running script (none: no, or cancel, or OK for a box without a
// choice).
int AfxMessageBox(const wchar_t* lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
// The same with the text of a string resource of the library; a missing
// resource shows an empty text.
int AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = static_cast<UINT>(-1));

// The library's string table (its string resources).
void AfxSetStringResource(UINT nID, const wchar_t* text);
bool AfxLoadString(UINT nID, std::wstring& text);
