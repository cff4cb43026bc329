#include "settings/data_folder.h"

namespace {

// A probe left behind (a power cut, a redirector that dropped the delete)
// must not make a folder look shut: another name is tried.
constexpr int kProbeNames = 8;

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

}  // namespace

bool CanKeepSettingsIn(DataFiles& files, const std::wstring& folder, uint32_t process_id) {
  const std::wstring settings = InFolder(folder, kSettingsFileName);
  return files.FileExists(settings) ? files.OpensForWriting(settings) : CanMakeFileIn(files, folder, process_id);
}

std::wstring VirtualStoreFolder(const std::wstring& program_folder, const std::wstring& local_app_data) {
  const bool on_drive = program_folder.size() >= 3 && program_folder[1] == L':' && program_folder[2] == L'\\';
  if (!on_drive || local_app_data.empty()) return {};
  return local_app_data + L"\\VirtualStore" + program_folder.substr(2);
}

DataLocation ChooseDataFolder(DataFiles& files, const std::wstring& program_folder,
                              const std::wstring& local_app_data, uint32_t process_id) {
  using enum DataFolderReason;
  const std::wstring own = local_app_data.empty() ? std::wstring() : InFolder(local_app_data, kPerUserFolderName);
  if (!own.empty() && files.FileExists(InFolder(own, kSettingsFileName))) return {own, UsersOwnCopy, {}};

  if (CanKeepSettingsIn(files, program_folder, process_id)) return {program_folder, ProgramFolder, {}};

  // With nowhere to keep them, the settings are still read from beside the exe.
  if (own.empty() || !files.MakeFolder(own) || !CanMakeFileIn(files, own, process_id)) {
    return {program_folder, NowhereWritable, {}};
  }
  const std::wstring program_settings = InFolder(program_folder, kSettingsFileName);
  const bool program_file = files.FileExists(program_settings);
  // The copy Windows virtualised is the one this user's earlier starts
  // read and wrote; the program folder's own is the administrator's.
  std::wstring source = program_file ? program_settings : std::wstring();
  if (const std::wstring store = VirtualStoreFolder(program_folder, local_app_data); !store.empty()) {
    if (const std::wstring stored = InFolder(store, kSettingsFileName); files.FileExists(stored)) source = stored;
  }
  if (!source.empty() && !files.CopyNew(source, InFolder(own, kSettingsFileName))) source.clear();
  return {own, program_file ? ProgramFileReadOnly : ProgramFolderReadOnly, source};
}

std::string DataFolderFact(DataFolderReason reason, std::string_view program_folder, std::string_view seeded_from) {
  std::string fact;
  switch (reason) {
    case DataFolderReason::ProgramFolder:
      return "settings kept beside the program, whose folder can keep them";
    case DataFolderReason::UsersOwnCopy:
      return "settings are this user's own copy, which stays in use whatever the program's folder " +
             std::string(program_folder) + " allows";
    case DataFolderReason::ProgramFileReadOnly:
      fact = "the settings file in the program's folder " + std::string(program_folder) +
             " cannot be written: settings are this user's own";
      break;
    case DataFolderReason::ProgramFolderReadOnly:
      fact = "the program's folder " + std::string(program_folder) + " cannot be written: settings are this user's own";
      break;
    case DataFolderReason::NowhereWritable:
      return "neither the program's folder " + std::string(program_folder) +
             " nor a folder of the user's own can keep the settings";
  }
  if (!seeded_from.empty()) fact += ", started from " + std::string(seeded_from);
  return fact;
}
