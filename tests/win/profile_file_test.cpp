// The settings store against kernel32's real private-profile functions.

#include "settings/win32/profile_file.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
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
  // The random number keeps runs side by side out of each other's folders. A test passes its own
  // name when the spelling of the path matters.
  explicit TempFolder(const std::wstring& name = L"lumaveil-profile") {
    std::random_device random;
    path_ = fs::temp_directory_path() / (name + L"-" + std::to_wstring(random()));
    fs::create_directories(path_);
  }
  ~TempFolder() {
    // With an error_code remove_all reports a failure instead of throwing, which a destructor must
    // not do; a folder that cannot be removed is left.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // A copy would remove the folder while the first object still uses it.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Gives a test two ways to the same file: through ProfileFile, and as raw bytes that the profile
// functions have not interpreted.
class ProfileFileTest : public testing::Test {
 protected:
  // A full path, because the private-profile functions look for a bare file name in the Windows
  // folder.
  [[nodiscard]] std::wstring IniPath() const { return (folder_.path() / "lumaveil.ini").wstring(); }

  void WriteRaw(const std::string& text) const {
    // Binary, so the \r\n in the text is written as it stands. The temporary stream closes at the
    // end of the statement, before a ProfileFile reads the file.
    std::ofstream(fs::path(IniPath()), std::ios::binary) << text;
  }
  [[nodiscard]] std::vector<std::string> RawLines() const {
    std::ifstream in(fs::path(IniPath()), std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      // Line ends and blank lines are dropped, so an index into the result depends only on the
      // order of headers and keys.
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
  // Loading only reads; it must not leave an empty file behind.
  EXPECT_FALSE(fs::exists(IniPath()));
}

TEST_F(ProfileFileTest, SaveCreatesSectionWithTheKeysInOrderAndLoadsBack) {
  ProfileFile file(IniPath());
  SaveOptions(VariedOptions(), file);

  const std::vector<std::string> lines = RawLines();
  // Two section headers besides the keys. With n saved keys, they stand at 1 to n and the [Extras]
  // header at n + 1.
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

// TestMode is read by LoadOptions but not written by SaveOptions, so the file's 1 survives and
// comes back in the loaded record. Top=3 is there to be overwritten, which the comparison of whole
// records checks.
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

// An empty value is not a missing one: the fallback 100 is not handed back, and the loaded record
// has 0 in that field while the rest take their defaults.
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
  // The letters repeat every 26, so the last one kept, at index 253, is 't' (253 = 9 * 26 + 19). A
  // cut one place off fails the comparison.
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
    // Read as bytes, past the profile functions: a byte-order mark or UTF-16 text would show in
    // the first line. getline takes the \n and leaves the \r.
    std::ifstream raw(folder.path() / kSettingsFileName, std::ios::binary);
    std::string first;
    std::getline(raw, first);
    EXPECT_EQ(first, "[General]\r") << "ANSI text, as ever";
  }
}

// Asks about the real folder of the test program, so it holds only when the tests run from a
// folder they can write to.
TEST(DataFolder, AWritableProgramFolderKeepsEverythingBesideTheExe) {
  const DataLocation chosen = DataFolder();
  EXPECT_EQ(chosen.folder, ProgramFolder());
  EXPECT_EQ(chosen.reason, DataFolderReason::ProgramFolder);
}

// What the choice of data folder asks of the file system, answered by the
// real one.
TEST(DataFolder, TheFileSystemAnswersAsTheChoiceNeeds) {
  // The first stands for the folder of the program, the second for the user's local data.
  TempFolder program(L"lumaveil-program"), root(L"lumaveil-local");
  Win32DataFiles files;
  const std::wstring folder = program.path().wstring();
  const std::wstring probe = folder + L"\\lumaveil-7.tmp";
  // The three answers are kept apart: made and removed again, the name already in use, and no file
  // possible there, here because the folder does not exist.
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
    // A sharing violation is a passing state of the file, not a lack of rights, and so must not
    // count as a refusal.
    EXPECT_TRUE(files.OpensForWriting(defaults.wstring()));
    CloseHandle(reader);
  }
  // (Read-only, it would not open for writing, but Wine lets root write
  // anything: tests/e2e/faults.sh shows that as an ordinary user.)
  SetFileAttributesW(defaults.c_str(), FILE_ATTRIBUTE_READONLY);

  // The user's own copy starts from it, writable, under a name of the
  // process's own renamed into place; a second copy never replaces it.
  const std::wstring own = root.path().wstring() + L"\\Lumaveil";
  EXPECT_TRUE(files.MakeFolder(own));
  EXPECT_TRUE(files.MakeFolder(own)) << "already there";
  const std::wstring copy = own + L"\\" + kSettingsFileName, temporary = own + L"\\lumaveil-7.ini.tmp";
  // The source is read-only at this point and a plain file copy takes that attribute along, which
  // would make the write of " 60" below fail.
  ASSERT_TRUE(files.CopyReplacing(defaults.wstring(), temporary));
  EXPECT_EQ(GetFileAttributesW(temporary.c_str()) & FILE_ATTRIBUTE_READONLY, 0u) << "the copy is not read-only";
  // The copy gets its final name only once it is complete, and MoveNew gives way when that name
  // exists, so settings already there win.
  EXPECT_EQ(files.MoveNew(temporary, copy), DataFiles::Made::Yes);
  EXPECT_FALSE(files.FileExists(temporary));
  ProfileFile settings(copy);
  EXPECT_EQ(settings.ReadIniValue("General", "OpacityInhibit", ""), "80");
  // The leading blank is part of what is written; the profile functions drop it on reading, so 60
  // comes back.
  EXPECT_TRUE(settings.WriteIniValue("General", "OpacityInhibit", " 60"));
  ASSERT_TRUE(files.CopyReplacing(defaults.wstring(), temporary));
  EXPECT_TRUE(files.CopyReplacing(defaults.wstring(), temporary)) << "a name of this process's own is replaced";
  EXPECT_EQ(files.MoveNew(temporary, copy), DataFiles::Made::NameTaken);
  EXPECT_EQ(settings.ReadIniValue("General", "OpacityInhibit", ""), "60") << "the user's own settings stay";
  EXPECT_EQ(settings.ReadIniValue("General", "TestMode", ""), "1");
  std::ifstream original(defaults, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(original), {}),
            "[General]\r\nTestMode=1\r\nOpacityInhibit=80\r\n");
  original.close();
  // DeleteFile refuses a read-only file, and TempFolder passes over a failed removal without a
  // word.
  SetFileAttributesW(defaults.c_str(), FILE_ATTRIBUTE_NORMAL);

  // The marker is made anew only; dated to now when a run goes on with it.
  constexpr uint64_t kNewYear2001 = 126227808000000000;  // 100 ns since 1601
  const std::wstring marker = own + L"\\" + kMarkerFileName;
  EXPECT_EQ(files.MakeNew(marker, "Quorvane Lumaveil\r\n"), DataFiles::Made::Yes);
  // The refused text must not reach the file either; the read after Touch still expects the first
  // one.
  EXPECT_EQ(files.MakeNew(marker, "another start's\r\n"), DataFiles::Made::NameTaken);
  EXPECT_EQ(files.MakeNew(own + L"\\no such folder\\lumaveil.pid", ""), DataFiles::Made::Refused);
  {
    HANDLE file = CreateFileW(marker.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // FILETIME takes the low 32 bits first, then the high ones.
    const FILETIME long_ago{static_cast<DWORD>(kNewYear2001), static_cast<DWORD>(kNewYear2001 >> 32)};
    // The two nulls leave the creation and access times alone; only the last write time is set.
    SetFileTime(file, nullptr, nullptr, &long_ago);
    CloseHandle(file);
  }
  const std::optional<uint64_t> before = files.WriteTime(marker);
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(*before, kNewYear2001);
  EXPECT_TRUE(files.Touch(marker));
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const uint64_t now_ticks = (uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
  // 600,000,000 steps of 100 ns are 60 seconds. A missing time counts as 0 and fails the
  // comparison.
  EXPECT_GT(files.WriteTime(marker).value_or(0), now_ticks - 600'000'000u) << "within the last minute";
  std::ifstream text(fs::path(marker), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(text), {}), "Quorvane Lumaveil\r\n");
  EXPECT_FALSE(files.WriteTime(own + L"\\none.ini").has_value());
  EXPECT_FALSE(files.WriteTime(own).has_value()) << "a folder is no file";

  // Folders: the ones inside, the final path of each spelling.
  fs::create_directories(root.path() / L"Lumaveil" / L"C" / L"用户");
  // The settings file and the marker lie in this folder too and must not be listed. The answers
  // are bare names, not paths.
  EXPECT_EQ(files.Subfolders(own), std::vector<std::wstring>{L"C"});
  EXPECT_EQ(files.Subfolders(own + L"\\C"), std::vector<std::wstring>{L"用户"});
  // A folder that is not there answers like one with no folders inside.
  EXPECT_EQ(files.Subfolders(own + L"\\none"), std::vector<std::wstring>{});
  const std::wstring deep = own + L"\\C\\用户";
  EXPECT_EQ(files.FinalPath(deep), L"\\\\?\\" + deep);
  EXPECT_EQ(files.FinalPath(own + L"\\none"), L"");
  wchar_t short_path[MAX_PATH];
  const DWORD n = GetShortPathNameW(deep.c_str(), short_path, MAX_PATH);
  // From here on the test needs a volume that makes short names; without them both spellings are
  // the same and the check would show nothing.
  ASSERT_GT(n, 0u);
  ASSERT_NE(std::wstring(short_path, n), deep) << "the volume keeps 8.3 names";
  EXPECT_EQ(files.FinalPath(std::wstring(short_path, n)), L"\\\\?\\" + deep) << "an 8.3 spelling gives the long one";
  EXPECT_FALSE(files.NetworkDrive(L'C'));

  // Whole files for the byte-order mark's removal: read, written whole,
  // put in another's place keeping its attributes, rewritten in place.
  const std::wstring edited = own + L"\\edited.ini";
  // No file gives nullopt, which is not the same as the empty string of an empty file.
  EXPECT_EQ(files.ReadWhole(edited), std::nullopt);
  // The hex escape ends at the bracket because that is no hex digit; a text starting with a letter
  // from A to F would need the literal split.
  EXPECT_TRUE(files.WriteWhole(edited, "\xEF\xBB\xBF[General]\r\nAutoFade=0\r\n"));
  EXPECT_TRUE(files.WriteWhole(edited, "\xEF\xBB\xBF[General]\r\nAutoFade=1\r\n")) << "replaced";
  EXPECT_EQ(files.ReadWhole(edited), "\xEF\xBB\xBF[General]\r\nAutoFade=1\r\n");
  EXPECT_FALSE(files.WriteWhole(own + L"\\no such folder\\x.ini", "x"));
  // (Windows' ReplaceFile keeps the file's rights and attributes; Wine's
  // does not imitate that.)
  ASSERT_TRUE(files.WriteWhole(temporary, "[General]\r\nAutoFade=1\r\n"));
  // The second file is moved, not copied: its name is gone afterwards, which is why the same call
  // fails the next time.
  EXPECT_TRUE(files.ReplaceWith(edited, temporary));
  EXPECT_FALSE(files.FileExists(temporary));
  EXPECT_EQ(files.ReadWhole(edited), "[General]\r\nAutoFade=1\r\n");
  EXPECT_FALSE(files.ReplaceWith(edited, temporary)) << "nothing to put in its place";
  // The new text has 9 bytes and the old one 23, so without cutting the file 14 old bytes would
  // stay at the end.
  EXPECT_TRUE(files.Overwrite(edited, "[General]"));
  EXPECT_EQ(files.ReadWhole(edited), "[General]") << "it ends where the text ends";
  EXPECT_FALSE(files.Overwrite(own + L"\\none.ini", "x")) << "in place only";
  EXPECT_FALSE(files.FileExists(own + L"\\none.ini"));

  // Where the user's local data is: the shell's known folder, which Wine
  // also sets as LOCALAPPDATA.
  EXPECT_FALSE(files.KnownLocalAppData().empty());
  EXPECT_EQ(files.KnownLocalAppData(), files.LocalAppDataVariable());
}

// The real file system, with the user's local data in a folder of the test's.
class LocalDataIn final : public Win32DataFiles {
 public:
  explicit LocalDataIn(std::wstring folder) : folder_(std::move(folder)) {}
  std::wstring KnownLocalAppData() override { return folder_; }
  // Differs from the known folder on purpose: if the choice went by the variable, the expected
  // folder would not come out.
  std::wstring LocalAppDataVariable() override { return L"C:\\nowhere"; }

 private:
  std::wstring folder_;
};

// An installation whose per-user folder lies past MAX_PATH, named in scripts
// the ANSI code page cannot spell: from the choice to the settings and the
// marker, on the real file system.
TEST(DataFolder, AnInstallationsOwnFolderOfAnyLengthAndScriptKeepsSettingsAndMarker) {
  TempFolder local(L"lumaveil-local");
  // Starts at 13 characters and grows by 13 until it has 130. Used twice with a backslash between,
  // it makes 261 characters, past MAX_PATH (260) by itself, while a single name stays under the
  // usual limit of 255.
  std::wstring name = L"Quorvane 训练设置";
  while (name.size() < 120) name += L" Настройки 用户";
  // Not there, so it takes no new file.
  const std::wstring program = L"C:\\Program Files\\" + name + L"\\" + name;
  // Settings directly under Lumaveil, belonging to no one installation. The new folder starts with
  // a copy of them, as seeded_from confirms below.
  const fs::path untied = local.path() / L"Lumaveil" / kSettingsFileName;
  fs::create_directories(untied.parent_path());
  // Saved by Notepad as "UTF-8 with BOM".
  std::ofstream(untied, std::ios::binary) << "\xEF\xBB\xBF[General]\r\nOpacityInhibit=40\r\n";

  LocalDataIn files(local.path().wstring());
  const DataLocation chosen = ChooseDataFolder(files, program, 7);
  ASSERT_EQ(chosen.folder, local.path().wstring() + L"\\Lumaveil\\C\\Program Files\\" + name + L"\\" + name);
  EXPECT_GT(chosen.folder.size(), std::size_t{MAX_PATH});
  EXPECT_EQ(chosen.reason, DataFolderReason::ProgramFolderReadOnly);
  EXPECT_EQ(chosen.seeded_from, untied.wstring());

  const std::wstring path = chosen.folder + L"\\" + kSettingsFileName;
  // The copy brought the byte-order mark along, in front of the [General] header. It has to go
  // before the profile functions read the file, so this step comes before ProfileFile.
  EXPECT_EQ(RemoveByteOrderMark(files, chosen.folder, 7), ByteOrderMark::RemovedByNewFile);
  EXPECT_EQ(files.ReadWhole(path), "[General]\r\nOpacityInhibit=40\r\n");
  EXPECT_FALSE(files.FileExists(chosen.folder + L"\\lumaveil-7.ini.tmp"));
  ProfileFile settings(path);
  EXPECT_EQ(settings.ReadIniValue("General", "OpacityInhibit", ""), "40");
  EXPECT_TRUE(settings.WriteIniValue("General", "OpacityInhibit", " 60"));
  // Read through a new object, so the value comes from the file and not from anything the first
  // object holds.
  EXPECT_EQ(ProfileFile(path).ReadIniValue("General", "OpacityInhibit", ""), "60");

  InstallationMarker marker(files, chosen);
  ASSERT_EQ(marker.Make("Quorvane Lumaveil\r\n"), DataFiles::Made::Yes);
  // Another number but the same program path leads to the same folder, so the second marker object
  // finds the file the first one made and can remove it.
  InstallationMarker second(files, ChooseDataFolder(files, program, 8));
  EXPECT_TRUE(second.Exists());
  second.Remove();
  EXPECT_FALSE(second.Exists());
  EXPECT_TRUE(fs::exists(fs::path(path))) << "the settings are where the choice said";
}

TEST(ProfileLocale, DecimalSeparatorIsShortAndPresent) {
  const std::string separator = UserDecimalSeparator();
  // Windows allows a decimal separator of up to three characters, so code that uses it must not
  // assume one.
  EXPECT_FALSE(separator.empty());
  EXPECT_LE(separator.size(), 3u);
}

}  // namespace
