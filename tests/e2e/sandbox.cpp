/*
 * Gives each test a temporary folder with its own copy of the program and the host DLL, runs the
 * program there and clears up afterwards. File names passed to the methods are resolved against
 * that folder by Path. Launch stores the process handle that WaitForExit and the destructor use,
 * so it comes before either has a run to act on. The destructor ends a run still going, then
 * collects its logs, then deletes the folder.
 */
#include "sandbox.h"

#include <sstream>

#include "processes.h"
#include "win32/program_path.h"

Sandbox::Sandbox(const std::wstring& name, const std::wstring& program) {
  static int count = 0;
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  // The process id separates test processes running side by side, the counter the sandboxes within
  // one: process 1234's second default sandbox is lumaveil-e2e-1234-2.
  folder_ = std::wstring(temp) + name + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(++count);
  CreateDirectoryW(folder_.c_str(), nullptr);
  const std::wstring from = ProgramFolder();
  CopyFileW((from + L"\\" + program).c_str(), Path(L"lumaveil.exe").c_str(), FALSE);
  CopyFileW((from + L"\\quorvane.dll").c_str(), Path(L"quorvane.dll").c_str(), FALSE);
}

Sandbox::~Sandbox() {
  if (process_ != nullptr) {
    // A zero timeout only polls, so a run that has already exited skips the kill and the wait for
    // its guardian.
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
      // Its guardian puts the volume back and ends: waited for, so that its
      // calls come before the next test's.
      TerminateProcess(process_, 99);
      // TerminateProcess returns before the process is gone; waiting first leaves the others for
      // ProcessesOf to find.
      WaitForSingleObject(process_, 5000);
      for (DWORD other : ProcessesOf(*this)) (void)Ends(other, 10000);
    }
    CloseHandle(process_);
  }
  // The logs of the runs, kept for the check of the user guide's legend
  // (scripts/test.sh): a folder of its own.
  wchar_t logs[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"LUMAVEIL_LOG_COLLECTION", logs, MAX_PATH);
  // The result is 0 when the variable is unset and the needed size when the buffer is too small;
  // both skip the copying.
  if (n > 0 && n < MAX_PATH) {
    const std::wstring name = folder_.substr(folder_.find_last_of(L'\\') + 1);
    for (const wchar_t* log : {L"lumaveil.log", L"lumaveil.log.old"}) {
      CopyFileW(Path(log).c_str(), (std::wstring(logs) + L"\\" + name + L"-" + log + L".log").c_str(), FALSE);
    }
  }
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(Path(L"*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        DeleteFileW(Path(data.cFileName).c_str());
      } else if (data.cFileName[0] != L'.') {
        RemoveDirectoryW(Path(data.cFileName).c_str());  // left empty by the tests
      }
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  RemoveDirectoryW(folder_.c_str());
}

void Sandbox::Write(const std::wstring& name, const std::string& content) const {
  HANDLE file = CreateFileW(Path(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  CloseHandle(file);
}

std::optional<std::string> Sandbox::Read(const std::wstring& name) const {
  // Sharing for writing lets a log be read while the program still has it open, so the text may
  // stop mid-line. An empty file gives an empty string, not nullopt.
  HANDLE file = CreateFileW(Path(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string content;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0) content.append(buffer, got);
  CloseHandle(file);
  return content;
}

void Sandbox::SteerHost(const std::string& lines) const {
  Write(L"quorvane-sim.ctl.tmp", lines);
  MoveFileExW(Path(L"quorvane-sim.ctl.tmp").c_str(), Path(L"quorvane-sim.ctl").c_str(),
              MOVEFILE_REPLACE_EXISTING);
}

bool Sandbox::Exists(const std::wstring& name) const {
  return GetFileAttributesW(Path(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void Sandbox::Remove(const std::wstring& name) const {
  DeleteFileW(Path(name).c_str());
}

bool Sandbox::Launch(const std::wstring& arguments) {
  std::wstring command = L"\"" + Path(L"lumaveil.exe") + L"\"";
  if (!arguments.empty()) command += L" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  // CreateProcessW may modify the command line in place, hence the writable buffer.
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder_.c_str(), &startup, &info)) {
    return false;
  }
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  process_id_ = info.dwProcessId;
  return true;
}

std::optional<DWORD> Sandbox::WaitForExit(DWORD timeout_ms) const {
  // A failed wait, as when nothing was launched, also gives nullopt.
  if (WaitForSingleObject(process_, timeout_ms) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  return code;
}

std::vector<std::string> IniKeys(const std::string& text, const std::string& section) {
  std::vector<std::string> keys;
  std::istringstream lines(text);
  std::string line;
  bool inside = false;
  while (std::getline(lines, line)) {
    // getline splits at \n only; with the \r left on, "[General]\r" would not match its section.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      inside = line == "[" + section + "]";
      continue;
    }
    const auto equals = line.find('=');
    if (inside && equals != std::string::npos) keys.push_back(line.substr(0, equals));
  }
  return keys;
}
