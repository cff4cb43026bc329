#pragma once
// Paths as the diagnostics log writes them: the user's own folders by the
// names Windows gives them (%LOCALAPPDATA%, %USERPROFILE%), so that the
// user's name, part of those folders, is not in a log sent to support.

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A folder of the user's and the variable that names it. A folder may come
// more than once: by its long name and by its short (8.3) one, which
// %TEMP% often uses for a long user name.
struct UserFolder {
  std::wstring path;
  std::wstring_view variable;  // "%LOCALAPPDATA%"
};

// The folders the log writes as their variables: each of known that is not
// empty, then its short (8.3) form where short_name gives one that differs
// (short_name: the system's short form of a folder, empty where it keeps
// none). Windows gives a long user name such a form, which %TEMP% often
// uses; Wine gives none.
[[nodiscard]] std::vector<UserFolder> UserFolders(std::span<const UserFolder> known,
                                                 const std::function<std::wstring(const std::wstring&)>& short_name);

// The path as Explorer shows it: without a leading \\?\ (or \\?\UNC\ for
// \\), which only tells the file functions to take it at any length.
[[nodiscard]] std::wstring ShownPath(std::wstring_view path);

// The path with the longest of the folders it lies in written as its
// variable; as it is when it lies in none. Letter case is ignored as the
// file system ignores it for Latin letters; a leading \\?\ (or \\?\UNC\)
// is dropped, as Explorer shows no such path.
[[nodiscard]] std::wstring PathForLog(std::wstring_view path, std::span<const UserFolder> folders);
