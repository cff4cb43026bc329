#pragma once
// What reached the audio stack: the master volume scalars in Wine's
// mmdevapi trace.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e.h"

// Run by the test command with a PulseAudio null sink and Wine's mmdevapi
// trace going to the file that LUMAVEIL_TRACE_LOG names; skipped elsewhere.
// Each test reads the master volume scalars that reached the endpoint since
// it began.
class AudioTrace : public testing::Test {
 protected:
  void SetUp() override {
    trace_log_ = std::getenv("LUMAVEIL_TRACE_LOG");
    if (trace_log_ == nullptr) GTEST_SKIP() << "needs an audio device and the mmdevapi trace";
    Mark();
  }

  // From now on.
  void Mark() { start_ = Trace().size(); }

  std::vector<std::string> Scalars() const {
    const std::string trace = Trace();
    std::vector<std::string> scalars;
    const std::string call = "AEV_SetMasterVolumeLevelScalar (";
    for (size_t at = trace.find(call, start_); at != std::string::npos; at = trace.find(call, at + 1)) {
      const size_t open = trace.find(")->(", at);
      const size_t comma = trace.find(',', open);
      if (open == std::string::npos || comma == std::string::npos) break;
      scalars.push_back(trace.substr(open + 4, comma - open - 4));
    }
    return scalars;
  }

  // How often the trace shows this call.
  size_t Calls(const std::string& name) const {
    const std::string trace = Trace();
    size_t count = 0;
    for (size_t at = trace.find(name, start_); at != std::string::npos; at = trace.find(name, at + 1)) {
      ++count;
    }
    return count;
  }

  bool LastScalarBecomes(const std::string& scalar) const {
    return Eventually([&] {
      const auto s = Scalars();
      return !s.empty() && s.back() == scalar;
    });
  }

 private:
  std::string Trace() const {
    HANDLE file = CreateFileA(trace_log_, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    std::string text;
    if (file == INVALID_HANDLE_VALUE) return text;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    CloseHandle(file);
    return text;
  }

  const char* trace_log_ = nullptr;
  size_t start_ = 0;
};
