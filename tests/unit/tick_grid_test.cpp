// The tick timer's grid: intervals in counter ticks at the frequencies
// Windows' performance counter runs at, the next due tick after a late
// one, and the waitable timer's due times.

#include "overlay/tick_grid.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t kTenMegahertz = 10'000'000;  // Windows 10 and later
constexpr int64_t kAcpiTimer = 3'579'545;      // older machines
constexpr int64_t kProcessorClock = 2'648'441'000;  // the processor's clock (Windows 7)

TEST(TickGrid, AnIntervalInCounterTicks) {
  const struct {
    int64_t frequency;
    uint32_t interval_ms;
    int64_t counts;
  } cases[] = {
      {kTenMegahertz, 4, 40'000},          {kTenMegahertz, 1000, 10'000'000},
      {kAcpiTimer, 4, 14'318},             {kAcpiTimer, 100, 357'954},
      {kProcessorClock, 1000, kProcessorClock}, {kProcessorClock, 4, 10'593'764},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.interval_ms << " ms at " << c.frequency);
    EXPECT_EQ(CountsPerInterval(c.frequency, c.interval_ms), c.counts);
  }
}

// A tick made late is followed by the next one on the grid; those that fell
// due meanwhile are skipped, never made up.
TEST(TickGrid, TheNextTickIsTheNextOnTheGrid) {
  const struct {
    int64_t elapsed;
    int64_t next;
  } cases[] = {{0, 1}, {39'999, 1}, {40'000, 2}, {40'001, 2}, {130'000, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.elapsed);
    EXPECT_EQ(NextDueIndex(c.elapsed, 40'000), c.next);
  }
}

// Negative: relative to now (a positive one is a time of day in 1601, past
// at once, and the thread would spin until the tick); 100 ns units; never
// short of the tick.
TEST(TickGrid, AWaitIsARelativeDueTimeInHundredsOfNanoseconds) {
  const struct {
    int64_t counts, frequency, due;
  } cases[] = {
      {40'000, kTenMegahertz, -40'000},         {1, kTenMegahertz, -1},
      {kTenMegahertz, kTenMegahertz, -10'000'000}, {14'318, kAcpiTimer, -40'000} /* 39,999.5 */,
      {1, kAcpiTimer, -3} /* 2.8 */,             {10'593'764, kProcessorClock, -40'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.counts << " at " << c.frequency);
    EXPECT_EQ(RelativeDueTime(c.counts, c.frequency), c.due);
  }
}

}  // namespace
