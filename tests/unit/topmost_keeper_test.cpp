// Keeping the overlay on top: which windows it fights, and how often it
// raises itself against one that insists, on a simulated clock.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "overlay/topmost_keeper.h"

namespace {

WindowHandle Handle(uintptr_t n) { return reinterpret_cast<WindowHandle>(n); }

// ---- What is fought ----

// The overlay covers the right-hand of two 2560 x 1440 screens.
constexpr ScreenRect kRightScreen{2560, 0, 2560, 1440};

WindowAbove Window(const char* title, const char* class_name, ScreenRect shown, const char* program = "player.exe") {
  WindowAbove w;
  w.handle = Handle(7);
  w.title = title;
  w.class_name = class_name;
  w.program = program;
  w.shown = shown;
  return w;
}

TEST(FoughtWindow, OnlyWhatShowsOverTheOverlayAndIsNoDialogMenuOrShellWindow) {
  const ScreenRect over{3000, 200, 800, 600};
  WindowAbove cloaked = Window("Film", "VideoWindow", over);
  cloaked.cloaked = true;
  WindowAbove taskbar = Window("", "Shell_SecondaryTrayWnd", {2560, 1392, 2560, 48}, "explorer.exe");
  taskbar.shell = true;
  WindowAbove flyout = Window("Volume", "Windows.UI.Core.CoreWindow", over, "ShellExperienceHost.exe");
  struct Case {
    const char* what;
    WindowAbove window;
    bool covering_screen;
    bool fought;
  } const cases[] = {
      {"a player over it", Window("Film", "VideoWindow", over), false, true},
      {"a system-modal alarm box", Window("Battery low", "#32770", over, "ups.exe"), false, false},
      {"a menu", Window("", "#32768", over), false, false},
      {"a tooltip", Window("", "tooltips_class32", over), false, false},
      {"a window cloaked on another virtual desktop", cloaked, false, false},
      {"a flyout of the shell", flyout, true, false},
      {"the taskbar of the screen it covers", taskbar, true, true},
      {"the taskbar when it only lies over a part of the screen", taskbar, false, false},
      {"a maximised window of the left-hand screen, its borders left out", Window("Notes", "Editor", {0, 0, 2560, 1400}),
       true, false},
      {"the same window as its frame counts, 8 pixels onto this screen",
       Window("Notes", "Editor", {-8, -8, 2576, 1416}), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Stacking stacking{true, kRightScreen, {c.window}};
    const std::optional<Covering> fought = FoughtWindow(stacking, c.covering_screen);
    EXPECT_EQ(fought.has_value(), c.fought);
  }
}

TEST(FoughtWindow, TheNearestFoughtWindowIsNamedForThePanelAndForTheLog) {
  const ScreenRect over{3000, 200, 800, 600};
  WindowAbove game = Window("Race", "UnityWndClass", over, "race.exe");
  game.handle = Handle(9);
  const Stacking stacking{true, kRightScreen, {Window("", "tooltips_class32", over), game,
                                               Window("Film", "VideoWindow", over)}};
  EXPECT_EQ(FoughtWindow(stacking, false),
            (Covering{Handle(9), "\"Race\" (UnityWndClass, race.exe)", "a window (UnityWndClass, race.exe)"}));

  const std::string kOutOfBand = "every window: it had been put out of the topmost band";
  EXPECT_EQ(FoughtWindow({false, kRightScreen, {}}, false), (Covering{nullptr, kOutOfBand, kOutOfBand}))
      << "put out of the topmost band by another program";
}

// The panel, on the clinician's own screen, names a window by its title
// too; the log, which a clinic sends to support, never: a title may carry a
// patient's name or the film of a session.
TEST(FoughtWindow, TheLogNamesAWindowByClassAndProgramNeverByItsTitle) {
  const struct {
    const char* title;
    const char* class_name;
    const char* program;
    const char* panel;
    const char* log;
  } cases[] = {
      {"Jane Doe - session 12.mkv", "Qt5QWindowIcon", "vlc.exe", "\"Jane Doe - session 12.mkv\" (Qt5QWindowIcon, vlc.exe)",
       "a window (Qt5QWindowIcon, vlc.exe)"},
      {"Film", "VideoWindow", "", "\"Film\" (VideoWindow)", "a window (VideoWindow)"},
      {"\xe5\xbc\xa0\xe4\xbc\x9f", "AccInsister", "insister.exe", "\"\xe5\xbc\xa0\xe4\xbc\x9f\" (AccInsister, insister.exe)",
       "a window (AccInsister, insister.exe)"},
      {"", "UnityWndClass", "race.exe", "\"\" (UnityWndClass, race.exe)", "a window (UnityWndClass, race.exe)"},
      // A title that is also the class or the program's name is no secret.
      {"AccInsister", "AccInsister", "insister.exe", "\"AccInsister\" (AccInsister, insister.exe)",
       "a window (AccInsister, insister.exe)"},
  };
  const ScreenRect over{3000, 200, 800, 600};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.panel);
    const WindowAbove window = Window(c.title, c.class_name, over, c.program);
    EXPECT_EQ(DescribeWindow(window), c.panel);
    EXPECT_EQ(LogWindowName(window), c.log);
    const std::optional<Covering> fought = FoughtWindow({true, kRightScreen, {window}}, false);
    ASSERT_TRUE(fought.has_value());
    EXPECT_EQ(fought->name, c.panel);
    EXPECT_EQ(fought->log_name, c.log);
    if (*c.title != '\0' && std::string(c.title) != c.class_name) {
      EXPECT_EQ(fought->log_name.find(c.title), std::string::npos) << "the title is never in the log's name";
    }
  }
}

// ---- How often, against a window that insists ----

// Another program's window as it behaves over time: when it is above the
// overlay, and whether a raise can get above it.
struct Other {
  std::function<bool(int64_t)> takes_top;  // at this millisecond it makes itself topmost
  int64_t gone_at = INT64_MAX;             // closed or moved away
  bool higher_band = false;
  int raises_in_vain = 0;  // its first raises: it took the top back before the look after them (a busy machine)
};

struct Outcome {
  int raises = 0;
  std::optional<int64_t> insisting_from, insisting_until;
  Insistence why = Insistence::None;  // as it was first named
};

// The periodic look every 200 ms over seconds of time.
Outcome Simulate(const Other& other, int64_t until_ms) {
  const Covering window{Handle(5), "\"Game\" (GameWindow, game.exe)", "a window (GameWindow, game.exe)"};
  TopmostKeeper keeper;
  Outcome run;
  bool above = false;
  for (int64_t t = 0; t < until_ms; ++t) {
    if (t >= other.gone_at) above = false;
    else if (other.takes_top(t)) above = true;
    if (t % 200 != 0) continue;
    const auto seen = [&] { return above ? std::optional(window) : std::nullopt; };
    if (keeper.Look(t, seen()) == TopmostKeeper::Step::Raise) {
      ++run.raises;
      if (!other.higher_band && run.raises > other.raises_in_vain) above = false;
      keeper.Raised(t, seen());
    }
    if (keeper.Insisting() && !run.insisting_from) run.insisting_from = t, run.why = keeper.Why();
    if (!keeper.Insisting() && run.insisting_from && !run.insisting_until) run.insisting_until = t;
  }
  return run;
}

TEST(TopmostKeeper, RaisesAtOnceThenAtMostEveryTenSecondsAgainstAWindowThatInsists) {
  const auto from_100ms = [](int64_t t) { return t == 100; };
  const auto every_frame = [](int64_t t) { return t >= 100 && t % 16 == 4; };
  const auto every_1500ms = [](int64_t t) { return t % 1500 == 100; };
  const auto frames_until_3s = [](int64_t t) { return t >= 100 && t < 3000 && t % 16 == 4; };
  using enum Insistence;
  struct Case {
    const char* what;
    Other other;
    int raises;
    std::optional<int64_t> insisting_from, insisting_until;
    Insistence why;
  } const cases[] = {
      {"once, as a player made always on top", {from_100ms}, 1, {}, {}, None},
      {"every frame for 12 s: three raises, then one after 10 s", {every_frame}, 4, 800, {}, TakesTopBack},
      {"every 1.5 s: raised each time, never insisting", {every_1500ms}, 8, {}, {}, None},
      {"in a higher band: named after three looks in vain, tried again every 10 s", {from_100ms, INT64_MAX, true},
       4, 600, {}, HigherBand},
      {"every frame, back on top before the look after each of its first two raises: still one that takes the "
       "top back",
       {every_frame, INT64_MAX, false, 2}, 6, 1200, {}, TakesTopBack},
      {"stops insisting at 3 s: on top again at the raise after 10 s", {frames_until_3s}, 4, 800, 10800, TakesTopBack},
      {"closes at 5 s", {every_frame, 5000}, 3, 800, 5000, TakesTopBack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome run = Simulate(c.other, 12000);
    EXPECT_EQ(run.raises, c.raises);
    EXPECT_EQ(run.insisting_from, c.insisting_from);
    EXPECT_EQ(run.insisting_until, c.insisting_until);
    EXPECT_EQ(run.why, c.why);
  }
}

// A window above an alarm above the overlay is asked to go beneath; its
// program's thread makes the move when it next reads its messages. Against
// one that does not answer, at most one move is on its way at a time, each
// judged vain at the first look a second after it, and after three the
// window is named and asked again at most every 10 s.
TEST(TopmostKeeper, AWindowAskedToGoBeneathIsJudgedALookASecondLater) {
  struct Case {
    const char* what;
    int64_t reads_messages_from;  // before this, its thread reads none
    bool keeps_beneath;           // once moved, it stays there
    std::vector<int64_t> moves;   // when the overlay asked it to move
    std::optional<int64_t> named_from;
    Insistence why;
  } const cases[] = {
      {"answering: one move", 0, true, {0}, {}, Insistence::None},
      {"loading for 2.5 s: a move a second, done when it answers", 2500, true, {0, 1000, 2000}, {}, Insistence::None},
      {"not answering for 15 s: three moves, named, then one after 10 s", 15000, true, {0, 1000, 2000, 12000}, 3000,
       Insistence::DoesNotMove},
      {"answering, but on top again at once: named as one out of reach", 0, false, {0, 1000, 2000, 12000}, 3000,
       Insistence::HigherBand},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TopmostKeeper keeper;
    bool above = true;
    int queued = 0;  // moves in its message queue
    std::vector<int64_t> moves;
    std::optional<int64_t> named_from;
    Insistence why = Insistence::None;
    for (int64_t t = 0; t < 14000; t += 200) {
      if (t >= c.reads_messages_from && queued > 0) {
        above = !c.keeps_beneath;
        queued = 0;
      }
      Covering game{Handle(5), "\"Race\" (UnityWndClass, race.exe)", "a window (UnityWndClass, race.exe)"};
      game.answers = queued == 0;
      if (keeper.Look(t, above ? std::optional(game) : std::nullopt) == TopmostKeeper::Step::Raise) {
        moves.push_back(t);
        keeper.MoveSent(t, game.window);
        ++queued;
      }
      if (keeper.Insisting() && !named_from) named_from = t, why = keeper.Why();
    }
    EXPECT_EQ(moves, c.moves);
    EXPECT_EQ(named_from, c.named_from);
    EXPECT_EQ(why, c.why);
  }
}

// A move on its way to one window does not hold up a raise against another
// that comes over the overlay meanwhile; the first is waited for again once
// it is the nearest.
TEST(TopmostKeeper, AMoveOnItsWayToOneWindowIsWaitedForOnlyWhileThatWindowIsNearest) {
  const Covering game{Handle(5), "\"Race\"", "a window (UnityWndClass)"};
  const Covering player{Handle(6), "\"Film\"", "a window (VideoWindow)"};
  TopmostKeeper keeper;
  ASSERT_EQ(keeper.Look(0, game), TopmostKeeper::Step::Raise);
  keeper.MoveSent(0, game.window);
  EXPECT_EQ(keeper.Look(200, player), TopmostKeeper::Step::Raise) << "another window";
  keeper.Raised(200, std::nullopt);
  EXPECT_EQ(keeper.Look(400, game), TopmostKeeper::Step::Nothing) << "its move still on its way";
  EXPECT_EQ(keeper.Look(1000, game), TopmostKeeper::Step::Raise) << "judged in vain: asked again";
}

TEST(TopmostKeeper, ARunOfRaisesEndsAfterTwoSecondsOnTop) {
  const Covering window{Handle(5), "\"Film\"", "a window (VideoWindow)"};
  TopmostKeeper keeper;
  ASSERT_EQ(keeper.Look(0, window), TopmostKeeper::Step::Raise);
  keeper.Raised(0, std::nullopt);
  EXPECT_EQ(keeper.Look(1800, std::nullopt), TopmostKeeper::Step::Nothing);
  EXPECT_EQ(keeper.Look(2000, std::nullopt), TopmostKeeper::Step::RaisesEnded);
  EXPECT_EQ(keeper.Look(2200, std::nullopt), TopmostKeeper::Step::Nothing) << "once";
}

// Each of the keeper's gaps ends exactly where it says: take-backs count
// within 2 s, a window that insists is raised against again after 10 s, a
// move asked of a window is judged a second after, and a run of raises ends
// after 2 s on top.
TEST(TopmostKeeper, EachGapEndsExactlyWhereItSays) {
  using enum TopmostKeeper::Step;
  const Covering game{Handle(5), "\"Race\"", "a window (UnityWndClass)"};
  // A look that finds it above: raised, and the raise worked.
  const auto took_top_back = [&](TopmostKeeper& keeper, int64_t t) {
    const TopmostKeeper::Step step = keeper.Look(t, game);
    if (step == Raise) keeper.Raised(t, std::nullopt);
    return step;
  };
  struct Case {
    const char* what;
    std::function<TopmostKeeper::Step(TopmostKeeper&)> run;  // the last look's step
    TopmostKeeper::Step step;
    bool insisting;
  } const cases[] = {
      {"three take-backs spread over 2 s: not insisting",
       [&](TopmostKeeper& k) {
         for (const int64_t t : {0, 1000, 2000}) (void)took_top_back(k, t);
         return took_top_back(k, 3000);
       },
       Raise, false},
      {"three within a millisecond less: insisting",
       [&](TopmostKeeper& k) {
         for (const int64_t t : {0, 1001, 2000}) (void)took_top_back(k, t);
         return took_top_back(k, 3000);
       },
       Nothing, true},
      {"insisting, a millisecond short of 10 s after the last raise",
       [&](TopmostKeeper& k) {
         for (const int64_t t : {0, 200, 400}) {
           (void)k.Look(t, game);
           k.Raised(t, game);  // in vain
         }
         return k.Look(10'399, game);
       },
       Nothing, true},
      {"insisting, 10 s after the last raise",
       [&](TopmostKeeper& k) {
         for (const int64_t t : {0, 200, 400}) {
           (void)k.Look(t, game);
           k.Raised(t, game);
         }
         return k.Look(10'400, game);
       },
       Raise, true},
      {"a move a millisecond short of a second old: waited for",
       [&](TopmostKeeper& k) {
         (void)k.Look(0, game);
         k.MoveSent(0, game.window);
         return k.Look(999, game);
       },
       Nothing, false},
      {"a move a second old: judged, and asked again",
       [&](TopmostKeeper& k) {
         (void)k.Look(0, game);
         k.MoveSent(0, game.window);
         return k.Look(1000, game);
       },
       Raise, false},
      {"on top a millisecond short of 2 s after the raise",
       [&](TopmostKeeper& k) {
         (void)took_top_back(k, 0);
         return k.Look(1999, std::nullopt);
       },
       Nothing, false},
      {"on top 2 s after the raise: the run of raises ends",
       [&](TopmostKeeper& k) {
         (void)took_top_back(k, 0);
         return k.Look(2000, std::nullopt);
       },
       RaisesEnded, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TopmostKeeper keeper;
    EXPECT_EQ(c.run(keeper), c.step);
    EXPECT_EQ(keeper.Insisting().has_value(), c.insisting);
  }
}

// Three looks running whose raises left the window above name it out of
// reach; a raise that worked between them starts the count again.
TEST(TopmostKeeper, OnlyRaisesInVainOfLooksRunningNameAWindowOutOfReach) {
  const Covering game{Handle(5), "\"Race\"", "a window (UnityWndClass)"};
  const struct {
    int64_t at;
    bool in_vain;  // the look straight after the raise still finds it above
    bool insisting;
  } looks[] = {{0, true, false},    {200, true, false},  {400, false, false},
               {600, true, false},  {800, true, false},  {1000, true, true}};
  TopmostKeeper keeper;
  for (const auto& look : looks) {
    SCOPED_TRACE(look.at);
    ASSERT_EQ(keeper.Look(look.at, game), TopmostKeeper::Step::Raise);
    keeper.Raised(look.at, look.in_vain ? std::optional(game) : std::nullopt);
    EXPECT_EQ(keeper.Insisting().has_value(), look.insisting);
  }
  EXPECT_EQ(keeper.Why(), Insistence::HigherBand);
}

// A window that insists is named as its title now reads (a player's
// time); another window that comes over it is fought from none, with a
// raise at once rather than after 10 s.
TEST(TopmostKeeper, TheNameFollowsTheTitleAndAnotherWindowStartsAfresh) {
  TopmostKeeper keeper;
  const auto take_top_back = [&](int64_t t, const Covering& window) {
    const TopmostKeeper::Step step = keeper.Look(t, window);
    if (step == TopmostKeeper::Step::Raise) keeper.Raised(t, std::nullopt);
    return step;
  };
  for (int64_t t = 200; t <= 800; t += 200) (void)take_top_back(t, {Handle(5), "\"Film 0:01\"", "a window (VideoWindow)"});
  ASSERT_TRUE(keeper.Insisting().has_value());
  EXPECT_EQ(take_top_back(1000, {Handle(5), "\"Film 0:02\"", "a window (VideoWindow)"}), TopmostKeeper::Step::Nothing) << "within 10 s";
  EXPECT_EQ(keeper.Insisting()->name, "\"Film 0:02\"");
  EXPECT_EQ(take_top_back(1200, {Handle(6), "\"Race\"", "a window (UnityWndClass)"}), TopmostKeeper::Step::Raise) << "another window";
  EXPECT_FALSE(keeper.Insisting().has_value());
}

// ---- Where a raise puts the overlay ----

// Stackings written top first, as a person reads them, over the overlay
// covering the right-hand screen.
TEST(PlanRaise, EverythingNeverFoughtStaysAboveTheOverlay) {
  const ScreenRect over{3000, 200, 800, 600};
  const auto w = [&](uintptr_t handle, const char* title, const char* class_name, const char* program = "player.exe") {
    WindowAbove window = Window(title, class_name, over, program);
    window.handle = Handle(handle);
    return window;
  };
  WindowAbove panel = w(1, "Quorvane Lumaveil", "LumaveilPanel", "lumaveil.exe");
  panel.own = true;
  WindowAbove start = w(2, "Start", "Windows.UI.Core.CoreWindow", "StartMenuExperienceHost.exe");
  WindowAbove taskbar = w(3, "", "Shell_SecondaryTrayWnd", "explorer.exe");
  taskbar.shell = true;
  const WindowAbove alarm = w(4, "Battery low", "#32770", "ups.exe"), player = w(5, "Film", "VideoWindow"),
                    game = w(6, "Race", "UnityWndClass", "race.exe"), menu = w(7, "", "#32768");
  WindowAbove elsewhere = w(8, "Clock", "ClockWindow", "clock.exe");
  elsewhere.shown = {100, 100, 200, 100};  // on the clinician's screen
  using K = RaisePlan::Kind;
  const struct {
    const char* what;
    std::vector<WindowAbove> top_first;
    RaisePlan plan;
  } cases[] = {
      {"[player, overlay]: to the top", {player}, {K::Top, nullptr}},
      {"[alarm, player, overlay]: below the alarm", {alarm, player}, {K::Below, alarm.handle}},
      {"[player, alarm, overlay]: the player beneath the overlay", {player, alarm}, {K::PutBeneath, player.handle}},
      {"[menu, taskbar, overlay]: below the menu", {menu, taskbar}, {K::Below, menu.handle}},
      {"[Start, taskbar, overlay]: never below the shell's Start", {start, taskbar}, {K::Top, nullptr}},
      {"[alarm, game, player, overlay]: below the alarm, both beneath", {alarm, game, player},
       {K::Below, alarm.handle}},
      {"[panel, player, overlay]: below the panel", {panel, player}, {K::Below, panel.handle}},
      {"[player, panel, overlay]: the player beneath the overlay", {player, panel}, {K::PutBeneath, player.handle}},
      {"[player, clock elsewhere, overlay]: the player beneath", {player, elsewhere}, {K::PutBeneath, player.handle}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Stacking stacking{true, kRightScreen, {c.top_first.rbegin(), c.top_first.rend()}};
    const std::optional<Covering> fought = FoughtWindow(stacking, true);
    ASSERT_TRUE(fought.has_value());
    EXPECT_EQ(PlanRaise(stacking, *fought, true), c.plan);
  }
  EXPECT_EQ(PlanRaise({false, kRightScreen, {alarm}}, {nullptr, "every window", "every window"}, true), (RaisePlan{K::Top, nullptr}))
      << "back into the topmost band";
}

// ---- The trainee's clicks ----

// A window that is over the overlay at a look goes beneath it at the
// raise; a take-back counts towards insisting unless the foreground window
// changed to it since the last look.
TEST(TopmostKeeper, ATakeBackByAClickOfTheTraineeIsNotCounted) {
  const Covering player{Handle(5), "\"Mini player\"", "a window (MiniPlayer)"};
  struct Seen {
    bool above;
    uintptr_t foreground;
  };
  const struct {
    const char* what;
    std::vector<Seen> looks;
    bool insisting;
  } cases[] = {
      {"a game in front that takes the top back", {{true, 5}, {true, 5}, {true, 5}, {true, 5}}, true},
      {"another window in front", {{true, 9}, {true, 9}, {true, 9}, {true, 9}}, true},
      {"clicked each time, after a click elsewhere",
       {{true, 5}, {false, 9}, {true, 5}, {false, 9}, {true, 5}, {false, 9}, {true, 5}}, false},
      {"clicked once, then in front: the take-backs after it count", {{true, 9}, {true, 5}, {true, 5}, {true, 5}, {true, 5}},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TopmostKeeper keeper;
    int64_t t = 0;
    for (const Seen& seen : c.looks) {
      t += 200;
      const std::optional<Covering> above = seen.above ? std::optional(player) : std::nullopt;
      if (keeper.Look(t, above, Handle(seen.foreground)) == TopmostKeeper::Step::Raise) keeper.Raised(t, std::nullopt);
    }
    EXPECT_EQ(keeper.Insisting().has_value(), c.insisting);
  }
}

}  // namespace
