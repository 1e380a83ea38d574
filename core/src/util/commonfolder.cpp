/*
 * Finds the common folder by reading one string value from the registry, and falls back to a
 * per-user data folder when any step fails. The checks run from the file to the key, the value and
 * its type, so that each failure prints its own message. The result is empty only if the fallback
 * finds no home folder either.
 */
#include "core/commonfolder.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include "core/textutils.h"
#include "sdk/sysinfo.h"
#include "win32/registry.h"

namespace TavLumoCore {

namespace {

const char *const kCommonKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane";
const char *const kCommonValue = "common_dir";

// $XDG_DATA_HOME/orvane, or ~/.local/share/orvane.
std::wstring defaultCommonFolder() {
  // A relative XDG_DATA_HOME is ignored, as the XDG base directory specification asks.
  const char *data = std::getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') return utf8ToWide(std::string(data) + "/orvane");
  std::string home;
  // An unset or empty HOME leads to the password database entry of the current user.
  if (const char *h = std::getenv("HOME"); h && *h) {
    home = h;
  } else if (const struct passwd *pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
    home = pw->pw_dir;
  }
  if (home.empty()) return std::wstring();
  return utf8ToWide(home + "/.local/share/orvane");
}

}  // namespace

std::wstring GetOrvaneCommonFolder() {
  const Win32::Registry registry;
  const std::string &file = registry.path();
  // This catches only a file that exists but cannot be read; a missing one goes on to the key
  // check.
  if (::access(file.c_str(), F_OK) == 0 && ::access(file.c_str(), R_OK) != 0) {
    debugPrintf("[TavLumoCore::GetOrvaneCommonFolder] - HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane can not be opened in "
                "read-only mode!\n");
    return defaultCommonFolder();
  }
  if (!registry.keyExists(kCommonKey)) {
    debugPrintf("[TavLumoCore::GetOrvaneCommonFolder] - HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane does not exist!\n");
    return defaultCommonFolder();
  }
  Win32::RegValue value;
  if (!registry.query(kCommonKey, kCommonValue, value)) {
    debugPrintf("[TavLumoCore::GetOrvaneCommonFolder] - KEY_LOCAL_MACHINE\\SOFTWARE\\Orvane does not have \"%s\" as "
                "a key\n",
                kCommonValue);
    return defaultCommonFolder();
  }
  if (value.type != Win32::RegType::String || value.text.empty()) {
    debugPrintf("[TavLumoCore::GetOrvaneCommonFolder] - Failed to query \"%s\" key for its value\n", kCommonValue);
    return defaultCommonFolder();
  }
  return utf8ToWide(value.text);
}

}  // namespace TavLumoCore
