// The "Environment" panel of the options editor: the four environment
// overrides of the options (the environment seen by global illumination, the
// background, and the environments seen by reflection and by refraction).
// Each row has an on/off switch, a colour with its multiplier and a texture
// slot with its own multiplier; the texture is edited in the modal texture
// editor.
//
// The window only ever replaces a slot's texture with the one the texture
// editor hands back; it never changes a texture object and never empties a
// slot on its own, so a texture of a kind the editor does not offer stays
// where it is. Without a texture editor factory the texture buttons do
// nothing. After each change it makes itself the window tells the options
// frame it sits in (OptionsEditor::OptionsChanged); outside a frame it tells
// nobody.
#pragma once

#include <wx/bitmap.h>

#include <cstdint>
#include <memory>

#include "coregui/foldpanel.h"
#include "lumo/types.h"
#include "options/optionwindows.h"

namespace TavLumoCore {
class BaseTexture;
}
class OptionsEditor;

class EnvironmentSettingsWindow : public wxSizedFoldPanelWindow {
 public:
  enum {
    ID_GI_ON = 30150,
    ID_GI_COLOR = 30151,
    ID_GI_MULTIPLIER = 30152,
    ID_GI_TEXTURE = 30153,
    ID_BACKGROUND_ON = 30154,
    ID_BACKGROUND_COLOR = 30155,
    ID_BACKGROUND_MULTIPLIER = 30156,
    ID_BACKGROUND_TEXTURE = 30157,
    ID_REFLECTION_ON = 30158,
    ID_REFLECTION_COLOR = 30159,
    ID_REFLECTION_MULTIPLIER = 30160,
    ID_REFLECTION_TEXTURE = 30161,
    ID_REFRACTION_ON = 30162,
    ID_REFRACTION_COLOR = 30163,
    ID_REFRACTION_MULTIPLIER = 30164,
    ID_REFRACTION_TEXTURE = 30165,
  };
  // The rows, in the order of their ids.
  enum Row { GIRow = 0, BackgroundRow = 1, ReflectionRow = 2, RefractionRow = 3, kRowCount = 4 };

  EnvironmentSettingsWindow() = default;
  EnvironmentSettingsWindow(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id = wxID_ANY,
                            const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                            long style = kOptionWindowStyle, const wxString& name = "EnvironmentSettingsWindow");

  // False when the options are null or the panel cannot be made. Keeps the
  // nearest OptionsEditor among the parent and its ancestors (none: null).
  bool Create(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id = wxID_ANY,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
              long style = kOptionWindowStyle, const wxString& name = "EnvironmentSettingsWindow");

  // Updates the four rows (colours, images, enabling), then the validators
  // fill their controls.
  bool TransferDataToWindow() override;

  TavLumoCore::AllOptions* GetOptions() const { return m_options; }
  OptionsEditor* GetOptionsFrame() const { return m_frame; }

  // The id of a row's control: the row's check box id plus 0 (check box),
  // 1 (colour), 2 (multiplier) or 3 (texture).
  static int ControlId(Row row, int control) { return ID_GI_ON + 4 * row + control; }

 protected:
  void CreateControls();

  void UpdateGIRow();
  void UpdateBackgroundRow();
  void UpdateReflectionRow();
  void UpdateRefractionRow();

  void OnPickColor(Row row);
  void OnEditTexture(Row row);

 private:
  // The option fields of one row.
  struct RowFields {
    int32_t* on;
    LmUtils::Color* color;
    std::shared_ptr<TavLumoCore::BaseTexture>* texture;
    float* textureMultiplier;
  };
  RowFields Fields(Row row) const;
  bool IsRowActive(Row row) const;
  void UpdateRow(Row row);
  void NotifyFrame();

  void OnSwitch(wxCommandEvent& event);
  void OnColorButton(wxCommandEvent& event);
  void OnTextureButton(wxCommandEvent& event);

  TavLumoCore::AllOptions* m_options = nullptr;
  OptionsEditor* m_frame = nullptr;

  wxDECLARE_DYNAMIC_CLASS(EnvironmentSettingsWindow);
  wxDECLARE_EVENT_TABLE();
};
