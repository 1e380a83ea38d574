// The widget kit's windows: fold panels, spin controls and validators.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "coregui/capture.h"
#include "coregui/foldpanel.h"
#include "coregui/layoutcheck.h"
#include "coregui/spinctrl.h"
#include "coregui/validators.h"
#include "guitest.h"

namespace {

class Widgets : public GuiTest::Test {
 protected:
  void SetUp() override {
    frame = new wxFrame(nullptr, wxID_ANY, "Widget kit", wxDefaultPosition, wxSize(360, 300));
    panel = new wxPanel(frame);
    frame->Show();
  }
  // Counts the value-changed events reaching the panel and keeps their
  // payloads.
  void Record() {
    panel->Bind(wxEVT_FLOATSPIN_CHANGED, [this](wxCommandEvent& e) {
      floats.push_back(*static_cast<float*>(e.GetClientData()));
    });
    panel->Bind(wxEVT_SPINCTRLEX_CHANGED, [this](wxCommandEvent& e) { ints.push_back(e.GetInt()); });
  }
  void LoseFocus(wxSpinTextBase* spin) {
    wxFocusEvent event(wxEVT_KILL_FOCUS, spin->GetTextCtrl()->GetId());
    GuiTest::PostEvent(spin->GetTextCtrl(), event);
  }
  void Arrow(wxSpinTextBase* spin, wxEventType type) {
    wxSpinEvent event(type, spin->GetSpinButton()->GetId());
    GuiTest::PostEvent(spin->GetSpinButton(), event);
  }
  // A bar with panels captioned A, B, C, ..., each with a content window
  // of the given height.
  wxSizedFoldPanelBar* MakeBar(const std::vector<wxString>& captions, int contentHeight = 120) {
    auto* bar = new wxSizedFoldPanelBar(panel, wxID_ANY, wxDefaultPosition, wxSize(300, 200));
    for (const wxString& caption : captions) {
      wxSizedFoldPanel* fold = bar->AddFoldPanel(caption);
      auto* page = new wxSizedFoldPanelWindow(fold, wxID_ANY);
      page->SetMinSize(wxSize(200, contentHeight));
      fold->SetContent(page);
    }
    return bar;
  }
  static std::vector<wxString> Captions(const wxSizedFoldPanelBar* bar) {
    std::vector<wxString> out;
    for (int i = 0; i < bar->GetFoldPanelCount(); ++i) out.push_back(bar->GetFoldPanel(i)->GetCaption());
    return out;
  }
  static int ScrollHeight(wxSizedFoldPanelBar* bar) {
    int w = 0, h = 0;
    bar->GetVirtualSize(&w, &h);
    return h;
  }

  wxFrame* frame = nullptr;
  wxPanel* panel = nullptr;
  std::vector<float> floats;
  std::vector<int> ints;
};

// ---------------------------------------------------------------------------
// Fold panels

// A bar given less width than its open panel (a splitter's pane does that)
// scrolls sideways: the panel keeps its width and its far control can be
// scrolled into view; a wide enough bar has nothing to scroll sideways.
TEST_F(Widgets, FoldBarNarrowerThanItsPanelScrollsSideways) {
  auto* bar = new wxSizedFoldPanelBar(panel, wxID_ANY, wxDefaultPosition, wxSize(150, 200));
  wxSizedFoldPanel* fold = bar->AddFoldPanel("Wide");
  auto* page = new wxSizedFoldPanelWindow(fold, wxID_ANY);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->AddSpacer(300);
  auto* farText = new wxStaticText(page, wxID_ANY, "far");
  row->Add(farText);
  page->SetSizer(row);
  fold->SetContent(page);
  bar->ShowFoldPanelContent(0, true);
  bar->SetSize(150, 200);  // the pane's width, under the bar's minimum
  GuiTest::Pump();
  int w = 0, h = 0;
  bar->GetVirtualSize(&w, &h);
  EXPECT_GE(w, 300 + farText->GetSize().x);
  EXPECT_GE(page->GetSize().x, 300 + farText->GetSize().x);
  EXPECT_EQ(wxFindLayoutFaults(frame), std::vector<std::string>{});
  const wxRect client(bar->GetScreenPosition(), bar->GetClientSize());
  EXPECT_FALSE(client.Contains(farText->GetScreenRect()));
  bar->Scroll(w, 0);
  GuiTest::Pump();
  EXPECT_TRUE(client.Contains(farText->GetScreenRect()))
      << farText->GetScreenRect().x << " in " << client.x << "+" << client.width;

  bar->SetSize(w + 40, 200);
  bar->RecalcLayout();
  GuiTest::Pump();
  bar->GetVirtualSize(&w, &h);
  EXPECT_EQ(w, bar->GetClientSize().x);
}

TEST_F(Widgets, FoldPanelsMoveFindAndCount) {
  wxSizedFoldPanelBar* bar = MakeBar({"A", "B", "C"});
  EXPECT_EQ(bar->GetFoldPanelCount(), 3);
  EXPECT_TRUE(bar->MoveFoldPanel(0, 2));
  EXPECT_EQ(Captions(bar), (std::vector<wxString>{"B", "C", "A"}));
  EXPECT_TRUE(bar->MoveFoldPanel(1, 1));
  EXPECT_EQ(Captions(bar), (std::vector<wxString>{"B", "C", "A"}));
  EXPECT_FALSE(bar->MoveFoldPanel(3, 0));
  EXPECT_FALSE(bar->MoveFoldPanel(0, 3));
  EXPECT_TRUE(bar->MoveFoldPanel(2, 0));
  EXPECT_EQ(Captions(bar), (std::vector<wxString>{"A", "B", "C"}));
  EXPECT_TRUE(bar->GetFoldPanel(0)->IsExpanded());  // a move keeps the state

  EXPECT_EQ(bar->FindFoldPanelIndex("B"), 1);
  EXPECT_EQ(bar->FindFoldPanelIndex("b"), -1);
  EXPECT_EQ(bar->FindFoldPanel("C"), bar->GetFoldPanel(2));
  EXPECT_EQ(bar->FindFoldPanel("c"), nullptr);
  EXPECT_EQ(bar->GetFoldPanel(3), nullptr);
  EXPECT_EQ(bar->GetFoldPanelWindow(0, 1), nullptr);
  EXPECT_NE(dynamic_cast<wxSizedFoldPanelWindow*>(bar->GetFoldPanelWindow(0, 0)), nullptr);
  EXPECT_EQ(bar->InsertFoldPanel("X", 5), nullptr);
  EXPECT_FALSE(bar->ExpandFoldPanel(3, true));

  wxSizedFoldPanel* x = bar->InsertFoldPanel("X", 1);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(Captions(bar), (std::vector<wxString>{"A", "X", "B", "C"}));
  EXPECT_EQ(bar->DetachFoldPanel(1), x);
  EXPECT_FALSE(x->IsExpanded());
  EXPECT_EQ(x->GetParent(), bar);
  EXPECT_TRUE(bar->AttachFoldPanel(x, 3));
  EXPECT_EQ(Captions(bar), (std::vector<wxString>{"A", "B", "C", "X"}));
  EXPECT_FALSE(bar->AttachFoldPanel(x, 0));  // already in the column

  // A bar never created has no sizer.
  wxSizedFoldPanelBar bare;
  EXPECT_EQ(bare.GetFoldPanelCount(), -1);
  EXPECT_EQ(bare.AddFoldPanel("A"), nullptr);
  EXPECT_FALSE(bare.RemoveFoldPanel(0));
  EXPECT_FALSE(bare.MoveFoldPanel(0, 0));
}

TEST_F(Widgets, FoldPanelStatesAndScrollHeight) {
  wxSizedFoldPanelBar* bar = MakeBar({"A", "B", "C"});
  wxSizedFoldPanel* a = bar->GetFoldPanel(0);
  // New content arrives folded.
  EXPECT_TRUE(a->IsExpanded());
  EXPECT_FALSE(a->IsContentShown());
  EXPECT_FALSE(a->GetWindow(0)->IsShown());
  EXPECT_TRUE(a->IsCaptionShown());
  // The bar is wide enough for the content beside a scroll bar.
  EXPECT_GT(bar->GetMinSize().x, 200);

  for (int i = 0; i < 3; ++i) EXPECT_TRUE(bar->ShowFoldPanelContent(i, true));
  EXPECT_FALSE(bar->ShowFoldPanelContent(0, true));  // no change
  const int full = ScrollHeight(bar);
  const int one = a->GetPanelSize().y;
  EXPECT_GT(one, 120);
  EXPECT_GE(full, 3 * one);

  // Collapsing hides caption and content and takes the panel out of the height.
  EXPECT_TRUE(bar->ExpandFoldPanel(0, false));
  EXPECT_FALSE(a->GetCaptionBar()->IsShown());
  EXPECT_FALSE(a->GetWindow(0)->IsShown());
  EXPECT_EQ(a->GetPanelSize(), wxSize(0, 0));
  EXPECT_EQ(ScrollHeight(bar), full - one);
  // Expanding brings the content back, as it was shown before.
  EXPECT_TRUE(bar->ExpandFoldPanel(0, true));
  EXPECT_TRUE(a->GetWindow(0)->IsShown());
  EXPECT_EQ(ScrollHeight(bar), full);
  // ... and keeps it folded when it was folded.
  a->ShowContent(false);
  a->Expand(false);
  a->Expand(true);
  EXPECT_TRUE(a->GetCaptionBar()->IsShown());
  EXPECT_FALSE(a->GetWindow(0)->IsShown());
  a->ShowContent(true);

  // Removing one panel takes its height away as well.
  EXPECT_TRUE(bar->RemoveFoldPanel(1));
  EXPECT_EQ(bar->GetFoldPanelCount(), 2);
  EXPECT_EQ(ScrollHeight(bar), full - one);

  // The caption toggles the content on a click.
  wxMouseEvent click(wxEVT_LEFT_DOWN);
  GuiTest::PostEvent(a->GetCaptionBar(), click);
  EXPECT_FALSE(a->IsContentShown());
  EXPECT_LT(ScrollHeight(bar), full - one);
  wxMouseEvent twice(wxEVT_LEFT_DCLICK);
  GuiTest::PostEvent(a->GetCaptionBar(), twice);
  EXPECT_TRUE(a->IsContentShown());

  // A caption change is stored; hiding the caption shrinks the panel.
  a->SetCaption("Renamed");
  EXPECT_EQ(bar->FindFoldPanelIndex("Renamed"), 0);
  EXPECT_TRUE(a->ShowCaption(false));
  EXPECT_FALSE(a->ShowCaption(false));
  EXPECT_FALSE(a->IsCaptionShown());
  EXPECT_EQ(a->GetPanelSize().y, one - 22);  // the 20-pixel strip and its border
}

// ---------------------------------------------------------------------------
// Float spin control

TEST_F(Widgets, FloatSpinFormatsItsValue) {
  auto* spin = new wxFloatSpinCtrl(panel, 10, -1000.0f, 10000.0f, 0.0f, 0.1f);
  struct Case {
    float set;
    const char* text;
    float value;
  };
  const Case cases[] = {
      {1234.5678f, "1234.569946", 1234.57f}, {100.0f, "100", 100.0f}, {0.1f, "0.1", 0.1f},
      {-2.5f, "-2.5", -2.5f},                {3.0f, "3", 3.0f},       {20000.0f, "10000", 10000.0f},
      {-5000.0f, "-1000", -1000.0f},
  };
  for (const Case& c : cases) {
    spin->SetValue(c.set);
    EXPECT_EQ(spin->GetTextCtrl()->GetValue(), c.text) << c.set;
    EXPECT_EQ(spin->GetValue(), c.value) << c.set;
  }
}

TEST_F(Widgets, FloatSpinFiltersAndParsesTypedText) {
  Record();
  auto* spin = new wxFloatSpinCtrl(panel, 10, 0.0f, 10.0f, 2.0f, 0.1f);
  wxTextCtrl* text = spin->GetTextCtrl();
  GuiTest::Type(text, "1,5");
  EXPECT_EQ(text->GetValue(), "1,5");  // the comma stays while typing
  EXPECT_EQ(spin->GetValue(), 1.0f);   // parsing stops at it

  spin->SetValue(2.0f);
  GuiTest::Type(text, "abc");
  EXPECT_EQ(text->GetValue(), "");
  GuiTest::Type(text, "x1.5e1y");
  EXPECT_EQ(text->GetValue(), "1.5e1");
  GuiTest::Type(text, "abc");
  LoseFocus(spin);
  EXPECT_EQ(text->GetValue(), "2");  // the old value comes back
  EXPECT_TRUE(floats.empty());       // nothing changed

  GuiTest::Type(text, "25");
  LoseFocus(spin);
  EXPECT_EQ(text->GetValue(), "10");
  ASSERT_EQ(floats.size(), 1u);
  EXPECT_EQ(floats[0], 10.0f);
  LoseFocus(spin);
  EXPECT_EQ(floats.size(), 1u);
}

TEST_F(Widgets, FloatSpinArrowsAndEnter) {
  Record();
  auto* spin = new wxFloatSpinCtrl(panel, 10, 0.0f, 1.0f, 0.95f, 0.1f);
  std::vector<wxString> order;
  panel->Bind(wxEVT_COMMAND_FLOATSPIN_UP, [&](wxCommandEvent& e) { order.push_back("up " + e.GetString()); });
  panel->Bind(wxEVT_COMMAND_FLOATSPIN_DOWN, [&](wxCommandEvent& e) { order.push_back("down " + e.GetString()); });
  panel->Bind(wxEVT_COMMAND_FLOATSPIN_ENTER, [&](wxCommandEvent& e) { order.push_back("enter " + e.GetString()); });
  Arrow(spin, wxEVT_SPIN_UP);
  EXPECT_EQ(spin->GetValue(), 1.0f);
  EXPECT_EQ(spin->GetTextCtrl()->GetValue(), "1");
  Arrow(spin, wxEVT_SPIN_DOWN);
  EXPECT_FLOAT_EQ(spin->GetValue(), 0.9f);
  GuiTest::Type(spin->GetTextCtrl(), "0.25");
  GuiTest::PressEnter(spin->GetTextCtrl());
  EXPECT_EQ(spin->GetTextCtrl()->GetValue(), "0.25");
  EXPECT_EQ(order, (std::vector<wxString>{"up 1.000000", "down 0.900000", "enter 0.250000"}));
  ASSERT_EQ(floats.size(), 3u);
  EXPECT_EQ(floats[0], 1.0f);
  EXPECT_EQ(floats[2], 0.25f);
}

// ---------------------------------------------------------------------------
// Integer spin control

TEST_F(Widgets, IntegerSpinFiltersClampsAndSteps) {
  Record();
  auto* spin = new wxSpinCtrlEx(panel, 11, "", wxDefaultPosition, wxDefaultSize, 0, 0, 10, 4, 3);
  wxTextCtrl* text = spin->GetTextCtrl();
  EXPECT_EQ(text->GetValue(), "4");
  GuiTest::Type(text, "12a3");
  EXPECT_EQ(text->GetValue(), "123");
  GuiTest::Type(text, "-1-2");
  EXPECT_EQ(text->GetValue(), "-12");

  GuiTest::Type(text, "25");
  GuiTest::PressEnter(text);
  EXPECT_EQ(text->GetValue(), "10");
  EXPECT_EQ(ints, (std::vector<int>{10}));

  ints.clear();
  Arrow(spin, wxEVT_SPIN_DOWN);
  EXPECT_EQ(text->GetValue(), "7");
  Arrow(spin, wxEVT_SPIN_UP);
  Arrow(spin, wxEVT_SPIN_UP);
  EXPECT_EQ(text->GetValue(), "10");
  EXPECT_EQ(ints, (std::vector<int>{7, 10, 10}));

  // Focus loss: a change is committed once, no change only re-formats.
  ints.clear();
  GuiTest::Type(text, "5");
  LoseFocus(spin);
  EXPECT_EQ(ints, (std::vector<int>{5}));
  LoseFocus(spin);
  EXPECT_EQ(ints.size(), 1u);
}

// ---------------------------------------------------------------------------
// Validators

TEST_F(Widgets, FloatSpinValidatorBothWaysWithClamping) {
  float field = 7.0f;
  auto* spin = new wxFloatSpinCtrl(panel, 10, 0.0f, 5.0f, 0.0f, 0.5f);
  spin->SetValidator(wxFloatSpinValidator(&field));
  ASSERT_TRUE(panel->TransferDataToWindow());
  EXPECT_EQ(spin->GetTextCtrl()->GetValue(), "5");
  EXPECT_EQ(field, 5.0f);  // every set writes the clamped value back
  spin->SetValue(1.5f);
  EXPECT_EQ(field, 1.5f);
  GuiTest::Type(spin->GetTextCtrl(), "2.25");
  ASSERT_TRUE(panel->TransferDataFromWindow());
  EXPECT_EQ(field, 2.25f);

  double wide = 3.25;
  auto* second = new wxFloatSpinCtrl(panel, 12, 0.0f, 5.0f, 0.0f, 0.5f);
  second->SetValidator(wxFloatSpinValidator(&wide));
  ASSERT_TRUE(second->GetValidator()->TransferToWindow());
  EXPECT_EQ(second->GetValue(), 3.25f);
  second->SetValue(9.0f);
  EXPECT_EQ(wide, 5.0);

  wxFloatSpinValidator unbound(static_cast<float*>(nullptr));
  unbound.SetWindow(spin);
  EXPECT_FALSE(unbound.TransferToWindow());
  EXPECT_FALSE(unbound.TransferFromWindow());
  wxFloatSpinValidator wrongWindow(&field);
  wrongWindow.SetWindow(panel);
  EXPECT_FALSE(wrongWindow.TransferFromWindow());
  EXPECT_EQ(field, 2.25f);
}

TEST_F(Widgets, BoolValidatorOverEveryStorageKind) {
  auto* box = new wxCheckBox(panel, wxID_ANY, "box");
  union Field {
    int32_t i32;
    int16_t i16;
    int8_t i8;
    bool b;
    unsigned char bytes[4];
  };
  for (int kind = 0; kind <= 9; ++kind) {
    SCOPED_TRACE(kind);
    Field field{};
    field.bytes[0] = 0xfe;  // non-zero, and not 1, in every width
    field.bytes[1] = 0xff;
    field.bytes[2] = 0xff;
    field.bytes[3] = 0xff;
    if (kind == 9) field.b = true;
    wxBoolValidator validator(&field, kind);
    validator.SetWindow(box);
    box->SetValue(false);
    ASSERT_TRUE(validator.TransferToWindow());
    EXPECT_TRUE(box->GetValue());
    ASSERT_TRUE(validator.TransferFromWindow());
    if (kind <= 3) EXPECT_EQ(field.i32, 1);
    else if (kind <= 5) EXPECT_EQ(field.i16, 1);
    else if (kind <= 8) EXPECT_EQ(field.i8, 1);
    else EXPECT_TRUE(field.b);
    box->SetValue(false);
    ASSERT_TRUE(validator.TransferFromWindow());
    if (kind <= 3) EXPECT_EQ(field.i32, 0);
    else if (kind <= 5) EXPECT_EQ(field.i16, 0);
    else if (kind <= 8) EXPECT_EQ(field.i8, 0);
    else EXPECT_FALSE(field.b);
    ASSERT_TRUE(validator.TransferToWindow());
    EXPECT_FALSE(box->GetValue());
  }

  // Through the window's transfer, with radio and toggle buttons too.
  int ticked = 0;
  bool flag = true;
  int toggled = 5;
  box->SetValidator(wxBoolValidator(&ticked));
  auto* radio = new wxRadioButton(panel, wxID_ANY, "radio", wxDefaultPosition, wxDefaultSize, wxRB_SINGLE);
  radio->SetValidator(wxBoolValidator(&flag));
  auto* toggle = new wxToggleButton(panel, wxID_ANY, "toggle");
  toggle->SetValidator(wxBoolValidator(&toggled));
  ASSERT_TRUE(panel->TransferDataToWindow());
  EXPECT_FALSE(box->GetValue());
  EXPECT_TRUE(radio->GetValue());
  EXPECT_TRUE(toggle->GetValue());
  box->SetValue(true);
  ASSERT_TRUE(panel->TransferDataFromWindow());
  EXPECT_EQ(ticked, 1);
  EXPECT_EQ(toggled, 1);

  wxBoolValidator onText(&ticked);
  onText.SetWindow(new wxTextCtrl(panel, wxID_ANY));
  EXPECT_FALSE(onText.TransferToWindow());
  EXPECT_FALSE(onText.TransferFromWindow());
}

TEST_F(Widgets, StringValidatorSharesItsTextWithClones) {
  std::wstring name = L"Chrome \u00e9";
  auto* text = new wxTextCtrl(panel, wxID_ANY);
  text->SetValidator(wxStringTypeTextValidator(wxFILTER_NONE, &name));  // the window keeps a clone
  ASSERT_TRUE(panel->TransferDataToWindow());
  EXPECT_EQ(text->GetValue(), wxString(L"Chrome \u00e9"));
  text->ChangeValue("Glass");
  ASSERT_TRUE(panel->TransferDataFromWindow());
  EXPECT_EQ(name, L"Glass");

  // A validator and its clone hold one text: what the clone reads from
  // its control, the original (bound to no field) shows in another.
  wxStringTypeTextValidator original(wxFILTER_NONE, nullptr);
  std::unique_ptr<wxObject> clone(original.Clone());
  auto* copy = dynamic_cast<wxStringTypeTextValidator*>(clone.get());
  ASSERT_NE(copy, nullptr);
  copy->SetWindow(text);
  text->ChangeValue("Shared");
  ASSERT_TRUE(copy->TransferFromWindow());
  auto* other = new wxTextCtrl(panel, wxID_ANY);
  original.SetWindow(other);
  ASSERT_TRUE(original.TransferToWindow());
  EXPECT_EQ(other->GetValue(), "Shared");
  EXPECT_EQ(name, L"Glass");  // neither is bound to the field
}

// The shared handler runs the window's own transfers, from then to.
class CountingPage : public wxSizedFoldPanelWindow {
 public:
  using wxSizedFoldPanelWindow::wxSizedFoldPanelWindow;
  bool TransferDataFromWindow() override {
    calls.push_back("from");
    return true;
  }
  bool TransferDataToWindow() override {
    calls.push_back("to");
    return true;
  }
  std::vector<std::string> calls;
};

TEST_F(Widgets, TransferDataBothWaysRunsFromThenTo) {
  auto* page = new CountingPage(panel, wxID_ANY);
  auto* box = new wxCheckBox(page, 77, "mode");
  page->Bind(wxEVT_CHECKBOX, &wxSizedFoldPanelWindow::TransferDataBothWays, page, 77);
  GuiTest::PostCommand(box, wxEVT_CHECKBOX, 1);
  EXPECT_EQ(page->calls, (std::vector<std::string>{"from", "to"}));
}

TEST_F(Widgets, ScreenshotOfFoldPanelsWithSpins) {
  auto* bar = new wxSizedFoldPanelBar(panel, wxID_ANY, wxDefaultPosition, wxSize(340, 280));
  const char* captions[] = {"Image sampler", "Global illumination", "Camera"};
  for (const char* caption : captions) {
    wxSizedFoldPanel* fold = bar->AddFoldPanel(caption);
    auto* page = new wxSizedFoldPanelWindow(fold, wxID_ANY);
    auto* sizer = new wxFlexGridSizer(2, 4, 4);
    sizer->Add(new wxStaticText(page, wxID_ANY, "Amount"), 0, wxALIGN_CENTER_VERTICAL);
    sizer->Add(new wxFloatSpinCtrl(page, wxID_ANY, 0.0f, 10.0f, 1.5f, 0.1f));
    sizer->Add(new wxStaticText(page, wxID_ANY, "Subdivs"), 0, wxALIGN_CENTER_VERTICAL);
    sizer->Add(new wxSpinCtrlEx(page, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0, 1, 100, 8, 1));
    page->SetSizer(sizer);
    fold->SetContent(page);
    fold->ShowContent(true);
  }
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(bar, 1, wxEXPAND);
  panel->SetSizer(top);
  frame->Layout();
  EXPECT_TRUE(GuiTest::Screenshot(frame, "widget_kit_fold_panels"));
  // The painted strips are 20 pixels high; their shared font has half that.
  EXPECT_EQ(bar->GetFoldPanel(0)->GetCaptionBar()->GetClientSize().y, 20);
  // The shared font is made by the first caption painted.
  ASSERT_TRUE(GuiTest::PumpUntil([] { return wxSizedCaptionBar::GetCaptionFont().IsOk(); }, 5000));
  EXPECT_EQ(wxSizedCaptionBar::GetCaptionFont().GetPointSize(), 10);
}

}  // namespace

namespace {

// Tab through a row of controls with real keys: each spin control's text
// field is a stop, and digits typed there go into it.
TEST_F(Widgets, TabReachesTheSpinControlsAndTypedDigitsGoIn) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  auto* first = new wxCheckBox(panel, wxID_ANY, "First");
  auto* ints = new wxSpinCtrlEx(panel, wxID_ANY, "", wxDefaultPosition, wxSize(50, -1), 0, 0, 1000, 4, 1);
  auto* floats = new wxFloatSpinCtrl(panel, wxID_ANY, 0.0f, 1000.0f, 0.5f, 0.1f, wxDefaultPosition, wxSize(50, -1));
  auto* last = new wxCheckBox(panel, wxID_ANY, "Last");
  for (wxWindow* w : std::vector<wxWindow*>{first, ints, floats, last}) row->Add(w, 0, wxALL, 2);
  panel->SetSizer(row);
  frame->Layout();
  GuiTest::PumpUntil([&] { return frame->IsShownOnScreen(); });
  first->SetFocus();
  std::vector<wxWindow*> stops;
  for (int i = 0; i < 3; ++i) {
    GuiTest::PressKeys(wxWindow::FindFocus() ? wxWindow::FindFocus() : first, {WXK_TAB});
    stops.push_back(wxWindow::FindFocus());
  }
  EXPECT_EQ(stops, (std::vector<wxWindow*>{ints->GetTextCtrl(), floats->GetTextCtrl(), last}));
  ints->GetTextCtrl()->SetFocus();
  ints->GetTextCtrl()->SelectAll();
  GuiTest::PressKeys(ints->GetTextCtrl(), {'4', '2'});
  EXPECT_EQ(ints->GetTextCtrl()->GetValue(), "42");
}

}  // namespace

namespace {

// The control that Tab reaches shows that it has the focus: its pixels on
// the screen change when the focus arrives by keyboard, for a check box, a
// button and a spin control's text field.
TEST_F(Widgets, TheFocusThatTabGivesIsVisible) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  auto* first = new wxCheckBox(panel, wxID_ANY, "First");
  auto* check = new wxCheckBox(panel, wxID_ANY, "Second");
  auto* button = new wxButton(panel, wxID_ANY, "Button");
  auto* ints = new wxSpinCtrlEx(panel, wxID_ANY, "", wxDefaultPosition, wxSize(60, -1), 0, 0, 1000, 4, 1);
  auto* last = new wxCheckBox(panel, wxID_ANY, "Last");
  for (wxWindow* w : std::vector<wxWindow*>{first, check, button, ints, last}) row->Add(w, 0, wxALL, 4);
  panel->SetSizer(row);
  frame->Layout();
  GuiTest::PumpUntil([&] { return frame->IsShownOnScreen(); });
  // Each control as it looks without the focus (the focus on the last one),
  // then as the Tab from the control before it leaves it.
  GuiTest::PressKeys(last, {});
  GuiTest::PumpFor(50);
  const std::vector<wxWindow*> controls = {check, button, ints->GetTextCtrl()};
  std::vector<wxImage> unfocused;
  for (wxWindow* w : controls) unfocused.push_back(wxCaptureWindowWhenPainted(w, 5000));
  first->SetFocus();
  GuiTest::PumpFor(30);
  for (size_t i = 0; i < controls.size(); ++i) {
    GuiTest::PressKeys(wxWindow::FindFocus() ? wxWindow::FindFocus() : first, {WXK_TAB});
    ASSERT_EQ(wxWindow::FindFocus(), controls[i]) << i;
    GuiTest::PumpFor(50);
    const wxImage focused = wxCaptureWindowWhenPainted(controls[i], 5000);
    ASSERT_TRUE(focused.IsOk() && unfocused[i].IsOk());
    ASSERT_EQ(focused.GetSize(), unfocused[i].GetSize());
    size_t changed = 0;
    const size_t bytes = size_t(focused.GetWidth()) * size_t(focused.GetHeight()) * 3;
    for (size_t b = 0; b < bytes; ++b) changed += focused.GetData()[b] != unfocused[i].GetData()[b];
    EXPECT_GT(changed, 0u) << "control " << i << " looks the same with the focus";
  }
}

}  // namespace

