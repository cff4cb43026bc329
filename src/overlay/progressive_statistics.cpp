#include "overlay/progressive_statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "settings/number_text.h"

namespace {

float Spread(double sum_squares, double sum, double count) {
  return static_cast<float>(std::sqrt(std::fabs((sum_squares - sum * sum / count) / count)));
}

}  // namespace

void ProgressiveStatistics::SetUp(int32_t window) {
  SampleWindow = window;
  SampleValues.assign(static_cast<size_t>(window), 0.0f);
  SampleSquares.assign(static_cast<size_t>(window), 0.0f);
  SampleSum = 0;
  SampleMean = 0;
  SampleSD = 0;
  SampleSumSquares = 0;
  WindowFull = false;
  SampleIndex = 0;
}

bool ProgressiveStatistics::Add(float v) {
  const auto i = static_cast<size_t>(SampleIndex);
  const double sample = v;
  const auto square = static_cast<float>(sample * sample);
  float sum = 0, sum_squares = 0;
  if (!WindowFull) {
    sum = static_cast<float>(double{SampleSum} + sample);
    sum_squares = static_cast<float>(double{SampleSumSquares} + square);
  } else {
    // The sample at SampleIndex is the oldest; the new one takes its place.
    sum = static_cast<float>(double{SampleSum} - SampleValues[i] + sample);
    sum_squares = static_cast<float>(sample * sample + (double{SampleSumSquares} - SampleSquares[i]));
  }
  // Infinity or NaN in a running sum would stay there for the rest of the
  // run (inf - inf): such a sample is not taken.
  if (!std::isfinite(v) || !std::isfinite(square) || !std::isfinite(sum) || !std::isfinite(sum_squares)) {
    return false;
  }

  const double count = WindowFull ? static_cast<double>(SampleWindow) : SampleIndex + 1.0;
  SampleValues[i] = v;
  SampleSquares[i] = square;
  SampleSum = sum;
  SampleMean = static_cast<float>(SampleSum / count);
  SampleSumSquares = sum_squares;
  SampleSD = Spread(SampleSumSquares, SampleSum, count);
  if (++SampleIndex == SampleWindow) {
    WindowFull = true;
    SampleIndex = 0;
  }
  return true;
}

float ProgressiveStatistics::Threshold() const {
  return static_cast<float>(2.0 * SampleSD + SampleMean);
}

int32_t ProgressiveLevel(float v, float threshold, bool invert) {
  double level = std::nearbyint(double{v} / threshold * 100.0);
  level = std::min(level, 100.0);
  // Only a hugely negative sample reaches this floor; it keeps 100 - level
  // within 32 bits, and no volume path takes a negative level anyway.
  level = std::max(level, 100.0 - std::numeric_limits<int32_t>::max());
  if (invert) level = 100.0 - level;
  return static_cast<int32_t>(level);
}

std::string StatisticsText(float v, int32_t level, float threshold,
                           std::string_view decimal_separator) {
  return "Value: " + FormatFixed(v, 2, decimal_separator) +
         "; PC: " + FormatFixed(level / 100.0 * 100.0, 1, decimal_separator) +
         "%; Max: " + FormatFixed(threshold, 2, decimal_separator);
}
