#include "diagnostics/diagnostic_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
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

TEST(DiagnosticLog, TheFileIsWrittenByTheWriterOnlyNeverByAnEventOrAFlush) {
  MemoryLogSink sink;
  {
    DiagnosticLog log([] { return int64_t{5}; }, &sink);
    for (int i = 0; i < 1000; ++i) log.Event("volume 20");
    log.VolumeFailed("endpoint", "0.20", "HRESULT 0x80004001");
    log.VolumeFailed("endpoint", "0.20", "HRESULT 0x80004001");
    log.Flush();  // as before the process ends: the count of repeats too
    std::lock_guard lock(sink.mutex);
    for (const auto& id : sink.writers) EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_TRUE(sink.text.ends_with("       5 volume call failed the same way 1 more time\r\n"));
    EXPECT_EQ(std::count(sink.text.begin(), sink.text.end(), '\n'), 1002);
  }
  EXPECT_FALSE(sink.text.empty());
}

// After a fault the run's last line names it: the counts of repeats come
// before it.
TEST(DiagnosticLog, TheLastLineOfAFlushComesAfterTheCountsOfRepeats) {
  MemoryLogSink sink;
  DiagnosticLog log([] { return int64_t{9}; }, &sink);
  log.VolumeFailed("endpoint", "0.20", "HRESULT 0x80004001");
  log.VolumeFailed("endpoint", "0.20", "HRESULT 0x80004001");
  log.Flush("ended by a fault at quorvane.dll+0x1382");
  std::lock_guard lock(sink.mutex);
  EXPECT_EQ(sink.text,
            "       9 volume call failed: endpoint, level 0.20: HRESULT 0x80004001\r\n"
            "       9 volume call failed the same way 1 more time\r\n"
            "       9 ended by a fault at quorvane.dll+0x1382\r\n");
}

// A log on a network share that stopped answering: the flush at the end
// gives up on the writer rather than hold up a sign-out.
TEST(DiagnosticLog, TheFlushAtTheEndDoesNotWaitOutAStuckDisk) {
  class StalledSink final : public LogSink {
   public:
    uint64_t Size() override { return 0; }
    void Append(std::string_view) override {
      std::unique_lock lock(mutex);
      writing = true;
      // Until the test lets go, or long past any bound of the flush.
      released.wait_for(lock, std::chrono::seconds(30), [this] { return release; });
      writing = false;
    }
    bool Roll() override { return true; }
    std::mutex mutex;
    std::condition_variable released;
    bool writing = false, release = false;
  } sink;
  DiagnosticLog log([] { return int64_t{0}; }, &sink);
  log.Event("first");
  while (true) {  // the writer is stuck in the disk
    std::lock_guard lock(sink.mutex);
    if (sink.writing) break;
  }
  log.Event("ending: the Exit button");
  log.Flush();
  {
    std::lock_guard lock(sink.mutex);
    EXPECT_TRUE(sink.writing) << "the flush waited for the stuck write to end";
    sink.release = true;
  }
  sink.released.notify_all();
}

TEST(DiagnosticLog, TheFileRollsOverBeforeItPassesItsLimit) {
  MemoryLogSink sink;
  BoundedLogWriter file(sink, 1024);
  sink.text = std::string(1000, 'a');
  file.Write(std::string(24, 'b'));
  EXPECT_EQ(sink.text.size(), 1024u) << "up to the limit itself";
  EXPECT_TRUE(sink.old.empty());
  file.Write("c", "header\r\n");
  EXPECT_EQ(sink.old.size(), 1024u);
  EXPECT_EQ(sink.text, "header\r\nc");
  file.Write("");
  EXPECT_EQ(sink.text, "header\r\nc");

  sink.text.clear();
  file.Write(std::string(1800, 'd'));
  EXPECT_EQ(sink.text.size(), 1800u) << "a new file takes a line longer than the limit whole";
}

// Another program holds the file open (a viewer tailing it): the roll-over
// is refused at every write. The file goes on, with its header once, and
// never grows past twice its limit; one line tells what was dropped.
TEST(DiagnosticLog, ARefusedRollOverKeepsTheFileBoundedWithOneHeader) {
  MemoryLogSink sink;
  sink.refuse_roll = true;
  const std::string earlier(kLogLimitBytes - 100, 'a');  // an earlier run's lines
  sink.text = earlier;
  const std::string header = "=== run ===\r\n       5 timer: high-resolution\r\n";
  BoundedLogWriter file(sink);
  file.Write(header);
  std::string events;
  for (int i = 0; i < 100; ++i) events += "    1234 host feedback status 2\r\n";
  constexpr int kWrites = 400;  // each one past the limit, each one refused
  for (int i = 0; i < kWrites; ++i) file.Write(events, header + "(earlier lines of this run: in the old log)\r\n");
  file.Write("", header, true);  // the end of the run

  EXPECT_LE(sink.text.size(), 2 * kLogLimitBytes);
  EXPECT_GT(sink.text.size(), 2 * kLogLimitBytes - 400) << "filled up to its bound";
  EXPECT_TRUE(sink.text.starts_with(earlier + header));
  EXPECT_EQ(sink.text.find("=== run", earlier.size() + 1), std::string::npos) << "one header";
  EXPECT_TRUE(sink.old.empty());
  const auto kept = std::count(sink.text.begin() + static_cast<std::ptrdiff_t>(earlier.size()), sink.text.end(), '\n') - 3;
  EXPECT_TRUE(sink.text.ends_with("status 2\r\n(" + std::to_string(kWrites * 100 - kept) +
                                  " lines of this run dropped: the log could not be rolled over, as another program "
                                  "held it open)\r\n"))
      << sink.text.substr(sink.text.size() - 300);

  // Once the other program lets go, the next file says so at its top.
  MemoryLogSink next;
  BoundedLogWriter small(next, 200);
  next.refuse_roll = true;
  next.text = std::string(190, 'a');
  small.Write("b\r\n" + std::string(200, 'c') + "\r\nd\r\n", "header\r\n");
  EXPECT_EQ(next.text, std::string(190, 'a') + "b\r\n") << "whole lines up to the bound, none after a gap";
  next.refuse_roll = false;
  const std::string later = std::string(20, 'e') + "\r\n";  // past the limit again
  small.Write(later, "header\r\n");
  EXPECT_EQ(next.text, "header\r\n(2 lines of this run dropped: the log could not be rolled over, as another "
                       "program held it open)\r\n" + later);
}

// The flush at the end tells of the dropped lines.
TEST(DiagnosticLog, TheFlushAtTheEndTellsOfDroppedLines) {
  MemoryLogSink sink;
  sink.refuse_roll = true;
  sink.text = std::string(2 * kLogLimitBytes - 1000, 'a');
  DiagnosticLog log([] { return int64_t{5}; }, &sink);
  for (int i = 0; i < 100; ++i) log.Event("host feedback status 1");
  log.Flush();
  std::lock_guard lock(sink.mutex);
  EXPECT_TRUE(sink.text.ends_with(" lines of this run dropped: the log could not be rolled over, as another "
                                  "program held it open)\r\n"))
      << sink.text.substr(sink.text.size() - 300);
  EXPECT_LE(sink.text.size(), 2 * kLogLimitBytes);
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

// The log's milliseconds from the performance counter, at the rates
// Windows runs it at, for the program's lines and the guardian's alike;
// two months at a processor clock's rate overflow no product.
TEST(DiagnosticLog, TheClockInMillisecondsAtAnyCounterRate) {
  const struct {
    int64_t counts, frequency, ms;
  } cases[] = {
      {0, 10'000'000, 0},
      {9'999, 10'000'000, 0},
      {10'000, 10'000'000, 1},
      {123'456'789, 10'000'000, 12'345},
      {3'579'545, 3'579'545, 1'000},
      {3'579'544, 3'579'545, 999},
      {int64_t{2'648'441'000} * 86'400 * 60, 2'648'441'000, int64_t{86'400'000} * 60},  // 60 days
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.counts << " at " << c.frequency);
    EXPECT_EQ(CounterMs(c.counts, c.frequency), c.ms);
  }
}

TEST(DiagnosticLog, CodesShowAsWindowsToolsShowThem) {
  EXPECT_EQ(HexCode(0x80004001), "0x80004001");
  EXPECT_EQ(HexCode(0x80070490), "0x80070490");
  EXPECT_EQ(HexCode(11), "0x0000000B");
}

}  // namespace
