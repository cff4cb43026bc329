#include "overlay/win32/tick_timer.h"

#include "win32/winmm.h"

namespace {

constexpr wchar_t kSinkClassName[] = L"LumaveilTicks";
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

}  // namespace

Win32TickTimer::Win32TickTimer(HINSTANCE instance) {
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
  worker_ = std::thread([this] { Run(); });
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

LRESULT CALLBACK Win32TickTimer::SinkProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams));
  }
  if (message == kTickMessage) {
    if (auto* self = reinterpret_cast<Win32TickTimer*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) {
      self->OnTickMessage();
    }
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

void Win32TickTimer::OnTickMessage() {
  if (enabled_ && Tick) Tick();
  // Only now may the next due tick be posted: ticks that fell due while this
  // one waited or ran are skipped, and input is handled between two ticks.
  pending_.store(false);
}

void Win32TickTimer::Run() {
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
        period = frequency * interval_ms_ / 1000;
        next = 1;
      }
    }
    if (!running) {
      WaitForSingleObject(wake_.get(), INFINITE);
      continue;
    }

    const int64_t due = start + next * period;
    const int64_t remaining = due - Now();
    if (remaining > 0) {
      // Relative due time in 100 ns units; the grid itself is absolute.
      LARGE_INTEGER relative;
      relative.QuadPart = -((remaining * 10'000'000 + frequency - 1) / frequency);
      SetWaitableTimer(timer_.get(), &relative, 0, nullptr, nullptr, FALSE);
      const HANDLE handles[] = {wake_.get(), timer_.get()};
      const DWORD woke = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
      if (woke != WAIT_OBJECT_0 + 1) continue;  // a change: read it first
      if (Now() < due) continue;
    }

    if (!pending_.exchange(true) && !PostMessageW(sink_, kTickMessage, 0, 0)) pending_.store(false);
    // The next due time still ahead; those that passed meanwhile are skipped.
    next = (Now() - start) / period + 1;
  }
}
