// The "Output" option window: the output image size with its presets, image
// and pixel aspect and their locks, the active view's aspect, the output and
// raw image files and the animation frame rate.
#pragma once

#include <wx/sizer.h>
#include <wx/string.h>

#include <cstdint>
#include <string>

#include "coregui/foldpanel.h"

namespace TavLumoCore {
class AllOptions;
}

class OutputWindow : public wxSizedFoldPanelWindow {
 public:
  enum {
    ID_OVERRIDE_VIEWPORT = 21913,
    ID_WIDTH = 21914,
    ID_WIDTH_LABEL = 21915,
    ID_HEIGHT = 21916,
    ID_HEIGHT_LABEL = 21917,
    ID_PRESET_640 = 21918,  // the six presets, 21918 to 21923, smallest first
    ID_PRESET_2048 = 21923,
    ID_GET_VIEW_ASPECT = 21924,
    ID_IMAGE_ASPECT = 21925,
    ID_IMAGE_ASPECT_LABEL = 21926,
    ID_IMAGE_ASPECT_LOCK = 21927,
    ID_PIXEL_ASPECT = 21928,
    ID_PIXEL_ASPECT_LABEL = 21929,
    ID_PIXEL_ASPECT_LOCK = 21930,
    ID_SAVE_FILE = 21931,
    ID_OUTPUT_FILE = 21932,
    ID_BROWSE_OUTPUT_FILE = 21933,
    ID_RENDER_LMIMAGE = 21934,
    ID_LMIMAGE_FILE = 21935,
    ID_BROWSE_LMIMAGE_FILE = 21936,
    ID_ANIMATION = 21937,
    ID_NTSC = 21938,  // the frame-rate kinds, 21938 to 21941 in animation type order
    ID_PAL = 21939,
    ID_FILM = 21940,
    ID_CUSTOM = 21941,
    ID_FPS_LABEL = 21942,
    ID_FPS = 21943,
  };
  // Width and height of the size presets, in button id order.
  static constexpr int kPresets[6][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 960}, {1600, 1200}, {2048, 1536}};
  // The largest width or height the size spins take.
  static constexpr int kMaxSize = 100000000;

  OutputWindow() = default;
  OutputWindow(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id = 10015,
               const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
               long style = wxBORDER_NONE | wxTAB_TRAVERSAL, const wxString& name = "OutputWindow");
  bool Create(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id = 10015,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
              long style = wxBORDER_NONE | wxTAB_TRAVERSAL, const wxString& name = "OutputWindow");

  // Shows the two stored paths, runs the enabling rules and fills the bound
  // controls; the aspect spins' enabling follows the lock buttons as filled.
  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;

  void UpdateOutputSizeControls();
  void UpdateRenderOutputControls();
  void UpdateLmImageControls();
  void UpdateAnimationControls();

  // The folder last chosen in either browse dialog (process-wide); the
  // dialogs open there.
  static wxString GetLastFolder();
  static void SetLastFolder(const wxString& folder);

 protected:
  void CreateControls();

  void OnSizePreset(wxCommandEvent& event);
  void OnGetViewAspect(wxCommandEvent& event);
  void OnLock(wxCommandEvent& event);
  void OnImageAspect(wxCommandEvent& event);
  void OnPixelAspect(wxCommandEvent& event);
  void OnWidth(wxCommandEvent& event);
  void OnHeight(wxCommandEvent& event);
  void OnBrowseOutputFile(wxCommandEvent& event);
  void OnBrowseLmImageFile(wxCommandEvent& event);
  void OnOverrideViewport(wxCommandEvent& event);
  void OnRenderLmImage(wxCommandEvent& event);
  void OnSaveFile(wxCommandEvent& event);
  void OnAnimation(wxCommandEvent& event);
  void OnFrameRateKind(wxCommandEvent& event);

 private:
  // Writes the controls back, runs `change` on the options and fills the
  // controls again, with the window frozen.
  template <class Change>
  void ChangeSize(Change change);
  // The browse dialog of one path option; a path the options refuse leaves
  // the field and its text as they were.
  void BrowseFile(int textId, const wxString& message, const wxString& wildcard, std::wstring& field,
                  const wchar_t* what);
  void OnFlag(wxCommandEvent& event, int32_t& field);
  void EnableFileRow(int checkId, int textId, int browseId, int32_t own, int32_t other);
  bool IsLockDown(int id) const;

  TavLumoCore::AllOptions* m_options = nullptr;
  wxStaticBoxSizer* m_sizeGroup = nullptr;
  wxStaticBoxSizer* m_animationGroup = nullptr;

  wxDECLARE_DYNAMIC_CLASS(OutputWindow);
  wxDECLARE_EVENT_TABLE();
};
