#pragma once

#include "app/power_throttling.h"

// Opts this process out of power throttling, through SetProcessInformation
// found at run time.
[[nodiscard]] ThrottlingOptOut OptOutOfPowerThrottling();
