// Dialogs the editors and the plug-in's commands share: the name chooser, and
// the colour picker and bitmap browser behind their process-wide holders
// (the plug-in installs the host's colour picker at load).
#pragma once

#include <wx/arrstr.h>
#include <wx/dialog.h>

#include <memory>
#include <string>
#include <vector>

#include "lumo/types.h"

class wxListBox;

namespace TavLumoCore {

// Picks one name from a list with a fixed first entry (such as "None") on
// top. The chooser's size is remembered for the process.
class ChooseNameDialog : public wxDialog {
 public:
  // Identifier of the list.
  static constexpr int ID_LIST = 12321;

  ChooseNameDialog() = default;
  ChooseNameDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                   const wxSize& size, long style, const wxString& name);

  // Shows `names` as they stand and selects the entry equal to `selected`
  // without case (none when there is none). Call once, after Create.
  void CreateControls(const wxArrayString& names, const wxString& selected);

  // What Apply (or a double click) stored: the entry's text and its position
  // in the shown list minus one; -1 and empty text before.
  const wxString& GetSelectedName() const { return m_selectedName; }
  int GetSelectedIndex() const { return m_selectedIndex; }

  // The size every chooser opens with: the toolkit's default at first, then
  // the size the last one was resized to.
  static wxSize GetRememberedSize();

 private:
  void StoreSelection();
  void OnApply(wxCommandEvent& event);
  void OnDoubleClick(wxCommandEvent& event);
  void OnSize(wxSizeEvent& event);

  wxArrayString m_names;
  wxString m_selectedName;
  int m_selectedIndex = -1;
  wxListBox* m_list = nullptr;

  wxDECLARE_DYNAMIC_CLASS(ChooseNameDialog);
  wxDECLARE_EVENT_TABLE();
};

// Shows the name chooser modally over the parent (a host window handle or a
// toolkit window's handle; null for none): `firstEntry` on top, then `names`
// in natural order, `current` selected (`firstEntry` when `current` is
// empty). True when the user confirmed: `chosen` is the chosen name (empty
// for the first entry or no selection) and `chosenIndex`, when given, its
// position in `names` (first exact match; -1 for the first entry or no
// selection). False leaves both untouched.
bool chooseName(const std::wstring& current, const std::vector<std::wstring>& names, std::wstring& chosen,
                void* parent, int* chosenIndex = nullptr, const std::wstring& firstEntry = std::wstring());

// The colour picker. Pickers are held by shared pointers that delete them as
// their own class (no virtual destructor); make concrete pickers final.
class BaseColorDialog {
 public:
  // True when the user confirmed a colour, written to `out`; false leaves
  // `out` untouched. `out` and `in` may be the same colour.
  virtual bool PickColor(wxWindow* parent, LmUtils::Color& out, const LmUtils::Color& in) = 0;

 protected:
  ~BaseColorDialog() = default;
};

// The toolkit's colour dialog, "Choose color...", with its custom colours.
class wxDefaultColorDialog final : public BaseColorDialog {
 public:
  bool PickColor(wxWindow* parent, LmUtils::Color& out, const LmUtils::Color& in) override;
};

// The image file browser, held like the colour picker.
class BaseBitmapBrowseDialog {
 public:
  // True when the user chose a file, whose full path replaces `path`.
  virtual bool BrowseBitmap(wxWindow* parent, wxString& path, const wxString& defaultFolder) = 0;

 protected:
  ~BaseBitmapBrowseDialog() = default;
};

// The toolkit's file dialog "Choose an image..." for one existing image file.
class wxDefaultBitmapBrowseDialog final : public BaseBitmapBrowseDialog {
 public:
  bool BrowseBitmap(wxWindow* parent, wxString& path, const wxString& defaultFolder) override;
};

// The process-wide colour picker (a wxDefaultColorDialog until replaced)
// and bitmap browser (always a wxDefaultBitmapBrowseDialog). UI thread only.
std::shared_ptr<BaseColorDialog> getColorDialog();
void setColorDialog(std::shared_ptr<BaseColorDialog> dialog);
std::shared_ptr<BaseBitmapBrowseDialog> getBitmapBrowseDialog();

}  // namespace TavLumoCore
