// Plug-ins and their loading, commands, command lines and scripts.
#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

#include "host_internal.h"
#include "win32/library.h"

namespace {

// The toolkit libraries a plug-in brings in stay loaded once it unloads:
// GTK and its type system cannot be unloaded safely, and what they hold
// would be left behind in memory no one can reach.
void PinToolkitLibraries() {
  // The NODELETE mark stays with the library, so dlclose only gives back the reference just taken
  // and doesn't undo the pin. This must run after a plug-in has been opened, when the libraries it
  // needs are in memory; names that are not loaded give null and are passed over.
  for (const char* library : {"libglib-2.0.so.0", "libgobject-2.0.so.0", "libgio-2.0.so.0", "libgtk-3.so.0",
                              "libwx_baseu-3.2.so.0", "libwx_gtk3u_core-3.2.so.0"}) {
    // Only a library that is loaded already is opened (and so pinned).
    if (void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(handle);
  }
}

}  // namespace

static RhinoHostState& St() { return RhinoHostState::Get(); }

namespace {
// The windowed host's menu bar follows the bar's menus.
std::function<void()> g_menu_bar_listener;
// Call this after the menu list has changed: a listener is likely to read the bar again at once
// through MenuBarMenus. Without a listener nothing happens.
void MenuBarChanged() {
  if (g_menu_bar_listener) g_menu_bar_listener();
}
// The result points into the menu list, so don't keep it across a change to that list.
const RhinoHostState::BarMenu* FindBarMenu(HMENU menu) {
  for (const auto& m : St().menus)
    if (m.menu == menu) return &m;
  return nullptr;
}
}  // namespace

// ---------------------------------------------------------------------------
// Plug-in objects and commands register themselves

CRhinoPlugIn::CRhinoPlugIn() { St().constructed_plugins.push_back(this); }
// The host state holds plain pointers to the plug-in. They must go with it: the list entry the
// constructor made, the renderer choice and every menu the plug-in put on the bar.
CRhinoPlugIn::~CRhinoPlugIn() {
  auto& v = St().constructed_plugins;
  for (auto it = v.begin(); it != v.end(); ++it)
    if (*it == this) {
      v.erase(it);
      break;
    }
  if (St().current_renderer == this) St().current_renderer = nullptr;
  auto& menus = St().menus;
  const size_t onBar = menus.size();
  for (auto it = menus.begin(); it != menus.end();) it = it->plugin == this ? menus.erase(it) : it + 1;
  // The listener is told once, after all removals, and only if a menu was in fact taken off.
  if (menus.size() != onBar) MenuBarChanged();
}

// LoadPlugIn calls this before the load handler runs, so the handler can already ask for its path
// and folder.
void RhinoHostState::SetPlugInFileName(CRhinoPlugIn& plugin, const std::string& path) {
  plugin.m_file_name = ON_wString(path.c_str());
}

// Returns false until LoadPlugIn has set the name, for instance while the plug-in's constructor
// runs.
bool CRhinoPlugIn::GetPlugInFileName(ON_wString& path) const {
  path = m_file_name;
  return !path.IsEmpty();
}
// The folder is cleared first, so a failure leaves it empty. A file /opt/tools/a.so gives
// /opt/tools.
bool CRhinoPlugIn::GetPlugInFolder(ON_wString& folder) const {
  folder.Empty();
  if (m_file_name.IsEmpty()) return false;
  std::filesystem::path p(RhinoHost::ToUtf8(m_file_name.Array()));
  folder = ON_wString(p.parent_path().string().c_str());
  return !folder.IsEmpty();
}
bool CRhinoPlugIn::GetPlugInRegistryKey(ON_wString& key) const {
  ON_wString id;
  ON_UuidToString(PlugInGuid(), id);
  key = L"Software\\RhinoHost\\Plug-Ins\\";
  key += id;
  key += L"\\";
  return true;
}
// The handle is the address of the heap-held item list. Each list has its own allocation, so
// handles stay valid while more menus are added. The items are copied, and the host owns them
// until DestroyMenu.
HMENU RhinoHost::CreateMenu(const std::vector<MenuItem>& items) {
  St().live_menus.push_back(std::make_unique<std::vector<MenuItem>>(items));
  return St().live_menus.back().get();
}
// Takes the menu off the bar and tells the listener before the items are freed, so the listener
// doesn't meet a bar entry whose handle is dead. A handle the host doesn't know changes nothing.
void RhinoHost::DestroyMenu(HMENU menu) {
  auto& st = St();
  const size_t onBar = st.menus.size();
  for (auto it = st.menus.begin(); it != st.menus.end();)
    it = it->menu == menu ? st.menus.erase(it) : it + 1;
  if (st.menus.size() != onBar) MenuBarChanged();
  for (auto it = st.live_menus.begin(); it != st.live_menus.end(); ++it)
    if (it->get() == menu) {
      st.live_menus.erase(it);
      return;
    }
}
// The handle is only compared with the known addresses and is not followed before it matches, so a
// null or outdated handle gives null.
const std::vector<RhinoHost::MenuItem>* RhinoHost::GetMenuItems(HMENU menu) {
  for (auto& m : St().live_menus)
    if (m.get() == menu) return m.get();
  return nullptr;
}

// Returns copies, so the caller may keep the result while plug-ins change the bar. A menu whose
// handle the host doesn't know is listed without items.
std::vector<RhinoHost::BarMenu> RhinoHost::MenuBarMenus() {
  std::vector<BarMenu> bar;
  for (const auto& m : St().menus) {
    BarMenu menu;
    menu.menu = m.menu;
    menu.title = m.title.Array();
    if (const auto* items = GetMenuItems(m.menu)) menu.items = *items;
    bar.push_back(std::move(menu));
  }
  return bar;
}
// Replaces the listener before it; an empty function turns the notices off.
void RhinoHost::SetMenuBarListener(std::function<void()> changed) { g_menu_bar_listener = std::move(changed); }
// The command goes to the plug-in that inserted the menu. False means that the menu is not on the
// bar, has no plug-in, or its plug-in declined the command.
bool RhinoHost::RunMenuBarCommand(HMENU menu, UINT id) {
  const RhinoHostState::BarMenu* m = FindBarMenu(menu);
  return m && m->plugin && m->plugin->OnPlugInMenuCommand(static_cast<WPARAM>(id));
}
std::wstring RhinoHost::MenuBarStatusText(HMENU menu, UINT id) {
  const RhinoHostState::BarMenu* m = FindBarMenu(menu);
  if (!m || !m->plugin) return std::wstring();
  const ON_wString text = m->plugin->GetMenuMessageString(menu, id);
  return text.IsEmpty() ? std::wstring() : std::wstring(text.Array());
}

// A menu can be on the bar only once, whichever plug-in put it there. The plug-in is stored with
// it, as menu commands and status texts are routed by that entry.
bool CRhinoPlugIn::InsertPlugInMenuToRhinoMenu(HMENU hmenu, const wchar_t* title) {
  if (!hmenu) return false;
  for (auto& m : St().menus)
    if (m.menu == hmenu) return false;
  St().menus.push_back({hmenu, ON_wString(title), this});
  std::string text = "menu \"" + RhinoHost::ToUtf8(title ? title : L"") + "\" added to the menu bar";
  if (const auto* items = RhinoHost::GetMenuItems(hmenu)) {
    text += ":";
    for (const auto& item : *items)
      text += item.id ? " " + std::to_string(item.id) + " \"" + RhinoHost::ToUtf8(item.text) + "\"" : std::string(" -");
  }
  RhinoHost::Message(text);
  MenuBarChanged();
  return true;
}
bool CRhinoPlugIn::RemovePlugInMenuFromRhino(HMENU hmenu) {
  auto& menus = St().menus;
  for (auto it = menus.begin(); it != menus.end(); ++it)
    if (it->menu == hmenu) {
      // The message needs the title, so it comes before the erase. The items themselves stay until
      // DestroyMenu, and the same handle can be inserted again.
      RhinoHost::Message("menu \"" + RhinoHost::ToUtf8(it->title.Array()) + "\" removed from the menu bar");
      menus.erase(it);
      MenuBarChanged();
      return true;
    }
  return false;
}

CRhinoCommand::CRhinoCommand(bool bTransparent, bool bDoNotRepeat, const CRhinoPlugIn* plugin, bool bTestCommand)
    : m_bTransparent(bTransparent), m_bDoNotRepeat(bDoNotRepeat), m_plugin(plugin), m_bTestCommand(bTestCommand) {
  // New commands must go to the end of the list: LoadPlugIn takes everything behind the old size
  // as the commands of the library it has just opened.
  St().commands.push_back(this);
}
// The command may be missing from the list, because LoadPlugIn takes out commands whose name is
// taken; that is no error.
CRhinoCommand::~CRhinoCommand() {
  auto& v = St().commands;
  for (auto it = v.begin(); it != v.end(); ++it)
    if (*it == this) {
      v.erase(it);
      break;
    }
}

// ---------------------------------------------------------------------------
// Application objects of plug-in libraries and the host's event loop

void RhinoHost::RegisterModuleApplication(ModuleApplication* app) {
  // LoadPlugIn compares the length of this list before and after opening a library to find the
  // application object the library made.
  if (app) St().constructed_apps.push_back(app);
}
void RhinoHost::UnregisterModuleApplication(ModuleApplication* app) {
  auto& v = St().constructed_apps;
  for (auto it = v.begin(); it != v.end(); ++it)
    if (*it == app) {
      v.erase(it);
      break;
    }
}

void RhinoHost::SetEventPump(std::function<bool()> pump) { St().event_pump = std::move(pump); }
bool RhinoHost::PumpEvents() {
  // Copied: a pumped event may install another loop.
  std::function<bool()> pump = St().event_pump;
  // Without a loop installed the answer is true.
  return pump ? pump() : true;
}

// Windows the library destroyed are deleted by the event loop; that must
// happen while their code is still loaded.
static void CloseLibrary(void* handle) {
  RhinoHost::PumpEvents();
  dlclose(handle);
}

// Exceptions are turned into false here, so that LoadPlugIn can go on to its ordinary failure path
// and close the library.
static bool StartApplication(RhinoHost::ModuleApplication* app) {
  try {
    return app->StartModule();
  } catch (const std::exception& e) {
    RhinoHost::Message(std::string("an application object threw while it started: ") + e.what());
  } catch (...) {
    RhinoHost::Message("an application object threw while it started");
  }
  return false;
}

static void StopApplication(RhinoHost::ModuleApplication* app) {
  // A library need not have an application object, so null is an ordinary case.
  if (!app) return;
  try {
    app->StopModule();
  } catch (...) {
    RhinoHost::Message("an application object threw while it stopped");
  }
}

// ---------------------------------------------------------------------------
// Tokens and command running

std::vector<std::wstring> TokenizeCommandLine(const std::wstring& line) {
  // Splits at white space, with quotes holding a token together: -Open "my file" 1,2 gives -Open,
  // my file and 1,2. A quote counts only at the start of a token. Two quotes side by side give an
  // empty token, which is kept, and an unclosed quote runs to the end of the line.
  std::vector<std::wstring> tokens;
  size_t i = 0;
  const size_t n = line.size();
  while (i < n) {
    while (i < n && std::iswspace(static_cast<wint_t>(line[i]))) ++i;
    if (i >= n) break;
    std::wstring t;
    if (line[i] == L'"') {
      ++i;
      while (i < n && line[i] != L'"') t += line[i++];
      if (i < n) ++i;  // closing quote
    } else {
      while (i < n && !std::iswspace(static_cast<wint_t>(line[i]))) t += line[i++];
    }
    tokens.push_back(t);
  }
  return tokens;
}

CRhinoCommand* RhinoHost::FindCommand(const wchar_t* name) {
  if (!name) return nullptr;
  // The host's own commands are set up on demand, so this must come before the search.
  St().EnsureHostCommands();
  // English names are tried over the whole list before any local name, so a local name can't hide
  // another command's English one. Case is ignored and the command registered first wins.
  for (CRhinoCommand* c : St().commands) {
    if (ON_wString(c->EnglishCommandName()).CompareNoCase(name) == 0) return c;
  }
  for (CRhinoCommand* c : St().commands) {
    const wchar_t* local = c->LocalCommandName();
    if (local && ON_wString(local).CompareNoCase(name) == 0) return c;
  }
  return nullptr;
}

static CRhinoCommand::result RunOneCommand(const std::wstring& token) {
  auto& st = St();
  std::wstring name = token;
  // Inside a script a command takes over the script mode that is in force; elsewhere it starts out
  // interactive unless a dash asks otherwise.
  bool script_mode = st.script_depth > 0 && st.InScriptMode();
  // Strips any mix of the two prefixes. Only the dash switches to script mode, so "_-Line" and
  // "-_Line" both run Line that way. A token made of prefixes alone leaves an empty name and is
  // reported as unknown.
  while (!name.empty() && (name[0] == L'-' || name[0] == L'_')) {
    if (name[0] == L'-') script_mode = true;
    name.erase(0, 1);
  }
  CRhinoCommand* cmd = name.empty() ? nullptr : RhinoHost::FindCommand(name.c_str());
  if (!cmd) {
    RhinoHost::Message("Unknown command: " + RhinoHost::ToUtf8(token));
    st.last_failure = CRhinoCommand::unknown_command;
    st.last_failure_name = token;
    return CRhinoCommand::unknown_command;
  }
  // Must be worked out before this command goes on the stack. Only the outermost command clears
  // the unanswered flag, so a nested one can't wipe out what its caller still has to judge.
  const bool outermost = st.command_stack.empty() && st.script_depth == 0;
  if (outermost) st.unanswered = false;
  CRhinoCommandContext context(st.Doc(), script_mode ? CRhinoCommandContext::script_ui
                                                     : CRhinoCommandContext::interactive_ui);
  // Watchers hear of the start before the command is on the stack and of the end after it has
  // left, so in both calls the stack shows only the commands around it.
  st.Fire([&](CRhinoEventWatcher& w) { w.OnBeginCommand(*cmd, context); });
  st.command_stack.push_back({cmd, script_mode});
  CRhinoCommand::result rc;
  // Every exception becomes a failure result, so the stack is popped and the watchers get their
  // end event whatever the command does.
  try {
    rc = cmd->RunCommand(context);
  } catch (const std::exception& e) {
    RhinoHost::Message("command " + RhinoHost::ToUtf8(name) + " threw: " + e.what());
    rc = CRhinoCommand::failure;
  } catch (...) {
    RhinoHost::Message("command " + RhinoHost::ToUtf8(name) + " threw an exception");
    rc = CRhinoCommand::failure;
  }
  st.command_stack.pop_back();
  st.Fire([&](CRhinoEventWatcher& w) { w.OnEndCommand(*cmd, context, rc); });
  // Keeps the name for LastFailure and for the error text of RunScriptFile. A command that
  // succeeds doesn't clear an earlier failure.
  if (rc == CRhinoCommand::failure || rc == CRhinoCommand::unknown_command) {
    st.last_failure = rc;
    st.last_failure_name = cmd->EnglishCommandName();
  } else if (rc == CRhinoCommand::cancel && outermost && st.unanswered && !st.dialogs) {
    // Headless, the line ran out before the command had its answers: what
    // it was meant to do did not happen, and a run must not go on as if it
    // had. (The windowed host's dialogs are the user's to cancel.)
    RhinoHost::Message("command " + RhinoHost::ToUtf8(cmd->EnglishCommandName()) +
                       " cancelled: the command line gave no answer to its prompt");
    rc = CRhinoCommand::failure;
    st.last_failure = rc;
    st.last_failure_name = cmd->EnglishCommandName();
  } else if (rc == CRhinoCommand::cancel) {
    RhinoHost::Message("command " + RhinoHost::ToUtf8(cmd->EnglishCommandName()) + " cancelled");
  }
  return rc;
}

CRhinoCommand::result RunSource(std::deque<std::wstring>& source) {
  auto& st = St();
  st.answer_sources.push_back(&source);
  CRhinoCommand::result worst = CRhinoCommand::success;
  while (!source.empty()) {
    std::wstring token = source.front();
    // The command's name must be off the queue before it runs, or it would be the first thing
    // offered as an answer.
    source.pop_front();
    CRhinoCommand::result rc = RunOneCommand(token);
    // A failure stops the line and the tokens behind it are not run. A plain cancel goes on with
    // the next command and still counts as success.
    if (rc == CRhinoCommand::failure || rc == CRhinoCommand::unknown_command) {
      worst = rc;
      break;
    }
  }
  // The queue belongs to the caller and may be gone soon after the return, so its address must not
  // stay in the list.
  st.answer_sources.pop_back();
  return worst;
}

CRhinoCommand::result RhinoHost::RunCommandLine(const std::wstring& line) {
  std::deque<std::wstring> source;
  // An empty or blank line gives an empty queue and therefore success.
  for (auto& t : TokenizeCommandLine(line)) source.push_back(t);
  return RunSource(source);
}

bool RhinoHost::RunScriptFile(const std::wstring& path, std::string& error) {
  std::ifstream in(ToUtf8(path), std::ios::binary);
  if (!in) {
    error = "cannot read script file " + ToUtf8(path);
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // Files with CRLF line ends leave a carriage return behind, which would otherwise become part
    // of the text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::wstring w = FromUtf8(line);
    // a comment starts with '#' outside quotes
    bool quoted = false;
    for (size_t i = 0; i < w.size(); ++i) {
      // A # inside quotes is kept: Text "a # b" # note runs as Text "a # b".
      if (w[i] == L'"') quoted = !quoted;
      if (w[i] == L'#' && !quoted) {
        w.erase(i);
        break;
      }
    }
    // Each line is a command line of its own, so a command can't take its answers from the next
    // line. The script stops at the first failing line, and the error gives its number, counted
    // from 1.
    CRhinoCommand::result rc = RunCommandLine(w);
    if (rc == CRhinoCommand::failure || rc == CRhinoCommand::unknown_command) {
      error = ToUtf8(path) + ":" + std::to_string(number) + ": command " + ToUtf8(St().last_failure_name) + " failed";
      return false;
    }
  }
  return true;
}

// The failure stays on record until ResetLastFailure or a newer failure, so a caller that wants to
// judge one run has to reset it first.
CRhinoCommand::result RhinoHost::LastFailure(std::wstring* name) {
  if (name) *name = St().last_failure_name;
  return St().last_failure;
}
void RhinoHost::ResetLastFailure() {
  St().last_failure = CRhinoCommand::success;
  St().last_failure_name.clear();
}

// ---------------------------------------------------------------------------
// Loading plug-ins

bool RhinoHost::SetCurrentRenderPlugIn(CRhinoRenderPlugIn* plugin) {
  auto& st = St();
  if (plugin == st.current_renderer) return true;
  CRhinoRenderPlugIn* old = st.current_renderer;
  // Set before the callbacks run, so a plug-in that asks for the current renderer during the
  // switch gets the new one. A null plug-in leaves the host without a renderer.
  st.current_renderer = plugin;
  try {
    if (old) old->OnRendererSwitched(false);
    if (plugin) plugin->OnRendererSwitched(true);
  } catch (...) {
    Message("a render plug-in failed while the renderer was switched");
  }
  return true;
}

// The order matters: the file is checked, the library opened, its application object started, its
// version and plug-in object checked, its commands claimed and only then its load handler run.
// Once the library is open, the refusals go through fail, which closes it again.
bool RhinoHost::LoadPlugIn(const std::string& path, std::string& error) {
  auto& st = St();
  st.EnsureHostCommands();
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(path, ec);
  if (ec || !std::filesystem::exists(full, ec)) {
    error = "plug-in " + path + " does not exist";
    return false;
  }
  // Links and relative parts are resolved, so the same file reached by another path is recognised
  // as loaded.
  full = std::filesystem::weakly_canonical(full, ec);
  for (auto& p : st.plugins)
    if (p.path == full.string()) {
      error = "plug-in " + path + " is loaded already";
      return false;
    }
  // A truncated or foreign file is refused before the loader maps it.
  std::string why;
  if (!Win32::checkLibraryFile(full.string().c_str(), why)) {
    error = "cannot load plug-in " + path + ": " + why;
    return false;
  }
  // The sizes must be taken before dlopen, because the library's static objects register
  // themselves while it runs. Whatever lies behind these marks afterwards belongs to the new
  // library.
  const size_t command_mark = st.commands.size();
  const size_t plugin_mark = st.constructed_plugins.size();
  const size_t app_mark = st.constructed_apps.size();
  // RTLD_NOW makes a missing function fail here and not at its first call. RTLD_LOCAL keeps
  // plug-ins that export the same names apart; the exports are looked up through the handle.
  void* handle = dlopen(full.string().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* e = dlerror();
    error = "cannot load plug-in " + path + ": " + (e ? e : "unknown error");
    return false;
  }
  PinToolkitLibraries();
  RhinoHost::ModuleApplication* app = nullptr;  // set once it started
  // Captures by reference, so it sees the application object only once it has started. That object
  // is stopped before the library closes, since its code lives there.
  auto fail = [&](const std::string& why) {
    error = "cannot load plug-in " + path + ": " + why;
    StopApplication(app);
    CloseLibrary(handle);
    return false;
  };
  // The library's application object starts as the library opens.
  if (st.constructed_apps.size() > app_mark + 1)
    return fail(std::to_string(st.constructed_apps.size() - app_mark) +
                " application objects were made by the library (one is allowed)");
  if (st.constructed_apps.size() == app_mark + 1) {
    RhinoHost::ModuleApplication* made = st.constructed_apps.back();
    if (!StartApplication(made)) {
      // The start may have got part of the way, so it is undone here. The variable app is still
      // null at this point, which keeps fail from stopping the object a second time.
      StopApplication(made);
      return fail("its application object failed to initialise");
    }
    app = made;
  }
  using IntFn = int (*)();
  auto sdk_version = reinterpret_cast<IntFn>(dlsym(handle, "RhinoPlugInSdkVersion"));
  if (!sdk_version) return fail("it does not export RhinoPlugInSdkVersion");
  // The SDK version must match exactly. The service release below is looser: the export is
  // optional and only a newer one than the host's is refused.
  if (sdk_version() != RHINO_SDK_VERSION)
    return fail("it was built for SDK version " + std::to_string(sdk_version()) + ", the host has " +
                std::to_string(RHINO_SDK_VERSION));
  auto service_release = reinterpret_cast<IntFn>(dlsym(handle, "RhinoPlugInSdkServiceRelease"));
  if (service_release && service_release() > RHINO_SDK_SERVICE_RELEASE)
    return fail("it needs SDK service release " + std::to_string(service_release()) + ", the host has " +
                std::to_string(RHINO_SDK_SERVICE_RELEASE));
  // Counted after the application object has started, so a plug-in object made during that start
  // is included.
  if (st.constructed_plugins.size() != plugin_mark + 1)
    return fail(std::to_string(st.constructed_plugins.size() - plugin_mark) +
                " plug-in objects were made by the library (one is required)");
  CRhinoPlugIn* plugin = st.constructed_plugins.back();

  // the library's commands
  std::vector<CRhinoCommand*> own;
  // Copied to a list of its own, because the loop below may remove entries from the host's list.
  for (size_t i = command_mark; i < st.commands.size(); ++i) own.push_back(st.commands[i]);
  for (CRhinoCommand* c : own) {
    // The owner must be set first, as the name check tells the plug-in's own commands from others
    // by it. On a clash the newcomer leaves the host's list and the command that was there first
    // keeps the name.
    RhinoHostState::SetCommandPlugIn(*c, plugin);
    for (CRhinoCommand* other : st.commands)
      if (other != c && ON_wString(other->EnglishCommandName()).CompareNoCase(c->EnglishCommandName()) == 0 &&
          (other->PlugIn() != plugin)) {
        Message("command " + ToUtf8(c->EnglishCommandName()) + " of " + path + " is ignored: the name is taken");
        auto& v = st.commands;
        for (auto it = v.begin(); it != v.end(); ++it)
          if (*it == c) {
            v.erase(it);
            break;
          }
        // The erase has made the running loop's position invalid, so the loop must be left at
        // once.
        break;
      }
  }

  RhinoHostState::LoadedPlugIn record;
  record.handle = handle;
  record.plugin = plugin;
  record.app = app;
  record.path = full.string();
  RhinoHostState::SetPlugInFileName(*plugin, record.path);
  // Added before the load handler runs, so the plug-in already counts as loaded if the handler
  // asks the host. A failed load takes the entry out again.
  st.plugins.push_back(record);

  int rc = 0;
  try {
    rc = plugin->OnLoadPlugIn();
  } catch (const std::exception& e) {
    Message(std::string("plug-in threw while loading: ") + e.what());
    rc = 0;
  } catch (...) {
    Message("plug-in threw while loading");
    rc = 0;
  }
  // Only 1 means success, so an exception, which sets 0, counts as a refusal. The plug-in is asked
  // for its reason while its code is still loaded; if it gives none or throws, a general text is
  // used.
  if (rc != 1) {
    ON_wString why;
    try {
      plugin->OnLoadPlugInErrorString(why);
    } catch (...) {
    }
    st.plugins.pop_back();
    return fail(why.IsEmpty() ? std::string("its load handler failed") : ToUtf8(why.Array()));
  }
  Message("loaded plug-in " + ToUtf8(plugin->PlugInTitle()) + " (" + record.path + ")");
  // The first render plug-in becomes the renderer by itself; later ones don't push it out.
  if (plugin->PlugInType() == CRhinoPlugIn::render_plugin && !st.current_renderer)
    SetCurrentRenderPlugIn(static_cast<CRhinoRenderPlugIn*>(plugin));
  return true;
}

int RhinoHost::PlugInCount() { return static_cast<int>(St().plugins.size()); }
// Indices follow the load order and shift when a plug-in is unloaded; one out of range gives null.
CRhinoPlugIn* RhinoHost::PlugIn(int i) {
  auto& p = St().plugins;
  return (i >= 0 && i < static_cast<int>(p.size())) ? p[static_cast<size_t>(i)].plugin : nullptr;
}

void RhinoHost::SetPropertiesWindow(PropertiesWindow window) { St().properties_window = std::move(window); }

// The cast relies on the reported type: a plug-in that calls itself a render plug-in must derive
// from CRhinoRenderPlugIn.
void RhinoHost::GetLightPropertyPages(ON_SimpleArray<CRhinoObjectPropertiesDialogPage*>& pages) {
  for (auto& p : St().plugins)
    if (p.plugin->PlugInType() == CRhinoPlugIn::render_plugin)
      static_cast<CRhinoRenderPlugIn*>(p.plugin)->AddLightPropertyPages(pages);
}

// Plug-in user data and document data that must outlive the library.
static bool ClassOfLibrary(const ON_ClassId* c, void* handle) {
  if (!c) return false;
  // Finds the file that holds the class record and the file that holds a function exported by the
  // library. Both names come from dladdr, so they are spelled alike and can be compared as text.
  // If either can't be found, the class is treated as not belonging to the library.
  Dl_info info;
  if (!dladdr(static_cast<const void*>(c), &info) || !info.dli_fname) return false;
  Dl_info lib;
  void* sym = dlsym(handle, "RhinoPlugInSdkVersion");
  if (!sym || !dladdr(sym, &lib) || !lib.dli_fname) return false;
  return std::string(info.dli_fname) == std::string(lib.dli_fname);
}

// Turns what the plug-in keeps in the document into plain bytes the host can hold by itself. It
// must run while the library is loaded, because the plug-in's own code does the writing.
static void DemoteLibraryData(CRhinoDoc& doc, RhinoHostState::LoadedPlugIn& p) {
  // document data of the plug-in
  CRhinoFileWriteOptions options;
  try {
    if (p.plugin->CallWriteDocument(options)) {
      ON_Write3dmBufferArchive archive;
      // An open chunk means the data was cut short, so it is kept only when every chunk was
      // closed.
      if (p.plugin->WriteDocument(doc, archive, options) && archive.ChunkDepth() == 0) {
        auto& retained = RhinoHostState::Retained(doc);
        // An older entry of the same plug-in is replaced, so the document holds one set of data
        // for each plug-in.
        for (auto it = retained.begin(); it != retained.end(); ++it)
          if (it->plugin_id == p.plugin->PlugInGuid()) {
            retained.erase(it);
            break;
          }
        retained.push_back({p.plugin->PlugInGuid(), RhinoHost::ToUtf8(p.plugin->PlugInTitle()), archive.Bytes()});
      }
    }
  } catch (...) {
    RhinoHost::Message("a plug-in failed to write its document data while it was unloaded");
  }
  // user data of the library's classes
  ForEachDocumentObject(doc, [&](ON_Object& owner) {
    // Gathered first and changed afterwards, because detaching an entry alters the chain being
    // walked.
    std::vector<ON_UserData*> mine;
    for (ON_UserData* ud = owner.FirstUserData(); ud; ud = ud->Next())
      if (ClassOfLibrary(ud->ClassId(), p.handle)) mine.push_back(ud);
    for (ON_UserData* ud : mine) {
      auto* unknown = new ON_UnknownUserData();
      unknown->m_userdata_uuid = ud->m_userdata_uuid;
      unknown->m_application_uuid = ud->m_application_uuid;
      unknown->m_userdata_copycount = ud->m_userdata_copycount;
      unknown->m_userdata_xform = ud->m_userdata_xform;
      unknown->m_unknownclass_uuid = ud->ClassId()->Uuid();
      unknown->m_unknownclass_name = ud->ClassId()->ClassName();
      bool keep = false;
      try {
        ON_Write3dmBufferArchive archive;
        // Data that says it is not to be archived, or that fails to write completely, is dropped
        // and not kept in part.
        keep = ud->Archive() && ud->Write(archive) && archive.ChunkDepth() == 0;
        unknown->m_buffer = archive.Bytes();
      } catch (...) {
        keep = false;
      }
      owner.DetachUserData(ud);
      delete ud;
      if (!keep || !owner.AttachUserData(unknown)) delete unknown;
    }
  });
}

void RhinoHost::UnloadPlugIns() {
  auto& st = St();
  // keep the document's plug-in data while every library is still loaded
  if (st.HasDoc())
    for (auto& p : st.plugins) DemoteLibraryData(st.Doc(), p);
  // All plug-ins save their settings before the first is unloaded, so each still finds the others
  // in place.
  for (auto& p : st.plugins) {
    try {
      p.plugin->OnSaveAllSettings();
    } catch (...) {
      Message("a plug-in failed to save its settings");
    }
  }
  CloseRenderFrames();
  st.frames.clear();
  // Unloads in reverse load order. The record is copied because its list entry is removed before
  // the application object and the handle are used for the last time.
  while (!st.plugins.empty()) {
    RhinoHostState::LoadedPlugIn p = st.plugins.back();
    // The choice is simply dropped; the plug-in gets no switch notice, as its unload handler runs
    // next.
    if (st.current_renderer == p.plugin) st.current_renderer = nullptr;
    try {
      p.plugin->OnUnloadPlugIn();
    } catch (...) {
      Message("a plug-in failed to unload");
    }
    st.plugins.pop_back();
    // Clears the whole bar, not only this plug-in's menus, so the listener is told once and the
    // later rounds usually find the bar empty.
    if (!st.menus.empty()) {
      st.menus.clear();
      MenuBarChanged();
    }
    // The application object must stop before its library is closed, and the plug-in's unload
    // handler has run by then.
    StopApplication(p.app);
    CloseLibrary(p.handle);
  }
}
