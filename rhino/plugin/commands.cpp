// The plug-in's commands on the host's command line.
#include "lumoforrhino/commands.h"

#include <cwctype>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "core/alloptions.h"
#include "core/materialfile.h"
#include "core/textutils.h"
#include "lumoforrhino/docdata.h"
#include "lumoforrhino/hostwindows.h"
#include "lumoforrhino/lights.h"
#include "lumoforrhino/meshproxy.h"
#include "lumoforrhino/pluginobject.h"
#include "lumoforrhino/textutils.h"
#include "mfc/afxwin.h"

namespace LumoForRhino {

namespace {

using Result = CRhinoCommand::result;
constexpr const wchar_t* kTitle = CLumoForRhinoPlugIn::kTitle;

// A plug-in object that does not exist counts as not current, so callers need no null test of
// their own.
bool IsCurrentRenderer() {
  CLumoForRhinoPlugIn* plugin = GetPlugIn();
  return plugin && plugin->IsCurrentRenderer();
}

template <class... Args>
std::wstring Format(const wchar_t* format, Args... args) {
  // The arguments go through a C-style variable argument list, so strings must be passed as wide
  // character pointers; a std::wstring object would not work with %s.
  ON_wString text;
  text.Format(format, args...);
  return fromONwString(text);
}

// Takes finished text, not a format: use it for strings that Format has already expanded, so that
// a percent sign in them is not expanded a second time.
void PrintText(const std::wstring& text) { RhinoApp().PrintText(text.c_str()); }

// The folder of a chosen file, with a trailing separator.
std::wstring FolderOf(const std::wstring& path) {
  // The path goes through UTF-8 and back because std::filesystem is used with narrow strings here.
  // For example, /a/b/m.orvmat gives /a/b/, while a bare m.orvmat has no parent and gives an empty
  // string.
  std::filesystem::path folder = std::filesystem::path(TavLumoCore::wideToUtf8(path)).parent_path();
  std::wstring text = TavLumoCore::utf8ToWide(folder.string());
  // The root folder already ends in a separator and is not given a second one; an empty folder
  // stays empty, since a lone separator would turn it into the root.
  if (!text.empty() && text.back() != L'/') text += L'/';
  return text;
}

// The host's file dialog offering `offer`; false when cancelled.
bool AskFile(int dialogType, const std::wstring& offer, std::wstring& path) {
  CRhinoGetFileDialog dialog;
  // No offer is passed as null rather than as an empty string. The main window is the parent of
  // the dialog.
  if (!dialog.DisplayFileDialog(dialogType, offer.empty() ? nullptr : offer.c_str(), RhinoApp().MainWnd()))
    return false;
  path = fromONwString(dialog.FileName());
  // A dialog that was accepted without a name is treated like a cancelled one, so a true result
  // means that path is not empty.
  return !path.empty();
}

// The file a load command reads: interactive, the host's open dialog in
// the remembered folder (which then becomes the chosen file's folder);
// scripted, a prompt. Cancel or failure (with its line printed) otherwise.
Result AskFileToLoad(const CRhinoCommandContext& context, const wchar_t* command, std::wstring& rememberedFolder,
                     const wchar_t* prompt, const wchar_t* promptFailure, std::wstring& path) {
  // The two modes differ in more than the prompt: an interactive run updates the remembered
  // folder, a scripted one neither reads nor changes it.
  if (context.IsInteractive()) {
    if (!AskFile(CRhinoGetFileDialog::open_file_dialog, rememberedFolder, path)) {
      RhinoApp().Print(L"%s cancelled by user request", command);
      return CRhinoCommand::cancel;
    }
    // Stored only after a file was chosen, so a cancelled dialog leaves the folder of the last
    // successful choice in place.
    rememberedFolder = FolderOf(path);
    return CRhinoCommand::success;
  }
  ON_wString answer;
  if (RhinoGetString(prompt, nullptr, answer) != CRhinoCommand::success) {
    RhinoApp().PrintText(promptFailure);
    return CRhinoCommand::failure;
  }
  path = fromONwString(answer);
  return CRhinoCommand::success;
}

// Why a material file was not imported: the editor is missing (it lives in
// the windowed host), or the file cannot be read.
std::wstring MaterialFileFailure(const std::wstring& path, bool editorOpen) {
  // The tests run from the outermost cause inwards, and each reason relies on the earlier ones
  // being ruled out: no editor, no such file, not a regular file, not loadable, empty. Reordering
  // them would give a misleading reason, for example "damaged" for a file that is missing.
  if (!editorOpen)
    return L"the material editor is not open (material files are imported in the windowed host, rhinohost --gui)";
  // The error code overloads are used so that a path that cannot be examined yields a reason
  // instead of an exception inside a command.
  std::error_code ec;
  const std::filesystem::path native(TavLumoCore::wideToUtf8(path));
  if (!std::filesystem::exists(native, ec)) return L"the file does not exist";
  if (!std::filesystem::is_regular_file(native, ec)) return L"it is not a file";
  // The file is loaded again here just to find the reason; nothing from this copy reaches the
  // editor.
  TavLumoCore::OrvMatFile file;
  if (!file.loadFile(path)) return L"it is not a material file, or it is damaged";
  std::shared_ptr<TavLumoCore::BaseMaterial> first;
  // Asking for the first material is enough to tell an empty file from one with contents.
  if (!file.getMaterial(0, first)) return L"it holds no material";
  // What is left once the file itself has proved readable and not empty: the import was turned
  // down on the editor's side.
  return L"the material editor refused its materials";
}

// The command classes' common part: identifier and English name.
template <class Base>
class LumoCommand : public Base {
 public:
  // Base is a template parameter because most commands derive from CRhinoCommand, while those for
  // the toolbar and the IES light need CRhinoScriptCommand. The uuid text is parsed once, here.
  // The name is kept as a pointer and not copied, so it must outlive the command; the classes
  // below pass string literals.
  LumoCommand(const char* uuid, const wchar_t* name)
      : Base(false, false, nullptr, false), m_uuid(ON_UuidFromString(uuid)), m_name(name) {}
  ON_UUID CommandUUID() override { return m_uuid; }
  const wchar_t* EnglishCommandName() override { return m_name; }

 private:
  // Identifies the command to the host, so two commands must not share a value. The ones below
  // differ in their last byte, which runs from 01 to 15 in hexadecimal for the 21 commands.
  ON_UUID m_uuid;
  const wchar_t* m_name;
};

// Name, arguments and help text of the commands, as handed out by PlugInCommandReferences. Nothing
// ties a row to its class: a new command needs a class, a static object at the end of the file and
// a row here, and a renamed one must be changed in both its constructor and its row.
const CommandReference kCommandReferences[] = {
    {L"orvOptions", "", "brings the render options window to the front (windowed host only; headless it fails)"},
    {L"orvMatEd", "", "brings the material editor to the front (windowed host only; headless it fails)"},
    {L"orvLmFB", "", "shows the frame buffer window of the last render (windowed host only)"},
    {L"orvLoadOrvmat", "file.orvmat",
     "imports the materials of a material file into the material editor's scene materials (windowed host only: "
     "headless it fails, naming the missing editor)"},
    {L"orvLoadDirectoryOrvmats", "folder recurse(0|1) [depth]",
     "imports every material file of a folder, optionally of its subfolders down to a depth (-1 no limit); "
     "headless it imports none"},
    {L"orvLoadOrvopt", "file.orvopt",
     "replaces every render setting with those of an options file; a file that does not load fails the command "
     "with the reason and leaves the settings as they were"},
    {L"orvApplyMaterial", "material",
     "applies a scene material to the selected objects (a host material carrying it for each object)"},
    {L"orvApplyMaterialToLayer", "material layer", "applies a scene material to a layer"},
    {L"orvExportSceneOn", "", "every later render also writes its scene to a .lmscene file (asked for at the render)"},
    {L"orvExportSceneOff", "", "stops the .lmscene export (the default)"},
    {L"orvExportOrvaneSceneOn", "",
     "every later render also writes its distributed-render scene to a .orvanescene file"},
    {L"orvExportOrvaneSceneOff", "", "stops the .orvanescene export (the default)"},
    {L"orvMeshHexOn", "", "the .lmscene export writes meshes in hex form (the default)"},
    {L"orvMeshHexOff", "", "the .lmscene export writes meshes in plain form"},
    {L"orvExportMeshFile", "file.lmmesh", "writes the render meshes, one merged mesh per layer, to a mesh file"},
    {L"orvIESLight", "x,y,z x,y,z [angle]",
     "adds a spot light (location, target, angle) that becomes an IES light; its profile file is chosen in the "
     "light's properties page, and a render with an IES light without a profile that opens fails"},
    {L"orvSphereLight", "x,y,z radius", "adds a sphere light: a sphere surface, a point light and a group of the two"},
    {L"orvInfinitePlane", "", "adds an infinite plane: 10000 by 10000 units in the world x-y plane"},
    {L"orvMakeSunLight", "(a selected directional light)", "turns the selected directional light into a sun light"},
    {L"orvToolbar", "0|1", "hides (0) or shows (1) the plug-in's toolbar"},
    {L"LumoForRhino", "", "reports that the command is under construction"},
};

// Remembered folders of the file commands, for the life of the process.
std::wstring g_orvmatFolder, g_orvoptFolder, g_orvmatDirectory, g_lmmeshFolder;

}  // namespace

// ---------------------------------------------------------------------------
// Windows

class CCommandORVLumoOptions : public LumoCommand<CRhinoCommand> {
 public:
  CCommandORVLumoOptions() : LumoCommand("8E2B5C61-3D4F-4A0B-9C11-0A1B2C3D4E01", L"orvOptions") {}
  Result RunCommand(const CRhinoCommandContext& context) override {
    // Makes this module's MFC state current until the function returns. It stands first in the
    // RunCommand methods because windows and resources used after it depend on that state.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!IsCurrentRenderer()) {
      const std::wstring text = Format(L"%s is not the current renderer\n", kTitle);
      // A scripted run gets the text on the command line instead, since a modal box would stop the
      // script until somebody closed it.
      if (context.IsInteractive())
        RhinoMessageBox(text.c_str(), L"orvOptions", 0);
      else
        PrintText(text);
      return CRhinoCommand::failure;
    }
    OptionsWindow* window = GetOptionsWindow();
    // Both a window that does not exist and one that cannot be raised fall through to the same
    // error line and fail the command.
    if (window && window->Raise()) return CRhinoCommand::success;
    RhinoApp().Print(L"Unknown error occurred attempting to load Lumo for Rhino render options\n");
    return CRhinoCommand::failure;
  }
};

class CCommandorvMatEd : public LumoCommand<CRhinoCommand> {
 public:
  CCommandorvMatEd() : LumoCommand("8E2B5C61-3D4F-4A0B-9C11-0A1B2C3D4E02", L"orvMatEd") {}
  Result RunCommand(const CRhinoCommandContext& context) override {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!IsCurrentRenderer()) {
      const std::wstring text = Format(L"%s is not the active rendering plug-in!\n", kTitle);
      if (context.IsInteractive())
        RhinoMessageBox(text.c_str(), L"orvMatEd", MB_ICONEXCLAMATION);
      else
        PrintText(text);
      // Printed in both modes, so an interactive run shows the box and also leaves a line in the
      // command history.
      RhinoApp().Print(L"%s command failed\n", L"orvMatEd");
      return CRhinoCommand::failure;
    }
    MaterialEditorBinding* editor = GetMaterialEditorBinding();
    // The null test comes first because there may be no editor binding, as when the host runs
    // without windows; that case ends in the same failure as an editor that refuses to show.
    if (editor && editor->ShowEditor()) {
      RhinoApp().Print(L"%s command succeeded\n", L"orvMatEd");
      return CRhinoCommand::success;
    }
    RhinoApp().Print(L"%s command failed\n", L"orvMatEd");
    return CRhinoCommand::failure;
  }
};

class CCommandORVLmFB : public LumoCommand<CRhinoCommand> {
 public:
  CCommandORVLmFB() : LumoCommand("8E2B5C61-3D4F-4A0B-9C11-0A1B2C3D4E03", L"orvLmFB") {}
  Result RunCommand(const CRhinoCommandContext& context) override {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    std::wstring text;
    // Starts as failure and changes in one branch alone, the one that shows the window. The three
    // branches just set the text and share the print and the return at the end.
    Result rc = CRhinoCommand::failure;
    // Fetched before the renderer test but not used until that test has passed, so a null pointer
    // here is harmless.
    LmUtils::LumoLmFB* frameBuffer = GetFrameBuffer();
    if (!IsCurrentRenderer()) {
      text = Format(L"%s is not the current renderer\n", kTitle);
      if (context.IsInteractive()) RhinoMessageBox(text.c_str(), L"orvLmFB", 0);
    } else if (frameBuffer && frameBuffer->getWindowHandle()) {
      // Reached only when the frame buffer has a window handle; the object can exist without a
      // window, and that case is reported as not created.
      frameBuffer->showWindow(1);
      text = L"LumoLmFB succeeded\n";
      rc = CRhinoCommand::success;
    } else {
      text = L"LmFB has not been created (have you rendered?)\n";
      if (context.IsInteractive()) RhinoMessageBox(text.c_str(), L"orvLmFB", 0);
    }
    PrintText(text);
    return rc;
  }
};

// ---------------------------------------------------------------------------
// Material and option files

class CCommandorvLoadOrvmat : public LumoCommand<CRhinoCommand> {
 public:
  CCommandorvLoadOrvmat() : LumoCommand("8E2B5C61-3D4F-4A0B-9C11-0A1B2C3D4E04", L"orvLoadOrvmat") {}
  Result RunCommand(const CRhinoCommandContext& context) override {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    std::wstring path;
    const Result rc = AskFileToLoad(context, L"orvLoadOrvmat", g_orvmatFolder, L"What orvmat would you like to load?",
                                    L"Failed to obtain orvmat path input\n", path);
    // Cancel and failure are passed on as they are, so the host can tell them apart; the message
    // has already been printed.
    if (rc != CRhinoCommand::success) return rc;
    MaterialEditorBinding* editor = GetMaterialEditorBinding();
    // The second argument is true for scripted runs. A missing editor makes ok false without a
    // call, and the reason is worked out afterwards.
    const bool ok = editor && editor->ImportMaterialFile(path, !context.IsInteractive());
    if (ok) {
      RhinoApp().Print(L"Importing \"%s\" succeeded\n", path.c_str());
      return CRhinoCommand::success;
    }
    // The reason is a temporary string; it lives until the end of this statement, which is long
    // enough for Print. Keeping its c_str() in a variable for later use would leave a dangling
    // pointer.
    RhinoApp().Print(L"Importing \"%s\" failed: %s\n", path.c_str(), MaterialFileFailure(path, editor != nullptr).c_str());
    return CRhinoCommand::failure;
  }
};

class CCommandorvLoadDirectoryOrvmats : public LumoCommand<CRhinoCommand> {
 public:
  CCommandorvLoadDirectoryOrvmats()
      : LumoCommand("8E2B5C61-3D4F-4A0B-9C11-0A1B2C3D4E05", L"orvLoadDirectoryOrvmats") {}
  Result RunCommand(const CRhinoCommandContext& context) override {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    std::wstring folder;
    if (context.IsInteractive()) {
      // This command does not use AskFileToLoad, because it picks a folder and keeps the choice
      // itself rather than the parent folder of a file.
      if (!AskFile(CRhinoGetFileDialog::browse_for_folder_dialog, g_orvmatDirectory, folder)) {
        RhinoApp().Print(L"orvLoadDirectoryOrvmats cancelled by user request");
        return CRhinoCommand::cancel;
      }
    } else {
      ON_wString answer;
      // The remembered folder is offered as the default answer, so a script that calls the command
      // repeatedly can accept it instead of typing the path again.
      if (RhinoGetString(L"What directory would you like to load?", g_orvmatDirectory.c_str(), answer) !=
          CRhinoCommand::success) {
        RhinoApp().Print(L"Failed to obtain directory input\n");
        return CRhinoCommand::failure;
      }
      folder = fromONwString(answer);
      if (folder.empty()) {
        RhinoApp().Print(L"You must provide a valid directory!");
        return CRhinoCommand::failure;
      }
    }
    // Remembered in both modes and before the recursion questions, so the choice survives even if
    // one of those is cancelled.
    g_orvmatDirectory = folder;
    // The default when the prompt is accepted without a number: subfolders are included. Any value
    // other than 0 counts as yes.
    int recurse = 1;
    if (RhinoGetInteger(L"Would you like to recurse into sub-directories?", true, recurse) != CRhinoCommand::success) {
      RhinoApp().Print(L"Failed to obtain whether we should recurse or not\n");
      return CRhinoCommand::failure;
    }
    // Stays at -1, no limit, when the question is not asked. With recurse at 0 the import still
    // receives this -1, together with false for the recursion flag.
    int depth = -1;
    if (recurse != 0 &&
        RhinoGetInteger(L"How far would you like to recurse? (-1 is no limit )", true, depth) != CRhinoCommand::success) {
      RhinoApp().Print(L"Failed to obtain recursion limit\n");
      return CRhinoCommand::failure;
    }
    int count = 0;
    if (MaterialEditorBinding* editor = GetMaterialEditorBinding()) {
      // The two calls form a pair around the import, so that the editor's tree does not react to
      // each material as it arrives. A return added between them would leave the events switched
      // off.
      editor->SuppressTreeEvents(true);
      count = editor->ImportMaterialFolder(folder, !context.IsInteractive(), recurse != 0, depth);
      editor->SuppressTreeEvents(false);
    }
    // Without an editor count is still 0, so the command reports "Imported 0 orvmats" and
    // succeeds. A script has to read the number, not the result, to learn whether anything came
    // in.
    RhinoApp().Print(L"Imported %d orvmats from %s\n", count, folder.c_str());
    return CRhinoCommand::success;
  }
};

class CCommandorvLoadOrvopt : public LumoCommand<CRhinoCommand> {
 public:
  CCommandorvLoadOrvopt() : LumoCommand("8E2B5C61-3D4F-4A0B-9C11-0A1B2C3D4E06", L"orvLoadOrvopt") {}
  Result RunCommand(const CRhinoCommandContext& context) override {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    std::wstring path;
    const Result rc = AskFileToLoad(context, L"orvLoadOrvopt", g_orvoptFolder, L"Please enter the orvopt path",
                                    L"Failed to obtain the orvopt path\n", path);
    if (rc != CRhinoCommand::success) return rc;
    OptionsWindow* window = GetOptionsWindow();
    // Set from inside the lambda below, which captures it by reference; it stays false when there
    // is no options window or the window refuses the file. The messages collected meanwhile become
    // the reason, with trailing white space removed so that the line does not break.
    bool ok = false;
    // The reasons of a refused file go on the command's own line.
    std::wstring why = TavLumoCore::keepOptionsMessages([&] { ok = window && window->LoadOptionsFile(path); });
    while (!why.empty() && std::iswspace(static_cast<wint_t>(why.back()))) why.pop_back();
    if (ok) {
      // Messages collected during a successful load are not printed.
      RhinoApp().Print(L"Loading \"%s\" succeeded\n", path.c_str());
      return CRhinoCommand::success;
    }
    // A refused file fails the command: a script must not render on the
    // settings it meant to replace.
    RhinoApp().Print(L"Loading \"%s\" failed: %s\n", path.c_str(),
                     !window ? L"the render options are not available"
                     : why.empty() ? L"the options window refused the file's options" : why.c_str());
    return CRhinoCommand::failure;
  }
};

// ---------------------------------------------------------------------------
// Applying scene materials

class CCommandorvApplyMaterial : public LumoCommand<CRhinoCommand> {
 public:
  CCommandorvApplyMaterial() : LumoCommand("8E2B5C61-3D4F-4A0B-9C11-0A1B2C3D4E07", L"orvApplyMaterial") {}
  Result RunCommand(const CRhinoCommandContext& context) override {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    CRhinoDoc& doc = context.m_doc;
    // Holds borrowed pointers to the document's objects; the array does not own them. The
    // selection is gathered before the material is asked for, so an empty one ends the command
    // without a needless question.
    ON_SimpleArray<const CRhinoObject*> selected;
    // Locked objects are taken as well as normal ones; the selected filter set on the next line
    // has to be in place before First is called.
    CRhinoObjectIterator it(doc, CRhinoObjectIterator::normal_or_locked_objects, CRhinoObjectIterator::active_objects);
    it.EnableSelectedFilter();
    for (CRhinoObject* object = it.First(); object; object = it.Next()) selected.Append(object);
    if (selected.Count() == 0) {
      RhinoApp().Print(L"No objects are selected\n");
      return CRhinoCommand::failure;
    }
    MaterialEditorBinding* editor = GetMaterialEditorBinding();
    if (!editor) {
      RhinoApp().Print(L"The Lumo material editor is not available\n");
      return CRhinoCommand::failure;
    }
    ON_wString name;
    Result rc = editor->AskSceneMaterialName(context, name);
    if (rc != CRhinoCommand::success) return rc;
    int applied = 0;
    // One host material is created per object and not shared: three selected objects lead to three
    // CreateHostMaterial calls, each with its own index.
    for (int i = 0; i < selected.Count(); ++i) {
      int index = -1;
      rc = editor->CreateHostMaterial(name.Array(), doc, index);
      if (rc != CRhinoCommand::success) return rc;
      // Counts the objects that accepted the material, so the number printed can be lower than the
      // selection: with three selected and one refusal the line says 2.
      if (editor->ApplyHostMaterialToObject(selected[i], doc.m_material_table[index])) ++applied;
    }
    doc.Redraw();
    RhinoApp().Print(L"\"%s\" applied successfully to %d objects\n", name.Array(), applied);
    return CRhinoCommand::success;
  }
};

class CCommandorvApplyMaterialToLayer : public LumoCommand<CRhinoCommand> {
 public:
  CCommandorvApplyMaterialToLayer()
      : LumoCommand("8E2B5C61-3D4F-4A0B-9C11-0A1B2C3D4E08", L"orvApplyMaterialToLayer") {}
  Result RunCommand(const CRhinoCommandContext& context) override {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    CRhinoDoc& doc = context.m_doc;
    MaterialEditorBinding* editor = GetMaterialEditorBinding();
    if (!editor) {
      RhinoApp().Print(L"The Lumo material editor is not available\n");
      return CRhinoCommand::failure;
    }
    ON_wString name, layerName;
    Result rc = editor->AskSceneMaterialName(context, name);
    // Either question can be cancelled, and its result is returned unchanged; no host material has
    // been created at that point.
    if (rc != CRhinoCommand::success) return rc;
    rc = editor->AskLayerName(context, layerName);
    if (rc != CRhinoCommand::success) return rc;
    int index = -1;
    rc = editor->CreateHostMaterial(name.Array(), doc, index);
    if (rc != CRhinoCommand::success) return rc;
    const int layer = editor->FindLayerByName(doc, layerName.Array());
    // The test for a negative index must stay first: it marks a layer name that was not found, and
    // the short circuit keeps it from being used as an index into the layer table.
    if (layer < 0 || !editor->ApplyHostMaterialToLayer(doc.m_material_table[index], doc.m_layer_table[layer], doc))
      return CRhinoCommand::failure;
    doc.Redraw();
    RhinoApp().Print(L"\"%s\" applied successfully to layer \"%s\"\n", name.Array(), layerName.Array());
    return CRhinoCommand::success;
  }
};

// ---------------------------------------------------------------------------
// Render export switches

namespace {
// A command that sets one switch; it may print a line (without line end).
class SwitchCommand : public LumoCommand<CRhinoCommand> {
 public:
  // The setter is a plain function pointer, so an On and an Off command can share one function and
  // differ only in the value. The text pointer is kept without copying, and null makes the command
  // silent.
  SwitchCommand(const char* uuid, const wchar_t* name, void (*set)(bool), bool value, const wchar_t* text)
      : LumoCommand(uuid, name), m_set(set), m_value(value), m_text(text) {}
  Result RunCommand(const CRhinoCommandContext&) override {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    // PrintText adds nothing to the text, and the two texts in use carry no line end either.
    if (m_text) RhinoApp().PrintText(m_text);
    m_set(m_value);
    return CRhinoCommand::success;
  }

 private:
  void (*m_set)(bool);
  bool m_value;
  const wchar_t* m_text;
};
}  // namespace

class CCommandorvExportSceneOn : public SwitchCommand {
 public:
  // Passes the same setter as the Off command below it; the pair must keep naming one function, or
  // Off would no longer undo On.
  CCommandorvExportSceneOn()
      : SwitchCommand("8E2B5C61-3D4F-4A0B-9C11-0A1B2C3D4E09", L"orvExportSceneOn", SetExportSceneOnRender, true,
                      nullptr) {}
};
class CCommandorvExportSceneOff : public SwitchCommand {
 public:
  CCommandorvExportSceneOff()
      : SwitchCommand("8E2B5C61-3D4F-4A0B-9C11-0A1B2C3D4E0A", L"orvExportSceneOff", SetExportSceneOnRender, false,
                      nullptr) {}
};
class CCommandorvExportOrvaneSceneOn : public SwitchCommand {
 public:
  // Uses a different setter from the scene switch above, so the two exports are turned on and off
  // independently and can both be active.
  CCommandorvExportOrvaneSceneOn()
      : SwitchCommand("8E2B5C61-3D4F-4A0B-9C11-0A1B2C3D4E0B", L"orvExportOrvaneSceneOn",
                      SetExportOrvaneSceneOnRender, true, nullptr) {}
};
class CCommandorvExportOrvaneSceneOff : public SwitchCommand {
 public:
  CCommandorvExportOrvaneSceneOff()
      : SwitchCommand("8E2B5C61-3D4F-4A0B-9C11-0A1B2C3D4E0C", L"orvExportOrvaneSceneOff",
                      SetExportOrvaneSceneOnRender, false, nullptr) {}
};
class CCommandorvMeshHexOn : public SwitchCommand {
 public:
  // The hex pair passes a text, so these commands confirm the change on the command line, unlike
  // the export switches.
  CCommandorvMeshHexOn()
      : SwitchCommand("8E2B5C61-3D4F-4A0B-9C11-0A1B2C3D4E0D", L"orvMeshHexOn", SetWriteMeshesInHex, true,
                      L"Scene export will write mesh in hex") {}
};
class CCommandorvMeshHexOff : public SwitchCommand {
 public:
  CCommandorvMeshHexOff()
      : SwitchCommand("8E2B5C61-3D4F-4A0B-9C11-0A1B2C3D4E0E", L"orvMeshHexOff", SetWriteMeshesInHex, false,
                      L"Scene export will NOT write mesh in hex") {}
};

// ---------------------------------------------------------------------------
// Mesh proxy export

class CCommandorvExportMeshFile : public LumoCommand<CRhinoCommand> {
 public:
  CCommandorvExportMeshFile() : LumoCommand("8E2B5C61-3D4F-4A0B-9C11-0A1B2C3D4E0F", L"orvExportMeshFile") {}
  ~CCommandorvExportMeshFile() override { m_layerMeshes.clear(); }
  Result RunCommand(const CRhinoCommandContext& context) override {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    CRhinoDoc& doc = context.m_doc;
    ON_wString defaultFolder;
    // The model's own folder is preferred; the documents folder is the fallback when there is
    // none.
    if (!CRhinoFileUtilities::ModelFolder(defaultFolder)) CRhinoFileUtilities::GetMyDocumentsFolder(defaultFolder);
    std::wstring folder = fromONwString(defaultFolder);
    // The separator is needed because the file name is simply appended: folder /a/b and title
    // house give /a/b/house.lmmesh.
    if (!folder.empty() && folder.back() != L'/') folder += L'/';
    const std::wstring file = fromONwString(doc.GetTitle()) + L".lmmesh";

    std::wstring path;
    if (context.IsInteractive()) {
      // The model's folder is used just for the first interactive run. Later runs start in the
      // folder remembered since then, even if another model is open by now.
      if (g_lmmeshFolder.empty()) g_lmmeshFolder = folder;
      if (AskFile(CRhinoGetFileDialog::save_file_dialog, g_lmmeshFolder + file, path))
        g_lmmeshFolder = FolderOf(path);
      else
        RhinoApp().Print(L"orvExportMeshFile cancelled by user request");
    } else {
      ON_wString answer;
      // A scripted run offers the model's folder as the default and does not touch the remembered
      // one, so its result does not depend on earlier interactive runs.
      if (RhinoGetString(L"Please enter the output path", (folder + file).c_str(), answer) != CRhinoCommand::success)
        RhinoApp().Print(L"Failed to obtain the output path\n");
      else
        path = fromONwString(answer);
    }
    // The one exit for a cancelled dialog, a failed prompt and an empty answer; both branches
    // above signal those by leaving path empty. Cancelling is therefore reported as failure here,
    // not as cancel.
    if (path.empty()) return CRhinoCommand::failure;

    // Keeps standard exceptions from the mesh collection and the file writing from leaving the
    // command and reaching the host.
    try {
      // Tested before anything is collected, so this return has no meshes to clear.
      if (!HasRenderMeshes(doc)) {
        RhinoApp().Print(L"No render meshes available in this scene\n");
        return CRhinoCommand::failure;
      }
      for (int layer = 0; layer < doc.m_layer_table.LayerCount(); ++layer)
        CollectLayerMesh(doc, layer, m_layerMeshes);
      int written = 0;
      {
        // The inner block ends the life of source before the list is cleared, so it cannot be left
        // referring to meshes that are gone.
        LmMeshInterface source;
        AddLayerMeshVoxels(m_layerMeshes, source);
        // Zero means that the file was not written; the value is kept in written because source no
        // longer exists when it is tested.
        written = source.saveFile(TavLumoCore::wideToUtf8(path).c_str());
      }
      m_layerMeshes.clear();
      if (!written) {
        RhinoApp().Print(L"Failed to write the mesh file \"%s\"\n", path.c_str());
        return CRhinoCommand::failure;
      }
      return CRhinoCommand::success;
    } catch (const std::exception&) {
      // The list may be partly filled when an exception arrives; without this call its meshes
      // would be written again with those of the next run.
      m_layerMeshes.clear();
      return CRhinoCommand::failure;
    }
  }

 private:
  // A member of a command object that lives as long as the library, so its contents persist
  // between runs. Every way out of RunCommand after collecting has begun must clear it.
  LayerMeshList m_layerMeshes;
};

// ---------------------------------------------------------------------------
// Toolbar

class CCommandorvToolbar : public LumoCommand<CRhinoScriptCommand> {
 public:
  CCommandorvToolbar() : LumoCommand("8E2B5C61-3D4F-4A0B-9C11-0A1B2C3D4E10", L"orvToolbar") {}
  Result RunCommand(const CRhinoCommandContext&) override {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    // The default when the prompt is accepted without a number is to show the toolbar; any number
    // other than 0 shows it too.
    int show = 1;
    const Result rc = RhinoGetInteger(L"Enter 0 to hide the Lumo toolbar; Enter 1 to show it", true, show);
    if (rc == CRhinoCommand::success)
      if (CLumoForRhinoPlugIn* plugin = GetPlugIn()) plugin->ShowPlugInToolBars(show != 0);
    // The result is that of the prompt: if there is no plug-in object nothing is shown or hidden,
    // yet the command still succeeds.
    return rc;
  }
};

// ---------------------------------------------------------------------------
// Special objects and lights

class CCommandorvMakeSunLight : public LumoCommand<CRhinoCommand> {
 public:
  CCommandorvMakeSunLight() : LumoCommand("8E2B5C61-3D4F-4A0B-9C11-0A1B2C3D4E11", L"orvMakeSunLight") {}
  Result RunCommand(const CRhinoCommandContext& context) override {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    CRhinoGetObject go;
    go.SetCommandPrompt(L"Select a directional light to convert to a Sun light");
    go.SetGeometryFilter(ON::light_object);
    // Minimum and maximum are both 1, so exactly one object is picked and Object(0) below is valid
    // once the result is success.
    go.GetObjects(1, 1);
    if (go.CommandResult() != CRhinoCommand::success) return go.CommandResult();
    const CRhinoLight* light = CRhinoLight::Cast(go.Object(0).Object());
    // The filter lets through lights of any style, so the directional test has to be made here.
    // Another style fails the command and leaves the light as it was.
    if (!light || !light->Light().IsDirectionalLight()) return CRhinoCommand::failure;
    // The document's light is constant, so the record is attached to a copy, which then replaces
    // the original at the same index in the light table.
    ON_Light copy = light->Light();
    auto* sun = new LumoForRhinoSunLight();
    // A successful attach hands the record over to the copy, which frees it; only a refused one is
    // still ours to delete.
    if (!copy.AttachUserData(sun)) {
      delete sun;
      return CRhinoCommand::failure;
    }
    context.m_doc.m_light_table.ModifyLight(copy, light->LightIndex(), true, false);
    return CRhinoCommand::success;
  }
};

}  // namespace LumoForRhino

using LumoForRhino::LumoCommand;
using Result = CRhinoCommand::result;

class CCommandorvIESLight : public LumoCommand<CRhinoScriptCommand> {
 public:
  CCommandorvIESLight() : LumoCommand("8E2B5C61-3D4F-4A0B-9C11-0A1B2C3D4E12", L"orvIESLight") {}
  // The event watcher gives the spot light the host's command adds an IES
  // record while this command runs.
  Result RunCommand(const CRhinoCommandContext& context) override {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    // Counted beforehand because running the host's command gives no direct answer about whether a
    // light was added. If it was cancelled the count is unchanged and the hint below is not
    // printed.
    const int lights = context.m_doc.m_light_table.LightCount();
    // The underscore makes the host read the name as the English one, so the script also works in
    // a localized host.
    RhinoApp().RunScript(L"_Spotlight", 1);
    // Its profile file is chosen in the light's properties page; until then
    // a render with it fails and says so.
    if (context.m_doc.m_light_table.LightCount() > lights)
      RhinoApp().Print(L"The IES light has no profile file yet: choose one in its properties page\n");
    return CRhinoCommand::success;
  }
};

class CCommandorvSphereLight : public LumoCommand<CRhinoCommand> {
 public:
  CCommandorvSphereLight() : LumoCommand("8E2B5C61-3D4F-4A0B-9C11-0A1B2C3D4E13", L"orvSphereLight") {}
  Result RunCommand(const CRhinoCommandContext& context) override {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    using LumoForRhino::LumoForRhinoSphereLight;
    CRhinoDoc& doc = context.m_doc;
    // Freed unless a host object took them.
    auto lightData = std::make_unique<LumoForRhinoSphereLight>();
    // Two records are needed because attaching gives up ownership: one goes to the light, the
    // other to the attributes of the surface. Both store the surface's id, which links the pair.
    auto surfaceData = std::make_unique<LumoForRhinoSphereLight>();
    ON_Sphere sphere;
    const Result rc = RhinoGetSphere(sphere);
    // The document has not been changed yet, so a cancelled sphere needs no cleaning up; the two
    // records are freed by their pointers.
    if (rc != CRhinoCommand::success) return rc;

    // RevSurfaceForm returns a new surface that the caller owns; holding it here frees it on every
    // return.
    std::unique_ptr<ON_RevSurface> surface(sphere.RevSurfaceForm());
    CRhinoSurfaceObject* object = surface ? doc.AddSurfaceObject(*surface, nullptr, nullptr, false) : nullptr;
    if (!object) return CRhinoCommand::failure;
    // The id exists only once the surface is in the document, so the surface must be added before
    // the records are filled and attached.
    lightData->SetSphereObject(object->ModelObjectId());
    surfaceData->SetSphereObject(object->ModelObjectId());

    ON_Light light;
    light.SetStyle(ON::world_point_light);
    light.SetLocation(sphere.Center());
    // The light owns the record from here on, and release stops the smart pointer from freeing it
    // a second time. If the attach is refused, the pointer still owns the record and frees it.
    if (light.AttachUserData(lightData.get())) lightData.release();
    const int lightIndex = doc.m_light_table.AddLight(light);
    if (lightIndex < 0) {
      RhinoApp().Print(L"Failed to add the orvSphereLight to the active document\n");
      return CRhinoCommand::failure;
    }

    ON_SimpleArray<const CRhinoObject*> members;
    members.Append(object);
    // The address is taken from the light table after AddLight, so the group holds the document's
    // light and not the local one.
    members.Append(&doc.m_light_table[lightIndex]);
    ON_Group group;
    const int groupIndex = doc.m_group_table.AddGroup(group, members, false);
    doc.Redraw();

    // Copied after the group is made, because group membership is stored in the attributes. A copy
    // taken earlier and written back below would remove the surface from the group.
    ON_3dmObjectAttributes attributes = object->Attributes();
    attributes.m_name = L"Lumo Sphere Light";
    if (!attributes.AttachUserData(surfaceData.get())) {
      RhinoApp().Print(L"Failed to attach sphere light userdata to the surface object\n");
      return CRhinoCommand::failure;
    }
    // Ownership has passed to attributes, as with the light above; this must follow the successful
    // attach, since releasing before a refusal would leak the record.
    surfaceData.release();
    if (!object->ModifyAttributes(attributes, true, false)) {
      RhinoApp().Print(L"Failed to modify sphere light's object attributes\n");
      return CRhinoCommand::failure;
    }
    // A failed grouping is reported only now, so the surface still receives its name and record in
    // that case.
    return groupIndex >= 0 ? CRhinoCommand::success : CRhinoCommand::failure;
  }
};

class CCommandorvInfinitePlane : public LumoCommand<CRhinoCommand> {
 public:
  CCommandorvInfinitePlane() : LumoCommand("8E2B5C61-3D4F-4A0B-9C11-0A1B2C3D4E14", L"orvInfinitePlane") {}
  Result RunCommand(const CRhinoCommandContext& context) override {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    CRhinoDoc& doc = context.m_doc;
    // The three points are the origin, a point on the x axis and a point on the y axis. The origin
    // is a corner, not the centre, and the normal points up along world z.
    const ON_Plane plane(ON_3dPoint(-5000, -5000, 0), ON_3dPoint(5000, -5000, 0), ON_3dPoint(-5000, 5000, 0));
    ON_PlaneSurface surface(plane);
    for (int dir = 0; dir < 2; ++dir) {
      // Extents are measured from the plane's origin: 0 to 10000 starting at -5000 covers -5000 to
      // 5000, which centres the square on the world origin. The domain gets the same range, so a
      // surface parameter equals a distance in units.
      surface.SetExtents(dir, ON_Interval(0, 10000), true);
      surface.SetDomain(dir, 0, 10000);
    }
    CRhinoSurfaceObject* object = doc.AddSurfaceObject(surface, nullptr, nullptr, false);
    if (!object) {
      RhinoApp().Print(L"Failed to add the plane to the active document\n");
      return CRhinoCommand::failure;
    }
    // A copy: the name and the marker reach the object only through ModifyAttributes below.
    ON_3dmObjectAttributes attributes = object->Attributes();
    attributes.m_name = L"Lumo Infinite Plane";
    // The surface itself is finite; this record is what sets it apart from an ordinary plane.
    // Attaching it transfers ownership, so it is deleted by hand only when the attach is refused.
    auto* marker = new LumoForRhino::RhinoInfinitePlaneObject();
    if (!attributes.AttachUserData(marker)) {
      delete marker;
      RhinoApp().Print(L"Failed to attach infinite plane userdata to the surface object\n");
      return CRhinoCommand::failure;
    }
    if (!object->ModifyAttributes(attributes, true, false)) {
      RhinoApp().Print(L"Failed to modify plane's object attributes\n");
      return CRhinoCommand::failure;
    }
    doc.Redraw();
    return CRhinoCommand::success;
  }
};

class CCommandLumoForRhino : public LumoCommand<CRhinoCommand> {
 public:
  CCommandLumoForRhino() : LumoCommand("8E2B5C61-3D4F-4A0B-9C11-0A1B2C3D4E15", L"LumoForRhino") {}
  Result RunCommand(const CRhinoCommandContext& context) override {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    ON_wString text;
    text.Format(L"The \"%s\" command is under construction.\n", L"LumoForRhino");
    if (context.IsInteractive())
      RhinoMessageBox(text.Array(), LumoForRhino::CLumoForRhinoPlugIn::kTitle, 0);
    else
      RhinoApp().PrintText(text.Array());
    // Reporting the message is all this command does, so it counts as success and does not stop a
    // script.
    return CRhinoCommand::success;
  }
};

const LumoForRhino::CommandReference* LumoForRhino::PlugInCommandReferences(size_t& count) {
  // Derived from the array, so a new row is counted without a change here. The caller receives a
  // pointer to static data and must not free it.
  count = sizeof(kCommandReferences) / sizeof(kCommandReferences[0]);
  return kCommandReferences;
}

// The command objects: registered with the host while the library loads.
namespace LumoForRhino {
// The objects are constructed as the library loads, before any command can run, so the
// constructors must not rely on the plug-in object or on a document. A class without an object
// here would compile but never reach the host.
static CCommandORVLumoOptions theORVLumoOptionsCommand;
static CCommandorvMatEd theorvMatEdCommand;
static CCommandORVLmFB theORVLmFBCommand;
static CCommandorvLoadOrvmat theorvLoadOrvmatCommand;
static CCommandorvLoadDirectoryOrvmats theorvLoadDirectoryOrvmatsCommand;
static CCommandorvLoadOrvopt theorvLoadOrvoptCommand;
static CCommandorvApplyMaterial theorvApplyMaterialCommand;
static CCommandorvApplyMaterialToLayer theorvApplyMaterialToLayerCommand;
static CCommandorvExportSceneOn theorvExportSceneOnCommand;
static CCommandorvExportSceneOff theorvExportSceneOffCommand;
static CCommandorvExportOrvaneSceneOn theorvExportOrvaneSceneOnCommand;
static CCommandorvExportOrvaneSceneOff theorvExportOrvaneSceneOffCommand;
static CCommandorvMeshHexOn theorvMeshHexOnCommand;
static CCommandorvMeshHexOff theorvMeshHexOffCommand;
static CCommandorvExportMeshFile theorvExportMeshFileCommand;
static CCommandorvToolbar theorvToolbarCommand;
static CCommandorvMakeSunLight theorvMakeSunLightCommand;
}  // namespace LumoForRhino
// These four classes are defined outside the namespace, so their objects are too.
static CCommandorvIESLight theorvIESLightCommand;
static CCommandorvSphereLight theorvSphereLightCommand;
static CCommandorvInfinitePlane theorvInfinitePlaneCommand;
static CCommandLumoForRhino theLumoForRhinoCommand;
