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
#include "panel_driver.h"

namespace {

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

LONG ExStyle(HWND hwnd) { return GetWindowLongW(hwnd, GWL_EXSTYLE); }

void Pump(DWORD milliseconds) {
  const ULONGLONG end = GetTickCount64() + milliseconds;
  while (GetTickCount64() < end) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
}

// Pumps until done() holds; false when timeout_ms passed first. Slow
// machines take longer but reach the same point.
template <typename Done>
bool PumpUntil(Done done, DWORD timeout_ms) {
  const ULONGLONG end = GetTickCount64() + timeout_ms;
  while (!done()) {
    if (GetTickCount64() >= end) return false;
    Pump(5);
  }
  return true;
}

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
  EXPECT_EQ(window.FindMonitor(monitor.device), monitor);
  EXPECT_EQ(window.FindMonitor("\\\\.\\DISPLAY99"), std::nullopt);

  window.Cover(monitor.rect);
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
  EXPECT_TRUE(PumpUntil([&] { return looks.size() >= 2; }, 5000));
  EXPECT_GE(looks.back(), looks.front());
  window.SetTopMost(window.Handle(), true);
  const Stacking stacking = window.Look();
  EXPECT_TRUE(stacking.topmost);
  EXPECT_EQ(stacking.shown, (ScreenRect{100, 100, 600, 400})) << "no invisible borders under Wine";
  EXPECT_TRUE(stacking.above.empty()) << "nothing of another program above it";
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
