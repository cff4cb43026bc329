#pragma once
// Timer1. Ticks come at the asked interval, down to a few milliseconds,
// delivered as window messages on the UI thread so that modal loops (a
// window drag, a message box, the test sweep) keep them coming.
//
// A worker thread waits on a waitable timer for due times on an absolute
// grid (so the rate does not drift), has the tick's calls made into the
// host and posts one tick message with their answers; while that message
// is pending, due ticks are skipped, not queued, and no calls are made for
// them. That thread is the host's (src/host/win32/host_thread.h): it makes
// every call into the host library, start-up's version and the panel's
// active state too, so a host that hangs or crawls holds up that thread
// alone, and the UI thread looks at its calls on a timer of its own. With
// HostCallsOn::UiThread the calls are made on the UI thread instead, as
// the host library's own rules may demand; the worker then only times the
// ticks.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "host/host_link.h"
#include "host/win32/host_thread.h"
#include "overlay/overlay_ports.h"
#include "win32/unique_handle.h"

inline constexpr UINT kTickMessage = WM_APP + 1;
// How often the UI thread looks at the calls into the host.
inline constexpr UINT kHostWatchEveryMs = 100;

class Win32TickTimer final : public TickTimer {
 public:
  // host: the library, called from the worker alone (and so loaded there,
  // on its first call), or from the UI thread alone.
  Win32TickTimer(HINSTANCE instance, HostLink& host, HostCallsOn calls_on = HostCallsOn::OwnThread);
  Win32TickTimer(const Win32TickTimer&) = delete;
  Win32TickTimer& operator=(const Win32TickTimer&) = delete;
  // Joins the worker: a call under way must return first.
  ~Win32TickTimer() override;

  // An interval of 0 gives no ticks.
  void SetInterval(uint32_t milliseconds) override;
  void SetEnabled(bool enabled) override;
  void SetTickCalls(uint64_t run, TickCalls calls) override;
  [[nodiscard]] HostCallState HostCalls() const override { return host_.State(); }

  // The host as the panel calls it (Win32HostThread::PanelHost).
  [[nodiscard]] HostLink& PanelHost() { return host_.PanelHost(); }
  // From now on no call into the host starts. Whether one is under way:
  // the process must then end without the library's detach code.
  [[nodiscard]] bool CloseHost() { return host_.CloseHost(); }

  // Whether the system took the high-resolution timer; without it the timer
  // raises the system's timer resolution to 1 ms while enabled.
  [[nodiscard]] bool HighResolution() const { return high_resolution_; }
  // The window the tick messages go to.
  [[nodiscard]] HWND Sink() const { return sink_; }

 private:
  static LRESULT CALLBACK SinkProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  void OnTickMessage();
  void Run();
  void Changed();  // with the lock held

  HWND sink_ = nullptr;  // message-only window on the UI thread
  UniqueHandle timer_;
  // Wakes the worker: a change, or a call handed to the host's thread.
  UniqueHandle wake_{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  Win32HostThread host_;
  bool high_resolution_ = false;
  bool period_raised_ = false;
  bool enabled_ = false;  // the UI thread's view: a tick posted before a disable is dropped

  std::mutex mutex_;  // guards the fields the worker reads
  uint32_t interval_ms_ = 0;
  bool running_ = false;
  bool quit_ = false;
  uint64_t generation_ = 0;  // bumped by every change: the grid starts again

  // The run and the calls the ticks ask (TickCalls::Amplitudes in the
  // lowest bit), read once per tick.
  std::atomic<uint64_t> told_{0};

  // The answers of the pending tick: written by the worker while no tick is
  // pending, read by the UI thread while one is.
  HostReading reading_;
  std::atomic<bool> pending_{false};
  std::thread worker_;
};
