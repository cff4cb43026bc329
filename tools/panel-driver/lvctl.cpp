// lvctl: small remote control for a running Lumaveil, for scripts.
//   lvctl wait [seconds]   waits for the control panel to show
//   lvctl exit             presses the panel's Exit button
//   lvctl status           prints the panel's status line
//   lvctl alpha            prints the overlay's alpha (0-255), -1 when it has none
// Exit code 0 on success, 1 when the window was not found.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/panel_layout.h"
#include "panel_driver.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: lvctl wait [seconds] | exit | status | alpha\n", stderr);
    return 2;
  }
  const char* verb = argv[1];
  const DWORD timeout_ms = argc > 2 ? static_cast<DWORD>(std::atoi(argv[2])) * 1000 : 20000;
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
  if (panel == nullptr) {
    std::fputs("lvctl: the Lumaveil panel is not on screen\n", stderr);
    return 1;
  }
  if (std::strcmp(verb, "exit") == 0) {
    HWND exit_button = driver::FindControl(panel, static_cast<int>(ControlId::btnExit));
    if (exit_button == nullptr) return 1;
    driver::Press(exit_button);
  } else if (std::strcmp(verb, "status") == 0) {
    std::printf("%s\n", driver::Text(driver::FindControl(panel, static_cast<int>(ControlId::lblStatus))).c_str());
  }
  return 0;
}
