// The calls of one tick, and the watch that tells a host that is not
// answering from one that is only slow.

#include "host/host_watch.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/host_tick.h"

namespace {

// Records each call in asked, in order, so a test can compare the whole sequence. The version and
// active-state calls are recorded too, so a tick that made one of them would fail the comparison.
class AskedHost final : public HostLink {
 public:
  int32_t system = 1;
  std::vector<std::string> asked;
  void ReportVersion(int32_t&, int32_t&, int32_t&) override { asked.push_back("version"); }
  int32_t qvAPIGetSystemStatus() override { return asked.push_back("system"), system; }
  int32_t qvAPIGetFeedbackStatus() override { return asked.push_back("feedback"), 2; }
  void qvAPIGetAmplitudeValues(double* values) override {
    // Element 5 shows whether the buffer was cleared before the call, provided the test dirtied it
    // first. Only element 3 is written, so whatever else the reading holds afterwards came from
    // the caller.
    asked.push_back(values[5] == 0.0 ? "amplitudes" : "amplitudes into a used buffer");
    values[3] = 7.5;
  }
  void qvAPISetLumaveilStatus(int32_t) override { asked.push_back("active"); }
};

// Only system status 1 leads to a second call, and the mode then picks which one. With any other
// status in the table, 2, 0 or -1, the tick ends after the first call.
TEST(HostTick, TheSecondCallFollowsTheSystemStatusAndTheMode) {
  const struct {
    int32_t system;
    TickCalls calls;
    std::vector<std::string> asked;
  } cases[] = {
      {1, TickCalls::Feedback, {"system", "feedback"}},
      {1, TickCalls::Amplitudes, {"system", "amplitudes"}},
      {2, TickCalls::Feedback, {"system"}},
      {0, TickCalls::Amplitudes, {"system"}},
      {-1, TickCalls::Feedback, {"system"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "system " << c.system << (c.calls == TickCalls::Amplitudes ? " amplitudes" : ""));
    AskedHost host;
    host.system = c.system;
    HostReading reading;
    // Without this value the fake could not tell a cleared buffer from one that was never used,
    // and the check for 0.0 below would prove nothing.
    reading.amplitudes[5] = 9.0;  // left from an earlier tick
    ReadTick(host, c.calls, reading);
    EXPECT_EQ(host.asked, c.asked);
    EXPECT_EQ(reading.system, c.system);
    EXPECT_EQ(reading.calls, c.calls);
    // Two calls asked means that the second was made. When the tick stopped after the status, the
    // feedback and amplitudes are left unchecked.
    if (c.asked.size() == 2 && c.calls == TickCalls::Feedback) {
      EXPECT_EQ(reading.feedback, 2);
    }
    if (c.asked.size() == 2 && c.calls == TickCalls::Amplitudes) {
      EXPECT_EQ(reading.amplitudes[3], 7.5);
      EXPECT_EQ(reading.amplitudes[5], 0.0);
    }
  }
}

using Step = HostWatch::Step;

// One step the watch gave and the time of the look that gave it. The time is that of the look, not
// of the event: a call that returns at 4050 is seen at 4100.
struct Seen {
  int64_t at;
  Step step;
  friend bool operator==(const Seen&, const Seen&) = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
  // Indexed by the value of Step, so the names must stay in the enum's order, and a new step needs
  // its name here or the index runs past the end.
  const char* names[] = {"Nothing", "NotAnswering", "AskForHangReport", "Answered"};
  return out << names[static_cast<int>(s.step)] << " at " << s.at;
}

// A call made at 1000 that returns after `took` ms (never when negative),
// looked at every 100 ms until 9000, as the UI thread's timer does.
std::vector<Seen> Watch(HostWatch& watch, int64_t took) {
  std::vector<Seen> seen;
  constexpr int64_t kMade = 1000;
  for (int64_t now = 0; now <= 9000; now += 100) {
    HostCallState state;
    state.now_ms = now;
    // A call that took 0 ms is never seen under way, since the range from 1000 up to 1000 is
    // empty.
    const bool under_way = now >= kMade && (took < 0 || now < kMade + took);
    if (under_way) state.under_way = HostCallUnderWay{HostCall::GetFeedbackStatus, 12, kMade};
    // Set only for a call that reached the deadline, and kept for every later look. It carries the
    // same call number, 12, as the call under way above, and the exact time taken.
    if (took >= kHostDeadlineMs && now >= kMade + took) state.last_late = HostCallTook{12, took};
    // A look gives one step at most, so it is repeated until there is nothing more to do. Two
    // steps due at the same time are then both recorded at that time, instead of the second
    // slipping to the next look.
    for (Step step = watch.Look(state); step != Step::Nothing; step = watch.Look(state)) seen.push_back({now, step});
  }
  return seen;
}

// The call is made at 1000, so the 2000 ms deadline falls at 3000 and the hang report, due after
// 5000 ms, at 6000. A call of 3050 ms is seen to be over at 4100, yet the wait is 3050 and not
// 3100, because the time comes from last_late.
TEST(HostWatch, ACallPastTheDeadlineIsAHostThatIsNotAnswering) {
  const struct {
    const char* name;
    int64_t took;
    std::vector<Seen> seen;
    int64_t waited;
  } cases[] = {
      {"returns at once", 0, {}, 0},
      {"late within the limit", 1900, {}, 0},
      {"after the limit", 3050, {{3000, Step::NotAnswering}, {4100, Step::Answered}}, 3050},
      {"after the report", 6000, {{3000, Step::NotAnswering}, {6000, Step::AskForHangReport}, {7000, Step::Answered}},
       6000},
      {"never", -1, {{3000, Step::NotAnswering}, {6000, Step::AskForHangReport}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostWatch watch;
    EXPECT_EQ(Watch(watch, c.took), c.seen);
    EXPECT_EQ(watch.Waited(), c.waited);
    EXPECT_EQ(watch.NotAnswering(), c.took < 0);
    // With no step given, no call was ever waited for, and Call() has nothing to name.
    if (!c.seen.empty()) {
      EXPECT_EQ(watch.Call(), HostCall::GetFeedbackStatus);
    }
  }
}

// At 7000 a call made at 0 is past both limits at once. The steps still come one a look and in
// order, so the host is first told of as not answering and only then reported.
TEST(HostWatch, AFirstLookLateGivesEachStepOnceInTurn) {
  HostWatch watch;
  HostCallState state;
  state.now_ms = 7000;
  state.under_way = HostCallUnderWay{HostCall::SetLumaveilStatus, 3, 0};
  EXPECT_EQ(watch.Look(state), Step::NotAnswering);
  EXPECT_EQ(watch.Look(state), Step::AskForHangReport);
  EXPECT_EQ(watch.Look(state), Step::Nothing);
  // Returned, and later calls made since: the wait is timed by the watch.
  state.now_ms = 7400;
  // A different call number shows that call 3 returned. No last_late is given here, so the wait
  // runs from the start of call 3 to this look: 7400 - 0.
  state.under_way = HostCallUnderWay{HostCall::GetSystemStatus, 5, 7390};
  EXPECT_EQ(watch.Look(state), Step::Answered);
  EXPECT_EQ(watch.Waited(), 7400);
  // The next call that hangs is a new wait: told again, and reported again.
  state.now_ms = 13000;
  // Call 5 has been out since 7390, which makes 5610 ms, again past both limits.
  EXPECT_EQ(watch.Look(state), Step::NotAnswering);
  EXPECT_EQ(watch.Call(), HostCall::GetSystemStatus);
  EXPECT_EQ(watch.Look(state), Step::AskForHangReport);
}

// A reading is late when the late call's number, 8, lies between its first and last call, both
// included. So 7-8 and 8-9 are late, while 5-6 was over before it and 9-10 began after it.
TEST(HostWatch, OnlyTheAnswersOfTheLateCallAreLate) {
  HostWatch watch;
  HostCallState state;
  state.now_ms = 2500;
  state.under_way = HostCallUnderWay{HostCall::GetFeedbackStatus, 8, 0};
  ASSERT_EQ(watch.Look(state), Step::NotAnswering);
  const struct {
    uint64_t first, last;
    bool late;
  } readings[] = {{5, 6, false}, {7, 8, true}, {8, 8, true}, {8, 9, true}, {9, 10, false}};
  for (const auto& r : readings) {
    SCOPED_TRACE(testing::Message() << r.first << "-" << r.last);
    HostReading reading;
    reading.first_call = r.first;
    reading.last_call = r.last;
    EXPECT_EQ(watch.Late(reading), r.late);
  }
  // A watch that has waited for no call has no late number to compare with, so no reading is late.
  HostWatch fresh;
  HostReading any;
  any.first_call = 1;
  any.last_call = 2;
  EXPECT_FALSE(fresh.Late(any));
}

// Every way out of each of the watch's states (no call waited for; a call
// past the deadline; the same, reported), and the state each leaves: whether
// a call is still not answering, which, and whether the waited call's
// answers still count as late.
TEST(HostWatch, EveryWayOutOfEveryStateAndTheStateItLeaves) {
  struct Look {
    int64_t now;
    std::optional<HostCallUnderWay> under_way;
    Step step;
    bool not_answering;
  };
  // Both calls start at 0, so where one follows the other the start time cannot tell them apart.
  // The change of call must still give Answered, even though the second has itself been out for
  // 5100 ms by then.
  const HostCallUnderWay feedback{HostCall::GetFeedbackStatus, 4, 0}, amplitudes{HostCall::GetAmplitudeValues, 5, 0};
  // Made at 2100, so it is within the deadline at 4099, after 1999 ms, and past it at 4100.
  const HostCallUnderWay next{HostCall::GetSystemStatus, 6, 2100};
  const struct {
    const char* what;
    std::vector<Look> looks;
    HostCall call;  // after the last look
    bool fourth_late;  // the answers of call 4, the first that waited, count as late
  } cases[] = {
      {"none: no call, a call within the deadline", {{100, {}, Step::Nothing, false}, {1999, feedback, Step::Nothing, false}},
       HostCall::GetSystemStatus, false},
      {"none to waiting, back by returning with no call under way",
       {{2000, feedback, Step::NotAnswering, true}, {2100, {}, Step::Answered, false}, {2200, {}, Step::Nothing, false}},
       HostCall::GetFeedbackStatus, true},
      {"waiting, back by returning with the next call under way",
       {{2000, feedback, Step::NotAnswering, true}, {2100, next, Step::Answered, false}, {4099, next, Step::Nothing, false},
        {4100, next, Step::NotAnswering, true}},
       HostCall::GetSystemStatus, false},
      {"waiting to reported, a millisecond short first",
       {{2000, feedback, Step::NotAnswering, true}, {4999, feedback, Step::Nothing, true},
        {5000, feedback, Step::AskForHangReport, true}, {9000, feedback, Step::Nothing, true}},
       HostCall::GetFeedbackStatus, true},
      {"reported, back by returning with the next call under way",
       {{5000, feedback, Step::NotAnswering, true}, {5000, feedback, Step::AskForHangReport, true},
        {5100, amplitudes, Step::Answered, false}},
       HostCall::GetFeedbackStatus, true},
      {"reported, back, and a second wait is reported again",
       {{5000, feedback, Step::NotAnswering, true}, {5000, feedback, Step::AskForHangReport, true},
        {5100, {}, Step::Answered, false}, {9000, HostCallUnderWay{HostCall::GetAmplitudeValues, 5, 4000},
                                            Step::NotAnswering, true},
        {9000, HostCallUnderWay{HostCall::GetAmplitudeValues, 5, 4000}, Step::AskForHangReport, true}},
       HostCall::GetAmplitudeValues, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // One watch takes all the looks of a case, since each expected step depends on the state that
    // the looks before it left.
    HostWatch watch;
    for (const Look& look : c.looks) {
      SCOPED_TRACE(testing::Message() << "at " << look.now);
      HostCallState state;
      state.now_ms = look.now;
      state.under_way = look.under_way;
      EXPECT_EQ(watch.Look(state), look.step);
      EXPECT_EQ(watch.NotAnswering(), look.not_answering);
    }
    EXPECT_EQ(watch.Call(), c.call);
    // The answers of the call that was late stay late once it returned,
    // until another call is late.
    HostReading reading;
    // A reading made of call 4 alone. It stops counting as late once call 5 or 6 has become the
    // one waited for.
    reading.first_call = reading.last_call = 4;
    EXPECT_EQ(watch.Late(reading), c.fourth_late);
  }
}

}  // namespace
