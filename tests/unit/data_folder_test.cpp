// Where the settings and the marker live, over a file system in memory.

#include "settings/data_folder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

const std::wstring kProgram = L"C:\\Program Files (x86)\\Quorvane";
const std::wstring kLocal = L"C:\\Users\\Ana\\AppData\\Local";
const std::wstring kOwn = kLocal + L"\\Lumaveil";
const std::wstring kProgramIni = kProgram + L"\\lumaveil.ini";
const std::wstring kOwnIni = kOwn + L"\\lumaveil.ini";
const std::wstring kStoredIni = kLocal + L"\\VirtualStore\\Program Files (x86)\\Quorvane\\lumaveil.ini";

std::wstring ParentOf(const std::wstring& path) { return path.substr(0, path.rfind(L'\\')); }

// Files and folders, each writable or not: a read-only file, or one of
// another user's; a folder that takes new files or not.
class FakeFiles final : public DataFiles {
 public:
  std::map<std::wstring, bool> files;    // path -> can be written
  std::map<std::wstring, bool> folders;  // path -> takes new files
  std::vector<std::wstring> probes;      // names tried, in order
  std::vector<std::wstring> copies;      // "from > to"

  bool FileExists(const std::wstring& file) override { return files.contains(file); }
  bool OpensForWriting(const std::wstring& file) override { return files.at(file); }
  Made MakeAndRemove(const std::wstring& file) override {
    probes.push_back(file);
    if (files.contains(file)) return Made::NameTaken;
    return TakesFiles(ParentOf(file)) ? Made::Yes : Made::Refused;
  }
  bool MakeFolder(const std::wstring& folder) override {
    if (folders.contains(folder)) return true;
    if (!TakesFiles(ParentOf(folder))) return false;
    folders[folder] = true;
    return true;
  }
  bool CopyNew(const std::wstring& from, const std::wstring& to) override {
    if (files.contains(to) || !TakesFiles(ParentOf(to))) return false;
    files[to] = true;
    copies.push_back(from + L" > " + to);
    return true;
  }

 private:
  bool TakesFiles(const std::wstring& folder) const {
    const auto found = folders.find(folder);
    return found != folders.end() && found->second;
  }
};

TEST(DataFolder, WhereTheSettingsAndTheMarkerLive) {
  using enum DataFolderReason;
  struct Case {
    const char* name;
    std::map<std::wstring, bool> files, folders;
    std::wstring local;
    DataLocation expected;
    std::vector<std::wstring> copies;
  } const cases[] = {
      {"a folder and a settings file that can be written",
       {{kProgramIni, true}}, {{kProgram, true}, {kLocal, true}}, kLocal, {kProgram, ProgramFolder, {}}, {}},
      {"no settings file yet, in a folder that takes new files",
       {}, {{kProgram, true}, {kLocal, true}}, kLocal, {kProgram, ProgramFolder, {}}, {}},
      {"a read-only settings file (or another user's) in a folder that takes new files",
       {{kProgramIni, false}}, {{kProgram, true}, {kLocal, true}}, kLocal,
       {kOwn, ProgramFileReadOnly, kProgramIni}, {kProgramIni + L" > " + kOwnIni}},
      {"a folder that takes no new file: the administrator's settings carry over",
       {{kProgramIni, false}}, {{kProgram, false}, {kLocal, true}}, kLocal,
       {kOwn, ProgramFileReadOnly, kProgramIni}, {kProgramIni + L" > " + kOwnIni}},
      {"a folder that takes no new file, and no settings file in it",
       {}, {{kProgram, false}, {kLocal, true}}, kLocal, {kOwn, ProgramFolderReadOnly, {}}, {}},
      {"Windows had virtualised this user's settings: that copy carries over",
       {{kProgramIni, false}, {kStoredIni, true}}, {{kProgram, false}, {kLocal, true}}, kLocal,
       {kOwn, ProgramFileReadOnly, kStoredIni}, {kStoredIni + L" > " + kOwnIni}},
      {"the user's own copy stays, though the program's folder can be written now",
       {{kProgramIni, true}, {kOwnIni, true}}, {{kProgram, true}, {kOwn, true}}, kLocal,
       {kOwn, UsersOwnCopy, {}}, {}},
      {"the user's own copy stays, even where it cannot be written",
       {{kProgramIni, false}, {kOwnIni, false}}, {{kProgram, false}, {kOwn, false}}, kLocal,
       {kOwn, UsersOwnCopy, {}}, {}},
      {"nothing can be written: read from beside the program",
       {{kProgramIni, false}}, {{kProgram, false}, {kLocal, false}}, kLocal, {kProgram, NowhereWritable, {}}, {}},
      {"a per-user folder that takes no file is no place for the settings",
       {{kProgramIni, false}}, {{kProgram, false}, {kOwn, false}}, kLocal, {kProgram, NowhereWritable, {}}, {}},
      {"no %LOCALAPPDATA%", {{kProgramIni, false}}, {{kProgram, false}}, L"", {kProgram, NowhereWritable, {}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFiles files;
    files.files = c.files;
    files.folders = c.folders;
    const DataLocation chosen = ChooseDataFolder(files, kProgram, c.local, 42);
    EXPECT_EQ(chosen.folder, c.expected.folder);
    EXPECT_EQ(chosen.reason, c.expected.reason);
    EXPECT_EQ(chosen.seeded_from, c.expected.seeded_from);
    EXPECT_EQ(files.copies, c.copies);
  }
}

// A probe left behind by a power cut, with this process's number: the
// folder still counts as one that takes new files.
TEST(DataFolder, AProbeLeftBehindDoesNotShutTheFolder) {
  FakeFiles files;
  files.folders = {{kProgram, true}};
  files.files = {{kProgram + L"\\lumaveil-42.tmp", false}, {kProgram + L"\\lumaveil-42-1.tmp", false}};
  const DataLocation chosen = ChooseDataFolder(files, kProgram, kLocal, 42);
  EXPECT_EQ(chosen.folder, kProgram);
  EXPECT_EQ(files.probes, (std::vector<std::wstring>{kProgram + L"\\lumaveil-42.tmp", kProgram + L"\\lumaveil-42-1.tmp",
                                                     kProgram + L"\\lumaveil-42-2.tmp"}));
}

TEST(DataFolder, TheVirtualStoreMirrorsTheFoldersPathWithoutItsDrive) {
  EXPECT_EQ(VirtualStoreFolder(kProgram, kLocal), kLocal + L"\\VirtualStore\\Program Files (x86)\\Quorvane");
  EXPECT_EQ(VirtualStoreFolder(L"D:\\Tools", kLocal), kLocal + L"\\VirtualStore\\Tools");
  EXPECT_EQ(VirtualStoreFolder(L"\\\\clinic\\apps\\Quorvane", kLocal), L"") << "a share is never virtualised";
  EXPECT_EQ(VirtualStoreFolder(kProgram, L""), L"");
}

TEST(DataFolder, TheLogSaysWhichFileAndWhy) {
  using enum DataFolderReason;
  EXPECT_EQ(DataFolderFact(ProgramFileReadOnly, "C:\\Program Files\\Q", "C:\\Program Files\\Q\\lumaveil.ini"),
            "the settings file in the program's folder C:\\Program Files\\Q cannot be written: settings are this "
            "user's own, started from C:\\Program Files\\Q\\lumaveil.ini");
  EXPECT_EQ(DataFolderFact(UsersOwnCopy, "C:\\Q", ""),
            "settings are this user's own copy, which stays in use whatever the program's folder C:\\Q allows");
}

}  // namespace
