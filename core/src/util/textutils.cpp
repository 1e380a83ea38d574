/*
 * Converts between wide text, UTF-8 and Windows-1252, compares names without case, and offers
 * helpers for paths, ids and line ends. A wide character is taken as one whole code point, so
 * surrogate pairs are not joined. Conversions of string objects stop at the first NUL, which makes
 * them agree with the pointer overloads. Narrow text is tried as strict UTF-8 and, if that fails
 * anywhere, read again from its start as ANSI. File checks go through the native path form, which
 * is UTF-8 with forward slashes.
 */
#include "core/textutils.h"

#include <cstdint>
#include <cstring>
#include <sys/stat.h>
#include <uuid/uuid.h>

namespace TavLumoCore {

namespace {

// Characters of the bytes 0x80 to 0x9F in Windows-1252. The five bytes that
// the code page leaves undefined stand for the C1 control of the same value,
// as the system conversion does, so every byte has a character.
const char32_t kAnsiHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

// Outside 0x80 to 0x9F the code page matches Latin-1: byte 0x80 becomes U+20AC by the table, byte
// 0xE9 stays U+00E9.
wchar_t ansiByteToWide(unsigned char b) {
  if (b >= 0x80 && b < 0xA0) return wchar_t(kAnsiHigh[b - 0x80]);
  return wchar_t(b);
}

// The ANSI byte of a character; false when the code page has none for it.
bool wideToAnsiByte(wchar_t c, unsigned char &out) {
  const uint32_t u = uint32_t(c);
  // These codes are their own bytes. U+0080 goes on to the search and is refused, as no table
  // entry holds it, while U+0081 is found at its own place.
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
    out = (unsigned char)u;
    return true;
  }
  for (int i = 0; i < 32; ++i) {
    if (kAnsiHigh[i] == u) {
      out = (unsigned char)(0x80 + i);
      return true;
    }
  }
  return false;
}

size_t wideLength(const std::wstring &text) {
  const size_t zero = text.find(L'\0');
  return zero == std::wstring::npos ? text.size() : zero;
}

size_t narrowLength(const std::string &text) {
  const size_t zero = text.find('\0');
  return zero == std::string::npos ? text.size() : zero;
}

// The lead byte tells the length and each later byte carries six bits: U+20AC becomes E2 82 AC.
void appendUtf8(std::string &out, uint32_t c) {
  if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;  // surrogates have no UTF-8 form
  if (c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

std::string utf8Of(const wchar_t *text, size_t length) {
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) appendUtf8(out, uint32_t(text[i]));
  return out;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool decodeUtf8(const unsigned char *s, size_t n, std::wstring &out) {
  out.clear();
  out.reserve(n);
  size_t i = 0;
  while (i < n) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      out += wchar_t(b);
      ++i;
      continue;
    }
    int extra;
    uint32_t c;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // 0xC0 and 0xC1 could begin nothing but overlong forms of ASCII, so two-byte leads start at
    // 0xC2.
    if (b >= 0xC2 && b <= 0xDF) {
      extra = 1;
      c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2;
      c = b & 0x0F;
      // After E0 a second byte below A0 would be an overlong form of a code under U+0800; after ED
      // one above 9F would give a surrogate.
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3;
      c = b & 0x07;
      // After F0 a second byte below 90 would be overlong, and after F4 one above 8F would pass
      // U+10FFFF.
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // The lead byte counts too: two bytes left with extra == 2 is one short. Since i < n, the
    // subtraction cannot wrap.
    if (n - i <= size_t(extra)) return false;
    for (int k = 1; k <= extra; ++k) {
      const unsigned char t = s[i + k];
      if (k == 1 ? (t < lo || t > hi) : (t < 0x80 || t > 0xBF)) return false;
      // For E2 82 AC, c goes from 0x2 to 0x82 to 0x20AC.
      c = (c << 6) | (t & 0x3F);
    }
    out += wchar_t(c);
    i += size_t(extra) + 1;
  }
  return true;
}

std::wstring wideOfBytes(const char *bytes, size_t length) {
  std::wstring out;
  if (length == 0) return out;
  if (decodeUtf8(reinterpret_cast<const unsigned char *>(bytes), length, out)) return out;
  // A failed decode leaves the characters before the bad byte in out.
  out.clear();
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) out += ansiByteToWide((unsigned char)bytes[i]);
  return out;
}

bool pathExists(const std::wstring &path) {
  struct stat st;
  // lstat does not follow links, so a link whose target is gone still counts as an existing path.
  return ::lstat(toNativePath(path).c_str(), &st) == 0;
}

}  // namespace

// ---- Wide text and UTF-8 ----

std::string wideToUtf8(const std::wstring &text) { return utf8Of(text.data(), wideLength(text)); }

std::string wideToUtf8(const wchar_t *text) { return text ? utf8Of(text, std::wcslen(text)) : std::string(); }

std::string wideCStrToUtf8(const wchar_t *text) { return wideToUtf8(text); }

void wideToNarrow(const std::wstring &text, std::string &out) { out = wideToUtf8(text); }

std::wstring utf8ToWide(const std::string &bytes) { return wideOfBytes(bytes.data(), narrowLength(bytes)); }

std::wstring utf8ToWide(const char *bytes) { return bytes ? wideOfBytes(bytes, std::strlen(bytes)) : std::wstring(); }

std::wstring toWide(const std::string &bytes) { return utf8ToWide(bytes); }

std::wstring toWide(const char *bytes) { return utf8ToWide(bytes); }

std::wstring utf8CStrToWide(const char *bytes) { return utf8ToWide(bytes); }

// ---- The ANSI code page ----

std::wstring ansiToWide(const std::string &bytes) {
  const size_t n = narrowLength(bytes);
  std::wstring out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out += ansiByteToWide((unsigned char)bytes[i]);
  return out;
}

std::string wideToAnsi(const std::wstring &text) {
  const size_t n = wideLength(text);
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    unsigned char b;
    // b is set only on success, and the conditional reads it only then. One character gives one
    // byte, so the length is kept.
    out += wideToAnsiByte(text[i], b) ? char(b) : '_';
  }
  return out;
}

bool isAnsiText(const std::wstring &text) {
  const size_t n = wideLength(text);
  for (size_t i = 0; i < n; ++i) {
    unsigned char b;
    if (!wideToAnsiByte(text[i], b)) return false;
  }
  return true;
}

bool isAsciiText(const std::wstring &text) {
  const size_t n = wideLength(text);
  for (size_t i = 0; i < n; ++i) {
    if (uint32_t(text[i]) >= 0x80) return false;
  }
  return true;
}

std::string wideToAscii(const std::wstring &text) {
  std::string out = wideToAnsi(text);
  // The ANSI step has already replaced characters without a byte; this one replaces the rest above
  // ASCII, such as 0xE9. Each character still gives exactly one byte.
  for (char &c : out) {
    if ((unsigned char)c >= 0x80) c = '_';
  }
  return out;
}

// ---- Names without case ----

wchar_t foldCase(wchar_t ch) {
  // Fixed ranges, independent of the locale: ASCII, Latin-1, Latin Extended-A, and the basic Greek
  // and Cyrillic capitals. A character outside them comes back unchanged.
  const uint32_t c = uint32_t(ch);
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? wchar_t(c + 32) : ch;
  // 0xD7 is the multiplication sign; adding 32 would turn it into the division sign.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return wchar_t(c + 32);
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x130) return L'i';
    if (c == 0x178) return wchar_t(0xFF);
    // Here capitals are even and their small letters follow: 0x100 gives 0x101. Codes between the
    // ranges, such as 0x131 and 0x138, have no partner here and fall through.
    if ((c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) {
      return (c % 2 == 0) ? wchar_t(c + 1) : ch;
    }
    // In these two ranges the capitals are odd: 0x139 gives 0x13A.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 1) ? wchar_t(c + 1) : ch;
    return ch;
  }
  if (c >= 0x386 && c <= 0x3AB) {
    if (c == 0x386) return wchar_t(0x3AC);
    // Accented Greek capitals lie at other distances from their small letters than the plain ones:
    // 0x388 gives 0x3AD, 0x391 gives 0x3B1.
    if (c >= 0x388 && c <= 0x38A) return wchar_t(c + 37);
    if (c == 0x38C) return wchar_t(0x3CC);
    if (c == 0x38E || c == 0x38F) return wchar_t(c + 63);
    if (c >= 0x391 && c != 0x3A2) return wchar_t(c + 32);
    return ch;
  }
  if (c >= 0x400 && c <= 0x40F) return wchar_t(c + 80);
  if (c >= 0x410 && c <= 0x42F) return wchar_t(c + 32);
  return ch;
}

// Orders by folded code, with null taken as empty text. Letters compare as lower case, so '_'
// (0x5F) comes before 'A', which folds to 0x61.
int compareNoCase(const wchar_t *a, const wchar_t *b) {
  static const wchar_t kEmpty[1] = {0};
  if (!a) a = kEmpty;
  if (!b) b = kEmpty;
  for (;; ++a, ++b) {
    const uint32_t ca = uint32_t(foldCase(*a)), cb = uint32_t(foldCase(*b));
    if (ca != cb) return ca < cb ? -1 : 1;
    // Equal at this point, so both texts end together. If just one had ended, the line above would
    // have returned, and neither pointer runs past its end.
    if (ca == 0) return 0;
  }
}

int compareNoCase(const std::wstring &a, const std::wstring &b) { return compareNoCase(a.c_str(), b.c_str()); }

// ---- Paths, files and ids ----

std::string toNativePath(const std::wstring &path) {
  std::string native = wideToUtf8(path);
  for (char &c : native) {
    // Bytes of multi-byte UTF-8 characters are 0x80 or higher, so this can't hit part of one.
    if (c == '\\') c = '/';
  }
  return native;
}

std::wstring makeUniqueFilePath(const std::wstring &path) {
  const std::wstring text = path.substr(0, wideLength(path));
  if (!pathExists(text)) return text;
  const size_t sep = text.find_last_of(L"/\\");
  const size_t nameStart = sep == std::wstring::npos ? 0 : sep + 1;
  // This may find a dot in a folder name: in "/a.b/file" it is at 2 while the name starts at 5, so
  // the path has no extension.
  size_t dot = text.rfind(L'.');
  // A dot that begins the name ("/x/.config") starts no extension.
  if (dot == std::wstring::npos || dot <= nameStart) dot = text.size();
  const std::wstring stem = text.substr(0, dot), extension = text.substr(dot);
  // The number goes right before the extension: "/x/a.png" becomes "/x/a1.png", then "/x/a2.png".
  // No file is created here, so a repeated call gives the same name until the caller creates it.
  for (unsigned long long n = 1;; ++n) {
    std::wstring candidate = stem + std::to_wstring(n) + extension;
    if (!pathExists(candidate)) return candidate;
  }
}

std::wstring makeGuidString() {
  uuid_t id;
  uuid_generate(id);
  // 36 characters, hyphens included, and the closing NUL, which the returned string leaves out.
  char text[37];
  uuid_unparse_lower(id, text);
  return std::wstring(text, text + 36);
}

// Looks backwards past blanks and control characters, so "a\n \t" counts as ending with a newline
// and "a\nb" does not. Null and empty text give false.
bool endsWithNewline(const char *text) {
  if (!text) return false;
  size_t n = std::strlen(text);
  while (n > 0) {
    const unsigned char c = static_cast<unsigned char>(text[--n]);
    if (c == '\n') return true;
    // Printable ASCII other than the blank, or any byte of a UTF-8 sequence.
    if ((c > ' ' && c < 0x7F) || c >= 0x80) return false;
  }
  return false;
}

}  // namespace TavLumoCore
