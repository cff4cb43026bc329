#pragma once
// WindowsVersion: which volume path the system gets.

#include <cstdint>

// What GetVersionExA gave: its result and the record's platform and major version.
struct VersionQuery {
  int32_t result = 0;
  uint32_t platform_id = 0;
  uint32_t major_version = 0;
  uint32_t minor_version = 0;  // shown in the diagnostics log, never judged
  uint32_t build_number = 0;
};

// True only for a call that returned 1 on the NT platform (2) with major
// version exactly 6: the systems whose master volume is the endpoint volume.
[[nodiscard]] constexpr bool IsWindowsNT6Verdict(const VersionQuery& q) {
  return q.result == 1 && q.platform_id == 2 && q.major_version == 6;
}
