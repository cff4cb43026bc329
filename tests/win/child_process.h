#pragma once
// Test actions that end their process, run in a child copy of win_tests.exe.

#include <windows.h>

#include <optional>
#include <string>

inline constexpr char kChildFlag[] = "--child";

// Runs the named action; returns only when the action did not end the process.
int RunChildAction(const char* action);

struct ChildRun {
  HANDLE process = nullptr;
  DWORD process_id = 0;
};

// Starts exe (this test program, or a copy of it) with the child flag and the
// action, in the given working folder.
[[nodiscard]] std::optional<ChildRun> StartChild(const std::wstring& exe, const char* action,
                                                 const std::wstring& working_folder);
