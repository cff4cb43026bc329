#pragma once
// The UI thread's messages handled in a test, as a program's loop would.

#include <windows.h>

inline HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

// Handles messages for this long.
inline void Pump(DWORD milliseconds) {
  const ULONGLONG end = GetTickCount64() + milliseconds;
  while (GetTickCount64() < end) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
}

// Handles messages until done() holds; false when timeout_ms passed first.
// Slow machines take longer but reach the same point.
template <typename Done>
bool PumpUntil(Done done, DWORD timeout_ms = 10000) {
  const ULONGLONG end = GetTickCount64() + timeout_ms;
  while (!done()) {
    if (GetTickCount64() >= end) return false;
    Pump(5);
  }
  return true;
}
