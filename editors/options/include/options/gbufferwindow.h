// The "LmFB Channels" option window: which render elements the renderer
// produces as extra channels of its frame buffer. Two lists side by side,
// the elements not chosen and those chosen, with buttons that move the
// selected names across; the z-depth range row shows while "Z-Depth" is
// chosen.
#pragma once

#include <wx/sizer.h>

#include <cstdint>
#include <vector>

#include "coregui/foldpanel.h"

namespace TavLumoCore {
class AllOptions;
}

class GBufferWindow : public wxSizedFoldPanelWindow {
 public:
  enum {
    ID_AVAILABLE = 10232,
    ID_ADD = 10233,
    ID_REMOVE = 10234,
    ID_CHOSEN = 10235,
    ID_ZDEPTH_BLACK = 10236,
    ID_ZDEPTH_WHITE = 10237,
    ID_ZDEPTH_CLAMP = 10238,
  };

  GBufferWindow() = default;
  GBufferWindow(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id = 10014,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                long style = wxBORDER_NONE | wxTAB_TRAVERSAL, const wxString& name = "GBufferWindow");
  bool Create(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id = 10014,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
              long style = wxBORDER_NONE | wxTAB_TRAVERSAL, const wxString& name = "GBufferWindow");

  // The ids of the chosen list's names, top to bottom; empty without the list.
  virtual void GetChosenChannels(std::vector<int32_t>& ids);

  // Fills both lists from the options, then the z-depth row.
  bool TransferDataToWindow() override;
  // The chosen list into the options (in table order), then the z-depth row.
  bool TransferDataFromWindow() override;

  wxSizer* GetZDepthSizer() const { return m_zdepthSizer; }

 protected:
  void CreateControls();
  void FillChannelLists();
  void OnAddChannels(wxCommandEvent& event);
  void OnRemoveChannels(wxCommandEvent& event);
  // Once the lists are on screen: their height becomes a whole number of
  // rows (the rows of a GTK list are taller than a character), so that no
  // row shows cut in half.
  void OnIdle(wxIdleEvent& event);

 private:
  TavLumoCore::AllOptions* m_options = nullptr;
  wxBoxSizer* m_zdepthSizer = nullptr;
  bool m_rowsFitted = false;

  wxDECLARE_DYNAMIC_CLASS(GBufferWindow);
  wxDECLARE_EVENT_TABLE();
};
