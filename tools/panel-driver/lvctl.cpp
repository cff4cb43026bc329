// lvctl: small remote control for a running Lumaveil, for scripts.
//   lvctl wait [seconds]   waits for the control panel to show
//   lvctl exit             presses the panel's Exit button
// Exit code 0 on success, 1 when the panel was not found.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/panel_layout.h"
#include "panel_driver.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: lvctl wait [seconds] | lvctl exit\n", stderr);
    return 2;
  }
  const DWORD timeout_ms = argc > 2 ? static_cast<DWORD>(std::atoi(argv[2])) * 1000 : 20000;
  HWND panel = driver::WaitForAnyWindow(L"LumaveilPanel", timeout_ms);
  if (panel == nullptr) {
    std::fputs("lvctl: the Lumaveil panel is not on screen\n", stderr);
    return 1;
  }
  if (std::strcmp(argv[1], "exit") == 0) {
    HWND exit_button = driver::FindControl(panel, static_cast<int>(ControlId::btnExit));
    if (exit_button == nullptr) return 1;
    driver::Press(exit_button);
  }
  return 0;
}
