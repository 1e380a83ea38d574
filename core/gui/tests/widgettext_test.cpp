// The spin controls' text rules and the Data folder, without a display.
#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/log.h>

#include <string>

#include "coregui/spinctrl.h"

namespace {

// Calls the static wxSpinText functions on literal inputs, then loads the images of the build's
// lib/Data folder. The text tests create no control, so each rule (filtering, parsing, formatting,
// clamping) is checked on its own. The image test is the one that changes shared state: it
// registers image handlers with wxImage and removes them at its end.
TEST(SpinText, Filters) {
  struct Case {
    const char* typed;
    const char* asFloat;
    const char* asInteger;
  };
  // The float filter keeps each minus and drops a plus; the integer filter keeps digits and a
  // minus only in front, so "2.5e-3x" runs together to "253".
  const Case cases[] = {
      {"1,5", "1,5", "15"},     {"abc", "", ""},          {"12a3", "123", "123"},
      {"-1-2", "-1-2", "-12"},  {"2.5e-3x", "2.5e-3", "253"}, {"E+4", "E4", "4"},
      {" 7 ", "7", "7"},        {"--3", "--3", "-3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wxSpinText::FilterFloat(c.typed), c.asFloat) << c.typed;
    EXPECT_EQ(wxSpinText::FilterInteger(c.typed), c.asInteger) << c.typed;
  }
}

TEST(SpinText, ParsesLikeAStream) {
  struct Case {
    const char* text;
    bool ok;
    float value;
  };
  // Parsing takes the longest numeric start and ignores the rest, so "1,5" gives 1. It fails
  // without a leading number, and for "1e99", which a float can't hold.
  const Case cases[] = {
      {"1,5", true, 1.0f}, {"2.5e1", true, 25.0f}, {"-0.125", true, -0.125f}, {"", false, 0.0f},
      {"-", false, 0.0f},  {",5", false, 0.0f},   {"1e99", false, 0.0f},
  };
  for (const Case& c : cases) {
    // No row expects 42, so a write by a failed parse shows up below.
    float value = 42.0f;
    EXPECT_EQ(wxSpinText::ParseFloat(c.text, value), c.ok) << c.text;
    EXPECT_EQ(value, c.ok ? c.value : 42.0f) << c.text;  // a failed parse leaves the value
  }
  long n = 9;
  EXPECT_TRUE(wxSpinText::ParseInteger("-12x", n));
  EXPECT_EQ(n, -12);
  EXPECT_FALSE(wxSpinText::ParseInteger("", n));
  EXPECT_FALSE(wxSpinText::ParseInteger("-", n));
  EXPECT_EQ(n, -12);
}

TEST(SpinText, FormatsAndClamps) {
  EXPECT_EQ(wxSpinText::FormatShort(1234.5678f), "1234.57");
  EXPECT_EQ(wxSpinText::FormatShort(1e-7f), "1e-07");
  // Six decimals, then trailing zeros go. The nearest float to 1234.57 is about 1234.569946, hence
  // the odd digits.
  EXPECT_EQ(wxSpinText::FormatTrimmed(1234.57f), "1234.569946");
  EXPECT_EQ(wxSpinText::FormatTrimmed(12.5), "12.5");
  EXPECT_EQ(wxSpinText::FormatTrimmed(3.0), "3");
  EXPECT_EQ(wxSpinText::FormatTrimmed(-2.5), "-2.5");
  EXPECT_EQ(wxSpinText::FormatTrimmed(100.0), "100");
  // Rounds to 0.000000, and the trimming removes the point too.
  EXPECT_EQ(wxSpinText::FormatTrimmed(0.0000001), "0");
  EXPECT_EQ(wxSpinText::ClampFloat(2.0f, 0.0f, 1.0f), 1.0f);
  EXPECT_EQ(wxSpinText::ClampFloat(-2.0f, 0.0f, 1.0f), 0.0f);
  EXPECT_EQ(wxSpinText::ClampFloat(0.5f, 0.0f, 1.0f), 0.5f);
  EXPECT_EQ(wxSpinText::ClampFloat(0.5f, 1.0f, 0.0f), 1.0f);  // an inverted range gives the minimum
}

TEST(DataFolder, EveryImageDecodesAtItsSize) {
  wxLogNull quiet;
  wxImage::AddHandler(new wxPNGHandler);
  wxImage::AddHandler(new wxJPEGHandler);
  struct Case {
    const char* name;
    int width, height;
  };
  const Case cases[] = {
      {"rootmaterial.png", 16, 16},     {"layer_reflection.png", 16, 16}, {"layer_diffuse.png", 16, 16},
      {"layer_refraction.png", 16, 16}, {"reflectionlayer.png", 16, 16},  {"diffuselayer.png", 16, 16},
      {"refractionlayer.png", 16, 16},  {"readonlylayer.png", 16, 16},    {"t.png", 16, 16},
      {"t-off.png", 16, 16},            {"t2.png", 16, 16},               {"t2-off.png", 16, 16},
      {"logo32_32.png", 32, 32},        {"about.png", 400, 120},          {"checker_env.jpg", 512, 256},
  };
  for (const Case& c : cases) {
    const std::string path = std::string(LUMO_BUILD_DIR) + "/lib/Data/" + c.name;
    wxImage image;
    ASSERT_TRUE(image.LoadFile(wxString::FromUTF8(path))) << path;
    EXPECT_EQ(image.GetWidth(), c.width) << c.name;
    EXPECT_EQ(image.GetHeight(), c.height) << c.name;
  }
  // Icons that differ in meaning differ in their pixels.
  wxImage on, off;
  ASSERT_TRUE(on.LoadFile(std::string(LUMO_BUILD_DIR) + "/lib/Data/t.png"));
  ASSERT_TRUE(off.LoadFile(std::string(LUMO_BUILD_DIR) + "/lib/Data/t-off.png"));
  // GetData holds three bytes of RGB per pixel and alpha lives elsewhere, so icons differing only
  // in alpha would count as equal. The explicit length keeps zero bytes from ending the string.
  EXPECT_NE(std::string(reinterpret_cast<const char*>(on.GetData()), 16 * 16 * 3),
            std::string(reinterpret_cast<const char*>(off.GetData()), 16 * 16 * 3));
  wxImage::CleanUpHandlers();
}

}  // namespace
