// Measures one progressive-audio step (a sample into the running statistics,
// the threshold, the level) at the program's window of 3840 samples and at
// much longer windows: the cost must not grow with the window. Portable:
// runs natively. Prints; asserts nothing.
//
//   progressive_bench [steps]

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "overlay/progressive_statistics.h"

int main(int argc, char** argv) {
  const long steps = argc > 1 ? std::atol(argv[1]) : 20'000'000;
  for (const int32_t window : {kSampleWindow, kSampleWindow * 16, kSampleWindow * 256}) {
    ProgressiveStatistics stats;
    stats.SetUp(window);
    int64_t levels = 0;  // keeps the work from being optimised away
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < steps; ++i) {
      const auto v = static_cast<float>(10.0 + 5.0 * std::sin(i * 0.001));
      stats.Add(v);
      const float threshold = stats.Threshold();
      if (threshold > 0) levels += ProgressiveLevel(v, threshold, false);
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    std::printf("window %8d samples: %6.1f ns per step (%ld steps, checksum %lld)\n", window, ns / steps,
                steps, static_cast<long long>(levels));
  }
  return 0;
}
