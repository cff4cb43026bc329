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
      {AudioOutputFact({1, "{1}.HDAUDIO\\FUNC_01&VEN_10EC&DEV_0256&SUBSYS_102808B0\\4&1a2b3c4d&0&0001"}, 0),
       "audio output: speakers on HD Audio"},
      {AudioOutputFact({}, 0x80070490), "audio output: none found (HRESULT 0x80070490)"},
      {AudioOutputFact({}, 0), "audio output: a device the system would not describe"},
      {TimeOfDayLine({2026, 12, 17, 1, 10, 6}), "local time 2026-12-17 01:10:06"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fact, c.expected);
}

// The audio output by its kind and its bus, never by a name: users rename
// devices, and a Bluetooth pairing carries its owner's. Of the device's id
// only the enumerator is read: the rest may hold a Bluetooth address, or
// whatever a driver puts there.
TEST(StartupFacts, TheAudioOutputIsToldByItsKindAndBusNeverByAName) {
  const struct {
    std::optional<uint32_t> form_factor;
    std::string device_id, fact;
  } cases[] = {
      {3, "{1}.BTHENUM\\{0000110b-0000-1000-8000-00805f9b34fb}_VID&0001004c_PID&200e\\8&2a1b3c4d&0&A4C3F0112233_C00000000",
       "headphones on Bluetooth (BTHENUM)"},
      {5, "{1}.BTHHFENUM\\BthHFPAudio\\8&1d3e5f7a&0&97", "a headset on Bluetooth (BTHHFENUM)"},
      {3, "BTHLEDEVICE\\{0000184e-0000-1000-8000-00805f9b34fb}_Dev_VID&02004c_PID&2014_REV&0100_a4c3f0112233\\9&1&0",
       "headphones on Bluetooth (BTHLEDEVICE)"},
      {5, "{1}.USB\\VID_046D&PID_0A44&MI_00\\7&3b9ac1f&0&0000", "a headset on USB"},
      {9, "{1}.HDAUDIO\\FUNC_01&VEN_10DE&DEV_0084\\5&2e1f&0&0001", "a digital display (HDMI or DisplayPort) on HD Audio"},
      {1, "{2}.INTELAUDIO\\FUNC_01&VEN_10EC&DEV_0295\\5&1&0&0001",
       "speakers on Intel Smart Sound Technology (INTELAUDIO)"},
      {1, "{1}.ROOT\\MEDIA\\0000", "speakers on a software bus (ROOT)"},
      {2, "usb", "a line-level output on USB"},  // the enumerator's name alone, in any case
      {8, "\\\\?\\hdaudio#func_01&ven_10ec&dev_0887#4&1&0&0001#{6994ad04-93ef-11d0-a3cc-00a0c9223196}\\rearlineout",
       "an S/PDIF output on HD Audio"},
      {0, "{1}.TBTAUDIO\\DEV_01\\1", "a remote network device on TBTAUDIO"},  // a bus not known here
      {42, "", "a device of form factor 42 on a bus the system would not give"},
      {std::nullopt, "{1}.USB\\VID_1", "a device whose form the system would not give on USB"},
      // A name where the id belongs is never told.
      {3, "Headphones (Anna's AirPods)", "headphones on a bus the system does not name plainly"},
      {3, "{1}.ANNASAIRPODSPROFROMGRANDMA\\X", "headphones on a bus the system does not name plainly"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device_id);
    const std::string fact = AudioOutputFact({c.form_factor, c.device_id}, 0);
    EXPECT_EQ(fact, "audio output: " + c.fact);
    for (std::string_view personal : {"Anna", "ANNA", "A4C3F0112233", "a4c3f0112233"}) {
      EXPECT_EQ(fact.find(personal), std::string::npos) << personal;
    }
  }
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
  log.Fact("audio output: headphones on USB");
  log.Event("volume 20");
  now = 3 * kTimeOfDayEveryMs + 7;  // two quiet hours, the machine asleep for one
  log.Event("host feedback status 2");
  EXPECT_EQ(log.TakePending(),
            "       0 feedback started: plain, every 100 ms\r\n"
            " 3599999 host feedback status 1\r\n"
            " 3600005 local time 1\r\n"
            " 3600005 audio output: headphones on USB\r\n"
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
