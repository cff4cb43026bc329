/*
 * Decides, from each new list of monitors, whether the overlay covers its target or hides and
 * waits for it. Resume or Choose sets target_; Look then matches it against the list and returns a
 * step only when the outcome changes, recording it in covered_ and waiting_. Note and PanelAbove
 * read that state, and End clears it.
 */
#include "overlay/screen_cover.h"

#include <algorithm>
#include <cstdint>
#include <limits>

bool IdentitiesKnown(const std::vector<Monitor>& monitors) {
  return std::ranges::any_of(monitors, [](const Monitor& m) { return !m.path.empty(); });
}

std::optional<Monitor> FindMonitor(const CoverTarget& target, const std::vector<Monitor>& monitors) {
  if (!target.path.empty() && IdentitiesKnown(monitors)) {
    std::optional<Monitor> found;
    for (const Monitor& m : monitors) {
      if (m.path != target.path) continue;
      // Two monitors of one model and serial may give one path: the output
      // it was last seen on decides.
      if (!found || m.device == target.device) found = m;
    }
    // No match by path ends the search here: falling back to the device name could pick a
    // different monitor now on that output.
    return found;
  }
  for (const Monitor& m : monitors) {
    if (m.device == target.device) return m;
  }
  return std::nullopt;
}

bool AskIdentities(bool given_last, bool shown_same) { return !given_last || !shown_same; }

void KeepAsLastSeen(CoverTarget& target, const Monitor& found) {
  target.device = found.device;
  // A stored path is never replaced, as it is the identity the target is matched by.
  if (target.path.empty()) target.path = found.path;
  if (!found.name.empty()) target.name = found.name;
}

std::string MonitorName(const std::string& name, const std::string& device) {
  return name.empty() ? device : name;
}

ScreenRect BroughtOnto(const ScreenRect& rect, const std::vector<Monitor>& monitors) {
  const auto gap = [&](const ScreenRect& m) {
    // How far the rectangle lies from the monitor, edge to edge.
    const int64_t dx = std::max<int64_t>({0, int64_t{m.left} - (int64_t{rect.left} + rect.width),
                                          int64_t{rect.left} - (int64_t{m.left} + m.width)});
    const int64_t dy = std::max<int64_t>({0, int64_t{m.top} - (int64_t{rect.top} + rect.height),
                                          int64_t{rect.top} - (int64_t{m.top} + m.height)});
    // Squared distance is enough for ranking: 30 across and 40 down give 2500.
    return dx * dx + dy * dy;
  };
  const Monitor* nearest = nullptr;
  int64_t nearest_gap = std::numeric_limits<int64_t>::max();
  for (const Monitor& m : monitors) {
    // Touching is not meeting: the rectangle must share some area.
    const bool meets = rect.left < m.rect.left + m.rect.width && m.rect.left < rect.left + rect.width &&
                       rect.top < m.rect.top + m.rect.height && m.rect.top < rect.top + rect.height;
    if (meets) return rect;
    if (const int64_t g = gap(m.rect); g < nearest_gap) nearest_gap = g, nearest = &m;
  }
  if (nearest == nullptr) return rect;
  const ScreenRect& m = nearest->rect;
  ScreenRect moved = rect;
  // The inner max keeps clamp's upper bound from falling below its lower one, so a rectangle wider
  // than the monitor aligns with its left edge. On a monitor from 0 to 1920, one 400 wide at 2500
  // moves to 1520.
  moved.left = std::clamp(rect.left, m.left, std::max(m.left, m.left + m.width - rect.width));
  moved.top = std::clamp(rect.top, m.top, std::max(m.top, m.top + m.height - rect.height));
  return moved;
}

void ScreenCover::Resume(const CoverTarget& target) {
  target_ = target;
  covered_.reset();
  waiting_ = false;
  duplicate_ = false;
  refused_.reset();
}

bool ScreenCover::Choose(const Monitor& under) {
  // Cleared first, so a refused choice also drops the earlier cover.
  End();
  if (under.duplicate) {
    refused_ = MonitorName(under.name, under.device);
    return false;
  }
  target_ = CoverTarget{under.path, under.name, under.device};
  return true;
}

void ScreenCover::End() {
  target_.reset();
  covered_.reset();
  waiting_ = false;
  duplicate_ = false;
  refused_.reset();
}

ScreenCover::Step ScreenCover::Look(const std::vector<Monitor>& monitors) {
  if (!target_) return {};
  // Without the system's identities, nothing is known of where the monitor
  // went: what is, stays; a window not yet shown waits.
  if (!target_->path.empty() && !IdentitiesKnown(monitors)) {
    if (covered_ || waiting_) return {};
    waiting_ = true;
    return {Action::Hide, {}};
  }
  const std::optional<Monitor> found = FindMonitor(*target_, monitors);
  if (!found || found->duplicate) {
    // Updated even while already waiting, so that Note can change its reason without a new step.
    duplicate_ = found.has_value();
    // Forgotten so that the same monitor, once back, differs from covered_ and yields Cover again.
    covered_.reset();
    if (waiting_) return {};
    waiting_ = true;
    return {Action::Hide, {}};
  }
  KeepAsLastSeen(*target_, *found);
  waiting_ = false;
  duplicate_ = false;
  if (covered_ == found) return {};
  covered_ = found;
  return {Action::Cover, *found};
}

bool ScreenCover::PanelAbove(const Monitor& panel_monitor) const {
  return covered_ && covered_->device == panel_monitor.device;
}

std::string ScreenCover::Note() const {
  // A refusal is checked first because it leaves no target and waiting_ false.
  if (refused_) return FillIn(kCoverRefusedText, {*refused_});
  if (!waiting_) return {};
  // target_ is set here: waiting_ turns true only in Look with a target, and End clears both.
  const std::string name = MonitorName(target_->name, target_->device);
  return FillIn(duplicate_ ? kCoverDuplicatedText : kCoverMissingText, {name});
}
