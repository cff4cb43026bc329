// The diagnostics log a clinic sends with a support request: what one run
// with /log writes, and the file's bounds. Run with an audio endpoint whose
// volume calls Wine refuses (the null sink), so a refused call shows too.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e.h"

namespace {

// Each part found in the log after the one before.
testing::AssertionResult InOrder(const std::string& log, const std::vector<std::string>& parts) {
  size_t at = 0;
  for (const std::string& part : parts) {
    const size_t found = log.find(part, at);
    if (found == std::string::npos) {
      return testing::AssertionFailure() << "no \"" << part << "\" after offset " << at << " in:\n" << log;
    }
    at = found + part.size();
  }
  return testing::AssertionSuccess();
}

bool Enabled(HWND panel) { return IsWindowEnabled(Control(panel, ControlId::CheckAutoFade)) != FALSE; }

// The settings file was saved by Notepad as "UTF-8 with BOM": start-up
// removes the mark before the first read, as Windows' profile functions
// would not read past it. (Wine's do, so the settings read alone cannot
// show it here: the file's first bytes and the log's line do.)
TEST(DiagnosticsLog, ARunWithTheSwitchLogsWhatASupportRequestNeeds) {
  Sandbox box;
  const std::string settings = "[General]\r\nAutoFade=0\r\nOpacityInhibit=80\r\nVolumeInhibit=20\r\n";
  box.Write(L"lumaveil.ini", "\xEF\xBB\xBF" + settings);
  box.Write(L"quorvane-session.txt", "version 3 6 4\nsystem 5\nfeedback 0\n");
  HWND panel = Start(box, kPanelClass, L"/log");
  ASSERT_NE(panel, nullptr);
  HWND overlay = WaitFor(box, kOverlayClass);
  HWND status = Control(panel, ControlId::lblStatus);
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(box.Read(L"lumaveil.ini"), settings) << "the mark gone, nothing else changed";

  // Inhibit (the overlay is at 80 from the start), then feedback, then a pause.
  ASSERT_TRUE(Eventually([&] { return driver::Text(status) == "Quorvane Initialised"; }));
  box.SteerHost("system 1\nfeedback 1\n");
  ASSERT_TRUE(Eventually([&] { return driver::Text(status) == "Receiving data"; }));
  box.SteerHost("system 1\nfeedback 2\n");
  ASSERT_TRUE(Eventually([&] { return driver::LayeredAlpha(overlay) == 0; }));
  box.SteerHost("system 2\nfeedback 2\n");
  ASSERT_TRUE(Eventually([&] { return driver::Text(status) == "Quorvane Paused"; }));

  driver::Press(Control(panel, ControlId::btnSetup));
  ASSERT_TRUE(Eventually([&] { return Enabled(panel); }));
  driver::Press(Control(panel, ControlId::btnSetup));
  ASSERT_TRUE(Eventually([&] { return !Enabled(panel); }));
  driver::Key(Control(panel, ControlId::btnSetup), VK_ESCAPE);
  EXPECT_EQ(box.WaitForExit(kStartTimeoutMs), 0u);

  const auto log = box.Read(L"lumaveil.log");
  ASSERT_TRUE(log.has_value());
  EXPECT_TRUE(log->starts_with("=== Lumaveil 1.3.7, ")) << *log;
  // The sandbox lies in %TEMP%, which Wine keeps in the user's profile
  // (Wine 8) or its local folder (Wine 10): the log names it so, and never
  // by the user's own folder.
  const std::string folder = std::string(Contains(*log, " settings file: %LOCALAPPDATA%\\") ? "%LOCALAPPDATA%"
                                                                                           : "%USERPROFILE%") +
                             "\\Temp\\lumaveil-e2e-";
  EXPECT_TRUE(InOrder(*log, {
      // The facts of the start.
      "Windows reports version ", ": volume through the Core Audio endpoint\r\n",
      " Windows is version ", ", as its kernel says\r\n",
      " timer: ", " settings file: " + folder, "\\lumaveil.ini, can be written\r\n",
      " settings file: began with a UTF-8 byte-order mark, which Windows does not read past: removed, by a new file "
      "renamed into place\r\n",
      " marker file: " + folder, "\\lumaveil.pid, beside the settings, whose folder takes new files\r\n",
      " log file: " + folder, " screen: 96 dpi\r\n", " host calls: on a thread of their own\r\n",
      // Which host library Windows found, as there may be two.
      " host library: " + folder, "\\quorvane.dll, file version 3.6.4.0\r\n",
      " host version 3.6.4: supported\r\n", " settings loaded\r\n", " overlay level 80, alpha 200\r\n",
      " feedback started: plain, every 100 ms\r\n",
      // The settings the run started with.
      " settings [General]: AudioActive=1 VideoActive=1 UpdateFrequency=100 VolumeInhibit=20 OpacityInhibit=80 "
      "AutoFade=0 TestMode=0 ", " PELOXActive=0\r\n",
      " settings [Extras]: ClickThrough=0 ", " Cover=0 CoverMonitor=\"\" ", " FramedWidth=0 ", " HostCallsOnUiThread=0\r\n",
      // The host's session, each change once, and the outputs following it.
      " host system status 5 (Quorvane Initialised)\r\n", " host system status 1 (Receiving data)\r\n",
      " host feedback status 1\r\n", " volume 20\r\n",
      " host feedback status 2\r\n", " overlay level 0, alpha 0\r\n", " volume 100\r\n",
      " host system status 2 (Quorvane Paused)\r\n",
      // A change of mode through Setup, and the way out.
      " setup mode entered\r\n", " feedback stopped\r\n", " setup mode left\r\n",
      " feedback started: plain, every 100 ms\r\n", " settings saved\r\n",
      " ending: the Escape key\r\n", " settings saved\r\n"}));
  // Wine's endpoint refuses every set: the first refusal with its code, the
  // rest as a count.
  EXPECT_TRUE(InOrder(*log, {" settings [Extras]: ", " audio output: ",
                             " volume call failed: endpoint, level 1.00: HRESULT 0x80004001\r\n",
                             " volume call failed the same way "}));
  // The audio output by its kind, never by its name (the null sink's
  // "Null Output"): Wine gives the kind, and no bus.
  EXPECT_TRUE(InOrder(*log, {" audio output: speakers on "}));
  EXPECT_EQ(log->find("Null Output"), std::string::npos) << *log;
  EXPECT_EQ(log->find(" host feedback status 1\r\n", log->find(" host feedback status 2\r\n")), std::string::npos)
      << "a change is logged, not every poll";
  wchar_t profile[MAX_PATH] = {};
  ASSERT_GT(GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH), 0u);
  const std::wstring wide(profile);
  const std::string user(wide.begin() + wide.find_last_of(L'\\') + 1, wide.end());
  EXPECT_EQ(log->find("\\" + user + "\\"), std::string::npos) << "the user's own folder, " << user << ", in:\n" << *log;
}

// The likeliest reason a clinic's start ends at once: a host library of the
// other bitness beside the exe. The log gives Windows' reason. (A file that
// is no library at all gets the same error as one of the other bitness.)
TEST(DiagnosticsLog, AHostLibraryThatCannotBeLoadedIsLoggedWithWindowsReason) {
  Sandbox box;
  box.Write(L"quorvane.dll", "not a library");
  HWND message = Start(box, kMessageBoxClass, L"/log");
  ASSERT_NE(message, nullptr);
  driver::Answer(message, IDOK);
  EXPECT_EQ(box.WaitForExit(kStartTimeoutMs), 3u);
  const auto log = box.Read(L"lumaveil.log");
  ASSERT_TRUE(log.has_value());
  EXPECT_TRUE(InOrder(*log, {"=== Lumaveil ", " ended: Lumaveil cannot run: the Quorvane library quorvane.dll could not be "
                                              "loaded. (Windows error 193: not a ", "-bit library; a ",
                             "-bit host library needs the ", "-bit Lumaveil)\r\n"}));
}

// Past 1 MiB the log starts afresh and keeps the last one as .old; below
// that, each run appends with a header of its own.
TEST(DiagnosticsLog, EachRunAppendsAndPastOneMebibyteTheFileStartsAfresh) {
  Sandbox box;
  // So near the limit that the run's first write, however little of it the
  // writer finds on a slow machine (the header at least), rolls the file.
  std::string full;
  while (full.size() < (1u << 20) - 40) full += "       0 settings loaded\r\n";
  box.Write(L"lumaveil.log", full);
  for (const wchar_t* form : {L"--LOG", L"-log"}) {
    HWND panel = Start(box, kPanelClass, form);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(PressExit(box, panel), 0u);
  }
  // Not EXPECT_EQ: its line diff of two 1 MiB texts takes gigabytes.
  const auto old = box.Read(L"lumaveil.log.old");
  EXPECT_TRUE(old == full) << (old ? old->size() : 0) << " bytes in the old file, " << full.size() << " before";
  const auto log = box.Read(L"lumaveil.log");
  ASSERT_TRUE(log.has_value());
  EXPECT_TRUE(log->starts_with("=== Lumaveil ")) << *log;
  EXPECT_TRUE(InOrder(*log, {" ending: the Exit button\r\n", "\r\n=== Lumaveil ", " ending: the Exit button\r\n"}));
  EXPECT_LT(log->size(), 64u * 1024);
}

// A viewer tailing the log holds it open without sharing its deletion, so
// it cannot be rolled over: it goes on, with the run's header once, and
// stops short of twice the limit with a line that says what was dropped.
TEST(DiagnosticsLog, ALogHeldOpenByAnotherProgramStaysBoundedWithOneHeader) {
  constexpr uint64_t kBound = 2u << 20;
  Sandbox box;
  std::string full;
  while (full.size() < kBound - 2500) full += "       0 settings loaded\r\n";
  box.Write(L"lumaveil.log", full);
  box.Write(L"lumaveil.ini", "[General]\r\nAutoFade=0\r\n");
  box.Write(L"quorvane-session.txt", "version 3 6 4\nsystem 1\nevery 100 feedback 1 2\n");
  HANDLE viewer = CreateFileW(box.Path(L"lumaveil.log").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
  HWND panel = Start(box, kPanelClass, L"/log");
  ASSERT_NE(panel, nullptr);
  auto size = [&] {
    LARGE_INTEGER bytes{};
    GetFileSizeEx(viewer, &bytes);
    return static_cast<uint64_t>(bytes.QuadPart);
  };
  EXPECT_TRUE(Eventually([&] { return size() > kBound - 400; })) << size() << " bytes";
  Sleep(1000);  // the feedback goes on, to be dropped
  EXPECT_EQ(PressExit(box, panel), 0u);
  CloseHandle(viewer);

  const auto log = box.Read(L"lumaveil.log");
  ASSERT_TRUE(log.has_value());
  EXPECT_LE(log->size(), kBound);
  EXPECT_FALSE(box.Exists(L"lumaveil.log.old"));
  const std::string run = log->substr(full.size());
  EXPECT_TRUE(run.starts_with("=== Lumaveil ")) << run;
  EXPECT_EQ(run.find("=== Lumaveil ", 1), std::string::npos) << "one header: " << run;
  EXPECT_TRUE(run.ends_with(" of this run dropped: the log could not be rolled over, as another program held it "
                            "open)\r\n"))
      << run;
}

}  // namespace
