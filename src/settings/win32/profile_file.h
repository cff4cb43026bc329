#pragma once
// The settings file through kernel32's private-profile functions. The path
// goes to them as it is (any folder name works); the file's text stays in
// the ANSI code page, as the ANSI functions would write it.

#include <string>
#include <string_view>

#include "settings/options.h"

class ProfileFile final : public SettingsFile {
 public:
  explicit ProfileFile(std::wstring path) : path_(std::move(path)) {}

  // At most 254 characters: the value is read into a 255-character buffer.
  [[nodiscard]] std::string ReadIniValue(std::string_view section, std::string_view key,
                                         std::string_view default_text) override;
  bool WriteIniValue(std::string_view section, std::string_view key,
                     std::string_view value) override;

  [[nodiscard]] const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
};

// The user's locale decimal separator; "." when the locale cannot be asked.
[[nodiscard]] std::string UserDecimalSeparator();
