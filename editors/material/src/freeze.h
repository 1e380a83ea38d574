// A freeze of a window for the length of a scope (the editor's operations
// freeze the fold bar or the frame while they change what is shown).
#pragma once
#include <memory>

#include "coregui/windowutils.h"

namespace LumoME {

// Thaws when it goes; nothing for no window.
inline std::unique_ptr<wxScopedFreeze> freezeOf(wxWindow *window) {
  return window ? std::make_unique<wxScopedFreeze>(window) : nullptr;
}

}  // namespace LumoME
