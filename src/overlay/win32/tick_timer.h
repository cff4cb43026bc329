#pragma once
// Timer1: ticks at the asked interval, down to a few milliseconds, delivered
// as window messages on the UI thread so that modal loops (a window drag, a
// message box, the test sweep) keep them coming.
//
// A worker thread waits on a waitable timer for due times on an absolute
// grid (so the rate does not drift) and posts one tick message; while that
// message is pending, due ticks are skipped, not queued.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "overlay/overlay_ports.h"

inline constexpr UINT kTickMessage = WM_APP + 1;

class Win32TickTimer final : public TickTimer {
 public:
  explicit Win32TickTimer(HINSTANCE instance);
  Win32TickTimer(const Win32TickTimer&) = delete;
  Win32TickTimer& operator=(const Win32TickTimer&) = delete;
  ~Win32TickTimer() override;

  // An interval of 0 gives no ticks.
  void SetInterval(uint32_t milliseconds) override;
  void SetEnabled(bool enabled) override;

  // Whether the system took the high-resolution timer; without it the timer
  // raises the system's timer resolution to 1 ms while enabled.
  [[nodiscard]] bool HighResolution() const { return high_resolution_; }
  // The window the tick messages go to.
  [[nodiscard]] HWND Sink() const { return sink_; }

 private:
  struct HandleCloser {
    void operator()(HANDLE h) const {
      if (h != nullptr) CloseHandle(h);
    }
  };
  using UniqueHandle = std::unique_ptr<void, HandleCloser>;

  static LRESULT CALLBACK SinkProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  void OnTickMessage();
  void Run();
  void Changed();  // with the lock held

  HWND sink_ = nullptr;  // message-only window on the UI thread
  UniqueHandle timer_;
  UniqueHandle wake_;
  bool high_resolution_ = false;
  bool period_raised_ = false;
  bool enabled_ = false;  // the UI thread's view: a tick posted before a disable is dropped

  std::mutex mutex_;  // guards the fields the worker reads
  uint32_t interval_ms_ = 0;
  bool running_ = false;
  bool quit_ = false;
  uint64_t generation_ = 0;  // bumped by every change: the grid starts again

  std::atomic<bool> pending_{false};
  std::thread worker_;
};
