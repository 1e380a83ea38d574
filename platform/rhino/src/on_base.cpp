// Text, identifiers and colours of the geometry library subset.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cctype>
#include <cwchar>
#include <cwctype>
#include <random>

#include "rhino/host.h"
#include "rhino/on_base.h"

// Converts unit and light codes, converts text between UTF-8 bytes and wide characters, and
// supplies the string, identifier and colour operations built on that. Narrow strings hold bytes
// and wide strings hold wchar_t units, and assigning one kind to the other passes through the
// ToUtf8 and FromUtf8 pair. Identifier text is produced and parsed on narrow characters, with the
// wide overloads converting around that core. Bad input mostly yields a neutral value instead of
// an error: an unset enum value, an empty string, -1, or the nil identifier. The random generator
// for identifiers is kept per thread; the string operations work on their own object's text.
ON::unit_system ON::UnitSystem(int i) {
  return (i >= 0 && i <= 11) ? static_cast<unit_system>(i) : no_unit_system;
}

// Gives the length of one unit in metres. Values without a case, including no_unit_system, count
// as one metre, so the result is never zero and UnitScale can divide by it.
static double MetersPer(ON::unit_system u) {
  switch (u) {
    case ON::microns: return 1.0e-6;
    case ON::millimeters: return 1.0e-3;
    case ON::centimeters: return 1.0e-2;
    case ON::meters: return 1.0;
    case ON::kilometers: return 1.0e3;
    case ON::microinches: return 2.54e-8;
    case ON::mils: return 2.54e-5;
    case ON::inches: return 0.0254;
    case ON::feet: return 0.3048;
    case ON::miles: return 1609.344;
    default: return 1.0;
  }
}

// Going through metres needs one factor per unit instead of a table of pairs. Inches to
// millimeters is 0.0254 / 0.001, about 25.4, the number to multiply a length in inches by.
double ON::UnitScale(unit_system from, unit_system to) { return MetersPer(from) / MetersPer(to); }

// Accepts listed enumerators one by one rather than by range, so a newly added style falls to
// unknown_light_style until it gets a case here.
ON::light_style ON::LightStyle(int i) {
  switch (i) {
    case camera_directional_light:
    case camera_point_light:
    case camera_spot_light:
    case world_directional_light:
    case world_point_light:
    case world_spot_light:
    case ambient_light:
    case world_linear_light:
    case world_rectangular_light: return static_cast<light_style>(i);
    default: return unknown_light_style;
  }
}

// ---------------------------------------------------------------------------
// UTF-8

namespace RhinoHost {

// Treats each wchar_t as a complete code point and picks one to four bytes by its size. For
// example U+20AC takes the three-byte branch: 0xE0|2, 0x80|2, 0x80|0x2C, giving E2 82 AC.
std::string ToUtf8(const std::wstring& w) {
  std::string out;
  out.reserve(w.size());
  for (wchar_t wc : w) {
    auto c = static_cast<std::uint32_t>(wc);
    // Surrogate values and numbers above U+10FFFF have no valid UTF-8 form, so they become U+FFFD.
    // Surrogate pairs are not joined; each half is replaced separately.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string ToUtf8(const wchar_t* w) { return w ? ToUtf8(std::wstring(w)) : std::string(); }

// Decodes by reading the sequence length from the lead byte, then folding in six bits per
// continuation byte. Malformed input never stops the decoding: it leaves U+FFFD in the output and
// the scan goes on.
std::wstring FromUtf8(const std::string& s) {
  std::wstring out;
  out.reserve(s.size());
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    auto b = static_cast<unsigned char>(s[i]);
    // The replacement character is the starting value, so each path that fails to decode leaves it
    // in place.
    std::uint32_t c = 0xFFFD;
    size_t len = 1;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      len = 2;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4;
    }
    if (len > 1) {
      // A sequence cut off by the end of the string is checked before its continuation bytes are
      // read, which keeps the index below n.
      if (i + len > n) {
        len = 1;
      } else {
        // The shift drops the length marker from the lead byte: masks are 0x1F, 0x0F and 0x07 for
        // lengths 2, 3 and 4. For E2 82 AC, v goes 0x2, 0x82, 0x20AC.
        std::uint32_t v = b & (0xFF >> (len + 1));
        bool ok = true;
        for (size_t k = 1; k < len; ++k) {
          auto cb = static_cast<unsigned char>(s[i + k]);
          if ((cb & 0xC0) != 0x80) {
            ok = false;
            break;
          }
          v = (v << 6) | (cb & 0x3F);
        }
        if (ok) {
          c = v;
        } else {
          // Only the lead byte is consumed, so a valid character right after the damage is kept.
          // E2 82 41 gives two replacement characters and then 'A'.
          len = 1;
        }
      }
    } else if (b >= 0x80) {
      c = 0xFFFD;
    }
    out += static_cast<wchar_t>(c);
    i += len;
  }
  return out;
}

std::wstring FromUtf8(const char* s) { return s ? FromUtf8(std::string(s)) : std::wstring(); }

// Host-style wide formatting: %s/%c take wide arguments, %S/%C narrow ones.
std::wstring FormatWide(const wchar_t* format, va_list args) {
  if (!format) return std::wstring();
  // The format is rewritten first because the standard vswprintf reads plain %s and %c as narrow
  // arguments, the reverse of the convention used here. Thus "%s" becomes "%ls" and "%S" becomes
  // "%s"; flags, width, precision and other conversions are copied through.
  std::wstring fmt;
  for (const wchar_t* p = format; *p; ++p) {
    fmt += *p;
    if (*p != L'%') continue;
    ++p;
    if (*p == L'%') {
      fmt += L'%';
      continue;
    }
    // flags, width, precision
    while (*p && std::wcschr(L"-+ #0123456789.*", *p)) fmt += *p++;
    bool long_mod = false;
    bool short_mod = false;
    while (*p && std::wcschr(L"hlLqjzt", *p)) {
      if (*p == L'l') long_mod = true;
      if (*p == L'h') short_mod = true;
      fmt += *p++;
    }
    // The format ended in the middle of a specification, so there is no conversion letter to
    // translate and the loop must not step past the terminator.
    if (!*p) break;
    wchar_t conv = *p;
    if (conv == L's' || conv == L'c') {
      if (short_mod) {
        fmt += conv;  // %hs: narrow
      } else if (!long_mod) {
        // The l has to come directly before the conversion letter, after any width or precision:
        // "%-10s" becomes "%-10ls".
        fmt += L'l';
        fmt += conv;
      } else {
        fmt += conv;
      }
    } else if (conv == L'S' || conv == L'C') {
      fmt += (conv == L'S') ? L's' : L'c';  // narrow
    } else {
      fmt += conv;
    }
  }
  std::vector<wchar_t> buf(256);
  // vswprintf reports a negative value when the buffer is too small, without saying how much is
  // needed, so the buffer grows fourfold and the call is repeated.
  for (;;) {
    va_list copy;
    // Each attempt consumes its argument list, so it works on a fresh copy and leaves args usable
    // for the next round.
    va_copy(copy, args);
    int n = std::vswprintf(buf.data(), buf.size(), fmt.c_str(), copy);
    va_end(copy);
    if (n >= 0 && static_cast<size_t>(n) < buf.size()) return std::wstring(buf.data(), static_cast<size_t>(n));
    // A conversion error is also negative and no larger buffer cures it, so this limit is what
    // ends the loop in that case.
    if (buf.size() > (1u << 24)) return std::wstring(buf.data());
    buf.resize(buf.size() * 4);
  }
}

}  // namespace RhinoHost

// ---------------------------------------------------------------------------
// ON_String

ON_String::ON_String(const char* s, int length) {
  // Length is an upper bound: copying stops at the first terminator if that comes earlier. A null
  // pointer or a length of zero or less leaves the string empty.
  if (s && length > 0) m_s.assign(s, strnlen(s, static_cast<size_t>(length)));
}
ON_String::ON_String(const ON_wString& w) : m_s(RhinoHost::ToUtf8(w.str())) {}
ON_String::ON_String(const wchar_t* w) : m_s(RhinoHost::ToUtf8(w)) {}
ON_String::ON_String(char c, int repeat) {
  if (repeat > 0) m_s.assign(static_cast<size_t>(repeat), c);
}
ON_String& ON_String::operator=(const ON_wString& w) {
  m_s = RhinoHost::ToUtf8(w.str());
  return *this;
}

// Reduces a library comparison, whose magnitude is unspecified, to exactly -1, 0 or 1.
static int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }
// A position a search answered, -1 for none (npos is the same for both
// string kinds).
static int SearchIndex(size_t i) { return i == std::string::npos ? -1 : static_cast<int>(i); }

int ON_String::Compare(const char* s) const { return Sign(m_s.compare(s ? s : "")); }
// Lowercases copies one byte at a time, so neither operand changes, and a multi-byte UTF-8
// character is not folded as a whole. A null argument compares as empty text.
int ON_String::CompareNoCase(const char* s) const {
  std::string a = m_s, b = s ? s : "";
  // The cast to unsigned char is required: tolower has undefined behaviour for negative values,
  // which bytes above 0x7F can be as plain char.
  for (auto& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (auto& c : b) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return Sign(a.compare(b));
}
int ON_String::Find(char c) const { return SearchIndex(m_s.find(c)); }
// The result is a byte offset, not a character count, so it fits Left and Mid of this same string
// but may differ from the index in the wide form.
int ON_String::Find(const char* s) const {
  if (!s) return -1;
  return SearchIndex(m_s.find(s));
}
int ON_String::ReverseFind(char c) const { return SearchIndex(m_s.rfind(c)); }
ON_String ON_String::Left(int n) const { return n <= 0 ? ON_String() : ON_String(m_s.substr(0, static_cast<size_t>(n))); }
ON_String ON_String::Right(int n) const {
  if (n <= 0) return ON_String();
  // Without this cap the unsigned subtraction below would wrap when n exceeds the length.
  // Right(10) on "abc" returns "abc".
  size_t k = std::min(static_cast<size_t>(n), m_s.size());
  return ON_String(m_s.substr(m_s.size() - k));
}
ON_String ON_String::Mid(int i, int n) const {
  // The start is checked because substr throws when it lies beyond the end; an n that is too large
  // needs no check, since substr shortens it.
  if (i < 0 || n <= 0 || static_cast<size_t>(i) >= m_s.size()) return ON_String();
  return ON_String(m_s.substr(static_cast<size_t>(i), static_cast<size_t>(n)));
}
ON_String ON_String::Mid(int i) const {
  if (i < 0 || static_cast<size_t>(i) >= m_s.size()) return ON_String();
  return ON_String(m_s.substr(static_cast<size_t>(i)));
}
void ON_String::MakeUpper() {
  for (auto& c : m_s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}
void ON_String::MakeLower() {
  for (auto& c : m_s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}
void ON_String::TrimLeft(const char* chars) {
  const char* set = chars ? chars : " \t\r\n";
  auto i = m_s.find_first_not_of(set);
  // npos means that each remaining character belongs to the set, so the whole string is erased.
  m_s.erase(0, i == std::string::npos ? m_s.size() : i);
}
void ON_String::TrimRight(const char* chars) {
  const char* set = chars ? chars : " \t\r\n";
  auto i = m_s.find_last_not_of(set);
  // i is the last character to keep, so erasing begins one after it; when there is none, erasing
  // begins at 0.
  m_s.erase(i == std::string::npos ? 0 : i + 1);
}
void ON_String::TrimLeftAndRight(const char* chars) {
  // Trimming the right end first leaves fewer characters for TrimLeft to shift down.
  TrimRight(chars);
  TrimLeft(chars);
}
// Replaces matches from left to right and returns how many there were. A null replacement deletes
// the token; a null or empty token changes nothing, as an empty one would match at each position.
int ON_String::Replace(const char* token, const char* replacement) {
  if (!token || !*token) return 0;
  std::string rep = replacement ? replacement : "";
  size_t tl = std::strlen(token);
  int count = 0;
  // The search resumes after the inserted text, so a replacement containing the token is not
  // replaced again. Changing "a" to "aa" in "aba" gives "aabaa" with a count of 2.
  for (size_t pos = m_s.find(token); pos != std::string::npos; pos = m_s.find(token, pos + rep.size())) {
    m_s.replace(pos, tl, rep);
    ++count;
  }
  return count;
}
void ON_String::Format(const char* format, ...) {
  if (!format) {
    m_s.clear();
    return;
  }
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // This first pass only measures the output, and it uses the copy because the second pass still
  // needs args untouched.
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) {
    m_s.clear();
  } else {
    // Output goes to a separate buffer, so an argument may point into this string's own text. The
    // extra element holds the terminator that vsnprintf writes.
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), format, args);
    m_s.assign(buf.data(), static_cast<size_t>(n));
  }
  va_end(args);
}

// ---------------------------------------------------------------------------
// ON_wString

ON_wString::ON_wString(const wchar_t* s, int length) {
  if (s && length > 0) m_s.assign(s, wcsnlen(s, static_cast<size_t>(length)));
}
ON_wString::ON_wString(const ON_String& s) : m_s(RhinoHost::FromUtf8(s.str())) {}
ON_wString::ON_wString(const char* s) : m_s(RhinoHost::FromUtf8(s)) {}
ON_wString::ON_wString(wchar_t c, int repeat) {
  if (repeat > 0) m_s.assign(static_cast<size_t>(repeat), c);
}
ON_wString& ON_wString::operator=(const char* s) {
  m_s = RhinoHost::FromUtf8(s);
  return *this;
}
ON_wString& ON_wString::operator=(const ON_String& s) {
  m_s = RhinoHost::FromUtf8(s.str());
  return *this;
}
int ON_wString::Compare(const wchar_t* s) const { return Sign(m_s.compare(s ? s : L"")); }
// Same method as the narrow version, but folding whole wide characters, so letters outside ASCII
// can match where the current locale has a mapping for them.
int ON_wString::CompareNoCase(const wchar_t* s) const {
  std::wstring a = m_s, b = s ? s : L"";
  for (auto& c : a) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  for (auto& c : b) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return Sign(a.compare(b));
}
int ON_wString::Find(wchar_t c) const { return SearchIndex(m_s.find(c)); }
// Positions count wchar_t units. A null search text is reported as not found rather than passed to
// find, which requires a valid pointer.
int ON_wString::Find(const wchar_t* s) const {
  if (!s) return -1;
  return SearchIndex(m_s.find(s));
}
int ON_wString::ReverseFind(wchar_t c) const { return SearchIndex(m_s.rfind(c)); }
ON_wString ON_wString::Left(int n) const {
  return n <= 0 ? ON_wString() : ON_wString(m_s.substr(0, static_cast<size_t>(n)));
}
ON_wString ON_wString::Right(int n) const {
  if (n <= 0) return ON_wString();
  size_t k = std::min(static_cast<size_t>(n), m_s.size());
  return ON_wString(m_s.substr(m_s.size() - k));
}
ON_wString ON_wString::Mid(int i, int n) const {
  if (i < 0 || n <= 0 || static_cast<size_t>(i) >= m_s.size()) return ON_wString();
  return ON_wString(m_s.substr(static_cast<size_t>(i), static_cast<size_t>(n)));
}
ON_wString ON_wString::Mid(int i) const {
  if (i < 0 || static_cast<size_t>(i) >= m_s.size()) return ON_wString();
  return ON_wString(m_s.substr(static_cast<size_t>(i)));
}
void ON_wString::MakeUpper() {
  for (auto& c : m_s) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
}
void ON_wString::MakeLower() {
  for (auto& c : m_s) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
}
void ON_wString::TrimLeft(const wchar_t* chars) {
  const wchar_t* set = chars ? chars : L" \t\r\n";
  auto i = m_s.find_first_not_of(set);
  m_s.erase(0, i == std::wstring::npos ? m_s.size() : i);
}
void ON_wString::TrimRight(const wchar_t* chars) {
  const wchar_t* set = chars ? chars : L" \t\r\n";
  auto i = m_s.find_last_not_of(set);
  m_s.erase(i == std::wstring::npos ? 0 : i + 1);
}
void ON_wString::TrimLeftAndRight(const wchar_t* chars) {
  TrimRight(chars);
  TrimLeft(chars);
}
// Follows the narrow Replace step for step, including resuming behind the inserted text; keep the
// two in line when changing either.
int ON_wString::Replace(const wchar_t* token, const wchar_t* replacement) {
  if (!token || !*token) return 0;
  std::wstring rep = replacement ? replacement : L"";
  size_t tl = std::wcslen(token);
  int count = 0;
  for (size_t pos = m_s.find(token); pos != std::wstring::npos; pos = m_s.find(token, pos + rep.size())) {
    m_s.replace(pos, tl, rep);
    ++count;
  }
  return count;
}
void ON_wString::Format(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  // FormatWide returns a finished new string before the assignment, so arguments may point into
  // the old contents. A null format produces an empty string.
  m_s = RhinoHost::FormatWide(format, args);
  va_end(args);
}

// ---------------------------------------------------------------------------
// Identifiers

const ON_UUID ON_nil_uuid = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// Orders by the three numeric fields, then by the eight trailing bytes as unsigned values. Fields
// are compared, not subtracted, because a 32-bit unsigned difference can wrap. The equality and
// less-than operators rest on this, so sorting and equality agree.
int ON_UuidCompare(const ON_UUID& a, const ON_UUID& b) {
  if (a.Data1 != b.Data1) return a.Data1 < b.Data1 ? -1 : 1;
  if (a.Data2 != b.Data2) return a.Data2 < b.Data2 ? -1 : 1;
  if (a.Data3 != b.Data3) return a.Data3 < b.Data3 ? -1 : 1;
  int c = std::memcmp(a.Data4, b.Data4, 8);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
// A null pointer stands for the nil identifier, so two nulls, or a null and a nil, compare equal.
int ON_UuidCompare(const ON_UUID* a, const ON_UUID* b) {
  if (!a) a = &ON_nil_uuid;
  if (!b) b = &ON_nil_uuid;
  return ON_UuidCompare(*a, *b);
}
bool operator==(const ON_UUID& a, const ON_UUID& b) { return ON_UuidCompare(a, b) == 0; }
bool operator!=(const ON_UUID& a, const ON_UUID& b) { return ON_UuidCompare(a, b) != 0; }
bool operator<(const ON_UUID& a, const ON_UUID& b) { return ON_UuidCompare(a, b) < 0; }
bool ON_UuidIsNil(const ON_UUID& uuid) { return uuid == ON_nil_uuid; }
bool ON_UuidIsNotNil(const ON_UUID& uuid) { return uuid != ON_nil_uuid; }

// Fills 16 bytes from two 64-bit draws, then overwrites the fixed version and variant bits. It
// always returns true.
bool ON_CreateUuid(ON_UUID& uuid) {
  // One generator per thread, seeded on that thread's first call, so drawing needs no lock and
  // threads do not share state.
  static thread_local std::mt19937_64 gen([] {
    std::random_device rd;
    std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd()};
    return std::mt19937_64(seq);
  }());
  unsigned char b[16];
  for (int i = 0; i < 16; i += 8) {
    std::uint64_t v = gen();
    for (int k = 0; k < 8; ++k) b[i + k] = static_cast<unsigned char>(v >> (8 * k));
  }
  // The low four bits stay random: 0xAB becomes 0x4B. This byte ends up as the high half of Data3,
  // so the third text group starts with 4.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // variant 1
  // Bytes are joined with the highest first, so the printed text shows them in array order
  // whatever the byte order of the machine.
  uuid.Data1 = (static_cast<ON__UINT32>(b[0]) << 24) | (static_cast<ON__UINT32>(b[1]) << 16) |
               (static_cast<ON__UINT32>(b[2]) << 8) | b[3];
  uuid.Data2 = static_cast<std::uint16_t>((b[4] << 8) | b[5]);
  uuid.Data3 = static_cast<std::uint16_t>((b[6] << 8) | b[7]);
  std::memcpy(uuid.Data4, b + 8, 8);
  return true;
}

ON_UUID ON_CreateUuid() {
  ON_UUID u;
  ON_CreateUuid(u);
  return u;
}

// The caller's buffer must hold 37 characters: 32 hex digits, 4 dashes and the terminator. Digits
// are uppercase and no braces are added.
char* ON_UuidToString(const ON_UUID& u, char* s) {
  if (!s) return nullptr;
  std::snprintf(s, 37, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", static_cast<unsigned>(u.Data1),
                static_cast<unsigned>(u.Data2), static_cast<unsigned>(u.Data3), u.Data4[0], u.Data4[1], u.Data4[2],
                u.Data4[3], u.Data4[4], u.Data4[5], u.Data4[6], u.Data4[7]);
  return s;
}
wchar_t* ON_UuidToString(const ON_UUID& u, wchar_t* s) {
  if (!s) return nullptr;
  char buf[37];
  ON_UuidToString(u, buf);
  // Copies the terminator too. Plain widening is enough because the text consists of ASCII digits,
  // letters and dashes.
  for (int i = 0; i < 37; ++i) s[i] = static_cast<wchar_t>(buf[i]);
  return s;
}
const char* ON_UuidToString(const ON_UUID& u, ON_String& s) {
  char buf[37];
  s = ON_UuidToString(u, buf);
  // The result is taken from s, not from the local buffer, which is gone once the function
  // returns.
  return s.Array();
}
const wchar_t* ON_UuidToString(const ON_UUID& u, ON_wString& s) {
  wchar_t buf[37];
  s = ON_UuidToString(u, buf);
  return s.Array();
}

// Accepts the 36-character dashed form in either letter case, optionally in braces and surrounded
// by whitespace. The output is set to nil first and filled only after the whole text has parsed,
// so a failure never leaves a partial value.
bool ON_UuidFromString(const char* s, ON_UUID& uuid) {
  uuid = ON_nil_uuid;
  if (!s) return false;
  std::string t(s);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.erase(0, 1);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
  if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
  if (t.size() != 36) return false;
  unsigned char b[16];
  int k = 0;
  // The index advances inside the body, by one for a dash and by two for a hex pair. Each group
  // has an even number of digits, so a pair never straddles a dash, and exactly 16 bytes are
  // stored.
  for (size_t i = 0; i < 36;) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (t[i] != '-') return false;
      ++i;
      continue;
    }
    int v = 0;
    for (int j = 0; j < 2; ++j, ++i) {
      char c = t[i];
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return false;
      v = v * 16 + d;
    }
    b[k++] = static_cast<unsigned char>(v);
  }
  uuid.Data1 = (static_cast<ON__UINT32>(b[0]) << 24) | (static_cast<ON__UINT32>(b[1]) << 16) |
               (static_cast<ON__UINT32>(b[2]) << 8) | b[3];
  uuid.Data2 = static_cast<std::uint16_t>((b[4] << 8) | b[5]);
  uuid.Data3 = static_cast<std::uint16_t>((b[6] << 8) | b[7]);
  std::memcpy(uuid.Data4, b + 8, 8);
  return true;
}
// Failure shows only as the nil identifier, so text that spells nil cannot be told from bad text;
// use the bool overload where that matters.
ON_UUID ON_UuidFromString(const char* s) {
  ON_UUID u;
  ON_UuidFromString(s, u);
  return u;
}
ON_UUID ON_UuidFromString(const wchar_t* s) {
  ON_UUID u;
  // The temporary UTF-8 string lives until the end of this statement, long enough for the parse.
  // Null input becomes empty text, fails the length test and yields nil.
  ON_UuidFromString(RhinoHost::ToUtf8(s).c_str(), u);
  return u;
}

// ---------------------------------------------------------------------------
// ON_Color

static unsigned int ClampByte(int v) { return static_cast<unsigned int>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
// Scales 0..1 to 0..255, rounding to nearest: 0.5 gives floor(127.5 + 0.5) = 128.
static int FractionToByte(double f) {
  // NaN is the one value unequal to itself. It would slip past both range comparisons below and
  // reach an undefined conversion to int.
  if (!(f == f)) return 0;  // NaN
  double v = std::floor(f * 255.0 + 0.5);
  // The range is tested while the value is still a double, since converting one too large for int
  // is undefined.
  return v < 0 ? 0 : (v > 255 ? 255 : static_cast<int>(v));
}

// Packs red into the lowest byte, then green, blue and alpha at the top: 255, 128, 0, 0 gives
// 0x000080FF. Clamping each channel first keeps an out-of-range value from spilling into its
// neighbours.
void ON_Color::SetRGBA(int red, int green, int blue, int alpha) {
  m_color = ClampByte(red) | (ClampByte(green) << 8) | (ClampByte(blue) << 16) | (ClampByte(alpha) << 24);
}
// Stores alpha as 0, replacing whatever alpha the colour had before.
void ON_Color::SetFractionalRGB(double red, double green, double blue) {
  SetRGBA(FractionToByte(red), FractionToByte(green), FractionToByte(blue), 0);
}
void ON_Color::SetFractionalRGBA(double red, double green, double blue, double alpha) {
  SetRGBA(FractionToByte(red), FractionToByte(green), FractionToByte(blue), FractionToByte(alpha));
}
