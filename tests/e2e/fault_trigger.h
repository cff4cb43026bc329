#pragma once
// A way to raise each kind of fault in Lumaveil's own code, and to hang its
// UI thread, built into a copy of the program for the tests only
// (lumaveil_faults.exe); the shipped exe has none. The tests post
// kRaiseFaultMessage to the panel with the kind as its wParam.

#include <windows.h>

inline constexpr wchar_t kRaiseFaultMessage[] = L"LumaveilTestRaiseFault";

enum class FaultKind : WPARAM {
  AccessViolation = 1,
  StackOverflow,
  IllegalInstruction,
  AccessViolationOnAnotherThread,
  Terminate,
  PureVirtualCall,
  InvalidParameter,  // in Microsoft's C runtime, as a host library may bring it
  Abort,
  HangUiThread,  // for as many milliseconds as the lParam says, then on
  // Every thread of the process stopped for good, as Windows Error
  // Reporting holds a failing process: the watch of the UI thread too.
  FreezeProcess,
};

// Subclasses the panel for the message, and loads ucrtbase.dll as a host
// library built with it would.
void InstallFaultTrigger(HWND panel);
