#include "settings/win32/data_files.h"

#include <windows.h>
#include <objbase.h>

#include "win32/program_path.h"
#include "win32/system_library.h"

namespace {

std::wstring Long(const std::wstring& path) { return ExtendedLengthPath(path); }

bool CreateFolder(const std::wstring& folder) {
  return CreateDirectoryW(Long(folder).c_str(), nullptr) != FALSE || GetLastError() == ERROR_ALREADY_EXISTS;
}

DataFiles::Made MadeOrWhyNot() {
  const DWORD error = GetLastError();
  return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? DataFiles::Made::NameTaken
                                                                     : DataFiles::Made::Refused;
}

// FOLDERID_LocalAppData, spelled out: mingw keeps the known folders' ids
// in a library of its own.
constexpr GUID kLocalAppDataId = {0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};
constexpr DWORD kDontVerify = 0x00004000;  // KF_FLAG_DONT_VERIFY: no wait on a redirected folder's server
using SHGetKnownFolderPathFn = HRESULT(WINAPI*)(const GUID&, DWORD, HANDLE, PWSTR*);

}  // namespace

std::wstring Win32DataFiles::KnownLocalAppData() {
  // shell32 is loaded only here, from the system folder, and stays: the
  // shell's DLLs are not made to be unloaded, and no start before this one
  // pays for its imports.
  HMODULE shell = LoadSystemLibrary(L"shell32.dll");
  const auto get = shell == nullptr ? nullptr
                                    : reinterpret_cast<SHGetKnownFolderPathFn>(reinterpret_cast<void (*)()>(
                                          GetProcAddress(shell, "SHGetKnownFolderPath")));
  PWSTR path = nullptr;
  if (get == nullptr || FAILED(get(kLocalAppDataId, kDontVerify, nullptr, &path)) || path == nullptr) {
    CoTaskMemFree(path);
    return {};
  }
  std::wstring folder(path);
  CoTaskMemFree(path);
  return folder;
}

std::wstring Win32DataFiles::LocalAppDataVariable() {
  std::wstring value(MAX_PATH, L'\0');
  DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), static_cast<DWORD>(value.size()));
  if (n >= value.size()) {  // too small: n is the size it needs
    value.resize(n);
    n = GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), static_cast<DWORD>(value.size()));
  }
  value.resize(n < value.size() ? n : 0);
  return value;
}

std::wstring Win32DataFiles::FinalPath(const std::wstring& folder) {
  // No access asked: only the name is wanted. No "insert a disk" box for a
  // drive that has none.
  DWORD mode = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS, &mode);
  HANDLE handle = CreateFileW(Long(folder).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  SetThreadErrorMode(mode, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  std::wstring path(MAX_PATH, L'\0');
  const DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  DWORD n = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), flags);
  if (n >= path.size()) {  // too small: n is the size it needs
    path.resize(n);
    n = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), flags);
  }
  CloseHandle(handle);
  path.resize(n < path.size() ? n : 0);
  return path;
}

std::vector<std::wstring> Win32DataFiles::Subfolders(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(Long(folder + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchLimitToDirectories,
                                 nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = data.cFileName;
    const DWORD attributes = data.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
        name != L"." && name != L"..") {
      names.push_back(name);
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return names;
}

bool Win32DataFiles::NetworkDrive(wchar_t letter) {
  const wchar_t root[] = {letter, L':', L'\\', L'\0'};
  return GetDriveTypeW(root) == DRIVE_REMOTE;
}

bool Win32DataFiles::FileExists(const std::wstring& file) {
  const DWORD attributes = GetFileAttributesW(Long(file).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::optional<uint64_t> Win32DataFiles::WriteTime(const std::wstring& file) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(Long(file).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::nullopt;
  }
  return (uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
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
  if (handle == INVALID_HANDLE_VALUE) return MadeOrWhyNot();
  CloseHandle(handle);
  return Made::Yes;
}

bool Win32DataFiles::MakeFolder(const std::wstring& folder) {
  if (CreateFolder(folder)) return true;
  if (GetLastError() != ERROR_PATH_NOT_FOUND) return false;
  const auto slash = folder.find_last_of(L'\\');
  return slash != std::wstring::npos && slash > 0 && MakeFolder(folder.substr(0, slash)) && CreateFolder(folder);
}

bool Win32DataFiles::CopyReplacing(const std::wstring& from, const std::wstring& to) {
  const std::wstring copy = Long(to);
  if (!CopyFileW(Long(from).c_str(), copy.c_str(), FALSE)) return false;
  // A read-only original must not make the copy read-only too.
  const DWORD attributes = GetFileAttributesW(copy.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesW(copy.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  return true;
}

DataFiles::Made Win32DataFiles::MoveNew(const std::wstring& from, const std::wstring& to) {
  // Without MOVEFILE_REPLACE_EXISTING: a file another start put there first stays.
  return MoveFileExW(Long(from).c_str(), Long(to).c_str(), 0) != FALSE ? Made::Yes : MadeOrWhyNot();
}

DataFiles::Made Win32DataFiles::MakeNew(const std::wstring& file, std::string_view text) {
  HANDLE handle = CreateFileW(Long(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return MadeOrWhyNot();
  // Only the file's being there counts: a text cut short does no harm.
  DWORD written = 0;
  ::WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(handle);
  return Made::Yes;
}

bool Win32DataFiles::Touch(const std::wstring& file) {
  HANDLE handle = CreateFileW(Long(file).c_str(), FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const bool set = SetFileTime(handle, nullptr, nullptr, &now) != FALSE;
  CloseHandle(handle);
  return set;
}

void Win32DataFiles::RemoveFile(const std::wstring& file) {
  DeleteFileW(Long(file).c_str());
}

std::optional<std::string> Win32DataFiles::ReadWhole(const std::wstring& file) {
  // A settings file is a few kilobytes; past this it is no settings file.
  constexpr LONGLONG kLargest = 1 << 20;
  HANDLE handle = CreateFileW(Long(file).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  LARGE_INTEGER size{};
  std::optional<std::string> text;
  if (GetFileSizeEx(handle, &size) && size.QuadPart <= kLargest) {
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (::ReadFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) && read == bytes.size()) {
      text = std::move(bytes);
    }
  }
  CloseHandle(handle);
  return text;
}

namespace {

// Writes the whole text into an open file; whether it all went.
bool WriteAll(HANDLE handle, std::string_view text) {
  DWORD written = 0;
  return ::WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
         written == text.size();
}

}  // namespace

bool Win32DataFiles::WriteWhole(const std::wstring& file, std::string_view text) {
  const std::wstring path = Long(file);
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool whole = WriteAll(handle, text);
  CloseHandle(handle);
  if (!whole) DeleteFileW(path.c_str());
  return whole;
}

bool Win32DataFiles::ReplaceWith(const std::wstring& file, const std::wstring& replacement) {
  // ReplaceFile, not a rename: the file keeps its rights (IT's Modify on
  // it), attributes and creation time.
  return ReplaceFileW(Long(file).c_str(), Long(replacement).c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                      nullptr) != FALSE;
}

bool Win32DataFiles::Overwrite(const std::wstring& file, std::string_view text) {
  HANDLE handle = CreateFileW(Long(file).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool written = WriteAll(handle, text) && SetEndOfFile(handle);
  CloseHandle(handle);
  return written;
}

DataLocation DataFolder() {
  Win32DataFiles files;
  return ChooseDataFolder(files, ProgramFolder(), GetCurrentProcessId());
}
