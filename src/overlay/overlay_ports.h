#pragma once
// What frmLumaveil needs from the world, its window, its timer and the
// control panel; and what the panel asks of it, OverlayForm.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_tick.h"
#include "host/host_watch.h"
#include "ui/twip_window.h"

// A top-level window as the platform knows it; opaque to the portable code.
using WindowHandle = struct WindowHandleTag*;

enum class MouseButton : uint8_t { Left, Right, Middle, Other };

// A rectangle of the screen in pixels.
struct ScreenRect {
  int32_t left = 0, top = 0, width = 0, height = 0;
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// A monitor on the desktop. Known by its device path, as the display
// settings know it ("\\?\DISPLAY#DEL41B8#..."): it stays with the monitor
// when the outputs are numbered anew. The device name ("\\.\DISPLAY2")
// names an output of the graphics adapter, which another monitor may take
// after a driver update or a swap of cables.
struct Monitor {
  std::string path;    // empty where the system gives none
  std::string name;    // for people ("DELL U2720Q"); empty where the system has none
  std::string device;  // the output
  ScreenRect rect;     // in physical pixels
  int dpi = 96;        // its own scale
  bool duplicate = false;  // shows the same picture as another monitor
  friend bool operator==(const Monitor&, const Monitor&) = default;
};

// A visible topmost window of another program that lies above the overlay
// in the order of windows (not necessarily over it on the screen).
struct WindowAbove {
  WindowHandle handle = nullptr;
  std::string title, class_name;  // UTF-8
  std::string program;            // its exe's file name; empty when unknown
  bool cloaked = false;  // kept from view (another virtual desktop, a suspended app)
  bool shell = false;    // of the shell's own process
  bool own = false;      // of this program (the panel, its boxes)
  ScreenRect shown;      // what shows of it: its invisible borders left out
};

// The order above the overlay as a look finds it.
struct Stacking {
  bool topmost = true;  // the overlay is still in the topmost band
  ScreenRect shown;     // what shows of the overlay
  std::vector<WindowAbove> above;  // nearest first
  WindowHandle foreground = nullptr;  // the window the trainee works in now
};

// The overlay's window. It exists between Create and Close.
class OverlayWindow : public TwipWindow {
 public:
  [[nodiscard]] virtual bool IsOpen() const = 0;
  // Creates the window hidden, at the design size and the system's default
  // position.
  virtual void Create() = 0;
  virtual void Close() = 0;
  // Shows the window; without activating it when activate is false. From
  // then on, until Close, the order and the monitors are watched.
  virtual void Show(bool activate) = 0;
  // Hides the window; the watch goes on, as for a shown one.
  virtual void Hide() = 0;
  virtual void SetFocus() = 0;
  [[nodiscard]] virtual WindowHandle Handle() const = 0;
  // Adds the layered style to the extended style as it now reads, then sets
  // the window's alpha.
  virtual void SetLayeredAlpha(uint8_t alpha) = 0;
  // Puts a window into or out of the topmost band, keeping its place and size.
  virtual void SetTopMost(WindowHandle window, bool topmost) = 0;
  // Back to the top of the topmost band, without activating the window.
  virtual void RaiseTopMost() = 0;
  // Just below that window in the topmost band, without activating it.
  virtual void RaiseBelow(WindowHandle window) = 0;
  // Asks that another program's window go just beneath this one, without
  // activating it. Never waited for: its program's thread makes the move
  // when it next reads its messages, if ever.
  virtual void PutBeneath(WindowHandle window) = 0;
  // False while that window's program has not read its messages since it
  // was last asked to move.
  [[nodiscard]] virtual bool Answers(WindowHandle window) const = 0;
  // Keeps one of this program's windows (the panel) directly above this
  // one, in the topmost band and without activating it; off: a normal
  // window again.
  virtual void KeepAbove(WindowHandle window, bool on) = 0;
  // What lies above the window now.
  [[nodiscard]] virtual Stacking Look() const = 0;
  // Whether that window still lies above this one; for none, whether this
  // one is out of the topmost band. Cheaper than a look.
  [[nodiscard]] virtual bool IsBelow(WindowHandle window) const = 0;
  // On: the mouse, the wheel and touch pass through to whatever lies
  // beneath, and the window is never activated.
  virtual void SetClickThrough(bool on) = 0;
  // The monitor a window is mostly on, this one for none; the nearest when
  // it is on none.
  [[nodiscard]] virtual Monitor MonitorUnder(WindowHandle window = nullptr) const = 0;
  // The monitors on the desktop now, each shown one: a monitor that shows
  // the same picture as another is there once for each.
  [[nodiscard]] virtual std::vector<Monitor> Monitors() const = 0;
  // No caption, no frame and square corners: the window is exactly rect,
  // taskbar area and all, in physical pixels, with nothing of the monitor
  // left at any edge.
  virtual void Cover(const ScreenRect& rect) = 0;
  // The caption and the sizing frame back, where the window is.
  virtual void Uncover() = 0;

  // The left/right/middle/other button went down on the window.
  std::function<void(MouseButton)> MouseDown;
  // While the window is shown: the windows above it may have changed (the
  // system told of a new foreground window, or the periodic look is due, as
  // not every system tells). now_ms: a steady clock.
  std::function<void(int64_t now_ms)> OrderMayHaveChanged;
  // Monitors came or went, or one changed its place, resolution or scale.
  std::function<void()> DisplaysChanged;
};

// Timer1, and the host's calls that each tick makes: a tick makes the calls
// the engine last asked for and brings their answers to the UI thread, never
// more than one pending.
class TickTimer {
 public:
  virtual ~TickTimer() = default;
  // Takes effect at once, also while enabled.
  virtual void SetInterval(uint32_t milliseconds) = 0;
  virtual void SetEnabled(bool enabled) = 0;
  // What the ticks from now on ask after a system status of 1, and the run
  // their answers belong to; one tick's calls all see the same.
  virtual void SetTickCalls(uint64_t run, TickCalls calls) = 0;
  // The calls into the host as they stand now.
  [[nodiscard]] virtual HostCallState HostCalls() const = 0;

  // A tick's answers, on the UI thread.
  std::function<void(const HostReading&)> Tick;
  // On the UI thread, on a timer of its own, while the host is called from
  // another thread: a look at its calls.
  std::function<void(const HostCallState&)> Watch;
};

// What the overlay does to the control panel.
class PanelLink {
 public:
  virtual ~PanelLink() = default;
  // Replaces the whole text of lblStatus.
  virtual void SetStatusText(std::string_view text) = 0;
  // Restores the panel's window if it is minimised or maximised.
  virtual void RestoreWindowState() = 0;
  // The window that keeps the overlay from the top, as support would know
  // it; empty when none does.
  virtual void SetCoveredBy(std::string_view window) = 0;
  // What the panel is to say of the covered screen (it is not there); empty
  // when nothing.
  virtual void SetCoverNote(std::string_view text) = 0;
};

// frmLumaveil, the overlay form, as the panel drives it.
class OverlayForm {
 public:
  virtual ~OverlayForm() = default;
  virtual void Show() = 0;
  virtual void SetFocus() = 0;
  virtual void unloadMeNow() = 0;
  virtual void SetOpacityLevel(int16_t level) = 0;
  virtual void ProgressiveAudio(bool active) = 0;
  virtual void PELOXActive(bool active) = 0;
  virtual void EnableAutoFade() = 0;
  virtual void DisableAutoFade() = 0;
  virtual void initialiseInstrumentID() = 0;
  virtual void startFeedback() = 0;
  virtual void stopFeedback() = 0;
  virtual void ChangeTimingInterval() = 0;
  // From the panel's system menu: Options.Cover is to be on or off.
  virtual void SetCover(bool on) = 0;
  // Options.ClickThrough changed.
  virtual void ClickThroughChanged() = 0;
};
