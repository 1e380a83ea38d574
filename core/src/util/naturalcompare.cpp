#include "core/naturalcompare.h"

#include <cstdint>

#include "core/textutils.h"

namespace TavLumoCore {

namespace {

bool isDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// White space of the C locale, whatever the process locale is.
bool isSpace(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

// The order key of a character: the case fold of compareNoCase, with the
// ASCII letters in their upper-case place, so that '_' and the other
// characters between the two ASCII alphabets order as against upper case.
uint32_t orderKey(wchar_t c) {
  const wchar_t f = foldCase(c);
  if (f >= L'a' && f <= L'z') return uint32_t(f - 32);
  return uint32_t(f);
}

// Runs where either begins with '0': digit by digit from the left.
int compareLeft(const wchar_t *a, const wchar_t *b) {
  for (;; ++a, ++b) {
    const bool da = isDigit(*a), db = isDigit(*b);
    if (!da && !db) return 0;
    if (!da) return -1;
    if (!db) return +1;
    if (*a < *b) return -1;
    if (*a > *b) return +1;
  }
}

// Runs as numbers: the longer run is larger; at equal length the first
// differing digit decides.
int compareRight(const wchar_t *a, const wchar_t *b) {
  int bias = 0;
  for (;; ++a, ++b) {
    const bool da = isDigit(*a), db = isDigit(*b);
    if (!da && !db) return bias;
    if (!da) return -1;
    if (!db) return +1;
    if (bias == 0) {
      if (*a < *b) bias = -1;
      else if (*a > *b) bias = +1;
    }
  }
}

}  // namespace

int natCaseCompare(const wchar_t *a, const wchar_t *b) {
  static const wchar_t kEmpty[1] = {0};
  if (!a) a = kEmpty;
  if (!b) b = kEmpty;
  for (;;) {
    while (isSpace(*a)) ++a;
    while (isSpace(*b)) ++b;
    const wchar_t ca = *a, cb = *b;
    if (isDigit(ca) && isDigit(cb)) {
      const int result = (ca == L'0' || cb == L'0') ? compareLeft(a, b) : compareRight(a, b);
      if (result != 0) return result;
    }
    if (ca == 0 && cb == 0) return 0;
    const uint32_t ka = orderKey(ca), kb = orderKey(cb);
    if (ka < kb) return -1;
    if (ka > kb) return +1;
    ++a;
    ++b;
  }
}

int natCaseCompare(const std::wstring &a, const std::wstring &b) { return natCaseCompare(a.c_str(), b.c_str()); }

}  // namespace TavLumoCore
