// The cloth (kind 7) and bulge (kind 8) texture pages: colours chosen with
// the editors' colour dialog and widths in U and V. Both carry a UVW
// generator, edited on the mapping page.
#pragma once

#include "core/textureprocedural.h"
#include "texture/texproppage.h"

// Keeps a cloth texture by value as the page's working copy. The three colour buttons each have
// their own handler, while the two widths have none here, so only colour picks arrive through this
// class's event table.
class ClothPropPage : public BaseTexPropPage {
 public:
  // These numbers overlap those of the bitmap page (13450 is ID_FILE there), so an id identifies a
  // control only within its own page.
  enum { ID_U_WIDTH = 13450, ID_U_COLOR = 13451, ID_V_WIDTH = 13452, ID_V_COLOR = 13453, ID_GAP_COLOR = 13454 };

  // Makes the object without its window, as wxWidgets' run-time class creation requires; Create
  // must follow before the page is used as a window.
  ClothPropPage() = default;
  ClothPropPage(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxNO_BORDER,
                const wxString& name = "ClothPropPage");
  bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxNO_BORDER,
              const wxString& name = "ClothPropPage");

  bool TransferDataToWindow() override;
  TexturePtr GetTexture() override;
  // The parameter has the same name as the member and hides it, so a body that keeps the name
  // reaches the working copy as this->texture.
  bool SetTexture(TexturePtr texture) override;
  void ResetDefaults() override;
  bool UsesUVW() override { return true; }

  // Refers to the member itself, so the result follows later edits and is valid only while the
  // page exists.
  const TavLumoCore::ClothTexture& GetWorkingCopy() const { return texture; }

 private:
  void CreateControls();
  // The colour dialog on one of the copy's colours; its alpha is kept.
  void PickColor(LmUtils::AColor& color);
  void OnPickUColor(wxCommandEvent& event);
  void OnPickVColor(wxCommandEvent& event);
  void OnPickGapColor(wxCommandEvent& event);

  TavLumoCore::ClothTexture texture;

  wxDECLARE_DYNAMIC_CLASS(ClothPropPage);
  wxDECLARE_EVENT_TABLE();
};

class BulgePropPage : public BaseTexPropPage {
 public:
  enum { ID_U_WIDTH = 11550, ID_V_WIDTH = 11551 };

  BulgePropPage() = default;
  BulgePropPage(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxNO_BORDER,
                const wxString& name = "BulgePropPage");
  bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxNO_BORDER,
              const wxString& name = "BulgePropPage");

  bool TransferDataToWindow() override;
  TexturePtr GetTexture() override;
  bool SetTexture(TexturePtr texture) override;
  void ResetDefaults() override;
  bool UsesUVW() override { return true; }

  const TavLumoCore::BulgeTexture& GetWorkingCopy() const { return texture; }

 private:
  void CreateControls();

  TavLumoCore::BulgeTexture texture;

  // Unlike the cloth page, no event table is declared; adding table-based handlers needs
  // wxDECLARE_EVENT_TABLE here and a matching table in one source file.
  wxDECLARE_DYNAMIC_CLASS(BulgePropPage);
};
