/*
 * Lays out children in a one-column grid inside a static box, adding the box's borders to the
 * minimum size and taking the same borders off when placing the children.
 */
#include "coregui/staticboxgridsizer.h"

wxStaticBoxGridSizer::wxStaticBoxGridSizer(wxStaticBox* box) : wxGridSizer(1, 0, 0), m_staticBox(box) {}

wxStaticBoxGridSizer::wxStaticBoxGridSizer(wxWindow* parent, const wxString& label)
    : wxGridSizer(1, 0, 0),
      m_staticBox(new wxStaticBox(parent, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, 0, "groupBox")) {}

wxSize wxStaticBoxGridSizer::CalcMin() {
  if (!m_staticBox) return wxDefaultSize;
  int top = 0, side = 0;
  m_staticBox->GetBordersForSizer(&top, &side);
  wxSize size = wxGridSizer::CalcMin();
  size.x += 2 * side;
  size.y += top + side;
  return size;
}

void wxStaticBoxGridSizer::RepositionChildren(const wxSize& minSize) {
  if (!m_staticBox) return;
  int top = 0, side = 0;
  m_staticBox->GetBordersForSizer(&top, &side);
  m_staticBox->SetSize(m_position.x, m_position.y, m_size.x, m_size.y);
  const wxPoint position = m_position;
  const wxSize size = m_size;
  // The grid places children by m_position and m_size, so both are shrunk for the call and
  // restored after it: 100 by 80 with top 20 and side 5 leaves 90 by 55.
  m_position.x += side;
  m_position.y += top;
  m_size.x -= 2 * side;
  m_size.y -= top + side;
  wxGridSizer::RepositionChildren(minSize);
  m_position = position;
  m_size = size;
}

void wxStaticBoxGridSizer::ShowItems(bool show) {
  if (!m_staticBox) return;
  m_staticBox->Show(show);
  wxGridSizer::ShowItems(show);
}
