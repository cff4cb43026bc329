#pragma once
// A top-level window placed in twips: outer edges, screen coordinates, at the
// screen's logical resolution.

#include <cmath>

// Whole pixels for a twip length at the given dots per inch, halves to even.
[[nodiscard]] inline int TwipsToPixels(double twips, int dpi) {
  return static_cast<int>(std::nearbyint(twips * dpi / 1440.0));
}

[[nodiscard]] inline double PixelsToTwips(int pixels, int dpi) {
  return pixels * 1440.0 / dpi;
}

class TwipWindow {
 public:
  virtual ~TwipWindow() = default;
  [[nodiscard]] virtual double Left() const = 0;
  [[nodiscard]] virtual double Top() const = 0;
  [[nodiscard]] virtual double Width() const = 0;
  [[nodiscard]] virtual double Height() const = 0;
  // The screen's logical dots per inch, on which the twips rest.
  [[nodiscard]] virtual int Dpi() const = 0;
  // Moves and sizes the window in one step, as a stored placement is put
  // back: each move of a window costs the system a round trip.
  virtual void SetPlacement(double left, double top, double width, double height) = 0;
  virtual void SetHeight(double twips) = 0;
  // Whether a window at this placement would show at least in part on a monitor.
  [[nodiscard]] virtual bool MeetsAnyMonitor(double left, double top, double width,
                                             double height) const = 0;
};
