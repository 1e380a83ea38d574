// Helpers of the light pages' window tests: a fixture with a new document,
// the plug-in's event watcher the fixture's, and a frame for the panels.
#pragma once
#include <gtest/gtest.h>
#include <wx/frame.h>

#include "guitest.h"  // core/gui/testkit
#include "lumoforrhino/eventwatcher.h"
#include "lumoforrhino/plugin.h"
#include "rhino/host.h"

namespace LightPageSupport {

class PanelFrameTest : public GuiTest::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RhinoHost::NewDocument());
    LumoForRhino::SetPlugInEventWatcher(&watcher);
    frame = new wxFrame(nullptr, wxID_ANY, "Light pages");
  }
  void TearDown() override {
    frame->Destroy();
    GuiTest::Pump();
    LumoForRhino::SetPlugInEventWatcher(nullptr);
    GuiTest::Test::TearDown();
  }

  CRhinoLightTable& Table() { return RhinoApp().ActiveDoc()->m_light_table; }

  LumoForRhino::CLumoForRhinoEventWatcher watcher;
  wxFrame* frame = nullptr;
};

}  // namespace LightPageSupport
