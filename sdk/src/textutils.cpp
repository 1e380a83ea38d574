/*
 * Builds names and messages in caller-supplied buffers of fixed size. The routines share
 * appendCut, which tracks the length so far and drops what does not fit, so long results are
 * shortened without an error. sanitizeName does its own bounded copy. A null or zero-sized
 * destination is left alone.
 */
#include "sdk/textutils.h"

#include <cstdio>
#include <cstring>

#include "lumo/errorcode.h"

namespace LmUtils {
namespace {

// Appends src (n bytes at most) to dest of `size` bytes holding `len` characters.
void appendCut(char *dest, size_t size, size_t &len, const char *src, size_t n) {
  if (size == 0 || len + 1 >= size) return;
  // One byte is held back for the terminator: with size 8 and len 5, two more characters fit.
  size_t room = size - 1 - len;
  if (n > room) n = room;
  std::memcpy(dest + len, src, n);
  len += n;
  dest[len] = 0;
}
void appendCut(char *dest, size_t size, size_t &len, const char *src) {
  appendCut(dest, size, len, src, std::strlen(src));
}

}  // namespace

void sanitizeName(const char *source, char *dest, size_t size) {
  if (!dest || size == 0) return;
  size_t i = 0;
  if (source) {
    for (; source[i] && i + 1 < size; ++i) {
      unsigned char c = static_cast<unsigned char>(source[i]);
      bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
      // Works byte by byte, so a two-byte UTF-8 letter becomes two underscores.
      dest[i] = ok ? char(c) : '_';
    }
  }
  dest[i] = 0;
}

void insertBeforeExtension(const char *name, const char *text, char *dest, size_t size, bool addDot) {
  if (!dest || size == 0) return;
  dest[0] = 0;
  if (!name) return;
  if (!text) text = "";
  size_t len = 0;
  const char *lastSep = nullptr;
  for (const char *p = name; *p; ++p)
    if (*p == '/' || *p == '\\') lastSep = p;
  const char *dot = std::strrchr(name, '.');
  // A dot inside a directory name is no extension, as in "a.b/c", nor is one that starts the whole
  // name.
  if (dot && (dot == name || (lastSep && dot < lastSep))) dot = nullptr;
  if (!dot) {
    appendCut(dest, size, len, name);
    appendCut(dest, size, len, text);
    return;
  }
  size_t partLen = size_t(dot - name);
  appendCut(dest, size, len, name, partLen);
  // "img.tga" with "07" becomes "img.07.tga", or "img07.tga" without addDot. No second dot follows
  // a part that already ends in one.
  if (addDot && partLen > 0 && name[partLen - 1] != '.' && partLen < size) appendCut(dest, size, len, ".");
  appendCut(dest, size, len, text);
  appendCut(dest, size, len, dot);
}

void makeFrameFileName(const char *name, int digits, int frame, char *dest, size_t size, bool addDot) {
  if (!dest || size == 0) return;
  dest[0] = 0;
  if (!name) return;
  char number[kMaxFrameDigits + 1] = "";
  if (digits >= 1) {
    if (digits > kMaxFrameDigits) digits = kMaxFrameDigits;
    // digits is a minimum width: 4 and frame 7 give "0007", while a longer number keeps its extra
    // digits up to the buffer's end.
    std::snprintf(number, sizeof number, "%0*i", digits, frame);
  }
  size_t len = 0;
  if (digits < 1 || std::strchr(name, '#')) {
    for (const char *p = name; *p; ++p) {
      // Each '#' takes the whole number, so "a##" with "07" becomes "a0707". With digits below 1
      // the number is empty and the marks vanish.
      if (*p == '#') appendCut(dest, size, len, number);
      else appendCut(dest, size, len, p, 1);
    }
    return;
  }
  insertBeforeExtension(name, number, dest, size, addDot);
}

void ErrorCode::getText(char *dest, int size) const {
  if (!dest || size < 1) return;
  size_t len = 0, cap = size_t(size);
  dest[0] = 0;
  if (!first_) {
    appendCut(dest, cap, len, "No error");
    return;
  }
  for (const ErrorRecord *r = first_; r; r = r->next) {
    // The break precedes each record but the first, so the text does not end in one.
    if (r != first_) appendCut(dest, cap, len, "\n");
    if (r->module) {
      appendCut(dest, cap, len, "[");
      appendCut(dest, cap, len, r->module);
      appendCut(dest, cap, len, "] ");
    }
    if (r->message) appendCut(dest, cap, len, r->message);
  }
}

}  // namespace LmUtils
