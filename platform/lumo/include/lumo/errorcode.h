// The error value that the renderer core's calls return: a chain of
// reference-counted records, or none when there is no error.
#pragma once
#include <cstddef>

namespace LmUtils {

struct ErrorRecord;

class ErrorCode {
 public:
  ErrorCode() = default;
  ErrorCode(const ErrorCode &other);
  ErrorCode &operator=(const ErrorCode &other);
  ~ErrorCode();

  // A one-record error; module may be null.
  static ErrorCode make(const char *module, const char *message, int code = 0, int extra = -1);
  // Appends the records of `next` behind the last record of this chain.
  void append(const ErrorCode &next);

  bool empty() const { return first_ == nullptr; }
  explicit operator bool() const { return first_ != nullptr; }
  const ErrorRecord *first() const { return first_; }
  void release();

  // The readable text of the chain, cut to size - 1 characters.
  void getText(char *dest, int size) const;

 private:
  ErrorRecord *first_ = nullptr;
};

// One record of the chain. The module name may be null.
struct ErrorRecord {
  char *module = nullptr;
  char *message = nullptr;
  int code = 0;
  int extra = -1;
  ErrorRecord *next = nullptr;
  int refCount = 1;
};

}  // namespace LmUtils
