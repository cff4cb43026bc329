#include "overlay/win32/tick_timer.h"

#include <utility>

#include "win32/winmm.h"

namespace {

constexpr wchar_t kSinkClassName[] = L"LumaveilTicks";
constexpr UINT_PTR kWatchTimerId = 1;
// Between two ticks closer than this, the host's thread waits without
// handling its messages; it handles them at the next wait after this long.
// Wine asks its server once more at every wake of a wait that handles
// messages: at PELOX's 250 ticks a second, a cost worth sparing.
constexpr ULONGLONG kHandleMessagesEveryMs = 50;
// Taken since Windows 10 1803; refused before, where the fallback applies.
constexpr DWORD kHighResolutionTimer = 0x2;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION

int64_t Now() {
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return counter.QuadPart;
}

int64_t CounterFrequency() {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return frequency.QuadPart;
}

// The watch's clock.
int64_t NowMs() { return static_cast<int64_t>(GetTickCount64()); }

TickCalls CallsOf(uint64_t told) { return (told & 1) != 0 ? TickCalls::Amplitudes : TickCalls::Feedback; }

// Waits for one of the handles, handling this thread's window messages
// meanwhile: a host library may keep a hidden window on the thread that
// calls it.
DWORD WaitPumping(DWORD count, const HANDLE* handles) {
  for (;;) {
    const DWORD woke = MsgWaitForMultipleObjectsEx(count, handles, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (woke != WAIT_OBJECT_0 + count) return woke;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

// Waits for the event, handling the messages that other threads send to
// this one meanwhile (a host library may send to every top-level window
// and wait for the answers); posted messages stay queued.
void WaitHandlingSentMessages(HANDLE event) {
  while (MsgWaitForMultipleObjectsEx(1, &event, INFINITE, QS_SENDMESSAGE, 0) == WAIT_OBJECT_0 + 1) {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

}  // namespace

Win32TickTimer::Win32TickTimer(HINSTANCE instance, HostLink& host, HostCallsOn calls_on)
    : host_(host), calls_on_(calls_on) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = SinkProc;
  wc.hInstance = instance;
  wc.lpszClassName = kSinkClassName;
  RegisterClassExW(&wc);
  sink_ = CreateWindowExW(0, kSinkClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this);

  timer_.reset(CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimer, TIMER_ALL_ACCESS));
  high_resolution_ = timer_ != nullptr;
  if (!high_resolution_) timer_.reset(CreateWaitableTimerW(nullptr, FALSE, nullptr));
  wake_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  job_done_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  worker_ = std::thread([this] { Run(); });
  // No tick comes while a call hangs: the deadline has a timer of its own.
  if (calls_on_ == HostCallsOn::OwnThread) SetTimer(sink_, kWatchTimerId, kHostWatchEveryMs, nullptr);
}

Win32TickTimer::~Win32TickTimer() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    Changed();
  }
  worker_.join();
  if (period_raised_) winmm::timeEndPeriod(1);
  if (sink_ != nullptr) DestroyWindow(sink_);
}

void Win32TickTimer::Changed() {
  ++generation_;
  SetEvent(wake_.get());
}

void Win32TickTimer::SetInterval(uint32_t milliseconds) {
  std::lock_guard lock(mutex_);
  interval_ms_ = milliseconds;
  Changed();
}

void Win32TickTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  // Without the high-resolution timer, waits last whole system ticks.
  if (!high_resolution_ && enabled != period_raised_) {
    period_raised_ = enabled;
    if (enabled) {
      winmm::timeBeginPeriod(1);
    } else {
      winmm::timeEndPeriod(1);
    }
  }
  std::lock_guard lock(mutex_);
  running_ = enabled;
  Changed();
}

void Win32TickTimer::SetTickCalls(uint64_t run, TickCalls calls) {
  told_.store(run << 1 | (calls == TickCalls::Amplitudes ? 1 : 0), std::memory_order_relaxed);
}

HostCallState Win32TickTimer::HostCalls() const {
  HostCallState state;
  state.thread_id = calls_on_ == HostCallsOn::OwnThread ? worker_id_.load() : GetCurrentThreadId();
  std::lock_guard lock(calls_mutex_);
  state.now_ms = NowMs();  // not before the start of the call under way
  state.under_way = under_way_;
  state.last_late = last_late_;
  return state;
}

HostLink& Win32TickTimer::PanelHost() {
  if (calls_on_ == HostCallsOn::UiThread) return host_;
  return panel_host_;
}

bool Win32TickTimer::CloseHost() {
  std::lock_guard lock(calls_mutex_);
  closed_ = true;
  return under_way_.has_value();
}

bool Win32TickTimer::BeginCall(HostCall call) {
  std::lock_guard lock(calls_mutex_);
  if (closed_) return false;
  under_way_ = HostCallUnderWay{call, ++calls_made_, NowMs()};
  return true;
}

void Win32TickTimer::EndCall() {
  std::lock_guard lock(calls_mutex_);
  const int64_t took = NowMs() - under_way_->since_ms;
  if (took >= kHostDeadlineMs) last_late_ = HostCallTook{under_way_->number, took};
  under_way_.reset();
}

void Win32TickTimer::RunOnWorker(const Job& job) {
  {
    std::lock_guard lock(mutex_);
    job_ = &job;
    SetEvent(wake_.get());  // not a change: the grid goes on
  }
  WaitHandlingSentMessages(job_done_.get());
}

void Win32TickTimer::HandOverActiveState(int32_t status) {
  std::lock_guard lock(mutex_);
  active_state_ = status;
  SetEvent(wake_.get());
}

void Win32TickTimer::WatchedHost::ReportVersion(int32_t& major, int32_t& minor, int32_t& revision) {
  if (!timer_.BeginCall(HostCall::ReportVersion)) return;
  timer_.host_.ReportVersion(major, minor, revision);
  timer_.EndCall();
}

int32_t Win32TickTimer::WatchedHost::qvAPIGetSystemStatus() {
  if (!timer_.BeginCall(HostCall::GetSystemStatus)) return 0;
  const int32_t status = timer_.host_.qvAPIGetSystemStatus();
  timer_.EndCall();
  return status;
}

int32_t Win32TickTimer::WatchedHost::qvAPIGetFeedbackStatus() {
  if (!timer_.BeginCall(HostCall::GetFeedbackStatus)) return 0;
  const int32_t status = timer_.host_.qvAPIGetFeedbackStatus();
  timer_.EndCall();
  return status;
}

void Win32TickTimer::WatchedHost::qvAPIGetAmplitudeValues(double* values) {
  if (!timer_.BeginCall(HostCall::GetAmplitudeValues)) return;
  timer_.host_.qvAPIGetAmplitudeValues(values);
  timer_.EndCall();
}

void Win32TickTimer::WatchedHost::qvAPISetLumaveilStatus(int32_t status) {
  if (!timer_.BeginCall(HostCall::SetLumaveilStatus)) return;
  timer_.host_.qvAPISetLumaveilStatus(status);
  timer_.EndCall();
}

void Win32TickTimer::PanelHostLink::ReportVersion(int32_t& major, int32_t& minor, int32_t& revision) {
  timer_.RunOnWorker([&](HostLink& host) { host.ReportVersion(major, minor, revision); });
}

int32_t Win32TickTimer::PanelHostLink::qvAPIGetSystemStatus() {
  int32_t status = 0;
  timer_.RunOnWorker([&](HostLink& host) { status = host.qvAPIGetSystemStatus(); });
  return status;
}

int32_t Win32TickTimer::PanelHostLink::qvAPIGetFeedbackStatus() {
  int32_t status = 0;
  timer_.RunOnWorker([&](HostLink& host) { status = host.qvAPIGetFeedbackStatus(); });
  return status;
}

void Win32TickTimer::PanelHostLink::qvAPIGetAmplitudeValues(double* values) {
  timer_.RunOnWorker([&](HostLink& host) { host.qvAPIGetAmplitudeValues(values); });
}

void Win32TickTimer::PanelHostLink::qvAPISetLumaveilStatus(int32_t status) {
  timer_.HandOverActiveState(status);
}

LRESULT CALLBACK Win32TickTimer::SinkProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams));
  }
  if (message == kTickMessage || (message == WM_TIMER && wparam == kWatchTimerId)) {
    if (auto* self = reinterpret_cast<Win32TickTimer*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) {
      if (message == kTickMessage) {
        self->OnTickMessage();
      } else if (self->Watch) {
        self->Watch(self->HostCalls());
      }
    }
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

void Win32TickTimer::OnTickMessage() {
  // Pairs with the worker's store: the answers it wrote are in view.
  if (pending_.load(std::memory_order_acquire) && enabled_ && Tick) {
    if (calls_on_ == HostCallsOn::UiThread) {
      const uint64_t told = told_.load(std::memory_order_relaxed);
      reading_.run = told >> 1;
      ReadTick(host_, CallsOf(told), reading_);
    }
    Tick(reading_);
  }
  // Only now may the next due tick be posted: ticks that fell due while this
  // one waited or ran are skipped, and input is handled between two ticks.
  pending_.store(false, std::memory_order_release);
}

void Win32TickTimer::Run() {
  worker_id_.store(GetCurrentThreadId());
  const bool calls_here = calls_on_ == HostCallsOn::OwnThread;
  ULONGLONG handled_messages = 0;  // when a wait last handled them
  // An idle wait always handles messages; one for the next tick at least
  // every kHandleMessagesEveryMs.
  const auto wait = [&](DWORD count, const HANDLE* handles, bool idle) {
    if (!calls_here) return WaitForMultipleObjects(count, handles, FALSE, INFINITE);
    if (!idle && GetTickCount64() - handled_messages < kHandleMessagesEveryMs) {
      return WaitForMultipleObjects(count, handles, FALSE, INFINITE);
    }
    const DWORD woke = WaitPumping(count, handles);
    handled_messages = GetTickCount64();
    return woke;
  };
  const int64_t frequency = CounterFrequency();
  uint64_t generation = 0;
  int64_t start = 0;   // counter value where the grid begins
  int64_t period = 0;  // counter ticks per interval
  int64_t next = 0;    // index of the next due tick on the grid
  for (;;) {
    bool running = false;
    const Job* job = nullptr;
    std::optional<int32_t> active_state;
    {
      std::lock_guard lock(mutex_);
      if (quit_) return;
      job = std::exchange(job_, nullptr);
      active_state = std::exchange(active_state_, std::nullopt);
      running = running_ && interval_ms_ > 0;
      if (generation != generation_) {
        generation = generation_;
        start = Now();
        period = frequency * interval_ms_ / 1000;
        next = 1;
      }
    }
    if (job != nullptr) {
      (*job)(watched_);
      SetEvent(job_done_.get());
    }
    if (active_state) watched_.qvAPISetLumaveilStatus(*active_state);
    // A call may have taken long: look at what changed meanwhile first.
    if (job != nullptr || active_state) continue;

    const HANDLE wake = wake_.get();
    if (!running) {
      wait(1, &wake, true);
      continue;
    }

    const int64_t due = start + next * period;
    const int64_t remaining = due - Now();
    if (remaining > 0) {
      // Relative due time in 100 ns units; the grid itself is absolute.
      LARGE_INTEGER relative;
      relative.QuadPart = -((remaining * 10'000'000 + frequency - 1) / frequency);
      SetWaitableTimer(timer_.get(), &relative, 0, nullptr, nullptr, FALSE);
      const HANDLE handles[] = {wake, timer_.get()};
      const DWORD woke = wait(2, handles, false);
      if (woke != WAIT_OBJECT_0 + 1) continue;  // a change: read it first
      if (Now() < due) continue;
    }

    // A tick is due. None is made while the last one's answers wait.
    if (!pending_.load(std::memory_order_acquire)) {
      if (calls_here) {
        // One tick's calls all see the same run and mode.
        const uint64_t told = told_.load(std::memory_order_relaxed);
        reading_.run = told >> 1;
        reading_.first_call = calls_made_ + 1;
        ReadTick(watched_, CallsOf(told), reading_);
        reading_.last_call = calls_made_;
      }
      pending_.store(true, std::memory_order_release);
      if (!PostMessageW(sink_, kTickMessage, 0, 0)) pending_.store(false, std::memory_order_relaxed);
    }
    // The next due time still ahead; those that passed meanwhile are skipped.
    next = (Now() - start) / period + 1;
  }
}
