// Lumaveil: the control panel starts, loads its settings, talks to the host
// and runs until ExitProgram ends the process.

#include <windows.h>
#include <commctrl.h>

#include "app/frm_main.h"
#include "app/win32/com_apartment.h"
#include "app/win32/panel_window.h"
#include "app/win32/platform.h"
#include "host/win32/quorvane_dll.h"
#include "settings/win32/profile_file.h"

namespace {

// Stands in for the overlay form until it is built; the panel drives it the
// same way either way.
class NoOverlay final : public OverlayForm {
 public:
  void Show() override {}
  void SetFocus() override {}
  void unloadMeNow() override {}
  void SetOpacityLevel(int16_t) override {}
  void ProgressiveAudio(bool) override {}
  void PELOXActive(bool) override {}
  void EnableAutoFade() override {}
  void DisableAutoFade() override {}
  void initialiseInstrumentID() override {}
  void startFeedback() override {}
  void stopFeedback() override {}
  void ChangeTimingInterval() override {}
};

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  ComApartment com;

  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
  InitCommonControlsEx(&icc);

  ProfileFile settings(SettingsFilePath());
  QuorvaneDLL host;
  Win32PanelPlatform platform(com);
  NoOverlay overlay;
  Win32PanelWindow window(instance);
  frmMain form({Options, settings, UserDecimalSeparator(), host, window, platform, overlay});
  window.Attach(form);

  if (!form.Load()) return 0;
  window.Show();

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (IsDialogMessageW(window.Handle(), &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}
