#include "app/frm_main.h"

#include <gtest/gtest.h>

#include <functional>

#include <algorithm>
#include <string>
#include <vector>

#include "panel_fixture.h"

namespace {

using namespace panel_fakes;

TEST_F(FrmMainTest, FirstStartCreatesTheMarkerAndRunsWithDefaults) {
  ASSERT_TRUE(form.Load());

  EXPECT_EQ(platform.calls, (Trace{"LockInstallation", "CreateMarker"}));
  EXPECT_TRUE(platform.exits.empty());
  // Load height, then run mode; no recorded placement is applied.
  EXPECT_EQ(window.calls, (Trace{"Height 1275", "Caption Quorvane Lumaveil v1.3.7", "Height 1605"}));
  EXPECT_EQ(window.caption, "Quorvane Lumaveil v1.3.7");
  EXPECT_EQ(form.StartupCaption, "Quorvane Lumaveil v1.3.7");

  EXPECT_EQ(form.CheckAudioActive.Value(), 1);
  EXPECT_EQ(form.CheckVideoActive.Value(), 1);
  EXPECT_EQ(form.CheckAutoFade.Value(), 1);
  EXPECT_EQ(form.CheckPELOX.Value(), 0);
  EXPECT_EQ(form.SliderUpdateFrequency.Position(), 100);
  EXPECT_EQ(form.SliderOpacityInhibit.Position(), 100);
  EXPECT_EQ(form.SliderVolumeMaximum.Position(), 100);
  EXPECT_EQ(form.LabelUpdateFrequency.Text(), "(100mS)");
  EXPECT_EQ(form.LabelInhibitVolume.Text(), "(0%)");
  EXPECT_EQ(form.LabelInhibitOpacity.Text(), "(100%)");
  EXPECT_EQ(form.LabelVolumeMaximum.Text(), "(100%)");
  EXPECT_EQ(form.LabelMinimumOpacity.Text(), "(0%)");
  EXPECT_EQ(form.Label1.Text(), "MinimumVolume:");
  EXPECT_EQ(form.Label7.Text(), "Update Frequency:");

  EXPECT_EQ(options.UseEndpointVolume, -1);
  EXPECT_TRUE(form.FeedbackRunning);
  EXPECT_TRUE(form.OverlayShown);
  EXPECT_FALSE(form.SetupMode);
  EXPECT_TRUE(form.lblStatus.Visible());
  EXPECT_EQ(host.calls, (Trace{"ReportVersion", "SetLumaveilStatus 1"}));
  // Auto Fade is checked by default: the frame of the update frequency goes,
  // and the output controls are locked.
  EXPECT_FALSE(form.FrameUpdateFrequency.Visible());
  EXPECT_FALSE(form.CheckAudioActive.Enabled());
  EXPECT_FALSE(form.SliderVolumeInhibit.Enabled());
  EXPECT_TRUE(form.SliderVolumeMaximum.Enabled());
  // The boxes' handlers reach the overlay during start-up, before it shows.
  EXPECT_EQ(overlay.calls, (Trace{"OpacityLevel 100", "EnableAutoFade", "Show", "EnableAutoFade",
                                  "ProgressiveAudio 0", "OpacityLevel 100", "initialiseInstrumentID",
                                  "startFeedback", "SetFocus"}));
  EXPECT_TRUE(settings.writes.empty());
}

// A host that never answers its version call gets the process ended from
// outside the call, with nothing to save: so nothing is made or read
// before it but the panel's height.
TEST_F(FrmMainTest, TheHostsVersionIsAskedBeforeAnythingIsMadeOrRead) {
  ASSERT_TRUE(form.Load());
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(Trace(events.begin(), events.begin() + 2), (Trace{"Height 1275", "ReportVersion"}));
}

TEST_F(FrmMainTest, MarkerAnsweredNoEndsAtOnceWithNothingLoadedOrSaved) {
  platform.marker = true;
  platform.answer = MessageAnswer::No;

  EXPECT_FALSE(form.Load());

  EXPECT_EQ(platform.calls, (Trace{"LockInstallation", "Ask " + std::string(kSecondCopyQuestion)}));
  EXPECT_EQ(platform.exits, (std::vector<int>{kExitUserDeclined}));
  EXPECT_TRUE(platform.marker);
  EXPECT_TRUE(settings.reads.empty());
  EXPECT_TRUE(settings.writes.empty());
  EXPECT_EQ(host.calls, (Trace{"ReportVersion"}));
  EXPECT_TRUE(overlay.calls.empty());
}

// Its text stays; it is dated to this run (AdoptMarker), so that it tells of
// this run and not of the one that left it.
TEST_F(FrmMainTest, MarkerAnsweredYesGoesOnWithoutRewritingIt) {
  platform.marker = true;
  ASSERT_TRUE(form.Load());
  EXPECT_EQ(platform.calls, (Trace{"LockInstallation", "Ask " + std::string(kSecondCopyQuestion), "AdoptMarker"}));
  EXPECT_TRUE(platform.exits.empty());
  EXPECT_TRUE(form.FeedbackRunning);
}

TEST_F(FrmMainTest, UnsupportedHostLeavesTheMarkerAndEndsAfterTheMessage) {
  host.version[2] = 3;  // 3.6.3

  EXPECT_FALSE(form.Load());

  EXPECT_EQ(platform.calls,
            (Trace{"LockInstallation", "CreateMarker", "Stop " + std::string(kUnsupportedHostMessage)}));
  EXPECT_EQ(platform.exits, (std::vector<int>{kExitUnsupportedHost}));
  EXPECT_TRUE(platform.marker);
  EXPECT_TRUE(settings.reads.empty());
  EXPECT_TRUE(settings.writes.empty());
}

TEST_F(FrmMainTest, UnsupportedHostWithAMarkerAsksFirst) {
  host.version[2] = 3;
  platform.marker = true;
  EXPECT_FALSE(form.Load());
  EXPECT_EQ(platform.calls, (Trace{"LockInstallation", "Ask " + std::string(kSecondCopyQuestion), "AdoptMarker",
                                   "Stop " + std::string(kUnsupportedHostMessage)}));
  EXPECT_EQ(platform.exits, (std::vector<int>{kExitUnsupportedHost}));
}

// Two starts close together: the one-copy lock or a marker made since the
// look tells the second that the first runs, though it found no marker.
TEST_F(FrmMainTest, ASecondStartWithinAnyGapAsks) {
  const std::string ask = "Ask " + std::string(kSecondCopyQuestion);
  struct Case {
    const char* name;
    InstallationLock lock;
    bool marker, made_meanwhile;
    MessageAnswer answer;
    Trace calls;
    bool runs, marker_after;
  } const cases[] = {
      {"another copy holds the lock, no marker: Yes", InstallationLock::HeldByAnother, false, false,
       MessageAnswer::Yes, {"LockInstallation", ask, "AdoptMarker"}, true, true},
      {"another copy holds the lock, no marker: No", InstallationLock::HeldByAnother, false, false, MessageAnswer::No,
       {"LockInstallation", ask}, false, false},
      {"another start made the marker since the look", InstallationLock::Taken, false, true, MessageAnswer::Yes,
       {"LockInstallation", "CreateMarker", ask, "AdoptMarker"}, true, true},
      {"the lock and a marker", InstallationLock::HeldByAnother, true, false, MessageAnswer::No,
       {"LockInstallation", ask}, false, true},
      {"a lock abandoned by a copy that ended counts as free", InstallationLock::Abandoned, false, false,
       MessageAnswer::No, {"LockInstallation", "CreateMarker"}, true, true},
      {"no lock to be had: the marker alone tells", InstallationLock::Unavailable, false, false, MessageAnswer::No,
       {"LockInstallation", "CreateMarker"}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OptionsRecord fresh;
    FakeSettingsFile no_settings;
    FakePlatform start;
    start.lock = c.lock;
    start.marker = c.marker;
    start.marker_made_meanwhile = c.made_meanwhile;
    start.answer = c.answer;
    frmMain second{{fresh, no_settings, ".", host, window, start, overlay}};
    EXPECT_EQ(second.Load(), c.runs);
    EXPECT_EQ(start.calls, c.calls);
    EXPECT_EQ(start.exits, c.runs ? std::vector<int>{} : std::vector<int>{kExitUserDeclined});
    EXPECT_EQ(start.marker, c.marker_after);
  }
}

TEST_F(FrmMainTest, RecordedPlacementIsRestoredThenRunModeSetsTheHeight) {
  settings = FakeSettingsFile(
      {{"CPLeft", " 1500"}, {"CPTop", " 900"}, {"CPWidth", " 5520"}, {"CPHeight", " 7770"}});
  ASSERT_TRUE(form.Load());
  EXPECT_EQ(window.calls, (Trace{"Height 1275", "Place 1500 900 5520 7770", "Caption Quorvane Lumaveil v1.3.7",
                                 "Height 1605"}));
}

TEST_F(FrmMainTest, PlacementThatNoMonitorShowsOpensAtTheDesignPlace) {
  settings = FakeSettingsFile(
      {{"CPLeft", "-30000"}, {"CPTop", " 900"}, {"CPWidth", " 5520"}, {"CPHeight", " 1605"}});
  window.on_monitor = false;
  ASSERT_TRUE(form.Load());
  EXPECT_EQ(window.calls, (Trace{"Height 1275", "Caption Quorvane Lumaveil v1.3.7", "Height 1605"}));
}

// Run mode opens the panel 1605 twips tall whatever height was recorded: a
// placement is judged at that height. This one, left by an exit from setup
// mode, would meet the screen only at 7770.
TEST_F(FrmMainTest, APlacementIsJudgedAtTheHeightThePanelOpensWith) {
  settings = FakeSettingsFile(
      {{"CPLeft", " 1500"}, {"CPTop", "-3000"}, {"CPWidth", " 5520"}, {"CPHeight", " 7770"}});
  ASSERT_TRUE(form.Load());
  EXPECT_EQ(window.calls, (Trace{"Height 1275", "Caption Quorvane Lumaveil v1.3.7", "Height 1605"}));
}

// The panel on the clinician's second screen, right of a 2560-pixel one:
// x = 4000 pixels is 60000 twips, which only "Extras" holds.
TEST_F(FrmMainTest, APanelBeyondSixteenBitsReopensWhereItWas) {
  window.monitors_right_to = 76800;  // two 2560-pixel screens side by side
  settings = FakeSettingsFile(
      {{"CPLeft", " 32767"}, {"CPTop", " 900"}, {"CPWidth", " 5520"}, {"CPHeight", " 1605"}});
  settings.Put("Extras", "PanelLeft", " 60000");
  settings.Put("Extras", "PanelTop", " 900");
  settings.Put("Extras", "PanelWidth", " 5520");
  settings.Put("Extras", "PanelHeight", " 1605");
  ASSERT_TRUE(form.Load());
  EXPECT_EQ(window.calls, (Trace{"Height 1275", "Place 60000 900 5520 1605", "Caption Quorvane Lumaveil v1.3.7",
                                 "Height 1605"}));
  window.left = 61500;
  form.ExitProgram();
  EXPECT_EQ(settings.Get("General", "CPLeft"), " 32767");
  EXPECT_EQ(settings.Get("Extras", "PanelLeft"), " 61500");
}

// Recorded at 96 dpi, opened at 120 after the user signed in at 125%: the
// same pixels, 4000 in, on the same screen.
TEST_F(FrmMainTest, APanelRecordedAtAnotherDpiReopensAtTheSamePixels) {
  window.monitors_right_to = 76800;
  window.dpi = 120;
  settings = FakeSettingsFile(
      {{"CPLeft", " 32767"}, {"CPTop", " 900"}, {"CPWidth", " 5520"}, {"CPHeight", " 1605"}});
  for (const auto& [key, value] : Entries{{"PanelLeft", " 60000"}, {"PanelTop", " 900"}, {"PanelWidth", " 5520"},
                                          {"PanelHeight", " 1605"}, {"PlacementDpi", " 96"}}) {
    settings.Put("Extras", key, value);
  }
  ASSERT_TRUE(form.Load());
  EXPECT_EQ(window.calls[1], "Place 48000 720 4416 1284");
  form.ExitProgram();
  EXPECT_EQ(settings.Get("Extras", "PlacementDpi"), " 120");
}

// The panel's own line, under the status line, says what keeps the
// trainee's screen from true feedback: the covered screen not there, the
// settings not saved, a window above the overlay, in that order, so that
// the line's ellipsis cuts the last; each goes on its own.
TEST_F(FrmMainTest, TheLineSaysTheMissingScreenTheUnsavedSettingsAndAWindowAboveTheOverlayInThatOrder) {
  ASSERT_TRUE(form.Load());
  EXPECT_FALSE(form.lblCoveredBy.Visible());
  const std::string missing = "Covered screen not connected: DELL U2720Q. The overlay waits for it.";
  const std::string unsaved = "Settings not saved.";
  const std::string above = "Above the overlay: \"Race\" (UnityWndClass, race.exe)";
  const struct {
    const char* step;
    std::function<void()> action;
    std::string line;  // "" for hidden
  } steps[] = {
      {"a window above", [&] { form.SetCoveredBy("\"Race\" (UnityWndClass, race.exe)"); }, above},
      {"the settings not saved", [&] { form.SetSettingsNotSaved(unsaved); }, unsaved + " " + above},
      {"the screen gone", [&] { form.SetCoverNote(missing); }, missing + " " + unsaved + " " + above},
      {"the window gone", [&] { form.SetCoveredBy(""); }, missing + " " + unsaved},
      {"saved", [&] { form.SetSettingsNotSaved(""); }, missing},
      {"the screen back", [&] { form.SetCoverNote(""); }, ""},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    s.action();
    EXPECT_EQ(form.lblCoveredBy.Text(), s.line);
    EXPECT_EQ(form.lblCoveredBy.Shown(), !s.line.empty());
  }
  EXPECT_EQ(form.lblStatus.Text(), "") << "the status line is the host's alone";
}

// A right click on the overlay restores the panel and brings it in front of
// whatever hid it, and never gives it the focus: the keyboard stays with
// the clinician's window.
TEST_F(FrmMainTest, ARightClickOnTheOverlayBringsThePanelToTheFrontWithoutTheFocus) {
  ASSERT_TRUE(form.Load());
  window.calls.clear();
  form.RestoreWindowState();
  EXPECT_EQ(window.calls, (Trace{"Restore", "Front"}));
}

// Settings that could not be saved are on the panel's line, what failed
// and where, until a save works; a save that failed at exit is told by the
// next start, from a note that exit left.
TEST_F(FrmMainTest, SettingsNotSavedAreOnThePanelsLineUntilASaveWorksAndAtTheNextStart) {
  const std::string file = "C:\\Users\\\xe5\xbc\xa0\xe4\xbc\x9f\\AppData\\Local\\Lumaveil\\lumaveil.ini";
  frmMain first{{options, settings, ".", host, window, platform, overlay, nullptr, file}};
  ASSERT_TRUE(first.Load());
  EXPECT_FALSE(first.lblCoveredBy.Shown());
  settings.failing = {"AudioActive", "Top", "PELOXActive"};
  first.btnSetup_Click();
  window.height = 7770;
  first.btnSetup_Click();
  EXPECT_EQ(first.lblCoveredBy.Text(), "Settings not saved: 3 of 44 values could not be written to " + file + ".");
  EXPECT_TRUE(first.lblCoveredBy.Shown());
  EXPECT_FALSE(platform.unsaved_note.has_value()) << "the panel is there to tell it";
  settings.failing.clear();
  first.btnSetup_Click();
  window.height = 7770;
  first.btnSetup_Click();
  EXPECT_FALSE(first.lblCoveredBy.Shown()) << "saved";

  settings.failing = {"CPWidth"};
  first.ExitProgram();
  ASSERT_EQ(platform.unsaved_note, platform.now) << "left for the next start";

  frmMain next{{options, settings, ".", host, window, platform, overlay, nullptr, file}};
  ASSERT_TRUE(next.Load());
  EXPECT_EQ(next.lblCoveredBy.Text(), "Settings not saved at the last exit, 2026-12-17 18:03: " + file +
                                          " could not be written.");
  EXPECT_TRUE(next.lblCoveredBy.Shown());
  settings.failing.clear();
  next.btnSetup_Click();
  window.height = 7770;
  next.btnSetup_Click();
  EXPECT_FALSE(next.lblCoveredBy.Shown());
  EXPECT_FALSE(platform.unsaved_note.has_value()) << "a save that works takes the note away";
  next.ExitProgram();
  EXPECT_FALSE(platform.unsaved_note.has_value());
}

TEST_F(FrmMainTest, TheSystemMenusItemsReachTheOverlay) {
  ASSERT_TRUE(form.Load());
  overlay.calls.clear();
  EXPECT_FALSE(form.ClickThroughOn());
  form.ClickThrough_Click();
  EXPECT_TRUE(form.ClickThroughOn());
  EXPECT_EQ(options.ClickThrough, 1);
  form.ClickThrough_Click();
  EXPECT_EQ(options.ClickThrough, 0);
  // The overlay decides Options.Cover (it refuses a screen that shows
  // another's picture); the item is checked as it stands, and asks for the
  // other state.
  overlay.on_set_cover = [&](bool on) { options.Cover = on ? 1 : 0; };
  EXPECT_FALSE(form.CoverOn());
  form.CoverScreen_Click();
  EXPECT_TRUE(form.CoverOn());
  form.CoverScreen_Click();
  EXPECT_FALSE(form.CoverOn());
  overlay.on_set_cover = [](bool) {};  // refused
  form.CoverScreen_Click();
  EXPECT_FALSE(form.CoverOn());
  form.CoverScreen_Click();
  EXPECT_EQ(overlay.calls,
            (Trace{"ClickThroughChanged", "ClickThroughChanged", "SetCover 1", "SetCover 0", "SetCover 1", "SetCover 1"}));
}

TEST_F(FrmMainTest, StoredChecksAndSlidersAreShownAndKept) {
  settings = FakeSettingsFile({{"OneSD", " 1"}, {"InvertSound", " 1"}, {"AutoFade", " 0"},
                               {"UpdateFrequency", " 250"}, {"VolumeInhibit", " 20"},
                               {"VolumeMaximum", " 80"}, {"AudioActive", " 0"}, {"VideoActive", " 0"}});
  ASSERT_TRUE(form.Load());
  EXPECT_EQ(form.checkOneSD.Value(), 1);
  EXPECT_EQ(form.CheckInvertSound.Value(), 1);
  EXPECT_EQ(options.OneSD, 1);
  EXPECT_EQ(form.LabelUpdateFrequency.Text(), "(250mS)");
  EXPECT_EQ(form.LabelInhibitVolume.Text(), "(20%)");
  EXPECT_EQ(form.LabelVolumeMaximum.Text(), "(80%)");
  EXPECT_TRUE(form.FrameUpdateFrequency.Visible());
  EXPECT_EQ(overlay.calls[1], "ProgressiveAudio 0");
}

TEST_F(FrmMainTest, TheVolumePathIsChosenBeforeTheOverlayIsFirstUsed) {
  std::vector<int16_t> paths;  // the path as each overlay call found it
  overlay.on_call = [&] { paths.push_back(options.UseEndpointVolume); };
  ASSERT_TRUE(form.Load());
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(overlay.calls.front(), "OpacityLevel 100") << "the Video Active box, during start-up";
  EXPECT_EQ(paths.front(), -1);
}

TEST_F(FrmMainTest, EndpointPathFollowsTheWindowsVersion) {
  platform.nt6 = false;
  ASSERT_TRUE(form.Load());
  EXPECT_EQ(options.UseEndpointVolume, 0);
}

TEST_F(FrmMainTest, ExitRecordsThePlacementSavesAndRemovesTheMarker) {
  ASSERT_TRUE(form.Load());
  window.left = 1500.4;
  window.top = 2.5;
  window.width = 5520;
  settings.writes.clear();

  form.ExitProgram();

  EXPECT_EQ(overlay.calls.back(), "unloadMeNow");
  EXPECT_EQ(options.CPLeft, 1500);
  EXPECT_EQ(options.CPTop, 2);
  EXPECT_EQ(options.CPHeight, 1605);
  EXPECT_EQ(options.CPWidth, 5520);
  ASSERT_EQ(settings.writes.size(), 22u);
  EXPECT_EQ(settings.writes.front(), (std::pair<std::string, std::string>{"AudioActive", " 1"}));
  EXPECT_EQ(settings.Get("General", "CPHeight"), " 1605");
  EXPECT_FALSE(platform.marker);
  EXPECT_EQ(platform.calls.back(), "DeleteMarker");
  EXPECT_EQ(platform.exits, (std::vector<int>{0}));
}

TEST_F(FrmMainTest, ExitFromSetupModeRecordsTheSetupHeightAndClampsFarPlacements) {
  ASSERT_TRUE(form.Load());
  form.SetupMode = true;
  form.FeedbackRunning = false;
  window.height = 7770;
  window.left = -40000;
  window.top = 33000;
  form.ExitProgram();
  EXPECT_EQ(options.CPHeight, 7770);
  EXPECT_EQ(options.CPLeft, -32768);
  EXPECT_EQ(options.CPTop, 32767);
  EXPECT_EQ(overlay.calls.back(), "unloadMeNow");
}

TEST_F(FrmMainTest, ExitWithoutAMarkerDeletesNothing) {
  ASSERT_TRUE(form.Load());
  platform.marker = false;
  platform.calls.clear();
  form.btnExit.PerformClick();
  EXPECT_TRUE(platform.calls.empty());
  EXPECT_EQ(platform.exits, (std::vector<int>{0}));
}

// Windows may end the session while a start-up question waits for its
// answer (the program starts with Windows; the user logs off): the hidden
// panel then gets WM_ENDSESSION, or a WM_CLOSE. Nothing may be saved from a
// record that start-up has not filled, nor another copy's marker removed.
enum class StartupBox { SecondCopy, UnsupportedHost, MissingLibrary };

class WayOutDuringStartupTest : public FrmMainTest, public testing::WithParamInterface<StartupBox> {};

TEST_P(WayOutDuringStartupTest, EndsTheProcessWithNothingSavedAndTheMarkerKept) {
  settings = FakeSettingsFile({{"VolumeMaximum", " 60"}, {"OpacityInhibit", " 80"}});
  platform.marker = true;
  platform.answer = MessageAnswer::Yes;
  Recorder* asker = &platform;
  std::string box = "Ask ";
  switch (GetParam()) {
    case StartupBox::SecondCopy:
      break;
    case StartupBox::UnsupportedHost:
      platform.marker = false;
      host.version[2] = 3;
      box = "Stop ";
      break;
    case StartupBox::MissingLibrary:
      asker = &host;  // the loader's message, shown inside the first host call
      box = "ReportVersion";
      break;
  }
  bool ended = false;
  asker->on_call = [&] {
    if (ended || !asker->calls.back().starts_with(box)) return;
    ended = true;
    form.ExitProgram();
    EXPECT_EQ(platform.exits, (std::vector<int>{kExitDuringStartup}));
  };

  (void)form.Load();  // a fake's EndProcess returns, so start-up may go on

  EXPECT_TRUE(ended);
  ASSERT_FALSE(platform.exits.empty());
  EXPECT_EQ(platform.exits.front(), kExitDuringStartup);
  EXPECT_TRUE(settings.writes.empty());
  EXPECT_TRUE(platform.marker);
  EXPECT_EQ(std::count(platform.calls.begin(), platform.calls.end(), "DeleteMarker"), 0);
  EXPECT_EQ(std::count(overlay.calls.begin(), overlay.calls.end(), "unloadMeNow"), 0);
}

INSTANTIATE_TEST_SUITE_P(EachQuestion, WayOutDuringStartupTest,
                         testing::Values(StartupBox::SecondCopy, StartupBox::UnsupportedHost,
                                         StartupBox::MissingLibrary),
                         [](const testing::TestParamInfo<StartupBox>& info) -> std::string {
                           switch (info.param) {
                             case StartupBox::SecondCopy: return "SecondCopy";
                             case StartupBox::UnsupportedHost: return "UnsupportedHost";
                             case StartupBox::MissingLibrary: return "MissingLibrary";
                           }
                           return "Unknown";
                         });

}  // namespace
