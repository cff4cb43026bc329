#include "guardian/win32/screen_watch.h"

#include <objbase.h>

#include "guardian/win32/stall_clock.h"

namespace {

// Under Wine a window's alpha set from a thread other than its own reaches
// the X server only when that thread's connection to it sends its buffer
// of requests: not while the thread stands still, unless the buffer fills.
// This many sets fill it (16 KB, 28 bytes each) whatever it held before.
// Windows takes the first.
constexpr int kSetsUnderWine = 1200;

bool UnderWine() {
  static const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return wine;
}

}  // namespace

Win32ScreenWatch::Win32ScreenWatch(ScreenWatch& rule, const std::atomic<HWND>& overlay, GuardianLink& link,
                                   GuardianSection* section, VolumePaths* paths)
    : rule_(rule),
      overlay_(overlay),
      link_(link),
      section_(section),
      paths_(paths),
      stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      volume_go_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
  if (!stop_ || !volume_go_) return;
  rule_.WaitWith([] {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_SENDMESSAGE);
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  });
  watch_thread_.reset(CreateThread(nullptr, 0, WatchThread, this, 0, nullptr));
  if (section_ != nullptr && paths_ != nullptr) {
    volume_thread_.reset(CreateThread(nullptr, 0, VolumeThread, this, 0, nullptr));
  }
}

Win32ScreenWatch::~Win32ScreenWatch() {
  if (stop_) SetEvent(stop_.get());
  for (const UniqueHandle* thread : {&watch_thread_, &volume_thread_}) {
    if (*thread) WaitForSingleObject(thread->get(), INFINITE);
  }
}

DWORD WINAPI Win32ScreenWatch::WatchThread(void* context) {
  auto& self = *static_cast<Win32ScreenWatch*>(context);
  uint64_t before = StallClockNowMs();
  while (WaitForSingleObject(self.stop_.get(), kScreenWatchLookMs) == WAIT_TIMEOUT) {
    const uint64_t now = StallClockNowMs();
    if (self.rule_.Look(now, now - before, self.link_.Beats().load())) self.Clear();
    before = now;
  }
  return 0;
}

void Win32ScreenWatch::Clear() {
  // Not a message: no wait for the UI thread, whose window it is.
  HWND overlay = overlay_.load();
  if (overlay != nullptr) SetLayeredWindowAttributes(overlay, 0, 0, LWA_ALPHA);
  // The window is clear from here on; the guardian must know it before
  // Wine's repeats, which take seconds on a slow machine.
  link_.ScreenShows(0);
  if (overlay != nullptr && UnderWine()) {
    for (int i = 1; i < kSetsUnderWine; ++i) SetLayeredWindowAttributes(overlay, 0, 0, LWA_ALPHA);
  }
  rule_.Cleared();
  if (volume_go_) SetEvent(volume_go_.get());
}

DWORD WINAPI Win32ScreenWatch::VolumeThread(void* context) {
  auto& self = *static_cast<Win32ScreenWatch*>(context);
  // Made now, in this thread's own apartment: when it is needed, the UI
  // thread may hold the loader's lock.
  const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  {
    FollowedEndpoint endpoint(*self.paths_);
    const HANDLE handles[] = {self.stop_.get(), self.volume_go_.get()};
    while (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
      (void)WatchRestoresVolume(*self.section_, endpoint, self.rule_);
    }
  }
  if (com) CoUninitialize();
  return 0;
}
