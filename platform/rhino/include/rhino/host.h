// The stand-in host itself: plug-in loading, documents in the host's JSON
// format, command lines and scripts, and where its output goes. The program
// rhinohost and the tests drive the host through these functions.
#pragma once

#include <cstdarg>
#include <functional>
#include <string>
#include <vector>

#include "rhino/sdk.h"

namespace RhinoHost {

// Formats with the host's wide conventions (%s, %c wide; %S, %C narrow).
std::wstring FormatWide(const wchar_t* format, va_list args);

// Output. Command-line text goes to the print sink (standard output by
// default), message boxes and host diagnostics to the message sink (standard
// error by default). Both receive UTF-8.
void SetPrintSink(std::function<void(const std::string&)> sink);
void SetMessageSink(std::function<void(const std::string&)> sink);
void Message(const std::string& text);  // a diagnostic line to the message sink

// The answers that prompts and dialogs take, in order.
void PushAnswers(const std::vector<std::wstring>& answers);
void ClearAnswers();

// The application object of a plug-in library (the MFC layer's CWinApp
// registers one when it is constructed, that is while the library opens).
// The loader starts it right after opening the library, before the plug-in's
// load handler; a start that answers false is stopped again and the library
// is refused. It is stopped after the plug-in's unload handler (or after a
// failed load), before the library is closed. A library makes at most one.
class ModuleApplication {
 public:
  virtual bool StartModule() = 0;
  virtual int StopModule() = 0;

 protected:
  ~ModuleApplication() = default;
};
void RegisterModuleApplication(ModuleApplication* app);
void UnregisterModuleApplication(ModuleApplication* app);

// The host's event loop. PumpEvents runs one iteration of it and answers
// false when the loop was told to quit. A headless host has no loop: nothing
// runs and the answer is true. The windowed host installs its loop here.
// Every host wait pumps; so does the loader before it closes a library, so
// that windows the library destroyed are deleted while its code is loaded.
void SetEventPump(std::function<bool()> pump);
bool PumpEvents();

// The windowed host's main window (its native widget), answered by
// CRhinoApp::MainWnd(); null headless.
void SetMainWindow(HWND window);

// The host's dialogs. The windowed host installs toolkit dialogs here; with
// none installed (headless) every dialog takes the script's answers.
class Dialogs {
 public:
  // Answers IDOK, IDCANCEL, IDYES, ... as the message box does.
  virtual int MessageBox(const std::wstring& text, const std::wstring& caption, UINT type) = 0;
  virtual bool ColorDialog(HWND parent, ON_Color& color, const std::wstring& title) = 0;
  // `dialog_type` is a CRhinoGetFileDialog type; the chosen file goes to `file`.
  virtual bool FileDialog(int dialog_type, const std::wstring& default_file_name, HWND parent,
                          std::wstring& file) = 0;

 protected:
  ~Dialogs() = default;
};
void SetDialogs(Dialogs* dialogs);

// The scripted answers of the host's dialogs, which a headless host gives
// and the windowed host gives to a dialog raised by a command-line step.
// A message box of a choice takes the next answer when it names one of its
// buttons, else its first answer (no, cancel or abort); a colour dialog
// takes "r,g,b"; a file dialog a file name ("Enter": the default one). No
// answer cancels.
int AnswerMessageBox(UINT type);
bool AnswerColorDialog(const std::wstring& title, ON_Color& color);
bool AnswerFileDialog(int dialog_type, const std::wstring& default_file_name, std::wstring& file);
// The next answer of the running command line: looked at, or taken.
bool PeekAnswer(std::wstring& answer);
bool TakeAnswer(std::wstring& answer);

// Menus. A menu of the stand-in is an ordered list of items, each a command
// id and its text (id 0: a separator). CreateMenu makes one (MFC's CMenu
// loads its menu resources through it); its items stay until DestroyMenu.
struct MenuItem {
  UINT id = 0;
  std::wstring text;
};
HMENU CreateMenu(const std::vector<MenuItem>& items);
void DestroyMenu(HMENU menu);
// The items of a live menu; null for a handle CreateMenu did not make or
// that was destroyed.
const std::vector<MenuItem>* GetMenuItems(HMENU menu);
// The menu bar: the menus plug-ins inserted, in order, each with its title
// and items. The listener (the windowed host's menu bar) is called after a
// menu joined or left the bar.
struct BarMenu {
  HMENU menu = nullptr;
  std::wstring title;
  std::vector<MenuItem> items;
};
std::vector<BarMenu> MenuBarMenus();
void SetMenuBarListener(std::function<void()> changed);
// A menu bar item chosen: the command goes to the plug-in whose menu it is
// (CRhinoPlugIn::OnPlugInMenuCommand). False when that menu is no longer on
// the bar or the plug-in did not handle it. The status text of an item is
// the plug-in's GetMenuMessageString.
bool RunMenuBarCommand(HMENU menu, UINT id);
std::wstring MenuBarStatusText(HMENU menu, UINT id);

// Plug-ins. Loading opens the library, checks its SDK exports, runs its
// load sequence and registers its commands; a render plug-in becomes the
// current renderer when there is none. On failure the library is closed
// again and the error says why.
bool LoadPlugIn(const std::string& path, std::string& error);
// Asks every plug-in to save its settings, unloads them in reverse order
// and closes their libraries.
void UnloadPlugIns();
int PlugInCount();
CRhinoPlugIn* PlugIn(int i);
bool SetCurrentRenderPlugIn(CRhinoRenderPlugIn* plugin);
// Every light property page the render plug-ins offer.
void GetLightPropertyPages(ON_SimpleArray<CRhinoObjectPropertiesDialogPage*>& pages);
// The windowed host's properties window: "Properties" hands it the pages it
// shows for the selection (after their InitControls); it holds their page
// windows. Null (the default): no window.
using PropertiesWindow = std::function<void(const std::vector<CRhinoObjectPropertiesDialogPage*>& pages)>;
void SetPropertiesWindow(PropertiesWindow window);

// Documents in the host's JSON format.
bool NewDocument();
bool OpenDocument(const std::wstring& path, std::string& error);
bool ImportDocument(const std::wstring& path, std::string& error);
bool SaveDocument(const std::wstring& path, std::string& error);
// The JSON text of a document (selected objects only when asked).
std::string WriteDocumentText(CRhinoDoc& doc, bool bSelectedOnly, std::string& error);
// Reads JSON text into a document; bMerge adds to what it holds. The folder
// resolves relative file names (OBJ meshes).
bool ReadDocumentText(CRhinoDoc& doc, const std::string& text, bool bMerge, const std::wstring& folder,
                      std::string& error);

// Commands. A command line holds commands and the answers to their prompts;
// a prompt never reads past the end of its line. A leading "-" runs a
// command in script mode, "_" is ignored. Answers "Enter" accept a default
// and "Escape" cancels.
CRhinoCommand::result RunCommandLine(const std::wstring& line);
// Runs every line of a script file ('#' starts a comment); stops at the
// first failed command.
bool RunScriptFile(const std::wstring& path, std::string& error);
// The result of the last command that did not succeed (success when none),
// and the name of that command.
CRhinoCommand::result LastFailure(std::wstring* command_name = nullptr);
void ResetLastFailure();
CRhinoCommand* FindCommand(const wchar_t* english_name);

// The host's own commands, one line each: the name, its answers and what it
// does (the text of rhinohost --help).
std::string HostCommandsHelp();
// The English names of the registered commands that are not the host's own
// (the loaded plug-ins' commands), in the order they were registered.
std::vector<std::string> PlugInCommandNames();

// Render frames the framework made and that are still open.
int OpenRenderFrameCount();
// Closes every render frame (WM_CLOSE) and frees the closed ones.
void CloseRenderFrames();

// The run of the host program (rhinohost), shared by its headless and
// windowed forms: load the plug-ins and open the document, run the steps in
// order, then save and unload. Exit codes: 0, 1 (a plug-in, the document, a
// step or the save failed), 2 (a bad command line or no display).
struct Program {
  struct Step {
    bool script;       // a script file, else a command line
    std::string text;  // UTF-8
  };
  std::vector<std::string> plugins;
  std::vector<Step> steps;
  std::string document, save;
};
// The exit code of a run that was interrupted (SIGINT or SIGTERM).
constexpr int kInterruptedExit = 130;
// Makes SIGINT and SIGTERM ask for an interrupt (RequestInterrupt) the
// first time; a second signal of the same kind ends the process at once.
void InstallInterruptHandlers();
// Asks the run to stop; safe to call from a signal handler. A render the
// host waits for is asked to stop (the request's stopRender) and its request
// answers render_cancelled; no further step runs, the document is not saved,
// the plug-ins unload and the exit code is kInterruptedExit.
void RequestInterrupt();
bool InterruptRequested();

// Loads the plug-ins and opens the document; 0 or the exit code.
int StartProgram(const Program& program);
// Runs one step; false (with a message) when it failed.
bool RunProgramStep(const Program::Step& step);
// Saves when `status` is 0 and a save was asked, then unloads every plug-in;
// answers the exit code (kInterruptedExit after an interrupt, with nothing
// saved).
int FinishProgram(const Program& program, int status);

// The entry of the windowed host library (librhinohostgui.so), which the
// program opens for --gui; answers the exit code.
typedef int (*WindowedMainFunction)(const Program* program);
#define RHINOHOST_WINDOWED_MAIN "RhinoHostWindowedMain"

// Base64 (RFC 4648) used for binary data in documents.
std::string Base64Encode(const std::vector<unsigned char>& bytes);
bool Base64Decode(const std::string& text, std::vector<unsigned char>& bytes);

}  // namespace RhinoHost
