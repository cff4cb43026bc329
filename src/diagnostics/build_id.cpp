/*
 * Follows the headers of a loaded PE image from its "MZ" mark to the debug directory and prints
 * the GUID of the first usable CodeView record as hex. BuildIdOfImage asks Image::Holds about a
 * range before it reads there, because Number and At check nothing themselves. A header that does
 * not fit ends the search with the text still empty, while an unsuitable debug entry is just
 * passed over.
 */
#include "diagnostics/build_id.h"

#include <cstdio>

namespace {

// The fields of the image's headers that lead to its CodeView record.
constexpr size_t kNewHeaderAt = 0x3C;         // IMAGE_DOS_HEADER.e_lfanew
constexpr size_t kOptionalHeaderAt = 24;      // past "PE\0\0" and IMAGE_FILE_HEADER
constexpr uint16_t kPe32 = 0x10B;             // IMAGE_NT_OPTIONAL_HDR32_MAGIC
constexpr uint16_t kPe32Plus = 0x20B;         // IMAGE_NT_OPTIONAL_HDR64_MAGIC
constexpr size_t kDirectoriesAt32 = 96;       // the data directories, in the optional header
constexpr size_t kDirectoriesAt64 = 112;
constexpr size_t kDirectoryCountAt32 = 92;    // NumberOfRvaAndSizes
constexpr size_t kDirectoryCountAt64 = 108;
constexpr uint32_t kDebugDirectory = 6;       // IMAGE_DIRECTORY_ENTRY_DEBUG
constexpr size_t kDebugEntrySize = 28;        // IMAGE_DEBUG_DIRECTORY
constexpr uint32_t kCodeView = 2;             // IMAGE_DEBUG_TYPE_CODEVIEW
constexpr uint32_t kRsds = 0x53445352;        // "RSDS": a GUID, an age and a PDB's name
constexpr size_t kGuidAt = 4;
constexpr size_t kGuidSize = 16;

// Little-endian numbers at offsets that may lie outside the image.
class Image {
 public:
  explicit Image(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  // Subtracts instead of adding, so a huge offset cannot wrap around. In an image of 100 bytes, 4
  // bytes at 98 are refused because only 2 remain.
  [[nodiscard]] bool Holds(uint64_t at, uint64_t size) const {
    return at <= bytes_.size() && size <= bytes_.size() - at;
  }
  // Takes the highest byte first: 4D 5A reads as 0x5A4D. The range must have passed Holds, and
  // size may be at most 4.
  [[nodiscard]] uint32_t Number(uint64_t at, size_t size) const {
    uint32_t n = 0;
    for (size_t i = size; i-- > 0;) n = (n << 8) | bytes_[at + i];
    return n;
  }
  [[nodiscard]] const uint8_t* At(uint64_t at) const { return bytes_.data() + at; }

 private:
  std::span<const uint8_t> bytes_;
};

}  // namespace

BuildIdText BuildIdOfImage(std::span<const uint8_t> bytes) {
  BuildIdText text{};
  const Image image(bytes);
  if (!image.Holds(0, 2) || image.Number(0, 2) != 0x5A4D) return text;  // "MZ"
  if (!image.Holds(kNewHeaderAt, 4)) return text;
  const uint64_t nt = image.Number(kNewHeaderAt, 4);
  // The 26 bytes checked here also cover the magic number read from the optional header below.
  if (!image.Holds(nt, kOptionalHeaderAt + 2) || image.Number(nt, 4) != 0x00004550) return text;  // "PE\0\0"
  const uint64_t optional = nt + kOptionalHeaderAt;
  const uint16_t magic = static_cast<uint16_t>(image.Number(optional, 2));
  if (magic != kPe32 && magic != kPe32Plus) return text;
  const uint64_t count_at = optional + (magic == kPe32 ? kDirectoryCountAt32 : kDirectoryCountAt64);
  const uint64_t directories = optional + (magic == kPe32 ? kDirectoriesAt32 : kDirectoriesAt64);
  // The directories count from 0, so entry 6 exists only where the count is at least 7.
  if (!image.Holds(count_at, 4) || image.Number(count_at, 4) <= kDebugDirectory) return text;
  // A directory is 8 bytes, an address and a size. In the 32-bit layout this one lies at 96 + 48 =
  // 144 in the optional header.
  const uint64_t debug = directories + 8 * kDebugDirectory;
  if (!image.Holds(debug, 8)) return text;
  const uint64_t entries = image.Number(debug, 4);
  const uint64_t size = image.Number(debug + 4, 4);
  if (!image.Holds(entries, size)) return text;
  // An incomplete entry at the end is left out: a size of 60 gives entries at 0 and 28, and the 4
  // bytes after them are ignored. A size of 0 gives none.
  for (uint64_t entry = entries; entry + kDebugEntrySize <= entries + size; entry += kDebugEntrySize) {
    if (image.Number(entry + 12, 4) != kCodeView) continue;
    const uint64_t record = image.Number(entry + 20, 4);  // AddressOfRawData: where it lies as loaded
    const uint64_t record_size = image.Number(entry + 16, 4);
    // The order matters: Holds must pass before the signature is read.
    if (record_size < kGuidAt + kGuidSize || !image.Holds(record, kGuidAt + kGuidSize) ||
        image.Number(record, 4) != kRsds) {
      continue;
    }
    const uint64_t guid = record + kGuidAt;
    const uint8_t* tail = image.At(guid + 8);
    // The first three fields are numbers, so stored bytes 78 56 34 12 print as 12345678; the last
    // eight keep their stored order. 8 + 4 + 4 + 16 digits and the NUL fill the array exactly.
    std::snprintf(text.data(), text.size(), "%08x%04x%04x%02x%02x%02x%02x%02x%02x%02x%02x",
                  static_cast<unsigned>(image.Number(guid, 4)), static_cast<unsigned>(image.Number(guid + 4, 2)),
                  static_cast<unsigned>(image.Number(guid + 6, 2)), tail[0], tail[1], tail[2], tail[3], tail[4],
                  tail[5], tail[6], tail[7]);
    return text;
  }
  return text;
}
