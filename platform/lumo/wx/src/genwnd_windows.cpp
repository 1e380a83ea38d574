// The generic window layer's native windows: the frame, the dialog, the
// child window and the report view forward their events to the GenWnd's
// hooks; the other controls only tell their GenWnd when they go. The
// handler's factories make them (toolkit thread).
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/window.h>

#include <cctype>

#include "genwnd_internal.h"
#include "lumowx/genwnd_wx.h"

namespace LumoWx {

using QG_GUI::GenWnd;

namespace {

// Makes the toolkit windows behind GenWnd objects and turns their events into calls of the
// objects' hooks. The factories at the end create a window with its GenWnd, and its constructor
// binds the handlers through the bind templates. Each handler asks gen() when its event arrives,
// because either side may have gone since; a null answer means that the object went first. In the
// other direction the destructors call unlink, which tells the object that its window is going. A
// menu command with the identifier below runs OnCreate on the object.
constexpr int kCreateCommand = 200000000;

// The toolkit's own automatic identifiers are negative, so this test also keeps controls without a
// chosen identifier away from OnCommand.
bool isControlId(int id) { return id >= 0 && id <= 65535; }

// Key codes for the hooks: the toolkit's code, but a punctuation key gives
// its character (whatever code the layout's key event carries for it).
int keyCode(const wxKeyEvent &e) {
  const wxChar u = e.GetUnicodeKey();
  // The bounds keep the argument of ispunct within plain ASCII. A full stop gives 46 whatever key
  // code the event has, while a letter or an arrow key falls through to the toolkit's code.
  if (u > 32 && u < 127 && std::ispunct(static_cast<int>(u))) return static_cast<int>(u);
  return e.GetKeyCode();
}

// Paints the window through the GenWnd's OnPaint, into an off-screen bitmap
// first when the window paints buffered.
void dispatchPaint(wxWindow *window, GenWnd *gen, bool buffered) {
  // Made before the test for the object, because a paint handler has to create a paint context
  // even when it draws nothing; without one, Windows would keep sending the event.
  wxPaintDC paint(window);
  if (!gen) return;
  wxBitmap bitmap;
  std::unique_ptr<wxMemoryDC> memory;
  if (buffered) {
    // An empty client area (a window just made) draws directly.
    const wxSize client = window->GetClientSize(), context = paint.GetSize();
    if (client.x > 0 && client.y > 0) bitmap.Create(client);
    // The size of the paint context is the second choice. If that is empty too, no bitmap is made
    // and the hook draws straight to the window.
    if (!bitmap.IsOk() && context.x > 0 && context.y > 0) bitmap.Create(context);
    if (bitmap.IsOk()) memory.reset(new wxMemoryDC(bitmap));
  }
  wxDC *dc = memory ? static_cast<wxDC *>(memory.get()) : &paint;
  if (gen->OnPaintQuery()) {
    {
      // The inner block ends the paint structure before the context is reset and copied.
      PaintStruct_wx ps(dc);
      gen->OnPaint(&ps);
    }
    // Drops the brush and pen the hook left selected, so that the context no longer holds on to
    // them.
    dc->SetBrush(wxNullBrush);
    dc->SetPen(wxNullPen);
  }
  if (memory) {
    // Copied while the bitmap is still selected into the memory context; only then is it released.
    paint.Blit(0, 0, bitmap.GetWidth(), bitmap.GetHeight(), memory.get(), 0, 0, wxCOPY, false);
    memory->SelectObject(wxNullBitmap);
  }
}

// Mouse events with (x, y, control, shift).
using MouseHook = int (GenWnd::*)(int, int, int, int);

template <class W>
void bindMouse(W *w, const wxEventTypeTag<wxMouseEvent> &type, MouseHook hook, bool skip) {
  // With skip the toolkit's own handling of the event follows. The hook comes last because it may
  // destroy the window, and nothing is read from either after it.
  w->Bind(type, [w, hook, skip](wxMouseEvent &e) {
    if (skip) e.Skip();
    if (GenWnd *g = w->gen()) (g->*hook)(e.GetX(), e.GetY(), e.ControlDown() ? 1 : 0, e.ShiftDown() ? 1 : 0);
  });
}

// The control notifications that reach a frame, dialog or child window.
template <class W>
void bindCommands(W *w) {
  // The code tells the hook what happened and the identifier which control did it: ticking check
  // box 100 calls OnCommand(1, 100). Command events travel up from the control, so these handlers
  // sit on the parent window.
  const struct {
    wxEventType type;
    int code;
  } table[] = {{wxEVT_CHECKBOX, 1}, {wxEVT_COMBOBOX, 2}, {wxEVT_TEXT, 3}, {wxEVT_BUTTON, 4}, {wxEVT_TEXT_ENTER, 5}};
  for (const auto &entry : table) {
    const int code = entry.code;
    w->Bind(wxEventTypeTag<wxCommandEvent>(entry.type), [w, code](wxCommandEvent &e) {
      GenWnd *g = w->gen();
      // Skipping lets the event go on to the next handler or parent window.
      if (!g || !isControlId(e.GetId())) {
        e.Skip();
        return;
      }
      g->OnCommand(code, e.GetId());
    });
  }
}

// The user's close: asked first when it can be refused; then the object's
// DestroyWnd (a kind-7 object deletes itself and the toolkit closes the
// window as usual).
template <class W>
void bindClose(W *w) {
  w->Bind(wxEVT_CLOSE_WINDOW, [w](wxCloseEvent &e) {
    GenWnd *g = w->gen();
    if (!g) {
      e.Skip();
      return;
    }
    // OnCloseQuery is asked only if the close can be refused; a forced close goes straight on.
    if (e.CanVeto() && g->OnCloseQuery() == 0) {
      e.Veto();
      return;
    }
    if (g->kind == QG_GUI::kKindSelfDeleting) {
      // Both directions of the link are cut before the object is deleted: the window will not
      // report to it, and its destructor will not look for the window. Skip then lets the
      // toolkit's default handler destroy the window.
      w->forget();
      g->window = nullptr;
      g->DeleteSelf();
      e.Skip();
      return;
    }
    // No Skip here, as DestroyWnd destroys the window itself. The object stays with its owner.
    g->DestroyWnd();
  });
}

template <class W>
void bindKeys(W *w) {
  w->Bind(wxEVT_KEY_DOWN, [w](wxKeyEvent &e) {
    if (GenWnd *g = w->gen()) g->OnKeyDown(keyCode(e));
    e.Skip();  // the character event follows
  });
  w->Bind(wxEVT_KEY_UP, [w](wxKeyEvent &e) {
    // Key releases and characters are not skipped, so they end with the hook, unlike the key press
    // above.
    if (GenWnd *g = w->gen()) g->OnKeyUp(keyCode(e));
  });
  w->Bind(wxEVT_CHAR, [w](wxKeyEvent &e) {
    // Keys without a character, such as the arrows, have no Unicode value and give their key code
    // instead.
    if (GenWnd *g = w->gen()) g->OnChar(e.GetUnicodeKey() != WXK_NONE ? int(e.GetUnicodeKey()) : e.GetKeyCode());
  });
}

// Mouse, keys and paint of a frame or child window.
template <class W>
void bindWindowInput(W *w, bool skipEnterLeave) {
  // Moves and buttons are not passed on to the toolkit's handlers; for entering and leaving, the
  // window class decides.
  bindMouse(w, wxEVT_MOTION, &GenWnd::OnMouseMove, false);
  bindMouse(w, wxEVT_ENTER_WINDOW, &GenWnd::OnMouseEnter, skipEnterLeave);
  bindMouse(w, wxEVT_LEAVE_WINDOW, &GenWnd::OnMouseLeave, skipEnterLeave);
  bindMouse(w, wxEVT_LEFT_DOWN, &GenWnd::OnLButtonDown, false);
  bindMouse(w, wxEVT_LEFT_UP, &GenWnd::OnLButtonUp, false);
  bindMouse(w, wxEVT_MIDDLE_DOWN, &GenWnd::OnMButtonDown, false);
  bindMouse(w, wxEVT_MIDDLE_UP, &GenWnd::OnMButtonUp, false);
  bindMouse(w, wxEVT_RIGHT_DOWN, &GenWnd::OnRButtonDown, false);
  bindMouse(w, wxEVT_RIGHT_UP, &GenWnd::OnRButtonUp, false);
  bindMouse(w, wxEVT_LEFT_DCLICK, &GenWnd::OnLButtonDblClk, false);
  bindMouse(w, wxEVT_RIGHT_DCLICK, &GenWnd::OnRButtonDblClk, false);
  bindKeys(w);
  // Called with a null object too, since dispatchPaint still has to make the paint context.
  w->Bind(wxEVT_PAINT, [w](wxPaintEvent &) { dispatchPaint(w, w->gen(), w->buffered()); });
}

template <class W>
void bindCreateCommand(W *w) {
  w->Bind(
      wxEVT_MENU,
      [w](wxCommandEvent &e) {
        // Lets a posted menu command run the hook again on a living window; Create itself calls
        // OnCreate directly.
        if (GenWnd *g = w->gen())
          g->OnCreate();
        else
          e.Skip();
      },
      kCreateCommand);
}

template <class W>
void bindFocus(W *w) {
  w->Bind(wxEVT_KILL_FOCUS, [w](wxFocusEvent &e) {
    // The toolkit needs to see the loss of focus as well, so the event is passed on whatever the
    // hook does.
    e.Skip();
    if (GenWnd *g = w->gen()) g->OnKillFocus();
  });
}

template <class W>
void bindActivate(W *w, bool skip) {
  w->Bind(wxEVT_ACTIVATE, [w, skip](wxActivateEvent &e) {
    if (skip) e.Skip();
    if (GenWnd *g = w->gen()) g->OnActivate(e.GetActive() ? 1 : 0);
  });
}

template <class W>
void bindSize(W *w, bool skip) {
  w->Bind(wxEVT_SIZE, [w, skip](wxSizeEvent &e) {
    if (skip) e.Skip();
    if (GenWnd *g = w->gen()) g->OnSize(e.GetSize().GetWidth(), e.GetSize().GetHeight());
  });
}

class GenFrame : public wxFrame, public GenLink {
 public:
  GenFrame(GenWnd *gen, wxWindow *parent, const wxString &title, const wxPoint &pos, const wxSize &size, long style,
           bool buffered)
      : wxFrame(parent, wxID_ANY, title, pos, size, style), GenLink(gen), buffered_(buffered) {
    // A frame without child windows gets no keys on GTK unless its client
    // area can take the focus; an active frame takes it.
    SetCanFocus(true);
    Bind(wxEVT_ACTIVATE, [this](wxActivateEvent &e) {
      // Only gaining activity moves the focus. The event is passed on either way, so that the
      // toolkit's own activation handling still runs.
      if (e.GetActive()) SetFocus();
      e.Skip();
    });
    Bind(wxEVT_SHOW, [this](wxShowEvent &e) {
      if (e.IsShown()) SetFocus();
      e.Skip();
    });
    bindCreateCommand(this);
    bindCommands(this);
    bindClose(this);
    // Without Skip the toolkit's usual reaction, stretching a single child over the client area,
    // does not happen; placing the children is left to OnSize.
    bindSize(this, false);
    bindWindowInput(this, true);
    bindFocus(this);
    // Handlers bound later run first, so this one comes before the focus handler bound above. It
    // must skip, or the frame would not take the focus when activated.
    bindActivate(this, true);
  }
  // Done here, while the frame is still whole. It also clears the link, so that the destructor of
  // GenLink does not tell the object a second time.
  ~GenFrame() override { unlink(); }
  bool buffered() const { return buffered_; }

 private:
  bool buffered_;
};

// Forwards creation, commands, close, size, focus and activation only; mouse, keys and painting
// stay with the toolkit's dialog, and its size events are skipped so that it keeps its own layout.
class GenDialog : public wxDialog, public GenLink {
 public:
  GenDialog(GenWnd *gen, wxWindow *parent, const wxString &title, const wxPoint &pos, const wxSize &size, long style)
      : wxDialog(parent, wxID_ANY, title, pos, size, style), GenLink(gen) {
    bindCreateCommand(this);
    bindCommands(this);
    bindClose(this);
    bindSize(this, true);
    bindFocus(this);
    bindActivate(this, false);
  }
  ~GenDialog() override { unlink(); }
};

// Scroll events of the child window's own bars; h is 1 for the horizontal
// bar.
int scrollTarget(wxEventType type, int pos, int range, int line, int page, int eventPos, bool &known) {
  known = true;
  int to;
  if (type == wxEVT_SCROLLWIN_LINEUP) {
    to = pos - line;
  } else if (type == wxEVT_SCROLLWIN_PAGEUP) {
    to = pos - page;
  } else if (type == wxEVT_SCROLLWIN_LINEDOWN) {
    to = pos + line + page < range ? pos + line : range - page;
  } else if (type == wxEVT_SCROLLWIN_PAGEDOWN) {
    // The same limit for a page: with range 100 and page 10, position 75 goes to 85 and position
    // 85 stops at 90.
    to = pos + 2 * page < range ? pos + page : range - page;
  } else if (type == wxEVT_SCROLLWIN_THUMBRELEASE || type == wxEVT_SCROLLWIN_THUMBTRACK) {
    // While the thumb is dragged or let go, the event already carries the position, so it is taken
    // as it is.
    return eventPos;
  } else {
    known = false;
    return pos;
  }
  // Catches steps above the top and also a page larger than the range: range 5 with page 10 would
  // give -5.
  return to < 0 ? 0 : to;
}

class GenChild : public wxWindow, public GenLink {
 public:
  GenChild(GenWnd *gen, wxWindow *parent, const wxPoint &pos, const wxSize &size, long style, bool buffered)
      : wxWindow(parent, wxID_ANY, pos, size, style), GenLink(gen), buffered_(buffered) {
    bindCreateCommand(this);
    Bind(wxEVT_MENU, [this](wxCommandEvent &e) {
      GenWnd *g = this->gen();
      // This handler is bound after the one for the create command and so runs before it. It has
      // to skip that identifier, or OnCreate would not be called.
      if (!g || e.GetId() == kCreateCommand || !isControlId(e.GetId())) {
        e.Skip();
        return;
      }
      // A menu command arrives as its identifier and -1, whereas a control's notification arrives
      // as code and identifier.
      g->OnCommand(e.GetId(), -1);
    });
    bindCommands(this);
    bindSize(this, true);
    bindWindowInput(this, false);
    Bind(wxEVT_MOUSEWHEEL, [this](wxMouseEvent &e) {
      if (GenWnd *g = this->gen()) g->OnMouseWheel(e.GetWheelRotation(), e.GetX(), e.GetY());
    });
    const wxEventType scrolls[] = {wxEVT_SCROLLWIN_LINEUP,   wxEVT_SCROLLWIN_LINEDOWN,   wxEVT_SCROLLWIN_PAGEUP,
                                   wxEVT_SCROLLWIN_PAGEDOWN, wxEVT_SCROLLWIN_THUMBTRACK, wxEVT_SCROLLWIN_THUMBRELEASE};
    for (wxEventType type : scrolls) Bind(wxEventTypeTag<wxScrollWinEvent>(type), &GenChild::onScroll, this);
    bindFocus(this);
  }
  ~GenChild() override { unlink(); }
  bool buffered() const { return buffered_; }

 private:
  void onScroll(wxScrollWinEvent &e) {
    GenWnd *g = gen();
    if (!g) {
      e.Skip();
      return;
    }
    const int orient = e.GetOrientation();
    const int h = orient == wxHORIZONTAL ? 1 : 0;
    bool known = false;
    // Line and page size are asked from the object at each event, so it may change them at any
    // time without telling the window.
    const int to = scrollTarget(e.GetEventType(), GetScrollPos(orient), GetScrollRange(orient), g->GetLineSize(h),
                                g->GetPageSize(h), e.GetPosition(), known);
    if (!known) return;
    // The window is used again after the hook, so OnScroll must not destroy it.
    const int answer = g->OnScroll(h, to);
    if (e.GetEventType() == wxEVT_SCROLLWIN_THUMBTRACK) {
      e.Skip();  // the toolkit moves the bar
      return;
    }
    // An answer of 0 keeps the bar where it was, which lets the object refuse the step.
    if (answer) SetScrollPos(orient, to, true);
  }

  bool buffered_;
};

// Controls that only tell their object when they go.
template <class C>
class GenControl : public C, public GenLink {
 public:
  // The arguments go unchanged to the control's own constructor, so one template serves controls
  // with different parameter lists.
  template <class... Args>
  explicit GenControl(GenWnd *gen, Args &&...args) : C(std::forward<Args>(args)...), GenLink(gen) {}
  ~GenControl() override { unlink(); }
};

}  // namespace

GenReportView::GenReportView(GenWnd *gen, wxWindow *parent, int id, const wxPoint &pos, const wxSize &size, long style)
    : wxListCtrl(parent, id, pos, size, style), GenLink(gen) {
  Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent &e) {
    // Skipped first, so that the list still handles the double click itself.
    e.Skip();
    if (GenWnd *g = this->gen()) g->OnLButtonDblClk(e.GetX(), e.GetY(), e.ControlDown() ? 1 : 0, e.ShiftDown() ? 1 : 0);
  });
}

GenReportView::~GenReportView() {
  unlink();
  // The list control does not own an image list given by SetImageList. It is detached here because
  // images_ is freed before the base class is destroyed, which would otherwise be left with a dead
  // pointer.
  if (images_) SetImageList(nullptr, wxIMAGE_LIST_SMALL);
}

void GenReportView::makeImages(int width, int height) {
  // Ownership stays with this object. Images are stored without masks, and the size given here
  // holds for all that follow.
  images_.reset(new wxImageList(width, height, false, 1));
  SetImageList(images_.get(), wxIMAGE_LIST_SMALL);
}

// ---- The factories

wxWindow *WxGUIHandler::createTopWindow(GenWnd *gen, wxWindow *parent, const wxPoint &pos, const wxSize &size,
                                        long style, const wxString &title, bool buffered) {
  // The toolkit owns the new window and deletes it after Destroy; the GenWnd keeps a plain
  // pointer. The parent may be null.
  return new GenFrame(gen, parent, title, pos, size, style, buffered);
}

wxWindow *WxGUIHandler::createChildWindow(GenWnd *gen, wxWindow *parent, const wxPoint &pos, const wxSize &size,
                                          long style, const wxString &, bool buffered) {
  // A child window can't exist without a parent. The null goes back to Create, which then answers
  // -1; the control factories below do the same.
  if (!parent) return nullptr;
  return new GenChild(gen, parent, pos, size, style, buffered);
}

wxWindow *WxGUIHandler::createDialog(GenWnd *gen, wxWindow *parent, const wxString &title, const wxPoint &pos,
                                     const wxSize &size, long style) {
  return new GenDialog(gen, parent, title, pos, size, style);
}

wxWindow *WxGUIHandler::createStatic(GenWnd *gen, wxWindow *parent, int id, const wxString &label, const wxPoint &pos,
                                     const wxSize &size, long style) {
  if (!parent) return nullptr;
  return new GenControl<wxStaticText>(gen, parent, id, label, pos, size, style);
}

wxWindow *WxGUIHandler::createButton(GenWnd *gen, wxWindow *parent, int id, const wxString &label, const wxPoint &pos,
                                     const wxSize &size, long style) {
  if (!parent) return nullptr;
  return new GenControl<wxButton>(gen, parent, id, label, pos, size, style);
}

wxWindow *WxGUIHandler::createReportView(GenWnd *gen, wxWindow *parent, int id, const wxPoint &pos, const wxSize &size,
                                         long style) {
  if (!parent) return nullptr;
  return new GenReportView(gen, parent, id, pos, size, style);
}

wxWindow *WxGUIHandler::createComboBox(GenWnd *gen, wxWindow *parent, int id, const wxPoint &pos, const wxSize &size,
                                       long style) {
  if (!parent) return nullptr;
  // The box starts without entries; operation 2 of Exec fills it.
  return new GenControl<wxComboBox>(gen, parent, id, wxString(), pos, size, 0, nullptr, style);
}

wxWindow *WxGUIHandler::createEditBox(GenWnd *gen, wxWindow *parent, int id, const wxPoint &pos, const wxSize &size,
                                      long style) {
  if (!parent) return nullptr;
  return new GenControl<wxTextCtrl>(gen, parent, id, wxString(), pos, size, style);
}

wxWindow *WxGUIHandler::createCheckBox(GenWnd *gen, wxWindow *parent, int id, const wxPoint &pos, const wxSize &size,
                                       long style, const wxString &label) {
  if (!parent) return nullptr;
  return new GenControl<wxCheckBox>(gen, parent, id, label, pos, size, style);
}

}  // namespace LumoWx
