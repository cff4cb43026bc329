#pragma once
// The diagnostics log of a run started with /log: its file beside the
// settings (or in %TEMP%), its clock, and the facts of the start.

#include <optional>
#include <string>

#include "app/power_throttling.h"
#include "diagnostics/diagnostic_log.h"
#include "diagnostics/win32/log_file.h"
#include "settings/data_folder.h"

class RunLog {
 public:
  // Nothing is written unless the command line asks for the log.
  RunLog(const wchar_t* command_line, const std::wstring& data_folder);
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  // nullptr without /log.
  [[nodiscard]] DiagnosticLog* Log() { return log_ ? &*log_ : nullptr; }

  // The program and the machine as this run found them; settings_mark:
  // what was done of a byte-order mark at the settings file's start.
  void StartupFacts(const DataLocation& data, ByteOrderMark settings_mark, bool high_resolution_timer,
                    ThrottlingOptOut throttling);

  // For another process's lines in the same log (the guardian's): the
  // file, empty without /log, and the performance counter at the log's 0.
  [[nodiscard]] std::wstring Path() const { return file_ ? file_->path() : std::wstring(); }
  [[nodiscard]] int64_t ClockStart() const { return clock_start_; }

 private:
  Win32LogFiles files_;
  int64_t clock_start_ = 0;
  std::optional<LogFile> file_;
  std::optional<DiagnosticLog> log_;
};
