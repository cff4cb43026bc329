#pragma once
// The program's own watch of its UI thread. The overlay belongs to that
// thread, so while it stands still (a call that waits for another program,
// a host called on it, a driver, a deadlock) the screen would keep whatever
// alpha it had, dark at inhibit. A thread of the watch's own, which never
// calls the host and takes no lock the UI thread may hold, notices when the
// UI thread has handled no message for kClearScreenAfterMs, in every mode,
// and then clears the overlay itself, says so in the guardian's section,
// and restores the volume by the guardian's rule. Once the UI thread
// answers again it waits for a clearing under way, then puts back what its
// mode shows; it writes the log's line, as the watch writes no log.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

#include "audio/volume_output.h"
#include "diagnostics/crash_report.h"
#include "guardian/guardian_rules.h"
#include "guardian/guardian_section.h"

inline constexpr uint64_t kClearScreenAfterMs = 2000;
// How often the watch looks at the UI thread's heartbeat.
inline constexpr uint32_t kScreenWatchLookMs = 100;

class ScreenWatch {
 public:
  // The watch's thread, after each wait of kScreenWatchLookMs that took
  // waited_ms, on a clock that stands still while the machine sleeps: true
  // once per stall, when the screen is to be cleared now.
  [[nodiscard]] bool Look(uint64_t now_ms, uint64_t waited_ms, uint32_t beat);
  // The watch's thread, once the overlay is clear and the section says so.
  void Cleared();
  // The UI thread, as it handles a message: once after each clearing, how
  // long the thread had stood still when the screen was cleared. A clearing
  // under way is waited for first, so that nothing the UI thread shows next
  // is undone by it.
  [[nodiscard]] std::optional<uint64_t> Answered();
  // Before the watch starts: how the UI thread waits a moment for a
  // clearing under way (by default it sleeps 1 ms). The system's own wait
  // takes the messages sent to the thread meanwhile: where the watch's set
  // reaches the window through its thread (Wine 10), a wait that took none
  // would never end.
  void WaitWith(std::function<void()> wait_a_moment) { wait_a_moment_ = std::move(wait_a_moment); }
  // Whether the last clearing is done and the UI thread has not taken it:
  // it still stands still, as far as the watch knows.
  [[nodiscard]] bool StillCleared() const { return state_.load() == kCleared; }

 private:
  enum : uint32_t { kWatching, kClearing, kCleared };
  HeartbeatWatch heartbeat_{kClearScreenAfterMs};  // the watch's thread's
  std::atomic<uint32_t> state_{kWatching};
  std::atomic<uint64_t> stood_ms_{0};
  std::function<void()> wait_a_moment_;
  bool answering_ = false;  // the UI thread's, against a second wait from a message taken in the first
};

// The watch's volume step: full volume where the program left it lowered
// (ReadProgramVolume, DecideVolume), capped as at exit, through endpoint,
// and written into the section's volume fields as the program's own sets
// are. Nothing while the UI thread holds those fields: it stands still
// inside a volume call, and a set from here would wait as long; the
// guardian sees to it then. Nothing once the UI thread has taken the
// clearing: it sends its own level again, which this set must not follow.
[[nodiscard]] FaultVolume WatchRestoresVolume(GuardianSection& section, FollowedEndpoint& endpoint,
                                              const ScreenWatch& watch);
