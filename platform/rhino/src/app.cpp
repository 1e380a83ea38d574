// The application object, output, prompts, message boxes and event watchers.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <cstdlib>
#include <filesystem>

#include "host_internal.h"

RhinoHostState& RhinoHostState::Get() {
  // Never destroyed: plug-in libraries may still unregister from it while the
  // process exits.
  static auto* state = new RhinoHostState();
  return *state;
}

// The document is created on first use, so callers get a usable reference without an opening step.
CRhinoDoc& RhinoHostState::Doc() {
  if (!doc) doc = std::make_unique<CRhinoDoc>();
  return *doc;
}

// Takes the next queued answer. Sources are searched from the newest to the oldest, so a nested
// script's own answers come before those of the script around it, and an empty source falls
// through to the next one. The base queue comes last. When everything is empty it returns false
// and leaves the argument untouched.
bool RhinoHostState::NextAnswer(std::wstring& answer) {
  for (auto it = answer_sources.rbegin(); it != answer_sources.rend(); ++it) {
    if (!(*it)->empty()) {
      answer = (*it)->front();
      (*it)->pop_front();
      return true;
    }
  }
  if (!base_answers.empty()) {
    answer = base_answers.front();
    base_answers.pop_front();
    return true;
  }
  return false;
}

// Has to search in the same order as NextAnswer: AnswerMessageBox peeks first and then calls
// NextAnswer to remove the very answer it has seen.
bool RhinoHostState::PeekAnswer(std::wstring& answer) const {
  for (auto it = answer_sources.rbegin(); it != answer_sources.rend(); ++it)
    if (!(*it)->empty()) {
      answer = (*it)->front();
      return true;
    }
  if (!base_answers.empty()) {
    answer = base_answers.front();
    return true;
  }
  return false;
}

// Only the innermost running command counts. Outside any command the result is false.
bool RhinoHostState::InScriptMode() const { return !command_stack.empty() && command_stack.back().script_mode; }

// Attaches an object to a document by setting its private document pointer and serial number
// together. The insert paths in doc.cpp call it before they fire their added events, so watchers
// see an attached object.
void RhinoHostState::SetObjectDoc(CRhinoObject& object, CRhinoDoc* d, unsigned int serial) {
  object.m_doc = d;
  object.m_runtime_serial_number = serial;
}

namespace RhinoHost {

static void DefaultPrint(const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fflush(stdout);
}
static void DefaultMessage(const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), stderr);
  // Text without a closing newline gets one, and so does empty text, so that each message ends its
  // own line.
  if (s.empty() || s.back() != '\n') std::fputc('\n', stderr);
  std::fflush(stderr);
}

void SetPrintSink(std::function<void(const std::string&)> sink) { RhinoHostState::Get().print_sink = std::move(sink); }
void SetMessageSink(std::function<void(const std::string&)> sink) {
  RhinoHostState::Get().message_sink = std::move(sink);
}
// An installed sink receives the prefixed line just as it was built. The closing newline is added
// only on the way to stderr.
void Message(const std::string& text) {
  auto& st = RhinoHostState::Get();
  std::string line = "rhinohost: " + text;
  if (st.message_sink) st.message_sink(line);
  else DefaultMessage(line);
}
static void PrintUtf8(const std::string& text) {
  auto& st = RhinoHostState::Get();
  if (st.print_sink) st.print_sink(text);
  else DefaultPrint(text);
}

// Appends to the base queue, which NextAnswer reaches only once the script sources hold nothing
// more.
void PushAnswers(const std::vector<std::wstring>& answers) {
  auto& st = RhinoHostState::Get();
  for (const auto& a : answers) st.base_answers.push_back(a);
}
void ClearAnswers() { RhinoHostState::Get().base_answers.clear(); }

}  // namespace RhinoHost

// ---------------------------------------------------------------------------
// CRhinoApp

CRhinoApp& RhinoApp() {
  // Allocated once and not deleted, so references to the application stay valid while the process
  // exits.
  static auto* app = new CRhinoApp();
  return *app;
}

// Not null even before a file is opened, because Doc() creates the document on demand.
CRhinoDoc* CRhinoApp::ActiveDoc() const { return &RhinoHostState::Get().Doc(); }
CRhinoView* CRhinoApp::ActiveView() const { return ActiveDoc()->ActiveView(); }
CRhinoRenderPlugIn* CRhinoApp::CurrentRenderPlugIn() const { return RhinoHostState::Get().current_renderer; }
const CRhinoCommand* CRhinoApp::ActiveCommand() const {
  auto& st = RhinoHostState::Get();
  return st.command_stack.empty() ? nullptr : st.command_stack.back().command;
}

void CRhinoApp::Print(const wchar_t* format, ...) const {
  va_list args;
  va_start(args, format);
  std::wstring text = RhinoHost::FormatWide(format, args);
  va_end(args);
  RhinoHost::PrintUtf8(RhinoHost::ToUtf8(text));
}
void CRhinoApp::Print(const char* format, ...) const {
  if (!format) return;
  va_list args;
  va_start(args, format);
  // Formatting takes two passes, and vsnprintf uses up the argument list it is given. The first
  // pass therefore works on a copy and leaves args intact for the second.
  va_list copy;
  va_copy(copy, args);
  // With no buffer, vsnprintf only reports the length without the terminating zero. For "%d" and
  // 42 it gives 2, so the buffer gets 3 chars and the text keeps 2. A negative result signals a
  // format error and leaves the text empty.
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (n > 0) {
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), format, args);
    text.assign(buf.data(), static_cast<size_t>(n));
  }
  va_end(args);
  RhinoHost::PrintUtf8(text);
}
void CRhinoApp::PrintText(const wchar_t* text) const { RhinoHost::PrintUtf8(RhinoHost::ToUtf8(text)); }

// Runs a command line from inside the program. It is allowed when no command is running or when
// the innermost one is a script command. The tokens become a queue of their own for RunSource.
// Cancel and nothing count as a successful run here, so false means a refusal or another result.
bool CRhinoApp::RunScript(const wchar_t* script, int) {
  auto& st = RhinoHostState::Get();
  if (!st.command_stack.empty() && !st.command_stack.back().command->IsScriptCommand()) {
    RhinoHost::Message("a script was refused: only script commands may run scripts");
    return false;
  }
  // A null script becomes an empty token queue.
  std::deque<std::wstring> source;
  for (auto& t : TokenizeCommandLine(script ? script : L"")) source.push_back(t);
  ++st.script_depth;
  CRhinoCommand::result rc = RunSource(source);
  --st.script_depth;
  return rc == CRhinoCommand::success || rc == CRhinoCommand::nothing || rc == CRhinoCommand::cancel;
}

CRhinoAppSettings::CRhinoAppSettings() {
  m_default_light.SetStyle(ON::camera_directional_light);
  m_default_light.SetDirection(ON_3dVector(1.0, -1.0, -3.0));  // from behind the left shoulder, in camera space
  m_default_light.SetLocation(ON_3dPoint(0, 0, 0));
  m_default_light.SetLightName(L"Default light");
}

const wchar_t* CRhinoUiToolBarCollection::ToolBarName(int i) const {
  return (i >= 0 && i < ToolBarCount()) ? m_names[static_cast<size_t>(i)].Array() : nullptr;
}
// m_visible runs parallel to m_names. ReadFile gives both the same length, which lets this index
// be checked against the bar count alone.
bool CRhinoUiToolBarCollection::IsVisible(int i) const {
  return i >= 0 && i < ToolBarCount() && m_visible[static_cast<size_t>(i)];
}
// Compares the file name as it was passed to ReadFile, ignoring case. Paths are not normalised, so
// a relative and an absolute spelling of one file don't match.
CRhinoUiToolBarCollection* CRhinoUiToolBarManager::GetToolBarCollection(const wchar_t* file_name) {
  if (!file_name) return nullptr;
  for (auto& c : m_collections)
    if (c->m_file.CompareNoCase(file_name) == 0) return c.get();
  return nullptr;
}
// Reads a plain text list with one tool bar name per line. Trailing spaces and carriage returns
// are cut and blank lines skipped, so "Render \r\n" yields "Render". False means a null name or a
// file that could not be opened.
bool CRhinoUiToolBarManager::ReadFile(const wchar_t* file_name, bool bOpenHidden, bool, bool) {
  if (!file_name) return false;
  std::FILE* f = std::fopen(RhinoHost::ToUtf8(file_name).c_str(), "rb");
  if (!f) return false;
  auto c = std::make_unique<CRhinoUiToolBarCollection>();
  c->m_file = file_name;
  std::string line;
  // ch is an int because fgetc returns EOF outside the range of a byte. In a char, the byte 0xFF
  // could be taken for the end of the file.
  for (int ch; (ch = std::fgetc(f)) != EOF;) {
    if (ch == '\n') {
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      if (!line.empty()) c->m_names.emplace_back(line.c_str());
      line.clear();
    } else {
      line += static_cast<char>(ch);
    }
  }
  std::fclose(f);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  // Catches a last line that has no newline after it.
  if (!line.empty()) c->m_names.emplace_back(line.c_str());
  // A file without any names still yields one bar, named after the file: "Bars.txt" gives "Bars".
  if (c->m_names.empty()) c->m_names.emplace_back(std::filesystem::path(RhinoHost::ToUtf8(file_name)).stem().c_str());
  // Done once all names are known, so that each bar has its visibility entry.
  c->m_visible.assign(c->m_names.size(), !bOpenHidden);
  m_collections.push_back(std::move(c));
  return true;
}
bool CRhinoUiToolBarManager::ShowToolBar(CRhinoUiToolBarCollection& c, int i, bool bShow, bool) {
  if (i < 0 || i >= c.ToolBarCount()) return false;
  c.m_visible[static_cast<size_t>(i)] = bShow;
  return true;
}

// ---------------------------------------------------------------------------
// Event watchers

CRhinoEventWatcher::CRhinoEventWatcher() = default;
// The state holds plain pointers to watchers, so a watcher has to leave the list before its memory
// goes away.
CRhinoEventWatcher::~CRhinoEventWatcher() { UnRegister(); }
void CRhinoEventWatcher::Register() {
  // A second entry in the list would deliver each event twice, and UnRegister removes just one.
  if (m_bRegistered) return;
  RhinoHostState::Get().watchers.push_back(this);
  m_bRegistered = true;
}
void CRhinoEventWatcher::UnRegister() {
  if (!m_bRegistered) return;
  auto& w = RhinoHostState::Get().watchers;
  for (auto it = w.begin(); it != w.end(); ++it)
    if (*it == this) {
      w.erase(it);
      break;
    }
  m_bRegistered = false;
}
// The flag is set before the callback, so an override already finds the new state. The watcher
// keeps its place in the list either way.
void CRhinoEventWatcher::Enable(bool bEnable) {
  m_bEnabled = bEnable;
  OnEnableEventWatcher(bEnable);
}

// ---------------------------------------------------------------------------
// Prompts

static bool IsEnter(const std::wstring& a) { return ON_wString(a.c_str()).CompareNoCase(L"Enter") == 0; }
static bool IsEscape(const std::wstring& a) { return ON_wString(a.c_str()).CompareNoCase(L"Escape") == 0; }

// Echoes a prompt with the answer it got. When the queues ran dry it also sets the unanswered
// flag, which tells a missing answer apart from a deliberate Escape.
static void LogPrompt(const wchar_t* prompt, const std::wstring& answer, bool answered) {
  std::string p = RhinoHost::ToUtf8(prompt ? prompt : L"");
  if (answered) RhinoHost::Message("prompt \"" + p + "\": " + RhinoHost::ToUtf8(answer));
  else {
    RhinoHost::Message("prompt \"" + p + "\": no answer, cancelled");
    RhinoHostState::Get().unanswered = true;
  }
}

CRhinoCommand::result RhinoGetString(const wchar_t* prompt, const wchar_t* default_string, ON_wString& result,
                                     bool bAcceptNothing) {
  std::wstring a;
  if (!RhinoHostState::Get().NextAnswer(a)) {
    LogPrompt(prompt, a, false);
    return CRhinoCommand::cancel;
  }
  LogPrompt(prompt, a, true);
  if (IsEscape(a)) return CRhinoCommand::cancel;
  if (IsEnter(a) || a.empty()) {
    // Accepting nothing comes before the default: with both given, Enter returns nothing and
    // leaves result as it was.
    if (bAcceptNothing) return CRhinoCommand::nothing;
    if (default_string && *default_string) {
      result = default_string;
      return CRhinoCommand::success;
    }
    return CRhinoCommand::cancel;
  }
  result = a.c_str();
  return CRhinoCommand::success;
}

// Accepts a string only if all of it is one finite number. "1.5x" fails because parsing stops at
// the x, and "inf" and "nan" fail the last test. v may be overwritten even on failure, so callers
// use it only after true.
static bool ParseDouble(const std::wstring& s, double& v) {
  // Without this test an empty string would pass as 0, because the end pointer would already stand
  // on the terminating zero.
  if (s.empty()) return false;
  wchar_t* end = nullptr;
  v = std::wcstod(s.c_str(), &end);
  return end && *end == 0 && std::isfinite(v);
}

// Each unsuitable answer is used up and the next one tried, so the loop ends at the latest when
// the queues are empty. With bAcceptNothing, Enter returns success and leaves value unchanged, so
// the caller's initial value acts as the default.
CRhinoCommand::result RhinoGetInteger(const wchar_t* prompt, bool bAcceptNothing, int& value, int lower, int upper) {
  for (;;) {
    std::wstring a;
    if (!RhinoHostState::Get().NextAnswer(a)) {
      LogPrompt(prompt, a, false);
      return CRhinoCommand::cancel;
    }
    LogPrompt(prompt, a, true);
    if (IsEscape(a)) return CRhinoCommand::cancel;
    if (IsEnter(a) || a.empty()) return bAcceptNothing ? CRhinoCommand::success : CRhinoCommand::cancel;
    wchar_t* end = nullptr;
    long v = std::wcstol(a.c_str(), &end, 10);
    // The comparison is made in long, before the narrowing below, so the cast to int always fits.
    // With limits 1 and 10, "7" is taken, "12" is out of range and "7.5" stops at the point.
    if (!end || *end != 0 || v < lower || v > upper) {
      RhinoHost::Message("answer is not an integer in range; asking again");
      continue;
    }
    value = static_cast<int>(v);
    return CRhinoCommand::success;
  }
}

CRhinoCommand::result RhinoGetNumber(const wchar_t* prompt, bool bAcceptNothing, double& value) {
  for (;;) {
    std::wstring a;
    if (!RhinoHostState::Get().NextAnswer(a)) {
      LogPrompt(prompt, a, false);
      return CRhinoCommand::cancel;
    }
    LogPrompt(prompt, a, true);
    if (IsEscape(a)) return CRhinoCommand::cancel;
    if (IsEnter(a) || a.empty()) return bAcceptNothing ? CRhinoCommand::success : CRhinoCommand::cancel;
    // Parsed into a local, so that a rejected answer can't disturb the caller's value.
    double v;
    if (!ParseDouble(a, v)) {
      RhinoHost::Message("answer is not a number; asking again");
      continue;
    }
    value = v;
    return CRhinoCommand::success;
  }
}

static bool ParsePoint(const std::wstring& s, ON_3dPoint& p) {
  double v[3];
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    size_t comma = s.find(L',', start);
    // The first two parts must be followed by a comma and the third must not. "1,2" fails at the
    // second part and "1,2,3,4" at the third.
    if ((i < 2) != (comma != std::wstring::npos)) return false;
    std::wstring part = s.substr(start, i < 2 ? comma - start : std::wstring::npos);
    if (!ParseDouble(part, v[i])) return false;
    // After the third part comma is npos and this wraps to 0, which does no harm because the loop
    // ends there.
    start = comma + 1;
  }
  p.Set(v[0], v[1], v[2]);
  return true;
}

CRhinoCommand::result RhinoGetPoint(const wchar_t* prompt, ON_3dPoint& point) {
  for (;;) {
    std::wstring a;
    if (!RhinoHostState::Get().NextAnswer(a)) {
      LogPrompt(prompt, a, false);
      return CRhinoCommand::cancel;
    }
    LogPrompt(prompt, a, true);
    if (IsEscape(a) || IsEnter(a) || a.empty()) return CRhinoCommand::cancel;
    ON_3dPoint p;
    if (!ParsePoint(a, p)) {
      RhinoHost::Message("answer is not a point x,y,z; asking again");
      continue;
    }
    point = p;
    return CRhinoCommand::success;
  }
}

// Uses two answers, the centre first and then the radius. Enter at the radius cancels. A sphere
// that isn't valid gives failure without asking again, and the caller's sphere is written only on
// success.
CRhinoCommand::result RhinoGetSphere(ON_Sphere& sphere, const wchar_t* prompt) {
  ON_3dPoint c;
  CRhinoCommand::result rc = RhinoGetPoint(prompt ? prompt : L"Center of sphere", c);
  if (rc != CRhinoCommand::success) return rc;
  double r = 0;
  rc = RhinoGetNumber(L"Radius", false, r);
  if (rc != CRhinoCommand::success) return rc;
  ON_Sphere s(c, r);
  if (!s.IsValid()) return CRhinoCommand::failure;
  sphere = s;
  return CRhinoCommand::success;
}

// The text is logged in both modes. Installed dialogs then decide the answer, and without them it
// comes from the queues.
int RhinoMessageBox(const wchar_t* text, const wchar_t* caption, UINT type) {
  std::string line = "message box";
  if (caption && *caption) line += " [" + RhinoHost::ToUtf8(caption) + "]";
  line += ": " + RhinoHost::ToUtf8(text ? text : L"");
  RhinoHost::Message(line);
  if (RhinoHost::Dialogs* d = RhinoHostState::Get().dialogs) return d->MessageBox(text ? text : L"", caption ? caption : L"", type);
  return RhinoHost::AnswerMessageBox(type);
}

int RhinoHost::AnswerMessageBox(UINT type) {
  struct Button {
    const wchar_t* name;
    int id;
  };
  // The box's buttons; the answer taken when none is given comes first.
  static const std::vector<Button> kButtons[] = {
      {{L"ok", IDOK}},                                               // MB_OK
      {{L"cancel", IDCANCEL}, {L"ok", IDOK}},                        // MB_OKCANCEL
      {{L"abort", IDABORT}, {L"retry", IDRETRY}, {L"ignore", IDIGNORE}},  // MB_ABORTRETRYIGNORE
      {{L"cancel", IDCANCEL}, {L"yes", IDYES}, {L"no", IDNO}},       // MB_YESNOCANCEL
      {{L"no", IDNO}, {L"yes", IDYES}},                              // MB_YESNO
      {{L"cancel", IDCANCEL}, {L"retry", IDRETRY}},                  // MB_RETRYCANCEL
  };
  // The low four bits choose the buttons; icon and default-button bits are dropped. MB_YESNO |
  // MB_ICONQUESTION is 0x24, which gives kind 4 and so the fifth row of the table. The rows must
  // stay in the order of the MB_ values.
  const UINT kind = type & 0x0Fu;
  // An OK box takes nothing from the queue. The upper limit also keeps kind inside the table.
  if (kind == MB_OK || kind > MB_RETRYCANCEL) return IDOK;
  const std::vector<Button>& buttons = kButtons[kind];
  // a choice: take the next answer when it names one of the box's buttons
  auto& st = RhinoHostState::Get();
  std::wstring a;
  // Only peeks, because an answer that names none of the buttons belongs to a later prompt and has
  // to stay queued.
  if (st.PeekAnswer(a)) {
    ON_wString w(a.c_str());
    for (const Button& b : buttons)
      if (w.CompareNoCase(b.name) == 0) {
        st.NextAnswer(a);
        RhinoHost::Message("message box: " + RhinoHost::ToUtf8(b.name));
        return b.id;
      }
  }
  RhinoHost::Message("message box: no answer, " + RhinoHost::ToUtf8(buttons.front().name));
  // The first button is the cautious choice: a yes/no box without a matching answer returns IDNO.
  // The unanswered flag is not set for this.
  return buttons.front().id;
}

bool RhinoColorDialog(HWND parent, ON_Color& color, bool, const wchar_t* title) {
  const std::wstring t = title ? title : L"Select color";
  if (RhinoHost::Dialogs* d = RhinoHostState::Get().dialogs) return d->ColorDialog(parent, color, t);
  return RhinoHost::AnswerColorDialog(t, color);
}

// Reads a colour in the point format, such as "255,128,0". Fractions are cut off, so 127.9 becomes
// 127. Unlike the point prompt it doesn't ask again: a malformed answer, Escape included, returns
// false and leaves color alone.
bool RhinoHost::AnswerColorDialog(const std::wstring& title, ON_Color& color) {
  std::wstring a;
  if (!RhinoHostState::Get().NextAnswer(a)) {
    LogPrompt(title.c_str(), a, false);
    return false;
  }
  LogPrompt(title.c_str(), a, true);
  ON_3dPoint p;
  if (!ParsePoint(a, p)) return false;
  color.SetRGB(static_cast<int>(p.x), static_cast<int>(p.y), static_cast<int>(p.z));
  return true;
}

bool CRhinoGetFileDialog::DisplayFileDialog(int dialog_type, const wchar_t* default_file_name, HWND parent) {
  std::wstring file;
  const std::wstring def = default_file_name ? default_file_name : L"";
  bool ok;
  if (RhinoHost::Dialogs* d = RhinoHostState::Get().dialogs) ok = d->FileDialog(dialog_type, def, parent, file);
  else ok = RhinoHost::AnswerFileDialog(dialog_type, def, file);
  // A cancelled dialog keeps the file name of an earlier one.
  if (ok) m_file_name = file.c_str();
  return ok;
}

bool RhinoHost::AnswerFileDialog(int dialog_type, const std::wstring& default_file_name, std::wstring& file) {
  std::wstring a;
  if (!RhinoHostState::Get().NextAnswer(a)) {
    RhinoHost::Message("file dialog " + std::to_string(dialog_type) + ": no answer, cancelled");
    RhinoHostState::Get().unanswered = true;
    return false;
  }
  RhinoHost::Message("file dialog " + std::to_string(dialog_type) + ": " + RhinoHost::ToUtf8(a));
  if (IsEscape(a)) return false;
  // Enter accepts the suggested name. Without a suggestion it counts as a cancel.
  if (IsEnter(a) || a.empty()) {
    if (default_file_name.empty()) return false;
    file = default_file_name;
    return true;
  }
  file = a;
  return true;
}

bool RhinoHost::PeekAnswer(std::wstring& answer) { return RhinoHostState::Get().PeekAnswer(answer); }
bool RhinoHost::TakeAnswer(std::wstring& answer) { return RhinoHostState::Get().NextAnswer(answer); }

void RhinoHost::SetMainWindow(HWND window) { RhinoHostState::Get().main_window = window; }
// Only the pointer is stored, so the object must outlive its use here. Passing null sends dialogs
// back to the answer queues.
void RhinoHost::SetDialogs(Dialogs* dialogs) { RhinoHostState::Get().dialogs = dialogs; }
HWND CRhinoApp::MainWnd() const { return RhinoHostState::Get().main_window; }

// Collects objects from the current selection or, failing that, from answers that name them.
// m_result starts as cancel, so the early returns need not set it, and each cancelled path empties
// the list so no partial pick remains.
CRhinoGet::result CRhinoGetObject::GetObjects(int minimum_number, int maximum_number) {
  m_objects.Empty();
  m_result = CRhinoCommand::cancel;
  CRhinoDoc& doc = RhinoHostState::Get().Doc();
  // A filter of 0 lets every type through; otherwise the object's type bit must be in the mask.
  // Null and deleted objects fail first.
  auto passes = [&](const CRhinoObject* o) {
    return o && !o->IsDeleted() && (m_filter == 0 || (static_cast<unsigned int>(o->ObjectType()) & m_filter));
  };
  if (m_bPreSelect) {
    CRhinoObjectIterator it(doc, CRhinoObjectIterator::normal_or_locked_objects, CRhinoObjectIterator::active_objects);
    it.EnableSelectedFilter();
    std::vector<const CRhinoObject*> sel;
    for (CRhinoObject* o = it.First(); o; o = it.Next())
      if (passes(o)) sel.push_back(o);
    // The selection is used as a whole or not at all. With limits 1 and 2, three selected objects
    // are ignored and prompting starts. A maximum of 0 or less means no upper limit.
    if (!sel.empty() && static_cast<int>(sel.size()) >= minimum_number &&
        (maximum_number <= 0 || static_cast<int>(sel.size()) <= maximum_number)) {
      for (auto* o : sel) m_objects.Append(CRhinoObjRef(o));
      m_result = CRhinoCommand::success;
      return object;
    }
  }
  for (;;) {
    // Reaching the maximum ends the picking without an Enter in the queue.
    if (maximum_number > 0 && m_objects.Count() >= maximum_number) break;
    std::wstring a;
    if (!RhinoHostState::Get().NextAnswer(a)) {
      LogPrompt(m_prompt, a, false);
      m_objects.Empty();
      return cancel;
    }
    LogPrompt(m_prompt, a, true);
    if (IsEscape(a)) {
      m_objects.Empty();
      return cancel;
    }
    if (IsEnter(a) || a.empty()) break;
    const CRhinoObject* found = nullptr;
    ON_UUID id;
    // An identifier is tried before a name. It can reach hidden and reference objects, which the
    // name search below leaves out. LookupObject returns deleted objects too, and passes() turns
    // those away.
    if (ON_UuidFromString(RhinoHost::ToUtf8(a).c_str(), id)) found = doc.LookupObject(id);
    if (!found) {
      CRhinoObjectIterator it(doc, CRhinoObjectIterator::normal_or_locked_objects, CRhinoObjectIterator::active_objects);
      for (CRhinoObject* o = it.First(); o && !found; o = it.Next())
        if (o->Attributes().m_name.CompareNoCase(a.c_str()) == 0) found = o;
    }
    if (!passes(found)) {
      RhinoHost::Message("no object of that name or identifier passes the filter; asking again");
      continue;
    }
    m_objects.Append(CRhinoObjRef(found));
  }
  // No picks at all is a cancel, even when the minimum is 0.
  if (m_objects.Count() < minimum_number || m_objects.Count() == 0) {
    m_objects.Empty();
    return cancel;
  }
  m_result = CRhinoCommand::success;
  return object;
}

// False for a document without a path, and also for a bare file name, whose parent path is empty.
bool CRhinoFileUtilities::ModelFolder(ON_wString& folder) {
  ON_wString path = RhinoApp().ActiveDoc()->GetPathName();
  if (path.IsEmpty()) return false;
  std::filesystem::path p(RhinoHost::ToUtf8(path.Array()));
  folder = ON_wString(p.parent_path().string().c_str());
  return !folder.IsEmpty();
}
bool CRhinoFileUtilities::GetMyDocumentsFolder(ON_wString& folder) {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return false;
  std::filesystem::path docs = std::filesystem::path(home) / "Documents";
  // With an error code, is_directory returns false instead of throwing, and the home folder itself
  // is then used.
  std::error_code ec;
  folder = ON_wString((std::filesystem::is_directory(docs, ec) ? docs : std::filesystem::path(home)).string().c_str());
  return true;
}
