#include "overlay/topmost_keeper.h"

#include <algorithm>

bool TopmostKeeper::Covered(int64_t now_ms) {
  if (!last_raise_) {
    last_raise_ = now_ms;
    return true;
  }
  if (now_ms - *last_raise_ < gap_) return false;
  // Covered again since the last raise: the other program insists.
  gap_ = std::min(gap_ * 2, kTopmostLongestGapMs);
  last_raise_ = now_ms;
  return true;
}

bool TopmostKeeper::OnTop(int64_t now_ms) {
  if (!last_raise_ || now_ms - *last_raise_ < kTopmostQuietMs) return false;
  last_raise_.reset();
  gap_ = kTopmostFirstGapMs;
  return true;
}
