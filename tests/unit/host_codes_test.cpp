/*
 * Runs tables of fixed inputs through the host's version check and its status texts, tracing each
 * row's input so that a failure names it.
 */
#include "host/host_codes.h"

#include <gtest/gtest.h>

#include <climits>

TEST(HostVersion, VerdictOnJoinedDigits) {
  // The three parts are joined into one number, and 364 is the least that passes: 3,10,1 gives
  // 3101, but 2,9,9 gives 299. A negative part is refused.
  struct Case {
    int32_t major, minor, revision;
    bool supported;
  } const cases[] = {
      {3, 6, 3, false},     {3, 6, 4, true},   {4, 0, 0, true},   {3, 10, 1, true},
      {0, 3, 64, true},     {0, 3, 63, false}, {0, 0, 0, false},  {2, 9, 9, false},
      {INT_MAX, INT_MAX, INT_MAX, true},       {3, -6, 4, false}, {-3, 6, 4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.major << "," << c.minor << "," << c.revision);
    EXPECT_EQ(IsSupportedHostVersion(c.major, c.minor, c.revision), c.supported);
  }
}

TEST(HostCodes, SystemStatusTexts) {
  // Codes outside 0 to 5 give an empty text.
  const struct {
    int32_t status;
    const char* text;
  } cases[] = {
      {0, "Quorvane not active"},    {1, "Receiving data"},         {2, "Quorvane Paused"},
      {3, "Session stopped/ended"}, {4, "Quorvane program ended"}, {5, "Quorvane Initialised"},
      {6, ""},                       {-1, ""},                      {70000, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(SystemStatusText(c.status), c.text);
  }
}
