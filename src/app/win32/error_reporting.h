#pragma once
// Windows Error Reporting for this process: a critical report is queued,
// not shown, so that a failing process ends once its report is made rather
// than staying frozen on screen, the overlay with it, behind a dialog that
// waits for a click. No error mode is set: SEM_NOGPFAULTERRORBOX would also
// turn off IT's LocalDumps and just-in-time debugging, and the processes
// the host's library starts would inherit it.

#include <windows.h>

#include <cstdint>
#include <string>

// WER_FAULT_REPORTING_FLAG_QUEUE, which mingw's headers lack.
inline constexpr DWORD kWerQueueReports = 0x2;

using WerSetFlagsFunction = HRESULT(WINAPI*)(DWORD);

// kernel32's WerSetFlags, looked up: nullptr where the system has none.
[[nodiscard]] WerSetFlagsFunction SystemWerSetFlags();

// Asks for queued reports through set; the log's fact of the outcome.
[[nodiscard]] std::string QueueErrorReports(WerSetFlagsFunction set = SystemWerSetFlags());
