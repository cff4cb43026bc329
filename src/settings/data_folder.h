#pragma once
// Where the program keeps its settings file and its marker: beside the exe,
// as a portable program does, when its settings can be kept there; else in
// the user's own %LOCALAPPDATA%\Lumaveil, which starts from the program
// folder's settings (an administrator's defaults). That happens for an
// installation into Program Files, a settings file made read-only, or
// another user's settings file in a folder that all users share. Once a
// user has such a copy, it stays that user's settings whatever the program
// folder's rights become, so the settings never move silently between two
// files.

#include <cstdint>
#include <string>
#include <string_view>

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
  // Makes the folder unless it exists; whether it exists afterwards.
  [[nodiscard]] virtual bool MakeFolder(const std::wstring& folder) = 0;
  // Copies from into to, which must not exist yet; the copy is writable.
  [[nodiscard]] virtual bool CopyNew(const std::wstring& from, const std::wstring& to) = 0;
};

enum class DataFolderReason : uint8_t {
  ProgramFolder,          // beside the exe: its settings can be kept there
  UsersOwnCopy,           // the user's own copy, made by an earlier start
  ProgramFileReadOnly,    // the program folder's settings file cannot be written
  ProgramFolderReadOnly,  // the program folder takes no new file
  NowhereWritable,        // beside the exe, though nothing can be kept anywhere
};

struct DataLocation {
  std::wstring folder;  // no trailing backslash
  DataFolderReason reason = DataFolderReason::ProgramFolder;
  std::wstring seeded_from;  // the file a new per-user copy started from; empty for none
};

// local_app_data: the user's %LOCALAPPDATA%; empty when unknown. process_id
// names the probe file that tells whether a folder takes new files.
[[nodiscard]] DataLocation ChooseDataFolder(DataFiles& files, const std::wstring& program_folder,
                                            const std::wstring& local_app_data, uint32_t process_id);

// Whether settings can be kept in the folder: its settings file opens for
// writing or, with none there, a new file can be made in it.
[[nodiscard]] bool CanKeepSettingsIn(DataFiles& files, const std::wstring& folder, uint32_t process_id);

// Where Windows' virtualisation put what a program without a manifest wrote
// into the program folder: %LOCALAPPDATA%\VirtualStore and the folder's path
// without its drive. Empty for a folder on no drive letter.
[[nodiscard]] std::wstring VirtualStoreFolder(const std::wstring& program_folder, const std::wstring& local_app_data);

// The diagnostics log's account of the choice; the paths as the log spells
// them, seeded_from empty when nothing was copied.
[[nodiscard]] std::string DataFolderFact(DataFolderReason reason, std::string_view program_folder,
                                         std::string_view seeded_from);
