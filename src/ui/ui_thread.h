#pragma once
// The UI thread itself, as a long step that must keep the window answering
// (the overlay's test sweep) sees it.

#include <cstdint>

class UiThread {
 public:
  virtual ~UiThread() = default;
  virtual void Sleep(uint32_t milliseconds) = 0;
  // Handles the window messages waiting now: ticks, clicks, paints.
  virtual void DoEvents() = 0;
};
