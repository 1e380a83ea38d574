// The link label: what a click starts, its colours and "Copy link location".
#include <gtest/gtest.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <string>
#include <vector>

#include "coregui/hyperlink.h"
#include "guitest.h"

namespace {

// Drives link controls with synthetic mouse and menu events and checks the command, colours, size
// and clipboard text that result. The fixture swaps the launcher, which is set for the whole class
// and not per link, for one that records each argument vector and reports success. Tests read the
// outcome straight after GuiTest::PostEvent, so they count on the event having been handled when
// it returns.
class HyperLink : public GuiTest::Test {
 protected:
  void SetUp() override {
    frame = new wxFrame(nullptr, wxID_ANY, "Link", wxDefaultPosition, wxSize(320, 120));
    panel = new wxPanel(frame);
    frame->Show();
    // Nothing is ever really started: the launcher records its arguments.
    wxHyperLink::SetLauncher([this](const std::vector<wxString>& argv) {
      started.push_back(argv);
      return true;
    });
  }
  void TearDown() override {
    // The launcher captures this fixture, so it must be removed before the fixture is destroyed; a
    // later call would write into a dead vector.
    wxHyperLink::SetLauncher(nullptr);
    GuiTest::Test::TearDown();
  }
  // Posts the press alone: the link acts when the button goes down and needs no release.
  void LeftDown(wxHyperLink* link) {
    wxMouseEvent event(wxEVT_LEFT_DOWN);
    GuiTest::PostEvent(link, event);
  }

  // Owned by the toolkit's window tree, not by the fixture: panel is a child of frame, and the
  // links are children of panel.
  wxFrame* frame = nullptr;
  wxPanel* panel = nullptr;
  // One entry per launch, with the opener at index 0 and the target at index 1.
  std::vector<std::vector<wxString>> started;
};

wxColour Named(const char* name) { return wxTheColourDatabase->Find(name); }

TEST_F(HyperLink, ClickStartsTheOpenerWithTheTargetAsItsOneArgument) {
  // A target a shell would split or expand is still one argument.
  const wxString target = "http://127.0.0.1:8080/a b;$(touch x)&c=\"d\"";
  auto* link = new wxHyperLink(panel, wxID_ANY, target, "Home page");
  EXPECT_EQ(link->GetForegroundColour(), Named("BLUE"));
  EXPECT_TRUE(link->GetFont().GetUnderlined());
  EXPECT_EQ(link->GetToolTipText(), target);
  LeftDown(link);
  ASSERT_EQ(started.size(), 1u);
  ASSERT_EQ(started[0].size(), 2u);  // the opener and one argument
  EXPECT_EQ(started[0][0], "xdg-open");
  EXPECT_EQ(started[0][1], target);
  EXPECT_TRUE(link->IsVisited());
  EXPECT_EQ(link->GetForegroundColour(), Named("PURPLE"));
}

TEST_F(HyperLink, OnlyWebFtpAndMailTargetsAreOpenedButEveryClickVisits) {
  struct Case {
    const char* target;
    bool opened;
  };
  const Case cases[] = {
      {"http://127.0.0.1/", true},       {"https://127.0.0.1/", true},   {"ftp://127.0.0.1/pub", true},
      {"mailto:someone@127.0.0.1", true}, {"file:///etc/passwd", false}, {"/usr/bin/xterm", false},
      {"-e http://127.0.0.1/", false},    {" http://127.0.0.1/", false},  {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    // The record is shared by all rows, so it is emptied for the size check to count this row's
    // launches alone.
    started.clear();
    auto* link = new wxHyperLink(panel, wxID_ANY, c.target, "label");
    LeftDown(link);
    EXPECT_TRUE(link->IsVisited());
    EXPECT_EQ(link->GetForegroundColour(), Named("PURPLE"));
    ASSERT_EQ(started.size(), c.opened ? 1u : 0u);
    if (c.opened) {
      EXPECT_EQ(started[0], (std::vector<wxString>{"xdg-open", c.target}));
    }
    link->Destroy();
  }
}

// The double click is posted without the press that normally precedes it, so the single launch
// comes from the double click itself.
TEST_F(HyperLink, EmptyTargetOpensTheLabelAndADoubleClickOpensToo) {
  auto* link = new wxHyperLink(panel, wxID_ANY, wxEmptyString, "https://127.0.0.1/doc");
  wxMouseEvent event(wxEVT_LEFT_DCLICK);
  GuiTest::PostEvent(link, event);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0][1], "https://127.0.0.1/doc");
}

TEST_F(HyperLink, HoverColoursFollowTheVisitedState) {
  auto* link = new wxHyperLink(panel, wxID_ANY, "http://127.0.0.1/", "Home");
  wxMouseEvent enter(wxEVT_ENTER_WINDOW), leave(wxEVT_LEAVE_WINDOW);
  GuiTest::PostEvent(link, enter);
  EXPECT_EQ(link->GetForegroundColour(), Named("RED"));
  GuiTest::PostEvent(link, leave);
  EXPECT_EQ(link->GetForegroundColour(), Named("BLUE"));
  // From here the link is visited, so leaving it must restore purple where the same step gave blue
  // above.
  LeftDown(link);
  GuiTest::PostEvent(link, enter);
  GuiTest::PostEvent(link, leave);
  EXPECT_EQ(link->GetForegroundColour(), Named("PURPLE"));
}

TEST_F(HyperLink, LabelDefaultsToTheTargetAndSetsTheBestSize) {
  auto* named = new wxHyperLink(panel, wxID_ANY, "http://127.0.0.1/", "A much longer label than the target");
  auto* bare = new wxHyperLink(panel, wxID_ANY, "http://127.0.0.1/");
  EXPECT_EQ(bare->GetLabel(), "http://127.0.0.1/");
  wxClientDC dc(named);
  // Text extents depend on the font, so the DC must measure with the link's own; the sizes below
  // are compared exactly, with no margin.
  dc.SetFont(named->GetFont());
  const wxSize text = dc.GetTextExtent("A much longer label than the target");
  EXPECT_EQ(named->GetBestSize(), text);
  EXPECT_EQ(named->GetSize(), text);
  EXPECT_GT(named->GetBestSize().x, bare->GetBestSize().x);
}

TEST_F(HyperLink, CopyLinkLocationPutsTheTargetOnTheClipboard) {
  auto* link = new wxHyperLink(panel, wxID_ANY, "http://127.0.0.1/target", "The label");
  // The menu command is posted directly, so no popup menu has to be opened and answered.
  wxCommandEvent copy(wxEVT_MENU, wxHyperLink::ID_COPY_LOCATION);
  GuiTest::PostEvent(link, copy);
  ASSERT_TRUE(wxTheClipboard->Open());
  wxTextDataObject text;
  // The result is kept so that the clipboard is closed before an assertion can leave the test.
  const bool got = wxTheClipboard->GetData(text);
  wxTheClipboard->Close();
  ASSERT_TRUE(got);
  EXPECT_EQ(text.GetText(), "http://127.0.0.1/target");
  EXPECT_TRUE(started.empty());
}

TEST_F(HyperLink, PaintsItsLabel) {
  auto* link = new wxHyperLink(panel, wxID_ANY, "http://127.0.0.1/", "Painted label");
  link->SetBackgroundColour(*wxWHITE);
  ASSERT_TRUE(GuiTest::PumpUntil([&] { return link->IsShownOnScreen(); }));
  link->Refresh();
  // Refresh only marks the link for repainting; Update paints it at once, before the picture is
  // taken.
  link->Update();
  GuiTest::Screenshot(link, "hyperlink");
}

}  // namespace
