// Start-up's deadline for the host's first call: 5 s of the call's own
// time, standing still while the program's own message shows; answered in
// time, or told late exactly once.

#include "host/startup_deadline.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// Pause, Resume and Answer report events to the deadline; Look and Left question it, through its
// methods Passed and Left.
enum class Do { Pause, Resume, Answer, Look, Left };

struct Step {
  Do what;
  int64_t at;  // on the steady clock; the call started at 1000
  // Answer and Look: whether true. Left: the milliseconds, -1 for none.
  int64_t expect = 0;
};

TEST(StartupDeadline, FiveSecondsOfTheCallsOwnTimeWithTheMessagesTimeLeftOut) {
  // Left gives no value while the deadline is paused; -1 lets a step expect that as a plain
  // number.
  constexpr int64_t kNone = -1;
  const struct {
    const char* name;
    // Steps run in order on one deadline, so the earlier ones count. Paused at 2000 and resumed at
    // 62000, the call has used 1000 ms and has 4000 left, which moves the deadline to 66000. A
    // second Pause at 3000 changes nothing: after a Resume at 4000 there are still 4000 ms left.
    std::vector<Step> steps;
  } cases[] = {
      {"answered just in time", {{Do::Left, 5999, 1}, {Do::Answer, 5999, true}, {Do::Look, 9000, false}}},
      {"answered at the deadline: late, told once",
       {{Do::Answer, 6000, false}, {Do::Look, 6000, true}, {Do::Look, 6100, false}, {Do::Answer, 6200, false}}},
      {"looked at before and at the deadline",
       {{Do::Look, 1000, false}, {Do::Left, 1000, 5000}, {Do::Look, 5999, false}, {Do::Look, 6000, true},
        {Do::Left, 7000, 0}}},
      {"answered after the look told it", {{Do::Look, 8000, true}, {Do::Answer, 8001, false}}},
      {"a message of 60 s, then the call back in time",
       {{Do::Pause, 2000}, {Do::Left, 2000, kNone}, {Do::Look, 50'000, false}, {Do::Left, 50'000, kNone},
        {Do::Resume, 62'000}, {Do::Left, 62'000, 4000}, {Do::Answer, 65'999, true}}},
      {"a message, then the call late",
       {{Do::Pause, 2000}, {Do::Resume, 62'000}, {Do::Look, 65'999, false}, {Do::Look, 66'000, true}}},
      {"the call back while its message shows", {{Do::Pause, 2000}, {Do::Answer, 90'000, true}}},
      {"paused twice, resumed once",
       {{Do::Pause, 2000}, {Do::Pause, 3000}, {Do::Resume, 4000}, {Do::Left, 4000, 4000}}},
      {"resumed without a pause", {{Do::Resume, 2000}, {Do::Left, 3000, 3000}}},
      {"two messages", {{Do::Pause, 2000}, {Do::Resume, 3000}, {Do::Pause, 4000}, {Do::Resume, 9000},
                        {Do::Left, 9000, 3000}, {Do::Look, 11'999, false}, {Do::Look, 12'000, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Started at 1000, so without a pause an answer at 5999 is in time and one at 6000 is late.
    StartupDeadline deadline(1000);
    for (const Step& step : c.steps) {
      SCOPED_TRACE(testing::Message() << "at " << step.at);
      switch (step.what) {
        case Do::Pause: deadline.Pause(step.at); break;
        case Do::Resume: deadline.Resume(step.at); break;
        case Do::Answer: EXPECT_EQ(deadline.Answered(step.at), step.expect != 0) << "answered"; break;
        // Passed reports a missed deadline once: true at 6000, then false at 6100. A late answer
        // does not use up that report, as the look at 6000 after it still gets true.
        case Do::Look: EXPECT_EQ(deadline.Passed(step.at), step.expect != 0) << "passed"; break;
        case Do::Left: EXPECT_EQ(deadline.Left(step.at).value_or(kNone), step.expect) << "left"; break;
      }
    }
  }
}

}  // namespace
