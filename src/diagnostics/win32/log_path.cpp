#include "diagnostics/win32/log_path.h"

#include <windows.h>

#include <vector>

#include "diagnostics/log_paths.h"
#include "settings/win32/data_files.h"
#include "win32/text_code_page.h"

namespace {

std::wstring Environment(const wchar_t* name) {
  std::wstring value(MAX_PATH, L'\0');
  DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  if (n >= value.size()) {
    value.resize(n);
    n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  }
  value.resize(n < value.size() ? n : 0);
  return value;
}

// The folder's short (8.3) name, which %TEMP% often takes for a long user
// name; empty where the volume keeps none.
std::wstring ShortName(const std::wstring& folder) {
  std::wstring name(MAX_PATH, L'\0');
  DWORD n = GetShortPathNameW(folder.c_str(), name.data(), static_cast<DWORD>(name.size()));
  if (n >= name.size()) {
    name.resize(n);
    n = GetShortPathNameW(folder.c_str(), name.data(), static_cast<DWORD>(name.size()));
  }
  name.resize(n < name.size() ? n : 0);
  return name;
}

std::vector<UserFolder> UsersFolders() {
  // The local folder as the shell knows it, where the settings go, and as
  // the environment has it, which %TEMP% follows.
  Win32DataFiles files;
  const UserFolder known[] = {
      {files.KnownLocalAppData(), L"%LOCALAPPDATA%"},
      {Environment(L"LOCALAPPDATA"), L"%LOCALAPPDATA%"},
      {Environment(L"USERPROFILE"), L"%USERPROFILE%"},
  };
  return UserFolders(known, ShortName);
}

}  // namespace

std::string LogPath(const std::wstring& path) {
  // Looked up once: the log's first path is written at start-up.
  static const std::vector<UserFolder> folders = UsersFolders();
  return Narrow(PathForLog(path, folders), CP_UTF8);
}
