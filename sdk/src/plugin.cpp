/*
 * Supplies the bookkeeping shared by plug-ins and their libraries: a linked list of interfaces
 * attached to a plug-in, its name, and two containers of plug-in descriptors. SystemLibDesc keeps
 * descriptors in a growing array, while PluginDescList links them and LibDesc enumerates that
 * list. Both enumerations return the number of descriptors when given no callback; otherwise they
 * call it until it answers 0 and return the number of calls made. The containers hold pointers and
 * do not delete the descriptors.
 */
#include "sdk/plugin.h"

#include <cstdlib>
#include <cstring>
#include <new>

// ---------------------------------------------------------------------------
// PluginBase

PluginBase::~PluginBase() { destroyInterfaceList(); }

void PluginBase::destroyInterfaceList() {
  // Owned interfaces are released from the oldest attachment to the most
  // recent: reverse the list in place, then walk it.
  PluginInterfaceNode *oldestFirst = nullptr;
  PluginInterfaceNode *node = interfaces_;
  // The member is emptied before anything is released, so a look-up made during a release finds no
  // node that is about to be deleted.
  interfaces_ = nullptr;
  while (node) {
    PluginInterfaceNode *next = node->next;
    node->next = oldestFirst;
    oldestFirst = node;
    node = next;
  }
  while (oldestFirst) {
    PluginInterfaceNode *next = oldestFirst->next;
    if (oldestFirst->iface && oldestFirst->owned) oldestFirst->iface->release();
    delete oldestFirst;
    oldestFirst = next;
  }
}

// New attachments go to the head, so the latest one with a given id hides earlier ones until it is
// detached.
PluginInterface *PluginBase::findAttachedInterface(InterfaceID id) const {
  for (PluginInterfaceNode *node = interfaces_; node; node = node->next) {
    if (!node->iface) continue;
    if (sameInterfaceID(node->iface->getInterfaceID(), id)) return node->iface;
  }
  return nullptr;
}

PluginInterface *PluginBase::getInterface(InterfaceID id) { return findAttachedInterface(id); }

void PluginBase::releaseInterface(PluginInterface *) {}

// Duplicates are not checked. A non-zero owned makes destroyInterfaceList() release the interface;
// 0 is returned when no node can be allocated.
int PluginBase::attachInterface(PluginInterface *iface, int owned) {
  auto *node = new (std::nothrow) PluginInterfaceNode;
  if (!node) return 0;
  node->iface = iface;
  node->owned = owned;
  node->next = interfaces_;
  interfaces_ = node;
  return 1;
}

// Unlinks the newest node for iface without releasing the interface, even an owned one, so its
// release is then up to the caller. link points at the pointer leading to node, which spares the
// list head a special case.
int PluginBase::detachInterface(PluginInterface *iface) {
  PluginInterfaceNode **link = &interfaces_;
  for (PluginInterfaceNode *node = interfaces_; node; link = &node->next, node = node->next) {
    if (node->iface != iface) continue;
    *link = node->next;
    node->iface = nullptr;
    node->next = nullptr;
    delete node;
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// PluginInterface

void PluginInterface::release() {
  if (PluginBase *owner = getPlugin()) owner->releaseInterface(this);
}

// ---------------------------------------------------------------------------
// Plugin

Plugin::~Plugin() {
  std::free(name_);
  name_ = nullptr;
}

// Keeps a copy of its own. The old copy is freed first, so name must not point into it. Null
// clears the name, and a failed allocation leaves it null.
void Plugin::setName(const char *name) {
  std::free(name_);
  name_ = nullptr;
  if (!name) return;
  size_t n = std::strlen(name) + 1;
  name_ = static_cast<char *>(std::malloc(n));
  if (name_) std::memcpy(name_, name, n);
}

const char *Plugin::getTypeName() {
  PluginDesc *desc = getPluginDesc();
  return desc ? desc->getName() : nullptr;
}

// ---------------------------------------------------------------------------
// SystemLibDesc

SystemLibDesc::~SystemLibDesc() { clear(); }

int SystemLibDesc::enumPluginDescs(EnumPluginDescCallback *cb) {
  if (!cb) return count_;
  int calls = 0;
  for (int i = 0; i < count_; ++i) {
    ++calls;
    if (!cb->enumDesc(descs_[i])) break;
  }
  return calls;
}

int SystemLibDesc::indexOf(const PluginDesc *desc) const {
  for (int i = count_ - 1; i >= 0; --i)
    if (descs_[i] == desc) return i;
  return -1;
}

bool SystemLibDesc::append(PluginDesc *desc) {
  int n = count_ + 1;
  if (n > capacity_) {
    int capacity = pluginTableCapacity(n, step_);
    auto *grown = new (std::nothrow) PluginDesc *[size_t(capacity)];
    // The old table is still intact here, so a failed append changes nothing.
    if (!grown) return false;
    for (int i = 0; i < count_; ++i) grown[i] = descs_[i];
    delete[] descs_;
    descs_ = grown;
    capacity_ = capacity;
  }
  descs_[count_] = desc;
  count_ = n;
  return true;
}

// Fills the gap with the last entry, so order is not kept: removing index 1 from A, B, C, D leaves
// A, D, C.
void SystemLibDesc::removeAt(int i) {
  if (i < 0 || i >= count_) return;
  descs_[i] = descs_[count_ - 1];
  --count_;
}

void SystemLibDesc::clear() {
  delete[] descs_;
  descs_ = nullptr;
  count_ = 0;
  capacity_ = 0;
}

// ---------------------------------------------------------------------------
// PluginDescList and LibDesc

void PluginDescList::push(PluginDesc *desc) {
  // A failure here happens while the library is being loaded; it propagates
  // as the allocation failure of a static initialiser.
  head_ = new PluginDescNode{desc, head_};
  ++count_;
}

void PluginDescList::clear() {
  while (head_) {
    PluginDescNode *next = head_->next;
    delete head_;
    head_ = next;
  }
  count_ = 0;
}

LibDesc::~LibDesc() { list_->clear(); }

int LibDesc::enumPluginDescs(EnumPluginDescCallback *cb) {
  if (!cb) return list_->count();
  int calls = 0;
  // push() adds at the head, so the descriptor pushed last is visited first.
  for (PluginDescNode *node = list_->head(); node; node = node->next) {
    ++calls;
    if (!cb->enumDesc(node->desc)) break;
  }
  return calls;
}
