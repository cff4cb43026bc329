// The diagnostics log's file over file functions in memory that refuse, as
// Windows does, a plain path past MAX_PATH (Wine takes those, so only here
// can the log's long paths fail).

#include "diagnostics/log_file.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

constexpr std::size_t kMaxPath = 260;

std::wstring ParentOf(const std::wstring& path) { return path.substr(0, path.rfind(L'\\')); }

class FakeLogFiles final : public LogFiles {
 public:
  std::set<std::wstring> folders;  // those that take files
  std::map<std::wstring, std::string> files;

  uint64_t Size(const std::wstring& path) override {
    const auto found = files.find(Resolved(path));
    return found == files.end() ? 0 : found->second.size();
  }
  bool Append(const std::wstring& path, std::string_view text) override {
    const std::wstring file = Resolved(path);
    if (file.empty() || (!files.contains(file) && !folders.contains(ParentOf(file)))) return false;
    files[file] += text;
    return true;
  }
  bool Replace(const std::wstring& from, const std::wstring& to) override {
    const std::wstring source = Resolved(from), target = Resolved(to);
    if (source.empty() || target.empty() || !files.contains(source)) return false;
    files[target] = std::move(files[source]);
    files.erase(source);
    return true;
  }

 private:
  // The file a path names; empty for a plain path Windows would refuse.
  static std::wstring Resolved(const std::wstring& path) {
    if (path.starts_with(L"\\\\?\\")) return path.substr(4);
    return path.size() < kMaxPath ? path : std::wstring();
  }
};

TEST(LogFile, ItsFileIsBesideTheSettingsAtAnyLengthElseInTheTemporaryFolder) {
  const std::wstring temp = L"C:\\Users\\Ana\\AppData\\Local\\Temp";
  const std::wstring deep = L"C:\\Users\\Ana\\AppData\\Local\\Lumaveil\\C\\Program Files\\" +
                            std::wstring(120, L'训') + L"\\" + std::wstring(120, L'q');
  struct Case {
    const char* name;
    std::wstring settings_folder;
    bool takes_files;
    std::wstring expected_folder;
  } const cases[] = {
      {"a folder that takes files", L"C:\\Quorvane", true, L"C:\\Quorvane"},
      {"one past MAX_PATH", deep, true, deep},
      {"one that takes no file", L"C:\\Quorvane", false, temp},
      {"one past MAX_PATH that takes no file", deep, false, temp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLogFiles files;
    files.folders = {temp};
    if (c.takes_files) files.folders.insert(c.settings_folder);
    const std::wstring path = LogFilePath(files, c.settings_folder, temp);
    const std::wstring expected = c.expected_folder + L"\\lumaveil.log";
    EXPECT_EQ(path, expected);

    // Written, rolled over past its limit and written again, all in place.
    LogFile file(files, path);
    BoundedLogWriter writer(file, 1024);
    const std::string first = std::string(1020, 'a') + "\r\n";
    writer.Write(first);
    writer.Write("second line\r\n", "header\r\n");
    EXPECT_EQ(files.files[expected + L".old"], first);
    EXPECT_EQ(files.files[expected], "header\r\nsecond line\r\n");
    EXPECT_EQ(file.Size(), 21u);
    EXPECT_EQ(file.path(), expected) << "as the user knows it, for the log's own account";
  }
}

}  // namespace
