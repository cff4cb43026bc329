#pragma once
// Other programs as this test process plays them: a window on a thread of
// its own, another program's alarm box, and a Unix program started from
// Wine.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "e2e.h"

// A window of another program, as this test process plays one: on a thread
// of its own with its own message loop, closed when it goes.
class OtherProgramsWindow {
 public:
  struct Kind {
    const wchar_t* class_name;
    const wchar_t* title;
    DWORD style, ex_style;
    WNDPROC proc;
  };
  // made: runs on the window's thread once the window is shown, as the
  // constructor returns.
  OtherProgramsWindow(const Kind& kind, RECT place, void* context, std::function<void(HWND)> made = {})
      : thread_([=, this] { Run(kind, place, context, made); }) {
    while (hwnd_.load() == nullptr) Sleep(10);
  }
  ~OtherProgramsWindow() {
    PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    thread_.join();
  }
  OtherProgramsWindow(const OtherProgramsWindow&) = delete;
  OtherProgramsWindow& operator=(const OtherProgramsWindow&) = delete;

  [[nodiscard]] HWND Handle() const { return hwnd_; }

  // Ends the thread's loop when the window goes; for the procedures of Kind.
  static bool Ends(UINT message) {
    if (message == WM_DESTROY) PostQuitMessage(0);
    return message == WM_DESTROY;
  }

 private:
  void Run(const Kind& kind, RECT place, void* context, const std::function<void(HWND)>& made) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = kind.proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = kind.class_name;
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(kind.ex_style, wc.lpszClassName, kind.title, kind.style, place.left, place.top,
                                place.right - place.left, place.bottom - place.top, nullptr, nullptr, wc.hInstance,
                                nullptr);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(context));
    ShowWindow(hwnd, (kind.ex_style & WS_EX_TOPMOST) != 0 ? SW_SHOWNA : SW_SHOW);
    hwnd_ = hwnd;
    if (made) made(hwnd);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  }

  std::atomic<HWND> hwnd_{nullptr};
  std::thread thread_;
};

// Another program's alarm: a system-modal message box, on a thread of its own.
class AlarmBox {
 public:
  AlarmBox() : thread_([] { MessageBoxW(nullptr, L"Battery low", L"UPS", MB_OK | MB_SYSTEMMODAL | MB_TOPMOST); }) {
    box_ = driver::WaitForWindow(GetCurrentProcessId(), kMessageBoxClass, kStartTimeoutMs);
  }
  ~AlarmBox() {
    if (box_ != nullptr) driver::Answer(box_, IDOK);
    thread_.join();
  }
  AlarmBox(const AlarmBox&) = delete;
  AlarmBox& operator=(const AlarmBox&) = delete;
  [[nodiscard]] HWND Handle() const { return box_; }

 private:
  std::thread thread_;
  HWND box_ = nullptr;
};

// A Unix program started from Wine, which cannot wait for it: the shell
// that runs it writes its exit status into a file that this side reads.
// The status; -1 when it did not start or did not end within the limit.
inline int RunUnix(const std::string& command_line) {
  static int runs = 0;
  const std::string status = "/tmp/lumaveil-e2e-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(++runs) + ".status";
  std::string windows_status = "Z:" + status;
  std::ranges::replace(windows_status, '/', '\\');
  std::wstring command = L"Z:\\bin\\sh -c \"" + std::wstring(command_line.begin(), command_line.end()) +
                         L"; echo $? >" + std::wstring(status.begin(), status.end()) + L".part; mv " +
                         std::wstring(status.begin(), status.end()) + L".part " +
                         std::wstring(status.begin(), status.end()) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    return -1;
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  int code = -1;
  Eventually([&] {
    FILE* file = std::fopen(windows_status.c_str(), "r");
    if (file == nullptr) return false;
    if (std::fscanf(file, "%d", &code) != 1) code = -1;
    std::fclose(file);
    return true;
  });
  std::remove(windows_status.c_str());
  return code;
}

// What a Unix command writes to its standard output; nullopt when it
// failed.
inline std::optional<std::string> UnixOutput(const std::string& command_line) {
  static int runs = 0;
  const std::string file = "/tmp/lumaveil-e2e-" + std::to_string(GetCurrentProcessId()) + "-out-" +
                           std::to_string(++runs);
  if (RunUnix(command_line + " >" + file) != 0) return std::nullopt;
  std::string windows_file = "Z:" + file;
  std::ranges::replace(windows_file, '/', '\\');
  std::string text;
  if (FILE* f = std::fopen(windows_file.c_str(), "rb")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
  }
  std::remove(windows_file.c_str());
  return text;
}

// What the X server shows of a window's alpha: Wine's X11 driver publishes
// it as _NET_WM_WINDOW_OPACITY on the window's X window (none: opaque),
// which a compositor draws; GetLayeredWindowAttributes reads only the
// window's own record. 0-255; nullopt where it could not be read.
inline std::optional<int> XAlpha(HWND window) {
  const auto x_window = reinterpret_cast<uintptr_t>(GetPropW(window, L"__wine_x11_whole_window"));
  if (x_window == 0) return std::nullopt;
  const std::optional<std::string> out =
      UnixOutput("/usr/bin/xprop -id " + std::to_string(x_window) + " _NET_WM_WINDOW_OPACITY");
  if (!out) return std::nullopt;
  const size_t equals = out->find(" = ");
  if (equals == std::string::npos) return 255;  // "not found": opaque
  const unsigned long long opacity = std::strtoull(out->c_str() + equals + 3, nullptr, 10);
  return static_cast<int>(opacity / (0xFFFFFFFFull / 255));
}
