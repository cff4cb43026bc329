#pragma once
// The diagnostics log's file, in memory: its text, the old file's text, and
// which threads wrote. It can refuse to roll over.

#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics/diagnostic_log.h"

class MemoryLogSink final : public LogSink {
 public:
  uint64_t Size() override {
    std::lock_guard lock(mutex);
    return text.size();
  }
  void Append(std::string_view t) override {
    std::lock_guard lock(mutex);
    text += t;
    writers.push_back(std::this_thread::get_id());
  }
  bool Roll() override {
    std::lock_guard lock(mutex);
    if (refuse_roll) return false;
    old = std::move(text);
    text.clear();
    return true;
  }
  std::string Text() {
    std::lock_guard lock(mutex);
    return text;
  }

  std::mutex mutex;
  bool refuse_roll = false;  // as when another program holds the file open
  std::string text, old;
  std::vector<std::thread::id> writers;
};

// The events the log gathered since the last look, without their times.
inline std::vector<std::string> PendingEvents(DiagnosticLog& log) {
  std::vector<std::string> events;
  std::istringstream lines(log.TakePending());
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    events.push_back(line.size() > 9 ? line.substr(9) : line);
  }
  return events;
}
