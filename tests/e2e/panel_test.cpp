// The panel driven as a user drives it, with clicks and keys posted to its
// real controls: setup mode and back, the keyboard, and what reaches the
// settings file, the overlay and the host.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e.h"

namespace {

constexpr int kRunHeight = 107;    // 1605 twips at 96 dpi
constexpr int kSetupHeight = 518;  // 7770 twips

int Height(HWND window) {
  const RECT rc = WindowRect(window);
  return rc.bottom - rc.top;
}

bool Shows(HWND panel, ControlId id) { return IsWindowVisible(Control(panel, id)) != FALSE; }

TEST(Panel, SetupAndBackChangesReachTheSettingsTheOverlayAndTheHost) {
  Sandbox box;
  box.Write(L"quorvane-session.txt", "version 3 6 4\nsystem 5\n");
  HWND panel = Start(box, kPanelClass);
  ASSERT_NE(panel, nullptr);
  HWND overlay = WaitFor(box, kOverlayClass);
  ASSERT_NE(overlay, nullptr);

  // Run mode with the defaults: auto fade, so no update frequency.
  EXPECT_EQ(Height(panel), kRunHeight);
  EXPECT_TRUE(Shows(panel, ControlId::lblStatus));
  EXPECT_FALSE(Shows(panel, ControlId::FrameUpdateFrequency));
  EXPECT_FALSE(IsWindowEnabled(Control(panel, ControlId::CheckAutoFade)));

  driver::Press(Control(panel, ControlId::btnSetup));
  // The output controls are unlocked near the end of the switch.
  ASSERT_TRUE(Eventually([&] { return IsWindowEnabled(Control(panel, ControlId::CheckAutoFade)) != FALSE; }));
  EXPECT_EQ(Height(panel), kSetupHeight);
  EXPECT_TRUE(Eventually([&] { return driver::Focused(panel) == Control(panel, ControlId::btnSetup); }));
  EXPECT_FALSE(Shows(panel, ControlId::lblStatus));
  EXPECT_TRUE(Shows(panel, ControlId::FrameOpacity));
  EXPECT_TRUE(Shows(panel, ControlId::FrameVolume));
  // The overlay was closed and shown again for the preview.
  overlay = WaitFor(box, kOverlayClass);
  ASSERT_NE(overlay, nullptr);
  const auto setup_log = box.Read(L"quorvane-sim.log");
  ASSERT_TRUE(setup_log.has_value());
  EXPECT_TRUE(Contains(*setup_log, "qvAPISetLumaveilStatus 0"));

  // PELOX on; the maximum opacity two large steps down, previewed at once.
  HWND pelox = Control(panel, ControlId::CheckPELOX);
  driver::Press(pelox);
  EXPECT_TRUE(Eventually([&] { return driver::CheckState(pelox) == BST_CHECKED; }));
  HWND maximum_opacity = Control(panel, ControlId::SliderOpacityInhibit);
  driver::Key(maximum_opacity, VK_PRIOR);
  driver::Key(maximum_opacity, VK_PRIOR);
  EXPECT_TRUE(Eventually([&] { return driver::LayeredAlpha(overlay) == 200; })) << "opacity 80";
  EXPECT_EQ(driver::Text(Control(panel, ControlId::LabelInhibitOpacity)), "(80%)");

  driver::Press(Control(panel, ControlId::btnSetup));
  ASSERT_TRUE(Eventually([&] { return Height(panel) == kRunHeight; }));
  EXPECT_TRUE(Eventually([&] {
    const auto ini = box.Read(L"lumaveil.ini");
    return ini && Contains(*ini, "PELOXActive=1\r\n") && Contains(*ini, "OpacityInhibit=80\r\n");
  })) << "leaving setup mode saves";
  EXPECT_TRUE(Shows(panel, ControlId::lblStatus));
  EXPECT_EQ(driver::LayeredAlpha(overlay), 200);

  // PELOX runs at 4 ms: the host is asked about 250 times a second.
  box.SteerHost("system 1\nfeedback 2\n");
  std::vector<long> asked;
  ASSERT_TRUE(Eventually([&] {
    const auto log = box.Read(L"quorvane-sim.log");
    if (log) asked = HostCallTimes(*log, "qvAPIGetFeedbackStatus");
    return asked.size() > 100;
  })) << asked.size() << " calls";
  const long span = asked.back() - asked.front();
  // An emulated CPU cannot keep up with 4 ms; it must still ask more often
  // than any other mode's interval (32 ms at the least) would.
  const double most_ms = EmulatedCpu() ? 32.0 : 6.0;
  EXPECT_LT(span / static_cast<double>(asked.size() - 1), most_ms) << asked.size() << " calls in " << span << " ms";

  // Setup again, then Escape on a slider inside a frame: the exit records
  // the setup height.
  driver::Press(Control(panel, ControlId::btnSetup));
  ASSERT_TRUE(Eventually([&] { return Height(panel) == kSetupHeight; }));
  driver::Key(Control(panel, ControlId::SliderVolumeMaximum), VK_ESCAPE);
  EXPECT_EQ(box.WaitForExit(kStartTimeoutMs), 0u);
  const auto ini = box.Read(L"lumaveil.ini");
  ASSERT_TRUE(ini.has_value());
  EXPECT_TRUE(Contains(*ini, "CPHeight=7770\r\n")) << *ini;
  EXPECT_FALSE(box.Exists(L"lumaveil.pid"));
}

// Tabs through the panel from the control that has the focus, checking each
// control reached.
void ExpectTabOrder(HWND panel, ControlId from, std::initializer_list<ControlId> order) {
  ASSERT_TRUE(Eventually([&] { return driver::Focused(panel) == Control(panel, from); }, 5000))
      << "focus on " << GetDlgCtrlID(driver::Focused(panel));
  for (ControlId id : order) {
    SCOPED_TRACE(static_cast<int>(id));
    driver::Key(driver::Focused(panel), VK_TAB);
    EXPECT_TRUE(Eventually([&] { return driver::Focused(panel) == Control(panel, id); }, 3000))
        << "focus on " << GetDlgCtrlID(driver::Focused(panel));
  }
}

TEST(Panel, TabFollowsTheLayoutAndSkipsWhatIsHiddenOrDisabled) {
  using enum ControlId;
  Sandbox box;
  box.Write(L"lumaveil.ini", "[General]\r\nAutoFade=0\r\n");  // plain: the frequency shows
  HWND panel = Start(box, kPanelClass);
  ASSERT_NE(panel, nullptr);

  // Run mode: the locked controls are skipped; the frequency is reachable.
  ExpectTabOrder(panel, btnSetup, {btnExit, SliderVolumeMaximum, SliderMinimumOpacity,
                         CheckInitialiseLumaveilToMinimumOpacity, SliderUpdateFrequency, CheckPELOX, btnSetup});
  HWND frequency = Control(panel, SliderUpdateFrequency);
  driver::Key(frequency, VK_RIGHT);
  EXPECT_TRUE(Eventually([&] { return driver::Text(Control(panel, LabelUpdateFrequency)) == "(101mS)"; }));

  // Setup mode with PELOX checked: its interlock hides the frequency frame.
  driver::Press(Control(panel, btnSetup));
  ASSERT_TRUE(Eventually([&] { return Height(panel) == kSetupHeight; }));
  driver::Press(Control(panel, CheckPELOX));  // a click focuses the box
  ASSERT_TRUE(Eventually([&] { return !Shows(panel, FrameUpdateFrequency); }));
  ExpectTabOrder(panel, CheckPELOX,
                 {CheckAutoAdjust, btnSetup, btnExit, SliderVolumeInhibit, SliderVolumeMaximum,
                  SliderMinimumOpacity, SliderOpacityInhibit, CheckInitialiseLumaveilToMinimumOpacity,
                  CheckVideoActive, CheckAudioActive, CheckAutoFade, CheckPELOX});

  // Keys on a slider move it as a drag does, with its order rule.
  driver::Key(Control(panel, SliderVolumeInhibit), VK_END);
  EXPECT_TRUE(Eventually([&] { return driver::Text(Control(panel, LabelInhibitVolume)) == "(100%)"; }));
  // Each check of nothing changed comes after a later key has shown its
  // effect: the panel handles its messages in order, so the earlier one was
  // handled by then.
  HWND minimum_opacity = Control(panel, SliderMinimumOpacity);
  const auto handled_up_to = [&](const char* label) {
    driver::Key(minimum_opacity, VK_RIGHT);
    return Eventually([&] { return driver::Text(Control(panel, LabelMinimumOpacity)) == label; });
  };
  HWND maximum_volume = Control(panel, SliderVolumeMaximum);
  driver::Key(maximum_volume, VK_HOME);
  ASSERT_TRUE(handled_up_to("(5%)"));
  EXPECT_EQ(driver::SliderPosition(maximum_volume), 100) << "held at the minimum's 100 + 1, within the range";
  EXPECT_EQ(driver::Text(Control(panel, LabelVolumeMaximum)), "(100%)");

  // A disabled box takes no clicks, whoever sends them.
  HWND one_sd = Control(panel, checkOneSD);
  ASSERT_FALSE(IsWindowEnabled(one_sd));
  driver::Press(one_sd);
  ASSERT_TRUE(handled_up_to("(10%)"));
  EXPECT_EQ(driver::CheckState(one_sd), BST_UNCHECKED);

  EXPECT_EQ(PressExit(box, panel), 0u);
  const auto ini = box.Read(L"lumaveil.ini");
  ASSERT_TRUE(ini.has_value());
  for (const char* line : {"OneSD=0\r\n", "VolumeInhibit=100\r\n", "UpdateFrequency=101\r\n", "PELOXActive=1\r\n"}) {
    EXPECT_TRUE(Contains(*ini, line)) << line << *ini;
  }
}

// A slow host, 400 ms a call while plain mode asks every 100 ms: ticks come
// less often, feedback still follows the host, and the panel answers every
// message at once, a press of Setup among them.
TEST(Panel, AnswersAtOnceWhileASlowHostTakes400MsACall) {
  Sandbox box;
  box.Write(L"lumaveil.ini", "[General]\r\nAutoFade=0\r\nUpdateFrequency=100\r\nOpacityInhibit=80\r\n");
  box.Write(L"quorvane-session.txt", "version 3 6 4\nsystem 1\nfeedback 1\n");
  HWND panel = Start(box, kPanelClass);
  ASSERT_NE(panel, nullptr);
  HWND overlay = WaitFor(box, kOverlayClass);
  ASSERT_TRUE(Eventually([&] { return driver::LayeredAlpha(overlay) == 200; }));
  box.SteerHost("delay 400\nfeedback 2\n");
  ASSERT_TRUE(HostAnswers(box, "qvAPIGetFeedbackStatus", "2", 2)) << "the slow host's answers came";
  EXPECT_TRUE(Eventually([&] { return driver::LayeredAlpha(overlay) == 0; })) << "feedback follows the slow host";

  double slowest = 0;
  for (int i = 0; i < 30; ++i) {
    const double ms = AnswerMs(panel);
    ASSERT_GE(ms, 0) << "the panel did not answer";
    slowest = std::max(slowest, ms);
    Sleep(50);
  }
  // Waiting for a call would take up to 400 ms, for a tick's two 800.
  const double most_ms = EmulatedCpu() ? 700 : 400;
  EXPECT_LT(slowest, most_ms) << "a message waited for the host's call";
  driver::Press(Control(panel, ControlId::btnSetup));
  const ULONGLONG pressed = GetTickCount64();
  ASSERT_TRUE(Eventually([&] { return InSetupMode(panel); }));
  const ULONGLONG setup_ms = GetTickCount64() - pressed;
  EXPECT_LT(setup_ms, most_ms);
  std::printf("[ measured ] slow host: the slowest of 30 answers %.1f ms; setup mode open %llu ms after the press\n",
              slowest, static_cast<unsigned long long>(setup_ms));
  EXPECT_NE(driver::Text(Control(panel, ControlId::lblStatus)), "Quorvane is not answering");
  EXPECT_EQ(PressExit(box, panel), 0u);
}

}  // namespace
