#pragma once
// Timer1, and the thread that calls the host. Ticks come at the asked
// interval, down to a few milliseconds, delivered as window messages on the
// UI thread so that modal loops (a window drag, a message box, the test
// sweep) keep them coming.
//
// A worker thread waits on a waitable timer for due times on an absolute
// grid (so the rate does not drift), makes the tick's calls into the host
// and posts one tick message with their answers; while that message is
// pending, due ticks are skipped, not queued, and no calls are made for
// them. The worker makes every call into the host library, start-up's
// version and the panel's active state too, so a host that hangs or crawls
// holds up that thread alone: the UI thread looks at its calls on a timer
// of its own. With HostCallsOn::UiThread the calls are made on the UI
// thread instead, as the host library's own rules may demand; the worker
// then only times the ticks.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "host/host_link.h"
#include "overlay/overlay_ports.h"
#include "win32/unique_handle.h"

inline constexpr UINT kTickMessage = WM_APP + 1;
// How often the UI thread looks at the calls into the host.
inline constexpr UINT kHostWatchEveryMs = 100;

enum class HostCallsOn : uint8_t { OwnThread, UiThread };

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
  [[nodiscard]] HostCallState HostCalls() const override;

  // The host as the panel calls it. On the worker, the version is waited
  // for (messages that other threads send to the UI thread are handled
  // meanwhile, posted ones wait); the active state is handed over without
  // waiting, and of two the host has not taken yet only the later is made.
  [[nodiscard]] HostLink& PanelHost();
  // From now on no call into the host starts. Whether one is under way:
  // the process must then end without the library's detach code.
  [[nodiscard]] bool CloseHost();

  // Whether the system took the high-resolution timer; without it the timer
  // raises the system's timer resolution to 1 ms while enabled.
  [[nodiscard]] bool HighResolution() const { return high_resolution_; }
  // The window the tick messages go to.
  [[nodiscard]] HWND Sink() const { return sink_; }

 private:
  using Job = std::function<void(HostLink&)>;

  // The library as the worker calls it: each call marked for the watch.
  class WatchedHost final : public HostLink {
   public:
    explicit WatchedHost(Win32TickTimer& timer) : timer_(timer) {}
    void ReportVersion(int32_t& major, int32_t& minor, int32_t& revision) override;
    int32_t qvAPIGetSystemStatus() override;
    int32_t qvAPIGetFeedbackStatus() override;
    void qvAPIGetAmplitudeValues(double* values) override;
    void qvAPISetLumaveilStatus(int32_t status) override;

   private:
    Win32TickTimer& timer_;
  };
  // The panel's calls, handed to the worker.
  class PanelHostLink final : public HostLink {
   public:
    explicit PanelHostLink(Win32TickTimer& timer) : timer_(timer) {}
    void ReportVersion(int32_t& major, int32_t& minor, int32_t& revision) override;
    int32_t qvAPIGetSystemStatus() override;
    int32_t qvAPIGetFeedbackStatus() override;
    void qvAPIGetAmplitudeValues(double* values) override;
    void qvAPISetLumaveilStatus(int32_t status) override;

   private:
    Win32TickTimer& timer_;
  };

  static LRESULT CALLBACK SinkProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  void OnTickMessage();
  void Run();
  void Changed();  // with the lock held
  // Runs the job on the worker and waits for it.
  void RunOnWorker(const Job& job);
  void HandOverActiveState(int32_t status);
  // Around each call on the worker; false once the host is closed: no call.
  [[nodiscard]] bool BeginCall(HostCall call);
  void EndCall();

  HostLink& host_;  // not owned
  const HostCallsOn calls_on_;
  WatchedHost watched_{*this};
  PanelHostLink panel_host_{*this};

  HWND sink_ = nullptr;  // message-only window on the UI thread
  UniqueHandle timer_;
  UniqueHandle wake_;
  UniqueHandle job_done_;
  bool high_resolution_ = false;
  bool period_raised_ = false;
  bool enabled_ = false;  // the UI thread's view: a tick posted before a disable is dropped

  std::mutex mutex_;  // guards the fields the worker reads
  uint32_t interval_ms_ = 0;
  bool running_ = false;
  bool quit_ = false;
  uint64_t generation_ = 0;  // bumped by every change: the grid starts again
  const Job* job_ = nullptr;  // the UI thread's, waiting on its stack
  std::optional<int32_t> active_state_;

  // The run and the calls the ticks ask (TickCalls::Amplitudes in the
  // lowest bit), read once per tick.
  std::atomic<uint64_t> told_{0};

  mutable std::mutex calls_mutex_;  // guards the fields below
  bool closed_ = false;
  uint64_t calls_made_ = 0;  // written by the worker alone
  std::optional<HostCallUnderWay> under_way_;
  std::optional<HostCallTook> last_late_;
  std::atomic<DWORD> worker_id_{0};

  // The answers of the pending tick: written by the worker while no tick is
  // pending, read by the UI thread while one is.
  HostReading reading_;
  std::atomic<bool> pending_{false};
  std::thread worker_;
};
