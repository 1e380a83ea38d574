// Changes to windows made from any thread: the toolkit's windows belong to
// the UI thread, so a change asked for on another thread is queued to it.
#pragma once

#include <wx/event.h>
#include <wx/thread.h>

#include <utility>

// Runs `change` at once on the UI thread; from another thread queues it to
// the handler (CallAfter) and returns without waiting. The changes one
// thread queues run in the order it queued them; those still queued when the
// handler is deleted are dropped with it.
template <class Change>
void wxRunOnUiThread(wxEvtHandler* handler, Change&& change) {
  if (wxThread::IsMain())
    change();
  else
    handler->CallAfter(std::forward<Change>(change));
}
