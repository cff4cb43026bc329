#include "settings/data_folder.h"

#include <algorithm>
#include <map>

namespace {

// A probe left behind (a power cut, a redirector that dropped the delete)
// must not make a folder look shut: another name is tried.
constexpr int kProbeNames = 8;

// Windows takes a path as it is below this length: that of a folder to be
// made, MAX_PATH less room for an 8.3 name.
constexpr std::size_t kPlainPathLimit = 248;

// How many folders deep below %LOCALAPPDATA%\Lumaveil the look for copies
// under other spellings goes: deeper than any installation's path.
constexpr int kMirrorDepth = 64;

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

bool IsLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

bool OnDrive(const std::wstring& path) {
  return path.size() >= 2 && IsLetter(path[0]) && path[1] == L':' && (path.size() == 2 || path[2] == L'\\');
}

wchar_t AsciiUpper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

// The program folder that a folder below %LOCALAPPDATA%\Lumaveil mirrors
// (C\X is C:\X, UNC\server\share\X is \\server\share\X); empty for none.
std::wstring MirroredFolder(const std::wstring& relative) {
  if (!relative.empty() && IsLetter(relative[0]) && (relative.size() == 1 || relative[1] == L'\\')) {
    return relative.substr(0, 1) + L":" + relative.substr(1);
  }
  if (relative.starts_with(L"UNC\\")) return L"\\" + relative.substr(3);
  return {};
}

// \\server\ of a share's path, in capitals; empty for a path on a drive.
std::wstring ServerOf(const std::wstring& path) {
  if (!path.starts_with(L"\\\\")) return {};
  std::wstring server = path.substr(0, path.find(L'\\', 2));
  std::ranges::transform(server, server.begin(), AsciiUpper);
  return server;
}

struct Found {
  std::wstring file;
  uint64_t written = 0;
};

// Whether folder may be the one whose final path is final: the network's
// are looked up only for a final path on the same server, so that a share
// long gone cannot hold up the start.
bool MayBeTheSame(DataFiles& files, const std::wstring& folder, const std::wstring& final) {
  const std::wstring server = ServerOf(final);
  if (OnDrive(folder)) return files.NetworkDrive(folder[0]) == !server.empty();
  return !server.empty() && ServerOf(folder) == server;
}

// The per-user copies that earlier versions made for the folder whose final
// path is final, under spellings of it other than that one.
void FindOtherSpellings(DataFiles& files, const std::wstring& root, const std::wstring& relative,
                        const std::wstring& final, int depth, std::vector<Found>& found) {
  for (const std::wstring& name : files.Subfolders(relative.empty() ? root : InFolder(root, relative.c_str()))) {
    const std::wstring mirror = relative.empty() ? name : relative + L"\\" + name;
    const std::wstring copy = InFolder(InFolder(root, mirror.c_str()), kSettingsFileName);
    const std::wstring folder = MirroredFolder(mirror);  // none for UNC alone
    if (!folder.empty() && files.FileExists(copy) && MayBeTheSame(files, folder, final) &&
        WithoutPrefix(files.FinalPath(folder)) == final) {
      found.push_back({copy, files.WriteTime(copy).value_or(0)});
    }
    if (depth > 0) FindOtherSpellings(files, root, mirror, final, depth - 1, found);
  }
}

// What a new per-user copy may start from, best first, each with its kind
// and how many of its kind there were to choose from.
struct Source {
  std::wstring file;
  SeedSource kind;
  int choices;
};

std::vector<Source> SeedSources(DataFiles& files, const DataLocation& data) {
  std::vector<Source> sources;
  const std::wstring per_user = InFolder(data.local_app_data, kPerUserFolderName);
  std::vector<Found> spellings;
  FindOtherSpellings(files, per_user, L"", data.program_folder, kMirrorDepth, spellings);
  std::ranges::sort(spellings, [](const Found& a, const Found& b) { return a.written > b.written; });
  for (const Found& f : spellings) {
    sources.push_back({f.file, SeedSource::OtherSpelling, static_cast<int>(spellings.size())});
  }

  // Each older version read one of these and kept writing the other: the
  // one written last holds the user's latest settings.
  const std::wstring store = VirtualStoreFolder(data.program_folder, data.local_app_data);
  Source stored{store.empty() ? store : InFolder(store, kSettingsFileName), SeedSource::VirtualStore, 1};
  Source untied{InFolder(per_user, kSettingsFileName), SeedSource::UntiedCopy, 1};
  const std::optional<uint64_t> stored_written = stored.file.empty() ? std::nullopt : files.WriteTime(stored.file);
  const std::optional<uint64_t> untied_written = files.WriteTime(untied.file);
  if (stored_written && untied_written) {
    stored.choices = untied.choices = 2;
    if (*untied_written > *stored_written) std::swap(stored, untied);
  }
  if (stored_written) sources.push_back(stored);
  if (untied_written) sources.push_back(untied);
  if (!stored_written && !untied_written) {
    const std::wstring program_settings = InFolder(data.program_folder, kSettingsFileName);
    if (files.FileExists(program_settings)) sources.push_back({program_settings, SeedSource::ProgramFolder, 1});
  }
  return sources;
}

// A settings file's name of this process's own in folder, for a copy made
// before it is renamed into place.
std::wstring OwnSettingsName(const std::wstring& folder, uint32_t process_id) {
  return folder + L"\\lumaveil-" + std::to_wstring(process_id) + L".ini.tmp";
}

// Copies source into the per-user folder under a name of this process's
// own, then renames it into place unless another start's copy is there.
DataFiles::Made CopyInto(DataFiles& files, const std::wstring& source, const std::wstring& own, uint32_t process_id) {
  const std::wstring temporary = OwnSettingsName(own, process_id);
  DataFiles::Made moved = DataFiles::Made::Refused;
  if (files.CopyReplacing(source, temporary)) moved = files.MoveNew(temporary, InFolder(own, kSettingsFileName));
  if (moved != DataFiles::Made::Yes) files.RemoveFile(temporary);
  return moved;
}

void SeedOwnCopy(DataFiles& files, DataLocation& data, uint32_t process_id) {
  for (const Source& source : SeedSources(files, data)) {
    switch (CopyInto(files, source.file, data.own_folder, process_id)) {
      case DataFiles::Made::Yes:
        data.seed = source.kind;
        data.seeded_from = source.file;
        data.seed_choices = source.choices;
        return;
      case DataFiles::Made::NameTaken:
        data.seed = SeedSource::AnotherStart;
        return;
      case DataFiles::Made::Refused:
        if (data.not_copied.empty()) data.not_copied = source.file;
        break;
    }
  }
}

void ChooseSettingsFolder(DataFiles& files, NewFiles& new_files, DataLocation& data, uint32_t process_id) {
  using enum DataFolderReason;
  const std::wstring& own = data.own_folder;
  if (!own.empty() && files.FileExists(InFolder(own, kSettingsFileName))) {
    data.folder = own;
    data.reason = UsersOwnCopy;
    return;
  }

  const std::wstring program_settings = InFolder(data.program_folder, kSettingsFileName);
  const bool program_file = files.FileExists(program_settings);
  data.folder = data.program_folder;
  if (program_file ? files.OpensForWriting(program_settings) : new_files.TakenIn(data.program_folder)) {
    data.reason = ProgramFolder;
    return;
  }
  // With nowhere to keep them, the settings are still read from beside the exe.
  if (own.empty() || !files.MakeFolder(own) || !new_files.TakenIn(own)) {
    data.reason = NowhereWritable;
    return;
  }
  data.folder = own;
  data.reason = program_file ? ProgramFileReadOnly : ProgramFolderReadOnly;
  SeedOwnCopy(files, data, process_id);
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
    mirrored = AsciiUpper(path[0]) + path.substr(2);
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

std::string_view WithoutByteOrderMark(std::string_view text) {
  return text.starts_with(kUtf8ByteOrderMark) ? text.substr(kUtf8ByteOrderMark.size()) : text;
}

ByteOrderMark RemoveByteOrderMark(DataFiles& files, const std::wstring& folder, uint32_t process_id) {
  const std::wstring settings = InFolder(folder, kSettingsFileName);
  const std::optional<std::string> text = files.ReadWhole(settings);
  if (!text) return ByteOrderMark::None;
  const std::string_view rest = WithoutByteOrderMark(*text);
  if (rest.size() == text->size()) return ByteOrderMark::None;
  const std::wstring temporary = OwnSettingsName(folder, process_id);
  if (files.WriteWhole(temporary, rest)) {
    if (files.ReplaceWith(settings, temporary)) return ByteOrderMark::RemovedByNewFile;
    files.RemoveFile(temporary);
  }
  return files.Overwrite(settings, rest) ? ByteOrderMark::RemovedInPlace : ByteOrderMark::NotRemoved;
}

std::string ByteOrderMarkFact(ByteOrderMark mark) {
  constexpr std::string_view kHad = "settings file: began with a UTF-8 byte-order mark, which Windows does not read past";
  switch (mark) {
    case ByteOrderMark::None: break;
    case ByteOrderMark::RemovedByNewFile:
      return std::string(kHad) + ": removed, by a new file renamed into place";
    case ByteOrderMark::RemovedInPlace:
      return std::string(kHad) + ": removed in place, as its folder takes no new file";
    case ByteOrderMark::NotRemoved:
      return std::string(kHad) + ": it could not be removed, so Windows reads nothing of the file's first section";
  }
  return {};
}

std::wstring InstallationLockName(const std::wstring& program_folder) {
  // FNV-1a over the path's UTF-16 units, letters folded as the file system
  // folds them, so that any spelling in another case names the same lock.
  uint64_t hash = 14695981039346656037u;
  for (const wchar_t c : WithoutPrefix(program_folder)) {
    const auto unit = static_cast<uint16_t>(AsciiUpper(c));
    for (const int shift : {0, 8}) {
      hash ^= (unit >> shift) & 0xFFu;
      hash *= 1099511628211u;
    }
  }
  std::wstring name = L"Local\\Lumaveil-";
  for (int shift = 60; shift >= 0; shift -= 4) name += L"0123456789abcdef"[(hash >> shift) & 0xFu];
  return name;
}

DataLocation ChooseDataFolder(DataFiles& files, const std::wstring& program_folder, uint32_t process_id) {
  DataLocation data;
  data.started_folder = program_folder;
  // The shell's answer is Windows' own; the variable is whatever the
  // launcher left, so it serves only where the shell gives nothing.
  data.local_app_data = files.KnownLocalAppData();
  data.local_source = LocalDataSource::KnownFolder;
  if (data.local_app_data.empty()) {
    data.local_app_data = files.LocalAppDataVariable();
    data.local_source = data.local_app_data.empty() ? LocalDataSource::None : LocalDataSource::Variable;
  }
  const std::wstring final = WithoutPrefix(files.FinalPath(program_folder));
  data.program_folder = final.empty() ? program_folder : final;
  data.own_folder = InstallationsOwnFolder(data.program_folder, data.local_app_data);

  NewFiles new_files(files, process_id);
  ChooseSettingsFolder(files, new_files, data, process_id);
  const std::wstring& own = data.own_folder;
  if (new_files.TakenIn(data.folder)) {
    data.marker = MarkerPlace::SettingsFolder;
  } else if (!own.empty() && own != data.folder && files.MakeFolder(own) && new_files.TakenIn(own)) {
    data.marker = MarkerPlace::InstallationsOwn;
  } else {
    data.marker = MarkerPlace::Nowhere;
  }
  return data;
}

std::wstring DataLocation::MarkerFolder() const {
  switch (marker) {
    case MarkerPlace::SettingsFolder: return folder;
    case MarkerPlace::InstallationsOwn: return own_folder;
    case MarkerPlace::Nowhere: break;
  }
  return {};
}

std::wstring DataLocation::LockName() const { return InstallationLockName(program_folder); }

std::vector<std::wstring> InstallationMarker::Places() const {
  std::vector<std::wstring> places{InFolder(data_.folder, name_)};
  if (!data_.own_folder.empty() && data_.own_folder != data_.folder) {
    places.push_back(InFolder(data_.own_folder, name_));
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

DataFiles::Made InstallationMarker::Make(std::string_view text) {
  const std::wstring folder = data_.MarkerFolder();
  return folder.empty() ? DataFiles::Made::Refused : files_.MakeNew(InFolder(folder, name_), text);
}

void InstallationMarker::Adopt(std::string_view text) {
  if (const std::optional<std::wstring> marker = Found()) {
    // Its text stays: only when it was written tells anything.
    (void)files_.Touch(*marker);
  } else {
    (void)Make(text);
  }
}

void InstallationMarker::Remove() {
  for (const std::wstring& marker : Places()) {
    if (files_.FileExists(marker)) files_.RemoveFile(marker);
  }
}

namespace {

// The log's texts are made once, and only with /log: built for size.
[[gnu::cold]] std::string SeedFact(const DataLocation& data, Utf8Text utf8) {
  const bool both = data.seed_choices > 1;
  std::string why;
  switch (data.seed) {
    case SeedSource::None:
      return data.not_copied.empty() ? std::string()
                                     : ", from the defaults: " + utf8(data.not_copied) + " could not be copied";
    case SeedSource::AnotherStart:
      return ", copied by another start of this installation at the same moment";
    case SeedSource::OtherSpelling:
      why = "the copy an earlier version made for this installation under another spelling of its folder";
      if (both) why += ", the newest of " + std::to_string(data.seed_choices);
      break;
    case SeedSource::VirtualStore:
      why = both ? "Windows' VirtualStore copy, not older than the copy older versions kept for every installation"
                 : "Windows' VirtualStore copy, this user's only earlier one";
      break;
    case SeedSource::UntiedCopy:
      why = both ? "the copy older versions kept for every installation, not older than Windows' VirtualStore copy"
                 : "the copy older versions kept for every installation, this user's only earlier one";
      break;
    case SeedSource::ProgramFolder:
      why = "the program folder's own, as this user has no earlier copy";
      break;
  }
  std::string fact = ", started from " + utf8(data.seeded_from) + ": " + why;
  if (!data.not_copied.empty()) fact += "; " + utf8(data.not_copied) + " could not be copied";
  return fact;
}

}  // namespace

[[gnu::cold]] std::vector<std::string> DataFolderFacts(const DataLocation& data, Utf8Text utf8) {
  std::vector<std::string> facts;
  const std::string program = utf8(data.program_folder);
  facts.push_back("program's folder: " + program +
                  (WithoutPrefix(data.started_folder) == data.program_folder
                       ? std::string()
                       : ", started as " + utf8(data.started_folder)));
  switch (data.local_source) {
    case LocalDataSource::KnownFolder:
      facts.push_back("user's local data: " + utf8(data.local_app_data) + ", the known folder");
      break;
    case LocalDataSource::Variable:
      facts.push_back("user's local data: " + utf8(data.local_app_data) + ", from LOCALAPPDATA: the shell gave none");
      break;
    case LocalDataSource::None:
      facts.push_back("user's local data: none, from neither the shell nor LOCALAPPDATA");
      break;
  }
  switch (data.reason) {
    case DataFolderReason::ProgramFolder:
      facts.push_back("settings kept beside the program, whose folder can keep them");
      break;
    case DataFolderReason::UsersOwnCopy:
      facts.push_back(
          "settings are this user's own copy for this installation, which stays in use whatever the program's "
          "folder " +
          program + " allows");
      break;
    case DataFolderReason::ProgramFileReadOnly:
      facts.push_back("the settings file in the program's folder " + program +
                      " cannot be written: settings are this user's own for this installation" + SeedFact(data, utf8));
      break;
    case DataFolderReason::ProgramFolderReadOnly:
      facts.push_back("the program's folder " + program +
                      " cannot be written: settings are this user's own for this installation" + SeedFact(data, utf8));
      break;
    case DataFolderReason::NowhereWritable:
      facts.push_back("neither the program's folder " + program +
                      " nor a folder of the user's own can keep the settings");
      break;
  }
  return facts;
}

[[gnu::cold]] std::string MarkerFact(MarkerPlace place, std::string_view settings_folder, std::string_view own_folder) {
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
