#pragma once
// The host's codes and the verdict on its version.

#include <array>
#include <cstdint>
#include <string_view>

// The decimal texts of the three parts, joined in order, must read as a
// number above 363: 3,6,4 is supported, 3,6,3 is not, 3,10,1 (3101) is.
[[nodiscard]] bool IsSupportedHostVersion(int32_t major, int32_t minor, int32_t revision);

inline constexpr int32_t kSystemReceivingData = 1;

inline constexpr int32_t kFeedbackNone = 0;
inline constexpr int32_t kFeedbackInhibit = 1;
inline constexpr int32_t kFeedbackClear = 2;

// The status line's texts of the system statuses 0 to 5.
inline constexpr std::array<std::string_view, 6> kSystemStatusTexts = {
    "Quorvane not active",   "Receiving data",         "Quorvane Paused",
    "Session stopped/ended", "Quorvane program ended", "Quorvane Initialised"};

// The status line's text for a system status; empty for codes without one.
[[nodiscard]] std::string_view SystemStatusText(int32_t status);

inline constexpr std::string_view kNoFeedbackText = "No feedback specified";

// The messages of a start that cannot bind the host's library: with its
// name, and with the function's name and the library's.
inline constexpr std::string_view kHostLibraryMissingText =
    "Lumaveil cannot run: the Quorvane library {} could not be loaded.";
inline constexpr std::string_view kHostFunctionMissingText = "Lumaveil cannot run: the function {} is missing from {}.";
