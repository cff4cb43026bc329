#pragma once
// The build id that the linker writes into the exe (GNU ld's --build-id: a
// GUID in the CodeView entry of the image's debug directory). Every note
// names it, and the symbols archive of the same build carries the same id,
// so support can tell which symbols fit a note. Read from the image itself:
// the id is a hash of the linked file, so no source can hold it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// 32 hex digits, NUL-terminated, in the order objdump -p prints the
// CodeView signature (the GUID's first three fields as numbers, then its
// last eight bytes); empty where the image carries none.
inline constexpr size_t kBuildIdDigits = 32;
using BuildIdText = std::array<char, kBuildIdDigits + 1>;

// Of a PE image as loaded, its bytes at their addresses relative to its
// base (the 32-bit and the 64-bit layout alike). Reads within the span
// only, and never allocates: a fault's note is made with it.
[[nodiscard]] BuildIdText BuildIdOfImage(std::span<const uint8_t> image);
