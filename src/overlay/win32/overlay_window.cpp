#include "overlay/win32/overlay_window.h"

#include "overlay/frm_lumaveil.h"
#include "win32/text_code_page.h"

namespace {

constexpr UINT_PTR kOrderCheckTimer = 1;
constexpr UINT kOrderCheckIntervalMs = 250;

// The window whose order the system's events are for; hooks carry no context.
Win32OverlayWindow* order_watcher = nullptr;

// Windows that come and go or belong to the system's own interface: menus,
// tooltips, flyouts, toasts, the taskbar. The overlay never fights them, so
// it never hides a menu or a notification.
bool IsTransient(HWND window, const wchar_t* class_name) {
  if ((GetWindowLongW(window, GWL_EXSTYLE) & (WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE)) != 0) return true;
  return lstrcmpW(class_name, L"#32768") == 0 || lstrcmpW(class_name, L"tooltips_class32") == 0;
}

// "\"VLC media player\" (Qt5QWindowIcon)", as support would want to know it.
std::string Describe(HWND window, const wchar_t* class_name) {
  wchar_t title[128] = {};
  GetWindowTextW(window, title, static_cast<int>(std::size(title)));
  return "\"" + Narrow(title, CP_UTF8) + "\" (" + Narrow(class_name, CP_UTF8) + ")";
}

}  // namespace

Win32OverlayWindow::Win32OverlayWindow(HINSTANCE instance) : instance_(instance) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = kOverlayClassName;
  RegisterClassExW(&wc);
}

void Win32OverlayWindow::Create() {
  if (hwnd_ != nullptr) return;
  RECT outer{0, 0, Pixels(kOverlayClientWidth), Pixels(kOverlayClientHeight)};
  AdjustWindowRectEx(&outer, kOverlayStyle, FALSE, kOverlayExStyle);
  // Hidden until the panel shows it.
  CreateWindowExW(kOverlayExStyle, kOverlayClassName, kOverlayCaption, kOverlayStyle, CW_USEDEFAULT,
                  CW_USEDEFAULT, outer.right - outer.left, outer.bottom - outer.top, nullptr,
                  nullptr, instance_, this);
}

void Win32OverlayWindow::Close() {
  StopWatchingOrder();
  // WM_NCDESTROY clears hwnd_.
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
}

void Win32OverlayWindow::Show() {
  ShowWindow(hwnd_, SW_SHOW);
  WatchOrder();
}

void Win32OverlayWindow::WatchOrder() {
  if (hwnd_ == nullptr || foreground_hook_ != nullptr) return;
  order_watcher = this;
  constexpr DWORD kFlags = WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS;
  foreground_hook_ = SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr, OnWinEvent, 0, 0,
                                     kFlags);
  reorder_hook_ = SetWinEventHook(EVENT_OBJECT_REORDER, EVENT_OBJECT_REORDER, nullptr, OnWinEvent, 0, 0, kFlags);
  SetTimer(hwnd_, kOrderCheckTimer, kOrderCheckIntervalMs, nullptr);
}

void Win32OverlayWindow::StopWatchingOrder() {
  if (foreground_hook_ != nullptr) UnhookWinEvent(foreground_hook_);
  if (reorder_hook_ != nullptr) UnhookWinEvent(reorder_hook_);
  foreground_hook_ = reorder_hook_ = nullptr;
  if (order_watcher == this) order_watcher = nullptr;
  if (hwnd_ != nullptr) KillTimer(hwnd_, kOrderCheckTimer);
}

// Out of context: called on this thread, from its message loop.
void CALLBACK Win32OverlayWindow::OnWinEvent(HWINEVENTHOOK, DWORD, HWND, LONG, LONG, DWORD, DWORD) {
  if (order_watcher != nullptr) order_watcher->OrderChanged();
}

void Win32OverlayWindow::OrderChanged() {
  if (OrderMayHaveChanged) OrderMayHaveChanged(static_cast<int64_t>(GetTickCount64()));
}

void Win32OverlayWindow::SetFocus() {
  ::SetFocus(hwnd_);
}

void Win32OverlayWindow::SetLayeredAlpha(uint8_t alpha) {
  SetWindowLongA(hwnd_, GWL_EXSTYLE, GetWindowLongA(hwnd_, GWL_EXSTYLE) | WS_EX_LAYERED);
  SetLayeredWindowAttributes(hwnd_, 0, alpha, LWA_ALPHA);
}

void Win32OverlayWindow::SetTopMost(WindowHandle window, bool topmost) {
  SetWindowPos(ToHwnd(window), topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE);
}

void Win32OverlayWindow::RaiseTopMost() {
  SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

std::optional<std::string> Win32OverlayWindow::CoveredBy() const {
  if (hwnd_ == nullptr || !IsWindowVisible(hwnd_)) return std::nullopt;
  if ((GetWindowLongW(hwnd_, GWL_EXSTYLE) & WS_EX_TOPMOST) == 0) return "every window: it had been put out of the topmost band";
  RECT mine{};
  GetWindowRect(hwnd_, &mine);
  const DWORD self = GetCurrentProcessId();
  for (HWND above = GetWindow(hwnd_, GW_HWNDPREV); above != nullptr; above = GetWindow(above, GW_HWNDPREV)) {
    if (!IsWindowVisible(above) || (GetWindowLongW(above, GWL_EXSTYLE) & WS_EX_TOPMOST) == 0) continue;
    DWORD process = 0;
    GetWindowThreadProcessId(above, &process);
    if (process == self) continue;
    wchar_t class_name[64] = {};
    GetClassNameW(above, class_name, static_cast<int>(std::size(class_name)));
    if (IsTransient(above, class_name)) continue;
    RECT theirs{}, both{};
    GetWindowRect(above, &theirs);
    if (IntersectRect(&both, &mine, &theirs)) return Describe(above, class_name);
  }
  return std::nullopt;
}

void Win32OverlayWindow::SetClickThrough(bool on) {
  if (hwnd_ == nullptr) return;
  // A layered window with WS_EX_TRANSPARENT is left out of hit-testing: the
  // mouse, the wheel, touch and pen go to whatever lies beneath.
  constexpr LONG kStyles = WS_EX_TRANSPARENT | WS_EX_NOACTIVATE;
  const LONG style = GetWindowLongW(hwnd_, GWL_EXSTYLE);
  SetWindowLongW(hwnd_, GWL_EXSTYLE, on ? style | kStyles : style & ~kStyles);
}

std::optional<ScreenRect> Win32OverlayWindow::CoverMonitor() {
  if (hwnd_ == nullptr) return std::nullopt;
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (!GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &info)) return std::nullopt;
  const RECT& screen = info.rcMonitor;  // the whole monitor, taskbar included
  const ScreenRect rect{screen.left, screen.top, screen.right - screen.left, screen.bottom - screen.top};
  SetWindowPos(hwnd_, nullptr, rect.left, rect.top, rect.width, rect.height, SWP_NOZORDER | SWP_NOACTIVATE);
  return rect;
}

LRESULT CALLBACK Win32OverlayWindow::WindowProc(HWND hwnd, UINT message, WPARAM wparam,
                                                LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<Win32OverlayWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Win32OverlayWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->hwnd_ = nullptr;
  }
  return self->HandleMessage(hwnd, message, wparam, lparam);
}

LRESULT Win32OverlayWindow::HandleMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN: {
      const MouseButton button = message == WM_LBUTTONDOWN   ? MouseButton::Left
                                 : message == WM_RBUTTONDOWN ? MouseButton::Right
                                 : message == WM_MBUTTONDOWN ? MouseButton::Middle
                                                             : MouseButton::Other;
      if (MouseDown) MouseDown(button);
      return message == WM_XBUTTONDOWN ? TRUE : 0;
    }
    case WM_CLOSE:
      // The overlay has no close box; only the program closes it.
      return 0;
    case WM_TIMER:
      if (wparam == kOrderCheckTimer) {
        OrderChanged();
        return 0;
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}
