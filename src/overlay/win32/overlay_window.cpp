#include "overlay/win32/overlay_window.h"

#include "overlay/frm_lumaveil.h"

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
  // WM_NCDESTROY clears hwnd_.
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
}

void Win32OverlayWindow::Show() {
  ShowWindow(hwnd_, SW_SHOW);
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
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}
