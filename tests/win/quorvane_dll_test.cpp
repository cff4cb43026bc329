/*
 * Checks the host library wrapper against a simulated host: in this process where calls are meant
 * to return, and in child processes where a missing or silent library is meant to end the program.
 * StartChild launches the child, RunChildAction performs the named action in it, and the parent
 * answers the message box and reads the exit code. The simulated host takes its script and log
 * paths from environment variables, set before the library object is made or the child started,
 * because a child inherits them.
 */
#include "host/win32/quorvane_dll.h"

#include <gtest/gtest.h>

#include <string>

#include "child_process.h"
#include "host/startup_deadline.h"
#include "host/win32/startup_watch.h"
#include "overlay/win32/tick_timer.h"
#include "panel_driver.h"
#include "ui/texts.h"
#include "win32/program_path.h"
#include "win32/text_code_page.h"

namespace {

// The process id keeps runs that overlap apart. GetTempPathW ends its path with a backslash, so
// the name follows directly; callers add their own after the result.
std::wstring TempFolder(const wchar_t* name) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring folder = std::wstring(temp) + name + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

// One read fills at most 65536 bytes and the string is then cut to the count read. A file that
// cannot be opened gives an empty string, like an empty file.
std::string ReadText(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string content(1 << 16, '\0');
  DWORD got = 0;
  ::ReadFile(file, content.data(), static_cast<DWORD>(content.size()), &got, nullptr);
  CloseHandle(file);
  content.resize(got);
  return content;
}

void WriteText(const std::wstring& path, const std::string& content) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  ::WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  CloseHandle(file);
}

// The texts stay empty when no box appeared in time, and exit_code stays 0 when the child did not
// start or had to be terminated.
struct Ending {
  std::string message;
  std::string title;
  DWORD exit_code = 0;
};

// Runs an action in a child process, answers the message box it shows, and
// reports what it said and how the process ended.
Ending RunEnding(const char* action, const std::wstring& exe = ProgramPath(),
                 const std::wstring& working_folder = ProgramFolder()) {
  Ending ending;
  const auto child = StartChild(exe, action, working_folder);
  if (!child) {
    ADD_FAILURE() << "child not started";
    return ending;
  }
  HWND box = driver::WaitForWindow(child->process_id, L"#32770", 20000);
  if (box != nullptr) {
    ending.message = driver::MessageBoxText(box);
    ending.title = driver::Text(box);
    driver::Answer(box, IDOK);
  }
  if (WaitForSingleObject(child->process, 20000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(child->process, &ending.exit_code);
  } else {
    TerminateProcess(child->process, 99);
    ADD_FAILURE() << "child still running";
  }
  CloseHandle(child->process);
  return ending;
}

// Start-up's deadline in the children below: short, so that the tests are.
constexpr int64_t kShortDeadlineMs = 300;

struct BoxCount {
  DWORD process_id;
  int boxes = 0;
};

// lparam points to the BoxCount on the stack of MessageBoxesOf, which stays valid because
// EnumWindows returns only after the last callback. Returning TRUE keeps the enumeration going, so
// that a second box is counted too.
BOOL CALLBACK CountMessageBox(HWND window, LPARAM lparam) {
  auto* count = reinterpret_cast<BoxCount*>(lparam);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  wchar_t name[16] = {};
  GetClassNameW(window, name, 16);
  if (pid == count->process_id && lstrcmpW(name, L"#32770") == 0 && IsWindowVisible(window)) ++count->boxes;
  return TRUE;
}

// The process's message boxes that show now.
int MessageBoxesOf(DWORD process_id) {
  BoxCount count{process_id};
  EnumWindows(CountMessageBox, reinterpret_cast<LPARAM>(&count));
  return count.boxes;
}

// Start-up's version call, watched, as the program makes it: panel_host
// is the library itself, or the host's thread.
void WatchedStart(QuorvaneDLL& library, HostLink& panel_host) {
  Win32StartupWatch watch(nullptr, kShortDeadlineMs);
  library.SetStartupWatch(&watch);
  int32_t major = 0, minor = 0, revision = 0;
  panel_host.ReportVersion(major, minor, revision);
}

}  // namespace

int RunChildAction(const char* action) {
  const std::string a = action;
  if (a == "start-on-ui-thread") {
    QuorvaneDLL host;
    WatchedStart(host, host);
  } else if (a == "start-on-host-thread") {
    QuorvaneDLL host;
    // Declared after the library it refers to, the timer is destroyed before it.
    Win32TickTimer timer(GetModuleHandleW(nullptr), host);
    WatchedStart(host, timer.PanelHost());
  } else if (a == "start-missing-library") {
    QuorvaneDLL host(L"no-such-host.dll");
    WatchedStart(host, host);
  } else if (a == "missing-library") {
    QuorvaneDLL host(L"no-such-host.dll");
    int32_t major = 0, minor = 0, revision = 0;
    host.ReportVersion(major, minor, revision);
  } else if (a == "missing-function") {
    // A library that exists but exports none of the host's functions.
    QuorvaneDLL host(L"kernel32.dll");
    // The library itself loads here and the lookup of the function fails, so the test looks for
    // this function's name in the message.
    host.qvAPIGetSystemStatus();
  } else if (a == "host-from-current-folder") {
    // The default library name is used; what makes this case is the executable and working folder
    // that the parent chooses.
    QuorvaneDLL host;
    int32_t major = 0, minor = 0, revision = 0;
    host.ReportVersion(major, minor, revision);
  }
  return 0;
}

TEST(QuorvaneDLL, CallsReachTheSimulatedHostWithTheirArguments) {
  const std::wstring folder = TempFolder(L"lumaveil-host-");
  const std::wstring script = folder + L"\\session.txt";
  const std::wstring log = folder + L"\\calls.log";
  WriteText(script, "version 4 0 0\nsystem 1\nfeedback 2\nchannel 7 12.5\n");
  SetEnvironmentVariableW(L"QUORVANE_SIM_SCRIPT", script.c_str());
  SetEnvironmentVariableW(L"QUORVANE_SIM_LOG", log.c_str());

  {
    QuorvaneDLL host;
    int32_t major = 0, minor = 0, revision = 0;
    host.ReportVersion(major, minor, revision);
    EXPECT_EQ(major, 4);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(revision, 0);
    EXPECT_EQ(host.qvAPIGetSystemStatus(), 1);
    EXPECT_EQ(host.qvAPIGetFeedbackStatus(), 2);
    double values[kAmplitudeCount] = {};
    host.qvAPIGetAmplitudeValues(values);
    // The script sets channel 7 alone, so 12.5 has to land at index 7 while index 6 and index 256
    // read 0.0; values shifted by one place would fail here.
    EXPECT_EQ(values[7], 12.5);
    EXPECT_EQ(values[6], 0.0);
    EXPECT_EQ(values[256], 0.0);
    host.qvAPISetLumaveilStatus(1);
    host.qvAPISetLumaveilStatus(0);
  }

  const std::string calls = ReadText(log);
  EXPECT_NE(calls.find("qvAPISetLumaveilStatus 1"), std::string::npos) << calls;
  EXPECT_NE(calls.find("qvAPISetLumaveilStatus 0"), std::string::npos) << calls;
  SetEnvironmentVariableW(L"QUORVANE_SIM_SCRIPT", nullptr);
  SetEnvironmentVariableW(L"QUORVANE_SIM_LOG", nullptr);
  DeleteFileW(script.c_str());
  DeleteFileW(log.c_str());
  RemoveDirectoryW(folder.c_str());
}

TEST(QuorvaneDLL, AMissingLibraryOrFunctionIsNamedAndEndsTheProcess) {
  const struct {
    const char* action;
    const char* named;
  } cases[] = {
      {"missing-library", "no-such-host.dll"},
      {"missing-function", "qvAPIGetSystemStatus"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    const Ending ending = RunEnding(c.action);
    EXPECT_EQ(ending.title, "lumaveil");
    EXPECT_NE(ending.message.find(c.named), std::string::npos) << ending.message;
    EXPECT_NE(ending.message.find("Lumaveil"), std::string::npos) << ending.message;
    EXPECT_EQ(ending.exit_code, kExitHostLibraryMissing);
  }
}

// A planted library in the folder the program is started from (a shortcut's
// "Start in", a document's folder) would run with the clinician's rights.
TEST(QuorvaneDLL, AHostLibraryInTheCurrentFolderIsNotLoaded) {
  // The program in one folder, a quorvane.dll only in the folder it is started from.
  const std::wstring program_folder = TempFolder(L"lumaveil-prog-");
  const std::wstring current_folder = TempFolder(L"lumaveil-cwd-");
  const std::wstring exe = program_folder + L"\\win_tests.exe";
  const std::wstring planted = current_folder + L"\\quorvane.dll";
  ASSERT_TRUE(CopyFileW(ProgramPath().c_str(), exe.c_str(), FALSE));
  // This copy has to exist for the test to mean something: with no library in the current folder
  // either, the child would report it missing in any case, even if it did search there.
  ASSERT_TRUE(CopyFileW((ProgramFolder() + L"\\quorvane.dll").c_str(), planted.c_str(), FALSE));

  const Ending ending = RunEnding("host-from-current-folder", exe, current_folder);
  EXPECT_EQ(ending.exit_code, kExitHostLibraryMissing);
  EXPECT_NE(ending.message.find("quorvane.dll"), std::string::npos) << ending.message;

  DeleteFileW(exe.c_str());
  DeleteFileW(planted.c_str());
  for (const auto& f : {program_folder, current_folder}) {
    // RemoveDirectoryW removes only an empty folder, so a log left in either one goes first; where
    // there is none, the delete simply fails.
    DeleteFileW((f + L"\\quorvane-sim.log").c_str());
    RemoveDirectoryW(f.c_str());
  }
}

// A host that does not answer its version call at start-up: the watch,
// another thread, tells which library and ends the process after OK,
// whether the UI thread or the host's own thread waits in the call.
TEST(StartupWatch, AVersionCallPastTheDeadlineIsToldAndEndsTheProcess) {
  const std::wstring folder = TempFolder(L"lumaveil-start-");
  const std::wstring script = folder + L"\\session.txt";
  const std::wstring log = folder + L"\\calls.log";
  WriteText(script, "hang\n");
  SetEnvironmentVariableW(L"QUORVANE_SIM_SCRIPT", script.c_str());
  SetEnvironmentVariableW(L"QUORVANE_SIM_LOG", log.c_str());
  const std::string library = Narrow(ProgramFolder() + L"\\quorvane.dll", CP_UTF8);
  for (const char* action : {"start-on-ui-thread", "start-on-host-thread"}) {
    SCOPED_TRACE(action);
    // Both actions write to the same log, so lines from the first must not satisfy the second's
    // checks.
    DeleteFileW(log.c_str());
    const Ending ending = RunEnding(action);
    EXPECT_EQ(ending.title, "lumaveil");
    EXPECT_EQ(ending.message, FillIn(kHostNotAnsweringAtStartText, {library}));
    EXPECT_EQ(ending.exit_code, static_cast<DWORD>(kExitHostNotAnsweringAtStart));
    const std::string calls = ReadText(log);
    // Finding this line also shows that the log was read. ReadText gives an empty string for a
    // missing file, and the check for an absent text below would pass on that alone.
    EXPECT_NE(calls.find("# hang in ReportVersion"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("# detached"), std::string::npos) << "ended from outside the call: " << calls;
  }
  SetEnvironmentVariableW(L"QUORVANE_SIM_SCRIPT", nullptr);
  SetEnvironmentVariableW(L"QUORVANE_SIM_LOG", nullptr);
  DeleteFileW(script.c_str());
  DeleteFileW(log.c_str());
  RemoveDirectoryW(folder.c_str());
}

// The message about a missing library stays as long as the clinician reads
// it: the deadline stands still meanwhile, and OK ends as that message does.
TEST(StartupWatch, TheDeadlineStandsStillWhileTheMissingLibraryIsTold) {
  // RunEnding would answer the box as soon as it appears; here it has to stay open past the
  // deadline.
  const auto child = StartChild(ProgramPath(), "start-missing-library", ProgramFolder());
  ASSERT_TRUE(child.has_value());
  HWND box = driver::WaitForWindow(child->process_id, L"#32770", 20000);
  ASSERT_NE(box, nullptr);
  // Five deadlines, 5 * 300 = 1500 ms, pass with the box open. Had the deadline kept running, the
  // watch would have put up a second box or ended the process, and the count below would not be 1.
  Sleep(static_cast<DWORD>(kShortDeadlineMs) * 5);
  EXPECT_EQ(MessageBoxesOf(child->process_id), 1);
  EXPECT_NE(driver::MessageBoxText(box).find("no-such-host.dll"), std::string::npos) << driver::MessageBoxText(box);
  driver::Answer(box, IDOK);
  DWORD exit_code = 0;
  if (WaitForSingleObject(child->process, 20000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(child->process, &exit_code);
  } else {
    TerminateProcess(child->process, 99);
  }
  CloseHandle(child->process);
  EXPECT_EQ(exit_code, kExitHostLibraryMissing);
}

std::optional<ChildRun> StartChild(const std::wstring& exe, const char* action,
                                   const std::wstring& working_folder) {
  const std::string a = action;
  // The quotes keep a path with spaces together as one argument. The action is widened character
  // by character, which is right for ASCII names such as those used here.
  std::wstring command = L"\"" + exe + L"\" --child " + std::wstring(a.begin(), a.end());
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
  // constant. The null environment passes on this process's variables, which is how the simulated
  // host in the child finds its script and log.
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      working_folder.c_str(), &startup, &info)) {
    return std::nullopt;
  }
  // Only the process handle is passed on, and the caller has to close it.
  CloseHandle(info.hThread);
  return ChildRun{info.hProcess, info.dwProcessId};
}
