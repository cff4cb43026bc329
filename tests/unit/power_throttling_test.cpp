/*
 * Checks the fallback of RequestThrottlingOptOut, which asks through a callable for both opt-outs
 * (0x5), after a refusal for 0x1 alone, and reports which request was granted.
 */
#include "app/power_throttling.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(PowerThrottling, BothOptOutsAreAskedThenExecutionSpeedAlone) {
  struct Case {
    const char* name;
    std::vector<bool> answers;  // the system's, call by call
    ThrottlingOptOut result;
    std::vector<uint32_t> masks;
  } const cases[] = {
      {"Windows 11 takes both", {true}, ThrottlingOptOut::Both, {0x5}},
      {"an older Windows 10 refuses the timer flag", {false, true}, ThrottlingOptOut::ExecutionSpeedOnly, {0x5, 0x1}},
      {"refused outright", {false, false}, ThrottlingOptOut::Refused, {0x5, 0x1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> masks;
    const ThrottlingOptOut result = RequestThrottlingOptOut([&](uint32_t mask) {
      masks.push_back(mask);
      // The mask is recorded first, so size() - 1 is this call's index; a call beyond the listed
      // answers would read past their end.
      return c.answers[masks.size() - 1];
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(masks, c.masks);
  }
  EXPECT_EQ(RequestThrottlingOptOut({}), ThrottlingOptOut::Unavailable) << "Windows 7 lacks the function";
}

}  // namespace
