#pragma once
// frmLumaveil's real window: black, layered, topmost, a resizable tool window
// with a caption and no buttons, kept out of the task bar.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "overlay/overlay_ports.h"
#include "win32/twip_placement.h"

inline constexpr wchar_t kOverlayClassName[] = L"LumaveilOverlay";
inline constexpr wchar_t kOverlayCaption[] = L"Quorvane Lumaveil";
inline constexpr DWORD kOverlayStyle = WS_CAPTION | WS_THICKFRAME;  // no system menu
inline constexpr DWORD kOverlayExStyle = WS_EX_TOOLWINDOW;

[[nodiscard]] inline WindowHandle ToWindowHandle(HWND hwnd) {
  return reinterpret_cast<WindowHandle>(hwnd);
}
[[nodiscard]] inline HWND ToHwnd(WindowHandle handle) { return reinterpret_cast<HWND>(handle); }

// Lives for the whole run; the window itself comes and goes with Create and
// Close, and may be closed from inside one of its own messages.
class Win32OverlayWindow final : public TwipPlacement<OverlayWindow> {
 public:
  explicit Win32OverlayWindow(HINSTANCE instance);
  Win32OverlayWindow(const Win32OverlayWindow&) = delete;
  Win32OverlayWindow& operator=(const Win32OverlayWindow&) = delete;
  ~Win32OverlayWindow() override { Close(); }

  [[nodiscard]] bool IsOpen() const override { return hwnd_ != nullptr; }
  void Create() override;
  void Close() override;
  void Show(bool activate) override;
  void SetFocus() override;
  [[nodiscard]] WindowHandle Handle() const override { return ToWindowHandle(hwnd_); }
  void SetLayeredAlpha(uint8_t alpha) override;
  void SetTopMost(WindowHandle window, bool topmost) override;
  void RaiseTopMost() override;
  [[nodiscard]] Stacking Look() const override;
  [[nodiscard]] bool IsBelow(WindowHandle window) const override;
  void SetClickThrough(bool on) override;
  [[nodiscard]] Monitor MonitorUnder() const override;
  [[nodiscard]] std::optional<Monitor> FindMonitor(std::string_view device) const override;
  void Cover(const ScreenRect& rect) override;
  void Uncover() override;

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  // While shown: a look at the order every so often, and at once when the
  // system tells of a new foreground window (Windows does; Wine does not
  // tell of other programs' windows).
  void WatchOrder();
  void StopWatchingOrder();
  static void CALLBACK OnWinEvent(HWINEVENTHOOK hook, DWORD event, HWND hwnd, LONG object, LONG child,
                                  DWORD thread, DWORD time);
  void OrderChanged();
  // Windows tells of a change of displays; Wine changes its monitors without
  // a word, so the look every so often compares their metrics too.
  struct Displays {
    int count = 0, left = 0, top = 0, width = 0, height = 0;
    friend bool operator==(const Displays&, const Displays&) = default;
  };
  [[nodiscard]] static Displays CurrentDisplays();
  void TellDisplaysChanged();
  Displays displays_;

  HINSTANCE instance_;
  HWINEVENTHOOK foreground_hook_ = nullptr;
};
