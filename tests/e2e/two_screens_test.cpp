// The clinic's setup: the clinician's screen on the left, the trainee's on
// the right, each 2560 x 1440 pixels. Run on an X server whose two outputs
// Wine takes for two monitors (scripts/common.sh, start_two_screens); a
// click there is a real pointer click in the X server.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/panel_layout.h"
#include "e2e.h"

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

// A pointer click in the X server at a screen point, by xdotool: Wine starts
// Unix programs too, but cannot wait for them.
void PointerClick(int x, int y) {
  std::wstring command = L"Z:\\usr\\bin\\xdotool mousemove --sync " + std::to_wstring(x) + L" " +
                         std::to_wstring(y) + L" click 1";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }
}

// What the trainee watches: an ordinary window of another program, on a
// thread of its own, that notes where it was clicked.
class TraineeWindow {
 public:
  explicit TraineeWindow(RECT place) : place_(place), thread_([this] { Run(); }) {
    while (hwnd_.load() == nullptr) Sleep(10);
  }
  ~TraineeWindow() {
    PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    thread_.join();
  }
  TraineeWindow(const TraineeWindow&) = delete;
  TraineeWindow& operator=(const TraineeWindow&) = delete;

  [[nodiscard]] HWND Handle() const { return hwnd_; }
  // The screen points it was clicked at, in order.
  [[nodiscard]] std::vector<POINT> Clicks() {
    std::lock_guard lock(mutex_);
    return clicks_;
  }
  // As a player set to "always on top" does, and takes the foreground.
  void MakeTopmostAndActive() { SendMessageW(hwnd_, kMakeTopmost, 0, 0); }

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
      case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
      default:
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
  }

  void Run() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = L"TraineeWindow";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"Trainee's film", WS_OVERLAPPEDWINDOW, place_.left,
                                place_.top, place_.right - place_.left, place_.bottom - place_.top, nullptr,
                                nullptr, wc.hInstance, nullptr);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ShowWindow(hwnd, SW_SHOW);
    hwnd_ = hwnd;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  }

  RECT place_;
  std::atomic<HWND> hwnd_{nullptr};
  std::mutex mutex_;
  std::vector<POINT> clicks_;
  std::thread thread_;
};

// Whether the trainee's window was clicked at a point, judged when a later
// click at the sentinel point, on the window and clear of the overlay, has
// come: X delivers the two in order.
bool ClickReaches(TraineeWindow& trainee, POINT at, POINT sentinel) {
  const size_t before = trainee.Clicks().size();
  PointerClick(at.x, at.y);
  Sleep(300);
  PointerClick(sentinel.x, sentinel.y);
  std::vector<POINT> clicks;
  Eventually([&] {
    clicks = trainee.Clicks();
    return !clicks.empty() && clicks.back().x == sentinel.x && clicks.size() > before;
  });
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

// The overlay and the panel dragged onto the trainee's screen, each beyond
// what 16-bit twips hold; the screen covered in one step from either side.
TEST_F(TwoScreens, BothWindowsReopenOnTheRightHandScreenAndAScreenIsCoveredInOneStep) {
  Sandbox box;
  box.Write(L"lumaveil.ini", "[General]\r\nAutoFade=0\r\nOpacityInhibit=80\r\n");
  HWND panel = Start(box, kPanelClass);
  ASSERT_NE(panel, nullptr);
  HWND overlay = WaitFor(box, kOverlayClass);
  ASSERT_NE(overlay, nullptr);

  // "Co&ver the screen under the overlay", on the screen it is mostly on.
  MoveTo(overlay, 2400, 100, 1600, 900);
  ASSERT_TRUE(Eventually([&] { return WindowRect(overlay).left == 2400; })) << Show(WindowRect(overlay));
  ASSERT_TRUE(ChooseFromSystemMenu(panel, L'v'));
  EXPECT_TRUE(Eventually([&] { return WindowRect(overlay) == kRightScreen; })) << Show(WindowRect(overlay));
  MoveTo(overlay, 1500, 300, 1600, 900);
  ASSERT_TRUE(Eventually([&] { return WindowRect(overlay).left == 1500; })) << Show(WindowRect(overlay));
  ASSERT_TRUE(ChooseFromSystemMenu(panel, L'v'));
  EXPECT_TRUE(Eventually([&] { return WindowRect(overlay) == kLeftScreen; })) << Show(WindowRect(overlay));

  MoveTo(overlay, 2700, 100, 1600, 900);
  ASSERT_TRUE(Eventually([&] { return WindowRect(overlay) == (RECT{2700, 100, 4300, 1000}); }))
      << Show(WindowRect(overlay));
  const RECT panel_before = WindowRect(panel);
  MoveTo(panel, 4000, 200, panel_before.right - panel_before.left, panel_before.bottom - panel_before.top);
  ASSERT_TRUE(Eventually([&] { return WindowRect(panel).left == 4000; }));
  const RECT panel_there = WindowRect(panel);
  ASSERT_EQ(PressExit(box, panel), 0u);
  const std::string ini = box.Read(L"lumaveil.ini").value_or("");
  EXPECT_TRUE(Contains(ini, "\r\nLeft= 32767\r\n") || Contains(ini, "\r\nLeft=32767\r\n")) << ini;
  EXPECT_TRUE(Contains(ini, "OverlayLeft=") && Contains(ini, "40500")) << ini;

  panel = Start(box, kPanelClass);
  ASSERT_NE(panel, nullptr);
  overlay = WaitFor(box, kOverlayClass);
  ASSERT_NE(overlay, nullptr);
  EXPECT_TRUE(WindowRect(overlay) == (RECT{2700, 100, 4300, 1000})) << Show(WindowRect(overlay));
  EXPECT_TRUE(WindowRect(panel) == panel_there) << Show(WindowRect(panel)) << " for " << Show(panel_there);
  EXPECT_EQ(PressExit(box, panel), 0u);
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
  HWND panel = Start(box, kPanelClass);
  ASSERT_NE(panel, nullptr);
  HWND overlay = WaitFor(box, kOverlayClass);
  ASSERT_NE(overlay, nullptr);
  ASSERT_TRUE(WindowRect(overlay) == (RECT{2700, 100, 4200, 900})) << Show(WindowRect(overlay));
  const POINT on_overlay{3000, 500}, sentinel{4400, 1200};

  // The option chosen from the system menu, during the run.
  ASSERT_TRUE(ChooseFromSystemMenu(panel, L't'));
  ASSERT_TRUE(Eventually([&] { return (GetWindowLongW(overlay, GWL_EXSTYLE) & WS_EX_TRANSPARENT) != 0; }));
  EXPECT_TRUE(ClickReaches(game, on_overlay, sentinel)) << "with the option on, the game gets the click";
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
  EXPECT_FALSE(ClickReaches(game, on_overlay, sentinel)) << "with the option off the overlay takes the click";

  // Setup mode, with the option on: the overlay takes the mouse, for
  // placing it.
  ASSERT_TRUE(ChooseFromSystemMenu(panel, L't'));
  driver::Press(Control(panel, ControlId::btnSetup));
  ASSERT_TRUE(Eventually([&] { return IsWindowEnabled(Control(panel, ControlId::CheckAutoFade)) != FALSE; }));
  overlay = WaitFor(box, kOverlayClass);
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(GetWindowLongW(overlay, GWL_EXSTYLE) & WS_EX_TRANSPARENT, 0);
  EXPECT_FALSE(ClickReaches(game, on_overlay, sentinel)) << "in setup mode the overlay takes the click";
  driver::Press(Control(panel, ControlId::btnSetup));
  ASSERT_TRUE(Eventually([&] { return (GetWindowLongW(overlay, GWL_EXSTYLE) & WS_EX_TRANSPARENT) != 0; }));

  // Kept for the next start.
  ASSERT_EQ(PressExit(box, panel), 0u);
  EXPECT_TRUE(Contains(box.Read(L"lumaveil.ini").value_or(""), "ClickThrough= 1") ||
              Contains(box.Read(L"lumaveil.ini").value_or(""), "ClickThrough=1"));
  panel = Start(box, kPanelClass);
  ASSERT_NE(panel, nullptr);
  overlay = WaitFor(box, kOverlayClass);
  ASSERT_NE(overlay, nullptr);
  EXPECT_TRUE(Eventually([&] { return (GetWindowLongW(overlay, GWL_EXSTYLE) & WS_EX_TRANSPARENT) != 0; }))
      << "on at the next start";
  EXPECT_EQ(PressExit(box, panel), 0u);
}

}  // namespace
