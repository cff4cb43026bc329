#pragma once
// When the overlay puts itself back above a topmost window of another
// program (a player set to "always on top"). At once the first time; while
// the other program keeps taking the top back, no sooner than 250 ms after
// the last time, then 500 ms, then once a second: two programs that both
// insist take turns at most a few times a second, and never spin the
// processor. After two seconds on top, the next cover is answered at once.

#include <cstdint>
#include <optional>

inline constexpr int64_t kTopmostFirstGapMs = 250;
inline constexpr int64_t kTopmostLongestGapMs = 1000;
inline constexpr int64_t kTopmostQuietMs = 2000;

class TopmostKeeper {
 public:
  // A check at now_ms found the overlay covered: whether to raise it now.
  [[nodiscard]] bool Covered(int64_t now_ms);
  // A check found it on top. True when that ends a run of raises (the
  // overlay stayed on top long enough after the last one).
  bool OnTop(int64_t now_ms);

 private:
  std::optional<int64_t> last_raise_;
  int64_t gap_ = kTopmostFirstGapMs;
};
