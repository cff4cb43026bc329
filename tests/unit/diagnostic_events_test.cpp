// What the panel and the overlay tell the diagnostics log: changes, never
// every tick, and how the program ended.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/diagnostic_log.h"
#include "memory_log_sink.h"
#include "overlay_fixture.h"
#include "panel_fixture.h"

namespace {

// Drives the overlay form and the panel form against fakes and compares the lines they leave in a
// diagnostics log with exact expected text. Each test sets up fake host, window, platform or
// settings state, calls the form as a user or timer would, then takes the lines with
// PendingEvents. Taking them empties the log, so a second call sees only what was logged since,
// and several tests use that to discard set-up noise. Where only one kind of line matters, the
// events are narrowed by prefix with their order kept, so the order of logging is checked too.
std::vector<std::string> Starting(const std::vector<std::string>& events, const std::string& prefix) {
  std::vector<std::string> found;
  for (const auto& e : events) {
    if (e.starts_with(prefix)) found.push_back(e);
  }
  return found;
}

// The log must be declared before the form: members are built in declaration order and destroyed
// in reverse, so the pointer given to the form stays valid for the form's whole life.
class OverlayEvents : public overlay_fakes::OverlayTest {
 protected:
  // A clock that stands still, so no expected line depends on how fast the test runs.
  DiagnosticLog log{[] { return int64_t{0}; }};
  frmLumaveil logged{{options, volume, window, timer, thread, ".", &log}};
};

TEST_F(OverlayEvents, TheHostsStatusesAreLoggedWhenTheyChange) {
  // One system status for each of the nine ticks below. Five of them are 1, and five feedback
  // statuses follow, which fits one feedback read per tick at status 1: 1, 1, 2, 2, 9 gives three
  // lines, all between system status 1 and the final 2.
  host.system = {5, 5, 1, 1, 1, 1, 1, 2, 2};
  host.feedback = {1, 1, 2, 2, 9};
  logged.ProgressiveAudio(false);
  logged.startFeedback();
  (void)PendingEvents(log);
  for (int i = 0; i < 9; ++i) timer.Fire();
  EXPECT_EQ(Starting(PendingEvents(log), "host"),
            (std::vector<std::string>{"host system status 5 (Quorvane Initialised)",
                                      "host system status 1 (Receiving data)", "host feedback status 1",
                                      "host feedback status 2", "host feedback status 9",
                                      "host system status 2 (Quorvane Paused)"}));

  // A status without a known text is logged as its bare number. 70000 does not fit in 16 bits, so
  // a status narrowed on its way to the log would show as 4464 instead.
  host.system = {70000};
  logged.startFeedback();  // each run shows the host's state at its start
  timer.Fire();
  EXPECT_EQ(Starting(PendingEvents(log), "host"), (std::vector<std::string>{"host system status 70000"}));
}

TEST_F(OverlayEvents, EachRunIsLoggedWithItsModeAndInterval) {
  // The order of the cases matters, as they share one form and each keeps what the earlier ones
  // set. Auto fade stays on from the second case, so the last two also show that PELOX and
  // progressive audio are named ahead of it.
  const struct {
    const char* name;
    // The lambdas capture the fixture, so a plain function pointer could not hold them.
    std::function<void()> configure;
    const char* started;
  } cases[] = {
      {"plain", [&] { logged.DisableAutoFade(), logged.ProgressiveAudio(false); }, "feedback started: plain, every 100 ms"},
      {"auto fade", [&] { logged.EnableAutoFade(), logged.ProgressiveAudio(false); }, "feedback started: auto fade, every 50 ms"},
      {"PELOX", [&] { options.PELOXActive = 1, logged.PELOXActive(true), logged.ProgressiveAudio(false); },
       "feedback started: PELOX, every 4 ms"},
      {"progressive", [&] { options.PELOXActive = 0, logged.ProgressiveAudio(true); },
       "feedback started: progressive audio, every 32 ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.configure();
    logged.startFeedback();
    logged.stopFeedback();
    // Stopping a run that is already stopped must log nothing: the list below allows one "feedback
    // stopped" for each case.
    logged.stopFeedback();
    const auto events = PendingEvents(log);
    EXPECT_EQ(Starting(events, "feedback"), (std::vector<std::string>{c.started, "feedback stopped"}));
  }
  // Back to the plain mode, where the interval is UpdateFrequency itself. In another mode the 250
  // set below would not be the expected figure.
  logged.DisableAutoFade();
  logged.ProgressiveAudio(false);
  logged.startFeedback();
  // Changing the option alone does not reach the running timer; ChangeTimingInterval applies it,
  // and that is what gets logged.
  options.UpdateFrequency = 250;
  logged.ChangeTimingInterval();
  // Closes the overlay with the run still going, so the stop must be logged here without a call to
  // stopFeedback, and once only.
  logged.unloadMeNow();
  const auto events = PendingEvents(log);
  EXPECT_EQ(Starting(events, "interval"), (std::vector<std::string>{"interval now 250 ms"}));
  EXPECT_EQ(Starting(events, "feedback stopped").size(), 1u) << "closing the overlay stops the run";
}

// Alpha is two and a half times the level: 40 gives 100, 50 gives 125, 100 gives 250. The level of
// 100 that heads the expected list is never asked for here; it is the one the overlay has before
// the first call takes effect.
TEST_F(OverlayEvents, TheOverlaysLevelIsLoggedWhenItChangesAndARefusedWindowIsTold) {
  logged.SetOpacityLevel(40);
  logged.SetOpacityLevel(40);
  // The same request for 40 now yields 50, because the minimum lifts it. What is compared with the
  // last logged level is therefore the level in effect, not the one asked for.
  options.OpacityMinimum = 50;
  logged.SetOpacityLevel(40);
  EXPECT_EQ(Starting(PendingEvents(log), "overlay"),
            (std::vector<std::string>{"overlay level 100, alpha 250", "overlay level 40, alpha 100",
                                      "overlay level 50, alpha 125"}));

  // The overlay is closed first so that Show has to create a window again; otherwise the refusal
  // set below would not come into play.
  logged.unloadMeNow();
  (void)PendingEvents(log);
  window.refuse_create = true;
  logged.Show();
  EXPECT_EQ(Starting(PendingEvents(log), "overlay"),
            (std::vector<std::string>{"overlay window could not be created: no video output until it is opened again"}));
}

// On the trainee's screen: click-through turned on and off, a screen
// covered, and the overlay put back on top, folded while a player insists,
// until the log says that it insists; a raise that the system took without
// a word and changed nothing is told as such.
TEST_F(OverlayEvents, TheTraineesScreenIsLogged) {
  // The expected lines put click-through on after the covered screen and off at the very end, so
  // it follows the start and stop of the run, not Show.
  options.ClickThrough = 1;
  logged.Show();
  logged.SetCover(true);
  logged.ProgressiveAudio(false);
  logged.startFeedback();
  // Five rounds at 200 ms steps, with the player back on top before each check. They yield one
  // full line, a count of 2 and the line saying that it insists, instead of five lines.
  for (int64_t t : {200, 400, 600, 800, 1000}) {
    window.ComeOver(5, "Player");
    window.OrderMayHaveChanged(t);
  }
  // With the player gone, the next check ends the insistence and says so, which lets the next
  // window start from a fresh count.
  window.GoAway(5);
  window.OrderMayHaveChanged(1200);
  window.ComeOver(6, "Start");
  // The handle 6 is the window brought over just above. It has to be in the higher band before the
  // next check, so that even the first raise leaves it on top.
  window.higher_band.insert(reinterpret_cast<WindowHandle>(6));
  // Three raises in vain: the first has its own line, the other two become "2 more times", and
  // then comes the verdict that this window cannot be passed.
  for (int64_t t : {1400, 1600, 1800}) window.OrderMayHaveChanged(t);
  logged.stopFeedback();
  // Several prefixes are gathered in one pass, since separate calls to Starting would lose the
  // order between them. Level changes are left out, as another test covers them.
  std::vector<std::string> told;
  for (const auto& e : PendingEvents(log)) {
    if ((e.starts_with("overlay") && !e.starts_with("overlay level")) || e.starts_with("click-through") || e.starts_with("a window") ||
        e.starts_with("no window") || e.starts_with("the overlay")) {
      told.push_back(e);
    }
  }
  // Windows are told by class and program. The texts given to ComeOver, "Player" and "Start",
  // appear in none of these lines.
  EXPECT_EQ(told, (std::vector<std::string>{
                      "overlay covers the screen DELL U2720Q (\\\\.\\DISPLAY2) at 2560,0, 2560 x 1440 pixels, 96 dpi",
                      "click-through on: clicks pass through the overlay",
                      "overlay put back on top, above a window (VideoWindow, player.exe)",
                      "overlay raised the same way 2 more times",
                      "a window (VideoWindow, player.exe) keeps taking the top back: the panel names it, and the "
                      "overlay goes above it at most every 10 s",
                      "no window keeps the overlay from the top any more",
                      "overlay raised in vain: a window (VideoWindow, player.exe) stays above it",
                      "overlay raised the same way 2 more times",
                      "the overlay cannot go above a window (VideoWindow, player.exe), which stays above every "
                      "topmost window: the panel names it, and the overlay tries again at most every 10 s",
                      "click-through off: the overlay takes clicks",
                  }));
}

// As with the overlay's fixture, the log comes before the form that points to it.
class PanelEvents : public panel_fakes::FrmMainTest {
 protected:
  DiagnosticLog log{[] { return int64_t{0}; }};
  frmMain logged{{options, settings, ".", host, window, platform, overlay, &log}};
};

// The settings the run started with, as start-up's rules left them: a
// stored PELOXActive taken back, a level out of range brought in; texts
// quoted, so that an empty one shows.
TEST_F(PanelEvents, StartUpWithItsSettingsSetupAndTheWayOutAreLogged) {
  // The leading spaces do not make a value unreadable: " 180" is read and brought down to 100,
  // whereas an unreadable value would stay at 0 and be counted in the "settings loaded" line.
  settings = FakeSettingsFile({{"PELOXActive", " 1"}, {"VolumeMaximum", " 180"}, {"TestMode", "3"}});
  // The map above fills [General]; a value of another section has to be put in by name. It is
  // logged although Cover is 0.
  settings.Put("Extras", "CoverMonitorName", "DELL U2720Q");
  ASSERT_TRUE(logged.Load());
  logged.btnSetup_Click();
  window.height = 7770;
  // The second click leaves setup mode and saves, which accounts for the first "settings saved";
  // the second one belongs to the exit.
  logged.btnSetup_Click();
  logged.ExitProgram(WayOut::EscapeKey);
  // The whole log is compared, so any line added to start-up, setup or exit has to be added here
  // in its place.
  EXPECT_EQ(PendingEvents(log),
            (std::vector<std::string>{
                "host version 3.6.4: supported", "settings loaded",
                "settings [General]: AudioActive=1 VideoActive=1 UpdateFrequency=100 VolumeInhibit=0 "
                "OpacityInhibit=100 AutoFade=1 TestMode=3 ProgressiveFeedback=0 InvertSound=0 DisplayStatistics=0 "
                "OneSD=0 Top=0 Left=0 Height=0 Width=0 CPTop=0 CPLeft=0 CPHeight=0 CPWidth=0 VolumeMaximum=100 "
                "OpacityMinimum=0 InitialiseLumaveilToMinimumOpacity=0 PELOXActive=0",
                "settings [Extras]: ClickThrough=0 OverlayTop=0 OverlayLeft=0 OverlayHeight=0 OverlayWidth=0 "
                "PanelTop=0 PanelLeft=0 PanelHeight=0 PanelWidth=0 PlacementDpi=96 Cover=0 CoverMonitor=\"\" "
                "CoverMonitorPath=\"\" CoverMonitorName=\"DELL U2720Q\" FramedTop=0 FramedLeft=0 FramedHeight=0 "
                "FramedWidth=0 OverlayMonitor=\"\" OverlayMonitorPath=\"\" OverlayMonitorName=\"\" "
                "HostCallsOnUiThread=0",
                "setup mode entered", "setup mode left", "settings saved", "ending: the Escape key",
                "settings saved"}));
}

TEST_F(PanelEvents, WhatTheSettingsFileRefusedIsCounted) {
  // Both values count as unreadable, the word and the number that is too large, hence the 2 in the
  // expected line.
  settings = FakeSettingsFile({{"Top", "x"}, {"Left", "99999"}});
  // These names refuse to be written, not read: AudioActive is among them and yet the count of
  // unreadable values stays at 2. The 44 is the number of values a save writes, so a setting added
  // to the save changes it.
  settings.failing = {"AudioActive", "Top", "PELOXActive"};
  ASSERT_TRUE(logged.Load());
  logged.ExitProgram(WayOut::CloseBox);
  std::vector<std::string> events = PendingEvents(log);
  // The two long settings lines are checked in full by the test above and would only hide the
  // counts here.
  std::erase_if(events, [](const std::string& e) { return e.starts_with("settings ["); });
  EXPECT_EQ(events, (std::vector<std::string>{"host version 3.6.4: supported",
                                                   "settings loaded; unreadable values left at 0: 2",
                                                   "ending: the close box",
                                                   "settings not saved: 3 of 44 values could not be written"}));
}

TEST_F(PanelEvents, EndingsAtStartUpAreLogged) {
  platform.marker = true;
  platform.answer = MessageAnswer::No;
  EXPECT_FALSE(logged.Load());
  // Lowers the host from 3.6.4 to 3.6.3. The version is logged first, but the question about the
  // marker still comes before the start is refused for it, so the answer must be Yes to get that
  // far.
  host.version[2] = 3;
  platform.answer = MessageAnswer::Yes;
  EXPECT_FALSE(logged.Load());
  // No Load has succeeded, so leaving must not save: the settings in memory were never taken into
  // use.
  logged.ExitProgram(WayOut::SessionEnd);
  EXPECT_EQ(PendingEvents(log), (std::vector<std::string>{
                             "host version 3.6.4: supported", "marker found: asking whether another Lumaveil runs",
                             "ended at start-up: answered No", "host version 3.6.3: not supported",
                             "marker found: asking whether another Lumaveil runs",
                             "ended at start-up: the host is too old",
                             "ended at start-up by the end of the Windows session: nothing saved"}));
}

TEST_F(PanelEvents, AMarkerThatCannotBeMadeIsLoggedAndTheRunGoesOn) {
  platform.marker_can_be_made = false;
  // The start must succeed all the same; the missing marker costs only the question at a second
  // start.
  ASSERT_TRUE(logged.Load());
  EXPECT_EQ(Starting(PendingEvents(log), "marker"),
            (std::vector<std::string>{"marker not made: a second start will not ask whether this one runs"}));
}

// A fault leaves the marker: the next start's log names the report of the
// run that left it, and no other.
TEST_F(PanelEvents, TheNextStartAfterAFaultSaysWhereItsReportIs) {
  const WallTime marker_written{2026, 12, 16, 17, 0, 0};
  // The time inside the name plays no part. The third case reuses this name for a report dated a
  // day earlier and expects it not to be told.
  const std::string note = "C:\\Lumaveil\\lumaveil-crash-20261216-171153.txt";
  const std::string told = "the last run ended with a fault; its report: " + note;
  // A report is told when a marker is there and the report is not older than it. Times are in
  // whole seconds, so an equal time counts as the same run's.
  struct Case {
    const char* name;
    bool marker;
    std::optional<WallTime> report;
    bool tells;
  } const cases[] = {
      {"a report made after the marker", true, WallTime{2026, 12, 16, 17, 11, 53}, true},
      {"a fault in the second the run started", true, marker_written, true},
      {"only a report of an earlier run", true, WallTime{2026, 12, 15, 9, 0, 0}, false},
      {"the marker left by an end that was no fault", true, std::nullopt, false},
      {"no marker: the last run ended through Exit", false, WallTime{2026, 12, 16, 17, 11, 53}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform.marker = c.marker;
    platform.marker_written = marker_written;
    // Cleared in each round, or the case without a report would inherit the one before it.
    platform.crash_report.reset();
    if (c.report) platform.crash_report = CrashReportFound{note, *c.report};
    ASSERT_TRUE(logged.Load());
    const std::vector<std::string> events = PendingEvents(log);
    EXPECT_EQ(std::count(events.begin(), events.end(), told), c.tells ? 1 : 0);
    if (c.tells) {
      // Right after the host version at index 0 and before the question, so that the log explains
      // the marker before it says that the user was asked.
      EXPECT_EQ(events[1], told);
      EXPECT_EQ(events[2], "marker found: asking whether another Lumaveil runs");
    }
  }
}

// A run answered Yes to the marker a fault left, then ended by End task,
// leaves that marker again: the start after it must not name the fault's
// report, which is older than the run that last went on with the marker.
TEST_F(PanelEvents, TheStartAfterARunEndedWithoutExitNamesNoOlderReport) {
  const std::string note = "C:\\Lumaveil\\lumaveil-crash-20261216-171153.txt";
  platform.marker = true;
  platform.marker_written = WallTime{2026, 12, 16, 17, 0, 0};
  platform.crash_report = CrashReportFound{note, WallTime{2026, 12, 16, 17, 11, 53}};
  // Going on after Yes dates the marker anew. The first start compares 17:11:53 with 17:00:00 and
  // tells; the second compares it with 17:12:30, finds the report 37 seconds older and stays
  // silent.
  platform.adopted_at = WallTime{2026, 12, 16, 17, 12, 30};
  ASSERT_TRUE(logged.Load());  // told, answered Yes; then ended with no code of its own run
  ASSERT_TRUE(logged.Load());
  const std::vector<std::string> events = PendingEvents(log);
  EXPECT_EQ(std::count(events.begin(), events.end(), "the last run ended with a fault; its report: " + note), 1);
}

// Why a start asks, though no marker was there when it looked.
TEST_F(PanelEvents, WhyASecondStartAsksIsLogged) {
  platform.lock = InstallationLock::HeldByAnother;
  platform.answer = MessageAnswer::No;
  EXPECT_FALSE(logged.Load());
  // An abandoned lock is noted but is no reason to ask; the question in this start comes from the
  // marker that appeared meanwhile. The answer is still No from above.
  platform.lock = InstallationLock::Abandoned;
  platform.marker_made_meanwhile = true;
  EXPECT_FALSE(logged.Load());
  EXPECT_EQ(PendingEvents(log),
            (std::vector<std::string>{
                "host version 3.6.4: supported",
                "no marker, but another copy of this installation holds its lock: asking whether another Lumaveil runs",
                "ended at start-up: answered No", "host version 3.6.4: supported",
                "a copy of this installation ended without letting its lock go",
                "marker made by another start since this one looked: asking whether another Lumaveil runs",
                "ended at start-up: answered No"}));
}

TEST_F(PanelEvents, TheLogIsWrittenOutBeforeTheProcessEnds) {
  // Declared before the log that writes to it, so that it is destroyed after it.
  MemoryLogSink sink;
  DiagnosticLog written([] { return int64_t{0}; }, &sink);
  // A form of its own, because the fixture's log has no sink to write to.
  frmMain form_with_file{{options, settings, ".", host, window, platform, overlay, &written}};
  ASSERT_TRUE(form_with_file.Load());
  form_with_file.ExitProgram(WayOut::ExitButton);
  ASSERT_EQ(platform.exits, (std::vector<int>{0}));
  // The log is still alive and the test never flushes it, so these lines can be relied on here
  // only because ExitProgram wrote them out. The fake platform records the exit code, which lets
  // the test go on and look.
  EXPECT_TRUE(sink.Text().ends_with("ending: the Exit button\r\n       0 settings saved\r\n")) << sink.Text();
}

}  // namespace
