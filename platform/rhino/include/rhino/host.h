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
void SetEventPump(std::function<bool()> pump);
bool PumpEvents();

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

// Render frames the framework made and that are still open.
int OpenRenderFrameCount();
// Closes every render frame (WM_CLOSE) and frees the closed ones.
void CloseRenderFrames();

// Base64 (RFC 4648) used for binary data in documents.
std::string Base64Encode(const std::vector<unsigned char>& bytes);
bool Base64Decode(const std::string& text, std::vector<unsigned char>& bytes);

}  // namespace RhinoHost
