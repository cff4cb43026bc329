#pragma once
// Progressive audio: running mean and spread of one amplitude channel over
// its last SampleWindow samples, and the volume level a sample gives against
// them.
//
// Every formula is evaluated in double precision and rounded to single
// precision where it is stored. The running sums are adjusted by the sample
// that enters and the one that leaves and are never recomputed from the
// buffers, so their drift is part of the behaviour; a step costs the same
// whatever the window's length.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int32_t kSampleWindow = 3840;

class ProgressiveStatistics {
 public:
  // A run's start: buffers anew and zero-filled, sums, mean and spread 0.
  void SetUp(int32_t window = kSampleWindow);
  // Takes one sample into the window, unless it, its square or a running sum
  // with it would not be finite in single precision: then nothing changes
  // and the result is false.
  bool Add(float v);
  // Mean plus two standard deviations.
  [[nodiscard]] float Threshold() const;

  int32_t SampleWindow = 0;
  std::vector<float> SampleValues;
  std::vector<float> SampleSquares;
  int32_t SampleIndex = 0;
  bool WindowFull = false;
  float SampleSum = 0;
  float SampleSumSquares = 0;
  float SampleMean = 0;
  float SampleSD = 0;
};

// The volume level for sample v against threshold T > 0: v / T x 100, halves
// to even, at most 100, then inverted (100 - level) when asked.
[[nodiscard]] int32_t ProgressiveLevel(float v, float threshold, bool invert);

// "Value: 12.35; PC: 57.0%; Max: 21.50" with the user's decimal separator.
[[nodiscard]] std::string StatisticsText(float v, int32_t level, float threshold,
                                         std::string_view decimal_separator);
