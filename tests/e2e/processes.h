#pragma once
// The program's processes as another process sees them: its guardian (a
// second lumaveil.exe, started through a third that ends at once, so that
// its parent is gone), the processes of a sandbox's exe, a process tree
// ended as Task Manager ends a group, and whether a process is gone.

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sandbox.h"

// Every process, with its parent's id.
inline std::vector<PROCESSENTRY32W> AllProcesses() {
  std::vector<PROCESSENTRY32W> all;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return all;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    all.push_back(entry);
  }
  CloseHandle(snapshot);
  return all;
}

// The full path of a process's exe; empty when it is gone.
inline std::wstring ImageOf(DWORD process_id) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
  if (process == nullptr) return {};
  wchar_t path[MAX_PATH * 4];
  DWORD size = static_cast<DWORD>(std::size(path));
  const bool got = QueryFullProcessImageNameW(process, 0, path, &size) != FALSE;
  CloseHandle(process);
  return got ? std::wstring(path, size) : std::wstring();
}

// The running processes of the sandbox's lumaveil.exe: the program, its
// guardian, a starter of one.
inline std::vector<DWORD> ProcessesOf(const Sandbox& box) {
  std::vector<DWORD> found;
  const std::wstring exe = box.Path(L"lumaveil.exe");
  for (const PROCESSENTRY32W& p : AllProcesses()) {
    if (lstrcmpiW(p.szExeFile, L"lumaveil.exe") == 0 && lstrcmpiW(ImageOf(p.th32ProcessID).c_str(), exe.c_str()) == 0) {
      found.push_back(p.th32ProcessID);
    }
  }
  return found;
}

// When a process started, in FILETIME's units; 0 when it is gone.
inline ULONGLONG StartedAt(DWORD process_id) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
  if (process == nullptr) return 0;
  FILETIME created{}, ended{}, kernel{}, user{};
  const bool got = GetProcessTimes(process, &created, &ended, &kernel, &user) != FALSE;
  CloseHandle(process);
  return got ? (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime : 0;
}

// The program's guardian while it runs, 0 while it has none: as its log
// names it (the last "guardian started" or "another started" of a run with
// /log); in a run without the log, the process of the box's exe started
// after the program that is neither the program nor its starter (the
// program's child, which ends at once). Not an earlier run's guardian,
// which may still be finishing its reports.
inline DWORD GuardianOf(const Sandbox& box) {
  const std::vector<DWORD> running = ProcessesOf(box);
  const std::optional<std::string> log = box.Read(L"lumaveil.log");
  if (log) {
    size_t latest = std::string::npos;
    for (const std::string said : {" guardian started, process ", ": another started, process "}) {
      const size_t at = log->rfind(said);
      if (at != std::string::npos && (latest == std::string::npos || at + said.size() > latest)) {
        latest = at + said.size();
      }
    }
    if (latest == std::string::npos) return 0;
    const auto id = static_cast<DWORD>(std::strtoul(log->c_str() + latest, nullptr, 10));
    return std::find(running.begin(), running.end(), id) != running.end() ? id : 0;
  }
  const DWORD program = box.ProcessId();
  const ULONGLONG program_started = StartedAt(program);
  if (program_started == 0) return 0;
  for (const PROCESSENTRY32W& p : AllProcesses()) {
    const DWORD id = p.th32ProcessID;
    if (id == program || p.th32ParentProcessID == program) continue;
    if (std::find(running.begin(), running.end(), id) == running.end()) continue;
    if (StartedAt(id) >= program_started) return id;
  }
  return 0;
}

// Ends a process and its descendants at once, descendants first, as Task
// Manager's End task ends an app's group and "End process tree" a tree.
inline void EndProcessTree(DWORD root) {
  const std::vector<PROCESSENTRY32W> all = AllProcesses();
  std::function<void(DWORD)> end = [&](DWORD id) {
    for (const PROCESSENTRY32W& p : all) {
      if (p.th32ParentProcessID == id && p.th32ProcessID != id) end(p.th32ProcessID);
    }
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, id)) {
      TerminateProcess(process, 1);
      CloseHandle(process);
    }
  };
  end(root);
}

// Whether the process has ended, or is gone, within timeout_ms.
inline bool Ends(DWORD process_id, DWORD timeout_ms) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, process_id);
  if (process == nullptr) return true;
  const bool ended = WaitForSingleObject(process, timeout_ms) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}
