// Lumaveil: the control panel starts, loads its settings, talks to the host
// and runs until ExitProgram ends the process.

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "app/frm_main.h"
#include "app/win32/com_apartment.h"
#include "app/win32/panel_window.h"
#include "app/win32/platform.h"
#include "audio/win32/audio_endpoint_volume.h"
#include "host/win32/quorvane_dll.h"
#include "overlay/frm_lumaveil.h"
#include "overlay/win32/overlay_window.h"
#include "overlay/win32/tick_timer.h"
#include "settings/win32/profile_file.h"
#include "win32/ui_thread.h"

#ifdef LUMAVEIL_FULL_ENDPOINT_CYCLE
// The tick benchmark's comparison build: every volume call looks the
// endpoint up afresh.
constexpr auto kDeviceWatch = SystemVolumePaths::DeviceWatch::Off;
#else
constexpr auto kDeviceWatch = SystemVolumePaths::DeviceWatch::On;
#endif

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  ComApartment com;

  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
  InitCommonControlsEx(&icc);

  ProfileFile settings(SettingsFilePath());
  const std::string decimal_separator = UserDecimalSeparator();
  QuorvaneDLL host;
  Win32PanelPlatform platform(com);
  Win32PanelWindow window(instance);
  Win32UiThread thread(window.Handle());

  SystemVolumePaths volume(Options, kDeviceWatch);
  Win32OverlayWindow overlay_window(instance);
  Win32TickTimer timer(instance);
  frmLumaveil overlay({Options, host, volume, overlay_window, timer, thread, decimal_separator});
  platform.BeforeComEnds([&overlay] { overlay.ReleaseAudio(); });

  frmMain form({Options, settings, decimal_separator, host, window, platform, overlay});
  window.Attach(form);
  overlay.ConnectPanel(form);

  if (!form.Load()) return 0;
  window.Show();
  return thread.Run();
}
