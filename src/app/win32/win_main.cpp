// Lumaveil: the control panel starts, loads its settings, talks to the host
// and runs until ExitProgram ends the process.

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "app/frm_main.h"
#include "app/win32/com_apartment.h"
#include "app/win32/error_reporting.h"
#include "app/win32/fault_path.h"
#include "app/win32/panel_window.h"
#include "app/win32/platform.h"
#include "app/win32/power_throttling.h"
#include "app/win32/run_log.h"
#include "audio/win32/audio_endpoint_volume.h"
#include "diagnostics/log_paths.h"
#include "guardian/win32/guardian_client.h"
#include "guardian/win32/guardian_process.h"
#include "host/win32/quorvane_dll.h"
#include "host/win32/startup_watch.h"
#include "overlay/frm_lumaveil.h"
#include "overlay/win32/overlay_window.h"
#include "overlay/win32/tick_timer.h"
#include "settings/win32/data_files.h"
#include "settings/win32/profile_file.h"
#include "win32/text_code_page.h"
#include "win32/ui_thread.h"

#ifdef LUMAVEIL_FAULT_TRIGGER
#include "fault_trigger.h"
#endif

#ifdef LUMAVEIL_FULL_ENDPOINT_CYCLE
// The tick benchmark's comparison build: every volume call looks the
// endpoint up afresh.
constexpr auto kDeviceWatch = SystemVolumePaths::DeviceWatch::Off;
#else
constexpr auto kDeviceWatch = SystemVolumePaths::DeviceWatch::On;
#endif

namespace {

// The settings file as the panel's line names it, for the clinician.
std::string SettingsFileForPeople(const std::wstring& folder) {
  return Narrow(ShownPath(folder + L"\\" + kSettingsFileName), CP_UTF8);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR command_line, int) {
  // The same exe started by the program as its guardian, or as the
  // guardian's starter: nothing below.
  if (const auto guardian = GuardianRole(command_line != nullptr ? command_line : L"")) {
    return RunGuardianStep(*guardian);
  }

  // Before the host's library loads: a fault's report is queued, not shown
  // while the process stays frozen on screen behind its dialog.
  const std::string error_reporting = QueueErrorReports();
  // A window that stands still stays this program's own, not a ghost copy
  // that the screen watch's alpha would not reach.
  DisableProcessWindowsGhosting();

  ComApartment com;

  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
  InitCommonControlsEx(&icc);

  const ThrottlingOptOut throttling = OptOutOfPowerThrottling();
  const DataLocation data = DataFolder();
  RunLog run_log(command_line, data.folder);
  FaultPath faults(data.folder, run_log.Log());
  // Before anything reads the settings.
  Win32DataFiles data_files;
  const ByteOrderMark settings_mark = RemoveByteOrderMark(data_files, data.folder, GetCurrentProcessId());
  ProfileFile settings(data.folder + L"\\" + kSettingsFileName);
  const std::string decimal_separator = UserDecimalSeparator();
  QuorvaneDLL host;
  host.SetLog(run_log.Log());
  // Start-up's version call, which loads the library, has a deadline.
  Win32StartupWatch startup_watch(run_log.Log());
  host.SetStartupWatch(&startup_watch);
  const bool host_on_ui_thread = LoadHostCallsOnUiThread(settings, decimal_separator) != 0;
  Win32PanelPlatform platform(com, data);
  Win32PanelWindow window(instance);
#ifdef LUMAVEIL_FAULT_TRIGGER
  InstallFaultTrigger(window.Handle());
#endif
  Win32UiThread thread(window.Handle());

  SystemVolumePaths volume(Options, kDeviceWatch);
  Win32OverlayWindow overlay_window(instance);
  // Timer1's thread makes every call into the host, unless the settings ask
  // for the UI thread.
  Win32TickTimer timer(instance, host, host_on_ui_thread ? HostCallsOn::UiThread : HostCallsOn::OwnThread);
  run_log.StartupFacts(data, settings_mark, timer.HighResolution(), throttling);
  if (DiagnosticLog* log = run_log.Log()) {
    log->Fact(host_on_ui_thread ? "host calls: on the UI thread (HostCallsOnUiThread=1 in [Extras])"
                                : "host calls: on a thread of their own");
    log->Fact(error_reporting);
  }
  // The guardian sends the volume again through the overlay, which asks it
  // for hang reports: the overlay is made just after it.
  frmLumaveil* overlay_of_guardian = nullptr;
  Win32Guardian guardian(data.folder, run_log.Path(), run_log.ClockStart(), run_log.Log(),
                         [&overlay_of_guardian] { overlay_of_guardian->SendVolumeAgain(); });
  ScreenWatch screen_watch;
  frmLumaveil overlay({Options, volume, overlay_window, timer, thread, decimal_separator, run_log.Log(),
                       &guardian.Link(), &screen_watch});
  overlay_of_guardian = &overlay;
  // What the overlay shows goes to the guardian's section at every change;
  // the watch clears it while the UI thread stands still.
  overlay_window.ScreenShows = [&guardian](uint8_t alpha) { guardian.ScreenShows(alpha); };
  guardian.WatchScreen(screen_watch, overlay_window.WindowForWatch(), volume,
                       [&overlay] { overlay.CatchUpWithScreenWatch(); });
  overlay.WatchVolume(&guardian.Link());
  // Exit, the close box and a session end: full volume is back by now.
  platform.BeforeComEnds([&overlay, &guardian] {
    overlay.ReleaseAudio();
    guardian.Link().EndedThroughExit();
  });
  platform.ClosesHostAtEnd([&timer] { return timer.CloseHost(); });
  // The fault path's own endpoint object, where the endpoint is the path.
  faults.RestoresVolumeWith([&volume]() -> std::unique_ptr<FollowedEndpoint> {
                              return Options.UseEndpointVolume != 0 ? std::make_unique<FollowedEndpoint>(volume)
                                                                    : nullptr;
                            },
                            [&overlay](FollowedEndpoint* own) { return overlay.RestoreVolumeAfterFault(own); });

  frmMain form({Options, settings, decimal_separator, timer.PanelHost(), window, platform, overlay, run_log.Log(),
                SettingsFileForPeople(data.folder)});
  window.Attach(form);
  overlay.ConnectPanel(form, ToWindowHandle(window.Handle()));

  overlay.HoldVolumeUntilShown();
  if (!form.Load()) return 0;
  window.Show();
  overlay.PanelShown();
  faults.Ready();
  guardian.Start(Options.UseEndpointVolume == 0);
  faults.HandsOverTo(&guardian);
  return thread.Run();
}
