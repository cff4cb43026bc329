#include "app/win32/platform.h"

#include <string>

#include "app/frm_main.h"
#include "audio/win32/windows_version.h"
#include "diagnostics/win32/crash_report_files.h"
#include "diagnostics/win32/log_file.h"
#include "settings/data_folder.h"
#include "win32/module_version.h"

Win32PanelPlatform::Win32PanelPlatform(ComApartment& com, const std::wstring& data_folder)
    : com_(com), data_folder_(data_folder), marker_path_(data_folder + L"\\" + kMarkerFileName) {}

ProgramVersion Win32PanelPlatform::Version() const {
  // One source of truth: the exe's own version resource, as loaded with it.
  const auto v = ModuleFileVersion(nullptr);
  if (!v) return {};
  return {(*v)[0], (*v)[1], (*v)[2]};
}

bool Win32PanelPlatform::MarkerExists() const {
  const DWORD attributes = GetFileAttributesW(marker_path_.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void Win32PanelPlatform::CreateMarker() {
  // A marker that cannot be written is ignored: start-up goes on without it.
  HANDLE file = CreateFileW(marker_path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string line = std::string(kMarkerText) + "\r\n";
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}

void Win32PanelPlatform::DeleteMarker() {
  DeleteFileW(marker_path_.c_str());
}

std::optional<WallTime> Win32PanelPlatform::MarkerWritten() const {
  WIN32_FILE_ATTRIBUTE_DATA data;
  SYSTEMTIME utc, local;
  if (!GetFileAttributesExW(marker_path_.c_str(), GetFileExInfoStandard, &data) ||
      !FileTimeToSystemTime(&data.ftLastWriteTime, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
    return std::nullopt;
  }
  return WallTime{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
}

std::optional<CrashReportFound> Win32PanelPlatform::NewestCrashReport() const {
  std::optional<CrashReportFound> newest;
  for (const std::wstring& folder : {data_folder_, TempFolder()}) {
    std::optional<CrashReportFound> found = FindNewestCrashReport(folder);
    if (found && (!newest || found->time > newest->time)) newest = std::move(found);
  }
  return newest;
}

MessageAnswer Win32PanelPlatform::AskYesNo(std::string_view text) {
  const std::string t(text);
  const int answer = MessageBoxA(nullptr, t.c_str(), std::string(kMessageTitle).c_str(), MB_YESNO);
  return answer == IDNO ? MessageAnswer::No : MessageAnswer::Yes;
}

void Win32PanelPlatform::ShowStop(std::string_view text) {
  const std::string t(text);
  MessageBoxA(nullptr, t.c_str(), std::string(kMessageTitle).c_str(), MB_OK | MB_ICONERROR);
}

bool Win32PanelPlatform::IsWindowsNT6() const {
  return ::IsWindowsNT6();
}

void Win32PanelPlatform::EndProcess(int exit_code) {
  if (before_com_ends_) before_com_ends_();
  com_.Uninitialize();
  ExitProcess(static_cast<UINT>(exit_code));
}
