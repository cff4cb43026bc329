/*
 * Rewrites paths for the log so that a known folder at their start gives way to its variable.
 * UserFolders lists each folder along with the other spelling short_name returns, and PathForLog
 * strips the extended prefix from both sides before it compares.
 */
#include "diagnostics/log_paths.h"

#include <algorithm>

namespace {

// Only a to z change case; other letters must match exactly.
wchar_t Folded(wchar_t c) {
  if (c >= L'a' && c <= L'z') return static_cast<wchar_t>(c - L'a' + L'A');
  return c == L'/' ? L'\\' : c;
}

// Whether path lies in folder: the folder itself, or below it.
bool LiesIn(std::wstring_view path, std::wstring_view folder) {
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.remove_suffix(1);
  if (folder.empty() || path.size() < folder.size()) return false;
  if (!std::equal(folder.begin(), folder.end(), path.begin(), [](wchar_t a, wchar_t b) { return Folded(a) == Folded(b); })) {
    return false;
  }
  // The match must end at a separator, or C:\Data would also claim C:\Database.
  return path.size() == folder.size() || path[folder.size()] == L'\\' || path[folder.size()] == L'/';
}

}  // namespace

std::vector<UserFolder> UserFolders(std::span<const UserFolder> known,
                                    const std::function<std::wstring(const std::wstring&)>& short_name) {
  std::vector<UserFolder> folders;
  for (const UserFolder& folder : known) {
    if (folder.path.empty()) continue;
    folders.push_back(folder);
    std::wstring other = short_name(folder.path);
    if (!other.empty() && other != folder.path) folders.push_back({std::move(other), folder.variable});
  }
  return folders;
}

std::wstring ShownPath(std::wstring_view path) {
  constexpr std::wstring_view kExtended = L"\\\\?\\", kExtendedShare = L"\\\\?\\UNC\\";
  // Tested first, as it begins with the shorter prefix: \\?\UNC\server\share becomes
  // \\server\share.
  if (path.starts_with(kExtendedShare)) return L"\\\\" + std::wstring(path.substr(kExtendedShare.size()));
  if (path.starts_with(kExtended)) return std::wstring(path.substr(kExtended.size()));
  return std::wstring(path);
}

std::wstring PathForLog(std::wstring_view path, std::span<const UserFolder> folders) {
  const std::wstring shown = ShownPath(path);
  const UserFolder* best = nullptr;
  size_t best_length = 0;
  for (const UserFolder& folder : folders) {
    const std::wstring folder_shown = ShownPath(folder.path);
    std::wstring_view trimmed = folder_shown;
    while (!trimmed.empty() && (trimmed.back() == L'\\' || trimmed.back() == L'/')) trimmed.remove_suffix(1);
    // The longest folder wins, and the first listed among equals.
    if (trimmed.size() > best_length && LiesIn(shown, trimmed)) {
      best = &folder;
      best_length = trimmed.size();
    }
  }
  if (best == nullptr) return shown;
  // The cut keeps the separator: C:\A\B\x in C:\A\B, length 6, gives the variable and \x.
  return std::wstring(best->variable) + shown.substr(best_length);
}
