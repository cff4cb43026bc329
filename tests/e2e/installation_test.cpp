// One installation, one set of settings, one copy at a time: IT's
// installation into Program Files, started by any spelling of its path, and
// two copies of one installation started close together.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "e2e.h"
#include "win32/program_path.h"

namespace {

// A program started by the path given, from its folder.
class Started {
 public:
  explicit Started(const std::wstring& exe, const std::wstring& arguments = L"") {
    std::wstring command = L"\"" + exe + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    const std::wstring folder = exe.substr(0, exe.rfind(L'\\'));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup, &info)) {
      CloseHandle(info.hThread);
      process_ = info.hProcess;
      id_ = info.dwProcessId;
    }
  }
  ~Started() {
    if (process_ == nullptr) return;
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) End();
    CloseHandle(process_);
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  [[nodiscard]] HWND WaitFor(const wchar_t* window_class) const {
    HWND window = id_ == 0 ? nullptr : driver::WaitForWindow(id_, window_class, kStartTimeoutMs);
    if (window != nullptr && lstrcmpW(window_class, kPanelClass) == 0) {
      driver::WaitForControl(window, static_cast<int>(kPanelLayout.back().id), kStartTimeoutMs);
    }
    return window;
  }
  [[nodiscard]] std::optional<DWORD> Exit(HWND panel) const {
    driver::Press(Control(panel, ControlId::btnExit));
    return WaitForExit();
  }
  [[nodiscard]] std::optional<DWORD> WaitForExit() const {
    if (WaitForSingleObject(process_, kStartTimeoutMs) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return code;
  }
  // As Task Manager's End task does: none of the program's code runs.
  void End() const {
    TerminateProcess(process_, 99);
    WaitForSingleObject(process_, 5000);
  }

 private:
  HANDLE process_ = nullptr;
  DWORD id_ = 0;
};

std::wstring Environment(const wchar_t* name) {
  wchar_t value[MAX_PATH * 2];
  const DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH * 2);
  return n > 0 && n < MAX_PATH * 2 ? std::wstring(value, n) : std::wstring();
}

std::optional<std::string> ReadText(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  return text;
}

void WriteText(const std::wstring& path, const std::string& text, std::optional<uint64_t> written = std::nullopt) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD done = 0;
  ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
  if (written) {
    const FILETIME time{static_cast<DWORD>(*written), static_cast<DWORD>(*written >> 32)};
    SetFileTime(file, nullptr, nullptr, &time);
  }
  CloseHandle(file);
}

// Makes the folder and those above it.
void MakeFolders(const std::wstring& folder) {
  if (CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return;
  MakeFolders(folder.substr(0, folder.rfind(L'\\')));
  CreateDirectoryW(folder.c_str(), nullptr);
}

// Removes the folder with everything in it.
void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName, path = folder + L"\\" + name;
      if (name == L"." || name == L"..") continue;
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveTree(path);
      } else {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  RemoveDirectoryW(folder.c_str());
}

std::vector<std::wstring> FolderNames(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = data.cFileName;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return names;
}

// The path Wine maps a Windows path to.
std::wstring UnixPath(const std::wstring& path) {
  using Fn = char*(CDECL*)(const wchar_t*);
  const auto to_unix = reinterpret_cast<Fn>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  char* unix_path = to_unix == nullptr ? nullptr : to_unix(path.c_str());
  if (unix_path == nullptr) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, unix_path, -1, nullptr, 0);
  std::wstring wide(n > 0 ? n - 1 : 0, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, unix_path, -1, wide.data(), n);
  HeapFree(GetProcessHeap(), 0, unix_path);
  return wide;
}

// A Unix program started from Wine, which cannot wait for it.
void RunUnix(std::wstring command_line) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }
}

// Whether the folder takes a new file, and its settings file opens for writing.
bool TakesChanges(const std::wstring& folder) {
  HANDLE probe = CreateFileW((folder + L"\\probe.tmp").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    return true;
  }
  HANDLE settings = CreateFileW((folder + L"\\lumaveil.ini").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  if (settings == INVALID_HANDLE_VALUE) return false;
  CloseHandle(settings);
  return true;
}

// IT's installation into C:\Program Files: a folder the user cannot change,
// with the administrator's settings in it (a maximum opacity of 80). Wine
// lets root write anything (and the tests run as root), so the folder and
// that file are made immutable.
class LockedInstallation {
 public:
  LockedInstallation() {
    program_files_ = Environment(L"ProgramW6432");
    if (program_files_.empty()) program_files_ = Environment(L"ProgramFiles");
    // Ones a run that was cut short left locked.
    for (const std::wstring& name : FolderNames(program_files_)) {
      if (!name.starts_with(kPrefix)) continue;
      Unlock(program_files_ + L"\\" + name);
      RemoveTree(program_files_ + L"\\" + name);
    }
    folder_ = program_files_ + L"\\" + kPrefix + std::to_wstring(GetCurrentProcessId());
    MakeFolders(folder_);
    const std::wstring from = ProgramFolder();
    CopyFileW((from + L"\\lumaveil.exe").c_str(), Exe().c_str(), FALSE);
    CopyFileW((from + L"\\quorvane.dll").c_str(), (folder_ + L"\\quorvane.dll").c_str(), FALSE);
    WriteText(folder_ + L"\\quorvane-session.txt", "version 3 6 4\nsystem 1\n");
    WriteText(folder_ + L"\\lumaveil.ini", "[General]\r\nAutoFade=0\r\nOpacityInhibit=80\r\n");
    const std::wstring unix_folder = UnixPath(folder_);
    RunUnix(L"Z:\\usr\\bin\\chattr +i \"" + unix_folder + L"/lumaveil.ini\" \"" + unix_folder + L"\"");
    locked_ = Eventually([&] { return !TakesChanges(folder_); });

    local_ = Environment(L"LOCALAPPDATA");
    own_ = local_ + L"\\Lumaveil\\C" + folder_.substr(2);
    stored_ = local_ + L"\\VirtualStore" + folder_.substr(2) + L"\\lumaveil.ini";
    untied_ = local_ + L"\\Lumaveil\\lumaveil.ini";
    untied_before_ = ReadText(untied_);
  }
  ~LockedInstallation() {
    Unlock(folder_);
    RemoveTree(folder_);
    RemoveTree(own_);
    RemoveTree(stored_.substr(0, stored_.rfind(L'\\')));
    if (untied_before_) {
      WriteText(untied_, *untied_before_);
    } else {
      DeleteFileW(untied_.c_str());
    }
  }
  LockedInstallation(const LockedInstallation&) = delete;
  LockedInstallation& operator=(const LockedInstallation&) = delete;

  [[nodiscard]] bool Locked() const { return locked_; }
  [[nodiscard]] std::wstring Exe() const { return folder_ + L"\\lumaveil.exe"; }
  [[nodiscard]] std::wstring ShortExe() const {
    wchar_t path[MAX_PATH];
    const DWORD n = GetShortPathNameW(Exe().c_str(), path, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(path, n) : std::wstring();
  }
  // The installation's per-user folder, and the two copies older versions left.
  [[nodiscard]] const std::wstring& Own() const { return own_; }
  [[nodiscard]] const std::wstring& Stored() const { return stored_; }
  [[nodiscard]] const std::wstring& Untied() const { return untied_; }
  [[nodiscard]] std::wstring LocalData() const { return local_; }

 static constexpr wchar_t kPrefix[] = L"Lumaveil 训练 e2e ";

 private:
  static void Unlock(const std::wstring& folder) {
    const std::wstring unix_folder = UnixPath(folder);
    RunUnix(L"Z:\\usr\\bin\\chattr -i \"" + unix_folder + L"/lumaveil.ini\" \"" + unix_folder + L"\"");
    Eventually([&] { return TakesChanges(folder); });
  }

  std::wstring program_files_, folder_, local_, own_, stored_, untied_;
  std::optional<std::string> untied_before_;
  bool locked_ = false;
};

// 2020-06-01 and a day later, in FILETIME's 100 ns since 1601.
constexpr uint64_t kEarlier = 132354144000000000, kLater = kEarlier + 864000000000;

int MaximumOpacity(HWND panel) { return driver::SliderPosition(Control(panel, ControlId::SliderOpacityInhibit)); }

// A user who ran older versions has both copies they left: Windows'
// VirtualStore copy and the one copy for every installation. Whichever was
// written last seeds the installation's per-user copy, either way round.
// Then the installation started by its long path and by its 8.3 path is
// one installation: one per-user copy, and a change made in either run
// shows in the other.
TEST(Installation, TheNewerOlderCopySeedsAndEverySpellingOfTheFolderSharesIt) {
  LockedInstallation installation;
  ASSERT_TRUE(installation.Locked()) << "chattr could not lock the folder (it needs root)";
  MakeFolders(installation.Stored().substr(0, installation.Stored().rfind(L'\\')));
  const std::wstring own_settings = installation.Own() + L"\\lumaveil.ini";
  const std::wstring short_exe = installation.ShortExe();
  ASSERT_FALSE(short_exe.empty());
  ASSERT_NE(short_exe, installation.Exe()) << "the volume keeps 8.3 names";
  // Where an earlier version kept its copy when started by the 8.3 path.
  const std::wstring per_user_drive = installation.LocalData() + L"\\Lumaveil\\C";
  const std::wstring spelled = per_user_drive + short_exe.substr(2, short_exe.rfind(L'\\') - 2);
  struct Case {
    const char* name;
    bool spelled;  // with a copy under the 8.3 spelling, older than both others
    uint64_t stored_written, untied_written;
    int expected;
  } const cases[] = {
      {"an earlier version's copy under the 8.3 spelling", true, kLater, kEarlier, 30},
      {"the VirtualStore copy written last", false, kLater, kEarlier, 40},
      {"the untied copy written last", false, kEarlier, kLater, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveTree(installation.Own());
    RemoveTree(per_user_drive + short_exe.substr(2, short_exe.find(L'\\', 3) - 2));
    if (c.spelled) {
      MakeFolders(spelled);
      WriteText(spelled + L"\\lumaveil.ini", "[General]\r\nAutoFade=0\r\nOpacityInhibit=30\r\n", kEarlier - 1);
    }
    WriteText(installation.Stored(), "[General]\r\nAutoFade=0\r\nOpacityInhibit=40\r\n", c.stored_written);
    WriteText(installation.Untied(), "[General]\r\nAutoFade=0\r\nOpacityInhibit=60\r\n", c.untied_written);
    Started run(installation.Exe());
    HWND panel = run.WaitFor(kPanelClass);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(MaximumOpacity(panel), c.expected);
    if (c.expected == 60) {
      // A change in this run, by the long path.
      HWND box = Control(panel, ControlId::CheckInitialiseLumaveilToMinimumOpacity);
      driver::Press(box);
      EXPECT_TRUE(Eventually([&] { return driver::CheckState(box) == BST_CHECKED; }));
    }
    EXPECT_EQ(run.Exit(panel), 0u);
    const std::optional<std::string> settings = ReadText(own_settings);
    ASSERT_TRUE(settings.has_value()) << "no per-user copy";
    EXPECT_TRUE(Contains(*settings, "OpacityInhibit=" + std::to_string(c.expected) + "\r\n")) << *settings;
  }

  // The same installation by its 8.3 path: the same copy, the change there.
  {
    Started run(short_exe, L"/log");
    HWND panel = run.WaitFor(kPanelClass);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(MaximumOpacity(panel), 60);
    HWND box = Control(panel, ControlId::CheckInitialiseLumaveilToMinimumOpacity);
    EXPECT_EQ(driver::CheckState(box), BST_CHECKED) << "the long path's run's change";
    driver::Press(box);
    EXPECT_TRUE(Eventually([&] { return driver::CheckState(box) == BST_UNCHECKED; }));
    EXPECT_EQ(run.Exit(panel), 0u);
  }
  const std::optional<std::string> settings = ReadText(own_settings);
  ASSERT_TRUE(settings.has_value());
  EXPECT_TRUE(Contains(*settings, "InitialiseLumaveilToMinimumOpacity=0\r\n")) << "the 8.3 run's change: " << *settings;
  // One per-user folder: named in long names only.
  for (const std::wstring& name : FolderNames(per_user_drive)) EXPECT_EQ(name.find(L'~'), std::wstring::npos);
  std::vector<std::wstring> copies;
  for (const std::wstring& name : FolderNames(per_user_drive + L"\\Program Files")) {
    if (name.starts_with(LockedInstallation::kPrefix)) copies.push_back(name);
  }
  EXPECT_EQ(copies.size(), 1u);
  const std::optional<std::string> log = ReadText(installation.Own() + L"\\lumaveil.log");
  ASSERT_TRUE(log.has_value());
  EXPECT_TRUE(Contains(*log, "settings are this user's own copy for this installation")) << *log;

  // The older copies and the administrator's file are as they were.
  EXPECT_EQ(ReadText(installation.Stored()), "[General]\r\nAutoFade=0\r\nOpacityInhibit=40\r\n");
  EXPECT_EQ(ReadText(installation.Untied()), "[General]\r\nAutoFade=0\r\nOpacityInhibit=60\r\n");
}

// A copy runs, and its marker is gone (deleted by hand, or a cleaner): the
// lock it holds still makes a second start ask, also one that spells the
// folder another way (its 8.3 name). A copy ended by End task lets its lock
// go abandoned, and a start then goes on without asking.
TEST(Installation, ASecondCopyIsAskedAboutWhileTheFirstHoldsTheLock) {
  Sandbox box;
  Started first(box.Path(L"lumaveil.exe"));
  HWND panel = first.WaitFor(kPanelClass);
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(box.Exists(L"lumaveil.pid"));
  box.Remove(L"lumaveil.pid");

  wchar_t short_exe[MAX_PATH];
  const DWORD n = GetShortPathNameW(box.Path(L"lumaveil.exe").c_str(), short_exe, MAX_PATH);
  ASSERT_TRUE(n > 0 && n < MAX_PATH);
  ASSERT_NE(std::wstring(short_exe, n), box.Path(L"lumaveil.exe")) << "the volume keeps 8.3 names";
  Started second(std::wstring(short_exe, n));
  HWND question = second.WaitFor(kMessageBoxClass);
  ASSERT_NE(question, nullptr) << "the second start did not ask";
  EXPECT_EQ(driver::MessageBoxText(question), "There could be another Lumaveil program running. Do you wish to continue?");

  // The second start, waiting at its question, keeps the lock's name alive.
  first.End();
  Started third(box.Path(L"lumaveil.exe"), L"/log");
  HWND third_panel = third.WaitFor(kPanelClass);
  ASSERT_NE(third_panel, nullptr) << "an abandoned lock must count as free";
  EXPECT_TRUE(box.Exists(L"lumaveil.pid"));

  driver::Answer(question, IDNO);
  EXPECT_EQ(second.WaitForExit(), 0u);
  EXPECT_TRUE(box.Exists(L"lumaveil.pid")) << "the third start's marker stays while it runs";
  EXPECT_EQ(third.Exit(third_panel), 0u);
  EXPECT_FALSE(box.Exists(L"lumaveil.pid"));
  const std::optional<std::string> log = box.Read(L"lumaveil.log");
  ASSERT_TRUE(log.has_value());
  EXPECT_TRUE(Contains(*log, "a copy of this installation ended without letting its lock go")) << *log;
}

}  // namespace
