/*
 * Times a call made on one thread from a second thread, so that a call that hangs can still be
 * ended. CallStarts sets the deadline and CallEnded settles whether the return came in time. Each
 * change of the clock or of done_ is made under mutex_ and followed by a signal on wake_, after
 * which Watch looks at the state afresh.
 */
#include "host/win32/startup_watch.h"

#include "diagnostics/log_paths.h"
#include "diagnostics/win32/log_path.h"
#include "host/host_watch.h"
#include "host/win32/host_thread.h"
#include "ui/texts.h"
#include "win32/text_code_page.h"

namespace {

int64_t NowMs() { return static_cast<int64_t>(GetTickCount64()); }

}  // namespace

// started_ is manual-reset and stays signalled once the thread runs; wake_ is auto-reset, so a
// signal set while Watch is not waiting is kept for its next wait.
Win32StartupWatch::Win32StartupWatch(DiagnosticLog* log, int64_t deadline_ms)
    : log_(log),
      deadline_ms_(deadline_ms),
      started_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      thread_(CreateThread(nullptr, 0, WatchThread, this, 0, nullptr)) {}

Win32StartupWatch::~Win32StartupWatch() {
  if (thread_ == nullptr) return;
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  SetEvent(wake_.get());
  // The thread uses this object's members, so it must have ended before they are destroyed.
  WaitForSingleObject(thread_.get(), INFINITE);
}

void Win32StartupWatch::CallStarts() {
  if (watched_ || thread_ == nullptr) return;
  watched_ = true;
  // CreateThread returns before the new thread has run; the call may begin only once it does.
  WaitForSingleObject(started_.get(), INFINITE);
  {
    std::lock_guard lock(mutex_);
    deadline_.emplace(NowMs(), deadline_ms_);
  }
  SetEvent(wake_.get());
}

void Win32StartupWatch::CallEnded() {
  bool in_time = false;
  {
    std::lock_guard lock(mutex_);
    if (!deadline_ || done_) return;
    in_time = deadline_->Answered(NowMs());
    done_ = in_time;
  }
  // Too late: the watch tells the clinician and ends the process; this
  // thread goes no further. Other threads' messages are still answered
  // meanwhile, as a session's end sends them.
  if (!in_time) WaitHandlingSentMessages(thread_.get());
  SetEvent(wake_.get());
}

void Win32StartupWatch::Library(const std::wstring& path) {
  std::string logged = log_ != nullptr ? LogPath(path) : std::string();
  std::lock_guard lock(mutex_);
  shown_path_ = ShownPath(path);
  log_path_ = std::move(logged);
}

void Win32StartupWatch::MessageShows(bool shows) {
  {
    std::lock_guard lock(mutex_);
    // Outside a watched call there is no clock to stop.
    if (!deadline_) return;
    if (shows) {
      deadline_->Pause(NowMs());
    } else {
      deadline_->Resume(NowMs());
    }
  }
  SetEvent(wake_.get());
}

DWORD WINAPI Win32StartupWatch::WatchThread(void* self) {
  static_cast<Win32StartupWatch*>(self)->Watch();
  return 0;
}

void Win32StartupWatch::Watch() {
  SetEvent(started_.get());
  for (;;) {
    DWORD wait_ms = INFINITE;
    {
      std::lock_guard lock(mutex_);
      if (done_) return;
      if (deadline_) {
        // The break also releases mutex_, which EndNotAnswering locks again.
        if (deadline_->Passed(NowMs())) break;
        if (const std::optional<int64_t> left = deadline_->Left(NowMs())) wait_ms = static_cast<DWORD>(*left);
      }
    }
    // Signal or timeout, the loop decides from the state alone.
    WaitForSingleObject(wake_.get(), wait_ms);
  }
  EndNotAnswering();
}

void Win32StartupWatch::EndNotAnswering() {
  std::wstring shown;
  std::string logged;
  {
    // Copied out, so that the lock is not held while the message box waits for OK.
    std::lock_guard lock(mutex_);
    shown = shown_path_;
    logged = log_path_;
  }
  // Neither takes anything the thread in the call may hold.
  if (log_ != nullptr) {
    log_->Event("ended at start-up: Quorvane is not answering: " + std::string(HostCallName(HostCall::ReportVersion)) +
                " has not returned for " + std::to_string(deadline_ms_) + " ms (" + logged + ")");
    // Flushed here, as TerminateProcess runs no destructors.
    log_->Flush();
  }
  const std::string text = FillIn(kHostNotAnsweringAtStartText, {Narrow(shown, CP_UTF8)});
  MessageBoxW(nullptr, Widen(text, CP_UTF8).c_str(), L"lumaveil", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(kExitHostNotAnsweringAtStart));
}
