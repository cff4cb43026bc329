// Measures the intervals at which Timer1 delivers its ticks: the overlay form
// with its real timer, window and host link (the simulated host beside this
// exe), in the mode of each interval: PELOX 4 ms, progressive 32 ms, auto fade
// 50 ms, plain 100 ms. The same intervals from plain SetTimer are measured
// beside it. Prints; asserts nothing. The CPU that PELOX costs is measured
// from outside, on the real program, by tick_cpu.sh.
//
//   tick_bench [seconds per measurement] [ui]
//
// With "ui" the host is called on the UI thread (HostCallsOnUiThread=1),
// as the program did before it had a thread of its own for the host.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numeric>
#include <vector>

#include "app/win32/com_apartment.h"
#include "audio/win32/audio_endpoint_volume.h"
#include "host/win32/quorvane_dll.h"
#include "overlay/frm_lumaveil.h"
#include "overlay/win32/overlay_window.h"
#include "overlay/win32/tick_timer.h"
#include "performance_clock.h"
#include "win32/ui_thread.h"

namespace {

// Handles messages until the deadline.
void PumpFor(double seconds) {
  const double end = Seconds() + seconds;
  while (Seconds() < end) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
}

struct Figures {
  double mean, median, p99;
};

Figures Summarise(const std::vector<double>& stamps) {
  std::vector<double> gaps;
  for (size_t i = 1; i < stamps.size(); ++i) gaps.push_back((stamps[i] - stamps[i - 1]) * 1000.0);
  if (gaps.empty()) return {0, 0, 0};
  const double mean = std::accumulate(gaps.begin(), gaps.end(), 0.0) / gaps.size();
  std::sort(gaps.begin(), gaps.end());
  const double median = gaps[gaps.size() / 2];
  const double p99 = gaps[std::min(gaps.size() - 1, gaps.size() * 99 / 100)];
  return {mean, median, p99};
}

void Print(const char* source, uint32_t asked, const Figures& f) {
  std::printf("%-9s %4u ms  mean %7.2f (%5.3f)  median %7.2f (%5.3f)  p99 %7.2f (%5.3f)\n", source,
              asked, f.mean, f.mean / asked, f.median, f.median / asked, f.p99, f.p99 / asked);
}

std::vector<double>* g_set_timer_stamps = nullptr;

void CALLBACK OnSetTimer(HWND, UINT, UINT_PTR, DWORD) {
  g_set_timer_stamps->push_back(Seconds());
}

// Plain SetTimer on a message-only window at the same interval.
std::vector<double> SetTimerStamps(uint32_t interval, double seconds) {
  std::vector<double> stamps;
  g_set_timer_stamps = &stamps;
  HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  SetTimer(window, 1, interval, OnSetTimer);
  PumpFor(seconds);
  KillTimer(window, 1);
  DestroyWindow(window);
  return stamps;
}

struct Mode {
  const char* name;
  uint32_t interval;
  std::function<void(frmLumaveil&, OptionsRecord&)> configure;
};

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  const bool on_ui_thread = argc > 2 && std::strcmp(argv[2], "ui") == 0;
  ComApartment com;
  HINSTANCE instance = GetModuleHandleW(nullptr);

  OptionsRecord options;
  options.AudioActive = 1;
  options.VideoActive = 1;
  options.VolumeMaximum = 100;
  options.OpacityInhibit = 80;
  options.UpdateFrequency = 100;
  options.UseEndpointVolume = -1;

  QuorvaneDLL host;
  SystemVolumePaths volume(options);
  Win32OverlayWindow window(instance);
  Win32TickTimer timer(instance, host, on_ui_thread ? HostCallsOn::UiThread : HostCallsOn::OwnThread);
  Win32UiThread thread;
  frmLumaveil overlay({options, volume, window, timer, thread, "."});
  std::printf("timer: %s; host called on %s\n",
              timer.HighResolution() ? "high-resolution waitable timer" : "waitable timer with 1 ms system resolution",
              on_ui_thread ? "the UI thread" : "the timer's thread");

  std::vector<double> stamps;
  const std::function<void(const HostReading&)> engine_tick = timer.Tick;
  timer.Tick = [&](const HostReading& reading) {
    stamps.push_back(Seconds());
    engine_tick(reading);
  };

  const Mode modes[] = {
      {"PELOX", kPeloxIntervalMs,
       [](frmLumaveil& f, OptionsRecord& o) { o.PELOXActive = 1; f.PELOXActive(true); f.ProgressiveAudio(false); }},
      {"progress", kProgressiveIntervalMs,
       [](frmLumaveil& f, OptionsRecord& o) { o.PELOXActive = 0; f.ProgressiveAudio(true); }},
      {"autofade", kAutoFadeIntervalMs,
       [](frmLumaveil& f, OptionsRecord& o) { o.PELOXActive = 0; f.EnableAutoFade(); f.ProgressiveAudio(false); }},
      {"plain", 100,
       [](frmLumaveil& f, OptionsRecord& o) { o.PELOXActive = 0; f.DisableAutoFade(); f.ProgressiveAudio(false); }},
  };
  overlay.Show();
  for (const Mode& mode : modes) {
    mode.configure(overlay, options);
    stamps.clear();
    overlay.startFeedback();
    PumpFor(seconds);
    overlay.stopFeedback();
    Print(mode.name, mode.interval, Summarise(stamps));
    Print("SetTimer", mode.interval, Summarise(SetTimerStamps(mode.interval, seconds)));
  }

  overlay.unloadMeNow();
  return 0;
}
