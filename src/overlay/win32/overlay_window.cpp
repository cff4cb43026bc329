#include "overlay/win32/overlay_window.h"

#include <dwmapi.h>

#include <algorithm>
#include <vector>

#include "overlay/frm_lumaveil.h"
#include "overlay/screen_cover.h"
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
      set_ = reinterpret_cast<decltype(&DwmSetWindowAttribute)>(
          reinterpret_cast<void*>(GetProcAddress(module, "DwmSetWindowAttribute")));
    }
  }

  // The system's answer; nullopt without DWM.
  [[nodiscard]] std::optional<HRESULT> Set(HWND window, DWORD attribute, DWORD value) const {
    if (set_ == nullptr) return std::nullopt;
    return set_(window, attribute, &value, sizeof(value));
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
  decltype(&DwmSetWindowAttribute) set_ = nullptr;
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

// Windows 11's; older systems answer that they do not know the attribute.
constexpr DWORD kCornerPreference = 33;  // DWMWA_WINDOW_CORNER_PREFERENCE
constexpr DWORD kCornersDefault = 0, kCornersSquare = 1;  // DWMWCP_DEFAULT, DWMWCP_DONOTROUND

template <typename Function>
Function Export(HMODULE module, const char* name) {
  return module == nullptr ? nullptr : reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

using SetThreadDpiContextFunction = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);

SetThreadDpiContextFunction SetThreadDpiContext() {
  static const auto set = Export<SetThreadDpiContextFunction>(GetModuleHandleW(L"user32.dll"),
                                                              "SetThreadDpiAwarenessContext");
  return set;
}

// A monitor's own scale (Windows 8.1 and later); the system's elsewhere.
UINT DpiOf(HMONITOR monitor) {
  using GetDpiForMonitorFunction = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  static const auto get = Export<GetDpiForMonitorFunction>(LoadSystemLibrary(L"shcore.dll"), "GetDpiForMonitor");
  UINT x = 0, y = 0;
  if (get != nullptr && SUCCEEDED(get(monitor, 0 /* MDT_EFFECTIVE_DPI */, &x, &y)) && x > 0) return x;
  return static_cast<UINT>(SystemDpi());
}

// The display configuration's monitors: each shown one, by the output
// (source) that shows it. Looked up by name, as Windows Vista has none.
struct Target {
  std::wstring source;  // "\\.\DISPLAY2", as the monitor's device
  std::string path, name;
};

std::vector<Target> DisplayTargets() {
  using SizesFunction = LONG(WINAPI*)(UINT32, UINT32*, UINT32*);
  using QueryFunction = LONG(WINAPI*)(UINT32, UINT32*, DISPLAYCONFIG_PATH_INFO*, UINT32*, DISPLAYCONFIG_MODE_INFO*,
                                      DISPLAYCONFIG_TOPOLOGY_ID*);
  using InfoFunction = LONG(WINAPI*)(DISPLAYCONFIG_DEVICE_INFO_HEADER*);
  static const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  static const auto sizes = Export<SizesFunction>(user32, "GetDisplayConfigBufferSizes");
  static const auto query = Export<QueryFunction>(user32, "QueryDisplayConfig");
  static const auto info = Export<InfoFunction>(user32, "DisplayConfigGetDeviceInfo");
  if (sizes == nullptr || query == nullptr || info == nullptr) return {};
  std::vector<DISPLAYCONFIG_PATH_INFO> paths;
  std::vector<DISPLAYCONFIG_MODE_INFO> modes;
  LONG result = ERROR_INSUFFICIENT_BUFFER;
  // The configuration may change between the two calls.
  for (int tries = 0; result == ERROR_INSUFFICIENT_BUFFER && tries < 3; ++tries) {
    UINT32 path_count = 0, mode_count = 0;
    if (sizes(QDC_ONLY_ACTIVE_PATHS, &path_count, &mode_count) != ERROR_SUCCESS) return {};
    paths.resize(path_count);
    modes.resize(mode_count);
    result = query(QDC_ONLY_ACTIVE_PATHS, &path_count, paths.data(), &mode_count, modes.data(), nullptr);
    paths.resize(path_count);
  }
  if (result != ERROR_SUCCESS) return {};
  std::vector<Target> targets;
  for (const DISPLAYCONFIG_PATH_INFO& path : paths) {
    DISPLAYCONFIG_SOURCE_DEVICE_NAME source{};
    source.header = {DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME, sizeof(source), path.sourceInfo.adapterId,
                     path.sourceInfo.id};
    DISPLAYCONFIG_TARGET_DEVICE_NAME target{};
    target.header = {DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME, sizeof(target), path.targetInfo.adapterId,
                     path.targetInfo.id};
    if (info(&source.header) != ERROR_SUCCESS || info(&target.header) != ERROR_SUCCESS) continue;
    targets.push_back({source.viewGdiDeviceName, Narrow(target.monitorDevicePath, CP_UTF8),
                       Narrow(target.monitorFriendlyDeviceName, CP_UTF8)});
  }
  return targets;
}

// Where a monitor lies and its scale; no path or name.
Monitor MonitorOf(HMONITOR handle) {
  MONITORINFOEXW info{};
  info.cbSize = sizeof(info);
  if (handle == nullptr || !GetMonitorInfoW(handle, &info)) return {};
  const RECT& r = info.rcMonitor;  // the whole monitor, taskbar included
  Monitor monitor;
  monitor.device = Narrow(info.szDevice, CP_UTF8);
  monitor.rect = {r.left, r.top, r.right - r.left, r.bottom - r.top};
  monitor.dpi = static_cast<int>(DpiOf(handle));
  return monitor;
}

// The monitor with the targets that show its output: the path and name of
// the one, or each of several, which then show the same picture.
std::vector<Monitor> WithTargets(const Monitor& output, const std::vector<Target>& targets) {
  std::vector<Monitor> monitors;
  const std::wstring device = Widen(output.device, CP_UTF8);
  const auto shows = [&](const Target& t) { return t.source == device; };
  const auto count = std::ranges::count_if(targets, shows);
  for (const Target& t : targets) {
    if (!shows(t)) continue;
    Monitor m = output;
    m.path = t.path;
    m.name = t.name;
    m.duplicate = count > 1;
    monitors.push_back(m);
  }
  if (monitors.empty()) monitors.push_back(output);
  return monitors;
}

BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
  reinterpret_cast<std::vector<HMONITOR>*>(list)->push_back(monitor);
  return TRUE;
}

std::vector<HMONITOR> MonitorHandles() {
  std::vector<HMONITOR> monitors;
  EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&monitors));
  return monitors;
}

bool IsTopmost(HWND window) { return (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

}  // namespace

DPI_AWARENESS_CONTEXT PerMonitorDpi::Context() {
  static const DPI_AWARENESS_CONTEXT context = [] () -> DPI_AWARENESS_CONTEXT {
    const SetThreadDpiContextFunction set = SetThreadDpiContext();
    if (set == nullptr) return nullptr;
    for (DPI_AWARENESS_CONTEXT tried : {DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE}) {
      if (DPI_AWARENESS_CONTEXT previous = set(tried)) {
        set(previous);
        return tried;
      }
    }
    return nullptr;
  }();
  return context;
}

PerMonitorDpi::PerMonitorDpi() {
  if (DPI_AWARENESS_CONTEXT context = Context()) previous_ = SetThreadDpiContext()(context);
}

PerMonitorDpi::~PerMonitorDpi() {
  if (previous_ != nullptr) SetThreadDpiContext()(previous_);
}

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
  // The window keeps the awareness of the thread that creates it.
  const PerMonitorDpi per_monitor;
  RECT outer{0, 0, Pixels(kOverlayClientWidth), Pixels(kOverlayClientHeight)};
  AdjustWindowRectEx(&outer, kOverlayStyle, FALSE, kOverlayExStyle);
  alpha_ = 255;  // not layered yet: opaque
  // Hidden until the panel shows it.
  CreateWindowExW(kOverlayExStyle, kOverlayClassName, kOverlayCaption, kOverlayStyle, CW_USEDEFAULT,
                  CW_USEDEFAULT, outer.right - outer.left, outer.bottom - outer.top, nullptr,
                  nullptr, instance_, this);
}

void Win32OverlayWindow::Close() {
  StopWatchingOrder();
  // WM_NCDESTROY clears hwnd_.
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
  TellScreen(0);
}

void Win32OverlayWindow::Show(bool activate) {
  ShowWindow(hwnd_, activate ? SW_SHOW : SW_SHOWNA);
  TellScreen(alpha_);
  WatchOrder();
}

void Win32OverlayWindow::Hide() {
  ShowWindow(hwnd_, SW_HIDE);
  TellScreen(0);
  WatchOrder();
}

void Win32OverlayWindow::TellScreen(uint8_t alpha) const {
  if (ScreenShows) ScreenShows(alpha);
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

Win32OverlayWindow::Displays Win32OverlayWindow::CurrentDisplays(const Displays* before) {
  const PerMonitorDpi per_monitor;
  Displays displays;
  for (HMONITOR handle : MonitorHandles()) {
    MONITORINFOEXW info{};
    info.cbSize = sizeof(info);
    if (GetMonitorInfoW(handle, &info)) displays.shown.push_back({info.szDevice, info.rcMonitor, DpiOf(handle)});
  }
  if (before == nullptr || AskIdentities(before->identities, before->shown == displays.shown)) {
    displays.identities = std::ranges::any_of(DisplayTargets(), [](const Target& t) { return !t.path.empty(); });
  } else {
    displays.identities = true;
  }
  return displays;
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
  alpha_ = alpha;
  if (hwnd_ != nullptr && IsWindowVisible(hwnd_)) TellScreen(alpha);
}

void Win32OverlayWindow::SetTopMost(WindowHandle window, bool topmost) {
  SetWindowPos(ToHwnd(window), topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE);
}

void Win32OverlayWindow::RaiseTopMost() {
  SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

void Win32OverlayWindow::RaiseBelow(WindowHandle window) {
  SetWindowPos(hwnd_, ToHwnd(window), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

void Win32OverlayWindow::PutBeneath(WindowHandle window) {
  if (hwnd_ == nullptr) return;
  // Posted to the window's thread: a plain call would wait until that
  // thread reads its messages, which a game that is loading, or one not
  // responding, does not do for seconds.
  SetWindowPos(ToHwnd(window), hwnd_, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER | SWP_ASYNCWINDOWPOS);
  // Answered, without waiting, once its thread reads its messages.
  if (std::ranges::find(not_answered_, ToHwnd(window)) == not_answered_.end()) {
    not_answered_.push_back(ToHwnd(window));
    SendMessageCallbackW(ToHwnd(window), WM_NULL, 0, 0, OnAnswer, reinterpret_cast<ULONG_PTR>(this));
  }
}

bool Win32OverlayWindow::Answers(WindowHandle window) const {
  return std::ranges::find(not_answered_, ToHwnd(window)) == not_answered_.end();
}

// On this thread, as it reads its own messages.
void CALLBACK Win32OverlayWindow::OnAnswer(HWND window, UINT, ULONG_PTR self, LRESULT) {
  std::erase(reinterpret_cast<Win32OverlayWindow*>(self)->not_answered_, window);
}

void Win32OverlayWindow::KeepAbove(WindowHandle window, bool on) {
  HWND other = ToHwnd(window);
  constexpr UINT kFlags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER;
  if (!on) {
    if (IsTopmost(other)) SetWindowPos(other, HWND_NOTOPMOST, 0, 0, 0, 0, kFlags);
    return;
  }
  if (hwnd_ == nullptr || (GetWindow(hwnd_, GW_HWNDPREV) == other && IsTopmost(other))) return;
  // Into the topmost band first, then down to just above the overlay: below
  // whatever of other programs lies above it, an alarm among them.
  if (!IsTopmost(other)) SetWindowPos(other, HWND_TOPMOST, 0, 0, 0, 0, kFlags);
  HWND above = GetWindow(hwnd_, GW_HWNDPREV);
  if (above == other) return;
  SetWindowPos(other, above != nullptr ? above : HWND_TOPMOST, 0, 0, 0, 0, kFlags);
}

Stacking Win32OverlayWindow::Look() const {
  Stacking stacking;
  if (hwnd_ == nullptr || !IsWindowVisible(hwnd_)) return stacking;
  // Physical pixels, as DWM gives what shows of a window at any awareness.
  const PerMonitorDpi per_monitor;
  const Dwm& dwm = DwmOnce();
  stacking.foreground = ToWindowHandle(GetForegroundWindow());
  stacking.topmost = (GetWindowLongW(hwnd_, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  stacking.shown = dwm.Shown(hwnd_);
  const DWORD self = GetCurrentProcessId();
  DWORD shell = 0;
  if (HWND desktop = GetShellWindow()) GetWindowThreadProcessId(desktop, &shell);
  for (HWND above = GetWindow(hwnd_, GW_HWNDPREV); above != nullptr; above = GetWindow(above, GW_HWNDPREV)) {
    if (!IsWindowVisible(above) || (GetWindowLongW(above, GWL_EXSTYLE) & WS_EX_TOPMOST) == 0) continue;
    DWORD process = 0;
    GetWindowThreadProcessId(above, &process);
    if (process == self) {
      // The panel, or a box of this program's: never fought, and kept above.
      WindowAbove own;
      own.handle = ToWindowHandle(above);
      own.own = true;
      own.shown = dwm.Shown(above);
      stacking.above.push_back(own);
      continue;
    }
    wchar_t class_name[128] = {}, title[128] = {};
    GetClassNameW(above, class_name, static_cast<int>(std::size(class_name)));
    // Never a message to the window, which its program may not answer.
    InternalGetWindowText(above, title, static_cast<int>(std::size(title)));
    stacking.above.push_back({ToWindowHandle(above), Narrow(title, CP_UTF8), Narrow(class_name, CP_UTF8),
                              ProgramOf(process), dwm.Cloaked(above), process == shell && shell != 0, false,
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

Monitor Win32OverlayWindow::MonitorUnder(WindowHandle window) const {
  const PerMonitorDpi per_monitor;
  const Monitor output = MonitorOf(MonitorFromWindow(window != nullptr ? ToHwnd(window) : hwnd_,
                                                     MONITOR_DEFAULTTONEAREST));
  // Another window's monitor is told apart by its output alone: cheap
  // enough for every look.
  if (window != nullptr) return output;
  return WithTargets(output, DisplayTargets()).front();
}

std::vector<Monitor> Win32OverlayWindow::Monitors() const {
  const PerMonitorDpi per_monitor;
  const std::vector<Target> targets = DisplayTargets();
  std::vector<Monitor> monitors;
  for (HMONITOR handle : MonitorHandles()) {
    for (Monitor& m : WithTargets(MonitorOf(handle), targets)) monitors.push_back(std::move(m));
  }
  return monitors;
}

void Win32OverlayWindow::Cover(const ScreenRect& rect) {
  if (hwnd_ == nullptr) return;
  const PerMonitorDpi per_monitor;
  // Without a caption and a sizing frame there is no non-client area, so
  // no edge of the monitor stays undimmed: not the caption bar, and not the
  // borders that Windows 10 and 11 draw invisible yet count in the window.
  const LONG style = GetWindowLongW(hwnd_, GWL_STYLE);
  SetWindowLongW(hwnd_, GWL_STYLE, style & ~static_cast<LONG>(kOverlayStyle));
  SetWindowPos(hwnd_, nullptr, rect.left, rect.top, rect.width, rect.height,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  // Windows 11 rounds a window's corners, which would leave them undimmed.
  AskForCorners(true);
}

void Win32OverlayWindow::Uncover() {
  if (hwnd_ == nullptr) return;
  SetWindowLongW(hwnd_, GWL_STYLE, GetWindowLongW(hwnd_, GWL_STYLE) | static_cast<LONG>(kOverlayStyle));
  SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  AskForCorners(false);
}

void Win32OverlayWindow::AskForCorners(bool square) {
  corners_answer_ = DwmOnce().Set(hwnd_, kCornerPreference, square ? kCornersSquare : kCornersDefault);
}

double Win32OverlayWindow::Left() const {
  const PerMonitorDpi per_monitor;
  return TwipPlacement::Left();
}

double Win32OverlayWindow::Top() const {
  const PerMonitorDpi per_monitor;
  return TwipPlacement::Top();
}

double Win32OverlayWindow::Width() const {
  const PerMonitorDpi per_monitor;
  return TwipPlacement::Width();
}

double Win32OverlayWindow::Height() const {
  const PerMonitorDpi per_monitor;
  return TwipPlacement::Height();
}

void Win32OverlayWindow::SetPlacement(double left, double top, double width, double height) {
  const PerMonitorDpi per_monitor;
  TwipPlacement::SetPlacement(left, top, width, height);
}

void Win32OverlayWindow::SetHeight(double twips) {
  const PerMonitorDpi per_monitor;
  TwipPlacement::SetHeight(twips);
}

bool Win32OverlayWindow::MeetsAnyMonitor(double left, double top, double width, double height) const {
  const PerMonitorDpi per_monitor;
  return TwipPlacement::MeetsAnyMonitor(left, top, width, height);
}

LRESULT CALLBACK Win32OverlayWindow::WindowProc(HWND hwnd, UINT message, WPARAM wparam,
                                                LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<Win32OverlayWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->hwnd_ = hwnd;
    self->window_for_watch_.store(hwnd);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Win32OverlayWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->window_for_watch_.store(nullptr);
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
    case WM_MOUSEACTIVATE:
      // A right click brings the panel to the front (often a trainee's,
      // on the trainee's screen): it takes no one's keyboard, not even
      // for the overlay.
      if (HIWORD(lparam) == WM_RBUTTONDOWN && LOWORD(lparam) == HTCLIENT) return MA_NOACTIVATE;
      break;
    case WM_CLOSE:
      // The overlay has no close box; only the program closes it.
      return 0;
    case WM_DISPLAYCHANGE:
      TellDisplaysChanged();
      break;
    case WM_DPICHANGED:
      // Moved onto a monitor of another scale, or its scale changed. A
      // covering window stays exactly its monitor, as the look gives it; a
      // framed one takes the place the system suggests for the new scale.
      if ((GetWindowLongW(hwnd, GWL_STYLE) & WS_CAPTION) == 0) {
        TellDisplaysChanged();
      } else {
        const PerMonitorDpi per_monitor;
        const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      }
      return 0;
    case WM_TIMER:
      if (wparam == kOrderCheckTimer) {
        if (CurrentDisplays(&displays_) != displays_) TellDisplaysChanged();
        OrderChanged();
        return 0;
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}
