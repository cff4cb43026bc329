#pragma once
// The verdict on the host's version.

#include <cstdint>

// The decimal texts of the three parts, joined in order, must read as a
// number above 363: 3,6,4 is supported, 3,6,3 is not, 3,10,1 (3101) is.
[[nodiscard]] bool IsSupportedHostVersion(int32_t major, int32_t minor, int32_t revision);
