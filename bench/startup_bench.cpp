// Start-up time: from CreateProcess to the first visible top-level window of
// a class, for each program given, taking turns run by run so that all meet
// the same load. Each program is then closed through its window's
// close command and awaited. Prints the median, the fastest and the slowest
// run of each, and each median's ratio to those of the programs before it.
// Asserts nothing.
//
//   startup_bench RUNS EXE CLASS [EXE CLASS ...]
// Each program runs in its own folder.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "performance_clock.h"

namespace {

struct Program {
  std::wstring exe;
  std::wstring window_class;
  std::vector<double> times;
};

HWND VisibleWindowOf(DWORD process_id, const wchar_t* window_class) {
  for (HWND window = FindWindowExW(nullptr, nullptr, window_class, nullptr); window != nullptr;
       window = FindWindowExW(nullptr, window, window_class, nullptr)) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == process_id && IsWindowVisible(window)) return window;
  }
  return nullptr;
}

// Milliseconds until the window showed; a negative figure when it did not
// within 30 s or the program could not be started.
double TimeOneStart(const Program& program) {
  std::wstring folder = program.exe.substr(0, program.exe.find_last_of(L"\\/"));
  std::wstring command = L"\"" + program.exe + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  const double start = Seconds() * 1000.0;
  if (!CreateProcessW(program.exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.c_str(), &startup, &process)) {
    return -1;
  }
  HWND window = nullptr;
  double shown = -1;
  while (Seconds() * 1000.0 - start < 30000) {
    if ((window = VisibleWindowOf(process.dwProcessId, program.window_class.c_str())) != nullptr) {
      shown = Seconds() * 1000.0 - start;
      break;
    }
    Sleep(1);
  }
  if (window != nullptr) PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  if (WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return shown;
}

// The exe with its folder, which tells two builds of one program apart.
std::wstring ShortName(const std::wstring& path) {
  const size_t file = path.find_last_of(L"\\/");
  if (file == std::wstring::npos || file == 0) return path;
  const size_t folder = path.find_last_of(L"\\/", file - 1);
  return folder == std::wstring::npos ? path : path.substr(folder + 1);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4 || argc % 2 != 0) {
    std::fprintf(stderr, "usage: startup_bench RUNS EXE CLASS [EXE CLASS ...]\n");
    return 2;
  }
  const int runs = std::max(1, _wtoi(argv[1]));
  std::vector<Program> programs;
  for (int i = 2; i + 1 < argc; i += 2) programs.push_back({argv[i], argv[i + 1], {}});

  // The desktop and the system's own processes are up before the first run,
  // as they are on a machine in use; one unmeasured turn warms the caches.
  GetDesktopWindow();
  for (const Program& program : programs) (void)TimeOneStart(program);
  for (int run = 0; run < runs; ++run) {
    for (Program& program : programs) {
      const double ms = TimeOneStart(program);
      if (ms < 0) {
        std::fprintf(stderr, "%ls: no visible %ls window\n", program.exe.c_str(),
                     program.window_class.c_str());
        return 1;
      }
      program.times.push_back(ms);
    }
  }
  for (size_t i = 0; i < programs.size(); ++i) {
    const Program& program = programs[i];
    const auto [fastest, slowest] = std::minmax_element(program.times.begin(), program.times.end());
    const double median = Median(program.times);
    std::printf("%-28ls median %6.1f ms  (fastest %6.1f, slowest %6.1f; %d runs)", ShortName(program.exe).c_str(),
                median, *fastest, *slowest, runs);
    for (size_t before = 0; before < i; ++before) {
      std::printf("  %.2f x %ls", median / Median(programs[before].times), ShortName(programs[before].exe).c_str());
    }
    std::printf("\n");
  }
  return 0;
}
