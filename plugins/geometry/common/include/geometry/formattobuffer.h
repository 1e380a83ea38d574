// printf-style formatting into a fixed buffer of the caller, for the
// libraries' messages, warnings and failure texts.
#pragma once
#include <cstdarg>

namespace LmUtils {

// Formats into buffer[0 .. size - 1] and always leaves the text
// zero-terminated within the size. Answers the text's length when it fits in
// size - 1 characters; -1 when it did not fit (the buffer then holds its
// first size - 1 characters) or the formatting failed; 0, touching nothing,
// when size <= 0.
int formatToBuffer(char *buffer, int size, const char *format, ...) __attribute__((format(printf, 3, 4)));
// The same with the values as a va_list, for wrappers with their own `...`.
int vformatToBuffer(char *buffer, int size, const char *format, va_list args) __attribute__((format(printf, 3, 0)));

}  // namespace LmUtils
