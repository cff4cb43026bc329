// Measures what one SetVolume costs on each path, against the system's real
// audio stack: the endpoint path (a new CAudioEndpointVolume, the set call,
// the previous object's teardown) and the mixer path (open, look up, set,
// close). Prints microseconds per call and the share of a 4 ms tick.

#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "app/win32/com_apartment.h"
#include "audio/volume_output.h"
#include "audio/win32/audio_endpoint_volume.h"

namespace {

constexpr double kTickMicroseconds = 4000.0;

double MicrosecondsPerCall(VolumeOutput& output, int calls) {
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  int32_t level = 0;
  (void)output.SetVolume(level);  // first call pays for loading the audio stack
  QueryPerformanceCounter(&start);
  for (int i = 0; i < calls; ++i) {
    level = i % 101;
    (void)output.SetVolume(level);
  }
  QueryPerformanceCounter(&end);
  return (end.QuadPart - start.QuadPart) * 1e6 / frequency.QuadPart / calls;
}

void Report(const char* path, double microseconds) {
  std::printf("%-9s %10.1f us per call  %6.2f%% of a 4 ms tick\n", path, microseconds,
              100.0 * microseconds / kTickMicroseconds);
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 2000;
  ComApartment com;
  OptionsRecord options;
  options.AudioActive = 1;
  options.VolumeMaximum = 100;
  SystemVolumePaths paths(options);
  {
    VolumeOutput output(options, paths);
    options.UseEndpointVolume = -1;
    Report("endpoint", MicrosecondsPerCall(output, calls));
    options.UseEndpointVolume = 0;
    Report("mixer", MicrosecondsPerCall(output, calls));
  }
  return 0;
}
