// Feedback as a user sees and hears it: the simulated host is steered through
// its control file, and the overlay's alpha, the status line, the settings
// file and the calls that reach the audio stack are read from outside.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>
#include <sstream>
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

Program StartProgram(Sandbox& box, const std::wstring& arguments = L"") {
  Program run;
  run.panel = Start(box, kPanelClass, arguments);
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

  // Paused: the overlay stays as it was whatever the feedback says, tick
  // after tick.
  box.SteerHost("system 2\nfeedback 2\n");
  EXPECT_TRUE(StatusBecomes(run.status, "Quorvane Paused"));
  ASSERT_TRUE(HostAnswers(box, "qvAPIGetSystemStatus", "2", 6));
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
  // One for every volume call of the run; one for the fault path's own
  // object, made once the panel shows; one for the object of the watch of
  // the UI thread, made at start. Each follows the default device.
  EXPECT_EQ(Calls("MMDevEnum_GetDefaultAudioEndpoint"), 3u) << "for " << scalars.size() << " volume calls";
  EXPECT_EQ(Calls("MMDevEnum_RegisterEndpointNotificationCallback"), 3u);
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

  // A host that hands over NaN: the sample is not taken, the figures stay,
  // tick after tick.
  box.SteerHost("channel 3 nan\n");
  ASSERT_TRUE(HostAnswers(box, "qvAPIGetAmplitudeValues", "3=nan", 10));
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

// Waits for a line in the host's call log; the local time it was seen, or
// nullopt when it did not come.
std::optional<ULONGLONG> HostLogs(const Sandbox& box, const std::string& line) {
  if (!Eventually([&] {
        const auto log = box.Read(L"quorvane-sim.log");
        return log && Contains(*log, line);
      }, 10000)) {
    return std::nullopt;
  }
  return GetTickCount64();
}

// The longest of a few answers of the panel, 100 ms apart.
double SlowestAnswerMs(HWND panel, int probes) {
  double slowest = 0;
  for (int i = 0; i < probes; ++i) {
    const double ms = AnswerMs(panel);
    if (ms < 0) return ms;
    slowest = std::max(slowest, ms);
    Sleep(100);
  }
  return slowest;
}

// The host stops answering at inhibit (a call that does not return): the
// panel answers at once, says "Quorvane is not answering" within the
// deadline, and the overlay clears and the volume goes full, as after
// Exit. When the host answers again, feedback follows it again in each
// mode, and the line says what the host says. Volume from Wine's trace.
TEST_F(AudioFeedback, AHostThatHangsGetsNoFeedbackUntilItAnswersAgain) {
  const struct {
    const char* mode;
    const char* settings;
    const char* session;
    bool pelox;              // started through setup mode
    int run_alpha;           // the overlay at inhibit
    const char* inhibit;     // a volume the run sets at inhibit
    const char* answered;    // the line once the host answers again
  } cases[] = {
      {"plain", kPlainSettings, "version 3 6 4\nsystem 1\nfeedback 1\n", false, 200, "0.200000", "Receiving data"},
      {"PELOX", kPlainSettings, "version 3 6 4\nsystem 1\nfeedback 1\n", true, 200, "0.000000", "Receiving data"},
      {"progressive, statistics shown, inverted",
       "[General]\r\nProgressiveFeedback=1\r\nDisplayStatistics=1\r\nInvertSound=1\r\nAutoFade=0\r\nVideoActive=0\r\n",
       "version 3 6 4\nsystem 1\nchannel 3 5\n", false, 0, "0.000000", "Value: 5.00; PC: 0.0%; Max: 5.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    Sandbox box;
    box.Write(L"lumaveil.ini", c.settings);
    box.Write(L"quorvane-session.txt", c.session);
    Program run = StartProgram(box, L"/log");
    ASSERT_NE(run.overlay, nullptr);
    if (c.pelox) {
      ASSERT_TRUE(StartPeloxRun(run.panel));
      run.overlay = WaitFor(box, kOverlayClass);  // made anew by setup mode
    }
    if (std::string(c.mode) == "progressive, statistics shown, inverted") {
      // Progressive's ticks come every 32 ms, as before.
      std::vector<long> asked;
      ASSERT_TRUE(Eventually([&] {
        const auto log = box.Read(L"quorvane-sim.log");
        if (log) asked = HostCallTimes(*log, "qvAPIGetAmplitudeValues");
        return asked.size() > 60;
      }));
      const double mean = (asked.back() - asked.front()) / static_cast<double>(asked.size() - 1);
      // An emulated CPU skips a tick whose message is still pending: there,
      // faster than plain mode's 100 ms is what can be shown.
      EXPECT_LT(mean, EmulatedCpu() ? 100.0 : 40.0) << asked.size() << " calls";
      EXPECT_GT(mean, 28.0);
    }
    Mark();
    ASSERT_TRUE(Eventually([&] {
      const auto s = Scalars();
      return std::find(s.begin(), s.end(), std::string(c.inhibit)) != s.end();
    })) << "at inhibit";
    ASSERT_TRUE(AlphaBecomes(run.overlay, c.run_alpha));

    box.SteerHost("hang\n");
    const std::optional<ULONGLONG> hung = HostLogs(box, " # hang in ");
    ASSERT_TRUE(hung.has_value());
    const double answer_ms = SlowestAnswerMs(run.panel, 5);
    EXPECT_GE(answer_ms, 0) << "the panel did not answer";
    EXPECT_LT(answer_ms, 1000) << "the panel is held up by the host";
    ASSERT_TRUE(StatusBecomes(run.status, "Quorvane is not answering"));
    const ULONGLONG told_after = GetTickCount64() - *hung;
    EXPECT_LT(told_after, 6000u);
    EXPECT_TRUE(AlphaBecomes(run.overlay, 0));
    EXPECT_TRUE(LastScalarBecomes("1.000000")) << "full volume";
    std::printf("[ measured ] %s: the panel answered within %.1f ms; the line said so %llu ms after the hang\n",
                c.mode, answer_ms, static_cast<unsigned long long>(told_after));

    Mark();
    box.SteerHost("clear\n");
    ASSERT_TRUE(HostLogs(box, " # answered ").has_value());
    EXPECT_TRUE(AlphaBecomes(run.overlay, c.run_alpha));
    EXPECT_TRUE(Eventually([&] {
      const auto s = Scalars();
      return std::find(s.begin(), s.end(), std::string(c.inhibit)) != s.end();
    })) << "inhibit again";
    EXPECT_TRUE(StatusBecomes(run.status, c.answered));

    EXPECT_EQ(PressExit(box, run.panel), 0u);
    const auto log = box.Read(L"lumaveil.log");
    ASSERT_TRUE(log.has_value());
    EXPECT_TRUE(Contains(*log, " Quorvane is not answering: qvAPIGet")) << *log;
    EXPECT_TRUE(Contains(*log, " Quorvane answers again: qvAPIGet")) << *log;
    const auto host_log = box.Read(L"quorvane-sim.log");
    ASSERT_TRUE(host_log.has_value());
    // An end while a tick's call is under way terminates instead, so the
    // detach code may or may not have run; never under a call.
    EXPECT_FALSE(Contains(*host_log, " # detached while ")) << *host_log;
  }
}

// Exit while a call into the host hangs, after a change in setup mode: the
// program ends at once, saved, at full volume, without its marker, and
// without running the library's detach code under the call.
TEST_F(AudioFeedback, ExitDuringAHangEndsSavedAtFullVolume) {
  Sandbox box;
  box.Write(L"lumaveil.ini", kPlainSettings);
  box.Write(L"quorvane-session.txt", "version 3 6 4\nsystem 1\nfeedback 1\n");
  Program run = StartProgram(box, L"/log");
  ASSERT_NE(run.overlay, nullptr);
  ASSERT_TRUE(LastScalarBecomes("0.200000"));
  box.SteerHost("hang\n");
  ASSERT_TRUE(HostLogs(box, " # hang in ").has_value());
  ASSERT_TRUE(StatusBecomes(run.status, "Quorvane is not answering"));

  // Setup mode opens while the host hangs; the maximum opacity goes down.
  driver::Press(Control(run.panel, ControlId::btnSetup));
  ASSERT_TRUE(Eventually([&] { return InSetupMode(run.panel); }, 3000));
  driver::Key(Control(run.panel, ControlId::SliderOpacityInhibit), VK_PRIOR);
  ASSERT_TRUE(Eventually([&] { return driver::Text(Control(run.panel, ControlId::LabelInhibitOpacity)) == "(70%)"; }));

  driver::Press(Control(run.panel, ControlId::btnExit));
  const ULONGLONG pressed = GetTickCount64();
  EXPECT_EQ(box.WaitForExit(kStartTimeoutMs), 0u);
  const ULONGLONG ended_after = GetTickCount64() - pressed;
  EXPECT_LT(ended_after, 5000u);
  std::printf("[ measured ] Exit during a hang ended the program in %llu ms\n",
              static_cast<unsigned long long>(ended_after));
  const auto ini = box.Read(L"lumaveil.ini");
  ASSERT_TRUE(ini.has_value());
  EXPECT_TRUE(Contains(*ini, "OpacityInhibit=70\r\n")) << *ini;
  EXPECT_FALSE(box.Exists(L"lumaveil.pid"));
  EXPECT_EQ(Scalars().back(), "1.000000");
  const auto host_log = box.Read(L"quorvane-sim.log");
  ASSERT_TRUE(host_log.has_value());
  EXPECT_FALSE(Contains(*host_log, " # answered ")) << "the call never returned";
  EXPECT_FALSE(Contains(*host_log, " # detached")) << *host_log;
  const auto log = box.Read(L"lumaveil.log");
  ASSERT_TRUE(log.has_value());
  EXPECT_TRUE(Contains(*log, " ending: the Exit button")) << *log;
  EXPECT_TRUE(Contains(*log, " settings saved")) << *log;
}

// Every call into the host comes from one thread, which loaded the library
// too, and which is not the panel's; HostCallsOnUiThread in [Extras] puts
// them all on the panel's thread.
TEST(Feedback, TheHostIsCalledFromAThreadOfItsOwnOrFromThePanelsWhenTheSettingsSaySo) {
  const struct {
    const char* extras;
    bool on_ui_thread;
    const char* fact;
  } cases[] = {
      {"", false, " host calls: on a thread of their own"},
      {"[Extras]\r\nHostCallsOnUiThread=1\r\n", true, " host calls: on the UI thread (HostCallsOnUiThread=1 in [Extras])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extras);
    Sandbox box;
    box.Write(L"lumaveil.ini", std::string(kPlainSettings) + c.extras);
    box.Write(L"quorvane-session.txt", "version 3 6 4\nsystem 1\nfeedback 1\n");
    Program run = StartProgram(box, L"/log");
    ASSERT_NE(run.overlay, nullptr);
    EXPECT_TRUE(AlphaBecomes(run.overlay, 200));
    ASSERT_TRUE(HostAnswers(box, "qvAPIGetFeedbackStatus", "1", 10));
    const DWORD panel_thread = GetWindowThreadProcessId(run.panel, nullptr);
    EXPECT_EQ(PressExit(box, run.panel), 0u);

    const auto host_log = box.Read(L"quorvane-sim.log");
    ASSERT_TRUE(host_log.has_value());
    std::set<std::string> callers;
    std::string loaded_by;
    std::istringstream lines(*host_log);
    for (std::string line; std::getline(lines, line);) {
      if (const size_t at = line.find(" # calls from thread "); at != std::string::npos) callers.insert(line.substr(at + 21));
      if (const size_t at = line.find(" # loaded by thread "); at != std::string::npos) loaded_by = line.substr(at + 20);
    }
    ASSERT_EQ(callers.size(), 1u) << *host_log;
    EXPECT_EQ(*callers.begin(), loaded_by);
    EXPECT_EQ(*callers.begin() == std::to_string(panel_thread), c.on_ui_thread) << "panel's thread " << panel_thread;
    const auto log = box.Read(L"lumaveil.log");
    ASSERT_TRUE(log.has_value());
    EXPECT_TRUE(Contains(*log, c.fact)) << *log;
  }
}

}  // namespace
