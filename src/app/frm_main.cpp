/*
 * Runs the program's control panel: it loads the settings into the controls, starts and stops the
 * overlay, and saves on the way out. Load must succeed before an exit saves anything, and it ends
 * by calling StartRun. From then on the setup button switches between StartRun and StopRun.
 * Control handlers write into one shared options record, which the overlay calls and the save draw
 * on, and a handler that changes another box sets off that box's handler too. Each ending flushes
 * the log and goes through the platform's EndProcess.
 */
#include "app/frm_main.h"

#include <cstdio>
#include <string>

#include "diagnostics/startup_facts.h"
#include "host/host_codes.h"
#include "settings/number_text.h"
#include "ui/texts.h"

namespace {

// Puts value and unit in parentheses with no space: 80 and "%" give "(80%)", 100 and "mS" give
// "(100mS)".
std::string ValueLabel(int value, std::string_view unit) {
  return "(" + std::to_string(value) + std::string(unit) + ")";
}

// The switch has no default, so a compiler that checks enum switches can point out a new way out
// that lacks its text.
std::string_view WayOutText(WayOut way) {
  switch (way) {
    case WayOut::ExitButton: return "the Exit button";
    case WayOut::EscapeKey: return "the Escape key";
    case WayOut::CloseBox: return "the close box";
    case WayOut::SessionEnd: return "the end of the Windows session";
  }
  // Reached only with a value outside the four enumerators.
  return "?";
}

}  // namespace

// Captions go in through ControlAt, so the layout table decides which labels get text here.
// Handlers are wired last, so nothing done to the controls before that can run one.
frmMain::frmMain(Services services) : s_(std::move(services)) {
  for (const ControlSpec& entry : kPanelLayout) {
    // The cast is unchecked: an entry of kind Label must have an id for which ControlAt gives a
    // ui::Label member.
    if (entry.kind == ControlKind::Label) static_cast<ui::Label&>(ControlAt(entry.id)).SetText(entry.caption);
  }
  // There is no message yet; ShowLine makes the line visible once one of its texts is set.
  lblCoveredBy.SetVisible(false);
  WireHandlers();
}

// The handlers capture this, so the form must stay at its address for as long as its controls can
// call them.
void frmMain::WireHandlers() {
  btnSetup.Click = [this] { btnSetup_Click(); };
  btnExit.Click = [this] { ExitProgram(WayOut::ExitButton); };

  CheckVideoActive.Click = [this] { CheckVideoActive_Click(); };
  CheckAudioActive.Click = [this] { CheckAudioActive_Click(); };
  CheckAutoFade.Click = [this] { CheckAutoFade_Click(); };
  CheckPELOX.Click = [this] { CheckPELOX_Click(); };
  CheckAutoAdjust.Click = [this] { CheckAutoAdjust_Click(); };
  // These only write their state to their setting.
  const struct {
    ui::CheckBox* box;
    int16_t OptionsRecord::*field;
  } plain_boxes[] = {
      {&CheckInvertSound, &OptionsRecord::InvertSound},
      {&CheckDisplayStatistics, &OptionsRecord::DisplayStatistics},
      {&checkOneSD, &OptionsRecord::OneSD},
      {&CheckInitialiseLumaveilToMinimumOpacity, &OptionsRecord::InitialiseLumaveilToMinimumOpacity},
  };
  // Box and field are copied into each handler, because the table and the loop variable are gone
  // by the time a click comes.
  for (const auto& b : plain_boxes) {
    b.box->Click = [this, box = b.box, field = b.field] {
      s_.options.*field = static_cast<int16_t>(box->Value());
    };
  }

  SliderVolumeInhibit.Scroll = [this] { SliderVolumeInhibit_Scroll(); };
  SliderVolumeMaximum.Scroll = [this] { SliderVolumeMaximum_Scroll(); };
  SliderMinimumOpacity.Scroll = [this] { SliderMinimumOpacity_Scroll(); };
  SliderOpacityInhibit.Scroll = [this] { SliderOpacityInhibit_Scroll(); };
  SliderUpdateFrequency.Scroll = [this] { SliderUpdateFrequency_Scroll(); };
}

// Returns false once it has asked for the process to end, and the caller must then not go on. The
// order matters throughout: guard, host check, settings, boxes, sliders, run.
bool frmMain::Load() {
  OptionsRecord& o = s_.options;

  s_.window.SetHeight(kPanelLoadHeight);

  int32_t major = 0, minor = 0, revision = 0;
  s_.host.ReportVersion(major, minor, revision);
  // The version is judged and logged here but acted on only after the second-copy guard, so the
  // log has it even when the user declines there.
  const bool supported = IsSupportedHostVersion(major, minor, revision);
  if (s_.log != nullptr) {
    s_.log->Fact("host version " + std::to_string(major) + "." + std::to_string(minor) + "." +
                 std::to_string(revision) + (supported ? ": supported" : ": not supported"));
  }

  if (!GuardAgainstASecondCopy()) return false;

  // The settings are not loaded yet at this point, so this ending leaves the settings file
  // untouched.
  if (!supported) {
    s_.platform.ShowStop(kUnsupportedHostMessage);
    Log("ended at start-up: the host is too old");
    End(kExitUnsupportedHost);
    return false;
  }

  const int unreadable = LoadOptions(o, s_.settings, s_.decimal_separator);
  Log(unreadable == 0 ? std::string("settings loaded")
                      : "settings loaded; unreadable values left at 0: " + std::to_string(unreadable));
  ClampOptions(o);
  // The comparison needs the dpi as the file gave it, so it comes before AdoptPlacementDpi gets
  // the record. A recorded dpi of 0 counts as none and is not logged.
  if (o.PlacementDpi > 0 && o.PlacementDpi != s_.window.Dpi()) {
    Log("placements recorded at " + std::to_string(o.PlacementDpi) + " dpi, taken to " +
        std::to_string(s_.window.Dpi()) + " dpi at the same pixels");
  }
  AdoptPlacementDpi(o, s_.window.Dpi());
  // The volume path is chosen before the boxes below first reach the
  // overlay: their handlers create it, and its load step already sets the
  // volume through the chosen path.
  o.UseEndpointVolume = s_.platform.IsWindowsNT6() ? -1 : 0;

  CheckPELOX.SetValue(o.PELOXActive);

  // A placement that no monitor shows any more would leave the panel out of
  // reach: then it opens at its design place, as if none were recorded. It
  // is judged at the height the panel opens with, not the one recorded (an
  // exit from setup mode records the tall one).
  const Placement stored = PanelPlacement(o);
  // A width of 0 means there is no usable placement. The recorded height set here does not last:
  // StartRun, further down, sets kPanelRunHeight.
  if (stored.width > 0 && s_.window.MeetsAnyMonitor(stored.left, stored.top, stored.width, kPanelRunHeight)) {
    s_.window.SetPlacement(stored.left, stored.top, stored.width, stored.height);
  }

  const ProgramVersion v = s_.platform.Version();
  s_.window.SetCaption("Quorvane Lumaveil v" + std::to_string(v.major) + "." +
                       std::to_string(v.minor) + "." + std::to_string(v.revision));
  // Kept so that StopRun can put this caption back.
  StartupCaption = s_.window.Caption();

  // The two outputs come before CheckAutoFade, whose handler unchecks it again while neither
  // output is checked. CheckAutoAdjust follows them, and if it is set its handler turns video,
  // auto fade and PELOX off.
  CheckAudioActive.SetValue(o.AudioActive);
  CheckVideoActive.SetValue(o.VideoActive);
  CheckAutoFade.SetValue(o.AutoFade);
  CheckAutoAdjust.SetValue(o.ProgressiveFeedback);
  // These follow CheckAutoAdjust because the handlers above can run ClearProgressiveOptions, which
  // unchecks three of them.
  checkOneSD.SetValue(o.OneSD);
  CheckInvertSound.SetValue(o.InvertSound);
  CheckDisplayStatistics.SetValue(o.DisplayStatistics);
  CheckInitialiseLumaveilToMinimumOpacity.SetValue(o.InitialiseLumaveilToMinimumOpacity);

  // The sliders are set after the boxes, since the handlers may have changed the record. If the
  // file has both VideoActive and ProgressiveFeedback at 1, turning video off has written
  // OpacityInhibit 100 and OpacityMinimum 0, and those are what the sliders get.
  SliderUpdateFrequency.SetPosition(o.UpdateFrequency);
  SliderVolumeInhibit.SetPosition(o.VolumeInhibit);
  SliderOpacityInhibit.SetPosition(o.OpacityInhibit);
  SliderVolumeMaximum.SetPosition(o.VolumeMaximum);
  SliderMinimumOpacity.SetPosition(o.OpacityMinimum);

  // The texts are taken from the sliders' positions, not from the record, so a label agrees with
  // its slider.
  LabelUpdateFrequency.SetText(ValueLabel(SliderUpdateFrequency.Position(), "mS"));
  LabelInhibitVolume.SetText(ValueLabel(SliderVolumeInhibit.Position(), "%"));
  LabelInhibitOpacity.SetText(ValueLabel(SliderOpacityInhibit.Position(), "%"));
  LabelVolumeMaximum.SetText(ValueLabel(SliderVolumeMaximum.Position(), "%"));
  LabelMinimumOpacity.SetText(ValueLabel(SliderMinimumOpacity.Position(), "%"));

  lblStatus.SetVisible(false);
  FeedbackRunning = false;
  // StartRun shows the overlay only while this is false.
  OverlayShown = false;

  if (o.AudioActive == 0) SliderVolumeInhibit.SetEnabled(false);
  if (o.VideoActive == 0) SliderOpacityInhibit.SetEnabled(false);

  LockOutputControls();
  StartRun();
  TellUnsavedAtLastExit();
  // From here on ExitProgram records, saves and removes the marker; before this it only ends the
  // process.
  loaded_ = true;
  // As start-up's rules left them: what the run started with.
  if (s_.log != nullptr) {
    for (const std::string& line : SettingsFacts(o)) s_.log->Fact(line);
  }
  return true;
}

// Enters run mode, both at the end of Load and when setup mode is left. The overlay gets its mode
// and opacity before startFeedback, so the feedback starts with them in place.
void frmMain::StartRun() {
  s_.host.qvAPISetLumaveilStatus(1);
  // After setup mode the overlay is already up, so it is not shown a second time.
  if (!OverlayShown) s_.overlay.Show();
  OverlayShown = true;
  FeedbackRunning = true;
  s_.window.SetHeight(kPanelRunHeight);
  lblStatus.SetVisible(true);

  // The first checked box wins: progressive, then PELOX, then auto fade, and the plain interval if
  // none is. PELOX and auto fade can both be checked, as neither handler clears the other; PELOX
  // then decides.
  if (CheckAutoAdjust.Value() == 1) {
    s_.overlay.ProgressiveAudio(true);
  } else if (CheckPELOX.Value() == 1) {
    s_.overlay.PELOXActive(true);
    s_.overlay.ProgressiveAudio(false);
  } else if (CheckAutoFade.Value() == 1) {
    s_.overlay.EnableAutoFade();
    s_.overlay.ProgressiveAudio(false);
  } else {
    s_.overlay.ProgressiveAudio(false);
  }

  s_.overlay.SetOpacityLevel(s_.options.OpacityInhibit);
  s_.overlay.initialiseInstrumentID();
  s_.overlay.startFeedback();
  s_.overlay.SetFocus();
  SetupMode = false;
  // Run mode keeps the output controls disabled until btnSetup_Click unlocks them.
  LockOutputControls();
}

// One button for both directions. The panel's height tells which: at or above kSetupModeThreshold
// the panel is in setup mode, so kPanelSetupHeight must reach that threshold and kPanelRunHeight
// must stay below it.
void frmMain::btnSetup_Click() {
  if (s_.window.Height() >= kSetupModeThreshold) {
    Log("setup mode left");
    s_.window.SetHeight(kPanelButtonsHeight);
    StartRun();
    // Saves the edited settings without taking the panel's current placement, which ExitProgram
    // records before its own save.
    Save();
    return;
  }
  Log("setup mode entered");
  // Must come before the lines below: it closes the overlay and clears OverlayShown and SetupMode,
  // which are then set anew for setup mode.
  StopRun();
  s_.window.SetHeight(kPanelSetupHeight);
  // The overlay comes back without startFeedback, so that opacity changes can be previewed on it.
  s_.overlay.Show();
  OverlayShown = true;
  FeedbackRunning = false;
  SetupMode = true;
  UnlockOutputControls();
  s_.window.SetFocus();
}

// Leaves FeedbackRunning as it is; btnSetup_Click clears it afterwards.
void frmMain::StopRun() {
  s_.host.qvAPISetLumaveilStatus(0);
  s_.overlay.unloadMeNow();
  OverlayShown = false;
  // The overlay is closed now and accepts this all the same.
  s_.overlay.stopFeedback();
  SetupMode = false;
  s_.window.SetCaption(StartupCaption);
  s_.window.SetHeight(kPanelButtonsHeight);
  lblStatus.SetVisible(false);
}

// Hides the interval frame when PELOX or auto fade is checked; for progressive audio the handler
// of CheckAutoAdjust has hidden it already.
void frmMain::LockOutputControls() {
  if (CheckPELOX.Value() == 1 || CheckAutoFade.Value() == 1) FrameUpdateFrequency.SetVisible(false);
  SliderVolumeInhibit.SetEnabled(false);
  SliderOpacityInhibit.SetEnabled(false);
  CheckVideoActive.SetEnabled(false);
  CheckAudioActive.SetEnabled(false);
  CheckAutoFade.SetEnabled(false);
  CheckAutoAdjust.SetEnabled(false);
}

void frmMain::UnlockOutputControls() {
  // The interval slider is offered only when no mode box is checked, the same rule that the box
  // handlers follow.
  if (CheckPELOX.Value() == 0 && CheckAutoAdjust.Value() == 0 && CheckAutoFade.Value() == 0) {
    FrameUpdateFrequency.SetVisible(true);
  }
  SliderOpacityInhibit.SetEnabled(true);
  SliderVolumeInhibit.SetEnabled(true);
  CheckVideoActive.SetEnabled(true);
  CheckAutoFade.SetEnabled(true);
  CheckAudioActive.SetEnabled(true);
  CheckAutoAdjust.SetEnabled(true);
}

// Each handler sees its box's new state; the boxes it changes run their own
// handlers at once, nested, and then it goes on.

void frmMain::CheckVideoActive_Click() {
  OptionsRecord& o = s_.options;
  o.VideoActive = static_cast<int16_t>(CheckVideoActive.Value());
  if (CheckVideoActive.Value() == 1) {
    FrameOpacity.SetVisible(true);
    // Video and progressive audio exclude each other. This cannot loop: the nested handler sees
    // its box unchecked, and that branch leaves the video box alone.
    CheckAutoAdjust.SetValue(0);
    ClearProgressiveOptions();
  }
  if (CheckVideoActive.Value() == 0) {
    FrameOpacity.SetVisible(false);
    CheckInitialiseLumaveilToMinimumOpacity.SetValue(0);
    // Without video the opacity settings go to fixed values, 100 and 0. Slider, label and record
    // are each written here, so all three must be kept in step.
    SliderOpacityInhibit.SetPosition(100);
    SliderMinimumOpacity.SetPosition(0);
    LabelMinimumOpacity.SetText("(0%)");
    LabelInhibitOpacity.SetText("(100%)");
    o.OpacityMinimum = 0;
    o.OpacityInhibit = 100;
    // Auto fade and PELOX need at least one output, so they go when the last one does.
    if (CheckAudioActive.Value() == 0) {
      CheckAutoFade.SetValue(0);
      CheckPELOX.SetValue(0);
    }
  }
  // Sent in both cases: the recorded level when video is on, 100 when it has just been turned off.
  s_.overlay.SetOpacityLevel(o.OpacityInhibit);
}

void frmMain::CheckAudioActive_Click() {
  if (CheckAudioActive.Value() == 1) {
    FrameVolume.SetVisible(true);
    CheckAutoFade.SetEnabled(true);
    if (CheckAutoAdjust.Value() == 0 && CheckAutoFade.Value() == 0 && CheckPELOX.Value() == 0) {
      FrameUpdateFrequency.SetVisible(true);
    }
  }
  if (CheckAudioActive.Value() == 0) {
    FrameVolume.SetVisible(false);
    if (CheckVideoActive.Value() == 0) {
      CheckAutoFade.SetValue(0);
      CheckPELOX.SetValue(0);
    }
    // Progressive audio cannot stay on without audio.
    if (CheckAutoAdjust.Value() == 1) {
      CheckAutoAdjust.SetValue(0);
      ClearProgressiveOptions();
    }
  }
  s_.options.AudioActive = static_cast<int16_t>(CheckAudioActive.Value());
}

void frmMain::CheckAutoFade_Click() {
  const bool no_output = CheckAudioActive.Value() == 0 && CheckVideoActive.Value() == 0;
  if (CheckAutoFade.Value() == 1 && no_output) {
    CheckAutoFade.SetValue(0);  // its nested run writes the setting
    return;
  }
  if (CheckAutoFade.Value() == 1) {
    // Hides the frame before unchecking CheckAutoAdjust. That box's nested handler sees auto fade
    // checked and so does not show the frame again.
    FrameUpdateFrequency.SetVisible(false);
    CheckAutoAdjust.SetValue(0);
    s_.overlay.EnableAutoFade();
  } else {
    if (CheckPELOX.Value() == 0 && CheckAutoAdjust.Value() == 0) FrameUpdateFrequency.SetVisible(true);
    s_.overlay.DisableAutoFade();
  }
  s_.options.AutoFade = static_cast<int16_t>(CheckAutoFade.Value());
}

void frmMain::CheckPELOX_Click() {
  const bool no_output = CheckAudioActive.Value() == 0 && CheckVideoActive.Value() == 0;
  if (CheckPELOX.Value() == 1 && no_output) {
    CheckPELOX.SetValue(0);  // its nested run writes the setting
    return;
  }
  if (CheckPELOX.Value() == 1) {
    // The nested handler finds PELOX still checked and leaves the frame alone; the next line hides
    // it.
    CheckAutoAdjust.SetValue(0);
    FrameUpdateFrequency.SetVisible(false);
  } else if (CheckAutoAdjust.Value() == 0 && CheckAutoFade.Value() == 0) {
    FrameUpdateFrequency.SetVisible(true);  // no mode box is checked now
  }
  s_.options.PELOXActive = static_cast<int16_t>(CheckPELOX.Value());
}

// Makes progressive audio the only mode: audio is forced on, and video, auto fade and PELOX are
// forced off through their own handlers, which update the record.
void frmMain::CheckAutoAdjust_Click() {
  if (CheckAutoAdjust.Value() == 1) {
    // Audio goes on before video goes off, so one output stays checked throughout.
    if (CheckAudioActive.Value() == 0) CheckAudioActive.SetValue(1);
    if (CheckVideoActive.Value() == 1) CheckVideoActive.SetValue(0);
    if (CheckAutoFade.Value() == 1) CheckAutoFade.SetValue(0);
    if (CheckPELOX.Value() == 1) CheckPELOX.SetValue(0);
    FrameUpdateFrequency.SetVisible(false);
    checkOneSD.SetEnabled(true);
    CheckDisplayStatistics.SetEnabled(true);
    CheckInvertSound.SetEnabled(true);
  }
  if (CheckAutoAdjust.Value() == 0) {
    if (CheckAutoFade.Value() == 0 && CheckPELOX.Value() == 0) FrameUpdateFrequency.SetVisible(true);
    ClearProgressiveOptions();
  }
  s_.options.ProgressiveFeedback = static_cast<int16_t>(CheckAutoAdjust.Value());
}

// Unchecking also clears the three settings, since the handlers from WireHandlers copy each box's
// new value into the record.
void frmMain::ClearProgressiveOptions() {
  checkOneSD.SetEnabled(false);
  checkOneSD.SetValue(0);
  CheckDisplayStatistics.SetEnabled(false);
  CheckDisplayStatistics.SetValue(0);
  CheckInvertSound.SetEnabled(false);
  CheckInvertSound.SetValue(0);
}

// The paired sliders keep minimum <= maximum: only a strict violation moves
// the slider being dragged, to one step inside its partner, and the slider's
// own range holds that correction (minimum volume dragged up while the
// maximum is 0 stays at 0). The label is written before the setting, both
// from the position after the correction.

namespace {

// With the partner at 60, a drag to 80 gives 59, while a drag to exactly 60 stays.
void KeepAtOrBelow(ui::Slider& low, const ui::Slider& high) {
  if (low.Position() > high.Position()) low.SetPosition(high.Position() - 1);
}

// With the partner at 50, a drag down to 30 gives 51, while 50 itself stays.
void KeepAtOrAbove(ui::Slider& high, const ui::Slider& low) {
  if (high.Position() < low.Position()) high.SetPosition(low.Position() + 1);
}

// Shows the slider's position in its label and gives it for the setting.
int16_t Shown(const ui::Slider& slider, ui::Label& label, std::string_view unit) {
  label.SetText(ValueLabel(slider.Position(), unit));
  return static_cast<int16_t>(slider.Position());
}

}  // namespace

void frmMain::SliderVolumeInhibit_Scroll() {
  KeepAtOrBelow(SliderVolumeInhibit, SliderVolumeMaximum);
  s_.options.VolumeInhibit = Shown(SliderVolumeInhibit, LabelInhibitVolume, "%");
}

void frmMain::SliderVolumeMaximum_Scroll() {
  KeepAtOrAbove(SliderVolumeMaximum, SliderVolumeInhibit);
  s_.options.VolumeMaximum = Shown(SliderVolumeMaximum, LabelVolumeMaximum, "%");
}

void frmMain::SliderMinimumOpacity_Scroll() {
  KeepAtOrBelow(SliderMinimumOpacity, SliderOpacityInhibit);
  s_.options.OpacityMinimum = Shown(SliderMinimumOpacity, LabelMinimumOpacity, "%");
}

void frmMain::SliderOpacityInhibit_Scroll() {
  KeepAtOrAbove(SliderOpacityInhibit, SliderMinimumOpacity);
  s_.options.OpacityInhibit = Shown(SliderOpacityInhibit, LabelInhibitOpacity, "%");
  // A preview on the overlay while the settings are open.
  if (!FeedbackRunning && SetupMode) s_.overlay.SetOpacityLevel(s_.options.OpacityInhibit);
}

void frmMain::SliderUpdateFrequency_Scroll() {
  s_.options.UpdateFrequency = Shown(SliderUpdateFrequency, LabelUpdateFrequency, "mS");
  // Outside a run only the record changes.
  if (FeedbackRunning) s_.overlay.ChangeTimingInterval();
}

// Returns true when start-up may go on. The text in why doubles as the decision: while it is empty
// no question is asked, and otherwise it is logged and the user decides.
bool frmMain::GuardAgainstASecondCopy() {
  // The lock closes the gap between looking for the marker and making it,
  // in which two quick starts would both go on.
  const InstallationLock lock = s_.platform.LockInstallation();
  if (lock == InstallationLock::Abandoned) Log("a copy of this installation ended without letting its lock go");
  std::string_view why;
  if (s_.platform.MarkerExists()) {
    // Must read the marker's time before AdoptMarker, below, dates it to this run.
    LogFaultOfTheRunBefore();
    why = "marker found: asking whether another Lumaveil runs";
  } else if (lock == InstallationLock::HeldByAnother) {
    why = "no marker, but another copy of this installation holds its lock: asking whether another Lumaveil runs";
  } else {
    switch (s_.platform.CreateMarker()) {
      case MarkerMade::Yes: break;
      case MarkerMade::MadeMeanwhile:
        why = "marker made by another start since this one looked: asking whether another Lumaveil runs";
        break;
      // Sets no reason, so a marker that could not be made does not hold up the start.
      case MarkerMade::No: Log("marker not made: a second start will not ask whether this one runs"); break;
    }
  }
  if (why.empty()) return true;
  Log(why);
  if (s_.platform.AskYesNo(kSecondCopyQuestion) == MessageAnswer::No) {
    Log("ended at start-up: answered No");
    End(kExitUserDeclined);
    return false;
  }
  // Dated to this run, the marker cannot point the next start at a fault
  // report older than this run.
  s_.platform.AdoptMarker();
  return true;
}

void frmMain::RecordPlacement() {
  OptionsRecord& o = s_.options;
  // Top and left, then height and width: SetPlacement in Load takes left, top, width, height
  // instead. Swapped arguments would still compile.
  RecordPanelPlacement(o, s_.window.Top(), s_.window.Left(), s_.window.Height(), s_.window.Width());
}

void frmMain::CoverScreen_Click() {
  // Asks for the opposite of the recorded state and does not write the record here, unlike
  // ClickThrough_Click.
  s_.overlay.SetCover(s_.options.Cover == 0);
}

void frmMain::RestoreWindowState() {
  s_.window.RestoreWindowState();
  s_.window.BringToFront();
  Log("panel brought to the front: a right click on the overlay");
}

// An empty name withdraws the message, and ShowLine then hides the line if no other text remains.
void frmMain::SetCoveredBy(std::string_view window) {
  covered_by_ = window.empty() ? std::string() : FillIn(kCoveredByText, {window});
  ShowLine();
}

void frmMain::SetCoverNote(std::string_view text) {
  cover_note_ = text;
  ShowLine();
}

void frmMain::SetSettingsNotSaved(std::string_view text) {
  settings_note_ = text;
  ShowLine();
}

void frmMain::ShowLine() {
  // Key words first: the line's ellipsis cuts the end of a long one.
  std::string line;
  // The order is the priority: cover note, settings note, covering window. Empty texts are skipped
  // and the rest joined by one space, so the first and third alone read as two texts with a single
  // space between.
  for (const std::string* message : {&cover_note_, &settings_note_, &covered_by_}) {
    if (message->empty()) continue;
    if (!line.empty()) line += ' ';
    line += *message;
  }
  lblCoveredBy.SetText(line);
  lblCoveredBy.SetVisible(!line.empty());
}

void frmMain::ClickThrough_Click() {
  OptionsRecord& o = s_.options;
  // Any value but 0 counts as on and becomes 0. The overlay call carries no value, so the record
  // is changed first.
  o.ClickThrough = o.ClickThrough != 0 ? 0 : 1;
  s_.overlay.ClickThroughChanged();
}

void frmMain::ExitProgram(WayOut way) {
  // Until start-up has finished the record may hold no settings and the
  // marker may be another copy's: end as start-up's own endings do.
  if (!loaded_) {
    Log("ended at start-up by " + std::string(WayOutText(way)) + ": nothing saved");
    End(kExitDuringStartup);
    return;
  }
  Log("ending: " + std::string(WayOutText(way)));
  if (FeedbackRunning || SetupMode) s_.overlay.unloadMeNow();
  // The placement goes into the record before Save writes it.
  RecordPlacement();
  Save(true);
  // Removed only after the save, so a run that dies while saving still leaves its marker for the
  // next start to find.
  if (s_.platform.MarkerExists()) s_.platform.DeleteMarker();
  End(0);
}

// A success also takes back an earlier failure, both the note left for the next start and the text
// on the panel. A failure is counted in values, out of all the keys written.
void frmMain::Save(bool at_exit) {
  const int failed = SaveOptions(s_.options, s_.settings);
  const std::string total = std::to_string(kSavedKeyCount + kExtrasKeyCount);
  if (failed == 0) {
    Log("settings saved");
    s_.platform.RemoveUnsavedNote();
    SetSettingsNotSaved("");
    return;
  }
  Log("settings not saved: " + std::to_string(failed) + " of " + total + " values could not be written");
  SetSettingsNotSaved(FillIn(kSettingsNotSavedText, {std::to_string(failed), total, s_.settings_file}));
  // The panel goes with the process: the next start tells it.
  if (at_exit) s_.platform.LeaveUnsavedNote();
}

// Only reads the note. It stays until Save succeeds, so a start whose saves fail as well does not
// lose it.
void frmMain::TellUnsavedAtLastExit() {
  const std::optional<WallTime> left = s_.platform.UnsavedNoteWritten();
  if (!left) return;
  // The format needs 16 characters for a four-digit year, plus the terminator; snprintf would cut
  // anything longer than the buffer.
  char when[24];
  std::snprintf(when, sizeof when, "%04u-%02u-%02u %02u:%02u", unsigned{left->year}, unsigned{left->month},
                unsigned{left->day}, unsigned{left->hour}, unsigned{left->minute});
  Log(std::string("the settings were not saved at the last exit, ") + when + ": the panel says so until a save works");
  SetSettingsNotSaved(FillIn(kSettingsNotSavedAtExitText, {when, s_.settings_file}));
}

// The log is optional, so callers need no check of their own.
void frmMain::Log(std::string_view text) const {
  if (s_.log != nullptr) s_.log->Event(text);
}

void frmMain::LogFaultOfTheRunBefore() const {
  if (s_.log == nullptr) return;
  // A fault leaves the marker: a report made since it was written is of the
  // run that made it.
  const std::optional<WallTime> marker = s_.platform.MarkerWritten();
  const std::optional<CrashReportFound> report = s_.platform.NewestCrashReport();
  // Needs both times; a report with the same time as the marker counts as that run's.
  if (marker && report && report->time >= *marker) Log(LastRunFaultedLine(report->note_path));
}

void frmMain::End(int exit_code) {
  // The flush comes first, as nothing after EndProcess can be relied on to write the last lines.
  if (s_.log != nullptr) s_.log->Flush();
  s_.platform.EndProcess(exit_code);
}

ui::Control& frmMain::ControlAt(ControlId id) {
  using enum ControlId;
  // Inside this function the bare names are the enumerators, brought in by using enum, so the
  // controls of the same name need this->. An id added to the layout needs a case here, or it
  // would get the setup button.
  switch (id) {
    case btnSetup: return this->btnSetup;
    case btnExit: return this->btnExit;
    case lblStatus: return this->lblStatus;
    case lblCoveredBy: return this->lblCoveredBy;
    case FrameVolume: return this->FrameVolume;
    case Label1: return this->Label1;
    case SliderVolumeInhibit: return this->SliderVolumeInhibit;
    case LabelInhibitVolume: return this->LabelInhibitVolume;
    case Label2: return this->Label2;
    case SliderVolumeMaximum: return this->SliderVolumeMaximum;
    case LabelVolumeMaximum: return this->LabelVolumeMaximum;
    case FrameOpacity: return this->FrameOpacity;
    case Label3: return this->Label3;
    case SliderMinimumOpacity: return this->SliderMinimumOpacity;
    case LabelMinimumOpacity: return this->LabelMinimumOpacity;
    case Label5: return this->Label5;
    case SliderOpacityInhibit: return this->SliderOpacityInhibit;
    case LabelInhibitOpacity: return this->LabelInhibitOpacity;
    case CheckInitialiseLumaveilToMinimumOpacity: return this->CheckInitialiseLumaveilToMinimumOpacity;
    case FrameUpdateFrequency: return this->FrameUpdateFrequency;
    case Label7: return this->Label7;
    case SliderUpdateFrequency: return this->SliderUpdateFrequency;
    case LabelUpdateFrequency: return this->LabelUpdateFrequency;
    case Frame1: return this->Frame1;
    case CheckVideoActive: return this->CheckVideoActive;
    case CheckAudioActive: return this->CheckAudioActive;
    case CheckAutoFade: return this->CheckAutoFade;
    case CheckPELOX: return this->CheckPELOX;
    case FrameProgressiveAudio: return this->FrameProgressiveAudio;
    case CheckAutoAdjust: return this->CheckAutoAdjust;
    case CheckInvertSound: return this->CheckInvertSound;
    case CheckDisplayStatistics: return this->CheckDisplayStatistics;
    case checkOneSD: return this->checkOneSD;
  }
  return this->btnSetup;  // unreachable for ids of the layout
}
