// The texture pages of the kinds made of two sub-textures: blend (kind 10),
// grid (kind 6) and checker (kind 4). Each sub-texture is a whole texture of
// any kind with its own multiplier, shown as a slot button that opens a
// nested texture editor on it. The pages replace sub-texture pointers in
// their working copy and never change a sub-texture object.
#pragma once

#include "core/textureprocedural.h"
#include "texture/texproppage.h"

class BlendPropPage : public BaseTexPropPage {
 public:
  enum { ID_TEXTURE_A = 9870, ID_TEXTURE_B = 9871, ID_BLEND_AMOUNT = 9872 };

  BlendPropPage() = default;
  BlendPropPage(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxNO_BORDER,
                const wxString& name = "BlendPropPage");
  bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxNO_BORDER,
              const wxString& name = "BlendPropPage");

  // False when a slot button is missing.
  bool TransferDataToWindow() override;
  TexturePtr GetTexture() override;
  bool SetTexture(TexturePtr texture) override;
  void ResetDefaults() override;
  bool UsesUVW() override { return false; }

  const TavLumoCore::BlendTexture& GetWorkingCopy() const { return texture; }

 private:
  void CreateControls();
  void OnEditTextureA(wxCommandEvent& event);
  void OnEditTextureB(wxCommandEvent& event);

  TavLumoCore::BlendTexture texture;

  wxDECLARE_DYNAMIC_CLASS(BlendPropPage);
  wxDECLARE_EVENT_TABLE();
};

class GridPropPage : public BaseTexPropPage {
 public:
  enum { ID_U_WIDTH = 17320, ID_V_WIDTH = 17321, ID_FILL_COLOR = 17322, ID_LINE_COLOR = 17323 };

  GridPropPage() = default;
  GridPropPage(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxNO_BORDER,
               const wxString& name = "GridPropPage");
  bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxNO_BORDER,
              const wxString& name = "GridPropPage");

  bool TransferDataToWindow() override;
  TexturePtr GetTexture() override;
  bool SetTexture(TexturePtr texture) override;
  // The kind's defaults with a new opaque white line and black fill colour.
  void ResetDefaults() override;

  const TavLumoCore::GridTexture& GetWorkingCopy() const { return texture; }

 private:
  void CreateControls();
  void OnEditLineColor(wxCommandEvent& event);
  void OnEditFillColor(wxCommandEvent& event);

  TavLumoCore::GridTexture texture;

  wxDECLARE_DYNAMIC_CLASS(GridPropPage);
  wxDECLARE_EVENT_TABLE();
};

class CheckerPropPage : public BaseTexPropPage {
 public:
  enum { ID_WHITE_COLOR = 12125, ID_BLACK_COLOR = 12126 };

  CheckerPropPage() = default;
  CheckerPropPage(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                  const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxNO_BORDER,
                  const wxString& name = "CheckerPropPage");
  bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxNO_BORDER,
              const wxString& name = "CheckerPropPage");

  bool TransferDataToWindow() override;
  TexturePtr GetTexture() override;
  bool SetTexture(TexturePtr texture) override;
  // The kind's defaults with a new opaque white and black colour.
  void ResetDefaults() override;

  const TavLumoCore::CheckerTexture& GetWorkingCopy() const { return texture; }

 private:
  void CreateControls();
  void OnEditWhiteColor(wxCommandEvent& event);
  void OnEditBlackColor(wxCommandEvent& event);

  TavLumoCore::CheckerTexture texture;

  wxDECLARE_DYNAMIC_CLASS(CheckerPropPage);
  wxDECLARE_EVENT_TABLE();
};
