// The pages of the texture editor: the bases every texture page and every
// mapping transform page derive, and the constant-colour page.
//
// A texture page keeps a working copy of its texture kind by value; its
// validators bind the copy's fields. The editor reaches the copy only through
// SetTexture (values copied in), GetTexture (a new object copied out) and
// ResetDefaults, so no object of the caller's texture tree is ever changed.
#pragma once

#include <memory>

#include "core/texture.h"
#include "core/transformcomponents.h"
#include "core/uvwgen.h"
#include "coregui/foldpanel.h"

class BaseTexPropPage : public wxSizedFoldPanelWindow {
 public:
  using TexturePtr = std::shared_ptr<TavLumoCore::BaseTexture>;

  // Sets recursive validation, then makes the fold-panel window.
  bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxNO_BORDER,
              const wxString& name = "BaseTexPropPage");

  // A new texture of the page's kind copied from the working copy; empty
  // when the controls do not validate or transfer.
  virtual TexturePtr GetTexture() = 0;
  // Copies a texture of the page's kind into the working copy and shows it.
  virtual bool SetTexture(TexturePtr texture) = 0;
  // The kind's defaults, shown.
  virtual void ResetDefaults() = 0;
  // Whether the kind carries a UVW generator edited on the mapping page.
  virtual bool UsesUVW() { return true; }

 protected:
  BaseTexPropPage() = default;

  wxDECLARE_ABSTRACT_CLASS(BaseTexPropPage);
  wxDECLARE_EVENT_TABLE();
};

class BaseTransformPropPage : public wxSizedFoldPanelWindow {
 public:
  // Makes the fold-panel window, then sets recursive validation and lays
  // the page out.
  bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxNO_BORDER,
              const wxString& name = "BaseTransformPropPage");

  virtual bool GetComponents(TavLumoCore::TransformComponents& components) = 0;
  virtual bool GetTransform(LmUtils::Transform& transform) = 0;
  virtual bool SetComponents(const TavLumoCore::TransformComponents& components) = 0;

 protected:
  BaseTransformPropPage() = default;

  wxDECLARE_ABSTRACT_CLASS(BaseTransformPropPage);
  wxDECLARE_EVENT_TABLE();
};

// The constant colour-with-alpha texture (kind 5): a colour button and an
// "Alpha" spin.
class AColorPropPage : public BaseTexPropPage {
 public:
  enum { ID_COLOR = 10200, ID_ALPHA = 10201 };

  AColorPropPage() = default;
  AColorPropPage(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                 const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxNO_BORDER,
                 const wxString& name = "AColorPropPage");
  bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxNO_BORDER,
              const wxString& name = "AColorPropPage");

  bool TransferDataToWindow() override;
  TexturePtr GetTexture() override;
  bool SetTexture(TexturePtr texture) override;
  void ResetDefaults() override;
  bool UsesUVW() override { return false; }

  const TavLumoCore::AColorTexture& GetWorkingCopy() const { return texture; }

 private:
  void CreateControls();
  void OnPickColor(wxCommandEvent& event);

  TavLumoCore::AColorTexture texture;

  wxDECLARE_DYNAMIC_CLASS(AColorPropPage);
  wxDECLARE_EVENT_TABLE();
};
