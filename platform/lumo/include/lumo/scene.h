// The scene as a running render edits it, and the queue of those edits.
//
// LumoScene (EXT_LUMO_SCENE) works over a plug-in manager: look-up by
// instance id, enumeration, create, replace, delete and parameter changes.
// Every edit made through it is also written to its CommandQueue
// (EXT_COMMAND_QUEUE) as change records (sdk/workblock.h), so that whoever
// renders elsewhere (another thread's copy of the scene, a render node) can
// apply the same edits in the same order.
//
// The queue groups records into batches; endBatch closes the open batch with
// a batch-complete record and numbers it (1, 2, ...). A reader remembers the
// number of the last batch it took (its data index) and asks for what came
// after it with copySceneChangesToBuffer:
//
//   int32_t upTo = myIndex;
//   size_t n = queue->copySceneChangesToBuffer(nullptr, myIndex, &upTo);  // size; upTo = newest batch
//   std::vector<unsigned char> buf(n);
//   queue->copySceneChangesToBuffer(buf.data(), myIndex, &upTo);          // the same batches
//   myIndex = upTo;
//
// The buffer is a change buffer: record count, the data index it brings the
// reader to, then the records of batches myIndex + 1 .. upTo. The second call
// writes exactly the size the first answered, however many batches were
// closed in between. Only closed batches are handed out.
//
// Held edits. While a render consumes the queue and applies its batches to
// this same scene itself (the real-time engine holds the scene for the time
// its render threads run: holdEdits ... releaseEdits), an edit made through
// the scene must not change a plug-in under a shading thread, and must not
// be applied twice. So while the scene is held, parameter changes,
// replacements and deletions are checked and recorded but not carried out;
// they take effect when the consumer applies the batch (while its threads
// are parked) through the apply* operations, which do the same thing at once
// and record nothing, so a batch applied never comes back into the queue.
// Creations are carried out at once even while held (the caller needs the
// instance, and no render uses it before the consumer starts it). A scene
// that nobody holds applies every edit at once and records it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <mutex>
#include <vector>

#include "sdk/plugin.h"

class Plugin;
class PluginManager;
class EnumPluginCallback;

namespace LmUtils {

class LumoPluginParameter;

constexpr InterfaceID EXT_LUMO_SCENE = 0x0000000077A21D29ull;
// The only id of the core with a non-zero high word.
constexpr InterfaceID EXT_COMMAND_QUEUE = 0x0000002008031100ull;

class CommandQueue : public PluginInterface {
 public:
  CommandQueue();
  ~CommandQueue() override;
  CommandQueue(const CommandQueue &) = delete;
  CommandQueue &operator=(const CommandQueue &) = delete;

  InterfaceID getInterfaceID() override { return EXT_COMMAND_QUEUE; }
  const char *getInterfaceName() override { return "EXT_COMMAND_QUEUE"; }
  // The object that offers the queue (the renderer), or null.
  PluginBase *getPlugin() override { return owner_; }
  void setOwner(PluginBase *owner) { owner_ = owner; }

  // Records of the open batch (kinds as in sdk/workblock.h).
  void recordDelete(uint64_t pluginId);
  void recordStart(uint64_t pluginId);
  void recordCreate(uint64_t value, uint64_t pluginId, const char *typeName);
  // false (nothing recorded) for a name the record cannot carry.
  bool recordParameterChange(uint64_t pluginId, const char *name, int32_t type, const void *bytes, size_t size);
  void recordRecompileGeometry();
  void recordSceneClearBegin();
  void recordSceneClearEnd();
  void recordReplace(uint64_t pluginId, uint64_t value);
  // Closes the open batch with a batch-complete record (an empty batch too)
  // and answers its number.
  int32_t endBatch();
  // The number of the newest closed batch (0: none).
  int32_t getDataIndex() const;

  // See the top of the file. `dataIndex` below 0 counts as 0; *upTo is
  // clamped to dataIndex .. the newest batch. Without a buffer: the size
  // and *upTo set to the newest batch (null upTo: the newest batch, nothing
  // reported). With a buffer: writes that many bytes for the batches
  // dataIndex + 1 .. *upTo and answers the size.
  size_t copySceneChangesToBuffer(void *buffer, int32_t dataIndex, int32_t *upTo);

 private:
  PluginBase *owner_ = nullptr;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class LumoScene : public PluginInterface {
 public:
  // Over `manager` (not owned); the scene owns its queue. `owner` is the
  // object that offers both (the renderer), or null.
  explicit LumoScene(PluginManager *manager, PluginBase *owner = nullptr);
  ~LumoScene() override;
  LumoScene(const LumoScene &) = delete;
  LumoScene &operator=(const LumoScene &) = delete;

  InterfaceID getInterfaceID() override { return EXT_LUMO_SCENE; }
  const char *getInterfaceName() override { return "EXT_LUMO_SCENE"; }
  PluginBase *getPlugin() override { return owner_; }

  PluginManager *getPluginManager() const { return manager_; }
  CommandQueue *getCommandQueue() { return &queue_; }

  // Look-up by instance id (null: none) and enumeration (the manager's).
  Plugin *findPlugin(uint64_t pluginId);
  int enumPlugins(EnumPluginCallback *callback);
  // The plug-in most recently created, replaced or started through the
  // scene (null: none, or it was deleted since).
  Plugin *getCurrentPlugin();

  // A new instance of the type named `typeName` under instance id
  // `pluginId` (0: a new id); `value` is the host's word for the creation,
  // carried in the record. Null (nothing recorded) for an unknown type or
  // an id that is taken.
  Plugin *createPlugin(uint64_t value, const char *typeName, uint64_t pluginId);
  // The instance with id `value` takes over id `pluginId`, and the instance
  // that had it takes `value` (both stay alive; pointers to them stay
  // valid). 0 (nothing recorded) unless both exist and differ.
  int replacePlugin(uint64_t value, uint64_t pluginId);
  // Names the plug-in to start (a start record); 0 when it does not exist.
  int startPlugin(uint64_t pluginId);
  // Deletes the plug-in; `flags` is reserved. 0 for null or a plug-in the
  // manager does not hold.
  int deletePlugin(Plugin *plugin, int flags);
  // Sets parameter `name` of plug-in `pluginId` from `value`, a value of
  // `type` (LumoParameterType: int, float, vector, colour, acolour, matrix,
  // transform, NUL-terminated text, or a plug-in given by its 64-bit
  // instance id), and records the change. The value goes into a new
  // parameter object that the plug-in takes for the row; the scene owns it
  // until the plug-in is deleted through the scene or the scene goes (so
  // the plug-ins it changed must be deleted before the scene). 1 when set;
  // 0 (nothing changed or recorded) for an unknown plug-in, a name that is
  // no row of the plug-in or longer than a record carries, a plug-in value
  // naming a missing plug-in, or another type.
  // While the scene is held (below): checked the same way and recorded,
  // but the value is set only when the batch is applied.
  int indirectParamValueChange(uint64_t pluginId, const char *name, const void *value, int type);

  // A scene clear: every plug-in the manager holds goes, and what the host
  // creates until endSceneClear is the new scene. Recorded as the
  // scene-clear records around the creations, in the open batch. A scene
  // nobody holds deletes the plug-ins at once; a held one notes which
  // plug-ins go, and the consumer deletes them (applyClear) when it applies
  // the clear's begin record, its render ended. Answers the plug-ins that
  // go.
  int beginSceneClear();
  void endSceneClear();

    // Held edits (top of the file). Holds nest; the scene applies edits at
  // once again when the last hold is released.
  void holdEdits();
  void releaseEdits();
  bool editsHeld();

  // For the consumer of the queue applying a batch to this scene: the same
  // operations, carried out at once whether held or not, and not recorded.
  Plugin *applyCreate(uint64_t value, const char *typeName, uint64_t pluginId);
  int applyReplace(uint64_t value, uint64_t pluginId);
  int applyDelete(Plugin *plugin);
  int applyParamValueChange(uint64_t pluginId, const char *name, const void *value, int type);
  // The plug-ins a held scene clear noted, deleted now, but `keep` (the
  // consumer's own plug-in, which goes on rendering the new scene).
  // Answers how many went.
  int applyClear(PluginBase *keep);

 private:
  // record: write the edit to the queue; defer: record only (the scene is
  // held and the edit comes back through apply*).
  Plugin *create(uint64_t value, const char *typeName, uint64_t pluginId, bool record);
  int replace(uint64_t value, uint64_t pluginId, bool record, bool defer);
  int remove(Plugin *plugin, bool record, bool defer);
  int paramChange(uint64_t pluginId, const char *name, const void *value, int type, bool record, bool defer);

  PluginManager *manager_;
  PluginBase *owner_;
  CommandQueue queue_;
  struct OwnedParam {
    std::unique_ptr<std::string> name;  // the parameter keeps a pointer to it
    std::unique_ptr<LumoPluginParameter> param;
  };
  std::mutex mutex_;
  uint64_t current_ = 0;
  int holds_ = 0;
  std::map<uint64_t, std::vector<OwnedParam>> params_;  // by plug-in id
  std::vector<uint64_t> clearing_;  // the plug-ins a held clear noted
};

}  // namespace LmUtils
