#pragma once
// frmLumaveil's real window: black, layered, topmost, a resizable tool window
// with a caption and no buttons, kept out of the task bar.

#include <windows.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The calling thread per-monitor DPI aware while it lives, where the system
// has the mixed-mode DPI of Windows 10 1607 and later: version 2, or
// version 1 where the system has no version 2 (1607 itself, and Wine),
// whose coordinates are the same; nothing elsewhere. The overlay is created
// so, and placed and measured so: its rectangle is then the monitor's in
// physical pixels, which the system neither scales nor rounds, at any scale.
class PerMonitorDpi {
 public:
  PerMonitorDpi();
  ~PerMonitorDpi();
  PerMonitorDpi(const PerMonitorDpi&) = delete;
  PerMonitorDpi& operator=(const PerMonitorDpi&) = delete;
  // The awareness it gives; nullptr where the system has none to give.
  [[nodiscard]] static DPI_AWARENESS_CONTEXT Context();

 private:
  DPI_AWARENESS_CONTEXT previous_ = nullptr;
};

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
  void Hide() override;
  void SetFocus() override;
  [[nodiscard]] WindowHandle Handle() const override { return ToWindowHandle(hwnd_); }
  void SetLayeredAlpha(uint8_t alpha) override;
  void SetTopMost(WindowHandle window, bool topmost) override;
  void RaiseTopMost() override;
  void RaiseBelow(WindowHandle window) override;
  void PutBeneath(WindowHandle window) override;
  [[nodiscard]] bool Answers(WindowHandle window) const override;
  void KeepAbove(WindowHandle window, bool on) override;
  [[nodiscard]] Stacking Look() const override;
  [[nodiscard]] bool IsBelow(WindowHandle window) const override;
  void SetClickThrough(bool on) override;
  [[nodiscard]] Monitor MonitorUnder(WindowHandle window = nullptr) const override;
  [[nodiscard]] std::vector<Monitor> Monitors() const override;
  void Cover(const ScreenRect& rect) override;
  void Uncover() override;

  // Placed and measured per-monitor aware: physical pixels.
  [[nodiscard]] double Left() const override;
  [[nodiscard]] double Top() const override;
  [[nodiscard]] double Width() const override;
  [[nodiscard]] double Height() const override;
  void SetPlacement(double left, double top, double width, double height) override;
  void SetHeight(double twips) override;
  [[nodiscard]] bool MeetsAnyMonitor(double left, double top, double width, double height) const override;

  // The window as it is now, for another thread of the program's (the
  // watch that clears it while this thread stands still); nullptr while
  // there is none.
  [[nodiscard]] const std::atomic<HWND>& WindowForWatch() const { return window_for_watch_; }
  // Told what the window shows at every change: its alpha, 0 while hidden
  // or closed.
  std::function<void(uint8_t alpha)> ScreenShows;

  // What DWM answered when it was last asked for the corners of the
  // covering window: S_OK where it has the attribute; nullopt when it was
  // not asked (no cover yet, or no DWM).
  [[nodiscard]] std::optional<HRESULT> CornersAnswer() const { return corners_answer_; }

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
  // a word, and neither tells of a change of one monitor's own scale, nor of
  // the monitors' identities coming back after the desktop was locked, so
  // the look every so often compares each monitor's place and scale, and
  // whether the identities are given, too.
  struct Shown {
    std::wstring device;
    RECT rect;
    UINT dpi;
    friend bool operator==(const Shown& a, const Shown& b) {
      return a.device == b.device && EqualRect(&a.rect, &b.rect) && a.dpi == b.dpi;
    }
  };
  struct Displays {
    std::vector<Shown> shown;
    bool identities = false;
    friend bool operator==(const Displays&, const Displays&) = default;
  };
  // before: the last look's, whose identities may stand where the monitors
  // shown are the same.
  [[nodiscard]] static Displays CurrentDisplays(const Displays* before = nullptr);
  void TellDisplaysChanged();
  Displays displays_;
  // Square corners while covering, the system's own when framed.
  void AskForCorners(bool square);

  void TellScreen(uint8_t alpha) const;
  static void CALLBACK OnAnswer(HWND window, UINT message, ULONG_PTR self, LRESULT result);

  HINSTANCE instance_;
  std::atomic<HWND> window_for_watch_{nullptr};
  std::vector<HWND> not_answered_;  // asked to move, no answer yet
  uint8_t alpha_ = 0;  // as last set
  HWINEVENTHOOK foreground_hook_ = nullptr;
  std::optional<HRESULT> corners_answer_;
};
