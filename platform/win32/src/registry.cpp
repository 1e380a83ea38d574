#include "win32/registry.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace Win32 {
namespace {

std::mutex g_fileMutex;  // one writer at a time inside the process

struct Entry {
  std::string name;
  RegValue value;
};
struct Key {
  std::string name;
  std::vector<Entry> entries;
};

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
      out += n == 'n' ? '\n' : n == 't' ? '\t' : n;
    } else {
      out += c;
    }
  }
  return false;
}

std::string quote(const std::string &s) {
  std::string r = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') r += '\\', r += c;
    else if (c == '\n') r += "\\n";
    else if (c == '\t') r += "\\t";
    else r += c;
  }
  return r + "\"";
}

bool parseValue(const std::string &text, RegValue &v) {
  if (!text.empty() && text[0] == '"') {
    size_t pos = 0;
    v.type = RegType::String;
    return readQuoted(text, pos, v.text);
  }
  if (text.compare(0, 6, "dword:") == 0) {
    char *end = nullptr;
    std::string digits = trim(text.substr(6));
    errno = 0;
    unsigned long n = std::strtoul(digits.c_str(), &end, 16);
    if (digits.empty() || *end || errno) return false;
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
      char *end = nullptr;
      unsigned long n = std::strtoul(item.c_str(), &end, 16);
      if (*end || n > 255) return false;
      v.bytes.push_back(uint8_t(n));
    }
    return true;
  }
  // A bare word is taken as a string, for hand-written files.
  v.type = RegType::String;
  v.text = text;
  return true;
}

std::vector<Key> load(const std::string &path) {
  std::vector<Key> keys;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      keys.push_back(Key{trim(line.substr(1, line.size() - 2)), {}});
      continue;
    }
    if (keys.empty()) continue;
    std::string name;
    size_t pos = 0;
    if (line[0] == '"') {
      if (!readQuoted(line, pos, name)) continue;
      while (pos < line.size() && line[pos] == ' ') ++pos;
      if (pos >= line.size() || line[pos] != '=') continue;
      ++pos;
    } else {
      size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      name = trim(line.substr(0, eq));
      pos = eq + 1;
    }
    RegValue v;
    if (!parseValue(trim(line.substr(pos)), v)) continue;
    keys.back().entries.push_back(Entry{name, v});
  }
  return keys;
}

std::string format(const std::vector<Key> &keys) {
  std::ostringstream out;
  for (const Key &k : keys) {
    out << '[' << k.name << "]\n";
    for (const Entry &e : k.entries) {
      out << quote(e.name) << '=';
      switch (e.value.type) {
        case RegType::String: out << quote(e.value.text); break;
        case RegType::Dword: {
          char buf[16];
          std::snprintf(buf, sizeof buf, "dword:%08x", e.value.dword);
          out << buf;
          break;
        }
        case RegType::Binary: {
          out << "hex:";
          for (size_t i = 0; i < e.value.bytes.size(); ++i) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%02x", e.value.bytes[i]);
            out << (i ? "," : "") << buf;
          }
          break;
        }
        case RegType::None: break;
      }
      out << '\n';
    }
    out << '\n';
  }
  return out.str();
}

void makeParents(const std::string &path) {
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0777);
  }
}

bool save(const std::string &path, const std::vector<Key> &keys) {
  makeParents(path);
  std::string tmp = path + ".tmp." + std::to_string(::getpid());
  {
    std::ofstream out(tmp, std::ios::trunc);
    if (!out) return false;
    out << format(keys);
    out.flush();
    if (!out) {
      std::remove(tmp.c_str());
      return false;
    }
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

Key *findKey(std::vector<Key> &keys, const std::string &name) {
  for (Key &k : keys)
    if (equalNoCase(k.name, name)) return &k;
  return nullptr;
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
  auto keys = load(path_);
  return findKey(keys, key) != nullptr;
}

bool Registry::query(const std::string &key, const std::string &name, RegValue &out) const {
  std::lock_guard<std::mutex> lock(g_fileMutex);
  auto keys = load(path_);
  Key *k = findKey(keys, key);
  if (!k) return false;
  for (const Entry &e : k->entries)
    if (equalNoCase(e.name, name)) {
      out = e.value;
      return true;
    }
  return false;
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
  auto keys = load(path_);
  Key *k = findKey(keys, key);
  if (!k) {
    keys.push_back(Key{key, {}});
    k = &keys.back();
  }
  bool replaced = false;
  for (Entry &e : k->entries)
    if (equalNoCase(e.name, name)) {
      e.value = value;
      replaced = true;
      break;
    }
  if (!replaced) k->entries.push_back(Entry{name, value});
  return save(path_, keys);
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
  auto keys = load(path_);
  Key *k = findKey(keys, key);
  if (!k) return false;
  for (size_t i = 0; i < k->entries.size(); ++i)
    if (equalNoCase(k->entries[i].name, name)) {
      k->entries.erase(k->entries.begin() + long(i));
      return save(path_, keys);
    }
  return false;
}

bool Registry::createKey(const std::string &key) {
  std::lock_guard<std::mutex> lock(g_fileMutex);
  auto keys = load(path_);
  if (findKey(keys, key)) return true;
  keys.push_back(Key{key, {}});
  return save(path_, keys);
}

}  // namespace Win32
