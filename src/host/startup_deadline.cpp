/*
 * Counts only unpaused time against the deadline; whichever of Answered and Passed succeeds first
 * leaves Waiting for good, so the other then returns false.
 */
#include "host/startup_deadline.h"

void StartupDeadline::Pause(int64_t now_ms) {
  if (paused_) return;
  // Taken before paused_ is set: afterwards Used returns the stored total, without the stretch
  // just run.
  used_ms_ = Used(now_ms);
  paused_ = true;
}

void StartupDeadline::Resume(int64_t now_ms) {
  if (!paused_) return;
  paused_ = false;
  since_ms_ = now_ms;
}

int64_t StartupDeadline::Used(int64_t now_ms) const {
  return paused_ ? used_ms_ : used_ms_ + (now_ms - since_ms_);
}

std::optional<int64_t> StartupDeadline::Left(int64_t now_ms) const {
  if (paused_) return std::nullopt;
  const int64_t left = deadline_ms_ - Used(now_ms);
  return left > 0 ? left : 0;
}

bool StartupDeadline::Answered(int64_t now_ms) {
  if (state_ != State::Waiting || Used(now_ms) >= deadline_ms_) return false;
  state_ = State::InTime;
  return true;
}

bool StartupDeadline::Passed(int64_t now_ms) {
  if (state_ != State::Waiting || Used(now_ms) < deadline_ms_) return false;
  state_ = State::Told;
  return true;
}
