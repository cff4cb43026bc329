#pragma once
// QuorvaneDLL: the host library, loaded by name on the first call, each
// function bound by its export name on its own first call.

#include <windows.h>

#include <string>

#include "diagnostics/diagnostic_log.h"
#include "host/host_link.h"
#include "host/win32/startup_watch.h"

// Exit code of a process whose host library or function is missing.
inline constexpr UINT kExitHostLibraryMissing = 3;

class QuorvaneDLL final : public HostLink {
 public:
  explicit QuorvaneDLL(std::wstring library = L"quorvane.dll") : library_(std::move(library)) {}
  QuorvaneDLL(const QuorvaneDLL&) = delete;
  QuorvaneDLL& operator=(const QuorvaneDLL&) = delete;
  ~QuorvaneDLL() override;

  void ReportVersion(int32_t& major, int32_t& minor, int32_t& revision) override;
  int32_t qvAPIGetSystemStatus() override;
  int32_t qvAPIGetFeedbackStatus() override;
  void qvAPIGetAmplitudeValues(double* values) override;
  void qvAPISetLumaveilStatus(int32_t status) override;

  // The diagnostics log, told before a missing library ends the process.
  void SetLog(DiagnosticLog* log) { log_ = log; }
  // Start-up's watch over the first version call, told where the library
  // is and while the message about a missing one shows.
  void SetStartupWatch(Win32StartupWatch* watch) { watch_ = watch; }

 private:
  // error: GetLastError's code for the failed load or lookup, for the log.
  [[noreturn]] void EndForMissing(const std::wstring& text, DWORD error) const;

  // Resolves an export into the type of its declaration; a missing library or
  // function tells the user and ends the process.
  template <typename Fn>
  Fn Bind(Fn& slot, const char* name);

  std::wstring library_;
  DiagnosticLog* log_ = nullptr;  // not owned
  Win32StartupWatch* watch_ = nullptr;  // not owned
  HMODULE module_ = nullptr;
  void(__stdcall* report_version_)(int32_t*, int32_t*, int32_t*) = nullptr;
  int32_t(__stdcall* get_system_status_)() = nullptr;
  int32_t(__stdcall* get_feedback_status_)() = nullptr;
  void(__stdcall* get_amplitude_values_)(double*) = nullptr;
  void(__stdcall* set_lumaveil_status_)(int32_t) = nullptr;
};
