#pragma once
// The UI thread's messages: the main loop, and the pending messages that the
// overlay's test sweep handles between its steps.

#include <windows.h>

#include "ui/ui_thread.h"

class Win32UiThread final : public UiThread {
 public:
  // dialog: the window whose keyboard navigation (Tab, Escape) applies.
  explicit Win32UiThread(HWND dialog = nullptr) : dialog_(dialog) {}

  void Sleep(uint32_t milliseconds) override { ::Sleep(milliseconds); }
  void DoEvents() override;
  // Until WM_QUIT; gives its exit code.
  int Run();

 private:
  void Dispatch(MSG& msg) const;

  HWND dialog_;  // not owned
};
