#pragma once
// The program's side of its guardian: the section and the event it shares,
// the guardian's process (a second copy of this exe, started once the panel
// shows through a third that ends at once, so that the guardian outlives
// the program's process tree), the UI thread's heartbeat timer, and the
// hand-over of a fault.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "diagnostics/diagnostic_log.h"
#include "guardian/guardian_link.h"
#include "guardian/guardian_section.h"
#include "guardian/screen_watch.h"
#include "guardian/win32/screen_watch.h"
#include "win32/unique_handle.h"

class Win32Guardian final : public GuardianProcess {
 public:
  // report_folder: the settings' folder; log_path: the diagnostics log's
  // file, empty without /log; log_clock_start: the performance counter at
  // the log's 0. Makes nothing yet.
  Win32Guardian(std::wstring report_folder, std::wstring log_path, int64_t log_clock_start, DiagnosticLog* log,
                std::function<void()> send_volume_again);
  Win32Guardian(const Win32Guardian&) = delete;
  Win32Guardian& operator=(const Win32Guardian&) = delete;
  // Nothing is ended: the guardian ends itself once the program has.
  ~Win32Guardian() override;

  // The volume's watch, the hang reports, the exit mark.
  [[nodiscard]] GuardianLink& Link() { return link_; }
  // The UI thread, at every change of what the overlay shows
  // (GuardianLink::UiThreadShows, on the stall clock).
  void ScreenShows(uint8_t alpha);

  // Before Start: the watch of the UI thread that starts with the
  // heartbeat (Win32ScreenWatch), over the overlay's window as it is now,
  // with its volume step's endpoint made from paths; on_beat runs on the UI
  // thread at each beat.
  void WatchScreen(ScreenWatch& rule, const std::atomic<HWND>& overlay, VolumePaths& paths,
                   std::function<void()> on_beat);

  // Once the panel shows: the section and the event now; the guardian, the
  // heartbeat's timer and the watch once the calling (UI) thread is first
  // idle. mixer: the volume goes through the mixer, not the endpoint.
  void Start(bool mixer);

  // On the faulting thread, after a fault: the fault goes to the guardian,
  // which restores the volume and writes the report from outside; waits a
  // bounded time for it. Whether it took the fault, so that the process
  // may end; false where no guardian runs or it did not take it in time
  // (the fault path's own steps then run). No lock, no heap.
  [[nodiscard]] bool HandOverFault(EXCEPTION_POINTERS* exception, DWORD thread_id) noexcept;

  [[nodiscard]] std::optional<uint32_t> Launch(std::string& why) override;
  [[nodiscard]] std::optional<uint32_t> Ended() override;
  void Signal() override;

 private:
  static void CALLBACK OnLaunchDue(HWND, UINT, UINT_PTR, DWORD);
  static void CALLBACK OnHeartbeat(HWND, UINT, UINT_PTR, DWORD);
  [[nodiscard]] bool Alive() const noexcept;

  std::wstring report_folder_, log_path_;
  int64_t log_clock_start_;
  GuardianLink link_;
  UniqueHandle mapping_;
  UniqueView<GuardianSection> view_;
  GuardianSection* section_ = nullptr;  // view_'s, for the fault path
  UniqueHandle event_;
  // The guardian's; read by a faulting thread, so not owned by a
  // unique_ptr: closed when replaced and at the end.
  std::atomic<HANDLE> process_{nullptr};
  UINT_PTR timer_ = 0;
  bool mixer_ = false;
  std::function<void()> on_beat_;
  ScreenWatch* rule_ = nullptr;               // not owned
  const std::atomic<HWND>* overlay_ = nullptr;  // not owned
  VolumePaths* paths_ = nullptr;              // not owned
  std::unique_ptr<Win32ScreenWatch> screen_watch_;  // last: stops first
};
