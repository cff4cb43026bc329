#pragma once
// A crash report's files and the module a faulting address lies in. Called
// on the fault path's own thread after a fault, except FindNewestCrashReport
// (the next start's look).

#include <windows.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "diagnostics/crash_report.h"

// The module holding an address: its file name (UTF-8, in the caller's
// buffer), the offset into it and its version. An empty name for an address
// in no module.
struct FaultModule {
  std::string_view name;
  uint64_t offset = 0;
  std::optional<std::array<uint16_t, 4>> version;
};
[[nodiscard]] FaultModule FindFaultModule(uint64_t address, std::span<char> name_buffer);

// A new file holding text, replacing one of that name; false when the
// folder takes no file.
[[nodiscard]] bool WriteReportNote(const wchar_t* path, std::string_view text);

// A small dump of this process with its threads' information, the faulting
// thread's exception among them. dbghelp: the system's dbghelp.dll (empty
// when its path is not known), loaded only now, so that no start pays for
// it. No file is left when it fails.
[[nodiscard]] bool WriteMiniDump(const wchar_t* path, const wchar_t* dbghelp, EXCEPTION_POINTERS* exception,
                                 DWORD thread_id);

// Removes the reports of folder beyond the newest kCrashReportsKept.
void RemoveOlderCrashReports(const std::wstring& folder);

// The newest report in folder.
[[nodiscard]] std::optional<CrashReportFound> FindNewestCrashReport(const std::wstring& folder);
