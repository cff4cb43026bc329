#pragma once
// The settings file through kernel32's private-profile functions (ANSI).

#include <string>
#include <string_view>

#include "settings/options.h"

class ProfileFile final : public SettingsFile {
 public:
  explicit ProfileFile(std::string path) : path_(std::move(path)) {}

  // At most 254 characters: the value is read into a 255-character buffer.
  [[nodiscard]] std::string ReadIniValue(std::string_view section, std::string_view key,
                                         std::string_view default_text) override;
  void WriteIniValue(std::string_view section, std::string_view key,
                     std::string_view value) override;

  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The executable's folder + "\lumaveil.ini".
[[nodiscard]] std::string SettingsFilePath();

// The user's locale decimal separator; "." when the locale cannot be asked.
[[nodiscard]] std::string UserDecimalSeparator();
