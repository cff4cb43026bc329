#pragma once
// Start-up's first call into the host: the library's load and its version
// call. One that has not come back within kStartupDeadlineMs is a host that
// does not answer, and Lumaveil does not start. The clock stands still
// while the program's own message about a missing library or function
// shows: the clinician reads it, the host is not waited for.

#include <cstdint>
#include <optional>
#include <string_view>

inline constexpr int64_t kStartupDeadlineMs = 5000;

// The message when the deadline has passed: the library's path.
inline constexpr std::string_view kHostNotAnsweringAtStartText =
    "Quorvane's library ({}) does not answer. Lumaveil cannot start. Close Quorvane and start it again, then "
    "Lumaveil.";

// Exit code of a process that ended because the host did not answer at
// start-up; no fault's.
inline constexpr int kExitHostNotAnsweringAtStart = 4;

class StartupDeadline {
 public:
  // now_ms: a steady clock, as every argument below.
  explicit StartupDeadline(int64_t now_ms, int64_t deadline_ms = kStartupDeadlineMs)
      : deadline_ms_(deadline_ms), since_ms_(now_ms) {}

  // The program's own message shows, and is gone.
  void Pause(int64_t now_ms);
  void Resume(int64_t now_ms);

  // The time left until the deadline, 0 once it has passed; none while the
  // clock stands still.
  [[nodiscard]] std::optional<int64_t> Left(int64_t now_ms) const;

  // The call came back: whether in time. Once late, the one who looks for
  // the deadline ends the program.
  [[nodiscard]] bool Answered(int64_t now_ms);
  // The look for the deadline: true once, when it has passed with the call
  // not back in time.
  [[nodiscard]] bool Passed(int64_t now_ms);

 private:
  [[nodiscard]] int64_t Used(int64_t now_ms) const;

  enum class State : uint8_t { Waiting, InTime, Told };
  int64_t deadline_ms_;
  int64_t used_ms_ = 0;  // before since_ms_
  int64_t since_ms_;     // the clock runs from here, unless paused
  bool paused_ = false;
  State state_ = State::Waiting;
};
