// Helpers of the light pages' tests: selected lights added to the active
// document, and, for the tests without a display, the controls of a page as
// plain values, a colour dialog with a fixed answer, and a fixture that
// drives a page through them.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "coregui/dialogs.h"
#include "lumoforrhino/eventwatcher.h"
#include "lumoforrhino/lightpages.h"
#include "lumoforrhino/plugin.h"
#include "rhino/host.h"

namespace LightPageSupport {

// The active document's light table.
inline CRhinoLightTable& ActiveLightTable() { return RhinoApp().ActiveDoc()->m_light_table; }

// Adds `light` to the active document, selected and carrying `data` when
// given; answers its table index.
inline int AddSelectedLight(ON_Light light, ON_UserData* data = nullptr) {
  if (data) {
    EXPECT_TRUE(light.AttachUserData(data));
  }
  CRhinoLightTable& table = ActiveLightTable();
  const int index = table.AddLight(light);
  table[index].Select(true);
  return index;
}

// The record of kind `Record` the table's light at `index` carries, or null.
template <class Record>
Record* RecordOn(int index) {
  return dynamic_cast<Record*>(ActiveLightTable()[index].Light().GetUserData(Record::m_userdata_id));
}

// Gathers and fills a page; answers whether it is shown.
template <class Page>
bool ShowAndFill(Page& page) {
  const bool shown = page.ShowPageForSelection();
  if (shown) page.InitControls();
  return shown;
}

// The controls of a page as plain values.
class ControlsStandIn : public LumoForRhino::LightPageView {
 public:
  std::wstring GetText(int id) const override { return Get(text, id, std::wstring()); }
  void SetText(int id, const std::wstring& t) override { text[id] = t; }
  int GetCheck(int id) const override { return Get(check, id, 0); }
  void SetCheck(int id, int state) override { check[id] = state; }
  void SetListItems(int id, const std::vector<std::wstring>& i) override { items[id] = i; }
  int GetListSelection(int id) const override { return Get(selection, id, -1); }
  void SetListSelection(int id, int index) override { selection[id] = index; }
  void Repaint() override { ++repaints; }
  wxWindow* DialogParent() override { return nullptr; }

  std::map<int, std::wstring> text;
  std::map<int, int> check;
  std::map<int, std::vector<std::wstring>> items;
  std::map<int, int> selection;
  int repaints = 0;

 private:
  template <class M, class V>
  static V Get(const M& m, int id, V fallback) {
    auto it = m.find(id);
    return it == m.end() ? fallback : it->second;
  }
};

// A click on `box` moves it by the dialog's cycle: unchecked, checked,
// (indeterminate,) unchecked.
inline void ClickBox(ControlsStandIn& controls, LumoForRhino::LightPageHandler& model, int box, bool threeState = true) {
  int& state = controls.check[box];
  using LumoForRhino::kChecked;
  using LumoForRhino::kIndeterminate;
  using LumoForRhino::kUnchecked;
  state = state == kUnchecked ? kChecked : (state == kChecked && threeState) ? kIndeterminate : kUnchecked;
  model.OnBoxClicked(box);
}

// A colour dialog that answers a fixed colour and records where it started.
class ColorAnswer final : public TavLumoCore::BaseColorDialog {
 public:
  bool PickColor(wxWindow*, LmUtils::Color& out, const LmUtils::Color& in) override {
    started = in;
    if (confirm) out = answer;
    return confirm;
  }
  bool confirm = true;
  LmUtils::Color answer{0.25f, 0.5f, 1.0f};
  LmUtils::Color started{-1.0f, -1.0f, -1.0f};
};

// A page on a new document, its controls the stand-in, the colour dialog
// the fixed answer and the plug-in's event watcher the fixture's.
template <class Page>
class PageFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RhinoHost::NewDocument());
    LumoForRhino::SetPlugInEventWatcher(&watcher);
    colors = std::make_shared<ColorAnswer>();
    TavLumoCore::setColorDialog(colors);
    page.Model().SetView(&controls);
  }
  void TearDown() override {
    page.Model().SetView(nullptr);
    TavLumoCore::setColorDialog(nullptr);
    LumoForRhino::SetPlugInEventWatcher(nullptr);
  }

  // Gathers and fills the page; answers whether it is shown.
  bool Show() { return ShowAndFill(page); }
  void Type(int id, const std::wstring& text) {
    controls.text[id] = text;
    page.Model().OnTextChanged(id);
  }
  void Leave(int id) { page.Model().OnKillFocus(id); }
  bool Flagged() const { return watcher.m_bLightsModified && watcher.m_bLightsAdded && watcher.m_bLightsDeleted; }
  void ClearFlags() { watcher.ClearDirtyFlags(); }

  LumoForRhino::CLumoForRhinoEventWatcher watcher;
  std::shared_ptr<ColorAnswer> colors;
  ControlsStandIn controls;
  Page page;
};

}  // namespace LightPageSupport
