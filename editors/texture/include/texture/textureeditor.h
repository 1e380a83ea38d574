// The texture editor: the modal dialog in which one texture slot (a texture
// and its multiplier) is edited. It loads a copy of the slot's texture into
// the page of the texture's kind and hands back new objects on OK; the
// caller's objects are never changed.
//
// The dialog is abstract: a host subclass names the kinds it offers, renders
// the preview and lists the scene's sun lights, and registers the factory
// through which every caller obtains an editor (CreateInstance, held by a
// TextureEditorSmartPtr).
#pragma once

#include <wx/arrstr.h>
#include <wx/bitmap.h>
#include <wx/dialog.h>
#include <wx/event.h>

#include <memory>
#include <string>
#include <vector>

#include "core/texture.h"
#include "lumo/types.h"

class GenericRenderWindow;
class wxSizedFoldPanelBar;

namespace TavLumoCore {
class SunLight;
}

class BaseTexPropPage;
class UVWPropPage;

// A factory of objects handed out and given back through pointers: create
// makes a new default-constructed object; destroy gives the object behind
// the handle back and clears the handle.
template <class T>
class GenericFactory {
 public:
  virtual ~GenericFactory() = default;
  virtual T* create() = 0;
  virtual void destroy(T** object) = 0;
};

// Asked by the sky page: the event's string is the id of the sky's current
// sun, its client data a std::shared_ptr<TavLumoCore::SunLight>* to fill and
// its extra long the answer flag (1 when a light was handed back).
wxDECLARE_EVENT(wxEVT_CHOOSE_SUN_LIGHT, wxCommandEvent);
wxDECLARE_EVENT(wxEVT_DEFAULT_SUN_LIGHT, wxCommandEvent);

class TextureEditor : public wxDialog {
 public:
  enum {
    ID_MAIN_SPLITTER = 16540,
    ID_TYPE = 16541,
    ID_MULTIPLIER = 16542,
    ID_RIGHT_SPLITTER = 16543,
    ID_FOLDBAR = 16544,
    ID_PREVIEW = 16545,
    ID_UPDATE = 16546,
    ID_INVERT = 16547,
    ID_INVERT_ALPHA = 16548,
    ID_BUTTON_PANEL = 16549,
    ID_PREVIEW_PANEL = 16550,
    ID_COMMON_PANEL = 16551,
    ID_LEFT_SPLITTER = 16552,
    ID_MAPPING_PAGE = 16553,
    ID_MULTIPLIER_LABEL = 5105,
  };

  using TexturePtr = std::shared_ptr<TavLumoCore::BaseTexture>;
  using SunLightPtr = std::shared_ptr<TavLumoCore::SunLight>;

  TextureEditor();
  ~TextureEditor() override;

  // ---- Own virtual operations, in this order
  virtual bool Create(wxWindow* parent, const wxString& title, wxWindowID id = wxID_ANY,
                      const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                      long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER,
                      const wxString& name = "TextureEditor");
  // A new texture built from the controls (wrapped in an InvertTexture when
  // "Invert" is on); empty for no kind or controls that do not validate.
  virtual TexturePtr GetTexture();
  // While the dialog is shown modally the controls are transferred first
  // (1.0 when they do not validate); afterwards the stored value.
  virtual float GetMultiplier();
  virtual bool SetTexture(TexturePtr texture, const float& multiplier);
  virtual void SetSlotColor(const LmUtils::Color& color);
  virtual std::vector<int> GetAllowedTypes() = 0;
  virtual wxArrayString GetTypeNames() = 0;
  virtual void RenderPreview(GenericRenderWindow* window) = 0;
  virtual void CreateAllPages();
  // -1 when there is no list; else the number of lights appended.
  virtual int GetSceneSunLights(std::vector<SunLightPtr>& lights);
  virtual int GetDefaultSunLight(SunLightPtr& light);
  // -1 accepts; 0 makes GetTexture answer an empty pointer.
  virtual int AcceptTexture(TexturePtr& texture);
  // -1 goes on; 0 makes SetTexture answer true without touching the dialog.
  virtual int BeforeSetTexture(TexturePtr& texture);

  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;

  // True for -1 (none) and 9 (the "Invert" box), else whether the kind is
  // offered. Works on an editor that was never created.
  bool IsTextureTypeAllowed(int kind);

  int GetTextureType() const { return textureType; }
  const LmUtils::Color& GetSlotColor() const { return slotColor; }
  bool IsCreated() const { return created; }
  BaseTexPropPage* GetCurrentPage() const;
  UVWPropPage* GetMappingPage() const;
  wxSizedFoldPanelBar* GetFoldBar() const;
  int GetTypeIndex(int kind) const;
  int GetTypeAtIndex(int index) const;
  wxString GetTypeName(int kind) const;

  // ---- Process-wide state
  static void SetFactory(GenericFactory<TextureEditor>* factory, std::shared_ptr<void> owner);
  static TextureEditor* CreateInstance();
  static void DestroyInstance(TextureEditor** editor);
  static void SetDataFolder(const std::wstring& folder);
  static const std::wstring& GetDataFolder();
  static void AddSearchPath(const std::wstring& folder);
  static void RemoveSearchPath(const std::wstring& folder);
  static std::wstring FindFile(const std::wstring& name);
  // An image of the data folder ("." when none is set), cached for the
  // process by full path; the null bitmap when missing or unreadable.
  static wxBitmap LoadDataBitmap(const wxString& fileName);
  // The size of the last texture editor (-1, -1 before any), for Create.
  static wxSize& LastSize();
  static const wxString& NoneText();

 protected:
  void ShowTextureType(int kind);
  void UpdateFoldPanels();
  void Reset();
  void EnableInvertAlpha(bool on);
  void CreateControls();
  // Once shown and laid out: the window grown to show its page (wxGrowToFit)
  // and its preview and common boxes whole, the splitters' sashes moved
  // back to give those boxes what they need, where the work area has the room.
  void FitToContent();

  void OnTypeChoice(wxCommandEvent& event);
  void OnInvert(wxCommandEvent& event);
  void OnUpdate(wxCommandEvent& event);
  void OnApply(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnChooseSunLight(wxCommandEvent& event);
  void OnDefaultSunLight(wxCommandEvent& event);

  int textureType = TavLumoCore::TextureKind::None;
  LmUtils::Color slotColor;
  float multiplier = 1.0f;
  bool invert = false;
  bool invertAlpha = false;
  bool created = false;
  // Shown but not fitted yet (FitToContent).
  bool fitAfterShow = false;
  std::vector<int> allowedTypes;
  wxArrayString typeNames;

 private:
  // A texture of a kind the editor does not offer, shown as none: OK hands
  // back a copy of it until another kind is chosen.
  TexturePtr foreignTexture;

  wxDECLARE_ABSTRACT_CLASS(TextureEditor);
  wxDECLARE_EVENT_TABLE();
};

// Owns one editor from TextureEditor::CreateInstance for the scope it is
// made in, and gives it back through DestroyInstance.
class TextureEditorSmartPtr {
 public:
  explicit TextureEditorSmartPtr(TextureEditor* editor) : editor_(editor) {}
  ~TextureEditorSmartPtr() { TextureEditor::DestroyInstance(&editor_); }
  TextureEditorSmartPtr(const TextureEditorSmartPtr&) = delete;
  TextureEditorSmartPtr& operator=(const TextureEditorSmartPtr&) = delete;
  TextureEditor* get() const { return editor_; }
  TextureEditor* operator->() const { return editor_; }
  explicit operator bool() const { return editor_ != nullptr; }

 private:
  TextureEditor* editor_;
};
