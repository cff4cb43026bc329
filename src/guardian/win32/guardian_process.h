#pragma once
// The guardian's role of the exe (Guardian, over the Win32 world): started
// by the program with the guardian's switch and three inherited handles.

#include <optional>
#include <string_view>

#include "guardian/guardian_rules.h"

// The handles when the command line is the guardian's; nullopt for the
// program's own start.
[[nodiscard]] inline std::optional<GuardianHandles> GuardianRole(std::wstring_view command_line) {
  return ParseGuardianSwitch(command_line);
}

// Watches the program until it has ended; the exit code of the guardian.
// No window, no focus, no marker, no settings; it never loads the host's
// library, and Windows' DLLs only from the system folder.
int RunGuardian(const GuardianHandles& handles);
