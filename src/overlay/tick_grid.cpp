/*
 * Integer arithmetic that places timer ticks on a fixed grid.
 */
#include "overlay/tick_grid.h"

int64_t CountsPerInterval(int64_t frequency, uint32_t interval_ms) { return frequency * interval_ms / 1000; }

int64_t NextDueIndex(int64_t elapsed, int64_t period) { return elapsed / period + 1; }

int64_t RelativeDueTime(int64_t counts, int64_t frequency) {
  constexpr int64_t kUnitsPerSecond = 10'000'000;  // of 100 ns
  // Adding frequency - 1 rounds up: 1 count at frequency 3 gives -3333334.
  return -((counts * kUnitsPerSecond + frequency - 1) / frequency);
}
