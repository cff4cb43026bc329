#include "overlay/win32/overlay_window.h"

#include <dwmapi.h>

#include <vector>

#include "overlay/frm_lumaveil.h"
#include "win32/system_library.h"
#include "win32/text_code_page.h"

namespace {

constexpr UINT_PTR kOrderCheckTimer = 1;
// Windows tells of a new foreground window, not of a window that makes
// itself topmost without taking the foreground; this look finds those, and
// a window that takes the top back within a second.
constexpr UINT kOrderCheckIntervalMs = 200;

// The window whose order the system's events are for; hooks carry no context.
Win32OverlayWindow* order_watcher = nullptr;

// dwmapi, loaded at the first look rather than at start-up: what shows of
// a window, and whether it is cloaked. Kept for the run.
class Dwm {
 public:
  Dwm() {
    if (HMODULE module = LoadSystemLibrary(L"dwmapi.dll")) {
      get_ = reinterpret_cast<decltype(&DwmGetWindowAttribute)>(
          reinterpret_cast<void*>(GetProcAddress(module, "DwmGetWindowAttribute")));
    }
  }

  // Without its invisible borders where DWM composes; the window's own
  // rectangle elsewhere.
  [[nodiscard]] ScreenRect Shown(HWND window) const {
    RECT rc{};
    if (get_ == nullptr || FAILED(get_(window, DWMWA_EXTENDED_FRAME_BOUNDS, &rc, sizeof(rc)))) {
      GetWindowRect(window, &rc);
    }
    return {rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top};
  }

  // On another virtual desktop, or a suspended store app: visible to the
  // system, but shown nowhere.
  [[nodiscard]] bool Cloaked(HWND window) const {
    DWORD cloaked = 0;
    return get_ != nullptr && SUCCEEDED(get_(window, DWMWA_CLOAKED, &cloaked, sizeof(cloaked))) && cloaked != 0;
  }

 private:
  decltype(&DwmGetWindowAttribute) get_ = nullptr;
};

const Dwm& DwmOnce() {
  static const Dwm dwm;
  return dwm;
}

// The file name of the process's exe; empty when the system will not say.
std::string ProgramOf(DWORD process_id) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
  if (process == nullptr) return {};
  wchar_t path[MAX_PATH] = {};
  DWORD length = MAX_PATH;
  const BOOL found = QueryFullProcessImageNameW(process, 0, path, &length);
  CloseHandle(process);
  if (!found) return {};
  const std::wstring_view full(path, length);
  return Narrow(full.substr(full.find_last_of(L"\\/") + 1), CP_UTF8);
}

Monitor MonitorOf(HMONITOR handle) {
  MONITORINFOEXW info{};
  info.cbSize = sizeof(info);
  if (handle == nullptr || !GetMonitorInfoW(handle, &info)) return {};
  const RECT& r = info.rcMonitor;  // the whole monitor, taskbar included
  return {Narrow(info.szDevice, CP_UTF8), {r.left, r.top, r.right - r.left, r.bottom - r.top}};
}

BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
  reinterpret_cast<std::vector<HMONITOR>*>(list)->push_back(monitor);
  return TRUE;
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

void Win32OverlayWindow::Show(bool activate) {
  ShowWindow(hwnd_, activate ? SW_SHOW : SW_SHOWNA);
  WatchOrder();
}

void Win32OverlayWindow::WatchOrder() {
  if (hwnd_ == nullptr || foreground_hook_ != nullptr) return;
  order_watcher = this;
  constexpr DWORD kFlags = WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS;
  // Not EVENT_OBJECT_REORDER: every list view that sorts its items in any
  // program sends it, and each would wake this thread, the one that ticks.
  foreground_hook_ = SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr, OnWinEvent, 0, 0,
                                     kFlags);
  SetTimer(hwnd_, kOrderCheckTimer, kOrderCheckIntervalMs, nullptr);
  displays_ = CurrentDisplays();
}

Win32OverlayWindow::Displays Win32OverlayWindow::CurrentDisplays() {
  return {GetSystemMetrics(SM_CMONITORS), GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
          GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

void Win32OverlayWindow::TellDisplaysChanged() {
  displays_ = CurrentDisplays();
  if (DisplaysChanged) DisplaysChanged();
}

void Win32OverlayWindow::StopWatchingOrder() {
  if (foreground_hook_ != nullptr) UnhookWinEvent(foreground_hook_);
  foreground_hook_ = nullptr;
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

Stacking Win32OverlayWindow::Look() const {
  Stacking stacking;
  if (hwnd_ == nullptr || !IsWindowVisible(hwnd_)) return stacking;
  const Dwm& dwm = DwmOnce();
  stacking.topmost = (GetWindowLongW(hwnd_, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  stacking.shown = dwm.Shown(hwnd_);
  const DWORD self = GetCurrentProcessId();
  DWORD shell = 0;
  if (HWND desktop = GetShellWindow()) GetWindowThreadProcessId(desktop, &shell);
  for (HWND above = GetWindow(hwnd_, GW_HWNDPREV); above != nullptr; above = GetWindow(above, GW_HWNDPREV)) {
    if (!IsWindowVisible(above) || (GetWindowLongW(above, GWL_EXSTYLE) & WS_EX_TOPMOST) == 0) continue;
    DWORD process = 0;
    GetWindowThreadProcessId(above, &process);
    if (process == self) continue;
    wchar_t class_name[128] = {}, title[128] = {};
    GetClassNameW(above, class_name, static_cast<int>(std::size(class_name)));
    GetWindowTextW(above, title, static_cast<int>(std::size(title)));
    stacking.above.push_back({ToWindowHandle(above), Narrow(title, CP_UTF8), Narrow(class_name, CP_UTF8),
                              ProgramOf(process), dwm.Cloaked(above), process == shell && shell != 0,
                              dwm.Shown(above)});
  }
  return stacking;
}

bool Win32OverlayWindow::IsBelow(WindowHandle window) const {
  if (hwnd_ == nullptr) return false;
  if (window == nullptr) return (GetWindowLongW(hwnd_, GWL_EXSTYLE) & WS_EX_TOPMOST) == 0;
  for (HWND above = GetWindow(hwnd_, GW_HWNDPREV); above != nullptr; above = GetWindow(above, GW_HWNDPREV)) {
    if (above == ToHwnd(window)) return true;
  }
  return false;
}

void Win32OverlayWindow::SetClickThrough(bool on) {
  if (hwnd_ == nullptr) return;
  // A layered window with WS_EX_TRANSPARENT is left out of hit-testing: the
  // mouse, the wheel, touch and pen go to whatever lies beneath.
  constexpr LONG kStyles = WS_EX_TRANSPARENT | WS_EX_NOACTIVATE;
  const LONG style = GetWindowLongW(hwnd_, GWL_EXSTYLE);
  SetWindowLongW(hwnd_, GWL_EXSTYLE, on ? style | kStyles : style & ~kStyles);
}

Monitor Win32OverlayWindow::MonitorUnder() const {
  return MonitorOf(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST));
}

std::optional<Monitor> Win32OverlayWindow::FindMonitor(std::string_view device) const {
  std::vector<HMONITOR> monitors;
  EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&monitors));
  for (HMONITOR handle : monitors) {
    if (Monitor monitor = MonitorOf(handle); monitor.device == device) return monitor;
  }
  return std::nullopt;
}

void Win32OverlayWindow::Cover(const ScreenRect& rect) {
  if (hwnd_ == nullptr) return;
  // Without a caption and a sizing frame there is no non-client area, so
  // no edge of the monitor stays undimmed: not the caption bar, and not the
  // borders that Windows 10 and 11 draw invisible yet count in the window.
  const LONG style = GetWindowLongW(hwnd_, GWL_STYLE);
  SetWindowLongW(hwnd_, GWL_STYLE, style & ~static_cast<LONG>(kOverlayStyle));
  SetWindowPos(hwnd_, nullptr, rect.left, rect.top, rect.width, rect.height,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void Win32OverlayWindow::Uncover() {
  if (hwnd_ == nullptr) return;
  SetWindowLongW(hwnd_, GWL_STYLE, GetWindowLongW(hwnd_, GWL_STYLE) | static_cast<LONG>(kOverlayStyle));
  SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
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
    case WM_DISPLAYCHANGE:
      TellDisplaysChanged();
      break;
    case WM_TIMER:
      if (wparam == kOrderCheckTimer) {
        if (CurrentDisplays() != displays_) TellDisplaysChanged();
        OrderChanged();
        return 0;
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}
