// The plug-in libraries of fixture folders for the render tests that render
// fixture plug-ins through the driver.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

#include "lumo/lumoplugin.h"
#include "lumo/params.h"
#include "sdk/pluginmanager.h"

namespace RenderTest {

using namespace LmUtils;

// Loads the libraries of the masks ("<folder>/lumo_*.so"); makes instances
// and keeps the parameter holders it sets.
class FixturePlugins {
 public:
  explicit FixturePlugins(std::initializer_list<const char *> masks) {
    for (const char *mask : masks) manager.loadLibraries(mask, &host, nullptr);
  }
  ~FixturePlugins() { manager.deleteAllPlugins(); }
  LumoPluginInterface *make(const char *type) {
    Plugin *p = manager.createPluginByName(type, nullptr, 0);
    return p ? static_cast<LumoPluginInterface *>(p->getInterface(EXT_LUMO_PLUGIN)) : nullptr;
  }
  // Sets a parameter through a holder of type P made of `args`.
  template <class P, class... A>
  void set(LumoPluginInterface *p, A... args) {
    keep.emplace_back(new P(args...));
    ASSERT_EQ(p->setParameter(keep.back().get()), 1);
  }
  LumoPluginHost host;
  DefaultPluginManager manager;
  std::vector<std::unique_ptr<LumoPluginParameter>> keep;
};

}  // namespace RenderTest
