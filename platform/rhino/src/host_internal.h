// Process-wide state of the stand-in host (private to the library).
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rhino/host.h"

struct RhinoHostState {
  static RhinoHostState& Get();

  struct LoadedPlugIn {
    void* handle = nullptr;
    CRhinoPlugIn* plugin = nullptr;
    RhinoHost::ModuleApplication* app = nullptr;  // started, stopped before closing
    std::string path;
  };

  CRhinoDoc& Doc();
  bool HasDoc() const { return doc != nullptr; }

  std::unique_ptr<CRhinoDoc> doc;
  std::vector<CRhinoEventWatcher*> watchers;
  std::vector<CRhinoCommand*> commands;             // every registered command
  std::vector<CRhinoPlugIn*> constructed_plugins;   // every plug-in object alive
  std::vector<RhinoHost::ModuleApplication*> constructed_apps;  // every application object alive
  std::function<bool()> event_pump;                 // the windowed host's loop; none headless
  HWND main_window = nullptr;                       // the windowed host's main frame
  RhinoHost::Dialogs* dialogs = nullptr;            // the windowed host's dialogs
  RhinoHost::PropertiesWindow properties_window;    // the windowed host's properties window
  std::vector<LoadedPlugIn> plugins;                // loaded libraries, in load order
  std::vector<std::unique_ptr<CRhinoCommand>> host_commands;
  CRhinoRenderPlugIn* current_renderer = nullptr;

  struct RunningCommand {
    const CRhinoCommand* command;
    bool script_mode;
  };
  std::vector<RunningCommand> command_stack;
  int script_depth = 0;  // RunScript nesting

  // Answer sources: prompts take from the innermost source that has answers.
  std::deque<std::wstring> base_answers;
  // A prompt or file dialog found no answer since the outermost command began.
  bool unanswered = false;
  std::vector<std::deque<std::wstring>*> answer_sources;

  std::function<void(const std::string&)> print_sink;
  std::function<void(const std::string&)> message_sink;

  std::vector<std::unique_ptr<CRhinoSdkRenderFrame>> frames;
  // The host's menu bar: each menu with its title and the plug-in that put it there.
  struct BarMenu {
    HMENU menu;
    ON_wString title;
    CRhinoPlugIn* plugin;
  };
  std::vector<BarMenu> menus;
  // Menus made by CreateMenu and not yet destroyed.
  std::vector<std::unique_ptr<std::vector<RhinoHost::MenuItem>>> live_menus;

  CRhinoCommand::result last_failure = CRhinoCommand::success;
  std::wstring last_failure_name;
  unsigned int next_serial = 1;
  std::string clipboard;
  bool host_commands_made = false;

  // Helpers.
  bool NextAnswer(std::wstring& answer);
  bool PeekAnswer(std::wstring& answer) const;
  bool InScriptMode() const;
  void EnsureHostCommands();

  template <class F>
  void Fire(F f) {
    std::vector<CRhinoEventWatcher*> copy = watchers;
    for (CRhinoEventWatcher* w : copy) {
      bool still = false;
      for (CRhinoEventWatcher* x : watchers) still = still || (x == w);
      if (still && w->IsEnabled()) f(*w);
    }
  }

  // Host internals of documents and plug-ins.
  static void SetObjectDoc(CRhinoObject& object, CRhinoDoc* doc, unsigned int serial);
  static ON_3dmObjectAttributes& MutableAttributes(CRhinoObject& object) { return object.m_attributes; }
  static void SetIdefGeometry(CRhinoObject& object, bool b) { object.m_bIdefGeometry = b; }
  static ON_Light& MutableLight(CRhinoLight& light);
  static void SetPlugInFileName(CRhinoPlugIn& plugin, const std::string& path);
  static void SetCommandPlugIn(CRhinoCommand& command, const CRhinoPlugIn* plugin) { command.m_plugin = plugin; }
  static std::vector<CRhinoDoc::RetainedPlugInData>& Retained(CRhinoDoc& doc) { return doc.m_retained_plugin_data; }
  static void SetLayerDeleted(CRhinoLayer& layer, bool b) { layer.m_bDeleted = b; }
  static void SetMaterialDeleted(CRhinoMaterial& material, bool b) { material.m_bDeleted = b; }
  static std::vector<std::unique_ptr<CRhinoObject>>& IdefObjects(CRhinoInstanceDefinition& idef) {
    return idef.m_objects;
  }
};

// Every ON_Object the document holds (attributes, geometry, lights, table
// entries), for user-data passes.
void ForEachDocumentObject(CRhinoDoc& doc, const std::function<void(ON_Object&)>& f);

// Tokens of a command line: blanks separate, double quotes group.
std::vector<std::wstring> TokenizeCommandLine(const std::wstring& line);

// Runs the commands of a prepared answer source until it is empty; stops at
// the first failed command and answers its result (success when none).
CRhinoCommand::result RunSource(std::deque<std::wstring>& source);

