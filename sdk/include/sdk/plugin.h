// The plug-in object model shared by the renderer core, the host side and
// every renderer plug-in library: objects that answer interfaces by 64-bit
// id, plug-in instances, type descriptors and library descriptors.
//
// Objects cross library boundaries and are called through their tables of
// virtual operations, so the order of the virtual operations below is fixed:
// subclasses append their own operations after those of their base.
#pragma once
#include <cstdint>

#include "sdk/pluginids.h"

namespace LmUtils {
class LumoPluginHost;
class ProgressCallback;
}  // namespace LmUtils

class PluginInterface;
class PluginDesc;

// One attached interface of a PluginBase. Nodes are pushed at the head, so the
// list runs from the most recent attachment to the oldest.
struct PluginInterfaceNode {
  PluginInterface *iface;
  int owned;  // non-zero: the interface gets release() when the node is destroyed
  PluginInterfaceNode *next;
};

// Root of every plug-in instance, descriptor, parameter holder and service
// object: it answers interfaces by id from its list of attached interfaces.
class PluginBase {
 public:
  PluginBase() = default;
  // A copy starts with an empty interface list: attached interfaces belong to
  // the object they were attached to.
  PluginBase(const PluginBase &) : interfaces_(nullptr) {}
  PluginBase &operator=(const PluginBase &) { return *this; }

  // Releases the interfaces attached as owned (oldest first) and frees the list.
  virtual ~PluginBase();
  // The most recently attached interface with this id (both 32-bit halves
  // compared), or null.
  virtual PluginInterface *getInterface(InterfaceID id);
  // Notification that one of this object's interfaces is released; nothing here.
  virtual void releaseInterface(PluginInterface *iface);
  // 1 when attached, 0 when no node could be allocated (the list is unchanged).
  virtual int attachInterface(PluginInterface *iface, int owned);
  // Unlinks the first node holding exactly this interface pointer; the
  // interface itself is never released here. 1 when found, else 0.
  virtual int detachInterface(PluginInterface *iface);

 protected:
  // Lookup in the attached list only; objects with embedded interfaces call
  // it as the fallback of their own getInterface.
  PluginInterface *findAttachedInterface(InterfaceID id) const;

 private:
  void destroyInterfaceList();

  PluginInterfaceNode *interfaces_ = nullptr;
};

// An interface part: usually a sub-object of the object that offers it.
class PluginInterface {
 public:
  virtual ~PluginInterface() = default;
  virtual InterfaceID getInterfaceID() = 0;
  // The owning object; a free-standing interface may answer null.
  virtual PluginBase *getPlugin() = 0;
  // The interface's "EXT_" name; null in the base.
  virtual const char *getInterfaceName() { return nullptr; }
  // Hands this interface to the owner's releaseInterface, when there is an owner.
  virtual void release();
};

// A plug-in instance: an interface list, the instance id that the plug-in
// manager assigns, and an optional instance name.
class Plugin : public PluginBase {
 public:
  Plugin() = default;
  Plugin(const Plugin &) = delete;
  Plugin &operator=(const Plugin &) = delete;
  ~Plugin() override;

  // The descriptor that created the instance; null for plug-ins made by the
  // host side without a descriptor.
  virtual PluginDesc *getPluginDesc() { return nullptr; }
  // Replaces the instance name with a copy of `name` (null clears it).
  virtual void setName(const char *name);

  const char *getName() const { return name_; }
  // The type name of the descriptor, or null without one.
  const char *getTypeName();
  uint64_t getInstanceID() const { return instanceID_; }
  void setInstanceID(uint64_t id) { instanceID_ = id; }

 private:
  uint64_t instanceID_ = 0;
  char *name_ = nullptr;
};

// Describes one plug-in type; each type has one static descriptor object.
class PluginDesc : public PluginBase {
 public:
  virtual PluginID getPluginID() = 0;
  // A new instance, or null when it cannot be made. `context` is passed
  // through unchanged from the plug-in manager's create operations.
  virtual Plugin *newPlugin(void *context) = 0;
  // Destroys an instance this descriptor created: the library that made an
  // instance always frees it.
  virtual void deletePlugin(Plugin *plugin) = 0;
  // Non-zero when instances of the type offer the interface.
  virtual int supportsInterface(InterfaceID id) = 0;
  // The type name, compared byte for byte with case.
  virtual const char *getName() = 0;
  virtual void registerPlugin(LmUtils::LumoPluginHost *host) {}
  virtual void unregisterPlugin(LmUtils::LumoPluginHost *host) {}
  // An optional notice text of the type; null for nearly every type.
  virtual const char *getNotice() { return nullptr; }
};

// Callback of a descriptor enumeration. No virtual destructor: callbacks live
// on the stack of the enumerating code.
class EnumPluginDescCallback {
 public:
  // Non-zero to go on, 0 to stop.
  virtual int enumDesc(PluginDesc *desc) = 0;

 protected:
  ~EnumPluginDescCallback() = default;
};

// Describes one plug-in library: one static object per library, returned by
// the library's only export, getLibDesc.
class PluginLibDesc : public PluginBase {
 public:
  virtual const char *getLibName() = 0;
  virtual const char *getLibDescription() = 0;
  // Calls the callback once per type descriptor, in the library's order,
  // until it answers 0. A null callback calls nothing and answers the number
  // of descriptors.
  virtual int enumPluginDescs(EnumPluginDescCallback *cb) = 0;
};

// The signature of a plug-in library's only export, and the declaration
// that exports it from a library built with hidden visibility:
//   PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &libDesc; }
extern "C" {
typedef PluginLibDesc *(*GetLibDescFunc)();
}
#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

// The built-in library of a plug-in manager: descriptors registered from
// inside the program. The table does not own the descriptors.
class SystemLibDesc : public PluginLibDesc {
 public:
  SystemLibDesc() = default;
  SystemLibDesc(const SystemLibDesc &) = delete;
  SystemLibDesc &operator=(const SystemLibDesc &) = delete;
  ~SystemLibDesc() override;

  const char *getLibName() override { return "SystemLib"; }
  const char *getLibDescription() override { return "System plugins"; }
  // Visits the table from the first entry to the last.
  int enumPluginDescs(EnumPluginDescCallback *cb) override;

  // Table operations used by the plug-in manager.
  int count() const { return count_; }
  PluginDesc *at(int i) const { return descs_[i]; }
  int indexOf(const PluginDesc *desc) const;  // searched from the last entry; -1 when absent
  bool append(PluginDesc *desc);              // false when the table cannot grow
  void removeAt(int i);                       // the last entry moves into its place
  void clear();                               // empties the table and frees its array

  static constexpr int kGrowthStep = 100;

 private:
  int count_ = 0;
  int step_ = kGrowthStep;
  int capacity_ = 0;
  PluginDesc **descs_ = nullptr;
};

// The new capacity of a table with growth step `step` that must hold `n`
// entries: step + n - (n mod step), i.e. 100, 200, 300 ... for step 100.
inline int pluginTableCapacity(int n, int step) { return step + n - (n % step); }

// The library descriptor that a plug-in library defines: a name, a one-line
// description and the library's list of type descriptors.
//
// The list is filled by the static initialisers of the library's descriptor
// objects (PluginDescList::Entry), newest first; it is constant-initialised,
// so the initialisers of every source file may add to it in any order.
struct PluginDescNode {
  PluginDesc *desc;
  PluginDescNode *next;
};

class PluginDescList {
 public:
  constexpr PluginDescList() = default;
  PluginDescList(const PluginDescList &) = delete;
  PluginDescList &operator=(const PluginDescList &) = delete;

  // Links the descriptor at the front of the list.
  void push(PluginDesc *desc);
  // Frees every node (not the descriptors) and empties the list.
  void clear();

  PluginDescNode *head() const { return head_; }
  int count() const { return count_; }

  // A static object of this type adds a descriptor at load.
  struct Entry {
    Entry(PluginDescList &list, PluginDesc *desc) { list.push(desc); }
  };

 private:
  PluginDescNode *head_ = nullptr;
  int count_ = 0;
};

class LibDesc : public PluginLibDesc {
 public:
  LibDesc(const char *name, const char *description, PluginDescList &list)
      : name_(name), description_(description), list_(&list) {}
  LibDesc(const LibDesc &) = delete;
  LibDesc &operator=(const LibDesc &) = delete;
  // Frees the list nodes (not the descriptors).
  ~LibDesc() override;

  const char *getLibName() override { return name_; }
  const char *getLibDescription() override { return description_; }
  // From the head of the list; stops after the first call that answers 0 and
  // answers the number of calls made. A null callback answers the count.
  int enumPluginDescs(EnumPluginDescCallback *cb) override;

 private:
  const char *name_;
  const char *description_;
  PluginDescList *list_;
};
