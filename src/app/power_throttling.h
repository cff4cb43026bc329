#pragma once
// Windows 10 and 11 may put a process whose windows are not in the
// foreground into power throttling (EcoQoS): its threads run at efficient
// clock speeds and, where its windows count as hidden, its timer requests
// are coarsened. The clinician works in the host while the overlay's ticks
// must hold (every 4 ms in PELOX mode), so the program opts out of both, as
// Windows lets a program that needs its timing do.

#include <cstdint>
#include <functional>
#include <string_view>

// PROCESS_POWER_THROTTLING_EXECUTION_SPEED and _IGNORE_TIMER_RESOLUTION.
inline constexpr uint32_t kThrottleExecutionSpeed = 0x1;
inline constexpr uint32_t kThrottleTimerResolution = 0x4;

enum class ThrottlingOptOut : uint8_t { Both, ExecutionSpeedOnly, Refused, Unavailable };

// set: the system's SetProcessInformation for ProcessPowerThrottling with
// this control mask and a state mask of 0 (throttling off for each flag);
// whether it took. Empty where the system lacks the function (Windows 7).
// Windows versions that do not know the timer flag refuse the pair: then
// execution speed alone is asked.
[[nodiscard]] ThrottlingOptOut RequestThrottlingOptOut(const std::function<bool(uint32_t control_mask)>& set);

// For the diagnostics log's facts of the start.
[[nodiscard]] std::string_view ThrottlingOptOutText(ThrottlingOptOut result);
