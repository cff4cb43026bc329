/*
 * Carries out the log's file operations by path, opening and closing the file within each append,
 * so no handle is kept between calls.
 */
#include "diagnostics/win32/log_file.h"

#include <windows.h>

uint64_t Win32LogFiles::Size(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  // A file that cannot be looked up counts as empty.
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

bool Win32LogFiles::Append(const std::wstring& path, std::string_view text) {
  // Others may read, copy or delete the log while it is open.
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // With append access alone, Windows puts the bytes at the file's current end, whoever wrote
  // there last.
  if (!text.empty()) WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  return true;
}

bool Win32LogFiles::Replace(const std::wstring& from, const std::wstring& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

std::wstring TempFolder() {
  wchar_t temp[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  // A result above MAX_PATH is a needed size, not a length, and gives an empty folder, as 0 does.
  std::wstring folder(temp, n > 0 && n <= MAX_PATH ? n : 0);
  if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  return folder;
}
