// The viewer window under a display: a sample drawn as its hexagon, a map
// the renderer saved, the mouse navigation and the menu commands with their
// dialogs answered here.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "c5render.h"
#include "guitest.h"
#include "viewer/viewerwindow.h"

using namespace Sampleglass;
namespace fs = std::filesystem;
using LmUtils::Vector;

namespace {

// The toolkit is started by the window-test kit's main (core/gui/testkit).

template <class Done>
bool pumpUntil(Done done, int ms = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    wxYield();
    wxTheApp->ProcessPendingEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Answers the window's dialogs from a queue; a dialog nobody expected fails.
class ScriptedDialogs : public ViewerDialogs {
 public:
  std::string chooseFile(wxWindow *, int mode, const std::string &current) override {
    offered.push_back(std::to_string(mode) + " " + current);
    if (answers.empty()) {
      ADD_FAILURE() << "unexpected file dialog, mode " << mode;
      return std::string();
    }
    const std::string answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void message(wxWindow *, const std::string &text, const std::string &title) override {
    messages.push_back(title + ": " + text);
  }
  std::deque<std::string> answers;   // file names; "" cancels
  std::vector<std::string> offered;  // "mode name offered"
  std::vector<std::string> messages;
};

void putU32(std::vector<unsigned char> &b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void putF32(std::vector<unsigned char> &b, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  putU32(b, v);
}

struct Sample {
  float position[3], normal[3], radius;
  uint32_t color;
};

// A current-version file, written from the record layout.
void writeMap(const std::string &path, const std::vector<Sample> &samples) {
  std::vector<unsigned char> b;
  putU32(b, 0xA0000);
  putU32(b, uint32_t(samples.size()));
  for (const Sample &s : samples) {
    for (float f : s.position) putF32(b, f);
    for (float f : s.normal) putF32(b, f);
    putF32(b, s.radius);
    putU32(b, s.color);
    while ((b.size() - 8) % 84 != 0) b.push_back(0);
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

class ViewerWindow : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("sampleglass_gui_" + std::to_string(::getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    state_.map = LmUtils::newDefaultIrradianceMap();
  }
  void TearDown() override {
    if (frame_) {
      frame_->Close();
      pumpUntil([] { return wxTopLevelWindows.empty(); });
    }
    EXPECT_EQ(state_.map, nullptr);  // the loader thread destroyed it
    fs::remove_all(dir_);
  }
  std::string path(const char *name) const { return (dir_ / name).string(); }

  // Opens the window and waits until the loader thread has framed the map.
  void open() {
    dialogs_ = new ScriptedDialogs;
    frame_ = new ViewerFrame(state_, dialogs_);
    frame_->SetPosition(wxPoint(40, 40));
    frame_->Show();
    ASSERT_TRUE(pumpUntil([&] { return frame_->canvas()->IsShownOnScreen(); }));
    frame_->startLoader();
    ASSERT_TRUE(pumpUntil([&] { return frame_->loaded() && frame_->view().farDistance() > 0; }));
  }
  int count() { return state_.map->enumerate(0, nullptr); }
  // A menu command as the menu bar sends it.
  void menu(int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(frame_);
    frame_->GetEventHandler()->ProcessEvent(event);
  }
  void mouse(wxEventType type, int x, int y, bool shift = false) {
    wxMouseEvent event(type);
    event.m_x = x;
    event.m_y = y;
    event.m_shiftDown = shift;
    event.SetEventObject(frame_->canvas());
    frame_->canvas()->GetEventHandler()->ProcessEvent(event);
  }

  fs::path dir_;
  ViewerState state_;
  ViewerFrame *frame_ = nullptr;
  ScriptedDialogs *dialogs_ = nullptr;
};

TEST_F(ViewerWindow, DrawsASampleAsAHexagonInItsColour) {
  // Red 64 * 2^(129 - 135) = 1.0, facing the camera.
  writeMap(path("one.lmmap"), {{{0, 0, 0}, {0, -1, 0}, 1.0f, 64u | (129u << 24)}});
  ASSERT_TRUE(state_.setFileName(path("one.lmmap").c_str()));
  open();
  ASSERT_EQ(count(), 1);
  EXPECT_TRUE(dialogs_->messages.empty());
  // The finishing pass of the load estimated the radius anew (a lone sample
  // gets the search limit): the sample goes in again with a radius of 1.
  LmUtils::IrradianceSample sample{};
  sample.normal[1] = -1.0f;
  sample.radius = 1.0f;
  sample.color = 64u | (129u << 24);
  state_.map->clear();
  state_.map->addSample(sample);
  const float circum = 0.2f, inner = circum * std::cos(float(M_PI) / 6);

  // A camera 2 units in front of the sample, straight on.
  state_.eye = Vector(0, -2, 0);
  state_.target = Vector(0, 0, 0);
  aimCamera(state_);
  frame_->view().setFarDistance(10.0f);
  const int w = frame_->view().width(), h = frame_->view().height();
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 400);
  frame_->renderScene();
  std::vector<unsigned char> pixels(size_t(w) * size_t(h) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  frame_->view().endFrame();

  // 45 degrees vertically: pixels per unit at distance 2.
  const float scale = (float(h) / 2) / (2 * std::tan(float(M_PI) / 8));
  auto at = [&](float dx, float dy) {
    const int x = int(std::lround(w / 2.0 + dx * scale)), y = int(std::lround(h / 2.0 + dy * scale));
    if (x < 0 || y < 0 || x >= w || y >= h) return std::vector<int>{-1, -1, -1};
    const unsigned char *p = &pixels[(size_t(y) * size_t(w) + size_t(x)) * 4];
    return std::vector<int>{p[0], p[1], p[2]};
  };
  const std::vector<int> red{255, 0, 0}, grey{64, 64, 64};
  EXPECT_EQ(at(0, 0), red);
  for (int k = 0; k < 6; ++k) {
    const float a = float(k) * float(M_PI) / 3;
    EXPECT_EQ(at(0.8f * inner * std::cos(a), 0.8f * inner * std::sin(a)), red) << k;
    EXPECT_EQ(at(1.2f * circum * std::cos(a), 1.2f * circum * std::sin(a)), grey) << k;
  }
  const unsigned char *corner = &pixels[0];
  EXPECT_EQ((std::vector<int>{corner[0], corner[1], corner[2]}), grey);

  // A screenshot of the window (rows bottom-up in OpenGL).
  wxImage shot(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const unsigned char *p = &pixels[(size_t(h - 1 - y) * size_t(w) + size_t(x)) * 4];
      shot.SetRGB(x, y, p[0], p[1], p[2]);
    }
  fs::create_directories(GuiTest::ScreenshotDir());
  EXPECT_TRUE(shot.SaveFile((fs::path(GuiTest::ScreenshotDir()) / "sampleglass.png").string(),
                            wxBITMAP_TYPE_PNG));
}

TEST_F(ViewerWindow, MouseDragsOrbitPanAndZoom) {
  state_.loadOnStart = false;  // an empty map, nothing to load
  open();
  state_.eye = Vector(0, -10, 0);
  state_.target = Vector(0, 0, 0);

  // Left drag 300 pixels right: half a turn about the target. A right button
  // pressed and released meanwhile changes nothing.
  mouse(wxEVT_LEFT_DOWN, 100, 100);
  mouse(wxEVT_RIGHT_DOWN, 100, 100);
  mouse(wxEVT_RIGHT_UP, 100, 100);
  EXPECT_EQ(frame_->dragModes().top().mode, DragModeStack::kOrbit);
  mouse(wxEVT_MOTION, 250, 100);
  mouse(wxEVT_MOTION, 400, 100);
  mouse(wxEVT_LEFT_UP, 400, 100);
  EXPECT_EQ(frame_->dragModes().depth, 0);
  EXPECT_NEAR(state_.eye.x, 0.0f, 1e-4f);
  EXPECT_NEAR(state_.eye.y, 10.0f, 1e-4f);
  EXPECT_NEAR(state_.camera.forward.y, -1.0f, 1e-5f);  // the camera follows
  // Moving without a drag does nothing.
  mouse(wxEVT_MOTION, 10, 10);
  EXPECT_NEAR(state_.eye.y, 10.0f, 1e-4f);

  // Right drag 100 pixels up and then down: 0.99^100 and 0.99^-100.
  mouse(wxEVT_RIGHT_DOWN, 100, 200);
  mouse(wxEVT_MOTION, 100, 100);
  EXPECT_NEAR((state_.eye - state_.target).length(), 3.66032f, 1e-3f);
  mouse(wxEVT_RIGHT_UP, 100, 100);
  state_.eye = Vector(0, 10, 0);
  mouse(wxEVT_RIGHT_DOWN, 100, 100);
  mouse(wxEVT_MOTION, 100, 200);
  mouse(wxEVT_RIGHT_UP, 100, 200);
  EXPECT_NEAR((state_.eye - state_.target).length(), 27.32f, 1e-2f);

  // Shift-left and middle drags pan: eye and target move together.
  state_.eye = Vector(0, 10, 0);
  for (bool middle : {false, true}) {
    const Vector before = state_.eye - state_.target, target = state_.target;
    mouse(middle ? wxEVT_MIDDLE_DOWN : wxEVT_LEFT_DOWN, 100, 100, !middle);
    mouse(wxEVT_MOTION, 150, 120);
    mouse(middle ? wxEVT_MIDDLE_UP : wxEVT_LEFT_UP, 150, 120);
    EXPECT_GT((state_.target - target).length(), 0.1f);
    EXPECT_NEAR((state_.eye - state_.target - before).length(), 0.0f, 1e-4f);
  }
  EXPECT_EQ(frame_->dragModes().depth, 0);

  // A resize sets the pixel size from the new width.
  frame_->SetClientSize(320, 200);
  ASSERT_TRUE(pumpUntil([&] { return state_.clientWidth == 320; }));
  EXPECT_FLOAT_EQ(state_.camera.scaleX, 2 * std::tan(float(M_PI) / 8) / 320);
  EXPECT_EQ(frame_->view().width(), 320);
}

TEST_F(ViewerWindow, ShowsTheSamplesOfAMapTheRendererSaved) {
  // A small lit corner rendered with the irradiance map, auto-saved.
  const std::string saved = path("rendered.lmmap");
  int32_t samples = 0;
  {
    C5Render::Render r(16);
    r.corner();
    r.sd.slots[LmUtils::SequenceDataBgMap::kGI].color = LmUtils::Color(1.0f);
    r.sd.params.irradianceMap.auto_save = 1;
    r.sd.params.irradianceMap.auto_save_file.set(saved.c_str());
    r.render();
    samples = r.mapSamples();
  }
  ASSERT_GT(samples, 10);
  ASSERT_TRUE(state_.setFileName(saved.c_str()));
  open();
  EXPECT_EQ(count(), samples);
  EXPECT_TRUE(dialogs_->messages.empty());

  // The loader framed the map: the samples cover a good part of the view in
  // colours other than the clear colour.
  const int w = frame_->view().width(), h = frame_->view().height();
  frame_->renderScene();
  std::vector<unsigned char> pixels(size_t(w) * size_t(h) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  frame_->view().endFrame();
  size_t drawn = 0;
  std::set<std::vector<int>> colours;
  for (size_t i = 0; i < pixels.size(); i += 4) {
    const std::vector<int> rgb{pixels[i], pixels[i + 1], pixels[i + 2]};
    if (rgb != std::vector<int>{64, 64, 64}) {
      ++drawn;
      colours.insert(rgb);
    }
  }
  EXPECT_GT(drawn, size_t(w) * size_t(h) / 50) << "pixels in sample colours";
  EXPECT_GT(colours.size(), 1u) << "the samples differ in colour";
}

TEST_F(ViewerWindow, MenuCommandsOpenMergeSaveAndShowProperties) {
  const Sample s{{1, 2, 3}, {0, 0, 1}, 0.5f, 64u | (129u << 24)};
  writeMap(path("a.lmmap"), {s, s});
  writeMap(path("b.lmmap"), {s, s, s});
  std::ofstream(path("bad.lmmap")) << "not a map";
  state_.loadOnStart = false;
  open();
  EXPECT_EQ(count(), 0);

  dialogs_->answers = {path("a.lmmap")};
  menu(kMenuOpen);
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(frame_->GetTitle(), wxString("Irradiance map viewer: ") + path("a.lmmap"));
  dialogs_->answers = {path("b.lmmap")};
  menu(kMenuMerge);
  EXPECT_EQ(count(), 5);
  EXPECT_STREQ(state_.fileName, path("b.lmmap").c_str());
  menu(kMenuProperties);
  // Save offers the merged file's name and writes the merged map.
  dialogs_->answers = {path("out.lmmap")};
  menu(kMenuSave);
  EXPECT_EQ(fs::file_size(path("out.lmmap")), uintmax_t(8 + 84 * 5));
  // A cancelled dialog changes nothing; a failed Open keeps what it left.
  dialogs_->answers = {""};
  menu(kMenuOpen);
  EXPECT_STREQ(state_.fileName, path("out.lmmap").c_str());
  dialogs_->answers = {path("bad.lmmap")};
  menu(kMenuOpen);
  EXPECT_EQ(dialogs_->offered, (std::vector<std::string>{"0 ", "2 " + path("a.lmmap"), "1 " + path("b.lmmap"),
                                                         "0 " + path("out.lmmap"), "0 " + path("out.lmmap")}));
  ASSERT_EQ(dialogs_->messages.size(), 2u) << testing::PrintToString(dialogs_->messages);
  EXPECT_EQ(dialogs_->messages[0], "Irradiance map properties: Number of samples: 5\nSample size (bytes): 84");
  EXPECT_EQ(dialogs_->messages[1], "Irradiance map viewer: Unrecognized irradiance map format.");

  // Exit closes the window; the loader thread ends and destroys the map.
  menu(kMenuExit);
  frame_ = nullptr;
  ASSERT_TRUE(pumpUntil([] { return wxTopLevelWindows.empty(); }));
}

}  // namespace
