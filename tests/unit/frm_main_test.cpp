#include "app/frm_main.h"
#include "fake_settings_file.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Trace = std::vector<std::string>;

class FakeHost final : public HostLink {
 public:
  int32_t version[3] = {3, 6, 4};
  Trace calls;

  void ReportVersion(int32_t& a, int32_t& b, int32_t& c) override {
    calls.push_back("ReportVersion");
    a = version[0];
    b = version[1];
    c = version[2];
  }
  int32_t qvAPIGetSystemStatus() override { return 0; }
  int32_t qvAPIGetFeedbackStatus() override { return 0; }
  void qvAPIGetAmplitudeValues(double*) override {}
  void qvAPISetLumaveilStatus(int32_t status) override {
    calls.push_back("SetLumaveilStatus " + std::to_string(status));
  }
};

class FakeWindow final : public PanelWindow {
 public:
  double left = 0, top = 0, width = 5520, height = 7770;
  std::string caption;
  bool on_monitor = true;
  Trace calls;

  double Left() const override { return left; }
  double Top() const override { return top; }
  double Width() const override { return width; }
  double Height() const override { return height; }
  void SetLeft(double t) override { left = t; calls.push_back("Left " + std::to_string(int(t))); }
  void SetTop(double t) override { top = t; calls.push_back("Top " + std::to_string(int(t))); }
  void SetWidth(double t) override { width = t; calls.push_back("Width " + std::to_string(int(t))); }
  void SetHeight(double t) override { height = t; calls.push_back("Height " + std::to_string(int(t))); }
  std::string Caption() const override { return caption; }
  void SetCaption(std::string_view c) override { caption = c; }
  bool MeetsAnyMonitor(double, double, double, double) const override { return on_monitor; }
  void SetFocus() override {}
  void RestoreWindowState() override { calls.push_back("Restore"); }
};

class FakePlatform final : public PanelPlatform {
 public:
  bool marker = false;
  MessageAnswer answer = MessageAnswer::Yes;
  bool nt6 = true;
  Trace calls;
  std::vector<int> exits;

  ProgramVersion Version() const override { return {1, 3, 7}; }
  bool MarkerExists() const override { return marker; }
  void CreateMarker() override { marker = true; calls.push_back("CreateMarker"); }
  void DeleteMarker() override { marker = false; calls.push_back("DeleteMarker"); }
  MessageAnswer AskYesNo(std::string_view text) override {
    calls.push_back("Ask " + std::string(text));
    return answer;
  }
  void ShowStop(std::string_view text) override { calls.push_back("Stop " + std::string(text)); }
  bool IsWindowsNT6() const override { return nt6; }
  void EndProcess(int code) override { exits.push_back(code); }
};

class FakeOverlay final : public OverlayForm {
 public:
  Trace calls;
  void Show() override { calls.push_back("Show"); }
  void SetFocus() override { calls.push_back("SetFocus"); }
  void unloadMeNow() override { calls.push_back("unloadMeNow"); }
  void SetOpacityLevel(int16_t level) override { calls.push_back("OpacityLevel " + std::to_string(level)); }
  void ProgressiveAudio(bool on) override { calls.push_back(on ? "ProgressiveAudio 1" : "ProgressiveAudio 0"); }
  void PELOXActive(bool on) override { calls.push_back(on ? "PELOXActive 1" : "PELOXActive 0"); }
  void EnableAutoFade() override { calls.push_back("EnableAutoFade"); }
  void DisableAutoFade() override { calls.push_back("DisableAutoFade"); }
  void initialiseInstrumentID() override { calls.push_back("initialiseInstrumentID"); }
  void startFeedback() override { calls.push_back("startFeedback"); }
  void stopFeedback() override { calls.push_back("stopFeedback"); }
  void ChangeTimingInterval() override { calls.push_back("ChangeTimingInterval"); }
};

class FrmMainTest : public testing::Test {
 protected:
  OptionsRecord options;
  FakeSettingsFile settings;
  FakeHost host;
  FakeWindow window;
  FakePlatform platform;
  FakeOverlay overlay;
  frmMain form{{options, settings, ".", host, window, platform, overlay}};
};

TEST_F(FrmMainTest, FirstStartCreatesTheMarkerAndRunsWithDefaults) {
  ASSERT_TRUE(form.Load());

  EXPECT_EQ(platform.calls, (Trace{"CreateMarker"}));
  EXPECT_TRUE(platform.exits.empty());
  // Load height, then run mode; no recorded placement is applied.
  EXPECT_EQ(window.calls, (Trace{"Height 1275", "Height 1605"}));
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
  EXPECT_EQ(overlay.calls, (Trace{"Show", "EnableAutoFade", "ProgressiveAudio 0", "OpacityLevel 100",
                                  "initialiseInstrumentID", "startFeedback", "SetFocus"}));
  EXPECT_TRUE(settings.writes.empty());
}

TEST_F(FrmMainTest, MarkerAnsweredNoEndsAtOnceWithNothingLoadedOrSaved) {
  platform.marker = true;
  platform.answer = MessageAnswer::No;

  EXPECT_FALSE(form.Load());

  EXPECT_EQ(platform.calls, (Trace{"Ask " + std::string(kSecondCopyQuestion)}));
  EXPECT_EQ(platform.exits, (std::vector<int>{kExitUserDeclined}));
  EXPECT_TRUE(platform.marker);
  EXPECT_TRUE(settings.reads.empty());
  EXPECT_TRUE(settings.writes.empty());
  EXPECT_EQ(host.calls, (Trace{"ReportVersion"}));
  EXPECT_TRUE(overlay.calls.empty());
}

TEST_F(FrmMainTest, MarkerAnsweredYesGoesOnWithoutRewritingIt) {
  platform.marker = true;
  ASSERT_TRUE(form.Load());
  EXPECT_EQ(platform.calls, (Trace{"Ask " + std::string(kSecondCopyQuestion)}));
  EXPECT_TRUE(platform.exits.empty());
  EXPECT_TRUE(form.FeedbackRunning);
}

TEST_F(FrmMainTest, UnsupportedHostLeavesTheMarkerAndEndsAfterTheMessage) {
  host.version[2] = 3;  // 3.6.3

  EXPECT_FALSE(form.Load());

  EXPECT_EQ(platform.calls,
            (Trace{"CreateMarker", "Stop " + std::string(kUnsupportedHostMessage)}));
  EXPECT_EQ(platform.exits, (std::vector<int>{kExitUnsupportedHost}));
  EXPECT_TRUE(platform.marker);
  EXPECT_TRUE(settings.reads.empty());
  EXPECT_TRUE(settings.writes.empty());
}

TEST_F(FrmMainTest, UnsupportedHostWithAMarkerAsksFirst) {
  host.version[2] = 3;
  platform.marker = true;
  EXPECT_FALSE(form.Load());
  ASSERT_EQ(platform.calls.size(), 2u);
  EXPECT_EQ(platform.calls[0], "Ask " + std::string(kSecondCopyQuestion));
  EXPECT_EQ(platform.exits, (std::vector<int>{kExitUnsupportedHost}));
}

TEST_F(FrmMainTest, RecordedPlacementIsRestoredInOrderThenRunModeSetsTheHeight) {
  settings = FakeSettingsFile(
      {{"CPLeft", " 1500"}, {"CPTop", " 900"}, {"CPWidth", " 5520"}, {"CPHeight", " 7770"}});
  ASSERT_TRUE(form.Load());
  EXPECT_EQ(window.calls, (Trace{"Height 1275", "Left 1500", "Top 900", "Width 5520", "Height 7770",
                                 "Height 1605"}));
}

TEST_F(FrmMainTest, PlacementThatNoMonitorShowsOpensAtTheDesignPlace) {
  settings = FakeSettingsFile(
      {{"CPLeft", "-30000"}, {"CPTop", " 900"}, {"CPWidth", " 5520"}, {"CPHeight", " 1605"}});
  window.on_monitor = false;
  ASSERT_TRUE(form.Load());
  EXPECT_EQ(window.calls, (Trace{"Height 1275", "Height 1605"}));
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

}  // namespace
