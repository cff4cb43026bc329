#pragma once
// The stall clocks' time now, on the program's side and the guardian's
// alike: the system's unbiased interrupt time, which stands still while the
// machine sleeps, in milliseconds.

#include <windows.h>

#include <cstdint>

#include "guardian/guardian_rules.h"

[[nodiscard]] inline uint64_t StallClockNowMs() {
  ULONGLONG time = 0;
  QueryUnbiasedInterruptTime(&time);
  return StallClockMs(time);
}
