// Narrow paths for the renderer core. The core's file parameters are narrow
// text while the scene model keeps wide paths: a pure-ASCII path is passed on
// as it is, any other file is copied into the maker's temporary folder under
// an ASCII name, and the copy's path is passed on instead. The manager owns
// those copies and deletes them in Clear.
#pragma once
#include <map>
#include <string>

#include "core/textutils.h"

namespace TavLumoCore {

class LumoFileManager {
 public:
  LumoFileManager() = default;
  virtual ~LumoFileManager() = default;
  LumoFileManager(const LumoFileManager &) = delete;
  LumoFileManager &operator=(const LumoFileManager &) = delete;

  // The narrow path registered for the wide path; when none is registered
  // and `registerIfMissing` is set, registerFile runs first. Empty when
  // nothing is (or can be) registered.
  std::string getPath(const std::wstring &path, bool registerIfMissing);
  // True when the path is registered already or now: a pure-ASCII path as
  // its ASCII form, any other as a temporary copy; false when the copy fails.
  bool registerFile(const std::wstring &path);
  // Copies the file to tempPathFor's path; that path, or empty when the copy
  // could not be made (nothing is left behind then).
  std::string copyToTemp(const std::wstring &path);
  // The first free path in the temporary folder (the common folder's "Temp"
  // folder, made when missing) for the file's name with its non-ASCII
  // characters replaced by '_': the name itself, else with 1, 2, ...
  // appended after its extension.
  std::string tempPathFor(const std::wstring &path);
  // Deletes every temporary copy and empties the table.
  void Clear();

  const std::map<std::wstring, std::string, LessNoCase> &getEntries() const { return entries; }

 private:
  std::map<std::wstring, std::string, LessNoCase> entries;
};

}  // namespace TavLumoCore
