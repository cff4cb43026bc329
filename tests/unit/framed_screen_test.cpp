// The framed overlay's monitor: waited for, hidden, while gone during a
// run; back where it stood once it returns; a new monitor of its own only
// where the clinician placed it in setup mode.

#include "overlay/framed_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

const Monitor kLeft{"\\\\?\\DISPLAY#GSM5B09#1", "LG HDR QHD", "\\\\.\\DISPLAY1", {0, 0, 2560, 1440}};
const Monitor kRight{"\\\\?\\DISPLAY#DEL41B8#2", "DELL U2720Q", "\\\\.\\DISPLAY2", {2560, 0, 2560, 1440}};
const CoverTarget kRightTarget{kRight.path, kRight.name, kRight.device};
// In twips at 96 dpi: on the right-hand monitor, and where Windows moves it
// when that monitor goes.
const Placement kOnRight{1500, 40500, 6000, 9000};
const Placement kMovedLeft{1500, 1500, 6000, 9000};
// Placed by the clinician on the left-hand monitor.
const Placement kOnLeft{3000, 3000, 6000, 9000};

Monitor WithoutPath(Monitor m) {
  m.path.clear();
  m.name.clear();
  return m;
}

using A = FramedScreen::Action;

// One step of a run: the monitors, where the window is, and what the screen does.
struct Look {
  const char* what;
  std::vector<Monitor> monitors;
  Monitor under;
  Placement now;
  FramedScreen::Step step;
  bool waiting;
};

void Walk(FramedScreen& screen, const std::vector<Look>& looks) {
  for (const Look& l : looks) {
    SCOPED_TRACE(l.what);
    EXPECT_EQ(screen.Look(l.under, l.now, l.monitors), l.step);
    EXPECT_EQ(screen.Waiting(), l.waiting);
  }
}

TEST(FramedScreen, WaitsHiddenWhileItsMonitorIsGoneAndReturnsToItsPlace) {
  FramedScreen screen;
  screen.Resume(kRightTarget, kOnRight);
  EXPECT_EQ(screen.RunStarts(kRight, kOnRight, {kLeft, kRight}), FramedScreen::Step{}) << "present: shown as it is";
  screen.Placed(kOnRight);
  Walk(screen, {
                   {"gone; Windows moved it left", {kLeft}, kLeft, kMovedLeft, {A::Hide, {}}, true},
                   {"still gone", {kLeft}, kLeft, kMovedLeft, {}, true},
                   {"back: to its place, to the pixel", {kLeft, kRight}, kLeft, kMovedLeft, {A::Return, kOnRight},
                    false},
                   {"on it again", {kLeft, kRight}, kRight, kOnRight, {}, false},
                   {"Windows moved it off within a look: back", {kLeft, kRight}, kLeft, kMovedLeft,
                    {A::Return, kOnRight}, false},
               });
  EXPECT_EQ(screen.Note(), "");
}

// Its monitor back on another output is known by that output from then on:
// a twin of the same model and serial (one path for both) that comes on
// the output it had before does not draw the overlay away.
TEST(FramedScreen, ItsMonitorBackOnAnotherOutputIsKnownByThatOutput) {
  Monitor right_on_3 = kRight;
  right_on_3.device = "\\\\.\\DISPLAY3";
  Monitor twin_on_2 = kRight;
  twin_on_2.rect = {5120, 0, 2560, 1440};
  FramedScreen screen;
  screen.Resume(kRightTarget, kOnRight);
  ASSERT_EQ(screen.RunStarts(kRight, kOnRight, {kLeft, kRight}), FramedScreen::Step{});
  screen.Placed(kOnRight);
  Walk(screen, {
                   {"gone", {kLeft}, kLeft, kMovedLeft, {A::Hide, {}}, true},
                   {"back on the third output", {kLeft, right_on_3}, kLeft, kMovedLeft, {A::Return, kOnRight}, false},
                   {"on it", {kLeft, right_on_3}, right_on_3, kOnRight, {}, false},
                   {"its twin on the second output", {kLeft, right_on_3, twin_on_2}, right_on_3, kOnRight, {}, false},
               });
  ASSERT_TRUE(screen.Target().has_value());
  EXPECT_EQ(screen.Target()->device, right_on_3.device) << "as the settings keep it";
}

TEST(FramedScreen, KeepsItsPlaceOnItsMonitorWhileItWaitsAndTellsThePanel) {
  FramedScreen screen;
  screen.Resume(kRightTarget, kOnRight);
  (void)screen.RunStarts(kRight, kOnRight, {kLeft, kRight});
  const Placement dragged{3000, 42000, 6000, 9000};
  screen.Placed(dragged);  // dragged on its own monitor during the run
  EXPECT_EQ(screen.Look(kLeft, kMovedLeft, {kLeft}).action, A::Hide);
  EXPECT_EQ(screen.Note(), "Overlay's screen not connected: DELL U2720Q. The overlay waits for it.");
  screen.Placed(kMovedLeft);  // a look while it waits: not its place
  EXPECT_EQ(screen.Kept(kMovedLeft), dragged) << "what Exit saves";
  EXPECT_EQ(screen.Look(kLeft, kMovedLeft, {kLeft, kRight}), (FramedScreen::Step{A::Return, dragged}));
  EXPECT_EQ(screen.Kept(dragged), dragged);
}

TEST(FramedScreen, AStartWhileItsMonitorIsGoneWaits) {
  FramedScreen screen;
  screen.Resume(kRightTarget, kOnRight);
  // The stored place shows on no monitor: the window opened at the default place.
  EXPECT_EQ(screen.RunStarts(kLeft, kMovedLeft, {kLeft}).action, A::Hide);
  EXPECT_EQ(screen.Look(kLeft, kMovedLeft, {kLeft, kRight}), (FramedScreen::Step{A::Return, kOnRight}));
}

// Setup mode shows it on a monitor that is there: placed anew there, that
// monitor is its own; left where setup mode showed it, it waits again.
TEST(FramedScreen, PlacedInSetupModeOnAnotherMonitorItBelongsThere) {
  for (const bool moved : {true, false}) {
    SCOPED_TRACE(moved ? "moved by the clinician" : "left as shown");
    FramedScreen screen;
    screen.Resume(kRightTarget, kOnRight);
    (void)screen.RunStarts(kRight, kOnRight, {kLeft, kRight});
    ASSERT_EQ(screen.Look(kLeft, kMovedLeft, {kLeft}).action, A::Hide);
    screen.SetupShows(kMovedLeft);
    screen.SetupShows(kMovedLeft);  // shown again as the run starts: the first counts
    const Placement now = moved ? Placement{2000, 3000, 6000, 9000} : kMovedLeft;
    const FramedScreen::Step step = screen.RunStarts(kLeft, now, {kLeft});
    EXPECT_EQ(step.action, moved ? A::Nothing : A::Hide);
    EXPECT_EQ(screen.Waiting(), !moved);
    ASSERT_TRUE(screen.Target().has_value());
    EXPECT_EQ(screen.Target()->path, moved ? kLeft.path : kRight.path);
  }
  // Placed anew in setup mode while its monitor is there: the one it is on.
  FramedScreen screen;
  screen.Resume(kRightTarget, kOnRight);
  screen.SetupShows(kOnRight);
  EXPECT_EQ(screen.RunStarts(kLeft, kMovedLeft, {kLeft, kRight}), FramedScreen::Step{});
  EXPECT_EQ(screen.Target()->path, kLeft.path);
}

TEST(FramedScreen, WithoutAKeptMonitorTheFirstRunTakesTheOneUnderIt) {
  struct Case {
    const char* what;
    std::vector<Monitor> monitors;
  } const cases[] = {{"two monitors", {kLeft, kRight}}, {"one monitor only", {kLeft}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FramedScreen screen;
    screen.Resume({}, {});
    EXPECT_FALSE(screen.Target().has_value());
    EXPECT_EQ(screen.RunStarts(kLeft, kMovedLeft, c.monitors), FramedScreen::Step{});
    ASSERT_TRUE(screen.Target().has_value());
    EXPECT_EQ(screen.Target()->path, kLeft.path);
    EXPECT_EQ(screen.Look(kLeft, kMovedLeft, c.monitors), FramedScreen::Step{});
  }
}

// The desktop locked: no identities, so nothing is decided; the first look
// after the unlock decides again.
TEST(FramedScreen, NoIdentitiesNoDecision) {
  FramedScreen shown, hidden;
  for (FramedScreen* s : {&shown, &hidden}) {
    s->Resume(kRightTarget, kOnRight);
    (void)s->RunStarts(kRight, kOnRight, {kLeft, kRight});
  }
  ASSERT_EQ(hidden.Look(kLeft, kMovedLeft, {kLeft}).action, A::Hide);
  const std::vector<Monitor> locked = {WithoutPath(kLeft), WithoutPath(kRight)};
  EXPECT_EQ(shown.Look(kLeft, kMovedLeft, locked), FramedScreen::Step{}) << "shown stays shown";
  EXPECT_FALSE(shown.Waiting());
  EXPECT_EQ(hidden.Look(kRight, kOnRight, locked), FramedScreen::Step{}) << "hidden stays hidden";
  EXPECT_TRUE(hidden.Waiting());
  EXPECT_EQ(hidden.Look(kLeft, kMovedLeft, {kLeft, kRight}), (FramedScreen::Step{A::Return, kOnRight}))
      << "unlocked";
  EXPECT_EQ(shown.Look(kLeft, kMovedLeft, {kLeft}).action, A::Hide) << "unlocked, its monitor gone";
}

// The framed overlay's state as a look at it tells: its monitor, and where
// it waits to go back to.
std::string State(const FramedScreen& screen) {
  if (!screen.Target()) return "no monitor";
  if (!screen.Waiting()) return "on " + screen.Target()->device;
  const Placement kept = screen.Kept(kMovedLeft);
  return screen.Note() + " Back to " + std::to_string(kept.left) + "," + std::to_string(kept.top);
}

// Every way out of every state of the framed overlay's monitor, and the
// state it leaves.
TEST(FramedScreen, EveryWayOutOfEveryStateAndTheStateItLeaves) {
  const std::vector<Monitor> both{kLeft, kRight}, left_only{kLeft};
  const std::vector<Monitor> locked{WithoutPath(kLeft), WithoutPath(kRight)};
  const Placement placed_anew{3000, 45000, 6000, 9000};  // on the right-hand monitor
  const std::string waits = "Overlay's screen not connected: DELL U2720Q. The overlay waits for it. Back to 40500,1500";
  using Go = std::function<FramedScreen::Step(FramedScreen&)>;
  const auto look = [](const Monitor& under, const Placement& now, const std::vector<Monitor>& monitors) -> Go {
    return [=](FramedScreen& f) { return f.Look(under, now, monitors); };
  };
  const auto run_starts = [](const Monitor& under, const Placement& now, const std::vector<Monitor>& monitors) -> Go {
    return [=](FramedScreen& f) { return f.RunStarts(under, now, monitors); };
  };
  const auto placed = [](const Placement& now) -> Go { return [=](FramedScreen& f) { return f.Placed(now), FramedScreen::Step{}; }; };
  const auto setup_shows = [](const Placement& now) -> Go {
    return [=](FramedScreen& f) { return f.SetupShows(now), FramedScreen::Step{}; };
  };
  const Go resume = [](FramedScreen& f) { return f.Resume(kRightTarget, kOnRight), FramedScreen::Step{}; };
  const Go off = [](FramedScreen& f) { return f.Off(), FramedScreen::Step{}; };
  const Go started = run_starts(kRight, kOnRight, both);
  const struct {
    const char* from;
    std::vector<Go> reach;
  } states[] = {
      {"none kept", {}},
      {"off", {resume, off}},
      {"kept, no run yet", {resume}},
      {"on its monitor", {resume, started}},
      {"waiting", {resume, started, look(kLeft, kMovedLeft, left_only)}},
  };
  const struct {
    const char* from;
    const char* way;
    std::vector<Go> go;  // the last one's step is checked
    FramedScreen::Step step;
    std::string after;
  } cases[] = {
      {"none kept", "a look", {look(kLeft, kMovedLeft, left_only)}, {}, "no monitor"},
      {"none kept", "a run starts: the monitor under it", {run_starts(kLeft, kMovedLeft, both)}, {}, "on \\\\.\\DISPLAY1"},
      {"none kept", "resumed", {resume}, {}, "on \\\\.\\DISPLAY2"},
      {"off", "a look", {look(kLeft, kMovedLeft, left_only)}, {}, "no monitor"},
      {"off", "placed", {placed(kMovedLeft), look(kLeft, kMovedLeft, left_only)}, {}, "no monitor"},
      {"off", "a run starts framed: the monitor under it", {run_starts(kLeft, kMovedLeft, both)}, {},
       "on \\\\.\\DISPLAY1"},
      {"kept, no run yet", "a run starts on it", {started}, {}, "on \\\\.\\DISPLAY2"},
      {"kept, no run yet", "a run starts with it gone", {run_starts(kLeft, kMovedLeft, left_only)}, {A::Hide, {}}, waits},
      {"kept, no run yet", "a run starts moved off it", {run_starts(kLeft, kMovedLeft, both)}, {A::Return, kOnRight},
       "on \\\\.\\DISPLAY2"},
      {"kept, no run yet", "placed anew in setup mode", {setup_shows(kOnRight), run_starts(kLeft, kMovedLeft, both)}, {},
       "on \\\\.\\DISPLAY1"},
      {"kept, no run yet", "off", {off}, {}, "no monitor"},
      {"on its monitor", "nothing changed", {look(kRight, kOnRight, both)}, {}, "on \\\\.\\DISPLAY2"},
      {"on its monitor", "moved off it by the system", {look(kLeft, kMovedLeft, both)}, {A::Return, kOnRight},
       "on \\\\.\\DISPLAY2"},
      {"on its monitor", "placed anew on it, then moved off", {placed(placed_anew), look(kLeft, kMovedLeft, both)},
       {A::Return, placed_anew}, "on \\\\.\\DISPLAY2"},
      {"on its monitor", "gone", {look(kLeft, kMovedLeft, left_only)}, {A::Hide, {}}, waits},
      {"on its monitor", "no identities given", {look(kLeft, kMovedLeft, locked)}, {}, "on \\\\.\\DISPLAY2"},
      {"on its monitor", "off", {off}, {}, "no monitor"},
      {"waiting", "still gone", {look(kLeft, kMovedLeft, left_only)}, {}, waits},
      {"waiting", "placed where the system moved it", {placed(kMovedLeft), look(kLeft, kMovedLeft, left_only)}, {},
       waits},
      {"waiting", "no identities given", {look(kLeft, kMovedLeft, locked)}, {}, waits},
      {"waiting", "back", {look(kLeft, kMovedLeft, both)}, {A::Return, kOnRight}, "on \\\\.\\DISPLAY2"},
      {"waiting", "setup mode shows it where it is, the run starts", {setup_shows(kMovedLeft),
                                                                      run_starts(kLeft, kMovedLeft, left_only)},
       {A::Hide, {}}, waits},
      {"waiting", "placed anew in setup mode", {setup_shows(kMovedLeft), run_starts(kLeft, kOnLeft, left_only)}, {},
       "on \\\\.\\DISPLAY1"},
      {"waiting", "off", {off}, {}, "no monitor"},
      {"waiting", "resumed", {resume}, {}, "on \\\\.\\DISPLAY2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + ": " + c.way);
    FramedScreen screen;
    const auto state = std::ranges::find_if(states, [&](const auto& s) { return std::string(s.from) == c.from; });
    ASSERT_NE(state, std::end(states));
    for (const Go& step : state->reach) (void)step(screen);
    FramedScreen::Step last;
    for (const Go& step : c.go) last = step(screen);
    EXPECT_EQ(last, c.step);
    EXPECT_EQ(State(screen), c.after);
  }
}

TEST(FramedScreen, OffWhileCovering) {
  FramedScreen screen;
  screen.Resume(kRightTarget, kOnRight);
  screen.Off();
  EXPECT_FALSE(screen.Target().has_value());
  EXPECT_EQ(screen.Look(kLeft, kMovedLeft, {kLeft}), FramedScreen::Step{});
  EXPECT_EQ(screen.RunStarts(kLeft, kMovedLeft, {kLeft, kRight}), FramedScreen::Step{}) << "framed again: adopts";
  EXPECT_EQ(screen.Target()->path, kLeft.path);
}

}  // namespace
