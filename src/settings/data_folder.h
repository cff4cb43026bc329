#pragma once
// Where the program keeps its settings file and its marker: beside the exe,
// as a portable program does, when its settings can be kept there; else in a
// folder of the user's own for this installation, which mirrors the program
// folder with its drive as a folder (C:\Program Files\Quorvane gives
// %LOCALAPPDATA%\Lumaveil\C\Program Files\Quorvane), so that no installation
// reads another's settings and support can tell whose a copy is. That copy
// starts from what this user had before: Windows' VirtualStore copy, else the
// one copy that older versions kept for every installation in
// %LOCALAPPDATA%\Lumaveil, else the program folder's (an administrator's
// defaults). It happens for an installation into Program Files, a settings
// file made read-only, or another user's settings file in a folder that all
// users share. Once made, the copy stays that installation's settings for
// this user whatever the program folder's rights become, so the settings
// never move silently between two files.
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
inline constexpr wchar_t kPerUserFolderName[] = L"Lumaveil";

// The file system as the choice sees it. Paths are whole Windows paths.
class DataFiles {
 public:
  enum class Made : uint8_t { Yes, NameTaken, Refused };

  virtual ~DataFiles() = default;
  [[nodiscard]] virtual bool FileExists(const std::wstring& file) = 0;
  // Whether the existing file opens for writing, sharing everything with
  // whoever has it open.
  [[nodiscard]] virtual bool OpensForWriting(const std::wstring& file) = 0;
  // Makes a new file of that name, unless one exists, and removes it again.
  [[nodiscard]] virtual Made MakeAndRemove(const std::wstring& file) = 0;
  // Makes the folder, and those above it that are missing, unless it
  // exists; whether it exists afterwards.
  [[nodiscard]] virtual bool MakeFolder(const std::wstring& folder) = 0;
  // Copies from into to, which must not exist yet; the copy is writable.
  [[nodiscard]] virtual bool CopyNew(const std::wstring& from, const std::wstring& to) = 0;
  // Makes the file with this text, replacing any of that name; whether it was made.
  [[nodiscard]] virtual bool MakeFile(const std::wstring& file, std::string_view text) = 0;
  virtual void RemoveFile(const std::wstring& file) = 0;
};

enum class DataFolderReason : uint8_t {
  ProgramFolder,          // beside the exe: its settings can be kept there
  UsersOwnCopy,           // the installation's per-user copy, made by an earlier start
  ProgramFileReadOnly,    // the program folder's settings file cannot be written
  ProgramFolderReadOnly,  // the program folder takes no new file
  NowhereWritable,        // beside the exe, though nothing can be kept anywhere
};

enum class MarkerPlace : uint8_t {
  SettingsFolder,   // beside the settings, whose folder takes new files
  InstallationsOwn,  // the installation's per-user folder: the settings' folder takes no new file
  Nowhere,          // neither takes a new file
};

struct DataLocation {
  std::wstring folder;  // the settings'; no trailing backslash
  DataFolderReason reason = DataFolderReason::ProgramFolder;
  std::wstring seeded_from;  // the file a new per-user copy started from; empty for none
  std::wstring own_folder;   // the installation's per-user folder; empty without %LOCALAPPDATA%
  MarkerPlace marker = MarkerPlace::SettingsFolder;

  // Where a start makes its marker; empty for nowhere.
  [[nodiscard]] std::wstring MarkerFolder() const;
};

// local_app_data: the user's %LOCALAPPDATA%; empty when unknown. process_id
// names the probe file that tells whether a folder takes new files. May make
// the installation's per-user folder.
[[nodiscard]] DataLocation ChooseDataFolder(DataFiles& files, const std::wstring& program_folder,
                                            const std::wstring& local_app_data, uint32_t process_id);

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

// The marker that warns a second start of this installation that another
// may be running.
class InstallationMarker {
 public:
  InstallationMarker(DataFiles& files, DataLocation data) : files_(files), data_(std::move(data)) {}

  // Wherever a start of this installation may have made it.
  [[nodiscard]] bool Exists() const;
  // The first of those places that holds one.
  [[nodiscard]] std::optional<std::wstring> Found() const;
  // Made where the choice put it; false where it has no place or could not be written.
  [[nodiscard]] bool Make(std::string_view text);
  // Wherever it is.
  void Remove();

 private:
  [[nodiscard]] std::vector<std::wstring> Places() const;

  DataFiles& files_;
  DataLocation data_;
};

// The diagnostics log's account of the choice; the paths as the log spells
// them, seeded_from empty when nothing was copied.
[[nodiscard]] std::string DataFolderFact(DataFolderReason reason, std::string_view program_folder,
                                         std::string_view seeded_from);
// The same for the marker: the folders of the settings and of the
// installation's per-user copy (empty for none).
[[nodiscard]] std::string MarkerFact(MarkerPlace place, std::string_view settings_folder,
                                     std::string_view own_folder);
