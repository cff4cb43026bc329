#pragma once
// The settings file through kernel32's private-profile functions. The path
// goes to them as it is (any folder name works), or in a form they take past
// MAX_PATH; the file's text stays in the ANSI code page, as the ANSI
// functions would write it.

#include <string>
#include <string_view>

#include "settings/options.h"

class ProfileFile final : public SettingsFile {
 public:
  explicit ProfileFile(const std::wstring& path);

  // At most 254 characters: the value is read into a 255-character buffer.
  [[nodiscard]] std::string ReadIniValue(std::string_view section, std::string_view key,
                                         std::string_view default_text) override;
  bool WriteIniValue(std::string_view section, std::string_view key,
                     std::string_view value) override;

 private:
  std::wstring path_;  // as the profile functions take it
};

// The user's locale decimal separator; "." when the locale cannot be asked.
[[nodiscard]] std::string UserDecimalSeparator();
