// formatToBuffer: bounded formatting that reports truncation.
#include "geometry/formattobuffer.h"

#include <cstdio>

namespace LmUtils {

int vformatToBuffer(char *buffer, int size, const char *format, va_list args) {
  if (size <= 0) return 0;
  buffer[size - 1] = 0;
  // The C library's formatter writes at most size bytes including its
  // terminating zero and answers the length the whole text would have had.
  const int n = std::vsnprintf(buffer, size_t(size), format, args);
  // A failed formatter may leave the buffer unterminated.
  buffer[size - 1] = 0;
  if (n < 0 || n >= size) return -1;
  return n;
}

int formatToBuffer(char *buffer, int size, const char *format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vformatToBuffer(buffer, size, format, args);
  va_end(args);
  return n;
}

}  // namespace LmUtils
