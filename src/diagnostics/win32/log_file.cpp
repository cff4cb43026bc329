#include "diagnostics/win32/log_file.h"

#include <windows.h>

namespace {

// Others may read, copy or delete the log while it is open.
HANDLE OpenForAppending(const std::wstring& path) {
  return CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

uint64_t LogFile::Size() {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path_.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

void LogFile::Append(std::string_view text) {
  HANDLE file = OpenForAppending(path_);
  if (file == INVALID_HANDLE_VALUE) return;  // the log must never stop the program
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

bool LogFile::Roll() {
  return MoveFileExW(path_.c_str(), (path_ + L".old").c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

std::wstring LogFilePath(const std::wstring& data_folder) {
  // A folder that takes no new file and a log file made read-only both say no.
  const std::wstring beside = data_folder + L"\\" + kLogFileName;
  if (HANDLE file = OpenForAppending(beside); file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return beside;
  }
  return TempFolder() + L"\\" + kLogFileName;
}

std::wstring TempFolder() {
  wchar_t temp[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  std::wstring folder(temp, n > 0 && n <= MAX_PATH ? n : 0);
  if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  return folder;
}
