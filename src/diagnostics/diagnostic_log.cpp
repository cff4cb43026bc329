#include "diagnostics/diagnostic_log.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <utility>

void WriteBounded(LogSink& sink, std::string_view text, uint64_t limit, std::string_view carried) {
  if (text.empty()) return;
  const uint64_t size = sink.Size();
  if (size > 0 && size + text.size() > limit) {
    sink.Roll();
    if (!carried.empty()) sink.Append(carried);
  }
  sink.Append(text);
}

bool HasLogSwitch(std::wstring_view command_line) {
  size_t i = 0;
  while (i < command_line.size()) {
    while (i < command_line.size() && (command_line[i] == L' ' || command_line[i] == L'\t')) ++i;
    const size_t start = i;
    while (i < command_line.size() && command_line[i] != L' ' && command_line[i] != L'\t') ++i;
    std::wstring_view word = command_line.substr(start, i - start);
    if (word.size() >= 2 && word.front() == L'"' && word.back() == L'"') word = word.substr(1, word.size() - 2);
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

std::string HexCode(uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

DiagnosticLog::DiagnosticLog(std::function<int64_t()> now_ms, LogSink* sink)
    : now_ms_(std::move(now_ms)), sink_(sink) {
  if (sink_ != nullptr) writer_ = std::thread([this] { Run(); });
}

DiagnosticLog::~DiagnosticLog() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  if (writer_.joinable()) writer_.join();
  Flush();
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

std::string DiagnosticLog::Stamped(std::string_view text) const {
  char time[24];
  std::snprintf(time, sizeof time, "%8lld ", static_cast<long long>(now_ms_()));
  return time + std::string(text);
}

void DiagnosticLog::Event(std::string_view text) {
  std::string line = Stamped(text);
  std::lock_guard lock(mutex_);
  Append(std::move(line));
}

void DiagnosticLog::Fact(std::string_view text) {
  const std::string line = Stamped(text);
  std::lock_guard lock(mutex_);
  Carry(line);
}

void DiagnosticLog::WriteRepeats() {
  if (repeats_ == 0) return;
  Append(Stamped("volume call failed the same way " + std::to_string(repeats_) +
                 (repeats_ == 1 ? " more time" : " more times")));
  repeats_ = 0;
}

void DiagnosticLog::VolumeFailed(std::string_view path, std::string_view level, std::string_view why) {
  const std::string failure = std::string(path) + ": " + std::string(why);
  {
    std::lock_guard lock(mutex_);
    if (failure == failure_) {
      ++repeats_;
      return;
    }
    WriteRepeats();
    failure_ = failure;
  }
  Event("volume call failed: " + std::string(path) + ", level " + std::string(level) + ": " + std::string(why));
}

void DiagnosticLog::VolumeSucceeded() {
  std::lock_guard lock(mutex_);
  WriteRepeats();
  failure_.clear();
}

std::string DiagnosticLog::TakePending() {
  std::lock_guard lock(mutex_);
  return std::exchange(pending_, {});
}

void DiagnosticLog::Flush() {
  if (sink_ == nullptr) return;
  std::lock_guard write(write_mutex_);
  {
    std::lock_guard lock(mutex_);
    WriteRepeats();
  }
  Write();
}

void DiagnosticLog::Write() {
  std::string text, carried;
  {
    std::lock_guard lock(mutex_);
    text = std::exchange(pending_, {});
    // Only the lines already in a file: the rest are in this text.
    if (carried_written_ > 0) {
      carried = carried_.substr(0, carried_written_) + "(earlier lines of this run: in the old log)\r\n";
    }
    carried_written_ = carried_.size();
  }
  WriteBounded(*sink_, text, kLogLimitBytes, carried);
}

void DiagnosticLog::Run() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    wake_.wait_for(lock, std::chrono::milliseconds(kLogWriteIntervalMs), [this] { return stop_; });
    if (stop_) return;
    lock.unlock();
    {
      // Taken under the writer's lock, so that a Flush never writes later
      // lines before these.
      std::lock_guard write(write_mutex_);
      Write();
    }
    lock.lock();
  }
}
