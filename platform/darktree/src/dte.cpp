// The shader engine: set-up, instances, the text shader reader and the
// evaluator, all behind the process-wide engine lock.
#include "darktree/dte.h"

#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// The engine lock: a 32-bit word, 0 when free and -1 when held. A waiter
// sleeps 0 ms and 1 ms alternately between attempts.
std::atomic<int32_t> gLockWord{0};

// Held for a whole entry point. It is not recursive: a thread that already holds it and takes it
// again waits forever, so parse(), evaluate(), engineLog() and the other helpers rely on their
// caller's lock and take none themselves.
class EngineLock {
 public:
  EngineLock() {
    bool shortWait = true;
    for (;;) {
      int32_t expected = 0;
      // Acquire here pairs with the release in the destructor, so a thread that gets the word sees
      // every write the last holder made to the engine state.
      if (gLockWord.compare_exchange_strong(expected, -1, std::memory_order_acquire)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(shortWait ? 0 : 1));
      shortWait = !shortWait;
    }
  }
  ~EngineLock() {
    int32_t held = -1;
    gLockWord.compare_exchange_strong(held, 0, std::memory_order_release);
  }
  EngineLock(const EngineLock &) = delete;
  EngineLock &operator=(const EngineLock &) = delete;
};

// ---------------------------------------------------------------------------
// Engine state (guarded by the engine lock).
bool gSetUp = false;     // components were added
bool gComplete = false;  // the set-up is complete
std::vector<std::string> gComponents;
DTE_LogHook gLogHook = nullptr;

// Injected failures (bits) and the call log, read from the environment
// outside evaluations.
enum : unsigned {
  kFailNotReady = 1,
  kFailNoComponents = 2,
  kFailLoad = 4,
  kFailWrongKind = 8,
  kFailEvaluate = 16,
};

// Items must match a name exactly, with no spaces around the commas; unknown ones are ignored.
// "evaluate,wrong_kind" gives 16 | 8 = 24.
unsigned readFailures() {
  const char *env = std::getenv("DTE_FAIL");
  if (!env) return 0;
  static const struct {
    const char *name;
    unsigned bit;
  } names[] = {{"not_ready", kFailNotReady},
               {"no_components", kFailNoComponents},
               {"load", kFailLoad},
               {"wrong_kind", kFailWrongKind},
               {"evaluate", kFailEvaluate}};
  unsigned bits = 0;
  std::stringstream in(env);
  std::string item;
  while (std::getline(in, item, ','))
    for (const auto &n : names)
      if (item == n.name) bits |= n.bit;
  return bits;
}

std::mutex gCallLogMutex;  // only taken when a call log is asked for
std::string gCallLogPath;  // set outside evaluations
std::atomic<bool> gCallLogOn{false};

void refreshCallLog() {
  const char *env = std::getenv("DTE_CALL_LOG");
  std::lock_guard<std::mutex> g(gCallLogMutex);
  gCallLogPath = env ? env : "";
  gCallLogOn = !gCallLogPath.empty();
}

// Callable with or without the engine lock, since unlocked evaluations log too; the mutex keeps
// their lines whole. The file is opened and closed for each line, so it can be read right after a
// call returns. A file that cannot be opened drops the line.
void logCall(const std::string &line) {
  std::lock_guard<std::mutex> g(gCallLogMutex);
  if (gCallLogPath.empty()) return;
  if (FILE *f = std::fopen(gCallLogPath.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

// Callers hold the engine lock, which guards gLogHook. A hook therefore must not call back into a
// locking entry point, and must copy the text, which lasts only for the call.
void engineLog(const char *category, const std::string &text) {
  if (gLogHook) {
    gLogHook(category, text.c_str());
  } else if (std::getenv("ORVANE_DEBUG")) {
    std::fprintf(stderr, "[%s] %s\n", category, text.c_str());
  }
}

// ---------------------------------------------------------------------------
// Shaders.
constexpr int kChannels = 32;
constexpr int kBumpChannel = 21;
constexpr int kAlphaChannel = 22;
constexpr int kMaxTweaks = 64;
constexpr size_t kMaxShaderBytes = 1 << 20;
constexpr size_t kMaxName = 255;

struct Channel {
  float value[3] = {0, 0, 0};
};

// A channel of -1 means the file has no wave. Evaluations refuse negative channels first, so -1
// never matches a request.
struct Wave {
  int channel = -1;
  float k[3] = {0, 0, 0};
  float amplitude = 0;
};

// A tweak's position in the instance's list is its access tag, so the order must stay put after a
// load, and tags from an earlier load no longer apply.
struct Tweak {
  std::string name;
  int type = 0;
  int channel = 0;
};

// The whole word must be a finite number. from_chars ignores the locale and stops at the comma of
// "0,5", so r.ptr is not the end and the word is refused; "inf" and "nan" parse but fail isfinite.
bool readFloat(const std::string &s, float &out) {
  const char *b = s.data(), *e = s.data() + s.size();
  const auto r = std::from_chars(b, e, out);
  return r.ec == std::errc() && r.ptr == e && std::isfinite(out);
}

bool readInt(const std::string &s, int lo, int hi, int &out) {
  const char *b = s.data(), *e = s.data() + s.size();
  const auto r = std::from_chars(b, e, out);
  return r.ec == std::errc() && r.ptr == e && out >= lo && out <= hi;
}

// A name where a bare file name is expected: no folder parts, nothing that
// leaves the folder.
bool isBareName(const std::string &name) {
  return !name.empty() && name.size() <= kMaxName && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find("..") == std::string::npos && name.find(':') == std::string::npos;
}

bool isRegularFile(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Load rewrites this under the engine lock, while evaluations on a multi-thread instance read it
// without that lock. Nothing in evaluate() writes here, so those may overlap each other, but a
// Load must not overlap them.
struct DTE_Instance::Impl {
  int threadCount = 1;
  int type = 0;
  bool failEvaluate = false;
  Channel channels[kChannels];
  // Tells a channel given as 0 from one not mentioned: `channel 22 0` answers alpha 0, whereas
  // leaving it out answers 1.
  bool set[kChannels] = {};
  Wave wave;
  std::vector<Tweak> tweaks;

  void clear() {
    type = 0;
    for (auto &c : channels) c = Channel();
    for (bool &b : set) b = false;
    wave = Wave();
    tweaks.clear();
  }

  // Reads the file's statements; false (with a log line) on the first
  // error.
  bool parse(const std::string &path, const std::string &text) {
    std::istringstream lines(text);
    std::string line;
    int lineNo = 0;
    int kind = 0;
    while (std::getline(lines, line)) {
      ++lineNo;
      const size_t hash = line.find('#');
      if (hash != std::string::npos) line.resize(hash);
      std::istringstream words(line);
      std::vector<std::string> w;
      for (std::string s; words >> s;) w.push_back(s);
      if (w.empty()) continue;
      if (!statement(w, kind)) {
        engineLog("DTE Shader", path + ": line " + std::to_string(lineNo) + " not understood");
        return false;
      }
    }
    // Tested after the last line, so the kind statement may stand anywhere in the file. type is
    // set only now: until then it keeps the 0 from clear(), which evaluate() refuses.
    if (kind == 0) {
      engineLog("DTE Shader", path + ": no kind");
      return false;
    }
    type = kind;
    return true;
  }

  bool statement(const std::vector<std::string> &w, int &kind) {
    const std::string &op = w[0];
    if (op == "kind" && w.size() == 2) {
      static const char *kinds[] = {"color", "scalar", "bump", "shader"};
      for (int i = 0; i < 4; ++i)
        if (w[1] == kinds[i]) kind = i + 1;
      return kind != 0;
    }
    if (op == "component" && w.size() == 2) {
      if (!isBareName(w[1])) {
        engineLog("DTE Shader", "component name refused: " + w[1]);
        return false;
      }
      for (const auto &c : gComponents)
        if (c == w[1]) return true;
      engineLog("DTE Shader", "component not added: " + w[1]);
      return false;
    }
    if (op == "channel" && (w.size() == 3 || w.size() == 5)) {
      int n;
      float v[3];
      if (!readInt(w[1], 0, kChannels - 1, n) || !readFloat(w[2], v[0])) return false;
      v[1] = v[2] = v[0];
      if (w.size() == 5 && (!readFloat(w[3], v[1]) || !readFloat(w[4], v[2]))) return false;
      for (int i = 0; i < 3; ++i) channels[n].value[i] = v[i];
      set[n] = true;
      return true;
    }
    if (op == "wave" && w.size() == 6 && wave.channel < 0) {
      int n;
      if (!readInt(w[1], 0, kChannels - 1, n)) return false;
      for (int i = 0; i < 3; ++i)
        if (!readFloat(w[2 + i], wave.k[i])) return false;
      if (!readFloat(w[5], wave.amplitude)) return false;
      // Set last, because a channel of 0 or more marks the wave as taken. A bad number may leave
      // part of k filled, which Load wipes with clear().
      wave.channel = n;
      return true;
    }
    if (op == "tweak" && w.size() == 4 && int(tweaks.size()) < kMaxTweaks) {
      Tweak t;
      t.name = w[1];
      if (t.name.size() > kMaxName || !readInt(w[2], 1, 7, t.type) || !readInt(w[3], 0, kChannels - 1, t.channel))
        return false;
      // find() returns the first match, so a second tweak of the same name could never be reached
      // by name.
      for (const auto &o : tweaks)
        if (o.name == t.name) return false;
      tweaks.push_back(t);
      return true;
    }
    // Unknown words land here, and so do wrong word counts, a second wave and a 65th tweak, as
    // those limits are part of the conditions above.
    return false;
  }

  // Names compare case-sensitively. index is written only on a match, which lets callers start it
  // at -1.
  const Tweak *find(const char *name, int &index) const {
    if (!name) return nullptr;
    for (size_t i = 0; i < tweaks.size(); ++i)
      if (tweaks[i].name == name) {
        index = int(i);
        return &tweaks[i];
      }
    return nullptr;
  }

  // Builds the answer in three layers: the constant or default, then the wave added to it, then
  // the tweaks, which replace the sum. With several tweaks on one channel the last in the list
  // wins.
  DTE_Value evaluate(const DTE_EvalRecord &r, const DTE_Tweak *list, int count) const {
    const DTE_Value failed{{0.0f, 0.0f, -1.0f}};
    if (type == 0 || failEvaluate || r.channel < 0 || r.channel >= kChannels) return failed;
    DTE_Value out;
    if (!set[r.channel] && r.channel == kBumpChannel) {
      for (int i = 0; i < 3; ++i) out.v[i] = r.normal[i];  // no bump: the surface's own normal
    } else if (!set[r.channel] && r.channel == kAlphaChannel) {
      out.v[0] = out.v[1] = out.v[2] = 1.0f;  // opaque
    } else {
      for (int i = 0; i < 3; ++i) out.v[i] = channels[r.channel].value[i];
    }
    if (wave.channel == r.channel) {
      // With `wave 6 2 0 0 0.25` and u = 0.3 this is 0.25 x sin(0.6), about 0.141.
      const float s = wave.amplitude * std::sin(wave.k[0] * r.uvw[0] + wave.k[1] * r.uvw[1] + wave.k[2] * r.uvw[2]);
      for (float &v : out.v) v += s;
    }
    for (int i = 0; list && i < count; ++i) {
      const int tag = list[i].tag;
      if (tag < 0 || tag >= int(tweaks.size()) || !list[i].value) continue;
      const Tweak &t = tweaks[size_t(tag)];
      if (t.channel != r.channel) continue;
      switch (t.type) {
        case 2:
        case 3: {
          int32_t v;
          // The tweak's type decides how many bytes are read from the caller's address: 4 here, 12
          // for a colour. memcpy sets no alignment demand on it.
          std::memcpy(&v, list[i].value, sizeof v);
          out.v[0] = out.v[1] = out.v[2] = t.type == 3 ? (v ? 1.0f : 0.0f) : float(v);
          break;
        }
        case 5:
          std::memcpy(out.v, list[i].value, sizeof out.v);
          break;
        case 1:
        case 6:
        case 7: {
          float v;
          std::memcpy(&v, list[i].value, sizeof v);
          out.v[0] = out.v[1] = out.v[2] = v;
          break;
        }
        default:  // text tweaks carry nothing a channel can take
          break;
      }
    }
    return out;
  }
};

bool DTE_IsReady() {
  EngineLock lock;
  // Read before logging, so a log just switched on records this very call and one just switched
  // off does not.
  refreshCallLog();
  logCall("IsReady");
  return !(readFailures() & kFailNotReady);
}

bool DTE_AddComponents(const char *dir) {
  EngineLock lock;
  logCall(std::string("AddComponents ") + (dir ? dir : ""));
  if (gSetUp || gComplete || !dir || !*dir) return false;
  std::string folder(dir);
  if (folder.back() != '/') folder += '/';
  if (readFailures() & kFailNoComponents) return false;
  DIR *d = ::opendir(folder.c_str());
  if (!d) return false;
  std::vector<std::string> names;
  while (const dirent *e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (isBareName(name) && isRegularFile(folder + name)) names.push_back(name);
  }
  ::closedir(d);
  for (const auto &name : names) {
    const std::string path = folder + name;
    std::ifstream probe(path, std::ios::binary);
    if (probe) {
      gComponents.push_back(name);
      engineLog("DTE Component Library", "ADDED - " + path);
    } else {
      engineLog("DTE Component Library", "ADD FAILED - " + path);
    }
  }
  // One usable component closes this function for the rest of the process. A folder that is
  // missing or has no files leaves gSetUp false, so another may be tried.
  gSetUp = !gComponents.empty();
  return !names.empty();
}

void DTE_CompleteInit() {
  EngineLock lock;
  logCall("CompleteInit");
  if (gSetUp) gComplete = true;
}

DTE_Instance *DTE_CreateInstance(int threadCount, int reserved) {
  EngineLock lock;
  refreshCallLog();
  logCall("CreateInstance " + std::to_string(threadCount));
  if (!gComplete || threadCount < 1 || reserved != 0 || (readFailures() & kFailNotReady)) return nullptr;
  auto *inst = new DTE_Instance;
  inst->impl = new DTE_Instance::Impl;
  inst->impl->threadCount = threadCount;
  return inst;
}

void DTE_DeleteInstance(DTE_Instance *instance) {
  EngineLock lock;
  logCall("DeleteInstance");
  if (!instance) return;
  delete instance->impl;
  delete instance;
}

bool DTE_Instance::Load(const char *path) {
  EngineLock lock;
  logCall(std::string("Load ") + (path ? path : ""));
  // Emptied before anything can fail, so after a failed load Type() answers 0 and the previous
  // shader is gone.
  impl->clear();
  const unsigned fail = readFailures();
  impl->failEvaluate = (fail & kFailEvaluate) != 0;
  if (!path || !*path || (fail & kFailLoad)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // One byte more than allowed is asked for: a file of 1048576 bytes passes, while one of 1048577
  // fills the buffer and is refused.
  std::string text(kMaxShaderBytes + 1, '\0');
  in.read(&text[0], std::streamsize(text.size()));
  const size_t got = size_t(in.gcount());
  if (got > kMaxShaderBytes) {
    engineLog("DTE Shader", std::string(path) + ": larger than the engine reads");
    return false;
  }
  text.resize(got);
  if (!impl->parse(path, text)) {
    impl->clear();
    return false;
  }
  if (fail & kFailWrongKind) impl->type = 2;
  return true;
}

int DTE_Instance::Type() {
  EngineLock lock;
  logCall("Type");
  return impl->type;
}

int DTE_Instance::Tweak_AccessTag(const char *name) {
  EngineLock lock;
  logCall(std::string("Tweak_AccessTag ") + (name ? name : ""));
  int index = -1;
  return impl->find(name, index) ? index : -1;
}

int DTE_Instance::Tweak_Type(const char *name) {
  EngineLock lock;
  logCall(std::string("Tweak_Type ") + (name ? name : ""));
  int index = -1;
  const Tweak *t = impl->find(name, index);
  return t ? t->type : 0;
}

DTE_Value DTE_Instance::Evaluate(const DTE_EvalRecord &record, const DTE_Tweak *tweaks, int count) {
  // Set at creation and not changed after, so it can be read before the lock is taken.
  const bool locked = impl->threadCount == 1;
  auto run = [&] {
    if (gCallLogOn.load(std::memory_order_relaxed)) {
      char inputs[160];
      std::snprintf(inputs, sizeof inputs, " uvw %g %g %g normal %g %g %g fraction %g", double(record.uvw[0]),
                    double(record.uvw[1]), double(record.uvw[2]), double(record.normal[0]), double(record.normal[1]),
                    double(record.normal[2]), double(record.cameraFraction));
      std::string line =
          "Evaluate " + std::to_string(record.channel) + (locked ? " locked" : " unlocked") + inputs + " tweaks";
      for (int i = 0; tweaks && i < count; ++i) line += " " + std::to_string(tweaks[i].tag);
      logCall(line);
    }
    return impl->evaluate(record, tweaks, count);
  };
  if (!locked) return run();
  EngineLock lock;
  return run();
}

const char *DTE_Notice() {
  return "Procedural shading by the DarkTree engine (DTE): shader files and component libraries are read "
         "and run by the engine.";
}

void DTE_SetLogHook(DTE_LogHook hook) {
  EngineLock lock;
  // Changed under the lock, so once this returns no engine call is still inside the old hook.
  gLogHook = hook;
}
