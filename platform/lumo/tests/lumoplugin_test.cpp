/*
 * Checks how a host registers and finds plug-in descriptors, and how the plug-in base classes
 * answer interface requests. Small local subclasses fill in what the bases ask for, so what gets
 * tested is the library's own behaviour. The descriptors are stack objects whose addresses the
 * host hands back, and a plug-in made by newPlugin goes back through deletePlugin of the same
 * descriptor. The last test turns to the core's start and stop calls, which act on state shared by
 * the whole process.
 */
#include "lumo/lumoplugin.h"

#include <gtest/gtest.h>

#include "lumo/lumo.h"
#include "lumo/params.h"

using namespace LmUtils;

namespace {

// ID and name are given per object, so a test can register two descriptors that share an ID. The
// name pointer is kept without copying the text; the tests pass string literals.
class TestDesc : public LumoPluginDesc {
 public:
  TestDesc(PluginID id, const char *name, LumoParameterListDesc *params = nullptr)
      : LumoPluginDesc(params), id_(id), name_(name) {}
  PluginID getPluginID() override { return id_; }
  Plugin *newPlugin(void *) override { return new LumoPlugin(this); }
  void deletePlugin(Plugin *p) override { delete p; }
  int supportsInterface(InterfaceID id) override { return sameInterfaceID(id, EXT_LUMO_PLUGIN); }
  const char *getName() override { return name_; }

 private:
  PluginID id_;
  const char *name_;
};

// Counts setupSequence calls, which shows that a call made through the interface pointer arrives
// at the override.
class TestSettings : public LumoRenderSettings {
 public:
  explicit TestSettings(LumoPluginDesc *desc) : LumoRenderSettings(desc) {}
  void setupSequence(LumoSequenceData *) override { ++sequences; }
  int sequences = 0;
};

class TestView : public RenderViewBase {
 public:
  explicit TestView(LumoPluginDesc *desc) : RenderViewBase(desc) {}
  void setupSequence(LumoSequenceData *) override {}
};

// Belongs to no plug-in and carries whatever 64-bit ID the test picks, so it can be attached under
// an ID the plug-in itself does not answer.
class LooseInterface : public PluginInterface {
 public:
  explicit LooseInterface(InterfaceID id) : id_(id) {}
  InterfaceID getInterfaceID() override { return id_; }
  PluginBase *getPlugin() override { return nullptr; }

 private:
  InterfaceID id_;
};

}  // namespace

// The host tells descriptors apart by address, not by ID: b and b2 share 0x20 and both get in,
// while adding &a again returns 0. That leaves three entries.
TEST(LumoPluginHost, RegistersEachDescriptorOnceAndFindsTheNewest) {
  LumoPluginHost host;
  TestDesc a(0x10, "TexA"), b(0x20, "TexB"), b2(0x20, "TexB");
  EXPECT_EQ(host.addPluginDesc(&a), 1);
  EXPECT_EQ(host.addPluginDesc(&a), 0);
  EXPECT_EQ(host.addPluginDesc(&b), 1);
  EXPECT_EQ(host.addPluginDesc(&b2), 1);
  EXPECT_EQ(host.addPluginDesc(nullptr), 0);
  EXPECT_EQ(host.getNumPluginDescs(), 3);
  // With equal IDs the later registration wins. Once b2 is removed, the same search falls back to
  // b.
  EXPECT_EQ(host.findPluginDesc(0x20), &b2);
  EXPECT_EQ(host.findPluginDescByName("TexA"), &a);
  EXPECT_EQ(host.findPluginDescByName("texa"), nullptr);
  // All 64 bits of the ID count: this one has the low word of 0x20 but a high word of 1, so it
  // matches nothing.
  EXPECT_EQ(host.findPluginDesc(0x20ull | (1ull << 32)), nullptr);
  EXPECT_EQ(host.removePluginDesc(&b2), 1);
  EXPECT_EQ(host.removePluginDesc(&b2), 0);
  EXPECT_EQ(host.findPluginDesc(0x20), &b);
  EXPECT_EQ(host.getPluginDesc(5), nullptr);
}

TEST(LumoPluginDesc, RegistrationGoesToANonNullHostOnly) {
  LumoPluginHost host;
  LumoParameterListDesc params;
  TestDesc plain(1, "Plain"), withParams(2, "WithParams", &params);
  // A null host is accepted and ignored in both directions; the count of 2 further down comes from
  // the real host alone.
  plain.registerPlugin(nullptr);
  plain.unregisterPlugin(nullptr);
  plain.registerPlugin(&host);
  withParams.registerPlugin(&host);
  EXPECT_EQ(host.getNumPluginDescs(), 2);
  plain.unregisterPlugin(&host);
  EXPECT_EQ(host.findPluginDescByName("Plain"), nullptr);
  EXPECT_EQ(host.findPluginDescByName("WithParams"), &withParams);
  EXPECT_EQ(plain.getNotice(), nullptr);
}

TEST(LumoPlugin, AnswersThePluginInterfaceAndItsDescriptor) {
  TestDesc desc(0x30, "LightTest");
  Plugin *plugin = desc.newPlugin(nullptr);
  PluginInterface *iface = plugin->getInterface(EXT_LUMO_PLUGIN);
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->getInterfaceID(), EXT_LUMO_PLUGIN);
  EXPECT_STREQ(iface->getInterfaceName(), "EXT_LUMO_PLUGIN");
  EXPECT_EQ(iface->getPlugin(), plugin);
  EXPECT_EQ(plugin->getPluginDesc(), &desc);
  EXPECT_STREQ(plugin->getTypeName(), "LightTest");

  // The same low word with a high word set is not the plug-in interface; it
  // is looked up in the attached list.
  LooseInterface loose(EXT_LUMO_PLUGIN | (7ull << 32));
  // Asked before and after attaching: null first and the attached object afterwards, which shows
  // that the answer comes from the list.
  EXPECT_EQ(plugin->getInterface(EXT_LUMO_PLUGIN | (7ull << 32)), nullptr);
  plugin->attachInterface(&loose, 0);
  EXPECT_EQ(plugin->getInterface(EXT_LUMO_PLUGIN | (7ull << 32)), &loose);

  // Without a parameter description there is no list.
  auto *lumo = static_cast<LumoPluginInterface *>(iface);
  EXPECT_EQ(lumo->getParamList(), nullptr);
  EXPECT_EQ(lumo->setParameter(nullptr), 0);
  EXPECT_EQ(lumo->getParameter("color"), nullptr);
  // Nothing is asserted for these four calls. They have to return normally with no parameter list
  // and no renderer.
  lumo->renderBegin(nullptr);
  lumo->frameBegin(nullptr);
  lumo->frameEnd(nullptr);
  lumo->renderEnd(nullptr);
  // The attached interface is a stack object, so it is still alive while the plug-in is deleted.
  desc.deletePlugin(plugin);
}

TEST(LumoPlugin, MakesAndFreesItsParameterListThroughTheDescription) {
  LumoParameterListDesc params;
  TestDesc desc(0x31, "WithList", &params);
  Plugin *plugin = desc.newPlugin(nullptr);
  auto *lumo = static_cast<LumoPluginInterface *>(plugin->getInterface(EXT_LUMO_PLUGIN));
  ASSERT_NE(lumo->getParamList(), nullptr);
  EXPECT_EQ(lumo->getParamList()->getDesc(), &params);
  EXPECT_EQ(lumo->getParameter("unknown"), nullptr);
  // Here a list exists, so the call goes through caching with a null renderer and no bound fields.
  lumo->frameBegin(nullptr);
  desc.deletePlugin(plugin);  // the leak checker sees a list that is not freed
}

TEST(LumoRenderSettings, AnswersBothPartsWithAZeroHighWordOnly) {
  TestDesc desc(0x40, "SettingsTest");
  TestSettings settings(&desc);
  PluginInterface *rs = settings.getInterface(EXT_RENDER_SETTINGS);
  ASSERT_NE(rs, nullptr);
  // The cast is valid because the pointer was obtained with EXT_RENDER_SETTINGS. Null data is fine
  // for the override, which ignores its argument; setupFrame is not overridden, so the base
  // version runs and the counter stays at 1.
  static_cast<RenderSettingsInterface *>(rs)->setupSequence(nullptr);
  static_cast<RenderSettingsInterface *>(rs)->setupFrame(nullptr);
  EXPECT_EQ(settings.sequences, 1);
  EXPECT_EQ(rs->getPlugin(), static_cast<Plugin *>(&settings));
  // Compares the pointer, not text: this interface has no name, unlike EXT_LUMO_PLUGIN above, so
  // code that prints names must expect null.
  EXPECT_EQ(rs->getInterfaceName(), nullptr);
  PluginInterface *lp = settings.getInterface(EXT_LUMO_PLUGIN);
  ASSERT_NE(lp, nullptr);
  EXPECT_EQ(lp->getPlugin(), static_cast<Plugin *>(&settings));
  EXPECT_EQ(settings.getInterface(EXT_RENDER_SETTINGS | (1ull << 32)), nullptr);
  EXPECT_EQ(settings.getInterface(EXT_RENDER_VIEW), nullptr);
  EXPECT_EQ(settings.getInterface(EXT_TEXTURE), nullptr);

  // The view mirrors the settings: it answers its own ID and the plug-in ID, but not that of the
  // other kind.
  TestView view(&desc);
  PluginInterface *rv = view.getInterface(EXT_RENDER_VIEW);
  ASSERT_NE(rv, nullptr);
  EXPECT_EQ(rv->getInterfaceID(), EXT_RENDER_VIEW);
  EXPECT_EQ(rv->getPlugin(), static_cast<Plugin *>(&view));
  EXPECT_NE(view.getInterface(EXT_LUMO_PLUGIN), nullptr);
  EXPECT_EQ(view.getInterface(EXT_RENDER_SETTINGS), nullptr);
}

// Starts and stops pair up like a counter: two starts and one stop leave the core running, and the
// second stop ends it. The first check needs a core that is not running, so other tests in this
// process must balance their calls.
TEST(LumoCore, InitAndDoneNest) {
  EXPECT_EQ(lumoIsRunning(), 0);
  EXPECT_NE(lumoInit(0), 0);
  EXPECT_NE(lumoInit(1), 0);
  lumoDone();
  EXPECT_NE(lumoIsRunning(), 0);
  lumoDone();
  EXPECT_EQ(lumoIsRunning(), 0);
  lumoDone();  // one too many changes nothing
  EXPECT_EQ(lumoIsRunning(), 0);
}
