// Feedback as a user sees and hears it: the simulated host is steered through
// its control file, and the overlay's alpha, the status line, the settings
// file and the calls that reach the audio stack are read from outside.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "audio_trace.h"
#include "e2e.h"

namespace {

// Settings for a plain run: maximum opacity 80 (alpha 200), minimum volume
// 20, the overlay placed clear of the panel.
constexpr char kPlainSettings[] =
    "[General]\r\nAutoFade=0\r\nOpacityInhibit=80\r\nVolumeInhibit=20\r\n"
    "Left=1500\r\nTop=3000\r\nWidth=6000\r\nHeight=4500\r\n";

// The host starts up and waits there until the test steers it.
constexpr char kInitialisingHost[] = "version 3 6 4\nsystem 5\nfeedback 0\n";

struct Program {
  HWND panel = nullptr;
  HWND overlay = nullptr;
  HWND status = nullptr;
};

Program StartProgram(Sandbox& box) {
  Program run;
  run.panel = Start(box, kPanelClass);
  if (run.panel == nullptr) return run;
  run.overlay = WaitFor(box, kOverlayClass);
  run.status = Control(run.panel, ControlId::lblStatus);
  return run;
}

bool AlphaBecomes(HWND overlay, int alpha) {
  return Eventually([&] { return driver::LayeredAlpha(overlay) == alpha; });
}

bool StatusBecomes(HWND status, const std::string& text) {
  return Eventually([&] { return driver::Text(status) == text; });
}

TEST(Feedback, PlainRunDarkensClearsFreezesAndKeepsItsPlace) {
  Sandbox box;
  box.Write(L"lumaveil.ini", kPlainSettings);
  box.Write(L"quorvane-session.txt", kInitialisingHost);
  Program run = StartProgram(box);
  ASSERT_NE(run.overlay, nullptr);

  EXPECT_TRUE(IsWindowVisible(run.overlay));
  EXPECT_NE(GetWindowLongW(run.overlay, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  const RECT placed = WindowRect(run.overlay);
  EXPECT_EQ(placed.left, 100);
  EXPECT_EQ(placed.top, 200);
  EXPECT_EQ(placed.right - placed.left, 400);
  EXPECT_EQ(driver::LayeredAlpha(run.overlay), 200) << "a run starts at the maximum opacity";
  EXPECT_TRUE(StatusBecomes(run.status, "Quorvane Initialised"));

  box.SteerHost("system 1\nfeedback 2\n");
  EXPECT_TRUE(AlphaBecomes(run.overlay, 0));
  EXPECT_TRUE(StatusBecomes(run.status, "Receiving data"));

  box.SteerHost("system 1\nfeedback 1\n");
  EXPECT_TRUE(AlphaBecomes(run.overlay, 200));

  // Paused: the overlay stays as it was whatever the feedback says.
  box.SteerHost("system 2\nfeedback 2\n");
  EXPECT_TRUE(StatusBecomes(run.status, "Quorvane Paused"));
  Sleep(600);
  EXPECT_EQ(driver::LayeredAlpha(run.overlay), 200);

  box.SteerHost("system 1\nfeedback 2\n");
  EXPECT_TRUE(AlphaBecomes(run.overlay, 0));
  box.SteerHost("system 1\nfeedback 0\n");
  EXPECT_TRUE(StatusBecomes(run.status, "No feedback specified"));

  // The user moves and sizes the overlay; exit records it in twips.
  SetWindowPos(run.overlay, nullptr, 200, 150, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(PressExit(box, run.panel), 0u);
  const auto ini = box.Read(L"lumaveil.ini");
  ASSERT_TRUE(ini.has_value());
  for (const char* line : {"Left=3000\r\n", "Top=2250\r\n", "Width=6000\r\n", "Height=4500\r\n"}) {
    EXPECT_TRUE(Contains(*ini, line)) << line << *ini;
  }

  // The next start opens it there, now fading.
  WritePrivateProfileStringW(L"General", L"AutoFade", L"1", box.Path(L"lumaveil.ini").c_str());
  WritePrivateProfileStringW(L"General", L"OpacityInhibit", L"20", box.Path(L"lumaveil.ini").c_str());
  run = StartProgram(box);
  ASSERT_NE(run.overlay, nullptr);
  const RECT again = WindowRect(run.overlay);
  EXPECT_EQ(again.left, 200);
  EXPECT_EQ(again.top, 150);
  EXPECT_EQ(again.right - again.left, 400);
  EXPECT_EQ(again.bottom - again.top, 300);

  // Auto fade walks one level per tick: from 10 down to 0, then up to 20.
  box.SteerHost("system 1\nfeedback 2\n");
  EXPECT_TRUE(AlphaBecomes(run.overlay, 0));
  std::set<int> seen;
  box.SteerHost("system 1\nfeedback 1\n");
  EXPECT_TRUE(Eventually([&] {
    seen.insert(driver::LayeredAlpha(run.overlay));
    return seen.contains(50);
  }));
  EXPECT_GE(seen.size(), 4u) << "levels in between were shown";
  EXPECT_EQ(PressExit(box, run.panel), 0u);
}

class AudioFeedback : public AudioTrace {};

TEST_F(AudioFeedback, TheEndpointVolumeFollowsTheFeedbackStatusThroughOneLookup) {
  Sandbox box;
  box.Write(L"lumaveil.ini", kPlainSettings);
  box.Write(L"quorvane-session.txt", kInitialisingHost);
  Program run = StartProgram(box);
  ASSERT_NE(run.overlay, nullptr);

  box.SteerHost("system 1\nfeedback 1\n");
  EXPECT_TRUE(LastScalarBecomes("0.200000")) << "the minimum volume, 20";
  box.SteerHost("system 1\nfeedback 2\n");
  EXPECT_TRUE(LastScalarBecomes("1.000000")) << "full volume";
  EXPECT_TRUE(Eventually([&] { return Scalars().size() >= 30; }));
  EXPECT_EQ(PressExit(box, run.panel), 0u);

  const auto scalars = Scalars();
  ASSERT_FALSE(scalars.empty());
  EXPECT_EQ(scalars.front(), "1.000000") << "the overlay's load step";
  EXPECT_EQ(scalars.back(), "1.000000") << "exit restores full volume";
  // One for every volume call of the run, one for the fault path's own
  // object, made once the panel shows.
  EXPECT_EQ(Calls("MMDevEnum_GetDefaultAudioEndpoint"), 2u) << "for " << scalars.size() << " volume calls";
  EXPECT_EQ(Calls("MMDevEnum_RegisterEndpointNotificationCallback"), 1u);
  EXPECT_EQ(Calls("MMDevEnum_UnregisterEndpointNotificationCallback"), 1u) << "ended with the run";
}

// Progressive audio: the volume follows channel 3 against its running mean
// and spread, and the status line shows the figures.
TEST_F(AudioFeedback, ProgressiveRunShowsItsStatisticsAndSkipsANonNumber) {
  Sandbox box;
  box.Write(L"lumaveil.ini",
            "[General]\r\nProgressiveFeedback=1\r\nDisplayStatistics=1\r\nAutoFade=0\r\nVideoActive=0\r\n");
  box.Write(L"quorvane-session.txt", "version 3 6 4\nsystem 1\nchannel 3 5\n");
  Program run = StartProgram(box);
  ASSERT_NE(run.overlay, nullptr);

  // A constant signal is its own threshold: full level.
  EXPECT_TRUE(StatusBecomes(run.status, "Value: 5.00; PC: 100.0%; Max: 5.00"));
  EXPECT_TRUE(LastScalarBecomes("1.000000"));

  // A host that hands over NaN: the sample is not taken, the figures stay.
  box.SteerHost("channel 3 nan\n");
  Sleep(800);
  EXPECT_EQ(driver::Text(run.status), "Value: 5.00; PC: 100.0%; Max: 5.00");

  // Half the signal: well below the threshold, and the volume goes down.
  box.SteerHost("channel 3 2.5\n");
  EXPECT_TRUE(Eventually([&] { return driver::Text(run.status).starts_with("Value: 2.50; PC: "); }))
      << driver::Text(run.status);
  EXPECT_TRUE(Eventually([&] {
    const auto s = Scalars();
    return !s.empty() && std::stod(s.back()) < 0.5;
  }));
  EXPECT_EQ(PressExit(box, run.panel), 0u);
}

// Every way out, from run mode and from setup mode: the settings saved, the
// marker gone, and full volume restored on the way.
TEST_F(AudioFeedback, EveryWayOutRestoresFullVolumeSavesAndRemovesTheMarker) {
  const struct {
    const char* name;
    void (*leave)(HWND panel);
  } ways[] = {
      {"Exit button", [](HWND panel) { driver::Press(Control(panel, ControlId::btnExit)); }},
      {"Escape", [](HWND panel) { driver::Key(Control(panel, ControlId::btnSetup), VK_ESCAPE); }},
      {"close box", [](HWND panel) { PostMessageW(panel, WM_SYSCOMMAND, SC_CLOSE, 0); }},
      {"end of session",
       [](HWND panel) {
         DWORD_PTR allowed = 0;
         SendMessageTimeoutW(panel, WM_QUERYENDSESSION, 0, 0, SMTO_ABORTIFHUNG, 5000, &allowed);
         EXPECT_EQ(allowed, TRUE);
         PostMessageW(panel, WM_ENDSESSION, TRUE, 0);
       }},
  };
  for (const bool setup_mode : {false, true}) {
    for (const auto& way : ways) {
      SCOPED_TRACE(testing::Message() << way.name << (setup_mode ? " from setup mode" : " from run mode"));
      Sandbox box;
      box.Write(L"lumaveil.ini", kPlainSettings);
      box.Write(L"quorvane-session.txt", "version 3 6 4\nsystem 1\nfeedback 1\n");
      Mark();
      Program run = StartProgram(box);
      ASSERT_NE(run.overlay, nullptr);
      // The minimum volume, 20, is set before the way out.
      ASSERT_TRUE(LastScalarBecomes("0.200000"));
      if (setup_mode) {
        driver::Press(Control(run.panel, ControlId::btnSetup));
        ASSERT_TRUE(Eventually([&] { return IsWindowEnabled(Control(run.panel, ControlId::CheckAutoFade)) != FALSE; }));
      }
      const size_t before_exit = Scalars().size();

      way.leave(run.panel);
      EXPECT_EQ(box.WaitForExit(kStartTimeoutMs), 0u);
      const auto scalars = Scalars();
      EXPECT_GT(scalars.size(), before_exit) << "the way out set the volume";
      EXPECT_EQ(scalars.back(), "1.000000");
      EXPECT_FALSE(box.Exists(L"lumaveil.pid"));
      const auto ini = box.Read(L"lumaveil.ini");
      ASSERT_TRUE(ini.has_value());
      EXPECT_TRUE(Contains(*ini, setup_mode ? "CPHeight=7770\r\n" : "CPHeight=1605\r\n")) << *ini;
    }
  }
}

// COM refuses the device enumerator: the volume stays as it is, and the
// overlay and the rest go on.
TEST_F(AudioFeedback, NoEndpointEnumeratorLeavesTheVolumeAndRunsOn) {
  Sandbox box;
  box.Write(L"lumaveil.ini", kPlainSettings);
  box.Write(L"quorvane-session.txt", kInitialisingHost);
  // Without its library the enumerator's class cannot be made: Wine is told
  // not to load it for this program while this test runs.
  struct NoCoreAudio {
    NoCoreAudio() {
      RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\lumaveil.exe\\DllOverrides",
                      L"mmdevapi", REG_SZ, L"", sizeof(wchar_t));
    }
    ~NoCoreAudio() { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\lumaveil.exe"); }
  } no_core_audio;
  Program run = StartProgram(box);
  ASSERT_NE(run.overlay, nullptr);

  box.SteerHost("system 1\nfeedback 2\n");
  EXPECT_TRUE(AlphaBecomes(run.overlay, 0));
  box.SteerHost("system 1\nfeedback 1\n");
  EXPECT_TRUE(AlphaBecomes(run.overlay, 200));
  EXPECT_EQ(PressExit(box, run.panel), 0u);
  const auto scalars = Scalars();
  EXPECT_TRUE(scalars.empty()) << scalars.size() << " volume calls reached the endpoint";
  EXPECT_FALSE(box.Exists(L"lumaveil.pid"));
}

}  // namespace
