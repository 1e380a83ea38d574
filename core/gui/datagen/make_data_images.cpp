// Writes the images of the editors' Data folder: the material tree's icons,
// the texture-slot buttons, the frame icon, the About picture (with the
// product's name) and the checker environment of the material preview. They
// are drawn here from simple shapes, so the build makes them and no artwork
// is kept in sources.
//
//   make_data_images <folder>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace {

struct Rgba {
  unsigned char r, g, b, a;
};

using Painter = std::function<Rgba(int x, int y, int w, int h)>;

bool Write(const std::string& folder, const char* name, int w, int h, const Painter& paint, wxBitmapType type) {
  wxImage image(w, h, false);
  const bool alpha = type == wxBITMAP_TYPE_PNG;
  if (alpha) image.InitAlpha();
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Rgba c = paint(x, y, w, h);
      image.SetRGB(x, y, c.r, c.g, c.b);
      if (alpha) image.SetAlpha(x, y, c.a);
    }
  }
  if (type == wxBITMAP_TYPE_JPEG) image.SetOption(wxIMAGE_OPTION_QUALITY, 90);
  const std::string path = folder + "/" + name;
  if (!image.SaveFile(wxString::FromUTF8(path), type)) {
    std::fprintf(stderr, "make_data_images: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

constexpr Rgba kClear{0, 0, 0, 0};

// A shaded ball: the material itself.
Rgba Ball(int x, int y, int w, int h, Rgba base) {
  const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0, r = w / 2.0 - 0.5;
  const double dx = (x - cx) / r, dy = (y - cy) / r;
  const double d2 = dx * dx + dy * dy;
  if (d2 > 1.0) return kClear;
  const double light = 0.45 + 0.55 * std::max(0.0, (-dx - dy) * 0.5 + std::sqrt(1.0 - d2) * 0.7);
  auto shade = [&](unsigned char c) { return static_cast<unsigned char>(std::min(255.0, c * light)); };
  return {shade(base.r), shade(base.g), shade(base.b), 255};
}

// A layer: a flat slab across the icon; `stacked` draws three of them.
Rgba Layers(int x, int y, int w, int h, Rgba base, bool stacked) {
  (void)w;
  (void)h;
  if (x < 1 || x > 14) return kClear;
  const int slabs[3] = {3, 7, 11};
  for (int i = stacked ? 0 : 1; i < (stacked ? 3 : 2); ++i) {
    if (y >= slabs[i] && y < slabs[i] + 3) {
      const bool edge = y == slabs[i] || x == 1 || x == 14;
      return edge ? Rgba{static_cast<unsigned char>(base.r / 2), static_cast<unsigned char>(base.g / 2),
                         static_cast<unsigned char>(base.b / 2), 255}
                  : base;
    }
  }
  return kClear;
}

// The texture-slot button: a framed square with a "T" (for texture) in it,
// on a checker when a texture is set, grey when the slot is off.
Rgba Slot(int x, int y, int w, int h, bool texture, bool on) {
  const bool frame = x == 1 || y == 1 || x == w - 2 || y == h - 2;
  if (x < 1 || y < 1 || x > w - 2 || y > h - 2) return kClear;
  const Rgba ink = on ? Rgba{30, 90, 160, 255} : Rgba{140, 140, 140, 255};
  const int cx = w / 2;
  const bool letter =
      (y >= 4 && y <= 5 && x >= cx - 4 && x <= cx + 3) || (x >= cx - 1 && x <= cx && y >= 4 && y <= h - 5);
  if (frame || letter) return ink;
  if (!texture) return {245, 245, 245, 255};
  const bool check = ((x - 2) / 3 + (y - 2) / 3) % 2 == 0;
  return check ? (on ? Rgba{175, 205, 235, 255} : Rgba{200, 200, 200, 255}) : Rgba{235, 235, 235, 255};
}

// The product name in the About picture: capitals of a 5 by 7 pixel font,
// each row's five bits with the leftmost pixel highest.
struct Glyph {
  char c;
  unsigned char rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'L', {16, 16, 16, 16, 16, 16, 31}}, {'U', {17, 17, 17, 17, 17, 17, 14}}, {'M', {17, 27, 21, 21, 17, 17, 17}},
    {'O', {14, 17, 17, 17, 17, 17, 14}}, {'F', {31, 16, 16, 30, 16, 16, 16}}, {'R', {30, 17, 17, 30, 20, 18, 17}},
    {'H', {17, 17, 17, 31, 17, 17, 17}}, {'I', {14, 4, 4, 4, 4, 4, 14}},     {'N', {17, 25, 21, 19, 17, 17, 17}}};

// Whether (x, y) lies on a letter of `text` drawn from (left, top) with
// pixels `scale` wide, one blank column between letters; unknown letters
// (the blank) leave a gap.
bool OnText(int x, int y, const char* text, int left, int top, int scale) {
  if (x < left || y < top || y >= top + 7 * scale) return false;
  const int column = (x - left) / scale, row = (y - top) / scale;
  const int letter = column / 6, within = column % 6;
  for (int i = 0; text[i]; ++i) {
    if (i != letter) continue;
    if (within == 5) return false;
    for (const Glyph& g : kGlyphs)
      if (g.c == text[i]) return (g.rows[row] >> (4 - within)) & 1;
    return false;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_data_images <folder>\n");
    return 2;
  }
  wxLog::EnableLogging(false);
  wxImage::AddHandler(new wxPNGHandler);
  wxImage::AddHandler(new wxJPEGHandler);
  const std::string folder = argv[1];
  const auto png = wxBITMAP_TYPE_PNG;
  bool ok = true;
  auto ball = [](Rgba c) { return [c](int x, int y, int w, int h) { return Ball(x, y, w, h, c); }; };
  auto layers = [](Rgba c, bool stacked) {
    return [c, stacked](int x, int y, int w, int h) { return Layers(x, y, w, h, c, stacked); };
  };
  auto slot = [](bool texture, bool on) {
    return [texture, on](int x, int y, int w, int h) { return Slot(x, y, w, h, texture, on); };
  };
  const Rgba reflection{70, 130, 220, 255}, diffuse{225, 140, 50, 255}, refraction{60, 190, 190, 255},
      readonly{150, 150, 150, 255};
  ok &= Write(folder, "rootmaterial.png", 16, 16, ball({200, 70, 60, 255}), png);
  ok &= Write(folder, "layer_reflection.png", 16, 16, layers(reflection, true), png);
  ok &= Write(folder, "layer_diffuse.png", 16, 16, layers(diffuse, true), png);
  ok &= Write(folder, "layer_refraction.png", 16, 16, layers(refraction, true), png);
  ok &= Write(folder, "reflectionlayer.png", 16, 16, layers(reflection, false), png);
  ok &= Write(folder, "diffuselayer.png", 16, 16, layers(diffuse, false), png);
  ok &= Write(folder, "refractionlayer.png", 16, 16, layers(refraction, false), png);
  ok &= Write(folder, "readonlylayer.png", 16, 16, layers(readonly, false), png);
  ok &= Write(folder, "t.png", 16, 16, slot(true, true), png);
  ok &= Write(folder, "t-off.png", 16, 16, slot(true, false), png);
  ok &= Write(folder, "t2.png", 16, 16, slot(false, true), png);
  ok &= Write(folder, "t2-off.png", 16, 16, slot(false, false), png);
  ok &= Write(folder, "logo32_32.png", 32, 32, ball({240, 170, 40, 255}), png);
  ok &= Write(
      folder, "about.png", 400, 120,
      [](int x, int y, int w, int h) {
        const double t = static_cast<double>(x) / (w - 1);
        const bool band = (y * 7 / h) % 2 == 0 && x > 20 && x < 60;
        const auto v = static_cast<unsigned char>(40 + 160 * t);
        if (OnText(x, y, "LUMO", 84, 18, 6) || OnText(x, y, "FOR RHINO", 86, 78, 3)) return Rgba{255, 255, 255, 255};
        return band ? Rgba{240, 170, 40, 255} : Rgba{20, static_cast<unsigned char>(v / 2), v, 255};
      },
      png);
  ok &= Write(
      folder, "checker_env.jpg", 512, 256,
      [](int x, int y, int, int) {
        const bool dark = ((x / 32) + (y / 32)) % 2 == 0;
        return dark ? Rgba{70, 70, 70, 255} : Rgba{220, 220, 220, 255};
      },
      wxBITMAP_TYPE_JPEG);
  return ok ? 0 : 1;
}
