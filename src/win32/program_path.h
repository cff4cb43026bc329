#pragma once
// Where the running program lives: its settings file and marker sit beside it.

#include <string>

// The full path of the running executable.
[[nodiscard]] std::wstring ProgramPath();
// Its folder, with no trailing backslash.
[[nodiscard]] std::wstring ProgramFolder();
