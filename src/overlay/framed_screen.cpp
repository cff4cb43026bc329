#include "overlay/framed_screen.h"

#include <utility>

#include "ui/texts.h"

void FramedScreen::Resume(const CoverTarget& target, const Placement& place) {
  target_.reset();
  if (target != CoverTarget{}) target_ = target;
  place_ = place.height != 0 ? std::optional(place) : std::nullopt;
  setup_shown_.reset();
  waiting_ = false;
  off_ = false;
}

void FramedScreen::SetupShows(const Placement& now) { setup_shown_ = now; }

void FramedScreen::Adopt(const Monitor& under, const Placement& now) {
  target_ = CoverTarget{under.path, under.name, under.device};
  place_ = now;
  waiting_ = false;
}

FramedScreen::Step FramedScreen::RunStarts(const Monitor& under, const Placement& now,
                                            const std::vector<Monitor>& monitors) {
  off_ = false;
  const std::optional<Placement> shown = std::exchange(setup_shown_, std::nullopt);
  // Placed by the clinician in setup mode, or a first run that knows no
  // monitor yet: where it is now is its own.
  if (!target_ || (shown && (!waiting_ || now != *shown))) {
    Adopt(under, now);
    return {};
  }
  // Shown by setup mode, or just opened: decided afresh.
  waiting_ = false;
  return Look(under, now, monitors);
}

FramedScreen::Step FramedScreen::Look(const Monitor& under, const Placement& now,
                                      const std::vector<Monitor>& monitors) {
  if (off_ || !target_) return {};
  // Without the system's identities, nothing is known of where the monitor
  // went: what is, stays.
  if (!target_->path.empty() && !IdentitiesKnown(monitors)) return {};
  const std::optional<Monitor> found = FindMonitor(*target_, monitors);
  if (!found) {
    if (waiting_) return {};
    waiting_ = true;
    return {Action::Hide, {}};
  }
  KeepAsLastSeen(*target_, *found);
  const bool returns = waiting_ || under.device != found->device;
  waiting_ = false;
  if (!returns) return {};
  // Back, or moved off its monitor by the system: to its place there.
  return {Action::Return, place_.value_or(now)};
}

void FramedScreen::Placed(const Placement& now) {
  if (!off_ && !waiting_ && target_) place_ = now;
}

void FramedScreen::Off() {
  off_ = true;
  waiting_ = false;
  target_.reset();
  place_.reset();
  setup_shown_.reset();
}

std::string FramedScreen::Note() const {
  if (!waiting_ || !target_) return {};
  return FillIn(kOverlayMissingText, {MonitorName(target_->name, target_->device)});
}
