/*
 * Sets up the diagnostics log when the command line has the log switch, and writes the opening
 * facts into it. The constructor fixes the log's time zero, opens the file and writes the header;
 * StartupFacts later adds what the start found out. Without the switch both optionals stay empty,
 * and StartupFacts does nothing.
 */
#include "app/win32/run_log.h"

#include <windows.h>

#include <cstdio>

#include "audio/win32/windows_version.h"
#include "diagnostics/startup_facts.h"
#include "diagnostics/win32/log_path.h"
#include "version.h"
#include "settings/win32/data_files.h"
#include "win32/twip_placement.h"

namespace {

// The counter's frequency is fixed while the system runs, so it can be asked for at each call and
// need not be kept with the start.
int64_t Milliseconds(const LARGE_INTEGER& from) {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return CounterMs(now.QuadPart - from.QuadPart, frequency.QuadPart);
}

WallTime LocalTime() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

// The version as the kernel gives it, which a program whose manifest
// declares no Windows after 8 is otherwise not told. For the log only: the
// volume path is chosen by what Windows reports.
std::optional<KernelVersion> KernelWindowsVersion() {
  using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
  const auto get = reinterpret_cast<RtlGetVersionFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  OSVERSIONINFOW info{};
  // RtlGetVersion requires the structure's size to be filled in before the call.
  info.dwOSVersionInfoSize = sizeof(info);
  // The answer is an NTSTATUS, where 0 means success.
  if (get == nullptr || get(&info) != 0) return std::nullopt;
  return KernelVersion{info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber};
}

}  // namespace

RunLog::RunLog(const wchar_t* command_line, const std::wstring& data_folder) {
  if (command_line == nullptr || !HasLogSwitch(command_line)) return;
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  // Kept raw, not as milliseconds: the performance counter is shared by the whole system, so
  // another process can count from the same zero.
  clock_start_ = start.QuadPart;
  file_.emplace(files_, LogFilePath(files_, data_folder, TempFolder()));
  // The log keeps a pointer into file_, so file_ must be filled first. It is also declared before
  // log_ and therefore outlives it at destruction.
  log_.emplace([start] { return Milliseconds(start); }, &*file_, [] { return TimeOfDayLine(LocalTime()); });

  SYSTEMTIME t;
  GetLocalTime(&t);
  char header[160];
  // snprintf cuts a longer line to fit the buffer and still ends it with a null. Single digits are
  // padded: 9:07:03 reads 09:07:03.
  std::snprintf(header, sizeof header,
                "=== Lumaveil " LUMAVEIL_VERSION_TEXT ", %s, started %04u-%02u-%02u %02u:%02u:%02u, process %lu ===",
                sizeof(void*) == 8 ? "64-bit" : "32-bit", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond, static_cast<unsigned long>(GetCurrentProcessId()));
  log_->Header(header);
}

void RunLog::StartupFacts(const DataLocation& data, ByteOrderMark settings_mark, bool high_resolution_timer,
                          ThrottlingOptOut throttling) {
  if (!log_) return;
  // Here a result of 0 means that the query failed, the opposite of RtlGetVersion's answer above.
  const VersionQuery v = QueryWindowsVersion();
  log_->Fact("Windows reports version " + std::to_string(v.major_version) + "." + std::to_string(v.minor_version) +
             " build " + std::to_string(v.build_number) + ", platform " + std::to_string(v.platform_id) +
             (v.result == 0 ? " (the query failed)" : "") + ": volume through " +
             (IsWindowsNT6Verdict(v) ? "the Core Audio endpoint" : "the winmm mixer"));
  log_->Fact(KernelVersionFact(KernelWindowsVersion()));
  log_->Fact(high_resolution_timer ? "timer: high-resolution waitable timer"
                                   : "timer: waitable timer with the system timer at 1 ms (no high-resolution timer)");
  log_->Fact(std::string(ThrottlingOptOutText(throttling)));

  Win32DataFiles files;
  const std::wstring settings = data.folder + L"\\" + kSettingsFileName;
  log_->Fact("settings file: " + LogPath(settings) + (files.FileExists(settings) ? "" : " (not there yet)") +
             (CanKeepSettingsIn(files, data.folder, GetCurrentProcessId())
                  ? ", can be written"
                  : ", cannot be written: changes will not be kept"));
  if (const std::string mark = ByteOrderMarkFact(settings_mark); !mark.empty()) log_->Fact(mark);
  for (const std::string& fact : DataFolderFacts(data, LogPath)) log_->Fact(fact);
  log_->Fact(MarkerFact(data.marker, LogPath(data.folder), LogPath(data.own_folder)));
  // file_ is filled wherever log_ is, so the check at the top covers this access too.
  log_->Fact("log file: " + LogPath(file_->path()));
  log_->Fact("screen: " + std::to_string(SystemDpi()) + " dpi");
}
