// The facts that a run's log starts with, from what the system would say.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "diagnostics/diagnostic_log.h"
#include "diagnostics/startup_facts.h"
#include "memory_log_sink.h"

namespace {

TEST(StartupFacts, EachFactSaysWhatTheSystemToldOrThatItWouldNot) {
  using Version = std::array<uint16_t, 4>;
  const struct {
    std::string fact, expected;
  } cases[] = {
      {KernelVersionFact(KernelVersion{10, 0, 22631}), "Windows is version 10.0 build 22631, as its kernel says"},
      {KernelVersionFact(KernelVersion{6, 1, 7601}), "Windows is version 6.1 build 7601, as its kernel says"},
      {KernelVersionFact(std::nullopt), "Windows' own version: unknown, as its kernel would not say"},
      {HostLibraryFact("C:\\Program Files\\Quorvane 3.7\\quorvane.dll", Version{3, 7, 0, 112}),
       "host library: C:\\Program Files\\Quorvane 3.7\\quorvane.dll, file version 3.7.0.112"},
      {HostLibraryFact("%USERPROFILE%\\Desktop\\Lumaveil\\quorvane.dll", std::nullopt),
       "host library: %USERPROFILE%\\Desktop\\Lumaveil\\quorvane.dll, without a file version"},
      {AudioOutputFact("Speakers (Realtek(R) Audio)", 0), "audio output: Speakers (Realtek(R) Audio)"},
      {AudioOutputFact("", 0x80070490), "audio output: none found (HRESULT 0x80070490)"},
      {AudioOutputFact("", 0), "audio output: a device whose name the system would not give"},
      {TimeOfDayLine({2026, 12, 17, 1, 10, 6}), "local time 2026-12-17 01:10:06"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fact, c.expected);
}

// A long run's log tells the time of day on every hour of the run, whether
// an event comes then or not: the milliseconds set against the clock.
TEST(StartupFacts, TheTimeOfDayIsToldAgainEveryHourOfTheRun) {
  int64_t now = 0;
  int told = 0;
  DiagnosticLog log([&] { return now; }, nullptr, [&] { return "local time " + std::to_string(++told); });
  log.Event("feedback started: plain, every 100 ms");
  now = kTimeOfDayEveryMs - 1;
  log.Event("host feedback status 1");
  now = kTimeOfDayEveryMs + 5;
  log.Fact("audio output: Headphones (USB Audio)");
  log.Event("volume 20");
  now = 3 * kTimeOfDayEveryMs + 7;  // two quiet hours, the machine asleep for one
  log.Event("host feedback status 2");
  EXPECT_EQ(log.TakePending(),
            "       0 feedback started: plain, every 100 ms\r\n"
            " 3599999 host feedback status 1\r\n"
            " 3600005 local time 1\r\n"
            " 3600005 audio output: Headphones (USB Audio)\r\n"
            " 3600005 volume 20\r\n"
            "10800007 local time 2\r\n"
            "10800007 host feedback status 2\r\n");
}

// In an hour without a single event the writer tells it.
TEST(StartupFacts, AQuietHourIsToldAllTheSame) {
  std::atomic<int64_t> now = 0;
  MemoryLogSink sink;
  DiagnosticLog log([&] { return now.load(); }, &sink, [] { return std::string("local time 2026-12-17 01:10:06"); });
  log.Event("feedback started: plain, every 100 ms");
  now = kTimeOfDayEveryMs;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (sink.Text().find("local time") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(sink.Text(),
            "       0 feedback started: plain, every 100 ms\r\n"
            " 3600000 local time 2026-12-17 01:10:06\r\n");
}

}  // namespace
