// The registry, kept in one text file in the style of an exported .reg file:
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Orvane]
//   "common_dir"="/home/me/.local/share/orvane"
//   "MatEd_cx"=dword:00000320
//   "blob"=hex:01,02,ff
//
// The file is $ORVANE_REGISTRY when set, else $XDG_CONFIG_HOME/orvane/registry.ini
// (default ~/.config/orvane/registry.ini). Key and value names compare without
// case, as on Windows. Strings are UTF-8 in the file and in this interface.
// Names and strings are escaped so that any text reads back equal; a key name
// is quoted between the brackets when it would not stand as it is.
// Every write replaces the file as a whole (see win32/atomicfile.h), keeping
// its mode, its comments and the lines it does not understand. A file that
// exists but cannot be read (or is no text file) is never replaced: writes
// then fail, and queries find nothing.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace Win32 {

enum class RegType { None, String, Dword, Binary };

struct RegValue {
  RegType type = RegType::None;
  std::string text;               // String
  uint32_t dword = 0;             // Dword
  std::vector<uint8_t> bytes;     // Binary
};

class Registry {
 public:
  // The file named by the environment (see above).
  static std::string defaultPath();
  // A registry over the given file (read on each call, so edits by others show).
  explicit Registry(std::string path = defaultPath());

  const std::string &path() const { return path_; }

  bool keyExists(const std::string &key) const;
  bool query(const std::string &key, const std::string &name, RegValue &out) const;
  bool queryString(const std::string &key, const std::string &name, std::string &out) const;
  bool queryDword(const std::string &key, const std::string &name, uint32_t &out) const;
  bool queryBinary(const std::string &key, const std::string &name, std::vector<uint8_t> &out) const;

  // Writes create the key when missing; false when the file cannot be written.
  bool set(const std::string &key, const std::string &name, const RegValue &value);
  bool setString(const std::string &key, const std::string &name, const std::string &value);
  bool setDword(const std::string &key, const std::string &name, uint32_t value);
  bool setBinary(const std::string &key, const std::string &name, const std::vector<uint8_t> &value);
  bool deleteValue(const std::string &key, const std::string &name);
  bool createKey(const std::string &key);

 private:
  std::string path_;
};

}  // namespace Win32
