/*
 * Keeps the program's half of the shared section current and a guardian running beside it. Start
 * copies the values gathered so far into the section and launches the guardian; after that each
 * beat moves the heartbeat, notices a volume restored from outside and replaces a guardian that
 * ended. A volume set is bracketed by VolumeSending and VolumeSent, which hold the section's
 * volume fields between them. Without a section the values stay in the members alone.
 */
#include "guardian/guardian_link.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "guardian/guardian_rules.h"

namespace {

// One guardian, and one more should the first end: a guardian that keeps
// ending is not started for ever.
constexpr int kLaunchesAtMost = 2;

}  // namespace

GuardianLink::GuardianLink(GuardianProcess& process, DiagnosticLog* log, std::function<void()> send_volume_again)
    : process_(process), log_(log), send_volume_again_(std::move(send_volume_again)) {}

void GuardianLink::Log(const std::string& text) const {
  if (log_ != nullptr) log_->Event(text);
}

// The values are written before section_ is set and before the launch, so the guardian starts on
// current ones and no other thread reaches a half-filled section through section_. A failed launch
// counts too: running_ then stays false, and Beat tries no second one.
void GuardianLink::Start(GuardianSection* section, uint64_t now_ms) {
  last_beat_ms_ = now_ms;
  if (section != nullptr) {
    SectionWrite(section->volume_cap, cap_);
    SectionWrite(section->level_confirmed, confirmed_);
    SectionWrite(section->read_back, read_back_);
    SectionWrite(section->level_in_flight, -1);
    SectionWrite(section->heartbeat, beats_.load());
    SectionWrite(section->overlay_alpha, alpha_.load());
  }
  section_ = section;
  std::string why;
  ++launches_;
  if (const std::optional<uint32_t> id = process_.Launch(why)) {
    running_ = true;
    Log("guardian started, process " + std::to_string(*id));
  } else {
    Log("guardian not started: " + why + "; faults are handled inside the program");
  }
}

void GuardianLink::Beat(uint64_t now_ms) {
  GuardianSection* section = section_.load();
  const uint32_t beat = ++beats_;
  if (section != nullptr) SectionWrite(section->heartbeat, beat);

  const uint32_t restores = section != nullptr ? SectionRead(section->stall_restores) : 0;
  const bool restored = restores != stall_restores_seen_;
  stall_restores_seen_ = restores;
  // The times are unsigned, so now_ms must not run backwards. After a beat at 1000, one at 6000 is
  // logged as 5000 ms; one at 5999 is not, unless the volume was restored meanwhile.
  if (last_beat_ms_ && (now_ms - *last_beat_ms_ >= kHangAfterMs || restored)) {
    std::string line =
        "the user-interface thread answers again after " + std::to_string(now_ms - *last_beat_ms_) + " ms";
    if (restored) line += "; the guardian set full volume meanwhile: the volume is sent again";
    Log(line);
  }
  last_beat_ms_ = now_ms;
  // What the program believes set is no longer so.
  if (restored && send_volume_again_) send_volume_again_();

  if (!running_) return;
  const std::optional<uint32_t> code = process_.Ended();
  if (!code) return;
  running_ = false;
  const std::string ended = "the guardian ended, exit code " + HexCode(*code);
  // Start made launches_ 1 and the first replacement 2, so a second end stops here. With running_
  // false, later beats return before this point and do not log it again.
  if (launches_ >= kLaunchesAtMost) {
    Log(ended + ", a second time: none started again; faults are handled inside the program");
    return;
  }
  ++launches_;
  std::string why;
  if (const std::optional<uint32_t> id = process_.Launch(why)) {
    running_ = true;
    Log(ended + ": another started, process " + std::to_string(*id));
  } else {
    Log(ended + ": another could not be started: " + why + "; faults are handled inside the program");
  }
}

void GuardianLink::EndedThroughExit() {
  if (GuardianSection* section = section_.load()) SectionWrite(section->ended_through_exit, 1);
}

void GuardianLink::VolumeSending(int32_t level, int32_t cap) {
  cap_ = cap;
  GuardianSection* section = section_.load();
  if (section == nullptr) return;
  // The watch's own set is brief, or as stuck as this one would be.
  while (!TakeVolumeFields(*section, VolumeWriter::UiThread)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  WriteVolumeSending(*section, level, cap);
}

// Must follow VolumeSending, as the fields are let go whoever holds them. That happens for a set
// not taken as well, or the next VolumeSending would wait for ever.
void GuardianLink::VolumeSent(int32_t level, bool taken, std::optional<int32_t> read_back) {
  if (taken) {
    confirmed_ = std::max(level, 0);
    read_back_ = read_back.value_or(-1);
  }
  GuardianSection* section = section_.load();
  if (section == nullptr) return;
  WriteVolumeSent(*section, level, taken, read_back);
  LetGoOfVolumeFields(*section);
}

void GuardianLink::ScreenShows(uint8_t alpha) noexcept {
  alpha_.store(alpha);
  if (GuardianSection* section = section_.load()) SectionWrite(section->overlay_alpha, alpha);
}

void GuardianLink::UiThreadShows(uint8_t alpha, uint64_t now_ms) {
  // After a beat at 1000, a level shown at 1200 brings no beat, one at 1250 does.
  if (alpha != 0 && (!last_beat_ms_ || now_ms - *last_beat_ms_ >= kHeartbeatIntervalMs)) Beat(now_ms);
  ScreenShows(alpha);
}

void GuardianLink::RequestHangReport(uint32_t thread_id, std::string_view waiting_in) {
  GuardianSection* section = section_.load();
  if (section == nullptr || !running_) {
    Log("no hang report of thread " + std::to_string(thread_id) + ": no guardian runs to write one");
    return;
  }
  // One place is kept for the NUL: 300 characters are cut to 255.
  const size_t n = std::min(waiting_in.size(), kWaitingInRoom - 1);
  std::copy_n(waiting_in.data(), n, section->hang_waiting_in);
  section->hang_waiting_in[n] = '\0';
  SectionWrite(section->hang_thread_id, thread_id);
  // Bumped after the fields: whoever reads the new count also sees the text and thread id written
  // before it.
  SectionWrite(section->hang_request, SectionRead(section->hang_request) + 1);
  process_.Signal();
}
