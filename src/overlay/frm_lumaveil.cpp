#include "overlay/frm_lumaveil.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "host/host_codes.h"
#include "settings/number_text.h"

namespace {

constexpr uint32_t kSweepStepMs = 100;

// The host's 32-bit status, held in the engine's 16-bit variable.
int16_t Clamp16(int32_t value) {
  return static_cast<int16_t>(std::clamp<int32_t>(value, std::numeric_limits<int16_t>::min(),
                                                  std::numeric_limits<int16_t>::max()));
}

}  // namespace

uint8_t OpacityAlpha(int16_t level) {
  // Levels outside 0-102 come only from a hand-edited settings file.
  const double alpha = std::nearbyint(level * 2.5);
  return static_cast<uint8_t>(std::clamp(alpha, 0.0, 255.0));
}

frmLumaveil::frmLumaveil(Services services)
    : s_(std::move(services)), volume_(s_.options, s_.volume, s_.log) {
  s_.window.MouseDown = [this](MouseButton button) { MouseDown(button); };
  s_.window.OrderMayHaveChanged = [this](int64_t now_ms) { KeepOnTop(now_ms); };
  s_.window.DisplaysChanged = [this] { DisplaysChanged(); };
  s_.timer.Tick = [this](const HostReading& reading) { Timer1_Timer(reading); };
  s_.timer.Watch = [this](const HostCallState& state) { WatchHost(state); };
}

void frmLumaveil::EnsureLoaded() {
  if (loaded_) return;
  loaded_ = true;
  // When the system refuses the window (no USER handles or desktop heap
  // left), the form runs on without it: no video output, the rest as usual.
  // The next load tries again.
  s_.window.Create();
  if (!s_.window.IsOpen()) Log("overlay window could not be created: no video output until it is opened again");
  Form_Load();
}

void frmLumaveil::Form_Load() {
  const OptionsRecord& o = s_.options;
  // A stored placement that no monitor shows would put the overlay out of
  // sight and out of reach; then the design size and default place apply.
  const Placement stored = OverlayPlacement(o);
  if (s_.window.IsOpen() && stored.height != 0 &&
      s_.window.MeetsAnyMonitor(stored.left, stored.top, stored.width, stored.height)) {
    s_.window.SetPlacement(stored.left, stored.top, stored.width, stored.height);
  }
  if (!framed_resumed_) {
    framed_resumed_ = true;
    framed_.Resume({o.OverlayMonitorPath, o.OverlayMonitorName, o.OverlayMonitor}, stored);
  }
  // Setup mode's preview shows on the whole covered screen too; while that
  // screen is not there, the window waits for it, hidden.
  if (s_.window.IsOpen() && o.Cover != 0) ApplyCover();
  int32_t full = 100;
  SetVolume(full);
  SetOpacity(o.InitialiseLumaveilToMinimumOpacity == 1 ? o.OpacityMinimum : o.OpacityInhibit);
  AutoFadeOn = kFalse;
  InstrumentID = -1;
  if (s_.window.IsOpen()) {
    // Into the topmost band without the activation that the plain call
    // brings, when a run will let clicks through to the game beneath.
    if (o.ClickThrough != 0) {
      s_.window.RaiseTopMost();
    } else {
      MakeTopMost(s_.window.Handle());
    }
  }
  s_.timer.SetEnabled(false);
}

void frmLumaveil::SetOpacity(int16_t level) {
  CatchUpWithScreenWatch();
  EnsureLoaded();
  shown_level_ = level;
  if (s_.options.VideoActive == 0) level = 0;
  if (level < s_.options.OpacityMinimum) level = s_.options.OpacityMinimum;
  if (!s_.window.IsOpen()) return;
  const uint8_t alpha = OpacityAlpha(level);
  s_.window.SetLayeredAlpha(alpha);
  if (s_.log != nullptr && logged_opacity_ != std::pair(level, alpha)) {
    logged_opacity_ = std::pair(level, alpha);
    Log("overlay level " + std::to_string(level) + ", alpha " + std::to_string(alpha));
  }
}

void frmLumaveil::Show() {
  EnsureLoaded();
  shown_ = true;
  if (!s_.window.IsOpen()) return;
  // Waiting for the covered monitor: hidden, and still watching for it.
  if (hidden_) {
    s_.window.Hide();
    return;
  }
  if (!running_ && framed_.Waiting() && s_.options.Cover == 0) {
    // Setup mode shows the overlay whose monitor is gone on one that is
    // there, for the clinician to move: Windows moves it so, Wine does not.
    const Placement now = PlacementNow();
    if (!s_.window.MeetsAnyMonitor(now.left, now.top, now.width, now.height)) Reframe(now);
    framed_.SetupShows(PlacementNow());
  }
  // A run that will let clicks through must not take the activation from
  // the game beneath even once.
  s_.window.Show(s_.options.ClickThrough == 0);
}

Placement frmLumaveil::PlacementNow() const {
  return {ToTwip32(s_.window.Top()), ToTwip32(s_.window.Left()), ToTwip32(s_.window.Height()),
          ToTwip32(s_.window.Width())};
}

void frmLumaveil::SetFocus() {
  EnsureLoaded();
  // A run that lets clicks through never takes the keyboard from the game
  // beneath.
  if (s_.window.IsOpen() && !click_through_ && !hidden_) s_.window.SetFocus();
}

void frmLumaveil::unloadMeNow() {
  EnsureLoaded();
  OptionsRecord& o = s_.options;
  ClearOutputs();
  // Without a window there is no placement to record: the stored one stays.
  // A framed overlay that waits for its monitor keeps its place there, not
  // where Windows moved it.
  if (s_.window.IsOpen()) {
    const Placement kept = o.Cover == 0 ? framed_.Kept(PlacementNow()) : PlacementNow();
    if (kept == PlacementNow()) {
      RecordOverlayPlacement(o, s_.window.Top(), s_.window.Left(), s_.window.Height(), s_.window.Width());
    } else {
      RecordOverlayPlacement(o, kept.top, kept.left, kept.height, kept.width);
    }
  }
  StoreFramedTarget();
  // The timer belongs to the window and stops with it.
  StopTimer();
  cover_.End();
  KeepPanelAbove();
  s_.window.Close();
  loaded_ = false;
  shown_ = false;
  hidden_ = false;
  topmost_ = TopmostKeeper();
  TellInsisting();
  TellCoverNote();
}

void frmLumaveil::ClearOutputs() {
  const OptionsRecord& o = s_.options;
  if (o.AudioActive != 0) {
    int32_t full = 100;
    SetVolume(full);
  }
  if (o.VideoActive != 0) SetOpacity(0);
}

void frmLumaveil::SetOpacityLevel(int16_t nLevel) {
  run_level_ = nLevel;
  SetOpacity(nLevel);
}

void frmLumaveil::MakeNormal(WindowHandle hWnd) {
  s_.window.SetTopMost(hWnd, false);
}

void frmLumaveil::MakeTopMost(WindowHandle hWnd) {
  s_.window.SetTopMost(hWnd, true);
}

void frmLumaveil::SetCover(bool on) {
  OptionsRecord& o = s_.options;
  if ((o.Cover != 0) == on) return;
  const bool open = s_.window.IsOpen();
  if (on) {
    // Where the framed window goes back to when the cover is undone.
    const Placement framed = open ? Placement{ToTwip32(s_.window.Top()), ToTwip32(s_.window.Left()),
                                              ToTwip32(s_.window.Height()), ToTwip32(s_.window.Width())}
                                  : OverlayPlacement(o);
    if (open) {
      const Monitor under = s_.window.MonitorUnder();
      if (!cover_.Choose(under)) {
        Log("not covered: the screen " + MonitorName(under.name, under.device) +
            " shows the same picture as another, which is the clinician's too");
        TellCoverNote();
        return;
      }
    }
    RecordFramedPlacement(o, framed);
    o.Cover = 1;
    framed_.Off();
    StoreFramedTarget();
    // Without a window, the monitor it is on when it opens.
    StoreCoverTarget();
    if (open) ApplyCover();
    return;
  }
  o.Cover = 0;
  const bool framed_now = !cover_.Covered() && !cover_.Waiting();
  const bool waited = cover_.Waiting();
  cover_.End();
  StoreCoverTarget();
  KeepPanelAbove();
  TellCoverNote();
  if (!open || framed_now) {
    RecordFramedPlacement(o, {});
    return;
  }
  s_.window.Uncover();
  Reframe();
  RecordFramedPlacement(o, {});
  if (hidden_) {
    hidden_ = false;
    if (shown_) s_.window.Show(o.ClickThrough == 0);
  }
  Log(waited ? "overlay framed again, on a screen that is there, as the covered screen is not"
             : "overlay framed again, where it was before it covered the screen");
  // Framed again during a run: the monitor it is framed on is its own.
  if (running_) Apply(framed_.RunStarts(s_.window.MonitorUnder(), PlacementNow(), s_.window.Monitors()));
}

void frmLumaveil::Reframe() { Reframe(FramedPlacement(s_.options)); }

void frmLumaveil::Reframe(const Placement& framed) {
  const int dpi = s_.window.Dpi();
  const bool recorded = framed.height > 0;
  const ScreenRect place{TwipsToPixels(recorded ? framed.left : s_.window.Left(), dpi),
                         TwipsToPixels(recorded ? framed.top : s_.window.Top(), dpi),
                         TwipsToPixels(recorded ? framed.width : s_.window.Width(), dpi),
                         TwipsToPixels(recorded ? framed.height : s_.window.Height(), dpi)};
  const ScreenRect there = BroughtOnto(place, s_.window.Monitors());
  if (recorded && there == place) {
    s_.window.SetPlacement(framed.left, framed.top, framed.width, framed.height);  // to the twip
  } else if (recorded || there != place) {
    s_.window.SetPlacement(PixelsToTwips(there.left, dpi), PixelsToTwips(there.top, dpi),
                           PixelsToTwips(there.width, dpi), PixelsToTwips(there.height, dpi));
  }
}

void frmLumaveil::StoreCoverTarget() {
  OptionsRecord& o = s_.options;
  const CoverTarget target = cover_.Target().value_or(CoverTarget{});
  o.CoverMonitor = target.device;
  o.CoverMonitorPath = target.path;
  o.CoverMonitorName = target.name;
}

void frmLumaveil::ApplyCover() {
  const OptionsRecord& o = s_.options;
  if (!cover_.On()) {
    const CoverTarget kept{o.CoverMonitorPath, o.CoverMonitorName, o.CoverMonitor};
    if (kept != CoverTarget{}) {
      cover_.Resume(kept);
    } else if (!cover_.Choose(s_.window.MonitorUnder())) {
      // Cover chosen while there was no window, or set by hand: the
      // monitor the window opened on, which shows another's picture.
      s_.options.Cover = 0;
      TellCoverNote();
      return;
    }
  }
  Apply(cover_.Look(s_.window.Monitors()));
}

void frmLumaveil::Apply(const ScreenCover::Step& step) {
  const std::optional<CoverTarget>& target = cover_.Target();
  const std::string name = target ? MonitorName(target->name, target->device) : std::string();
  switch (step.action) {
    case ScreenCover::Action::Nothing:
      break;
    case ScreenCover::Action::Hide:
      hidden_ = true;
      s_.window.Hide();
      Log("the covered screen " + name + " is not there" +
          (cover_.Duplicated() ? " as a screen of its own: it shows the same picture as another" : "") +
          ": the overlay covers nothing and waits, hidden, for it");
      break;
    case ScreenCover::Action::Cover: {
      s_.window.Cover(step.monitor.rect);
      const ScreenRect& r = step.monitor.rect;
      Log("overlay covers the screen " + name + " (" + step.monitor.device + ") at " + std::to_string(r.left) + "," +
          std::to_string(r.top) + ", " + std::to_string(r.width) + " x " + std::to_string(r.height) +
          " pixels, " + std::to_string(step.monitor.dpi) + " dpi");
      if (hidden_) {
        hidden_ = false;
        if (shown_) s_.window.Show(false);
        Log("the covered screen " + name + " is back: covered again");
      }
      break;
    }
  }
  StoreCoverTarget();
  KeepPanelAbove();
  TellCoverNote();
}

void frmLumaveil::DisplaysChanged() {
  if (!s_.window.IsOpen()) return;
  const std::vector<Monitor> monitors = s_.window.Monitors();
  const bool known = IdentitiesKnown(monitors);
  if (known != identities_known_) {
    identities_known_ = known;
    Log(known ? "the monitors' identities are given again: the overlay's screen is looked for afresh"
              : "the monitors' identities are not given (the desktop is locked, or not this session's): the "
                "overlay stays as it is until they are");
  }
  if (cover_.On()) {
    Apply(cover_.Look(monitors));
  } else if (running_) {
    Apply(framed_.Look(s_.window.MonitorUnder(), PlacementNow(), monitors));
  }
}

void frmLumaveil::Apply(const FramedScreen::Step& step) {
  const std::optional<CoverTarget>& target = framed_.Target();
  const std::string name = target ? MonitorName(target->name, target->device) : std::string();
  switch (step.action) {
    case FramedScreen::Action::Nothing:
      break;
    case FramedScreen::Action::Hide:
      hidden_ = true;
      s_.window.Hide();
      Log("the overlay's screen " + name + " is not there: the overlay waits, hidden, for it");
      break;
    case FramedScreen::Action::Return: {
      const Placement& p = step.place;
      s_.window.SetPlacement(p.left, p.top, p.width, p.height);
      if (hidden_) {
        hidden_ = false;
        if (shown_) s_.window.Show(false);
        Log("the overlay's screen " + name + " is back: the overlay is back where it was");
      } else {
        Log("the overlay was moved off its screen " + name + ": back where it was");
      }
      break;
    }
  }
  StoreFramedTarget();
  TellCoverNote();
}

void frmLumaveil::StoreFramedTarget() {
  OptionsRecord& o = s_.options;
  const CoverTarget target = framed_.Target().value_or(CoverTarget{});
  o.OverlayMonitor = target.device;
  o.OverlayMonitorPath = target.path;
  o.OverlayMonitorName = target.name;
}

void frmLumaveil::KeepPanelAbove() {
  bool wanted = false;
  if (panel_window_ != nullptr && s_.window.IsOpen() && cover_.Covered()) {
    wanted = cover_.PanelAbove(s_.window.MonitorUnder(panel_window_));
  }
  // Again at every look: another window may have come between the two.
  if (wanted || panel_above_) s_.window.KeepAbove(panel_window_, wanted);
  if (wanted == panel_above_) return;
  panel_above_ = wanted;
  Log(wanted ? "the panel is kept above the overlay, which covers the panel's screen"
             : "the panel is a normal window again");
}

void frmLumaveil::TellCoverNote() {
  std::string note = cover_.Note();
  if (note.empty()) note = framed_.Note();
  if (note == shown_note_) return;
  shown_note_ = note;
  if (panel_ != nullptr) panel_->SetCoverNote(note);
}

void frmLumaveil::ClickThroughChanged() {
  ApplyClickThrough();
}

void frmLumaveil::ApplyClickThrough() {
  const bool wanted = running_ && s_.options.ClickThrough != 0 && s_.window.IsOpen();
  if (wanted == click_through_) return;
  click_through_ = wanted;
  s_.window.SetClickThrough(wanted);
  Log(wanted ? "click-through on: clicks pass through the overlay" : "click-through off: the overlay takes clicks");
}

void frmLumaveil::KeepOnTop(int64_t now_ms) {
  if (!s_.window.IsOpen() || hidden_) return;
  if (running_ && !cover_.On()) framed_.Placed(PlacementNow());
  KeepPanelAbove();
  const bool covering = cover_.Covered().has_value();
  const Stacking stacking = s_.window.Look();
  std::optional<Covering> above = FoughtWindow(stacking, covering);
  if (above && above->window != nullptr) above->answers = s_.window.Answers(above->window);
  switch (topmost_.Look(now_ms, above, stacking.foreground)) {
    case TopmostKeeper::Step::Nothing:
      break;
    case TopmostKeeper::Step::RaisesEnded:
      if (s_.log != nullptr) s_.log->OverlayRaisesEnded();
      break;
    case TopmostKeeper::Step::Raise: {
      // The system may take a raise without a word and change nothing. Looked
      // at straight away, and once more after a second raise: a window that
      // takes the top back every frame may do so between one raise and its
      // look, not twice in a row. A window asked to go beneath is judged at
      // a later look.
      Raise outcome = RaiseAbove(stacking, *above);
      if (outcome == Raise::LeftBelow) outcome = RaiseAbove(s_.window.Look(), *above);
      if (outcome == Raise::MoveAsked) {
        topmost_.MoveSent(now_ms, above->window);
        if (s_.log != nullptr) s_.log->OverlayMoveAsked(above->log_name);
      } else {
        topmost_.Raised(now_ms, outcome == Raise::Above ? std::nullopt : above);
        if (s_.log != nullptr) s_.log->OverlayRaised(above->log_name, outcome == Raise::Above);
      }
      KeepPanelAbove();
      break;
    }
  }
  TellInsisting();
}

frmLumaveil::Raise frmLumaveil::RaiseAbove(const Stacking& stacking, const Covering& above) {
  const RaisePlan plan = PlanRaise(stacking, above, cover_.Covered().has_value());
  switch (plan.kind) {
    case RaisePlan::Kind::Top:
      s_.window.RaiseTopMost();
      break;
    case RaisePlan::Kind::Below:
      s_.window.RaiseBelow(plan.window);
      break;
    case RaisePlan::Kind::PutBeneath:
      s_.window.PutBeneath(plan.window);
      return Raise::MoveAsked;
  }
  return s_.window.IsBelow(above.window) ? Raise::LeftBelow : Raise::Above;
}

void frmLumaveil::TellInsisting() {
  const std::optional<Covering>& insisting = topmost_.Insisting();
  const std::optional<WindowHandle> window =
      insisting ? std::optional<WindowHandle>(insisting->window) : std::nullopt;
  if (window != told_insisting_ && s_.log != nullptr) {
    s_.log->OverlayRaisesEnded();
    if (!insisting) {
      Log("no window keeps the overlay from the top any more");
    } else if (topmost_.Why() == Insistence::HigherBand) {
      Log("the overlay cannot go above " + insisting->log_name +
          ", which stays above every topmost window: the panel names it, and the overlay tries again at most every " +
          std::to_string(kInsistingRaiseGapMs / 1000) + " s");
    } else if (topmost_.Why() == Insistence::DoesNotMove) {
      Log(insisting->log_name + " does not go beneath the overlay when asked, as its program does not answer: the " +
          "panel names it, and the overlay asks again at most every " + std::to_string(kInsistingRaiseGapMs / 1000) +
          " s");
    } else {
      Log(insisting->log_name + " keeps taking the top back: the panel names it, and the overlay goes above it at most every " +
          std::to_string(kInsistingRaiseGapMs / 1000) + " s");
    }
  }
  told_insisting_ = window;
  const std::string name = insisting ? insisting->name : std::string();
  if (name == shown_insisting_) return;
  shown_insisting_ = name;
  if (panel_ != nullptr) panel_->SetCoveredBy(name);
}

void frmLumaveil::MouseDown(MouseButton button) {
  if (button == MouseButton::Right) {
    if (panel_ != nullptr) panel_->RestoreWindowState();
    return;
  }
  if (s_.options.TestMode != 0) TestSweep();
}

void frmLumaveil::TestSweep() {
  // Ticks and clicks are handled between the steps; a click may start a
  // second sweep inside this one.
  auto step = [this](int opacity, int32_t volume) {
    SetOpacity(static_cast<int16_t>(opacity));
    SetVolume(volume);
    s_.thread.Sleep(kSweepStepMs);
    s_.thread.DoEvents();
  };
  for (int level = 100; level >= 0; --level) step(level, level);
  for (int level = 0; level <= 100; ++level) step(level, 100 - level);
}

void frmLumaveil::SetTimerInterval(uint32_t milliseconds) {
  EnsureLoaded();
  s_.timer.SetInterval(milliseconds);
  if (running_ && milliseconds != interval_ms_) Log("interval now " + std::to_string(milliseconds) + " ms");
  interval_ms_ = milliseconds;
}

void frmLumaveil::initialiseInstrumentID() {
  InstrumentID = -1;
}

void frmLumaveil::ChangeTimingInterval() {
  SetTimerInterval(static_cast<uint32_t>(std::max<int16_t>(s_.options.UpdateFrequency, 0)));
}

void frmLumaveil::ProgressiveAudio(bool active) {
  if (!active) {
    ProgressiveOn = kFalse;
    return;
  }
  SetTimerInterval(kProgressiveIntervalMs);
  ProgressiveOn = kTrue;
}

void frmLumaveil::PELOXActive(bool active) {
  if (active) SetTimerInterval(kPeloxIntervalMs);
}

void frmLumaveil::EnableAutoFade() {
  AutoFadeLevel = 10;
  SetTimerInterval(kAutoFadeIntervalMs);
  AutoFadeOn = kTrue;
}

void frmLumaveil::DisableAutoFade() {
  ChangeTimingInterval();
  AutoFadeOn = kFalse;
}

void frmLumaveil::startFeedback() {
  EnsureLoaded();
  if (ProgressiveOn == kTrue) {
    // The interval stays as ProgressiveAudio set it.
    statistics_.SetUp();
  } else if (s_.options.PELOXActive != 0) {
    // The interval stays as PELOXActive set it.
  } else if (AutoFadeOn != 0) {
    EnableAutoFade();
  } else {
    ChangeTimingInterval();
  }
  // The answers of an earlier run's ticks are told apart from this one's.
  ++run_;
  told_calls_ = TickCallsNow();
  s_.timer.SetTickCalls(run_, told_calls_);
  s_.timer.SetEnabled(true);
  LastSystemStatus = -1;

  running_ = true;
  logged_system_.reset();  // each run shows the host's state at its start
  logged_feedback_.reset();
  // Named as the tick will run it: PELOX before progressive.
  const char* mode = s_.options.PELOXActive != 0 ? "PELOX"
                     : ProgressiveOn != 0        ? "progressive audio"
                     : AutoFadeOn != 0           ? "auto fade"
                                                 : "plain";
  Log(std::string("feedback started: ") + mode + ", every " + std::to_string(interval_ms_) + " ms");
  if (s_.window.IsOpen() && !cover_.On()) {
    Apply(framed_.RunStarts(s_.window.MonitorUnder(), PlacementNow(), s_.window.Monitors()));
  }
  ApplyClickThrough();
  // A run started while the host does not answer gives no feedback either.
  if (watch_.NotAnswering()) {
    WriteStatus(kNotAnsweringText);
    ClearOutputs();
  }
}

void frmLumaveil::stopFeedback() {
  EnsureLoaded();
  StopTimer();
}

void frmLumaveil::StopTimer() {
  s_.timer.SetEnabled(false);
  if (running_) Log("feedback stopped");
  running_ = false;
  ApplyClickThrough();
}

void frmLumaveil::WriteStatus(std::string_view text) {
  if (panel_ != nullptr) panel_->SetStatusText(text);
}

void frmLumaveil::Log(std::string_view text) const {
  if (s_.log != nullptr) s_.log->Event(text);
}

void frmLumaveil::NoteSystemStatus(int32_t status) {
  if (s_.log == nullptr || logged_system_ == status) return;
  logged_system_ = status;
  const std::string_view text = SystemStatusText(status);
  Log("host system status " + std::to_string(status) + (text.empty() ? "" : " (" + std::string(text) + ")"));
}

void frmLumaveil::NoteFeedbackStatus(int32_t feedback) {
  if (s_.log == nullptr || logged_feedback_ == feedback) return;
  logged_feedback_ = feedback;
  Log("host feedback status " + std::to_string(feedback));
}

TickCalls frmLumaveil::TickCallsNow() const {
  if (s_.options.PELOXActive == 0 && ProgressiveOn != 0) return TickCalls::Amplitudes;
  return TickCalls::Feedback;
}

void frmLumaveil::WatchHost(const HostCallState& state) {
  for (;;) {
    switch (watch_.Look(state)) {
      case HostWatch::Step::Nothing:
        return;
      case HostWatch::Step::NotAnswering:
        HostNotAnswering();
        break;
      case HostWatch::Step::AskForHangReport: {
        const std::string call(HostCallName(watch_.Call()));
        if (s_.hang_reports != nullptr) s_.hang_reports->RequestHangReport(state.thread_id, "quorvane.dll " + call);
        Log(call + " has not returned for " + std::to_string(kHangReportAfterMs / 1000) + " s" +
            (s_.hang_reports != nullptr ? ": a hang report asked for" : ""));
        break;
      }
      case HostWatch::Step::Answered:
        HostAnswered();
        break;
    }
  }
}

void frmLumaveil::HostNotAnswering() {
  Log("Quorvane is not answering: " + std::string(HostCallName(watch_.Call())) + " has not returned for " +
      std::to_string(kHostDeadlineMs / 1000) + " s; no feedback until it answers" +
      (running_ ? ": the overlay clear, the volume full" : ""));
  WriteStatus(kNotAnsweringText);
  rewrite_status_ = true;
  // A screen left dark, or a volume left low, would be feedback the host
  // never gave.
  if (running_) ClearOutputs();
}

void frmLumaveil::HostAnswered() {
  Log("Quorvane answers again: " + std::string(HostCallName(watch_.Call())) + " returned after " +
      std::to_string(watch_.Waited()) + " ms; feedback follows the host from the next tick");
  restore_level_ = true;
}

void frmLumaveil::CatchUpWithScreenWatch() {
  if (s_.screen_watch == nullptr) return;
  const std::optional<uint64_t> stood_ms = s_.screen_watch->Answered();
  if (!stood_ms) return;
  Log("the screen was cleared after " + std::to_string(*stood_ms) +
      " ms without an answer from the user-interface thread; it answers again: " +
      (running_ ? "the run's levels come back with its next tick" : "the preview comes back"));
  // The watch cleared the window from its own thread; said again from this
  // one before the level comes back, so that no record of the window that
  // this thread keeps (Wine's, for one) still holds the old level and takes
  // the level for no change.
  if (s_.window.IsOpen()) s_.window.SetLayeredAlpha(0);
  // The watch may have set full volume meanwhile.
  volume_.SendAgain();
  if (running_) {
    restore_level_ = true;
  } else if (loaded_) {
    SetOpacity(shown_level_);
  }
}

void frmLumaveil::Timer1_Timer(const HostReading& reading) {
  CatchUpWithScreenWatch();
  // The answers of a stopped run, or of a run before this one.
  if (!running_ || reading.run != run_) return;
  // An answer shows that the call the watch waits for has returned.
  if (watch_.NotAnswering()) WatchHost(s_.timer.HostCalls());
  if (watch_.NotAnswering() || watch_.Late(reading)) return;
  // Options.PELOXActive may change during a run: the next ticks ask anew.
  if (const TickCalls calls = TickCallsNow(); calls != told_calls_) {
    told_calls_ = calls;
    s_.timer.SetTickCalls(run_, calls);
  }

  const int32_t status = reading.system;
  NoteSystemStatus(status);
  if (rewrite_status_) {
    // The line said the host was not answering; now it says what the host does.
    WriteStatus(SystemStatusText(status));
    LastSystemStatus = Clamp16(status);
    rewrite_status_ = false;
  } else if (status != LastSystemStatus && s_.options.DisplayStatistics == 0) {
    if (const std::string_view text = SystemStatusText(status); !text.empty()) WriteStatus(text);
    LastSystemStatus = Clamp16(status);
  }
  if (status != kSystemReceivingData) return;
  // Asked before the mode changed: the step waits for a tick that asked for it.
  if (reading.calls != told_calls_) return;

  const bool pelox = s_.options.PELOXActive != 0;
  if (restore_level_) {
    restore_level_ = false;
    // The modes whose ticks set no opacity keep the level their run began with.
    if (pelox || ProgressiveOn != 0) SetOpacity(run_level_);
  }
  // PELOX takes precedence over progressive audio.
  if (pelox) {
    PeloxStep(reading.feedback);
  } else if (ProgressiveOn != 0) {
    ProgressiveStep(reading.amplitudes.data());
  } else {
    PlainStep(reading.feedback);
  }
}

void frmLumaveil::PeloxStep(int32_t feedback) {
  NoteFeedbackStatus(feedback);
  if (feedback == kFeedbackInhibit && PELOXTickCount > 255) {
    int32_t mute = 0;
    SetVolume(mute);
    PELOXTickCount = 0;
    return;
  }
  if (PELOXTickCount > 2) {
    int32_t full = 100;
    SetVolume(full);
  }
  // Held at the ceiling, so that a long run without inhibit still mutes at
  // the next inhibit.
  if (PELOXTickCount < std::numeric_limits<int16_t>::max()) ++PELOXTickCount;
}

void frmLumaveil::ProgressiveStep(const double* values) {
  if (InstrumentID < 0) {
    for (int16_t channel = 1; channel <= 100; ++channel) {
      if (values[channel] != 0.0) {
        InstrumentID = channel;
        break;
      }
    }
    if (InstrumentID < 0) return;
  }

  const auto v = static_cast<float>(values[InstrumentID]);
  // A sample that would poison the statistics is not taken; the step ends.
  if (!statistics_.Add(v)) return;

  const float threshold = statistics_.Threshold();
  int32_t level = 0;
  if (threshold > 0) {
    level = ProgressiveLevel(v, threshold, s_.options.InvertSound == 1);
    SetVolume(level);  // the level shown is the one the cap left
  }
  if (s_.options.DisplayStatistics == 1) {
    WriteStatus(StatisticsText(v, level, threshold, s_.decimal_separator));
  }
}

void frmLumaveil::PlainStep(int32_t feedback) {
  OptionsRecord& o = s_.options;
  NoteFeedbackStatus(feedback);
  if (feedback != kFeedbackNone) LastSystemStatus = -1;

  switch (feedback) {
    case kFeedbackNone:
      WriteStatus(kNoFeedbackText);
      break;
    case kFeedbackInhibit:
      if (AutoFadeOn == kTrue) {
        if (AutoFadeLevel < o.OpacityInhibit) ++AutoFadeLevel;
        SetOpacity(AutoFadeLevel);
        int32_t volume = 100 - std::max<int32_t>(AutoFadeLevel, o.VolumeInhibit);
        SetVolume(volume);
      } else {
        SetOpacity(o.OpacityInhibit);
        // The setting itself: a level above VolumeMaximum is lowered in it.
        SetVolume(o.VolumeInhibit);
      }
      break;
    case kFeedbackClear:
      if (AutoFadeOn == kTrue) {
        if (AutoFadeLevel > 0) --AutoFadeLevel;
        SetOpacity(AutoFadeLevel);
        int32_t volume = 100 - AutoFadeLevel;
        SetVolume(volume);
      } else {
        SetOpacity(0);
        int32_t full = 100;
        SetVolume(full);
      }
      break;
    default:
      break;
  }
}
