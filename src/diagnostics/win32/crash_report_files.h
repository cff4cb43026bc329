#pragma once
// A report's files and the module an address lies in. Called after a fault
// on the fault path's own thread, or by the guardian from outside, except
// FindNewestCrashReport (the next start's look).

#include <windows.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "diagnostics/crash_report.h"

// The module of this process holding an address: where it lies, its file
// name (UTF-8, in the caller's buffer) and its version. Nothing found (an
// empty span) for an address in no module.
[[nodiscard]] ModuleSpan FindFaultModule(uint64_t address, std::span<char> name_buffer);

// A note's file, made before its text is known and written once: the dump
// is written between the two, and the note tells of it.
class ReportNote {
 public:
  ReportNote() = default;
  ReportNote(const ReportNote&) = delete;
  ReportNote& operator=(const ReportNote&) = delete;
  ~ReportNote() { Close(); }

  // A new file, replacing one of that name; false when the folder takes no file.
  [[nodiscard]] bool Make(const wchar_t* path);
  // Whether the whole text was written.
  [[nodiscard]] bool Write(std::string_view text);
  void Close();

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

// A small dump of a process as a report of that kind has it (DumpType),
// this process or another (the guardian's view of the program), with the
// faulting thread's exception where given: exception is an address in that
// process when client_pointers. dbghelp: the system's dbghelp.dll, loaded
// beforehand (nullptr when it could not be). No file is left when it fails.
[[nodiscard]] DumpOutcome WriteMiniDump(HMODULE dbghelp, ReportKind kind, HANDLE process, const wchar_t* path,
                                        DWORD thread_id, EXCEPTION_POINTERS* exception, bool client_pointers);

// A report's file renamed, replacing one of the new name; whether it was.
[[nodiscard]] bool RenameReportFile(const wchar_t* from, const wchar_t* to);
void RemoveReportFile(const wchar_t* path);

// Removes the reports of that kind in folder beyond the newest kReportsKept,
// and those left unfinished before the newest.
void RemoveOlderReports(ReportKind kind, const std::wstring& folder);

// The newest crash report in folder.
[[nodiscard]] std::optional<CrashReportFound> FindNewestCrashReport(const std::wstring& folder);
