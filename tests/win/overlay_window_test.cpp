// The overlay's window against Wine's real user32.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "overlay/frm_lumaveil.h"
#include "overlay/win32/overlay_window.h"
#include "overlay/win32/tick_timer.h"
#include "message_pump.h"
#include "panel_driver.h"

namespace {

LONG ExStyle(HWND hwnd) { return GetWindowLongW(hwnd, GWL_EXSTYLE); }

TEST(OverlayWindow, IsABlackLayeredTopmostToolWindowWithoutSystemMenu) {
  Win32OverlayWindow window(Instance());
  window.Create();
  HWND hwnd = ToHwnd(window.Handle());
  ASSERT_NE(hwnd, nullptr);
  EXPECT_FALSE(IsWindowVisible(hwnd)) << "hidden until shown";
  EXPECT_EQ(driver::Text(hwnd), "Quorvane Lumaveil");

  const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
  EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
  EXPECT_NE(style & WS_THICKFRAME, 0) << "resizable";
  EXPECT_EQ(style & (WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0);
  EXPECT_NE(ExStyle(hwnd) & WS_EX_TOOLWINDOW, 0) << "kept out of the task bar";
  EXPECT_EQ(GetWindow(hwnd, GW_OWNER), nullptr);

  RECT client{};
  GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right, TwipsToPixels(kOverlayClientWidth, 96));
  EXPECT_EQ(client.bottom, TwipsToPixels(kOverlayClientHeight, 96));

  EXPECT_EQ(driver::LayeredAlpha(hwnd), -1);
  window.SetLayeredAlpha(128);
  EXPECT_NE(ExStyle(hwnd) & WS_EX_LAYERED, 0);
  EXPECT_EQ(driver::LayeredAlpha(hwnd), 128);
  window.SetLayeredAlpha(0);
  EXPECT_EQ(driver::LayeredAlpha(hwnd), 0);

  window.SetTopMost(window.Handle(), true);
  EXPECT_NE(ExStyle(hwnd) & WS_EX_TOPMOST, 0);
  window.SetTopMost(window.Handle(), false);
  EXPECT_EQ(ExStyle(hwnd) & WS_EX_TOPMOST, 0);

  // No close box, and a close request from outside does not close it.
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(hwnd));
  window.Close();
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(window.IsOpen());
}

// What the trainee's screen asks of the window: clicks through it, a whole
// monitor covered without caption or frame and the frame back, showing
// without taking the activation, and a look at the order every so often
// while shown.
TEST(OverlayWindow, LetsClicksThroughCoversAMonitorBorderlessAndWatchesTheOrderWhileShown) {
  Win32OverlayWindow window(Instance());
  window.Create();
  HWND hwnd = ToHwnd(window.Handle());
  window.SetLayeredAlpha(200);
  window.SetClickThrough(true);
  EXPECT_EQ(ExStyle(hwnd) & (WS_EX_TRANSPARENT | WS_EX_NOACTIVATE | WS_EX_LAYERED),
            WS_EX_TRANSPARENT | WS_EX_NOACTIVATE | WS_EX_LAYERED);
  window.SetClickThrough(false);
  EXPECT_EQ(ExStyle(hwnd) & (WS_EX_TRANSPARENT | WS_EX_NOACTIVATE), 0);
  EXPECT_EQ(driver::LayeredAlpha(hwnd), 200) << "still layered, at its alpha";

  const Monitor monitor = window.MonitorUnder();
  EXPECT_FALSE(monitor.device.empty());
  EXPECT_EQ(monitor.rect, (ScreenRect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}));
  EXPECT_EQ(monitor.dpi, 96);
  EXPECT_FALSE(monitor.duplicate);
  EXPECT_EQ(window.Monitors(), std::vector<Monitor>{monitor}) << "one screen, known by the same identity";
  EXPECT_EQ(window.MonitorUnder(window.Handle()).device, monitor.device) << "a window's own";
  EXPECT_FALSE(window.CornersAnswer().has_value()) << "asked nothing while framed";

  window.Cover(monitor.rect);
  EXPECT_EQ(window.CornersAnswer(), S_OK) << "square corners asked of DWM, which takes the attribute or ignores it";
  EXPECT_EQ(GetWindowLongW(hwnd, GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME), 0) << "no caption, no frame";
  RECT outer{}, client{};
  GetWindowRect(hwnd, &outer);
  GetClientRect(hwnd, &client);
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  EXPECT_EQ(outer.left, 0);
  EXPECT_EQ(outer.right - outer.left, monitor.rect.width);
  EXPECT_EQ(outer.bottom - outer.top, monitor.rect.height);
  EXPECT_EQ(origin.x, monitor.rect.left);
  EXPECT_EQ(origin.y, monitor.rect.top);
  EXPECT_EQ(client.right, monitor.rect.width) << "the client area is the whole monitor";
  EXPECT_EQ(client.bottom, monitor.rect.height);
  EXPECT_EQ(driver::Text(hwnd), "Quorvane Lumaveil") << "its name kept, for whoever looks for it";
  EXPECT_EQ(driver::LayeredAlpha(hwnd), 200);

  window.Uncover();
  window.SetPlacement(1500, 1500, 9000, 6000);
  EXPECT_EQ(GetWindowLongW(hwnd, GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME), WS_CAPTION | WS_THICKFRAME);
  GetWindowRect(hwnd, &outer);
  GetClientRect(hwnd, &client);
  EXPECT_EQ(outer.left, 100);
  EXPECT_EQ(outer.right - outer.left, 600);
  EXPECT_LT(client.bottom, 400) << "the caption is back";

  std::vector<int64_t> looks;
  window.OrderMayHaveChanged = [&](int64_t now_ms) { looks.push_back(now_ms); };
  Pump(600);
  EXPECT_TRUE(looks.empty()) << "hidden: no looks";
  window.Show(false);
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_NE(GetActiveWindow(), hwnd) << "shown without activation";
  const auto watched_from = static_cast<int64_t>(GetTickCount64());
  EXPECT_TRUE(PumpUntil([&] { return looks.size() >= 3; }, 5000));
  // On the system's steady clock, about 200 ms apart: a timer's messages
  // never come early by more than its resolution.
  EXPECT_GE(looks.front(), watched_from);
  EXPECT_LE(looks.back(), static_cast<int64_t>(GetTickCount64()));
  EXPECT_GE(looks.back() - looks.front(), 2 * 200 - 2 * 20) << looks.front() << " to " << looks.back();
  window.SetTopMost(window.Handle(), true);
  const Stacking stacking = window.Look();
  EXPECT_TRUE(stacking.topmost);
  EXPECT_EQ(stacking.shown, (ScreenRect{100, 100, 600, 400})) << "no invisible borders under Wine";
  window.SetTopMost(window.Handle(), false);
  EXPECT_FALSE(window.Look().topmost);
  window.Close();
  looks.clear();
  Pump(600);
  EXPECT_TRUE(looks.empty()) << "closed: no more looks";
}

TEST(OverlayWindow, ClosesFromInsideItsOwnMouseMessage) {
  Win32OverlayWindow window(Instance());
  window.Create();
  std::vector<MouseButton> buttons;
  window.MouseDown = [&](MouseButton button) {
    buttons.push_back(button);
    window.Close();
  };
  SendMessageW(ToHwnd(window.Handle()), WM_MBUTTONDOWN, 0, 0);
  EXPECT_EQ(buttons, (std::vector<MouseButton>{MouseButton::Middle}));
  EXPECT_FALSE(window.IsOpen());
  window.Create();
  SendMessageW(ToHwnd(window.Handle()), WM_RBUTTONDOWN, 0, 0);
  EXPECT_EQ(buttons.back(), MouseButton::Right);
}

// Another program's window: Wine's notepad, made topmost from here as a
// player's "always on top" makes itself.
class OtherProgram {
 public:
  OtherProgram() {
    wchar_t command[] = L"notepad.exe";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNOACTIVATE;
    if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info_)) return;
    window_ = driver::WaitForWindow(info_.dwProcessId, L"Notepad", 20000);
    // Settled: a program that has only just come may still order its
    // window after a move from here.
    WaitForInputIdle(info_.hProcess, 10000);
    Pump(300);
  }
  ~OtherProgram() {
    if (info_.hProcess == nullptr) return;
    TerminateProcess(info_.hProcess, 0);
    WaitForSingleObject(info_.hProcess, 10000);
    CloseHandle(info_.hProcess);
    CloseHandle(info_.hThread);
  }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;
  [[nodiscard]] HWND Window() const { return window_; }

 private:
  PROCESS_INFORMATION info_{};
  HWND window_ = nullptr;
};

// Whether upper lies above lower in Wine's order of windows.
bool Above(HWND upper, HWND lower) {
  for (HWND w = GetWindow(lower, GW_HWNDPREV); w != nullptr; w = GetWindow(w, GW_HWNDPREV)) {
    if (w == upper) return true;
  }
  return false;
}

// The order as the keeper sees it: another program's topmost window above
// the overlay, until a raise; this program's own windows told apart; the
// panel kept directly above the overlay and below the other program's.
TEST(OverlayWindow, TellsWhatLiesAboveItAndGoesAboveOrBelowWhereAsked) {
  Win32OverlayWindow window(Instance());
  window.Create();
  HWND hwnd = ToHwnd(window.Handle());
  SetWindowPos(hwnd, nullptr, 100, 100, 600, 400, SWP_NOZORDER | SWP_NOACTIVATE);
  window.Show(false);
  window.RaiseTopMost();
  EXPECT_FALSE(window.IsBelow(nullptr)) << "in the topmost band";

  OtherProgram other;
  HWND player = other.Window();
  ASSERT_NE(player, nullptr);
  MoveWindow(player, 200, 200, 300, 200, TRUE);
  SetWindowPos(player, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ASSERT_TRUE(Above(player, hwnd));
  EXPECT_TRUE(window.IsBelow(ToWindowHandle(player)));
  Stacking stacking = window.Look();
  ASSERT_FALSE(stacking.above.empty());
  EXPECT_EQ(stacking.above.front().handle, ToWindowHandle(player));
  EXPECT_FALSE(stacking.above.front().own);
  EXPECT_EQ(stacking.above.front().class_name, "Notepad");
  EXPECT_EQ(stacking.above.front().program, "notepad.exe");

  window.RaiseTopMost();
  EXPECT_FALSE(window.IsBelow(ToWindowHandle(player))) << "after a raise";
  EXPECT_TRUE(Above(hwnd, player));
  window.PutBeneath(ToWindowHandle(player));
  EXPECT_TRUE(Above(hwnd, player)) << "beneath it, still";
  SetWindowPos(player, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ASSERT_TRUE(Above(player, hwnd));
  // Settled: Wine's X11 driver may order the window once more as the X
  // server tells it of that move.
  Pump(500);
  window.PutBeneath(ToWindowHandle(player));
  EXPECT_TRUE(PumpUntil([&] { return Above(hwnd, player); })) << "put beneath it, by its own program";

  // The panel: a window of this program's, kept directly above the overlay,
  // below the other program's topmost window.
  HWND panel = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"panel", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100,
                               nullptr, nullptr, Instance(), nullptr);
  SetWindowPos(player, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  window.KeepAbove(ToWindowHandle(panel), true);
  EXPECT_EQ(GetWindow(hwnd, GW_HWNDPREV), panel) << "directly above the overlay";
  EXPECT_TRUE(Above(player, panel)) << "not above another program's topmost window";
  stacking = window.Look();
  ASSERT_GE(stacking.above.size(), 2u);
  EXPECT_TRUE(stacking.above.front().own);
  window.RaiseBelow(ToWindowHandle(panel));
  EXPECT_EQ(GetWindow(hwnd, GW_HWNDPREV), panel) << "below the panel, where it was";
  window.KeepAbove(ToWindowHandle(panel), false);
  EXPECT_EQ(GetWindowLongW(panel, GWL_EXSTYLE) & WS_EX_TOPMOST, 0) << "a normal window again";
  DestroyWindow(panel);

  // Out of the topmost band, with no window above: below.
  window.SetTopMost(window.Handle(), false);
  EXPECT_TRUE(window.IsBelow(nullptr));
  window.RaiseTopMost();
  EXPECT_FALSE(window.IsBelow(nullptr));
  window.Close();
}

DPI_AWARENESS_CONTEXT GetThreadDpiAwarenessContextOrNull() {
  using Get = DPI_AWARENESS_CONTEXT(WINAPI*)();
  const auto get = reinterpret_cast<Get>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetThreadDpiAwarenessContext")));
  return get != nullptr ? get() : nullptr;
}

// Created per-monitor aware where the system has it, and covering in
// physical pixels: its rectangle, read so, is the monitor's. (Wine has one
// scale for all monitors; mixed scales are shown with fakes.)
TEST(OverlayWindow, IsPerMonitorAwareAndCoversTheMonitorInPhysicalPixels) {
  // System aware, as the program's manifest makes it.
  using SetContext = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);
  const auto set_context = reinterpret_cast<SetContext>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetThreadDpiAwarenessContext")));
  ASSERT_NE(set_context, nullptr) << "Wine has the mixed-mode DPI";
  const DPI_AWARENESS_CONTEXT before = set_context(DPI_AWARENESS_CONTEXT_SYSTEM_AWARE);
  Win32OverlayWindow window(Instance());
  window.Create();
  HWND hwnd = ToHwnd(window.Handle());
  using GetContext = DPI_AWARENESS_CONTEXT(WINAPI*)(HWND);
  using SameContexts = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT, DPI_AWARENESS_CONTEXT);
  using AwarenessOf = DPI_AWARENESS(WINAPI*)(DPI_AWARENESS_CONTEXT);
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  const auto get = reinterpret_cast<GetContext>(reinterpret_cast<void*>(GetProcAddress(user32, "GetWindowDpiAwarenessContext")));
  const auto same = reinterpret_cast<SameContexts>(reinterpret_cast<void*>(GetProcAddress(user32, "AreDpiAwarenessContextsEqual")));
  const auto awareness = reinterpret_cast<AwarenessOf>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
  ASSERT_NE(get, nullptr) << "Wine has the mixed-mode DPI";
  ASSERT_NE(awareness, nullptr);
  const DPI_AWARENESS_CONTEXT context = PerMonitorDpi::Context();
  EXPECT_TRUE(context == DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 || context == DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
  // By its awareness: under Wine 10 a window's context does not compare
  // equal to the one it was made in.
  EXPECT_EQ(awareness(get(hwnd)), DPI_AWARENESS_PER_MONITOR_AWARE) << "created per-monitor aware";
  EXPECT_TRUE(same(GetThreadDpiAwarenessContextOrNull(), DPI_AWARENESS_CONTEXT_SYSTEM_AWARE))
      << "the thread as it was after";
  const Monitor monitor = window.MonitorUnder();
  window.Cover(monitor.rect);
  RECT outer{};
  {
    const PerMonitorDpi per_monitor;
    GetWindowRect(hwnd, &outer);
  }
  EXPECT_EQ((ScreenRect{outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top}), monitor.rect);
  window.Close();
  set_context(before);
}

// The form with its real window: placements and alpha as the program sets them.
class OverlayFormTest : public testing::Test {
 protected:
  class NoHost final : public HostLink {
   public:
    void ReportVersion(int32_t&, int32_t&, int32_t&) override {}
    int32_t qvAPIGetSystemStatus() override { return 0; }
    int32_t qvAPIGetFeedbackStatus() override { return 0; }
    void qvAPIGetAmplitudeValues(double*) override {}
    void qvAPISetLumaveilStatus(int32_t) override {}
  };
  // UseEndpointVolume stays 0: only the mixer path is ever taken.
  class NoVolume final : public VolumePaths {
   public:
    std::unique_ptr<DefaultDeviceWatch> WatchDefaultDevice() override { return nullptr; }
    std::unique_ptr<EndpointVolume> NewEndpointVolume() override { return nullptr; }
    int16_t SetMixerVolume(int32_t&) override { return -1; }
  };
  class NoUiThread final : public UiThread {
   public:
    void Sleep(uint32_t) override {}
    void DoEvents() override {}
  };

  OverlayFormTest() {
    options.VideoActive = 1;
    options.OpacityInhibit = 80;
  }

  HWND Hwnd() const { return ToHwnd(window.Handle()); }

  OptionsRecord options;  // audio off: no volume path is taken
  NoHost host;
  NoVolume volume;
  Win32OverlayWindow window{Instance()};
  Win32TickTimer timer{Instance(), host};
  NoUiThread thread;
  frmLumaveil overlay{{options, volume, window, timer, thread, "."}};
};

TEST_F(OverlayFormTest, OpensAtItsOpacityAndRecordsItsPlacementInTwips) {
  overlay.Show();
  EXPECT_TRUE(IsWindowVisible(Hwnd()));
  EXPECT_NE(ExStyle(Hwnd()) & WS_EX_TOPMOST, 0);
  EXPECT_EQ(driver::LayeredAlpha(Hwnd()), 200);

  SetWindowPos(Hwnd(), nullptr, 40, 30, 300, 200, SWP_NOZORDER);
  overlay.unloadMeNow();
  EXPECT_FALSE(window.IsOpen());
  EXPECT_EQ(options.Left, 600);
  EXPECT_EQ(options.Top, 450);
  EXPECT_EQ(options.Width, 4500);
  EXPECT_EQ(options.Height, 3000);

  // The next use opens it where it was.
  overlay.Show();
  RECT rc{};
  GetWindowRect(Hwnd(), &rc);
  EXPECT_EQ(rc.left, 40);
  EXPECT_EQ(rc.top, 30);
  EXPECT_EQ(rc.right - rc.left, 300);
  EXPECT_EQ(rc.bottom - rc.top, 200);
  EXPECT_EQ(driver::LayeredAlpha(Hwnd()), 200);
}

TEST_F(OverlayFormTest, APlacementThatNoMonitorShowsGivesTheDesignSize) {
  const struct {
    const char* name;
    int16_t left, top, width, height;
    bool applied;
  } cases[] = {
      {"partly on screen", -1500, -900, 4500, 3000, true},
      {"far to the left", -30000, 450, 4500, 3000, false},
      {"far below", 600, 30000, 4500, 3000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    options.Left = c.left;
    options.Top = c.top;
    options.Width = c.width;
    options.Height = c.height;
    overlay.Show();
    RECT rc{};
    GetWindowRect(Hwnd(), &rc);
    if (c.applied) {
      EXPECT_EQ(rc.left, c.left / 15);
      EXPECT_EQ(rc.top, c.top / 15);
      EXPECT_EQ(rc.right - rc.left, c.width / 15);
    } else {
      RECT client{};
      GetClientRect(Hwnd(), &client);
      EXPECT_EQ(client.right, TwipsToPixels(kOverlayClientWidth, 96));
      EXPECT_NE(MonitorFromRect(&rc, MONITOR_DEFAULTTONULL), nullptr);
    }
    overlay.unloadMeNow();
  }
}

}  // namespace
