// The plug-in's toolkit side without a toolkit application: the host colour
// dialog adapter over a recording host dialog, and the headless forms.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "lumoforrhino/toolkit.h"
#include "rhino/host.h"
#include "rhino/sdk.h"

namespace {

// The host's dialogs: the colour dialog records the colour it started with
// and answers with `answer` (or cancels).
class RecordingDialogs : public RhinoHost::Dialogs {
 public:
  int MessageBox(const std::wstring&, const std::wstring&, UINT) override { return IDOK; }
  // The colour is both input and output, so the start is recorded before the answer overwrites it.
  // Calls are counted before the cancel check, and a cancelled dialog leaves the colour as it
  // came.
  bool ColorDialog(HWND, ON_Color& color, const std::wstring&) override {
    started = {color.Red(), color.Green(), color.Blue()};
    ++calls;
    if (!confirm) return false;
    color.SetRGB(answer[0], answer[1], answer[2]);
    return true;
  }
  bool FileDialog(int, const std::wstring&, HWND, std::wstring&) override { return false; }

  // No colour byte is -1, so a dialog that was never opened can't match an expected start.
  std::array<int, 3> started{-1, -1, -1};
  std::array<int, 3> answer{0, 0, 0};
  bool confirm = true;
  int calls = 0;
};

class HostColorDialog : public ::testing::Test {
 protected:
  void SetUp() override { RhinoHost::SetDialogs(&dialogs); }
  // The host holds a bare pointer to a fixture member, so it is withdrawn before the fixture is
  // destroyed.
  void TearDown() override { RhinoHost::SetDialogs(nullptr); }
  RecordingDialogs dialogs;
  LumoForRhino::Rhino3_ColorDialog picker;
};

TEST_F(HostColorDialog, StartsAtTheColoursBytesAndAnswersTheirFractions) {
  struct Case {
    LmUtils::Color in;
    std::array<int, 3> start;
  };
  // Fractions are clamped, scaled by 255 and rounded: 0.5 gives 127.5 and so 128, 0.998 gives
  // 254.49 and so 254, 0.4999 gives 127, while -0.5 and 2.0 end at 0 and 255.
  for (const Case& c : {Case{{0.5f, 0.25f, 1.0f}, {128, 64, 255}}, Case{{0.0f, 1.0f / 255.0f, 0.998f}, {0, 1, 254}},
                        Case{{-0.5f, 2.0f, 0.4999f}, {0, 255, 127}}}) {
    dialogs.answer = {10, 200, 255};
    LmUtils::Color out(0.9f, 0.9f, 0.9f);
    ASSERT_TRUE(picker.PickColor(nullptr, out, c.in));
    EXPECT_EQ(dialogs.started, c.start) << c.in.r << " " << c.in.g << " " << c.in.b;
    EXPECT_FLOAT_EQ(out.r, 10 / 255.0f);
    EXPECT_FLOAT_EQ(out.g, 200 / 255.0f);
    EXPECT_FLOAT_EQ(out.b, 1.0f);
  }
}

TEST_F(HostColorDialog, ConfirmingTheSameColourQuantisesItAndTheSameColourMayBeInAndOut) {
  LmUtils::Color colour(0.3f, 0.6f, 0.8f);
  dialogs.answer = {77, 153, 204};  // what the dialog started with
  // Input and output are one object, so the start must be read before the result is written. Red
  // 0.3 is 76.5, starts as 77 and returns as about 0.302.
  ASSERT_TRUE(picker.PickColor(nullptr, colour, colour));
  EXPECT_EQ(dialogs.started, (std::array<int, 3>{77, 153, 204}));
  EXPECT_FLOAT_EQ(colour.r, 77 / 255.0f);
  EXPECT_FLOAT_EQ(colour.g, 153 / 255.0f);
  EXPECT_FLOAT_EQ(colour.b, 204 / 255.0f);
}

TEST_F(HostColorDialog, CancellingAnswersFalseAndLeavesTheColour) {
  dialogs.confirm = false;
  LmUtils::Color out(0.1f, 0.2f, 0.3f);
  EXPECT_FALSE(picker.PickColor(nullptr, out, LmUtils::Color(0.5f, 0.25f, 1.0f)));
  // One call shows that the false came from the user's cancel, not from a dialog that never
  // opened.
  EXPECT_EQ(dialogs.calls, 1);
  EXPECT_EQ(dialogs.started, (std::array<int, 3>{128, 64, 255}));
  EXPECT_FLOAT_EQ(out.r, 0.1f);
  EXPECT_FLOAT_EQ(out.g, 0.2f);
  EXPECT_FLOAT_EQ(out.b, 0.3f);
}

TEST(HeadlessToolkit, NoToolkitNoWindowAndATextProgressView) {
  ASSERT_FALSE(LumoForRhino::IsWindowedHost());
  // Having no toolkit to start still counts as success.
  EXPECT_TRUE(LumoForRhino::StartToolkit());
  EXPECT_EQ(LumoForRhino::GetHostWindowWrapper(), nullptr);
  EXPECT_EQ(LumoForRhino::LoadPlugInIcon(L"/nonexistent"), nullptr);
  // The caller owns the returned view.
  std::unique_ptr<TavLumoCore::ProgressView> view(LumoForRhino::NewProgressView());
  EXPECT_NE(dynamic_cast<TavLumoCore::HeadlessProgressView*>(view.get()), nullptr);
  // Nothing is asserted for these two calls; they only have to return without a toolkit running.
  LumoForRhino::RunToolkitIdlePass();
  LumoForRhino::StopToolkit();
}

}  // namespace
