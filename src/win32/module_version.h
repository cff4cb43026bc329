#pragma once
// A loaded module's file version, from its version resource as mapped.

#include <windows.h>

#include <array>
#include <cstdint>
#include <optional>

// The four parts, most significant first; nullopt for a module without a
// version resource. Reads the mapped image only: no file, no version.dll,
// no heap.
[[nodiscard]] std::optional<std::array<uint16_t, 4>> ModuleFileVersion(HMODULE module);
