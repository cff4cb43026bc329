// The program's own watch of its UI thread: when it clears the screen, and
// how the UI thread takes that back; and its volume step, by the guardian's
// rule, through an endpoint that follows the default device.

#include "guardian/screen_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Looks every 100 ms for 6 s at a beat that moves every period ms until a
// time, then at the given times; the moments at which the watch clears the
// screen.
TEST(ScreenWatchRule, ClearsOnceAfterTwoSecondsWithoutABeatAndAgainAfterTheThreadAnswered) {
  struct Case {
    const char* name;
    uint64_t period, until;         // a beat every period ms up to until
    std::vector<uint64_t> beats;    // and these
    std::vector<uint64_t> answers;  // when the UI thread takes a clearing back
    uint64_t overslept_look = 0;    // a look whose wait the machine slept 30 s through
    std::vector<uint64_t> clears;
  } const cases[] = {
      {"answering every 250 ms: never", 250, 6000, {}, {}, 0, {}},
      {"late within the limit: 1.9 s between beats", 1900, 6000, {}, {}, 0, {}},
      {"stuck: once, 2 s after the last beat", 0, 0, {0, 300}, {}, 0, {2300}},
      {"stuck for long: still once", 0, 0, {0}, {}, 0, {2000}},
      {"back again and stuck again: once more", 0, 0, {0, 3000}, {3000}, 0, {2000, 5000}},
      {"back, the clearing not taken yet: none again", 0, 0, {0, 3000}, {}, 0, {2000}},
      {"the machine slept through a look: its clock starts again", 0, 0, {0}, {}, 1000, {33000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenWatch watch;
    uint32_t beat = 0;
    std::vector<uint64_t> clears;
    for (uint64_t t = 0; t <= 6000; t += kScreenWatchLookMs) {
      const bool overslept = c.overslept_look != 0 && t == c.overslept_look;
      // The watch's clock went on through the sleep.
      const uint64_t now = t + (c.overslept_look != 0 && t >= c.overslept_look ? 30000 : 0);
      if ((c.period != 0 && t <= c.until && t % c.period == 0) || std::ranges::count(c.beats, t) != 0) ++beat;
      if (std::ranges::count(c.answers, t) != 0) (void)watch.Answered();
      if (watch.Look(now, kScreenWatchLookMs + (overslept ? 30000 : 0), beat)) {
        clears.push_back(now);
        watch.Cleared();
      }
    }
    EXPECT_EQ(clears, c.clears);
  }
}

TEST(ScreenWatchRule, TheUiThreadTakesEachClearingOnceAfterItIsDone) {
  ScreenWatch watch;
  EXPECT_EQ(watch.Answered(), std::nullopt);
  ASSERT_FALSE(watch.Look(1000, kScreenWatchLookMs, 1));
  ASSERT_TRUE(watch.Look(3100, kScreenWatchLookMs, 1));
  // The watch still clears while the UI thread comes back: it waits.
  std::thread clearing([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    watch.Cleared();
  });
  const std::optional<uint64_t> stood = watch.Answered();
  clearing.join();
  EXPECT_EQ(stood, 2100u);
  EXPECT_EQ(watch.Answered(), std::nullopt) << "once";
}

// Where the watch's set reaches the window only through the UI thread's own
// messages, the UI thread's wait takes them: it waits with the wait given,
// and a message taken meanwhile that asks again gets nothing.
TEST(ScreenWatchRule, TheUiThreadWaitsWithTheWaitGivenAndOnlyOnce) {
  ScreenWatch watch;
  int waits = 0;
  std::optional<uint64_t> nested = 1;
  watch.WaitWith([&] {
    if (++waits == 1) nested = watch.Answered();
    watch.Cleared();  // the set that came as a message
  });
  ASSERT_FALSE(watch.Look(1000, kScreenWatchLookMs, 1));
  ASSERT_TRUE(watch.Look(3100, kScreenWatchLookMs, 1));
  // Had the wait given not been used, this would end it.
  std::thread fallback([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    watch.Cleared();
  });
  EXPECT_EQ(watch.Answered(), 2100u);
  fallback.join();
  EXPECT_EQ(waits, 1);
  EXPECT_EQ(nested, std::nullopt);
}

// An endpoint whose device stands at a level; each default device's own.
struct Paths final : VolumePaths {
  std::vector<std::string> trace;
  DefaultDeviceChanges changes;
  float device_level = 0.2f;
  int32_t answer = kAudioOk;
  int made = 0;

  struct Watch final : DefaultDeviceWatch {
    explicit Watch(const DefaultDeviceChanges& c) : changes(c) {}
    uint32_t Changes() const override { return changes.Count(); }
    const DefaultDeviceChanges& changes;
  };
  struct Endpoint final : EndpointVolume {
    Endpoint(Paths& p, int n) : paths(p), number(n) {}
    void SetMasterVolumeLevelScalar(float level) override {
      paths.trace.push_back("set " + std::to_string(number) + " " + std::to_string(std::lround(level * 100)));
      result = paths.answer;
      if (result == kAudioOk) paths.device_level = level;
    }
    float GetMasterVolumeLevelScalar() override {
      result = kAudioOk;
      return paths.device_level;
    }
    int32_t LatestResult() const override { return result; }
    Paths& paths;
    int number;
    int32_t result = kAudioOk;
  };

  std::unique_ptr<DefaultDeviceWatch> WatchDefaultDevice() override { return std::make_unique<Watch>(changes); }
  std::unique_ptr<EndpointVolume> NewEndpointVolume() override {
    trace.push_back("new " + std::to_string(++made));
    return std::make_unique<Endpoint>(*this, made);
  }
  int16_t SetMixerVolume(int32_t&) override { return 0; }
};

TEST(ScreenWatchVolume, FullVolumeByTheGuardiansRuleWrittenAsTheProgramsOwnSets) {
  using enum FaultVolume::Way;
  struct Case {
    const char* name;
    int32_t cap, confirmed, read_back;
    float device;
    bool ui_inside_a_call;
    bool device_changed;
    bool ui_answered;  // the UI thread has taken the clearing since
    FaultVolume::Way way;
    int32_t level;
    std::vector<std::string> trace;  // after the endpoint was made
    int32_t confirmed_after;
  } const cases[] = {
      {"lowered: full volume, confirmed in the section", 100, 20, 2000, 0.2f, false, false, false, OwnObject,
       100, {"set 1 100"}, 100},
      {"capped as at exit", 80, 20, 2000, 0.2f, false, false, false, OwnObject, 80, {"set 1 80"}, 80},
      {"not lowered: left alone", 100, 100, 10000, 1.0f, false, false, false, NotLowered, 100, {}, 100},
      {"moved by the user since: left there", 100, 20, 2000, 0.55f, false, false, false, MovedByUser, 55, {}, 20},
      {"the UI thread stands still inside a volume call: left to the guardian", 100, 20, 2000, 0.2f, true, false,
       false, NoAnswer, 100, {}, 20},
      {"the default device changed: a new object for it", 100, 20, 2000, 0.2f, false, true, false, NewObject,
       100, {"new 2", "set 2 100"}, 100},
      {"the UI thread answered since the clearing: its own level stands", 100, 20, 2000, 0.2f, false, false, true,
       ProgramAnswers, 100, {}, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuardianSection section{};
    section.volume_cap = c.cap;
    section.level_confirmed = c.confirmed;
    section.read_back = c.read_back;
    section.level_in_flight = -1;
    Paths paths;
    paths.device_level = c.device;
    FollowedEndpoint endpoint(paths);  // made ahead, on the watch's thread
    paths.trace.clear();
    if (c.ui_inside_a_call) ASSERT_TRUE(TakeVolumeFields(section, VolumeWriter::UiThread));
    if (c.device_changed) paths.changes.OnDefaultDeviceChanged(DeviceFlow::Render, DeviceRole::Console);
    ScreenWatch watch;
    ASSERT_FALSE(watch.Look(0, kScreenWatchLookMs, 1));
    ASSERT_TRUE(watch.Look(2000, kScreenWatchLookMs, 1));
    watch.Cleared();
    if (c.ui_answered) ASSERT_TRUE(watch.Answered().has_value());
    const FaultVolume done = WatchRestoresVolume(section, endpoint, watch);
    EXPECT_EQ(done.way, c.way);
    EXPECT_EQ(done.level, c.level);
    EXPECT_EQ(paths.trace, c.trace);
    EXPECT_EQ(section.level_confirmed, c.confirmed_after);
    EXPECT_EQ(section.level_in_flight, -1);
    EXPECT_EQ(section.volume_writer,
              static_cast<uint32_t>(c.ui_inside_a_call ? VolumeWriter::UiThread : VolumeWriter::None));
  }
}

}  // namespace
