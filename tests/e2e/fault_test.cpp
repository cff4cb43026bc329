// Faults the program survives quietly: a host that answers nonsense or
// answers slowly, and settings files that cannot be read or written as
// usual. Each run ends through the Exit button, exit code 0, marker gone.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e.h"

namespace {

constexpr char kPlainSettings[] = "[General]\r\nAutoFade=0\r\nOpacityInhibit=80\r\n";

bool Alive(const Sandbox& box) { return !box.WaitForExit(0).has_value(); }

std::string Status(HWND panel) { return driver::Text(Control(panel, ControlId::lblStatus)); }

// Whether the host, since it last read its control file, has answered a
// call as answer says ("qvAPIGetSystemStatus -> -1"): the steer reached it.
bool HostAnsweredSinceSteer(const Sandbox& box, const std::string& answer) {
  const std::string log = box.Read(L"quorvane-sim.log").value_or("");
  const size_t loaded = log.rfind(" # control loaded");
  return loaded != std::string::npos && log.find(" " + answer + "\n", loaded) != std::string::npos;
}

// Host codes outside the tables change nothing; the next sane one is
// handled as usual.
TEST(HostFaults, CodesOutsideTheTablesChangeNothing) {
  Sandbox box;
  box.Write(L"lumaveil.ini", kPlainSettings);
  box.Write(L"quorvane-session.txt", "version 3 6 4\nsystem 1\nfeedback 1\n");
  HWND panel = Start(box, kPanelClass);
  ASSERT_NE(panel, nullptr);
  HWND overlay = WaitFor(box, kOverlayClass);
  ASSERT_TRUE(Eventually([&] { return Status(panel) == "Receiving data"; }));
  ASSERT_TRUE(Eventually([&] { return driver::LayeredAlpha(overlay) == 200; }));

  const struct {
    const char* steer;
    const char* answer;  // the host's answer that shows the steer reached it
    const char* status;  // what the status line shows then
  } cases[] = {
      {"system -1\nfeedback 2\n", "qvAPIGetSystemStatus -> -1", "Receiving data"},
      {"system 6\nfeedback 2\n", "qvAPIGetSystemStatus -> 6", "Receiving data"},
      {"system 99\nfeedback 2\n", "qvAPIGetSystemStatus -> 99", "Receiving data"},
      {"system 70000\nfeedback 2\n", "qvAPIGetSystemStatus -> 70000", "Receiving data"},
      {"system 2147483647\nfeedback 2\n", "qvAPIGetSystemStatus -> 2147483647", "Receiving data"},
      {"system -2147483648\nfeedback 2\n", "qvAPIGetSystemStatus -> -2147483648", "Receiving data"},
      {"system 1\nfeedback -1\n", "qvAPIGetFeedbackStatus -> -1", "Receiving data"},
      {"system 1\nfeedback 3\n", "qvAPIGetFeedbackStatus -> 3", "Receiving data"},
      {"system 1\nfeedback 99\n", "qvAPIGetFeedbackStatus -> 99", "Receiving data"},
      {"system 1\nfeedback 70000\n", "qvAPIGetFeedbackStatus -> 70000", "Receiving data"},
      {"system 1\nfeedback -2147483648\n", "qvAPIGetFeedbackStatus -> -2147483648", "Receiving data"},
      {"system 1\nfeedback 2147483647\n", "qvAPIGetFeedbackStatus -> 2147483647", "Receiving data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.steer);
    box.SteerHost(c.steer);
    // Nothing may change: first the proof that the host answers so.
    ASSERT_TRUE(Eventually([&] { return HostAnsweredSinceSteer(box, c.answer); }));
    Sleep(400);  // four ticks more
    ASSERT_TRUE(Alive(box));
    EXPECT_EQ(driver::LayeredAlpha(overlay), 200);
    EXPECT_EQ(Status(panel), c.status);
  }
  box.SteerHost("system 1\nfeedback 2\n");
  EXPECT_TRUE(Eventually([&] { return driver::LayeredAlpha(overlay) == 0; }));
  box.SteerHost("system 5\nfeedback 2\n");
  EXPECT_TRUE(Eventually([&] { return Status(panel) == "Quorvane Initialised"; }));
  EXPECT_EQ(PressExit(box, panel), 0u);
}

// Amplitudes that are not numbers, or do not fit a single-precision sample,
// are not taken; a denormal rounds to 0 and is; the next sane one shows.
TEST(HostFaults, AmplitudesThatAreNotNumbersAreNotTaken) {
  Sandbox box;
  box.Write(L"lumaveil.ini", "[General]\r\nProgressiveFeedback=1\r\nDisplayStatistics=1\r\nVideoActive=0\r\n");
  box.Write(L"quorvane-session.txt", "version 3 6 4\nsystem 1\nchannel 3 5\n");
  HWND panel = Start(box, kPanelClass);
  ASSERT_NE(panel, nullptr);
  const std::string steady = "Value: 5.00; PC: 100.0%; Max: 5.00";
  ASSERT_TRUE(Eventually([&] { return Status(panel) == steady; }));

  const struct {
    const char* value;
    const char* logged;  // as the host's log writes it
  } bad_values[] = {{"nan", "nan"}, {"inf", "inf"}, {"-inf", "-inf"}, {"1e308", "1e+308"}, {"-1e308", "-1e+308"}};
  for (const auto& bad : bad_values) {
    SCOPED_TRACE(bad.value);
    box.SteerHost(std::string("channel 3 ") + bad.value + "\n");
    ASSERT_TRUE(Eventually([&] {
      return HostAnsweredSinceSteer(box, std::string("qvAPIGetAmplitudeValues -> 3=") + bad.logged);
    }));
    Sleep(300);  // about ten steps more
    ASSERT_TRUE(Alive(box));
    EXPECT_EQ(Status(panel), steady);
  }
  box.SteerHost("channel 3 4.9e-324\n");
  EXPECT_TRUE(Eventually([&] { return Status(panel).starts_with("Value: 0.00; PC: 0.0%; Max: "); }))
      << Status(panel);
  box.SteerHost("channel 3 5\n");
  EXPECT_TRUE(Eventually([&] { return Status(panel).starts_with("Value: 5.00; PC: "); })) << Status(panel);
  EXPECT_EQ(PressExit(box, panel), 0u);
}

// A host whose every call takes 50 ms while PELOX asks every 4 ms: ticks are
// skipped, not queued, and the panel answers meanwhile.
TEST(HostFaults, ASlowHostSkipsTicksAndThePanelStaysResponsive) {
  Sandbox box;
  box.Write(L"lumaveil.ini", kPlainSettings);
  box.Write(L"quorvane-session.txt", "version 3 6 4\nsystem 1\nfeedback 2\n");
  HWND panel = Start(box, kPanelClass);
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(StartPeloxRun(panel));
  HWND setup = Control(panel, ControlId::btnSetup);
  auto enabled = [&] { return InSetupMode(panel); };

  box.SteerHost("delay 50\n");
  Sleep(1000);
  // The panel answers a message from outside at once, and a press is handled.
  const ULONGLONG asked = GetTickCount64();
  DWORD_PTR ignored = 0;
  EXPECT_NE(SendMessageTimeoutW(panel, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored), 0);
  EXPECT_LT(GetTickCount64() - asked, 1000u) << "one tick takes about 100 ms";
  driver::Press(setup);
  EXPECT_TRUE(Eventually(enabled, 5000)) << "setup mode while the host is slow";
  driver::Press(setup);
  EXPECT_TRUE(Eventually([&] { return !enabled(); }, 5000));
  Sleep(1000);

  // No backlog: once the host is quick again, the calls come at the tick
  // rate, not in a burst of queued ticks.
  box.SteerHost("delay 0\n");
  std::vector<long> calls;
  ASSERT_TRUE(Eventually([&] {
    const auto log = box.Read(L"quorvane-sim.log");
    if (log) calls = HostCallTimes(*log, "qvAPIGetFeedbackStatus", true);
    return calls.size() > 50;
  })) << calls.size() << " calls";
  long most_in_100_ms = 0;
  for (size_t i = 0, j = 0; i < calls.size(); ++i) {
    while (calls[i] - calls[j] >= 100) ++j;
    most_in_100_ms = std::max<long>(most_in_100_ms, static_cast<long>(i - j + 1));
  }
  EXPECT_LE(most_in_100_ms, 30) << "at 4 ms a tick, 25 fall in 100 ms";
  EXPECT_EQ(PressExit(box, panel), 0u);
}

// Settings files that cannot be read or written as usual: start-up and exit
// still complete.
TEST(SettingsFaults, StartAndExitCompleteWhateverTheSettingsFile) {
  const struct {
    const char* name;
    void (*arrange)(Sandbox& box);
    bool held_at_exit;
    int maximum_volume;  // as the slider shows it
  } cases[] = {
      {"a folder in its place", [](Sandbox& box) { CreateDirectoryW(box.Path(L"lumaveil.ini").c_str(), nullptr); },
       false, 100},
      // The long value reads as its first 254 digits, too large a number:
      // OneSD keeps its 0. The keys after it are read as usual.
      {"1 MB with a value of 100,000 characters",
       [](Sandbox& box) {
         box.Write(L"lumaveil.ini", "[General]\r\nOneSD=" + std::string(100'000, '1') + "\r\nNotes=" +
                                        std::string(900'000, 'x') + "\r\nVolumeMaximum=90\r\n");
       },
       false, 90},
      {"held open by another process at exit", [](Sandbox& box) { box.Write(L"lumaveil.ini", kPlainSettings); },
       true, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    c.arrange(box);
    HWND panel = Start(box, kPanelClass);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(driver::SliderPosition(Control(panel, ControlId::SliderVolumeMaximum)), c.maximum_volume);
    EXPECT_EQ(driver::CheckState(Control(panel, ControlId::checkOneSD)), BST_UNCHECKED);
    HANDLE held = INVALID_HANDLE_VALUE;
    if (c.held_at_exit) {
      held = CreateFileW(box.Path(L"lumaveil.ini").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         0, nullptr);
      ASSERT_NE(held, INVALID_HANDLE_VALUE);
    }
    EXPECT_EQ(PressExit(box, panel), 0u);
    EXPECT_FALSE(box.Exists(L"lumaveil.pid"));
    if (held != INVALID_HANDLE_VALUE) {
      CloseHandle(held);
      EXPECT_EQ(box.Read(L"lumaveil.ini"), kPlainSettings) << "nothing could be written";
    }
  }
}

// A settings file that another program holds (a backup or a sync tool):
// the panel's line says what failed and where until a save works, and a
// save that failed at exit is told by the next start. The folder is named
// in Chinese, as a user's may be.
TEST(SettingsFaults, SettingsNotSavedAreToldOnThePanelUntilASaveWorksAndByTheNextStart) {
  Sandbox box(L"lumaveil-e2e-\u5f20\u4f1f");
  box.Write(L"lumaveil.ini", kPlainSettings);
  HWND panel = Start(box, kPanelClass);
  ASSERT_NE(panel, nullptr);
  HWND line = Control(panel, ControlId::lblCoveredBy);
  HWND setup = Control(panel, ControlId::btnSetup);
  const auto setup_and_back = [&] {
    driver::Press(setup);
    ASSERT_TRUE(Eventually([&] { return InSetupMode(panel); }));
    driver::Press(setup);
    ASSERT_TRUE(Eventually([&] { return !InSetupMode(panel); }));
  };
  EXPECT_FALSE(IsWindowVisible(line));
  HANDLE held = CreateFileW(box.Path(L"lumaveil.ini").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ASSERT_NO_FATAL_FAILURE(setup_and_back());
  EXPECT_TRUE(Eventually([&] { return IsWindowVisible(line) != FALSE; }));
  EXPECT_EQ(driver::WideText(line),
            L"Settings not saved: 44 of 44 values could not be written to " + box.Path(L"lumaveil.ini") + L".");
  EXPECT_FALSE(box.Exists(L"lumaveil.unsaved")) << "the panel tells it while it runs";
  EXPECT_EQ(PressExit(box, panel), 0u);
  EXPECT_TRUE(box.Exists(L"lumaveil.unsaved")) << "left for the next start";
  CloseHandle(held);

  panel = Start(box, kPanelClass);
  ASSERT_NE(panel, nullptr);
  line = Control(panel, ControlId::lblCoveredBy);
  setup = Control(panel, ControlId::btnSetup);
  EXPECT_TRUE(Eventually([&] { return IsWindowVisible(line) != FALSE; }));
  const std::wstring next = driver::WideText(line);
  EXPECT_TRUE(next.starts_with(L"Settings not saved at the last exit, ")) << driver::Text(line);
  EXPECT_TRUE(next.ends_with(box.Path(L"lumaveil.ini") + L" could not be written.")) << driver::Text(line);
  ASSERT_NO_FATAL_FAILURE(setup_and_back());
  EXPECT_TRUE(Eventually([&] { return IsWindowVisible(line) == FALSE; })) << "a save worked";
  EXPECT_FALSE(box.Exists(L"lumaveil.unsaved"));
  EXPECT_EQ(PressExit(box, panel), 0u);
}

}  // namespace
