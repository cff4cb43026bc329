// The program as a user meets it: started from its folder with the simulated
// host beside it, observed and driven from another process.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e.h"
#include "processes.h"
#include "host/startup_deadline.h"
#include "settings_fixtures.h"
#include "ui/texts.h"
#include "win32/text_code_page.h"

namespace {

TEST(Startup, FirstStartShowsThePanelAndExitSavesAndRemovesTheMarker) {
  Sandbox box;
  HWND panel = Start(box, kPanelClass);
  ASSERT_NE(panel, nullptr);

  EXPECT_EQ(driver::Text(panel), "Quorvane Lumaveil v1.3.7");
  const RECT rc = WindowRect(panel);
  EXPECT_EQ(rc.left, 0);
  EXPECT_EQ(rc.top, 0);
  EXPECT_EQ(rc.bottom - rc.top, 107) << "run mode: 1605 twips at 96 dpi";
  EXPECT_EQ(box.Read(L"lumaveil.pid"), "Quorvane Lumaveil\r\n");
  EXPECT_FALSE(box.Exists(L"lumaveil.ini"));

  EXPECT_EQ(driver::Text(Control(panel, ControlId::btnSetup)), "Setup");
  EXPECT_EQ(driver::Text(Control(panel, ControlId::Label2)), "Maximum Volume:");
  EXPECT_EQ(driver::CheckState(Control(panel, ControlId::CheckAudioActive)), BST_CHECKED);
  EXPECT_EQ(driver::CheckState(Control(panel, ControlId::CheckPELOX)), BST_UNCHECKED);
  EXPECT_EQ(driver::SliderPosition(Control(panel, ControlId::SliderUpdateFrequency)), 100);
  EXPECT_EQ(driver::Text(Control(panel, ControlId::LabelUpdateFrequency)), "(100mS)");
  EXPECT_EQ(driver::Text(Control(panel, ControlId::LabelInhibitOpacity)), "(100%)");
  EXPECT_FALSE(IsWindowEnabled(Control(panel, ControlId::CheckVideoActive)));

  EXPECT_EQ(PressExit(box, panel), 0u);

  EXPECT_FALSE(box.Exists(L"lumaveil.pid"));
  EXPECT_FALSE(box.Exists(L"lumaveil.log")) << "no diagnostics log without /log";
  const auto ini = box.Read(L"lumaveil.ini");
  ASSERT_TRUE(ini.has_value());
  EXPECT_EQ(IniKeys(*ini, "General"), kSavedKeys);
  // Wine's profile writer drops the blank the program puts before a value;
  // the value form itself is checked in the unit tests.
  EXPECT_TRUE(Contains(*ini, "AudioActive=1\r\n")) << *ini;
  EXPECT_TRUE(Contains(*ini, "CPHeight=1605\r\n")) << *ini;
  EXPECT_TRUE(Contains(*ini, "CPLeft=0\r\n")) << *ini;

  const auto log = box.Read(L"quorvane-sim.log");
  ASSERT_TRUE(log.has_value());
  EXPECT_TRUE(Contains(*log, "ReportVersion")) << *log;
  EXPECT_TRUE(Contains(*log, "qvAPISetLumaveilStatus 1")) << *log;
}

TEST(Startup, ClicksAndKeysOnTheControlsReachTheSettings) {
  Sandbox box;
  HWND panel = Start(box, kPanelClass);
  ASSERT_NE(panel, nullptr);

  // Both stay enabled in run mode.
  HWND start_at_minimum = Control(panel, ControlId::CheckInitialiseLumaveilToMinimumOpacity);
  driver::Press(start_at_minimum);
  HWND maximum = Control(panel, ControlId::SliderVolumeMaximum);
  PostMessageW(maximum, WM_KEYDOWN, VK_LEFT, 0);
  PostMessageW(maximum, WM_KEYUP, VK_LEFT, 0);
  // Posted input is handled in its own time.
  EXPECT_TRUE(Eventually([&] { return driver::CheckState(start_at_minimum) == BST_CHECKED; }));
  EXPECT_TRUE(Eventually([&] { return driver::SliderPosition(maximum) == 95; })) << "one small step of 5";
  EXPECT_EQ(driver::Text(Control(panel, ControlId::LabelVolumeMaximum)), "(95%)");

  EXPECT_EQ(PressExit(box, panel), 0u);
  const auto ini = box.Read(L"lumaveil.ini");
  ASSERT_TRUE(ini.has_value());
  EXPECT_TRUE(Contains(*ini, "InitialiseLumaveilToMinimumOpacity=1\r\n")) << *ini;
  EXPECT_TRUE(Contains(*ini, "VolumeMaximum=95\r\n")) << *ini;
}

TEST(Startup, APresentMarkerAsksAndNoEndsWithNothingWritten) {
  Sandbox box;
  box.Write(L"lumaveil.pid", "left behind");
  HWND question = Start(box, kMessageBoxClass);
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(driver::Text(question), "lumaveil");
  EXPECT_EQ(driver::MessageBoxText(question),
            "There could be another Lumaveil program running. Do you wish to continue?");
  EXPECT_NE(GetDlgItem(question, IDYES), nullptr);
  EXPECT_NE(GetDlgItem(question, IDNO), nullptr);

  driver::Answer(question, IDNO);
  EXPECT_EQ(box.WaitForExit(kStartTimeoutMs), 0u);
  EXPECT_EQ(box.Read(L"lumaveil.pid"), "left behind");
  EXPECT_FALSE(box.Exists(L"lumaveil.ini"));
}

TEST(Startup, APresentMarkerAnsweredYesRunsAndIsRemovedAtExit) {
  Sandbox box;
  box.Write(L"lumaveil.pid", "left behind");
  HWND question = Start(box, kMessageBoxClass);
  ASSERT_NE(question, nullptr);
  driver::Answer(question, IDYES);
  HWND panel = WaitFor(box, kPanelClass);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(box.Read(L"lumaveil.pid"), "left behind");
  EXPECT_EQ(PressExit(box, panel), 0u);
  EXPECT_FALSE(box.Exists(L"lumaveil.pid"));
}

TEST(Startup, AnUnsupportedHostIsToldAndTheMarkerStays) {
  Sandbox box;
  box.Write(L"quorvane-session.txt", "version 3 6 3\n");
  HWND message = Start(box, kMessageBoxClass);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(driver::Text(message), "lumaveil");
  EXPECT_EQ(driver::MessageBoxText(message),
            "QLV001C: Your version of Quorvane does not support Lumaveil");
  EXPECT_NE(GetDlgItem(message, IDOK), nullptr);

  driver::Answer(message, IDOK);
  EXPECT_EQ(box.WaitForExit(kStartTimeoutMs), 1u);
  EXPECT_EQ(box.Read(L"lumaveil.pid"), "Quorvane Lumaveil\r\n");
  EXPECT_FALSE(box.Exists(L"lumaveil.ini"));
}

// A host that does not answer its version call at start-up (the library
// loaded, the call held), its calls on the UI thread or on a thread of
// their own: the clinician learns which library within seconds, and after OK
// nothing runs on, nothing was made and the library's detach code never
// ran under the call.
TEST(Startup, AHostThatDoesNotAnswerAtStartIsToldAndNothingRunsOn) {
  const struct {
    const char* mode;
    const char* settings;
  } cases[] = {
      {"UI thread", "[General]\r\nVolumeMaximum= 60\r\n[Extras]\r\nHostCallsOnUiThread=1\r\n"},
      {"own thread", "[General]\r\nVolumeMaximum= 60\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    Sandbox box;
    box.Write(L"lumaveil.ini", c.settings);
    box.Write(L"quorvane-session.txt", "hang\n");
    const ULONGLONG launched = GetTickCount64();
    HWND message = Start(box, kMessageBoxClass, L"/log");
    ASSERT_NE(message, nullptr);
    const ULONGLONG shown_after = GetTickCount64() - launched;
    EXPECT_GE(shown_after, static_cast<ULONGLONG>(kStartupDeadlineMs));
    EXPECT_LT(shown_after, 10'000u);
    std::printf("[ measured ] %s: the message showed %llu ms after the start\n", c.mode,
                static_cast<unsigned long long>(shown_after));
    EXPECT_EQ(driver::Text(message), "lumaveil");
    EXPECT_EQ(driver::MessageBoxText(message),
              FillIn(kHostNotAnsweringAtStartText, {Narrow(box.Path(L"quorvane.dll"), CP_UTF8)}));
    EXPECT_EQ(ProcessesOf(box).size(), 1u) << "the program, waiting for OK";

    driver::Answer(message, IDOK);
    EXPECT_EQ(box.WaitForExit(kStartTimeoutMs), static_cast<DWORD>(kExitHostNotAnsweringAtStart));
    EXPECT_TRUE(ProcessesOf(box).empty());
    EXPECT_EQ(box.Read(L"lumaveil.ini"), c.settings);
    EXPECT_FALSE(box.Exists(L"lumaveil.pid"));
    const auto host_log = box.Read(L"quorvane-sim.log");
    ASSERT_TRUE(host_log.has_value());
    EXPECT_TRUE(Contains(*host_log, " # hang in ReportVersion")) << *host_log;
    EXPECT_FALSE(Contains(*host_log, " # detached")) << *host_log;
    const auto log = box.Read(L"lumaveil.log");
    ASSERT_TRUE(log.has_value());
    EXPECT_TRUE(Contains(*log, " ended at start-up: Quorvane is not answering: ReportVersion has not returned for 5000 ms ("))
        << *log;
  }
}

struct ProcessWindows {
  DWORD process_id;
  std::vector<HWND> windows;
};

BOOL CALLBACK CollectProcessWindow(HWND hwnd, LPARAM lparam) {
  auto* found = reinterpret_cast<ProcessWindows*>(lparam);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid == found->process_id) found->windows.push_back(hwnd);
  return TRUE;
}

// What Windows does at log-off, shut-down or an update's restart: every
// top-level window of the process is asked, then told, hidden ones and those
// under a message box included.
void EndSession(DWORD process_id) {
  ProcessWindows found{process_id, {}};
  EnumWindows(CollectProcessWindow, reinterpret_cast<LPARAM>(&found));
  const std::vector<HWND>& windows = found.windows;
  DWORD_PTR ignored = 0;
  for (HWND w : windows) {
    SendMessageTimeoutW(w, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000, &ignored);
  }
  for (HWND w : windows) {
    SendMessageTimeoutW(w, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000, &ignored);
  }
}

// The program starts with Windows; a crash left the marker, so the question
// waits at log-on; the user logs off. Nothing of the user's settings may be
// overwritten, and the marker (maybe another copy's) stays.
TEST(Startup, TheSessionEndingUnderAStartUpQuestionChangesNoFile) {
  const std::string settings = "[General]\r\nVolumeMaximum= 60\r\nOpacityInhibit= 80\r\nTestMode=1\r\n";
  const struct {
    const char* name;
    const char* session;  // nullptr: no host library at all
    const char* marker;   // left behind before the start, or nullptr
    const char* marker_after;
  } cases[] = {
      {"another Lumaveil?", "version 3 6 4\n", "left behind", "left behind"},
      {"QLV001C", "version 3 6 3\n", nullptr, "Quorvane Lumaveil\r\n"},
      {"no host library", nullptr, "left behind", "left behind"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    box.Write(L"lumaveil.ini", settings);
    if (c.marker != nullptr) box.Write(L"lumaveil.pid", c.marker);
    if (c.session != nullptr) {
      box.Write(L"quorvane-session.txt", c.session);
    } else {
      box.Remove(L"quorvane.dll");
    }
    ASSERT_NE(Start(box, kMessageBoxClass), nullptr);

    EndSession(box.ProcessId());
    EXPECT_EQ(box.WaitForExit(kStartTimeoutMs), 2u);
    EXPECT_EQ(box.Read(L"lumaveil.ini"), settings);
    EXPECT_EQ(box.Read(L"lumaveil.pid"), c.marker_after);
  }
}

// Program folders whose names the ANSI code page (1252 here) cannot spell:
// under Documents of a user called 用户, say.
TEST(Startup, FromAFolderNamedInAnyScriptTheSettingsAreReadAndWritten) {
  for (const wchar_t* name : {L"Лумавейл", L"用户 Lumaveil"}) {
    Sandbox box(name);
    box.Write(L"lumaveil.ini", "[General]\r\nAutoFade=0\r\nOpacityInhibit=80\r\n");
    box.Write(L"quorvane-session.txt", "version 3 6 4\nsystem 1\nfeedback 1\n");
    HWND panel = Start(box, kPanelClass);
    ASSERT_NE(panel, nullptr);
    HWND overlay = WaitFor(box, kOverlayClass);
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(Eventually([&] { return driver::LayeredAlpha(overlay) == 200; })) << "OpacityInhibit 80 reached the overlay";
    EXPECT_EQ(PressExit(box, panel), 0u);

    const auto ini = box.Read(L"lumaveil.ini");
    ASSERT_TRUE(ini.has_value());
    std::vector<std::string> keys = IniKeys(*ini, "General"), expected = kSavedKeys;
    std::ranges::sort(keys);
    std::ranges::sort(expected);
    EXPECT_EQ(keys, expected) << *ini;
    EXPECT_TRUE(Contains(*ini, "OpacityInhibit=80\r\n")) << *ini;
    EXPECT_FALSE(box.Exists(L"lumaveil.pid"));
  }
}

TEST(Startup, ARecordedPlacementIsRestoredUnlessNoMonitorShowsIt) {
  const struct {
    const char* name;
    const char* ini;
    RECT expected;  // pixels at 96 dpi; run mode is 107 high
  } cases[] = {
      {"on screen", "[General]\r\nCPLeft=1500\r\nCPTop=900\r\nCPWidth=5520\r\nCPHeight=7770\r\n",
       {100, 60, 468, 167}},
      {"off every monitor",
       "[General]\r\nCPLeft=-30000\r\nCPTop=-30000\r\nCPWidth=5520\r\nCPHeight=1605\r\n",
       {0, 0, 0, 107}},
      // Left by an exit from setup mode: on screen only at its recorded
      // height, above it at the height run mode opens with.
      {"above the screen in run mode",
       "[General]\r\nCPLeft=1500\r\nCPTop=-3000\r\nCPWidth=5520\r\nCPHeight=7770\r\n",
       {0, 0, 0, 107}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    box.Write(L"lumaveil.ini", c.ini);
    HWND panel = Start(box, kPanelClass);
    ASSERT_NE(panel, nullptr);
    const RECT rc = WindowRect(panel);
    EXPECT_EQ(rc.left, c.expected.left);
    EXPECT_EQ(rc.top, c.expected.top);
    if (c.expected.right != 0) {
      EXPECT_EQ(rc.right, c.expected.right);
    }
    EXPECT_EQ(rc.bottom, c.expected.bottom);
    EXPECT_EQ(PressExit(box, panel), 0u);
  }
}

}  // namespace
