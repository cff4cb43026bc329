#include "audio/volume_output.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio/windows_version.h"
#include "diagnostics/diagnostic_log.h"

namespace {

using Trace = std::vector<std::string>;

constexpr int32_t kDeviceInvalidated = static_cast<int32_t>(0x88890004);  // AUDCLNT_E_DEVICE_INVALIDATED
constexpr int32_t kInvalidArgument = static_cast<int32_t>(0x80070057);    // E_INVALIDARG
constexpr int32_t kNotFound = static_cast<int32_t>(0x80070490);           // E_NOTFOUND

// The endpoint path's objects and watch, with one journal: "watch",
// "unwatch", "new N", "set N", "end N".
struct FakePaths final : VolumePaths {
  Trace trace;
  std::vector<float> scalars;  // every scalar that reached an endpoint
  std::vector<int32_t> mixer_levels;
  int16_t mixer_result = -1;
  int made = 0;
  int watches = 0;
  bool can_watch = true;
  int32_t opened = kAudioOk;  // construction's answer for the next objects
  int32_t answer = kAudioOk;  // every set call's answer
  int dead_through = 0;       // objects numbered up to this one died: their calls are invalidated
  std::function<void()> during_lookup;
  std::function<void()> during_set;  // runs inside every set call
  std::atomic<int> device{0};  // the system's default device, as a lookup finds it
  // The device's kind and the id of the device it belongs to.
  AudioDevice described{1, "{1}.HDAUDIO\\FUNC_01&VEN_10EC&DEV_0256\\4&1a2b3c4d&0&0001"};
  DefaultDeviceChanges changes;
  // The device's level as a read finds it: the last scalar a set landed,
  // unless the user moved it.
  float device_level = 1.0f;
  int32_t read_answer = kAudioOk;  // every read call's answer
  int reads = 0;

  void ChangeDefault(DeviceFlow flow = DeviceFlow::Render, DeviceRole role = DeviceRole::Console) {
    changes.OnDefaultDeviceChanged(flow, role);
  }

  std::unique_ptr<DefaultDeviceWatch> WatchDefaultDevice() override;
  std::unique_ptr<EndpointVolume> NewEndpointVolume() override;
  int16_t SetMixerVolume(int32_t& level) override {
    mixer_levels.push_back(level);
    return mixer_result;
  }
  uint32_t LatestMixerAnswer() const override { return mixer_result == 0 ? mixer_answer : 0; }
  uint32_t mixer_answer = 11;  // MMSYSERR_INVALPARAM
};

class FakeWatch final : public DefaultDeviceWatch {
 public:
  explicit FakeWatch(FakePaths& paths) : paths_(paths) {}
  ~FakeWatch() override { paths_.trace.push_back("unwatch"); }
  uint32_t Changes() const override { return paths_.changes.Count(); }

 private:
  FakePaths& paths_;
};

class FakeEndpoint final : public EndpointVolume {
 public:
  FakeEndpoint(FakePaths& paths, int number)
      : device(paths.device.load()), paths_(paths), number_(number), opened_(paths.opened == kAudioOk),
        result_(paths.opened) {
    paths_.trace.push_back("new " + std::to_string(number_));
  }
  ~FakeEndpoint() override { paths_.trace.push_back("end " + std::to_string(number_)); }
  void SetMasterVolumeLevelScalar(float level) override {
    paths_.trace.push_back("set " + std::to_string(number_));
    if (paths_.during_set) std::exchange(paths_.during_set, {})();
    if (!opened_) return;  // no volume interface: the call goes nowhere
    if (number_ <= paths_.dead_through) {
      result_ = kDeviceInvalidated;
      return;
    }
    paths_.scalars.push_back(level);
    result_ = paths_.answer;
    if (result_ == kAudioOk) paths_.device_level = level;
  }
  float GetMasterVolumeLevelScalar() override {
    ++paths_.reads;
    if (!opened_) return 0.0f;
    result_ = paths_.read_answer;
    return result_ == kAudioOk ? paths_.device_level : 0.0f;
  }
  int32_t LatestResult() const override { return result_; }
  AudioDevice Device() const override { return opened_ ? device_ : AudioDevice{}; }

  const int device;

 private:
  FakePaths& paths_;
  int number_;
  bool opened_;
  int32_t result_;
  AudioDevice device_ = paths_.described;
};

std::unique_ptr<DefaultDeviceWatch> FakePaths::WatchDefaultDevice() {
  ++watches;
  trace.push_back("watch");
  return can_watch ? std::make_unique<FakeWatch>(*this) : nullptr;
}

std::unique_ptr<EndpointVolume> FakePaths::NewEndpointVolume() {
  auto object = std::make_unique<FakeEndpoint>(*this, ++made);
  if (during_lookup) during_lookup();
  return object;
}

OptionsRecord EndpointOptions() {
  OptionsRecord options;
  options.VolumeMaximum = 100;
  options.UseEndpointVolume = -1;
  options.AudioActive = 1;
  return options;
}

int DeviceOf(const VolumeOutput& output) {
  return static_cast<const FakeEndpoint*>(output.EndpointVolumeObject())->device;
}

}  // namespace

TEST(SetVolume, CapsInPlaceAndChoosesThePath) {
  struct Case {
    const char* name;
    int32_t level;
    int16_t maximum;
    bool endpoint;
    int16_t audio;
    int32_t level_after;
    std::vector<float> scalars;
    std::vector<int32_t> mixer_levels;
    int16_t result;
  } const cases[] = {
      {"above the maximum", 120, 80, true, 1, 80, {0.8f}, {}, 0},
      {"at the maximum", 80, 80, true, 1, 80, {0.8f}, {}, 0},
      {"maximum 0 silences", 50, 0, true, 1, 0, {0.0f}, {}, 0},
      {"level 0 stays", 0, 0, true, 1, 0, {0.0f}, {}, 0},
      {"no lower bound", -5, 100, true, 1, -5, {-0.05f}, {}, 0},
      {"audio off: capped, nothing made or watched", 120, 80, true, 0, 80, {}, {}, 0},
      {"mixer path gets the capped level", 120, 80, false, 1, 80, {}, {80}, -1},
      {"mixer path with audio off still goes to the mixer", 120, 70, false, 0, 70, {}, {70}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OptionsRecord options;
    options.VolumeMaximum = c.maximum;
    options.UseEndpointVolume = c.endpoint ? -1 : 0;
    options.AudioActive = c.audio;
    FakePaths paths;
    VolumeOutput output(options, paths);
    int32_t level = c.level;
    EXPECT_EQ(output.SetVolume(level), c.result);
    EXPECT_EQ(level, c.level_after);
    EXPECT_EQ(paths.scalars, c.scalars);
    EXPECT_EQ(paths.mixer_levels, c.mixer_levels);
    EXPECT_EQ(output.EndpointVolumeObject() != nullptr, !c.scalars.empty());
    EXPECT_EQ(paths.watches, c.scalars.empty() ? 0 : 1);
  }
}

TEST(SetVolume, CapWritesIntoTheSettingsFieldItIsGiven) {
  OptionsRecord options = EndpointOptions();
  options.VolumeInhibit = 90;
  options.VolumeMaximum = 70;
  FakePaths paths;
  VolumeOutput output(options, paths);
  (void)output.SetVolume(options.VolumeInhibit);
  EXPECT_EQ(options.VolumeInhibit, 70);
  EXPECT_EQ(paths.scalars, (std::vector<float>{0.7f}));
}

TEST(SetVolume, OneLookupServesAThousandCalls) {
  const OptionsRecord options = EndpointOptions();
  FakePaths paths;
  VolumeOutput output(options, paths);
  for (int i = 0; i < 1000; ++i) {
    int32_t level = i % 101;
    (void)output.SetVolume(level);
  }
  EXPECT_EQ(paths.made, 1);
  EXPECT_EQ(paths.watches, 1);
  EXPECT_EQ(paths.scalars.size(), 1000u);
  EXPECT_EQ(paths.scalars.back(), 0.9f) << "the last call's level, 999 % 101 = 90";
}

TEST(SetVolume, WhatMakesTheNextCallLookTheDeviceUpAfresh) {
  const Trace kept{"watch", "new 1", "set 1", "set 1"};
  // A replacement is opened before the object it replaces ends.
  const Trace afresh{"watch", "new 1", "set 1", "new 2", "end 1", "set 2"};
  const Trace unwatched{"watch", "new 1", "set 1", "watch", "new 2", "end 1", "set 2"};
  struct Case {
    const char* name;
    std::function<void(FakePaths&)> before;   // the first call
    std::function<void(FakePaths&)> between;  // the two calls
    const Trace& trace;
  } const cases[] = {
      {"nothing", {}, {}, kept},
      {"the default render device for the console changed", {}, [](FakePaths& p) { p.ChangeDefault(); },
       afresh},
      {"only the multimedia role's default changed", {},
       [](FakePaths& p) { p.ChangeDefault(DeviceFlow::Render, DeviceRole::Multimedia); }, kept},
      {"only the default capture device changed", {},
       [](FakePaths& p) { p.ChangeDefault(DeviceFlow::Capture, DeviceRole::Console); }, kept},
      {"the set call failed: the device went away", [](FakePaths& p) { p.answer = kDeviceInvalidated; },
       {}, afresh},
      {"the set call refused the value", [](FakePaths& p) { p.answer = kInvalidArgument; }, {}, afresh},
      {"the set call is not implemented (Wine)", [](FakePaths& p) { p.answer = kAudioNotImplemented; }, {},
       kept},
      {"the lookup found no device", [](FakePaths& p) { p.opened = kNotFound; },
       [](FakePaths& p) { p.opened = kAudioOk; }, afresh},
      {"nothing tells of device changes", [](FakePaths& p) { p.can_watch = false; }, {}, unwatched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OptionsRecord options = EndpointOptions();
    FakePaths paths;
    VolumeOutput output(options, paths);
    int32_t first = 40, second = 60;
    if (c.before) c.before(paths);
    (void)output.SetVolume(first);
    if (c.between) c.between(paths);
    (void)output.SetVolume(second);
    EXPECT_EQ(paths.trace, c.trace);
  }
}

// The kept object can die with no change of default device (a driver
// update, the audio service restarted). The call that finds it dead must
// still land, for it may be the last one: the full volume at exit.
TEST(SetVolume, ACallThatFindsTheKeptObjectDeadLooksUpOnceMoreAndLands) {
  struct Case {
    const char* name;
    std::function<void(FakePaths&)> between;  // the first call and the rest
    int calls;
    Trace trace;
    std::vector<float> scalars;
  } const cases[] = {
      {"the kept object died: the same call reaches a fresh one, with the watch renewed",
       [](FakePaths& p) { p.dead_through = 1; }, 3,
       {"watch", "new 1", "set 1", "set 1", "unwatch", "watch", "new 2", "end 1", "set 2", "set 2"},
       {0.4f, 0.6f, 0.6f}},
      {"it died and the device went with it: one retry, then one lookup a call, the watch kept",
       [](FakePaths& p) { p.dead_through = 1, p.opened = kNotFound; }, 3,
       {"watch", "new 1", "set 1", "set 1", "unwatch", "watch", "new 2", "end 1", "set 2", "new 3", "end 2",
        "set 3"},
       {0.4f}},
      {"no device at all: one lookup a call, never two", [](FakePaths&) {}, 3,
       {"watch", "new 1", "set 1", "new 2", "end 1", "set 2", "new 3", "end 2", "set 3"}, {}},
      {"a fresh object that fails is not looked up again in the same call",
       [](FakePaths& p) { p.ChangeDefault(), p.dead_through = 2; }, 2,
       {"watch", "new 1", "set 1", "new 2", "end 1", "set 2"}, {0.4f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OptionsRecord options = EndpointOptions();
    FakePaths paths;
    if (c.scalars.empty()) paths.opened = kNotFound;
    VolumeOutput output(options, paths);
    int32_t first = 40;
    (void)output.SetVolume(first);
    c.between(paths);
    for (int i = 1; i < c.calls; ++i) {
      int32_t level = 60;
      (void)output.SetVolume(level);
    }
    EXPECT_EQ(paths.trace, c.trace);
    EXPECT_EQ(paths.scalars, c.scalars);
  }
}

TEST(SetVolume, AChangeReportedDuringTheLookupIsTakenUpByTheNextCall) {
  const OptionsRecord options = EndpointOptions();
  FakePaths paths;
  VolumeOutput output(options, paths);
  // The device changes after the lookup found the old one, and is reported
  // before the call ends.
  paths.during_lookup = [&paths] {
    if (paths.device == 1) return;
    paths.device = 1;
    paths.ChangeDefault();
  };
  int32_t level = 50;
  (void)output.SetVolume(level);
  EXPECT_EQ(DeviceOf(output), 0);
  (void)output.SetVolume(level);
  EXPECT_EQ(DeviceOf(output), 1);
  (void)output.SetVolume(level);
  EXPECT_EQ(paths.made, 2);
}

TEST(SetVolume, NoChangeIsLostToNotificationsFromAnotherThread) {
  const OptionsRecord options = EndpointOptions();
  FakePaths paths;
  VolumeOutput output(options, paths);
  constexpr int kChanges = 20000;
  std::atomic<bool> calling = false, done = false;
  // As the system does: the default device changes, then the change is told.
  std::thread system([&] {
    while (!calling) std::this_thread::yield();
    for (int device = 1; device <= kChanges; ++device) {
      paths.device = device;
      paths.ChangeDefault();
    }
    done = true;
  });
  int32_t level = 50;
  while (!done) {
    (void)output.SetVolume(level);
    calling = true;
  }
  system.join();
  (void)output.SetVolume(level);
  EXPECT_EQ(DeviceOf(output), kChanges);
}

TEST(SetVolume, ReleaseEndsTheObjectThenTheWatchAndTheNextCallStartsAfresh) {
  const OptionsRecord options = EndpointOptions();
  FakePaths paths;
  {
    VolumeOutput output(options, paths);
    int32_t level = 50;
    (void)output.SetVolume(level);
    output.Release();
    EXPECT_EQ(output.EndpointVolumeObject(), nullptr);
    (void)output.SetVolume(level);
  }
  EXPECT_EQ(paths.trace, (Trace{"watch", "new 1", "set 1", "end 1", "unwatch", "watch", "new 2", "set 2",
                                "end 2", "unwatch"}));
}

// The fault path, on its own thread while the UI thread stands still: full
// volume capped as at exit, through the endpoint object that thread made in
// its own apartment (made anew should the default device have changed
// since), or a new one where that one does not take it. The UI thread's
// kept object is never touched from there.
TEST(RestoreAfterFault, SetsFullVolumeThroughItsOwnObjectOrANewOne) {
  using enum FaultVolume::Way;
  struct Case {
    const char* name;
    std::function<void(OptionsRecord&, FakePaths&)> arrange;
    bool before_any_call;
    bool inside_a_call;
    bool own_object;
    FaultVolume::Way way;
    int32_t level;
    uint32_t answer;
    Trace trace;  // from the fault on
    std::vector<float> scalars;
    std::vector<int32_t> mixer_levels;
  } const cases[] = {
      {"its own object", {}, false, false, true, OwnObject, 100, 0, {"set 2"}, {1.0f}, {}},
      {"capped as at exit", [](OptionsRecord& o, FakePaths&) { o.VolumeMaximum = 80; }, false, false, true,
       OwnObject, 80, 0, {"set 2"}, {0.8f}, {}},
      {"Wine's endpoint, which implements no set call, keeps it",
       [](OptionsRecord&, FakePaths& p) { p.answer = kAudioNotImplemented; }, false, false, true, OwnObject, 100,
       0x80004001, {"set 2"}, {1.0f}, {}},
      {"the UI thread stopped inside a volume call: its kept object stays untouched", {}, false, true, true,
       OwnObject, 100, 0, {"set 2"}, {1.0f}, {}},
      {"its own object died: a new one", [](OptionsRecord&, FakePaths& p) { p.dead_through = 2; }, false, false,
       true, NewObject, 100, 0, {"set 2", "new 3", "set 3", "end 3"}, {1.0f}, {}},
      {"the default device changed since its own object was made: made anew for the new one",
       [](OptionsRecord&, FakePaths& p) { p.ChangeDefault(); }, false, false, true, NewObject, 100, 0,
       {"new 3", "end 2", "set 3"}, {1.0f}, {}},
      {"a change of another device's default is no change",
       [](OptionsRecord&, FakePaths& p) { p.ChangeDefault(DeviceFlow::Capture); }, false, false, true, OwnObject,
       100, 0, {"set 2"}, {1.0f}, {}},
      {"no object of its own was made: a new one", {}, false, false, false, NewObject, 100, 0,
       {"new 2", "set 2", "end 2"}, {1.0f}, {}},
      {"a fault before any volume call, the settings perhaps not loaded: nothing touched", {}, true, false, true,
       NoneYet, 100, 0, {}, {}, {}},
      {"no device: the new object's answer is told",
       [](OptionsRecord&, FakePaths& p) { p.dead_through = 2, p.opened = kNotFound; }, false, false, true,
       NewObject, 100, 0x80070490, {"set 2", "new 3", "set 3", "end 3"}, {}, {}},
      {"audio output off: nothing touched", [](OptionsRecord& o, FakePaths&) { o.AudioActive = 0; }, false, false,
       true, AudioOff, 100, 0, {}, {}, {}},
      {"the mixer path", [](OptionsRecord& o, FakePaths&) { o.UseEndpointVolume = 0, o.VolumeMaximum = 90; },
       false, false, true, Mixer, 90, 0, {}, {}, {90}},
      {"the mixer refuses", [](OptionsRecord& o, FakePaths& p) { o.UseEndpointVolume = 0, p.mixer_result = 0; },
       false, false, true, Mixer, 100, 11, {}, {}, {100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OptionsRecord options = EndpointOptions();
    FakePaths paths;
    DiagnosticLog log([] { return int64_t{0}; });
    VolumeOutput output(options, paths, &log);
    if (!c.before_any_call) {
      int32_t inhibit = 20;
      (void)output.SetVolume(inhibit);
    } else {
      ++paths.made;  // numbered as if the UI thread had made its object
    }
    // Made on the fault path's volume thread once the panel showed.
    std::unique_ptr<FollowedEndpoint> own = c.own_object ? std::make_unique<FollowedEndpoint>(paths) : nullptr;
    (void)log.TakePending();
    paths.trace.clear();
    paths.scalars.clear();
    if (c.arrange) c.arrange(options, paths);

    // What the fault path did, as it stands when it is done.
    FaultVolume done;
    Trace trace;
    std::vector<float> scalars;
    auto fault = [&] {
      paths.trace.clear();
      paths.scalars.clear();
      done = output.RestoreAfterFault(own.get());
      trace = paths.trace;
      scalars = paths.scalars;
    };
    if (c.inside_a_call) {
      paths.during_set = fault;
      int32_t inhibit = 20;
      (void)output.SetVolume(inhibit);
    } else {
      fault();
    }
    EXPECT_EQ(done.way, c.way);
    EXPECT_EQ(done.level, c.level);
    EXPECT_EQ(done.answer, c.answer);
    EXPECT_FALSE(done.by_guardian);
    EXPECT_EQ(trace, c.trace);
    EXPECT_EQ(scalars, c.scalars);
    EXPECT_EQ(paths.mixer_levels, c.mixer_levels);
    EXPECT_EQ(log.TakePending(), "");
  }
}

namespace {

struct Sent {
  int32_t level, cap;
  std::optional<int32_t> read_back;
  bool taken = true;
  bool operator==(const Sent&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Sent& s) {
  return out << "{" << s.level << ", " << s.cap << ", " << (s.read_back ? std::to_string(*s.read_back) : "none")
             << (s.taken ? "" : ", not taken") << "}";
}

// Each set told before and after, in pairs, with the paths' calls between.
struct RecordingWatch final : VolumeWatch {
  explicit RecordingWatch(const std::vector<float>* scalars = nullptr) : scalars_(scalars) {}
  std::vector<Sent> sent;
  std::optional<std::pair<int32_t, int32_t>> sending;
  size_t sets_before = 0;
  void VolumeSending(int32_t level, int32_t cap) override {
    EXPECT_FALSE(sending.has_value()) << "told twice before";
    sending = {level, cap};
    if (scalars_ != nullptr) sets_before = scalars_->size();
  }
  void VolumeSent(int32_t level, bool taken, std::optional<int32_t> read_back) override {
    ASSERT_TRUE(sending.has_value()) << "told after without before";
    EXPECT_EQ(sending->first, level);
    if (scalars_ != nullptr) EXPECT_GT(scalars_->size(), sets_before) << "the set came between";
    sent.push_back({level, sending->second, read_back, taken});
    sending.reset();
  }

 private:
  const std::vector<float>* scalars_;
};

}  // namespace

// What the guardian hears: every level that reached a path, the cap, and
// the device's level read once after each new level the device took; none
// where the set or the read was refused, or on the mixer path.
TEST(VolumeWatch, HearsEveryLevelSentWithTheDevicesLevelReadBackOncePerLevel) {
  struct Case {
    const char* name;
    std::function<void(OptionsRecord&, FakePaths&)> arrange;
    std::vector<int32_t> levels;
    std::vector<Sent> sent;
    int reads;
  } const cases[] = {
      {"each new level read once", {}, {20, 20, 100, 100, 20},
       {{20, 100, 2000}, {20, 100, 2000}, {100, 100, 10000}, {100, 100, 10000}, {20, 100, 2000}}, 3},
      {"capped as sent", [](OptionsRecord& o, FakePaths&) { o.VolumeMaximum = 80; }, {120, 50},
       {{80, 80, 8000}, {50, 80, 5000}}, 2},
      {"Wine's endpoint does not implement the set: taken at its word, nothing read",
       [](OptionsRecord&, FakePaths& p) { p.answer = kAudioNotImplemented; }, {20, 100},
       {{20, 100, std::nullopt}, {100, 100, std::nullopt}}, 0},
      {"the device refuses the set: not taken, nothing read",
       [](OptionsRecord&, FakePaths& p) { p.answer = static_cast<int32_t>(0x88890004); }, {20, 100},
       {{20, 100, std::nullopt, false}, {100, 100, std::nullopt, false}}, 0},
      {"the read refused", [](OptionsRecord&, FakePaths& p) { p.read_answer = kAudioNotImplemented; }, {20, 20},
       {{20, 100, std::nullopt}, {20, 100, std::nullopt}}, 1},
      {"audio output off: nothing sent, nothing heard", [](OptionsRecord& o, FakePaths&) { o.AudioActive = 0; },
       {20, 100}, {}, 0},
      {"the mixer: its level is not read", [](OptionsRecord& o, FakePaths&) { o.UseEndpointVolume = 0; }, {20},
       {{20, 100, std::nullopt}}, 0},
      {"the mixer sets nothing: not taken",
       [](OptionsRecord& o, FakePaths& p) {
         o.UseEndpointVolume = 0;
         p.mixer_result = 0;
       },
       {20}, {{20, 100, std::nullopt, false}}, 0},
      {"a negative level is told as it is sent", {}, {-5}, {{-5, 100, std::nullopt, true}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OptionsRecord options = EndpointOptions();
    FakePaths paths;
    if (c.arrange) c.arrange(options, paths);
    VolumeOutput output(options, paths);
    RecordingWatch watch(options.UseEndpointVolume != 0 ? &paths.scalars : nullptr);
    output.WatchedBy(&watch);
    for (int32_t level : c.levels) (void)output.SetVolume(level);
    EXPECT_EQ(watch.sent, c.sent);
    EXPECT_FALSE(watch.sending.has_value());
    EXPECT_EQ(paths.reads, c.reads);
  }

  // A new object (another default device) is read afresh at the same level.
  OptionsRecord options = EndpointOptions();
  FakePaths paths;
  VolumeOutput output(options, paths);
  RecordingWatch watch;
  output.WatchedBy(&watch);
  int32_t level = 20;
  (void)output.SetVolume(level);
  paths.ChangeDefault();
  paths.device_level = 0.9f;  // the new device: set below, then read
  (void)output.SetVolume(level);
  EXPECT_EQ(paths.reads, 2);
}

// After the guardian set the device while the UI thread stood still, the
// last level sent goes out again, read back afresh, whatever the program
// believed set; nothing before the first level, nor while start-up holds.
TEST(VolumeWatch, SendAgainSetsTheLastLevelOnceMore) {
  OptionsRecord options = EndpointOptions();
  FakePaths paths;
  VolumeOutput output(options, paths);
  RecordingWatch watch;
  output.WatchedBy(&watch);
  output.SendAgain();
  output.Hold();
  int32_t held = 30;
  (void)output.SetVolume(held);
  output.SendAgain();
  EXPECT_TRUE(paths.scalars.empty());
  output.SendHeld();
  int32_t level = 20;
  (void)output.SetVolume(level);
  paths.device_level = 1.0f;  // the guardian's full volume
  output.SendAgain();
  EXPECT_EQ(paths.scalars, (std::vector<float>{0.3f, 0.2f, 0.2f}));
  EXPECT_EQ(paths.reads, 3) << "read again after the send";
  EXPECT_EQ(watch.sent.back(), (Sent{20, 100, 2000}));
}

// Start-up holds its calls until the panel shows: capped at once, sent
// then, the latest level only.
TEST(SetVolume, HeldCallsAreCappedAndOnlyTheLatestGoesOutWhenSent) {
  OptionsRecord options = EndpointOptions();
  options.VolumeMaximum = 80;
  FakePaths paths;
  VolumeOutput output(options, paths);
  output.SendHeld();  // nothing held: nothing sent
  output.Hold();
  for (int32_t level : {120, 50, 100}) {
    int32_t asked = level;
    EXPECT_EQ(output.SetVolume(asked), 0);
    EXPECT_EQ(asked, std::min(level, 80));
  }
  EXPECT_TRUE(paths.trace.empty());
  output.SendHeld();
  EXPECT_EQ(paths.trace, (Trace{"watch", "new 1", "set 1"}));
  EXPECT_EQ(paths.scalars, (std::vector<float>{0.8f}));
  int32_t after = 30;
  (void)output.SetVolume(after);
  output.SendHeld();
  EXPECT_EQ(paths.scalars, (std::vector<float>{0.8f, 0.3f}));
}

TEST(SetVolume, ScalarIsSinglePrecisionLevelOverAHundred) {
  EXPECT_EQ(LevelToScalar(33), 0.33f);
  EXPECT_EQ(LevelToScalar(100), 1.0f);
  EXPECT_EQ(LevelToScalar(0), 0.0f);
  EXPECT_EQ(LevelToScalar(-5), -0.05f);
  EXPECT_EQ(LevelToScalar(150), 1.5f);
}

// The device's level as the guardian and the program's read-back both take
// it: hundredths of a point, so that a point and a half apart is not "the
// same" and one hundredth of full is not "moved".
TEST(DeviceLevel, ReadInHundredthsOfAPointWhereTheDeviceTells) {
  struct Case {
    const char* name;
    float scalar;
    int32_t answer;
    std::optional<int32_t> level;
  } const cases[] = {
      {"the inhibit level", 0.2f, kAudioOk, 2000},
      {"full", 1.0f, kAudioOk, 10000},
      {"silent", 0.0f, kAudioOk, 0},
      {"a hundredth of a point", 0.0001f, kAudioOk, 1},
      {"a third", 0.33f, kAudioOk, 3300},
      {"the read refused (Wine)", 0.2f, kAudioNotImplemented, std::nullopt},
      {"the device gone", 0.2f, kDeviceInvalidated, std::nullopt},
      {"just above full: no level a device gives", 1.0001f, kAudioOk, std::nullopt},
      {"below silent", -0.0001f, kAudioOk, std::nullopt},
      {"not a number", std::numeric_limits<float>::quiet_NaN(), kAudioOk, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePaths paths;
    paths.device_level = c.scalar;
    paths.read_answer = c.answer;
    const std::unique_ptr<EndpointVolume> endpoint = paths.NewEndpointVolume();
    EXPECT_EQ(ReadDeviceLevel(*endpoint), c.level);
  }
}

TEST(MixerValue, RoundsHalvesToEvenWithoutOverflow) {
  struct Case {
    int32_t level, maximum;
    uint32_t value;
  } const cases[] = {
      {0, 65535, 0},       {1, 65535, 655},     {10, 65535, 6554},   {30, 65535, 19660},
      {33, 65535, 21627},  {50, 65535, 32768},  {70, 65535, 45874},  {90, 65535, 58982},
      {100, 65535, 65535}, {37, 100, 37},       {100, 0, 0},         {100, INT32_MAX, 2147483647u},
      {99, INT32_MAX, 2126008811u} /* ...810.53 */, {50, 2147483647, 1073741824u} /* ...823.5 */,
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.level << " of " << c.maximum);
    EXPECT_EQ(MixerValue(c.level, c.maximum), c.value);
  }
  EXPECT_EQ(MixerValue(50, -1), std::nullopt);
}

TEST(WindowsVersion, OnlyASuccessfulCallOnNtSixChoosesTheEndpoint) {
  struct Case {
    VersionQuery query;
    bool nt6;
  } const cases[] = {
      {{1, 2, 5}, false},  // 5.1, XP
      {{1, 2, 6}, true},   // 6.0 to 6.3
      {{1, 2, 10}, false},
      {{1, 1, 6}, false},  // not the NT platform
      {{0, 2, 6}, false},  // the call failed
      {{2, 2, 6}, false},  // anything but exactly 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.query.result << " " << c.query.platform_id << " "
                                    << c.query.major_version);
    EXPECT_EQ(IsWindowsNT6Verdict(c.query), c.nt6);
  }
}

namespace {

// What the diagnostics log hears of the volume: each new level once, a
// refusal with its code and then as a count, a change of device.
TEST(VolumeOutputLog, NewLevelsRefusalsAndDeviceChangesAreTold) {
  FakePaths paths;
  paths.answer = kAudioNotImplemented;  // Wine's endpoint
  OptionsRecord options = EndpointOptions();
  DiagnosticLog log([] { return int64_t{0}; });
  VolumeOutput output(options, paths, &log);
  for (int32_t level : {20, 20, 100}) output.SetVolume(level);
  paths.answer = kAudioOk;
  int32_t level = 100;
  output.SetVolume(level);
  paths.described = {3, "{1}.BTHENUM\\{0000110b-0000-1000-8000-00805f9b34fb}_VID&0001004c_PID&200e\\8&2a&0&A4C3F0112233_C00000000"};
  paths.ChangeDefault();
  output.SetVolume(level);
  paths.dead_through = 2;
  output.SetVolume(level);

  options.UseEndpointVolume = 0;
  paths.mixer_result = 0;
  for (int32_t mixer_level : {40, 40, -5}) output.SetVolume(mixer_level);
  options.AudioActive = 0;
  level = 70;
  output.SetVolume(level);

  EXPECT_EQ(log.TakePending(),
            "       0 audio output: speakers on HD Audio\r\n"
            "       0 volume 20\r\n"
            "       0 volume call failed: endpoint, level 0.20: HRESULT 0x80004001\r\n"
            "       0 volume 100\r\n"
            "       0 volume call failed the same way 2 more times\r\n"
            "       0 default audio device changed: looked up afresh\r\n"
            "       0 audio output: headphones on Bluetooth (BTHENUM)\r\n"
            "       0 the kept endpoint object failed with HRESULT 0x88890004: looked up afresh\r\n"
            "       0 volume 40\r\n"
            "       0 volume call failed: mixer, level 40: MMRESULT 11\r\n"
            "       0 volume -5\r\n"
            "       0 volume call failed the same way 1 more time\r\n"
            "       0 volume call failed: mixer, level -5: outside 0-100, not sent\r\n");
}

// The output that takes the volume, once for each: with no device every
// call looks again, and tells nothing new.
TEST(VolumeOutputLog, TheAudioOutputIsToldOnceForEachDeviceFound) {
  FakePaths paths;
  paths.opened = kNotFound;
  OptionsRecord options = EndpointOptions();
  DiagnosticLog log([] { return int64_t{0}; });
  VolumeOutput output(options, paths, &log);
  for (int32_t level : {100, 20, 100}) output.SetVolume(level);
  paths.opened = kAudioOk;
  for (int32_t level : {20, 100}) output.SetVolume(level);
  std::vector<std::string> told;
  std::istringstream lines(log.TakePending());
  for (std::string line; std::getline(lines, line);) {
    if (line.find("audio output") != std::string::npos) told.push_back(line);
  }
  EXPECT_EQ(told, (std::vector<std::string>{"       0 audio output: none found (HRESULT 0x80070490)\r",
                                            "       0 audio output: speakers on HD Audio\r"}));
  EXPECT_EQ(paths.made, 4);
}

}  // namespace
