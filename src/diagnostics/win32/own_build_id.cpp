/*
 * Follows the loaded exe's own headers to its size, then hands the whole mapped image to
 * BuildIdOfImage.
 */
#include "diagnostics/win32/own_build_id.h"

#include <windows.h>

BuildIdText OwnBuildId() {
  const auto* base = reinterpret_cast<const uint8_t*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  return BuildIdOfImage({base, nt->OptionalHeader.SizeOfImage});
}
