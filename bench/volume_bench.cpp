// Measures what one SetVolume costs on each path, against the system's real
// audio stack: the endpoint path as the program runs it (its object kept, so
// a call is one set call), the same path with the full cycle on every call
// (a new CAudioEndpointVolume: enumerator, default device lookup, volume
// interface, and the previous object's teardown), and the mixer path (open,
// look up, set, close). Prints microseconds per call and the share of a 4 ms
// tick.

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
  (void)output.SetVolume(level);  // the first call pays for loading the audio stack
  QueryPerformanceCounter(&start);
  for (int i = 0; i < calls; ++i) {
    level = i % 101;
    (void)output.SetVolume(level);
  }
  QueryPerformanceCounter(&end);
  return (end.QuadPart - start.QuadPart) * 1e6 / frequency.QuadPart / calls;
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 2000;
  ComApartment com;
  OptionsRecord options;
  options.AudioActive = 1;
  options.VolumeMaximum = 100;
  using Watch = SystemVolumePaths::DeviceWatch;
  const struct {
    const char* name;
    int16_t endpoint;
    Watch watch;
  } paths[] = {
      {"endpoint, object kept", -1, Watch::On},
      {"endpoint, full cycle", -1, Watch::Off},
      {"mixer", 0, Watch::On},
  };
  double kept = 0;
  for (const auto& path : paths) {
    options.UseEndpointVolume = path.endpoint;
    SystemVolumePaths system(options, path.watch);
    VolumeOutput output(options, system);
    const double us = MicrosecondsPerCall(output, calls);
    if (kept == 0) kept = us;
    std::printf("%-22s %9.2f us per call  %6.3f%% of a 4 ms tick  %7.1f x the kept object\n", path.name, us,
                100.0 * us / kTickMicroseconds, us / kept);
  }
  return 0;
}
