#include "settings/win32/profile_file.h"

#include <windows.h>

#include <algorithm>

#include "win32/program_path.h"

namespace {

constexpr DWORD kValueBufferSize = 255;

}  // namespace

std::string ProfileFile::ReadIniValue(std::string_view section, std::string_view key,
                                      std::string_view default_text) {
  // string_view carries no terminator; the API needs one.
  const std::string section_z(section), key_z(key), default_z(default_text);
  char buffer[kValueBufferSize] = {};
  const DWORD count = GetPrivateProfileStringA(section_z.c_str(), key_z.c_str(), default_z.c_str(),
                                               buffer, kValueBufferSize, path_.c_str());
  return std::string(buffer, std::min<DWORD>(count, kValueBufferSize - 1));
}

void ProfileFile::WriteIniValue(std::string_view section, std::string_view key,
                                std::string_view value) {
  const std::string section_z(section), key_z(key), value_z(value);
  // A failed write only loses this key; the caller goes on with the next.
  (void)WritePrivateProfileStringA(section_z.c_str(), key_z.c_str(), value_z.c_str(), path_.c_str());
}

std::string SettingsFilePath() {
  // The profile functions take the path in the ANSI code page.
  const std::wstring path = ProgramFolder() + L"\\lumaveil.ini";
  const int size = WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string ansi(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, ansi.data(), size, nullptr, nullptr);
  ansi.resize(static_cast<std::size_t>(size - 1));
  return ansi;
}

std::string UserDecimalSeparator() {
  char buffer[8] = {};  // the locale allows at most 3 characters plus terminator
  const int count = GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buffer, sizeof buffer);
  if (count <= 1) return ".";
  return std::string(buffer, static_cast<std::size_t>(count - 1));
}
