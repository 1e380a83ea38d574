// The host's own commands.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cwchar>
#include <cwctype>
#include <functional>

#include "host_internal.h"
#include "rhino/oleauto.h"

namespace {

using Result = CRhinoCommand::result;
using Fn = std::function<Result(const CRhinoCommandContext&)>;

// What --help tells of a command: its answers and what it does.
struct CommandHelp {
  // Shown after the command name in the help text, in the order the command prompts for them;
  // brackets mark an answer that may be left out. Both fields are plain pointers, so they must
  // outlive the command; string literals do.
  const char* arguments;
  const char* summary;
};

// Turns a name, an identifier and a callable into a command object, so that a host command needs
// no class of its own. HostCommandsHelp recognises its entries by this type.
class HostCommand : public CRhinoCommand {
 public:
  HostCommand(const wchar_t* name, const char* uuid, CommandHelp help, Fn fn, bool script = false)
      : m_name(name), m_uuid(ON_UuidFromString(uuid)), m_help(help), m_fn(std::move(fn)), m_script(script) {}
  ON_UUID CommandUUID() override { return m_uuid; }
  const wchar_t* EnglishCommandName() override { return m_name.Array(); }
  Result RunCommand(const CRhinoCommandContext& context) override { return m_fn(context); }
  bool IsScriptCommand() const override { return m_script; }
  const CommandHelp& Help() const { return m_help; }

 private:
  ON_wString m_name;
  ON_UUID m_uuid;
  CommandHelp m_help;
  // Called anew on each run. The callables that EnsureHostCommands passes capture nothing, so they
  // stay valid after it has returned.
  Fn m_fn;
  bool m_script;
};

// Shows the reason and returns the failure in one expression, so a command can end with it. Most
// prompt results are passed on as they are, so a cancelled prompt is not reported here as a
// failure.
Result Fail(const std::string& why) {
  RhinoHost::Message(why);
  return CRhinoCommand::failure;
}

// Writes path only on success; otherwise the caller's value stands. Success does not promise a
// name that is not empty, so a caller that needs one must test for it.
Result AskFile(const wchar_t* prompt, std::wstring& path) {
  ON_wString s;
  Result rc = RhinoGetString(prompt, nullptr, s);
  if (rc == CRhinoCommand::success) path = s.str();
  return rc;
}

// Serves Open and Import; merge picks both the prompt and the host call. The error text is shown
// only when the call answers false.
Result Open(const CRhinoCommandContext&, bool merge) {
  std::wstring path;
  Result rc = AskFile(merge ? L"File to import" : L"File to open", path);
  if (rc != CRhinoCommand::success) return rc;
  std::string error;
  bool ok = merge ? RhinoHost::ImportDocument(path, error) : RhinoHost::OpenDocument(path, error);
  return ok ? CRhinoCommand::success : Fail(error);
}

Result Save(const CRhinoCommandContext& context, bool ask) {
  std::wstring path = context.m_doc.GetPathName().str();
  // A document that has no file yet is asked for one even by plain Save, which then acts like
  // SaveAs. With a known path and ask false, no prompt appears and no answer is used up.
  if (ask || path.empty()) {
    Result rc = AskFile(L"File to save", path);
    if (rc != CRhinoCommand::success) return rc;
  }
  std::string error;
  return RhinoHost::SaveDocument(path, error) ? CRhinoCommand::success : Fail(error);
}

// Counts the objects that pred accepts and whose Select answers true. Nothing is unselected first,
// so the matches add to the present selection; locked objects are visited as well as normal ones.
int SelectWhere(CRhinoDoc& doc, const std::function<bool(const CRhinoObject&)>& pred) {
  CRhinoObjectIterator it(doc, CRhinoObjectIterator::normal_or_locked_objects, CRhinoObjectIterator::active_objects);
  int n = 0;
  for (CRhinoObject* o = it.First(); o; o = it.Next())
    if (pred(*o) && o->Select(true)) ++n;
  return n;
}

// Shared by the four light commands. The prompts come in the order that the help text lists the
// answers, so scripts depend on it: location, then target, then spot angle. Each early return
// comes before the light reaches the table, so a cancelled command adds nothing.
Result AddLight(const CRhinoCommandContext& context, ON::light_style style) {
  ON_Light light;
  light.SetStyle(style);
  ON_3dPoint location(0, 0, 0), target(0, 0, 0);
  Result rc = CRhinoCommand::success;
  // DirectionalLight and SunLight pass the same style, so the name of the running command tells
  // them apart. Only the sun takes a single direction instead of a location and a target.
  if (style == ON::world_directional_light && RhinoApp().ActiveCommand() &&
      ON_wString(RhinoApp().ActiveCommand()->EnglishCommandName()).CompareNoCase(L"SunLight") == 0) {
    ON_3dPoint dir;
    rc = RhinoGetPoint(L"Direction the sun shines in", dir);
    if (rc != CRhinoCommand::success) return rc;
    // The point's coordinates are taken as a vector from the origin: the answer 0,0,-1 makes the
    // light shine along negative z.
    light.SetDirection(ON_3dVector(dir));
    light.SetLocation(ON_3dPoint(0, 0, 0));
    light.SetLightName(L"Sun");
  } else {
    rc = RhinoGetPoint(L"Light location", location);
    if (rc != CRhinoCommand::success) return rc;
    light.SetLocation(location);
    // A point light shines all round and needs no target, so it asks for one point where the
    // directional and spot lights ask for two.
    if (style != ON::world_point_light) {
      rc = RhinoGetPoint(L"Light target", target);
      if (rc != CRhinoCommand::success) return rc;
      // Two equal points give a zero vector, which has no direction. A location of 0,0,10 with a
      // target of 0,0,0 gives the direction 0,0,-10.
      if ((target - location).IsZero()) return Fail("the light target is the light location");
      light.SetDirection(target - location);
    }
    if (style == ON::world_spot_light) {
      // Stays at 30 when the prompt is passed without a number; the default named in the prompt
      // text must be kept equal to it.
      double angle = 30.0;
      rc = RhinoGetNumber(L"Spot angle in degrees <30>", true, angle);
      if (rc != CRhinoCommand::success) return rc;
      // The setter itself judges the range, and its refusal ends the command before the light is
      // added.
      if (!light.SetSpotAngleDegrees(angle)) return Fail("a spot angle must be above 0 and at most 90 degrees");
    }
  }
  // Every light gets a fresh identifier before it goes into the table. A negative index from the
  // table means that it was not added.
  ON_UUID id = ON_CreateUuid();
  light.SetLightUuid(id);
  int index = context.m_doc.m_light_table.AddLight(light);
  return index >= 0 ? CRhinoCommand::success : Fail("the light could not be added");
}

Result RenderCmd(const CRhinoCommandContext& context, bool window) {
  // Tested before the prompt, so a missing renderer is reported without using up the region
  // answer.
  CRhinoRenderPlugIn* r = RhinoApp().CurrentRenderPlugIn();
  if (!r) return Fail("no render plug-in is loaded");
  if (!window) return r->RenderScene(context, false);
  // The four numbers are one answer joined by commas. Blanks separate the tokens of a command
  // line, so a region written with blanks must be put in double quotes.
  ON_wString text;
  Result rc = RhinoGetString(L"Region left,top,right,bottom in pixels", nullptr, text);
  if (rc != CRhinoCommand::success) return rc;
  long v[4];
  // All four numbers must be read, and the region must have a width and a height. 10,20,110,70
  // passes; 110,20,10,70 is refused because left 110 is not below right 10.
  if (std::swscanf(text.Array(), L"%ld,%ld,%ld,%ld", &v[0], &v[1], &v[2], &v[3]) != 4 || v[0] >= v[2] || v[1] >= v[3])
    return Fail("a region is four pixel coordinates left,top,right,bottom");
  RECT rect{v[0], v[1], v[2], v[3]};
  return r->RenderViewRegion(context, false, context.m_doc.ActiveView(), rect, true);
}

// One argument of a script method from its token: a long (also true/false,
// yes/no, on/off as 1 and 0), a float, a bool (true/false, yes/no, on/off,
// 1/0/-1) or the text as it stands.
bool ScriptArgument(const std::wstring& token, VARTYPE type, VARIANT& arg) {
  const wchar_t* begin = token.c_str();
  wchar_t* end = nullptr;
  // The number parsers set errno on a range error but never clear it, so a value left by an
  // earlier call would make a good token look bad.
  errno = 0;
  switch (type) {
    case VT_I4: {
      // Switches that a method takes as a long read the bool words too.
      const ON_wString t(token.c_str());
      // The words are matched without regard to case, so Yes gives 1. The comma expression assigns
      // the argument first and then returns true.
      for (const wchar_t* yes : {L"true", L"yes", L"on"})
        if (t.CompareNoCase(yes) == 0) return arg = MakeVariantLong(1), true;
      for (const wchar_t* no : {L"false", L"no", L"off"})
        if (t.CompareNoCase(no) == 0) return arg = MakeVariantLong(0), true;
      // The parser leaves end at the first character it could not use, so 12x stops at the x and
      // is refused. An empty token also leaves end at the terminator, hence the separate test for
      // it.
      const long value = std::wcstol(begin, &end, 10);
      // Where long has 64 bits, 3000000000 parses without an error, so the 32-bit range is tested
      // before the cast, which would otherwise change the value.
      if (token.empty() || *end || errno || value < INT32_MIN || value > INT32_MAX) return false;
      arg = MakeVariantLong(static_cast<std::int32_t>(value));
      return true;
    }
    case VT_R4: {
      const float value = std::wcstof(begin, &end);
      // The words inf and nan parse without an error, so only the finite test keeps them out; 1e60
      // is too large for a float and sets errno.
      if (token.empty() || *end || errno || !std::isfinite(value)) return false;
      arg = MakeVariantFloat(value);
      return true;
    }
    case VT_BOOL: {
      const ON_wString t(token.c_str());
      // Automation stores true as -1, so that is accepted beside 1. Other numbers, such as 2,
      // match neither list and are refused.
      for (const wchar_t* yes : {L"true", L"yes", L"on", L"1", L"-1"})
        if (t.CompareNoCase(yes) == 0) return arg = MakeVariantBool(true), true;
      for (const wchar_t* no : {L"false", L"no", L"off", L"0"})
        if (t.CompareNoCase(no) == 0) return arg = MakeVariantBool(false), true;
      return false;
    }
    // Text is the one type that cannot fail: any token is taken as it stands, even an empty one.
    case VT_BSTR:
      arg = MakeVariantText(token.c_str());
      return true;
    default:
      return false;
  }
}

// Words for the messages of ScriptCall about missing or unfit arguments. Keep the cases in step
// with ScriptArgument, or a type it can read would be called a variant.
const char* ScriptTypeName(VARTYPE type) {
  switch (type) {
    case VT_I4: return "long";
    case VT_R4: return "float";
    case VT_BOOL: return "bool";
    case VT_BSTR: return "text";
    default: return "variant";
  }
}

// A value as the command line shows it: longs and floats as numbers, bools
// as True or False, texts in double quotes (Null for a null text), arrays
// as their elements in parentheses.
std::wstring ScriptValueText(const VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY: return L"Empty";
    case VT_I4: return std::to_wstring(v.lVal);
    // The format keeps six significant digits, so the float nearest 0.1 prints as 0.1 and not with
    // the noise of its conversion to double.
    case VT_R4: {
      wchar_t text[64];
      std::swprintf(text, 64, L"%g", static_cast<double>(v.fltVal));
      return text;
    }
    case VT_BOOL: return v.boolVal ? L"True" : L"False";
    case VT_BSTR: return v.bstrNull ? L"Null" : L"\"" + v.bstrVal + L"\"";
    // Each element goes through this same function, so nested arrays get nested parentheses. The
    // long 1, the bool true and the text a give (1, True, "a"); an empty array gives ().
    case VT_ARRAY | VT_VARIANT: {
      std::wstring text = L"(";
      for (size_t i = 0; i < v.parray.size(); ++i) text += (i ? L", " : L"") + ScriptValueText(v.parray[i]);
      return text + L")";
    }
    default: return L"?";
  }
}

// Calls a method of the current render plug-in's script object with the
// arguments that follow on the command line and prints what it answers.
Result ScriptCall() {
  CRhinoRenderPlugIn* plugin = RhinoApp().CurrentRenderPlugIn();
  if (!plugin) return Fail("no render plug-in is loaded");
  ON_wString method;
  Result rc = RhinoGetString(L"Script method", nullptr, method);
  if (rc != CRhinoCommand::success) return rc;
  // The interface arrives as an untyped pointer, so the cast is right only if the plug-in hands
  // out exactly an IDispatch pointer for this identifier.
  auto* object = static_cast<IDispatch*>(plugin->GetPlugInObjectInterface(IID_IDispatch));
  if (!object) return Fail("the render plug-in has no script object");
  // Gives the reference back on every way out of the function, including the many early failures
  // below.
  struct Releaser {
    IDispatch* object;
    ~Releaser() { object->Release(); }
  } releaser{object};

  const std::string name = RhinoHost::ToUtf8(method.str());
  // The name leads to an identifier, and the identifier to a description whose parameter list
  // decides which arguments are asked for and how each one is read.
  DISPID dispid = DISPID_UNKNOWN;
  FUNCDESC desc;
  if (FAILED(object->GetIDsOfNames(method.Array(), &dispid)) || FAILED(object->GetFuncDesc(dispid, &desc)))
    return Fail("the script object has no method " + name);
  // Outputs get a variant of their own each; the other arguments come from
  // the command line.
  std::vector<VARIANT> outputs(desc.params.size());
  std::vector<VARIANT> args(desc.params.size());
  for (size_t i = 0; i < desc.params.size(); ++i) {
    const VARTYPE type = desc.params[i];
    // An output parameter takes no token. For a method with a long and then an output, the command
    // line gives args[0], while args[1] points at outputs[1].
    if (type == (VT_BYREF | VT_VARIANT)) {
      // The address stays valid because outputs has its full size from the start and is never
      // resized before the call.
      args[i] = MakeVariantRef(&outputs[i]);
      continue;
    }
    const std::wstring prompt = L"Argument " + std::to_wstring(i + 1) + L" of " + desc.name;
    // A call without all its arguments is not made: a script that meant to
    // set a value must not go on as if it had (Escape still cancels).
    std::wstring next;
    // Peeking leaves the answer in its source; the prompt below is what takes it. Without this
    // test, the prompt would be reached with no answer waiting.
    if (!RhinoHostState::Get().PeekAnswer(next))
      return Fail(name + ": argument " + std::to_string(i + 1) + " (a " + ScriptTypeName(type) +
                  ") is missing; nothing was set");
    ON_wString token;
    rc = RhinoGetString(prompt.c_str(), nullptr, token);
    if (rc != CRhinoCommand::success) return rc;
    if (!ScriptArgument(token.str(), type, args[i]))
      return Fail(name + ": argument " + std::to_string(i + 1) + " (\"" + RhinoHost::ToUtf8(token.str()) +
                  "\") is not a " + ScriptTypeName(type));
  }
  VARIANT result;
  // The arguments go in declared order, the first parameter at index 0, unlike the reversed order
  // of the usual DISPPARAMS. By now every slot has been filled, since any bad token has already
  // returned.
  const HRESULT hr = object->Invoke(dispid, args.data(), static_cast<unsigned int>(args.size()), &result);
  // This code is itself a failure code, so it must be tested before the general branch to get its
  // own message.
  if (hr == DISP_E_OVERFLOW) return Fail(name + " was refused: an argument is outside its range");
  if (FAILED(hr)) {
    char code[16];
    std::snprintf(code, sizeof(code), "0x%08X", static_cast<unsigned int>(hr));
    return Fail(name + " failed (" + code + ")");
  }
  // A method declared without a result prints no result line. Its outputs are still printed below,
  // numbered from 1 like the arguments in the messages, so the second parameter shows as [2].
  if (desc.result != VT_EMPTY)
    RhinoApp().Print(L"%ls = %ls\n", desc.name.c_str(), ScriptValueText(result).c_str());
  for (size_t i = 0; i < desc.params.size(); ++i)
    if (desc.params[i] == (VT_BYREF | VT_VARIANT))
      RhinoApp().Print(L"%ls[%d] = %ls\n", desc.name.c_str(), static_cast<int>(i + 1),
                       ScriptValueText(outputs[i]).c_str());
  return CRhinoCommand::success;
}

}  // namespace

// Builds the host's commands on the first call; later calls return at once, so callers may ask for
// them freely. The state owns the command objects through host_commands.
void RhinoHostState::EnsureHostCommands() {
  if (host_commands_made) return;
  host_commands_made = true;
  auto add = [&](const wchar_t* name, const char* uuid, CommandHelp help, Fn fn, bool script = false) {
    host_commands.push_back(std::make_unique<HostCommand>(name, uuid, help, std::move(fn), script));
  };
  add(L"New", "4A9D8E41-1B7C-4F0A-9B0E-6C1D2E3F4001", {"", "start a new, empty document"}, [](const CRhinoCommandContext&) {
    RhinoHost::NewDocument();
    return CRhinoCommand::success;
  });
  add(L"Open", "4A9D8E41-1B7C-4F0A-9B0E-6C1D2E3F4002", {"file", "open a document (JSON, see platform/rhino/README.md)"}, [](const CRhinoCommandContext& c) { return Open(c, false); });
  add(L"Import", "4A9D8E41-1B7C-4F0A-9B0E-6C1D2E3F4003", {"file", "merge a document into the open one"}, [](const CRhinoCommandContext& c) { return Open(c, true); });
  add(L"Save", "4A9D8E41-1B7C-4F0A-9B0E-6C1D2E3F4004", {"", "save the document to its file"}, [](const CRhinoCommandContext& c) { return Save(c, false); });
  add(L"SaveAs", "4A9D8E41-1B7C-4F0A-9B0E-6C1D2E3F4005", {"file", "save the document to that file"}, [](const CRhinoCommandContext& c) { return Save(c, true); });
  // The count is ignored, so selecting in an empty document succeeds, whereas SelName and SelId
  // fail when nothing was selected.
  add(L"SelAll", "4A9D8E41-1B7C-4F0A-9B0E-6C1D2E3F4006", {"", "select every object"}, [](const CRhinoCommandContext& c) {
    SelectWhere(c.m_doc, [](const CRhinoObject&) { return true; });
    return CRhinoCommand::success;
  });
  add(L"SelNone", "4A9D8E41-1B7C-4F0A-9B0E-6C1D2E3F4007", {"", "select nothing"}, [](const CRhinoCommandContext& c) {
    c.m_doc.UnselectAll();
    return CRhinoCommand::success;
  });
  add(L"SelName", "4A9D8E41-1B7C-4F0A-9B0E-6C1D2E3F4008", {"name", "select the objects of that name"}, [](const CRhinoCommandContext& c) {
    ON_wString name;
    Result rc = RhinoGetString(L"Name of the objects to select", nullptr, name);
    if (rc != CRhinoCommand::success) return rc;
    // Names need not be unique: every object whose name matches, without regard to case, is
    // selected.
    int n = SelectWhere(c.m_doc, [&](const CRhinoObject& o) { return o.Attributes().m_name.CompareNoCase(name) == 0; });
    return n > 0 ? CRhinoCommand::success : Fail("no object is named " + RhinoHost::ToUtf8(name.str()));
  });
  add(L"SelId", "4A9D8E41-1B7C-4F0A-9B0E-6C1D2E3F4009", {"uuid", "select the object of that identifier"}, [](const CRhinoCommandContext& c) {
    ON_wString text;
    Result rc = RhinoGetString(L"Identifier of the object to select", nullptr, text);
    if (rc != CRhinoCommand::success) return rc;
    ON_UUID id = ON_UuidFromString(text.Array());
    int n = SelectWhere(c.m_doc, [&](const CRhinoObject& o) { return o.ModelObjectId() == id; });
    return n > 0 ? CRhinoCommand::success : Fail("no object has the identifier " + RhinoHost::ToUtf8(text.str()));
  });
  add(L"Delete", "4A9D8E41-1B7C-4F0A-9B0E-6C1D2E3F400A", {"", "delete the selected objects"}, [](const CRhinoCommandContext& c) {
    CRhinoObjectIterator it(c.m_doc, CRhinoObjectIterator::normal_or_locked_objects, CRhinoObjectIterator::active_objects);
    it.EnableSelectedFilter();
    // The objects are gathered first and deleted afterwards, so the document does not change under
    // the iterator while it walks.
    std::vector<const CRhinoObject*> sel;
    for (CRhinoObject* o = it.First(); o; o = it.Next()) sel.push_back(o);
    for (auto* o : sel) c.m_doc.DeleteObject(CRhinoObjRef(o));
    return CRhinoCommand::success;
  });
  add(L"SetActiveView", "4A9D8E41-1B7C-4F0A-9B0E-6C1D2E3F400B", {"name", "make that view the active one"}, [](const CRhinoCommandContext& c) {
    ON_wString name;
    Result rc = RhinoGetString(L"View to make active", nullptr, name);
    if (rc != CRhinoCommand::success) return rc;
    CRhinoView* v = c.m_doc.FindView(name);
    if (!v) return Fail("no view is named " + RhinoHost::ToUtf8(name.str()));
    c.m_doc.SetActiveView(v);
    return CRhinoCommand::success;
  });
  add(L"Render", "4A9D8E41-1B7C-4F0A-9B0E-6C1D2E3F400C", {"", "render the active view with the current render plug-in"}, [](const CRhinoCommandContext& c) { return RenderCmd(c, false); });
  add(L"RenderWindow", "4A9D8E41-1B7C-4F0A-9B0E-6C1D2E3F400D", {"left,top,right,bottom", "render a rectangle of the active view"},
      [](const CRhinoCommandContext& c) { return RenderCmd(c, true); });
  add(L"CloseRenderWindow", "4A9D8E41-1B7C-4F0A-9B0E-6C1D2E3F400E", {"", "close the render windows"}, [](const CRhinoCommandContext&) {
    RhinoHost::CloseRenderFrames();
    return CRhinoCommand::success;
  });
  add(L"SaveRenderWindowAs", "4A9D8E41-1B7C-4F0A-9B0E-6C1D2E3F4017", {"file", "save the newest render window's image; the extension picks the format"}, [](const CRhinoCommandContext&) {
    std::wstring path;
    Result rc = AskFile(L"Image file to save", path);
    // Without a name nothing is saved: a script that meant to save an image
    // must not go on as if it had.
    if (rc == CRhinoCommand::cancel || (rc == CRhinoCommand::success && path.empty()))
      return Fail("SaveRenderWindowAs needs the name of the image file; nothing was saved");
    // Cancel was turned into a failure above; any other result that is not success is passed on
    // unchanged.
    if (rc != CRhinoCommand::success) return rc;
    CRhinoSdkRenderFrame* frame = nullptr;
    // Runs through the whole list and keeps the last frame still open: with three frames of which
    // the third is closed, the second is saved.
    for (auto& f : RhinoHostState::Get().frames)
      if (!f->IsClosed()) frame = f.get();
    if (!frame) return Fail("no render window is open");
    if (!frame->saveImageFile(path.c_str()))
      return Fail("the render window could not be saved to " + RhinoHost::ToUtf8(path));
    return CRhinoCommand::success;
  });
  add(L"SetCurrentRenderPlugIn", "4A9D8E41-1B7C-4F0A-9B0E-6C1D2E3F400F", {"title|None", "choose the current render plug-in"}, [](const CRhinoCommandContext&) {
    ON_wString name;
    Result rc = RhinoGetString(L"Render plug-in", nullptr, name);
    if (rc != CRhinoCommand::success) return rc;
    // None is tested before the titles, so it always clears the current renderer, even if a
    // plug-in had that title.
    if (name.CompareNoCase(L"None") == 0) {
      RhinoHost::SetCurrentRenderPlugIn(nullptr);
      return CRhinoCommand::success;
    }
    for (int i = 0; i < RhinoHost::PlugInCount(); ++i) {
      CRhinoPlugIn* p = RhinoHost::PlugIn(i);
      // The type test is what makes the cast below valid, so it must not be dropped. The first
      // render plug-in in the list with a matching title is chosen.
      if (p->PlugInType() == CRhinoPlugIn::render_plugin && name.CompareNoCase(p->PlugInTitle()) == 0) {
        RhinoHost::SetCurrentRenderPlugIn(static_cast<CRhinoRenderPlugIn*>(p));
        return CRhinoCommand::success;
      }
    }
    return Fail("no render plug-in is named " + RhinoHost::ToUtf8(name.str()));
  });
  // The menu bar, for tests: the status text of a menu item, and a menu
  // command sent to every loaded plug-in.
  add(L"MenuStatus", "4A9D8E41-1B7C-4F0A-9B0E-6C1D2E3F4018", {"id", "print the status text of a menu item"}, [](const CRhinoCommandContext&) {
    int id = 0;
    Result rc = RhinoGetInteger(L"Menu command id", false, id);
    if (rc != CRhinoCommand::success) return rc;
    // Each menu is put to the plug-in that added it, together with its own handle, so one line is
    // printed per menu and not only for the menu that holds the item.
    for (const auto& m : RhinoHostState::Get().menus) {
      const ON_wString text = m.plugin->GetMenuMessageString(m.menu, static_cast<UINT>(id));
      RhinoApp().Print(L"menu \"%s\" item %d: \"%s\"\n", m.title.Array(), id, text.Array());
    }
    return CRhinoCommand::success;
  });
  add(L"MenuCommand", "4A9D8E41-1B7C-4F0A-9B0E-6C1D2E3F4019", {"id", "send a menu command to the plug-ins"}, [](const CRhinoCommandContext&) {
    int id = 0;
    Result rc = RhinoGetInteger(L"Menu command id", false, id);
    if (rc != CRhinoCommand::success) return rc;
    // The loop does not stop at the first plug-in that handles the command; each one receives it,
    // and its answer is printed as 1 or 0.
    for (int i = 0; i < RhinoHost::PlugInCount(); ++i) {
      CRhinoPlugIn* p = RhinoHost::PlugIn(i);
      const bool handled = p->OnPlugInMenuCommand(static_cast<WPARAM>(id));
      RhinoApp().Print(L"menu command %d: \"%s\" answered %d\n", id, p->PlugInTitle(), handled ? 1 : 0);
    }
    return CRhinoCommand::success;
  }, true);
  add(L"PointLight", "4A9D8E41-1B7C-4F0A-9B0E-6C1D2E3F4010", {"x,y,z", "add a point light"},
      [](const CRhinoCommandContext& c) { return AddLight(c, ON::world_point_light); });
  add(L"DirectionalLight", "4A9D8E41-1B7C-4F0A-9B0E-6C1D2E3F4011", {"x,y,z x,y,z", "add a directional light from a location towards a target"},
      [](const CRhinoCommandContext& c) { return AddLight(c, ON::world_directional_light); });
  add(L"Spotlight", "4A9D8E41-1B7C-4F0A-9B0E-6C1D2E3F4012", {"x,y,z x,y,z [angle]", "add a spot light from a location towards a target"},
      [](const CRhinoCommandContext& c) { return AddLight(c, ON::world_spot_light); });
  // AddLight recognises this command by its name, so renaming it here alone would make it ask for
  // a location and a target like DirectionalLight.
  add(L"SunLight", "4A9D8E41-1B7C-4F0A-9B0E-6C1D2E3F4013", {"x,y,z", "add a sun: a directional light shining along the direction"},
      [](const CRhinoCommandContext& c) { return AddLight(c, ON::world_directional_light); });
  add(L"CopyToClipboard", "4A9D8E41-1B7C-4F0A-9B0E-6C1D2E3F4014", {"", "copy the selected objects"}, [](const CRhinoCommandContext& c) {
    std::string error;
    std::string text = RhinoHost::WriteDocumentText(c.m_doc, true, error);
    // An empty text means failure. The stored copy is replaced only after this test, so a failed
    // copy leaves the earlier clipboard content in place. The content lives in the host state, not
    // in the system clipboard.
    if (text.empty()) return Fail("the selection could not be copied: " + error);
    RhinoHostState::Get().clipboard = text;
    return CRhinoCommand::success;
  });
  add(L"Paste", "4A9D8E41-1B7C-4F0A-9B0E-6C1D2E3F4015", {"", "paste the copied objects"}, [](const CRhinoCommandContext& c) {
    auto& st = RhinoHostState::Get();
    if (st.clipboard.empty()) return Fail("the clipboard is empty");
    CRhinoDoc& doc = c.m_doc;
    // Pasting is announced to the watchers as a merge, so they see the same pair of events around
    // it as around a document being read in.
    st.Fire([&](CRhinoEventWatcher& w) { w.OnBeginOpenDocument(doc, L"", true, false); });
    std::string error;
    std::wstring folder;
    bool ok = RhinoHost::ReadDocumentText(doc, st.clipboard, true, folder, error);
    // Fired whether or not the reading worked, so that watchers which prepared themselves at the
    // begin event can finish.
    st.Fire([&](CRhinoEventWatcher& w) { w.OnEndOpenDocument(doc, L"", true, false); });
    return ok ? CRhinoCommand::success : Fail("paste failed: " + error);
  });
  add(L"ScriptCall", "4A9D8E41-1B7C-4F0A-9B0E-6C1D2E3F4018", {"method [args]", "call a method of the render plug-in's script object"}, [](const CRhinoCommandContext&) { return ScriptCall(); });
  add(L"Properties", "4A9D8E41-1B7C-4F0A-9B0E-6C1D2E3F4016", {"", "show the light property pages of the selection"}, [](const CRhinoCommandContext&) {
    ON_SimpleArray<CRhinoObjectPropertiesDialogPage*> pages;
    RhinoHost::GetLightPropertyPages(pages);
    std::vector<CRhinoObjectPropertiesDialogPage*> shown;
    for (int i = 0; i < pages.Count(); ++i) {
      CRhinoObjectPropertiesDialogPage* p = pages[i];
      // A page decides for itself whether it suits the selection, and only then are its controls
      // set up; null entries are passed over.
      if (!p || !p->ShowPageForSelection()) continue;
      p->InitControls();
      shown.push_back(p);
      RhinoHost::Message("properties page \"" + RhinoHost::ToUtf8(p->EnglishPageTitle()) + "\" (dialog " +
                         std::to_string(p->DialogId()) + ") shown");
    }
    // The window callback may be unset, as in a host without windows; the messages above are then
    // the only output. It is called even when no page was shown, with an empty list.
    if (const RhinoHost::PropertiesWindow& window = RhinoHostState::Get().properties_window) window(shown);
    return CRhinoCommand::success;
  });
}

// Works in two passes, because the column width is known only once every head has been seen. For
// Open file with 9 characters and New with 3, the width is 9, so New is followed by 8 blanks and
// Open file by 2.
std::string RhinoHost::HostCommandsHelp() {
  auto& st = RhinoHostState::Get();
  st.EnsureHostCommands();
  std::vector<std::pair<std::string, std::string>> lines;
  size_t width = 0;
  for (const auto& command : st.host_commands) {
    // The list holds base class pointers, and only HostCommand carries help, so an entry of
    // another type is left out.
    const auto* host = dynamic_cast<const HostCommand*>(command.get());
    if (!host) continue;
    std::string head = RhinoHost::ToUtf8(command->EnglishCommandName());
    if (*host->Help().arguments) head += std::string(" ") + host->Help().arguments;
    width = std::max(width, head.size());
    lines.emplace_back(head, host->Help().summary);
  }
  std::string text;
  for (const auto& [head, summary] : lines) text += "  " + head + std::string(width - head.size() + 2, ' ') + summary + "\n";
  return text;
}

// Lists the registered commands that the host does not own. They are compared by object and not by
// name, so a plug-in command that shares its name with a host command is still listed.
std::vector<std::string> RhinoHost::PlugInCommandNames() {
  auto& st = RhinoHostState::Get();
  st.EnsureHostCommands();
  std::vector<std::string> names;
  for (CRhinoCommand* command : st.commands) {
    const bool host = std::any_of(st.host_commands.begin(), st.host_commands.end(),
                                  [&](const std::unique_ptr<CRhinoCommand>& own) { return own.get() == command; });
    if (!host) names.push_back(RhinoHost::ToUtf8(command->EnglishCommandName()));
  }
  return names;
}
