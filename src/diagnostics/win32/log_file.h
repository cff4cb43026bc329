#pragma once
// The diagnostics log's file functions on the real file system, and the
// temporary folder it falls back to.

#include <string>

#include "diagnostics/log_file.h"

class Win32LogFiles final : public LogFiles {
 public:
  [[nodiscard]] uint64_t Size(const std::wstring& path) override;
  bool Append(const std::wstring& path, std::string_view text) override;
  [[nodiscard]] bool Replace(const std::wstring& from, const std::wstring& to) override;
};

// %TEMP%, with no trailing backslash: where the log and the crash reports
// go when the settings' folder takes no file.
[[nodiscard]] std::wstring TempFolder();
