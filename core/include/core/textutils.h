// Text helpers of the integration library: wide text (UTF-32 in memory),
// UTF-8, the ANSI code page (Windows-1252, by our own table), comparison of
// names without case, unique file paths and GUID texts.
//
// Every helper takes its input up to the first zero character and never
// fails: where nothing can be produced the result is empty.
#pragma once
#include <string>

namespace TavLumoCore {

// ---- Wide text and UTF-8 ----

// The UTF-8 form; characters that UTF-8 cannot carry (surrogates, values past
// U+10FFFF) become U+FFFD.
std::string wideToUtf8(const std::wstring &text);
std::string wideToUtf8(const wchar_t *text);  // null gives the empty text
std::string wideCStrToUtf8(const wchar_t *text);
void wideToNarrow(const std::wstring &text, std::string &out);

// Strict UTF-8 when the bytes are valid UTF-8; otherwise the bytes read in the
// ANSI code page, so text stored by older builds still reads correctly.
std::wstring utf8ToWide(const std::string &bytes);
std::wstring utf8ToWide(const char *bytes);  // null gives the empty text
std::wstring toWide(const std::string &bytes);
std::wstring toWide(const char *bytes);
std::wstring utf8CStrToWide(const char *bytes);

// ---- The ANSI code page ----

// Each byte in the ANSI code page (every byte has a character there).
std::wstring ansiToWide(const std::string &bytes);
// The ANSI form without best-fit mapping; a character with no form there becomes '_'.
std::string wideToAnsi(const std::wstring &text);
// True when every character has a form in the ANSI code page (true for the empty text).
bool isAnsiText(const std::wstring &text);
// True when isAnsiText and no byte of the ANSI form is 0x80 or above.
bool isAsciiText(const std::wstring &text);
// The ANSI form with every byte from 0x80 up replaced by '_'.
std::string wideToAscii(const std::wstring &text);

// ---- Names without case ----

// The one comparison of names without case: both texts are folded to lower
// case by a fixed table (ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic;
// independent of any locale) and compared by code point. <0, 0 or >0.
int compareNoCase(const std::wstring &a, const std::wstring &b);
int compareNoCase(const wchar_t *a, const wchar_t *b);  // null counts as the empty text
inline bool equalsNoCase(const std::wstring &a, const std::wstring &b) { return compareNoCase(a, b) == 0; }
// Ordering for maps and sets keyed by names without case.
struct LessNoCase {
  bool operator()(const std::wstring &a, const std::wstring &b) const { return compareNoCase(a, b) < 0; }
};
// The lower-case fold of one character that compareNoCase uses.
wchar_t foldCase(wchar_t c);

// ---- Paths, files and ids ----

// The native form of a wide path: UTF-8, with '\' taken as a separator like '/'.
std::string toNativePath(const std::wstring &path);

// The path itself when nothing exists there; otherwise the path with the
// first of 1, 2, 3, ... that gives a free path put before its extension
// ("scene.orvmat" -> "scene1.orvmat"; no extension: appended).
std::wstring makeUniqueFilePath(const std::wstring &path);

// A new GUID as 36 lower-case characters in groups of 8-4-4-4-12, no braces.
std::wstring makeGuidString();

// ---- Console text ----

// True when the text's last character that is not a blank, a tab, a carriage
// return or another control character is a line feed. A letter, a digit, a
// punctuation character or any byte from 0x80 up (part of a UTF-8
// character) found first gives false, and so do an empty text, a text of
// blanks alone and null.
bool endsWithNewline(const char *text);

}  // namespace TavLumoCore
