/*
 * Finds the version resource in the module, checks its size and signature, and splits the two
 * version DWORDs into four parts.
 */
#include "win32/module_version.h"

#include <cstring>

// The offset 40 is 6 bytes of WORDs plus 32 of key with its null, 38, rounded up to a multiple of
// 4.
std::optional<std::array<uint16_t, 4>> ModuleFileVersion(HMODULE module) {
  // VS_VERSIONINFO: three WORDs, the key L"VS_VERSION_INFO", padding to 32
  // bits, then VS_FIXEDFILEINFO.
  constexpr DWORD kFixedInfoOffset = 40;
  const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(VS_VERSION_INFO), RT_VERSION);
  if (found == nullptr || SizeofResource(module, found) < kFixedInfoOffset + sizeof(VS_FIXEDFILEINFO)) {
    return std::nullopt;
  }
  const auto* block = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
  if (block == nullptr) return std::nullopt;
  VS_FIXEDFILEINFO info;
  std::memcpy(&info, block + kFixedInfoOffset, sizeof(info));
  if (info.dwSignature != VS_FFI_SIGNATURE) return std::nullopt;
  // High word first: 0x00010003 in dwFileVersionMS gives 1 and 3.
  return std::array<uint16_t, 4>{HIWORD(info.dwFileVersionMS), LOWORD(info.dwFileVersionMS),
                                 HIWORD(info.dwFileVersionLS), LOWORD(info.dwFileVersionLS)};
}
