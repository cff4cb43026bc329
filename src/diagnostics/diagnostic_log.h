#pragma once
// The diagnostics log that `lumaveil.exe /log` keeps for a support request:
// one line per event, each with the milliseconds since the program started.
//
// An event only appends a line to a buffer; a writer thread hands the
// buffer to the file at most every 250 ms, and at once when Flush asks
// (before the process ends). So a tick never waits for the disk.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

inline constexpr uint64_t kLogLimitBytes = 1u << 20;
inline constexpr int kLogWriteIntervalMs = 250;
// How long the flush at the end waits for the writer: a log on a share that
// stopped answering must not hold up a sign-out.
inline constexpr int kLogFlushWaitMs = 500;
// How often a long run's log tells the time of day again.
inline constexpr int64_t kTimeOfDayEveryMs = 60 * 60 * 1000;

// Where the log's text goes: a file that can be started afresh.
class LogSink {
 public:
  virtual ~LogSink() = default;
  // Bytes in the current file; 0 when there is none.
  [[nodiscard]] virtual uint64_t Size() = 0;
  virtual void Append(std::string_view text) = 0;
  // The current file becomes the old one, replacing an older one, and the
  // next Append starts a new file. False when the system refused: another
  // program holds one of the files open.
  [[nodiscard]] virtual bool Roll() = 0;
};

// Keeps a log file within bounds. Text that would take the file past the
// limit rolls it first, and the new file starts with `carried`. When the
// roll is refused, text goes on into the same file, with no second header,
// up to twice the limit; past that, whole lines are dropped and counted,
// and one line tells how many: at the end of the run, or at the top of the
// next file once a roll works again.
class BoundedLogWriter {
 public:
  explicit BoundedLogWriter(LogSink& sink, uint64_t limit = kLogLimitBytes) : sink_(sink), limit_(limit) {}

  // text and carried are whole lines. last: the run's final write.
  void Write(std::string_view text, std::string_view carried = {}, bool last = false);

 private:
  // Appends the whole lines of text that fit below the hard bound.
  void AppendLines(std::string_view text, uint64_t& size);
  void AppendDroppedNote(uint64_t& size);

  LogSink& sink_;
  uint64_t limit_;
  bool dropping_ = false;  // until the next roll: no gaps, only the one note
  uint64_t dropped_ = 0;   // lines not yet told of
};

// Whether the command line asks for the log: /log, -log or --log, in any
// letter case, as one of its words.
[[nodiscard]] bool HasLogSwitch(std::wstring_view command_line);

// The log's milliseconds for counts of a performance counter of that
// frequency (ticks per second), exact for a run of any length: the
// program's lines and its guardian's read on one clock.
[[nodiscard]] int64_t CounterMs(int64_t counts, int64_t frequency);

// "0x80004001": an HRESULT or other 32-bit code as Windows tools show it.
[[nodiscard]] std::string HexCode(uint32_t code);

class DiagnosticLog {
 public:
  // now_ms: milliseconds since the program started. With a sink, a writer
  // thread runs until the log is destroyed; without one, lines only gather
  // (for tests, through TakePending). time_of_day, when given, is the line
  // that tells the time of day, written again every kTimeOfDayEveryMs of
  // the run, quiet or not: the milliseconds of a long run are then easy to
  // set against the clock.
  explicit DiagnosticLog(std::function<int64_t()> now_ms, LogSink* sink = nullptr,
                         std::function<std::string()> time_of_day = {});
  DiagnosticLog(const DiagnosticLog&) = delete;
  DiagnosticLog& operator=(const DiagnosticLog&) = delete;
  ~DiagnosticLog();

  // A line as it stands, with no time: the header of a run.
  void Header(std::string_view text);
  // One event: its time and text.
  void Event(std::string_view text);
  // An event that says which program and machine wrote the log. The header
  // and these start each file again after a roll-over, so that a long run's
  // latest file still tells support what it came from.
  void Fact(std::string_view text);

  // A volume call that failed: the path, the level as it went there, and
  // why. A repeat of the previous failure (the same path and why) writes
  // nothing but is counted; the count is written when a call succeeds,
  // another failure comes, or the log is flushed.
  void VolumeFailed(std::string_view path, std::string_view level, std::string_view why);
  void VolumeSucceeded();

  // The overlay was raised above a topmost window of another program, named
  // as the log names windows (never by title); worked: it is on top now. Repeats above the same
  // window with the same outcome are folded into a count as volume failures
  // are; the count is written when the overlay has stayed on top
  // (OverlayRaisesEnded), another window or outcome comes, or the log is
  // flushed.
  void OverlayRaised(std::string_view above, bool worked);
  // The overlay asked that window to go beneath it: done when its program
  // reads its messages. Folded with the raises.
  void OverlayMoveAsked(std::string_view above);
  void OverlayRaisesEnded();

  // At the end of the run: has the writer write everything gathered so far,
  // and tell of lines it had to drop, waiting for it at most
  // kLogFlushWaitMs. What a stuck disk keeps it from writing is given up.
  // last, when given, is the run's last event, after the counts of repeats.
  void Flush(std::string_view last = {});

  // The lines gathered since the last take (for tests; the writer takes them
  // with what a new file starts with).
  [[nodiscard]] std::string TakePending();

 private:
  [[nodiscard]] static std::string Stamped(int64_t now, std::string_view text);  // the time, then text
  [[nodiscard]] std::string Stamped(std::string_view text) const { return Stamped(now_ms_(), text); }
  // The time of day, when an hour of the run has passed since it was last
  // told; with the lock held.
  void TellTimeOfDay(int64_t now);
  void Append(std::string line);  // with the lock held
  // Appends a line that also starts each file after a roll; with the lock held.
  void Carry(const std::string& line);
  void Write(bool last);          // on the writer thread only
  // Lines that may come many times in a row: the latest key and how often
  // it came again unwritten.
  struct Fold {
    std::string_view repeat_text;
    std::string key;
    int64_t repeats = 0;
  };
  void Repeating(Fold& fold, std::string key, std::string_view line);
  void EndRepeats(Fold& fold);
  void WriteRepeats(Fold& fold);  // with the lock held
  void WriteAllRepeats();         // with the lock held
  void Run();

  std::function<int64_t()> now_ms_;
  std::function<std::string()> time_of_day_;
  std::optional<BoundedLogWriter> file_;  // the writer thread's alone; its sink not owned

  std::mutex mutex_;  // guards the fields below; events come from the UI thread
  std::string pending_;
  std::string carried_;         // the header and facts, for a file after a roll
  size_t carried_written_ = 0;  // how much of carried_ a write has taken
  // Volume failures (keyed by path and why), and the overlay's raises
  // (keyed by the window above it).
  std::array<Fold, 2> folds_{Fold{"volume call failed the same way", {}, 0},
                             Fold{"overlay raised the same way", {}, 0}};
  bool stop_ = false;
  int64_t time_of_day_due_ = kTimeOfDayEveryMs;
  uint64_t flushes_asked_ = 0, flushes_done_ = 0;
  std::condition_variable wake_;     // the writer: a flush asked, or stop
  std::condition_variable flushed_;  // Flush: the writer has written

  // The only thread that touches the sink, so that the disk never holds up
  // the UI thread, not even at the end.
  std::thread writer_;
};
