// The render options window: a frame that edits one AllOptions in place.
// A "&File" menu saves, loads and resets the options; the client area is a
// column of fold panels, one per option group, each holding one option
// window whose controls are bound by validators to fields of the options.
// The frame is made once per process and shown and hidden on command;
// closing it only hides it. Showing fills every control from the options,
// hiding writes every control back.
#pragma once

#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/icon.h>

namespace TavLumoCore {
class AllOptions;
}
class wxSizedFoldPanelBar;

// Sent up the window chain by the Output window (id 10015) to ask the frame
// for the size of the view that the render uses. The event's client data
// points to a wxSize that the frame fills; without client data nothing
// happens.
wxDECLARE_EVENT(wxEVT_REQUEST_VIEW_SIZE, wxCommandEvent);

class OptionsEditor : public wxFrame {
 public:
  // Menu commands of "&File".
  enum { ID_SAVE = 10016, ID_LOAD = 10017, ID_RESTORE_DEFAULTS = 10018, ID_EXIT = 10019 };

  OptionsEditor();
  OptionsEditor(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id = wxID_ANY,
                const wxString& title = "Render Options", const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxDEFAULT_FRAME_STYLE,
                const wxString& name = wxFrameNameStr);
  ~OptionsEditor() override;

  // False when `options` is null (nothing is made) or the frame cannot be
  // made. The options are not owned and must outlive the frame.
  bool Create(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id = wxID_ANY,
              const wxString& title = "Render Options", const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = wxDEFAULT_FRAME_STYLE,
              const wxString& name = wxFrameNameStr);

  // The built-in defaults, then "default.orvopt" found under the options
  // folder when there is one; the windows show the result.
  virtual void RestoreDefaults();
  // Reads the file into the options, then fills and validates every window;
  // true only when all three succeed. A refused file leaves the options and
  // the windows as they were.
  virtual bool LoadOptionsFile(const wxString& path);
  // Validates every window, writes every control into the options and saves
  // them; true only when all three succeed. The file is not touched when an
  // earlier step fails.
  virtual bool SaveOptionsFile(const wxString& path);
  // Shows or hides the whole fold panel at the index, caption included.
  virtual void ShowFoldPanel(int index, bool show);
  // Shows or hides the content under the caption of the fold panel.
  virtual void ShowFoldPanelContent(int index, bool show);
  // The fold panel window's own shown state; false when there is none.
  virtual bool IsFoldPanelShown(int index);
  virtual bool IsFoldPanelContentShown(int index);
  // The option window of the fold panel at the index; null when none.
  virtual wxWindow* GetFoldPanelWindow(int index);
  virtual void RemoveFoldPanel(int index);
  // Called by option windows after a change they make themselves.
  virtual void OptionsChanged();
  // The size of the view that the render uses; here `size` is left as it is.
  virtual void GetActiveViewSize(wxSize& size);
  // Whether a render runs now; the option windows refuse to save or reset
  // the renderer's GI maps meanwhile. The base answers false (no render);
  // the host binding answers from its render.
  virtual bool IsRenderRunning();

  // Hiding writes every control into the options, showing fills every
  // control from them (validating first; the results are not checked).
  bool Show(bool show = true) override;

  TavLumoCore::AllOptions* GetOptions() const { return m_options; }
  wxSizedFoldPanelBar* GetFoldPanelBar() const { return m_foldBar; }

  // Folder of "about.png" and "logo32_32.png" ("." when empty).
  static void SetDataFolder(const wxString& folder);
  // Folder searched for "default.orvopt"; also the folder where the next
  // Save or Load dialog starts.
  static void SetOptionsFolder(const wxString& folder);
  static wxString GetOptionsFolder();
  // The version text of the About panel; an empty text keeps the old one.
  static void SetVersionString(const wxString& version);
  static wxString GetVersionString();
  // The frame size remembered between sessions: the host sets it before
  // making the frame, the frame records every size it takes.
  static void SetRememberedSize(const wxSize& size);
  static wxSize GetRememberedSize();

  // An image of the data folder, loaded once per path and kept; an empty
  // bitmap when the file is missing or unreadable.
  static wxBitmap GetDataBitmap(const wxString& fileName);
  // The same image as an icon; the empty icon when there is none.
  static wxIcon GetDataIcon(const wxString& fileName);

 protected:
  void CreateControls();

  void OnSave(wxCommandEvent& event);
  void OnLoad(wxCommandEvent& event);
  void OnRestoreDefaults(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnExit(wxCommandEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnViewSizeRequest(wxCommandEvent& event);

 private:
  // The option file the user chose (empty: cancelled); its folder is where
  // the next dialog starts.
  wxString ChooseOptionFile(long style);

  TavLumoCore::AllOptions* m_options = nullptr;
  wxSizedFoldPanelBar* m_foldBar = nullptr;
  // The size that shows every caption of the closed panels.
  wxSize m_firstSize = wxDefaultSize;

  wxDECLARE_DYNAMIC_CLASS(OptionsEditor);
  wxDECLARE_EVENT_TABLE();
};
