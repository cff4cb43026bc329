/*
 * Gathers log lines in memory and lets one writer thread carry them to a sink. Callers add to
 * pending_ under mutex_; Run wakes on its interval, on a flush ticket or on stop, and Write swaps
 * the buffer out and hands it to BoundedLogWriter with the lock released. Lines added through
 * Carry are kept in carried_ as well, to head the file after a roll. Folding sits in front of the
 * buffer: a repeated key only raises a count, which is written ahead of the line that breaks the
 * row. The destructor sets stop_ and joins, so the last write ends before the members go.
 */
#include "diagnostics/diagnostic_log.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <utility>

namespace {

// Room kept below the hard bound for the line that tells of dropped lines.
constexpr uint64_t kNoteRoom = 200;

// A last piece without a newline counts too: "a\nb" gives 1 + 1 = 2, "a\n" gives 1.
uint64_t CountLines(std::string_view text) {
  const auto breaks = static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
  return breaks + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

}  // namespace

void BoundedLogWriter::Write(std::string_view text, std::string_view carried, bool last) {
  if (text.empty() && !(last && dropped_ > 0)) return;
  uint64_t size = sink_.Size();
  if (!text.empty()) {
    // An empty file is not rolled, however long the text. With a limit of 1000, 150 bytes roll a
    // file of 900. Roll stands last because it acts, not just tests.
    if (size > 0 && size + text.size() > limit_ && sink_.Roll()) {
      size = 0;
      dropping_ = false;
      AppendLines(carried, size);
      AppendDroppedNote(size);
    }
    AppendLines(text, size);
  }
  if (last) AppendDroppedNote(size);
}

void BoundedLogWriter::AppendLines(std::string_view text, uint64_t& size) {
  // A limit of 1000 gives 2000 - 200 = 1800. The min keeps a small limit from wrapping below zero:
  // 50 gives 100 - 50 = 50.
  const uint64_t bound = 2 * limit_ - std::min(kNoteRoom, limit_);
  size_t fits = 0;
  if (!dropping_) {
    while (fits < text.size()) {
      const size_t end = text.find('\n', fits);
      const size_t next = end == std::string_view::npos ? text.size() : end + 1;
      // next counts from the start of text, so size + next is the file's size with every line up
      // to this one.
      if (size + next > bound) break;
      fits = next;
    }
  }
  if (fits > 0) {
    sink_.Append(text.substr(0, fits));
    size += fits;
  }
  if (fits == text.size()) return;
  dropping_ = true;
  dropped_ += CountLines(text.substr(fits));
}

void BoundedLogWriter::AppendDroppedNote(uint64_t& size) {
  if (dropped_ == 0) return;
  const std::string note = "(" + std::to_string(dropped_) + (dropped_ == 1 ? " line" : " lines") +
                           " of this run dropped: the log could not be rolled over, as another program held it "
                           "open)\r\n";
  dropped_ = 0;
  if (size + note.size() > 2 * limit_) return;
  sink_.Append(note);
  size += note.size();
}

bool HasLogSwitch(std::wstring_view command_line) {
  size_t i = 0;
  while (i < command_line.size()) {
    while (i < command_line.size() && (command_line[i] == L' ' || command_line[i] == L'\t')) ++i;
    const size_t start = i;
    while (i < command_line.size() && command_line[i] != L' ' && command_line[i] != L'\t') ++i;
    std::wstring_view word = command_line.substr(start, i - start);
    if (word.size() >= 2 && word.front() == L'"' && word.back() == L'"') word = word.substr(1, word.size() - 2);
    // Tested before the single dash, which would leave "-log" of "--log", four characters that
    // match nothing.
    if (word.starts_with(L"--")) {
      word.remove_prefix(2);
    } else if (word.starts_with(L"-") || word.starts_with(L"/")) {
      word.remove_prefix(1);
    } else {
      continue;
    }
    if (word.size() == 3 && std::towlower(word[0]) == L'l' && std::towlower(word[1]) == L'o' &&
        std::towlower(word[2]) == L'g') {
      return true;
    }
  }
  return false;
}

// Whole seconds and the rest are scaled apart: 25,000,000 counts at 10,000,000 give 2000 + 500 =
// 2500. The frequency must not be zero.
int64_t CounterMs(int64_t counts, int64_t frequency) {
  // counts x 1000 would overflow after some 40 days at a processor clock's rate.
  return counts / frequency * 1000 + counts % frequency * 1000 / frequency;
}

std::string HexCode(uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

// Without a sink writer_ stays unjoinable, which Flush and the destructor test. file_ is made
// before the thread starts, since Run writes through it. now_ms is called from the writer thread
// too, at times with mutex_ held, so it must not call back into the log.
DiagnosticLog::DiagnosticLog(std::function<int64_t()> now_ms, LogSink* sink, std::function<std::string()> time_of_day)
    : now_ms_(std::move(now_ms)), time_of_day_(std::move(time_of_day)) {
  if (sink == nullptr) return;
  file_.emplace(*sink);
  writer_ = std::thread([this] { Run(); });
}

DiagnosticLog::~DiagnosticLog() {
  {
    std::lock_guard lock(mutex_);
    // Put in the buffer before stop_ is set, so that the writer's last pass takes the counts
    // along.
    WriteAllRepeats();
    stop_ = true;
  }
  wake_.notify_one();
  // The writer writes what is left before it ends.
  if (writer_.joinable()) writer_.join();
}

void DiagnosticLog::Append(std::string line) {
  pending_ += line;
  pending_ += "\r\n";
}

void DiagnosticLog::Carry(const std::string& line) {
  Append(line);
  carried_ += line;
  carried_ += "\r\n";
}

void DiagnosticLog::Header(std::string_view text) {
  std::lock_guard lock(mutex_);
  Carry(std::string(text));
}

std::string DiagnosticLog::Stamped(int64_t now, std::string_view text) {
  char time[24];
  std::snprintf(time, sizeof time, "%8lld ", static_cast<long long>(now));
  return time + std::string(text);
}

// The next time due is a whole hour of the run, not an hour from now: at 7,500,000 ms it becomes
// (2 + 1) * 3,600,000 = 10,800,000.
void DiagnosticLog::TellTimeOfDay(int64_t now) {
  if (!time_of_day_ || now < time_of_day_due_) return;
  // After a sleep of the machine, once, and on the hour of the run again.
  time_of_day_due_ = (now / kTimeOfDayEveryMs + 1) * kTimeOfDayEveryMs;
  Append(Stamped(now, time_of_day_()));
}

void DiagnosticLog::Event(std::string_view text) {
  const int64_t now = now_ms_();
  std::string line = Stamped(now, text);
  std::lock_guard lock(mutex_);
  TellTimeOfDay(now);
  Append(std::move(line));
}

void DiagnosticLog::Fact(std::string_view text) {
  const int64_t now = now_ms_();
  const std::string line = Stamped(now, text);
  std::lock_guard lock(mutex_);
  TellTimeOfDay(now);
  Carry(line);
}

// The key stays, so after a Flush the same row goes on counting from zero instead of writing its
// line in full again.
void DiagnosticLog::WriteRepeats(Fold& fold) {
  if (fold.repeats == 0) return;
  Append(Stamped(std::string(fold.repeat_text) + " " + std::to_string(fold.repeats) +
                 (fold.repeats == 1 ? " more time" : " more times")));
  fold.repeats = 0;
}

void DiagnosticLog::WriteAllRepeats() {
  for (Fold& fold : folds_) WriteRepeats(fold);
}

void DiagnosticLog::Repeating(Fold& fold, std::string key, std::string_view line) {
  {
    std::lock_guard lock(mutex_);
    if (key == fold.key) {
      ++fold.repeats;
      return;
    }
    WriteRepeats(fold);
    fold.key = std::move(key);
  }
  // Event locks mutex_ itself, so the block above must have released it; calling it inside would
  // deadlock.
  Event(line);
}

void DiagnosticLog::EndRepeats(Fold& fold) {
  std::lock_guard lock(mutex_);
  WriteRepeats(fold);
  // With no key left, the next line is written in full even when it equals the last one.
  fold.key.clear();
}

// The level is left out of the key: a failure at another level, with the same path and reason, is
// only counted.
void DiagnosticLog::VolumeFailed(std::string_view path, std::string_view level, std::string_view why) {
  Repeating(folds_[0], std::string(path) + ": " + std::string(why),
            "volume call failed: " + std::string(path) + ", level " + std::string(level) + ": " + std::string(why));
}

void DiagnosticLog::VolumeSucceeded() {
  EndRepeats(folds_[0]);
}

void DiagnosticLog::OverlayRaised(std::string_view above, bool worked) {
  const std::string window(above);
  // The sign makes a change of outcome for the same window break the row.
  Repeating(folds_[1], (worked ? "+" : "-") + window,
            worked ? "overlay put back on top, above " + window
                   : "overlay raised in vain: " + window + " stays above it");
}

void DiagnosticLog::OverlayMoveAsked(std::string_view above) {
  const std::string window(above);
  Repeating(folds_[1], "~" + window, "overlay asked " + window + " to go beneath it");
}

void DiagnosticLog::OverlayRaisesEnded() {
  EndRepeats(folds_[1]);
}

std::string DiagnosticLog::TakePending() {
  std::lock_guard lock(mutex_);
  return std::exchange(pending_, {});
}

void DiagnosticLog::Flush(std::string_view last) {
  if (!writer_.joinable()) return;
  std::string last_line = last.empty() ? std::string() : Stamped(last);
  std::unique_lock lock(mutex_);
  WriteAllRepeats();
  if (!last_line.empty()) Append(std::move(last_line));
  // A write already under way took its text earlier, so only a pass that starts after this ticket
  // satisfies the wait. One pass may serve several tickets, hence >=.
  const uint64_t ticket = ++flushes_asked_;
  wake_.notify_one();
  flushed_.wait_for(lock, std::chrono::milliseconds(kLogFlushWaitMs), [&] { return flushes_done_ >= ticket; });
}

void DiagnosticLog::Write(bool last) {
  std::string text, carried;
  {
    std::lock_guard lock(mutex_);
    text = std::exchange(pending_, {});
    // Only the lines already in a file: the rest are in this text.
    if (carried_written_ > 0) {
      // If 80 bytes were taken before and a fact came since, only those 80 go here; the fact is
      // still in text and would otherwise stand twice in the new file.
      carried = carried_.substr(0, carried_written_) + "(earlier lines of this run: in the old log)\r\n";
    }
    carried_written_ = carried_.size();
  }
  file_->Write(text, carried, last);
}

void DiagnosticLog::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait_for(lock, std::chrono::milliseconds(kLogWriteIntervalMs),
                   [this] { return stop_ || flushes_asked_ != flushes_done_; });
    TellTimeOfDay(now_ms_());  // in a quiet hour too
    const bool stop = stop_;
    // Copied before the lock is released: a flush or stop that comes during the write is not
    // marked as done, and the next wait returns at once for another pass.
    const uint64_t asked = flushes_asked_;
    // A flush comes at the end of the run, as does stop.
    const bool last = stop || asked != flushes_done_;
    lock.unlock();
    Write(last);
    lock.lock();
    flushes_done_ = asked;
    flushed_.notify_all();
    if (stop) return;
  }
}
