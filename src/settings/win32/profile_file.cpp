#include "settings/win32/profile_file.h"

#include <windows.h>

#include <algorithm>

namespace {

constexpr DWORD kValueBufferSize = 255;

// Texts of the settings file pass through the ANSI code page, as they did
// when the ANSI functions read and wrote it.
std::wstring Wide(std::string_view text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string Ansi(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string ansi(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), ansi.data(), size, nullptr,
                      nullptr);
  return ansi;
}

}  // namespace

std::string ProfileFile::ReadIniValue(std::string_view section, std::string_view key,
                                      std::string_view default_text) {
  wchar_t buffer[kValueBufferSize] = {};
  const DWORD count = GetPrivateProfileStringW(Wide(section).c_str(), Wide(key).c_str(),
                                               Wide(default_text).c_str(), buffer, kValueBufferSize,
                                               path_.c_str());
  return Ansi(std::wstring_view(buffer, std::min<DWORD>(count, kValueBufferSize - 1)));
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
