/*
 * Copies an int between a field and a wxSpinCtrlEx, returning false for another kind of window or
 * a null field.
 */
#include "coregui/spinvalidator.h"

#include "coregui/spinctrl.h"

bool wxIntSpinValidator::TransferToWindow() {
  auto* spin = dynamic_cast<wxSpinCtrlEx*>(GetWindow());
  if (!spin || !m_field) return false;
  spin->SetValue(*m_field);
  return true;
}

bool wxIntSpinValidator::TransferFromWindow() {
  auto* spin = dynamic_cast<wxSpinCtrlEx*>(GetWindow());
  if (!spin || !m_field) return false;
  *m_field = spin->GetValue();
  return true;
}
