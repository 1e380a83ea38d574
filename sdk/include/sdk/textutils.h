// File-name routines of the SDK. Every routine writes into the caller's
// buffer with its size and cuts the result at size - 1 characters.
#pragma once
#include <cstddef>

namespace LmUtils {

// Every byte that is not an ASCII letter or digit becomes '_'.
void sanitizeName(const char *source, char *dest, size_t size);

// The name with `text` put before its extension (or appended when it has none).
void insertBeforeExtension(const char *name, const char *text, char *dest, size_t size, bool addDot);

// Longest formatted frame number; more digits are clamped to this.
constexpr int kMaxFrameDigits = 31;

// Puts the zero-padded frame number in place of every '#', or before the
// extension when the name has none; digits < 1 removes the '#'s.
void makeFrameFileName(const char *name, int digits, int frame, char *dest, size_t size, bool addDot);

}  // namespace LmUtils
