// The maker's common folder: material libraries ("Materials"), option files
// ("Options") and the shared temporary folder live below it.
#pragma once
#include <string>

namespace TavLumoCore {

// The value "common_dir" of the registry key HKEY_LOCAL_MACHINE\SOFTWARE\Orvane
// (the registry file named by ORVANE_REGISTRY, else the user's), unchanged:
// a trailing separator stays. When the key or the value is missing, is not a
// text or is empty, the reason goes to the debug output and the answer is
// $XDG_DATA_HOME/orvane (default ~/.local/share/orvane); the empty text only
// when the home folder is unknown too.
std::wstring GetOrvaneCommonFolder();

}  // namespace TavLumoCore
