// The bitmap texture page (kind 0): the image file with its tiling, filter,
// blur and gamma. The bitmap's values live in members of the page and become
// a new bitmap buffer each time the editor asks for the texture; the UVW
// generator is edited on the mapping page.
#pragma once

#include <wx/string.h>

#include "texture/texproppage.h"

class BitmapPropPage : public BaseTexPropPage {
 public:
  enum {
    ID_FILE = 13450,
    ID_CLEAR = 13451,
    ID_TILE = 13452,
    ID_GAMMA_FROM_IMAGE = 13453,
    ID_GAMMA_OVERRIDE = 13454,
    ID_GAMMA = 13455,
    ID_FILTER = 13456,
    ID_BLUR = 13457,
  };

  BitmapPropPage();
  BitmapPropPage(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                 const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxNO_BORDER,
                 const wxString& name = "BitmapPropPage");
  bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxNO_BORDER,
              const wxString& name = "BitmapPropPage");

  bool TransferDataToWindow() override;
  // Empty when the controls do not validate or no file is chosen; the
  // working copy's bitmap is rebuilt from the page either way.
  TexturePtr GetTexture() override;
  bool SetTexture(TexturePtr texture) override;
  // The file stays; filter "Mip-map", blur 0.15, gamma 1 and tiling on.
  void ResetDefaults() override;
  bool UsesUVW() override { return true; }

  const TavLumoCore::BitmapTexture& GetWorkingCopy() const { return texture; }
  const wxString& GetFileName() const { return fileName; }
  int GetFilterType() const { return filterType; }
  float GetFilterBlur() const { return filterBlur; }
  float GetGamma() const { return gamma; }
  int GetGammaMode() const { return gammaMode; }

  // The folder of the last image chosen in any bitmap page; the next browse
  // starts there.
  static wxString& LastBitmapFolder();

 private:
  void CreateControls();
  // Takes file, filter, blur and gamma from a bitmap buffer of the working
  // copy; any other bitmap leaves them as they are.
  void LoadFromBitmap();
  // A stored name that the editor's search folders resolve becomes the full
  // path; otherwise the stored name stays.
  void ResolveFile(const wxString& name);
  std::shared_ptr<TavLumoCore::BitmapBuffer> BuildBitmapBuffer() const;

  void OnFile(wxCommandEvent& event);
  void OnClear(wxCommandEvent& event);
  void OnFilter(wxCommandEvent& event);
  void OnGammaMode(wxCommandEvent& event);

  TavLumoCore::BitmapTexture texture;
  int32_t gammaMode = 1;  // 0 the image's own gamma, 1 the gamma below
  float gamma = 1.0f;
  float filterBlur = 1.0f;
  int32_t filterType = 0;
  wxString fileName;

  wxDECLARE_DYNAMIC_CLASS(BitmapPropPage);
  wxDECLARE_EVENT_TABLE();
};
