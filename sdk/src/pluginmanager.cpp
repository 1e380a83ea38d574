/*
 * Loads plug-in libraries, registers their descriptors with a host, and creates, tracks and
 * deletes plug-in instances by id. Record 0 holds the system descriptors; later records pair an
 * opened module with its library descriptor. Loading resolves a mask to files, opens each one and
 * accepts descriptors whose ids are new; the accepted set then decides which library descriptors
 * look-ups can see. Look-ups walk the records from the end of the table through small callback
 * objects, which stop a walk by returning 0. Descriptors and instances point into library code, so
 * they are dropped before the module closes.
 */
#include "sdk/pluginmanager.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "lumo/progress.h"
#include "lumo/typenames.h"
#include "sdk/pstream.h"
#include "sdk/sysinfo.h"
#include "win32/byteorder.h"
#include "win32/library.h"

// ---------------------------------------------------------------------------
// Enumeration callbacks

int EnumDescs::enumDesc(PluginDesc *desc) {
  // Counted before the callback runs, so the descriptor that ends the walk is included. Returning
  // 0 ends the current library's enumeration, and stop tells the manager to skip the remaining
  // records too.
  ++visited;
  if (callback && !callback->enumDesc(desc)) {
    stop = 1;
    return 0;
  }
  return 1;
}

int DetachDescCb::enumDesc(PluginDesc *desc) {
  if (desc) desc->unregisterPlugin(host);
  return 1;
}

namespace {
// Turns a missing descriptor or name into an empty string, since the results go to %s in the log
// messages.
const char *nameOf(PluginDesc *desc) {
  const char *name = desc ? desc->getName() : nullptr;
  return name ? name : "";
}
}  // namespace

// Decides on one descriptor of a library being loaded. One whose id is already taken is neither
// accepted nor registered, which keeps it hidden from look-ups. The answer is 1 in either case, so
// a duplicate does not keep the library's other descriptors out.
int AttachDescCb::enumDesc(PluginDesc *desc) {
  if (!desc) return 1;
  FindPluginDescCb find(desc, desc->getPluginID());
  manager->enumPluginDescs(&find);
  if (find.found) {
    if (log) log->logWarning("Duplicate plugin IDs: %s and %s\n", nameOf(find.found), nameOf(desc));
    return 1;
  }
  if (log) log->logDebug("Found plugin \"%s\"\n", nameOf(desc));
  // Has to come before the insert: afterwards the look-up could find the new descriptor itself.
  PluginDesc *sameName = manager->findPluginDescByName(desc->getName());
  manager->accepted_.insert(desc);
  // Noted before registerPlugin() runs, so that if the call throws, loadOneLibrary() undoes this
  // descriptor as well.
  registered.push_back(desc);
  desc->registerPlugin(host);
  // Two types of one name: the look-up by name picks one of them for good.
  // A name with a fixed owner answers the same whatever the load order, so
  // it is no matter for a warning on every run: the debug log tells it.
  if (sameName && log) {
    PluginDesc *meant = manager->findPluginDescByName(desc->getName());
    const bool owned = LmUtils::typeNameOwner(desc->getName()) != 0;
    char line[512];
    std::snprintf(line, sizeof line, "Plugin type name \"%s\" is registered by ids %llu and %llu; by name it means %llu\n",
                  nameOf(desc), static_cast<unsigned long long>(sameName->getPluginID()),
                  static_cast<unsigned long long>(desc->getPluginID()),
                  static_cast<unsigned long long>(meant ? meant->getPluginID() : 0));
    if (owned)
      log->logDebug("%s", line);
    else
      log->logWarning("%s", line);
  }
  return 1;
}

int FindPluginDescByNameCb::enumDesc(PluginDesc *desc) {
  if (!desc || !name) return 1;
  const char *descName = desc->getName();
  if (descName && std::strcmp(descName, name) == 0) {
    found = desc;
    return 0;
  }
  return 1;
}

namespace {

// The look-up by name of one library record: the owner's descriptor of a
// shared name (`found`), else the first descriptor of the name (`other`).
class FindNamedDescCb final : public EnumPluginDescCallback {
 public:
  FindNamedDescCb(const char *name, PluginID owner) : name_(name), owner_(owner) {}
  int enumDesc(PluginDesc *desc) override {
    const char *descName = desc ? desc->getName() : nullptr;
    if (!descName || std::strcmp(descName, name_) != 0) return 1;
    // An owner of 0 means that the name has no fixed owner, and the first match ends the search.
    // Otherwise a match with another id is kept as the fallback while the search goes on.
    if (!owner_ || sameInterfaceID(desc->getPluginID(), owner_)) {
      found = desc;
      return 0;
    }
    if (!other) other = desc;
    return 1;
  }
  PluginDesc *found = nullptr;
  PluginDesc *other = nullptr;

 private:
  const char *name_;
  PluginID owner_;
};

}  // namespace

int FindPluginDescCb::enumDesc(PluginDesc *desc) {
  // skip lets a descriptor be checked for duplicates without matching itself.
  if (!desc || desc == skip) return 1;
  if (sameInterfaceID(desc->getPluginID(), id)) {
    found = desc;
    return 0;
  }
  return 1;
}

// ---------------------------------------------------------------------------
// PluginManager

Plugin *PluginManager::createPluginByName(const char *name, void *context, uint64_t instanceID) {
  // The name serves to pick an id, and createPlugin() then looks that id up itself. An unknown
  // name returns before an instance id is used up.
  PluginDesc *desc = findPluginDescByName(name);
  if (!desc) return nullptr;
  return createPlugin(desc->getPluginID(), context, instanceID);
}

// ---------------------------------------------------------------------------
// DefaultPluginManager

namespace {

// Passes on only the descriptors that the manager's look-ups may see.
class VisibleDescs final : public EnumPluginDescCallback {
 public:
  VisibleDescs(const std::set<PluginDesc *> &accepted, EnumPluginDescCallback *inner)
      : accepted_(accepted), inner_(inner) {}
  int enumDesc(PluginDesc *desc) override {
    // A hidden descriptor is answered with 1 and not passed on, so the walk continues and the
    // inner callback neither sees nor counts it.
    if (accepted_.find(desc) == accepted_.end()) return 1;
    return inner_->enumDesc(desc);
  }

 private:
  const std::set<PluginDesc *> &accepted_;
  EnumPluginDescCallback *inner_;
};

// Collects every descriptor of a library.
class CollectDescs final : public EnumPluginDescCallback {
 public:
  int enumDesc(PluginDesc *desc) override {
    if (desc) descs.push_back(desc);
    return 1;
  }
  std::vector<PluginDesc *> descs;
};

// The full form of a mask: separators become '/', a relative mask is taken
// from the working folder, and "." and ".." components are resolved. The
// folder (with its trailing '/') and the file pattern are returned; false
// when the mask has no file component or the folder does not fit the path
// buffer.
bool splitMask(const char *mask, std::string &folder, std::string &pattern) {
  // From the working folder /opt/app, the mask "..\plugins\*.so" gives the folder "/opt/plugins/"
  // and the pattern "*.so".
  if (!mask || !*mask) return false;
  std::string full(mask);
  std::replace(full.begin(), full.end(), '\\', '/');
  if (full[0] != '/') {
    char cwd[DefaultPluginManager::kMaxPath];
    if (!getcwd(cwd, sizeof cwd)) return false;
    full = std::string(cwd) + "/" + full;
  }
  if (full.back() == '/') return false;
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= full.size()) {
    size_t next = full.find('/', pos);
    if (next == std::string::npos) next = full.size();
    std::string part = full.substr(pos, next - pos);
    // Resolved on the text alone, without looking at symbolic links. At the root there is nothing
    // to pop, so "/../a" means "/a".
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    pos = next + 1;
  }
  // A mask such as "/a/.." cancels out completely and names no file.
  if (parts.empty()) return false;
  pattern = parts.back();
  if (pattern == "." || pattern == "..") return false;
  parts.pop_back();
  folder = "/";
  for (const std::string &p : parts) folder += p + "/";
  return folder.size() + pattern.size() < size_t(DefaultPluginManager::kMaxPath);
}

// The regular files of `folder` whose names match `pattern`, in name order.
std::vector<std::string> findFiles(const std::string &folder, const std::string &pattern) {
  std::vector<std::string> names;
  DIR *dir = opendir(folder.c_str());
  if (!dir) return names;
  while (dirent *entry = readdir(dir)) {
    // Wildcards are matched against the file name; the folder part is taken literally.
    if (fnmatch(pattern.c_str(), entry->d_name, 0) != 0) continue;
    std::string path = folder + entry->d_name;
    struct stat st;
    // stat() follows symbolic links, so a link to a regular file is accepted too.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    names.push_back(entry->d_name);
  }
  closedir(dir);
  // readdir() promises no order. Sorting makes the load order repeatable, and with it which of two
  // libraries with the same plug-in id gets registered.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

DefaultPluginManager::DefaultPluginManager() {
  // The system record must be the first: the code treats index 0 as the system list throughout,
  // and removeRecord() refuses to remove it.
  appendRecord("", nullptr);
  libs_[0].libDesc = &systemLib_;
}

DefaultPluginManager::~DefaultPluginManager() {
  // No host is passed here, so the descriptors' unregisterPlugin() has to accept null, as
  // LumoPluginDesc does.
  unloadAll(nullptr);
  removeAllSystemPluginDescs(nullptr);
  // Empties the table without deleting the instances in it. A caller that wants those gone calls
  // deleteAllPlugins() first.
  plugins_.clear();
  delete[] libs_;
  libs_ = nullptr;
  libCount_ = libCapacity_ = 0;
}

// The object deletes itself, so it must have been created with new, as
// createDefaultPluginManager() does.
void DefaultPluginManager::release() { delete this; }

bool DefaultPluginManager::appendRecord(const char *path, void *module) {
  int n = libCount_ + 1;
  if (n > libCapacity_) {
    int capacity = pluginTableCapacity(n, libStep_);
    auto *grown = new (std::nothrow) LibRecord[size_t(capacity)];
    if (!grown) return false;
    // Records are copied into the new table and the old one is freed, so a pointer or reference to
    // a record does not survive an append that grows the table.
    for (int i = 0; i < libCount_; ++i) grown[i] = libs_[i];
    delete[] libs_;
    libs_ = grown;
    libCapacity_ = capacity;
  }
  LibRecord &rec = libs_[libCount_];
  std::memset(rec.path, 0, sizeof rec.path);
  // Copies at most one byte less than the buffer; the cleared last byte keeps the path terminated.
  std::strncpy(rec.path, path, sizeof rec.path - 1);
  rec.module = module;
  rec.libDesc = nullptr;
  libCount_ = n;
  return true;
}

// Moves the last record into the gap, so an index kept from before the call may now mean another
// library.
void DefaultPluginManager::removeRecord(int index) {
  if (index <= 0 || index >= libCount_) return;
  if (index != libCount_ - 1) libs_[index] = libs_[libCount_ - 1];
  --libCount_;
}

// Tells whether a record other than except uses the same library descriptor, as happens when one
// file is loaded twice. Record 0 is left out because it has no module.
bool DefaultPluginManager::libDescShared(int except, PluginLibDesc *libDesc) const {
  for (int i = 1; i < libCount_; ++i)
    if (i != except && libs_[i].libDesc == libDesc) return true;
  return false;
}

bool DefaultPluginManager::isVisible(int index, PluginDesc *desc) const {
  // System descriptors are not entered in accepted_, so record 0 needs no look-up there.
  return index == 0 || accepted_.find(desc) != accepted_.end();
}

void DefaultPluginManager::enumRecord(int index, EnumPluginDescCallback *cb) {
  PluginLibDesc *libDesc = libs_[index].libDesc;
  // A record has no library descriptor between appendRecord() and the answer of getLibDesc(); a
  // look-up made in that time passes over it.
  if (!libDesc) return;
  if (index == 0) {
    libDesc->enumPluginDescs(cb);
  } else {
    VisibleDescs visible(accepted_, cb);
    libDesc->enumPluginDescs(&visible);
  }
}

// Gives up one load of a library. While another record shares the descriptor, only this record and
// its module reference go; descriptors and instances stay until the last one.
bool DefaultPluginManager::unloadRecord(int index, LmUtils::LumoPluginHost *host) {
  LibRecord &rec = libs_[index];
  if (!rec.libDesc) return false;
  if (!libDescShared(index, rec.libDesc)) {
    // The last record of this library: its types go away with it.
    CollectDescs all;
    // Collected into a list first, so that unregistering does not run inside the library's own
    // enumeration.
    rec.libDesc->enumPluginDescs(&all);
    std::set<PluginDesc *> mine;
    for (PluginDesc *desc : all.descs) {
      // erase() answers 0 for a descriptor that was refused as a duplicate, so what was never
      // registered is not unregistered.
      if (accepted_.erase(desc)) {
        mine.insert(desc);
        desc->unregisterPlugin(host);
      }
    }
    // Instances are freed by their library's code, so before it goes.
    for (auto it = plugins_.begin(); it != plugins_.end();) {
      PluginDesc *desc = it->second->getPluginDesc();
      if (desc && mine.count(desc)) {
        Plugin *plugin = it->second;
        // The entry leaves the table before the object is deleted, so plug-in code that asks the
        // manager meanwhile does not get a dying instance.
        it = plugins_.erase(it);
        desc->deletePlugin(plugin);
      } else {
        ++it;
      }
    }
  }
  // Each successful dlopen() is matched by one dlclose(). If closing fails, the record stays and
  // the answer is false.
  if (rec.module && dlclose(rec.module) != 0) return false;
  removeRecord(index);
  return true;
}

bool DefaultPluginManager::loadOneLibrary(const char *path, LmUtils::LumoPluginHost *host,
                                          LmUtils::ProgressCallback *log) {
  auto refuse = [&](const std::string &why) {
    debugPrintf("[DefaultPluginManager::loadLibraries] - %s: %s\n", path, why.c_str());
    if (log) log->logWarning("Plugin library \"%s\" was not loaded: %s\n", path, why.c_str());
    return false;
  };
  // A truncated or foreign file is refused before the loader maps it.
  std::string why;
  if (!Win32::checkLibraryFile(path, why)) return refuse(why);
  // RTLD_NOW makes unresolved functions fail here rather than at their first call. RTLD_LOCAL
  // keeps one library's symbols, such as getLibDesc, from being used to resolve those of another.
  void *module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char *err = dlerror();
    return refuse(err ? err : "the library loader refused it");
  }
  auto getLibDesc = reinterpret_cast<GetLibDescFunc>(dlsym(module, "getLibDesc"));
  if (!getLibDesc) {
    dlclose(module);
    return refuse("it does not export getLibDesc");
  }
  if (!appendRecord(path, module)) {
    dlclose(module);
    return refuse("out of memory");
  }
  int index = libCount_ - 1;
  AttachDescCb attach(this, log, host);
  // getLibDesc() and the registrations run library code that may throw; the handler must still
  // find the record and the list of registered descriptors.
  try {
    PluginLibDesc *libDesc = getLibDesc();
    libs_[index].libDesc = libDesc;
    if (!libDesc) {
      removeRecord(index);
      dlclose(module);
      return refuse("its getLibDesc answered no library");
    }
    // The same library file loaded again shares the descriptors that are
    // registered already.
    if (!libDescShared(index, libDesc)) libDesc->enumPluginDescs(&attach);
  } catch (...) {
    if (log) log->logError("Error loading plugin library \"%s\"\n", path);
    // Undo what the library registered before it failed, then let it go.
    for (PluginDesc *desc : attach.registered) {
      accepted_.erase(desc);
      try {
        desc->unregisterPlugin(host);
      } catch (...) {
      }
    }
    removeRecord(index);
    dlclose(module);
    return false;
  }
  if (log) log->logDebug("Plugin library \"%s\" loaded.\n", path);
  return true;
}

// Returns the library descriptor of the last file that loaded, or null when none did. A file that
// fails is skipped and does not stop the others.
PluginLibDesc *DefaultPluginManager::loadLibraries(const char *mask, LmUtils::LumoPluginHost *host,
                                                   LmUtils::ProgressCallback *log) {
  std::string folder, pattern;
  bool resolved = splitMask(mask, folder, pattern);
  if (log) log->logDebug("loadLibrary(%s)\n", mask ? mask : "");
  if (!resolved) return nullptr;
  std::vector<std::string> files = findFiles(folder, pattern);
  if (files.empty()) {
    struct stat st;
    if (log && (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
      log->logWarning("The plugin folder \"%s\" does not exist\n", folder.c_str());
    else if (log)
      log->logWarning("The plugin folder \"%s\" holds no library matching \"%s\"\n", folder.c_str(),
                      pattern.c_str());
    return nullptr;
  }

  PluginLibDesc *last = nullptr;
  int loaded = 0;
  for (const std::string &name : files) {
    std::string path = folder + name;
    // splitMask() measured the pattern, but a wildcard can match a longer name, so each full path
    // is checked again.
    if (path.size() >= size_t(kMaxPath)) continue;
    if (!loadOneLibrary(path.c_str(), host, log)) continue;
    ++loaded;
    last = libs_[libCount_ - 1].libDesc;
  }
  if (log) {
    log->logInfo("%d plugin(s) loaded successfully\n", loaded);
    log->logEnd();
  }
  return last;
}

// Undoes one load: of several records sharing libDesc, the one nearest the end of the table goes.
// The system list cannot be unloaded this way, since the loop stops at index 1.
int DefaultPluginManager::unloadLibrary(PluginLibDesc *libDesc, LmUtils::LumoPluginHost *host) {
  if (libCount_ < 2 || !libDesc) return 0;
  for (int i = libCount_ - 1; i >= 1; --i) {
    if (libs_[i].libDesc != libDesc) continue;
    return unloadRecord(i, host) ? 1 : 0;
  }
  return 0;
}

int DefaultPluginManager::unloadAll(LmUtils::LumoPluginHost *host) {
  if (libCount_ < 2) return 1;
  int result = 1;
  for (int i = libCount_ - 1; i >= 1; --i) {
    // Unloading runs plug-in code, which might itself shrink the table, so the index is checked
    // again. Going from the end also means that removing record i moves no record still to be
    // visited.
    if (i >= libCount_) continue;
    if (!libs_[i].libDesc || !unloadRecord(i, host)) result = 0;
  }
  return result;
}

int DefaultPluginManager::addSystemPluginDesc(PluginDesc *desc, LmUtils::LumoPluginHost *host) {
  if (!desc) return 1;
  int at = systemLib_.indexOf(desc);
  // Adding a known descriptor again unregisters it first, so it appears once, at the end of the
  // list, and is registered with the host given now.
  if (at >= 0) {
    systemLib_.removeAt(at);
    desc->unregisterPlugin(host);
  }
  if (systemLib_.append(desc)) desc->registerPlugin(host);
  return 1;
}

int DefaultPluginManager::removeSystemPluginDesc(PluginDesc *desc, LmUtils::LumoPluginHost *host) {
  int at = systemLib_.indexOf(desc);
  if (at >= 0) {
    systemLib_.removeAt(at);
    desc->unregisterPlugin(host);
  }
  return 1;
}

int DefaultPluginManager::removeAllSystemPluginDescs(LmUtils::LumoPluginHost *host) {
  // Runs before clear(), which frees the table that at() reads.
  for (int i = systemLib_.count() - 1; i >= 0; --i) systemLib_.at(i)->unregisterPlugin(host);
  systemLib_.clear();
  return 1;
}

// The answer is the number of records, including the system one, even when the callback ends the
// walk early.
int DefaultPluginManager::enumLibraries(EnumPluginLibDescCallback *cb) {
  if (!cb) return libCount_;
  for (int i = libCount_ - 1; i >= 0; --i)
    if (!cb->enumLibDesc(libs_[i].libDesc)) break;
  return libCount_;
}

// Returns the number of descriptors visited. With 3 system descriptors and 2 accepted ones in a
// library, no callback gives 5, while one that stops at its first call gives 1.
int DefaultPluginManager::enumPluginDescs(EnumPluginDescCallback *cb) {
  int total = 0;
  for (int i = libCount_ - 1; i >= 0; --i) {
    EnumDescs wrapper(cb);
    enumRecord(i, &wrapper);
    total += wrapper.visited;
    if (wrapper.stop) break;
  }
  return total;
}

PluginDesc *DefaultPluginManager::findPluginDesc(PluginID id) {
  // Later records come first, so a library's descriptor is preferred to a system one with the same
  // id.
  for (int i = libCount_ - 1; i >= 0; --i) {
    FindPluginDescCb find(nullptr, id);
    enumRecord(i, &find);
    if (find.found) return find.found;
  }
  return nullptr;
}

// The owner of a shared name first (wherever it was loaded), else the most
// recent registration of the name.
PluginDesc *DefaultPluginManager::findPluginDescByName(const char *name) {
  if (!name) return nullptr;
  const PluginID owner = LmUtils::typeNameOwner(name);
  PluginDesc *recent = nullptr;
  for (int i = libCount_ - 1; i >= 0; --i) {
    FindNamedDescCb find(name, owner);
    enumRecord(i, &find);
    if (find.found) return find.found;
    // Set once, by the first record from the end that knows the name; older records do not replace
    // it, though they may still hold the owner.
    if (!recent) recent = find.other;
  }
  return recent;
}

// An instanceID of 0 asks for an automatic id; any other value must be free or the call returns
// null. An automatic id is used up even if the plug-in type turns out to be unknown.
Plugin *DefaultPluginManager::createPlugin(PluginID id, void *context, uint64_t instanceID) {
  if (instanceID != 0) {
    if (plugins_.count(instanceID)) return nullptr;
  } else {
    // The next automatic id that no instance holds (an explicit id or a
    // restored counter may have taken some).
    do {
      // 0 is skipped when the counter wraps round, because it stands for an automatic id.
      ++lastInstanceID_;
    } while (lastInstanceID_ == 0 || plugins_.count(lastInstanceID_));
    instanceID = lastInstanceID_;
  }
  PluginDesc *desc = findPluginDesc(id);
  if (!desc) return nullptr;
  Plugin *plugin = desc->newPlugin(context);
  if (!plugin) return nullptr;
  plugin->setInstanceID(instanceID);
  plugins_[instanceID] = plugin;
  return plugin;
}

void DefaultPluginManager::deletePlugin(Plugin *plugin) {
  if (!plugin) return;
  auto it = plugins_.find(plugin->getInstanceID());
  // The pointer is compared as well, so deleting an instance that is not in the table cannot
  // remove another one holding the same id.
  if (it != plugins_.end() && it->second == plugin) plugins_.erase(it);
  if (PluginDesc *desc = plugin->getPluginDesc()) desc->deletePlugin(plugin);
}

void DefaultPluginManager::deleteAllPlugins() {
  std::map<uint64_t, Plugin *> plugins;
  // The table is emptied first, so plug-in code that calls back while its instance is deleted
  // cannot disturb the loop.
  plugins.swap(plugins_);
  for (auto &entry : plugins)
    if (PluginDesc *desc = entry.second->getPluginDesc()) desc->deletePlugin(entry.second);
  // The next automatic id will be 1 again.
  lastInstanceID_ = 0;
}

// Visits instances in rising id order and returns their total even if the callback stops early.
// The callback must not create, delete or renumber instances, because the loop walks the live
// table.
int DefaultPluginManager::enumPlugins(EnumPluginCallback *cb) {
  int count = int(plugins_.size());
  if (cb) {
    for (auto &entry : plugins_)
      if (!cb->enumPlugin(entry.second)) break;
  }
  return count;
}

Plugin *DefaultPluginManager::findPlugin(uint64_t instanceID) {
  auto it = plugins_.find(instanceID);
  return it == plugins_.end() ? nullptr : it->second;
}

// Stores a 4-byte version and then the 8-byte id counter; loadState() reads them in the same
// order. The instances themselves are not saved.
int DefaultPluginManager::saveState(LmUtils::PStream &stream) {
  unsigned char bytes[12];
  ByteOrder::putLE(bytes, kStateVersion, 4);
  ByteOrder::putLE(bytes + 4, lastInstanceID_, 8);
  uint32_t written = 0;
  stream.write(bytes, 4, &written);
  stream.write(bytes + 4, 8, &written);
  return 1;
}

// The counter changes only after both reads succeed, so a short stream or another version returns
// 0 and leaves it as it was. A restored value may run into live ids, which createPlugin() steps
// over.
int DefaultPluginManager::loadState(LmUtils::PStream &stream) {
  unsigned char bytes[8];
  uint32_t got = 0;
  if (stream.read(bytes, 4, &got) != 0 || got != 4) return 0;
  if (ByteOrder::getLE(bytes, 4) != kStateVersion) return 0;
  got = 0;
  if (stream.read(bytes, 8, &got) != 0 || got != 8) return 0;
  lastInstanceID_ = ByteOrder::getLE(bytes, 8);
  return 1;
}

void DefaultPluginManager::setPluginID(Plugin *plugin, uint64_t instanceID) {
  if (!plugin) return;
  auto taken = plugins_.find(instanceID);
  // An id held by another instance is left alone, and the plug-in keeps its old one; the caller
  // can tell by reading its id afterwards.
  if (taken != plugins_.end() && taken->second != plugin) return;
  auto it = plugins_.find(plugin->getInstanceID());
  // The old entry must go before setInstanceID(), while the plug-in still knows the key it is
  // stored under.
  if (it != plugins_.end() && it->second == plugin) plugins_.erase(it);
  plugin->setInstanceID(instanceID);
  plugins_[instanceID] = plugin;
}

// The returned pointer leads into the record table, so copy the path before libraries are loaded
// or unloaded.
const char *DefaultPluginManager::getLibraryPath(PluginLibDesc *libDesc) const {
  for (int i = libCount_ - 1; i >= 0; --i)
    if (libs_[i].libDesc == libDesc) return libs_[i].path;
  return nullptr;
}

PluginManager *createDefaultPluginManager() { return new (std::nothrow) DefaultPluginManager; }

void destroyDefaultPluginManager(PluginManager *manager) {
  // The cast is unchecked: manager must come from createDefaultPluginManager(). Null is accepted,
  // which matters because that function returns null when memory runs out.
  if (manager) static_cast<DefaultPluginManager *>(manager)->release();
}
