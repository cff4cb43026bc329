#pragma once
// The monitor a framed overlay stands on, known as a covered one is (its
// device path; its output where the system gives no paths). When that
// monitor leaves the desktop (switched off, unplugged, a DisplayPort
// monitor asleep), Windows moves its windows onto a monitor that is left,
// often the clinician's: there the overlay would dim the host's window at
// every inhibit and take the clinician's clicks. So during a run the
// overlay waits, hidden, while its monitor is gone, and is back where it
// stood, to the pixel, once it returns; and it keeps to its monitor, going
// back there should Windows have moved it. Setup mode shows it on a monitor
// that is there; placed anew there by the clinician, it belongs to the
// monitor it was placed on. A settings file that keeps no monitor keeps
// today's rules until a run starts; then the monitor under the overlay is
// its own.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "overlay/overlay_ports.h"
#include "overlay/screen_cover.h"
#include "settings/options.h"

// The panel's line while the framed overlay waits, with the monitor's name.
inline constexpr std::string_view kOverlayMissingText = "Overlay's screen not connected: {}. The overlay waits for it.";

class FramedScreen {
 public:
  enum class Action : uint8_t {
    Nothing,
    Hide,    // its monitor is gone: the window waits, hidden
    Return,  // to place (and shown, if it waited)
  };
  struct Step {
    Action action = Action::Nothing;
    Placement place;  // for Return
    friend bool operator==(const Step&, const Step&) = default;
  };

  // At a start: the monitor the settings keep (none: no path and no
  // device), and the overlay's place there.
  void Resume(const CoverTarget& target, const Placement& place);
  // Setup mode shows the overlay at now, on a monitor that is there: a
  // place other than this when the run starts was the clinician's.
  void SetupShows(const Placement& now);
  // A run starts with the overlay at now, on the monitor under. After setup
  // mode, a monitor and place the clinician chose are its own.
  [[nodiscard]] Step RunStarts(const Monitor& under, const Placement& now, const std::vector<Monitor>& monitors);
  // During a run, the monitors changed (or their identities came back).
  [[nodiscard]] Step Look(const Monitor& under, const Placement& now, const std::vector<Monitor>& monitors);
  // During a run, while it does not wait: the overlay now stands at now
  // (dragged, or sized, on its own monitor).
  void Placed(const Placement& now);
  // The overlay covers a screen: none of this applies until it is framed
  // again, on the monitor under it then.
  void Off();

  [[nodiscard]] bool Waiting() const { return waiting_; }
  [[nodiscard]] const std::optional<CoverTarget>& Target() const { return target_; }
  // Where the settings keep the overlay: its place on its own monitor while
  // it waits, not where Windows moved it; now otherwise.
  [[nodiscard]] Placement Kept(const Placement& now) const { return waiting_ && place_ ? *place_ : now; }
  // The panel's line: empty while it does not wait.
  [[nodiscard]] std::string Note() const;

 private:
  void Adopt(const Monitor& under, const Placement& now);

  std::optional<CoverTarget> target_;
  std::optional<Placement> place_;  // where it stands on its own monitor
  std::optional<Placement> setup_shown_;
  bool waiting_ = false;
  bool off_ = false;
};
