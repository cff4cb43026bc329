// Timer1 and the thread that calls the host: ticks through modal loops,
// never more than one pending; every call on that one thread, in the
// tick's order; a call that hangs holds up that thread alone and shows in
// the watch; the thread handles its own window messages while it waits, and
// the UI thread the messages sent to it while it waits for the version.

#include "overlay/win32/tick_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "message_pump.h"
#include "panel_driver.h"

namespace {

// Records each call with the thread that made it; a call can be held.
class RecordingHost final : public HostLink {
 public:
  struct Call {
    std::string name;
    DWORD thread;
  };
  RecordingHost() : release_(CreateEventW(nullptr, TRUE, TRUE, nullptr)) {}
  ~RecordingHost() override {
    Release();
    CloseHandle(release_);
  }

  // The next call of this name waits until Release.
  void Hold(const std::string& name) {
    std::lock_guard lock(mutex_);
    hold_ = name;
    ResetEvent(release_);
  }
  void Release() { SetEvent(release_); }
  std::vector<Call> Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::function<void()> on_version;  // runs inside the version call

  void ReportVersion(int32_t& a, int32_t& b, int32_t& c) override {
    Record("version");
    if (on_version) on_version();
    a = 3, b = 6, c = 4;
  }
  int32_t qvAPIGetSystemStatus() override { return Record("system"), 1; }
  int32_t qvAPIGetFeedbackStatus() override { return Record("feedback"), 2; }
  void qvAPIGetAmplitudeValues(double* values) override {
    Record("amplitudes");
    values[3] = 4.5;
  }
  void qvAPISetLumaveilStatus(int32_t status) override { Record("active " + std::to_string(status)); }

 private:
  void Record(const std::string& name) {
    bool hold = false;
    {
      std::lock_guard lock(mutex_);
      calls_.push_back({name, GetCurrentThreadId()});
      hold = name == hold_;
      if (hold) hold_.clear();
    }
    if (hold) WaitForSingleObject(release_, INFINITE);
  }

  std::mutex mutex_;
  std::vector<Call> calls_;
  std::string hold_;
  HANDLE release_;
};

std::vector<std::string> Names(const std::vector<RecordingHost::Call>& calls) {
  std::vector<std::string> names;
  for (const auto& c : calls) names.push_back(c.name);
  return names;
}

TEST(TickTimer, EveryHostCallIsMadeOnTheTimersThreadInTheTicksOrder) {
  RecordingHost host;
  Win32TickTimer timer(Instance(), host);
  std::vector<HostReading> readings;
  timer.Tick = [&](const HostReading& r) { readings.push_back(r); };

  int32_t major = 0, minor = 0, revision = 0;
  timer.PanelHost().ReportVersion(major, minor, revision);
  EXPECT_EQ(major * 100 + minor * 10 + revision, 364) << "waited for";
  timer.PanelHost().qvAPISetLumaveilStatus(1);
  timer.SetTickCalls(1, TickCalls::Feedback);
  timer.SetInterval(10);
  timer.SetEnabled(true);
  ASSERT_TRUE(PumpUntil([&] { return readings.size() >= 3; }));
  timer.SetTickCalls(2, TickCalls::Amplitudes);
  const size_t before = readings.size();
  ASSERT_TRUE(PumpUntil([&] { return readings.size() >= before + 3 && readings.back().run == 2; }));
  timer.SetEnabled(false);

  const std::vector<RecordingHost::Call> calls = host.Calls();
  ASSERT_GE(calls.size(), 8u);
  const std::vector<std::string> names = Names(calls);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
            (std::vector<std::string>{"version", "active 1", "system", "feedback"}));
  for (size_t i = 2; i + 1 < names.size(); i += 2) {
    SCOPED_TRACE(i);
    EXPECT_EQ(names[i], "system");
    EXPECT_TRUE(names[i + 1] == "feedback" || names[i + 1] == "amplitudes") << names[i + 1];
  }
  for (const auto& c : calls) EXPECT_EQ(c.thread, calls.front().thread) << c.name;
  EXPECT_NE(calls.front().thread, GetCurrentThreadId());
  EXPECT_EQ(timer.HostCalls().thread_id, calls.front().thread);

  // Each tick's answers, with the numbers of its calls: the version is
  // call 1 and the active state call 2.
  EXPECT_EQ(readings.front().run, 1u);
  EXPECT_EQ(readings.front().feedback, 2);
  EXPECT_EQ(readings.front().first_call, 3u);
  EXPECT_EQ(readings.front().last_call, 4u);
  EXPECT_EQ(readings.back().calls, TickCalls::Amplitudes);
  EXPECT_EQ(readings.back().amplitudes[3], 4.5);
}

TEST(TickTimer, ACallThatHangsHoldsUpItsThreadAloneAndTheWatchSeesIt) {
  RecordingHost host;
  Win32TickTimer timer(Instance(), host);
  // Before the timer joins its thread, even when a check fails early.
  struct ReleaseAtEnd {
    RecordingHost& host;
    ~ReleaseAtEnd() { host.Release(); }
  } release_at_end{host};
  int ticks = 0;
  std::vector<HostCallState> looks;
  timer.Tick = [&](const HostReading&) { ++ticks; };
  timer.Watch = [&](const HostCallState& state) { looks.push_back(state); };
  timer.SetInterval(10);
  timer.SetEnabled(true);
  ASSERT_TRUE(PumpUntil([&] { return ticks >= 2; }));

  host.Hold("feedback");
  ASSERT_TRUE(PumpUntil([&] { return !looks.empty() && looks.back().under_way.has_value(); }));
  const HostCallUnderWay waiting = *looks.back().under_way;
  EXPECT_EQ(waiting.call, HostCall::GetFeedbackStatus);
  const int ticks_then = ticks;
  // The panel hands over its active state and goes on; no tick comes.
  const ULONGLONG asked = GetTickCount64();
  timer.PanelHost().qvAPISetLumaveilStatus(0);
  EXPECT_LT(GetTickCount64() - asked, 1000u);
  ASSERT_TRUE(PumpUntil([&] { return looks.size() >= 5; }));
  EXPECT_LE(ticks, ticks_then + 1);
  EXPECT_EQ(looks.back().under_way->number, waiting.number) << "the same call, still under way";

  // Closed while the call waits: it may return, but no call starts after it.
  EXPECT_TRUE(timer.CloseHost());
  const size_t calls_then = host.Calls().size();
  host.Release();
  ASSERT_TRUE(PumpUntil([&] { return !timer.HostCalls().under_way.has_value(); }));
  Sleep(100);
  EXPECT_EQ(host.Calls().size(), calls_then) << Names(host.Calls()).back();
  EXPECT_FALSE(timer.CloseHost()) << "none under way now";
}

// A host library that keeps a window on the thread that calls it: messages
// sent to it are handled while the thread waits for the next tick.
TEST(TickTimer, TheHostsThreadHandlesItsWindowsMessagesWhileItWaits) {
  RecordingHost host;
  HWND hidden = nullptr;
  host.on_version = [&] {
    hidden = CreateWindowExW(0, L"STATIC", L"the host's", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  };
  Win32TickTimer timer(Instance(), host);
  int32_t a = 0, b = 0, c = 0;
  timer.PanelHost().ReportVersion(a, b, c);
  ASSERT_NE(hidden, nullptr);
  const auto answered = [&] {
    DWORD_PTR length = 0;
    return SendMessageTimeoutW(hidden, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, 3000, &length) != 0 &&
           length == 10;
  };
  EXPECT_TRUE(answered()) << "idle: the thread did not handle the message";
  // Between PELOX's ticks too, if not at every one.
  int ticks = 0;
  timer.Tick = [&](const HostReading&) { ++ticks; };
  timer.SetInterval(4);
  timer.SetEnabled(true);
  ASSERT_TRUE(PumpUntil([&] { return ticks >= 3; }));
  std::atomic<bool> sent_answered{false};
  std::thread sender([&] { sent_answered = answered(); });
  const bool handled = PumpUntil([&] { return sent_answered.load(); }, 5000);
  sender.join();
  EXPECT_TRUE(handled) << "ticking: the thread did not handle the message";
  timer.SetEnabled(false);
  host.on_version = [&] { DestroyWindow(hidden); };
  timer.PanelHost().ReportVersion(a, b, c);
}

// The version call waits; a host that sends a message to the UI thread's
// windows meanwhile (as a broadcast does) gets its answer.
TEST(TickTimer, TheVersionIsWaitedForAndMessagesSentMeanwhileAreHandled) {
  RecordingHost host;
  HWND ui_window = CreateWindowExW(0, L"STATIC", L"the panel", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  LRESULT answered = 0;
  host.on_version = [&] {
    DWORD_PTR length = 0;
    answered = SendMessageTimeoutW(ui_window, WM_GETTEXTLENGTH, 0, 0, SMTO_BLOCK, 3000, &length);
  };
  Win32TickTimer timer(Instance(), host);
  int32_t a = 0, b = 0, c = 0;
  timer.PanelHost().ReportVersion(a, b, c);
  EXPECT_NE(answered, 0);
  EXPECT_EQ(a, 3);
  DestroyWindow(ui_window);
}

TEST(TickTimer, OnTheUiThreadEveryCallIsMadeThere) {
  RecordingHost host;
  Win32TickTimer timer(Instance(), host, HostCallsOn::UiThread);
  EXPECT_EQ(&timer.PanelHost(), &host);
  int ticks = 0;
  timer.Tick = [&](const HostReading& r) {
    ++ticks;
    EXPECT_EQ(r.run, 5u);
  };
  bool watched = false;
  timer.Watch = [&](const HostCallState&) { watched = true; };
  int32_t a = 0, b = 0, c = 0;
  timer.PanelHost().ReportVersion(a, b, c);
  timer.SetTickCalls(5, TickCalls::Amplitudes);
  timer.SetInterval(10);
  timer.SetEnabled(true);
  ASSERT_TRUE(PumpUntil([&] { return ticks >= 3; }));
  timer.SetEnabled(false);
  for (const auto& call : host.Calls()) EXPECT_EQ(call.thread, GetCurrentThreadId()) << call.name;
  EXPECT_EQ(Names(host.Calls())[2], "amplitudes");
  EXPECT_FALSE(watched) << "no watch: the UI thread itself would be the one waiting";
  EXPECT_FALSE(timer.CloseHost());
}

// The ticks since Start() and their rate; read from any thread.
class TickRate {
 public:
  explicit TickRate(const std::atomic<int>& ticks) : ticks_(ticks) {}
  void Start() {
    count_ = ticks_.load();
    start_ = std::chrono::steady_clock::now();
  }
  int Ticks() const { return ticks_.load() - count_; }
  double PerSecond() const {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
    return Ticks() / elapsed.count();
  }

 private:
  const std::atomic<int>& ticks_;
  int count_ = 0;
  std::chrono::steady_clock::time_point start_;
};

// Judged against the rate the same timer gives this machine with the thread
// free, so that a slow or emulated CPU does not fail it.
TEST(TickTimer, TicksComeDuringAModalLoop) {
  RecordingHost host;
  Win32TickTimer timer(Instance(), host);
  std::atomic<int> ticks{0};
  timer.Tick = [&](const HostReading&) { ++ticks; };
  timer.SetInterval(4);
  timer.SetEnabled(true);

  TickRate free_rate(ticks);
  free_rate.Start();
  Pump(400);
  const double free_per_second = free_rate.PerSecond();

  // A message box runs its own loop until another thread answers it; that
  // thread measures the rate while the box is up.
  double modal_per_second = 0;
  int modal_ticks = 0;
  std::thread answer([&] {
    HWND box = driver::WaitForWindow(GetCurrentProcessId(), L"#32770", 20000);
    if (box == nullptr) return;
    TickRate rate(ticks);
    rate.Start();
    Sleep(400);
    modal_ticks = rate.Ticks();
    modal_per_second = rate.PerSecond();
    driver::Answer(box, IDOK);
  });
  MessageBoxW(nullptr, L"modal", L"tick test", MB_OK);
  answer.join();
  timer.SetEnabled(false);

  EXPECT_GT(free_per_second, 0);
  EXPECT_GE(modal_ticks, 2) << "ticks keep coming while the box is up";
  // An emulated CPU spends much of the box's time drawing it (57 and 67
  // ticks/s against 228 and 244 free, measured): there an eighth of the
  // free rate still tells a loop that ticks from one that crawls.
  const double share = std::getenv("LUMAVEIL_EMULATED_CPU") != nullptr ? 8.0 : 2.0;
  EXPECT_GT(modal_per_second, free_per_second / share)
      << modal_per_second << " ticks/s in the modal loop, " << free_per_second << " with the thread free";
}

TEST(TickTimer, ABusyThreadFindsOneTickPendingNotMany) {
  RecordingHost host;
  Win32TickTimer timer(Instance(), host);
  int ticks = 0;
  timer.Tick = [&](const HostReading&) { ++ticks; };
  timer.SetInterval(4);
  timer.SetEnabled(true);
  Sleep(200);  // about 50 ticks fall due

  std::vector<MSG> pending;
  MSG msg;
  while (PeekMessageW(&msg, timer.Sink(), kTickMessage, kTickMessage, PM_REMOVE)) pending.push_back(msg);
  EXPECT_EQ(pending.size(), 1u);
  for (MSG& m : pending) DispatchMessageW(&m);
  EXPECT_EQ(ticks, 1);

  EXPECT_TRUE(PumpUntil([&] { return ticks > 10; }, 10'000)) << "ticks go on once the thread is free";
  timer.SetEnabled(false);
}

TEST(TickTimer, ChangesTakeEffectAtOnceAndADisabledTimerIsSilent) {
  RecordingHost host;
  Win32TickTimer timer(Instance(), host);
  int ticks = 0;
  timer.Tick = [&](const HostReading&) { ++ticks; };
  timer.SetInterval(60'000);
  timer.SetEnabled(true);
  Pump(200);
  EXPECT_EQ(ticks, 0);
  timer.SetInterval(5);
  EXPECT_TRUE(PumpUntil([&] { return ticks > 10; }, 10'000))
      << "the new interval applies without waiting out the old one";

  // A tick that fell due before the timer was disabled is not delivered.
  Sleep(50);
  timer.SetEnabled(false);
  const int before = ticks;
  Pump(200);
  EXPECT_EQ(ticks, before);

  timer.SetInterval(0);
  timer.SetEnabled(true);
  Pump(100);
  EXPECT_EQ(ticks, before) << "interval 0 gives no ticks";
}

}  // namespace
