#pragma once

#include "audio/windows_version.h"

// What GetVersionExA reports.
[[nodiscard]] VersionQuery QueryWindowsVersion();

// Asks the system through GetVersionExA; see IsWindowsNT6Verdict.
[[nodiscard]] bool IsWindowsNT6();
