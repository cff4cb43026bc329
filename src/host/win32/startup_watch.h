#pragma once
// The watch over start-up's first call into the host, its version call,
// which loads the library too (src/host/startup_deadline.h). A short-lived
// thread of its own keeps the deadline, whichever thread waits for the
// host (the UI thread itself with HostCallsOnUiThread=1). When the deadline
// passes, that thread writes the log's line, tells the clinician in a
// message box and, after OK, ends the process from outside the call under
// way (TerminateProcess: the library's detach code could wait for ever on
// what that call holds). Nothing has been made by then: no settings
// written, no marker.

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "diagnostics/diagnostic_log.h"
#include "host/startup_deadline.h"
#include "win32/unique_handle.h"

class Win32StartupWatch {
 public:
  // Starts the watch's thread, well ahead of the call: a library that hangs
  // while it loads holds the loader's lock, which a thread takes as it
  // starts. log: nullptr without /log.
  explicit Win32StartupWatch(DiagnosticLog* log, int64_t deadline_ms = kStartupDeadlineMs);
  Win32StartupWatch(const Win32StartupWatch&) = delete;
  Win32StartupWatch& operator=(const Win32StartupWatch&) = delete;
  ~Win32StartupWatch();

  // Around the version call, on the thread that makes it; only the first
  // is watched. One that comes back late does not return from CallEnded:
  // the watch ends the process.
  void CallStarts();
  void CallEnded();

  // Told by the library, from the thread that calls it: the library as the
  // message names it, by its name until it has loaded, then by its path;
  // and while the program's own message about a missing library or
  // function shows.
  void Library(const std::wstring& path);
  void MessageShows(bool shows);

 private:
  static DWORD WINAPI WatchThread(void* self);
  void Watch();
  void EndNotAnswering();

  DiagnosticLog* log_;
  const int64_t deadline_ms_;
  UniqueHandle started_;  // the watch's thread runs
  UniqueHandle wake_;     // for that thread: the call started or ended, the clock stopped or goes again
  UniqueHandle thread_;
  bool watched_ = false;  // the calling thread's

  std::mutex mutex_;  // guards the fields below
  std::optional<StartupDeadline> deadline_;  // from the call's start
  bool done_ = false;  // answered in time, or no call to watch any more
  std::wstring shown_path_;  // for the message
  std::string log_path_;     // for the log
};
