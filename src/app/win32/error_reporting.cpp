/*
 * Finds the system's setter at run time, calls it, and words its answer as one line for the log.
 */
#include "app/win32/error_reporting.h"

#include "diagnostics/diagnostic_log.h"

WerSetFlagsFunction SystemWerSetFlags() {
  // The step through void (*)() avoids the compiler's warning about casting between unrelated
  // function types.
  return reinterpret_cast<WerSetFlagsFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "WerSetFlags")));
}

std::string QueueErrorReports(WerSetFlagsFunction set) {
  if (set == nullptr) return "error reporting: this Windows has none to set";
  const HRESULT answer = set(kWerQueueReports);
  if (SUCCEEDED(answer)) return "error reporting: a critical report is queued, not shown";
  return "error reporting: queuing refused, HRESULT " + HexCode(static_cast<uint32_t>(answer));
}
