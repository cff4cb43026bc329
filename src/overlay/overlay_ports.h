#pragma once
// What frmLumaveil needs from the world: its window, its timer and the
// control panel.

#include <cstdint>
#include <functional>
#include <string_view>

#include "ui/twip_window.h"

// A top-level window as the platform knows it; opaque to the portable code.
using WindowHandle = struct WindowHandleTag*;

enum class MouseButton : uint8_t { Left, Right, Middle, Other };

// The overlay's window. It exists between Create and Close.
class OverlayWindow : public TwipWindow {
 public:
  [[nodiscard]] virtual bool IsOpen() const = 0;
  // Creates the window hidden, at the design size and the system's default
  // position.
  virtual void Create() = 0;
  virtual void Close() = 0;
  virtual void Show() = 0;
  virtual void SetFocus() = 0;
  [[nodiscard]] virtual WindowHandle Handle() const = 0;
  // Adds the layered style to the extended style as it now reads, then sets
  // the window's alpha.
  virtual void SetLayeredAlpha(uint8_t alpha) = 0;
  // Puts a window into or out of the topmost band, keeping its place and size.
  virtual void SetTopMost(WindowHandle window, bool topmost) = 0;

  // The left/right/middle/other button went down on the window.
  std::function<void(MouseButton)> MouseDown;
};

// Timer1: ticks on the UI thread, never more than one pending.
class TickTimer {
 public:
  virtual ~TickTimer() = default;
  // Takes effect at once, also while enabled.
  virtual void SetInterval(uint32_t milliseconds) = 0;
  virtual void SetEnabled(bool enabled) = 0;

  std::function<void()> Tick;
};

// The UI thread itself, for the test sweep.
class UiThread {
 public:
  virtual ~UiThread() = default;
  virtual void Sleep(uint32_t milliseconds) = 0;
  // Handles the window messages waiting now: ticks, clicks, paints.
  virtual void DoEvents() = 0;
};

// What the overlay does to the control panel.
class PanelLink {
 public:
  virtual ~PanelLink() = default;
  // Replaces the whole text of lblStatus.
  virtual void SetStatusText(std::string_view text) = 0;
  // Restores the panel's window if it is minimised or maximised.
  virtual void RestoreWindowState() = 0;
};
