// The layer's drawing context over a toolkit device context, and the font
// record's conversions.
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/settings.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "genwnd_internal.h"
#include "lumowx/genwnd_wx.h"

namespace LumoWx {

namespace {

// The codes 1 to 6 must agree with those that FontFromWxFont writes, or a font would change its
// family on the way through a record. Any other code gives the default family.
wxFontFamily familyOf(int code) {
  switch (code) {
    case 1:
      return wxFONTFAMILY_DECORATIVE;
    case 2:
      return wxFONTFAMILY_ROMAN;
    case 3:
      return wxFONTFAMILY_SCRIPT;
    case 4:
      return wxFONTFAMILY_SWISS;
    case 5:
      return wxFONTFAMILY_MODERN;
    case 6:
      return wxFONTFAMILY_TELETYPE;
    default:
      return wxFONTFAMILY_DEFAULT;
  }
}

}  // namespace

wxFont WxFontFromInfo(int pointSize, int family, int style, int weight, const char *face) {
  // A size the toolkit cannot make (it asserts on it) gives no font.
  if (pointSize <= 0) return wxFont();
  // Unknown style and weight codes fall back to normal instead of failing: only style 1 is italic,
  // and only weights 1 and 2 are light and bold.
  return wxFont(pointSize, familyOf(family), style == 1 ? wxFONTSTYLE_ITALIC : wxFONTSTYLE_NORMAL,
                weight == 1   ? wxFONTWEIGHT_LIGHT
                : weight == 2 ? wxFONTWEIGHT_BOLD
                              : wxFONTWEIGHT_NORMAL,
                false, wxString::FromUTF8(face ? face : ""));
}

// The reverse of WxFontFromInfo. A family, style or weight without a code, such as a slanted font,
// leaves its field as it was, so the caller's earlier values show through. An invalid font leaves
// the whole record alone.
void FontFromWxFont(const wxFont &font, QG_GUI::FontInfo *info) {
  if (!info || !font.IsOk()) return;
  info->pointSize = font.GetPointSize();
  switch (font.GetFamily()) {
    case wxFONTFAMILY_DECORATIVE:
      info->family = 1;
      break;
    case wxFONTFAMILY_ROMAN:
      info->family = 2;
      break;
    case wxFONTFAMILY_SCRIPT:
      info->family = 3;
      break;
    case wxFONTFAMILY_SWISS:
      info->family = 4;
      break;
    case wxFONTFAMILY_MODERN:
      info->family = 5;
      break;
    case wxFONTFAMILY_TELETYPE:
      info->family = 6;
      break;
    default:
      break;  // the default family and any other keep the field
  }
  if (font.GetStyle() == wxFONTSTYLE_NORMAL)
    info->style = 0;
  else if (font.GetStyle() == wxFONTSTYLE_ITALIC)
    info->style = 1;
  if (font.GetWeight() == wxFONTWEIGHT_NORMAL)
    info->weight = 0;
  else if (font.GetWeight() == wxFONTWEIGHT_LIGHT)
    info->weight = 1;
  else if (font.GetWeight() == wxFONTWEIGHT_BOLD)
    info->weight = 2;
  // At most 99 bytes, cut at a character boundary.
  const std::string face = font.GetFaceName().utf8_string();
  // One byte stays free for the closing zero. face[n] is the first byte cut off; while it is a
  // UTF-8 continuation byte the cut is inside a character and moves back. With n = 99 and a
  // three-byte character at bytes 98 to 100, n becomes 98 and the character is dropped whole.
  size_t n = std::min<size_t>(face.size(), sizeof info->faceName - 1);
  while (n > 0 && n < face.size() && (static_cast<unsigned char>(face[n]) & 0xC0) == 0x80) --n;
  std::memcpy(info->faceName, face.data(), n);
  info->faceName[n] = 0;
}

// ---- The drawing context

PaintStruct_wx::PaintStruct_wx(wxDC *dc) : dc_(dc) {}

// Draws into a bitmap of its own instead of a given context. Sizes below 1 are raised to 1, since
// the toolkit makes no empty bitmap.
PaintStruct_wx::PaintStruct_wx(int width, int height) : dc_(nullptr) {
  bitmap_ = new wxBitmap(std::max(width, 1), std::max(height, 1), 24);
  memory_.reset(new wxMemoryDC(*bitmap_));
  memory_->SetBackground(*wxBLACK_BRUSH);
  // A new bitmap's pixels are undefined until cleared.
  memory_->Clear();
  // dc_ points at the owned context, so the drawing methods need not know which constructor was
  // used.
  dc_ = memory_.get();
}

PaintStruct_wx::~PaintStruct_wx() {
  if (dc_) {
    // A context handed in from outside lives on, so it is not left with the brush and pen set
    // here.
    dc_->SetBrush(wxNullBrush);
    dc_->SetPen(wxNullPen);
  }
  // The bitmap must be out of the context before it is deleted. For a borrowed context both
  // members are null and these steps do nothing.
  if (memory_) memory_->SelectObject(wxNullBitmap);
  memory_.reset();
  delete bitmap_;
}

// A colour of -1 means no fill: shapes get only their outline. The brush is kept in a member
// because snapshot() has to set it again.
void PaintStruct_wx::SetBrushColor(int colour) {
  if (colour == -1)
    brush_ = wxBrush(*wxBLACK, wxBRUSHSTYLE_TRANSPARENT);
  else
    brush_ = wxBrush(toColour(colour), wxBRUSHSTYLE_SOLID);
  dc_->SetBrush(brush_);
}

// As with the brush, -1 draws no outline, and the member lets snapshot() restore the pen.
void PaintStruct_wx::SetPen(int colour, int width) {
  if (colour == -1)
    pen_ = wxPen(*wxBLACK, width, wxPENSTYLE_TRANSPARENT);
  else
    pen_ = wxPen(toColour(colour), width, wxPENSTYLE_SOLID);
  dc_->SetPen(pen_);
}

void PaintStruct_wx::SetFontInfo(const QG_GUI::FontInfo &font) {
  SetFont(font.pointSize, font.family, font.style, font.weight, font.faceName);
}

void PaintStruct_wx::SetFont(int pointSize, int family, int style, int weight, const char *face) {
  wxFont font = WxFontFromInfo(pointSize, family, style, weight, face);
  // A font that cannot be made, for instance of size 0, leaves the current one in use.
  if (!font.IsOk()) return;
  font_ = font;
  dc_->SetFont(font_);
}

void PaintStruct_wx::SetDefaultFont() {
  font_ = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  dc_->SetFont(font_);
}

void PaintStruct_wx::SetTextColor(int colour) { dc_->SetTextForeground(toColour(colour)); }

void PaintStruct_wx::SetTextBkColor(int colour) {
  // With -1 the text is drawn over what is there; otherwise a box of the given colour is filled
  // behind it.
  if (colour == -1) {
    dc_->SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  } else {
    dc_->SetTextBackground(toColour(colour));
    dc_->SetBackgroundMode(wxBRUSHSTYLE_SOLID);
  }
}

void PaintStruct_wx::FillRect(int left, int top, int right, int bottom) {
  // Right and bottom are one past the area: left 10 and right 20 give a width of 10. The current
  // pen draws the border, so a plain fill needs the pen set to -1 first.
  if (right >= left && bottom >= top) dc_->DrawRectangle(left, top, right - left, bottom - top);
}

void PaintStruct_wx::DrawRect(int x, int y, int width, int height) {
  if (width >= 0 && height >= 0) dc_->DrawRectangle(x, y, width, height);
}

void PaintStruct_wx::DrawRoundRect(int x, int y, int width, int height, int radius) {
  dc_->DrawRoundedRectangle(x, y, width, height, radius);
}

void PaintStruct_wx::DrawImage(int x, int y, int width, int height, const unsigned char *rgb) {
  if (!rgb || width <= 0 || height <= 0) return;
  // Wrapped in place: the image neither copies nor frees the bytes.
  wxImage image(width, height, const_cast<unsigned char *>(rgb), true);
  // The bitmap takes its own copy of the pixels, so the caller's bytes are needed only during this
  // call. The last argument draws without a mask.
  dc_->DrawBitmap(wxBitmap(image), x, y, false);
}

void PaintStruct_wx::DrawPolygon(const QG_GUI::Point *points, int count) {
  if (!points || count <= 0) return;
  std::vector<wxPoint> copy(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) copy[i] = wxPoint(points[i].x, points[i].y);
  // By the odd-even rule, parts that the outline encloses twice stay unfilled.
  dc_->DrawPolygon(count, copy.data(), 0, 0, wxODDEVEN_RULE);
}

void PaintStruct_wx::DrawText(int x, int y, const char *text, int alignment, const QG_GUI::Rect *clip) {
  if (alignment < 0 || alignment > 3) return;
  const wxString s = wxString::FromUTF8(text ? text : "");
  int at = x;
  // Alignments 0 and 1 start at x, 2 ends there and 3 is centred on it. A text 50 wide at x = 100
  // starts at 50 for 2 and at 75 for 3.
  if (alignment >= 2) {
    const int width = dc_->GetTextExtent(s).GetWidth();
    at = alignment == 2 ? x - width : x - width / 2;
  }
  if (clip) dc_->SetClippingRegion(clip->x, clip->y, clip->width, clip->height);
  dc_->DrawText(s, at, y);
  if (clip) dc_->DestroyClippingRegion();
}

void PaintStruct_wx::DrawLine(int x1, int y1, int x2, int y2) { dc_->DrawLine(x1, y1, x2, y2); }

void PaintStruct_wx::DrawCircle(int x, int y, int radius) {
  // The toolkit takes the bounding box: centre 50 and radius 10 give a left edge of 40 and a width
  // of 20.
  dc_->DrawEllipse(x - radius, y - radius, 2 * radius, 2 * radius);
}

void PaintStruct_wx::SetClipRect(int left, int top, int right, int bottom) {
  // Setting a region intersects it with the one in force. Without removing the old one first,
  // successive calls could only make the area smaller.
  dc_->DestroyClippingRegion();
  dc_->SetClippingRegion(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

void PaintStruct_wx::CopyFrom(QG_GUI::PaintStruct *source) {
  auto *from = dynamic_cast<PaintStruct_wx *>(source);
  // Only a source with its own bitmap can be copied, since the size comes from it. Copying onto
  // itself, a null source or another kind of context does nothing.
  if (!from || from == this || !from->bitmap_ || !from->bitmap_->IsOk()) return;
  const int w = from->bitmap_->GetWidth(), h = from->bitmap_->GetHeight();
  if (w <= 0 || h <= 0) return;
  dc_->Blit(0, 0, w, h, from->dc_, 0, 0, wxCOPY, false);
}

void PaintStruct_wx::GetTextExtent(const char *text, int *width, int *height) {
  const wxSize s = dc_->GetTextExtent(wxString::FromUTF8(text ? text : ""));
  if (width) *width = s.GetWidth();
  if (height) *height = s.GetHeight();
}

wxImage PaintStruct_wx::snapshot() {
  // The drawing reaches the bitmap's pixels once it is out of the context;
  // the context gets its brush, pen and font back after.
  memory_->SelectObject(wxNullBitmap);
  // Needs the bitmap and the memory context, so the callers test for both first. The result is a
  // separate copy that later drawing does not change.
  wxImage image = bitmap_->ConvertToImage();
  memory_->SelectObject(*bitmap_);
  // Only what was set through this class is restored; a member never set is invalid and is passed
  // over.
  if (brush_.IsOk()) dc_->SetBrush(brush_);
  if (pen_.IsOk()) dc_->SetPen(pen_);
  if (font_.IsOk()) dc_->SetFont(font_);
  return image;
}

int PaintStruct_wx::GetPixel(int x, int y) {
  if (bitmap_ && memory_) {
    // Outside the bitmap the answer is -1, which no colour can equal, as the packed ones use only
    // the low 24 bits.
    if (x < 0 || y < 0 || x >= bitmap_->GetWidth() || y >= bitmap_->GetHeight()) return -1;
    // Each call converts the whole bitmap, so reading many pixels is far cheaper through
    // ReadPixels. Red goes into the highest of the three bytes: 255, 128, 0 give 0xFF8000.
    const wxImage image = snapshot();
    return (int(image.GetRed(x, y)) << 16) | (int(image.GetGreen(x, y)) << 8) | int(image.GetBlue(x, y));
  }
  wxColour c;
  if (!dc_->GetPixel(x, y, &c)) return -1;
  return fromColour(c);
}

int PaintStruct_wx::ReadPixels(unsigned char *buffer, int width, int height) {
  if (!bitmap_ || !memory_ || !buffer || width <= 0 || height <= 0) return 0;
  const wxImage image = snapshot();
  // Never more than the bitmap holds.
  const size_t want = size_t(width) * size_t(height) * 3;
  // Each factor is widened before the multiplication, so large sizes do not overflow an int. When
  // the bitmap holds less than was asked for, the rest of the buffer stays untouched.
  const size_t have = size_t(image.GetWidth()) * size_t(image.GetHeight()) * 3;
  std::memcpy(buffer, image.GetData(), std::min(want, have));
  return 1;
}

}  // namespace LumoWx
