// Collecting the options messages of one operation, so that the option file
// can show one message that says which file failed and why.
#pragma once
#include <string>
#include <vector>

namespace TavLumoCore {

// While it lives, the options messages shown on this thread are kept here
// instead of reaching the handler. Collectors nest; the innermost collects.
class OptionsMessageCollector {
 public:
  OptionsMessageCollector();
  ~OptionsMessageCollector();
  OptionsMessageCollector(const OptionsMessageCollector &) = delete;
  OptionsMessageCollector &operator=(const OptionsMessageCollector &) = delete;

  const std::vector<std::wstring> &messages() const { return messages_; }
  // The messages joined by blanks; empty when there were none.
  std::wstring joined() const;

 private:
  friend void showOptionsMessage(const std::wstring &text);
  std::vector<std::wstring> messages_;
  OptionsMessageCollector *outer_;
};

}  // namespace TavLumoCore
