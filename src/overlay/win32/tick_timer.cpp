#include "overlay/win32/tick_timer.h"

#include "overlay/tick_grid.h"
#include "win32/winmm.h"

namespace {

constexpr wchar_t kSinkClassName[] = L"LumaveilTicks";
constexpr UINT_PTR kWatchTimerId = 1;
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

TickCalls CallsOf(uint64_t told) { return (told & 1) != 0 ? TickCalls::Amplitudes : TickCalls::Feedback; }

}  // namespace

Win32TickTimer::Win32TickTimer(HINSTANCE instance, HostLink& host, HostCallsOn calls_on)
    : host_(host, calls_on, wake_.get()) {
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
  worker_ = std::thread([this] { Run(); });
  // No tick comes while a call hangs: the deadline has a timer of its own.
  if (host_.OnOwnThread()) SetTimer(sink_, kWatchTimerId, kHostWatchEveryMs, nullptr);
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
    if (!host_.OnOwnThread()) {
      const uint64_t told = told_.load(std::memory_order_relaxed);
      reading_.run = told >> 1;
      host_.ReadTick(CallsOf(told), reading_);
    }
    Tick(reading_);
  }
  // Only now may the next due tick be posted: ticks that fell due while this
  // one waited or ran are skipped, and input is handled between two ticks.
  pending_.store(false, std::memory_order_release);
}

void Win32TickTimer::Run() {
  const Win32HostThread::Entered host_thread = host_.Enter();
  const bool calls_here = host_.OnOwnThread();
  const int64_t frequency = CounterFrequency();
  uint64_t generation = 0;
  int64_t start = 0;   // counter value where the grid begins
  int64_t period = 0;  // counter ticks per interval
  int64_t next = 0;    // index of the next due tick on the grid
  for (;;) {
    bool running = false;
    {
      std::lock_guard lock(mutex_);
      if (quit_) return;
      running = running_ && interval_ms_ > 0;
      if (generation != generation_) {
        generation = generation_;
        start = Now();
        period = CountsPerInterval(frequency, interval_ms_);
        next = 1;
      }
    }
    // A call may have taken long: look at what changed meanwhile first.
    if (host_.MakeHandedOverCalls()) continue;

    const HANDLE wake = wake_.get();
    if (!running) {
      host_.Wait(1, &wake, true);
      continue;
    }

    const int64_t due = start + next * period;
    const int64_t remaining = due - Now();
    if (remaining > 0) {
      // A relative due time; the grid itself is absolute.
      LARGE_INTEGER relative;
      relative.QuadPart = RelativeDueTime(remaining, frequency);
      SetWaitableTimer(timer_.get(), &relative, 0, nullptr, nullptr, FALSE);
      const HANDLE handles[] = {wake, timer_.get()};
      const DWORD woke = host_.Wait(2, handles, false);
      if (woke != WAIT_OBJECT_0 + 1) continue;  // a change: read it first
      if (Now() < due) continue;
    }

    // A tick is due. None is made while the last one's answers wait.
    if (!pending_.load(std::memory_order_acquire)) {
      if (calls_here) {
        // One tick's calls all see the same run and mode.
        const uint64_t told = told_.load(std::memory_order_relaxed);
        reading_.run = told >> 1;
        host_.ReadTick(CallsOf(told), reading_);
      }
      pending_.store(true, std::memory_order_release);
      if (!PostMessageW(sink_, kTickMessage, 0, 0)) pending_.store(false, std::memory_order_relaxed);
    }
    // The next due time still ahead; those that passed meanwhile are skipped.
    next = NextDueIndex(Now() - start, period);
  }
}
