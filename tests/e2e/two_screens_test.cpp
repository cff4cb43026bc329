// The clinic's setup: the clinician's screen on the left, the trainee's on
// the right, each 2560 x 1440 pixels. Run on an X server whose two outputs
// Wine takes for two monitors (scripts/common.sh, start_two_screens); a
// click there is a real pointer click in the X server.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/panel_layout.h"
#include "e2e.h"
#include "other_programs.h"

namespace {

constexpr RECT kLeftScreen{0, 0, 2560, 1440};
constexpr RECT kRightScreen{2560, 0, 5120, 1440};

BOOL CALLBACK AddMonitor(HMONITOR, HDC, LPRECT rect, LPARAM list) {
  reinterpret_cast<std::vector<RECT>*>(list)->push_back(*rect);
  return TRUE;
}

std::vector<RECT> Monitors() {
  std::vector<RECT> monitors;
  EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&monitors));
  return monitors;
}

bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Show(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " - " + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// Where a user would drag a window: cross-process, as the system moves it.
void MoveTo(HWND window, int left, int top, int width, int height) {
  SetWindowPos(window, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

bool ChooseFromSystemMenu(HWND panel, wchar_t access_key) {
  return driver::ChooseFromSystemMenu(panel, access_key, kStartTimeoutMs);
}

// The monitor's name as the system gives it ("\\.\DISPLAY2").
std::string DeviceAt(POINT point) {
  MONITORINFOEXA info{};
  info.cbSize = sizeof(info);
  GetMonitorInfoA(MonitorFromPoint(point, MONITOR_DEFAULTTONULL), &info);
  return info.szDevice;
}

// Borderless and exactly the screen, client area and all: nothing of it
// left undimmed at any edge.
bool Covers(HWND overlay, const RECT& screen) {
  RECT client{};
  GetClientRect(overlay, &client);
  POINT origin{0, 0};
  ClientToScreen(overlay, &origin);
  return WindowRect(overlay) == screen && (GetWindowLongW(overlay, GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME)) == 0 &&
         origin.x == screen.left && origin.y == screen.top && client.right == screen.right - screen.left &&
         client.bottom == screen.bottom - screen.top;
}

bool Framed(HWND overlay, const RECT& place) {
  return WindowRect(overlay) == place &&
         (GetWindowLongW(overlay, GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME)) == (WS_CAPTION | WS_THICKFRAME);
}

// Replaces the value of one key of "General" in a settings file's text, as
// a user editing it by hand would.
std::string WithValue(std::string ini, const std::string& key, const std::string& value) {
  const size_t at = ini.find("\r\n" + key + "=");
  if (at == std::string::npos) return ini;
  const size_t start = at + 3 + key.size(), end = ini.find("\r\n", start);
  return ini.replace(start, end - start, value);
}

// A pointer click in the X server at a screen point, by xdotool: the left
// button, or the right (3).
[[nodiscard]] bool PointerClick(int x, int y, int button = 1) {
  return RunUnix("/usr/bin/xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click " +
                 std::to_string(button)) == 0;
}

// What the trainee watches: an ordinary window of another program that
// notes where it was clicked.
class TraineeWindow {
 public:
  explicit TraineeWindow(RECT place)
      : window_({L"TraineeWindow", L"Trainee's film", WS_OVERLAPPEDWINDOW, 0, Proc}, place, this) {}

  [[nodiscard]] HWND Handle() const { return window_.Handle(); }
  // The screen points it was clicked at, in order.
  [[nodiscard]] std::vector<POINT> Clicks() {
    std::lock_guard lock(mutex_);
    return clicks_;
  }
  // As a player set to "always on top" does, and takes the foreground.
  void MakeTopmostAndActive() { SendMessageW(Handle(), kMakeTopmost, 0, 0); }

 private:
  static constexpr UINT kMakeTopmost = WM_APP + 7;

  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<TraineeWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (message) {
      case WM_LBUTTONDOWN: {
        POINT at{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
        ClientToScreen(hwnd, &at);
        std::lock_guard lock(self->mutex_);
        self->clicks_.push_back(at);
        return 0;
      }
      case kMakeTopmost:
        SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        SetForegroundWindow(hwnd);
        SetFocus(hwnd);
        return 0;
      default:
        return OtherProgramsWindow::Ends(message) ? 0 : DefWindowProcW(hwnd, message, wparam, lparam);
    }
  }

  std::mutex mutex_;
  std::vector<POINT> clicks_;
  OtherProgramsWindow window_;  // last: its thread may use the members above
};

// Whether the trainee's window was clicked at a point, judged when a later
// click at the sentinel point, on the window and clear of the overlay, has
// come: X delivers the two in order. nullopt when the clicks could not be
// made or the sentinel never came: nothing can be judged then.
std::optional<bool> ClickReaches(TraineeWindow& trainee, POINT at, POINT sentinel) {
  const size_t before = trainee.Clicks().size();
  if (!PointerClick(at.x, at.y)) return std::nullopt;
  Sleep(300);
  if (!PointerClick(sentinel.x, sentinel.y)) return std::nullopt;
  std::vector<POINT> clicks;
  const bool sentinel_came = Eventually([&] {
    clicks = trainee.Clicks();
    return !clicks.empty() && clicks.back().x == sentinel.x && clicks.size() > before;
  });
  if (!sentinel_came) return std::nullopt;
  for (size_t i = before; i < clicks.size(); ++i) {
    if (clicks[i].x == at.x && clicks[i].y == at.y) return true;
  }
  return false;
}

class TwoScreens : public testing::Test {
 protected:
  void SetUp() override {
    const std::vector<RECT> monitors = Monitors();
    std::string seen;
    for (const RECT& monitor : monitors) seen += " (" + Show(monitor) + ")";
    ASSERT_EQ(monitors.size(), 2u) << "run under start_two_screens; monitors:" << seen;
    ASSERT_TRUE(monitors[0] == kLeftScreen || monitors[1] == kLeftScreen) << seen;
    ASSERT_TRUE(monitors[0] == kRightScreen || monitors[1] == kRightScreen) << seen;
  }
};

// The host's main window on the clinician's screen: an ordinary window of
// another program, active when it shows.
class HostWindow {
 public:
  explicit HostWindow(RECT place)
      : window_({L"QuorvaneMain", L"Quorvane", WS_OVERLAPPEDWINDOW, 0, Proc}, place, nullptr) {}
  [[nodiscard]] HWND Handle() const { return window_.Handle(); }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    return OtherProgramsWindow::Ends(message) ? 0 : DefWindowProcW(hwnd, message, wparam, lparam);
  }

  OtherProgramsWindow window_;
};

// A game on the trainee's screen that makes itself topmost every frame, as
// many borderless games and players do; from half a second after it shows,
// so that it has settled where Wine puts a new window. Its title names the
// trainee (in Chinese), as a title of a session's film may.
class InsistingWindow {
 public:
  InsistingWindow(RECT place, UINT every_ms)
      : window_({L"InsistingGame", L"\u5f20\u4f1f - session 12", WS_POPUP, 0, Proc}, place, nullptr,
                [every_ms](HWND hwnd) {
                  SetWindowLongPtrW(hwnd, GWLP_USERDATA, every_ms);
                  SetTimer(hwnd, kSettled, 500, nullptr);
                }) {}

 private:
  static constexpr UINT_PTR kSettled = 2, kFrame = 1;
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_TIMER) {
      if (wparam == kSettled) {
        KillTimer(hwnd, kSettled);
        SetTimer(hwnd, kFrame, static_cast<UINT>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)), nullptr);
      }
      SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      return 0;
    }
    return OtherProgramsWindow::Ends(message) ? 0 : DefWindowProcW(hwnd, message, wparam, lparam);
  }

  OtherProgramsWindow window_;
};

// A window that will not lie beneath another: moved down, it makes itself
// topmost again before the move is done, as a window of a band above every
// topmost window stays above.
class DefiantWindow {
 public:
  explicit DefiantWindow(RECT place)
      : window_({L"DefiantWindow", L"Defiant window", WS_POPUP, WS_EX_TOPMOST, Proc}, place, nullptr) {}
  [[nodiscard]] HWND Handle() const { return window_.Handle(); }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_WINDOWPOSCHANGED && GetWindow(hwnd, GW_HWNDPREV) != nullptr) {
      SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      return 0;
    }
    return OtherProgramsWindow::Ends(message) ? 0 : DefWindowProcW(hwnd, message, wparam, lparam);
  }

  OtherProgramsWindow window_;
};

// A mini-player: a topmost tool window of another program that takes no
// activation, made topmost once.
class MiniPlayer {
 public:
  explicit MiniPlayer(RECT place)
      : window_({L"MiniPlayer", L"Mini player", WS_POPUP, WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, Proc},
                place, nullptr) {}
  [[nodiscard]] HWND Handle() const { return window_.Handle(); }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    return OtherProgramsWindow::Ends(message) ? 0 : DefWindowProcW(hwnd, message, wparam, lparam);
  }

  OtherProgramsWindow window_;
};

// How many times the overlay went back above that window, as its log
// tells; a raise in vain is none. A count of repeats is of the line before
// it. With moves: how many times it asked the window to go beneath it.
int RaisesLogged(const std::string& log, const std::string& window, bool moves = false) {
  const std::string line_of_it = moves ? "overlay asked " + window + " to go beneath it"
                                       : "overlay put back on top, above " + window;
  int raises = 0;
  bool that_window = false;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    if (Contains(line, "overlay put back on top, above") || Contains(line, "overlay raised in vain") ||
        Contains(line, "overlay asked ")) {
      that_window = Contains(line, line_of_it);
      if (that_window) ++raises;
    }
    if (const size_t at = line.find("overlay raised the same way "); at != std::string::npos && that_window) {
      raises += std::stoi(line.substr(at + 28));
    }
  }
  return raises;
}

// Starts the program and waits for both its windows; false when either did
// not come.
bool StartBoth(Sandbox& box, HWND& panel, HWND& overlay, const std::wstring& arguments = L"") {
  panel = Start(box, kPanelClass, arguments);
  overlay = panel != nullptr ? WaitFor(box, kOverlayClass) : nullptr;
  return overlay != nullptr;
}

// A run with the log on whose overlay covers the right-hand screen from the
// start, as kept from an earlier run.
void StartCoveringTheRightHandScreen(Sandbox& box, HWND& panel, HWND& overlay) {
  box.Write(L"lumaveil.ini", "[General]\r\nAutoFade=0\r\nOpacityInhibit=80\r\n[Extras]\r\nCover=1\r\nCoverMonitor=" +
                                 DeviceAt({3000, 100}) + "\r\n");
  ASSERT_TRUE(StartBoth(box, panel, overlay, L"/log"));
  ASSERT_TRUE(Eventually([&] { return Covers(overlay, kRightScreen); })) << Show(WindowRect(overlay));
}

// "Co&ver the screen under the overlay", on the screen the overlay is mostly
// on: borderless and exactly that monitor; chosen again, the framed overlay
// where it was. Kept for the next start.
TEST_F(TwoScreens, ACoveredScreenIsExactlyItsMonitorAndStaysCoveredUntilUndone) {
  Sandbox box;
  box.Write(L"lumaveil.ini", "[General]\r\nAutoFade=0\r\nOpacityInhibit=80\r\n");
  HWND panel = nullptr, overlay = nullptr;
  ASSERT_TRUE(StartBoth(box, panel, overlay));

  constexpr RECT kMostlyRight{2400, 100, 4000, 1000}, kMostlyLeft{1500, 300, 3100, 1200};
  MoveTo(overlay, 2400, 100, 1600, 900);
  ASSERT_TRUE(Eventually([&] { return Framed(overlay, kMostlyRight); })) << Show(WindowRect(overlay));
  ASSERT_TRUE(ChooseFromSystemMenu(panel, L'v'));
  EXPECT_TRUE(Eventually([&] { return Covers(overlay, kRightScreen); })) << Show(WindowRect(overlay));
  EXPECT_EQ(driver::Text(overlay), "Quorvane Lumaveil");
  ASSERT_TRUE(ChooseFromSystemMenu(panel, L'v'));
  EXPECT_TRUE(Eventually([&] { return Framed(overlay, kMostlyRight); })) << Show(WindowRect(overlay));

  MoveTo(overlay, 1500, 300, 1600, 900);
  ASSERT_TRUE(Eventually([&] { return Framed(overlay, kMostlyLeft); })) << Show(WindowRect(overlay));
  ASSERT_TRUE(ChooseFromSystemMenu(panel, L'v'));
  EXPECT_TRUE(Eventually([&] { return Covers(overlay, kLeftScreen); })) << Show(WindowRect(overlay));
  ASSERT_EQ(PressExit(box, panel), 0u);
  const std::string ini = box.Read(L"lumaveil.ini").value_or("");
  EXPECT_TRUE(Contains(ini, "CoverMonitor=" + DeviceAt({100, 100}) + "\r\n")) << ini;

  // The next start: covered at once, then framed where it was before.
  ASSERT_TRUE(StartBoth(box, panel, overlay));
  EXPECT_TRUE(Eventually([&] { return Covers(overlay, kLeftScreen); })) << Show(WindowRect(overlay));
  ASSERT_TRUE(ChooseFromSystemMenu(panel, L'v'));
  EXPECT_TRUE(Eventually([&] { return Framed(overlay, kMostlyLeft); })) << Show(WindowRect(overlay));
  EXPECT_EQ(PressExit(box, panel), 0u);
}

// The overlay and the panel dragged onto the trainee's screen, each beyond
// what 16-bit twips hold, reopen there to the pixel; a hand edit of one
// 16-bit key moves that edge alone.
TEST_F(TwoScreens, BothWindowsReopenOnTheRightHandScreenAndAHandEditChangesOneValue) {
  Sandbox box;
  box.Write(L"lumaveil.ini", "[General]\r\nAutoFade=0\r\nOpacityInhibit=80\r\n");
  HWND panel = nullptr, overlay = nullptr;
  ASSERT_TRUE(StartBoth(box, panel, overlay));
  MoveTo(overlay, 2700, 100, 1600, 900);
  ASSERT_TRUE(Eventually([&] { return WindowRect(overlay) == (RECT{2700, 100, 4300, 1000}); }))
      << Show(WindowRect(overlay));
  const RECT panel_before = WindowRect(panel);
  MoveTo(panel, 4000, 200, panel_before.right - panel_before.left, panel_before.bottom - panel_before.top);
  ASSERT_TRUE(Eventually([&] { return WindowRect(panel).left == 4000; }));
  const RECT panel_there = WindowRect(panel);
  ASSERT_EQ(PressExit(box, panel), 0u);
  std::string ini = box.Read(L"lumaveil.ini").value_or("");
  EXPECT_TRUE(Contains(ini, "\r\nLeft= 32767\r\n") || Contains(ini, "\r\nLeft=32767\r\n")) << ini;
  EXPECT_TRUE(Contains(ini, "OverlayLeft=") && Contains(ini, "40500")) << ini;

  ASSERT_TRUE(StartBoth(box, panel, overlay));
  EXPECT_TRUE(WindowRect(overlay) == (RECT{2700, 100, 4300, 1000})) << Show(WindowRect(overlay));
  EXPECT_TRUE(WindowRect(panel) == panel_there) << Show(WindowRect(panel)) << " for " << Show(panel_there);
  ASSERT_EQ(PressExit(box, panel), 0u);

  // The overlay's top edited by hand to 200 pixels: its left edge, beyond
  // 16 bits, stays exact.
  box.Write(L"lumaveil.ini", WithValue(box.Read(L"lumaveil.ini").value_or(""), "Top", " 3000"));
  ASSERT_TRUE(StartBoth(box, panel, overlay));
  EXPECT_TRUE(WindowRect(overlay) == (RECT{2700, 200, 4300, 1100})) << Show(WindowRect(overlay));
  EXPECT_EQ(PressExit(box, panel), 0u);
}

// Signed out at 100%, in at 125%: the windows reopen at the same pixels, on
// the monitors they were on.
TEST_F(TwoScreens, AfterTheSystemsScaleChangedBothWindowsReopenWhereTheyWere) {
  struct LogPixels {
    explicit LogPixels(DWORD dpi) { Set(dpi); }
    ~LogPixels() { Set(96); }
    static void Set(DWORD dpi) {
      RegSetKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels", REG_DWORD, &dpi, sizeof(dpi));
    }
  };
  Sandbox box;
  box.Write(L"lumaveil.ini", "[General]\r\nAutoFade=0\r\nOpacityInhibit=80\r\n");
  HWND panel = nullptr, overlay = nullptr;
  ASSERT_TRUE(StartBoth(box, panel, overlay));
  MoveTo(overlay, 2700, 100, 1600, 900);
  ASSERT_TRUE(Eventually([&] { return WindowRect(overlay) == (RECT{2700, 100, 4300, 1000}); }));
  ASSERT_EQ(PressExit(box, panel), 0u);

  const LogPixels scaled(120);
  ASSERT_TRUE(StartBoth(box, panel, overlay));
  const std::string device = DeviceAt({3000, 100});
  EXPECT_EQ(MonitorFromWindow(overlay, MONITOR_DEFAULTTONULL), MonitorFromPoint({3000, 100}, MONITOR_DEFAULTTONULL))
      << "on the right-hand screen, " << device;
  ASSERT_EQ(PressExit(box, panel), 0u);
  const std::string ini = box.Read(L"lumaveil.ini").value_or("");
  // 2700 pixels at 120 dpi.
  EXPECT_TRUE(Contains(ini, "OverlayLeft=32400\r\n") || Contains(ini, "OverlayLeft= 32400\r\n")) << ini;
  EXPECT_TRUE(Contains(ini, "PlacementDpi=120\r\n") || Contains(ini, "PlacementDpi= 120\r\n")) << ini;
}

// The host's window over the panel on the clinician's screen, as when the
// clinician works in the host: a right click on the overlay, on the
// trainee's screen, brings the panel in front of it, and does not give the
// panel the keyboard.
TEST_F(TwoScreens, ARightClickOnTheOverlayBringsThePanelInFrontOfTheHostsWindowWithoutTheFocus) {
  Sandbox box;
  box.Write(L"lumaveil.ini", "[General]\r\nAutoFade=0\r\nOpacityInhibit=80\r\n");
  HWND panel = nullptr, overlay = nullptr;
  ASSERT_TRUE(StartBoth(box, panel, overlay));
  MoveTo(overlay, 3000, 200, 1600, 900);
  ASSERT_TRUE(Eventually([&] { return Framed(overlay, {3000, 200, 4600, 1100}); })) << Show(WindowRect(overlay));
  const RECT under = WindowRect(panel);
  HostWindow host({under.left, under.top, under.right + 400, under.bottom + 600});
  ASSERT_TRUE(Eventually([&] { return Above(host.Handle(), panel); })) << "the host's window hides the panel";
  ASSERT_TRUE(Eventually([&] { return GetForegroundWindow() == host.Handle(); })) << "the clinician works in it";

  ASSERT_TRUE(PointerClick(3800, 600, 3));
  EXPECT_TRUE(Eventually([&] { return Above(panel, host.Handle()); })) << "the panel is in front again";
  EXPECT_EQ(GetForegroundWindow(), host.Handle()) << "and the host's window keeps the keyboard";
  EXPECT_EQ(PressExit(box, panel), 0u);
}

// Over the covered trainee's screen: a game that makes itself topmost every
// frame for 12 s has the overlay raised a few times, not 60, and is named in
// the panel until it closes, by its title there, never in the log; another program's alarm stays readable above
// the overlay, and a mini-player goes beneath it.
TEST_F(TwoScreens, AWindowThatInsistsIsNamedAnAlarmStaysAboveTheOverlayAndAMiniPlayerGoesBeneath) {
  Sandbox box;
  HWND panel = nullptr, overlay = nullptr;
  ASSERT_NO_FATAL_FAILURE(StartCoveringTheRightHandScreen(box, panel, overlay));
  HWND line = Control(panel, ControlId::lblCoveredBy);
  EXPECT_FALSE(IsWindowVisible(line));

  {
    const ULONGLONG start = GetTickCount64();
    InsistingWindow game({2600, 100, 4600, 1300}, 16);
    EXPECT_TRUE(Eventually([&] { return IsWindowVisible(line) != FALSE; })) << "the panel names it";
    EXPECT_EQ(driver::WideText(line), L"Above the overlay: \"\u5f20\u4f1f - session 12\" (InsistingGame, e2e_tests.exe)")
        << driver::Text(line);
    while (GetTickCount64() - start < 12000) Sleep(100);
  }
  EXPECT_TRUE(Eventually([&] { return IsWindowVisible(line) == FALSE; })) << "gone once the game closed";

  {
    AlarmBox alarm;
    ASSERT_NE(alarm.Handle(), nullptr);
    ASSERT_TRUE(Above(alarm.Handle(), overlay));
    Sleep(1000);  // five looks
    EXPECT_TRUE(Above(alarm.Handle(), overlay)) << "the alarm is never pushed under the overlay";
    EXPECT_FALSE(IsWindowVisible(line));
  }

  {
    MiniPlayer mini({3000, 200, 3400, 400});
    // Within the 10 s after which a raise that Wine let go is tried again.
    EXPECT_TRUE(Eventually([&] { return Above(overlay, mini.Handle()); })) << "a mini-player is dimmed too";
  }
  ASSERT_EQ(PressExit(box, panel), 0u);
  const std::string log = box.Read(L"lumaveil.log").value_or("");
  EXPECT_GE(RaisesLogged(log, "a window (MiniPlayer, e2e_tests.exe)"), 1) << log;
  const int raises = RaisesLogged(log, "a window (InsistingGame, e2e_tests.exe)");
  EXPECT_GE(raises, 3) << log;
  EXPECT_LE(raises, 5) << log;
  EXPECT_TRUE(Contains(log, "a window (InsistingGame, e2e_tests.exe) keeps taking the top back")) << log;
  EXPECT_FALSE(Contains(log, "cannot go above a window (InsistingGame")) << log;
  EXPECT_FALSE(Contains(log, "session 12") || Contains(log, "\xe5\xbc\xa0\xe4\xbc\x9f")) << "no title in the log: " << log;
  EXPECT_FALSE(Contains(log, "Mini player")) << log;
}

// An alarm over the covered screen stays above the overlay when the
// overlay goes back above a player that came over both, and when a window
// that will not lie beneath keeps it from the top: that one is named as a
// window the overlay cannot go above.
TEST_F(TwoScreens, AnAlarmOverTheCoveredScreenStaysAboveTheOverlayThroughEveryRaise) {
  Sandbox box;
  HWND panel = nullptr, overlay = nullptr;
  ASSERT_NO_FATAL_FAILURE(StartCoveringTheRightHandScreen(box, panel, overlay));
  HWND line = Control(panel, ControlId::lblCoveredBy);
  AlarmBox alarm;
  ASSERT_NE(alarm.Handle(), nullptr);
  const RECT box_place = WindowRect(alarm.Handle());
  MoveTo(alarm.Handle(), 3000, 300, box_place.right - box_place.left, box_place.bottom - box_place.top);
  ASSERT_TRUE(Eventually([&] { return WindowRect(alarm.Handle()).left == 3000; }));
  ASSERT_TRUE(Above(alarm.Handle(), overlay));
  {
    // Made topmost once, after the alarm: above both.
    MiniPlayer player({3100, 350, 3500, 550});
    EXPECT_TRUE(Eventually([&] { return Above(overlay, player.Handle()); })) << "the player goes beneath the overlay";
    EXPECT_TRUE(Above(alarm.Handle(), overlay)) << "the alarm stays above it";
    Sleep(1000);  // five looks
    EXPECT_TRUE(Above(alarm.Handle(), overlay) && Above(overlay, player.Handle()));
  }
  {
    DefiantWindow defiant({3100, 350, 3500, 550});
    EXPECT_TRUE(Eventually([&] { return Contains(driver::Text(line), "Above the overlay: \"Defiant window\""); }))
        << driver::Text(line);
    EXPECT_TRUE(Above(alarm.Handle(), overlay)) << "the alarm stays above the overlay";
  }
  EXPECT_TRUE(Eventually([&] { return IsWindowVisible(line) == FALSE; }));
  ASSERT_EQ(PressExit(box, panel), 0u);
  const std::string log = box.Read(L"lumaveil.log").value_or("");
  EXPECT_GE(RaisesLogged(log, "a window (MiniPlayer, e2e_tests.exe)", true), 1) << log;
  EXPECT_TRUE(Contains(log, "cannot go above a window (DefiantWindow, e2e_tests.exe)")) << log;
  EXPECT_FALSE(Contains(log, "a window (DefiantWindow, e2e_tests.exe) keeps taking the top back")) << log;
  EXPECT_EQ(RaisesLogged(log, "a window (DefiantWindow, e2e_tests.exe)"), 0) << log;
}

// Cover chosen before the overlay was dragged off the panel's screen: the
// panel is kept directly above the overlay, also after the overlay went
// back above a player; a normal window again once uncovered.
TEST_F(TwoScreens, ThePanelStaysAboveACoverOfItsOwnScreen) {
  Sandbox box;
  box.Write(L"lumaveil.ini", "[General]\r\nAutoFade=0\r\nOpacityInhibit=80\r\n");
  HWND panel = nullptr, overlay = nullptr;
  ASSERT_TRUE(StartBoth(box, panel, overlay));
  ASSERT_EQ(MonitorFromWindow(overlay, MONITOR_DEFAULTTONULL), MonitorFromWindow(panel, MONITOR_DEFAULTTONULL));
  ASSERT_TRUE(ChooseFromSystemMenu(panel, L'v'));
  ASSERT_TRUE(Eventually([&] { return Covers(overlay, kLeftScreen); })) << Show(WindowRect(overlay));
  EXPECT_TRUE(Eventually([&] { return GetWindow(overlay, GW_HWNDPREV) == panel; })) << "directly above the overlay";
  {
    MiniPlayer player({300, 300, 700, 500});
    EXPECT_TRUE(Eventually([&] { return Above(overlay, player.Handle()); }));
    EXPECT_TRUE(Eventually([&] { return GetWindow(overlay, GW_HWNDPREV) == panel; })) << "after the raise";
  }
  EXPECT_NE(GetWindowLongW(panel, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  ASSERT_TRUE(ChooseFromSystemMenu(panel, L'v'));
  EXPECT_TRUE(Eventually([&] { return (GetWindowLongW(panel, GWL_EXSTYLE) & WS_EX_TOPMOST) == 0; }))
      << "a normal window again";
  EXPECT_EQ(PressExit(box, panel), 0u);
}

// The trainee's screen, the second RandR output, switched off and on as
// Windows takes a monitor off the desktop when it is switched off or
// unplugged. Back on at the end whatever happened.
struct RightOutput {
  ~RightOutput() { (void)On(); }
  [[nodiscard]] static int Off() { return RunUnix("/usr/bin/xrandr --output DUMMY1 --off"); }
  [[nodiscard]] static int On() { return RunUnix("/usr/bin/xrandr --output DUMMY1 --mode 2560x1440 --pos 2560x0"); }
};

// Watches, on a thread of its own, whether a window of the program's
// overlay shows on the clinician's screen at any moment.
class LeftScreenWatch {
 public:
  explicit LeftScreenWatch(DWORD process_id)
      : thread_([this, process_id] {
          while (!stop_) {
            Search search{process_id, false};
            EnumWindows(Look, reinterpret_cast<LPARAM>(&search));
            if (search.seen) seen_ = true;
            Sleep(5);
          }
        }) {}
  ~LeftScreenWatch() {
    stop_ = true;
    thread_.join();
  }
  LeftScreenWatch(const LeftScreenWatch&) = delete;
  LeftScreenWatch& operator=(const LeftScreenWatch&) = delete;
  [[nodiscard]] bool Seen() const { return seen_; }

 private:
  struct Search {
    DWORD process_id;
    bool seen;
  };
  static BOOL CALLBACK Look(HWND window, LPARAM lparam) {
    auto* search = reinterpret_cast<Search*>(lparam);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (process != search->process_id || lstrcmpW(name, kOverlayClass) != 0 || !IsWindowVisible(window)) return TRUE;
    RECT on_left{};
    const RECT place = WindowRect(window);
    if (IntersectRect(&on_left, &place, &kLeftScreen)) search->seen = true;
    return TRUE;
  }

  std::atomic<bool> stop_{false}, seen_{false};
  std::thread thread_;
};

// "Covered screen not connected: NAME. The overlay waits for it.", NAME
// not empty.
bool SaysScreenMissing(HWND line) {
  const std::string text = driver::Text(line);
  const std::string head = "Covered screen not connected: ", tail = ". The overlay waits for it.";
  return IsWindowVisible(line) && text.starts_with(head) && text.ends_with(tail) &&
         text.size() > head.size() + tail.size();
}

// The trainee's screen switched off during a run and on again: the overlay
// waits for it, hidden, never on the clinician's screen, and the panel says
// why; back on, the screen is covered again exactly, and the line goes.
TEST_F(TwoScreens, ACoveredScreenSwitchedOffIsWaitedForAndCoveredAgainWhenOn) {
  RightOutput output;
  Sandbox box;
  HWND panel = nullptr, overlay = nullptr;
  ASSERT_NO_FATAL_FAILURE(StartCoveringTheRightHandScreen(box, panel, overlay));
  HWND line = Control(panel, ControlId::lblCoveredBy);
  {
    const LeftScreenWatch watch(box.ProcessId());
    ASSERT_EQ(RightOutput::Off(), 0);
    ASSERT_TRUE(Eventually([] { return Monitors().size() == 1; })) << "Wine follows the output switched off";
    const ULONGLONG off_seen = GetTickCount64();
    EXPECT_TRUE(Eventually([&] { return IsWindowVisible(overlay) == FALSE; }));
    EXPECT_TRUE(Eventually([&] { return SaysScreenMissing(line); })) << driver::Text(line);
    const ULONGLONG told = GetTickCount64();
    Sleep(1000);  // five looks
    EXPECT_FALSE(IsWindowVisible(overlay));
    ASSERT_EQ(RightOutput::On(), 0);
    ASSERT_TRUE(Eventually([] { return Monitors().size() == 2; }));
    const ULONGLONG on_seen = GetTickCount64();
    EXPECT_TRUE(Eventually([&] { return IsWindowVisible(overlay) != FALSE && Covers(overlay, kRightScreen); }))
        << Show(WindowRect(overlay));
    const ULONGLONG covered = GetTickCount64();
    EXPECT_TRUE(Eventually([&] { return IsWindowVisible(line) == FALSE; })) << driver::Text(line);
    EXPECT_FALSE(watch.Seen()) << "the overlay showed on the clinician's screen";
    std::printf("[ TIMES    ] off to the line told: %llu ms; on to covered again: %llu ms\n", told - off_seen,
                covered - on_seen);
  }
  ASSERT_EQ(PressExit(box, panel), 0u);
  const std::string log = box.Read(L"lumaveil.log").value_or("");
  EXPECT_TRUE(Contains(log, "is not there: the overlay covers nothing and waits, hidden, for it")) << log;
  EXPECT_TRUE(Contains(log, "is back: covered again")) << log;
  const std::string ini = box.Read(L"lumaveil.ini").value_or("");
  EXPECT_TRUE(Contains(ini, "CoverMonitor=" + DeviceAt({3000, 100}) + "\r\n")) << ini;
  // Kept by an older version's device name alone: by its path from now on.
  EXPECT_TRUE(Contains(ini, "CoverMonitorPath=\\\\?\\")) << ini;
}

// A start while the trainee's screen is off: the overlay waits for it from
// the start, never on the clinician's screen, and covers it once it is on.
TEST_F(TwoScreens, AStartWhileTheCoveredScreenIsOffWaitsForIt) {
  RightOutput output;
  Sandbox box;
  box.Write(L"lumaveil.ini", "[General]\r\nAutoFade=0\r\nOpacityInhibit=80\r\n[Extras]\r\nCover=1\r\nCoverMonitor=" +
                                 DeviceAt({3000, 100}) + "\r\n");
  ASSERT_EQ(RightOutput::Off(), 0);
  ASSERT_TRUE(Eventually([] { return Monitors().size() == 1; })) << "Wine follows the output switched off";
  ASSERT_TRUE(box.Launch(L"/log"));
  const LeftScreenWatch watch(box.ProcessId());
  HWND panel = WaitFor(box, kPanelClass);
  ASSERT_NE(panel, nullptr);
  HWND line = Control(panel, ControlId::lblCoveredBy);
  EXPECT_TRUE(Eventually([&] { return SaysScreenMissing(line); })) << driver::Text(line);
  Sleep(1000);
  ASSERT_EQ(RightOutput::On(), 0);
  ASSERT_TRUE(Eventually([] { return Monitors().size() == 2; }));
  HWND overlay = WaitFor(box, kOverlayClass);
  ASSERT_NE(overlay, nullptr);
  EXPECT_TRUE(Eventually([&] { return Covers(overlay, kRightScreen); })) << Show(WindowRect(overlay));
  EXPECT_TRUE(Eventually([&] { return IsWindowVisible(line) == FALSE; })) << driver::Text(line);
  EXPECT_FALSE(watch.Seen()) << "the overlay showed on the clinician's screen";
  EXPECT_EQ(PressExit(box, panel), 0u);
}

// A framed overlay on the trainee's screen, the clinic's usual setup, that
// screen switched off during a run and on again: the overlay waits for it,
// hidden, and the panel says why; back on, the overlay is back where it was,
// to the pixel. (Wine does not move a window off an output switched off, as
// Windows does: that it never lands on the clinician's screen is held by the
// unit tests.)
TEST_F(TwoScreens, AFramedOverlayWaitsWhileItsScreenIsOffAndComesBackWhereItWas) {
  RightOutput output;
  Sandbox box;
  box.Write(L"lumaveil.ini", "[General]\r\nAutoFade=0\r\nOpacityInhibit=80\r\nTop=1500\r\nLeft=32767\r\nHeight=13500\r\n"
                             "Width=24000\r\n[Extras]\r\nOverlayLeft=40500\r\n");
  HWND panel = nullptr, overlay = nullptr;
  ASSERT_TRUE(StartBoth(box, panel, overlay, L"/log"));
  const RECT place{2700, 100, 4300, 1000};
  ASSERT_TRUE(Eventually([&] { return WindowRect(overlay) == place; })) << Show(WindowRect(overlay));
  HWND line = Control(panel, ControlId::lblCoveredBy);
  const std::string head = "Overlay's screen not connected: ", tail = ". The overlay waits for it.";
  ASSERT_EQ(RightOutput::Off(), 0);
  ASSERT_TRUE(Eventually([] { return Monitors().size() == 1; })) << "Wine follows the output switched off";
  const ULONGLONG off_seen = GetTickCount64();
  EXPECT_TRUE(Eventually([&] { return IsWindowVisible(overlay) == FALSE; }));
  EXPECT_TRUE(Eventually([&] {
    const std::string text = driver::Text(line);
    return IsWindowVisible(line) && text.starts_with(head) && text.ends_with(tail) &&
           text.size() > head.size() + tail.size();
  })) << driver::Text(line);
  const ULONGLONG told = GetTickCount64();
  ASSERT_EQ(RightOutput::On(), 0);
  ASSERT_TRUE(Eventually([] { return Monitors().size() == 2; }));
  const ULONGLONG on_seen = GetTickCount64();
  EXPECT_TRUE(Eventually([&] { return IsWindowVisible(overlay) != FALSE && WindowRect(overlay) == place; }))
      << Show(WindowRect(overlay));
  const ULONGLONG back = GetTickCount64();
  EXPECT_TRUE(Eventually([&] { return IsWindowVisible(line) == FALSE; })) << driver::Text(line);
  std::printf("[ TIMES    ] off to the line told: %llu ms; on to back where it was: %llu ms\n", told - off_seen,
              back - on_seen);
  ASSERT_EQ(PressExit(box, panel), 0u);
  const std::string log = box.Read(L"lumaveil.log").value_or("");
  EXPECT_TRUE(Contains(log, "is not there: the overlay waits, hidden, for it")) << log;
  EXPECT_TRUE(Contains(log, "is back: the overlay is back where it was")) << log;
  EXPECT_TRUE(Contains(box.Read(L"lumaveil.ini").value_or(""), "OverlayMonitorPath=\\\\?\\"));
}

// Under a window manager, which stacks the X windows as Wine orders them
// across programs (scripts/common.sh, start_window_manager).
using TwoScreensStacked = TwoScreens;

// A game on the trainee's screen under the overlay. With "Let clicks pass
// &through the overlay while running" on, a real click at the overlay's
// place reaches the game, and the overlay is never activated; in setup mode,
// and with the option off, the overlay takes the click. The option is kept.
// A window that makes itself topmost after the overlay ends up beneath it
// and keeps the focus.
TEST_F(TwoScreensStacked, AGameUnderTheOverlayGetsTheClicksAndStaysBeneathIt) {
  TraineeWindow game({2600, 100, 4600, 1300});  // made before the overlay, so beneath it
  Sandbox box;
  box.Write(L"lumaveil.ini",
            "[General]\r\nAutoFade=0\r\nOpacityInhibit=80\r\n"
            "Top=1500\r\nLeft=32767\r\nHeight=12000\r\nWidth=22500\r\n"
            "[Extras]\r\nOverlayTop=1500\r\nOverlayLeft=40500\r\nOverlayHeight=12000\r\nOverlayWidth=22500\r\n");
  HWND panel = nullptr, overlay = nullptr;
  ASSERT_TRUE(StartBoth(box, panel, overlay));
  ASSERT_TRUE(WindowRect(overlay) == (RECT{2700, 100, 4200, 900})) << Show(WindowRect(overlay));
  const POINT on_overlay{3000, 500}, sentinel{4400, 1200};

  // The option chosen from the system menu, during the run.
  ASSERT_TRUE(ChooseFromSystemMenu(panel, L't'));
  ASSERT_TRUE(Eventually([&] { return (GetWindowLongW(overlay, GWL_EXSTYLE) & WS_EX_TRANSPARENT) != 0; }));
  EXPECT_EQ(ClickReaches(game, on_overlay, sentinel), true) << "with the option on, the game gets the click";
  EXPECT_NE(GetForegroundWindow(), overlay);

  // A player made "always on top" and active after the overlay: the
  // overlay goes back above it, and the clicks below show that the X
  // server stacks them so too.
  game.MakeTopmostAndActive();
  ASSERT_NE(GetWindowLongW(game.Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  EXPECT_TRUE(Eventually([&] {
    for (HWND above = GetWindow(game.Handle(), GW_HWNDPREV); above != nullptr;
         above = GetWindow(above, GW_HWNDPREV)) {
      if (above == overlay) return true;
    }
    return false;
  })) << "the overlay is back above the window that made itself topmost";
  EXPECT_EQ(GetForegroundWindow(), game.Handle()) << "which keeps the foreground";

  // The option off: the overlay, back above the topmost player, takes the
  // click there, as the X server stacks them so too.
  ASSERT_TRUE(ChooseFromSystemMenu(panel, L't'));
  ASSERT_TRUE(Eventually([&] { return (GetWindowLongW(overlay, GWL_EXSTYLE) & WS_EX_TRANSPARENT) == 0; }));
  EXPECT_EQ(ClickReaches(game, on_overlay, sentinel), false) << "with the option off the overlay takes the click";

  // Setup mode, with the option on: the overlay takes the mouse, for
  // placing it.
  ASSERT_TRUE(ChooseFromSystemMenu(panel, L't'));
  driver::Press(Control(panel, ControlId::btnSetup));
  ASSERT_TRUE(Eventually([&] { return IsWindowEnabled(Control(panel, ControlId::CheckAutoFade)) != FALSE; }));
  overlay = WaitFor(box, kOverlayClass);
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(GetWindowLongW(overlay, GWL_EXSTYLE) & WS_EX_TRANSPARENT, 0);
  EXPECT_EQ(ClickReaches(game, on_overlay, sentinel), false) << "in setup mode the overlay takes the click";
  driver::Press(Control(panel, ControlId::btnSetup));
  ASSERT_TRUE(Eventually([&] { return (GetWindowLongW(overlay, GWL_EXSTYLE) & WS_EX_TRANSPARENT) != 0; }));

  // Kept for the next start.
  ASSERT_EQ(PressExit(box, panel), 0u);
  EXPECT_TRUE(Contains(box.Read(L"lumaveil.ini").value_or(""), "ClickThrough= 1") ||
              Contains(box.Read(L"lumaveil.ini").value_or(""), "ClickThrough=1"));
  ASSERT_TRUE(StartBoth(box, panel, overlay));
  EXPECT_TRUE(Eventually([&] { return (GetWindowLongW(overlay, GWL_EXSTYLE) & WS_EX_TRANSPARENT) != 0; }))
      << "on at the next start";
  EXPECT_EQ(PressExit(box, panel), 0u);
}

}  // namespace
