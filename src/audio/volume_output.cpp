#include "audio/volume_output.h"

#include <cmath>

int16_t VolumeOutput::SetVolume(int32_t& level) {
  // The cap writes back on both paths, also with audio output off.
  if (level > int32_t{options_.VolumeMaximum}) level = options_.VolumeMaximum;

  if (options_.UseEndpointVolume == 0) return paths_.SetMixerVolume(level);
  if (options_.AudioActive == 0) return 0;

  // Assigning releases the previous object only once the new one is held.
  endpoint_ = paths_.NewEndpointVolume();
  endpoint_->SetMasterVolumeLevelScalar(LevelToScalar(level));
  return 0;
}

float LevelToScalar(int32_t level) {
  return static_cast<float>(level) / 100.0f;
}

std::optional<uint32_t> MixerValue(int32_t level, int32_t maximum) {
  if (maximum < 0) return std::nullopt;
  const double quotient = static_cast<double>(int64_t{level} * maximum) / 100.0;
  return static_cast<uint32_t>(std::nearbyint(quotient));
}
