#pragma once
// The tick timer's grid on the performance counter: ticks fall due at whole
// intervals from the grid's start, so the rate does not drift, and the
// waits for them are handed to a waitable timer.

#include <cstdint>

// Counter ticks in one interval of interval_ms, at the counter's frequency
// (ticks per second).
[[nodiscard]] int64_t CountsPerInterval(int64_t frequency, uint32_t interval_ms);

// The index on the grid of the next tick to fall due, elapsed counter ticks
// after its start: ticks that fell due meanwhile are skipped.
[[nodiscard]] int64_t NextDueIndex(int64_t elapsed, int64_t period);

// A wait of counts counter ticks as a waitable timer's due time: relative,
// so negative, in 100 ns units, and rounded up, so that it never ends before
// the tick is due.
[[nodiscard]] int64_t RelativeDueTime(int64_t counts, int64_t frequency);
