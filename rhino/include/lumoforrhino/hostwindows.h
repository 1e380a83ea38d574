// The plug-in's long-lived windows and render services, made once per
// process by CreateHostWindows (at load) and torn down by DestroyHostWindows
// (when the host asks the plug-in to save its settings). Headless: the
// progress callback's view writes to the host's command line, the frame
// buffer has no window, and the options window transfers nothing.
#pragma once
#include <functional>
#include <string>

#include "core/render/progresscb.h"
#include "lumo/framebuffer.h"

namespace LumoME {
class MaterialEditor;
}

namespace LumoForRhino {

class LumoForRhinoLmFBCallback;

// What the render and the commands need of the render options window.
class OptionsWindow {
 public:
  virtual ~OptionsWindow() = default;
  // Takes the values of the controls into the options.
  virtual bool TransferDataFromWindow() = 0;
  // Shows the options in the controls.
  virtual bool TransferDataToWindow() = 0;
  // Resets the options to the host's defaults (a new or opened document);
  // the options editor loads its defaults file. Headless: nothing.
  virtual void RestoreDefaults() {}
  // Takes the controls' values into the live options (a refusal fails) and
  // writes them to the option file at `path`; true when it was written.
  virtual bool SaveOptionsFile(const std::wstring& path);
  // Called at the end of a render, on the render thread: the window takes
  // its controls' values and shows the options again, so that what the
  // render wrote into them shows.
  virtual void ShowRenderResults() {
    TransferDataFromWindow();
    TransferDataToWindow();
  }
  // Shows the window, restores it when minimised and gives it the focus;
  // false when there is no window to show (headless).
  virtual bool Raise() { return false; }
  // Loads an option file into the live options and shows them; false when
  // the file does not load (the options stay as they were).
  virtual bool LoadOptionsFile(const std::wstring& path);
  // Ends the window (a toolkit window destroys itself when its event loop
  // allows; the default deletes the object at once).
  virtual void Destroy() { delete this; }
};

// The options window of hosts without windows: it has no controls.
class HeadlessOptionsWindow : public OptionsWindow {
 public:
  bool TransferDataFromWindow() override { return true; }
  bool TransferDataToWindow() override { return true; }
};

// The creation seams of the windowed host's options window and material
// editor, set by the libraries that build them (before the plug-in loads).
// The options window maker gets the parent of the plug-in's windows and
// answers the window (null: the headless options window is used); it also
// gives the options editor its version text. The material editor's maker
// makes it; its destroyer writes its pending edits back and destroys it.
using OptionsWindowMaker = std::function<OptionsWindow*(void* parent)>;
void SetOptionsWindowMaker(OptionsWindowMaker maker);
struct MaterialEditorSeam {
  std::function<void(void* parent)> create;
  std::function<void()> destroy;
};
void SetMaterialEditorSeam(MaterialEditorSeam seam);
// The material editor window while it exists: the seam's create sets it,
// its destroy clears it; null otherwise (headless, before the host windows
// are made, after they are torn down).
LumoME::MaterialEditor* GetMaterialEditorWindow();
void SetMaterialEditorWindow(LumoME::MaterialEditor* editor);

// Makes the progress callback (its view: the host's command line), the
// frame buffer over the frame-buffer callback with its output, and the
// options window; wires the callback to the progress callback. Nothing
// without a frame-buffer callback or a plug-in folder, and nothing when the
// windows exist already.
void CreateHostWindows();
// What CreateHostWindows makes once the plug-in's folder is known, over the
// given frame-buffer callback; nothing when the windows exist already.
void MakeHostWindows(LumoForRhinoLmFBCallback& callback);
// Stops a running render and waits for it (bounded), then destroys what
// CreateHostWindows made and resets the frame-buffer callback. A second
// call changes nothing. Refused (false, nothing destroyed) while a
// frame-buffer callback pumps host messages, or when the render does not
// stop in time (the render keeps what it uses).
bool DestroyHostWindows();

// The process-wide windows and services; null when not made.
TavLumoCore::ProgressCB* GetProgressCallback();
LmUtils::LumoLmFB* GetFrameBuffer();
// The frame buffer's render output, handed to the renderer at every render.
LmUtils::RegionDoneCallback* GetFrameBufferOutput();
OptionsWindow* GetOptionsWindow();

}  // namespace LumoForRhino
