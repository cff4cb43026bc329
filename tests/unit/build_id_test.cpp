// The build id read from an image as loaded, 32-bit and 64-bit, and the
// images that carry none or lie about where it is.

#include "diagnostics/build_id.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kImageSize = 0x1000;
constexpr uint32_t kNtAt = 0x80;
constexpr uint32_t kEntriesAt = 0x400;
constexpr uint32_t kRecordsAt = 0x600;

// The GUID of a real 64-bit exe's CodeView record as its bytes lie, and
// the signature objdump -p prints of it.
constexpr uint8_t kGuid64[16] = {0xee, 0x19, 0x36, 0x33, 0xcd, 0x75, 0x81, 0x7e,
                                 0x1a, 0x87, 0x0c, 0xe4, 0x35, 0x7a, 0xef, 0xcc};
constexpr char kSignature64[] = "333619ee75cd7e811a870ce4357aefcc";
// And of a 32-bit one.
constexpr uint8_t kGuid32[16] = {0xb8, 0x71, 0x90, 0xcb, 0x7c, 0x83, 0xa7, 0xb5,
                                 0xf1, 0xb0, 0x82, 0x4d, 0x6b, 0x9d, 0x7f, 0xac};
constexpr char kSignature32[] = "cb9071b8837cb5a7f1b0824d6b9d7fac";

void Put(std::vector<uint8_t>& image, uint32_t at, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) image[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

struct DebugEntry {
  uint32_t type;
  const char* signature;  // of the record: "RSDS", "NB10"
  const uint8_t* guid;
  uint32_t record_at = 0;  // 0: the next free place
};

// An image as the loader lays it out: the headers, a debug directory of
// those entries at kEntriesAt and their records after it.
std::vector<uint8_t> Image(bool pe32_plus, const std::vector<DebugEntry>& entries, uint32_t directories = 16) {
  std::vector<uint8_t> image(kImageSize);
  Put(image, 0, 0x5A4D, 2);
  Put(image, 0x3C, kNtAt, 4);
  Put(image, kNtAt, 0x00004550, 4);
  const uint32_t optional = kNtAt + 24;
  Put(image, optional, pe32_plus ? 0x20B : 0x10B, 2);
  Put(image, optional + (pe32_plus ? 108 : 92), directories, 4);
  const uint32_t debug = optional + (pe32_plus ? 112 : 96) + 8 * 6;
  Put(image, debug, kEntriesAt, 4);
  Put(image, debug + 4, static_cast<uint32_t>(28 * entries.size()), 4);
  uint32_t record = kRecordsAt;
  for (size_t i = 0; i < entries.size(); ++i) {
    const DebugEntry& e = entries[i];
    const uint32_t at = kEntriesAt + static_cast<uint32_t>(28 * i);
    const uint32_t record_at = e.record_at != 0 ? e.record_at : record;
    Put(image, at + 12, e.type, 4);
    Put(image, at + 16, 25, 4);  // the signature, the GUID, the age, an empty name
    Put(image, at + 20, record_at, 4);
    if (record_at + 25 <= kImageSize) {
      for (int b = 0; b < 4; ++b) image[record_at + b] = static_cast<uint8_t>(e.signature[b]);
      for (int b = 0; b < 16; ++b) image[record_at + 4 + b] = e.guid[b];
      Put(image, record_at + 20, 1, 4);
    }
    record += 32;
  }
  return image;
}

std::string BuildId(const std::vector<uint8_t>& image, size_t size = kImageSize) {
  return BuildIdOfImage(std::span<const uint8_t>(image.data(), size)).data();
}

TEST(BuildId, IsTheCodeViewSignatureAsObjdumpPrintsIt) {
  constexpr uint32_t kCodeView = 2, kPogo = 13, kRepro = 16;
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    std::string id;
  } const cases[] = {
      {"64-bit", Image(true, {{kCodeView, "RSDS", kGuid64}}), kSignature64},
      {"32-bit", Image(false, {{kCodeView, "RSDS", kGuid32}}), kSignature32},
      {"after entries of other kinds", Image(true, {{kPogo, "RSDS", kGuid32}, {kRepro, "RSDS", kGuid32},
                                                    {kCodeView, "RSDS", kGuid64}}),
       kSignature64},
      {"no debug directory", Image(true, {}), ""},
      {"a CodeView record of the old kind, without a GUID", Image(true, {{kCodeView, "NB10", kGuid64}}), ""},
      {"an old kind first, then a GUID", Image(false, {{kCodeView, "NB10", kGuid64}, {kCodeView, "RSDS", kGuid32}}),
       kSignature32},
      {"no room in the header for the debug directory", Image(true, {{kCodeView, "RSDS", kGuid64}}, 6), ""},
      {"a record past the image's end", Image(true, {{kCodeView, "RSDS", kGuid64, kImageSize - 8}}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BuildId(c.image), c.id);
  }
}

// Whatever the headers claim, nothing is read outside the image.
TEST(BuildId, AnImageThatEndsShortOrIsNoneHasNone) {
  const std::vector<uint8_t> whole = Image(true, {{2, "RSDS", kGuid64}});
  for (size_t size : {size_t{0}, size_t{1}, size_t{0x40}, size_t{kNtAt + 30}, size_t{kEntriesAt + 20},
                      size_t{kRecordsAt + 19}}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(BuildId(whole, size), "");
  }
  EXPECT_EQ(BuildId(whole, kRecordsAt + 20), kSignature64) << "the GUID is all that is read of the record";

  std::vector<uint8_t> moved = whole;
  Put(moved, 0x3C, 0xFFFFFFF0, 4);
  EXPECT_EQ(BuildId(moved), "") << "headers beyond the end";
  std::vector<uint8_t> not_pe = whole;
  not_pe[kNtAt] = 'N';
  EXPECT_EQ(BuildId(not_pe), "");
  std::vector<uint8_t> not_mz = whole;
  not_mz[0] = 0;
  EXPECT_EQ(BuildId(not_mz), "");
  std::vector<uint8_t> rom = whole;
  Put(rom, kNtAt + 24, 0x107, 2);  // a ROM image's optional header
  EXPECT_EQ(BuildId(rom), "");
  std::vector<uint8_t> wrapping = whole;
  Put(wrapping, kNtAt + 24 + 112 + 48, 0xFFFFFFF0, 4);
  Put(wrapping, kNtAt + 24 + 112 + 52, 0x20, 4);
  EXPECT_EQ(BuildId(wrapping), "") << "a directory whose end wraps around";
}

}  // namespace
