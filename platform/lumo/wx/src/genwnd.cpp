// The generic window object: its operations hand their bodies to the GUI
// handler (the caller waits), the control operations of Exec, the system
// metrics and colours and the font dialog.
#include "lumowx/genwnd.h"

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/cursor.h>
#include <wx/fontdlg.h>
#include <wx/frame.h>
#include <wx/settings.h>
#include <wx/textctrl.h>
#include <wx/thread.h>
#include <wx/window.h>

#include <cstring>

#include "genwnd_internal.h"
#include "lumowx/genwnd_wx.h"
#include "sdk/sysinfo.h"

namespace QG_GUI {

using LumoWx::GenLink;
using LumoWx::GenReportView;
using LumoWx::WxGUIHandler;

namespace {

// Runs a GenWnd's operations on the toolkit's thread and hands their results back to the caller. A
// public call puts its body in a lambda; onGui runs it at once on the main thread or wraps it in a
// BodyCallback for the GUI handler, and OnLiveWindow adds the test that the native window still
// exists. Create picks one of the handler's factories by the class name set before it, and Exec
// picks a control operation by the kind Create left. The field window keeps its value after the
// native window has gone, so windowAlive_ decides whether it may be used.
template <class F>
class BodyCallback : public LmUtils::ExecuteCallback {
 public:
  explicit BodyCallback(F &body) : body_(body) {}
  void execute() override { body_(); }

 private:
  F &body_;
};

// Runs the body on the GUI thread: at once there, else through the handler
// (false when it did not run).
template <class F>
bool onGui(LmUtils::GUIHandler *handler, F body) {
  // On the main thread the body runs directly, since waiting there for the handler could block the
  // very thread that has to do the work.
  if (wxThread::IsMain()) {
    body();
    return true;
  }
  if (!handler) return false;
  // The callback refers to the body on this stack, so it is valid only because execute returns
  // after the body has run.
  BodyCallback<F> callback(body);
  return handler->execute(&callback, 1) != 0;
}

LmUtils::GUIHandler *installedHandler() { return LmUtils::lumoGetGUIHandler(); }

// A null text becomes an empty string, so the callers pass their text on without a test.
wxString fromUtf8(const char *text) { return wxString::FromUTF8(text ? text : ""); }

// ---- Style translation

long topStyle(unsigned long s, unsigned long ex) {
  // Each bit of the layer's style adds its toolkit flags on its own: 0x204 gives the caption
  // (0x200) plus system menu and close box (0x4). The bits 0x1, 0x8 and 0x4000 are read by Create,
  // not here.
  long w = 0;
  if (s & 0x4) w |= wxSYSTEM_MENU | wxCLOSE_BOX;
  if (s & 0x200) w |= wxCAPTION;
  if (s & 0x400) w |= wxMAXIMIZE_BOX;
  if (s & 0x800) w |= wxMINIMIZE_BOX;
  if (s & 0x1000) w |= wxRESIZE_BORDER;
  if (s & 0x2000) w |= wxCLIP_CHILDREN;
  if (s & 0x8000) w |= wxFRAME_FLOAT_ON_PARENT;
  if (s & 0x10000) w |= wxFULL_REPAINT_ON_RESIZE;
  if (s & 0x20000) w |= wxSTAY_ON_TOP;
  if (ex & 0x8) w |= wxFRAME_TOOL_WINDOW;
  return w;
}

long childStyle(unsigned long s, unsigned long ex) {
  // The extended style is passed as 0, so that bit 0x8 does not put the tool window flag on a
  // child; bit 0x1 is read below instead.
  long w = topStyle(s, 0);
  if (s & 0x20) w |= wxTAB_TRAVERSAL;
  if (s & 0x40) w |= wxSIMPLE_BORDER;
  if (s & 0x80) w |= wxHSCROLL;
  if (s & 0x100) w |= wxVSCROLL;
  if (ex & 0x1) w |= wxSUNKEN_BORDER;
  return w;
}

// The order of the first seven values must match the names in choiceOf, which casts an index into
// that table to this type.
enum Choice { kDialog, kStatic, kButton, kReport, kEdit, kCheck, kCombo, kGeneric };

// The match is exact and case-sensitive. Any other name, the empty one of a new object included,
// gives the generic window, which Create then makes as a frame or a child.
Choice choiceOf(const char *className) {
  static const char *const names[] = {"Dialog", "Static", "Button", "ReportView", "EditBox", "CheckBox", "ComboBox"};
  for (int i = 0; i < 7; ++i)
    if (std::strcmp(className, names[i]) == 0) return static_cast<Choice>(i);
  return kGeneric;
}

// The bits from 0x1000000 up change their meaning with the control: 0x2000000 makes an edit box or
// a combo box read-only but gives a report view its rules. Bit 0x20 means the same for all of
// them.
long controlStyle(Choice c, unsigned long s) {
  long w = (s & 0x20) ? wxTAB_TRAVERSAL : 0;
  switch (c) {
    case kButton:
      if (s & 0x1000000) w |= wxNO_BORDER;
      break;
    case kEdit:
      if (s & 0x1000000) w |= wxNO_BORDER;
      if (s & 0x2000000) w |= wxTE_READONLY;
      if (s & 0x4000000) w |= wxTE_PROCESS_ENTER;
      break;
    case kCombo:
      if (s & 0x1000000) w |= wxCB_DROPDOWN;
      if (s & 0x2000000) w |= wxCB_READONLY;
      break;
    case kReport:
      w |= wxLC_REPORT;
      if (s & 0x1000000) w |= wxLC_NO_HEADER;
      if (s & 0x2000000) w |= wxLC_HRULES | wxLC_VRULES;
      if (s & 0x4000000) w |= wxLC_SORT_ASCENDING;
      if (s & 0x8000000) w |= wxLC_SORT_DESCENDING;
      break;
    default:
      break;
  }
  return w;
}

// ---- Control operations (GUI thread)

int checkBoxOp(wxCheckBox *box, unsigned op, intptr_t a) {
  // Operation 1 reads the tick and operation 2 sets it. SetValue raises no check box event, so a
  // change made here does not come back through OnCommand.
  if (op == 1) return box->IsChecked() ? 1 : 0;
  if (op == 2) box->SetValue(a != 0);
  return 0;
}

int editBoxOp(wxTextCtrl *edit, unsigned op, intptr_t a) {
  // SetValue raises a text event, unlike ChangeValue, so the parent window's OnCommand can be
  // called with code 3 while this runs.
  if (op == 1) edit->SetValue(fromUtf8(reinterpret_cast<const char *>(a)));
  return 0;
}

int comboBoxOp(wxComboBox *combo, unsigned op, intptr_t a, intptr_t b) {
  // The count is cast to the signed type, so that a negative index compares as negative and fails
  // the test instead of turning into a huge unsigned number.
  const bool inRange = a >= 0 && a < intptr_t(combo->GetCount());
  switch (op) {
    case 1:
      combo->Clear();
      return 0;
    case 2:
      // Gives the index of the new entry, which operation 3 needs to attach a number to it.
      return combo->Append(fromUtf8(reinterpret_cast<const char *>(b)));
    case 3:
      // The number itself is kept in the pointer, which points at nothing. It is cut to int first,
      // so that operation 6 gets the same value back, negative ones too: -5 is stored
      // sign-extended and read as -5.
      if (inRange) combo->SetClientData(unsigned(a), reinterpret_cast<void *>(intptr_t(int(b))));
      return 0;
    case 4:
      if (inRange) combo->SetSelection(int(a));
      return 0;
    case 5:
      // Without a selection this is the toolkit's -1.
      return combo->GetSelection();
    case 6:
      // An index out of range gives 0, which a caller can't tell from a stored 0.
      return inRange ? int(reinterpret_cast<intptr_t>(combo->GetClientData(unsigned(a)))) : 0;
    case 7:
      return int(combo->GetCount());
    default:
      return 0;
  }
}

wxListItem listItemOf(const ReportItem &r) {
  wxListItem item;
  item.SetId(r.index);
  item.SetColumn(r.column);
  item.SetText(fromUtf8(r.text));
  item.SetData(long(r.data));
  // The mask names the fields the list takes from the item; what it leaves out stays as it is in
  // the row.
  item.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_DATA);
  // The state enters the mask only for a selected item. Writing a row with selected at 0 therefore
  // leaves its present selection alone.
  if (r.selected) {
    item.SetMask(item.GetMask() | wxLIST_MASK_STATE);
    item.SetStateMask(wxLIST_STATE_SELECTED);
    item.SetState(wxLIST_STATE_SELECTED);
  }
  return item;
}

// Reads the image index from the list itself, as no other record of it is kept; -1 when the row
// can't be read.
int imageOfRow(wxListCtrl *list, long row) {
  wxListItem item;
  item.SetId(row);
  item.SetColumn(0);
  item.SetMask(wxLIST_MASK_IMAGE);
  return list->GetItem(item) ? item.GetImage() : -1;
}

int reportViewOp(GenReportView *list, unsigned op, intptr_t a, intptr_t b) {
  const long rows = list->GetItemCount();
  const bool rowInRange = a >= 0 && a < rows;
  switch (op) {
    case 1:
      list->DeleteAllItems();
      // RemoveAll empties the image list but keeps the list, so the size fixed by its first image
      // still holds for the rows added later.
      if (list->hasImages()) list->images()->RemoveAll();
      return 0;
    case 2: {
      const auto *c = reinterpret_cast<const ReportColumn *>(a);
      if (!c) return 0;
      // Alignment 2 is right and 3 is centre; any other value is left.
      const wxListColumnFormat format = c->alignment == 2   ? wxLIST_FORMAT_RIGHT
                                        : c->alignment == 3 ? wxLIST_FORMAT_CENTRE
                                                            : wxLIST_FORMAT_LEFT;
      list->InsertColumn(c->column, fromUtf8(c->heading), format, c->width);
      return 0;
    }
    case 3: {
      const auto *r = reinterpret_cast<const ReportItem *>(a);
      // An index equal to the row count is allowed and appends: with 3 rows, 0 to 3 are valid. The
      // column must exist too, so a list without columns takes no rows.
      if (!r || r->index < 0 || r->index > rows || r->column < 0 || r->column >= list->GetColumnCount()) return 0;
      wxListItem item = listItemOf(*r);
      list->InsertItem(item);
      return 0;
    }
    case 4: {
      const auto *r = reinterpret_cast<const ReportItem *>(a);
      // Here the index must be below the row count, since the row to change has to exist already.
      if (!r || r->index < 0 || r->index >= rows || r->column < 0 || r->column >= list->GetColumnCount()) return 0;
      wxListItem item = listItemOf(*r);
      list->SetItem(item);
      return 0;
    }
    case 5:
      return int(rows);
    case 6: {
      auto *r = reinterpret_cast<ReportItem *>(b);
      if (!r || !rowInRange) return 0;
      wxListItem item;
      item.SetId(long(a));
      item.SetColumn(0);
      item.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_STATE | wxLIST_MASK_DATA);
      item.SetStateMask(wxLIST_STATE_SELECTED);
      if (!list->GetItem(item)) return 0;
      // The text is kept in the control because the caller gets a bare pointer to it. That pointer
      // holds until the next read of a row or until the control goes, so a caller that needs the
      // text longer must copy it.
      list->lastText = item.GetText().utf8_string();
      r->index = int(a);
      r->column = 0;
      r->text = list->lastText.c_str();
      r->data = int(item.GetData());
      r->selected = (item.GetState() & wxLIST_STATE_SELECTED) ? 1 : 0;
      return 0;
    }
    case 7: {
      if (!rowInRange) return 0;
      // The image index has to be read before the row is deleted, as it can't be found afterwards.
      const int removed = imageOfRow(list, long(a));
      list->DeleteItem(long(a));
      if (list->hasImages() && removed >= 0 && removed < list->images()->GetImageCount()) {
        list->images()->Remove(removed);
        // Removing an image moves the later ones down by one, so rows that point past it must
        // follow. With images 0, 1 and 2 and the row of image 1 deleted, the row that had 2 now
        // needs 1.
        for (long row = 0; row < list->GetItemCount(); ++row) {
          const int image = imageOfRow(list, row);
          if (image > removed) list->SetItemImage(row, image - 1, -1);
        }
      }
      return 0;
    }
    case 8:
      // The search starts after row a, and -1 starts at the top. With rows 2 and 5 selected, -1
      // gives 2, 2 gives 5 and 5 gives -1, so a caller loops by passing each result back in.
      if (a < -1 || a >= rows) return -1;
      return int(list->GetNextItem(long(a), wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED));
    case 9: {
      const auto *image = reinterpret_cast<const RGBImage *>(b);
      if (!image || !image->pixels || image->width <= 0 || image->height <= 0 || !rowInRange) return 0;
      // The list of images is made for the first image and takes its size; it serves all rows from
      // then on.
      if (!list->hasImages()) list->makeImages(image->width, image->height);
      int w = 0, h = 0;
      list->images()->GetSize(0, w, h);
      // An image list holds one size only, so an image that differs from it is refused and the row
      // stays as it was.
      if (w != image->width || h != image->height) {
        debugPrintf("[GenWnd::Exec] - a row image of %dx%d in a list of %dx%d images\n", image->width, image->height, w,
                    h);
        return 0;
      }
      // The last argument tells wxImage that the pixels belong to the caller, so it does not free
      // them. The bitmap made from it holds its own copy, and the caller may release the buffer
      // after the call.
      wxImage wrapped(image->width, image->height, image->pixels, true);
      const int index = list->images()->Add(wxBitmap(wrapped));
      list->SetItemImage(long(a), index, -1);
      return 0;
    }
    default:
      return 0;
  }
}

int controlOp(GenWnd *gen, unsigned op, intptr_t a, intptr_t b) {
  // The kind chooses the operation table and the cast confirms that the window really is that
  // control. Kinds without a table, such as frames, buttons and destroyed windows, give 0.
  switch (gen->kind) {
    case kKindCheckBox:
      if (auto *box = dynamic_cast<wxCheckBox *>(gen->window)) return checkBoxOp(box, op, a);
      return 0;
    case kKindEditBox:
      if (auto *edit = dynamic_cast<wxTextCtrl *>(gen->window)) return editBoxOp(edit, op, a);
      return 0;
    case kKindComboBox:
      if (auto *combo = dynamic_cast<wxComboBox *>(gen->window)) return comboBoxOp(combo, op, a, b);
      return 0;
    case kKindReportView:
      if (auto *list = dynamic_cast<GenReportView *>(gen->window)) return reportViewOp(list, op, a, b);
      return 0;
    default:
      return 0;
  }
}

wxStockCursor stockCursor(CursorType c) {
  switch (c) {
    case kCursorWait:
      return wxCURSOR_WAIT;
    case kCursorCross:
      return wxCURSOR_CROSS;
    case kCursorHand:
      return wxCURSOR_HAND;
    case kCursorSizing:
      return wxCURSOR_SIZING;
    default:
      return wxCURSOR_ARROW;
  }
}

// A kind-7 object going: its window forgets it and goes, then the object.
void destroySelfDeleting(GenWnd *gen) {
  wxWindow *w = gen->window;
  // Cleared before DeleteSelf, so that the destructor finds no window and leaves at once.
  gen->window = nullptr;
  if (auto *link = dynamic_cast<GenLink *>(w)) {
    if (link->gen() == gen) {
      // The link is cut before Destroy because a frame is deleted later by the toolkit, when the
      // object is already gone; its destructor must then have nobody to tell.
      link->forget();
      w->Destroy();
    }
  }
  gen->DeleteSelf();
}

}  // namespace

// ---- The object

GenWnd::GenWnd() : kind(kKindNotCreated), window(nullptr), parent(nullptr), handler(nullptr) { className[0] = 0; }

GenWnd::~GenWnd() {
  // No window means that none was made or that the link was cut already, so there is no need to go
  // to the GUI thread.
  if (!window) return;
  // The native window outlives the object: it forgets the object, so that
  // events still queued for it reach no hook.
  GenWnd *self = this;
  onGui(handler, [self] {
    // After the native window has gone the pointer is stale, and even a dynamic_cast on it would
    // read freed memory. The flag has to be tested first.
    if (!self->windowAlive_) return;
    if (auto *link = dynamic_cast<GenLink *>(self->window))
      if (link->gen() == self) link->forget();
    self->windowAlive_ = false;
  });
}

// The object must have been made with new, and the caller may not touch it after this returns.
void GenWnd::DeleteSelf() { delete this; }
// The defaults answer -1, and where an answer is looked at, non-zero means go on: 0 from
// OnCloseQuery refuses the close, 0 from OnShowQuery keeps the window hidden, 0 from OnPaintQuery
// skips OnPaint and 0 from OnScroll leaves the bar.
int GenWnd::OnCreate() { return -1; }
int GenWnd::Reserved3() { return -1; }
int GenWnd::OnCloseQuery() { return -1; }
int GenWnd::OnSize(int, int) { return -1; }
int GenWnd::OnMouseMove(int, int, int, int) { return -1; }
int GenWnd::OnMouseEnter(int, int, int, int) { return -1; }
int GenWnd::OnMouseLeave(int, int, int, int) { return -1; }
int GenWnd::OnLButtonDown(int, int, int, int) { return -1; }
int GenWnd::OnLButtonUp(int, int, int, int) { return -1; }
int GenWnd::OnMButtonDown(int, int, int, int) { return -1; }
int GenWnd::OnMButtonUp(int, int, int, int) { return -1; }
int GenWnd::OnRButtonDown(int, int, int, int) { return -1; }
int GenWnd::OnRButtonUp(int, int, int, int) { return -1; }
int GenWnd::OnMouseWheel(int, int, int) { return -1; }
int GenWnd::OnLButtonDblClk(int, int, int, int) { return -1; }
int GenWnd::OnMButtonDblClk(int, int, int, int) { return -1; }
int GenWnd::OnRButtonDblClk(int, int, int, int) { return -1; }
int GenWnd::OnCommand(int, int) { return -1; }
int GenWnd::OnKeyDown(int) { return -1; }
int GenWnd::OnKeyUp(int) { return -1; }
int GenWnd::OnChar(int) { return -1; }
int GenWnd::OnScroll(int, int) { return -1; }
// Page and line size feed the scroll arithmetic of the child window; with 1 for both, a line step
// and a page step move the bar by one.
int GenWnd::GetPageSize(int) { return 1; }
int GenWnd::GetLineSize(int) { return 1; }
int GenWnd::OnPaintQuery() { return -1; }
int GenWnd::OnPaint(PaintStruct *) { return -1; }
int GenWnd::Reserved28(int) { return -1; }
int GenWnd::OnKillFocus() { return -1; }
int GenWnd::OnActivate(int) { return -1; }
int GenWnd::Reserved31() { return -1; }
int GenWnd::OnShowQuery() { return -1; }
int GenWnd::OnInvalidateRect(Rect *) { return -1; }

template <class F>
int GenWnd::OnLiveWindow(F body) {
  // The window is tested twice: here to spare the trip to the GUI thread, and again there, because
  // the native window can go in between. The result is 0 if the body did not run, so most
  // operations answer -1 for success.
  if (!window) return 0;
  int result = 0;
  onGui(handler, [&] {
    if (HasLiveWindow()) result = body();
  });
  return result;
}

int GenWnd::Exec(unsigned operation, intptr_t a, intptr_t b) {
  return OnLiveWindow([&] { return controlOp(this, operation, a, b); });
}

bool GenWnd::HasLiveWindow() const { return window && windowAlive_; }

// Called from the native window's destructor. After DestroyAndDelete the object goes here too, so
// the delete must stay the last step.
void GenWnd::NativeWindowGone() {
  windowAlive_ = false;
  if (deleteWithWindow_) DeleteSelf();
}

// Must come before Create, which reads the name. A null name becomes empty and a long one is cut;
// strncpy leaves a cut name without its end, hence the zero written below.
void GenWnd::SetClassName(const char *name) {
  std::strncpy(className, name ? name : "", sizeof className - 1);
  className[sizeof className - 1] = 0;
}

int GenWnd::Create(LmUtils::GUIHandler *guiHandler, GenWnd *parentWnd, const char *text, unsigned long style,
                   unsigned long extendedStyle, int identifier, int x, int y, int width, int height, int minWidth,
                   int minHeight) {
  // A second Create changes nothing and answers 0, the same as success.
  if (window) {
    debugPrintf("[GenWnd::Create] - the object has a window already\n");
    return 0;
  }
  // A -1 in either number gives up both: x 100 with y -1 leaves the whole position to the toolkit.
  // The size works the same way.
  const wxPoint pos = (x == -1 || y == -1) ? wxDefaultPosition : wxPoint(x, y);
  const wxSize size = (width == -1 || height == -1) ? wxDefaultSize : wxSize(width, height);
  const bool hasMin = minWidth != -1 && minHeight != -1;
  const wxString label = fromUtf8(text);
  // The toolkit takes identifiers below 32767 only.
  if (identifier != wxID_ANY && (identifier < 0 || identifier >= 32767)) {
    debugPrintf("[GenWnd::Create] - identifier %d is out of the toolkit's range; the control gets none\n", identifier);
    // The toolkit then chooses a negative identifier, which the windows' command handlers pass
    // over, so such a control does not reach OnCommand.
    identifier = wxID_ANY;
  }
  onGui(guiHandler, [&] {
    // Looked up on the GUI thread, where the parent can't go meanwhile. Without a live parent a
    // frame or dialog is still made, but the child window and the controls are not.
    wxWindow *nativeParent = parentWnd && parentWnd->HasLiveWindow() ? parentWnd->window : nullptr;
    const Choice choice = choiceOf(className);
    // The factories belong to WxGUIHandler. With a null handler or one of another type nothing is
    // made and Create answers -1.
    auto *factories = dynamic_cast<WxGUIHandler *>(guiHandler);
    wxWindow *made = nullptr;
    switch (choice) {
      case kDialog:
        kind = kKindDialog;
        if (factories)
          made = factories->createDialog(this, nativeParent, label, pos, size, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
        break;
      case kStatic:
        kind = kKindStatic;
        if (factories) made = factories->createStatic(this, nativeParent, identifier, label, pos, size, 0);
        break;
      case kButton:
        kind = kKindButton;
        if (factories)
          made = factories->createButton(this, nativeParent, identifier, label, pos, size, controlStyle(choice, style));
        break;
      case kReport:
        kind = kKindReportView;
        if (factories)
          made = factories->createReportView(this, nativeParent, identifier, pos, size, controlStyle(choice, style));
        break;
      case kEdit:
        kind = kKindEditBox;
        if (factories)
          made = factories->createEditBox(this, nativeParent, identifier, pos, size, controlStyle(choice, style));
        break;
      case kCheck:
        kind = kKindCheckBox;
        if (factories)
          made =
              factories->createCheckBox(this, nativeParent, identifier, pos, size, controlStyle(choice, style), label);
        break;
      case kCombo:
        kind = kKindComboBox;
        if (factories)
          made = factories->createComboBox(this, nativeParent, identifier, pos, size, controlStyle(choice, style));
        break;
      case kGeneric: {
        const bool buffered = (style & 0x4000) != 0;
        // Bit 0x1 without bit 0x8 makes a frame, anything else a child window: style 0x1 is a
        // frame, 0x9 and 0x4000 are children, the last one painting buffered.
        if ((style & 0x1) && !(style & 0x8)) {
          kind = kKindFrame;
          if (factories)
            made = factories->createTopWindow(this, nativeParent, pos, size, topStyle(style, extendedStyle), label,
                                              buffered);
        } else {
          kind = kKindChild;
          if (factories)
            made = factories->createChildWindow(this, nativeParent, pos, size, childStyle(style, extendedStyle), label,
                                                buffered);
        }
        // The minimum size is applied to generic windows only, and only when both numbers are
        // given.
        if (made && hasMin) made->SetSizeHints(minWidth, minHeight);
        break;
      }
    }
    // On failure window stays null, so Create can be called again.
    if (!made) return;
    window = made;
    windowAlive_ = true;
    parent = parentWnd;
    handler = guiHandler;
    // Called after all fields are set, so that the hook can already use the window, for instance
    // to create controls with this object as their parent.
    OnCreate();
  });
  return window ? 0 : -1;
}

int GenWnd::DestroyWnd() {
  if (!window) return 0;
  // A kind-7 object is deleted inside the call, so after it only the local result is read and no
  // member.
  GenWnd *self = this;
  const bool ran = onGui(handler, [self] {
    if (self->kind == kKindSelfDeleting) {
      destroySelfDeleting(self);
      return;
    }
    const bool live = self->HasLiveWindow();
    // The object itself stays when its window is destroyed. The new kind makes Exec answer 0 from
    // here on, even while a frame still waits for the toolkit to delete it.
    self->kind = kKindDestroyed;
    if (live) self->window->Destroy();  // a child window goes at once
  });
  return ran ? -1 : 0;
}

int GenWnd::DestroyAndDelete() {
  GenWnd *self = this;
  // Copied to a local because the object may be gone by the time the call returns.
  LmUtils::GUIHandler *h = handler ? handler : installedHandler();
  if (!window) {
    // Never had a native window: nothing on the GUI thread knows it.
    delete this;
    return 0;
  }
  const bool ran = onGui(h, [self] {
    if (self->kind == kKindSelfDeleting) {
      destroySelfDeleting(self);
      return;
    }
    self->kind = kKindDestroyed;
    // The native window went earlier and will not report again, so the object has to be deleted
    // here.
    if (!self->HasLiveWindow()) {
      self->DeleteSelf();
      return;
    }
    // Set before Destroy, because a child window is deleted within that call and its destructor
    // reads the flag through NativeWindowGone. A frame or dialog is deleted later, and the object
    // lives until then.
    self->deleteWithWindow_ = true;
    self->window->Destroy();  // the object goes with the native window
  });
  // When the body did not run the object is untouched, still owned by the caller, and 0 says so.
  // Otherwise it may be gone already.
  if (!ran) {
    debugPrintf("[GenWnd::DestroyAndDelete] - the GUI thread did not take the call; the window is kept\n");
    return 0;
  }
  return -1;
}

int GenWnd::Show(int) {
  return OnLiveWindow([&] {
    // A hook that answers 0 keeps the window hidden, yet the result is -1 in both cases.
    if (OnShowQuery() != 0) window->Show(true);
    return -1;
  });
}

int GenWnd::SetCursor(CursorType cursor) {
  return OnLiveWindow([&] {
    window->SetCursor(wxCursor(stockCursor(cursor)));
    return -1;
  });
}

// The point is changed in place and keeps its old values when the result is 0.
int GenWnd::ClientToScreen(Point &point) {
  return OnLiveWindow([&] {
    const wxPoint p = window->ClientToScreen(wxPoint(point.x, point.y));
    point.x = p.x;
    point.y = p.y;
    return -1;
  });
}

int GenWnd::ScreenToClient(Point &point) {
  return OnLiveWindow([&] {
    const wxPoint p = window->ScreenToClient(wxPoint(point.x, point.y));
    point.x = p.x;
    point.y = p.y;
    return -1;
  });
}

int GenWnd::SetCursorPos(const Point &point) {
  return OnLiveWindow([&] {
    // WarpPointer takes coordinates relative to the window, so the point is in client and not in
    // screen coordinates.
    window->WarpPointer(point.x, point.y);
    return -1;
  });
}

int GenWnd::GetClientSize(int &width, int &height) {
  return OnLiveWindow([&] {
    const wxSize s = window->GetClientSize();
    width = s.x;
    height = s.y;
    return -1;
  });
}

int GenWnd::InvalidateRect(const Rect *rect, int erase) {
  return OnLiveWindow([&] {
    if (rect) {
      // The hook gets a copy that it may change, for instance to widen the area; the caller's
      // rectangle stays as it is.
      Rect copy = *rect;
      OnInvalidateRect(&copy);
      const wxRect r(copy.x, copy.y, copy.width, copy.height);
      window->Refresh(erase != 0, &r);
    } else {
      window->Refresh(erase != 0);
    }
    return -1;
  });
}

int GenWnd::Redraw(const Rect *rect) {
  return OnLiveWindow([&] {
    if (rect) {
      Rect copy = *rect;
      OnInvalidateRect(&copy);
      const wxRect r(copy.x, copy.y, copy.width, copy.height);
      window->Refresh(false, &r);
    }
    // Update paints at once what is marked as invalid. Without a rectangle nothing new is marked,
    // so only areas invalidated earlier are painted.
    window->Update();
    return -1;
  });
}

int GenWnd::SetBackgroundColor(int colour) {
  return OnLiveWindow([&] {
    // The value -1 is no colour: it tells the toolkit not to erase the background, so the paint
    // code must cover the whole area itself.
    if (colour == -1)
      window->SetBackgroundStyle(wxBG_STYLE_PAINT);
    else
      window->SetBackgroundColour(LumoWx::toColour(colour));
    return -1;
  });
}

int GenWnd::ChooseFont(FontInfo *font, int) {
  if (!font) return 0;
  int result = 0;
  // The caller waits until the user closes the dialog. The font dialog also works for an object
  // without a window, through the installed handler and without a parent.
  onGui(handler ? handler : installedHandler(), [&] {
    wxFont initial = LumoWx::WxFontFromInfo(font->pointSize, font->family, font->style, font->weight, font->faceName);
    if (!initial.IsOk()) initial = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    wxFontData data;
    data.SetInitialFont(initial);
    data.SetColour(LumoWx::toColour(font->colour));
    wxFontDialog dialog(HasLiveWindow() ? window : nullptr, data);
    // On cancel the font is left unchanged and the result is 0.
    if (dialog.ShowModal() != wxID_OK) return;
    const wxFontData &chosen = dialog.GetFontData();
    LumoWx::FontFromWxFont(chosen.GetChosenFont(), font);
    font->colour = LumoWx::fromColour(chosen.GetColour());
    result = 1;
  });
  return result;
}

// ---- Helpers

int GetSystemMetric(int code) {
  static const wxSystemMetric metrics[] = {wxSYS_SCREEN_X,  wxSYS_SCREEN_Y,  wxSYS_CAPTION_Y, wxSYS_FRAMESIZE_Y,
                                           wxSYS_VSCROLL_X, wxSYS_HSCROLL_Y, wxSYS_BORDER_Y};
  // The code is an index into the table above, so 4 asks for the width of a vertical scroll bar;
  // codes outside 0 to 6 give 0.
  if (code < 0 || code > 6) return 0;
  int result = 0;
  onGui(installedHandler(), [&] { result = wxSystemSettings::GetMetric(metrics[code]); });
  return result;
}

int GetSystemColour(int code) {
  wxSystemColour which;
  switch (code) {
    case 0:
      which = wxSYS_COLOUR_BTNFACE;
      break;
    case 1:
      which = wxSYS_COLOUR_3DDKSHADOW;
      break;
    case 2:
      which = wxSYS_COLOUR_BTNHIGHLIGHT;
      break;
    case 3:
      which = wxSYS_COLOUR_WINDOW;
      break;
    case 5:
      which = wxSYS_COLOUR_APPWORKSPACE;
      break;
    // Code 4 has no case of its own and gets the window text colour like any unlisted code.
    default:
      which = wxSYS_COLOUR_WINDOWTEXT;
      break;
  }
  // The colour comes as 0xRRGGBB. The 0 left when the call did not run looks the same as black.
  int result = 0;
  onGui(installedHandler(), [&] { result = LumoWx::fromColour(wxSystemSettings::GetColour(which)); });
  return result;
}

void GetSystemFont(int, FontInfo *font) {
  if (!font) return;
  // The font is left as it was when the body can't run.
  onGui(installedHandler(), [&] { LumoWx::FontFromWxFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT), font); });
}

}  // namespace QG_GUI
