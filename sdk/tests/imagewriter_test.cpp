// DefaultImageWriter: its interfaces and settings, the choice of the format,
// the names of channel and frame files, and the results it reports.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image_testdir.h"
#include "image_testsource.h"
#include "sdk/imageencoders.h"
#include "sdk/imagewriter.h"

using namespace LmUtils;
using ImageTest::TempDir;
using ImageTest::TestPixelSource;

namespace {

// The format of a file, told by its first bytes.
std::string sniff(const std::string &path) {
  // A missing file and an empty one are told apart nowhere here: both count as "none", which is
  // how the tests check that a refused write left no file.
  const std::vector<unsigned char> b = ImageTest::readFile(path);
  auto starts = [&](std::initializer_list<unsigned char> m) {
    // The length is compared first, so a file shorter than the signature is never read past its
    // end.
    return b.size() >= m.size() && std::equal(m.begin(), m.end(), b.begin());
  };
  if (b.empty()) return "none";
  if (starts({0x89, 'P', 'N', 'G'})) return "png";
  if (starts({'B', 'M'})) return "bmp";
  if (starts({'#', '?', 'R', 'G', 'B', 'E'})) return "hdr";
  if (starts({0x01, 0xDA})) return "sgi";
  if (starts({0xFF, 0xD8})) return "jpg";
  if (starts({0x76, 0x2F, 0x31, 0x01})) return "exr";
  if (starts({0x53, 0x80, 0xF6, 0x34})) return "pic";
  // TIFF files exist in both byte orders; the number 42 follows as a 16-bit value, low byte first
  // after "II" and high byte first after "MM".
  if (starts({'I', 'I', 42, 0}) || starts({'M', 'M', 0, 42})) return "tif";
  // TGA has no signature at its start, so it is tried last and recognised by two header fields:
  // image type 2 (uncompressed true colour) and 32 bits per pixel. The size check covers the
  // 18-byte header and keeps both indexes in range.
  if (b.size() >= 18 && b[2] == 2 && b[16] == 32) return "tga";
  return "unknown";
}

// Gives each test its own writer and its own directory. The format settings are shared by the
// whole process, not held by the writer, so they are reset on both sides of a test; otherwise one
// test's PNG depth would change the next test's files.
class ImageWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    resetImageFormatSettings();
    iface = createDefaultImageWriter();
    ASSERT_NE(iface, nullptr);
    // The same object as iface under its concrete type, for the calls the plain interface lacks.
    // It is not owned separately: destroying iface ends both pointers.
    writer = static_cast<DefaultImageWriter *>(iface);
  }
  void TearDown() override {
    destroyDefaultImageWriter(iface);
    resetImageFormatSettings();
  }
  // A 3 x 2 source with a colour channel, an alpha channel "Alpha" and a
  // channel "Z-Depth".
  static void addThreeChannels(TestPixelSource &src) {
    // The order of the calls fixes the channel indexes that tests rely on: 0 is colour, 1 is alpha
    // and 2 is depth.
    src.addColor(0.25f, 0.5f, 0.75f);
    src.addChannel("Alpha", PIXEL_CHANNEL_ALPHA_ELEMENT, [](int x, int, int) { return x / 2.0f; });
    // On a 3 x 2 image the largest value is (2 + 1) / 4 = 0.75, so the ramp stays within 0 to 1.
    src.addChannel("Z-Depth", PIXEL_CHANNEL_ZDEPTH, [](int x, int y, int) { return (x + y) / 4.0f; });
  }

  ImageWriterInterface *iface = nullptr;
  DefaultImageWriter *writer = nullptr;
  TempDir dir;
};

}  // namespace

// ----------------------------------------------------- format choice ----

TEST_F(ImageWriter, FormatIsChosenByTheExactExtension) {
  // The table covers case differences, several extensions for one format, a name with two dots,
  // and near misses. "jp" and "pn" are prefixes of known extensions and "pngx" and "tifff" are
  // longer than one, so a match by prefix in either direction would show.
  struct {
    const char *name;
    const char *format;  // written format, or "none" when refused with 5
  } cases[] = {
      {"picture.PNG", "png"},   {"picture.Jpeg", "jpg"}, {"picture.jpg", "jpg"},    {"picture.rgba", "sgi"},
      {"picture.RGB", "sgi"},   {"picture.tiff", "tif"}, {"picture.TIF", "tif"},    {"picture.bmp", "bmp"},
      {"picture.tga", "tga"},   {"picture.hdr", "hdr"},  {"picture.exr", "exr"},    {"picture.pic", "pic"},
      {"a.b.sgi", "sgi"},       {"picture.jp", "none"},  {"picture.", "none"},      {"picture", "none"},
      {"picture.pngx", "none"}, {"picture.pn", "none"},  {"picture.tifff", "none"},
  };
  // A single colour channel means an accepted name yields exactly one file, which the loop can
  // then remove.
  TestPixelSource src(3, 2);
  src.addColor(0.1f, 0.2f, 0.3f);
  for (auto &c : cases) {
    const std::string path = dir.file(c.name);
    const ImgErrorCode expected = std::string(c.format) == "none" ? IMGERR_UNSUPPORTED : IMGERR_NONE;
    // Format index -1 asks the writer to choose by the extension.
    EXPECT_EQ(iface->writeImage(path.c_str(), -1, &src, 0, 0), expected) << c.name;
    EXPECT_EQ(sniff(path), c.format) << c.name;
    ::unlink(path.c_str());
  }
  // Each expected file was unlinked above, so anything still listed would be an extra file the
  // writer made.
  EXPECT_TRUE(dir.list().empty());
}

TEST_F(ImageWriter, ExtensionIsTakenFromTheLastPathComponent) {
  EXPECT_EQ(findImageFormatForFile("C:\\out.v2\\picture"), -1);
  // Searching the whole path for the last dot would find ".png/picture" here; the search has to
  // stop at the last separator, and both slash and backslash count as one.
  EXPECT_EQ(findImageFormatForFile("/out.png/picture"), -1);
  EXPECT_EQ(findImageFormatForFile("out.png\\picture"), -1);
  EXPECT_EQ(findImageFormatForFile("C:\\out\\picture.tga"), IMAGE_FORMAT_TGA);
  EXPECT_EQ(findImageFormatForFile("/a.b/c.d/picture.JPEG"), IMAGE_FORMAT_JPEG);
  EXPECT_EQ(findImageFormatForFile(""), -1);
  EXPECT_EQ(findImageFormatForFile(nullptr), -1);
  EXPECT_EQ(findImageFormatByExtension("rgba"), IMAGE_FORMAT_SGI);
  // The format table keeps its extensions as one string, such as "sgi;rgb;rgba". A plain substring
  // search would accept "rgb;" as well as the empty string below.
  EXPECT_EQ(findImageFormatByExtension("rgb;"), -1);
  EXPECT_EQ(findImageFormatByExtension(""), -1);

  // Nothing is opened for a name without a known extension.
  TestPixelSource src(2, 2);
  src.addColor(1, 1, 1);
  const std::string folder = dir.file("out.png");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  EXPECT_EQ(iface->writeImage((folder + "/picture").c_str(), -1, &src, 0, 0), IMGERR_UNSUPPORTED);
  // No recorded fetch proves that the name was refused before any pixels were requested.
  EXPECT_TRUE(src.fetches.empty());
  EXPECT_EQ(iface->writeImage("", -1, &src, 0, 0), IMGERR_UNSUPPORTED);
}

TEST_F(ImageWriter, FormatIndexOverridesTheExtension) {
  TestPixelSource src(2, 2);
  src.addColor(0.5f, 0.5f, 0.5f);
  const std::string path = dir.file("forced.png");
  // The explicit index wins, and the file name is kept as given: HDR data ends up in a file called
  // forced.png.
  EXPECT_EQ(iface->writeImage(path.c_str(), IMAGE_FORMAT_HDR, &src, 0, 0), IMGERR_NONE);
  EXPECT_EQ(sniff(path), "hdr");
  const std::string other = dir.file("other.png");
  // The nine formats have indexes 0 to 8, so 9 is the first one past the end. Of the negative
  // values, -2 is refused and does not act like -1.
  EXPECT_EQ(iface->writeImage(other.c_str(), 9, &src, 0, 0), IMGERR_UNSUPPORTED);
  EXPECT_EQ(iface->writeImage(other.c_str(), -2, &src, 0, 0), IMGERR_UNSUPPORTED);
  EXPECT_FALSE(ImageTest::fileExists(other));
}

// ---------------------------------------------------- channel files ----

TEST_F(ImageWriter, EveryChannelGetsItsOwnFile) {
  TestPixelSource src(3, 2);
  addThreeChannels(src);
  const std::string path = dir.file("r.png");
  ASSERT_EQ(iface->writeImage(path.c_str(), -1, &src, 0, 0), IMGERR_NONE);
  // The colour channel keeps the plain name, the others get theirs inserted before the extension,
  // and the hyphen of "Z-Depth" becomes an underscore. The expected names stand in byte order,
  // where capitals come before lower case.
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"r.Alpha.png", "r.Z_Depth.png", "r.png"}));
  // Every channel is written with the alpha channel found first.
  for (auto &f : src.fetches) EXPECT_EQ(f.alpha, 1);
}

TEST_F(ImageWriter, SkipAlphaFlagAndSeparator) {
  TestPixelSource src(3, 2);
  addThreeChannels(src);
  // The flag drops only the alpha channel's own file.
  ASSERT_EQ(iface->writeImage(dir.file("r.png").c_str(), -1, &src, IMAGE_WRITE_SKIP_ALPHA, 0), IMGERR_NONE);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"r.Z_Depth.png", "r.png"}));

  TempDir other;
  auto *names = static_cast<FileNameFormatInterface *>(writer->getInterface(EXT_IMAGE_WRITER_FILENAME_FORMAT));
  ASSERT_NE(names, nullptr);
  // The separator goes between the base name and the channel name; the dot before the extension
  // stays.
  names->setSeparator('_');
  ASSERT_EQ(iface->writeImage(other.file("r.png").c_str(), -1, &src, 0, 0), IMGERR_NONE);
  EXPECT_EQ(other.list(), (std::vector<std::string>{"r.png", "r_Alpha.png", "r_Z_Depth.png"}));
}

TEST_F(ImageWriter, FrameNumbersInNames) {
  // Without "#" the number goes last, before the extension and after any channel name. With "#" it
  // replaces that character, and the channel name follows. Zero digits removes the "#" and writes
  // no number. The digit count is a minimum width: frame 12 gives "0012" with 4 digits and still
  // "12" with 1.
  struct {
    const char *name;
    int digits;
    std::vector<std::string> files;
  } cases[] = {
      {"r.png", 4, {"r.0012.png", "r.Alpha.0012.png", "r.Z_Depth.0012.png"}},
      {"r#.png", 4, {"r0012.Alpha.png", "r0012.Z_Depth.png", "r0012.png"}},
      {"r#.png", 0, {"r.Alpha.png", "r.Z_Depth.png", "r.png"}},
      {"r.png", 1, {"r.12.png", "r.Alpha.12.png", "r.Z_Depth.12.png"}},
  };
  for (auto &c : cases) {
    // A fresh directory for each case, since the cases produce some of the same names and older
    // files would spoil the comparison.
    TempDir out;
    TestPixelSource src(3, 2);
    addThreeChannels(src);
    writer->setFrameDigits(c.digits);
    ASSERT_EQ(iface->writeImage(out.file(c.name).c_str(), -1, &src, IMAGE_WRITE_FRAME_NUMBER, 12), IMGERR_NONE);
    EXPECT_EQ(out.list(), c.files) << c.name << " " << c.digits;
  }
  // Without the flag the frame number is not used.
  TempDir out;
  TestPixelSource src(3, 2);
  src.addColor(1, 0, 0);
  ASSERT_EQ(iface->writeImage(out.file("r#.png").c_str(), -1, &src, 0, 12), IMGERR_NONE);
  // The "#" stays in the name as an ordinary character.
  EXPECT_EQ(out.list(), (std::vector<std::string>{"r#.png"}));
}

TEST_F(ImageWriter, CollidingChannelNamesAreMadeUnique) {
  TestPixelSource src(2, 2);
  src.addColor(0.1f, 0.2f, 0.3f);
  // "Z-Depth", "Z Depth" and "Z_Depth" all turn into "Z_Depth", so the second and third get _2 and
  // _3 in channel order. The channel type plays no part, as the third is a normals channel. The
  // second colour channel collides with the plain name instead and becomes r_2.tga.
  src.addChannel("Z-Depth", PIXEL_CHANNEL_ZDEPTH, [](int, int, int) { return 0.25f; });
  src.addChannel("Z Depth", PIXEL_CHANNEL_ZDEPTH, [](int, int, int) { return 0.5f; });
  src.addChannel("Z_Depth", PIXEL_CHANNEL_NORMALS, [](int, int, int) { return 0.75f; });
  src.addColor(0.9f, 0.8f, 0.7f);
  const std::string path = dir.file("r.tga");
  ASSERT_EQ(iface->writeImage(path.c_str(), -1, &src, 0, 0), IMGERR_NONE);
  EXPECT_EQ(dir.list(),
            (std::vector<std::string>{"r.Z_Depth.tga", "r.Z_Depth_2.tga", "r.Z_Depth_3.tga", "r.tga", "r_2.tga"}));
  // Each file holds its own channel: the first blue byte of each.
  auto firstByte = [&](const char *name) { return ImageTest::readFile(dir.file(name))[18]; };
  // Pixel data starts at byte 18, after the TGA header, and is stored blue first, so the colour
  // 0.1, 0.2, 0.3 is recognised by 0.3. Every channel has a different value there, which would
  // reveal swapped files.
  EXPECT_EQ(firstByte("r.tga"), TestPixelSource::toByte(0.3f));
  EXPECT_EQ(firstByte("r.Z_Depth.tga"), TestPixelSource::toByte(0.25f));
  EXPECT_EQ(firstByte("r.Z_Depth_2.tga"), TestPixelSource::toByte(0.5f));
  EXPECT_EQ(firstByte("r.Z_Depth_3.tga"), TestPixelSource::toByte(0.75f));
  EXPECT_EQ(firstByte("r_2.tga"), TestPixelSource::toByte(0.7f));
}

TEST_F(ImageWriter, LongNamesAreNotCut) {
  // A path of more than 511 characters is written where it points.
  std::string folder = dir.path();
  // Three folders of 200 characters make the path long while each component stays within the usual
  // limit of 255.
  for (int i = 0; i < 3; ++i) {
    folder += "/" + std::string(200, char('a' + i));
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  }
  const std::string path = folder + "/" + std::string(150, 'x') + ".bmp";
  ASSERT_GT(path.size(), 600u);
  TestPixelSource src(2, 1);
  src.addColor(0, 1, 0);
  src.addChannel(std::string(60, 'c'), PIXEL_CHANNEL_RENDER_ID, [](int, int, int) { return 0.0f; });
  ASSERT_EQ(iface->writeImage(path.c_str(), -1, &src, 0, 0), IMGERR_NONE);
  EXPECT_EQ(sniff(path), "bmp");
  // The channel file name has 150 + 1 + 60 + 4 = 215 characters, still a legal component.
  EXPECT_EQ(sniff(folder + "/" + std::string(150, 'x') + "." + std::string(60, 'c') + ".bmp"), "bmp");

  // A channel file name longer than the system allows fails to open; the
  // other channels are written.
  src.addChannel(std::string(300, 'd'), PIXEL_CHANNEL_NORMALS, [](int, int, int) { return 0.0f; });
  ::unlink(path.c_str());
  // The plain file was removed just before, so finding it again below shows that this call wrote
  // it despite the failing channel.
  EXPECT_EQ(iface->writeImage(path.c_str(), -1, &src, 0, 0), IMGERR_CANNOT_OPEN);
  EXPECT_EQ(sniff(path), "bmp");
}

TEST_F(ImageWriter, ChannelsThatCannotBeDescribedAreSkipped) {
  TestPixelSource src(2, 2);
  addThreeChannels(src);
  // Channel 2, the depth channel, now refuses to describe itself. Skipping it is not an error, so
  // the result stays IMGERR_NONE.
  src.undescribed = 2;
  ASSERT_EQ(iface->writeImage(dir.file("r.bmp").c_str(), -1, &src, 0, 0), IMGERR_NONE);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"r.Alpha.bmp", "r.bmp"}));

  // The alpha channel is the first describable channel of an alpha type.
  TempDir other;
  TestPixelSource two(2, 2);
  two.addColor(1, 1, 1);
  two.addChannel("Hidden alpha", PIXEL_CHANNEL_ALPHA, [](int, int, int) { return 0.0f; });
  two.addChannel("Alpha", PIXEL_CHANNEL_ALPHA_ELEMENT, [](int, int, int) { return 1.0f; });
  // Channel 1 has an alpha type but cannot be described, so the search moves on to channel 2. That
  // one is then the file left out by the flag.
  two.undescribed = 1;
  ASSERT_EQ(iface->writeImage(other.file("r.tga").c_str(), -1, &two, IMAGE_WRITE_SKIP_ALPHA, 0), IMGERR_NONE);
  EXPECT_EQ(other.list(), (std::vector<std::string>{"r.tga"}));
  // Leaving out the alpha file does not stop the alpha channel from being passed along with the
  // colour channel.
  for (auto &f : two.fetches) EXPECT_EQ(f.alpha, 2);
}

// ---------------------------------------------------------- results ----

TEST_F(ImageWriter, NoChannelsWritesNothing) {
  TestPixelSource src(4, 4);
  // A source without channels counts as success, while a null source is an internal error.
  EXPECT_EQ(iface->writeImage(dir.file("r.png").c_str(), -1, &src, 0, 0), IMGERR_NONE);
  EXPECT_TRUE(dir.list().empty());
  EXPECT_EQ(iface->writeImage(dir.file("r.png").c_str(), -1, nullptr, 0, 0), IMGERR_INTERNAL);
}

TEST_F(ImageWriter, TheFirstRealErrorIsReportedAndLaterChannelsAreStillWritten) {
  TestPixelSource src(2, 2);
  addThreeChannels(src);
  src.failChannel = 1;  // the alpha channel's own file
  EXPECT_EQ(iface->writeImage(dir.file("r.tga").c_str(), -1, &src, 0, 0), IMGERR_WRITE);
  // No r.Alpha.tga remains after the failure, and the depth channel that follows it was still
  // written.
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"r.Z_Depth.tga", "r.tga"}));

  // No channel has index -1, so this turns the forced failure off.
  src.failChannel = -1;
  EXPECT_EQ(iface->writeImage(dir.file("missing/r.tga").c_str(), -1, &src, 0, 0), IMGERR_CANNOT_OPEN);
  // TGA stores its width in 16 bits, at most 65535, so 70000 cannot be expressed.
  TestPixelSource wide(70000, 1);
  wide.addColor(1, 1, 1);
  EXPECT_EQ(iface->writeImage(dir.file("w.tga").c_str(), -1, &wide, 0, 0), IMGERR_IMAGE_SIZE);
  // The unusable depth is reported only when a PNG is written. TearDown restores the setting.
  setPngBitsPerChannel(12);
  EXPECT_EQ(iface->writeImage(dir.file("r.png").c_str(), -1, &src, 0, 0), IMGERR_INTERNAL);
  // The list is the same as before, so none of the three failed calls left a file.
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"r.Z_Depth.tga", "r.tga"}));
}

TEST(ImageErrorText, EveryCode) {
  const struct {
    // A plain int, because the last rows test values outside the known codes 0 to 8, which must
    // fall back to "unknown error".
    int code;
    const char *text;
  } cases[] = {{0, "no error"},
               {1, "cannot open file"},
               {2, "error reading file"},
               {3, "error in file format"},
               {4, "cannot allocate memory"},
               {5, "format is not supported"},
               {6, "internal error"},
               {7, "error writing file"},
               {8, "image size is not supported by the format"},
               {9, "unknown error"},
               {-1, "unknown error"},
               {1000, "unknown error"}};
  for (auto &c : cases) EXPECT_STREQ(getImageErrorText(ImgErrorCode(c.code)), c.text) << c.code;
}

// ------------------------------------------- interfaces and settings ----

TEST_F(ImageWriter, FormatTable) {
  EXPECT_EQ(iface->getNumFormats(), 9);
  ImageFormatInfo info;
  // The fill pattern makes untouched bytes visible: refused indexes must leave it in place, and a
  // successful call must overwrite the buffers to their ends.
  std::memset(&info, 0xAB, sizeof info);
  EXPECT_EQ(iface->getFormatInfo(9, &info), 0);
  EXPECT_EQ(iface->getFormatInfo(-1, &info), 0);
  // Plain char may be signed, in which case 0xAB would read as -85; the cast makes the comparison
  // hold on either kind of platform.
  EXPECT_EQ(static_cast<unsigned char>(info.extensions[0]), 0xAB) << "nothing copied";
  ASSERT_EQ(iface->getFormatInfo(4, &info), 1);
  EXPECT_STREQ(info.extensions, "sgi;rgb;rgba");
  EXPECT_STREQ(info.description, "Silicon Graphics (*.sgi, *.rgb, *.rgba)");
  // Starts at the terminator and runs to the end of the array, so the text must be padded with
  // zeros, with no 0xAB left behind it.
  for (size_t i = std::strlen(info.extensions); i < sizeof info.extensions; ++i) EXPECT_EQ(info.extensions[i], 0);
  for (size_t i = std::strlen(info.description); i < sizeof info.description; ++i) EXPECT_EQ(info.description[i], 0);
  // The order is that of the format indexes. The loop checks both directions: index to first
  // extension, and extension back to index.
  const char *keys[9] = {"png", "bmp", "tga", "hdr", "sgi", "jpg", "exr", "pic", "tif"};
  for (int i = 0; i < 9; ++i) {
    ASSERT_EQ(iface->getFormatInfo(i, &info), 1);
    EXPECT_EQ(std::string(info.extensions).substr(0, 3), keys[i]);
    EXPECT_EQ(findImageFormatByExtension(keys[i]), i);
  }
}

TEST_F(ImageWriter, InterfacesAnswerTheirIdsAndTheWriter) {
  const struct {
    InterfaceID id;
    const char *name;
  } ids[] = {{EXT_IMAGE_WRITER_INTERFACE, "EXT_IMAGE_WRITER_INTERFACE"},
             {EXT_EXRSETTINGS, "EXT_EXRSETTINGS"},
             {EXT_PNGSETTINGS, "EXT_PNGSETTINGS"},
             {EXT_JPEGSETTINGS, "EXT_JPEGSETTINGS"},
             {EXT_TIFFSETTINGS, "EXT_TIFFSETTINGS"},
             {EXT_IMAGE_WRITER_FILENAME_FORMAT, "EXT_IMAGE_WRITER_FILENAME_FORMAT"}};
  std::vector<PluginInterface *> seen;
  for (auto &i : ids) {
    PluginInterface *p = writer->getInterface(i.id);
    ASSERT_NE(p, nullptr) << i.name;
    EXPECT_EQ(p->getInterfaceID(), i.id);
    EXPECT_STREQ(p->getInterfaceName(), i.name);
    EXPECT_EQ(p->getPlugin(), static_cast<PluginBase *>(writer));
    p->release();  // never frees the writer
    // Each id must lead to a different interface object inside the writer, so all earlier pointers
    // are compared.
    for (PluginInterface *q : seen) EXPECT_NE(p, q);
    seen.push_back(p);
  }
  EXPECT_EQ(writer->getInterface(EXT_IMAGE_WRITER_INTERFACE), static_cast<PluginInterface *>(iface));
  EXPECT_EQ(writer->getInterface(EXT_PIXEL_BUFFER_INTERFACE), nullptr);
  // Setting bit 32 leaves the low 32 bits equal to a valid id, so a comparison cut to 32 bits
  // would wrongly find the interface.
  EXPECT_EQ(writer->getInterface(EXT_EXRSETTINGS | (1ull << 32)), nullptr) << "the high word counts";

  // Other ids come from the attached list.
  TestPixelSource attached(1, 1);
  ASSERT_EQ(writer->attachInterface(&attached, 0), 1);
  EXPECT_EQ(writer->getInterface(EXT_PIXEL_BUFFER_INTERFACE), &attached);
  // The attached source lives on the stack and is gone before TearDown destroys the writer, so it
  // is detached within the test.
  EXPECT_EQ(writer->detachInterface(&attached), 1);
  EXPECT_EQ(writer->getSeparator(), '.');
  EXPECT_EQ(writer->getFrameDigits(), 4);
  // Destroying a null writer is allowed.
  destroyDefaultImageWriter(nullptr);
}

TEST_F(ImageWriter, SettingsAreSharedByEveryWriter) {
  auto *exr = static_cast<ExrSettingsInterface *>(writer->getInterface(EXT_EXRSETTINGS));
  auto *png = static_cast<PngSettingsInterface *>(writer->getInterface(EXT_PNGSETTINGS));
  auto *jpeg = static_cast<JpegSettingsInterface *>(writer->getInterface(EXT_JPEGSETTINGS));
  auto *tiff = static_cast<TiffSettingsInterface *>(writer->getInterface(EXT_TIFFSETTINGS));
  // These are the defaults that SetUp has just restored.
  EXPECT_EQ(exr->getCompression(), 0);
  EXPECT_EQ(exr->getBitsPerChannel(), 32);
  EXPECT_EQ(png->getCompression(), 5);
  EXPECT_EQ(png->getBitsPerChannel(), 8);
  EXPECT_EQ(jpeg->getQuality(), 85);
  EXPECT_EQ(tiff->getBitsPerChannel(), 8);

  // Each new value differs from its default, so the checks through the second writer cannot pass
  // by accident.
  exr->setCompression(5);
  exr->setBitsPerChannel(16);
  png->setCompression(9);
  png->setBitsPerChannel(16);
  jpeg->setQuality(100);
  tiff->setBitsPerChannel(-7);  // stored without a check

  // Created after the changes, which also shows that making a writer does not put the defaults
  // back.
  ImageWriterInterface *later = createDefaultImageWriter();
  PluginBase *other = later->getPlugin();
  EXPECT_EQ(static_cast<ExrSettingsInterface *>(other->getInterface(EXT_EXRSETTINGS))->getCompression(), 5);
  EXPECT_EQ(static_cast<ExrSettingsInterface *>(other->getInterface(EXT_EXRSETTINGS))->getBitsPerChannel(), 16);
  EXPECT_EQ(static_cast<PngSettingsInterface *>(other->getInterface(EXT_PNGSETTINGS))->getCompression(), 9);
  EXPECT_EQ(static_cast<PngSettingsInterface *>(other->getInterface(EXT_PNGSETTINGS))->getBitsPerChannel(), 16);
  EXPECT_EQ(static_cast<JpegSettingsInterface *>(other->getInterface(EXT_JPEGSETTINGS))->getQuality(), 100);
  EXPECT_EQ(static_cast<TiffSettingsInterface *>(other->getInterface(EXT_TIFFSETTINGS))->getBitsPerChannel(), -7);
  const ImageFormatSettings s = getImageFormatSettings();
  EXPECT_EQ(s.exrCompression, 5);
  EXPECT_EQ(s.pngBits, 16);

  // The separator and frame digits belong to one writer only.
  writer->setSeparator('-');
  writer->setFrameDigits(6);
  // The second writer already existed when the first one was changed, and it keeps its own '.' and
  // 4.
  EXPECT_EQ(static_cast<DefaultImageWriter *>(later)->getSeparator(), '.');
  EXPECT_EQ(static_cast<DefaultImageWriter *>(later)->getFrameDigits(), 4);
  // TearDown destroys only iface, so the test has to destroy the second writer itself.
  destroyDefaultImageWriter(later);
}

// ------------------------------------------------------------- tool ----

TEST(ImageTestTool, WritesTheGradientInEveryFormat) {
  const std::string tool = std::string(LUMO_BUILD_DIR) + "/bin/lumo-imagetest";
  if (!ImageTest::fileExists(tool)) GTEST_SKIP() << "lumo-imagetest is not built";
  TempDir dir;
  // The quotes keep a path with blanks in one piece for the shell. Only standard output is
  // discarded, so error messages still show in the test log.
  const std::string command = "'" + tool + "' -w 40 -h 20 -n g '" + dir.path() + "' > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // Alphabetical rather than in index order, to match the directory listing.
  const char *keys[] = {"bmp", "exr", "hdr", "jpg", "pic", "png", "sgi", "tga", "tif"};
  std::vector<std::string> expected;
  for (const char *k : keys) expected.push_back(std::string("g.") + k);
  EXPECT_EQ(dir.list(), expected);
  for (const char *k : keys) EXPECT_EQ(sniff(dir.file(std::string("g.") + k)), k);
  // The sizes of the own formats follow from 40 x 20 pixels.
  EXPECT_EQ(ImageTest::readFile(dir.file("g.bmp")).size(), 54u + 20 * 120);
  // Four bytes per pixel without compression: 18 + 3200 = 3218 bytes. The BMP above uses three,
  // and its rows of 40 * 3 = 120 bytes need no padding, being a multiple of four.
  EXPECT_EQ(ImageTest::readFile(dir.file("g.tga")).size(), 18u + 20 * 40 * 4);
  EXPECT_EQ(ImageTest::readFile(dir.file("g.sgi")).size(), 512u + 20 * 40 * 4);
  // Bad arguments are refused.
  EXPECT_NE(std::system(("'" + tool + "' -w 0 '" + dir.path() + "' 2> /dev/null").c_str()), 0);
  // Here the output folder is missing altogether.
  EXPECT_NE(std::system(("'" + tool + "' 2> /dev/null").c_str()), 0);
}
