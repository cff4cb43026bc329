#include "settings/win32/data_files.h"

#include <windows.h>

#include "win32/program_path.h"

namespace {

std::wstring Long(const std::wstring& path) { return ExtendedLengthPath(path); }

bool CreateFolder(const std::wstring& folder) {
  return CreateDirectoryW(Long(folder).c_str(), nullptr) != FALSE || GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace

bool Win32DataFiles::FileExists(const std::wstring& file) {
  const DWORD attributes = GetFileAttributesW(Long(file).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool Win32DataFiles::OpensForWriting(const std::wstring& file) {
  HANDLE handle = CreateFileW(Long(file).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // A program holding the file open without sharing does so for a while,
    // not for good: the rights are what count.
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
  }
  CloseHandle(handle);
  return true;
}

DataFiles::Made Win32DataFiles::MakeAndRemove(const std::wstring& file) {
  HANDLE handle = CreateFileW(Long(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? Made::NameTaken : Made::Refused;
  }
  CloseHandle(handle);
  return Made::Yes;
}

bool Win32DataFiles::MakeFolder(const std::wstring& folder) {
  if (CreateFolder(folder)) return true;
  if (GetLastError() != ERROR_PATH_NOT_FOUND) return false;
  const auto slash = folder.find_last_of(L'\\');
  return slash != std::wstring::npos && slash > 0 && MakeFolder(folder.substr(0, slash)) && CreateFolder(folder);
}

bool Win32DataFiles::CopyNew(const std::wstring& from, const std::wstring& to) {
  const std::wstring copy = Long(to);
  if (!CopyFileW(Long(from).c_str(), copy.c_str(), TRUE)) return false;
  // A read-only original must not make the copy read-only too.
  const DWORD attributes = GetFileAttributesW(copy.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesW(copy.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  return true;
}

bool Win32DataFiles::MakeFile(const std::wstring& file, std::string_view text) {
  HANDLE handle = CreateFileW(Long(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  // Only the file's being there counts: a text cut short does no harm.
  DWORD written = 0;
  ::WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(handle);
  return true;
}

void Win32DataFiles::RemoveFile(const std::wstring& file) {
  DeleteFileW(Long(file).c_str());
}

namespace {

// Empty when it is not set.
std::wstring LocalAppData() {
  std::wstring value(MAX_PATH, L'\0');
  DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), static_cast<DWORD>(value.size()));
  if (n >= value.size()) {  // too small: n is the size it needs
    value.resize(n);
    n = GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), static_cast<DWORD>(value.size()));
  }
  value.resize(n < value.size() ? n : 0);
  return value;
}

}  // namespace

DataLocation DataFolder() {
  Win32DataFiles files;
  return ChooseDataFolder(files, ProgramFolder(), LocalAppData(), GetCurrentProcessId());
}
