#include "audio/volume_output.h"

#include <cmath>

namespace {

// After any other answer to a set call the next call starts from a fresh
// lookup. A system that does not implement the call (Wine's endpoint) would
// answer a fresh object the same.
bool KeepsObject(int32_t answer) {
  return answer == kAudioOk || answer == kAudioNotImplemented;
}

}  // namespace

void DefaultDeviceChanges::OnDefaultDeviceChanged(DeviceFlow flow, DeviceRole role) noexcept {
  if (flow == DeviceFlow::Render && role == DeviceRole::Console) ++count_;
}

int16_t VolumeOutput::SetVolume(int32_t& level) {
  // The cap writes back on both paths, also with audio output off.
  if (level > int32_t{options_.VolumeMaximum}) level = options_.VolumeMaximum;

  if (options_.UseEndpointVolume == 0) return paths_.SetMixerVolume(level);
  if (options_.AudioActive == 0) return 0;

  if (NeedsLookup()) {
    if (!watch_) watch_ = paths_.WatchDefaultDevice();
    // Counted before the lookup, so that a change reported while it runs is
    // taken up by the next call.
    changes_at_lookup_ = watch_ ? watch_->Changes() : 0;
    // Assigning releases the previous object only once the new one is held.
    endpoint_ = paths_.NewEndpointVolume();
    usable_ = endpoint_->LatestResult() == kAudioOk;
  }
  endpoint_->SetMasterVolumeLevelScalar(LevelToScalar(level));
  usable_ = usable_ && KeepsObject(endpoint_->LatestResult());
  return 0;
}

bool VolumeOutput::NeedsLookup() const {
  // Without a watch, a change of default device would go unseen.
  return !usable_ || !watch_ || watch_->Changes() != changes_at_lookup_;
}

void VolumeOutput::Release() {
  endpoint_.reset();
  watch_.reset();
  usable_ = false;
}

float LevelToScalar(int32_t level) {
  return static_cast<float>(level) / 100.0f;
}

std::optional<uint32_t> MixerValue(int32_t level, int32_t maximum) {
  if (maximum < 0) return std::nullopt;
  const double quotient = static_cast<double>(int64_t{level} * maximum) / 100.0;
  return static_cast<uint32_t>(std::nearbyint(quotient));
}
