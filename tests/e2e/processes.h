#pragma once
// The program's processes as another process sees them: its guardian (a
// second lumaveil.exe it started), and whether a process is gone.

#include <windows.h>
#include <tlhelp32.h>

#include <vector>

// The processes that parent started from an exe of that file name.
inline std::vector<DWORD> ChildrenOf(DWORD parent, const wchar_t* exe_name) {
  std::vector<DWORD> children;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return children;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID == parent && lstrcmpiW(entry.szExeFile, exe_name) == 0) {
      children.push_back(entry.th32ProcessID);
    }
  }
  CloseHandle(snapshot);
  return children;
}

// The program's guardian, or 0 while it has none.
inline DWORD GuardianOf(DWORD program) {
  const std::vector<DWORD> children = ChildrenOf(program, L"lumaveil.exe");
  return children.empty() ? 0 : children.front();
}

// Whether the process has ended, or is gone, within timeout_ms.
inline bool Ends(DWORD process_id, DWORD timeout_ms) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, process_id);
  if (process == nullptr) return true;
  const bool ended = WaitForSingleObject(process, timeout_ms) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}
