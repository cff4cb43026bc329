#pragma once
// The twip placement of a port derived from TwipWindow, on the real window
// hwnd_: one conversion for the panel and the overlay alike.

#include <windows.h>

#include "ui/twip_window.h"

// The screen's logical dots per inch, on which every twip conversion rests.
[[nodiscard]] inline int SystemDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

template <typename Port>
class TwipPlacement : public Port {
 public:
  [[nodiscard]] double Left() const override { return Twips(Rect().left); }
  [[nodiscard]] double Top() const override { return Twips(Rect().top); }
  [[nodiscard]] double Width() const override {
    const RECT rc = Rect();
    return Twips(rc.right - rc.left);
  }
  [[nodiscard]] double Height() const override {
    const RECT rc = Rect();
    return Twips(rc.bottom - rc.top);
  }

  [[nodiscard]] int Dpi() const override { return dpi_; }

  void SetPlacement(double left, double top, double width, double height) override {
    MoveTo({Pixels(left), Pixels(top), Pixels(left) + Pixels(width), Pixels(top) + Pixels(height)});
  }
  void SetHeight(double twips) override {
    RECT rc = Rect();
    rc.bottom = rc.top + Pixels(twips);
    MoveTo(rc);
  }

  [[nodiscard]] bool MeetsAnyMonitor(double left, double top, double width,
                                     double height) const override {
    const RECT rc{Pixels(left), Pixels(top), Pixels(left + width), Pixels(top + height)};
    return MonitorFromRect(&rc, MONITOR_DEFAULTTONULL) != nullptr;
  }

 protected:
  [[nodiscard]] int Pixels(double twips) const { return TwipsToPixels(twips, dpi_); }
  [[nodiscard]] double Twips(int pixels) const { return PixelsToTwips(pixels, dpi_); }

  HWND hwnd_ = nullptr;
  const int dpi_ = SystemDpi();

 private:
  [[nodiscard]] RECT Rect() const {
    RECT rc{};
    GetWindowRect(hwnd_, &rc);
    return rc;
  }
  void MoveTo(const RECT& px) {
    const RECT now = Rect();
    if (EqualRect(&px, &now)) return;  // a round trip for nothing
    SetWindowPos(hwnd_, nullptr, px.left, px.top, px.right - px.left, px.bottom - px.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
};
