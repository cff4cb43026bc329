/*
 * Asks GetVersionExA for the system's version, with the record's size set before the call as the
 * function requires, and leaves the judging to IsWindowsNT6Verdict.
 */
#include "audio/win32/windows_version.h"

#include <windows.h>

VersionQuery QueryWindowsVersion() {
  OSVERSIONINFOA info{};  // zeroed, 148 bytes
  static_assert(sizeof(info) == 148);
  info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  const BOOL result = GetVersionExA(&info);
#pragma GCC diagnostic pop
  return {result, info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber};
}

bool IsWindowsNT6() {
  return IsWindowsNT6Verdict(QueryWindowsVersion());
}
