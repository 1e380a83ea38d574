// The toolkit side of the generic window layer (lumowx/genwnd.h): the
// core's GUI handler with the window factories, and the drawing context over
// a toolkit device context. Engine code includes genwnd.h only.
#pragma once

#include <wx/bitmap.h>
#include <wx/brush.h>
#include <wx/dc.h>
#include <wx/font.h>
#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/pen.h>
#include <wx/string.h>

#include <atomic>
#include <memory>

#include "lumo/guihandler.h"
#include "lumowx/genwnd.h"

class wxMemoryDC;
class wxWindow;

namespace LumoWx {

// The handler that lumoInstallWxGUI installs. Bodies queued from another
// thread wait at most waitBound() milliseconds for the toolkit's thread to
// take them. The factories run on the toolkit's thread and make the layer's
// window classes, which forward their events to the GenWnd's hooks; each
// answers null when it cannot make the window (a control or child window
// without a parent).
class WxGUIHandler : public LmUtils::GUIHandler {
 public:
  int execute(LmUtils::ExecuteCallback *callback, int wait) override;
  int isGUIThread() override;

  int waitBound() const { return waitBoundMs_.load(); }
  void setWaitBound(int ms) { waitBoundMs_.store(ms); }

  virtual wxWindow *createTopWindow(QG_GUI::GenWnd *gen, wxWindow *parent, const wxPoint &pos, const wxSize &size,
                                    long style, const wxString &title, bool buffered);
  virtual wxWindow *createChildWindow(QG_GUI::GenWnd *gen, wxWindow *parent, const wxPoint &pos, const wxSize &size,
                                      long style, const wxString &title, bool buffered);
  virtual wxWindow *createDialog(QG_GUI::GenWnd *gen, wxWindow *parent, const wxString &title, const wxPoint &pos,
                                 const wxSize &size, long style);
  virtual wxWindow *createStatic(QG_GUI::GenWnd *gen, wxWindow *parent, int id, const wxString &label,
                                 const wxPoint &pos, const wxSize &size, long style);
  virtual wxWindow *createButton(QG_GUI::GenWnd *gen, wxWindow *parent, int id, const wxString &label,
                                 const wxPoint &pos, const wxSize &size, long style);
  virtual wxWindow *createReportView(QG_GUI::GenWnd *gen, wxWindow *parent, int id, const wxPoint &pos,
                                     const wxSize &size, long style);
  virtual wxWindow *createComboBox(QG_GUI::GenWnd *gen, wxWindow *parent, int id, const wxPoint &pos,
                                   const wxSize &size, long style);
  virtual wxWindow *createEditBox(QG_GUI::GenWnd *gen, wxWindow *parent, int id, const wxPoint &pos, const wxSize &size,
                                  long style);
  virtual wxWindow *createCheckBox(QG_GUI::GenWnd *gen, wxWindow *parent, int id, const wxPoint &pos,
                                   const wxSize &size, long style, const wxString &label);

 private:
  std::atomic<int> waitBoundMs_{10000};
};

// The installed handler (also before lumoInstallWxGUI).
WxGUIHandler &wxGUIHandler();

// The drawing context over a device context (not owned), or over a bitmap
// of its own (a memory context that owns its bitmap; ReadPixels and
// CopyFrom read it).
class PaintStruct_wx : public QG_GUI::PaintStruct {
 public:
  explicit PaintStruct_wx(wxDC *dc);
  PaintStruct_wx(int width, int height);  // a black bitmap
  ~PaintStruct_wx() override;
  PaintStruct_wx(const PaintStruct_wx &) = delete;
  PaintStruct_wx &operator=(const PaintStruct_wx &) = delete;

  void SetBrushColor(int colour) override;
  void SetPen(int colour, int width) override;
  void SetFontInfo(const QG_GUI::FontInfo &font) override;
  void SetFont(int pointSize, int family, int style, int weight, const char *face) override;
  void SetDefaultFont() override;
  void SetTextColor(int colour) override;
  void SetTextBkColor(int colour) override;
  void FillRect(int left, int top, int right, int bottom) override;
  void DrawRect(int x, int y, int width, int height) override;
  void DrawRoundRect(int x, int y, int width, int height, int radius) override;
  void DrawImage(int x, int y, int width, int height, const unsigned char *rgb) override;
  void DrawPolygon(const QG_GUI::Point *points, int count) override;
  void DrawText(int x, int y, const char *text, int alignment, const QG_GUI::Rect *clip) override;
  void DrawLine(int x1, int y1, int x2, int y2) override;
  void DrawCircle(int x, int y, int radius) override;
  void SetClipRect(int left, int top, int right, int bottom) override;
  void CopyFrom(QG_GUI::PaintStruct *source) override;
  void GetTextExtent(const char *text, int *width, int *height) override;
  int GetPixel(int x, int y) override;
  int ReadPixels(unsigned char *buffer, int width, int height) override;

  wxDC *deviceContext() const { return dc_; }
  const wxBitmap *bitmap() const { return bitmap_; }
  const wxFont &font() const { return font_; }

 private:
  wxImage snapshot();
  wxDC *dc_;
  wxBrush brush_;
  wxPen pen_;
  wxFont font_;
  wxBitmap *bitmap_ = nullptr;
  std::unique_ptr<wxMemoryDC> memory_;
};

// The record's fields from a toolkit font (the colour stays).
void FontFromWxFont(const wxFont &font, QG_GUI::FontInfo *info);
// The toolkit font of a record (invalid when the toolkit cannot make it).
wxFont WxFontFromInfo(int pointSize, int family, int style, int weight, const char *face);

}  // namespace LumoWx
