#include "overlay/frm_lumaveil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>

#include "fake_settings_file.h"
#include "overlay_fixture.h"

namespace {

using namespace overlay_fakes;

// ---- The window: opacity, load, unload, mouse ----

TEST_F(OverlayTest, OpacityMapsLevelsToAlphaAfterTheGateAndTheFloor) {
  const struct {
    int16_t level, video, minimum;
    int alpha;
  } cases[] = {
      {0, 1, 0, 0},     {1, 1, 0, 2},      {2, 1, 0, 5},       {3, 1, 0, 8},
      {5, 1, 0, 12},    {51, 1, 0, 128},   {99, 1, 0, 248},    {100, 1, 0, 250},
      {5, 1, 20, 50},   {20, 1, 20, 50},   {80, 0, 0, 0},      {80, 0, 10, 25},
      {102, 1, 0, 255}, {120, 1, 0, 255},  {-5, 1, -10, 0},    {-1000, 1, -1000, 0},
  };
  Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " video " << c.video << " min " << c.minimum);
    options.VideoActive = c.video;
    options.OpacityMinimum = c.minimum;
    overlay.SetOpacityLevel(c.level);
    EXPECT_EQ(window.alpha, c.alpha);
  }
}

TEST_F(OverlayTest, TheLayeredStyleIsAppliedOnEveryCall) {
  Open();
  overlay.SetOpacityLevel(40);
  overlay.SetOpacityLevel(40);
  EXPECT_EQ(trace, (Trace{"alpha 100", "alpha 100"}));
}

TEST_F(OverlayTest, FirstUseCreatesTheWindowAndRunsTheLoadStep) {
  options.InitialiseLumaveilToMinimumOpacity = 0;
  options.OpacityInhibit = 80;
  overlay.AutoFadeOn = kTrue;
  overlay.InstrumentID = 7;

  overlay.SetOpacityLevel(30);

  EXPECT_EQ(trace, (Trace{"create", "volume 100", "alpha 200", "topmost self", "timer off", "alpha 75"}));
  EXPECT_EQ(overlay.AutoFadeOn, kFalse);
  EXPECT_EQ(overlay.InstrumentID, -1);
  EXPECT_FALSE(window.shown) << "created hidden; only Show shows it";
}

TEST_F(OverlayTest, LoadStepStartsAtTheMinimumOpacityWhenAsked) {
  options.InitialiseLumaveilToMinimumOpacity = 1;
  options.OpacityMinimum = 10;
  overlay.Show();
  EXPECT_EQ(window.alpha, 25);
  EXPECT_TRUE(window.shown);
}

TEST_F(OverlayTest, LoadStepAppliesAStoredPlacementFirst) {
  options.Top = 300;
  options.Left = -1500;
  options.Height = 4500;
  options.Width = 6000;
  overlay.Show();
  EXPECT_EQ(Trace(trace.begin(), trace.begin() + 2), (Trace{"create", "place -1500 300 6000 4500"}));
}

TEST_F(OverlayTest, LoadStepIgnoresAPlacementThatNoMonitorShows) {
  options.Top = -30000;
  options.Left = -30000;
  options.Height = 4500;
  options.Width = 6000;
  window.on_monitor = false;
  overlay.Show();
  EXPECT_EQ(Trace(trace.begin(), trace.begin() + 2), (Trace{"create", "volume 100"}));
}

TEST_F(OverlayTest, LoadStepRequestsFullVolumeThroughTheCapAndTheAudioGate) {
  options.VolumeMaximum = 70;
  overlay.Show();
  EXPECT_EQ(trace[1], "volume 70");

  overlay.unloadMeNow();
  options.AudioActive = 0;
  trace.clear();
  overlay.Show();
  EXPECT_TRUE(WalkOf(trace).volumes.empty()) << "audio off: no volume set";
}

TEST_F(OverlayTest, UnloadRestoresTheOutputsThatAreOnRecordsThePlacementAndCloses) {
  const struct {
    int16_t audio, video;
    Trace expected;
  } cases[] = {
      {1, 1, {"volume 100", "alpha 0", "timer off", "close"}},
      {0, 1, {"alpha 0", "timer off", "close"}},
      {1, 0, {"volume 100", "timer off", "close"}},
      {0, 0, {"timer off", "close"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "audio " << c.audio << " video " << c.video);
    options.AudioActive = c.audio;
    options.VideoActive = c.video;
    Open();
    window.left = 1507.5;   // halves go to the even neighbour
    window.top = 1492.5;
    window.width = 40000;   // beyond 16 bits: held at the end of the range
    window.height = 7725;
    overlay.unloadMeNow();
    EXPECT_EQ(trace, c.expected);
    EXPECT_EQ(options.Left, 1508);
    EXPECT_EQ(options.Top, 1492);
    EXPECT_EQ(options.Width, 32767);
    EXPECT_EQ(options.Height, 7725);
    EXPECT_FALSE(window.open);
  }
}

TEST_F(OverlayTest, TheEngineStateSurvivesClosingAndTheNextUseLoadsAgain) {
  overlay.EnableAutoFade();
  overlay.AutoFadeLevel = 42;
  overlay.PELOXTickCount = 300;
  overlay.unloadMeNow();
  EXPECT_EQ(overlay.AutoFadeLevel, 42);
  EXPECT_EQ(overlay.PELOXTickCount, 300);

  trace.clear();
  overlay.Show();
  EXPECT_EQ(window.creations, 2);
  EXPECT_EQ(trace.front(), "create");
  EXPECT_EQ(overlay.AutoFadeOn, kFalse) << "the load step clears it";
  EXPECT_EQ(overlay.AutoFadeLevel, 42);
}

// With no USER handles or desktop heap left the system refuses the window:
// the form runs on without video, and the volume still follows the host.
TEST_F(OverlayTest, AWindowTheSystemRefusesLeavesTheAudioFeedbackRunning) {
  window.refuse_create = true;
  options.Top = 300;
  options.Height = 4500;
  options.OpacityInhibit = 80;
  options.VolumeInhibit = 20;
  overlay.Show();
  overlay.SetFocus();
  overlay.SetOpacityLevel(80);
  EXPECT_EQ(trace, (Trace{"create refused", "volume 100", "timer off"})) << "one load step, no window calls";

  const struct {
    const char* mode;
    std::function<void()> start;
    int ticks;
    int volume;  // the last one set
  } cases[] = {
      {"plain", [&] { overlay.DisableAutoFade(), overlay.ProgressiveAudio(false); }, 1, 20},
      {"auto fade", [&] { overlay.EnableAutoFade(), overlay.ProgressiveAudio(false); }, 1, 80},
      {"PELOX", [&] { options.PELOXActive = 1, overlay.PELOXActive(true), overlay.ProgressiveAudio(false); }, 4, 100},
      {"progressive", [&] { options.PELOXActive = 0, overlay.ProgressiveAudio(true); }, 1, 100},
  };
  host.feedback = {1};
  host.amplitudes = {std::vector<double>{0.0, 0.0, 3.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    c.start();
    overlay.initialiseInstrumentID();
    overlay.startFeedback();
    EXPECT_TRUE(timer.enabled);
    const Walk w = WalkOf(Ticks(c.ticks));
    EXPECT_TRUE(w.alphas.empty());
    ASSERT_FALSE(w.volumes.empty());
    EXPECT_EQ(w.volumes.back(), c.volume);
    overlay.stopFeedback();
  }

  trace.clear();
  overlay.unloadMeNow();
  EXPECT_EQ(trace, (Trace{"volume 100", "timer off", "close"}));
  EXPECT_EQ(options.Top, 300) << "no window, no placement to record: the stored one stays";
  EXPECT_EQ(options.Height, 4500);

  window.refuse_create = false;
  overlay.Show();
  EXPECT_TRUE(window.shown) << "the next load tries again";
}

TEST_F(OverlayTest, StopFeedbackOnAClosedOverlayLoadsItHiddenAndStopsTheTimer) {
  Open();
  overlay.unloadMeNow();
  trace.clear();
  overlay.stopFeedback();
  EXPECT_TRUE(window.open);
  EXPECT_FALSE(window.shown);
  EXPECT_EQ(trace.back(), "timer off");
  EXPECT_FALSE(timer.enabled);
}

TEST_F(OverlayTest, ProgressiveOffAndTheChannelResetNeedNoWindow) {
  overlay.ProgressiveAudio(false);
  overlay.PELOXActive(false);
  overlay.initialiseInstrumentID();
  EXPECT_TRUE(trace.empty());
  EXPECT_FALSE(window.open);
}

TEST_F(OverlayTest, MouseRightRestoresThePanelOtherButtonsSweepInTestMode) {
  Open();
  options.TestMode = 1;
  overlay.MouseDown(MouseButton::Right);
  EXPECT_EQ(trace, (Trace{"restore panel"}));
  EXPECT_EQ(thread.sleeps, 0);

  overlay.MouseDown(MouseButton::Middle);
  EXPECT_EQ(thread.sleeps, 202);

  options.TestMode = 0;
  trace.clear();
  overlay.MouseDown(MouseButton::Left);
  overlay.MouseDown(MouseButton::Other);
  EXPECT_TRUE(trace.empty());
}

TEST_F(OverlayTest, TheSweepGoesDownThenUpSettingOpacityBeforeVolume) {
  Open();
  options.TestMode = 1;
  options.VolumeMaximum = 80;
  overlay.MouseDown(MouseButton::Left);

  ASSERT_EQ(trace.size(), 404u);
  EXPECT_EQ(Trace(trace.begin(), trace.begin() + 4), (Trace{"alpha 250", "volume 80", "alpha 248", "volume 80"}));
  EXPECT_EQ(trace[200], "alpha 0");
  EXPECT_EQ(trace[201], "volume 0");
  EXPECT_EQ(trace[202], "alpha 0");
  EXPECT_EQ(trace[203], "volume 80");
  // It ends nearly black and silent.
  EXPECT_EQ(Trace(trace.end() - 2, trace.end()), (Trace{"alpha 250", "volume 0"}));
  EXPECT_EQ(window.alpha, 250);
}

TEST_F(OverlayTest, TicksAndClicksRunBetweenTheSweepsSteps) {
  Open();
  StartPlain();
  trace.clear();
  options.TestMode = 1;
  host.system = {1};
  host.feedback = {1};
  options.OpacityInhibit = 60;
  int events = 0;
  thread.on_do_events = [&] {
    ++events;
    if (events == 3) timer.Fire();  // a tick falls due
    if (events == 5) overlay.MouseDown(MouseButton::Middle);  // a second sweep inside the first
  };
  overlay.MouseDown(MouseButton::Left);

  EXPECT_EQ(thread.sleeps, 404);
  // After the third step: the tick sets the inhibit levels between two steps.
  const Trace expected_start = {"alpha 250", "volume 100", "alpha 248", "volume 99", "alpha 245",
                                "volume 98", "status Receiving data", "alpha 150", "volume 0"};
  EXPECT_EQ(Trace(trace.begin(), trace.begin() + 9), expected_start);
}

// ---- The engine ----

TEST_F(OverlayTest, StartFeedbackKeepsTheModesIntervalAndEnablesTheTimer) {
  const struct {
    const char* name;
    std::function<void(frmLumaveil&, OptionsRecord&)> configure;
    uint32_t interval;
  } cases[] = {
      {"plain", [](frmLumaveil& f, OptionsRecord& o) { o.UpdateFrequency = 250; f.ProgressiveAudio(false); }, 250},
      {"auto fade", [](frmLumaveil& f, OptionsRecord&) { f.EnableAutoFade(); f.ProgressiveAudio(false); }, 50},
      {"pelox", [](frmLumaveil& f, OptionsRecord& o) { o.PELOXActive = 1; f.PELOXActive(true); f.ProgressiveAudio(false); }, 4},
      {"progressive", [](frmLumaveil& f, OptionsRecord&) { f.ProgressiveAudio(true); }, 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Open();
    c.configure(overlay, options);
    overlay.startFeedback();
    EXPECT_EQ(timer.interval, c.interval);
    EXPECT_TRUE(timer.enabled);
    EXPECT_EQ(overlay.LastSystemStatus, -1);
    overlay.unloadMeNow();
    options = DefaultOptions();
    options.UseEndpointVolume = -1;
    overlay.DisableAutoFade();
  }
}

TEST_F(OverlayTest, AutoFadeStartsAgainFromTenAtEveryRun) {
  overlay.EnableAutoFade();
  overlay.AutoFadeLevel = 55;
  overlay.startFeedback();
  EXPECT_EQ(overlay.AutoFadeLevel, 10);
  EXPECT_EQ(overlay.AutoFadeOn, kTrue);
}

TEST_F(OverlayTest, ChangingTheIntervalWhileRunningReplacesTheModes) {
  overlay.EnableAutoFade();
  overlay.startFeedback();
  options.UpdateFrequency = 700;
  overlay.ChangeTimingInterval();
  EXPECT_EQ(timer.interval, 700u);
  EXPECT_TRUE(timer.enabled);
  overlay.stopFeedback();
  EXPECT_FALSE(timer.enabled);
}

TEST_F(OverlayTest, TheStatusLineFollowsTheSystemStatus) {
  StartPlain();
  host.system = {5, 5, 6, 6, 0, 1};
  host.feedback = {2};
  const Trace ticks = Ticks(6);
  const Trace statuses = [&] {
    Trace s;
    for (const auto& t : ticks) if (t.rfind("status ", 0) == 0) s.push_back(t);
    return s;
  }();
  // Once per change; 6 has no text; 1 with feedback is written each tick.
  EXPECT_EQ(statuses, (Trace{"status Quorvane Initialised", "status Quorvane not active",
                             "status Receiving data"}));
  EXPECT_EQ(overlay.LastSystemStatus, -1) << "feedback 2 asks for the text again";
  EXPECT_EQ(Ticks(2), (Trace{"status Receiving data", "alpha 0", "volume 100",
                             "status Receiving data", "alpha 0", "volume 100"}));
}

TEST_F(OverlayTest, NoFeedbackSpecifiedReplacesTheTextOnEveryTick) {
  StartPlain();
  host.system = {1};
  host.feedback = {0};
  EXPECT_EQ(Ticks(3), (Trace{"status Receiving data", "status No feedback specified",
                             "status No feedback specified", "status No feedback specified"}));
  options.DisplayStatistics = 1;
  overlay.startFeedback();
  EXPECT_EQ(Ticks(2), (Trace{"status No feedback specified", "status No feedback specified"}))
      << "statistics shown: no system text, but this one still";
}

TEST_F(OverlayTest, StatusesOutsideTheTablesChangeNothingAndAreHeldIn16Bits) {
  StartPlain();
  const struct {
    int32_t system, feedback;
    int16_t last;
  } cases[] = {
      // Feedback other than 0 asks for the status text again (-1).
      {70000, 1, 32767}, {INT32_MIN, 1, -32768}, {-1, 1, -1},     {6, 1, 6},
      {1, 3, -1},        {1, -1, -1},            {1, INT32_MAX, -1}, {1, 99, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.system << "/" << c.feedback);
    host.system = {c.system};
    host.feedback = {c.feedback};
    const Trace t = Ticks(1);
    for (const auto& step : t) EXPECT_EQ(step.rfind("status ", 0), 0u) << step;
    EXPECT_EQ(overlay.LastSystemStatus, c.last);
  }
}

TEST_F(OverlayTest, PausedFreezesTheOutputsUntilDataComesAgain) {
  StartPlain();
  host.system = {1, 2, 2, 2, 1};
  host.feedback = {1, 2};
  options.OpacityInhibit = 80;
  options.VolumeInhibit = 20;
  EXPECT_EQ(Ticks(1), (Trace{"status Receiving data", "alpha 200", "volume 20"}));
  EXPECT_EQ(Ticks(3), (Trace{"status Quorvane Paused"}));
  EXPECT_EQ(Ticks(1), (Trace{"status Receiving data", "alpha 0", "volume 100"}));
}

TEST_F(OverlayTest, PlainInhibitLowersTheVolumeSettingToTheMaximum) {
  StartPlain();
  host.feedback = {1};
  options.OpacityInhibit = 80;
  options.VolumeInhibit = 90;
  options.VolumeMaximum = 70;
  EXPECT_EQ(Ticks(1), (Trace{"status Receiving data", "alpha 200", "volume 70"}));
  EXPECT_EQ(options.VolumeInhibit, 70);
}

TEST_F(OverlayTest, AutoFadeWalksUpToTheInhibitLevelAndDownToClear) {
  options.OpacityInhibit = 80;
  options.VolumeInhibit = 20;
  overlay.EnableAutoFade();
  overlay.ProgressiveAudio(false);
  overlay.startFeedback();
  host.feedback = {1};

  // One level a tick from 10; the volume is 100 less the level, but never
  // above 100 less the minimum volume. Alphas: level x 2.5, halves to even.
  struct Point {
    int tick, alpha, volume;
  };
  Walk up = WalkOf(Ticks(75));
  ASSERT_EQ(up.alphas.size(), 75u);
  for (const Point& p : {Point{0, 28, 80}, {9, 50, 80}, {10, 52, 79}, {11, 55, 78}, {69, 200, 20}, {74, 200, 20}}) {
    SCOPED_TRACE(p.tick);
    EXPECT_EQ(up.alphas[p.tick], p.alpha);
    EXPECT_EQ(up.volumes[p.tick], p.volume);
  }
  EXPECT_EQ(overlay.AutoFadeLevel, 80);

  host.feedback = {2};
  Walk down = WalkOf(Ticks(85));
  ASSERT_EQ(down.alphas.size(), 85u);
  for (const Point& p : {Point{0, 198, 21}, {1, 195, 22}, {77, 5, 98}, {78, 2, 99}, {79, 0, 100}, {84, 0, 100}}) {
    SCOPED_TRACE(p.tick);
    EXPECT_EQ(down.alphas[p.tick], p.alpha);
    EXPECT_EQ(down.volumes[p.tick], p.volume);
  }
  EXPECT_EQ(overlay.AutoFadeLevel, 0);
}

TEST_F(OverlayTest, AutoFadeAboveTheInhibitLevelHoldsItsLevel) {
  options.OpacityInhibit = 5;
  overlay.EnableAutoFade();
  overlay.startFeedback();
  host.feedback = {1};
  EXPECT_EQ(Ticks(2), (Trace{"status Receiving data", "alpha 25", "volume 90",
                             "status Receiving data", "alpha 25", "volume 90"}));
}

TEST_F(OverlayTest, StoppedMidWalkThePlainModeAppliesAtOnceInTheNextRun) {
  options.OpacityInhibit = 80;
  overlay.EnableAutoFade();
  overlay.startFeedback();
  host.feedback = {1};
  Ticks(20);
  overlay.stopFeedback();
  overlay.DisableAutoFade();
  StartPlain();
  EXPECT_EQ(WalkOf(Ticks(1)).alphas, (std::vector<int>{200}));
}

TEST_F(OverlayTest, PeloxMutesAtMostOnceIn257TicksWhileInhibited) {
  options.PELOXActive = 1;
  overlay.PELOXActive(true);
  overlay.ProgressiveAudio(false);
  overlay.startFeedback();
  host.feedback = {1};

  const std::vector<int> v = PeloxVolumes(600);
  for (int tick = 1; tick <= 600; ++tick) {
    SCOPED_TRACE(tick);
    const int since_mute = (tick - 257) % 257;  // 0 on a muting tick
    int expected = 100;
    if (tick <= 3) {
      expected = -1;
    } else if (tick >= 257 && since_mute == 0) {
      expected = 0;
    } else if (tick > 257 && since_mute <= 3) {
      expected = -1;  // the mute holds for the muting tick and three more
    }
    EXPECT_EQ(v[tick - 1], expected);
  }
}

TEST_F(OverlayTest, PeloxClearNeverMutesAndTheCounterHoldsAtItsCeiling) {
  options.PELOXActive = 1;
  overlay.PELOXActive(true);
  overlay.startFeedback();
  host.feedback = {2};
  overlay.PELOXTickCount = 32760;
  const std::vector<int> v = PeloxVolumes(20);
  EXPECT_TRUE(std::all_of(v.begin(), v.end(), [](int level) { return level == 100; }));
  EXPECT_EQ(overlay.PELOXTickCount, 32767);

  host.feedback = {1};
  EXPECT_EQ(PeloxVolumes(1), (std::vector<int>{0}));
  EXPECT_EQ(overlay.PELOXTickCount, 0);
}

TEST_F(OverlayTest, PeloxTakesPrecedenceOverProgressiveAndAutoFade) {
  overlay.EnableAutoFade();
  overlay.ProgressiveAudio(true);
  options.PELOXActive = 1;
  overlay.startFeedback();
  overlay.PELOXTickCount = 256;
  host.feedback = {1};
  EXPECT_EQ(Ticks(1), (Trace{"status Receiving data", "volume 0"}));
  EXPECT_EQ(host.amplitude_calls, 0);
}

TEST_F(OverlayTest, PeloxCountsAcrossRuns) {
  options.PELOXActive = 1;
  overlay.startFeedback();
  host.feedback = {2};
  Ticks(100);
  overlay.stopFeedback();
  overlay.startFeedback();
  EXPECT_EQ(overlay.PELOXTickCount, 100);
}

// ---- The trainee's screen: click-through, the top of the order, a whole screen ----

// Clicks pass through only while a run goes on with the option on; in setup
// mode the clinician places the overlay with the mouse as ever.
TEST_F(OverlayTest, ClicksPassThroughOnlyWhileARunGoesOnWithTheOptionOn) {
  const struct {
    const char* step;
    std::function<void()> action;
    bool click_through;
  } steps[] = {
      {"shown, the option off", [&] { Open(); }, false},
      {"a run starts", [&] { StartPlain(); }, false},
      {"the option turned on during the run", [&] { options.ClickThrough = 1, overlay.ClickThroughChanged(); }, true},
      {"off again", [&] { options.ClickThrough = 0, overlay.ClickThroughChanged(); }, false},
      {"on again", [&] { options.ClickThrough = 1, overlay.ClickThroughChanged(); }, true},
      {"setup mode: the run stops and the overlay closes", [&] { overlay.unloadMeNow(), overlay.stopFeedback(); },
       false},
      {"shown for the preview", [&] { overlay.Show(); }, false},
      {"the option changed in setup mode", [&] { options.ClickThrough = 0, overlay.ClickThroughChanged(); }, false},
      {"turned on again in setup mode", [&] { options.ClickThrough = 1, overlay.ClickThroughChanged(); }, false},
      {"the next run", [&] { StartPlain(); }, true},
      {"feedback stopped", [&] { overlay.stopFeedback(); }, false},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    s.action();
    EXPECT_EQ(window.click_through, s.click_through);
  }
}

TEST_F(OverlayTest, ARunThatLetsClicksThroughNeverTakesTheFocus) {
  options.ClickThrough = 1;
  Open();
  StartPlain();
  trace.clear();
  overlay.SetFocus();
  EXPECT_EQ(trace, Trace{});
  options.ClickThrough = 0;
  overlay.ClickThroughChanged();
  trace.clear();
  overlay.SetFocus();
  EXPECT_EQ(trace, Trace{"focus"});
}

// Neither the load step's move into the topmost band nor showing it may
// take the activation from the game beneath, not even once.
TEST_F(OverlayTest, OpenedWithoutActivationWhenTheRunWillLetClicksThrough) {
  options.ClickThrough = 1;
  overlay.Show();
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "raise"), 1) << "topmost without activation";
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "topmost self"), 0);
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "show without activation"), 1);
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "show"), 0);
}

// A game that makes itself topmost every frame: the overlay goes above it
// three times, then names it in the panel and raises itself at most every
// 10 s; the line goes when the game no longer shows over the overlay.
TEST_F(OverlayTest, AWindowThatKeepsTheOverlayFromTheTopIsNamedInThePanelUntilItIsGone) {
  Open();
  const std::string game = "\"Race\" (VideoWindow, player.exe)";
  int raises = 0;
  for (int64_t t = 200; t <= 12000; t += 200) {
    window.ComeOver(5, "Race");  // it took the top back since the last look
    trace.clear();
    window.OrderMayHaveChanged(t);
    raises += static_cast<int>(std::count(trace.begin(), trace.end(), "raise"));
    if (t == 600) {
      EXPECT_EQ(panel.covered_by, "") << "not yet: three raises first";
    }
    if (t == 800) {
      EXPECT_EQ(panel.covered_by, game);
    }
  }
  EXPECT_EQ(raises, 4);
  EXPECT_EQ(panel.covered_by, game);

  // Moved to the other screen: it no longer shows over the overlay.
  window.stacking.above.front().shown = {5000, 0, 800, 600};
  window.OrderMayHaveChanged(12200);
  EXPECT_EQ(panel.covered_by, "");

  // In a higher band: named once the raises of three looks running were
  // all in vain.
  window.ComeOver(6, "Start");
  window.higher_band.insert(reinterpret_cast<WindowHandle>(6));
  window.OrderMayHaveChanged(12400);
  window.OrderMayHaveChanged(12600);
  EXPECT_EQ(panel.covered_by, "") << "not yet: it may have taken the top back between raise and look";
  window.OrderMayHaveChanged(12800);
  EXPECT_EQ(panel.covered_by, "\"Start\" (VideoWindow, player.exe)");
  overlay.unloadMeNow();
  EXPECT_EQ(panel.covered_by, "") << "the overlay closed";
}

// A player over an alarm over the overlay is asked to go beneath it; its
// program, loading or not responding, does not answer. The overlay never
// waits for it: it asks at most once a second, names the window after three
// moves in vain, then asks at most every 10 s; the move is made once the
// program answers.
TEST_F(OverlayTest, AWindowWhoseProgramDoesNotAnswerIsAskedOnceASecondThenNamed) {
  Open();
  window.ComeOver(5, "Film");
  window.ComeOver(6, "Battery low", "#32770");  // [player, alarm, overlay]
  window.answering = false;
  std::vector<int64_t> asked;
  for (int64_t t = 200; t <= 13000; t += 200) {
    trace.clear();
    window.OrderMayHaveChanged(t);
    if (std::ranges::count(trace, "put beneath Film") != 0) asked.push_back(t);
    if (t == 2800) EXPECT_EQ(panel.covered_by, "") << "two moves in vain so far";
    if (t == 3200) EXPECT_EQ(panel.covered_by, "\"Film\" (VideoWindow, player.exe)");
  }
  EXPECT_EQ(asked, (std::vector<int64_t>{200, 1200, 2200, 12200}));
  EXPECT_EQ(window.moves_queued.size(), 4u);
  window.Answer();
  window.OrderMayHaveChanged(13200);
  EXPECT_EQ(panel.covered_by, "");
  ASSERT_EQ(window.stacking.above.size(), 1u);
  EXPECT_EQ(window.stacking.above.front().title, "Battery low") << "the alarm stayed above";
}

// The screen watch cleared the screen while the UI thread stood still: once
// it answers, the log says so, the volume goes out again, and what the mode
// shows comes back: a PELOX run's level with its next tick, the preview in
// setup mode at once.
TEST_F(OverlayTest, AfterTheScreenWatchClearedTheScreenWhatTheModeShowsComesBack) {
  ScreenWatch watch;
  DiagnosticLog log([] { return int64_t{0}; });
  frmLumaveil watched({options, volume, window, timer, thread, ".", &log, nullptr, &watch});
  watched.ConnectPanel(panel);
  auto stand_still = [&](uint64_t from, uint32_t beat) {
    ASSERT_FALSE(watch.Look(from, kScreenWatchLookMs, beat));
    ASSERT_TRUE(watch.Look(from + 2000, kScreenWatchLookMs, beat));
    window.SetLayeredAlpha(0);  // as the watch's thread does
    watch.Cleared();
  };
  options.PELOXActive = 1;
  watched.PELOXActive(true);
  watched.SetOpacityLevel(60);
  watched.startFeedback();
  host.feedback = {1};
  for (int i = 0; i < 4; ++i) timer.Fire();
  stand_still(1000, 1);
  (void)log.TakePending();
  trace.clear();
  timer.Fire();
  const Walk run = WalkOf(trace);
  EXPECT_EQ(run.alphas, (std::vector<int>{0, 150})) << "the watch's clearing stated here, then the run's level";
  EXPECT_EQ(run.volumes.front(), 100) << "the last level sent again";
  EXPECT_NE(log.TakePending().find("the screen was cleared after 2000 ms without an answer from the user-interface "
                                   "thread; it answers again: the run's levels come back with its next tick"),
            std::string::npos);

  watched.stopFeedback();
  watched.SetOpacityLevel(80);
  stand_still(10000, 2);
  trace.clear();
  watched.CatchUpWithScreenWatch();  // the heartbeat's timer
  EXPECT_EQ(WalkOf(trace).alphas, (std::vector<int>{0, 200})) << "the preview at once";
  trace.clear();
  watched.CatchUpWithScreenWatch();
  EXPECT_TRUE(trace.empty()) << "once";
}

// A window that takes the top back every frame may do so between a raise
// and the look straight after it; not again after a second raise. It is
// not taken for one out of reach.
TEST_F(OverlayTest, ATakeBackRightAfterARaiseIsNotTakenForAHigherBand) {
  Open();
  window.ComeOver(5, "Race");
  int raises = 0;
  window.after_raise = [&] {
    if (++raises == 1) window.ComeOver(5, "Race");
  };
  window.OrderMayHaveChanged(200);
  EXPECT_EQ(raises, 2);
  EXPECT_EQ(panel.covered_by, "");
  window.OrderMayHaveChanged(400);
  EXPECT_EQ(raises, 2) << "on top since";
}

// Covering a screen is a state: kept through setup mode and the next start,
// it follows its monitor through display changes, and while that monitor is
// gone the overlay waits for it, hidden: never onto the other monitor.
TEST_F(OverlayTest, ACoveredScreenIsCoveredWhileItsMonitorIsThereAndWaitedForWhileItIsNot) {
  FakeSettingsFile file;
  const Monitor right = FakeOverlayWindow::kTrainees;
  const std::string missing = "Covered screen not connected: DELL U2720Q. The overlay waits for it.";
  const struct {
    const char* step;
    std::function<void()> action;
    std::vector<std::string> steps;  // the window's steps
    std::string note;                // the panel's line for the cover
  } steps[] = {
      {"the overlay dragged onto the right-hand screen", [&] { Open(), window.SetPlacement(40500, 1500, 22500, 12000); },
       {"place 40500 1500 22500 12000"}, ""},
      {"covered", [&] { overlay.SetCover(true); }, {"cover 2560 0 2560 1440"}, ""},
      {"setup mode: closed and shown again", [&] { overlay.unloadMeNow(), overlay.Show(); },
       {"close", "create", "place 38400 0 38400 21600", "cover 2560 0 2560 1440", "show"}, ""},
      {"the next start", [&] {
         overlay.unloadMeNow();
         ASSERT_EQ(SaveOptions(options, file), 0);
         options = OptionsRecord{};
         (void)LoadOptions(options, file, ".");
         overlay.Show();
       },
       {"close", "create", "place 38400 0 38400 21600", "cover 2560 0 2560 1440", "show"}, ""},
      {"its resolution changed", [&] { window.monitors[1].rect = {2560, 0, 1920, 1080}, window.DisplaysChanged(); },
       {"cover 2560 0 1920 1080"}, ""},
      {"its scale changed", [&] { window.monitors[1].dpi = 144, window.DisplaysChanged(); },
       {"cover 2560 0 1920 1080"}, ""},
      {"a change elsewhere", [&] { window.DisplaysChanged(); }, {}, ""},
      {"its monitor switched off during the run: the window moved to the other", [&] {
         overlay.startFeedback();
         window.monitors.pop_back(), window.under = window.monitors[0], window.DisplaysChanged();
       },
       {"hide"}, missing},
      {"a look at the order while it waits", [&] { window.OrderMayHaveChanged(5000); }, {}, missing},
      {"setup mode while it is off", [&] { overlay.unloadMeNow(), overlay.Show(); },
       {"close", "create", "place 38400 0 28800 16200", "hide", "hide"}, missing},
      {"on again, on another output", [&] {
         window.monitors.push_back(right), window.monitors[1].device = "\\\\.\\DISPLAY3", window.DisplaysChanged();
       },
       {"cover 2560 0 2560 1440", "show without activation"}, ""},
      {"uncovered: framed where it was before", [&] { overlay.SetCover(false); },
       {"uncover", "place 40500 1500 22500 12000"}, ""},
      {"a display change no longer moves it", [&] { window.DisplaysChanged(); }, {}, ""},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    trace.clear();
    s.action();
    std::vector<std::string> window_steps;
    for (const std::string& t : trace) {
      if (t.starts_with("place") || (t.starts_with("cover ") && !t.starts_with("cover note")) || t == "uncover" || t == "create" || t == "close" ||
          t == "hide" || t.starts_with("show")) {
        window_steps.push_back(t);
      }
    }
    EXPECT_EQ(window_steps, s.steps);
    EXPECT_EQ(panel.cover_note, s.note);
  }
  EXPECT_EQ(options.Cover, 0);
  EXPECT_EQ(options.CoverMonitorPath, "");
  EXPECT_EQ(FramedPlacement(options), Placement{}) << "nothing to go back to once framed";
}

// A framed overlay on the trainee's screen: while that monitor is gone
// during a run (Windows moved the window onto the clinician's), it waits,
// hidden, and the panel says so; it comes back where it stood; setup mode
// shows it on a screen that is there; Exit while it waits keeps its place on
// its own monitor; the next start waits for it too.
TEST_F(OverlayTest, AFramedOverlayWaitsHiddenWhileItsMonitorIsGoneAndComesBackWhereItWas) {
  const Monitor right = FakeOverlayWindow::kTrainees;
  const std::string missing = "Overlay's screen not connected: DELL U2720Q. The overlay waits for it.";
  auto gone = [&] {
    window.monitors.pop_back();
    window.under = window.monitors[0];
    window.SetPlacement(1500, 1500, 6000, 9000);  // as Windows moves it
    window.DisplaysChanged();
  };
  auto back = [&] {
    window.monitors.push_back(right);
    window.DisplaysChanged();
  };
  struct Step {
    const char* step;
    std::function<void()> action;
    std::vector<std::string> steps;  // the window's steps
    std::string note;
  };
  auto walk = [&](const std::vector<Step>& steps) {
    for (const Step& s : steps) {
      SCOPED_TRACE(s.step);
      trace.clear();
      s.action();
      std::vector<std::string> window_steps;
      for (const std::string& t : trace) {
        if (t.starts_with("place") || t == "create" || t == "close" || t == "hide" || t.starts_with("show")) {
          window_steps.push_back(t);
        }
      }
      EXPECT_EQ(window_steps, s.steps);
      EXPECT_EQ(panel.cover_note, s.note);
    }
  };
  walk({
      {"placed on the right-hand screen, a run starts",
       [&] { Open(), window.SetPlacement(40500, 1500, 6000, 9000), overlay.startFeedback(); },
       {"place 40500 1500 6000 9000"}, ""},
      {"its monitor goes", gone, {"place 1500 1500 6000 9000", "hide"}, missing},
      {"a look at the order while it waits", [&] { window.OrderMayHaveChanged(5000); }, {}, missing},
      {"back: where it stood", back, {"place 40500 1500 6000 9000", "show without activation"}, ""},
      {"gone again, then Exit", [&] { gone(), overlay.unloadMeNow(); }, {"place 1500 1500 6000 9000", "hide", "close"},
       missing},
  });
  EXPECT_EQ(OverlayPlacement(options), (Placement{1500, 40500, 9000, 6000})) << "its place on its own monitor";
  EXPECT_EQ(options.OverlayMonitorPath, right.path);

  // The next start, its monitor still gone: the stored place shows on no
  // monitor, so the window opens elsewhere, then waits.
  FakeSettingsFile file;
  ASSERT_EQ(SaveOptions(options, file), 0);
  options = OptionsRecord{};
  (void)LoadOptions(options, file, ".");
  window.on_monitor = false;
  frmLumaveil next({options, volume, window, timer, thread, "."});
  next.ConnectPanel(panel);
  walk({
      {"opened, a run starts", [&] { next.Show(), next.startFeedback(); }, {"create", "show", "hide"}, missing},
      {"setup mode: shown where it is, on a screen that is there", [&] {
         window.on_monitor = true;
         next.unloadMeNow(), next.Show();
       },
       {"close", "create", "place 40500 1500 6000 9000", "show"}, missing},
      {"left there, the run starts: it waits again", [&] { next.startFeedback(); }, {"hide"}, missing},
      {"back", back, {"place 40500 1500 6000 9000", "show without activation"}, ""},
  });
}

// What the settings keep of the covered monitor, and which monitor a start
// covers: by its path; by its device name where no path is kept (an older
// version's settings) or the system gives none.
TEST_F(OverlayTest, AStartCoversTheMonitorOfTheKeptIdentityOrWaitsForIt) {
  const Monitor left = FakeOverlayWindow::kClinicians, right = FakeOverlayWindow::kTrainees;
  Monitor swapped_left = left, swapped_right = right;
  swapped_left.device = right.device, swapped_right.device = left.device;
  Monitor left_no_path = left, right_no_path = right;
  left_no_path.path.clear(), right_no_path.path.clear();
  Monitor right_duplicate = right, left_duplicate = left;
  right_duplicate.device = left.device, right_duplicate.rect = left.rect;
  right_duplicate.duplicate = left_duplicate.duplicate = true;
  const struct {
    const char* what;
    std::string path, device;
    std::vector<Monitor> monitors;
    std::string covered;  // "" for none
    std::string kept_device, kept_path, note;
  } cases[] = {
      {"present", right.path, right.device, {left, right}, "cover 2560 0 2560 1440", right.device, right.path, ""},
      {"gone", right.path, right.device, {left}, "", right.device, right.path,
       "Covered screen not connected: DELL U2720Q. The overlay waits for it."},
      {"the two outputs swapped", right.path, right.device, {swapped_left, swapped_right}, "cover 2560 0 2560 1440",
       left.device, right.path, ""},
      {"an older version's settings: by its device name, its path kept from now on", "", right.device,
       {left, right}, "cover 2560 0 2560 1440", right.device, right.path, ""},
      {"a session that is given no paths (the desktop locked): it waits until they come", right.path, right.device,
       {left_no_path, right_no_path}, "", right.device, right.path,
       "Covered screen not connected: DELL U2720Q. The overlay waits for it."},
      {"a path of another monitor on that output: not this one", right.path, right.device, {left, swapped_left}, "",
       right.device, right.path, "Covered screen not connected: DELL U2720Q. The overlay waits for it."},
      {"the same picture as the clinician's", right.path, right.device, {left_duplicate, right_duplicate}, "",
       right.device, right.path,
       "Covered screen shows the same picture as another: DELL U2720Q. The overlay waits for it."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    options.Cover = 1;
    options.CoverMonitorPath = c.path;
    options.CoverMonitor = c.device;
    options.CoverMonitorName = c.path.empty() ? "" : "DELL U2720Q";
    window.monitors = c.monitors;
    window.under = left;  // where a system puts the windows of a monitor that went
    trace.clear();
    overlay.Show();
    const auto cover = std::ranges::find_if(trace, [](const std::string& t) { return t.starts_with("cover 2"); });
    EXPECT_EQ(cover == trace.end() ? "" : *cover, c.covered);
    EXPECT_EQ(window.shown, !c.covered.empty()) << "shown only over its own monitor";
    EXPECT_EQ(options.CoverMonitor, c.kept_device);
    EXPECT_EQ(options.CoverMonitorPath, c.kept_path);
    EXPECT_EQ(panel.cover_note, c.note);
    overlay.unloadMeNow();
    EXPECT_EQ(panel.cover_note, "") << "closed";
  }
}

// Cover chosen where the overlay is: on a monitor that shows the same
// picture as another, it is not taken; while the covered monitor is away,
// uncovering brings the framed overlay back onto a monitor that is there.
TEST_F(OverlayTest, CoverIsRefusedOnADuplicatedScreenAndUncoverWhileAwayFramesTheOverlayOnAScreenThatIsThere) {
  Open();
  window.under.duplicate = true;
  overlay.SetCover(true);
  EXPECT_EQ(options.Cover, 0);
  EXPECT_FALSE(window.covering);
  EXPECT_EQ(panel.cover_note, "Not covered: DELL U2720Q shows the same picture as another screen.");

  window.under.duplicate = false;
  window.SetPlacement(40500, 1500, 22500, 12000);
  overlay.SetCover(true);
  EXPECT_EQ(options.Cover, 1);
  EXPECT_EQ(panel.cover_note, "");
  window.monitors.pop_back();
  window.DisplaysChanged();
  ASSERT_FALSE(window.shown);
  trace.clear();
  overlay.SetCover(false);
  EXPECT_EQ(trace, (Trace{"cover note ", "uncover", "place 15900 1500 22500 12000", "show"}))
      << "its framed place moved the least onto the left-hand screen";
  EXPECT_EQ(options.Cover, 0);

  // Framed now, it waits for nothing: a player that comes over it is fought,
  // and the covered monitor's return changes nothing.
  window.ComeOver(5, "Film");
  trace.clear();
  window.OrderMayHaveChanged(5000);
  EXPECT_EQ(std::ranges::count(trace, "raise"), 1) << "back above the player";
  window.monitors.push_back(FakeOverlayWindow::kTrainees);
  trace.clear();
  window.DisplaysChanged();
  EXPECT_TRUE(trace.empty()) << "no cover, no hide";
  EXPECT_TRUE(window.shown);
}

// While the overlay covers the panel's monitor (one screen, or Cover before
// the overlay was dragged away), the panel is kept directly above it, also
// after a raise against a player; a normal window again once the cover ends
// or the panel moves to the other monitor.
TEST_F(OverlayTest, ThePanelIsKeptAboveACoverOfItsOwnMonitor) {
  const auto panel_window = reinterpret_cast<WindowHandle>(0x77);
  overlay.ConnectPanel(panel, panel_window);
  const auto panel_next = [&] {
    return !window.stacking.above.empty() && window.stacking.above.front().handle == panel_window;
  };
  Open();
  const struct {
    const char* step;
    std::function<void()> action;
    bool above;
  } steps[] = {
      {"covering the other monitor", [&] { overlay.SetCover(true); }, false},
      {"the panel moved onto the covered monitor", [&] { window.panel_on = window.under, window.OrderMayHaveChanged(200); },
       true},
      {"a player made topmost over both", [&] { window.ComeOver(5, "Film"), window.OrderMayHaveChanged(400); }, true},
      {"the panel moved back", [&] { window.panel_on = window.monitors[0], window.OrderMayHaveChanged(600); }, false},
      {"uncovered on the panel's monitor, covered there", [&] {
         overlay.SetCover(false), window.under = window.monitors[0], overlay.SetCover(true);
       },
       true},
      {"uncovered", [&] { overlay.SetCover(false); }, false},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    s.action();
    EXPECT_EQ(window.panel_above, s.above);
    EXPECT_EQ(panel_next(), s.above) << "directly above the overlay";
  }
  EXPECT_TRUE(std::ranges::count(trace, "put beneath Film") == 1) << "the player went beneath, the panel stayed";
}

// A raise goes just below the lowest window above the fought one that is
// not fought, so an alarm stays above the overlay.
TEST_F(OverlayTest, ARaiseLeavesAnAlarmAboveTheOverlay) {
  Open();
  window.ComeOver(6, "Battery low", "#32770");
  window.ComeOver(5, "Film");  // [alarm, player, overlay]
  window.OrderMayHaveChanged(200);
  EXPECT_EQ(std::ranges::count(trace, "raise below Battery low"), 1);
  ASSERT_EQ(window.stacking.above.size(), 1u);
  EXPECT_EQ(window.stacking.above.front().title, "Battery low");
}

// The trainee's clicks on a topmost window lift it over the overlay; the
// overlay goes back above it each time, but does not name it as insisting.
// A window that stays in front and takes the top back is named.
TEST_F(OverlayTest, ClicksOfTheTraineeAreNotTakenForAWindowThatInsists) {
  const auto player = reinterpret_cast<WindowHandle>(5), notes = reinterpret_cast<WindowHandle>(9);
  for (const bool clicks_elsewhere_between : {true, false}) {
    SCOPED_TRACE(clicks_elsewhere_between ? "clicked each time" : "stays in front");
    Open();
    int raises = 0;
    for (int64_t t = 200; t <= 2000; t += 200) {
      window.ComeOver(5, "Mini player");
      window.stacking.foreground = player;
      window.OrderMayHaveChanged(t);
      raises += static_cast<int>(std::ranges::count(trace, "raise"));
      trace.clear();
      if (clicks_elsewhere_between) window.stacking.foreground = notes;
      window.OrderMayHaveChanged(t + 100);
    }
    EXPECT_EQ(raises, clicks_elsewhere_between ? 10 : 3);
    EXPECT_EQ(panel.covered_by, clicks_elsewhere_between ? "" : "\"Mini player\" (VideoWindow, player.exe)");
    overlay.unloadMeNow();
  }
}

// The taskbar of the covered screen is fought, as it would leave a strip
// of that screen undimmed; over a framed overlay it is the user's own.
TEST_F(OverlayTest, TheTaskbarIsFoughtOnlyOverACoveredScreen) {
  for (const bool covering : {true, false}) {
    SCOPED_TRACE(covering ? "covering" : "framed");
    Open();
    if (covering) overlay.SetCover(true);
    window.ComeOver(4, "", "Shell_SecondaryTrayWnd");
    window.stacking.above.front().shell = true;
    trace.clear();
    window.OrderMayHaveChanged(200);
    EXPECT_EQ(std::ranges::count(trace, "raise"), covering ? 1 : 0);
    if (covering) overlay.SetCover(false);
    window.stacking.above.clear();
    overlay.unloadMeNow();
  }
}

}  // namespace
