#pragma once
// Fakes of the overlay's ports that write what reaches the outputs into one
// shared trace: "alpha N", "volume N", "status TEXT", and the window's and
// timer's own steps.

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/volume_output.h"
#include "host/host_link.h"
#include "overlay/overlay_ports.h"

namespace overlay_fakes {

using Trace = std::vector<std::string>;

class FakeOverlayWindow final : public OverlayWindow {
 public:
  explicit FakeOverlayWindow(Trace& trace) : trace_(trace) {}

  bool refuse_create = false;  // as the system does when USER handles run out
  bool open = false;
  bool shown = false;
  bool layered = false;
  bool on_monitor = true;
  int alpha = -1;
  int creations = 0;
  double left = 0, top = 0, width = 9960, height = 7725;  // the design size with its frame

  bool IsOpen() const override { return open; }
  void Create() override {
    if (refuse_create) {
      trace_.push_back("create refused");
      return;
    }
    open = true;
    shown = false;
    layered = false;
    ++creations;
    trace_.push_back("create");
  }
  void Close() override {
    open = false;
    shown = false;
    trace_.push_back("close");
  }
  void Show(bool activate) override {
    shown = true;
    trace_.push_back(activate ? "show" : "show without activation");
  }
  void Hide() override {
    shown = false;
    trace_.push_back("hide");
  }
  void SetFocus() override { trace_.push_back("focus"); }
  WindowHandle Handle() const override { return reinterpret_cast<WindowHandle>(0x1234); }
  double Left() const override { return left; }
  double Top() const override { return top; }
  double Width() const override { return width; }
  double Height() const override { return height; }
  int Dpi() const override { return 96; }
  void SetPlacement(double l, double t, double w, double h) override {
    left = l, top = t, width = w, height = h;
    trace_.push_back("place " + std::to_string(int(l)) + " " + std::to_string(int(t)) + " " + std::to_string(int(w)) +
                     " " + std::to_string(int(h)));
  }
  void SetHeight(double t) override { height = t, trace_.push_back("height " + std::to_string(int(t))); }
  bool MeetsAnyMonitor(double, double, double, double) const override { return on_monitor; }
  void SetLayeredAlpha(uint8_t a) override {
    layered = true;
    alpha = a;
    trace_.push_back("alpha " + std::to_string(a));
  }
  void SetTopMost(WindowHandle window, bool topmost) override {
    trace_.push_back(std::string(topmost ? "topmost " : "normal ") +
                     (window == Handle() ? "self" : "other"));
  }
  // Puts the window above all but those of a higher band.
  void RaiseTopMost() override {
    stacking.topmost = true;
    std::erase_if(stacking.above, [&](const WindowAbove& w) { return !higher_band.contains(w.handle); });
    trace_.push_back("raise");
    if (after_raise) after_raise();
  }
  // Just below anchor: what lay between goes beneath.
  void RaiseBelow(WindowHandle anchor) override {
    stacking.topmost = true;
    const auto at = std::ranges::find(stacking.above, anchor, &WindowAbove::handle);
    stacking.above.erase(std::remove_if(stacking.above.begin(), at,
                                        [&](const WindowAbove& w) { return !higher_band.contains(w.handle); }),
                         at);
    trace_.push_back("raise below " + Name(anchor));
    if (after_raise) after_raise();
  }
  // Made by the window's own program when it reads its messages: at once,
  // or once it answers again.
  void PutBeneath(WindowHandle window) override {
    trace_.push_back("put beneath " + Name(window));
    if (answering) {
      if (!higher_band.contains(window)) std::erase_if(stacking.above, [&](const WindowAbove& w) { return w.handle == window; });
    } else {
      moves_queued.push_back(window);
    }
    if (after_raise) after_raise();
  }
  bool Answers(WindowHandle window) const override {
    return answering || std::ranges::find(moves_queued, window) == moves_queued.end();
  }
  void Answer() {
    answering = true;
    for (WindowHandle window : std::exchange(moves_queued, {})) {
      std::erase_if(stacking.above, [&](const WindowAbove& w) { return w.handle == window; });
    }
  }
  // The panel, at the front of what lies above.
  void KeepAbove(WindowHandle window, bool on) override {
    std::erase_if(stacking.above, [&](const WindowAbove& w) { return w.handle == window; });
    if (on) {
      WindowAbove panel;
      panel.handle = window;
      panel.title = "Quorvane Lumaveil";
      panel.class_name = "LumaveilPanel";
      panel.own = true;
      panel.shown = {0, 0, 368, 107};
      stacking.above.insert(stacking.above.begin(), panel);
    }
    if (on != panel_above) trace_.push_back(on ? "panel above" : "panel normal");
    panel_above = on;
  }
  bool IsBelow(WindowHandle window) const override {
    if (window == nullptr) return !stacking.topmost;
    return std::ranges::any_of(stacking.above, [&](const WindowAbove& w) { return w.handle == window; });
  }
  Stacking Look() const override {
    Stacking seen = stacking;
    seen.shown = {int32_t(left / 15), int32_t(top / 15), int32_t(width / 15), int32_t(height / 15)};
    return seen;
  }
  void SetClickThrough(bool on) override {
    click_through = on;
    trace_.push_back(on ? "click-through on" : "click-through off");
  }
  Monitor MonitorUnder(WindowHandle window) const override { return window == nullptr ? under : panel_on; }
  std::vector<Monitor> Monitors() const override { return monitors; }
  void Cover(const ScreenRect& r) override {
    covering = true;
    left = r.left * 15.0, top = r.top * 15.0, width = r.width * 15.0, height = r.height * 15.0;
    trace_.push_back("cover " + std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.width) +
                     " " + std::to_string(r.height));
  }
  void Uncover() override {
    covering = false;
    trace_.push_back("uncover");
  }

  // A window of another program comes over this one (the one at handle),
  // shown where the window is.
  void ComeOver(uintptr_t handle, const std::string& title, const std::string& class_name = "VideoWindow") {
    WindowAbove w;
    w.handle = reinterpret_cast<WindowHandle>(handle);
    w.title = title;
    w.class_name = class_name;
    w.program = "player.exe";
    w.shown = {int32_t(left / 15), int32_t(top / 15), 100, 100};
    std::erase_if(stacking.above, [&](const WindowAbove& a) { return a.handle == w.handle; });
    stacking.above.insert(stacking.above.begin(), w);
  }
  void GoAway(uintptr_t handle) {
    std::erase_if(stacking.above, [&](const WindowAbove& a) { return a.handle == reinterpret_cast<WindowHandle>(handle); });
  }

  Stacking stacking;  // what a look finds; shown is taken from the placement
  std::set<WindowHandle> higher_band;  // windows a raise cannot get above
  std::function<void()> after_raise;   // what another program does straight after
  bool answering = true;               // other programs read their messages
  std::vector<WindowHandle> moves_queued;
  bool click_through = false;
  bool covering = false;
  bool panel_above = false;
  // Two 2560 x 1440 monitors side by side at 96 dpi, the clinician's on the
  // left; the window is on the right one, the panel on the left one.
  std::vector<Monitor> monitors{kClinicians, kTrainees};
  Monitor under = kTrainees;
  Monitor panel_on = kClinicians;

  static inline const Monitor kClinicians{"\\\\?\\DISPLAY#GSM5B09#1", "LG HDR QHD", "\\\\.\\DISPLAY1",
                                          {0, 0, 2560, 1440}};
  static inline const Monitor kTrainees{"\\\\?\\DISPLAY#DEL41B8#2", "DELL U2720Q", "\\\\.\\DISPLAY2",
                                        {2560, 0, 2560, 1440}};

 private:
  std::string Name(WindowHandle window) const {
    for (const WindowAbove& w : stacking.above) {
      if (w.handle == window) return w.title;
    }
    return "?";
  }

  Trace& trace_;
};

class FakeUiThread final : public UiThread {
 public:
  int sleeps = 0;
  std::function<void()> on_do_events;  // what the pending messages do
  void Sleep(uint32_t) override { ++sleeps; }
  void DoEvents() override {
    if (on_do_events) on_do_events();
  }
};

// Answers each call with the next scripted value, then keeps the last one.
class FakeHost final : public HostLink {
 public:
  std::deque<int32_t> system{1};
  std::deque<int32_t> feedback{0};
  std::deque<std::vector<double>> amplitudes;  // index -> value; missing indices stay 0
  int system_calls = 0, feedback_calls = 0, amplitude_calls = 0;
  std::vector<std::string> asked;  // the calls, in order

  void ReportVersion(int32_t& a, int32_t& b, int32_t& c) override { a = 3, b = 6, c = 4; }
  int32_t qvAPIGetSystemStatus() override {
    ++system_calls;
    asked.push_back("system");
    return Next(system);
  }
  int32_t qvAPIGetFeedbackStatus() override {
    ++feedback_calls;
    asked.push_back("feedback");
    return Next(feedback);
  }
  void qvAPIGetAmplitudeValues(double* values) override {
    ++amplitude_calls;
    asked.push_back("amplitudes");
    if (amplitudes.empty()) return;
    const std::vector<double>& v = amplitudes.front();
    for (size_t i = 0; i < v.size() && i < kAmplitudeCount; ++i) values[i] = v[i];
    if (amplitudes.size() > 1) amplitudes.pop_front();
  }
  void qvAPISetLumaveilStatus(int32_t status) override { asked.push_back("active " + std::to_string(status)); }

 private:
  static int32_t Next(std::deque<int32_t>& values) {
    const int32_t v = values.front();
    if (values.size() > 1) values.pop_front();
    return v;
  }
};

// Timer1 and the thread that calls the host, on the test's thread: Fire
// makes a tick's calls as the engine last asked and hands over the answers.
// Calls are numbered from 1, as the real thread numbers them.
class FakeTimer final : public TickTimer {
 public:
  FakeTimer(Trace& trace, HostLink& host) : trace_(trace), host_(host) {}
  uint32_t interval = 0;
  bool enabled = false;
  uint64_t run = 0;
  TickCalls calls = TickCalls::Feedback;
  HostCallState state;  // what HostCalls gives

  void SetInterval(uint32_t ms) override {
    interval = ms;
    trace_.push_back("interval " + std::to_string(ms));
  }
  void SetEnabled(bool on) override {
    enabled = on;
    trace_.push_back(on ? "timer on" : "timer off");
  }
  void SetTickCalls(uint64_t r, TickCalls c) override { run = r, calls = c; }
  HostCallState HostCalls() const override { return state; }

  // One tick's calls, made now; the answers as the engine gets them.
  HostReading Read() {
    Numbered numbered(host_, next_call_);
    HostReading reading;
    reading.run = run;
    reading.first_call = next_call_ + 1;
    ReadTick(numbered, calls, reading);
    reading.last_call = next_call_;
    return reading;
  }
  // A tick: its calls, then its answers on the UI thread.
  void Fire() {
    const HostReading reading = Read();
    if (enabled && Tick) Tick(reading);
  }
  // The watch's timer at now_ms, with a call under way since since_ms
  // (none when negative); the call is the next one to be made.
  void Look(int64_t now_ms, HostCall call, int64_t since_ms) {
    state.now_ms = now_ms;
    state.thread_id = 7;
    state.under_way.reset();
    if (since_ms >= 0) state.under_way = HostCallUnderWay{call, next_call_ + 1, since_ms};
    if (Watch) Watch(state);
  }

 private:
  struct Numbered final : HostLink {
    Numbered(HostLink& host, uint64_t& count) : host(host), count(count) {}
    void ReportVersion(int32_t& a, int32_t& b, int32_t& c) override { ++count, host.ReportVersion(a, b, c); }
    int32_t qvAPIGetSystemStatus() override { return ++count, host.qvAPIGetSystemStatus(); }
    int32_t qvAPIGetFeedbackStatus() override { return ++count, host.qvAPIGetFeedbackStatus(); }
    void qvAPIGetAmplitudeValues(double* v) override { ++count, host.qvAPIGetAmplitudeValues(v); }
    void qvAPISetLumaveilStatus(int32_t s) override { ++count, host.qvAPISetLumaveilStatus(s); }
    HostLink& host;
    uint64_t& count;
  };
  Trace& trace_;
  HostLink& host_;
  uint64_t next_call_ = 0;  // the number of the last call made
};

// The endpoint path, reporting each level it receives as "volume N".
class FakeVolumePaths final : public VolumePaths {
 public:
  explicit FakeVolumePaths(Trace& trace) : trace_(trace) {}
  std::unique_ptr<DefaultDeviceWatch> WatchDefaultDevice() override { return std::make_unique<Watch>(); }
  std::unique_ptr<EndpointVolume> NewEndpointVolume() override {
    return std::make_unique<Endpoint>(trace_);
  }
  int16_t SetMixerVolume(int32_t& level) override {
    trace_.push_back("mixer " + std::to_string(level));
    return -1;
  }

 private:
  struct Watch final : DefaultDeviceWatch {
    uint32_t Changes() const override { return 0; }
  };
  struct Endpoint final : EndpointVolume {
    explicit Endpoint(Trace& trace) : trace(trace) {}
    void SetMasterVolumeLevelScalar(float level) override {
      trace.push_back("volume " + std::to_string(std::lround(level * 100)));
    }
    float GetMasterVolumeLevelScalar() override { return 0.0f; }
    int32_t LatestResult() const override { return kAudioOk; }
    Trace& trace;
  };
  Trace& trace_;
};

class FakePanel final : public PanelLink {
 public:
  explicit FakePanel(Trace& trace) : trace_(trace) {}
  std::string status;
  void SetStatusText(std::string_view text) override {
    status = text;
    trace_.push_back("status " + status);
  }
  void RestoreWindowState() override { trace_.push_back("restore panel"); }
  std::string covered_by;
  void SetCoveredBy(std::string_view window) override {
    covered_by = window;
    trace_.push_back("covered by " + covered_by);
  }
  std::string cover_note;
  void SetCoverNote(std::string_view text) override {
    cover_note = text;
    trace_.push_back("cover note " + cover_note);
  }

 private:
  Trace& trace_;
};

}  // namespace overlay_fakes
