#include "app/win32/platform.h"

#include <string>

#include "app/frm_main.h"
#include "audio/win32/windows_version.h"
#include "diagnostics/win32/crash_report_files.h"
#include "diagnostics/win32/log_file.h"
#include "win32/module_version.h"

Win32PanelPlatform::Win32PanelPlatform(ComApartment& com, const DataLocation& data)
    : com_(com),
      data_folder_(data.folder),
      lock_name_(data.LockName()),
      marker_(files_, data),
      unsaved_(files_, data, kUnsavedFileName) {}

ProgramVersion Win32PanelPlatform::Version() const {
  // One source of truth: the exe's own version resource, as loaded with it.
  const auto v = ModuleFileVersion(nullptr);
  if (!v) return {};
  return {(*v)[0], (*v)[1], (*v)[2]};
}

InstallationLock Win32PanelPlatform::LockInstallation() {
  // Local\: on a terminal server each user's session runs a copy of its
  // own; the marker still tells of a copy that shares the settings' folder.
  lock_.reset(CreateMutexW(nullptr, FALSE, lock_name_.c_str()));
  if (!lock_) return InstallationLock::Unavailable;
  switch (WaitForSingleObject(lock_.get(), 0)) {
    case WAIT_OBJECT_0: return InstallationLock::Taken;
    case WAIT_ABANDONED: return InstallationLock::Abandoned;
    case WAIT_TIMEOUT: return InstallationLock::HeldByAnother;
    default: return InstallationLock::Unavailable;
  }
}

bool Win32PanelPlatform::MarkerExists() const {
  return marker_.Exists();
}

MarkerMade Win32PanelPlatform::CreateMarker() {
  switch (marker_.Make(std::string(kMarkerText) + "\r\n")) {
    case DataFiles::Made::Yes: return MarkerMade::Yes;
    case DataFiles::Made::NameTaken: return MarkerMade::MadeMeanwhile;
    case DataFiles::Made::Refused: break;
  }
  return MarkerMade::No;
}

void Win32PanelPlatform::AdoptMarker() {
  marker_.Adopt(std::string(kMarkerText) + "\r\n");
}

void Win32PanelPlatform::DeleteMarker() {
  marker_.Remove();
}

namespace {

// When the file was last written, on the local clock.
std::optional<WallTime> LocalWriteTime(const std::optional<std::wstring>& file) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  SYSTEMTIME utc, local;
  if (!file || !GetFileAttributesExW(ExtendedLengthPath(*file).c_str(), GetFileExInfoStandard, &data) ||
      !FileTimeToSystemTime(&data.ftLastWriteTime, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
    return std::nullopt;
  }
  return WallTime{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
}

}  // namespace

std::optional<WallTime> Win32PanelPlatform::MarkerWritten() const {
  return LocalWriteTime(marker_.Found());
}

void Win32PanelPlatform::LeaveUnsavedNote() {
  unsaved_.Remove();
  (void)unsaved_.Make("Lumaveil could not save its settings at exit.\r\n");
}

std::optional<WallTime> Win32PanelPlatform::UnsavedNoteWritten() const {
  return LocalWriteTime(unsaved_.Found());
}

void Win32PanelPlatform::RemoveUnsavedNote() {
  unsaved_.Remove();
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
  const bool host_call_under_way = close_host_ && close_host_();
  if (before_com_ends_) before_com_ends_();
  com_.Uninitialize();
  // A host call that never returned may hold the library's own locks: its
  // detach code, which ExitProcess runs, could wait on them for ever, or
  // tear down what the call still uses. Ended from outside, no DLL's detach
  // code runs. The log is written out and the settings saved by now.
  if (host_call_under_way) TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exit_code));
  ExitProcess(static_cast<UINT>(exit_code));
}
