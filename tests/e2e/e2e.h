#pragma once
// What the end-to-end tests share: finding the program's windows, starting
// and ending one run, waiting for what it shows, steering the simulated host.

#include <windows.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/panel_layout.h"
#include "panel_driver.h"
#include "sandbox.h"

inline constexpr DWORD kStartTimeoutMs = 20000;
inline constexpr wchar_t kPanelClass[] = L"LumaveilPanel";
inline constexpr wchar_t kOverlayClass[] = L"LumaveilOverlay";
inline constexpr wchar_t kMessageBoxClass[] = L"#32770";

inline HWND Control(HWND panel, ControlId id) {
  return driver::FindControl(panel, static_cast<int>(id));
}

inline RECT WindowRect(HWND window) {
  RECT rc{};
  GetWindowRect(window, &rc);
  return rc;
}

// Whether upper lies above lower in the order of windows.
inline bool Above(HWND upper, HWND lower) {
  for (HWND w = GetWindow(lower, GW_HWNDPREV); w != nullptr; w = GetWindow(w, GW_HWNDPREV)) {
    if (w == upper) return true;
  }
  return false;
}

inline HWND WaitFor(const Sandbox& box, const wchar_t* window_class) {
  HWND window = driver::WaitForWindow(box.ProcessId(), window_class, kStartTimeoutMs);
  // The panel makes its settings area just after it shows.
  if (window != nullptr && lstrcmpW(window_class, kPanelClass) == 0) {
    driver::WaitForControl(window, static_cast<int>(kPanelLayout.back().id), kStartTimeoutMs);
  }
  return window;
}

// Starts the program and waits for its first window of this class.
inline HWND Start(Sandbox& box, const wchar_t* window_class, const std::wstring& arguments = L"") {
  return box.Launch(arguments) ? WaitFor(box, window_class) : nullptr;
}

// Presses the panel's Exit button and gives the program's exit code.
inline std::optional<DWORD> PressExit(const Sandbox& box, HWND panel) {
  driver::Press(Control(panel, ControlId::btnExit));
  return box.WaitForExit(kStartTimeoutMs);
}

// Set by scripts/test-win32.sh when its virtual machine's CPU is emulated:
// each tick then takes longer than the fastest interval, so bounds on how
// often the program asks the host are looser there.
inline bool EmulatedCpu() { return std::getenv("LUMAVEIL_EMULATED_CPU") != nullptr; }

template <typename Condition>
bool Eventually(Condition condition, DWORD timeout_ms = kStartTimeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  while (!condition()) {
    if (GetTickCount64() >= deadline) return false;
    Sleep(20);
  }
  return true;
}

// The settings area's boxes take input in setup mode only.
inline bool InSetupMode(HWND panel) { return IsWindowEnabled(Control(panel, ControlId::CheckAutoFade)) != FALSE; }

// Setup mode, PELOX checked, run mode again: a PELOX run, as a stored
// PELOXActive is taken back at start-up. False when a step did not show.
inline bool StartPeloxRun(HWND panel) {
  HWND setup = Control(panel, ControlId::btnSetup);
  HWND pelox = Control(panel, ControlId::CheckPELOX);
  driver::Press(setup);
  if (!Eventually([&] { return InSetupMode(panel); })) return false;
  driver::Press(pelox);
  if (!Eventually([&] { return driver::CheckState(pelox) == BST_CHECKED; })) return false;
  driver::Press(setup);
  return Eventually([&] { return !InSetupMode(panel); });
}

inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The times, on the host's clock, of its calls of this name in its call log;
// with since_last_steer, only those after the last change of its control file.
inline std::vector<long> HostCallTimes(const std::string& log, const std::string& name,
                                       bool since_last_steer = false) {
  std::vector<long> times;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    long t = 0;
    std::string word, note;
    if (!(words >> t >> word)) continue;
    if (since_last_steer && word == "#" && words >> note && note == "control") times.clear();
    if (word == name) times.push_back(t);
  }
  return times;
}

// How many of the host's calls of this name answered exactly this (the
// text after "-> " in its call log) since the last change of its control
// file: proof that a steer reached the host and how many ticks saw it.
inline int HostAnswersSinceSteer(const std::string& log, const std::string& name, const std::string& answer) {
  int count = 0;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find(" # control ") != std::string::npos) count = 0;
    const std::string call = " " + name + " -> ";
    const size_t at = line.find(call);
    if (at != std::string::npos && line.compare(at + call.size(), std::string::npos, answer) == 0) ++count;
  }
  return count;
}

// Waits until at least `ticks` of the host's calls of this name answered
// this since the last steer; false when they did not come.
inline bool HostAnswers(const Sandbox& box, const std::string& name, const std::string& answer, int ticks) {
  return Eventually([&] {
    const auto log = box.Read(L"quorvane-sim.log");
    return log && HostAnswersSinceSteer(*log, name, answer) >= ticks;
  });
}

// The milliseconds a window takes to answer a message sent to it; -1 when
// it did not within timeout_ms.
inline double AnswerMs(HWND window, UINT timeout_ms = 5000) {
  LARGE_INTEGER from, to, frequency;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&from);
  DWORD_PTR result = 0;
  if (SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, timeout_ms, &result) == 0) return -1;
  QueryPerformanceCounter(&to);
  return static_cast<double>(to.QuadPart - from.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}
