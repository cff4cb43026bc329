/*
 * Lets a watching thread step in once for a stalled UI thread, and hands control back when that
 * thread answers. Look claims the clearing, its caller clears and then calls Cleared, and Answered
 * on the UI thread waits for that before it sets state_ to watching again. WatchRestoresVolume
 * puts full volume back while the clearing stands.
 */
#include "guardian/screen_watch.h"

#include <chrono>
#include <thread>

bool ScreenWatch::Look(uint64_t now_ms, uint64_t waited_ms, uint32_t beat) {
  // Before Observe, so that time overslept is not counted as a stall.
  if (Overslept(waited_ms, kScreenWatchLookMs)) heartbeat_.Restart();
  if (heartbeat_.Observe(now_ms, beat) != HeartbeatWatch::Change::Stopped) return false;
  // A clearing the UI thread has not taken yet needs no second one.
  uint32_t watching = kWatching;
  if (!state_.compare_exchange_strong(watching, kClearing)) return false;
  // Written before the caller can call Cleared, which Answered waits for, so Answered reads this
  // stall's time.
  stood_ms_.store(now_ms - heartbeat_.MovedAt());
  return true;
}

void ScreenWatch::Cleared() { state_.store(kCleared); }

std::optional<uint64_t> ScreenWatch::Answered() {
  // A call made from inside wait_a_moment_ returns here instead of waiting within the wait.
  if (answering_ || state_.load() == kWatching) return std::nullopt;
  answering_ = true;
  while (state_.load() == kClearing) {
    if (wait_a_moment_) {
      wait_a_moment_();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  answering_ = false;
  state_.store(kWatching);
  return stood_ms_.load();
}

FaultVolume WatchRestoresVolume(GuardianSection& section, FollowedEndpoint& followed, const ScreenWatch& watch) {
  using enum FaultVolume::Way;
  const ProgramVolume volume = ReadProgramVolume(section);
  if (!Lowered(volume)) return {NotLowered, volume.full, 0};
  // Does not wait: the UI thread may be stuck in a set of its own, holding the fields.
  if (!TakeVolumeFields(section, VolumeWriter::ScreenWatch)) return {NoAnswer, volume.full, 0};
  // Asked with the fields held: the UI thread takes the clearing before
  // it sends again, and waits for the fields to send.
  if (!watch.StillCleared()) {
    LetGoOfVolumeFields(section);
    return {ProgramAnswers, volume.full, 0};
  }
  bool made_now = false;
  EndpointVolume& endpoint = followed.Now(&made_now);
  const std::optional<int32_t> device = ReadDeviceLevel(endpoint);
  FaultVolume done;
  if (DecideVolume(volume, device) == VolumeDecision::LeaveMovedByUser) {
    // This decision is made only with a device level read, so device holds a value.
    done = {MovedByUser, Points(*device), 0};
  } else {
    // The cap goes back as it was read: with 130 in the section, full is 100 and 130 stays.
    WriteVolumeSending(section, volume.full, SectionRead(section.volume_cap));
    endpoint.SetMasterVolumeLevelScalar(LevelToScalar(volume.full));
    const int32_t answer = endpoint.LatestResult();
    const std::optional<int32_t> read_back = answer == kAudioOk ? ReadDeviceLevel(endpoint) : std::nullopt;
    WriteVolumeSent(section, volume.full, VolumeTaken(answer), read_back, VolumeWriter::ScreenWatch);
    done = {made_now ? NewObject : OwnObject, volume.full, static_cast<uint32_t>(answer)};
  }
  LetGoOfVolumeFields(section);
  return done;
}
