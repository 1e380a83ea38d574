// A one-column grid sizer framed by a static box. The box is a sibling of
// the sizer's windows, owned by its parent window like any other child.
#pragma once

#include <wx/sizer.h>
#include <wx/statbox.h>

class wxStaticBoxGridSizer : public wxGridSizer {
 public:
  explicit wxStaticBoxGridSizer(wxStaticBox* box);
  // Creates the box in the parent (any identifier, the label, name "groupBox").
  wxStaticBoxGridSizer(wxWindow* parent, const wxString& label = wxEmptyString);

  wxStaticBox* GetStaticBox() const { return m_staticBox; }

  // The grid's minimum plus the box's borders; the toolkit's default size
  // without a box.
  wxSize CalcMin() override;
  // The box over the whole area, the grid inside its borders; nothing
  // without a box.
  void RepositionChildren(const wxSize& minSize) override;
  // Shows or hides the box with the items.
  void ShowItems(bool show) override;

 private:
  wxStaticBox* m_staticBox = nullptr;
};
