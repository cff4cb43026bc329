// lvctl: small remote control for a running Lumaveil, for scripts.
//   lvctl wait [seconds]   waits for the control panel to show with all its
//                          controls
//   lvctl exit             presses the panel's Exit button
//   lvctl press NAME       presses a button or check box by its control name
//   lvctl menu KEY         chooses an item of the panel's system menu by its
//                          access key (v: cover the screen, t: click-through)
//   lvctl status           prints the panel's status line
//   lvctl alpha            prints the overlay's alpha (0-255), -1 when it has none
//   lvctl watch SECONDS    prints "TICK ALPHA" every 50 ms for that long, TICK
//                          in ms on the system's tick count (GetTickCount64)
//   lvctl stats            prints the process's working set and private bytes
//                          in KiB, its kernel handles, GDI and USER objects.
//                          Where the system does not count them (Wine), handles
//                          are counted in the system's handle list, USER
//                          objects as the process's windows, and GDI shows -1.
// Exit code 0 on success, 1 when the window or control was not found.

#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/panel_layout.h"
#include "panel_driver.h"

namespace {

// The system's handle list (SystemHandleInformation), as ntdll gives it.
struct HandleEntry {
  ULONG process_id;
  BYTE object_type;
  BYTE flags;
  USHORT value;
  PVOID object;
  ULONG access;
};
struct HandleList {
  ULONG count;
  HandleEntry handles[1];
};

DWORD CountHandles(DWORD pid) {
  using Query = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
  const auto query = reinterpret_cast<Query>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (query == nullptr) return 0;
  constexpr ULONG kSystemHandleInformation = 16;
  constexpr LONG kLengthMismatch = static_cast<LONG>(0xC0000004);
  std::vector<unsigned char> buffer(1 << 16);
  LONG status = 0;
  ULONG needed = 0;
  while ((status = query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed)) ==
         kLengthMismatch) {
    buffer.resize(buffer.size() * 2);
  }
  if (status != 0) return 0;
  const auto* list = reinterpret_cast<const HandleList*>(buffer.data());
  DWORD count = 0;
  for (ULONG i = 0; i < list->count; ++i) count += list->handles[i].process_id == pid ? 1 : 0;
  return count;
}

struct WindowCount {
  DWORD pid;
  DWORD count;
};

BOOL CALLBACK CountChild(HWND, LPARAM lparam) {
  ++reinterpret_cast<WindowCount*>(lparam)->count;
  return TRUE;
}

BOOL CALLBACK CountTopLevel(HWND hwnd, LPARAM lparam) {
  auto* windows = reinterpret_cast<WindowCount*>(lparam);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid != windows->pid) return TRUE;
  ++windows->count;
  EnumChildWindows(hwnd, CountChild, lparam);
  return TRUE;
}

DWORD CountWindows(DWORD pid) {
  WindowCount windows{pid, 0};
  EnumWindows(CountTopLevel, reinterpret_cast<LPARAM>(&windows));
  return windows.count;
}

int Stats(HWND panel) {
  DWORD pid = 0;
  GetWindowThreadProcessId(panel, &pid);
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (process == nullptr) return 1;
  PROCESS_MEMORY_COUNTERS_EX memory{};
  memory.cb = sizeof(memory);
  GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof(memory));
  // The commit charge is the private bytes; Wine fills in only the former.
  const SIZE_T private_bytes = memory.PrivateUsage != 0 ? memory.PrivateUsage : memory.PagefileUsage;
  DWORD handles = 0;
  if (!GetProcessHandleCount(process, &handles) || handles == 0) handles = CountHandles(pid);
  long gdi = static_cast<long>(GetGuiResources(process, GR_GDIOBJECTS));
  long user = static_cast<long>(GetGuiResources(process, GR_USEROBJECTS));
  if (gdi == 0 && user == 0) {
    gdi = -1;
    user = static_cast<long>(CountWindows(pid));
  }
  std::printf("working_set_kib %zu private_kib %zu handles %lu gdi %ld user %ld\n",
              static_cast<std::size_t>(memory.WorkingSetSize / 1024), static_cast<std::size_t>(private_bytes / 1024),
              handles, gdi, user);
  CloseHandle(process);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(
        "usage: lvctl wait [seconds] | exit | press NAME | menu KEY | status | alpha | watch SECONDS | stats"
        " | answer yes|no\n",
        stderr);
    return 2;
  }
  const char* verb = argv[1];
  const bool press = std::strcmp(verb, "press") == 0;
  const bool menu = std::strcmp(verb, "menu") == 0;
  const bool answer = std::strcmp(verb, "answer") == 0;
  const int seconds_arg = press || menu || answer ? 3 : 2;
  const DWORD timeout_ms = argc > seconds_arg ? static_cast<DWORD>(std::atoi(argv[seconds_arg])) * 1000 : 20000;
  if (std::strcmp(verb, "watch") == 0) {
    const ULONGLONG end = GetTickCount64() + timeout_ms;
    while (GetTickCount64() < end) {
      HWND overlay = driver::WaitForAnyWindow(L"LumaveilOverlay", 0);
      std::printf("%llu %d\n", GetTickCount64(), overlay != nullptr ? driver::LayeredAlpha(overlay) : -1);
      std::fflush(stdout);
      Sleep(50);
    }
    return 0;
  }
  if (answer) {
    // A start-up question of any Lumaveil: its text, then the answer.
    HWND box = driver::WaitForAnyWindow(L"#32770", timeout_ms);
    if (box == nullptr || argc < 3) {
      std::fputs("lvctl: no question to answer\n", stderr);
      return 1;
    }
    std::printf("%s\n", driver::MessageBoxText(box).c_str());
    std::fflush(stdout);
    driver::Answer(box, std::strcmp(argv[2], "yes") == 0 ? IDYES : IDNO);
    return 0;
  }
  if (std::strcmp(verb, "alpha") == 0) {
    HWND overlay = driver::WaitForAnyWindow(L"LumaveilOverlay", timeout_ms);
    if (overlay == nullptr) {
      std::fputs("lvctl: the Lumaveil overlay is not on screen\n", stderr);
      return 1;
    }
    std::printf("%d\n", driver::LayeredAlpha(overlay));
    return 0;
  }
  HWND panel = driver::WaitForAnyWindow(L"LumaveilPanel", timeout_ms);
  // The settings area is made just after the panel shows.
  const int last_control = static_cast<int>(kPanelLayout.back().id);
  if (panel == nullptr || driver::WaitForControl(panel, last_control, timeout_ms) == nullptr) {
    std::fputs("lvctl: the Lumaveil panel is not on screen\n", stderr);
    return 1;
  }
  if (std::strcmp(verb, "exit") == 0) {
    HWND exit_button = driver::FindControl(panel, static_cast<int>(ControlId::btnExit));
    if (exit_button == nullptr) return 1;
    driver::Press(exit_button);
  } else if (press) {
    for (const ControlSpec& control : kPanelLayout) {
      if (argc > 2 && control.name == argv[2]) {
        driver::Press(driver::FindControl(panel, static_cast<int>(control.id)));
        return 0;
      }
    }
    std::fprintf(stderr, "lvctl: no control named %s\n", argc > 2 ? argv[2] : "");
    return 1;
  } else if (menu) {
    if (argc < 3 || argv[2][0] == '\0' || !driver::ChooseFromSystemMenu(panel, argv[2][0], timeout_ms)) {
      std::fputs("lvctl: the panel's system menu did not take the key\n", stderr);
      return 1;
    }
  } else if (std::strcmp(verb, "status") == 0) {
    std::printf("%s\n", driver::Text(driver::FindControl(panel, static_cast<int>(ControlId::lblStatus))).c_str());
  } else if (std::strcmp(verb, "stats") == 0) {
    return Stats(panel);
  }
  return 0;
}
