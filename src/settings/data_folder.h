#pragma once
// Where the program keeps its settings file and its marker: beside the exe,
// as a portable program does, when its settings can be kept there; else in a
// folder of the user's own for this installation, which mirrors the program
// folder with its drive as a folder (C:\Program Files\Quorvane gives
// %LOCALAPPDATA%\Lumaveil\C\Program Files\Quorvane), so that no installation
// reads another's settings and support can tell whose a copy is. It happens
// for an installation into Program Files, a settings file made read-only, or
// another user's settings file in a folder that all users share. Once made,
// the copy stays that installation's settings for this user whatever the
// program folder's rights become, so the settings never move silently
// between two files.
//
// An installation has one name however it was started: the program folder's
// final path, as Windows resolves it (long names, a junction's target, a
// mapped drive's share). An earlier version named the per-user folder after
// the path as started, so it may have left a copy under another spelling of
// the same folder.
//
// A new per-user copy starts from what this user had last: such a copy (the
// newest, if several), else whichever of Windows' VirtualStore copy and the
// one copy older versions kept for every installation in
// %LOCALAPPDATA%\Lumaveil was written last (each older version read one and
// wrote the other), else the program folder's own (an administrator's
// defaults). None of them is ever changed. The copy is made under a name of
// this process's own and renamed into place, so a start never reads half a
// copy and, of two starts at once, the first copy stays.
//
// The marker goes beside the settings when their folder takes a new file,
// else into the installation's per-user folder; a start looks in both.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

inline constexpr wchar_t kSettingsFileName[] = L"lumaveil.ini";
inline constexpr wchar_t kMarkerFileName[] = L"lumaveil.pid";
// Left by an exit whose save failed, where the marker goes, for the next
// start to tell the clinician; removed by the next save that works.
inline constexpr wchar_t kUnsavedFileName[] = L"lumaveil.unsaved";
inline constexpr wchar_t kPerUserFolderName[] = L"Lumaveil";

// The file system and the user's folders as the choice sees them. Paths are
// whole Windows paths.
class DataFiles {
 public:
  enum class Made : uint8_t { Yes, NameTaken, Refused };

  virtual ~DataFiles() = default;
  // The user's local application data folder as the shell knows it; empty
  // when the shell gives none.
  [[nodiscard]] virtual std::wstring KnownLocalAppData() = 0;
  // %LOCALAPPDATA% as this process's environment has it; empty when unset.
  [[nodiscard]] virtual std::wstring LocalAppDataVariable() = 0;
  // The folder's path as Windows resolves it, maybe after \\?\; empty when
  // it cannot be opened.
  [[nodiscard]] virtual std::wstring FinalPath(const std::wstring& folder) = 0;
  // The names of the folders in folder, leaving out links to others.
  [[nodiscard]] virtual std::vector<std::wstring> Subfolders(const std::wstring& folder) = 0;
  // Whether the drive of that letter is a network one, whose folders may
  // take the network's time to open.
  [[nodiscard]] virtual bool NetworkDrive(wchar_t letter) = 0;
  [[nodiscard]] virtual bool FileExists(const std::wstring& file) = 0;
  // When the file was last written, in FILETIME's units; nullopt without it.
  [[nodiscard]] virtual std::optional<uint64_t> WriteTime(const std::wstring& file) = 0;
  // Whether the existing file opens for writing, sharing everything with
  // whoever has it open.
  [[nodiscard]] virtual bool OpensForWriting(const std::wstring& file) = 0;
  // Makes a new file of that name, unless one exists, and removes it again.
  [[nodiscard]] virtual Made MakeAndRemove(const std::wstring& file) = 0;
  // Makes the folder, and those above it that are missing, unless it
  // exists; whether it exists afterwards.
  [[nodiscard]] virtual bool MakeFolder(const std::wstring& folder) = 0;
  // Copies from into to, replacing a file of that name; the copy is writable.
  [[nodiscard]] virtual bool CopyReplacing(const std::wstring& from, const std::wstring& to) = 0;
  // Renames from to to, unless a file of that name exists.
  [[nodiscard]] virtual Made MoveNew(const std::wstring& from, const std::wstring& to) = 0;
  // Makes the file with this text, unless a file of that name exists.
  [[nodiscard]] virtual Made MakeNew(const std::wstring& file, std::string_view text) = 0;
  // The file's write time set to now; whether it could be.
  [[nodiscard]] virtual bool Touch(const std::wstring& file) = 0;
  virtual void RemoveFile(const std::wstring& file) = 0;
  // The file's bytes; nullopt when it cannot be read, or is larger than
  // any settings file.
  [[nodiscard]] virtual std::optional<std::string> ReadWhole(const std::wstring& file) = 0;
  // Makes the file with exactly this text, replacing one of that name;
  // false, and no file left, when it cannot be written whole.
  [[nodiscard]] virtual bool WriteWhole(const std::wstring& file, std::string_view text) = 0;
  // Puts replacement in the place of file, which keeps its rights and
  // attributes; whether it was.
  [[nodiscard]] virtual bool ReplaceWith(const std::wstring& file, const std::wstring& replacement) = 0;
  // Gives the existing file this text in place, ending it there; whether it was.
  [[nodiscard]] virtual bool Overwrite(const std::wstring& file, std::string_view text) = 0;
};

enum class DataFolderReason : uint8_t {
  ProgramFolder,          // beside the exe: its settings can be kept there
  UsersOwnCopy,           // the installation's per-user copy, made by an earlier start
  ProgramFileReadOnly,    // the program folder's settings file cannot be written
  ProgramFolderReadOnly,  // the program folder takes no new file
  NowhereWritable,        // beside the exe, though nothing can be kept anywhere
};

// Where %LOCALAPPDATA% came from.
enum class LocalDataSource : uint8_t { KnownFolder, Variable, None };

// What a new per-user copy started from.
enum class SeedSource : uint8_t {
  None,           // nothing copied: no new copy, or nothing to start it from
  OtherSpelling,  // a copy an earlier version made for this installation under another spelling of its folder
  VirtualStore,   // the copy Windows virtualised for this user
  UntiedCopy,     // the one copy older versions kept for every installation
  ProgramFolder,  // the program folder's own: an administrator's defaults
  AnotherStart,   // another start of this installation made the copy first
};

enum class MarkerPlace : uint8_t {
  SettingsFolder,   // beside the settings, whose folder takes new files
  InstallationsOwn,  // the installation's per-user folder: the settings' folder takes no new file
  Nowhere,          // neither takes a new file
};

struct DataLocation {
  std::wstring program_folder;  // by its final path, as the choice knows the installation
  std::wstring started_folder;  // as the program was started
  std::wstring local_app_data;  // empty when unknown
  LocalDataSource local_source = LocalDataSource::None;

  std::wstring folder;  // the settings'; no trailing backslash
  DataFolderReason reason = DataFolderReason::ProgramFolder;
  SeedSource seed = SeedSource::None;
  std::wstring seeded_from;  // the file a new per-user copy was copied from; empty for none
  // Of the seed's kind: the copies found under other spellings, or the
  // VirtualStore copy and the untied one (1 or 2).
  int seed_choices = 0;
  std::wstring not_copied;  // a file that the copy could not be made from; empty for none
  std::wstring own_folder;  // the installation's per-user folder; empty without %LOCALAPPDATA%
  MarkerPlace marker = MarkerPlace::SettingsFolder;

  // Where a start makes its marker; empty for nowhere.
  [[nodiscard]] std::wstring MarkerFolder() const;
  // The mutex a running copy of this installation holds: named from the
  // final path, so that every spelling of the folder a start was given (a
  // mapped drive or its share, an 8.3 or a long name) names one lock.
  [[nodiscard]] std::wstring LockName() const;
};

// program_folder: the folder of the exe as it was started. process_id
// names the probe and the copy's temporary files. May make the
// installation's per-user folder and the copy in it.
[[nodiscard]] DataLocation ChooseDataFolder(DataFiles& files, const std::wstring& program_folder, uint32_t process_id);

// Whether settings can be kept in the folder: its settings file opens for
// writing or, with none there, a new file can be made in it.
[[nodiscard]] bool CanKeepSettingsIn(DataFiles& files, const std::wstring& folder, uint32_t process_id);

// The installation's per-user folder: %LOCALAPPDATA%\Lumaveil and the
// program folder's path with its drive as a folder, a share's as
// UNC\server\share. Empty without %LOCALAPPDATA% or for a path of neither kind.
[[nodiscard]] std::wstring InstallationsOwnFolder(const std::wstring& program_folder,
                                                  const std::wstring& local_app_data);

// Where Windows' virtualisation put what a program without a manifest wrote
// into the program folder: %LOCALAPPDATA%\VirtualStore and the folder's path
// without its drive. Empty for a folder on no drive letter.
[[nodiscard]] std::wstring VirtualStoreFolder(const std::wstring& program_folder, const std::wstring& local_app_data);

// A whole path as Windows' file functions take it at any length: as it is
// while shorter than the limit on a folder to be made, else after \\?\ (a
// share's after \\?\UNC\). Those functions then neither shorten it nor read
// its dots.
[[nodiscard]] std::wstring ExtendedLengthPath(const std::wstring& path);

// The UTF-8 byte-order mark, which Notepad's "UTF-8 with BOM" puts first.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// The text after a UTF-8 byte-order mark at its start, as the settings are
// read once the mark is removed; the text itself without one.
[[nodiscard]] std::string_view WithoutByteOrderMark(std::string_view text);

// What became of a byte-order mark at the start of the settings file.
enum class ByteOrderMark : uint8_t {
  None,             // none there (an ANSI or UTF-16 file, or no file): left as it is
  RemovedByNewFile,  // a new file without it renamed into place
  RemovedInPlace,   // the file rewritten in place: its folder takes no new file
  NotRemoved,       // neither could be done
};

// Windows' profile functions do not read past a UTF-8 byte-order mark: the
// section on the first line, [General], would be lost, every key of it
// would take its default, and the next save would add a second [General].
// So the mark is removed before anything reads the file, once: through a
// file of this process's own renamed into place where the folder takes a
// new file, else in place, as where only the file may be written. Nothing
// else in the file changes; a UTF-16 file, which those functions read, and
// an ANSI one are left as they are. folder: the settings'.
[[nodiscard]] ByteOrderMark RemoveByteOrderMark(DataFiles& files, const std::wstring& folder, uint32_t process_id);

// The log's line of what was done; empty where there was no mark.
[[nodiscard]] std::string ByteOrderMarkFact(ByteOrderMark mark);

// The name of the mutex that a running copy of the installation holds:
// Local\Lumaveil- and a hash of its final path (a path holds backslashes and
// may be longer than a name may be).
[[nodiscard]] std::wstring InstallationLockName(const std::wstring& program_folder);

// The marker that warns a second start of this installation that another
// may be running.
class InstallationMarker {
 public:
  // name: of the marker, or of another file that goes where it goes (the
  // note of settings not saved at exit).
  InstallationMarker(DataFiles& files, DataLocation data, const wchar_t* name = kMarkerFileName)
      : files_(files), data_(std::move(data)), name_(name) {}

  // Wherever a start of this installation may have made it.
  [[nodiscard]] bool Exists() const;
  // The first of those places that holds one.
  [[nodiscard]] std::optional<std::wstring> Found() const;
  // Made anew where the choice put it: NameTaken when another start made one
  // there since this one looked, Refused where it has no place or could not
  // be written.
  [[nodiscard]] DataFiles::Made Make(std::string_view text);
  // A marker that this run goes on with, though it was there before: dated
  // to now, so that it tells of this run, or made when none is there.
  void Adopt(std::string_view text);
  // Wherever it is.
  void Remove();

 private:
  [[nodiscard]] std::vector<std::wstring> Places() const;

  DataFiles& files_;
  DataLocation data_;
  const wchar_t* name_;
};

// The diagnostics log's account of the choice, one fact a line. utf8 gives
// a path as the log spells it.
using Utf8Text = std::string (*)(const std::wstring&);
[[nodiscard]] std::vector<std::string> DataFolderFacts(const DataLocation& data, Utf8Text utf8);
// The same for the marker: the folders of the settings and of the
// installation's per-user copy (empty for none).
[[nodiscard]] std::string MarkerFact(MarkerPlace place, std::string_view settings_folder,
                                     std::string_view own_folder);
