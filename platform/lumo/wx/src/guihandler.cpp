// The core's GUI handler on the toolkit's thread.
//
// A body queued from another thread is a job that the toolkit's thread takes
// (pending -> running -> done). The caller waits at most the bound for the
// job to be taken; a job still pending then is withdrawn under the job's
// lock, so it never runs after the caller's stack (which holds the body)
// has gone. Once running, the caller waits for the end of the body.
#include <wx/app.h>
#include <wx/thread.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "lumowx/genwnd_wx.h"
#include "sdk/sysinfo.h"

namespace LumoWx {

namespace {

struct Job {
  enum State { kPending, kRunning, kDone, kWithdrawn };
  std::mutex lock;
  std::condition_variable cv;
  State state = kPending;
  LmUtils::ExecuteCallback *callback = nullptr;
};

}  // namespace

int WxGUIHandler::isGUIThread() { return wxThread::IsMain() ? 1 : 0; }

int WxGUIHandler::execute(LmUtils::ExecuteCallback *callback, int) {
  if (!callback) return 0;
  if (wxThread::IsMain()) {
    callback->execute();
    return 1;
  }
  // No toolkit: nothing may touch a window from this thread.
  wxAppConsole *app = wxTheApp;
  if (!app) return 0;
  auto job = std::make_shared<Job>();
  job->callback = callback;
  app->CallAfter([job] {
    {
      std::lock_guard<std::mutex> lock(job->lock);
      if (job->state != Job::kPending) return;
      job->state = Job::kRunning;
    }
    job->callback->execute();
    std::lock_guard<std::mutex> lock(job->lock);
    job->state = Job::kDone;
    job->cv.notify_all();
  });
  std::unique_lock<std::mutex> lock(job->lock);
  if (!job->cv.wait_for(lock, std::chrono::milliseconds(waitBound()), [&] { return job->state != Job::kPending; })) {
    job->state = Job::kWithdrawn;
    debugPrintf("[WxGUIHandler::execute] - the GUI thread did not take the call within %d ms\n", waitBound());
    return 0;
  }
  job->cv.wait(lock, [&] { return job->state == Job::kDone; });
  return 1;
}

WxGUIHandler &wxGUIHandler() {
  static WxGUIHandler handler;
  return handler;
}

}  // namespace LumoWx
