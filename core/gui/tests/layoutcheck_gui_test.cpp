// The generic layout check of the window-test kit and the first placement of
// top-level windows within the screen's work area.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include <string>
#include <vector>

#include "coregui/foldpanel.h"
#include "coregui/layoutcheck.h"
#include "guitest.h"

namespace {

class LayoutCheck : public GuiTest::Test {};

// The faults of the frame once shown, each mentioning the name of the
// control it is about.
std::vector<std::string> Faults(wxFrame* frame) {
  frame->Show();
  GuiTest::PumpUntil([&] { return frame->IsShownOnScreen(); });
  GuiTest::Pump();
  return wxFindLayoutFaults(frame);
}

bool Mentions(const std::vector<std::string>& faults, const std::string& name) {
  for (const std::string& f : faults)
    if (f.find("\"" + name + "\"") != std::string::npos) return true;
  return false;
}

TEST_F(LayoutCheck, FindsControlsOutsideTheirParentOrCrossingAGroupBox) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Layout", wxPoint(10, 10), wxSize(300, 200));
  auto* panel = new wxPanel(frame, wxID_ANY, wxPoint(0, 0), wxSize(300, 200));
  new wxButton(panel, wxID_ANY, "In", wxPoint(10, 10), wxSize(60, 30), 0, wxDefaultValidator, "inside");
  new wxButton(panel, wxID_ANY, "Out", wxPoint(270, 10), wxSize(60, 30), 0, wxDefaultValidator, "beyond");
  new wxStaticBox(panel, wxID_ANY, "Group", wxPoint(10, 60), wxSize(150, 100), 0, "group");
  new wxButton(panel, wxID_ANY, "Held", wxPoint(20, 90), wxSize(60, 30), 0, wxDefaultValidator, "held");
  new wxButton(panel, wxID_ANY, "Across", wxPoint(120, 90), wxSize(80, 30), 0, wxDefaultValidator, "across");
  auto* hidden = new wxButton(panel, wxID_ANY, "Hidden", wxPoint(280, 150), wxSize(80, 30), 0, wxDefaultValidator,
                              "hidden");
  hidden->Hide();
  const std::vector<std::string> faults = Faults(frame);
  EXPECT_TRUE(Mentions(faults, "beyond"));
  EXPECT_TRUE(Mentions(faults, "across"));
  for (const char* fine : {"inside", "held", "hidden"}) EXPECT_FALSE(Mentions(faults, fine)) << fine;
  EXPECT_EQ(faults.size(), 2u);
  GuiTest::Screenshot(frame, "layoutcheck_faults");
}

TEST_F(LayoutCheck, AScrollingParentOffersItsScrolledAreaInTheDirectionsItScrolls) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Scrolled", wxPoint(10, 10), wxSize(200, 150));
  auto* scrolled = new wxScrolledWindow(frame, wxID_ANY, wxPoint(0, 0), wxSize(200, 150));
  scrolled->SetScrollRate(0, 10);  // vertically only
  scrolled->SetVirtualSize(200, 600);
  new wxButton(scrolled, wxID_ANY, "Low", wxPoint(10, 500), wxSize(60, 30), 0, wxDefaultValidator, "low");
  new wxButton(scrolled, wxID_ANY, "Wide", wxPoint(160, 20), wxSize(100, 30), 0, wxDefaultValidator, "wide");
  const std::vector<std::string> faults = Faults(frame);
  EXPECT_FALSE(Mentions(faults, "low"));
  EXPECT_TRUE(Mentions(faults, "wide"));
}

// Text too large for its control: labels, buttons and fold captions cut
// sideways, a label that ends with an ellipsis being fine.
TEST_F(LayoutCheck, FindsTextCutByItsControl) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Cut", wxPoint(10, 10), wxSize(400, 300));
  auto* panel = new wxPanel(frame, wxID_ANY, wxPoint(0, 0), wxSize(400, 300));
  const wxString text = "A label much longer than its place";
  new wxStaticText(panel, wxID_ANY, text, wxPoint(5, 5), wxSize(40, -1), 0, "cutLabel");
  new wxStaticText(panel, wxID_ANY, text, wxPoint(5, 35), wxSize(40, -1), wxST_ELLIPSIZE_END, "ellipsized");
  new wxStaticText(panel, wxID_ANY, "Fits", wxPoint(5, 65), wxDefaultSize, 0, "fitting");
  new wxButton(panel, wxID_ANY, "Default", wxPoint(5, 95), wxSize(48, -1), 0, wxDefaultValidator, "cutButton");
  new wxButton(panel, wxID_ANY, "Default", wxPoint(5, 135), wxDefaultSize, 0, wxDefaultValidator, "button");
  auto* bar = new wxSizedFoldPanelBar(panel, wxID_ANY, wxPoint(200, 5), wxSize(60, 200));
  bar->AddFoldPanel("A caption wider than the bar");
  bar->RecalcLayout();
  const std::vector<std::string> faults = Faults(frame);
  // (A check box given less than its text makes GTK itself complain.)
  for (const char* cut : {"cutLabel", "cutButton", "wxSizedCaptionBar"})
    EXPECT_TRUE(Mentions(faults, cut)) << cut;
  for (const char* fine : {"ellipsized", "fitting", "button"}) EXPECT_FALSE(Mentions(faults, fine)) << fine;
}

// At a window's first size nothing may need scrolling: a fold caption cut
// at the bar's lower edge is a fault then, not while the user scrolls.
TEST_F(LayoutCheck, AtTheFirstSizeAScrollingParentOffersOnlyWhatShows) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "First", wxPoint(10, 10), wxSize(300, 200));
  auto* bar = new wxSizedFoldPanelBar(frame, wxID_ANY, wxPoint(0, 0), wxSize(300, 200));
  for (int i = 0; i < 12; ++i) bar->AddFoldPanel("Caption " + std::to_string(i));
  bar->RecalcLayout();
  frame->Show();
  GuiTest::PumpUntil([&] { return frame->IsShownOnScreen(); });
  GuiTest::Pump();
  EXPECT_TRUE(wxFindLayoutFaults(frame).empty());
  const std::vector<std::string> first = wxFindLayoutFaults(frame, true);
  EXPECT_TRUE(Mentions(first, "wxSizedFoldPanel")) << first.size();
  // Tall enough for every caption, the first size is right.
  frame->SetClientSize(300, bar->GetVirtualSize().y);
  frame->Layout();
  GuiTest::Pump();
  EXPECT_EQ(wxFindLayoutFaults(frame, true), std::vector<std::string>{});
}

// At the first size a page never scrolls sideways, even in a window as wide
// as the work area; up and down it may, in a window as tall as the work area.
TEST_F(LayoutCheck, AtTheFirstSizeNothingScrollsSidewaysInAWindowAsWideAsTheScreen) {
  const wxRect area = wxWorkAreaOf(nullptr);
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Wide", area.GetPosition(), area.GetSize());
  auto* scrolled = new wxScrolledWindow(frame, wxID_ANY);
  scrolled->SetScrollRate(10, 10);
  scrolled->SetVirtualSize(area.width + 300, area.height + 300);
  // Panels, which take no focus (a focused control is scrolled into view).
  new wxPanel(scrolled, wxID_ANY, wxPoint(area.width + 100, 10), wxSize(60, 30), 0, "far");
  new wxPanel(scrolled, wxID_ANY, wxPoint(10, area.height + 100), wxSize(60, 30), 0, "low");
  frame->Show();
  GuiTest::PumpUntil([&] { return frame->IsShownOnScreen() && frame->GetSize() == area.GetSize(); }, 3000);
  GuiTest::Pump();
  scrolled->Scroll(0, 0);
  GuiTest::PumpUntil([&] { return scrolled->GetViewStart() == wxPoint(0, 0); }, 2000);
  ASSERT_EQ(frame->GetSize(), area.GetSize());
  EXPECT_FALSE(Mentions(wxFindLayoutFaults(frame), "far"));
  const std::vector<std::string> first = wxFindLayoutFaults(frame, true);
  EXPECT_TRUE(Mentions(first, "far")) << testing::PrintToString(first);
  EXPECT_FALSE(Mentions(first, "low"));
}

// A page too wide for its room puts its widest labels of several words on two
// lines, the widest first, and no more than it needs.
TEST_F(LayoutCheck, WrappingLabelsNarrowsAPageWidestFirst) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Wrap", wxPoint(10, 10), wxSize(800, 300));
  auto* page = new wxPanel(frame);
  auto* grid = new wxFlexGridSizer(4, 5, 5);
  const char* texts[] = {"Highlight Glossiness of the layer", "Short", "Reflection Glossiness", "Unbreakable"};
  std::vector<wxStaticText*> labels;
  for (const char* text : texts) {
    labels.push_back(new wxStaticText(page, wxID_ANY, text));
    grid->Add(labels.back());
  }
  page->SetSizer(grid);
  const int full = grid->CalcMin().x;
  EXPECT_FALSE(wxWrapLabelsToWidth(page, full));
  // Room for a little less: only the widest label is wrapped.
  EXPECT_TRUE(wxWrapLabelsToWidth(page, full - 10));
  EXPECT_EQ(labels[0]->GetLabel(), "Highlight Glossiness\nof the layer");
  EXPECT_EQ(labels[2]->GetLabel(), "Reflection Glossiness");
  EXPECT_LE(grid->CalcMin().x, full - 10);
  // No room at all: every label of several words wrapped once, one word kept.
  EXPECT_TRUE(wxWrapLabelsToWidth(page, 1));
  EXPECT_EQ(labels[2]->GetLabel(), "Reflection\nGlossiness");
  EXPECT_EQ(labels[1]->GetLabel(), "Short");
  EXPECT_EQ(labels[3]->GetLabel(), "Unbreakable");
  EXPECT_FALSE(wxWrapLabelsToWidth(page, 1));
}

TEST(FirstPlacement, TheRememberedOrBestSizeWithinTheWorkArea) {
  const wxRect area(0, 30, 1280, 994);
  struct Case {
    wxSize best, remembered;
    wxPoint position;
    wxRect placed;
  };
  const std::vector<Case> cases = {
      // The best size where nothing is remembered, at the work area's corner.
      {{600, 400}, wxDefaultSize, wxDefaultPosition, {0, 30, 600, 400}},
      // A remembered size wins over the best one.
      {{600, 400}, {700, 500}, {100, 100}, {100, 100, 700, 500}},
      // Larger than the work area: cut to it.
      {{1500, 1200}, wxDefaultSize, wxDefaultPosition, {0, 30, 1280, 994}},
      // Reaching past the bottom right: moved back in, not shrunk.
      {{600, 400}, wxDefaultSize, {1000, 900}, {680, 624, 600, 400}},
      // Above the work area (under a panel): moved down.
      {{300, 200}, wxDefaultSize, {50, 0}, {50, 30, 300, 200}},
      // A half-known remembered size is not used.
      {{300, 200}, {-1, 700}, {10, 40}, {10, 40, 300, 200}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(wxFirstPlacement(c.best, c.remembered, c.position, area), c.placed)
        << c.best.x << "x" << c.best.y << " remembered " << c.remembered.x << "x" << c.remembered.y;
}

}  // namespace
