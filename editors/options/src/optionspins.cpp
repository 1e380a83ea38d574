// Spin control helpers of the option windows.
#include "options/optionspins.h"

bool SpinCtrlExValidator::TransferToWindow() {
  auto* spin = dynamic_cast<wxSpinCtrlEx*>(GetWindow());
  // A null field, or a window that is not a wxSpinCtrlEx, fails the transfer before either pointer
  // is dereferenced.
  if (!spin || !m_field) return false;
  spin->SetValue(*m_field);
  return true;
}

bool SpinCtrlExValidator::TransferFromWindow() {
  auto* spin = dynamic_cast<wxSpinCtrlEx*>(GetWindow());
  if (!spin || !m_field) return false;
  *m_field = spin->GetValue();
  return true;
}
