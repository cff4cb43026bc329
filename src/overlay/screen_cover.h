#pragma once
// The screen that the overlay covers: which monitor the cover belongs to,
// when it waits for that monitor, when it comes back, and when the panel
// is to be kept above it.
//
// The cover belongs to one monitor, known by its device path (its device
// name only where no path is stored or the system gives none). While that
// monitor is not on the desktop, or shows the same picture as another one
// (whose picture is then also the clinician's), the overlay covers nothing:
// it waits, hidden, and never goes onto another monitor by itself. When the
// monitor is back, it is covered again, exactly.

#include <optional>
#include <string>
#include <vector>

#include "overlay/overlay_ports.h"
#include "ui/texts.h"

// The panel's line for the cover, each with the monitor's name.
inline constexpr std::string_view kCoverMissingText = "Covered screen not connected: {}. The overlay waits for it.";
inline constexpr std::string_view kCoverDuplicatedText =
    "Covered screen shows the same picture as another: {}. The overlay waits for it.";
inline constexpr std::string_view kCoverRefusedText = "Not covered: {} shows the same picture as another screen.";

// The covered monitor as the settings keep it.
struct CoverTarget {
  std::string path;    // empty in settings of an older version
  std::string name;    // for people
  std::string device;  // as it was last seen
  friend bool operator==(const CoverTarget&, const CoverTarget&) = default;
};

// Whether the system gives the monitors' identities (their paths): not
// while this session does not own the input desktop (the lock screen, a
// UAC prompt, a disconnected Remote Desktop). Without them a monitor kept
// by its path can be told from none: what the overlay does then stays.
[[nodiscard]] bool IdentitiesKnown(const std::vector<Monitor>& monitors);

// The monitor of that identity among those on the desktop, whether or not
// it shows the same picture as another; nullopt when it is not there.
[[nodiscard]] std::optional<Monitor> FindMonitor(const CoverTarget& target, const std::vector<Monitor>& monitors);

// Whether a look asks the display configuration for the monitors'
// identities (it asks the display driver: too dear for every look): unless
// the last look had them and the monitors shown are the same. While none
// are given (a locked desktop) every look asks, to see them come back.
[[nodiscard]] bool AskIdentities(bool given_last, bool shown_same);

// A target found again kept as last seen: the output it is on now, and a
// path and name where it had none (an older version kept the device name
// alone).
void KeepAsLastSeen(CoverTarget& target, const Monitor& found);

// The monitor as people know it: its friendly name, else its device name.
[[nodiscard]] std::string MonitorName(const std::string& name, const std::string& device);

// A rectangle moved the least onto the nearest of the monitors, whole if it
// fits there; as it is when it already meets one, or there is none.
[[nodiscard]] ScreenRect BroughtOnto(const ScreenRect& rect, const std::vector<Monitor>& monitors);

class ScreenCover {
 public:
  enum class Action : uint8_t {
    Nothing,
    Cover,  // the window covers monitor.rect, and shows if it waited
    Hide,   // the window waits for the monitor, hidden
  };
  struct Step {
    Action action = Action::Nothing;
    Monitor monitor;  // for Cover
    friend bool operator==(const Step&, const Step&) = default;
  };

  // The cover as the settings keep it (a start, setup mode).
  void Resume(const CoverTarget& target);
  // The clinician chose Cover with the overlay on that monitor. False when
  // it is not covered: it shows the same picture as another.
  [[nodiscard]] bool Choose(const Monitor& under);
  // Uncovered, or the overlay closed.
  void End();

  // What the window is to do with the monitors on the desktop now; each
  // step once.
  [[nodiscard]] Step Look(const std::vector<Monitor>& monitors);

  [[nodiscard]] bool On() const { return target_.has_value(); }
  [[nodiscard]] bool Waiting() const { return waiting_; }
  // It waits as its monitor shows the same picture as another.
  [[nodiscard]] bool Duplicated() const { return waiting_ && duplicate_; }
  // The target with its device and name as last seen, for the settings.
  [[nodiscard]] const std::optional<CoverTarget>& Target() const { return target_; }
  // What the window covers now.
  [[nodiscard]] const std::optional<Monitor>& Covered() const { return covered_; }

  // Whether the panel, on that monitor, is to be kept above the overlay.
  [[nodiscard]] bool PanelAbove(const Monitor& panel_monitor) const;

  // The panel's line for the cover: why the overlay covers nothing; empty
  // when there is nothing to say.
  [[nodiscard]] std::string Note() const;

 private:
  std::optional<CoverTarget> target_;
  std::optional<Monitor> covered_;
  bool waiting_ = false;
  bool duplicate_ = false;  // waits as its monitor shows another's picture
  std::optional<std::string> refused_;  // the monitor a Cover was refused on
};
