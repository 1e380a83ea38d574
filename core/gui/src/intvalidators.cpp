/*
 * Copies an index between an int field and an item control's selection; an index out of range
 * selects nothing, and no selection leaves the field unchanged.
 */
#include "coregui/intvalidators.h"

#include <wx/ctrlsub.h>


bool wxChoiceIndexValidator::TransferToWindow() {
  auto* items = dynamic_cast<wxItemContainer*>(GetWindow());
  if (!items || !m_field) return false;
  // With three items, 0 to 2 are valid; -1 and 3 are not.
  const bool valid = *m_field >= 0 && static_cast<unsigned>(*m_field) < items->GetCount();
  items->SetSelection(valid ? *m_field : wxNOT_FOUND);
  return true;
}

bool wxChoiceIndexValidator::TransferFromWindow() {
  auto* items = dynamic_cast<wxItemContainer*>(GetWindow());
  if (!items || !m_field) return false;
  const int selection = items->GetSelection();
  if (selection != wxNOT_FOUND) *m_field = selection;
  return true;
}
