#include "settings/win32/profile_file.h"

#include <windows.h>

#include <algorithm>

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
  // Grow until the whole path fits: MAX_PATH is not the limit on every system.
  std::string module(MAX_PATH, '\0');
  for (;;) {
    const DWORD length = GetModuleFileNameA(nullptr, module.data(), static_cast<DWORD>(module.size()));
    if (length == 0) {
      module.clear();
      break;
    }
    if (length < module.size()) {
      module.resize(length);
      break;
    }
    module.resize(module.size() * 2);
  }
  const std::size_t slash = module.find_last_of("\\/");
  const std::string folder = slash == std::string::npos ? std::string() : module.substr(0, slash);
  return folder + "\\lumaveil.ini";
}

std::string UserDecimalSeparator() {
  char buffer[8] = {};  // the locale allows at most 3 characters plus terminator
  const int count = GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buffer, sizeof buffer);
  if (count <= 1) return ".";
  return std::string(buffer, static_cast<std::size_t>(count - 1));
}
