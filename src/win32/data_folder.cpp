/*
 * DataFolder probes the program folder with a real file and turns to PerUserFolder only when that
 * fails. An empty string is the failure value of the steps it combines. The program folder is also
 * the last resort.
 */
#include "win32/data_folder.h"

#include <windows.h>

#include "win32/program_path.h"

namespace {

std::wstring LocalAppData() {
  wchar_t buffer[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, MAX_PATH);
  // On success n leaves out the terminating null; for a value that doesn't fit, it is the size
  // needed, which is above MAX_PATH, so such a value counts as unset.
  return n > 0 && n < MAX_PATH ? std::wstring(buffer, n) : std::wstring();
}

}  // namespace

bool CanWriteFolder(const std::wstring& folder) {
  const std::wstring probe = folder + L"\\lumaveil-" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  // CREATE_NEW fails rather than open an existing file, and closing the handle deletes the probe.
  HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

std::wstring PerUserFolder(const std::wstring& program_folder, const std::wstring& root) {
  if (root.empty()) return {};
  const std::wstring folder = root + L"\\Lumaveil";
  // Makes only the last level, so root must exist already; a folder from an earlier run is
  // accepted.
  if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return {};
  const std::wstring settings = folder + L"\\" + kSettingsFileName;
  // Never over the user's own settings; a read-only original must not make
  // the copy read-only too.
  if (CopyFileW((program_folder + L"\\" + kSettingsFileName).c_str(), settings.c_str(), TRUE)) {
    const DWORD attributes = GetFileAttributesW(settings.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      SetFileAttributesW(settings.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
  }
  // Returned even when no settings were copied.
  return folder;
}

std::wstring DataFolder() {
  const std::wstring program_folder = ProgramFolder();
  if (CanWriteFolder(program_folder)) return program_folder;
  const std::wstring per_user = PerUserFolder(program_folder, LocalAppData());
  // With nowhere to write, the settings are still read from beside the exe.
  return per_user.empty() ? program_folder : per_user;
}
