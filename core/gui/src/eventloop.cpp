#include "coregui/eventloop.h"

namespace {
// One owner per process; the flag stays set once the first loop was made.
wxDLLHookEventLoop* g_owner = nullptr;
bool g_installed = false;
}  // namespace

wxDLLHookEventLoop::wxDLLHookEventLoop() {
  if (g_installed) return;
  g_installed = true;
  g_owner = this;
  m_previous = wxEventLoopBase::GetActive();
}

wxDLLHookEventLoop::~wxDLLHookEventLoop() {
  if (g_owner == this) g_owner = nullptr;
}

wxDLLHookEventLoop* wxDLLHookEventLoop::GetOwner() { return g_owner; }
bool wxDLLHookEventLoop::IsInstalled() { return g_installed; }
