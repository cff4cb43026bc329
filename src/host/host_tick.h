#pragma once
// One tick's calls into the host and what they answered, as the thread that
// makes them hands them to the engine.

#include <array>
#include <cstdint>

#include "host/host_link.h"

// What a tick asks after a system status of 1: the feedback status (plain,
// auto fade, PELOX) or the amplitude values (progressive audio).
enum class TickCalls : uint8_t { Feedback, Amplitudes };

struct HostReading {
  uint64_t run = 0;  // the run the tick belongs to, as the engine told it
  TickCalls calls = TickCalls::Feedback;
  int32_t system = 0;
  int32_t feedback = 0;  // asked at system status 1 with TickCalls::Feedback
  // Zero-filled, then filled by the host, at system status 1 with
  // TickCalls::Amplitudes.
  std::array<double, kAmplitudeCount> amplitudes{};
  // The numbers of the tick's first and last call (HostCallUnderWay), so
  // that the answer of a call the host was late with can be told apart.
  uint64_t first_call = 0, last_call = 0;
};

// Makes one tick's calls in the engine's order: the system status, and at
// status 1 the feedback status or the amplitude values, never both.
void ReadTick(HostLink& host, TickCalls calls, HostReading& reading);
