#include "diagnostics/diagnostic_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "memory_log_sink.h"

namespace {

TEST(DiagnosticLog, EachEventIsOneLineWithItsMilliseconds) {
  int64_t now = 0;
  DiagnosticLog log([&] { return now; });
  log.Header("=== Lumaveil 1.3.7 ===");
  now = 7;
  log.Event("host version 3.6.4: supported");
  now = 123456;
  log.Event("feedback status 1");
  EXPECT_EQ(log.TakePending(),
            "=== Lumaveil 1.3.7 ===\r\n"
            "       7 host version 3.6.4: supported\r\n"
            "  123456 feedback status 1\r\n");
  EXPECT_EQ(log.TakePending(), "");
}

// Wine's endpoint refuses every set: one line for the first refusal, then a
// count, not a line for each of 250 calls a second.
TEST(DiagnosticLog, RepeatsOfTheSameVolumeFailureAreFoldedIntoACount) {
  int64_t now = 0;
  DiagnosticLog log([&] { return now; });
  log.VolumeFailed("endpoint", "0.20", "HRESULT 0x80004001");
  for (int i = 0; i < 250; ++i) log.VolumeFailed("endpoint", "1.00", "HRESULT 0x80004001");
  now = 1000;
  log.VolumeFailed("mixer", "20", "MMRESULT 11");  // another failure ends the run
  log.VolumeFailed("mixer", "20", "MMRESULT 11");
  now = 2000;
  log.VolumeSucceeded();  // and so does a success
  log.VolumeSucceeded();
  log.VolumeFailed("mixer", "20", "MMRESULT 11");
  EXPECT_EQ(log.TakePending(),
            "       0 volume call failed: endpoint, level 0.20: HRESULT 0x80004001\r\n"
            "    1000 volume call failed the same way 250 more times\r\n"
            "    1000 volume call failed: mixer, level 20: MMRESULT 11\r\n"
            "    2000 volume call failed the same way 1 more time\r\n"
            "    2000 volume call failed: mixer, level 20: MMRESULT 11\r\n");
}

TEST(DiagnosticLog, TheFileIsWrittenByTheWriterOrAFlushNeverByAnEvent) {
  MemoryLogSink sink;
  {
    DiagnosticLog log([] { return int64_t{5}; }, &sink);
    for (int i = 0; i < 1000; ++i) log.Event("volume 20");
    log.VolumeFailed("endpoint", "0.20", "HRESULT 0x80004001");
    log.VolumeFailed("endpoint", "0.20", "HRESULT 0x80004001");
    {
      std::lock_guard lock(sink.mutex);
      for (const auto& id : sink.writers) EXPECT_NE(id, std::this_thread::get_id());
    }
    log.Flush();  // as before the process ends: the count of repeats too
    std::lock_guard lock(sink.mutex);
    EXPECT_TRUE(sink.text.ends_with("       5 volume call failed the same way 1 more time\r\n"));
    EXPECT_EQ(std::count(sink.text.begin(), sink.text.end(), '\n'), 1002);
  }
  EXPECT_FALSE(sink.text.empty());
}

TEST(DiagnosticLog, TheFileRollsOverBeforeItPassesItsLimit) {
  MemoryLogSink sink;
  sink.text = std::string(1000, 'a');
  WriteBounded(sink, std::string(24, 'b'), 1024);
  EXPECT_EQ(sink.text.size(), 1024u) << "up to the limit itself";
  EXPECT_TRUE(sink.old.empty());
  WriteBounded(sink, "c", 1024);
  EXPECT_EQ(sink.old.size(), 1024u);
  EXPECT_EQ(sink.text, "c");
  WriteBounded(sink, "", 1024);
  EXPECT_EQ(sink.text, "c");

  sink.text.clear();
  WriteBounded(sink, std::string(2000, 'd'), 1024);
  EXPECT_EQ(sink.text.size(), 2000u) << "a new file takes what comes, however long";
}

// A long progressive run rolls the file more than once; the latest file must
// still say which program and machine wrote it, once, and then go on.
TEST(DiagnosticLog, AFileAfterARollStartsWithTheRunsHeaderAndFacts) {
  MemoryLogSink sink;
  sink.text = std::string(kLogLimitBytes - 100, 'a');  // an earlier run's lines
  DiagnosticLog log([] { return int64_t{5}; }, &sink);
  log.Header("=== run ===");
  log.Fact("timer: high-resolution");
  log.Flush();
  EXPECT_TRUE(sink.text.ends_with("a=== run ===\r\n       5 timer: high-resolution\r\n")) << "no roll yet";

  log.Fact("host version 3.6.4: supported");  // a fact in a later write
  log.Event(std::string(100, 'v'));            // takes the file past its limit
  log.Flush();
  EXPECT_EQ(sink.text, "=== run ===\r\n       5 timer: high-resolution\r\n"
                       "(earlier lines of this run: in the old log)\r\n"
                       "       5 host version 3.6.4: supported\r\n       5 " + std::string(100, 'v') + "\r\n");

  const std::string filler(kLogLimitBytes, 'w');
  log.Event(filler);
  log.Flush();
  log.Event("volume 20");
  log.Flush();
  EXPECT_TRUE(sink.old.ends_with(filler + "\r\n")) << "a line longer than the limit stays whole";
  EXPECT_EQ(sink.text, "=== run ===\r\n       5 timer: high-resolution\r\n       5 host version 3.6.4: supported\r\n"
                       "(earlier lines of this run: in the old log)\r\n       5 volume 20\r\n");
}

TEST(DiagnosticLog, TheSwitchIsOneWordInAnyOfItsForms) {
  const struct {
    const wchar_t* command_line;
    bool on;
  } cases[] = {
      {L"/log", true},          {L"-log", true},           {L"--log", true},
      {L"/LOG", true},          {L"--Log", true},          {L"  /log  ", true},
      {L"\"/log\"", true},      {L"/x /log", true},        {L"/log\t/x", true},
      {L"", false},             {L"log", false},           {L"/logs", false},
      {L"/lo", false},          {L"---log", false},        {L"/log=1", false},
      {L"C:\\log", false},      {L"//log", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HasLogSwitch(c.command_line), c.on) << testing::PrintToString(std::wstring(c.command_line));
  }
}

TEST(DiagnosticLog, CodesShowAsWindowsToolsShowThem) {
  EXPECT_EQ(HexCode(0x80004001), "0x80004001");
  EXPECT_EQ(HexCode(0x80070490), "0x80070490");
  EXPECT_EQ(HexCode(11), "0x0000000B");
}

}  // namespace
