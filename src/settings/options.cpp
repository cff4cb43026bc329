/*
 * Moves the settings between an options record and two sections of the settings file, driven by
 * two tables that tie each key's name to its field and limits. LoadOptions parses the texts into
 * the record but checks numbers of the first section only against the field's width, so
 * ClampOptions is a separate step that brings them into their working ranges. SaveOptions writes
 * the record back from the same tables. The overlay's and panel's placements are held twice, as
 * 16-bit and as 32-bit twips. StoredPlacement settles which of the two counts, and RecordPlacement
 * sets both together so that they agree.
 */
#include "settings/options.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "settings/number_text.h"

// The functions below work on the record they are handed, or on one of their own, and do not reach
// for this one.
OptionsRecord Options;

namespace {

// VolumeInhibit is the one 32-bit field; the variant lets it share the table.
using Field = std::variant<int16_t OptionsRecord::*, int32_t OptionsRecord::*>;

// None leaves a value as loaded, Check turns any non-zero value into 1, Level holds it within 0 to
// 100 and Frequency within 100 to 1000.
enum class Bounds : uint8_t { None, Check, Level, Frequency };

struct Key {
  std::string_view name;
  Field field;
  int32_t default_value;  // when the key is absent from the file
  Bounds bounds;          // what ClampOptions brings it into
  // When false, the key is still loaded and listed by SettingTexts, but SaveOptions never writes
  // it; TestMode is the one such key.
  bool saved;
  uint8_t load_slot;      // position in the reading order
};

using R = OptionsRecord;

// Record order, which is also the writing order. Reading swaps the first two.
constexpr std::array kKeys = {
    Key{"AudioActive", &R::AudioActive, 1, Bounds::Check, true, 1},
    Key{"VideoActive", &R::VideoActive, 1, Bounds::Check, true, 0},
    Key{"UpdateFrequency", &R::UpdateFrequency, 100, Bounds::Frequency, true, 2},
    Key{"VolumeInhibit", &R::VolumeInhibit, 0, Bounds::Level, true, 3},
    Key{"OpacityInhibit", &R::OpacityInhibit, 100, Bounds::Level, true, 4},
    Key{"AutoFade", &R::AutoFade, 1, Bounds::Check, true, 5},
    Key{"TestMode", &R::TestMode, 0, Bounds::None, false, 6},
    Key{"ProgressiveFeedback", &R::ProgressiveFeedback, 0, Bounds::Check, true, 7},
    Key{"InvertSound", &R::InvertSound, 0, Bounds::Check, true, 8},
    Key{"DisplayStatistics", &R::DisplayStatistics, 0, Bounds::Check, true, 9},
    Key{"OneSD", &R::OneSD, 0, Bounds::Check, true, 10},
    Key{"Top", &R::Top, 0, Bounds::None, true, 11},
    Key{"Left", &R::Left, 0, Bounds::None, true, 12},
    Key{"Height", &R::Height, 0, Bounds::None, true, 13},
    Key{"Width", &R::Width, 0, Bounds::None, true, 14},
    Key{"CPTop", &R::CPTop, 0, Bounds::None, true, 15},
    Key{"CPLeft", &R::CPLeft, 0, Bounds::None, true, 16},
    Key{"CPHeight", &R::CPHeight, 0, Bounds::None, true, 17},
    Key{"CPWidth", &R::CPWidth, 0, Bounds::None, true, 18},
    Key{"VolumeMaximum", &R::VolumeMaximum, 100, Bounds::Level, true, 19},
    Key{"OpacityMinimum", &R::OpacityMinimum, 0, Bounds::Level, true, 20},
    Key{"InitialiseLumaveilToMinimumOpacity", &R::InitialiseLumaveilToMinimumOpacity, 0,
        Bounds::Check, true, 21},
    Key{"PELOXActive", &R::PELOXActive, 0, Bounds::Check, true, 22},
};

// There are as many slots as keys, so slots that are all in range and never repeated fill every
// position. With a gap, kLoadOrder would keep a 0 there and the first key would be read twice.
constexpr bool LoadSlotsArePermutation() {
  std::array<bool, kKeys.size()> taken{};
  for (const Key& key : kKeys) {
    if (key.load_slot >= kKeys.size() || taken[key.load_slot]) return false;
    taken[key.load_slot] = true;
  }
  return true;
}
static_assert(LoadSlotsArePermutation());
static_assert(kKeys.size() == 23);

// Turns load_slot round, from a slot to its index in kKeys: the order begins 1, 0, 2, so
// VideoActive is read before AudioActive.
constexpr auto kLoadOrder = [] {
  std::array<std::size_t, kKeys.size()> order{};
  for (std::size_t i = 0; i < kKeys.size(); ++i) order[kKeys[i].load_slot] = i;
  return order;
}();
static_assert(std::ranges::count_if(kKeys, [](const Key& k) { return k.saved; }) == kSavedKeyCount);

// Widens a 16-bit field with its sign, so callers handle both widths as one type.
[[nodiscard]] int32_t Get(const OptionsRecord& options, const Field& field) {
  return std::visit([&](auto member) -> int32_t { return options.*member; }, field);
}

// Callers keep value within the field's width.
void Set(OptionsRecord& options, const Field& field, int64_t value) {
  std::visit(
      [&](auto member) {
        using T = std::remove_reference_t<decltype(options.*member)>;
        // The cast would narrow an oversized value silently. LoadOptions therefore parses within
        // WidthOf, and ClampOptions passes only small numbers.
        options.*member = static_cast<T>(value);
      },
      field);
}

struct Limits {
  int64_t min, max;
};

// Only the member's type matters here, so no record is needed: a 16-bit field gives -32768 to
// 32767.
[[nodiscard]] Limits WidthOf(const Field& field) {
  return std::visit(
      [](auto member) {
        using T = std::remove_reference_t<decltype(std::declval<OptionsRecord&>().*member)>;
        return Limits{std::numeric_limits<T>::min(), std::numeric_limits<T>::max()};
      },
      field);
}

// Section "Extras": absent, damaged and out-of-range numbers all give 0.
// A text (the covered monitor's name) is taken as it stands.
using ExtraField = std::variant<int16_t OptionsRecord::*, int32_t OptionsRecord::*, std::string OptionsRecord::*>;

struct ExtraKey {
  std::string_view name;
  ExtraField field;
  // A number outside this range is refused and becomes 0, not pulled to the nearer limit. Text
  // keys ignore both values and carry 0, 0. The range has to fit the field's type, as LoadExtra
  // casts to it.
  int32_t min_value, max_value;  // of a number
};

constexpr int32_t kAnyTwip = std::numeric_limits<int32_t>::min();
constexpr int32_t kMostTwips = std::numeric_limits<int32_t>::max();
// Far beyond any screen's; only a hand edit goes past it.
constexpr int32_t kMostDpi = 9600;

// Writing order.
constexpr std::array kExtraKeys = {
    ExtraKey{"ClickThrough", &R::ClickThrough, 0, 1},
    ExtraKey{"OverlayTop", &R::OverlayTop, kAnyTwip, kMostTwips},
    ExtraKey{"OverlayLeft", &R::OverlayLeft, kAnyTwip, kMostTwips},
    ExtraKey{"OverlayHeight", &R::OverlayHeight, 0, kMostTwips},
    ExtraKey{"OverlayWidth", &R::OverlayWidth, 0, kMostTwips},
    ExtraKey{"PanelTop", &R::PanelTop, kAnyTwip, kMostTwips},
    ExtraKey{"PanelLeft", &R::PanelLeft, kAnyTwip, kMostTwips},
    ExtraKey{"PanelHeight", &R::PanelHeight, 0, kMostTwips},
    ExtraKey{"PanelWidth", &R::PanelWidth, 0, kMostTwips},
    ExtraKey{"PlacementDpi", &R::PlacementDpi, 0, kMostDpi},
    ExtraKey{"Cover", &R::Cover, 0, 1},
    ExtraKey{"CoverMonitor", &R::CoverMonitor, 0, 0},
    ExtraKey{"CoverMonitorPath", &R::CoverMonitorPath, 0, 0},
    ExtraKey{"CoverMonitorName", &R::CoverMonitorName, 0, 0},
    ExtraKey{"FramedTop", &R::FramedTop, kAnyTwip, kMostTwips},
    ExtraKey{"FramedLeft", &R::FramedLeft, kAnyTwip, kMostTwips},
    ExtraKey{"FramedHeight", &R::FramedHeight, 0, kMostTwips},
    ExtraKey{"FramedWidth", &R::FramedWidth, 0, kMostTwips},
    ExtraKey{"OverlayMonitor", &R::OverlayMonitor, 0, 0},
    ExtraKey{"OverlayMonitorPath", &R::OverlayMonitorPath, 0, 0},
    ExtraKey{"OverlayMonitorName", &R::OverlayMonitorName, 0, 0},
    ExtraKey{"HostCallsOnUiThread", &R::HostCallsOnUiThread, 0, 1},
};
static_assert(kExtraKeys.size() == kExtrasKeyCount);

// Reads one key of "Extras"; false for a number that could not be read.
bool LoadExtra(OptionsRecord& options, const ExtraKey& key, std::string text, std::string_view decimal_separator) {
  if (const auto* member = std::get_if<std::string R::*>(&key.field)) {
    // The first star takes the member pointer out of what get_if returned, the second applies it
    // to the record.
    options.**member = std::move(text);
    return true;
  }
  const auto value = ParseWholeNumber(text, decimal_separator, key.min_value, key.max_value);
  std::visit(
      [&](auto member) {
        using T = std::remove_reference_t<decltype(options.*member)>;
        // The visitor has to compile for the text alternative as well, though that one has already
        // returned above.
        if constexpr (std::is_integral_v<T>) options.*member = static_cast<T>(value.value_or(0));
      },
      key.field);
  // An absent key arrives as the empty default and gives 0 without counting as unreadable; "abc"
  // or an out-of-range number gives 0 too, but is counted.
  return value || text.empty();
}

// Numbers take the file's form with a leading blank unless negative, while a text goes out
// unchanged.
std::string ExtraText(const OptionsRecord& options, const ExtraKey& key) {
  return std::visit(
      [&](auto member) -> std::string {
        using T = std::remove_reference_t<decltype(options.*member)>;
        if constexpr (std::is_integral_v<T>) {
          return FormatIniNumber(options.*member);
        } else {
          return options.*member;
        }
      },
      key.field);
}

// A window's placement in both sections, top, left, height, width; the
// framed overlay's only in "Extras".
struct PlacementFields {
  // Null entries tell StoredPlacement and RecordPlacement to use the exact field alone.
  std::array<int16_t R::*, 4> general;  // all null for none
  std::array<int32_t R::*, 4> exact;
};
constexpr PlacementFields kOverlayFields{{&R::Top, &R::Left, &R::Height, &R::Width},
                                         {&R::OverlayTop, &R::OverlayLeft, &R::OverlayHeight, &R::OverlayWidth}};
constexpr PlacementFields kPanelFields{{&R::CPTop, &R::CPLeft, &R::CPHeight, &R::CPWidth},
                                       {&R::PanelTop, &R::PanelLeft, &R::PanelHeight, &R::PanelWidth}};
constexpr PlacementFields kFramedFields{{},
                                        {&R::FramedTop, &R::FramedLeft, &R::FramedHeight, &R::FramedWidth}};

// Value by value: a hand edit of one 16-bit key changes that value alone.
Placement StoredPlacement(const OptionsRecord& options, const PlacementFields& fields) {
  const auto at = [&](size_t i) -> int32_t {
    const int32_t exact = options.*fields.exact[i];
    if (fields.general[i] == nullptr) return exact;
    const int16_t general = options.*fields.general[i];
    // RecordPlacement leaves the 16-bit value equal to the exact one rounded into its range, so a
    // difference means that the 16-bit key was changed by itself, and it wins. With 40000 exact
    // and 32767 general the two agree and 40000 is used; if Top is then edited to 500, 500 is
    // used. An absent exact key reads as 0 and so gives way to any other general value.
    return ToTwip16(exact) == general ? exact : general;
  };
  return {at(0), at(1), at(2), at(3)};
}

// The twips come in the order of the field arrays: top, left, height, width. Both copies must be
// set from the same number, or StoredPlacement would take the difference for a hand edit.
void RecordPlacement(OptionsRecord& options, const PlacementFields& fields, const std::array<double, 4>& twips) {
  for (size_t i = 0; i < 4; ++i) {
    if (fields.general[i] != nullptr) options.*fields.general[i] = ToTwip16(twips[i]);
    options.*fields.exact[i] = ToTwip32(twips[i]);
  }
}

struct Ordered {
  Field low, high;  // low must not exceed high
};
// When a pair conflicts, ClampOptions lowers the first and leaves the second.
constexpr std::array kOrdered = {
    Ordered{&R::VolumeInhibit, &R::VolumeMaximum},
    Ordered{&R::OpacityMinimum, &R::OpacityInhibit},
};

}  // namespace

// Returns how many values could not be read. Such a value in the first section leaves its field as
// the caller had it, so the record should hold sensible values beforehand; in "Extras" it sets the
// field to 0.
int LoadOptions(OptionsRecord& options, SettingsFile& file, std::string_view decimal_separator) {
  int unreadable = 0;
  for (const std::size_t index : kLoadOrder) {
    const Key& key = kKeys[index];
    const std::string default_text = std::to_string(key.default_value);
    const std::string text = file.ReadIniValue(kSettingsSection, key.name, default_text);
    const Limits width = WidthOf(key.field);
    // Checked against the field's width only: an UpdateFrequency of 5000 loads as it is, and
    // ClampOptions later makes it 1000.
    if (const auto value = ParseWholeNumber(text, decimal_separator, width.min, width.max)) {
      Set(options, key.field, *value);
    } else {
      ++unreadable;
    }
  }
  for (const ExtraKey& key : kExtraKeys) {
    if (!LoadExtra(options, key, file.ReadIniValue(kExtrasSection, key.name, ""), decimal_separator)) ++unreadable;
  }
  return unreadable;
}

// Reads this one key without loading the rest; an absent or unreadable value gives 0.
int16_t LoadHostCallsOnUiThread(SettingsFile& file, std::string_view decimal_separator) {
  constexpr const ExtraKey& key = kExtraKeys.back();
  // The key is found by being last in the table, so a key appended after it stops the build here.
  static_assert(key.name == "HostCallsOnUiThread");
  OptionsRecord options;
  (void)LoadExtra(options, key, file.ReadIniValue(kExtrasSection, key.name, ""), decimal_separator);
  return options.HostCallsOnUiThread;
}

// Goes on after a failed write, so one bad key does not cost the others, and returns the number
// that failed.
int SaveOptions(const OptionsRecord& options, SettingsFile& file) {
  int failed = 0;
  for (const Key& key : kKeys) {
    if (key.saved && !file.WriteIniValue(kSettingsSection, key.name, FormatIniNumber(Get(options, key.field)))) {
      ++failed;
    }
  }
  for (const ExtraKey& key : kExtraKeys) {
    if (!file.WriteIniValue(kExtrasSection, key.name, ExtraText(options, key))) ++failed;
  }
  return failed;
}

// Lists unsaved keys too, and gives numbers without the leading blank that the file's form has.
std::vector<SettingText> SettingTexts(const OptionsRecord& options) {
  std::vector<SettingText> texts;
  for (const Key& key : kKeys) {
    texts.push_back({kSettingsSection, key.name, std::to_string(Get(options, key.field)), false});
  }
  for (const ExtraKey& key : kExtraKeys) {
    std::string text = std::visit(
        [&](auto member) -> std::string {
          using T = std::remove_reference_t<decltype(options.*member)>;
          if constexpr (std::is_integral_v<T>) {
            return std::to_string(options.*member);
          } else {
            return options.*member;
          }
        },
        key.field);
    // The last member tells a text value from a number.
    texts.push_back({kExtrasSection, key.name, std::move(text), std::holds_alternative<std::string R::*>(key.field)});
  }
  return texts;
}

Placement OverlayPlacement(const OptionsRecord& options) { return StoredPlacement(options, kOverlayFields); }

Placement PanelPlacement(const OptionsRecord& options) { return StoredPlacement(options, kPanelFields); }

Placement FramedPlacement(const OptionsRecord& options) { return StoredPlacement(options, kFramedFields); }

void RecordOverlayPlacement(OptionsRecord& options, double top, double left, double height, double width) {
  RecordPlacement(options, kOverlayFields, {top, left, height, width});
}

void RecordPanelPlacement(OptionsRecord& options, double top, double left, double height, double width) {
  RecordPlacement(options, kPanelFields, {top, left, height, width});
}

// A double holds every 32-bit integer exactly, so the placement passes through the rounding
// unchanged.
void RecordFramedPlacement(OptionsRecord& options, const Placement& p) {
  RecordPlacement(options, kFramedFields,
                  {double(p.top), double(p.left), double(p.height), double(p.width)});
}

// Converts the placements to the given DPI and notes it. For example, 1440 twips at 96 DPI are 96
// pixels; at 192 the scale is 0.5, and 720 twips are again 96 pixels. An unknown recorded DPI (0)
// leaves the sizes alone.
void AdoptPlacementDpi(OptionsRecord& options, int dpi) {
  if (dpi <= 0) return;
  // Twips at the DPI they were recorded at give the same pixels at this one
  // when scaled by the ratio of the two.
  const double scale = options.PlacementDpi > 0 ? static_cast<double>(options.PlacementDpi) / dpi : 1.0;
  for (const PlacementFields* fields : {&kOverlayFields, &kPanelFields, &kFramedFields}) {
    const Placement p = StoredPlacement(options, *fields);
    // Writing both copies back also brings the exact value into line with a hand edit that
    // StoredPlacement preferred.
    RecordPlacement(options, *fields, {p.top * scale, p.left * scale, p.height * scale, p.width * scale});
  }
  // From here on the twips belong to this DPI, so a repeated call with the same one scales by 1
  // and changes nothing.
  options.PlacementDpi = dpi;
}

void ClampOptions(OptionsRecord& options) {
  for (const Key& key : kKeys) {
    const int32_t value = Get(options, key.field);
    switch (key.bounds) {
      case Bounds::None:
        break;
      case Bounds::Check:
        if (value != 0) Set(options, key.field, 1);
        break;
      case Bounds::Level:
        Set(options, key.field, std::clamp(value, 0, 100));
        break;
      case Bounds::Frequency:
        Set(options, key.field, std::clamp(value, 100, 1000));
        break;
    }
  }
  for (const auto& [low, high] : kOrdered) {
    const int32_t ceiling = Get(options, high);
    // The ceiling is already within 0 to 100, so the lowered value stays in range: VolumeInhibit
    // 80 with VolumeMaximum 60 becomes 60.
    if (Get(options, low) > ceiling) Set(options, low, ceiling);
  }
}
