/*
 * Both loops hand messages to Dispatch: Run waits for them, DoEvents returns once none is pending.
 */
#include "win32/ui_thread.h"

void Win32UiThread::Dispatch(MSG& msg) const {
  // IsDialogMessageW has already processed a message it returns true for.
  if (dialog_ != nullptr && IsDialogMessageW(dialog_, &msg)) return;
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}

void Win32UiThread::DoEvents() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Left for the main loop.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    Dispatch(msg);
  }
}

int Win32UiThread::Run() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) Dispatch(msg);
  return static_cast<int>(msg.wParam);
}
