// The host's side of the texture editor: the factory every texture slot
// opens its editor through, the host's editor (the offered kinds, the
// preview renderer, the document's sun lights) and the preview renderer that
// renders on a thread of its own. The plug-in registers the factory, the
// editor's data folder, its remembered size and its search folders at load.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "core/alloptions.h"
#include "core/preview/previewthread.h"
#include "texture/textureeditor.h"
#include "texture/texturerenderer.h"

namespace LumoForRhino {

class LumoForRhinoTexEdFactory : public GenericFactory<TextureEditor> {
 public:
  ~LumoForRhinoTexEdFactory() override;
  // A new host editor, not yet a window.
  TextureEditor* create() override;
  // Schedules the editor's window for deletion (an editor never created is
  // deleted at once) and clears the handle; an empty handle does nothing.
  void destroy(TextureEditor** editor) override;
};

class LumoForRhinoTextureEditor : public TextureEditor {
 public:
  LumoForRhinoTextureEditor();
  ~LumoForRhinoTextureEditor() override;

  // Once the dialog exists a second Create only takes the id and the title
  // and answers true. Otherwise the slot colour starts black and the dialog
  // is created.
  bool Create(wxWindow* parent, const wxString& title, wxWindowID id = wxID_ANY,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
              long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER,
              const wxString& name = "TextureEditor") override;
  // Bitmap, Fresnel, Sky, UVW, Noise, Checker, AColor, Grid, Cloth, Bulge,
  // Blend: the kinds 0, 1, 12, 2, 3, 4, 5, 6, 7, 8, 10.
  std::vector<int> GetAllowedTypes() override;
  // The kinds' names, in the same order.
  wxArrayString GetTypeNames() override;
  // Nothing while no kind is chosen. Otherwise a new preview renderer over
  // the editor's own options, with the plug-in's renderer plug-ins, renders
  // a copy of the edited texture (its explicit map channels set to 1; the
  // texture handed out stays as it is) over the slot colour in the window.
  void RenderPreview(GenericRenderWindow* window) override;
  // Appends a copy of the sun of every light of the active document that is
  // not deleted and carries sun data; answers the number of lights in the
  // document's light table (0 without a document).
  int GetSceneSunLights(std::vector<SunLightPtr>& lights) override;

  TavLumoCore::AllOptions& GetPreviewOptions() { return previewOptions; }

 private:
  // The options of every preview renderer this editor makes (defaults).
  TavLumoCore::AllOptions previewOptions;

  wxDECLARE_DYNAMIC_CLASS(LumoForRhinoTextureEditor);
};

class LumoForRhinoTextureRenderer : public TextureRenderer {
 public:
  using TextureRenderer::TextureRenderer;
  // Waits for the render thread, which refers to the renderer.
  ~LumoForRhinoTextureRenderer() override;

  // Starts the thread that runs renderTexturePreview and returns at once;
  // when no thread starts (or there is no output) the progress callback is
  // marked done and the answer is false.
  bool startRender() override;

  // Waits for the render thread (tests).
  void join() { thread.join(); }

 private:
  TavLumoCore::PreviewRenderThread thread;
};

// Creates the factory and installs it with TextureEditor::SetFactory.
void RegisterTextureEditorFactory();
// At load: the factory, the data folder (the plug-in folder's "Data"), the
// remembered size (TextureEditorSize) and the editor's side of the document
// search folders.
void SetUpTextureEditor(const std::wstring& plugInFolder);
// At unload: the size of the last editor goes back to TextureEditorSize for
// the registry, and the search folders are no longer followed.
void ShutDownTextureEditor();

}  // namespace LumoForRhino
