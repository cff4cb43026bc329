#pragma once
// A DLL of Windows' own, by its full path in the system folder: never one
// that the program's folder or the current folder holds under that name.

#include <windows.h>

#include <string>

// The system folder's file of that name; empty when Windows does not say
// where its folder is.
[[nodiscard]] std::wstring SystemLibraryPath(const wchar_t* name);

// That file loaded; nullptr when it cannot be.
[[nodiscard]] HMODULE LoadSystemLibrary(const wchar_t* name);
