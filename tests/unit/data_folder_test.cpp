// Where the settings and the marker live, over a file system in memory.

#include "settings/data_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "settings/options.h"

namespace {

const std::wstring kProgram = L"C:\\Program Files (x86)\\Quorvane";
const std::wstring kShortProgram = L"C:\\PROGRA~2\\Quorvane";  // its 8.3 spelling
const std::wstring kPortable = L"D:\\Tools\\Lumaveil";
const std::wstring kLocal = L"C:\\Users\\Ana\\AppData\\Local";
const std::wstring kLumaveil = kLocal + L"\\Lumaveil";
const std::wstring kOwn = kLumaveil + L"\\C\\Program Files (x86)\\Quorvane";
const std::wstring kProgramIni = kProgram + L"\\lumaveil.ini";
const std::wstring kPortableIni = kPortable + L"\\lumaveil.ini";
const std::wstring kOwnIni = kOwn + L"\\lumaveil.ini";
const std::wstring kUntiedIni = kLumaveil + L"\\lumaveil.ini";  // older versions' one copy for every installation
const std::wstring kStoredIni = kLocal + L"\\VirtualStore\\Program Files (x86)\\Quorvane\\lumaveil.ini";
const std::wstring kShortSpelledIni = kLumaveil + L"\\C\\PROGRA~2\\Quorvane\\lumaveil.ini";  // an earlier version's
const std::wstring kLink = L"C:\\Links\\Quorvane";  // a junction to the program folder
const std::wstring kLinkSpelledIni = kLumaveil + L"\\C\\Links\\Quorvane\\lumaveil.ini";

std::wstring ParentOf(const std::wstring& path) { return path.substr(0, path.rfind(L'\\')); }

std::string Ascii(const std::wstring& text) {
  std::string narrow;
  for (const wchar_t c : text) narrow += c < 0x80 ? static_cast<char>(c) : '?';
  return narrow;
}

// Files and folders, each writable or not: a read-only file, or one of
// another user's; a folder that takes new files or not. A folder is there
// when it is listed or holds something. FinalPath answers as Windows does:
// a folder's path after \\?\, or what `finals` says for another spelling.
class FakeFiles final : public DataFiles {
 public:
  struct File {
    bool writable = true;
    uint64_t written = 0;
    std::string text;
  };
  std::wstring known = kLocal, variable = kLocal;
  std::map<std::wstring, File> files;
  std::map<std::wstring, bool> folders;       // path -> takes new files
  std::map<std::wstring, std::wstring> finals;  // a spelling -> its final path, as Windows gives it
  std::set<wchar_t> network_drives{L'M'};
  std::set<std::wstring> unreadable;          // files no copy can be made of
  std::vector<std::wstring> probes;           // names tried, in order
  std::vector<std::wstring> finals_asked;
  std::function<void()> before_move;          // runs once, in the gap before a copy is renamed into place
  uint64_t now = 1000;

  std::wstring KnownLocalAppData() override { return known; }
  std::wstring LocalAppDataVariable() override { return variable; }
  std::wstring FinalPath(const std::wstring& folder) override {
    finals_asked.push_back(folder);
    if (const auto found = finals.find(folder); found != finals.end()) return found->second;
    return Present(folder) ? L"\\\\?\\" + folder : std::wstring();
  }
  std::vector<std::wstring> Subfolders(const std::wstring& folder) override {
    std::set<std::wstring> names;
    const auto add_ancestors = [&](std::wstring path) {
      for (; path.size() > folder.size() + 1; path = ParentOf(path)) {
        if (path.starts_with(folder + L"\\") && path.find(L'\\', folder.size() + 1) == std::wstring::npos) {
          names.insert(path.substr(folder.size() + 1));
        }
      }
    };
    for (const auto& [path, file] : files) add_ancestors(ParentOf(path));
    for (const auto& [path, takes] : folders) add_ancestors(path);
    return {names.begin(), names.end()};
  }
  bool NetworkDrive(wchar_t letter) override { return network_drives.contains(letter); }
  bool FileExists(const std::wstring& file) override { return files.contains(file); }
  std::optional<uint64_t> WriteTime(const std::wstring& file) override {
    if (!files.contains(file)) return std::nullopt;
    return files[file].written;
  }
  bool OpensForWriting(const std::wstring& file) override { return files.at(file).writable; }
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
  bool CopyReplacing(const std::wstring& from, const std::wstring& to) override {
    if (!files.contains(from) || unreadable.contains(from) || !TakesFiles(ParentOf(to))) return false;
    files[to] = {true, files[from].written, files[from].text};
    return true;
  }
  Made MoveNew(const std::wstring& from, const std::wstring& to) override {
    if (before_move) std::exchange(before_move, nullptr)();
    if (files.contains(to)) return Made::NameTaken;
    if (!files.contains(from)) return Made::Refused;
    files[to] = files[from];
    files.erase(from);
    return Made::Yes;
  }
  Made MakeNew(const std::wstring& file, std::string_view text) override {
    if (files.contains(file)) return Made::NameTaken;
    if (!TakesFiles(ParentOf(file))) return Made::Refused;
    files[file] = {true, ++now, std::string(text)};
    return Made::Yes;
  }
  bool Touch(const std::wstring& file) override {
    if (!files.contains(file) || !files[file].writable) return false;
    files[file].written = ++now;
    return true;
  }
  void RemoveFile(const std::wstring& file) override { files.erase(file); }
  std::optional<std::string> ReadWhole(const std::wstring& file) override {
    if (!files.contains(file) || unreadable.contains(file)) return std::nullopt;
    return files[file].text;
  }
  bool WriteWhole(const std::wstring& file, std::string_view text) override {
    if (!TakesFiles(ParentOf(file))) return false;
    files[file] = {true, ++now, std::string(text)};
    return true;
  }
  bool ReplaceWith(const std::wstring& file, const std::wstring& replacement) override {
    if (refuse_replace || !files.contains(file) || !files.contains(replacement)) return false;
    files[file].text = files[replacement].text;  // its rights stay
    files[file].written = ++now;
    files.erase(replacement);
    return true;
  }
  bool Overwrite(const std::wstring& file, std::string_view text) override {
    if (!files.contains(file) || !files[file].writable) return false;
    files[file].text = text;
    files[file].written = ++now;
    return true;
  }
  bool refuse_replace = false;

  [[nodiscard]] std::vector<std::wstring> Ending(const std::wstring& suffix) const {
    std::vector<std::wstring> found;
    for (const auto& [path, file] : files) {
      if (path.ends_with(suffix)) found.push_back(path);
    }
    return found;
  }
  [[nodiscard]] std::vector<std::wstring> Markers() const { return Ending(L"\\lumaveil.pid"); }

 private:
  bool Present(const std::wstring& folder) {
    return folders.contains(folder) || !Subfolders(folder).empty() ||
           std::any_of(files.begin(), files.end(), [&](const auto& f) { return ParentOf(f.first) == folder; });
  }
  bool TakesFiles(const std::wstring& folder) const {
    const auto found = folders.find(folder);
    return found != folders.end() && found->second;
  }
};

using File = FakeFiles::File;
const File kReadOnly{false, 0, ""};

TEST(DataFolder, WhereTheSettingsAndTheMarkerLive) {
  using enum DataFolderReason;
  struct Settings {
    std::wstring folder;
    DataFolderReason reason;
    std::wstring seeded_from;
  };
  struct Case {
    const char* name;
    std::map<std::wstring, File> files;
    std::map<std::wstring, bool> folders;
    std::wstring local;
    Settings expected;
    std::wstring marker;  // the file a start makes; empty for none
    std::wstring program = kProgram;
  };
  // An installation protected with a copy of the user's own, a portable one
  // with its own file, and the copy older versions kept for every
  // installation, all on one machine.
  const std::map<std::wstring, File> two_installations_files = {
      {kProgramIni, kReadOnly}, {kOwnIni, {}}, {kPortableIni, {}}, {kUntiedIni, {}}};
  const std::map<std::wstring, bool> two_installations_folders = {
      {kProgram, false}, {kOwn, true}, {kPortable, true}, {kLocal, true}};
  const Case cases[] = {
      {"a folder and a settings file that can be written",
       {{kProgramIni, {}}}, {{kProgram, true}, {kLocal, true}}, kLocal, {kProgram, ProgramFolder, {}},
       kProgram + L"\\lumaveil.pid"},
      {"no settings file yet, in a folder that takes new files",
       {}, {{kProgram, true}, {kLocal, true}}, kLocal, {kProgram, ProgramFolder, {}}, kProgram + L"\\lumaveil.pid"},
      {"a settings file that can be written in a folder that takes no new file: the marker goes to the user's own",
       {{kProgramIni, {}}}, {{kProgram, false}, {kLocal, true}}, kLocal, {kProgram, ProgramFolder, {}},
       kOwn + L"\\lumaveil.pid"},
      {"the same with no folder of the user's own: no marker",
       {{kProgramIni, {}}}, {{kProgram, false}}, L"", {kProgram, ProgramFolder, {}}, L""},
      {"a read-only settings file (or another user's) in a folder that takes new files",
       {{kProgramIni, kReadOnly}}, {{kProgram, true}, {kLocal, true}}, kLocal,
       {kOwn, ProgramFileReadOnly, kProgramIni}, kOwn + L"\\lumaveil.pid"},
      {"a folder that takes no new file: the administrator's settings carry over",
       {{kProgramIni, kReadOnly}}, {{kProgram, false}, {kLocal, true}}, kLocal,
       {kOwn, ProgramFileReadOnly, kProgramIni}, kOwn + L"\\lumaveil.pid"},
      {"a folder that takes no new file, and no settings file in it",
       {}, {{kProgram, false}, {kLocal, true}}, kLocal, {kOwn, ProgramFolderReadOnly, {}}, kOwn + L"\\lumaveil.pid"},
      {"the copy older versions kept does not hide a portable installation's own file",
       {{kPortableIni, {}}, {kUntiedIni, {}}}, {{kPortable, true}, {kLocal, true}}, kLocal,
       {kPortable, ProgramFolder, {}}, kPortable + L"\\lumaveil.pid", kPortable},
      {"two installations: the protected one keeps its own copy",
       two_installations_files, two_installations_folders, kLocal, {kOwn, UsersOwnCopy, {}}, kOwn + L"\\lumaveil.pid"},
      {"two installations: the portable one keeps its own file",
       two_installations_files, two_installations_folders, kLocal, {kPortable, ProgramFolder, {}},
       kPortable + L"\\lumaveil.pid", kPortable},
      {"the user's own copy stays, though the program's folder can be written now",
       {{kProgramIni, {}}, {kOwnIni, {}}}, {{kProgram, true}, {kOwn, true}}, kLocal,
       {kOwn, UsersOwnCopy, {}}, kOwn + L"\\lumaveil.pid"},
      {"the user's own copy stays, even where it cannot be written",
       {{kProgramIni, kReadOnly}, {kOwnIni, kReadOnly}}, {{kProgram, false}, {kOwn, false}}, kLocal,
       {kOwn, UsersOwnCopy, {}}, L""},
      {"nothing can be written: read from beside the program, and no marker",
       {{kProgramIni, kReadOnly}}, {{kProgram, false}, {kLocal, false}}, kLocal, {kProgram, NowhereWritable, {}}, L""},
      {"a per-user folder that takes no file is no place for the settings",
       {{kProgramIni, kReadOnly}}, {{kProgram, false}, {kLumaveil, false}}, kLocal, {kProgram, NowhereWritable, {}},
       L""},
      {"no %LOCALAPPDATA%, a read-only settings file in a folder that takes new files: the marker stays beside it",
       {{kProgramIni, kReadOnly}}, {{kProgram, true}}, L"", {kProgram, NowhereWritable, {}}, kProgram + L"\\lumaveil.pid"},
      {"no %LOCALAPPDATA%", {{kProgramIni, kReadOnly}}, {{kProgram, false}}, L"", {kProgram, NowhereWritable, {}}, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFiles files;
    files.files = c.files;
    files.folders = c.folders;
    files.known = files.variable = c.local;
    const DataLocation chosen = ChooseDataFolder(files, c.program, 42);
    EXPECT_EQ(chosen.folder, c.expected.folder);
    EXPECT_EQ(chosen.reason, c.expected.reason);
    EXPECT_EQ(chosen.seeded_from, c.expected.seeded_from);
    EXPECT_EQ(files.FileExists(kOwnIni), c.files.contains(kOwnIni) || !c.expected.seeded_from.empty())
        << "a per-user copy made only from something";
    EXPECT_EQ(files.Ending(L".tmp"), std::vector<std::wstring>{}) << "no probe or copy left behind";

    // Made where it can be, found there by a second start, removed at exit.
    InstallationMarker first(files, chosen);
    EXPECT_EQ(first.Make("Quorvane Lumaveil\r\n"), c.marker.empty() ? DataFiles::Made::Refused : DataFiles::Made::Yes);
    EXPECT_EQ(files.Markers(), c.marker.empty() ? std::vector<std::wstring>{} : std::vector{c.marker});
    InstallationMarker second(files, ChooseDataFolder(files, c.program, 43));
    EXPECT_EQ(second.Exists(), !c.marker.empty());
    second.Remove();
    EXPECT_EQ(files.Markers(), std::vector<std::wstring>{});
  }
}

// A new per-user copy starts from the copy this user wrote last: an earlier
// version's copy for this installation under another spelling of its
// folder, else the newer of Windows' VirtualStore copy and the copy older
// versions kept for every installation (each of those versions read one and
// kept writing the other), else the administrator's file beside the exe.
TEST(DataFolder, TheNewestCopySeeds) {
  using enum SeedSource;
  struct Case {
    const char* name;
    std::optional<uint64_t> spelled, stored, untied;  // written at; nullopt: not there
    std::optional<uint64_t> linked;                    // another spelling's, through a junction
    bool program_writable;
    SeedSource seed;
    std::wstring seeded_from;
    int choices;
    std::set<std::wstring> unreadable = {};
    std::wstring not_copied = {};
  } const cases[] = {
      {"none of the user's copies: the administrator's", {}, {}, {}, {}, false, ProgramFolder, kProgramIni, 1},
      {"only the VirtualStore copy", {}, 200, {}, {}, false, VirtualStore, kStoredIni, 1},
      {"only the untied copy", {}, {}, 200, {}, false, UntiedCopy, kUntiedIni, 1},
      {"the untied copy written after the VirtualStore copy it started from", {}, 200, 300, {}, false, UntiedCopy,
       kUntiedIni, 2},
      {"the VirtualStore copy written after the untied one", {}, 300, 200, {}, false, VirtualStore, kStoredIni, 2},
      {"both written at once: the VirtualStore copy", {}, 200, 200, {}, false, VirtualStore, kStoredIni, 2},
      {"an earlier version's copy under another spelling, though older", 100, 300, 200, {}, false, OtherSpelling,
       kShortSpelledIni, 1},
      {"of two such copies the newest", 150, 300, 200, 100, false, OtherSpelling, kShortSpelledIni, 2},
      {"the program folder can keep the settings: no copy at all", 100, 300, 200, {}, true, None, L"", 0},
      {"the newest cannot be read: the next", {}, 200, 300, {}, false, VirtualStore, kStoredIni, 2, {kUntiedIni},
       kUntiedIni},
      {"the administrator's file only when the user has neither older copy", {}, {}, 300, {}, false, UntiedCopy,
       kUntiedIni, 1},
      {"no copy can be made: from the defaults, and the log does not claim one", {}, 200, 300, {}, false, None, L"", 0,
       {kUntiedIni, kStoredIni}, kUntiedIni},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFiles files;
    files.folders = {{kProgram, c.program_writable}, {kLocal, true}};
    files.files[kProgramIni] = {c.program_writable, 50, "administrator's"};
    files.finals[kShortProgram] = L"\\\\?\\" + kProgram;
    files.finals[kLink] = L"\\\\?\\" + kProgram;
    if (c.spelled) files.files[kShortSpelledIni] = {true, *c.spelled, "spelled"};
    if (c.linked) files.files[kLinkSpelledIni] = {true, *c.linked, "linked"};
    if (c.stored) files.files[kStoredIni] = {true, *c.stored, "stored"};
    if (c.untied) files.files[kUntiedIni] = {true, *c.untied, "untied"};
    files.unreadable = c.unreadable;
    const std::map<std::wstring, File> before = files.files;

    const DataLocation chosen = ChooseDataFolder(files, kProgram, 42);
    EXPECT_EQ(chosen.folder, c.program_writable ? kProgram : kOwn);
    EXPECT_EQ(chosen.seed, c.seed);
    EXPECT_EQ(chosen.seeded_from, c.seeded_from);
    EXPECT_EQ(chosen.seed_choices, c.choices);
    EXPECT_EQ(chosen.not_copied, c.not_copied);
    if (!c.seeded_from.empty()) {
      ASSERT_TRUE(files.FileExists(kOwnIni));
      EXPECT_EQ(files.files[kOwnIni].text, before.at(c.seeded_from).text);
    } else {
      EXPECT_FALSE(files.FileExists(kOwnIni));
    }
    EXPECT_EQ(files.Ending(L".tmp"), std::vector<std::wstring>{});
    for (const auto& [path, file] : before) {
      EXPECT_EQ(files.files[path].text, file.text) << "never changed: " << Ascii(path);
      EXPECT_EQ(files.files[path].written, file.written) << Ascii(path);
    }

    // Used once: from then on the per-user copy is the settings.
    if (!c.seeded_from.empty()) {
      const DataLocation next = ChooseDataFolder(files, kProgram, 43);
      EXPECT_EQ(next.reason, DataFolderReason::UsersOwnCopy);
      EXPECT_EQ(next.seed, None);
    }
  }
}

// One installation, whatever spelling of its folder started it: its long
// path, its 8.3 one, a mapped drive or the share behind it, a junction or
// its target. An earlier version named the per-user folder after the
// spelling; that copy seeds the one under the final path, once.
TEST(DataFolder, SpellingsOfOneFolderAreOneInstallation) {
  const std::wstring share = L"\\\\clinic\\apps\\Quorvane", mapped = L"M:\\Quorvane";
  const std::wstring share_own = kLumaveil + L"\\UNC\\clinic\\apps\\Quorvane";
  const std::wstring link = L"C:\\Links\\Quorvane", target = L"E:\\Real\\Quorvane";
  const std::wstring target_own = kLumaveil + L"\\E\\Real\\Quorvane";
  struct Case {
    const char* name;
    std::wstring started, final, earlier_copy_folder, expected_own;
    bool seeded;  // else the copy under the final path was there already
  } const cases[] = {
      {"long, with an earlier copy under the 8.3 spelling", kProgram, kProgram,
       kLumaveil + L"\\C\\PROGRA~2\\Quorvane", kOwn, true},
      {"8.3, with an earlier copy under the 8.3 spelling", kShortProgram, kProgram,
       kLumaveil + L"\\C\\PROGRA~2\\Quorvane", kOwn, true},
      {"8.3, with the copy under the long one", kShortProgram, kProgram, kOwn, kOwn, false},
      {"a mapped drive, with an earlier copy under its letter", mapped, share, kLumaveil + L"\\M\\Quorvane", share_own,
       true},
      {"the share, with an earlier copy under the mapped drive's letter", share, share, kLumaveil + L"\\M\\Quorvane",
       share_own, true},
      {"the mapped drive, with the copy under the share", mapped, share, share_own, share_own, false},
      {"a junction, with an earlier copy under the junction", link, target, kLumaveil + L"\\C\\Links\\Quorvane",
       target_own, true},
      {"the junction's target, with an earlier copy under the junction", target, target,
       kLumaveil + L"\\C\\Links\\Quorvane", target_own, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFiles files;
    for (const std::wstring& folder : {kProgram, share, target}) files.folders[folder] = false;  // locked
    files.folders[kLocal] = true;
    files.finals = {{kShortProgram, L"\\\\?\\" + kProgram},
                    {mapped, L"\\\\?\\UNC\\clinic\\apps\\Quorvane"},
                    {share, L"\\\\?\\UNC\\clinic\\apps\\Quorvane"},
                    {link, L"\\\\?\\" + target}};
    const std::wstring earlier = c.earlier_copy_folder + L"\\lumaveil.ini";
    files.files[earlier] = {true, 100, "earlier"};
    // Another installation's copy, and one of a share long gone: never used.
    files.files[kLumaveil + L"\\C\\Other\\lumaveil.ini"] = {true, 900, "other"};
    files.files[kLumaveil + L"\\UNC\\gone\\apps\\Quorvane\\lumaveil.ini"] = {true, 900, "gone"};

    const DataLocation chosen = ChooseDataFolder(files, c.started, 42);
    EXPECT_EQ(chosen.program_folder, c.final);
    EXPECT_EQ(chosen.started_folder, c.started);
    EXPECT_EQ(chosen.folder, c.expected_own);
    EXPECT_EQ(chosen.reason, c.seeded ? DataFolderReason::ProgramFolderReadOnly : DataFolderReason::UsersOwnCopy);
    EXPECT_EQ(chosen.seeded_from, c.seeded ? earlier : L"");
    EXPECT_EQ(files.files[c.expected_own + L"\\lumaveil.ini"].text, "earlier");
    EXPECT_EQ(std::count(files.finals_asked.begin(), files.finals_asked.end(), L"\\\\gone\\apps\\Quorvane"), 0)
        << "a share on another server is not looked up";

    // Every spelling of the installation holds the same lock.
    EXPECT_EQ(chosen.LockName(), InstallationLockName(c.final));
    EXPECT_EQ(chosen.LockName(), ChooseDataFolder(files, c.final, 44).LockName());
    EXPECT_EQ(ChooseDataFolder(files, c.final, 43).folder, c.expected_own);
  }
}

// Two starts close together. The second may run its whole choice between
// the first's copy and its rename: each copies under a name of its own, and
// the first rename wins, so neither reads half a copy and both read one.
TEST(DataFolder, ASecondStartWithinTheGap) {
  FakeFiles files;
  files.folders = {{kProgram, false}, {kLocal, true}};
  files.files = {{kProgramIni, {false, 50, "administrator's"}}, {kUntiedIni, {true, 300, "untied"}}};
  DataLocation second;
  files.before_move = [&] { second = ChooseDataFolder(files, kProgram, 43); };
  const DataLocation first = ChooseDataFolder(files, kProgram, 42);

  EXPECT_EQ(second.seed, SeedSource::UntiedCopy);
  EXPECT_EQ(first.seed, SeedSource::AnotherStart);
  EXPECT_EQ(first.seeded_from, L"");
  EXPECT_EQ(first.folder, kOwn);
  EXPECT_EQ(files.files[kOwnIni].text, "untied");
  EXPECT_EQ(files.Ending(L".tmp"), std::vector<std::wstring>{});

  // The marker: made anew, never over another start's.
  InstallationMarker one(files, first), two(files, second);
  EXPECT_EQ(one.Make("Quorvane Lumaveil\r\n"), DataFiles::Made::Yes);
  EXPECT_EQ(two.Make("Quorvane Lumaveil\r\n"), DataFiles::Made::NameTaken);
  EXPECT_EQ(files.files[kOwn + L"\\lumaveil.pid"].text, "Quorvane Lumaveil\r\n");
}

// A start answered Yes goes on with the marker it found: its text stays,
// and it is dated to this run; with none found, one is made.
TEST(DataFolder, AMarkerGoneOnWithIsDatedToThisRun) {
  FakeFiles files;
  files.folders = {{kProgram, true}, {kLocal, true}};
  files.files = {{kProgram + L"\\lumaveil.pid", {true, 10, "left behind"}}};
  InstallationMarker marker(files, ChooseDataFolder(files, kProgram, 42));
  marker.Adopt("Quorvane Lumaveil\r\n");
  EXPECT_EQ(files.files[kProgram + L"\\lumaveil.pid"].text, "left behind");
  EXPECT_GT(files.files[kProgram + L"\\lumaveil.pid"].written, 10u);

  files.files.clear();
  marker.Adopt("Quorvane Lumaveil\r\n");
  EXPECT_EQ(files.files[kProgram + L"\\lumaveil.pid"].text, "Quorvane Lumaveil\r\n");
}

// Another user's marker beside a settings file that is not this user's is
// none of this start's business; this installation's own, where it may
// have been made, is, and exit removes it wherever it is.
TEST(DataFolder, AStartLooksForTheMarkerBesideItsSettingsAndInTheInstallationsOwnFolder) {
  FakeFiles files;
  files.files = {{kProgramIni, kReadOnly}, {kProgram + L"\\lumaveil.pid", kReadOnly}, {kOwnIni, {}}};
  files.folders = {{kProgram, true}, {kOwn, true}};
  InstallationMarker own_copy(files, ChooseDataFolder(files, kProgram, 42));
  EXPECT_FALSE(own_copy.Exists());

  // Made by an earlier start while the folder took no new file, and one
  // beside the settings now that it does.
  files.files = {{kProgramIni, {}}, {kOwn + L"\\lumaveil.pid", {}}, {kProgram + L"\\lumaveil.pid", {}}};
  InstallationMarker beside_the_exe(files, ChooseDataFolder(files, kProgram, 42));
  EXPECT_TRUE(beside_the_exe.Exists());
  beside_the_exe.Remove();
  EXPECT_EQ(files.Markers(), std::vector<std::wstring>{}) << "one left would make every later start ask";
}

// A probe left behind by a power cut, with this process's number: the
// folder still counts as one that takes new files, and is asked once.
TEST(DataFolder, AProbeLeftBehindDoesNotShutTheFolder) {
  FakeFiles files;
  files.folders = {{kProgram, true}};
  files.files = {{kProgram + L"\\lumaveil-42.tmp", kReadOnly}, {kProgram + L"\\lumaveil-42-1.tmp", kReadOnly}};
  const DataLocation chosen = ChooseDataFolder(files, kProgram, 42);
  EXPECT_EQ(chosen.folder, kProgram);
  EXPECT_EQ(chosen.marker, MarkerPlace::SettingsFolder);
  EXPECT_EQ(files.probes, (std::vector<std::wstring>{kProgram + L"\\lumaveil-42.tmp", kProgram + L"\\lumaveil-42-1.tmp",
                                                     kProgram + L"\\lumaveil-42-2.tmp"}));
}

// The shell's known folder is Windows' own answer; LOCALAPPDATA is what a
// launcher, a service wrapper or a script left, so it serves only where the
// shell gives nothing.
TEST(DataFolder, TheKnownFolderBeforeTheVariable) {
  const std::wstring wrong = L"C:\\Windows\\Temp";
  struct Case {
    const char* name;
    std::wstring known, variable, expected;
    LocalDataSource source;
    std::string fact;
  } const cases[] = {
      {"both agree", kLocal, kLocal, kLocal, LocalDataSource::KnownFolder,
       "user's local data: C:\\Users\\Ana\\AppData\\Local, the known folder"},
      {"a launcher set the variable wrong", kLocal, wrong, kLocal, LocalDataSource::KnownFolder,
       "user's local data: C:\\Users\\Ana\\AppData\\Local, the known folder"},
      {"a service wrapper left it out", kLocal, L"", kLocal, LocalDataSource::KnownFolder,
       "user's local data: C:\\Users\\Ana\\AppData\\Local, the known folder"},
      {"the shell gives none", L"", kLocal, kLocal, LocalDataSource::Variable,
       "user's local data: C:\\Users\\Ana\\AppData\\Local, from LOCALAPPDATA: the shell gave none"},
      {"neither", L"", L"", L"", LocalDataSource::None,
       "user's local data: none, from neither the shell nor LOCALAPPDATA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFiles files;
    files.known = c.known;
    files.variable = c.variable;
    files.folders = {{kProgram, false}, {kLocal, true}, {wrong, true}};
    const DataLocation chosen = ChooseDataFolder(files, kProgram, 42);
    EXPECT_EQ(chosen.local_app_data, c.expected);
    EXPECT_EQ(chosen.local_source, c.source);
    EXPECT_EQ(chosen.own_folder, c.expected.empty() ? L"" : kOwn);
    EXPECT_EQ(DataFolderFacts(chosen, Ascii)[1], c.fact);
  }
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
    SCOPED_TRACE(Ascii(c.program));
    EXPECT_EQ(InstallationsOwnFolder(c.program, kLocal), c.own);
    EXPECT_EQ(VirtualStoreFolder(c.program, kLocal), c.virtual_store);
    EXPECT_EQ(InstallationsOwnFolder(c.program, L""), L"");
    EXPECT_EQ(VirtualStoreFolder(c.program, L""), L"");
  }
}

// The one-copy lock's name: FNV-1a (64 bits) over the final path's UTF-16
// units, letters in capitals; short whatever the path's length.
TEST(DataFolder, TheLockIsNamedAfterTheFinalPath) {
  EXPECT_EQ(InstallationLockName(L""), L"Local\\Lumaveil-cbf29ce484222325") << "FNV-1a's offset basis";
  for (const wchar_t* spelling : {L"C:\\Q", L"c:\\q", L"\\\\?\\C:\\Q"}) {
    EXPECT_EQ(InstallationLockName(spelling), L"Local\\Lumaveil-fd4751ea2d985de9") << Ascii(spelling);
  }
  EXPECT_NE(InstallationLockName(L"C:\\R"), InstallationLockName(L"C:\\Q"));
  EXPECT_EQ(InstallationLockName(L"C:\\" + std::wstring(400, L'用')).size(), 31u);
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
  DataLocation data;
  data.program_folder = L"C:\\Program Files\\Q";
  data.started_folder = L"C:\\PROGRA~1\\Q";
  data.local_app_data = kLocal;
  data.local_source = LocalDataSource::KnownFolder;
  const std::string readonly = "the settings file in the program's folder C:\\Program Files\\Q cannot be written: "
                               "settings are this user's own for this installation";
  struct Case {
    const char* name;
    DataFolderReason reason;
    SeedSource seed;
    std::wstring seeded_from;
    int choices;
    std::wstring not_copied;
    std::string expected;
  } const cases[] = {
      {"the administrator's", DataFolderReason::ProgramFileReadOnly, SeedSource::ProgramFolder,
       L"C:\\Program Files\\Q\\lumaveil.ini", 1, L"",
       readonly + ", started from C:\\Program Files\\Q\\lumaveil.ini: the program folder's own, as this user has "
                  "no earlier copy"},
      {"the newer of two", DataFolderReason::ProgramFileReadOnly, SeedSource::UntiedCopy, L"C:\\L\\lumaveil.ini", 2,
       L"", readonly + ", started from C:\\L\\lumaveil.ini: the copy older versions kept for every installation, "
                       "not older than Windows' VirtualStore copy"},
      {"the only one", DataFolderReason::ProgramFileReadOnly, SeedSource::VirtualStore, L"C:\\V\\lumaveil.ini", 1, L"",
       readonly + ", started from C:\\V\\lumaveil.ini: Windows' VirtualStore copy, this user's only earlier one"},
      {"another spelling", DataFolderReason::ProgramFolderReadOnly, SeedSource::OtherSpelling,
       L"C:\\L\\C\\PROGRA~1\\Q\\lumaveil.ini", 2, L"C:\\L\\C\\P\\lumaveil.ini",
       "the program's folder C:\\Program Files\\Q cannot be written: settings are this user's own for this "
       "installation, started from C:\\L\\C\\PROGRA~1\\Q\\lumaveil.ini: the copy an earlier version made for this "
       "installation under another spelling of its folder, the newest of 2; C:\\L\\C\\P\\lumaveil.ini could not be "
       "copied"},
      {"no copy could be made", DataFolderReason::ProgramFileReadOnly, SeedSource::None, L"", 0,
       L"C:\\L\\lumaveil.ini", readonly + ", from the defaults: C:\\L\\lumaveil.ini could not be copied"},
      {"another start's copy", DataFolderReason::ProgramFileReadOnly, SeedSource::AnotherStart, L"", 0, L"",
       readonly + ", copied by another start of this installation at the same moment"},
      {"the user's own", DataFolderReason::UsersOwnCopy, SeedSource::None, L"", 0, L"",
       "settings are this user's own copy for this installation, which stays in use whatever the program's folder "
       "C:\\Program Files\\Q allows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    data.reason = c.reason;
    data.seed = c.seed;
    data.seeded_from = c.seeded_from;
    data.seed_choices = c.choices;
    data.not_copied = c.not_copied;
    EXPECT_EQ(DataFolderFacts(data, Ascii),
              (std::vector<std::string>{"program's folder: C:\\Program Files\\Q, started as C:\\PROGRA~1\\Q",
                                        "user's local data: C:\\Users\\Ana\\AppData\\Local, the known folder",
                                        c.expected}));
  }
}

// The profile functions over a file of FakeFiles, as Windows' read and
// write it: "[section]" and "key=value" lines, names in any case. A section
// is found only on a line that begins with "[", so a byte-order mark before
// the first one hides it; a key written to a section not found goes into a
// new one at the end. Wine's read past a mark at the file's start, and keep
// it when they write.
class ProfileOver final : public SettingsFile {
 public:
  enum class Like { Windows, Wine };
  ProfileOver(FakeFiles& files, std::wstring file, Like like) : files_(files), file_(std::move(file)), like_(like) {}

  std::string ReadIniValue(std::string_view section, std::string_view key, std::string_view default_text) override {
    const std::vector<std::string> lines = Lines();
    const auto [from, to] = Section(lines, section);
    for (size_t i = from; i < to; ++i) {
      const size_t equals = lines[i].find('=');
      if (equals != std::string::npos && Same(Trimmed(lines[i].substr(0, equals)), key)) {
        return Trimmed(lines[i].substr(equals + 1));
      }
    }
    return std::string(default_text);
  }

  bool WriteIniValue(std::string_view section, std::string_view key, std::string_view value) override {
    std::vector<std::string> lines = Lines();
    const std::string line = std::string(key) + "=" + std::string(value);
    const auto [from, to] = Section(lines, section);
    if (from == 0) {
      lines.push_back("[" + std::string(section) + "]");
      lines.push_back(line);
    } else {
      const auto at = std::find_if(lines.begin() + from, lines.begin() + to, [&](const std::string& l) {
        return l.find('=') != std::string::npos && Same(Trimmed(l.substr(0, l.find('='))), key);
      });
      if (at != lines.begin() + to) {
        *at = line;
      } else {
        lines.insert(lines.begin() + to, line);
      }
    }
    std::string text = mark_;
    for (const std::string& l : lines) text += l + "\r\n";
    files_.files[file_].text = text;
    return true;
  }

 private:
  std::vector<std::string> Lines() {
    std::string text = files_.files.contains(file_) ? files_.files[file_].text : std::string();
    mark_.clear();
    if (like_ == Like::Wine && text.starts_with(kUtf8ByteOrderMark)) {
      mark_ = kUtf8ByteOrderMark;
      text.erase(0, kUtf8ByteOrderMark.size());
    }
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find('\n', at);
      std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (line.ends_with('\r')) line.pop_back();
      lines.push_back(line);
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
  }
  // The lines of a section's keys, [from, to); from 0 when it is not found.
  static std::pair<size_t, size_t> Section(const std::vector<std::string>& lines, std::string_view section) {
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string line = Trimmed(lines[i]);
      if (!line.starts_with('[') || !Same(line.substr(1, line.find(']') - 1), section)) continue;
      size_t end = i + 1;
      while (end < lines.size() && !Trimmed(lines[end]).starts_with('[')) ++end;
      return {i + 1, end};
    }
    return {0, 0};
  }
  static std::string Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") + 1 - first));
  }
  static bool Same(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) ==
                                                  std::tolower(static_cast<unsigned char>(y)); });
  }

  FakeFiles& files_;
  std::wstring file_;
  Like like_;
  std::string mark_;
};

const std::string kMark(kUtf8ByteOrderMark);
const std::string kHandEdited = "[General]\r\nAutoFade=0\r\nOpacityInhibit=80\r\n[Extras]\r\nClickThrough=1\r\n";

// A file saved as "UTF-8 with BOM" loses the mark before the first read,
// and nothing else: by a file of this process's own renamed into place,
// else in place. A file without the mark is left alone, a UTF-16 one too.
TEST(SettingsByteOrderMark, IsRemovedOnceBeforeTheFirstReadAndNothingElseChanges) {
  const std::string utf16 = std::string("\xFF\xFE[\0G\0]\0", 8);
  struct Case {
    const char* name;
    std::optional<std::string> text;  // nullopt: no settings file
    bool folder_takes_files, file_writable, replace_refused;
    ByteOrderMark mark;
    std::optional<std::string> after;
  } const cases[] = {
      {"the folder takes a new file", kMark + kHandEdited, true, true, false, ByteOrderMark::RemovedByNewFile,
       kHandEdited},
      {"only the file may be written", kMark + kHandEdited, false, true, false, ByteOrderMark::RemovedInPlace,
       kHandEdited},
      {"the new file cannot take its place", kMark + kHandEdited, true, true, true, ByteOrderMark::RemovedInPlace,
       kHandEdited},
      {"nothing may be written", kMark + kHandEdited, false, false, false, ByteOrderMark::NotRemoved,
       kMark + kHandEdited},
      {"a mark alone", kMark, true, true, false, ByteOrderMark::RemovedByNewFile, ""},
      {"an ANSI file", kHandEdited, true, true, false, ByteOrderMark::None, kHandEdited},
      {"a UTF-16 file, which the profile functions read", utf16, true, true, false, ByteOrderMark::None, utf16},
      {"the mark's first bytes only", std::string("\xEF\xBB[General]\r\n"), true, true, false, ByteOrderMark::None,
       std::string("\xEF\xBB[General]\r\n")},
      {"no settings file", std::nullopt, true, true, false, ByteOrderMark::None, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFiles files;
    files.folders[kPortable] = c.folder_takes_files;
    if (c.text) files.files[kPortableIni] = {c.file_writable, 1, *c.text};
    files.refuse_replace = c.replace_refused;
    EXPECT_EQ(RemoveByteOrderMark(files, kPortable, 42), c.mark);
    EXPECT_EQ(files.files.contains(kPortableIni) ? std::optional(files.files[kPortableIni].text) : std::nullopt,
              c.after);
    EXPECT_EQ(files.files.size(), c.text ? 1u : 0u) << "no file of this process's own left";
    // Done once: the next start finds nothing to do.
    if (c.after && c.mark != ByteOrderMark::NotRemoved) {
      EXPECT_EQ(RemoveByteOrderMark(files, kPortable, 43), ByteOrderMark::None);
    }
  }
}

// Windows' profile functions lose [General] behind the mark, and the next
// save adds a second one; Wine's read past it, which is why a run under
// Wine cannot show the fault. With the mark removed first, both keep the
// hand edits and the file keeps one [General].
TEST(SettingsByteOrderMark, WindowsKeepsTheSettingsOnlyOnceTheMarkIsGone) {
  const auto general_sections = [](const std::string& text) {
    size_t count = 0;
    for (size_t at = text.find("[General]"); at != std::string::npos; at = text.find("[General]", at + 1)) ++count;
    return count;
  };
  struct Case {
    const char* name;
    ProfileOver::Like like;
    bool removed_first;
    int16_t auto_fade, opacity_inhibit;
    size_t sections_after_save;
  } const cases[] = {
      {"Windows, the mark left", ProfileOver::Like::Windows, false, 1, 100, 2},
      {"Windows, the mark removed", ProfileOver::Like::Windows, true, 0, 80, 1},
      {"Wine, the mark left", ProfileOver::Like::Wine, false, 0, 80, 1},
      {"Wine, the mark removed", ProfileOver::Like::Wine, true, 0, 80, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFiles files;
    files.folders[kPortable] = true;
    files.files[kPortableIni] = {true, 1, kMark + kHandEdited};
    if (c.removed_first) {
      EXPECT_EQ(RemoveByteOrderMark(files, kPortable, 42), ByteOrderMark::RemovedByNewFile);
    }
    ProfileOver profile(files, kPortableIni, c.like);
    OptionsRecord options;
    (void)LoadOptions(options, profile, ".");
    EXPECT_EQ(options.AutoFade, c.auto_fade);
    EXPECT_EQ(options.OpacityInhibit, c.opacity_inhibit);
    EXPECT_EQ(options.ClickThrough, 1);
    (void)SaveOptions(options, profile);
    EXPECT_EQ(general_sections(files.files[kPortableIni].text), c.sections_after_save);
  }
}

TEST(SettingsByteOrderMark, TheLogSaysWhatWasDone) {
  const std::string had = "settings file: began with a UTF-8 byte-order mark, which Windows does not read past: ";
  EXPECT_EQ(ByteOrderMarkFact(ByteOrderMark::None), "");
  EXPECT_EQ(ByteOrderMarkFact(ByteOrderMark::RemovedByNewFile), had + "removed, by a new file renamed into place");
  EXPECT_EQ(ByteOrderMarkFact(ByteOrderMark::RemovedInPlace),
            had + "removed in place, as its folder takes no new file");
  EXPECT_EQ(ByteOrderMarkFact(ByteOrderMark::NotRemoved),
            had + "it could not be removed, so Windows reads nothing of the file's first section");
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
