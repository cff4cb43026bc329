// The settings store against kernel32's real private-profile functions.

#include "settings/win32/profile_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "settings/options.h"
#include "settings_fixtures.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards whatever the outcome.
class TempFolder {
 public:
  TempFolder() {
    std::random_device random;
    path_ = fs::temp_directory_path() / ("lumaveil-profile-" + std::to_string(random()));
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

class ProfileFileTest : public testing::Test {
 protected:
  [[nodiscard]] std::string IniPath() const { return (folder_.path() / "lumaveil.ini").string(); }

  void WriteRaw(const std::string& text) const {
    std::ofstream(IniPath(), std::ios::binary) << text;
  }
  [[nodiscard]] std::vector<std::string> RawLines() const {
    std::ifstream in(IniPath(), std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) lines.push_back(line);
    }
    return lines;
  }

  TempFolder folder_;
};

TEST_F(ProfileFileTest, MissingFileGivesDefaults) {
  ProfileFile file(IniPath());
  OptionsRecord loaded;
  LoadOptions(loaded, file, UserDecimalSeparator());
  EXPECT_EQ(loaded, DefaultOptions());
  EXPECT_FALSE(fs::exists(IniPath()));
}

TEST_F(ProfileFileTest, SaveCreatesSectionWithTheKeysInOrderAndLoadsBack) {
  ProfileFile file(IniPath());
  SaveOptions(VariedOptions(), file);

  const std::vector<std::string> lines = RawLines();
  ASSERT_EQ(lines.size(), kSavedKeys.size() + 1);
  EXPECT_EQ(lines[0], "[General]");
  for (std::size_t i = 0; i < kSavedKeys.size(); ++i) {
    EXPECT_EQ(lines[i + 1].substr(0, lines[i + 1].find('=')), kSavedKeys[i]);
  }

  OptionsRecord loaded;
  LoadOptions(loaded, file, UserDecimalSeparator());
  EXPECT_EQ(loaded, VariedOptions());
}

TEST_F(ProfileFileTest, SaveKeepsTestModeAndForeignKeysAndSections) {
  WriteRaw("[Other]\r\nColour=blue\r\n[General]\r\nTestMode=1\r\nTop=3\r\nExtra=kept\r\n");
  ProfileFile file(IniPath());
  SaveOptions(VariedOptions(), file);

  EXPECT_EQ(file.ReadIniValue("General", "TestMode", "absent"), "1");
  EXPECT_EQ(file.ReadIniValue("General", "Extra", "absent"), "kept");
  EXPECT_EQ(file.ReadIniValue("Other", "Colour", "absent"), "blue");

  OptionsRecord loaded;
  LoadOptions(loaded, file, UserDecimalSeparator());
  OptionsRecord expected = VariedOptions();
  expected.TestMode = 1;
  EXPECT_EQ(loaded, expected);
}

TEST_F(ProfileFileTest, EmptyValueReadsEmptyAndKeepsTheField) {
  WriteRaw("[General]\r\nUpdateFrequency=\r\n");
  ProfileFile file(IniPath());
  EXPECT_EQ(file.ReadIniValue("General", "UpdateFrequency", "100"), "");

  OptionsRecord loaded;
  LoadOptions(loaded, file, UserDecimalSeparator());
  OptionsRecord expected = DefaultOptions();
  expected.UpdateFrequency = 0;
  EXPECT_EQ(loaded, expected);
}

TEST_F(ProfileFileTest, LongValueGivesItsFirst254Characters) {
  std::string value;
  for (int i = 0; i < 300; ++i) value += static_cast<char>('a' + i % 26);
  WriteRaw("[General]\r\nNote=" + value + "\r\n");
  ProfileFile file(IniPath());
  EXPECT_EQ(file.ReadIniValue("General", "Note", ""), value.substr(0, 254));
}

TEST(ProfileLocation, IniBesideTheExecutable) {
  const std::string path = SettingsFilePath();
  const std::string name = "\\lumaveil.ini";
  ASSERT_TRUE(path.ends_with(name)) << path;
  EXPECT_TRUE(fs::exists(fs::path(path.substr(0, path.size() - name.size())) / "win_tests.exe")) << path;
}

TEST(ProfileLocale, DecimalSeparatorIsShortAndPresent) {
  const std::string separator = UserDecimalSeparator();
  EXPECT_FALSE(separator.empty());
  EXPECT_LE(separator.size(), 3u);
}

}  // namespace
