#pragma once
// frmLumaveil, the overlay form: the black layered window that dims what lies
// beneath it, and the feedback engine that its timer drives.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "audio/volume_output.h"
#include "diagnostics/diagnostic_log.h"
#include "diagnostics/hang_reports.h"
#include "guardian/screen_watch.h"
#include "host/host_tick.h"
#include "host/host_watch.h"
#include "overlay/framed_screen.h"
#include "overlay/overlay_ports.h"
#include "overlay/progressive_statistics.h"
#include "overlay/screen_cover.h"
#include "overlay/topmost_keeper.h"
#include "settings/options.h"
#include "ui/ui_thread.h"

// Truth values of the engine's flags.
inline constexpr int16_t kTrue = -1;
inline constexpr int16_t kFalse = 0;

inline constexpr uint32_t kPeloxIntervalMs = 4;
inline constexpr uint32_t kProgressiveIntervalMs = 32;
inline constexpr uint32_t kAutoFadeIntervalMs = 50;

// The overlay's client size when no placement is stored.
inline constexpr int kOverlayClientWidth = 9840;   // twips
inline constexpr int kOverlayClientHeight = 7365;  // twips

// Alpha 0-255 for an opacity level after the video gate and the floor:
// level x 2.5, halves to even, held within the byte.
[[nodiscard]] uint8_t OpacityAlpha(int16_t level);

class frmLumaveil final : public OverlayForm {
 public:
  struct Services {
    OptionsRecord& options;
    VolumePaths& volume;
    OverlayWindow& window;
    TickTimer& timer;
    UiThread& thread;
    std::string decimal_separator;  // the user's, for the statistics text
    DiagnosticLog* log = nullptr;   // not owned; none without /log
    // Asked once for a report of the host's thread when a call into the
    // host has waited kHangReportAfterMs; not owned, may be none.
    HangReports* hang_reports = nullptr;
    // The program's watch of the UI thread, which clears the screen while
    // this thread stands still; not owned, may be none.
    ScreenWatch* screen_watch = nullptr;
  };

  explicit frmLumaveil(Services services);
  frmLumaveil(const frmLumaveil&) = delete;
  frmLumaveil& operator=(const frmLumaveil&) = delete;

  // The panel whose status line and window state the overlay changes, and
  // its window, which is kept above a cover of its own monitor; until it is
  // connected, status texts go nowhere.
  void ConnectPanel(PanelLink& panel, WindowHandle window = nullptr) {
    panel_ = &panel;
    panel_window_ = window;
  }

  // As the panel drives it. Each of these that needs the window or its timer
  // creates the window first when it is closed, running the load step.
  void Show() override;
  void SetFocus() override;
  void unloadMeNow() override;
  void SetOpacityLevel(int16_t nLevel) override;  // the OpacityLevel property
  void ProgressiveAudio(bool active) override;
  void PELOXActive(bool active) override;
  void EnableAutoFade() override;
  void DisableAutoFade() override;
  void initialiseInstrumentID() override;
  void startFeedback() override;
  void stopFeedback() override;
  void ChangeTimingInterval() override;
  void SetCover(bool on) override;
  void ClickThroughChanged() override;

  void MakeNormal(WindowHandle hWnd);
  void MakeTopMost(WindowHandle hWnd);

  // Window events.
  void MouseDown(MouseButton button);
  // A tick, with what its calls into the host answered.
  void Timer1_Timer(const HostReading& reading);
  // A look at the calls into the host, on the watch's timer: a call past
  // the deadline is a host that is not answering, and until it answers the
  // panel says so, the overlay is clear and the volume full.
  void WatchHost(const HostCallState& state);
  // Puts the overlay back above a topmost window of another program that
  // came over it, as often as the keeper allows, and tells the panel of a
  // window that keeps it from the top.
  void KeepOnTop(int64_t now_ms);
  // Monitors came or went: a covering overlay covers its monitor where it
  // is now, or waits, hidden, while that monitor is not there.
  void DisplaysChanged();
  // As the UI thread handles a message (a tick, an opacity, the heartbeat):
  // after the screen watch cleared the screen while this thread stood
  // still, the log says so and what the mode shows comes back: a run's
  // levels with its next tick, the preview's at once.
  void CatchUpWithScreenWatch();

  [[nodiscard]] const ProgressiveStatistics& Statistics() const { return statistics_; }

  // Start-up's volume calls wait until the panel shows (VolumeOutput::Hold).
  void HoldVolumeUntilShown() { volume_.Hold(); }
  void PanelShown() { volume_.SendHeld(); }

  // Lets go of what the volume output keeps of the audio system, while COM
  // still runs.
  void ReleaseAudio() { volume_.Release(); }
  // Full volume after a fault (VolumeOutput::RestoreAfterFault), from the
  // fault path's thread, through its own endpoint object.
  [[nodiscard]] FaultVolume RestoreVolumeAfterFault(FollowedEndpoint* own) { return volume_.RestoreAfterFault(own); }
  // The guardian's view of the volume (VolumeOutput::WatchedBy), and the
  // level sent again after it set the device (VolumeOutput::SendAgain).
  void WatchVolume(VolumeWatch* watch) { volume_.WatchedBy(watch); }
  void SendVolumeAgain() { volume_.SendAgain(); }

  // Engine state; it outlives the window.
  int16_t AutoFadeLevel = 0;
  int16_t AutoFadeOn = kFalse;
  int16_t InstrumentID = -1;
  int16_t LastSystemStatus = 0;
  int16_t ProgressiveOn = kFalse;
  int16_t PELOXTickCount = 0;

 private:
  // Creates the window and runs the load step when the form is not loaded.
  void EnsureLoaded();
  void Form_Load();
  void SetOpacity(int16_t level);
  void SetVolume(int32_t& level) { (void)volume_.SetVolume(level); }
  void SetTimerInterval(uint32_t milliseconds);
  void TestSweep();
  void WriteStatus(std::string_view text);

  void PeloxStep(int32_t feedback);
  void ProgressiveStep(const double* values);
  void PlainStep(int32_t feedback);

  // What the ticks of the mode now ask after a system status of 1. PELOX
  // takes precedence over progressive audio, as in the tick.
  [[nodiscard]] TickCalls TickCallsNow() const;
  // The overlay clear and the volume full, where those outputs are on.
  void ClearOutputs();
  void HostNotAnswering();
  void HostAnswered();

  // Disables Timer1: the run, if any, stops.
  void StopTimer();
  // Clicks pass through while a run goes on and the option is on.
  void ApplyClickThrough();
  // Covers the monitor that Options names, or waits for it, as the
  // monitors on the desktop now allow.
  void ApplyCover();
  void Apply(const ScreenCover::Step& step);
  // Options keep the covered monitor as last seen.
  void StoreCoverTarget();
  // The framed overlay where it was before the cover, or at that place,
  // on a monitor that is there.
  void Reframe();
  void Reframe(const Placement& framed);
  // The panel above the overlay while that covers the panel's monitor.
  void KeepPanelAbove();
  // Goes back above the window a look found, as the plan for that stacking
  // says: then above it, still below it, or that window asked to move
  // beneath (done when its program reads its messages).
  enum class Raise : uint8_t { Above, LeftBelow, MoveAsked };
  [[nodiscard]] Raise RaiseAbove(const Stacking& stacking, const Covering& above);
  // The panel's line and the log, when the window that insists changes.
  void TellInsisting();
  // The panel's line, when what it says of the covered screen, or of the
  // framed overlay's, changes.
  void TellCoverNote();
  // The framed overlay's place in twips as the window has it now.
  [[nodiscard]] Placement PlacementNow() const;
  // A run's step for the framed overlay's monitor (FramedScreen).
  void Apply(const FramedScreen::Step& step);
  // Options keep the framed overlay's monitor as last seen.
  void StoreFramedTarget();

  // The diagnostics log: changes only, never every tick.
  void Log(std::string_view text) const;
  void NoteSystemStatus(int32_t status);
  void NoteFeedbackStatus(int32_t feedback);

  Services s_;
  VolumeOutput volume_;
  ProgressiveStatistics statistics_;
  PanelLink* panel_ = nullptr;  // not owned
  WindowHandle panel_window_ = nullptr;  // not owned
  bool loaded_ = false;  // between the load step and unloadMeNow, window or not
  bool running_ = false;  // Timer1 enabled by startFeedback
  bool click_through_ = false;  // as the window has it now
  bool shown_ = false;  // the panel showed the overlay since it was loaded
  bool hidden_ = false;  // hidden while it waits for the covered monitor
  bool panel_above_ = false;  // the panel is kept above the overlay
  TopmostKeeper topmost_;
  ScreenCover cover_;
  FramedScreen framed_;
  bool framed_resumed_ = false;  // from the settings, once a start
  bool identities_known_ = true;  // as the last look found the monitors' paths
  std::string shown_note_;  // as the panel shows it
  std::optional<WindowHandle> told_insisting_;  // as the log last told it
  std::string shown_insisting_;  // as the panel shows it
  uint32_t interval_ms_ = 0;
  // The host's calls: the run their answers must belong to, and what the
  // ticks were last told to ask.
  uint64_t run_ = 0;
  TickCalls told_calls_ = TickCalls::Feedback;
  HostWatch watch_;
  int16_t run_level_ = 0;  // the OpacityLevel a run starts with
  int16_t shown_level_ = 0;  // the level last asked of SetOpacity
  // After the host did not answer: the next tick writes the host's text
  // whatever DisplayStatistics says, and puts back the run's level in the
  // modes whose ticks set no opacity.
  bool rewrite_status_ = false;
  bool restore_level_ = false;
  std::optional<int32_t> logged_system_, logged_feedback_;
  std::optional<std::pair<int16_t, uint8_t>> logged_opacity_;  // level, alpha
};
