// Feeds arbitrary settings files to the reader and arbitrary texts to the
// number parser; traps on any broken invariant so the fuzzer reports it.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "settings/data_folder.h"
#include "settings/number_text.h"
#include "settings/options.h"

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

// "[section]" lines and "key=value" lines, read the way the adapter would
// hand them over: at most 254 characters of a value, and after a byte-order
// mark, which start-up removes before the first read.
class TextSettingsFile final : public SettingsFile {
 public:
  explicit TextSettingsFile(std::string_view text) {
    text = WithoutByteOrderMark(text);
    std::string section;
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
        section = line.substr(1, line.size() - 2);
        continue;
      }
      const std::size_t equals = line.find('=');
      if (equals == std::string_view::npos) continue;
      values_[{section, std::string(line.substr(0, equals))}] =
          std::string(line.substr(equals + 1, 254));
    }
  }

  std::string ReadIniValue(std::string_view section, std::string_view key,
                           std::string_view default_text) override {
    const auto found = values_.find({std::string(section), std::string(key)});
    return found == values_.end() ? std::string(default_text) : found->second;
  }
  bool WriteIniValue(std::string_view section, std::string_view key, std::string_view value) override {
    values_[{std::string(section), std::string(key)}] = std::string(value);
    return true;
  }

 private:
  std::map<std::pair<std::string, std::string>, std::string> values_;
};

bool InLevel(int32_t v) { return v >= 0 && v <= 100; }
bool IsCheck(int16_t v) { return v == 0 || v == 1; }

void CheckLoadAndClamp(std::string_view text, std::string_view separator) {
  TextSettingsFile file(text);
  OptionsRecord record;
  LoadOptions(record, file, separator);
  Require(record.UseEndpointVolume == 0);

  // Whatever was loaded must survive a save and a reload unchanged, TestMode
  // aside (it is never written, so the file's own stays).
  OptionsRecord reloaded = record;
  SaveOptions(record, file);
  LoadOptions(reloaded, file, separator);
  Require(reloaded == record);

  ClampOptions(record);
  Require(InLevel(record.VolumeInhibit) && InLevel(record.VolumeMaximum));
  Require(InLevel(record.OpacityInhibit) && InLevel(record.OpacityMinimum));
  Require(record.VolumeInhibit <= record.VolumeMaximum);
  Require(record.OpacityMinimum <= record.OpacityInhibit);
  Require(record.UpdateFrequency >= 100 && record.UpdateFrequency <= 1000);
  for (const int16_t check : {record.AudioActive, record.VideoActive, record.AutoFade,
                              record.ProgressiveFeedback, record.InvertSound, record.DisplayStatistics,
                              record.OneSD, record.InitialiseLumaveilToMinimumOpacity,
                              record.PELOXActive}) {
    Require(IsCheck(check));
  }

  // "Extras": the options are 0 or 1 and no size is negative, whatever the
  // file; each placement value is the exact one only where its own 16-bit
  // key agrees.
  Require(IsCheck(record.ClickThrough) && IsCheck(record.Cover));
  Require(record.PlacementDpi >= 0);
  for (const int32_t size : {record.OverlayHeight, record.OverlayWidth, record.PanelHeight, record.PanelWidth,
                             record.FramedHeight, record.FramedWidth}) {
    Require(size >= 0);
  }
  // A placement value never contradicts its own 16-bit key, and it is the
  // exact one wherever that key agrees with it.
  const Placement overlay = OverlayPlacement(record);
  const struct {
    int32_t taken, exact;
    int16_t general;
  } coordinates[] = {{overlay.top, record.OverlayTop, record.Top},
                     {overlay.left, record.OverlayLeft, record.Left},
                     {overlay.height, record.OverlayHeight, record.Height},
                     {overlay.width, record.OverlayWidth, record.Width}};
  for (const auto& c : coordinates) {
    Require(ToTwip16(c.taken) == c.general);
    if (ToTwip16(c.exact) == c.general) Require(c.taken == c.exact);
  }
  // What a window records reads back as the same placement.
  OptionsRecord recorded = record;
  RecordPanelPlacement(recorded, record.PanelTop, record.PanelLeft, record.PanelHeight, record.PanelWidth);
  Require(PanelPlacement(recorded) == (Placement{record.PanelTop, record.PanelLeft, record.PanelHeight,
                                                 record.PanelWidth}));
}

void CheckParse(std::string_view text, std::string_view separator) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const auto wide = ParseWholeNumber(text, separator, kMin, kMax);
  // A narrower range refuses exactly the values outside it.
  const auto narrow = ParseWholeNumber(text, separator, -1000, 1000);
  Require(narrow.has_value() == (wide.has_value() && *wide >= -1000 && *wide <= 1000));
  if (narrow) Require(*narrow == *wide);
  if (wide) Require(ParseWholeNumber(FormatIniNumber(*wide), separator, kMin, kMax) == wide);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const std::string_view separator : {".", ","}) {
    CheckLoadAndClamp(text, separator);
    CheckParse(text, separator);
  }
  return 0;
}
