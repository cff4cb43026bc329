/*
 * Joins the system directory and a file name into a full path, and calls LoadLibraryW only when
 * that path isn't empty.
 */
#include "win32/system_library.h"

std::wstring SystemLibraryPath(const wchar_t* name) {
  wchar_t system[MAX_PATH];
  const UINT n = GetSystemDirectoryW(system, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  return std::wstring(system, n) + L"\\" + name;
}

HMODULE LoadSystemLibrary(const wchar_t* name) {
  const std::wstring path = SystemLibraryPath(name);
  return path.empty() ? nullptr : LoadLibraryW(path.c_str());
}
