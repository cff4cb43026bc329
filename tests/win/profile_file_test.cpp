// The settings store against kernel32's real private-profile functions.

#include "settings/win32/profile_file.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "settings/options.h"
#include "settings_fixtures.h"
#include "settings/data_folder.h"
#include "settings/win32/data_files.h"
#include "win32/program_path.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards whatever the outcome.
class TempFolder {
 public:
  explicit TempFolder(const std::wstring& name = L"lumaveil-profile") {
    std::random_device random;
    path_ = fs::temp_directory_path() / (name + L"-" + std::to_wstring(random()));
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
  [[nodiscard]] std::wstring IniPath() const { return (folder_.path() / "lumaveil.ini").wstring(); }

  void WriteRaw(const std::string& text) const {
    std::ofstream(fs::path(IniPath()), std::ios::binary) << text;
  }
  [[nodiscard]] std::vector<std::string> RawLines() const {
    std::ifstream in(fs::path(IniPath()), std::ios::binary);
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
  ASSERT_EQ(lines.size(), kSavedKeys.size() + 1 + kExtrasKeys.size() + 1);
  EXPECT_EQ(lines[0], "[General]");
  for (std::size_t i = 0; i < kSavedKeys.size(); ++i) {
    EXPECT_EQ(lines[i + 1].substr(0, lines[i + 1].find('=')), kSavedKeys[i]);
  }
  const std::size_t extras = kSavedKeys.size() + 1;
  EXPECT_EQ(lines[extras], "[Extras]");
  for (std::size_t i = 0; i < kExtrasKeys.size(); ++i) {
    EXPECT_EQ(lines[extras + i + 1].substr(0, lines[extras + i + 1].find('=')), kExtrasKeys[i]);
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

// Folders named in scripts that the ANSI code page cannot spell (1252 here):
// under Documents of a user called 用户, say.
TEST(ProfilePath, AFolderNamedInAnyScriptKeepsTheSettings) {
  for (const wchar_t* name : {L"Настройки", L"用户 设置"}) {
    TempFolder folder(name);
    ProfileFile file((folder.path() / kSettingsFileName).wstring());
    SaveOptions(VariedOptions(), file);
    OptionsRecord loaded;
    LoadOptions(loaded, file, UserDecimalSeparator());
    EXPECT_EQ(loaded, VariedOptions());
    std::ifstream raw(folder.path() / kSettingsFileName, std::ios::binary);
    std::string first;
    std::getline(raw, first);
    EXPECT_EQ(first, "[General]\r") << "ANSI text, as ever";
  }
}

TEST(DataFolder, AWritableProgramFolderKeepsEverythingBesideTheExe) {
  const DataLocation chosen = DataFolder();
  EXPECT_EQ(chosen.folder, ProgramFolder());
  EXPECT_EQ(chosen.reason, DataFolderReason::ProgramFolder);
}

// What the choice of data folder asks of the file system, answered by the
// real one.
TEST(DataFolder, TheFileSystemAnswersAsTheChoiceNeeds) {
  TempFolder program(L"lumaveil-program"), root(L"lumaveil-local");
  Win32DataFiles files;
  const std::wstring folder = program.path().wstring();
  const std::wstring probe = folder + L"\\lumaveil-7.tmp";
  EXPECT_EQ(files.MakeAndRemove(probe), DataFiles::Made::Yes);
  EXPECT_FALSE(files.FileExists(probe)) << "the probe is gone again";
  std::ofstream(fs::path(probe)) << "left behind";
  EXPECT_EQ(files.MakeAndRemove(probe), DataFiles::Made::NameTaken);
  EXPECT_EQ(files.MakeAndRemove(folder + L"\\no such folder\\lumaveil-7.tmp"), DataFiles::Made::Refused);

  const fs::path defaults = program.path() / kSettingsFileName;
  std::ofstream(defaults, std::ios::binary) << "[General]\r\nTestMode=1\r\nOpacityInhibit=80\r\n";
  EXPECT_TRUE(files.OpensForWriting(defaults.wstring()));
  {
    // Held open by a reader that shares only reading: still the user's to write.
    HANDLE reader = CreateFileW(defaults.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(files.OpensForWriting(defaults.wstring()));
    CloseHandle(reader);
  }
  // (Read-only, it would not open for writing, but Wine lets root write
  // anything: tests/e2e/faults.sh shows that as an ordinary user.)
  SetFileAttributesW(defaults.c_str(), FILE_ATTRIBUTE_READONLY);

  // The user's own copy starts from it, writable, and is never overwritten.
  const std::wstring own = root.path().wstring() + L"\\Lumaveil";
  EXPECT_TRUE(files.MakeFolder(own));
  EXPECT_TRUE(files.MakeFolder(own)) << "already there";
  const std::wstring copy = own + L"\\" + kSettingsFileName;
  EXPECT_TRUE(files.CopyNew(defaults.wstring(), copy));
  EXPECT_EQ(GetFileAttributesW(copy.c_str()) & FILE_ATTRIBUTE_READONLY, 0u) << "the copy is not read-only";
  ProfileFile settings(copy);
  EXPECT_EQ(settings.ReadIniValue("General", "OpacityInhibit", ""), "80");
  EXPECT_TRUE(settings.WriteIniValue("General", "OpacityInhibit", " 60"));
  EXPECT_FALSE(files.CopyNew(defaults.wstring(), copy));
  EXPECT_EQ(settings.ReadIniValue("General", "OpacityInhibit", ""), "60") << "the user's own settings stay";
  EXPECT_EQ(settings.ReadIniValue("General", "TestMode", ""), "1");
  std::ifstream original(defaults, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(original), {}),
            "[General]\r\nTestMode=1\r\nOpacityInhibit=80\r\n");
  original.close();
  SetFileAttributesW(defaults.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// An installation whose per-user folder lies past MAX_PATH, named in scripts
// the ANSI code page cannot spell: from the choice to the settings and the
// marker, on the real file system.
TEST(DataFolder, AnInstallationsOwnFolderOfAnyLengthAndScriptKeepsSettingsAndMarker) {
  TempFolder local(L"lumaveil-local");
  std::wstring name = L"Quorvane 训练设置";
  while (name.size() < 120) name += L" Настройки 用户";
  // Not there, so it takes no new file.
  const std::wstring program = L"C:\\Program Files\\" + name + L"\\" + name;
  const fs::path untied = local.path() / L"Lumaveil" / kSettingsFileName;
  fs::create_directories(untied.parent_path());
  std::ofstream(untied, std::ios::binary) << "[General]\r\nOpacityInhibit=40\r\n";

  Win32DataFiles files;
  const DataLocation chosen = ChooseDataFolder(files, program, local.path().wstring(), 7);
  ASSERT_EQ(chosen.folder, InstallationsOwnFolder(program, local.path().wstring()));
  EXPECT_GT(chosen.folder.size(), std::size_t{MAX_PATH});
  EXPECT_EQ(chosen.reason, DataFolderReason::ProgramFolderReadOnly);
  EXPECT_EQ(chosen.seeded_from, untied.wstring());

  const std::wstring path = chosen.folder + L"\\" + kSettingsFileName;
  ProfileFile settings(path);
  EXPECT_EQ(settings.ReadIniValue("General", "OpacityInhibit", ""), "40");
  EXPECT_TRUE(settings.WriteIniValue("General", "OpacityInhibit", " 60"));
  EXPECT_EQ(ProfileFile(path).ReadIniValue("General", "OpacityInhibit", ""), "60");

  InstallationMarker marker(files, chosen);
  ASSERT_TRUE(marker.Make("Quorvane Lumaveil\r\n"));
  InstallationMarker second(files, ChooseDataFolder(files, program, local.path().wstring(), 8));
  EXPECT_TRUE(second.Exists());
  second.Remove();
  EXPECT_FALSE(second.Exists());
  EXPECT_TRUE(fs::exists(fs::path(path))) << "the settings are where the choice said";
}

TEST(ProfileLocale, DecimalSeparatorIsShortAndPresent) {
  const std::string separator = UserDecimalSeparator();
  EXPECT_FALSE(separator.empty());
  EXPECT_LE(separator.size(), 3u);
}

}  // namespace
