#include "audio/win32/windows_version.h"

#include <windows.h>

#include "audio/windows_version.h"

bool IsWindowsNT6() {
  OSVERSIONINFOA info{};  // zeroed, 148 bytes
  static_assert(sizeof(info) == 148);
  info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  const BOOL result = GetVersionExA(&info);
#pragma GCC diagnostic pop
  return IsWindowsNT6Verdict({result, info.dwPlatformId, info.dwMajorVersion});
}
