#include "overlay/progressive_statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "overlay_fixture.h"

namespace {

using namespace overlay_fakes;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Amplitudes with one channel set.
std::vector<double> On(int channel, double value) {
  std::vector<double> values(kAmplitudeCount, 0.0);
  values[static_cast<size_t>(channel)] = value;
  return values;
}

class ProgressiveTest : public OverlayTest {
 protected:
  ProgressiveTest() {
    options.VideoActive = 0;
    StartProgressive();
  }

  // A run as the panel starts it in progressive mode.
  void StartProgressive() {
    overlay.ProgressiveAudio(true);
    overlay.initialiseInstrumentID();
    overlay.startFeedback();
  }

  // One tick with the host at "receiving data" handing over these amplitudes.
  Trace Step(const std::vector<double>& amplitudes) {
    host.amplitudes = {amplitudes};
    return Ticks(1);
  }

  // What a step did to the volume: the level set, or -1 for none.
  int VolumeOf(const std::vector<double>& amplitudes) {
    const Walk w = WalkOf(Step(amplitudes));
    return w.volumes.empty() ? -1 : w.volumes.back();
  }

  const ProgressiveStatistics& stats() const { return overlay.Statistics(); }
};

TEST(ProgressiveLevel, RatioToTheThresholdCappedRoundedAndInverted) {
  const struct {
    float v, threshold;
    int32_t level, inverted;
  } cases[] = {
      {5.0f, 5.0f, 100, 0},     // the threshold itself
      {10.0f, 5.0f, 100, 0},    // twice: capped, not 200
      {2.5f, 5.0f, 50, 50},     // half
      {62.5f, 100.0f, 62, 38},  // halves to even
      {63.5f, 100.0f, 64, 36},
      {0.0f, 5.0f, 0, 100},
      {-5.0f, 10.0f, -50, 150},  // the volume setter caps 150 and refuses -50
      {-1e30f, 1e-30f, 100 - std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()},
      {1e30f, 1e-30f, 100, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.v << " / " << c.threshold);
    EXPECT_EQ(ProgressiveLevel(c.v, c.threshold, false), c.level);
    EXPECT_EQ(ProgressiveLevel(c.v, c.threshold, true), c.inverted);
  }
}

TEST(StatisticsText, PatternsWithTheUsersSeparator) {
  const struct {
    float v;
    int32_t level;
    float threshold;
    const char* separator;
    const char* text;
  } cases[] = {
      {12.3456f, 57, 21.5f, ".", "Value: 12.35; PC: 57.0%; Max: 21.50"},
      {12.3456f, 57, 21.5f, ",", "Value: 12,35; PC: 57,0%; Max: 21,50"},
      {0.004f, 0, 0.0f, ".", "Value: 0.00; PC: 0.0%; Max: 0.00"},
      {-4.0f, 0, -4.0f, ".", "Value: -4.00; PC: 0.0%; Max: -4.00"},
      {-0.004f, -50, 1234567.0f, ".", "Value: 0.00; PC: -50.0%; Max: 1234567.00"},
      {7.0f, 100, 7.0f, " dec ", "Value: 7 dec 00; PC: 100 dec 0%; Max: 7 dec 00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StatisticsText(c.v, c.level, c.threshold, c.separator), c.text);
  }
}

TEST_F(ProgressiveTest, TheFirstSampleIsItsOwnMeanAndThresholdAtFullLevel) {
  options.DisplayStatistics = 1;
  options.VolumeMaximum = 60;
  const Trace t = Step(On(3, 5.0));
  EXPECT_EQ(overlay.InstrumentID, 3);
  EXPECT_EQ(stats().SampleMean, 5.0f);
  EXPECT_EQ(stats().SampleSD, 0.0f);
  EXPECT_EQ(stats().Threshold(), 5.0f);
  // Level 100, lowered to the maximum before the text shows it.
  EXPECT_EQ(t, (Trace{"volume 60", "status Value: 5.00; PC: 60.0%; Max: 5.00"}));
}

TEST_F(ProgressiveTest, AConstantSignalGivesFullLevelOrSilenceInverted) {
  for (int i = 0; i < 5; ++i) EXPECT_EQ(VolumeOf(On(1, 1.0)), 100);
  EXPECT_EQ(stats().SampleSD, 0.0f);
  EXPECT_EQ(stats().Threshold(), 1.0f);
  options.InvertSound = 1;
  EXPECT_EQ(VolumeOf(On(1, 1.0)), 0);
}

TEST_F(ProgressiveTest, TheChannelIsTheFirstNonZeroOfOneToAHundredAndStays) {
  options.DisplayStatistics = 1;
  std::vector<double> outside(kAmplitudeCount, 0.0);
  outside[0] = 9.0;
  outside[101] = 9.0;
  outside[256] = 9.0;
  EXPECT_TRUE(Step(outside).empty()) << "no channel: no statistics, volume or text";
  EXPECT_TRUE(Step(On(50, 0.0)).empty());
  EXPECT_EQ(overlay.InstrumentID, -1);
  EXPECT_EQ(stats().SampleIndex, 0);

  std::vector<double> two = On(7, 4.0);
  two[9] = 8.0;
  EXPECT_EQ(VolumeOf(two), 100);
  EXPECT_EQ(overlay.InstrumentID, 7);
  EXPECT_EQ(VolumeOf(On(9, 8.0)), 0) << "channel 7 now reads 0 and is still the one";
  EXPECT_EQ(overlay.InstrumentID, 7);
  EXPECT_EQ(stats().SampleIndex, 2);

  // A new run chooses again.
  StartProgressive();
  EXPECT_EQ(overlay.InstrumentID, -1);
  EXPECT_EQ(VolumeOf(On(9, 8.0)), 100);
  EXPECT_EQ(overlay.InstrumentID, 9);
  EXPECT_EQ(stats().SampleIndex, 1) << "the statistics started afresh";
}

// The channels looked for are 1 to 100, both ends taken: a trainee on
// channel 100 gets feedback as one on channel 1 does; 0 and 101 are never
// taken.
TEST_F(ProgressiveTest, TheFirstAndTheLastChannelLookedForAreTakenThoseJustOutsideNever) {
  const struct {
    int channel;
    bool taken;
  } cases[] = {{0, false}, {1, true}, {2, true}, {99, true}, {100, true}, {101, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channel);
    StartProgressive();
    EXPECT_EQ(VolumeOf(On(c.channel, 4.0)), c.taken ? 100 : -1);
    EXPECT_EQ(overlay.InstrumentID, c.taken ? c.channel : -1);
  }
}

TEST_F(ProgressiveTest, ANonPositiveThresholdLeavesTheVolumeAndShowsNoLevel) {
  options.DisplayStatistics = 1;
  EXPECT_EQ(Step(On(2, -4.0)), (Trace{"status Value: -4.00; PC: 0.0%; Max: -4.00"}));
}

// A sample that is not finite, or whose square is not (1e20, 2e19 and
// -3e30 are finite but their squares overflow single precision), would make
// a running sum infinite and, once it leaves the window, NaN for good.
TEST_F(ProgressiveTest, SamplesThatWouldOverflowTheStatisticsAreNotTaken) {
  options.DisplayStatistics = 1;
  for (double v : {2.0, 4.0, 6.0}) Step(On(5, v));
  const ProgressiveStatistics before = stats();
  for (double bad : {std::nan(""), kInf, -kInf, 1e308, -1e308, 1e20, 2e19, -3e30}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(Step(On(5, bad)).empty());
    EXPECT_EQ(stats().SampleIndex, before.SampleIndex);
    EXPECT_EQ(stats().SampleSum, before.SampleSum);
    EXPECT_EQ(stats().SampleSumSquares, before.SampleSumSquares);
  }
  // The next sane sample is handled as usual: of 2, 4, 6, 4 the mean is 4
  // and the spread the square root of 2, so 4 / 6.83 gives 59.
  EXPECT_EQ(VolumeOf(On(5, 4.0)), 59);
  EXPECT_EQ(stats().SampleIndex, 4);
  EXPECT_FALSE(std::isnan(stats().SampleMean));
}

// 3e17 squares to 9e34, well inside single precision, but some 3780 of them
// overflow the running sum of squares: from then on such a sample is not
// taken, and a smaller one still is.
TEST_F(ProgressiveTest, AStreamThatWouldOverflowTheSumOfSquaresStopsBeingTaken) {
  options.DisplayStatistics = 1;
  int shown = 0;
  for (int i = 0; i < kSampleWindow; ++i) {
    for (const std::string& t : Step(On(5, 3e17))) {
      ++shown;
      EXPECT_EQ(t.find("inf"), std::string::npos) << t;
    }
  }
  EXPECT_EQ(stats().SampleIndex, 3781);
  EXPECT_EQ(shown, 3781 * 2) << "a volume and a text for each sample taken";
  EXPECT_TRUE(std::isfinite(stats().SampleSumSquares));
  EXPECT_TRUE(std::isfinite(stats().Threshold()));

  EXPECT_FALSE(Step(On(5, 1.0)).empty());
  EXPECT_EQ(stats().SampleIndex, 3782);
}

TEST_F(ProgressiveTest, TheWindowFillsAt3840AndThenEachSampleReplacesTheOldest) {
  // Small whole numbers, so every sum is exact in single precision.
  auto sample = [](int i) { return static_cast<double>(i % 7 + 1); };
  double sum = 0;
  for (int i = 0; i < kSampleWindow - 1; ++i) {
    Step(On(4, sample(i)));
    sum += sample(i);
  }
  EXPECT_FALSE(stats().WindowFull);
  EXPECT_EQ(stats().SampleIndex, kSampleWindow - 1);
  EXPECT_EQ(stats().SampleMean, static_cast<float>(sum / (kSampleWindow - 1)));

  Step(On(4, sample(kSampleWindow - 1)));  // the 3840th
  sum += sample(kSampleWindow - 1);
  EXPECT_TRUE(stats().WindowFull);
  EXPECT_EQ(stats().SampleIndex, 0);
  EXPECT_EQ(stats().SampleSum, sum);
  EXPECT_EQ(stats().SampleMean, static_cast<float>(sum / kSampleWindow));

  Step(On(4, 100.0));  // the 3841st replaces the first
  sum += 100.0 - sample(0);
  EXPECT_EQ(stats().SampleValues[0], 100.0f);
  EXPECT_EQ(stats().SampleSquares[0], 10000.0f);
  EXPECT_EQ(stats().SampleIndex, 1);
  EXPECT_EQ(stats().SampleSum, sum);
  EXPECT_EQ(stats().SampleMean, static_cast<float>(sum / kSampleWindow)) << "divisor 3840 from now on";
}

TEST_F(ProgressiveTest, WithStatisticsShownTheLastTextStaysWhenTheHostPauses) {
  options.DisplayStatistics = 1;
  Step(On(1, 2.0));
  host.system = {2};
  EXPECT_TRUE(Ticks(3).empty());
  EXPECT_EQ(panel.status, "Value: 2.00; PC: 100.0%; Max: 2.00");
}

// The sums are kept in single precision and never recomputed, so a sample
// lost to rounding stays lost: worked by hand on a window of two, where
// 2^24 + 1 rounds back to 2^24 and the sums then hold 1 for a window of
// two 1s.
TEST(ProgressiveStatistics, ASampleLostToRoundingStaysLostInTheRunningSums) {
  ProgressiveStatistics stats;
  stats.SetUp(2);
  for (const float v : {16777216.0f, 1.0f, 1.0f}) ASSERT_TRUE(stats.Add(v));
  EXPECT_EQ(stats.SampleSum, 1.0f) << "the window holds 1 and 1";
  EXPECT_EQ(stats.SampleSumSquares, 1.0f);
  EXPECT_EQ(stats.SampleMean, 0.5f);
  EXPECT_EQ(stats.SampleSD, 0.5f) << "|(1 - 1 / 2) / 2| = 0.25";
  EXPECT_EQ(stats.Threshold(), 1.5f);
  ASSERT_TRUE(stats.Add(1.0f));
  EXPECT_EQ(stats.SampleSum, 1.0f) << "and it does not come back";
}

// Over a long ordinary signal the running sums drift from the exact
// statistics of the window, but only by rounding.
TEST(ProgressiveStatistics, ALongStreamStaysCloseToTheWindowsExactStatistics) {
  constexpr int kWindow = 3840;
  constexpr int kSamples = 100'000;
  auto sample = [](int i) { return static_cast<float>(10.0 + 5.0 * std::sin(i * 0.01) + (i % 13) * 0.37); };

  ProgressiveStatistics stats;
  stats.SetUp(kWindow);
  for (int i = 0; i < kSamples; ++i) ASSERT_TRUE(stats.Add(sample(i)));

  double sum = 0, sum_squares = 0;
  for (int i = kSamples - kWindow; i < kSamples; ++i) {
    sum += sample(i);
    sum_squares += double{sample(i)} * sample(i);
  }
  const double mean = sum / kWindow;
  const double spread = std::sqrt(sum_squares / kWindow - mean * mean);
  EXPECT_NE(stats.SampleSum, static_cast<float>(sum)) << "the running sum has drifted";
  EXPECT_NEAR(stats.SampleSum, sum, sum * 1e-3);
  EXPECT_NEAR(stats.SampleMean, mean, mean * 1e-3);
  EXPECT_NEAR(stats.SampleSD, spread, spread * 0.05);
}

}  // namespace
