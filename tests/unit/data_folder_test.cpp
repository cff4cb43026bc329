// Where the settings and the marker live, over a file system in memory.

#include "settings/data_folder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

const std::wstring kProgram = L"C:\\Program Files (x86)\\Quorvane";
const std::wstring kPortable = L"D:\\Tools\\Lumaveil";
const std::wstring kLocal = L"C:\\Users\\Ana\\AppData\\Local";
const std::wstring kLumaveil = kLocal + L"\\Lumaveil";
const std::wstring kOwn = kLumaveil + L"\\C\\Program Files (x86)\\Quorvane";
const std::wstring kProgramIni = kProgram + L"\\lumaveil.ini";
const std::wstring kPortableIni = kPortable + L"\\lumaveil.ini";
const std::wstring kOwnIni = kOwn + L"\\lumaveil.ini";
const std::wstring kUntiedIni = kLumaveil + L"\\lumaveil.ini";  // older versions' one copy for every installation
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
    const std::wstring parent = ParentOf(folder);
    if (parent == folder || !MakeFolder(parent) || !TakesFiles(parent)) return false;
    folders[folder] = true;
    return true;
  }
  bool CopyNew(const std::wstring& from, const std::wstring& to) override {
    if (files.contains(to) || !TakesFiles(ParentOf(to))) return false;
    files[to] = true;
    copies.push_back(from + L" > " + to);
    return true;
  }
  bool MakeFile(const std::wstring& file, std::string_view) override {
    if (files.contains(file) ? !files[file] : !TakesFiles(ParentOf(file))) return false;
    files[file] = true;
    return true;
  }
  void RemoveFile(const std::wstring& file) override { files.erase(file); }

  [[nodiscard]] std::vector<std::wstring> Markers() const {
    std::vector<std::wstring> found;
    for (const auto& [path, writable] : files) {
      if (path.ends_with(L"\\lumaveil.pid")) found.push_back(path);
    }
    return found;
  }

 private:
  bool TakesFiles(const std::wstring& folder) const {
    const auto found = folders.find(folder);
    return found != folders.end() && found->second;
  }
};

TEST(DataFolder, WhereTheSettingsAndTheMarkerLive) {
  using enum DataFolderReason;
  struct Settings {
    std::wstring folder;
    DataFolderReason reason;
    std::wstring seeded_from;
  };
  struct Case {
    const char* name;
    std::map<std::wstring, bool> files, folders;
    std::wstring local;
    Settings expected;
    std::wstring marker;  // the file a start makes; empty for none
    std::vector<std::wstring> copies;
    std::wstring program = kProgram;
  };
  // An installation protected with a copy of the user's own, a portable one
  // with its own file, and the copy older versions kept for every
  // installation, all on one machine.
  const std::map<std::wstring, bool> two_installations_files = {
      {kProgramIni, false}, {kOwnIni, true}, {kPortableIni, true}, {kUntiedIni, true}};
  const std::map<std::wstring, bool> two_installations_folders = {
      {kProgram, false}, {kOwn, true}, {kPortable, true}, {kLocal, true}};
  const Case cases[] = {
      {"a folder and a settings file that can be written",
       {{kProgramIni, true}}, {{kProgram, true}, {kLocal, true}}, kLocal, {kProgram, ProgramFolder, {}},
       kProgram + L"\\lumaveil.pid", {}},
      {"no settings file yet, in a folder that takes new files",
       {}, {{kProgram, true}, {kLocal, true}}, kLocal, {kProgram, ProgramFolder, {}}, kProgram + L"\\lumaveil.pid", {}},
      {"a settings file that can be written in a folder that takes no new file: the marker goes to the user's own",
       {{kProgramIni, true}}, {{kProgram, false}, {kLocal, true}}, kLocal, {kProgram, ProgramFolder, {}},
       kOwn + L"\\lumaveil.pid", {}},
      {"the same with no folder of the user's own: no marker",
       {{kProgramIni, true}}, {{kProgram, false}}, L"", {kProgram, ProgramFolder, {}}, L"", {}},
      {"a read-only settings file (or another user's) in a folder that takes new files",
       {{kProgramIni, false}}, {{kProgram, true}, {kLocal, true}}, kLocal,
       {kOwn, ProgramFileReadOnly, kProgramIni}, kOwn + L"\\lumaveil.pid", {kProgramIni + L" > " + kOwnIni}},
      {"a folder that takes no new file: the administrator's settings carry over",
       {{kProgramIni, false}}, {{kProgram, false}, {kLocal, true}}, kLocal,
       {kOwn, ProgramFileReadOnly, kProgramIni}, kOwn + L"\\lumaveil.pid", {kProgramIni + L" > " + kOwnIni}},
      {"a folder that takes no new file, and no settings file in it",
       {}, {{kProgram, false}, {kLocal, true}}, kLocal, {kOwn, ProgramFolderReadOnly, {}}, kOwn + L"\\lumaveil.pid",
       {}},
      {"Windows had virtualised this user's settings: that copy carries over, before any other",
       {{kProgramIni, false}, {kStoredIni, true}, {kUntiedIni, true}}, {{kProgram, false}, {kLocal, true}}, kLocal,
       {kOwn, ProgramFileReadOnly, kStoredIni}, kOwn + L"\\lumaveil.pid", {kStoredIni + L" > " + kOwnIni}},
      {"the copy older versions kept for every installation carries over, before the program folder's",
       {{kProgramIni, false}, {kUntiedIni, true}}, {{kProgram, false}, {kLocal, true}}, kLocal,
       {kOwn, ProgramFileReadOnly, kUntiedIni}, kOwn + L"\\lumaveil.pid", {kUntiedIni + L" > " + kOwnIni}},
      {"that copy does not hide a portable installation's own file",
       {{kPortableIni, true}, {kUntiedIni, true}}, {{kPortable, true}, {kLocal, true}}, kLocal,
       {kPortable, ProgramFolder, {}}, kPortable + L"\\lumaveil.pid", {}, kPortable},
      {"two installations: the protected one keeps its own copy",
       two_installations_files, two_installations_folders, kLocal, {kOwn, UsersOwnCopy, {}}, kOwn + L"\\lumaveil.pid",
       {}},
      {"two installations: the portable one keeps its own file",
       two_installations_files, two_installations_folders, kLocal, {kPortable, ProgramFolder, {}},
       kPortable + L"\\lumaveil.pid", {}, kPortable},
      {"the user's own copy stays, though the program's folder can be written now",
       {{kProgramIni, true}, {kOwnIni, true}}, {{kProgram, true}, {kOwn, true}}, kLocal,
       {kOwn, UsersOwnCopy, {}}, kOwn + L"\\lumaveil.pid", {}},
      {"the user's own copy stays, even where it cannot be written",
       {{kProgramIni, false}, {kOwnIni, false}}, {{kProgram, false}, {kOwn, false}}, kLocal,
       {kOwn, UsersOwnCopy, {}}, L"", {}},
      {"nothing can be written: read from beside the program, and no marker",
       {{kProgramIni, false}}, {{kProgram, false}, {kLocal, false}}, kLocal, {kProgram, NowhereWritable, {}}, L"", {}},
      {"a per-user folder that takes no file is no place for the settings",
       {{kProgramIni, false}}, {{kProgram, false}, {kLumaveil, false}}, kLocal, {kProgram, NowhereWritable, {}}, L"",
       {}},
      {"no %LOCALAPPDATA%, a read-only settings file in a folder that takes new files: the marker stays beside it",
       {{kProgramIni, false}}, {{kProgram, true}}, L"", {kProgram, NowhereWritable, {}}, kProgram + L"\\lumaveil.pid",
       {}},
      {"no %LOCALAPPDATA%", {{kProgramIni, false}}, {{kProgram, false}}, L"", {kProgram, NowhereWritable, {}}, L"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFiles files;
    files.files = c.files;
    files.folders = c.folders;
    const DataLocation chosen = ChooseDataFolder(files, c.program, c.local, 42);
    EXPECT_EQ(chosen.folder, c.expected.folder);
    EXPECT_EQ(chosen.reason, c.expected.reason);
    EXPECT_EQ(chosen.seeded_from, c.expected.seeded_from);
    EXPECT_EQ(files.copies, c.copies);

    // Made where it can be, found there by a second start, removed at exit.
    InstallationMarker first(files, chosen);
    EXPECT_EQ(first.Make("Quorvane Lumaveil\r\n"), !c.marker.empty());
    EXPECT_EQ(files.Markers(), c.marker.empty() ? std::vector<std::wstring>{} : std::vector{c.marker});
    InstallationMarker second(files, ChooseDataFolder(files, c.program, c.local, 43));
    EXPECT_EQ(second.Exists(), !c.marker.empty());
    second.Remove();
    EXPECT_EQ(files.Markers(), std::vector<std::wstring>{});
  }
}

// Another user's marker beside a settings file that is not this user's is
// none of this start's business; this installation's own, where it may
// have been made, is.
TEST(DataFolder, AStartLooksForTheMarkerBesideItsSettingsAndInTheInstallationsOwnFolder) {
  FakeFiles files;
  files.files = {{kProgramIni, false}, {kProgram + L"\\lumaveil.pid", false}, {kOwnIni, true}};
  files.folders = {{kProgram, true}, {kOwn, true}};
  InstallationMarker own_copy(files, ChooseDataFolder(files, kProgram, kLocal, 42));
  EXPECT_FALSE(own_copy.Exists());

  files.files = {{kProgramIni, true}, {kOwn + L"\\lumaveil.pid", true}};
  InstallationMarker beside_the_exe(files, ChooseDataFolder(files, kProgram, kLocal, 42));
  EXPECT_TRUE(beside_the_exe.Exists()) << "made while the folder took no new file";
}

// A probe left behind by a power cut, with this process's number: the
// folder still counts as one that takes new files, and is asked once.
TEST(DataFolder, AProbeLeftBehindDoesNotShutTheFolder) {
  FakeFiles files;
  files.folders = {{kProgram, true}};
  files.files = {{kProgram + L"\\lumaveil-42.tmp", false}, {kProgram + L"\\lumaveil-42-1.tmp", false}};
  const DataLocation chosen = ChooseDataFolder(files, kProgram, kLocal, 42);
  EXPECT_EQ(chosen.folder, kProgram);
  EXPECT_EQ(chosen.marker, MarkerPlace::SettingsFolder);
  EXPECT_EQ(files.probes, (std::vector<std::wstring>{kProgram + L"\\lumaveil-42.tmp", kProgram + L"\\lumaveil-42-1.tmp",
                                                     kProgram + L"\\lumaveil-42-2.tmp"}));
}

TEST(DataFolder, PathsOfTheInstallation) {
  struct Case {
    std::wstring program, own, virtual_store;
  } const cases[] = {
      {kProgram, kOwn, kLocal + L"\\VirtualStore\\Program Files (x86)\\Quorvane"},
      {L"d:\\Tools", kLumaveil + L"\\D\\Tools", kLocal + L"\\VirtualStore\\Tools"},
      {L"E:", kLumaveil + L"\\E", kLocal + L"\\VirtualStore"},
      {L"\\\\?\\C:\\Program Files (x86)\\Quorvane", kOwn, kLocal + L"\\VirtualStore\\Program Files (x86)\\Quorvane"},
      {L"\\\\clinic\\apps\\Quorvane", kLumaveil + L"\\UNC\\clinic\\apps\\Quorvane", L""},  // a share is never virtualised
      {L"\\\\?\\UNC\\clinic\\apps\\Quorvane", kLumaveil + L"\\UNC\\clinic\\apps\\Quorvane", L""},
      {L"\\\\?\\Volume{0a1b}\\Quorvane", L"", L""},
      {L"用户\\Quorvane", L"", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program.begin(), c.program.end()));
    EXPECT_EQ(InstallationsOwnFolder(c.program, kLocal), c.own);
    EXPECT_EQ(VirtualStoreFolder(c.program, kLocal), c.virtual_store);
    EXPECT_EQ(InstallationsOwnFolder(c.program, L""), L"");
    EXPECT_EQ(VirtualStoreFolder(c.program, L""), L"");
  }
}

TEST(DataFolder, LongPathsGoToWindowsInTheirExtendedForm) {
  const std::wstring deep(250, L'x');
  struct Case {
    std::wstring path, expected;
  } const cases[] = {
      {L"C:\\Quorvane", L"C:\\Quorvane"},
      {L"C:\\" + deep, L"\\\\?\\C:\\" + deep},
      {L"\\\\clinic\\apps\\" + deep, L"\\\\?\\UNC\\clinic\\apps\\" + deep},
      {L"\\\\?\\C:\\" + deep, L"\\\\?\\C:\\" + deep},
      {L"C:\\" + std::wstring(244, L'x'), L"C:\\" + std::wstring(244, L'x')},  // 247: a folder can still be made
      {L"C:\\" + std::wstring(245, L'x'), L"\\\\?\\C:\\" + std::wstring(245, L'x')},
      {deep, deep},  // relative: not the program's to lengthen
  };
  for (const Case& c : cases) EXPECT_EQ(ExtendedLengthPath(c.path), c.expected) << c.path.size();
}

TEST(DataFolder, TheLogSaysWhichFileAndWhy) {
  using enum DataFolderReason;
  EXPECT_EQ(DataFolderFact(ProgramFileReadOnly, "C:\\Program Files\\Q", "C:\\Program Files\\Q\\lumaveil.ini"),
            "the settings file in the program's folder C:\\Program Files\\Q cannot be written: settings are this "
            "user's own for this installation, started from C:\\Program Files\\Q\\lumaveil.ini");
  EXPECT_EQ(DataFolderFact(UsersOwnCopy, "C:\\Q", ""),
            "settings are this user's own copy for this installation, which stays in use whatever the program's "
            "folder C:\\Q allows");
}

TEST(DataFolder, TheLogSaysWhereTheMarkerIsAndWhy) {
  const std::string program = "C:\\Q", own = "C:\\L\\Lumaveil\\C\\Q";
  struct Case {
    MarkerPlace place;
    std::string settings, own, expected;
  } const cases[] = {
      {MarkerPlace::SettingsFolder, program, own,
       "marker file: C:\\Q\\lumaveil.pid, beside the settings, whose folder takes new files"},
      {MarkerPlace::InstallationsOwn, program, own,
       "marker file: C:\\L\\Lumaveil\\C\\Q\\lumaveil.pid, in this installation's per-user folder, as the settings' "
       "folder C:\\Q takes no new file"},
      {MarkerPlace::Nowhere, program, own,
       "marker file: none, as neither C:\\Q nor C:\\L\\Lumaveil\\C\\Q takes a new file: a second start will not ask "
       "whether this one runs"},
      {MarkerPlace::Nowhere, own, own,
       "marker file: none, as C:\\L\\Lumaveil\\C\\Q takes no new file: a second start will not ask whether this one "
       "runs"},
      {MarkerPlace::Nowhere, program, "",
       "marker file: none, as C:\\Q takes no new file: a second start will not ask whether this one runs"},
  };
  for (const Case& c : cases) EXPECT_EQ(MarkerFact(c.place, c.settings, c.own), c.expected);
}

}  // namespace
