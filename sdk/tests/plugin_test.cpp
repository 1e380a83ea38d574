#include "sdk/plugin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk/pluginmanager.h"

namespace {

// An interface that records its release() calls in a shared log.
class LoggedInterface : public PluginInterface {
 public:
  LoggedInterface(InterfaceID id, std::string tag, std::vector<std::string> *log, PluginBase *owner = nullptr)
      : id_(id), tag_(std::move(tag)), log_(log), owner_(owner) {}
  InterfaceID getInterfaceID() override { return id_; }
  PluginBase *getPlugin() override { return owner_; }
  const char *getInterfaceName() override { return "EXT_TEST"; }
  void release() override {
    log_->push_back(tag_);
    // The base version notifies the owner if there is one. It does not delete the interface, which
    // is why the tests can keep these objects on the stack.
    PluginInterface::release();
  }

 private:
  InterfaceID id_;
  std::string tag_;
  std::vector<std::string> *log_;
  PluginBase *owner_;
};

class CountingOwner : public PluginBase {
 public:
  // Only records the pointer; the interface still belongs to the test.
  void releaseInterface(PluginInterface *iface) override { released.push_back(iface); }
  std::vector<PluginInterface *> released;
};

class NamedDesc : public PluginDesc {
 public:
  NamedDesc(PluginID id, const char *name) : id_(id), name_(name) {}
  PluginID getPluginID() override { return id_; }
  // No plug-in is ever created: these descriptors serve only for their id, name and address.
  Plugin *newPlugin(void *) override { return nullptr; }
  void deletePlugin(Plugin *) override {}
  int supportsInterface(InterfaceID) override { return 0; }
  const char *getName() override { return name_; }

 private:
  PluginID id_;
  // Not copied, so the text must outlive the descriptor. The tests pass literals.
  const char *name_;
};

// Answers the callback result given for each call in turn, and records calls.
class ScriptedCallback : public EnumPluginDescCallback {
 public:
  explicit ScriptedCallback(std::vector<int> answers) : answers_(std::move(answers)) {}
  int enumDesc(PluginDesc *desc) override {
    seen.push_back(desc);
    // The descriptor is already stored, so the first call sees size 1 and takes answer 0. Past the
    // end of the script the answer is 1, so an empty script visits everything.
    size_t i = seen.size() - 1;
    return i < answers_.size() ? answers_[i] : 1;
  }
  std::vector<PluginDesc *> seen;

 private:
  std::vector<int> answers_;
};

}  // namespace

TEST(PluginBase, TheMostRecentAttachmentOfAnIdWinsUntilItIsDetached) {
  std::vector<std::string> log;
  LoggedInterface first(0x77780002, "first", &log), second(0x77780002, "second", &log);
  PluginBase base;
  EXPECT_EQ(base.getInterface(0x77780002), nullptr);
  EXPECT_EQ(base.attachInterface(&first, 0), 1);
  EXPECT_EQ(base.attachInterface(&second, 0), 1);
  EXPECT_EQ(base.getInterface(0x77780002), &second);
  // Attachments with the same id are kept side by side and not overwritten, so removing the newer
  // one uncovers the older.
  EXPECT_EQ(base.detachInterface(&second), 1);
  EXPECT_EQ(base.getInterface(0x77780002), &first);
  EXPECT_EQ(base.detachInterface(&second), 0);  // no longer attached
  EXPECT_EQ(base.getInterface(0x77780003), nullptr);
  EXPECT_TRUE(log.empty());
}

TEST(PluginBase, OwnedInterfacesAreReleasedOldestFirstOnlyWhenTheObjectGoes) {
  std::vector<std::string> log;
  LoggedInterface a(1, "A", &log), b(2, "B", &log), c(3, "C", &log), detached(4, "D", &log);
  {
    // The inner block ends the object's life while the log and the interfaces still exist. Of the
    // attachments A, C, B and D, only A and B are both owned and still attached at that point, and
    // they are released in the order they were attached.
    PluginBase base;
    base.attachInterface(&a, 1);
    base.attachInterface(&c, 0);  // not owned: never released
    base.attachInterface(&b, 1);
    base.attachInterface(&detached, 1);
    EXPECT_EQ(base.detachInterface(&detached), 1);  // detaching does not release
    EXPECT_TRUE(log.empty());
  }
  EXPECT_EQ(log, (std::vector<std::string>{"A", "B"}));
}

TEST(PluginBase, IdsMatchOnlyWhenBothHalvesAreEqual) {
  // Most pairs share one half of the id. 0x0000BABADED00001 and 0x00000000DED00001 have the same
  // low 32 bits, so a comparison cut to 32 bits would match them by mistake; the last pair differs
  // only in the lowest bit.
  struct Case {
    InterfaceID attached, asked;
    bool match;
  } cases[] = {
      {0x0000BABADED00001ull, 0x00000000DED00001ull, false}, {0x00000000DED00001ull, 0x0000BABADED00001ull, false},
      {0x0000BABADED00001ull, 0x0000BABADED00001ull, true},  {0x0000002EBB500CABull, 0x0000002EBB500CABull, true},
      {0x0000002EBB500CABull, 0x0000002FBB500CABull, false}, {0x000000007776FFFFull, 0x000000007776FFFEull, false},
  };
  for (const Case &c : cases) {
    std::vector<std::string> log;
    LoggedInterface iface(c.attached, "x", &log);
    PluginBase base;
    base.attachInterface(&iface, 0);
    EXPECT_EQ(base.getInterface(c.asked) != nullptr, c.match) << std::hex << c.attached << " / " << c.asked;
    EXPECT_EQ(sameInterfaceID(c.attached, c.asked), c.match);
  }
}

TEST(PluginInterface, ReleaseNotifiesTheOwnerWhenThereIsOne) {
  std::vector<std::string> log;
  CountingOwner owner;
  LoggedInterface owned(9, "owned", &log, &owner), loose(9, "loose", &log, nullptr);
  owned.release();
  // Without an owner there is nobody to notify, and the call must still work.
  loose.release();
  ASSERT_EQ(owner.released.size(), 1u);
  EXPECT_EQ(owner.released[0], &owned);
}

TEST(Plugin, NameIsAnOwnedCopyAndTheTypeNameNeedsADescriptor) {
  Plugin plugin;
  EXPECT_EQ(plugin.getName(), nullptr);
  EXPECT_EQ(plugin.getInstanceID(), 0u);
  EXPECT_EQ(plugin.getPluginDesc(), nullptr);
  EXPECT_EQ(plugin.getTypeName(), nullptr);
  char text[] = "mesh1";
  plugin.setName(text);
  // Changing the caller's buffer afterwards shows that the name was copied.
  text[0] = 'X';
  EXPECT_STREQ(plugin.getName(), "mesh1");
  plugin.setName("node2");
  EXPECT_STREQ(plugin.getName(), "node2");
  // Null removes the name, so getName answers null again and not an empty string.
  plugin.setName(nullptr);
  EXPECT_EQ(plugin.getName(), nullptr);
}

TEST(SystemLibDesc, NamesItselfAndEnumeratesInTableOrderUntilTold) {
  NamedDesc a(1, "A"), b(2, "B"), c(3, "C");
  SystemLibDesc lib;
  EXPECT_STREQ(lib.getLibName(), "SystemLib");
  EXPECT_STREQ(lib.getLibDescription(), "System plugins");
  // A null callback is allowed and turns the call into a plain count.
  EXPECT_EQ(lib.enumPluginDescs(nullptr), 0);
  lib.append(&a);
  lib.append(&b);
  lib.append(&c);
  EXPECT_EQ(lib.enumPluginDescs(nullptr), 3);
  // The first answer continues and the second stops, so b is still seen but c is not.
  ScriptedCallback stopAtSecond({1, 0});
  lib.enumPluginDescs(&stopAtSecond);
  EXPECT_EQ(stopAtSecond.seen, (std::vector<PluginDesc *>{&a, &b}));
  lib.removeAt(0);  // the last entry moves into its place
  // Removing entry 0 from a, b, c leaves c, b. An index kept across removeAt may therefore name
  // another descriptor.
  ScriptedCallback all({});
  lib.enumPluginDescs(&all);
  EXPECT_EQ(all.seen, (std::vector<PluginDesc *>{&c, &b}));
}

TEST(SystemLibDesc, TableGrowsInStepsOfAHundred) {
  EXPECT_EQ(pluginTableCapacity(1, 100), 100);
  EXPECT_EQ(pluginTableCapacity(101, 100), 200);
  // A full multiple moves on to the next step, so the capacity always exceeds the count.
  EXPECT_EQ(pluginTableCapacity(200, 100), 300);
  std::vector<NamedDesc> descs;
  descs.reserve(250);
  // The library keeps addresses, so all 250 descriptors exist before the first append. That many
  // passes the steps at 100 and 200, and the checks below show that order and entries survive the
  // growth.
  for (int i = 0; i < 250; ++i) descs.emplace_back(PluginID(i), "T");
  SystemLibDesc lib;
  for (auto &d : descs) ASSERT_TRUE(lib.append(&d));
  ASSERT_EQ(lib.count(), 250);
  for (int i = 0; i < 250; ++i) EXPECT_EQ(lib.at(i), &descs[size_t(i)]);
  EXPECT_EQ(lib.indexOf(&descs[249]), 249);
  lib.clear();
  EXPECT_EQ(lib.count(), 0);
}

TEST(LibDesc, ListIsNewestFirstAndTheWalkStopsAfterTheFirstZero) {
  static PluginDescList list;  // constant-initialised, as in a library
  NamedDesc first(1, "First"), second(2, "Second");
  // Constructing an entry registers its descriptor at the head of the list, so the construction
  // order decides the enumeration order.
  PluginDescList::Entry addFirst(list, &first);
  PluginDescList::Entry addSecond(list, &second);
  {
    LibDesc lib("Test", "Test library", list);
    EXPECT_STREQ(lib.getLibName(), "Test");
    EXPECT_STREQ(lib.getLibDescription(), "Test library");
    EXPECT_EQ(lib.enumPluginDescs(nullptr), 2);
    ScriptedCallback all({});
    EXPECT_EQ(lib.enumPluginDescs(&all), 2);
    EXPECT_EQ(all.seen, (std::vector<PluginDesc *>{&second, &first}));
    ScriptedCallback stopAtOnce({0});
    // The result counts the descriptors visited, including the one that answered 0: one of two
    // here.
    EXPECT_EQ(lib.enumPluginDescs(&stopAtOnce), 1);
  }
  // The library descriptor frees the list nodes when it goes.
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.head(), nullptr);
  PluginDescList empty;
  LibDesc none("None", "", empty);
  ScriptedCallback cb({});
  EXPECT_EQ(none.enumPluginDescs(&cb), 0);
}

TEST(EnumerationCallbacks, FindByNameIsExactAndFindByIdSkipsOneDescriptor) {
  NamedDesc bitmap(0x77A0E0C1, "TexBitmap"), other(0x77A0E0C1, "TexOther");
  // A match stores the descriptor and answers 0 to end the walk. A difference in case or a mere
  // prefix answers 1 and the search goes on.
  FindPluginDescByNameCb lower("texbitmap");
  EXPECT_EQ(lower.enumDesc(&bitmap), 1);
  EXPECT_EQ(lower.found, nullptr);
  FindPluginDescByNameCb exact("TexBitmap");
  EXPECT_EQ(exact.enumDesc(&bitmap), 0);
  EXPECT_EQ(exact.found, &bitmap);
  FindPluginDescByNameCb prefix("TexBit");
  EXPECT_EQ(prefix.enumDesc(&bitmap), 1);

  // Both descriptors carry the same id, so only the skipped pointer decides that other is found.
  FindPluginDescCb skipSelf(&bitmap, 0x77A0E0C1);
  EXPECT_EQ(skipSelf.enumDesc(&bitmap), 1);
  EXPECT_EQ(skipSelf.enumDesc(&other), 0);
  EXPECT_EQ(skipSelf.found, &other);
  // Bit 32 is the only difference from the descriptor's id; the search must not drop the high
  // half.
  FindPluginDescCb highWord(nullptr, 0x77A0E0C1ull | (1ull << 32));
  EXPECT_EQ(highWord.enumDesc(&bitmap), 1);

  ScriptedCallback stop({1, 0});
  // The wrapper passes each descriptor on, counts it and sets stop once the inner callback has
  // answered 0. Without an inner callback it only counts and always continues.
  EnumDescs wrap(&stop);
  EXPECT_EQ(wrap.enumDesc(&bitmap), 1);
  EXPECT_EQ(wrap.enumDesc(&other), 0);
  EXPECT_EQ(wrap.visited, 2);
  EXPECT_EQ(wrap.stop, 1);
  EnumDescs count(nullptr);
  EXPECT_EQ(count.enumDesc(&bitmap), 1);
  EXPECT_EQ(count.visited, 1);
}

TEST(InterfaceIDTable, NamesTheSystemInterfacesByTheWholeId) {
  EXPECT_EQ(kInterfaceIDTableSize, 20);
  EXPECT_STREQ(findInterfaceName(EXT_LUMO_PLUGIN), "EXT_LUMO_PLUGIN");
  EXPECT_STREQ(findInterfaceName(0x0000BABADED00001ull), "EXT_INTERPOLATING");
  EXPECT_EQ(findInterfaceName(0x00000000DED00001ull), nullptr);
  // The sum puts 46 in the high half and leaves the low half unchanged. The low half alone must
  // find nothing.
  EXPECT_STREQ(findInterfaceName((46ull << 32) + 0xBABAAA1E), "EXT_ORV_SEQUENCE_ENV");
  EXPECT_EQ(findInterfaceName(0xBABAAA1Eull), nullptr);
  // This id is listed under the name EXT_TEXTURE, so the name returned need not be that of the
  // constant passed in.
  EXPECT_STREQ(findInterfaceName(EXT_UVWGEN), "EXT_TEXTURE");
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  for (int i = 0; i < kInterfaceIDTableSize; ++i)
    EXPECT_EQ(std::string(kInterfaceIDTable[i].name).rfind("EXT_", 0), 0u);
}
