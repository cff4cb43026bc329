#pragma once

// Asks the system through GetVersionExA; see IsWindowsNT6Verdict.
[[nodiscard]] bool IsWindowsNT6();
