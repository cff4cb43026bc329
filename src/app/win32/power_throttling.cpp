/*
 * Requests the opt-out through RequestThrottlingOptOut, handing it a callable that applies a
 * control mask to the current process, or an empty one where kernel32.dll does not export
 * SetProcessInformation.
 */
#include "app/win32/power_throttling.h"

#include <windows.h>

ThrottlingOptOut OptOutOfPowerThrottling() {
  using SetProcessInformationFn = BOOL(WINAPI*)(HANDLE, PROCESS_INFORMATION_CLASS, LPVOID, DWORD);
  const auto set_information = reinterpret_cast<SetProcessInformationFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetProcessInformation")));
  if (set_information == nullptr) return RequestThrottlingOptOut({});
  return RequestThrottlingOptOut([set_information](uint32_t control_mask) {
    PROCESS_POWER_THROTTLING_STATE state{};
    state.Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION;
    state.ControlMask = control_mask;
    // ControlMask names the flags being set; a zero StateMask switches them off.
    state.StateMask = 0;  // each flag of the mask: not throttled
    return set_information(GetCurrentProcess(), ProcessPowerThrottling, &state, sizeof(state)) != FALSE;
  });
}
