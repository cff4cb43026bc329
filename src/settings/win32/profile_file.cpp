#include "settings/win32/profile_file.h"

#include <windows.h>

#include <algorithm>

#include "settings/data_folder.h"
#include "win32/text_code_page.h"

namespace {

constexpr DWORD kValueBufferSize = 255;

// Past MAX_PATH the profile functions take a path only after \\?\, and
// Wine's not even then: such a file is named through its folder's short
// (8.3) name wherever the volume keeps those and that is short enough.
std::wstring ProfilePath(const std::wstring& file) {
  const auto slash = file.find_last_of(L'\\');
  if (file.size() < MAX_PATH || slash == std::wstring::npos) return file;
  const std::wstring folder = ExtendedLengthPath(file.substr(0, slash));
  std::wstring short_folder(GetShortPathNameW(folder.c_str(), nullptr, 0), L'\0');
  const DWORD n = short_folder.empty() ? 0
                                       : GetShortPathNameW(folder.c_str(), short_folder.data(),
                                                           static_cast<DWORD>(short_folder.size()));
  if (n > 0 && n < short_folder.size() && n + (file.size() - slash) < MAX_PATH) {
    short_folder.resize(n);
    return short_folder + file.substr(slash);
  }
  return ExtendedLengthPath(file);
}

// Texts of the settings file pass through the ANSI code page, as they did
// when the ANSI functions read and wrote it.
std::wstring Wide(std::string_view text) { return Widen(text, CP_ACP); }

}  // namespace

ProfileFile::ProfileFile(const std::wstring& path) : path_(ProfilePath(path)) {}

std::string ProfileFile::ReadIniValue(std::string_view section, std::string_view key,
                                      std::string_view default_text) {
  wchar_t buffer[kValueBufferSize] = {};
  const DWORD count = GetPrivateProfileStringW(Wide(section).c_str(), Wide(key).c_str(),
                                               Wide(default_text).c_str(), buffer, kValueBufferSize,
                                               path_.c_str());
  return Narrow(std::wstring_view(buffer, std::min<DWORD>(count, kValueBufferSize - 1)), CP_ACP);
}

bool ProfileFile::WriteIniValue(std::string_view section, std::string_view key,
                                std::string_view value) {
  // A failed write only loses this key; the caller goes on with the next.
  return WritePrivateProfileStringW(Wide(section).c_str(), Wide(key).c_str(), Wide(value).c_str(),
                                    path_.c_str()) != FALSE;
}

std::string UserDecimalSeparator() {
  char buffer[8] = {};  // the locale allows at most 3 characters plus terminator
  const int count = GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buffer, sizeof buffer);
  if (count <= 1) return ".";
  return std::string(buffer, static_cast<std::size_t>(count - 1));
}
