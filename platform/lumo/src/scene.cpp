// The scene a running render edits and its queue of change records
// (lumo/scene.h).
#include "lumo/scene.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "lumo/lumoplugin.h"
#include "lumo/params.h"
#include "sdk/defparams.h"
#include "sdk/pluginids.h"
#include "sdk/pluginmanager.h"
#include "sdk/workblock.h"

namespace LmUtils {

// ---------------------------------------------------------------------------
// CommandQueue

struct CommandQueue::Impl {
  // One finished group of records. The count is kept beside the bytes because
  // copySceneChangesToBuffer sums it over several batches to write a single head for all of them.
  struct Batch {
    std::vector<unsigned char> records;  // without the change buffer's head
    int32_t count = 0;
  };
  // Mutable so that the const getDataIndex can lock it too. It guards both the open writer and the
  // closed list.
  mutable std::mutex mutex;
  // Collects records since the last endBatch. Readers can't see them until endBatch moves them to
  // the closed list.
  ChangeBufferWriter open;
  std::vector<Batch> closed;  // batch k is closed[k - 1]
};

CommandQueue::CommandQueue() : impl_(new Impl) {}
CommandQueue::~CommandQueue() = default;

void CommandQueue::recordDelete(uint64_t pluginId) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->open.add(ChangeKind::DeletePlugin, pluginId);
}

void CommandQueue::recordStart(uint64_t pluginId) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->open.add(ChangeKind::StartPlugin, pluginId);
}

// A null type name is recorded as an empty string.
void CommandQueue::recordCreate(uint64_t value, uint64_t pluginId, const char *typeName) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->open.addCreate(value, pluginId, typeName ? typeName : "");
}

// Returns false for a null name or when the writer refuses the record, in which case the caller's
// edit isn't in the queue.
bool CommandQueue::recordParameterChange(uint64_t pluginId, const char *name, int32_t type, const void *bytes,
                                         size_t size) {
  if (!name) return false;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->open.addParameterChange(pluginId, name, type, bytes, size);
}

// Records that concern no single plug-in, such as this one and the scene clear marks, carry
// plug-in id 0.
void CommandQueue::recordRecompileGeometry() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->open.add(ChangeKind::RecompileGeometry, 0);
}

void CommandQueue::recordSceneClearBegin() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->open.add(ChangeKind::SceneClearBegin, 0);
}

void CommandQueue::recordSceneClearEnd() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->open.add(ChangeKind::SceneClearEnd, 0);
}

void CommandQueue::recordReplace(uint64_t pluginId, uint64_t value) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->open.addReplace(pluginId, value);
}

// Closes the open records as a batch and returns its 1-based index, which is also the new
// getDataIndex. The end marker goes in first, so a batch without edits still holds that one
// record.
int32_t CommandQueue::endBatch() {
  Impl &m = *impl_;
  std::lock_guard<std::mutex> lock(m.mutex);
  m.open.add(ChangeKind::BatchComplete, 0);
  Impl::Batch b;
  b.records.assign(m.open.bytes().begin() + long(WorkBlock::kChangeBufferHeaderSize), m.open.bytes().end());
  b.count = m.open.count();
  m.closed.push_back(std::move(b));
  // A fresh writer makes the next batch start with its own head and a count that excludes the
  // records just closed.
  m.open = ChangeBufferWriter();
  return int32_t(m.closed.size());
}

int32_t CommandQueue::getDataIndex() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return int32_t(impl_->closed.size());
}

// Meant to be called twice: with a null buffer it returns the size needed and stores the last
// batch covered in upTo; with a buffer and the same upTo it writes exactly those batches, even if
// more were closed in between. dataIndex is the last batch the reader already has. With dataIndex
// 2 and five closed batches, it copies closed[2] to closed[4], which are batches 3 to 5.
size_t CommandQueue::copySceneChangesToBuffer(void *buffer, int32_t dataIndex, int32_t *upTo) {
  Impl &m = *impl_;
  std::lock_guard<std::mutex> lock(m.mutex);
  const int32_t newest = int32_t(m.closed.size());
  // Clamped to 0..newest, so a negative index means everything and one past the end means nothing
  // new.
  const int32_t from = dataIndex < 0 ? 0 : (dataIndex > newest ? newest : dataIndex);
  int32_t to = newest;
  // The caller's limit from the sizing call is honoured here. Using newest instead could write
  // past a buffer sized before another batch was closed.
  if (buffer && upTo) to = *upTo;
  if (to < from) to = from;
  if (to > newest) to = newest;
  if (!buffer && upTo) *upTo = to;

  size_t size = WorkBlock::kChangeBufferHeaderSize;
  int32_t count = 0;
  for (int32_t k = from; k < to; ++k) {
    size += m.closed[size_t(k)].records.size();
    count += m.closed[size_t(k)].count;
  }
  if (!buffer) return size;
  unsigned char *out = static_cast<unsigned char *>(buffer);
  // The head holds the total record count, then the index of the last batch copied, which the
  // reader can pass as its next dataIndex. Both are written byte by byte, low byte first, whatever
  // the machine's byte order.
  const uint32_t head[2] = {uint32_t(count), uint32_t(to)};
  for (int i = 0; i < 2; ++i)
    for (int b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<unsigned char>(head[i] >> (8 * b));
  size_t at = WorkBlock::kChangeBufferHeaderSize;
  for (int32_t k = from; k < to; ++k) {
    const std::vector<unsigned char> &r = m.closed[size_t(k)].records;
    // An empty vector may have a null data pointer, which memcpy must not be given.
    if (!r.empty()) std::memcpy(out + at, r.data(), r.size());
    at += r.size();
  }
  return size;
}

// ---------------------------------------------------------------------------
// LumoScene

namespace {

// Little-endian 32-bit words.
void recordWord(std::vector<unsigned char> &out, uint32_t w) {
  for (int b = 0; b < 4; ++b) out.push_back(static_cast<unsigned char>(w >> (8 * b)));
}

void recordFloats(std::vector<unsigned char> &out, std::initializer_list<float> values) {
  for (float f : values) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    recordWord(out, w);
  }
}

void recordVector(std::vector<unsigned char> &out, const Vector &v) { recordFloats(out, {v.x, v.y, v.z}); }

}  // namespace

LumoScene::LumoScene(PluginManager *manager, PluginBase *owner) : manager_(manager), owner_(owner) {
  queue_.setOwner(owner);
}
LumoScene::~LumoScene() = default;

// Takes no lock itself, so methods that already hold mutex_ can call it.
Plugin *LumoScene::findPlugin(uint64_t pluginId) { return manager_ ? manager_->findPlugin(pluginId) : nullptr; }

int LumoScene::enumPlugins(EnumPluginCallback *callback) {
  return manager_ && callback ? manager_->enumPlugins(callback) : 0;
}

// The current plug-in is kept as an id, not a pointer, and looked up on each call, so null comes
// back if no plug-in has that id any more.
Plugin *LumoScene::getCurrentPlugin() {
  std::lock_guard<std::mutex> lock(mutex_);
  return current_ ? findPlugin(current_) : nullptr;
}

// Holds are counted and may nest: edits are deferred until releaseEdits has been called once for
// each hold.
void LumoScene::holdEdits() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++holds_;
}

// Only lowers the count. Edits queued during the hold aren't carried out here; that takes the
// apply methods.
void LumoScene::releaseEdits() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (holds_ > 0) --holds_;
}

bool LumoScene::editsHeld() {
  std::lock_guard<std::mutex> lock(mutex_);
  return holds_ > 0;
}

// The public edits record themselves, and all but creation are deferred while edits are held.
// Their apply counterparts do neither, so replaying a queued record takes effect at once and
// doesn't queue it again.
Plugin *LumoScene::createPlugin(uint64_t value, const char *typeName, uint64_t pluginId) {
  return create(value, typeName, pluginId, true);
}
Plugin *LumoScene::applyCreate(uint64_t value, const char *typeName, uint64_t pluginId) {
  return create(value, typeName, pluginId, false);
}
int LumoScene::replacePlugin(uint64_t value, uint64_t pluginId) { return replace(value, pluginId, true, true); }
int LumoScene::applyReplace(uint64_t value, uint64_t pluginId) { return replace(value, pluginId, false, false); }
int LumoScene::deletePlugin(Plugin *plugin, int flags) {
  (void)flags;
  return remove(plugin, true, true);
}
int LumoScene::applyDelete(Plugin *plugin) { return remove(plugin, false, false); }
int LumoScene::indirectParamValueChange(uint64_t pluginId, const char *name, const void *value, int type) {
  return paramChange(pluginId, name, value, type, true, true);
}
int LumoScene::applyParamValueChange(uint64_t pluginId, const char *name, const void *value, int type) {
  return paramChange(pluginId, name, value, type, false, false);
}

// Creation happens at once even while edits are held, so later edits can already find the plug-in.
Plugin *LumoScene::create(uint64_t value, const char *typeName, uint64_t pluginId, bool record) {
  if (!manager_ || !typeName) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  Plugin *p = manager_->createPluginByName(typeName, nullptr, pluginId);
  if (!p) return nullptr;
  // The id is read back from the new plug-in, so the record names the id it really has rather than
  // the one asked for.
  current_ = p->getInstanceID();
  if (record) queue_.recordCreate(value, current_, typeName);
  return p;
}

// Exchanges the ids of two plug-ins, so that whatever refers to pluginId by id now reaches the
// replacement. Neither is deleted: the old one lives on under value. Returns 0 if the ids are
// equal or either plug-in isn't found.
int LumoScene::replace(uint64_t value, uint64_t pluginId, bool record, bool defer) {
  if (!manager_ || value == pluginId) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  Plugin *replacement = manager_->findPlugin(value);
  Plugin *old = manager_->findPlugin(pluginId);
  // The swap goes through a spare id, which must be free.
  constexpr uint64_t kSpare = ~uint64_t(0);
  if (!replacement || !old || manager_->findPlugin(kSpare)) return 0;
  // While held, the swap is only queued. The 1 returned then means accepted, not done.
  if (defer && holds_ > 0) {
    queue_.recordReplace(pluginId, value);
    return 1;
  }
  // With old at 7 and replacement at 9, old moves to the spare id, the replacement from 9 to 7,
  // then old to 9, so no id is ever wanted by two plug-ins at once.
  manager_->setPluginID(old, kSpare);
  manager_->setPluginID(replacement, pluginId);
  manager_->setPluginID(old, value);
  // params_ is keyed by id, so the owned parameter objects must follow their plug-ins. Otherwise a
  // later delete would free objects the other plug-in still uses.
  std::swap(params_[pluginId], params_[value]);
  current_ = pluginId;
  if (record) queue_.recordReplace(pluginId, value);
  return 1;
}

int LumoScene::startPlugin(uint64_t pluginId) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!findPlugin(pluginId)) return 0;
  current_ = pluginId;
  queue_.recordStart(pluginId);
  return 1;
}

int LumoScene::remove(Plugin *plugin, bool record, bool defer) {
  if (!manager_ || !plugin) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  const uint64_t id = plugin->getInstanceID();
  // Refuses a plug-in that this manager doesn't hold under its id.
  if (manager_->findPlugin(id) != plugin) return 0;
  if (defer && holds_ > 0) {
    queue_.recordDelete(id);
    return 1;
  }
  manager_->deletePlugin(plugin);
  // Freed only after the plug-in is gone, since it was handed pointers to these objects by
  // setParameter.
  params_.erase(id);
  if (current_ == id) current_ = 0;
  if (record) queue_.recordDelete(id);
  return 1;
}

namespace {

// Gathers ids first, so that deletion doesn't run while the manager is still enumerating.
struct SceneIds final : public EnumPluginCallback {
  std::vector<uint64_t> ids;
  int enumPlugin(Plugin *plugin) override {
    if (plugin) ids.push_back(plugin->getInstanceID());
    return 1;
  }
};

}  // namespace

// Without a hold, deletes every enumerated plug-in at once. During a hold it only notes their ids
// for applyClear and returns how many there are; plug-ins created afterwards aren't in that list
// and survive the clear.
int LumoScene::beginSceneClear() {
  if (!manager_) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  SceneIds all;
  manager_->enumPlugins(&all);
  queue_.recordSceneClearBegin();
  if (holds_ > 0) {
    clearing_ = all.ids;
    return int(all.ids.size());
  }
  int gone = 0;
  for (uint64_t id : all.ids) {
    // Looked up again by id, as a plug-in may have gone since the list was made.
    Plugin *p = manager_->findPlugin(id);
    if (!p) continue;
    manager_->deletePlugin(p);
    params_.erase(id);
    ++gone;
  }
  current_ = 0;
  return gone;
}

void LumoScene::endSceneClear() { queue_.recordSceneClearEnd(); }

// Carries out a clear that was noted during a hold, sparing keep, and returns the number deleted.
int LumoScene::applyClear(PluginBase *keep) {
  if (!manager_) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<uint64_t> ids;
  // Taking the list empties clearing_, so a second call deletes nothing.
  ids.swap(clearing_);
  int gone = 0;
  for (uint64_t id : ids) {
    Plugin *p = manager_->findPlugin(id);
    if (!p || static_cast<PluginBase *>(p) == keep) continue;
    manager_->deletePlugin(p);
    params_.erase(id);
    // Reset only if the current plug-in itself goes, because one created since the clear began may
    // be current by now.
    if (current_ == id) current_ = 0;
    ++gone;
  }
  return gone;
}

// Builds a parameter object and its recorded bytes from value, then either queues the bytes or
// hands the object to the plug-in. value must point to an object of the kind that type names; an
// unknown type returns 0.
int LumoScene::paramChange(uint64_t pluginId, const char *name, const void *value, int type, bool record,
                           bool defer) {
  if (!name || !value) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  Plugin *p = findPlugin(pluginId);
  auto *lp = p ? static_cast<LumoPluginInterface *>(p->getInterface(EXT_LUMO_PLUGIN)) : nullptr;
  if (!lp || std::strlen(name) > WorkBlock::kNameLimit) return 0;
  defer = defer && holds_ > 0;
  // The new value goes into a parameter object of its own, which the
  // plug-in takes for the row in place of the one it had.
  OwnedParam owned;
  // The string lives on the heap so that its characters stay at the same address when owned is
  // moved into params_, where the parameter may still refer to them.
  owned.name.reset(new std::string(name));
  const char *n = owned.name->c_str();
  std::vector<unsigned char> bytes;
  switch (type) {
    case kParamTypeInt: {
      int v;
      std::memcpy(&v, value, sizeof v);
      owned.param.reset(new DefIntParam(n, v));
      recordWord(bytes, uint32_t(v));
      break;
    }
    case kParamTypeFloat: {
      float f;
      std::memcpy(&f, value, sizeof f);
      owned.param.reset(new DefFloatParam(n, f));
      recordFloats(bytes, {f});
      break;
    }
    case kParamTypeVector: {
      const auto *v = static_cast<const Vector *>(value);
      owned.param.reset(new DefVectorParam(n, *v));
      recordVector(bytes, *v);
      break;
    }
    case kParamTypeColor: {
      const auto *c = static_cast<const Color *>(value);
      owned.param.reset(new DefColorParam(n, *c));
      recordFloats(bytes, {c->r, c->g, c->b});
      break;
    }
    case kParamTypeAColor: {
      const auto *c = static_cast<const AColor *>(value);
      owned.param.reset(new DefAColorParam(n, *c));
      // Alpha comes last, after red, green and blue, making 16 bytes.
      recordFloats(bytes, {c->color.r, c->color.g, c->color.b, c->alpha});
      break;
    }
    case kParamTypeMatrix: {
      const auto *m = static_cast<const Matrix *>(value);
      owned.param.reset(new DefMatrixParam(n, *m));
      for (const Vector &axis : m->f) recordVector(bytes, axis);
      break;
    }
    case kParamTypeTransform: {
      const auto *t = static_cast<const Transform *>(value);
      owned.param.reset(new DefTransformParam(n, *t));
      for (const Vector &axis : t->m.f) recordVector(bytes, axis);
      recordVector(bytes, t->offs);
      break;
    }
    case kParamTypeString: {
      const char *s = static_cast<const char *>(value);
      owned.param.reset(new DefStringParam(n, s));
      // The ending zero is recorded too, so "ab" takes three bytes.
      bytes.assign(s, s + std::strlen(s) + 1);
      break;
    }
    case kParamTypePlugin: {
      uint64_t id;
      std::memcpy(&id, value, sizeof id);
      Plugin *target = id ? findPlugin(id) : nullptr;
      // Id 0 clears the reference and is allowed; any other id must belong to an existing plug-in.
      if (id && !target) return 0;
      owned.param.reset(new DefPluginParam(n, target));
      // The reference is recorded as its id, low byte first, since a pointer would mean nothing to
      // whoever reads the queue.
      for (int b = 0; b < 8; ++b) bytes.push_back(static_cast<unsigned char>(id >> (8 * b)));
      break;
    }
    default:
      return 0;
  }
  if (defer) {
    // Held: only what setParameter would refuse is refused here.
    LumoPluginDesc *desc = lp->getDesc();
    LumoParameterListDesc *rows = desc ? desc->getParamListDesc() : nullptr;
    LumoParamRowInfo info;
    const int row = rows ? rows->findRow(name) : -1;
    // Unknown rows and output rows are refused now, while the caller can still see the failure. On
    // success only the bytes are kept, and owned is dropped on return.
    if (row < 0 || !rows->getRowInfo(row, info) || info.isOutput) return 0;
    return queue_.recordParameterChange(pluginId, name, type, bytes.data(), bytes.size()) ? 1 : 0;
  }
  // On refusal nothing is recorded or stored, and the new parameter object is freed with owned.
  if (!lp->setParameter(owned.param.get())) return 0;
  if (record) queue_.recordParameterChange(pluginId, name, type, bytes.data(), bytes.size());
  // Appended rather than replacing an earlier entry for the same name, so older parameter objects
  // stay alive until the plug-in is removed.
  params_[pluginId].push_back(std::move(owned));
  return 1;
}

}  // namespace LmUtils
