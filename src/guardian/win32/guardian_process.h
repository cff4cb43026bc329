#pragma once
// The guardian's roles of the exe, started with one of the guardian's
// switches and three inherited handles: the starter, which starts the
// guardian and ends, and the guardian itself (Guardian, over the Win32
// world).

#include <windows.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "audio/win32/audio_endpoint_volume.h"
#include "guardian/guardian_rules.h"

// The step and its handles when the command line is one of the guardian's;
// nullopt for the program's own start.
[[nodiscard]] inline std::optional<GuardianStart> GuardianRole(std::wstring_view command_line) {
  return ParseGuardianSwitch(command_line);
}

// Starts a copy of this exe with those arguments, no window and no busy
// cursor, inheriting those handles (inheritable ones) and no other, out of
// the job where the job allows it. The new process, or nullopt and why not.
[[nodiscard]] std::optional<PROCESS_INFORMATION> StartCopy(const std::wstring& arguments,
                                                           std::span<HANDLE> inherited, std::string& why);

// The default device's level as the guardian reads it where the endpoint is
// the path: in hundredths of a point, as the program's read-back in the
// section; nullopt where the device does not tell. create is the system's
// CoCreateInstance except in tests.
[[nodiscard]] std::optional<int32_t> GuardianDeviceLevel(
    CAudioEndpointVolume::CoCreateInstanceFunction create = ::CoCreateInstance);

// Runs the step; its exit code. The starter's is 0 once the guardian runs
// and its id is in the section, else the system's error. The guardian
// watches the program until it has ended: no window, no focus, no marker,
// no settings; it never loads the host's library, and Windows' DLLs only
// from the system folder.
int RunGuardianStep(const GuardianStart& start);
