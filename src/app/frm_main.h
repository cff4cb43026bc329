#pragma once
// frmMain, the control panel: start-up, shutdown and the panel's controls.

#include <string>
#include <string_view>

#include "app/panel_layout.h"
#include "app/panel_ports.h"
#include "diagnostics/diagnostic_log.h"
#include "host/host_link.h"
#include "overlay/overlay_ports.h"
#include "settings/options.h"
#include "ui/controls.h"

inline constexpr std::string_view kMarkerText = "Quorvane Lumaveil";
inline constexpr std::string_view kSecondCopyQuestion =
    "There could be another Lumaveil program running. Do you wish to continue?";
inline constexpr std::string_view kUnsupportedHostMessage =
    "QLV001C: Your version of Quorvane does not support Lumaveil";
inline constexpr std::string_view kMessageTitle = "lumaveil";
// The panel's line while a window keeps the overlay from the top: the
// window by its title, class and program.
inline constexpr std::string_view kCoveredByText = "Above the overlay: {}";
// The panel's line while the settings could not be saved: how many values
// of how many, and the file; until a save works.
inline constexpr std::string_view kSettingsNotSavedText = "Settings not saved: {} of {} values could not be written to {}.";
// The same at a start after an exit whose save failed: when, and the file.
inline constexpr std::string_view kSettingsNotSavedAtExitText =
    "Settings not saved at the last exit, {}: {} could not be written.";

// The panel's height tells the modes apart: this much or more is setup mode.
inline constexpr int kSetupModeThreshold = 2000;  // twips

inline constexpr int kExitUserDeclined = 0;
inline constexpr int kExitUnsupportedHost = 1;
// A way out taken while start-up still runs: the session ends under one of
// its questions, or the system closes the hidden panel.
inline constexpr int kExitDuringStartup = 2;

// How the program was left, for the diagnostics log. Escape presses the
// Exit button, which does nothing but end the program.
enum class WayOut { ExitButton, EscapeKey, CloseBox, SessionEnd };

class frmMain final : public PanelLink {
 public:
  struct Services {
    OptionsRecord& options;
    SettingsFile& settings;
    std::string decimal_separator;
    HostLink& host;
    PanelWindow& window;
    PanelPlatform& platform;
    OverlayForm& overlay;
    DiagnosticLog* log = nullptr;  // not owned; none without /log
    std::string settings_file;     // its path for people, UTF-8
  };

  explicit frmMain(Services services);
  frmMain(const frmMain&) = delete;
  frmMain& operator=(const frmMain&) = delete;

  // The start-up sequence. Returns false when it ended the process.
  [[nodiscard]] bool Load();
  // Closes the overlay, records the placement, saves, removes the marker and
  // ends the process. Before start-up has finished it only ends the process.
  void ExitProgram(WayOut way = WayOut::ExitButton);

  // Run and setup modes.
  void btnSetup_Click();
  void StartRun();
  void StopRun();
  void LockOutputControls();
  void UnlockOutputControls();

  // The panel's system menu: "Co&ver the screen under the overlay" and "Let
  // clicks pass &through the overlay while running", checked when on.
  void CoverScreen_Click();
  void ClickThrough_Click();
  [[nodiscard]] bool CoverOn() const { return s_.options.Cover != 0; }
  [[nodiscard]] bool ClickThroughOn() const { return s_.options.ClickThrough != 0; }

  // What the overlay does to the panel.
  void SetStatusText(std::string_view text) override { lblStatus.SetText(text); }
  // A right click on the overlay: the panel restored, and in front of the
  // window that hid it (the host's, say), where a clinician looks for it;
  // never activated, so that a trainee's click takes no one's keyboard.
  void RestoreWindowState() override;
  void SetCoveredBy(std::string_view window) override;
  void SetCoverNote(std::string_view text) override;
  // Why the settings could not be saved; empty when they were.
  void SetSettingsNotSaved(std::string_view text);

  [[nodiscard]] ui::Control& ControlAt(ControlId id);

  // Panel state.
  bool FeedbackRunning = false;
  bool SetupMode = false;
  bool OverlayShown = false;
  std::string StartupCaption;

  // Controls, in layout order.
  ui::Button btnSetup;
  ui::Button btnExit;
  ui::Label lblStatus;
  // Says, in this order, what keeps the trainee's screen from true
  // feedback: the covered screen is not there, the settings could not be
  // saved, a window keeps the overlay from the top.
  ui::Label lblCoveredBy;
  ui::Frame FrameVolume;
  ui::Label Label1{&FrameVolume};
  ui::Slider SliderVolumeInhibit{&FrameVolume, 0, 100, 5, 10};
  ui::Label LabelInhibitVolume{&FrameVolume};
  ui::Label Label2{&FrameVolume};
  ui::Slider SliderVolumeMaximum{&FrameVolume, 0, 100, 5, 10};
  ui::Label LabelVolumeMaximum{&FrameVolume};
  ui::Frame FrameOpacity;
  ui::Label Label3{&FrameOpacity};
  ui::Slider SliderMinimumOpacity{&FrameOpacity, 0, 100, 5, 10};
  ui::Label LabelMinimumOpacity{&FrameOpacity};
  ui::Label Label5{&FrameOpacity};
  ui::Slider SliderOpacityInhibit{&FrameOpacity, 0, 100, 5, 10};
  ui::Label LabelInhibitOpacity{&FrameOpacity};
  ui::CheckBox CheckInitialiseLumaveilToMinimumOpacity{&FrameOpacity};
  ui::Frame FrameUpdateFrequency;
  ui::Label Label7{&FrameUpdateFrequency};
  ui::Slider SliderUpdateFrequency{&FrameUpdateFrequency, 100, 1000, 1, 5};
  ui::Label LabelUpdateFrequency{&FrameUpdateFrequency};
  ui::Frame Frame1;
  ui::CheckBox CheckVideoActive{&Frame1};
  ui::CheckBox CheckAudioActive{&Frame1};
  ui::CheckBox CheckAutoFade{&Frame1};
  ui::CheckBox CheckPELOX{&Frame1};
  ui::Frame FrameProgressiveAudio;
  ui::CheckBox CheckAutoAdjust{&FrameProgressiveAudio};
  ui::CheckBox CheckInvertSound{&FrameProgressiveAudio};
  ui::CheckBox CheckDisplayStatistics{&FrameProgressiveAudio};
  ui::CheckBox checkOneSD{&FrameProgressiveAudio};

 private:
  void WireHandlers();
  // lblCoveredBy from its three messages.
  void ShowLine();
  void RecordPlacement();
  // at_exit: a failure is left in a note for the next start.
  void Save(bool at_exit = false);
  // Says on the panel's line that the last exit could not save, if so.
  void TellUnsavedAtLastExit();
  void Log(std::string_view text) const;
  // The lock and the marker against a second copy: asks when either says
  // another may run. False when the answer ended the process.
  [[nodiscard]] bool GuardAgainstASecondCopy();
  // Tells the log of a fault that ended the run which left the marker.
  void LogFaultOfTheRunBefore() const;
  // Writes out the log, then ends the process.
  void End(int exit_code);

  bool loaded_ = false;  // start-up has finished

  // The settings controls' handlers and their interlocks.
  void CheckVideoActive_Click();
  void CheckAudioActive_Click();
  void CheckAutoFade_Click();
  void CheckPELOX_Click();
  void CheckAutoAdjust_Click();
  void ClearProgressiveOptions();
  void SliderVolumeInhibit_Scroll();
  void SliderVolumeMaximum_Scroll();
  void SliderMinimumOpacity_Scroll();
  void SliderOpacityInhibit_Scroll();
  void SliderUpdateFrequency_Scroll();

  Services s_;
  std::string cover_note_, settings_note_, covered_by_;  // lblCoveredBy's messages
};
