// The layer's drawing context on a bitmap of its own, and the font record
// with the font dialog.
#include <wx/dcmemory.h>
#include <wx/fontdlg.h>
#include <wx/settings.h>

#include <cstring>
#include <string>
#include <vector>

#include "guitest.h"
#include "lumowx/genwnd.h"
#include "lumowx/genwnd_wx.h"
#include "lumowx/lmfbwindow.h"

using namespace QG_GUI;
using LumoWx::PaintStruct_wx;

namespace {

constexpr int kW = 200, kH = 100;

// The context's pixels after drawing.
class Canvas {
 public:
  Canvas() : ps(kW, kH), pixels(size_t(kW) * kH * 3) {}
  void read() { ASSERT_EQ(ps.ReadPixels(pixels.data(), kW, kH), 1); }
  int at(int x, int y) const {
    const unsigned char *p = &pixels[(size_t(y) * kW + size_t(x)) * 3];
    return (p[0] << 16) | (p[1] << 8) | p[2];
  }
  // Pixels of the colour in the rectangle [x0, x1) x [y0, y1).
  int count(int rgb, int x0, int y0, int x1, int y1) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += at(x, y) == rgb;
    return n;
  }
  // Leftmost and rightmost columns holding the colour (-1 when none).
  std::pair<int, int> columns(int rgb) const {
    int lo = -1, hi = -1;
    for (int x = 0; x < kW; ++x)
      if (count(rgb, x, 0, x + 1, kH)) {
        if (lo < 0) lo = x;
        hi = x;
      }
    return {lo, hi};
  }
  PaintStruct_wx ps;
  std::vector<unsigned char> pixels;
};

class PaintStructTest : public GuiTest::Test {};

TEST_F(PaintStructTest, FillRectDrawsCornersRectanglesAndOutlines) {
  Canvas c;
  c.ps.SetBrushColor(0xff0000);
  c.ps.SetPen(0xff0000, 1);
  c.ps.FillRect(10, 10, 50, 40);
  c.ps.SetBrushColor(0x00ff00);
  c.ps.FillRect(10, 10, 5, 20);    // right < left: nothing
  c.ps.FillRect(60, 60, 60, 60);   // empty
  c.ps.DrawRect(100, 10, -1, 20);  // negative width: nothing
  // A transparent brush leaves the inside: only the outline.
  c.ps.SetBrushColor(-1);
  c.ps.SetPen(0x0000ff, 1);
  c.ps.FillRect(100, 50, 150, 90);
  c.read();
  EXPECT_EQ(c.at(30, 25), 0xff0000);
  EXPECT_EQ(c.count(0xff0000, 12, 12, 48, 38), 36 * 26);
  EXPECT_EQ(c.at(55, 25), 0);
  EXPECT_EQ(c.count(0x00ff00, 0, 0, kW, kH), 0);
  EXPECT_EQ(c.at(125, 70), 0) << "transparent brush";
  EXPECT_GT(c.count(0x0000ff, 99, 49, 151, 91), 100) << "the outline";
  EXPECT_EQ(c.count(0x0000ff, 103, 53, 147, 87), 0);
}

TEST_F(PaintStructTest, DrawTextAlignsOnXAndPaintsItsBackgroundOnlyWhenOpaque) {
  const char *text = "Wide text";
  struct Case {
    int alignment;
    int x;
  };
  for (const Case &t : {Case{0, 60}, Case{1, 60}, Case{2, 150}, Case{3, 100}}) {
    SCOPED_TRACE(t.alignment);
    Canvas c;
    c.ps.SetFont(13, 0, 0, 0, nullptr);
    int w = 0, h = 0;
    c.ps.GetTextExtent(text, &w, &h);
    ASSERT_GT(w, 20);
    ASSERT_GT(h, 5);
    c.ps.SetTextColor(0xffffff);
    c.ps.SetTextBkColor(0x00ff00);
    c.ps.DrawText(t.x, 20, text, t.alignment, nullptr);
    c.read();
    const int start = t.alignment == 2 ? t.x - w : t.alignment == 3 ? t.x - w / 2 : t.x;
    // The opaque background covers exactly the text's box.
    EXPECT_EQ(c.columns(0x00ff00), std::make_pair(start, start + w - 1));
    EXPECT_EQ(c.count(0x00ff00, 0, 0, kW, 20), 0) << "y is the top of the text";
    EXPECT_GT(c.count(0xffffff, start, 20, start + w, 20 + h), 10);
  }
  // Other alignments draw nothing; a transparent background keeps what was there.
  Canvas c;
  c.ps.SetBrushColor(0x000080);
  c.ps.SetPen(0x000080, 1);
  c.ps.FillRect(0, 0, kW, kH);
  c.ps.SetTextColor(0xffffff);
  c.ps.SetTextBkColor(0x00ff00);
  c.ps.DrawText(10, 10, text, 4, nullptr);
  c.ps.DrawText(10, 10, text, -1, nullptr);
  c.ps.SetTextBkColor(-1);
  c.ps.DrawText(10, 10, text, 0, nullptr);
  c.ps.DrawText(10, 50, nullptr, 0, nullptr);  // the empty text
  c.read();
  EXPECT_EQ(c.count(0x00ff00, 0, 0, kW, kH), 0);
  EXPECT_GT(c.count(0xffffff, 0, 0, kW, kH), 10);
  EXPECT_GT(c.count(0x000080, 10, 10, 20, 12), 0);
  // A clip rectangle cuts the text and goes afterwards.
  Canvas clipped;
  clipped.ps.SetTextColor(0xffffff);
  clipped.ps.SetTextBkColor(0x00ff00);
  const Rect clip{10, 0, 20, kH};
  clipped.ps.DrawText(0, 10, text, 0, &clip);
  clipped.ps.SetBrushColor(0xff0000);
  clipped.ps.SetPen(0xff0000, 1);
  clipped.ps.FillRect(150, 80, 160, 90);
  clipped.read();
  EXPECT_EQ(clipped.columns(0x00ff00), std::make_pair(10, 29));
  EXPECT_EQ(clipped.at(155, 85), 0xff0000) << "the clip was removed";
}

TEST_F(PaintStructTest, ImagesPolygonsClipAndCopy) {
  Canvas c;
  std::vector<unsigned char> rgb(4 * 3 * 3);
  for (size_t i = 0; i < rgb.size(); i += 3) {
    rgb[i] = 10;
    rgb[i + 1] = 20;
    rgb[i + 2] = 30;
  }
  rgb[0] = 255;  // the top-left pixel: rows run top-down
  c.ps.DrawImage(5, 6, 4, 3, rgb.data());
  c.ps.DrawImage(50, 50, 4, 3, nullptr);
  c.ps.DrawImage(50, 50, 0, 3, rgb.data());
  const Point triangle[] = {{100, 10}, {140, 10}, {100, 50}};
  c.ps.SetBrushColor(0x00ffff);
  c.ps.SetPen(0x00ffff, 1);
  c.ps.DrawPolygon(triangle, 3);
  c.ps.DrawPolygon(nullptr, 3);
  c.ps.SetClipRect(150, 60, 170, 80);
  c.ps.SetBrushColor(0xff00ff);
  c.ps.SetPen(0xff00ff, 1);
  c.ps.FillRect(140, 50, 190, 95);
  c.read();
  EXPECT_EQ(c.at(5, 6), 0xff141e);
  EXPECT_EQ(c.at(8, 8), 0x0a141e);
  EXPECT_EQ(c.at(9, 9), 0);
  EXPECT_EQ(c.count(0x0a141e, 40, 40, kW, kH), 0);
  EXPECT_EQ(c.at(105, 15), 0x00ffff);
  EXPECT_EQ(c.at(135, 45), 0);
  EXPECT_EQ(c.count(0xff00ff, 0, 0, kW, kH), 20 * 20) << "clipped to the rectangle";
  EXPECT_EQ(c.ps.GetPixel(160, 70), 0xff00ff);
  EXPECT_EQ(c.ps.GetPixel(kW, 0), -1);
  // Copying the source's bitmap onto another context.
  Canvas copy;
  copy.ps.CopyFrom(&c.ps);
  copy.read();
  EXPECT_EQ(copy.pixels, c.pixels);
  // A context over a device context has no bitmap to read or copy.
  wxBitmap bitmap(20, 20, 24);
  wxMemoryDC dc(bitmap);
  {
    PaintStruct_wx over(&dc);
    std::vector<unsigned char> untouched(20 * 20 * 3, 7);
    EXPECT_EQ(over.ReadPixels(untouched.data(), 20, 20), 0);
    EXPECT_EQ(untouched[0], 7);
    copy.ps.CopyFrom(&over);  // nothing
  }
  copy.read();
  EXPECT_EQ(copy.pixels, c.pixels);
  // A smaller buffer gets no more than it holds; a larger one only the bitmap.
  std::vector<unsigned char> small(10 * 3 + 1, 0xab);
  EXPECT_EQ(c.ps.ReadPixels(small.data(), 10, 1), 1);
  EXPECT_EQ(small.back(), 0xab);
}

TEST_F(PaintStructTest, FontsMapTheirCodes) {
  Canvas c;
  c.ps.SetFont(13, 0, 0, 0, nullptr);
  EXPECT_EQ(c.ps.font().GetPointSize(), 13);
  EXPECT_EQ(c.ps.font().GetWeight(), wxFONTWEIGHT_NORMAL);
  EXPECT_EQ(c.ps.font().GetStyle(), wxFONTSTYLE_NORMAL);
  const wxFontFamily defaultFamily = c.ps.font().GetFamily();
  c.ps.SetFont(11, 9, 1, 2, nullptr);  // family 9: the default family
  EXPECT_EQ(c.ps.font().GetFamily(), defaultFamily);
  EXPECT_EQ(c.ps.font().GetStyle(), wxFONTSTYLE_ITALIC);
  EXPECT_EQ(c.ps.font().GetWeight(), wxFONTWEIGHT_BOLD);
  FontInfo info{9, 6, 0, 1, "", 0};
  c.ps.SetFontInfo(info);
  EXPECT_EQ(c.ps.font().GetPointSize(), 9);
  EXPECT_EQ(c.ps.font().GetFamily(), wxFONTFAMILY_TELETYPE);
  EXPECT_EQ(c.ps.font().GetWeight(), wxFONTWEIGHT_LIGHT);
  // A font the toolkit cannot make leaves the context's font.
  c.ps.SetFont(0, 0, 0, 0, nullptr);
  EXPECT_EQ(c.ps.font().GetPointSize(), 9);
  c.ps.SetDefaultFont();
  EXPECT_EQ(c.ps.font(), wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));

  // Back from a toolkit font: the default family keeps the record's field;
  // a long face name keeps its first 99 bytes.
  const std::string longFace(150, 'f');
  wxFont bold(12, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_ITALIC, wxFONTWEIGHT_BOLD, false, longFace);
  FontInfo back{1, 5, 0, 0, "old", 0x123456};
  LumoWx::FontFromWxFont(bold, &back);
  EXPECT_EQ(back.pointSize, 12);
  EXPECT_EQ(back.family, 5);
  EXPECT_EQ(back.style, 1);
  EXPECT_EQ(back.weight, 2);
  EXPECT_EQ(std::strlen(back.faceName), 99u);
  EXPECT_EQ(std::string(back.faceName), longFace.substr(0, 99));
  EXPECT_EQ(back.colour, 0x123456);
  wxFont accented(10, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false,
                  wxString::FromUTF8((std::string(98, 'a') + "\xc3\xa9").c_str()));
  LumoWx::FontFromWxFont(accented, &back);
  EXPECT_EQ(std::strlen(back.faceName), 98u) << "cut before a character";
  LumoWx::FontFromWxFont(wxFont(10, wxFONTFAMILY_ROMAN, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL), &back);
  EXPECT_EQ(back.family, 2);

  FontInfo system{0, 0, 0, 0, "", 0x654321};
  GetSystemFont(0, &system);
  EXPECT_EQ(system.pointSize, wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetPointSize());
  EXPECT_EQ(system.colour, 0x654321);
}

TEST_F(PaintStructTest, ChooseFontOpensWithTheRecordAndTakesTheChoice) {
  LumoWx::lumoInstallWxGUI();
  GenWnd owner;
  FontInfo info{10, 5, 0, 2, "", 0x102030};
  bool initialBold = false;
  wxColour initialColour;
  GuiTest::ExpectDialog(wxID_OK, [&](wxDialog &d) {
    auto *fd = dynamic_cast<wxFontDialog *>(&d);
    ASSERT_NE(fd, nullptr);
    wxFontData &data = fd->GetFontData();
    initialBold = data.GetInitialFont().GetWeight() == wxFONTWEIGHT_BOLD;
    initialColour = data.GetColour();
    // A face the toolkit knows no family of (it reports the default
    // family of a font without a face as the swiss one).
    data.SetChosenFont(
        wxFont(14, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_ITALIC, wxFONTWEIGHT_NORMAL, false, "Lumo Test Face"));
    data.SetColour(wxColour(1, 2, 3));
  });
  EXPECT_EQ(owner.ChooseFont(&info, 0), 1);
  EXPECT_TRUE(initialBold);
  EXPECT_EQ(initialColour, wxColour(0x10, 0x20, 0x30));
  EXPECT_EQ(info.pointSize, 14);
  EXPECT_EQ(info.family, 5) << "a default-family font keeps the record's family";
  EXPECT_EQ(info.style, 1);
  EXPECT_EQ(info.weight, 0);
  EXPECT_EQ(info.colour, 0x010203);
  // Cancelled: the record stays.
  const FontInfo before = info;
  GuiTest::ExpectDialog(wxID_CANCEL);
  EXPECT_EQ(owner.ChooseFont(&info, 0), 0);
  EXPECT_EQ(std::memcmp(&before, &info, sizeof info), 0);
  EXPECT_EQ(owner.ChooseFont(nullptr, 0), 0);
  LumoWx::lumoUninstallWxGUI();
}

}  // namespace
