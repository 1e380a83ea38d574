// The window utilities and the event connector registry.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

#include <string>
#include <vector>

#include "coregui/eventconnector.h"
#include "coregui/eventloop.h"
#include "coregui/windowutils.h"
#include "guitest.h"

namespace {

// Exercises the connector registry through a host that logs its hook calls, then the event loop
// bridge, then the window helpers on real windows. The registry tests dispatch no events; they
// judge by the registry's contents and the log. The bridge test relies on static state that
// outlasts the loop objects. The window tests get a new frame and panel each from their fixture,
// and the frame stays hidden unless a test shows it.
class Page : public wxEventConnector {
 public:
  void OnA(wxCommandEvent&) {}
  void OnB(wxCommandEvent&) {}
};

// The hooks only log, as "connect type/id", and leave the registry alone. Counts that change
// therefore come from the base class's own bookkeeping.
class RecordingHost : public wxEventHost {
 public:
  void OnConnect(wxEventConnector*, int id, int type, wxObjectEventFunction) override {
    calls.push_back("connect " + std::to_string(type) + "/" + std::to_string(id));
  }
  void OnDisconnect(wxEventConnector*, int id, int type, wxObjectEventFunction) override {
    calls.push_back("disconnect " + std::to_string(type) + "/" + std::to_string(id));
  }
  size_t Count(int type) const { return m_registry.count(type); }
  std::vector<std::string> calls;
};

// Casts the handler to the generic type that registrations store, so that connecting and
// disconnecting pass the same value.
wxObjectEventFunction A() { return wxCommandEventHandler(Page::OnA); }
wxObjectEventFunction B() { return wxCommandEventHandler(Page::OnB); }

TEST(EventHost, EqualRegistrationsNeedOneRemovalEach) {
  RecordingHost host;
  Page page, other;
  page.ConnectEvent(&host, 7, 100, A());
  // The same four values again: this adds a second entry instead of merging with the first.
  page.ConnectEvent(&host, 7, 100, A());
  other.ConnectEvent(&host, 8, 100, B());
  page.ConnectEvent(&host, 7, 200, A());
  // Two entries from page and one from other; the registration for type 200 is filed under its own
  // key.
  ASSERT_EQ(host.Count(100), 3u);
  // Insertion order holds within one event type.
  auto range = host.GetRegistry().equal_range(100);
  std::vector<int> ids;
  for (auto it = range.first; it != range.second; ++it) ids.push_back(it->second.id);
  EXPECT_EQ(ids, (std::vector<int>{7, 7, 8}));

  page.DisconnectEvent(&host, 7, 100, A());
  EXPECT_EQ(host.Count(100), 2u);
  page.DisconnectEvent(&host, 7, 100, A());
  EXPECT_EQ(host.Count(100), 1u);
  EXPECT_EQ(host.GetRegistry().find(100)->second.connector, &other);
  // Same connector, identifier and handler as the removed entries, so only the event type
  // protected it.
  EXPECT_EQ(host.Count(200), 1u);
}

TEST(EventHost, RemovingAnUnknownRegistrationChangesNothingButStillCallsTheHook) {
  RecordingHost host;
  Page page, other;
  page.ConnectEvent(&host, 7, 100, A());
  // Each of identifier, handler, connector and event type differs once.
  page.DisconnectEvent(&host, 9, 100, A());
  page.DisconnectEvent(&host, 7, 100, B());
  other.DisconnectEvent(&host, 7, 100, A());
  page.DisconnectEvent(&host, 7, 300, A());
  EXPECT_EQ(host.Count(100), 1u);
  // The log shows what was asked for, not what was found. The two equal "disconnect 100/7" entries
  // are the wrong handler and the wrong connector, which the text can't tell apart.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"connect 100/7", "disconnect 100/9", "disconnect 100/7",
                                                   "disconnect 100/7", "disconnect 300/7"}));
}

// Needs to be the first user of the bridge in the process, because ownership is given out once and
// not again after the owner is gone.
TEST(EventLoopBridge, InstallsNothingAndOnlyTheFirstOwns) {
  // May be null when no loop runs; the checks only need it to stay the same.
  wxEventLoopBase* active = wxEventLoopBase::GetActive();
  auto* first = new wxDLLHookEventLoop;
  auto* second = new wxDLLHookEventLoop;
  EXPECT_TRUE(wxDLLHookEventLoop::IsInstalled());
  EXPECT_EQ(wxDLLHookEventLoop::GetOwner(), first);
  EXPECT_EQ(wxEventLoopBase::GetActive(), active);
  EXPECT_EQ(first->GetPreviousLoop(), active);
  EXPECT_EQ(first->Run(), 1);
  EXPECT_FALSE(first->Pending());
  // The loop that isn't the owner goes first, to show that its destructor leaves the slot alone.
  // Deleting the owner first would hide that.
  delete second;
  EXPECT_EQ(wxDLLHookEventLoop::GetOwner(), first);
  delete first;
  EXPECT_EQ(wxDLLHookEventLoop::GetOwner(), nullptr);
  // The installed flag outlives the owner, so an empty owner slot doesn't mean that no bridge was
  // ever made.
  EXPECT_TRUE(wxDLLHookEventLoop::IsInstalled());
  // Later loops never own the slot again.
  wxDLLHookEventLoop third;
  EXPECT_EQ(wxDLLHookEventLoop::GetOwner(), nullptr);
}

class WindowUtils : public GuiTest::Test {
 protected:
  void SetUp() override {
    frame = new wxFrame(nullptr, wxID_ANY, "Window utilities", wxDefaultPosition, wxSize(300, 240));
    panel = new wxPanel(frame);
  }
  wxFrame* frame = nullptr;
  wxPanel* panel = nullptr;
};

TEST_F(WindowUtils, EnableSizerReachesNestedStaticBoxes) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* button = new wxButton(panel, wxID_ANY, "Button");
  top->Add(button);
  // A spacer is a sizer item with neither window nor sizer, which the walk has to step over.
  top->AddSpacer(10);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  auto* text = new wxTextCtrl(panel, wxID_ANY);
  row->Add(text);
  top->Add(row);
  auto* outerBox = new wxStaticBoxSizer(wxVERTICAL, panel, "Outer");
  // Controls in a static box sizer are children of the box, not of the panel.
  auto* check = new wxCheckBox(outerBox->GetStaticBox(), wxID_ANY, "Check");
  outerBox->Add(check);
  auto* innerBox = new wxStaticBoxSizer(wxVERTICAL, outerBox->GetStaticBox(), "Inner");
  auto* innerText = new wxTextCtrl(innerBox->GetStaticBox(), wxID_ANY);
  innerBox->Add(innerText);
  outerBox->Add(innerBox);
  top->Add(outerBox);
  panel->SetSizer(top);

  const std::vector<wxWindow*> all = {button, text, check, innerText, outerBox->GetStaticBox(),
                                      innerBox->GetStaticBox()};
  wxEnableSizer(top, false);
  // IsThisEnabled reads the window's own flag. IsEnabled would also be false under a disabled
  // parent and so wouldn't prove that the walk reached each window.
  for (wxWindow* w : all) EXPECT_FALSE(w->IsThisEnabled()) << w->GetClassInfo()->GetClassName();
  wxEnableSizer(top, true);
  for (wxWindow* w : all) EXPECT_TRUE(w->IsThisEnabled()) << w->GetClassInfo()->GetClassName();
  // Only the inner box and its contents change; the check box beside it in the outer box stays
  // enabled.
  wxEnableStaticBoxSizer(innerBox, false);
  EXPECT_FALSE(innerBox->GetStaticBox()->IsThisEnabled());
  EXPECT_FALSE(innerText->IsThisEnabled());
  EXPECT_TRUE(check->IsThisEnabled());
  // A null sizer is accepted and does nothing.
  wxEnableSizer(nullptr, false);
  wxEnableStaticBoxSizer(nullptr, false);
}

TEST_F(WindowUtils, ScopedGuards) {
  {
    wxScopedWindowDisabler none(nullptr);
  }
  {
    wxScopedWindowDisabler off(panel);
    EXPECT_FALSE(panel->IsThisEnabled());
  }
  EXPECT_TRUE(panel->IsThisEnabled());
  {
    wxScopedFreeze outer(panel);
    {
      // Freezes are counted, so the panel is now frozen twice and needs two thaws.
      wxScopedFreeze inner(panel);
      EXPECT_TRUE(panel->IsFrozen());
    }
    // The inner guard's thaw leaves the outer freeze in place.
    EXPECT_TRUE(panel->IsFrozen());
  }
  EXPECT_FALSE(panel->IsFrozen());
}

TEST_F(WindowUtils, FindParentOfClass) {
  auto* button = new wxButton(panel, wxID_ANY, "Button");
  // The search starts at the window itself, not at its parent.
  EXPECT_EQ(wxFindParentOfClass(button, wxCLASSINFO(wxButton)), button);
  EXPECT_EQ(wxFindParentOfClass(button, wxCLASSINFO(wxPanel)), panel);
  EXPECT_EQ(wxFindParentOfClass(button, wxCLASSINFO(wxTopLevelWindow)), frame);  // through a base class
  // With no match the walk runs off the top of the parent chain and gives null.
  EXPECT_EQ(wxFindParentOfClass(button, wxCLASSINFO(wxDialog)), nullptr);
  EXPECT_EQ(wxFindParentOfClass(button, nullptr), nullptr);
  EXPECT_EQ(wxFindParentOfClass(nullptr, wxCLASSINFO(wxPanel)), nullptr);
}

TEST_F(WindowUtils, ThinWrapperParentsADialogAndLeavesTheWindowAlone) {
  frame->Show();
  // Showing a window can take effect only after events are processed, so wait before using its
  // native handle.
  ASSERT_TRUE(GuiTest::PumpUntil([&] { return frame->IsShownOnScreen(); }));
  void* handle = frame->GetHandle();
  {
    // Wraps a native window that still belongs to the frame. The inner scope ends the wrapper's
    // life before the checks that the frame survived.
    wxWindowThinWrapper parent(handle);
    EXPECT_EQ(parent.GetHandle(), handle);
    // The answer has to be arranged beforehand, since ShowModal doesn't return until the dialog is
    // closed.
    GuiTest::ExpectDialog(wxID_YES, nullptr, "Over the frame");
    wxMessageDialog box(&parent, "Text", "Over the frame", wxYES_NO);
    EXPECT_EQ(box.ShowModal(), wxID_YES);
  }
  // Lets events left over from the dialog and the wrapper run first, so that late damage to the
  // frame would be seen.
  GuiTest::Pump();
  EXPECT_EQ(frame->GetHandle(), handle);
  EXPECT_TRUE(frame->IsShownOnScreen());
}

}  // namespace
