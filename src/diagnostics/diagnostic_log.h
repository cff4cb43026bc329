#pragma once
// The diagnostics log that `lumaveil.exe /log` keeps for a support request:
// one line per event, each with the milliseconds since the program started.
//
// An event only appends a line to a buffer; a writer thread hands the
// buffer to the file at most every 250 ms, and Flush writes it at once
// (before the process ends). So a tick never waits for the disk.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

inline constexpr uint64_t kLogLimitBytes = 1u << 20;
inline constexpr int kLogWriteIntervalMs = 250;

// Where the log's text goes: a file that can be started afresh.
class LogSink {
 public:
  virtual ~LogSink() = default;
  // Bytes in the current file; 0 when there is none.
  [[nodiscard]] virtual uint64_t Size() = 0;
  virtual void Append(std::string_view text) = 0;
  // The current file becomes the old one, replacing an older one, and the
  // next Append starts a new file.
  virtual void Roll() = 0;
};

// Appends text, rolling the file first when the text would take it past
// the limit, so the file stays bounded and the latest lines are kept. A new
// file after a roll starts with `carried`.
void WriteBounded(LogSink& sink, std::string_view text, uint64_t limit = kLogLimitBytes,
                  std::string_view carried = {});

// Whether the command line asks for the log: /log, -log or --log, in any
// letter case, as one of its words.
[[nodiscard]] bool HasLogSwitch(std::wstring_view command_line);

// "0x80004001": an HRESULT or other 32-bit code as Windows tools show it.
[[nodiscard]] std::string HexCode(uint32_t code);

class DiagnosticLog {
 public:
  // now_ms: milliseconds since the program started. With a sink, a writer
  // thread runs until the log is destroyed; without one, lines only gather
  // (for tests, through TakePending).
  explicit DiagnosticLog(std::function<int64_t()> now_ms, LogSink* sink = nullptr);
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

  // Writes everything gathered so far to the sink now.
  void Flush();

  // The lines gathered since the last take (for tests; the writer takes them
  // with what a new file starts with).
  [[nodiscard]] std::string TakePending();

 private:
  [[nodiscard]] std::string Stamped(std::string_view text) const;  // the time, then text
  void Append(std::string line);  // with the lock held
  // Appends a line that also starts each file after a roll; with the lock held.
  void Carry(const std::string& line);
  void Write();                   // with the writer's lock held
  void WriteRepeats();            // with the lock held
  void Run();

  std::function<int64_t()> now_ms_;
  LogSink* sink_;  // not owned

  std::mutex mutex_;  // guards the fields below; events come from the UI thread
  std::string pending_;
  std::string carried_;         // the header and facts, for a file after a roll
  size_t carried_written_ = 0;  // how much of carried_ a write has taken
  std::string failure_;  // the path and why of the last failed volume call
  int64_t repeats_ = 0;
  bool stop_ = false;
  std::condition_variable wake_;

  std::mutex write_mutex_;  // one writer at a time: the thread or Flush
  std::thread writer_;
};
