#include "audio/volume_output.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/windows_version.h"

namespace {

using Trace = std::vector<std::string>;

struct FakePaths final : VolumePaths {
  Trace trace;
  std::vector<float> scalars;  // every scalar sent to any endpoint object
  std::vector<int32_t> mixer_levels;
  int16_t mixer_result = -1;
  int made = 0;

  std::unique_ptr<EndpointVolume> NewEndpointVolume() override;
  int16_t SetMixerVolume(int32_t& level) override {
    mixer_levels.push_back(level);
    return mixer_result;
  }
};

class FakeEndpoint final : public EndpointVolume {
 public:
  FakeEndpoint(FakePaths& paths, int number) : paths_(paths), number_(number) {
    paths_.trace.push_back("new " + std::to_string(number_));
  }
  ~FakeEndpoint() override { paths_.trace.push_back("end " + std::to_string(number_)); }
  void SetMasterVolumeLevelScalar(float level) override {
    paths_.scalars.push_back(level);
    paths_.trace.push_back("set " + std::to_string(number_));
  }

 private:
  FakePaths& paths_;
  int number_;
};

std::unique_ptr<EndpointVolume> FakePaths::NewEndpointVolume() {
  return std::make_unique<FakeEndpoint>(*this, ++made);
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
      {"audio off: capped, nothing made", 120, 80, true, 0, 80, {}, {}, 0},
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
  }
}

TEST(SetVolume, CapWritesIntoTheSettingsFieldItIsGiven) {
  OptionsRecord options;
  options.VolumeInhibit = 90;
  options.VolumeMaximum = 70;
  options.UseEndpointVolume = -1;
  options.AudioActive = 1;
  FakePaths paths;
  VolumeOutput output(options, paths);
  (void)output.SetVolume(options.VolumeInhibit);
  EXPECT_EQ(options.VolumeInhibit, 70);
  EXPECT_EQ(paths.scalars, (std::vector<float>{0.7f}));
}

TEST(SetVolume, EachCallMakesANewEndpointAndReleasesThePreviousOneAfterwards) {
  OptionsRecord options;
  options.VolumeMaximum = 100;
  options.UseEndpointVolume = -1;
  options.AudioActive = 1;
  FakePaths paths;
  {
    VolumeOutput output(options, paths);
    int32_t first = 30, second = 60;
    (void)output.SetVolume(first);
    const EndpointVolume* held_first = output.EndpointVolumeObject();
    (void)output.SetVolume(second);
    EXPECT_NE(output.EndpointVolumeObject(), held_first);
    EXPECT_EQ(paths.trace, (Trace{"new 1", "set 1", "new 2", "end 1", "set 2"}));
  }
  EXPECT_EQ(paths.trace.back(), "end 2");
}

TEST(SetVolume, ScalarIsSinglePrecisionLevelOverAHundred) {
  EXPECT_EQ(LevelToScalar(33), 0.33f);
  EXPECT_EQ(LevelToScalar(100), 1.0f);
  EXPECT_EQ(LevelToScalar(0), 0.0f);
  EXPECT_EQ(LevelToScalar(-5), -0.05f);
  EXPECT_EQ(LevelToScalar(150), 1.5f);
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
