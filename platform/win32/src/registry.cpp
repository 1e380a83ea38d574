#include "win32/registry.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "win32/atomicfile.h"

namespace Win32 {
namespace {

std::mutex g_fileMutex;  // one writer at a time inside the process

// The file as lines. Every line keeps its text, so comments, blank lines and
// lines that do not parse are written back as they were; a write changes only
// the lines of the values it sets or deletes.
struct Line {
  enum Kind { Other, Section, Entry };
  Kind kind = Other;
  std::string text;  // as in the file, without the line end
  std::string name;  // key name (Section) or value name (Entry)
  RegValue value;    // Entry
};

enum class LoadResult { Missing, Loaded, Failed };

bool equalNoCase(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
  return true;
}

std::string trim(const std::string &s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted string starting at s[pos] == '"'; pos ends after the closing quote.
bool readQuoted(const std::string &s, size_t &pos, std::string &out) {
  if (pos >= s.size() || s[pos] != '"') return false;
  ++pos;
  out.clear();
  while (pos < s.size()) {
    char c = s[pos++];
    if (c == '"') return true;
    if (c == '\\' && pos < s.size()) {
      char n = s[pos++];
      if (n == 'x' && pos + 1 < s.size() && hexDigit(s[pos]) >= 0 && hexDigit(s[pos + 1]) >= 0) {
        out += char(hexDigit(s[pos]) * 16 + hexDigit(s[pos + 1]));
        pos += 2;
      } else {
        out += n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
      }
    } else {
      out += c;
    }
  }
  return false;
}

// A quoted string in which no character can end the line or the quotes.
std::string quote(const std::string &s) {
  std::string r = "\"";
  for (char c : s) {
    const auto u = (unsigned char)c;
    if (c == '"' || c == '\\') r += '\\', r += c;
    else if (c == '\n') r += "\\n";
    else if (c == '\t') r += "\\t";
    else if (c == '\r') r += "\\r";
    else if (u < 0x20 || u == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", u);
      r += buf;
    } else {
      r += c;
    }
  }
  return r + "\"";
}

// A key name as written between the brackets: as it stands, which keeps the
// backslashes of key paths readable, unless it would not read back equal
// (a control character, a leading quote or surrounding blanks): then quoted.
std::string keyText(const std::string &name) {
  bool plain = !name.empty() && name.front() != '"' && trim(name) == name;
  for (char c : name)
    if ((unsigned char)c < 0x20 || c == 0x7f) plain = false;
  return "[" + (plain ? name : quote(name)) + "]";
}

bool parseKey(const std::string &line, std::string &name) {
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return false;
  name = trim(line.substr(1, line.size() - 2));
  if (!name.empty() && name.front() == '"') {
    std::string unquoted;
    size_t pos = 0;
    if (readQuoted(name, pos, unquoted) && pos == name.size()) name = unquoted;
  }
  return true;
}

bool parseValue(const std::string &text, RegValue &v) {
  if (!text.empty() && text[0] == '"') {
    size_t pos = 0;
    v.type = RegType::String;
    return readQuoted(text, pos, v.text);
  }
  if (text.compare(0, 6, "dword:") == 0) {
    // Hex digits only, and a value that fits 32 bits: nothing wraps.
    const std::string digits = trim(text.substr(6));
    if (digits.empty()) return false;
    uint64_t n = 0;
    for (char c : digits) {
      const int d = hexDigit(c);
      if (d < 0) return false;
      n = n * 16 + uint64_t(d);
      if (n > 0xffffffffull) return false;
    }
    v.type = RegType::Dword;
    v.dword = uint32_t(n);
    return true;
  }
  if (text.compare(0, 4, "hex:") == 0) {
    v.type = RegType::Binary;
    v.bytes.clear();
    std::stringstream ss(text.substr(4));
    std::string item;
    while (std::getline(ss, item, ',')) {
      item = trim(item);
      if (item.empty()) continue;
      if (item.size() > 2 || hexDigit(item[0]) < 0 || (item.size() == 2 && hexDigit(item[1]) < 0)) return false;
      v.bytes.push_back(uint8_t(std::strtoul(item.c_str(), nullptr, 16)));
    }
    return true;
  }
  // A bare word is taken as a string, for hand-written files.
  v.type = RegType::String;
  v.text = text;
  return true;
}

bool parseEntry(const std::string &line, std::string &name, RegValue &v) {
  size_t pos = 0;
  if (line[0] == '"') {
    if (!readQuoted(line, pos, name)) return false;
    while (pos < line.size() && line[pos] == ' ') ++pos;
    if (pos >= line.size() || line[pos] != '=') return false;
    ++pos;
  } else {
    size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    name = trim(line.substr(0, eq));
    pos = eq + 1;
  }
  return parseValue(trim(line.substr(pos)), v);
}

bool isBlankOrComment(const std::string &text) {
  const std::string t = trim(text);
  return t.empty() || t[0] == ';' || t[0] == '#';
}

Line parseLine(const std::string &text, bool inSection) {
  Line l;
  l.text = text;
  if (isBlankOrComment(text)) return l;
  const std::string t = trim(text);
  if (parseKey(t, l.name)) {
    l.kind = Line::Section;
  } else if (inSection && parseEntry(t, l.name, l.value)) {
    l.kind = Line::Entry;
  }
  return l;
}

// Reads the whole file. Missing when there is no file; Failed when it exists
// but cannot be read, or holds NUL bytes (no text file of ours): a write must
// then not replace what it could not read.
LoadResult load(const std::string &path, std::vector<Line> &lines) {
  lines.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? LoadResult::Missing : LoadResult::Failed;
  std::string data;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char buf[8192];
  while (ok) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    data.append(buf, size_t(n));
  }
  ::close(fd);
  if (!ok || data.find('\0') != std::string::npos) return LoadResult::Failed;
  size_t start = 0;
  bool inSection = false;
  while (start < data.size()) {
    size_t end = data.find('\n', start);
    if (end == std::string::npos) end = data.size();
    lines.push_back(parseLine(data.substr(start, end - start), inSection));
    if (lines.back().kind == Line::Section) inSection = true;
    start = end + 1;
  }
  return LoadResult::Loaded;
}

std::string entryText(const std::string &name, const RegValue &value) {
  std::string out = quote(name) + '=';
  switch (value.type) {
    case RegType::String: out += quote(value.text); break;
    case RegType::Dword: {
      char buf[16];
      std::snprintf(buf, sizeof buf, "dword:%08x", value.dword);
      out += buf;
      break;
    }
    case RegType::Binary: {
      out += "hex:";
      for (size_t i = 0; i < value.bytes.size(); ++i) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%02x", value.bytes[i]);
        out += (i ? "," : "");
        out += buf;
      }
      break;
    }
    case RegType::None: break;
  }
  return out;
}

void makeParents(const std::string &path) {
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0777);
  }
}

bool save(const std::string &path, const std::vector<Line> &lines) {
  makeParents(path);
  std::string text;
  for (const Line &l : lines) text += l.text + '\n';
  return replaceFileContents(path, text.data(), text.size()) == 0;
}

// The line of the first section named `key`, or -1.
long findKey(const std::vector<Line> &lines, const std::string &key) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].kind == Line::Section && equalNoCase(lines[i].name, key)) return long(i);
  return -1;
}

// The end of the section starting at line `key` (the next section or the end).
size_t sectionEnd(const std::vector<Line> &lines, long key) {
  size_t i = size_t(key) + 1;
  while (i < lines.size() && lines[i].kind != Line::Section) ++i;
  return i;
}

// The line of value `name` in the section at line `key`, or -1.
long findValue(const std::vector<Line> &lines, long key, const std::string &name) {
  if (key < 0) return -1;
  for (size_t i = size_t(key) + 1, end = sectionEnd(lines, key); i < end; ++i)
    if (lines[i].kind == Line::Entry && equalNoCase(lines[i].name, name)) return long(i);
  return -1;
}

// Adds a section for `key` at the end, after a blank line.
long appendKey(std::vector<Line> &lines, const std::string &key) {
  if (!lines.empty() && !trim(lines.back().text).empty()) lines.push_back(Line{});
  Line l;
  l.kind = Line::Section;
  l.name = key;
  l.text = keyText(key);
  lines.push_back(l);
  return long(lines.size() - 1);
}

}  // namespace

std::string Registry::defaultPath() {
  if (const char *p = std::getenv("ORVANE_REGISTRY"); p && *p) return p;
  std::string base;
  if (const char *x = std::getenv("XDG_CONFIG_HOME"); x && *x) base = x;
  else if (const char *h = std::getenv("HOME"); h && *h) base = std::string(h) + "/.config";
  else base = "/tmp";
  return base + "/orvane/registry.ini";
}

Registry::Registry(std::string path) : path_(std::move(path)) {}

bool Registry::keyExists(const std::string &key) const {
  std::lock_guard<std::mutex> lock(g_fileMutex);
  std::vector<Line> lines;
  return load(path_, lines) == LoadResult::Loaded && findKey(lines, key) >= 0;
}

bool Registry::query(const std::string &key, const std::string &name, RegValue &out) const {
  std::lock_guard<std::mutex> lock(g_fileMutex);
  std::vector<Line> lines;
  if (load(path_, lines) != LoadResult::Loaded) return false;
  const long at = findValue(lines, findKey(lines, key), name);
  if (at < 0) return false;
  out = lines[size_t(at)].value;
  return true;
}

bool Registry::queryString(const std::string &key, const std::string &name, std::string &out) const {
  RegValue v;
  if (!query(key, name, v) || v.type != RegType::String) return false;
  out = v.text;
  return true;
}

bool Registry::queryDword(const std::string &key, const std::string &name, uint32_t &out) const {
  RegValue v;
  if (!query(key, name, v) || v.type != RegType::Dword) return false;
  out = v.dword;
  return true;
}

bool Registry::queryBinary(const std::string &key, const std::string &name, std::vector<uint8_t> &out) const {
  RegValue v;
  if (!query(key, name, v) || v.type != RegType::Binary) return false;
  out = v.bytes;
  return true;
}

bool Registry::set(const std::string &key, const std::string &name, const RegValue &value) {
  std::lock_guard<std::mutex> lock(g_fileMutex);
  std::vector<Line> lines;
  if (load(path_, lines) == LoadResult::Failed) return false;
  long k = findKey(lines, key);
  if (k < 0) k = appendKey(lines, key);
  const long at = findValue(lines, k, name);
  if (at >= 0) {
    Line &l = lines[size_t(at)];  // keeps the name as it was spelt
    l.value = value;
    l.text = entryText(l.name, value);
  } else {
    // After the last value of the section, so that comments and blank lines
    // before the next section stay there.
    size_t pos = size_t(k) + 1;
    for (size_t i = pos, end = sectionEnd(lines, k); i < end; ++i)
      if (!isBlankOrComment(lines[i].text)) pos = i + 1;
    Line l;
    l.kind = Line::Entry;
    l.name = name;
    l.value = value;
    l.text = entryText(name, value);
    lines.insert(lines.begin() + long(pos), l);
  }
  return save(path_, lines);
}

bool Registry::setString(const std::string &key, const std::string &name, const std::string &value) {
  RegValue v;
  v.type = RegType::String;
  v.text = value;
  return set(key, name, v);
}

bool Registry::setDword(const std::string &key, const std::string &name, uint32_t value) {
  RegValue v;
  v.type = RegType::Dword;
  v.dword = value;
  return set(key, name, v);
}

bool Registry::setBinary(const std::string &key, const std::string &name, const std::vector<uint8_t> &value) {
  RegValue v;
  v.type = RegType::Binary;
  v.bytes = value;
  return set(key, name, v);
}

bool Registry::deleteValue(const std::string &key, const std::string &name) {
  std::lock_guard<std::mutex> lock(g_fileMutex);
  std::vector<Line> lines;
  if (load(path_, lines) != LoadResult::Loaded) return false;
  const long at = findValue(lines, findKey(lines, key), name);
  if (at < 0) return false;
  lines.erase(lines.begin() + at);
  return save(path_, lines);
}

bool Registry::createKey(const std::string &key) {
  std::lock_guard<std::mutex> lock(g_fileMutex);
  std::vector<Line> lines;
  const LoadResult loaded = load(path_, lines);
  if (loaded == LoadResult::Failed) return false;
  if (findKey(lines, key) >= 0) return true;
  appendKey(lines, key);
  return save(path_, lines);
}

}  // namespace Win32
