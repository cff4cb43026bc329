#include "audio/volume_output.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "diagnostics/startup_facts.h"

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

void VolumeOutput::Cap(int32_t& level) const {
  if (level > int32_t{options_.VolumeMaximum}) level = options_.VolumeMaximum;
}

int16_t VolumeOutput::SetVolume(int32_t& level) {
  // The cap writes back on both paths, also with audio output off.
  Cap(level);
  asked_ = true;
  if (holding_) {
    held_ = level;
    return 0;
  }

  if (options_.UseEndpointVolume == 0) {
    if (options_.AudioActive != 0) TellWatchSending(level);
    const int16_t result = paths_.SetMixerVolume(level);
    if (options_.AudioActive != 0) TellWatch(level, result != 0 ? kAudioOk : kAudioNotTaken);
    if (log_ != nullptr && options_.AudioActive != 0) {
      NoteLevel(level);
      if (result != 0) {
        NoteSuccess();
      } else {
        const bool sent = level >= 0 && level <= 100;
        NoteFailure("mixer", std::to_string(level),
                    sent ? "MMRESULT " + std::to_string(paths_.LatestMixerAnswer()) : "outside 0-100, not sent");
      }
    }
    return result;
  }
  if (options_.AudioActive == 0) return 0;

  const bool looked_up = NeedsLookup();
  if (looked_up) {
    if (log_ != nullptr && watch_ && watch_->Changes() != changes_at_lookup_) {
      log_->Event("default audio device changed: looked up afresh");
    }
    LookUp();
  }
  const float scalar = LevelToScalar(level);
  TellWatchSending(level);
  endpoint_->SetMasterVolumeLevelScalar(scalar);
  int32_t answer = endpoint_->LatestResult();
  if (!KeepsObject(answer) && usable_ && !looked_up) {
    // The kept object died under us (a driver update, the audio service
    // restarted) while the default device stayed: this call must still land,
    // for it may be the last one, the full volume at exit. The service's
    // restart ended the watch's registration as well.
    if (log_ != nullptr) {
      log_->Event("the kept endpoint object failed with HRESULT " + HexCode(static_cast<uint32_t>(answer)) +
                  ": looked up afresh");
    }
    watch_.reset();
    LookUp();
    endpoint_->SetMasterVolumeLevelScalar(scalar);
    answer = endpoint_->LatestResult();
  }
  usable_ = usable_ && KeepsObject(answer);
  TellWatch(level, answer);
  if (log_ != nullptr) {
    NoteLevel(level);
    if (answer == kAudioOk) {
      NoteSuccess();
    } else {
      char text[32];
      std::snprintf(text, sizeof text, "%.2f", static_cast<double>(scalar));
      NoteFailure("endpoint", text, "HRESULT " + HexCode(static_cast<uint32_t>(answer)));
    }
  }
  return 0;
}

void VolumeOutput::TellWatchSending(int32_t level) {
  if (volume_watch_ != nullptr) volume_watch_->VolumeSending(level, options_.VolumeMaximum);
}

void VolumeOutput::TellWatch(int32_t level, int32_t answer) {
  sent_ = level;
  if (volume_watch_ == nullptr) return;
  if (options_.UseEndpointVolume == 0 || answer != kAudioOk) {
    // The mixer's level is not read back; a set the device refused says
    // nothing of where the device stands.
    read_back_.reset();
    read_back_level_.reset();
  } else if (read_back_level_ != level || read_back_object_ != endpoint_.get()) {
    // Read once per level, not every tick: the same level set again leaves
    // the device where the last read found it.
    read_back_ = ReadDeviceLevel(*endpoint_);
    read_back_level_ = level;
    read_back_object_ = endpoint_.get();
  }
  volume_watch_->VolumeSent(level, VolumeTaken(answer), read_back_);
}

void VolumeOutput::SendAgain() {
  if (!sent_ || holding_) return;
  int32_t level = *sent_;
  // Read back afresh: the device was set by someone else since.
  read_back_level_.reset();
  (void)SetVolume(level);
}

void VolumeOutput::NoteLevel(int32_t level) {
  if (logged_level_ == level) return;
  logged_level_ = level;
  log_->Event("volume " + std::to_string(level));
}

void VolumeOutput::NoteFailure(std::string_view path, std::string_view level_text, std::string_view why) {
  failing_ = true;
  log_->VolumeFailed(path, level_text, why);
}

void VolumeOutput::NoteSuccess() {
  // Only a success after failures has anything to tell (their count).
  if (!failing_) return;
  failing_ = false;
  log_->VolumeSucceeded();
}

void VolumeOutput::LookUp() {
  if (!watch_) watch_ = paths_.WatchDefaultDevice();
  // Counted before the lookup, so that a change reported while it runs is
  // taken up by the next call.
  changes_at_lookup_ = watch_ ? watch_->Changes() : 0;
  // Assigning releases the previous object only once the new one is held.
  endpoint_ = paths_.NewEndpointVolume();
  usable_ = endpoint_->LatestResult() == kAudioOk;
  if (log_ != nullptr) {
    // Once for each output: with no device, every call looks again.
    std::string output = AudioOutputFact(endpoint_->Device(), static_cast<uint32_t>(endpoint_->LatestResult()));
    if (output != told_output_) log_->Fact(*(told_output_ = std::move(output)));
  }
}

bool VolumeOutput::NeedsLookup() const {
  // Without a watch, a change of default device would go unseen.
  return !usable_ || !watch_ || watch_->Changes() != changes_at_lookup_;
}

void VolumeOutput::SendHeld() {
  holding_ = false;
  if (!held_) return;
  int32_t level = *std::exchange(held_, std::nullopt);
  (void)SetVolume(level);
}

void VolumeOutput::Release() {
  endpoint_.reset();
  watch_.reset();
  usable_ = false;
}

FollowedEndpoint::FollowedEndpoint(VolumePaths& paths) : paths_(paths), watch_(paths.WatchDefaultDevice()) {
  changes_ = watch_ ? watch_->Changes() : 0;
  endpoint_ = paths_.NewEndpointVolume();
}

EndpointVolume& FollowedEndpoint::Now(bool* made_now) {
  const bool stale = !watch_ || watch_->Changes() != changes_;
  if (stale) {
    // Counted before the lookup: a change meanwhile is taken up next time.
    changes_ = watch_ ? watch_->Changes() : 0;
    endpoint_ = paths_.NewEndpointVolume();
  }
  if (made_now != nullptr) *made_now = stale;
  return *endpoint_;
}

FaultVolume VolumeOutput::RestoreAfterFault(FollowedEndpoint* own) {
  using enum FaultVolume::Way;
  int32_t level = 100;
  Cap(level);
  if (!asked_) return {NoneYet, level, 0};
  if (options_.AudioActive == 0) return {AudioOff, level, 0};
  if (options_.UseEndpointVolume == 0) {
    (void)paths_.SetMixerVolume(level);
    return {Mixer, level, paths_.LatestMixerAnswer()};
  }
  const float scalar = LevelToScalar(level);
  if (own != nullptr) {
    bool made_now = false;
    EndpointVolume& endpoint = own->Now(&made_now);
    endpoint.SetMasterVolumeLevelScalar(scalar);
    const int32_t answer = endpoint.LatestResult();
    if (KeepsObject(answer)) return {made_now ? NewObject : OwnObject, level, static_cast<uint32_t>(answer)};
  }
  const std::unique_ptr<EndpointVolume> fresh = paths_.NewEndpointVolume();
  fresh->SetMasterVolumeLevelScalar(scalar);
  return {NewObject, level, static_cast<uint32_t>(fresh->LatestResult())};
}

float LevelToScalar(int32_t level) {
  return static_cast<float>(level) / 100.0f;
}

bool VolumeTaken(int32_t answer) { return answer == kAudioOk || answer == kAudioNotImplemented; }

std::optional<int32_t> ScalarHundredths(float scalar) {
  if (!(scalar >= 0.0f && scalar <= 1.0f)) return std::nullopt;
  return static_cast<int32_t>(std::lround(scalar * 10000.0f));
}

std::optional<int32_t> ReadDeviceLevel(EndpointVolume& endpoint) {
  const float scalar = endpoint.GetMasterVolumeLevelScalar();
  return endpoint.LatestResult() == kAudioOk ? ScalarHundredths(scalar) : std::nullopt;
}

std::optional<uint32_t> MixerValue(int32_t level, int32_t maximum) {
  if (maximum < 0) return std::nullopt;
  const double quotient = static_cast<double>(int64_t{level} * maximum) / 100.0;
  return static_cast<uint32_t>(std::nearbyint(quotient));
}
