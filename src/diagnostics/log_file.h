#pragma once
// The diagnostics log's file, by the same long-path rules as the settings
// and the marker: past the classic limits its paths go to Windows after
// \\?\, so a program folder deep in a tree keeps its log beside the
// settings, where support looks for it.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "diagnostics/diagnostic_log.h"

inline constexpr wchar_t kLogFileName[] = L"lumaveil.log";

// The file functions the log uses, given whole paths as Windows takes them.
class LogFiles {
 public:
  virtual ~LogFiles() = default;
  // Bytes in the file; 0 without one.
  [[nodiscard]] virtual uint64_t Size(const std::wstring& path) = 0;
  // Opens the file for appending (made when missing), sharing everything,
  // and appends text; false when it does not open.
  virtual bool Append(const std::wstring& path, std::string_view text) = 0;
  // Renames from to to, replacing it; false when refused.
  [[nodiscard]] virtual bool Replace(const std::wstring& from, const std::wstring& to) = 0;
};

// Opened for each write (from the log's writer thread, a few times a second
// at most), so the user can copy or delete it while the program runs.
class LogFile final : public LogSink {
 public:
  LogFile(LogFiles& files, std::wstring path) : files_(files), path_(std::move(path)) {}

  [[nodiscard]] uint64_t Size() override;
  void Append(std::string_view text) override;
  // lumaveil.log becomes lumaveil.log.old; refused while another program
  // holds either open without sharing its deletion.
  [[nodiscard]] bool Roll() override;

  // As the user knows it, for the log's own account.
  [[nodiscard]] const std::wstring& path() const { return path_; }

 private:
  LogFiles& files_;
  std::wstring path_;
};

// lumaveil.log beside the settings file, or in the temporary folder when it
// cannot be appended to there (a folder that takes no file, a log file made
// read-only). May make an empty log file.
[[nodiscard]] std::wstring LogFilePath(LogFiles& files, const std::wstring& data_folder,
                                       const std::wstring& temp_folder);
