// A fixture for the scene walk: the plug-in's renderer is a manager over the
// recording plug-in library, the event watcher is registered, and a render
// request drives the host's render framework over a document read from text.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/alloptions.h"
#include "core/plugman.h"
#include "core/textutils.h"
#include "lumoforrhino/eventwatcher.h"
#include "lumoforrhino/plugin.h"
#include "lumoforrhino/render.h"
#include "plugmantest_support.h"
#include "rhino/host.h"

namespace scenewalk {

// The smallest render plug-in the render framework accepts.
class TestRenderPlugIn : public CRhinoRenderPlugIn {
 public:
  GUID PlugInGuid() const override { return ON_UuidFromString("0E4B2A61-77C9-4C1A-9D3E-5B8F2A6C1D40"); }
  const wchar_t *PlugInTitle() const override { return L"Scene walk test"; }
  const wchar_t *PlugInVersionText() const override { return L"1"; }
  CRhinoCommand::result RenderScene(const CRhinoCommandContext &, bool) override { return CRhinoCommand::nothing; }
};

class SceneWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(manager.loadPlugins(TavLumoCore::utf8ToWide(TEST_RECORDER_DIR)));
    control = plugmantest::controlOf(manager);
    ASSERT_NE(control, nullptr);
    control->clearRefusals();
    LumoForRhino::SetPlugInRenderer(&manager);
    watcher.Register();
    watcher.Enable(true);
    LumoForRhino::SetPlugInEventWatcher(&watcher);
    LumoForRhino::clearSceneCache();
    LumoForRhino::clearLightCache();
    RhinoHost::SetMessageSink([this](const std::string &line) { messages.push_back(line); });
    ASSERT_TRUE(RhinoHost::NewDocument());
  }
  void TearDown() override {
    RhinoHost::CloseRenderFrames();
    RhinoHost::SetMessageSink(nullptr);
    LumoForRhino::clearSceneCache();
    LumoForRhino::clearLightCache();
    LumoForRhino::SetPlugInEventWatcher(nullptr);
    watcher.Enable(false);
    watcher.UnRegister();
    LumoForRhino::SetPlugInRenderer(nullptr);
    if (control) control->clearRefusals();
  }

  CRhinoDoc &Doc() { return *RhinoApp().ActiveDoc(); }

  // Reads a document (the objects, views, ... of `body`, without the
  // braces) into the active document.
  void Open(const std::string &body) {
    const std::string text = R"({"format": "rhinohost-document", "version": 1, )" + body + "}";
    std::string error;
    ASSERT_TRUE(RhinoHost::ReadDocumentText(Doc(), text, false, L".", error)) << error;
  }

  // One render of the active document through a new request: the previous
  // scene is released first, as the render entry does.
  CRhinoSdkRender::RenderReturnCodes Render() {
    manager.reset();
    request = std::make_unique<LumoForRhino::CLumoForRhinoRender>(Doc(), plugin);
    CRhinoCommandContext context(Doc(), CRhinoCommandContext::script_ui);
    return request->Render(context, ON_2iSize(0, 0), L"Scene walk test", 12006);
  }

  // The node names, and "node -> geometry / material" lines.
  std::vector<std::string> NodeNames() const {
    std::vector<std::string> names;
    for (const TavLumoCore::Node &node : manager.nodes) names.push_back(TavLumoCore::wideToUtf8(node.name));
    return names;
  }
  const TavLumoCore::Node *FindNode(const std::wstring &name) const {
    for (const TavLumoCore::Node &node : manager.nodes)
      if (node.name == name) return &node;
    return nullptr;
  }

  TavLumoCore::AllOptions options;
  TavLumoCore::LumoPlugman manager{&options};
  TestRecorderControl *control = nullptr;
  LumoForRhino::CLumoForRhinoEventWatcher watcher;
  TestRenderPlugIn plugin;
  std::unique_ptr<LumoForRhino::CLumoForRhinoRender> request;
  std::vector<std::string> messages;
};

// A view of 320 x 240 pixels looking at the origin from (0, -10, 5).
inline const char *kView = R"("views": [{"name": "Perspective", "projection": "perspective",
    "camera_location": [0, -10, 5], "target": [0, 0, 0], "camera_up": [0, 0, 1], "lens": 50,
    "screen": [320, 240]}], "active_view": "Perspective")";

}  // namespace scenewalk
