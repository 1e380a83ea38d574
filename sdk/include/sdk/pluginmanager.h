// The plug-in manager: loads renderer plug-in libraries (lumo_*.so) through
// their getLibDesc export, keeps their type descriptors, creates and deletes
// plug-in instances by 64-bit instance id, and saves its id counter.
//
// The manager object is handed to the renderer core, which calls it through
// the PluginManager interface; the order of the virtual operations is fixed.
// The manager takes no lock: its callers use it from one thread at a time.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "sdk/plugin.h"

namespace LmUtils {
class PStream;
}

class PluginManager;

class EnumPluginLibDescCallback {
 public:
  // Non-zero to go on, 0 to stop.
  virtual int enumLibDesc(PluginLibDesc *libDesc) = 0;

 protected:
  ~EnumPluginLibDescCallback() = default;
};

class EnumPluginCallback {
 public:
  // Non-zero to go on, 0 to stop.
  virtual int enumPlugin(Plugin *plugin) = 0;

 protected:
  ~EnumPluginCallback() = default;
};

// The enumeration callbacks that the manager runs over the descriptors.

// Counts the descriptors it is given and forwards them to the caller's callback.
class EnumDescs final : public EnumPluginDescCallback {
 public:
  explicit EnumDescs(EnumPluginDescCallback *cb) : callback(cb) {}
  int enumDesc(PluginDesc *desc) override;

  int visited = 0;
  int stop = 0;
  EnumPluginDescCallback *callback;
};

// Unregisters every descriptor from the plug-in host.
class DetachDescCb final : public EnumPluginDescCallback {
 public:
  explicit DetachDescCb(LmUtils::LumoPluginHost *h) : host(h) {}
  int enumDesc(PluginDesc *desc) override;

  LmUtils::LumoPluginHost *host;
};

// Registers every descriptor whose type id is not known yet and reports the
// others as duplicates. Only accepted descriptors are seen by the manager's
// look-ups, so the first descriptor of a type id keeps it. `registered` lists
// the descriptors handed to registerPlugin, so a failed load can undo them.
class DefaultPluginManager;
class AttachDescCb final : public EnumPluginDescCallback {
 public:
  AttachDescCb(DefaultPluginManager *m, LmUtils::ProgressCallback *l, LmUtils::LumoPluginHost *h)
      : manager(m), log(l), host(h) {}
  int enumDesc(PluginDesc *desc) override;

  DefaultPluginManager *manager;
  LmUtils::ProgressCallback *log;
  LmUtils::LumoPluginHost *host;
  std::vector<PluginDesc *> registered;
};

// Finds a descriptor by type name: exact, case-sensitive comparison.
class FindPluginDescByNameCb final : public EnumPluginDescCallback {
 public:
  explicit FindPluginDescByNameCb(const char *n) : name(n) {}
  int enumDesc(PluginDesc *desc) override;

  PluginDesc *found = nullptr;
  const char *name;
};

// Finds a descriptor by type id (both halves), skipping one descriptor.
class FindPluginDescCb final : public EnumPluginDescCallback {
 public:
  FindPluginDescCb(PluginDesc *skipDesc, PluginID wanted) : skip(skipDesc), id(wanted) {}
  int enumDesc(PluginDesc *desc) override;

  PluginDesc *found = nullptr;
  PluginDesc *skip;
  PluginID id;
};

class PluginManager : public PluginBase {
 public:
  // Loads every library matching the mask (the folder followed by a file
  // pattern with wildcards, e.g. "/opt/lumo/LumoPlugins/lumo_*.so"). Answers
  // the descriptor of the last library loaded by this call, or null. A
  // missing folder, a folder without a matching file and every file that
  // is not loaded (with the reason: a truncated or foreign file is refused
  // from its ELF headers before it is mapped) are reported as warnings
  // through the log.
  virtual PluginLibDesc *loadLibraries(const char *mask, LmUtils::LumoPluginHost *host,
                                       LmUtils::ProgressCallback *log) = 0;
  // 1 when unloaded, 0 otherwise (unknown descriptor, the built-in library,
  // or a module that could not be released).
  virtual int unloadLibrary(PluginLibDesc *libDesc, LmUtils::LumoPluginHost *host) = 0;
  // 1 when every loaded library was unloaded, 0 when at least one stayed.
  virtual int unloadAll(LmUtils::LumoPluginHost *host) = 0;
  virtual int addSystemPluginDesc(PluginDesc *desc, LmUtils::LumoPluginHost *host) = 0;
  virtual int removeSystemPluginDesc(PluginDesc *desc, LmUtils::LumoPluginHost *host) = 0;
  virtual int removeAllSystemPluginDescs(LmUtils::LumoPluginHost *host) = 0;
  // The number of library records, the built-in one included.
  virtual int enumLibraries(EnumPluginLibDescCallback *cb) = 0;
  // The number of descriptors visited.
  virtual int enumPluginDescs(EnumPluginDescCallback *cb) = 0;
  virtual PluginDesc *findPluginDescByName(const char *name) = 0;
  virtual PluginDesc *findPluginDesc(PluginID id) = 0;
  // Finds the descriptor by name and creates the instance through createPlugin.
  virtual Plugin *createPluginByName(const char *name, void *context, uint64_t instanceID);
  // instanceID 0 asks for a new automatic id.
  virtual Plugin *createPlugin(PluginID id, void *context, uint64_t instanceID) = 0;
  virtual void deletePlugin(Plugin *plugin) = 0;
  virtual void deleteAllPlugins() = 0;
  // The number of entries in the instance map.
  virtual int enumPlugins(EnumPluginCallback *cb) = 0;
  virtual Plugin *findPlugin(uint64_t instanceID) = 0;
  // The 12-byte state: version 256 (4 bytes) and the last instance id (8 bytes).
  virtual int saveState(LmUtils::PStream &stream) = 0;
  virtual int loadState(LmUtils::PStream &stream) = 0;
  virtual void setPluginID(Plugin *plugin, uint64_t instanceID) = 0;
};

class DefaultPluginManager : public PluginManager {
 public:
  DefaultPluginManager();
  DefaultPluginManager(const DefaultPluginManager &) = delete;
  DefaultPluginManager &operator=(const DefaultPluginManager &) = delete;
  ~DefaultPluginManager() override;

  PluginLibDesc *loadLibraries(const char *mask, LmUtils::LumoPluginHost *host,
                               LmUtils::ProgressCallback *log) override;
  int unloadLibrary(PluginLibDesc *libDesc, LmUtils::LumoPluginHost *host) override;
  int unloadAll(LmUtils::LumoPluginHost *host) override;
  int addSystemPluginDesc(PluginDesc *desc, LmUtils::LumoPluginHost *host) override;
  int removeSystemPluginDesc(PluginDesc *desc, LmUtils::LumoPluginHost *host) override;
  int removeAllSystemPluginDescs(LmUtils::LumoPluginHost *host) override;
  int enumLibraries(EnumPluginLibDescCallback *cb) override;
  int enumPluginDescs(EnumPluginDescCallback *cb) override;
  PluginDesc *findPluginDescByName(const char *name) override;
  PluginDesc *findPluginDesc(PluginID id) override;
  Plugin *createPlugin(PluginID id, void *context, uint64_t instanceID) override;
  void deletePlugin(Plugin *plugin) override;
  void deleteAllPlugins() override;
  int enumPlugins(EnumPluginCallback *cb) override;
  Plugin *findPlugin(uint64_t instanceID) override;
  int saveState(LmUtils::PStream &stream) override;
  int loadState(LmUtils::PStream &stream) override;
  void setPluginID(Plugin *plugin, uint64_t instanceID) override;
  // Destroys the manager and frees its memory.
  virtual void release();

  static constexpr uint32_t kStateVersion = 256;
  static constexpr int kMaxPath = 512;  // path buffer, at most 511 characters

  // The path of a library record (record 0, the built-in library, has an
  // empty path); null for an unknown descriptor.
  const char *getLibraryPath(PluginLibDesc *libDesc) const;

 private:
  friend class AttachDescCb;
  struct LibRecord {
    char path[kMaxPath];
    void *module;
    PluginLibDesc *libDesc;
  };

  bool appendRecord(const char *path, void *module);
  void removeRecord(int index);
  // Unregisters the library's accepted descriptors, deletes the instances they
  // made and releases the module; false (record kept) when the module stays
  // loaded.
  bool unloadRecord(int index, LmUtils::LumoPluginHost *host);
  // True when a record other than `except` holds this library descriptor
  // (the same library file loaded twice).
  bool libDescShared(int except, PluginLibDesc *libDesc) const;
  // Loads one library file; true when it was loaded and its descriptors taken.
  bool loadOneLibrary(const char *path, LmUtils::LumoPluginHost *host, LmUtils::ProgressCallback *log);
  // Runs `cb` over the accepted descriptors of record `index`.
  void enumRecord(int index, EnumPluginDescCallback *cb);
  bool isVisible(int index, PluginDesc *desc) const;

  SystemLibDesc systemLib_;
  int libCount_ = 0;
  int libStep_ = 100;
  int libCapacity_ = 0;
  LibRecord *libs_ = nullptr;
  std::map<uint64_t, Plugin *> plugins_;
  uint64_t lastInstanceID_ = 0;
  // Descriptors of loaded libraries that were accepted and registered;
  // duplicates of a known type id are not in it.
  std::set<PluginDesc *> accepted_;
};

// Null when memory runs out.
PluginManager *createDefaultPluginManager();
// Calls the manager's release when it is not null.
void destroyDefaultPluginManager(PluginManager *manager);
