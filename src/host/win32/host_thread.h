#pragma once
// Where the host is called. Every call into the host's library goes through
// Win32HostThread: made on the thread that times the ticks
// (src/overlay/win32/tick_timer.h), which waits for them and takes their
// answers to the UI thread; or, with HostCallsOn::UiThread, made on the UI
// thread, as the host library's own rules may demand.
//
// On a thread of their own, so that a host that hangs or crawls holds up
// that thread alone:
// - each call is numbered and marked while under way, for the watch that
//   the UI thread keeps over them (HostCallState), and once the host is
//   closed none starts;
// - the panel's calls are handed to that thread: the version is waited
//   for, the active state handed over without waiting;
// - the thread is a single-threaded apartment, as the UI thread the host
//   was once called from, from before the library loads until it ends;
// - it handles its own window messages while it waits, for a host library
//   that keeps a hidden window there (a single-threaded apartment needs
//   them too).

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "host/host_link.h"
#include "host/host_tick.h"
#include "host/host_watch.h"
#include "win32/unique_handle.h"

enum class HostCallsOn : uint8_t { OwnThread, UiThread };

// Waits for the handle, handling the messages that other threads send to
// this one meanwhile (a host library may send to every top-level window and
// wait for the answers); posted messages stay queued.
void WaitHandlingSentMessages(HANDLE handle);

class Win32HostThread {
 public:
  // host: the library, not owned; called from the host's thread alone (and
  // so loaded there, at its first call). wake: set when a call is handed
  // over, to wake that thread's wait.
  Win32HostThread(HostLink& host, HostCallsOn calls_on, HANDLE wake);
  Win32HostThread(const Win32HostThread&) = delete;
  Win32HostThread& operator=(const Win32HostThread&) = delete;

  [[nodiscard]] bool OnOwnThread() const { return calls_on_ == HostCallsOn::OwnThread; }

  // Made first on the thread that times the ticks, for that thread's life:
  // with calls on their own thread, that thread is then the host's.
  class Entered {
   public:
    explicit Entered(Win32HostThread& host);
    Entered(const Entered&) = delete;
    Entered& operator=(const Entered&) = delete;
    ~Entered();

   private:
    bool apartment_ = false;
  };
  [[nodiscard]] Entered Enter() { return Entered(*this); }

  // On the host's thread: makes the calls handed over since it last looked.
  // True when it made any: one may have taken long, so whatever changed
  // meanwhile is to be read first.
  [[nodiscard]] bool MakeHandedOverCalls();
  // On the thread that times the ticks: waits for one of the handles. With
  // the host's calls there it handles the thread's messages meanwhile: at
  // an idle wait always, at a wait for the next tick when the last wait
  // that handled them is kHandleMessagesEveryMs ago.
  DWORD Wait(DWORD count, const HANDLE* handles, bool idle);

  // One tick's calls, on the thread that makes them (this one's own, or the
  // UI thread): on its own thread numbered and marked for the watch.
  void ReadTick(TickCalls calls, HostReading& reading);

  // The host as the panel calls it. On the host's thread, the version is
  // waited for (messages that other threads send to the UI thread are
  // handled meanwhile, posted ones wait); the active state is handed over
  // without waiting, and of two the host has not taken yet only the later
  // is made.
  [[nodiscard]] HostLink& PanelHost();
  // From now on no call into the host starts. Whether one is under way:
  // the process must then end without the library's detach code.
  [[nodiscard]] bool CloseHost();
  // The calls as they stand now; on the UI thread.
  [[nodiscard]] HostCallState State() const;

 private:
  using Job = std::function<void(HostLink&)>;

  // The library as its own thread calls it: each call marked for the watch.
  class WatchedHost final : public HostLink {
   public:
    explicit WatchedHost(Win32HostThread& thread) : thread_(thread) {}
    void ReportVersion(int32_t& major, int32_t& minor, int32_t& revision) override;
    int32_t qvAPIGetSystemStatus() override;
    int32_t qvAPIGetFeedbackStatus() override;
    void qvAPIGetAmplitudeValues(double* values) override;
    void qvAPISetLumaveilStatus(int32_t status) override;

   private:
    Win32HostThread& thread_;
  };
  // The panel's calls, handed to the host's thread.
  class PanelHostLink final : public HostLink {
   public:
    explicit PanelHostLink(Win32HostThread& thread) : thread_(thread) {}
    void ReportVersion(int32_t& major, int32_t& minor, int32_t& revision) override;
    int32_t qvAPIGetSystemStatus() override;
    int32_t qvAPIGetFeedbackStatus() override;
    void qvAPIGetAmplitudeValues(double* values) override;
    void qvAPISetLumaveilStatus(int32_t status) override;

   private:
    Win32HostThread& thread_;
  };

  // Runs the job on the host's thread and waits for it.
  void RunThere(const Job& job);
  void HandOverActiveState(int32_t status);
  // Around each call on the host's thread; false once the host is closed:
  // no call.
  [[nodiscard]] bool BeginCall(HostCall call);
  void EndCall();

  HostLink& host_;  // not owned
  const HostCallsOn calls_on_;
  const HANDLE wake_;  // not owned
  WatchedHost watched_{*this};
  PanelHostLink panel_host_{*this};
  UniqueHandle job_done_;
  std::atomic<DWORD> thread_id_{0};
  ULONGLONG handled_messages_ = 0;  // when a wait last handled them; the thread's own

  std::mutex handover_mutex_;  // guards the two fields below
  const Job* job_ = nullptr;   // the UI thread's, waiting on its stack
  std::optional<int32_t> active_state_;

  mutable std::mutex calls_mutex_;  // guards the fields below
  bool closed_ = false;
  uint64_t calls_made_ = 0;  // written by the host's thread alone
  std::optional<HostCallUnderWay> under_way_;
  std::optional<HostCallTook> last_late_;
};
