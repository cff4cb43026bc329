#include "settings/data_folder.h"

#include <map>

namespace {

// A probe left behind (a power cut, a redirector that dropped the delete)
// must not make a folder look shut: another name is tried.
constexpr int kProbeNames = 8;

// Windows takes a path as it is below this length: that of a folder to be
// made, MAX_PATH less room for an 8.3 name.
constexpr std::size_t kPlainPathLimit = 248;

std::wstring InFolder(const std::wstring& folder, const wchar_t* name) { return folder + L"\\" + name; }

bool CanMakeFileIn(DataFiles& files, const std::wstring& folder, uint32_t process_id) {
  for (int attempt = 0; attempt < kProbeNames; ++attempt) {
    const std::wstring probe = folder + L"\\lumaveil-" + std::to_wstring(process_id) +
                               (attempt == 0 ? L"" : L"-" + std::to_wstring(attempt)) + L".tmp";
    switch (files.MakeAndRemove(probe)) {
      case DataFiles::Made::Yes: return true;
      case DataFiles::Made::Refused: return false;
      case DataFiles::Made::NameTaken: break;
    }
  }
  return false;
}

// Whether folders take new files, each asked of the file system once.
class NewFiles {
 public:
  NewFiles(DataFiles& files, uint32_t process_id) : files_(files), process_id_(process_id) {}
  bool TakenIn(const std::wstring& folder) {
    const auto [known, first] = known_.try_emplace(folder, false);
    if (first) known->second = CanMakeFileIn(files_, folder, process_id_);
    return known->second;
  }

 private:
  DataFiles& files_;
  uint32_t process_id_;
  std::map<std::wstring, bool> known_;
};

// A path started with \\?\ or \\.\ as the same path without it.
std::wstring WithoutPrefix(const std::wstring& path) {
  if (path.starts_with(L"\\\\?\\UNC\\")) return L"\\" + path.substr(7);
  if (path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\")) return path.substr(4);
  return path;
}

bool OnDrive(const std::wstring& path) {
  const bool letter = !path.empty() && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
  return letter && path.size() >= 2 && path[1] == L':' && (path.size() == 2 || path[2] == L'\\');
}

DataLocation ChooseSettingsFolder(DataFiles& files, NewFiles& new_files, const std::wstring& program_folder,
                                  const std::wstring& local_app_data) {
  using enum DataFolderReason;
  const std::wstring own = InstallationsOwnFolder(program_folder, local_app_data);
  if (!own.empty() && files.FileExists(InFolder(own, kSettingsFileName))) return {own, UsersOwnCopy, {}, own};

  const std::wstring program_settings = InFolder(program_folder, kSettingsFileName);
  const bool program_file = files.FileExists(program_settings);
  if (program_file ? files.OpensForWriting(program_settings) : new_files.TakenIn(program_folder)) {
    return {program_folder, ProgramFolder, {}, own};
  }
  // With nowhere to keep them, the settings are still read from beside the exe.
  if (own.empty() || !files.MakeFolder(own) || !new_files.TakenIn(own)) return {program_folder, NowhereWritable, {}, own};

  // What this user's earlier starts read and wrote comes first: the copy
  // Windows virtualised, then the one copy older versions kept for every
  // installation. The program folder's own file is the administrator's.
  std::wstring source;
  const std::wstring store = VirtualStoreFolder(program_folder, local_app_data);
  for (const std::wstring& candidate : {store.empty() ? store : InFolder(store, kSettingsFileName),
                                        InFolder(InFolder(local_app_data, kPerUserFolderName), kSettingsFileName),
                                        program_settings}) {
    if (!candidate.empty() && files.FileExists(candidate)) {
      source = candidate;
      break;
    }
  }
  if (!source.empty() && !files.CopyNew(source, InFolder(own, kSettingsFileName))) source.clear();
  return {own, program_file ? ProgramFileReadOnly : ProgramFolderReadOnly, source, own};
}

}  // namespace

bool CanKeepSettingsIn(DataFiles& files, const std::wstring& folder, uint32_t process_id) {
  const std::wstring settings = InFolder(folder, kSettingsFileName);
  return files.FileExists(settings) ? files.OpensForWriting(settings) : CanMakeFileIn(files, folder, process_id);
}

std::wstring InstallationsOwnFolder(const std::wstring& program_folder, const std::wstring& local_app_data) {
  if (local_app_data.empty()) return {};
  const std::wstring path = WithoutPrefix(program_folder);
  std::wstring mirrored;
  if (OnDrive(path)) {
    const wchar_t drive = path[0] >= L'a' ? static_cast<wchar_t>(path[0] - L'a' + L'A') : path[0];
    mirrored = drive + path.substr(2);
  } else if (path.starts_with(L"\\\\")) {
    mirrored = L"UNC" + path.substr(1);
  } else {
    return {};
  }
  return InFolder(local_app_data, kPerUserFolderName) + L"\\" + mirrored;
}

std::wstring VirtualStoreFolder(const std::wstring& program_folder, const std::wstring& local_app_data) {
  const std::wstring path = WithoutPrefix(program_folder);
  if (!OnDrive(path) || local_app_data.empty()) return {};
  return local_app_data + L"\\VirtualStore" + path.substr(2);
}

std::wstring ExtendedLengthPath(const std::wstring& path) {
  if (path.size() < kPlainPathLimit || path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\")) return path;
  if (path.starts_with(L"\\\\")) return L"\\\\?\\UNC" + path.substr(1);
  if (OnDrive(path)) return L"\\\\?\\" + path;
  return path;
}

DataLocation ChooseDataFolder(DataFiles& files, const std::wstring& program_folder,
                              const std::wstring& local_app_data, uint32_t process_id) {
  NewFiles new_files(files, process_id);
  DataLocation chosen = ChooseSettingsFolder(files, new_files, program_folder, local_app_data);
  const std::wstring& own = chosen.own_folder;
  if (new_files.TakenIn(chosen.folder)) {
    chosen.marker = MarkerPlace::SettingsFolder;
  } else if (!own.empty() && own != chosen.folder && files.MakeFolder(own) && new_files.TakenIn(own)) {
    chosen.marker = MarkerPlace::InstallationsOwn;
  } else {
    chosen.marker = MarkerPlace::Nowhere;
  }
  return chosen;
}

std::wstring DataLocation::MarkerFolder() const {
  switch (marker) {
    case MarkerPlace::SettingsFolder: return folder;
    case MarkerPlace::InstallationsOwn: return own_folder;
    case MarkerPlace::Nowhere: break;
  }
  return {};
}

std::vector<std::wstring> InstallationMarker::Places() const {
  std::vector<std::wstring> places{InFolder(data_.folder, kMarkerFileName)};
  if (!data_.own_folder.empty() && data_.own_folder != data_.folder) {
    places.push_back(InFolder(data_.own_folder, kMarkerFileName));
  }
  return places;
}

bool InstallationMarker::Exists() const { return Found().has_value(); }

std::optional<std::wstring> InstallationMarker::Found() const {
  for (const std::wstring& marker : Places()) {
    if (files_.FileExists(marker)) return marker;
  }
  return std::nullopt;
}

bool InstallationMarker::Make(std::string_view text) {
  const std::wstring folder = data_.MarkerFolder();
  return !folder.empty() && files_.MakeFile(InFolder(folder, kMarkerFileName), text);
}

void InstallationMarker::Remove() {
  for (const std::wstring& marker : Places()) {
    if (files_.FileExists(marker)) files_.RemoveFile(marker);
  }
}

std::string DataFolderFact(DataFolderReason reason, std::string_view program_folder, std::string_view seeded_from) {
  std::string fact;
  switch (reason) {
    case DataFolderReason::ProgramFolder:
      return "settings kept beside the program, whose folder can keep them";
    case DataFolderReason::UsersOwnCopy:
      return "settings are this user's own copy for this installation, which stays in use whatever the program's "
             "folder " +
             std::string(program_folder) + " allows";
    case DataFolderReason::ProgramFileReadOnly:
      fact = "the settings file in the program's folder " + std::string(program_folder) +
             " cannot be written: settings are this user's own for this installation";
      break;
    case DataFolderReason::ProgramFolderReadOnly:
      fact = "the program's folder " + std::string(program_folder) +
             " cannot be written: settings are this user's own for this installation";
      break;
    case DataFolderReason::NowhereWritable:
      return "neither the program's folder " + std::string(program_folder) +
             " nor a folder of the user's own can keep the settings";
  }
  if (!seeded_from.empty()) fact += ", started from " + std::string(seeded_from);
  return fact;
}

std::string MarkerFact(MarkerPlace place, std::string_view settings_folder, std::string_view own_folder) {
  const std::string settings(settings_folder), own(own_folder);
  switch (place) {
    case MarkerPlace::SettingsFolder:
      return "marker file: " + settings + "\\lumaveil.pid, beside the settings, whose folder takes new files";
    case MarkerPlace::InstallationsOwn:
      return "marker file: " + own + "\\lumaveil.pid, in this installation's per-user folder, as the settings' folder " +
             settings + " takes no new file";
    case MarkerPlace::Nowhere: break;
  }
  return "marker file: none, as " +
         (own.empty() || own == settings ? settings + " takes no new file"
                                         : "neither " + settings + " nor " + own + " takes a new file") +
         ": a second start will not ask whether this one runs";
}
