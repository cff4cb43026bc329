#!/usr/bin/env bash
# Breaks the program on purpose, one small edit at a time, and checks that
# the tests notice: each row below names a file, a text in it, what to put
# instead, and the tests that must then fail. A break that every test lets
# through ("SURVIVED") shows a check that cannot fail.
#
#   scripts/mutants.sh            every row
#   scripts/mutants.sh ID...      those rows
#   scripts/mutants.sh --list     the ids
#   scripts/mutants.sh --check    only whether each row's text is still found
#
# Each row is applied to a scratch copy of the work tree (build/mutants/tree,
# with its builds in its own build/), built incrementally there and run; the
# work tree itself is never touched.
# Prints one line per row, "killed ID" or "SURVIVED ID", then
# "N killed, N survived", and exits non-zero when a row survives, its text
# is no longer found once in its file, it does not build, or its tests fail
# without the break. On demand only: it builds many times.
#
# When you change code that a row edits, keep its text true; when you build
# a rule, add a row that breaks it.
set -uo pipefail
source "$(dirname "$0")/common.sh"

MUTANTS="$BUILD/mutants"
TREE="$MUTANTS/tree"
LOGS="$MUTANTS/logs"

IDS=() FILES=() FINDS=() REPLACES=() RUNNERS=() FILTERS=()

# row ID FILE FIND REPLACE RUNNER FILTER
#   RUNNER: unit (native unit_tests), host-sim (native host_sim_tests),
#   win (win_tests.exe), e2e (e2e_tests.exe on one screen), e2e-audio (the
#   same with a null sink and Wine's mmdevapi trace, as the test command runs
#   AudioFeedback, DiagnosticsLog and Crash), two-screens (e2e_tests.exe on
#   two screens), two-screens-stacked (the same under a window manager),
#   faults (a scenario of tests/e2e/faults.sh, named by FILTER), package
#   (scripts/package.sh, which builds the downloads itself and checks each
#   one's symbols archive).
#   FILTER: a GoogleTest filter, the scenario, or empty.
row() {
  IDS+=("$1") FILES+=("$2") FINDS+=("$3") REPLACES+=("$4") RUNNERS+=("$5") FILTERS+=("$6")
}

# ---- The table -------------------------------------------------------------

# The topmost keeper.
row keeper-new-window-inherits src/overlay/topmost_keeper.cpp $'    if (insisting_) {\n      insisting_.reset();\n      why_ = Insistence::None;\n    }\n' '' \
  unit 'TopmostKeeper.*'
row keeper-name-stale src/overlay/topmost_keeper.cpp '    *insisting_ = *above;' '' \
  unit 'TopmostKeeper.*'
row keeper-vain-once src/overlay/topmost_keeper.h 'inline constexpr int kVainLooksToInsist = 3;' \
  'inline constexpr int kVainLooksToInsist = 1;' unit 'TopmostKeeper.*:OverlayTest.*:OverlayEvents.*'
row keeper-covering-flag src/overlay/frm_lumaveil.cpp 'const bool covering = cover_.Covered().has_value();' \
  'const bool covering = false;' unit 'OverlayTest.*'
row isbelow-always-true src/overlay/win32/overlay_window.cpp \
  $'bool Win32OverlayWindow::IsBelow(WindowHandle window) const {\n  if (hwnd_ == nullptr) return false;' \
  $'bool Win32OverlayWindow::IsBelow(WindowHandle window) const {\n  return true;' win 'OverlayWindow.*'
row isbelow-wrong-way src/overlay/win32/overlay_window.cpp \
  $'  for (HWND above = GetWindow(hwnd_, GW_HWNDPREV); above != nullptr; above = GetWindow(above, GW_HWNDPREV)) {\n    if (above == ToHwnd(window)) return true;' \
  $'  for (HWND above = GetWindow(hwnd_, GW_HWNDNEXT); above != nullptr; above = GetWindow(above, GW_HWNDNEXT)) {\n    if (above == ToHwnd(window)) return true;' \
  win 'OverlayWindow.*'
row raise-to-top src/overlay/topmost_keeper.cpp 'return {RaisePlan::Kind::Below, anchor->handle};' 'return {};' \
  unit 'PlanRaise.*:OverlayTest.*'
row raise-buries-between src/overlay/topmost_keeper.cpp \
  'if (std::any_of(above.begin(), at, kept)) return {RaisePlan::Kind::PutBeneath, fought.window};' '' \
  unit 'PlanRaise.*:OverlayTest.*'
row raise-anchors-shell src/overlay/topmost_keeper.cpp 'return !Shell(w) && !Fought(w, stacking, covering_screen);' \
  'return !Fought(w, stacking, covering_screen);' unit 'PlanRaise.*'
row click-counted src/overlay/topmost_keeper.cpp 'if (!clicked) take_backs_.push_back(now_ms);' \
  'take_backs_.push_back(now_ms);' unit 'TopmostKeeper.*:OverlayTest.*'
row click-any-foreground src/overlay/topmost_keeper.cpp 'above->window == foreground && foreground != foreground_;' \
  'above->window == foreground;' unit 'TopmostKeeper.*:OverlayTest.*'

# The cover.
row cover-path-ignored src/overlay/screen_cover.cpp 'if (!target.path.empty() && IdentitiesKnown(monitors)) {' 'if (false) {' \
  unit 'ScreenCover.*:OverlayTest.*'
row cover-duplicate-covered src/overlay/screen_cover.cpp 'if (!found || found->duplicate) {' 'if (!found) {' \
  unit 'ScreenCover.*:OverlayTest.*'
row cover-goes-to-other src/overlay/frm_lumaveil.cpp \
  $'      hidden_ = true;\n      s_.window.Hide();\n      Log("the covered screen "' \
  $'      s_.window.Cover(s_.window.MonitorUnder().rect);\n      Log("the covered screen "' unit 'OverlayTest.*'
row cover-back-activates src/overlay/frm_lumaveil.cpp \
  $'        if (shown_) s_.window.Show(false);\n        Log("the covered screen " + name + " is back: covered again");' \
  $'        if (shown_) s_.window.Show(true);\n        Log("the covered screen " + name + " is back: covered again");' \
  unit 'OverlayTest.*'
row cover-rescale-unnoticed src/overlay/screen_cover.cpp 'if (covered_ == found) return {};' \
  'if (covered_ && covered_->rect == found->rect) return {};' unit 'ScreenCover.*'
row cover-note-missing src/overlay/screen_cover.cpp \
  '  return FillIn(duplicate_ ? kCoverDuplicatedText : kCoverMissingText, {name});' '  return {};' \
  unit 'ScreenCover.*:OverlayTest.*'
row uncover-away-off-screen src/overlay/frm_lumaveil.cpp \
  'const ScreenRect there = BroughtOnto(place, s_.window.Monitors());' 'const ScreenRect there = place;' \
  unit 'OverlayTest.*'
row panel-above-any-monitor src/overlay/screen_cover.cpp \
  'return covered_ && covered_->device == panel_monitor.device;' 'return covered_.has_value();' \
  unit 'ScreenCover.*:OverlayTest.*'
row line-order src/app/frm_main.cpp '{&cover_note_, &settings_note_, &covered_by_}' \
  '{&covered_by_, &settings_note_, &cover_note_}' unit 'FrmMainTest.*'
row cover-item-always-on src/app/frm_main.cpp 's_.overlay.SetCover(s_.options.Cover == 0);' 's_.overlay.SetCover(true);' \
  unit 'FrmMainTest.*'
row panel-kept-at-top src/overlay/win32/overlay_window.cpp \
  'SetWindowPos(other, above != nullptr ? above : HWND_TOPMOST, 0, 0, 0, 0, kFlags);' \
  'SetWindowPos(other, HWND_TOPMOST, 0, 0, 0, 0, kFlags);' win 'OverlayWindow.*'
row corners-not-asked src/overlay/win32/overlay_window.cpp $'  AskForCorners(true);\n' '' win 'OverlayWindow.*'
row created-system-aware src/overlay/win32/overlay_window.cpp $'  const PerMonitorDpi per_monitor;\n  RECT outer' \
  '  RECT outer' win 'OverlayWindow.*'
# The two-screen tests' own helper: a click that never reaches its sentinel
# must fail the test, not pass as "nothing came through".
row clickreaches-timeout tests/e2e/two_screens_test.cpp 'PointerClick(sentinel.x, sentinel.y)' \
  'PointerClick(sentinel.x + 5000, sentinel.y)' two-screens-stacked 'TwoScreensStacked.*'

# The guardian.
row guardian-acts-after-exit src/guardian/guardian.cpp '  if (SectionRead(section_.ended_through_exit) != 0) return;' '' \
  unit 'Guardian*'
row guardian-user-move-within-a-point src/guardian/guardian_rules.cpp \
  'std::abs(*device_now - *volume.read_back) > kMovedBeyond' 'std::abs(*device_now - *volume.read_back) >= kMovedBeyond' \
  unit 'Guardian*'
row guardian-unreadable-left src/guardian/guardian_rules.cpp \
  '  if (!volume.read_back || !device_now) return VolumeDecision::Restore;' \
  '  if (!volume.read_back || !device_now) return VolumeDecision::LeaveMovedByUser;' unit 'Guardian*'
row guardian-lowered-at-cap src/guardian/guardian_rules.cpp \
  'bool Below(const std::optional<int32_t>& level, int32_t full) { return level && *level < full; }' \
  'bool Below(const std::optional<int32_t>& level, int32_t full) { return level && *level <= full; }' unit 'Guardian*'
row guardian-cap-ignored src/guardian/guardian_rules.cpp '  v.full = Clamp(SectionRead(section.volume_cap), 0, 100);' \
  '  v.full = 100;' unit 'Guardian*'
row guardian-ctrl-c-a-fault src/guardian/guardian_rules.cpp \
  '  return exit_code >= kFirstFaultCode && exit_code != kControlCExit;' '  return exit_code >= kFirstFaultCode;' \
  unit 'Guardian*'
row heartbeat-stop-late src/guardian/guardian_rules.cpp \
  '  if (stopped_ || now_ms - moved_at_ < after_ms_) return Change::None;' \
  '  if (stopped_ || now_ms - moved_at_ <= after_ms_) return Change::None;' unit 'HeartbeatRule.*'
row heartbeat-stop-told-again src/guardian/guardian_rules.cpp \
  '  if (stopped_ || now_ms - moved_at_ < after_ms_) return Change::None;' \
  '  if (now_ms - moved_at_ < after_ms_) return Change::None;' unit 'HeartbeatRule.*:GuardianHang.*'
row guardian-takes-a-retracted-fault src/guardian/guardian.cpp \
  '  if (SectionSwap(section_.fault_state, FaultHandover::Signalled, FaultHandover::Taken)) TakeFault();' \
  '  if (SectionRead(section_.fault_state) != 0) TakeFault();' unit 'GuardianFault.*'
row guardian-fault-line-early src/guardian/guardian.cpp '  fault_line_ = std::move(line);' \
  $'  world_.Log(line);\n  fault_line_ = std::move(line);' unit 'GuardianFault.*'
row guardian-restarted-forever src/guardian/guardian_link.cpp 'constexpr int kLaunchesAtMost = 2;' \
  'constexpr int kLaunchesAtMost = 3;' unit 'GuardianLink.*'
row guardian-volume-not-sent-again src/guardian/guardian_link.cpp '  if (restored && send_volume_again_) send_volume_again_();' '' \
  unit 'GuardianLink.*'
row waiting-module-windows-own src/guardian/guardian_rules.cpp \
  '    if (m && !modules[*m].windows && returns(word)) return m;' '    if (m && returns(word)) return m;' \
  unit 'GuardianRules.*'
row return-address-rel32 src/guardian/guardian_rules.cpp '  if (at(5) == 0xE8) return true;' '' unit 'GuardianRules.*'
row read-back-every-tick src/audio/volume_output.cpp \
  '  } else if (read_back_level_ != level || read_back_object_ != endpoint_.get()) {' '  } else if (true) {' \
  unit 'VolumeWatch.*'
row fault-volume-through-kept-object src/audio/volume_output.cpp \
  '    EndpointVolume& endpoint = own->Now(&made_now);' \
  '    EndpointVolume& endpoint = endpoint_ ? *endpoint_ : own->Now(&made_now);' unit 'RestoreAfterFault.*'
# Reading the hung thread's stack from outside lives in the guardian's
# Windows code: only a real hang under Wine shows it.
row hang-stack-unread src/guardian/win32/guardian_process.cpp '    if (have_context) words = StackWords(stack_at);' \
  '    if (false) words = StackWords(stack_at);' e2e-audio 'Guardian.AHostCallThatNeverReturns*'

# The screen that fails open: another program's window never waited for,
# the program's own watch of its UI thread, the guardian that ends a frozen
# program and outlives the program's process tree, the section's level in
# flight, error reporting that queues.
row move-asked-every-look src/overlay/topmost_keeper.cpp \
  '    if (now_ms - move->sent_ms < kMoveJudgedAfterMs) return Step::Nothing;' '' unit 'TopmostKeeper.*:OverlayTest.*'
row move-never-judged src/overlay/topmost_keeper.cpp \
  '    InVain(*above, above->answers ? Insistence::HigherBand : Insistence::DoesNotMove);' '' \
  unit 'TopmostKeeper.*:OverlayTest.*'
row move-judged-at-once src/overlay/frm_lumaveil.cpp '      return Raise::MoveAsked;' '      break;' unit 'OverlayTest.*'
row move-waits-for-the-window src/overlay/win32/overlay_window.cpp \
  'SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER | SWP_ASYNCWINDOWPOS);' \
  'SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);' e2e 'OtherProgram.*'
row title-asked-of-the-window src/overlay/win32/overlay_window.cpp \
  '    InternalGetWindowText(above, title, static_cast<int>(std::size(title)));' \
  '    GetWindowTextW(above, title, static_cast<int>(std::size(title)));' e2e 'OtherProgram.*'
row watch-never-clears src/guardian/screen_watch.cpp \
  '  if (heartbeat_.Observe(now_ms, beat) != HeartbeatWatch::Change::Stopped) return false;' '  return false;' \
  unit 'ScreenWatch*:OverlayTest.*'
row watch-after-five-seconds src/guardian/screen_watch.h 'inline constexpr uint64_t kClearScreenAfterMs = 2000;' \
  'inline constexpr uint64_t kClearScreenAfterMs = 5000;' unit 'ScreenWatch*:OverlayTest.*'
row watch-undone-by-the-ui-thread src/guardian/screen_watch.cpp '  while (state_.load() == kClearing) {' \
  '  while (false) {' unit 'ScreenWatchRule.*'
row watch-x-server-not-reached src/guardian/win32/screen_watch.cpp 'constexpr int kSetsUnderWine = 1200;' \
  'constexpr int kSetsUnderWine = 1;' e2e-audio 'StandStill.AStuckUiThread*'
row watch-section-not-told src/guardian/win32/screen_watch.cpp $'  link_.ScreenShows(0);\n  if (overlay != nullptr && UnderWine()) {' \
  '  if (overlay != nullptr && UnderWine()) {' win 'ScreenWatchThreads.*'
row watch-volume-over-the-ui-thread src/guardian/screen_watch.cpp \
  '  if (!TakeVolumeFields(section, VolumeWriter::ScreenWatch)) return {NoAnswer, volume.full, 0};' \
  '  (void)TakeVolumeFields(section, VolumeWriter::ScreenWatch);' unit 'ScreenWatchVolume.*'
row watch-volume-after-the-ui-thread-answered src/guardian/screen_watch.cpp '  if (!watch.StillCleared()) {' \
  '  if (false) {' unit 'ScreenWatchVolume.*'
row watch-clear-not-stated-by-the-ui-thread src/overlay/frm_lumaveil.cpp \
  '  if (s_.window.IsOpen()) s_.window.SetLayeredAlpha(0);' '' unit 'OverlayTest.AfterTheScreenWatch*'
row watch-wait-takes-no-message src/guardian/screen_watch.cpp '    if (wait_a_moment_) {' '    if (false) {' \
  unit 'ScreenWatchRule.*'
row level-shown-moves-no-heartbeat src/guardian/guardian_link.cpp \
  '  if (alpha != 0 && (!last_beat_ms_ || now_ms - *last_beat_ms_ >= kHeartbeatIntervalMs)) Beat(now_ms);' '' \
  unit 'GuardianLink.*'
row level-shown-beats-every-time src/guardian/guardian_link.cpp \
  '(!last_beat_ms_ || now_ms - *last_beat_ms_ >= kHeartbeatIntervalMs)' 'true' unit 'GuardianLink.*'
row beats-only-with-a-section src/guardian/guardian_link.cpp \
  $'  const uint32_t beat = ++beats_;\n  if (section != nullptr) SectionWrite(section->heartbeat, beat);' \
  '  if (section != nullptr) SectionWrite(section->heartbeat, ++beats_);' unit 'GuardianLink.*'
row identities-kept-while-none-given src/overlay/screen_cover.cpp \
  'bool AskIdentities(bool given_last, bool shown_same) { return !given_last || !shown_same; }' \
  'bool AskIdentities(bool given_last, bool shown_same) { return !shown_same; }' unit 'ScreenCover.*'
row watch-run-level-not-back src/overlay/frm_lumaveil.cpp $'  if (running_) {\n    restore_level_ = true;\n  } else if (loaded_) {' \
  $'  if (running_) {\n  } else if (loaded_) {' unit 'OverlayTest.*'
row watch-screen-unknown src/overlay/win32/overlay_window.cpp \
  '  if (hwnd_ != nullptr && IsWindowVisible(hwnd_)) TellScreen(alpha);' '' e2e-audio 'StandStill.AProgramFrozenWhole*'
row followed-endpoint-stale src/audio/volume_output.cpp '  const bool stale = !watch_ || watch_->Changes() != changes_;' \
  '  const bool stale = !watch_;' unit 'RestoreAfterFault.*:ScreenWatchVolume.*'
row section-in-flight-unwritten src/guardian/guardian_rules.cpp \
  '  SectionWrite(section.level_in_flight, std::max(level, 0));' '' unit 'Guardian*'
row section-failed-set-confirmed src/guardian/guardian_rules.cpp $'  if (taken) {\n    // Never the new level' \
  $'  if (true) {\n    // Never the new level' unit 'Guardian*'
row section-in-flight-ignored src/guardian/guardian_rules.cpp \
  '  if (Below(volume.in_flight, volume.full)) return VolumeDecision::Restore;' '' unit 'Guardian*'
row set-refused-taken src/audio/volume_output.cpp \
  'bool VolumeTaken(int32_t answer) { return answer == kAudioOk || answer == kAudioNotImplemented; }' \
  'bool VolumeTaken(int32_t) { return true; }' unit 'VolumeWatch.*'
row guardian-ends-a-clear-screen src/guardian/guardian.cpp \
  '  if (frozen_.Observe(now, beat) == HeartbeatWatch::Change::Stopped && SectionRead(section_.overlay_alpha) != 0 &&' \
  '  if (frozen_.Observe(now, beat) == HeartbeatWatch::Change::Stopped &&' unit 'GuardianFrozen.*'
row guardian-ends-under-a-debugger src/guardian/guardian.cpp $'      !world_.DebuggerAttached()) {\n    EndFrozenProgram();' \
  $'      true) {\n    EndFrozenProgram();' unit 'GuardianFrozen.*'
row guardian-ends-as-the-program-answers src/guardian/guardian.cpp \
  '  if (frozen_.Observe(now, beat) == HeartbeatWatch::Change::Stopped && SectionRead(section_.overlay_alpha) != 0 &&' \
  $'  (void)frozen_.Observe(now, beat);\n  if (frozen_.Stopped() && !ended_frozen_ && SectionRead(section_.overlay_alpha) != 0 &&' \
  unit 'GuardianFrozen.*'
row guardian-sleep-counted src/guardian/guardian.cpp $'      heartbeat_.Restart();\n      frozen_.Restart();' '' \
  unit 'GuardianFrozen.*'
row guardian-no-terminate-right src/guardian/win32/guardian_client.cpp \
  'SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE);' \
  'SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_VM_READ);' e2e-audio 'StandStill.AProgramFrozenWhole*'
# The starter stays, the program's child and the guardian's parent.
row guardian-a-child-of-the-program src/guardian/win32/guardian_process.cpp \
  '  return start.step == GuardianStep::Starter ? RunStarter(start.handles) : RunGuardian(start.handles);' \
  $'  if (start.step == GuardianStep::Starter) {\n    (void)RunStarter(start.handles);\n    Sleep(INFINITE);\n  }\n  return RunGuardian(start.handles);' \
  e2e-audio 'StandStill.EndingTheProgramsProcessTree*'
row error-reports-shown src/app/win32/error_reporting.h 'inline constexpr DWORD kWerQueueReports = 0x2;' \
  'inline constexpr DWORD kWerQueueReports = 0x10;' win 'ErrorReporting.*'

# The framed overlay's monitor, and monitors without identities.
row framed-shown-while-gone src/overlay/framed_screen.cpp $'    waiting_ = true;\n    return {Action::Hide, {}};' \
  $'    waiting_ = true;\n    return {};' unit 'FramedScreen.*:OverlayTest.AFramed*'
row framed-back-where-moved src/overlay/framed_screen.cpp '  return {Action::Return, place_.value_or(now)};' \
  '  return {Action::Return, now};' unit 'FramedScreen.*:OverlayTest.AFramed*'
row framed-exit-keeps-the-moved-place src/overlay/framed_screen.h \
  'return waiting_ && place_ ? *place_ : now; }' 'return now; }' unit 'FramedScreen.*:OverlayTest.AFramed*'
row framed-setup-move-ignored src/overlay/framed_screen.cpp '  if (!target_ || (shown && (!waiting_ || now != *shown))) {' \
  '  if (!target_ || (shown && !waiting_)) {' unit 'FramedScreen.*'
row framed-place-while-waiting src/overlay/framed_screen.cpp '  if (!off_ && !waiting_ && target_) place_ = now;' \
  '  if (!off_ && target_) place_ = now;' unit 'FramedScreen.*'
row framed-moved-off-kept src/overlay/framed_screen.cpp \
  '  const bool returns = waiting_ || under.device != found->device;' '  const bool returns = waiting_;' \
  unit 'FramedScreen.*'
row framed-decides-without-identities src/overlay/framed_screen.cpp \
  '  if (!target_->path.empty() && !IdentitiesKnown(monitors)) return {};' '' unit 'FramedScreen.*'
row cover-decides-without-identities src/overlay/screen_cover.cpp \
  $'  if (!target_->path.empty() && !IdentitiesKnown(monitors)) {\n    if (covered_ || waiting_) return {};' \
  $'  if (false) {\n    if (covered_ || waiting_) return {};' unit 'OverlayTest.AStartCovers*'
row move-answered-taken-for-none src/overlay/topmost_keeper.cpp \
  '    InVain(*above, above->answers ? Insistence::HigherBand : Insistence::DoesNotMove);' \
  '    InVain(*above, Insistence::DoesNotMove);' unit 'TopmostKeeper.*'

# The host's thread.
row host-deadline-late src/host/host_watch.cpp \
  'state.now_ms - call->since_ms < kHostDeadlineMs) return Step::Nothing;' \
  'state.now_ms - call->since_ms <= kHostDeadlineMs) return Step::Nothing;' unit 'HostWatch.*'
row host-hang-report-never src/host/host_watch.cpp '    reported_ = false;' '    reported_ = true;' \
  unit 'HostWatch.*:HostNotAnswering.*'
row host-late-answer-taken src/host/host_watch.cpp \
  'return late_number_ && reading.first_call <= *late_number_ && *late_number_ <= reading.last_call;' 'return false;' \
  unit 'HostWatch.*:HostNotAnswering.*'
row host-answered-waited src/host/host_watch.cpp \
  'waited_ms_ = timed ? state.last_late->ms : state.now_ms - waiting_->since_ms;' \
  'waited_ms_ = state.now_ms - waiting_->since_ms;' unit 'HostWatch.*'
row host-tick-order src/host/host_tick.cpp '  if (reading.system != kSystemReceivingData) return;' '' unit 'HostTick.*'
row host-amplitudes-fresh src/host/host_tick.cpp '  reading.amplitudes.fill(0.0);' '' unit 'HostTick.*'
row engine-stale-run-taken src/overlay/frm_lumaveil.cpp 'if (!running_ || reading.run != run_) return;' \
  'if (!running_) return;' unit 'HostNotAnswering.*'
row engine-not-answering-no-clear src/overlay/frm_lumaveil.cpp $'  if (running_) ClearOutputs();\n}' '}' \
  unit 'HostNotAnswering.*'
row engine-restore-run-level src/overlay/frm_lumaveil.cpp 'if (pelox || ProgressiveOn != 0) SetOpacity(run_level_);' \
  'if (pelox) SetOpacity(run_level_);' unit 'HostNotAnswering.*'
row engine-status-rewrite src/overlay/frm_lumaveil.cpp '  if (rewrite_status_) {' '  if (false) {' unit 'HostNotAnswering.*'
row engine-new-run-clear src/overlay/frm_lumaveil.cpp $'  if (watch_.NotAnswering()) {\n    WriteStatus(kNotAnsweringText);' \
  $'  if (false) {\n    WriteStatus(kNotAnsweringText);' unit 'HostNotAnswering.*'
row engine-ticks-while-not-answering src/overlay/frm_lumaveil.cpp \
  'if (watch_.NotAnswering() || watch_.Late(reading)) return;' 'if (watch_.Late(reading)) return;' \
  unit 'HostNotAnswering.*'
row engine-pelox-precedence-calls src/overlay/frm_lumaveil.cpp \
  'if (s_.options.PELOXActive == 0 && ProgressiveOn != 0) return TickCalls::Amplitudes;' \
  'if (ProgressiveOn != 0) return TickCalls::Amplitudes;' unit 'OverlayTest.*:HostNotAnswering.*'
row engine-mode-mismatch src/overlay/frm_lumaveil.cpp '  if (reading.calls != told_calls_) return;' '' \
  unit 'HostNotAnswering.*'
row engine-hang-report-asked src/overlay/frm_lumaveil.cpp \
  'if (s_.hang_reports != nullptr) s_.hang_reports->RequestHangReport(state.thread_id, "quorvane.dll " + call);' '' \
  unit 'HostNotAnswering.*'
row extras-host-on-ui-thread src/settings/options.cpp '    ExtraKey{"HostCallsOnUiThread", &R::HostCallsOnUiThread, 0, 1},' \
  '    ExtraKey{"HostCallsOnUiThread", &R::HostCallsOnUiThread, 0, 0},' unit 'Extras.*'
row sim-hang-off tools/host-sim/src/session.cpp 'hang_.push_back(StatusRule{start, 0, {rest == 0 ? 1 : 0}});' \
  'hang_.push_back(StatusRule{start, 0, {1}});' host-sim 'Session.*'
row host-thread-pumps src/host/win32/host_thread.cpp '  const DWORD woke = WaitPumping(count, handles);' \
  '  const DWORD woke = WaitForMultipleObjects(count, handles, FALSE, INFINITE);' win 'TickTimer.*'
row version-wait-handles-sent src/host/win32/host_thread.cpp '  WaitHandlingSentMessages(job_done_.get());' \
  '  WaitForSingleObject(job_done_.get(), INFINITE);' win 'TickTimer.*'
row host-closed-no-call src/host/win32/host_thread.cpp '  if (closed_) return false;' '' win 'TickTimer.*'
row host-watch-timer src/overlay/win32/tick_timer.cpp \
  '  if (host_.OnOwnThread()) SetTimer(sink_, kWatchTimerId, kHostWatchEveryMs, nullptr);' '' \
  win 'TickTimer.*'
row host-thread-no-apartment src/host/win32/host_thread.cpp \
  '  apartment_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));' '' win 'HostThread.*'
row host-thread-apartment-kept src/host/win32/host_thread.cpp '  if (apartment_) CoUninitialize();' '' \
  win 'HostThread.*'
row startup-deadline-length src/host/startup_deadline.h 'inline constexpr int64_t kStartupDeadlineMs = 5000;' \
  'inline constexpr int64_t kStartupDeadlineMs = 6000;' unit 'StartupDeadline.*'
row startup-deadline-no-pause src/host/startup_deadline.cpp $'  used_ms_ = Used(now_ms);\n  paused_ = true;' \
  '  (void)now_ms;' unit 'StartupDeadline.*'
row startup-message-not-paused src/host/win32/quorvane_dll.cpp '  if (watch_ != nullptr) watch_->MessageShows(true);' '' \
  win 'StartupWatch.*'
# With HostCallsOnUiThread=1 only another thread can tell of a call that
# does not come back: the real program's case in that mode runs first.
row startup-no-watch-thread src/host/win32/startup_watch.cpp \
  '      thread_(CreateThread(nullptr, 0, WatchThread, this, 0, nullptr)) {}' '      thread_(nullptr) {}' \
  e2e 'Startup.AHostThatDoesNotAnswerAtStart*'
row startup-end-runs-detach src/host/win32/startup_watch.cpp \
  '  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(kExitHostNotAnsweringAtStart));' \
  '  ExitProcess(static_cast<UINT>(kExitHostNotAnsweringAtStart));' e2e 'Startup.AHostThatDoesNotAnswerAtStart*'
row dll-current-folder src/host/win32/quorvane_dll.cpp \
  '    if (!SetDllDirectoryW(ProgramFolder().c_str())) SetDllDirectoryW(L"");' '    SetDllDirectoryW(L"");' \
  win 'QuorvaneDLL.*'
# Exit while a host call hangs must end without the library's detach code.
row exit-no-detach-under-call src/app/win32/platform.cpp \
  '  if (host_call_under_way) TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exit_code));' '' \
  e2e-audio 'AudioFeedback.ExitDuringAHang*'

# Settings, the marker and the installation.
row marker-remove-one-place src/settings/data_folder.cpp '    if (files_.FileExists(marker)) files_.RemoveFile(marker);' \
  '    if (files_.FileExists(marker) && marker == InFolder(data_.MarkerFolder(), kMarkerFileName)) files_.RemoveFile(marker);' \
  unit 'DataFolder.*'
row seed-kept-on-failed-copy src/settings/data_folder.cpp '        if (data.not_copied.empty()) data.not_copied = source.file;' \
  '        data.seeded_from = source.file;' unit 'DataFolder.*'
row seed-newer-older-copy src/settings/data_folder.cpp '    if (*untied_written > *stored_written) std::swap(stored, untied);' '' \
  unit 'DataFolder.*'
row seed-spellings-newest-first src/settings/data_folder.cpp \
  '  std::ranges::sort(spellings, [](const Found& a, const Found& b) { return a.written > b.written; });' '' \
  unit 'DataFolder.*'
row seed-other-spelling src/settings/data_folder.cpp '        WithoutPrefix(files.FinalPath(folder)) == final) {' \
  '        folder == final) {' unit 'DataFolder.*'
row seed-program-folder-only-without-older src/settings/data_folder.cpp '  if (!stored_written && !untied_written) {' \
  '  if (true) {' unit 'DataFolder.*'
row final-path-names-installation src/settings/data_folder.cpp \
  '  data.program_folder = final.empty() ? program_folder : final;' '  data.program_folder = program_folder;' \
  unit 'DataFolder.*'
row seed-straight-into-place src/settings/data_folder.cpp \
  '  if (files.CopyReplacing(source, temporary)) moved = files.MoveNew(temporary, InFolder(own, kSettingsFileName));' \
  '  if (files.CopyReplacing(source, InFolder(own, kSettingsFileName))) moved = DataFiles::Made::Yes;' \
  unit 'DataFolder.*'
row known-folder-first src/settings/data_folder.cpp '  data.local_app_data = files.KnownLocalAppData();' \
  '  data.local_app_data = files.LocalAppDataVariable();' unit 'DataFolder.*'
row lock-name-any-case src/settings/data_folder.cpp '    const auto unit = static_cast<uint16_t>(AsciiUpper(c));' \
  '    const auto unit = static_cast<uint16_t>(c);' unit 'DataFolder.*'
row spelling-no-other-server src/settings/data_folder.cpp '  return !server.empty() && ServerOf(folder) == server;' \
  '  return !server.empty();' unit 'DataFolder.*'
row marker-adopt-touches src/settings/data_folder.cpp '    (void)files_.Touch(*marker);' '' unit 'DataFolder.*'
row lock-held-asks src/app/frm_main.cpp '  } else if (lock == InstallationLock::HeldByAnother) {' '  } else if (false) {' \
  unit 'FrmMainTest.*'
row marker-made-meanwhile-asks src/app/frm_main.cpp '      case MarkerMade::MadeMeanwhile:' \
  '      case MarkerMade::MadeMeanwhile: break;' unit 'FrmMainTest.*'
row yes-dates-the-marker src/app/frm_main.cpp '  s_.platform.AdoptMarker();' '' unit 'PanelEvents.*'
row log-long-path src/diagnostics/log_file.cpp '  (void)files_.Append(ExtendedLengthPath(path_), text);' \
  '  (void)files_.Append(path_, text);' unit 'LogFile.*'
row log-path-long-probe src/diagnostics/log_file.cpp '  if (files.Append(ExtendedLengthPath(beside), {})) return beside;' \
  '  if (files.Append(beside, {})) return beside;' unit 'LogFile.*'
row own-folder-independent src/settings/data_folder.cpp '    mirrored = AsciiUpper(path[0]) + path.substr(2);' \
  '    mirrored = path.substr(3);' win 'DataFolder.*'
row move-new-replaces src/settings/win32/data_files.cpp \
  '  return MoveFileExW(Long(from).c_str(), Long(to).c_str(), 0) != FALSE ? Made::Yes : MadeOrWhyNot();' \
  '  return MoveFileExW(Long(from).c_str(), Long(to).c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE ? Made::Yes : MadeOrWhyNot();' \
  win 'DataFolder.*'
row marker-create-always src/settings/win32/data_files.cpp 'nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);' \
  'nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);' win 'DataFolder.*'
row abandoned-lock-free src/app/win32/platform.cpp '    case WAIT_ABANDONED: return InstallationLock::Abandoned;' \
  '    case WAIT_ABANDONED: return InstallationLock::HeldByAnother;' e2e 'Installation.*'
# The fault scenarios check where the marker is, also in a read-only folder.
row faults-marker-checked src/settings/data_folder.cpp '    if (files_.FileExists(marker)) files_.RemoveFile(marker);' \
  '    if (files_.FileExists(marker) && false) files_.RemoveFile(marker);' faults read-only-folder

# The crash note and the fault path.
row crash-offset-absolute src/diagnostics/crash_report.cpp '    f.module_offset = f.address - m.base;' \
  '    f.module_offset = f.address;' unit 'CrashNote.*'
row crash-no-version src/diagnostics/crash_report.cpp '    f.module_version = m.version;' \
  '    f.module_version.reset();' unit 'CrashNote.*'
row crash-no-temp-fallback src/diagnostics/crash_report.cpp '    if (!files.MakeNote(folder, unfinished_note.data())) continue;' \
  '    if (!files.MakeNote(folder, unfinished_note.data())) return std::nullopt;' unit 'ReportFolders.*'
row note-dump-named-anyway src/diagnostics/crash_report.cpp '  if (dump != DumpOutcome::Written) {' '  if (false) {' \
  unit 'ReportNotes.*'
# Which frame a fault that is no exception names is decided where it is
# raised, in the Windows fault path.
row crash-raisefault-frame src/app/win32/fault_path.cpp '  record.ExceptionAddress = address;' \
  '  record.ExceptionAddress = __builtin_return_address(0);' e2e-audio 'Crash.EveryKindOfFault*'

# The build id every note names, and the symbols that fit it.
row note-build-id-unnamed src/diagnostics/crash_report.cpp \
  '  w.Add(build_id.empty() ? std::string_view("none in the exe") : build_id);' '  w.Add("none in the exe");' \
  unit 'CrashNote.*:HangNote.*'
row build-id-guid-as-bytes src/diagnostics/build_id.cpp 'static_cast<unsigned>(image.Number(guid, 4))' \
  'static_cast<unsigned>(__builtin_bswap32(image.Number(guid, 4)))' unit 'BuildId.*'
row build-id-record-unbounded src/diagnostics/build_id.cpp \
  '    if (record_size < kGuidAt + kGuidSize || !image.Holds(record, kGuidAt + kGuidSize) ||' \
  '    if (record_size < kGuidAt + kGuidSize ||' unit 'BuildId.*'
row guardian-fault-note-without-build-id src/guardian/guardian.cpp \
  $'  f.build_id = build_id_.data();\n  f.code = SectionRead(section_.fault_code);' \
  '  f.code = SectionRead(section_.fault_code);' unit 'GuardianFault.*'
row guardian-exit-note-without-build-id src/guardian/guardian.cpp $'    f.build_id = build_id_.data();\n    f.code = code;' \
  '    f.code = code;' unit 'GuardianAtTheEnd.*'
row guardian-hang-note-without-build-id src/guardian/guardian.cpp '  h.build_id = build_id_.data();' '' \
  unit 'GuardianHang.*'
# Read from the image under Wine: the guardian's against objdump's through
# the script, the fault path's against the guardian's.
row guardian-reads-no-build-id src/guardian/win32/guardian_process.cpp \
  '  BuildIdText ProgramBuildId() override { return OwnBuildId(); }' \
  '  BuildIdText ProgramBuildId() override { return {}; }' e2e 'Symbols.*'
row fault-path-note-without-build-id src/app/win32/fault_path.cpp '  f.build_id = build_id.data();' '' \
  e2e-audio 'Crash.AHostFault*'
row exe-without-build-id CMakeLists.txt '-static -static-libgcc -static-libstdc++ -Wl,--build-id' \
  '-static -static-libgcc -static-libstdc++' e2e 'Symbols.*'
row symbolize-without-image-base scripts/symbolize.sh "  address=\$(printf '0x%x' \$((16#\$base + offset)))" \
  '  address=$offset' e2e 'Symbols.*'
row symbolize-misses-windbg-frames scripts/symbolize.sh "'lumaveil\\(\\.exe\\)\\?+0x[0-9a-f]\\+'" \
  "'lumaveil\\.exe+0x[0-9a-f]\\+'" e2e 'Symbols.*'
row symbolize-takes-another-build scripts/symbolize.sh 'elif [ "$symbols_id" != "$note_id" ]; then' 'elif false; then' \
  e2e 'Symbols.*'
row package-symbols-stripped scripts/package.sh '  cp "$dir/bin/lumaveil.exe" "$dir/symbols/$symbols/lumaveil.exe"' \
  '  cp "$stage/lumaveil.exe" "$dir/symbols/$symbols/lumaveil.exe"' package ''
row package-symbols-of-another-build scripts/package.sh \
  '  cp "$dir/bin/lumaveil.exe" "$dir/symbols/$symbols/lumaveil.exe"' \
  '  cp "$BUILD/package-win64/bin/lumaveil.exe" "$dir/symbols/$symbols/lumaveil.exe"' package ''

# Reports that appear whole, what they and the log keep of the user, the
# settings file's byte-order mark, and the fuzzer's dictionary.
row report-note-straight-into-place src/diagnostics/crash_report.cpp \
  '    if (!files.MakeNote(folder, unfinished_note.data())) continue;' \
  '    if (!files.MakeNote(folder, note.data())) continue;' unit 'ReportFolders.*'
row report-dump-straight-into-place src/diagnostics/crash_report.cpp \
  '    DumpOutcome outcome = files.WriteDump(folder, unfinished_dump.data());' \
  '    DumpOutcome outcome = files.WriteDump(folder, dump.data());' unit 'ReportFolders.*'
row report-note-before-dump src/diagnostics/crash_report.cpp \
  $'    if (outcome == DumpOutcome::Written && !files.Rename(folder, unfinished_dump.data(), dump.data())) {\n      files.Remove(folder, unfinished_dump.data());\n      outcome = DumpOutcome::Failed;\n    }\n    if (!files.FinishNote(outcome) || !files.Rename(folder, unfinished_note.data(), note.data())) {\n      files.Remove(folder, unfinished_note.data());\n      return std::nullopt;\n    }\n' \
  $'    if (!files.FinishNote(outcome) || !files.Rename(folder, unfinished_note.data(), note.data())) {\n      files.Remove(folder, unfinished_note.data());\n      return std::nullopt;\n    }\n    if (outcome == DumpOutcome::Written && !files.Rename(folder, unfinished_dump.data(), dump.data())) {\n      files.Remove(folder, unfinished_dump.data());\n      outcome = DumpOutcome::Failed;\n    }\n' \
  unit 'ReportFolders.*'
row report-note-names-missing-dump src/diagnostics/crash_report.cpp '      outcome = DumpOutcome::Failed;' '' \
  unit 'ReportFolders.*'
row report-unfinished-like-finished src/diagnostics/crash_report.h \
  'inline constexpr std::string_view kUnfinishedReportPrefix = "lumaveil-unfinished-";' \
  'inline constexpr std::string_view kUnfinishedReportPrefix = "lumaveil-crash-";' unit 'ReportName.*'
row report-leftovers-kept src/diagnostics/crash_report.cpp '        (unfinished && *unfinished < reports.front())) {' \
  '        false) {' unit 'CrashReports.*'
row report-long-folder-plain src/diagnostics/crash_report.cpp '  const std::wstring whole = ExtendedLengthPath(longest);' \
  '  const std::wstring whole = longest;' unit 'ReportFolders.*'
row report-rename-keeps-older src/diagnostics/win32/crash_report_files.cpp \
  '  return MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING) != FALSE;' '  return MoveFileExW(from, to, 0) != FALSE;' \
  win 'ReportFiles.*'
row report-listing-finished-only src/diagnostics/win32/crash_report_files.cpp 'Widen(kReportFilesBegin, CP_UTF8)' \
  'Widen(ReportPrefix(ReportKind::Crash), CP_UTF8)' win 'ReportFiles.*'
row dump-module-paths-kept src/diagnostics/crash_report.cpp \
  '  return kMiniDumpWithThreadInfo | kMiniDumpFilterModulePaths | kMiniDumpFilterMemory;' \
  '  return kMiniDumpWithThreadInfo | kMiniDumpFilterMemory;' unit 'ReportDump.*'
row dump-stack-bytes-kept src/diagnostics/crash_report.cpp \
  '  return kMiniDumpWithThreadInfo | kMiniDumpFilterModulePaths | kMiniDumpFilterMemory;' \
  '  return kMiniDumpWithThreadInfo | kMiniDumpFilterModulePaths;' unit 'ReportDump.*'
row audio-output-raw-id src/diagnostics/startup_facts.cpp '" on " + BusText(device.device_id);' \
  '" on " + device.device_id;' unit 'StartupFacts.*:VolumeOutputLog.*'
row audio-bus-whole-id src/diagnostics/startup_facts.cpp '  id = id.substr(0, id.find_first_of("\\#"));' '' \
  unit 'StartupFacts.*'
row audio-device-friendly-name src/audio/win32/audio_endpoint_volume.cpp \
  $'{0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}},\n                                      24};' \
  $'{0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}},\n                                      14};' \
  win 'EndpointVolumeTest.TheDeviceIs*'
row bom-left src/settings/data_folder.cpp '  if (rest.size() == text->size()) return ByteOrderMark::None;' \
  '  return ByteOrderMark::None;' unit 'SettingsByteOrderMark.*'
row bom-in-place-always src/settings/data_folder.cpp '  if (files.WriteWhole(temporary, rest)) {' '  if (false) {' \
  unit 'SettingsByteOrderMark.*'
row bom-temporary-left src/settings/data_folder.cpp $'    files.RemoveFile(temporary);\n  }' '  }' \
  unit 'SettingsByteOrderMark.*'
row bom-never-in-place src/settings/data_folder.cpp \
  '  return files.Overwrite(settings, rest) ? ByteOrderMark::RemovedInPlace : ByteOrderMark::NotRemoved;' \
  '  return ByteOrderMark::NotRemoved;' unit 'SettingsByteOrderMark.*'
row bom-in-place-not-ended src/settings/win32/data_files.cpp \
  '  const bool written = WriteAll(handle, text) && SetEndOfFile(handle);' \
  '  const bool written = WriteAll(handle, text);' win 'DataFolder.*'
row bom-start-up-reads-first src/app/win32/win_main.cpp \
  '  const ByteOrderMark settings_mark = RemoveByteOrderMark(data_files, data.folder, GetCurrentProcessId());' \
  '  const ByteOrderMark settings_mark = ByteOrderMark::None;' e2e-audio 'DiagnosticsLog.ARunWithTheSwitch*'
row fuzz-dictionary-key-missing fuzz/settings_reader.dict $'"FramedWidth="\n' '' unit 'FuzzDictionary.*'

# The log and the panel.
row log-window-titled src/overlay/topmost_keeper.cpp '  return "a window " + ClassAndProgram(window);' \
  '  return "a window " + DescribeWindow(window);' unit 'FoughtWindow.*'
row log-path-first-folder src/diagnostics/log_paths.cpp 'if (trimmed.size() > best_length && LiesIn(shown, trimmed)) {' \
  'if (best == nullptr && LiesIn(shown, trimmed)) {' unit 'PathForLog.*'
row log-path-name-prefix src/diagnostics/log_paths.cpp \
  "  return path.size() == folder.size() || path[folder.size()] == L'\\\\' || path[folder.size()] == L'/';" \
  '  return true;' unit 'PathForLog.*'
row settings-note-kept-after-save src/app/frm_main.cpp $'    s_.platform.RemoveUnsavedNote();\n    SetSettingsNotSaved("");' \
  '    s_.platform.RemoveUnsavedNote();' unit 'FrmMainTest.SettingsNotSaved*'
row unsaved-note-not-left src/app/frm_main.cpp '  if (at_exit) s_.platform.LeaveUnsavedNote();' '' \
  unit 'FrmMainTest.SettingsNotSaved*'
row right-click-activates src/overlay/win32/overlay_window.cpp \
  '      if (HIWORD(lparam) == WM_RBUTTONDOWN && LOWORD(lparam) == HTCLIENT) return MA_NOACTIVATE;' '' \
  two-screens 'TwoScreens.ARightClick*'
row right-click-not-to-front src/app/win32/panel_window.cpp \
  '  SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);' '' \
  two-screens 'TwoScreens.ARightClick*'
row guide-key-missing docs/user-guide.txt $'  HostCallsOnUiThread = 0 (0 or 1)\n' '' unit 'UserGuide.*'

# The overlay's opacity.
row opacity-alpha-rounds-down src/overlay/frm_lumaveil.cpp 'std::nearbyint(level * 2.5)' 'std::floor(level * 2.5)' \
  unit 'OverlayTest.OpacityMaps*'

# The sweep of the kinds of slip that tests let through. Conversions of a
# system's value into the program's unit, in portable code.
row level-read-in-points src/audio/volume_output.cpp '  return static_cast<int32_t>(std::lround(scalar * 10000.0f));' \
  '  return static_cast<int32_t>(std::lround(scalar * 100.0f));' unit 'GuardianAtTheEnd.*:VolumeWatch.*'
row guardian-points-cut src/guardian/guardian_rules.cpp \
  'int32_t Points(int32_t hundredths) { return (hundredths + 50) / 100; }' \
  'int32_t Points(int32_t hundredths) { return hundredths / 100; }' unit 'GuardianRules.*'
row stall-clock-microseconds src/guardian/guardian_rules.h 'return hundred_ns / 10'"'"'000; }' \
  'return hundred_ns / 10; }' unit 'GuardianRules.*'
row overslept-at-two-looks src/guardian/guardian_rules.cpp 'return waited_ms > kOversleptLooks * wait_ms;' \
  'return waited_ms >= kOversleptLooks * wait_ms;' unit 'GuardianRules.*'
row log-clock-overflows src/diagnostics/diagnostic_log.cpp \
  '  return counts / frequency * 1000 + counts % frequency * 1000 / frequency;' \
  '  return counts * 1000 / frequency;' unit 'DiagnosticLog.*'
row tick-interval-whole-kilohertz src/overlay/tick_grid.cpp 'return frequency * interval_ms / 1000; }' \
  'return frequency / 1000 * interval_ms; }' unit 'TickGrid.*'
row tick-due-rounded-down src/overlay/tick_grid.cpp '  return -((counts * kUnitsPerSecond + frequency - 1) / frequency);' \
  '  return -(counts * kUnitsPerSecond / frequency);' unit 'TickGrid.*'
row tick-due-now-again src/overlay/tick_grid.cpp 'return elapsed / period + 1; }' \
  'return (elapsed + period - 1) / period; }' unit 'TickGrid.*'
row font-height-of-the-cell src/app/panel_layout.cpp 'return -TwipsToPixels(FontPoints(font) * 20, dpi); }' \
  'return TwipsToPixels(FontPoints(font) * 20, dpi); }' unit 'PanelLayout.*'
# Boundaries.
row channel-100-never-looked-for src/overlay/frm_lumaveil.cpp '    for (int16_t channel = 1; channel <= 100; ++channel) {' \
  '    for (int16_t channel = 1; channel < 100; ++channel) {' unit 'ProgressiveTest.*'
row frequency-range-short src/settings/options.cpp '        Set(options, key.field, std::clamp(value, 100, 1000));' \
  '        Set(options, key.field, std::clamp(value, 100, 999));' unit 'SettingsClamp.*'
row level-below-zero-as-nothing-sent src/guardian/guardian_link.cpp '    confirmed_ = std::max(level, 0);' \
  '    confirmed_ = level;' unit 'GuardianLink.*'
row touching-edge-meets src/overlay/screen_cover.cpp \
  '    const bool meets = rect.left < m.rect.left + m.rect.width && m.rect.left < rect.left + rect.width &&' \
  '    const bool meets = rect.left <= m.rect.left + m.rect.width && m.rect.left <= rect.left + rect.width &&' \
  unit 'ScreenCover.*:OverlayTest.*'
row keeper-take-back-span-long src/overlay/topmost_keeper.cpp 'return now_ms - at >= kTakeBackSpanMs; });' \
  'return now_ms - at > kTakeBackSpanMs; });' unit 'TopmostKeeper.*'
row keeper-insisting-gap-long src/overlay/topmost_keeper.cpp 'now_ms - *last_raise_ < kInsistingRaiseGapMs) return Step::Nothing;' \
  'now_ms - *last_raise_ <= kInsistingRaiseGapMs) return Step::Nothing;' unit 'TopmostKeeper.*'
row keeper-quiet-long src/overlay/topmost_keeper.cpp '    if (raising_ && now_ms - *last_raise_ >= kTopmostQuietMs) {' \
  '    if (raising_ && now_ms - *last_raise_ > kTopmostQuietMs) {' unit 'TopmostKeeper.*'
# The state after a rare sequence.
row host-answered-only-when-idle src/host/host_watch.cpp '  if (call && call->number == waiting_->number) {' \
  '  if (call) {' unit 'HostWatch.*'
row handover-taken-untouched src/guardian/guardian.cpp \
  '  if (SectionSwap(section_.fault_state, FaultHandover::Signalled, FaultHandover::Taken)) TakeFault();' \
  '  if (SectionRead(section_.fault_state) != static_cast<uint32_t>(FaultHandover::Inside)) TakeFault();' \
  unit 'GuardianFault.*'
row uncover-away-stays-hidden src/overlay/frm_lumaveil.cpp \
  $'    hidden_ = false;\n    if (shown_) s_.window.Show(o.ClickThrough == 0);' \
  '    if (shown_) s_.window.Show(o.ClickThrough == 0);' unit 'OverlayTest.*'
row keeper-vain-count-kept src/overlay/topmost_keeper.cpp $'  if (!above) {\n    vain_looks_ = 0;\n    return;\n  }' \
  $'  if (!above) {\n    return;\n  }' unit 'TopmostKeeper.*'
row framed-output-not-kept src/overlay/screen_cover.cpp $'  target.device = found.device;\n' '' unit 'FramedScreen.*'
# Rules keyed on a name with more than one spelling.
row log-slash-not-folded src/diagnostics/log_paths.cpp "  return c == L'/' ? L'\\\\' : c;" '  return c;' unit 'PathForLog.*'
row lock-named-as-started src/settings/data_folder.cpp \
  'std::wstring DataLocation::LockName() const { return InstallationLockName(program_folder); }' \
  'std::wstring DataLocation::LockName() const { return InstallationLockName(started_folder); }' unit 'DataFolder.*'
row log-short-forms-dropped src/diagnostics/log_paths.cpp \
  '    if (!other.empty() && other != folder.path) folders.push_back({std::move(other), folder.variable});' '' \
  unit 'PathForLog.*'

# ---- Running it --------------------------------------------------------------

if [ "${1:-}" = "--list" ]; then
  printf '%s\n' "${IDS[@]}"
  exit 0
fi

# count_in FILE FIND: how often FIND occurs in FILE.
count_in() {
  FIND="$2" perl -0777 -ne 'my $f = $ENV{FIND}; my $n = () = /\Q$f\E/g; print $n' "$1"
}

if [ "${1:-}" = "--check" ]; then
  bad=0
  for i in "${!IDS[@]}"; do
    n=$(count_in "$ROOT/${FILES[$i]}" "${FINDS[$i]}" 2>/dev/null || echo 0)
    [ "$n" = 1 ] || { echo "${IDS[$i]}: found $n times in ${FILES[$i]}"; bad=1; }
  done
  [ "$bad" -eq 0 ] && echo "${#IDS[@]} rows, each text found once"
  exit "$bad"
fi

selected=()
if [ $# -eq 0 ]; then
  selected=("${!IDS[@]}")
else
  for id in "$@"; do
    found=""
    for i in "${!IDS[@]}"; do [ "${IDS[$i]}" = "$id" ] && found=$i; done
    [ -n "$found" ] || { echo "no row $id (scripts/mutants.sh --list)"; exit 2; }
    selected+=("$found")
  done
fi

ensure_packages || exit 2
rm -rf "$LOGS"
mkdir -p "$LOGS"

# The work tree as it is now, committed or not. Only files that differ are
# copied, and then get a new time: the scratch builds stay incremental, and
# no object built from a break outlives it.
refresh_tree() {
  mkdir -p "$TREE"
  local file
  while IFS= read -r -d '' file; do
    cmp -s "$ROOT/$file" "$TREE/$file" && continue
    mkdir -p "$TREE/$(dirname "$file")"
    cp "$ROOT/$file" "$TREE/$file"
  done < <(cd "$ROOT" && git ls-files -z --cached --others --exclude-standard)
}

# Puts FILE back as the work tree has it, newer than what the break built.
restore() { cp "$ROOT/$1" "$TREE/$1"; }

# apply FILE FIND REPLACE: the edit, where FIND occurs exactly once.
apply() {
  local n
  n=$(count_in "$TREE/$1" "$2")
  [ "$n" = 1 ] || { echo "found $n times"; return 3; }
  FIND="$2" REPLACE="$3" perl -0777 -i -pe 'my $at = index($_, $ENV{FIND}); substr($_, $at, length($ENV{FIND})) = $ENV{REPLACE};' "$TREE/$1"
}

build_native() {
  cmake -S "$TREE" -B "$TREE/build/native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
    cmake --build "$TREE/build/native" -j"$(nproc)" --target unit_tests host_sim_tests
}

# The Windows build where the tree's own scripts (faults.sh) look for it.
build_win64() {
  cmake -S "$TREE" -B "$TREE/build/win64" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$TREE/cmake/mingw-x86_64.cmake" >/dev/null &&
    cmake --build "$TREE/build/win64" -j"$(nproc)" --target win_tests e2e_tests lumaveil lumaveil_faults quorvane lvctl
}

builder_for() {
  case "$1" in
    unit | host-sim) echo build_native ;;
    package) echo true ;;
    *) echo build_win64 ;;
  esac
}

WINDOWS_READY=""
windows_ready() {
  [ -n "$WINDOWS_READY" ] && return 0
  start_xvfb && prepare_wine "$MUTANTS/wineprefix" && WINDOWS_READY=1
}

# run_tests RUNNER FILTER: the tests, as the test command runs them; their
# exit status.
run_tests() {
  local runner="$1" filter="$2" bin="$TREE/build/win64/bin" rc
  case "$runner" in
    unit) timeout 600 "$TREE/build/native/bin/unit_tests" --gtest_filter="$filter" ;;
    host-sim) timeout 600 "$TREE/build/native/bin/host_sim_tests" --gtest_filter="$filter" ;;
    faults) windows_ready && timeout 900 bash "$TREE/tests/e2e/faults.sh" "$filter" ;;
    package) timeout 1800 bash "$TREE/scripts/package.sh" ;;
    win) windows_ready && timeout 900 "$WINE64" "$bin/win_tests.exe" --gtest_filter="$filter" ;;
    e2e) windows_ready && timeout 900 "$WINE64" "$bin/e2e_tests.exe" --gtest_filter="$filter" ;;
    e2e-audio)
      windows_ready && start_null_sink "$MUTANTS/pulse" || return 2
      local trace="$LOGS/audio-trace.log"
      : >"$trace"
      WINEDEBUG=-all,trace+mmdevapi LUMAVEIL_TRACE_LOG="$("$WINE64" winepath -w "$trace" 2>/dev/null)" \
        timeout 900 "$WINE64" "$bin/e2e_tests.exe" --gtest_filter="$filter" 2>"$trace"
      rc=$?
      stop_null_sink
      return $rc
      ;;
    two-screens | two-screens-stacked)
      # Its server and prefix in the scratch tree's build, apart from a test
      # command that may be running.
      windows_ready && stop_wine && BUILD="$TREE/build" start_two_screens || return 2
      [ "$runner" = two-screens ] || start_window_manager
      timeout 900 "$WINE64" "$bin/e2e_tests.exe" --gtest_filter="$filter"
      rc=$?
      stop_two_screens
      return $rc
      ;;
    *) echo "no runner $runner"; return 2 ;;
  esac
}

cleanup() {
  stop_wine
  stop_null_sink
  stop_two_screens
  stop_xvfb
}
trap cleanup EXIT

echo "== copying the work tree to $TREE"
refresh_tree

killed=0
survived=0
broken=0
declare -A BASELINE  # runner and filter -> pass or fail, without any break

for i in "${selected[@]}"; do
  id="${IDS[$i]}" file="${FILES[$i]}" runner="${RUNNERS[$i]}" filter="${FILTERS[$i]}"
  log="$LOGS/$id.log"
  build=$(builder_for "$runner")
  # The row's tests must pass as the tree is, or a failure proves nothing.
  key="$runner $filter"
  if [ -z "${BASELINE[$key]:-}" ]; then
    if $build >"$LOGS/baseline-build.log" 2>&1 && run_tests "$runner" "$filter" >"$LOGS/baseline-$id.log" 2>&1; then
      BASELINE[$key]=pass
    else
      BASELINE[$key]=fail
    fi
  fi
  if [ "${BASELINE[$key]}" != pass ]; then
    echo "BROKEN $id: its tests fail without the break ($LOGS/baseline-$id.log)"
    broken=$((broken + 1))
    continue
  fi
  if ! apply "$file" "${FINDS[$i]}" "${REPLACES[$i]}" >"$log" 2>&1; then
    echo "BROKEN $id: its text is no longer found once in $file"
    broken=$((broken + 1))
    restore "$file"
    continue
  fi
  if ! $build >>"$log" 2>&1; then
    echo "BROKEN $id: does not build ($log)"
    broken=$((broken + 1))
  elif run_tests "$runner" "$filter" >>"$log" 2>&1; then
    echo "SURVIVED $id"
    survived=$((survived + 1))
  else
    echo "killed $id"
    killed=$((killed + 1))
  fi
  restore "$file"
done

summary="$killed killed, $survived survived"
[ "$broken" -eq 0 ] || summary+=", $broken broken"
echo "$summary"
[ "$survived" -eq 0 ] && [ "$broken" -eq 0 ]
