// The plug-in's event loop object inside the host.
//
// On the platform this was designed for, the host owns the message loop and
// the toolkit never runs one: the loop object hooked the host's message queue
// so that toolkit windows got keyboard navigation. Here the host is itself a
// toolkit application, so the toolkit's own loop runs and GTK does the
// keyboard navigation (Tab, arrows, Enter on default buttons) by itself. The
// class is kept so that the plug-in's application object makes and deletes it
// at the same points; it installs nothing and never becomes the active loop.
#pragma once

#include <wx/evtloop.h>

class wxDLLHookEventLoop : public wxEventLoop {
 public:
  // The first object made in a process becomes the owner; later ones do
  // nothing. The active loop of the toolkit is recorded, not replaced.
  wxDLLHookEventLoop();
  ~wxDLLHookEventLoop() override;

  // Never runs a loop of its own.
  int Run() override { return 1; }
  void Exit(int) override {}
  bool Pending() const override { return false; }
  bool Dispatch() override { return true; }

  // The loop that was active when the owner was made.
  wxEventLoopBase* GetPreviousLoop() const { return m_previous; }
  // The object that owns the process-wide slot, or null.
  static wxDLLHookEventLoop* GetOwner();
  // Set by the first construction, never cleared.
  static bool IsInstalled();

 private:
  wxEventLoopBase* m_previous = nullptr;
};
