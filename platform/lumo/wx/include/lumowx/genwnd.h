// The generic window layer: a small window object that engine code derives
// from without seeing the toolkit. Every operation may be called from any
// thread; its body runs on the GUI thread through the core's GUIHandler
// (lumoGetGUIHandler) and the caller waits for it. The native windows are
// made by the handler's factories (lumowx) and forward their events to the
// hooks below, which always run on the GUI thread.
//
// Results: -1 done, 0 the object has no native window (nothing happened, or
// the GUI thread did not take the call within the handler's bound).
// Create answers 0 when a window was made and -1 when none was.
//
// This header includes no toolkit header.
#pragma once

#include <cstdint>

#include "lumo/guihandler.h"

class wxWindow;

namespace QG_GUI {

struct Rect {
  int x, y, width, height;
};

struct Point {
  int x, y;
};

// 1 arrow, 2 wait, 3 cross, 4 hand, 5 sizing; anything else the arrow.
using CursorType = int;
enum : int { kCursorArrow = 1, kCursorWait = 2, kCursorCross = 3, kCursorHand = 4, kCursorSizing = 5 };

// Colours are 0xRRGGBB; -1 means none where an operation says so.

// A font: family 0 default, 1 decorative, 2 roman, 3 script, 4 swiss,
// 5 modern, 6 teletype; style 0 normal, 1 italic; weight 0 normal, 1 light,
// 2 bold.
struct FontInfo {
  int pointSize;
  int family;
  int style;
  int weight;
  char faceName[100];
  int colour;
};

// The drawing context handed to OnPaint. Rectangles given by corners are
// (left, top, right, bottom) with right and bottom exclusive.
class PaintStruct {
 public:
  virtual ~PaintStruct() = default;
  virtual void SetBrushColor(int colour) = 0;      // -1: transparent
  virtual void SetPen(int colour, int width) = 0;  // -1: transparent
  virtual void SetFontInfo(const FontInfo &font) = 0;
  virtual void SetFont(int pointSize, int family, int style, int weight, const char *face) = 0;
  virtual void SetDefaultFont() = 0;
  virtual void SetTextColor(int colour) = 0;
  virtual void SetTextBkColor(int colour) = 0;  // -1: transparent background
  virtual void FillRect(int left, int top, int right, int bottom) = 0;
  virtual void DrawRect(int x, int y, int width, int height) = 0;
  virtual void DrawRoundRect(int x, int y, int width, int height, int radius) = 0;
  // RGB bytes, rows top-down, used in place.
  virtual void DrawImage(int x, int y, int width, int height, const unsigned char *rgb) = 0;
  virtual void DrawPolygon(const Point *points, int count) = 0;
  // Alignment 0 or 1 starts the text at x, 2 ends it there, 3 centres it;
  // y is the top of the text. UTF-8.
  virtual void DrawText(int x, int y, const char *text, int alignment, const Rect *clip) = 0;
  virtual void DrawLine(int x1, int y1, int x2, int y2) = 0;
  virtual void DrawCircle(int x, int y, int radius) = 0;
  virtual void SetClipRect(int left, int top, int right, int bottom) = 0;
  virtual void CopyFrom(PaintStruct *source) = 0;
  virtual void GetTextExtent(const char *text, int *width, int *height) = 0;
  virtual int GetPixel(int x, int y) = 0;
  // A context over a bitmap: its RGB bytes into the buffer, 1; else 0.
  virtual int ReadPixels(unsigned char *buffer, int width, int height) = 0;
};

// Control records (Exec of a report view).
struct ReportColumn {
  int column;
  const char *heading;
  int alignment;  // 1 left, 2 right, 3 centred
  int width;
};

struct ReportItem {
  int index;
  int column;
  const char *text;
  int data;
  int selected;
};

struct RGBImage {
  int width;
  int height;
  unsigned char *pixels;
};

// Window kinds.
enum : int {
  kKindFrame = 0,
  kKindChild = 1,
  kKindComboBox = 2,
  kKindEditBox = 3,
  kKindCheckBox = 4,
  kKindReportView = 5,
  kKindButton = 6,
  kKindSelfDeleting = 7,
  kKindNotCreated = 9,
  kKindStatic = 10,
  kKindDialog = 11,
  kKindDestroyed = 1000,
};

class GenWnd {
 public:
  GenWnd();
  // Leaves the native window alone: the owner calls DestroyWnd first.
  virtual ~GenWnd();

  // ---- Hooks (GUI thread). Defaults answer -1 (yes) unless noted.
  virtual void DeleteSelf();  // delete this
  virtual int OnCreate();
  virtual int Reserved3();
  virtual int OnCloseQuery();  // 0 keeps the window open
  virtual int OnSize(int width, int height);
  virtual int OnMouseMove(int x, int y, int control, int shift);
  virtual int OnMouseEnter(int x, int y, int control, int shift);
  virtual int OnMouseLeave(int x, int y, int control, int shift);
  virtual int OnLButtonDown(int x, int y, int control, int shift);
  virtual int OnLButtonUp(int x, int y, int control, int shift);
  virtual int OnMButtonDown(int x, int y, int control, int shift);
  virtual int OnMButtonUp(int x, int y, int control, int shift);
  virtual int OnRButtonDown(int x, int y, int control, int shift);
  virtual int OnRButtonUp(int x, int y, int control, int shift);
  virtual int OnMouseWheel(int rotation, int x, int y);
  virtual int OnLButtonDblClk(int x, int y, int control, int shift);
  virtual int OnMButtonDblClk(int x, int y, int control, int shift);
  virtual int OnRButtonDblClk(int x, int y, int control, int shift);
  // Control notifications: (1 check box, 2 combo selection, 3 text changed,
  // 4 button, 5 Enter; identifier); menu commands: (identifier, -1).
  virtual int OnCommand(int code, int identifier);
  // Key codes: letters upper case, punctuation as its character.
  virtual int OnKeyDown(int key);
  virtual int OnKeyUp(int key);
  virtual int OnChar(int key);
  // horizontal 1 for the horizontal bar; nonzero moves the bar to position.
  virtual int OnScroll(int horizontal, int position);
  virtual int GetPageSize(int horizontal);  // 1
  virtual int GetLineSize(int horizontal);  // 1
  virtual int OnPaintQuery();               // 0 skips drawing
  virtual int OnPaint(PaintStruct *paint);
  virtual int Reserved28(int);
  virtual int OnKillFocus();
  virtual int OnActivate(int active);
  virtual int Reserved31();
  virtual int OnShowQuery();  // 0 keeps Show from showing
  virtual int OnInvalidateRect(Rect *rect);
  // Control operations by kind (check box, edit box, combo box, report
  // view); 0 for every other kind and unknown operations.
  // a and b carry ints or pointers (pointer-sized).
  virtual int Exec(unsigned operation, intptr_t a, intptr_t b);

  // ---- Operations (any thread)
  // className picks a control ("Dialog", "Static", "Button", "ReportView",
  // "EditBox", "CheckBox", "ComboBox"); empty gives a frame (style bit 0x1
  // without 0x8) or a child window. x, y, width, height -1: the defaults;
  // a minimum -1: none.
  int Create(LmUtils::GUIHandler *handler, GenWnd *parent, const char *text, unsigned long style,
             unsigned long extendedStyle, int identifier, int x, int y, int width, int height, int minWidth,
             int minHeight);
  // Kind 1000 and the toolkit's delayed destruction; the object stays
  // (events queued before may still arrive). A kind-7 object deletes itself.
  int DestroyWnd();
  // DestroyWnd, then the object is deleted on the GUI thread once the
  // toolkit has destroyed the native window (at once without one). The
  // caller must not touch the object afterwards.
  int DestroyAndDelete();
  int Show(int flag);
  int SetCursor(CursorType cursor);
  int ClientToScreen(Point &point);
  int ScreenToClient(Point &point);
  int SetCursorPos(const Point &point);
  int GetClientSize(int &width, int &height);
  int InvalidateRect(const Rect *rect, int erase);
  int Redraw(const Rect *rect);
  int SetBackgroundColor(int colour);
  // The font dialog over the window, modal; 1 confirmed (record updated),
  // 0 cancelled or no dialog.
  int ChooseFont(FontInfo *font, int unused);
  // Writes one of the control class names (at most 51 characters).
  void SetClassName(const char *name);

  // Whether the native window is still there (GUI thread).
  bool HasLiveWindow() const;

  int kind;
  char className[52];
  wxWindow *window;
  GenWnd *parent;
  LmUtils::GUIHandler *handler;

  // For the layer's window classes (GUI thread): the native window is
  // being deleted by the toolkit.
  void NativeWindowGone();

 private:
  // Runs the body on the GUI thread while the native window is there: the
  // body's answer, 0 without a (live) window or when it did not run.
  template <class F>
  int OnLiveWindow(F body);

  bool deleteWithWindow_ = false;
  bool windowAlive_ = false;
};

// 0 screen width, 1 screen height, 2 caption height, 3 sizing-frame height,
// 4 vertical scroll bar width, 5 horizontal scroll bar height, 6 border
// height; other codes 0.
int GetSystemMetric(int code);
// 0 button face, 1 3D dark shadow, 2 button highlight, 3 window background,
// 5 application workspace; other codes the window text colour.
int GetSystemColour(int code);
// The default GUI font into the record (the colour stays).
void GetSystemFont(int which, FontInfo *font);

}  // namespace QG_GUI
