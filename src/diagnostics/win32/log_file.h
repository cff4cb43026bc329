#pragma once
// The diagnostics log's file. Opened for each write (from the log's writer
// thread, a few times a second at most), so the user can copy or delete it
// while the program runs.

#include <string>

#include "diagnostics/diagnostic_log.h"

class LogFile final : public LogSink {
 public:
  explicit LogFile(std::wstring path) : path_(std::move(path)) {}

  [[nodiscard]] uint64_t Size() override;
  void Append(std::string_view text) override;
  // lumaveil.log becomes lumaveil.log.old; refused while another program
  // holds either open without sharing its deletion.
  [[nodiscard]] bool Roll() override;

  [[nodiscard]] const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
};

inline constexpr wchar_t kLogFileName[] = L"lumaveil.log";

// lumaveil.log beside the settings file, or in %TEMP% when it cannot be
// appended to there.
[[nodiscard]] std::wstring LogFilePath(const std::wstring& data_folder);

// %TEMP%, with no trailing backslash: where the log and the crash reports
// go when the settings' folder takes no file.
[[nodiscard]] std::wstring TempFolder();
