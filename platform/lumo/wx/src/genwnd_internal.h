// The generic window layer's window classes as the layer's operations see
// them (toolkit thread only).
#pragma once

#include <wx/imaglist.h>
#include <wx/listctrl.h>

#include <memory>
#include <string>

#include "lumowx/genwnd.h"

namespace LumoWx {

// 0xRRGGBB and toolkit colours.
inline wxColour toColour(int rgb) { return wxColour((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255); }
inline int fromColour(const wxColour &c) { return (int(c.Red()) << 16) | (int(c.Green()) << 8) | int(c.Blue()); }

// The part of every native window of the layer that knows its GenWnd. The
// window tells the object when the toolkit deletes it; the object forgets
// the window when it goes first.
class GenLink {
 public:
  explicit GenLink(QG_GUI::GenWnd *gen) : gen_(gen) {}
  virtual ~GenLink() { unlink(); }
  QG_GUI::GenWnd *gen() const { return gen_; }
  void forget() { gen_ = nullptr; }

 protected:
  // Called first thing in the window's destructor.
  void unlink() {
    QG_GUI::GenWnd *gen = gen_;
    gen_ = nullptr;
    if (gen) gen->NativeWindowGone();
  }

 private:
  QG_GUI::GenWnd *gen_;
};

// The report view: the list control in report mode with its row images.
class GenReportView : public wxListCtrl, public GenLink {
 public:
  GenReportView(QG_GUI::GenWnd *gen, wxWindow *parent, int id, const wxPoint &pos, const wxSize &size, long style);
  ~GenReportView() override;

  wxImageList *images() const { return images_.get(); }
  bool hasImages() const { return images_ != nullptr; }
  void makeImages(int width, int height);
  // The text of the last row read (Exec's get), kept until the next one.
  std::string lastText;

 private:
  std::unique_ptr<wxImageList> images_;
};

}  // namespace LumoWx
