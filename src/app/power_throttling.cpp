/*
 * Tries the opt-outs from the widest to the narrowest through the caller's setter, and words the
 * outcome as a fixed line of text.
 */
#include "app/power_throttling.h"

ThrottlingOptOut RequestThrottlingOptOut(const std::function<bool(uint32_t control_mask)>& set) {
  // Calling an empty std::function would throw, so that case is answered first.
  if (!set) return ThrottlingOptOut::Unavailable;
  if (set(kThrottleExecutionSpeed | kThrottleTimerResolution)) return ThrottlingOptOut::Both;
  if (set(kThrottleExecutionSpeed)) return ThrottlingOptOut::ExecutionSpeedOnly;
  return ThrottlingOptOut::Refused;
}

std::string_view ThrottlingOptOutText(ThrottlingOptOut result) {
  switch (result) {
    case ThrottlingOptOut::Both:
      return "power throttling: opted out of execution-speed and timer-resolution throttling";
    case ThrottlingOptOut::ExecutionSpeedOnly:
      return "power throttling: opted out of execution-speed throttling; this Windows refused the timer-resolution "
             "opt-out";
    case ThrottlingOptOut::Refused:
      return "power throttling: this Windows refused the opt-out";
    case ThrottlingOptOut::Unavailable:
      return "power throttling: not on this Windows (no SetProcessInformation)";
  }
  // Every enumerator has returned by now; only a value cast from outside them gets here.
  return "power throttling: ?";
}
