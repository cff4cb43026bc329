// Paths in the log: the user's folders by their variables, so that the
// user's name is not in a log sent to support.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "diagnostics/log_paths.h"

namespace {

std::string Utf8(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) {
    const auto u = static_cast<uint32_t>(c);
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

TEST(PathForLog, TheUsersFoldersAreWrittenAsTheirVariables) {
  const std::vector<UserFolder> jane = {
      {L"C:\\Users\\Jane Doe\\AppData\\Local", L"%LOCALAPPDATA%"},
      {L"C:\\Users\\JANEDO~1\\AppData\\Local", L"%LOCALAPPDATA%"},
      {L"C:\\Users\\Jane Doe", L"%USERPROFILE%"},
      {L"C:\\Users\\JANEDO~1", L"%USERPROFILE%"},
  };
  // A user name in Chinese, on a profile of another drive, whose local
  // folder IT moved to a third.
  const std::vector<UserFolder> zhang = {
      {L"E:\\Local\\\u5f20\u4f1f", L"%LOCALAPPDATA%"},
      {L"D:\\\u7528\u6237\\\u5f20\u4f1f\\", L"%USERPROFILE%"},
      {L"", L"%TEMP%"},  // a folder the system would not name
  };
  // The profile first: the folder deepest in the path is the one named.
  const std::vector<UserFolder> profile_first = {
      {L"C:\\Users\\Jane Doe", L"%USERPROFILE%"},
      {L"C:\\Users\\Jane Doe\\AppData\\Local", L"%LOCALAPPDATA%"},
  };
  const struct {
    const char* what;
    const std::vector<UserFolder>* folders;
    std::wstring path;
    std::wstring logged;
  } cases[] = {
      {"the installation's per-user folder", &jane,
       L"C:\\Users\\Jane Doe\\AppData\\Local\\Lumaveil\\C\\Program Files\\Quorvane\\lumaveil.ini",
       L"%LOCALAPPDATA%\\Lumaveil\\C\\Program Files\\Quorvane\\lumaveil.ini"},
      {"a portable copy in the documents", &jane, L"C:\\Users\\Jane Doe\\Documents\\Lumaveil\\lumaveil.ini",
       L"%USERPROFILE%\\Documents\\Lumaveil\\lumaveil.ini"},
      {"%TEMP% by its short name", &jane, L"C:\\Users\\JANEDO~1\\AppData\\Local\\Temp\\lumaveil.log",
       L"%LOCALAPPDATA%\\Temp\\lumaveil.log"},
      {"another letter case", &jane, L"c:\\users\\jane doe\\appdata\\local\\Lumaveil",
       L"%LOCALAPPDATA%\\Lumaveil"},
      {"forward slashes", &jane, L"C:/Users/Jane Doe/AppData/Local/Lumaveil/lumaveil.log",
       L"%LOCALAPPDATA%/Lumaveil/lumaveil.log"},
      {"the folder itself", &jane, L"C:\\Users\\Jane Doe", L"%USERPROFILE%"},
      {"another user whose name starts alike", &jane, L"C:\\Users\\Jane Doe2\\Documents\\lumaveil.ini",
       L"C:\\Users\\Jane Doe2\\Documents\\lumaveil.ini"},
      {"Program Files", &jane, L"C:\\Program Files\\Quorvane\\quorvane.dll",
       L"C:\\Program Files\\Quorvane\\quorvane.dll"},
      {"past MAX_PATH, as the file functions take it", &jane,
       L"\\\\?\\C:\\Users\\Jane Doe\\AppData\\Local\\Lumaveil\\lumaveil.log", L"%LOCALAPPDATA%\\Lumaveil\\lumaveil.log"},
      {"a share past MAX_PATH", &jane, L"\\\\?\\UNC\\clinic\\tools\\Lumaveil\\lumaveil.ini",
       L"\\\\clinic\\tools\\Lumaveil\\lumaveil.ini"},
      {"a Chinese name on drive D", &zhang, L"D:\\\u7528\u6237\\\u5f20\u4f1f\\Desktop\\Lumaveil\\lumaveil.ini",
       L"%USERPROFILE%\\Desktop\\Lumaveil\\lumaveil.ini"},
      {"the local folder moved to drive E", &zhang, L"E:\\Local\\\u5f20\u4f1f\\Lumaveil\\lumaveil.pid",
       L"%LOCALAPPDATA%\\Lumaveil\\lumaveil.pid"},
      {"the deepest folder, whatever the order", &profile_first,
       L"C:\\Users\\Jane Doe\\AppData\\Local\\Lumaveil\\lumaveil.log", L"%LOCALAPPDATA%\\Lumaveil\\lumaveil.log"},
      {"a folder the system would not name matches nothing", &zhang, L"C:\\Tools\\lumaveil.ini",
       L"C:\\Tools\\lumaveil.ini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Utf8(PathForLog(c.path, *c.folders)), Utf8(c.logged));
  }
}

// The folders the log names, from the system's: each with its short (8.3)
// form where Windows gives one for a long user name, so that %TEMP% by
// that form is written as its variable too; none where the system gives
// the same name back (Wine) or none at all.
TEST(PathForLog, TheUsersFoldersTakeTheirShortFormsWhereTheSystemGivesThem) {
  const std::wstring local = L"C:\\Users\\Jane Doe\\AppData\\Local", profile = L"C:\\Users\\Jane Doe";
  const std::wstring short_local = L"C:\\Users\\JANEDO~1\\AppData\\Local", short_profile = L"C:\\Users\\JANEDO~1";
  const UserFolder known[] = {
      {local, L"%LOCALAPPDATA%"},  // the shell's
      {L"", L"%LOCALAPPDATA%"},    // the variable, not set
      {profile, L"%USERPROFILE%"},
  };
  const std::wstring temp_file = short_local + L"\\Temp\\lumaveil-crash-20261216-171153.txt";
  using ShortName = std::function<std::wstring(const std::wstring&)>;
  const struct {
    const char* what;
    ShortName short_name;
    std::vector<std::wstring> folders;
    std::wstring temp_file_logged;
  } cases[] = {
      {"Windows, a long user name",
       [&](const std::wstring& folder) { return folder == local ? short_local : folder == profile ? short_profile : L""; },
       {local, short_local, profile, short_profile}, L"%LOCALAPPDATA%\\Temp\\lumaveil-crash-20261216-171153.txt"},
      {"Wine: the same name back", [](const std::wstring& folder) { return folder; }, {local, profile}, temp_file},
      {"a volume that keeps no short names", [](const std::wstring&) { return std::wstring(); }, {local, profile},
       temp_file},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<UserFolder> folders = UserFolders(known, c.short_name);
    std::vector<std::wstring> paths;
    for (const UserFolder& f : folders) paths.push_back(f.path);
    EXPECT_EQ(paths, c.folders);
    EXPECT_EQ(Utf8(PathForLog(temp_file, folders)), Utf8(c.temp_file_logged));
  }
}

}  // namespace
