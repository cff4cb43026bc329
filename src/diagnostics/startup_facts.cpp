/*
 * Builds English phrases and lines from values handed in, keeping no state between calls. A
 * missing value becomes words that say so, not a gap. AudioOutputFact joins FormFactorText and
 * BusText, which look their input up in the two tables below and still give a text for a value the
 * tables lack. SettingsFacts puts neighbouring settings of one section on a single line.
 */
#include "diagnostics/startup_facts.h"

#include <algorithm>
#include <cstdio>

#include "diagnostics/diagnostic_log.h"

std::string KernelVersionFact(const std::optional<KernelVersion>& version) {
  if (!version) return "Windows' own version: unknown, as its kernel would not say";
  return "Windows is version " + std::to_string(version->major) + "." + std::to_string(version->minor) + " build " +
         std::to_string(version->build) + ", as its kernel says";
}

std::string HostLibraryFact(std::string_view path, const std::optional<std::array<uint16_t, 4>>& version) {
  std::string fact = "host library: " + std::string(path);
  if (!version) return fact + ", without a file version";
  return fact + ", file version " + std::to_string((*version)[0]) + "." + std::to_string((*version)[1]) + "." +
         std::to_string((*version)[2]) + "." + std::to_string((*version)[3]);
}

namespace {

// EndpointFormFactor's values, in its order.
constexpr std::string_view kFormFactors[] = {
    "a remote network device",
    "speakers",
    "a line-level output",
    "headphones",
    "a microphone",
    "a headset",
    "a handset",
    "a digital output of unknown kind",
    "an S/PDIF output",
    "a digital display (HDMI or DisplayPort)",
    "a device of unknown form",
};

struct Bus {
  std::string_view enumerator, words;
};

// Matched whole against the id's enumerator after BusText has raised it to capitals, so an entry
// in small letters would never match.
constexpr Bus kBuses[] = {
    {"HDAUDIO", "HD Audio"},
    {"USB", "USB"},
    {"BTHENUM", "Bluetooth"},
    {"BTHHFENUM", "Bluetooth"},
    {"BTHA2DP", "Bluetooth"},
    {"BTHLE", "Bluetooth"},
    {"BTHLEDEVICE", "Bluetooth"},
    {"INTELAUDIO", "Intel Smart Sound Technology"},
    {"PCI", "PCI"},
    {"ACPI", "the system board (ACPI)"},
    {"ROOT", "a software bus"},
    {"SW", "a software bus"},
    {"SWD", "a software bus"},
};

// An enumerator's name is short, in capitals, digits and underscores.
constexpr size_t kLongestEnumerator = 24;

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Takes capitals only, so the text has to go through Upper first.
bool Plain(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// Letters and digits alone, in capitals: "HD Audio" and "HDAUDIO" say the same.
std::string Squeezed(std::string_view text) {
  std::string squeezed;
  for (char c : text) {
    if (c != ' ') squeezed += Upper(c);
  }
  return squeezed;
}

}  // namespace

std::string FormFactorText(std::optional<uint32_t> form_factor) {
  if (!form_factor) return "a device whose form the system would not give";
  // The value is the index: 3 gives "headphones" and 10 the last entry, while 11 lies past the
  // table and is given as its number.
  if (*form_factor < std::size(kFormFactors)) return std::string(kFormFactors[*form_factor]);
  return "a device of form factor " + std::to_string(*form_factor);
}

std::string BusText(std::string_view id) {
  // "{1}." before an instance id, "\\?\" before an interface's path.
  if (id.starts_with('{')) {
    const size_t end = id.find("}.");
    if (end != std::string_view::npos) id.remove_prefix(end + 2);
  }
  if (id.starts_with("\\\\?\\")) id.remove_prefix(4);
  // Keeps only what stands before the first separator: "{1}.HDAUDIO\FUNC_01" loses four characters
  // in front and is cut to "HDAUDIO". An id with no separator stays whole, as a bare enumerator's
  // name does.
  id = id.substr(0, id.find_first_of("\\#"));
  std::string enumerator;
  for (char c : id) enumerator += Upper(c);
  if (enumerator.empty()) return "a bus the system would not give";
  // An id of another shape could still carry private text here, so what is too long or has other
  // characters is not repeated in the log.
  if (enumerator.size() > kLongestEnumerator || !std::all_of(enumerator.begin(), enumerator.end(), Plain)) {
    return "a bus the system does not name plainly";
  }
  for (const Bus& bus : kBuses) {
    if (bus.enumerator != enumerator) continue;
    // "HD Audio" squeezes to "HDAUDIO" and stands alone; "Bluetooth" does not match "BTHENUM", so
    // that name follows in brackets.
    if (Squeezed(bus.words) == enumerator) return std::string(bus.words);
    return std::string(bus.words) + " (" + enumerator + ")";
  }
  return enumerator;
}

std::string AudioOutputFact(const AudioDevice& device, uint32_t answer) {
  // Either value is enough to describe the device; answer counts only when both are missing.
  if (device.form_factor || !device.device_id.empty()) {
    return "audio output: " + FormFactorText(device.form_factor) + " on " + BusText(device.device_id);
  }
  if (answer == 0) return "audio output: a device the system would not describe";
  return "audio output: none found (HRESULT " + HexCode(answer) + ")";
}

std::vector<std::string> SettingsFacts(const OptionsRecord& options) {
  std::vector<std::string> lines;
  std::string_view section;
  for (const SettingText& setting : SettingTexts(options)) {
    // The first setting needs a section that is not empty: it opens the first line, and
    // lines.back() below relies on there being one.
    if (setting.section != section) {
      section = setting.section;
      lines.push_back("settings [" + std::string(section) + "]:");
    }
    std::string& line = lines.back();
    line += " " + std::string(setting.key) + "=";
    line += setting.text ? "\"" + setting.value + "\"" : setting.value;
  }
  return lines;
}

std::string TimeOfDayLine(const WallTime& t) {
  // The text takes 30 characters with a four-digit year, and snprintf cuts what would not fit.
  char text[48];
  std::snprintf(text, sizeof text, "local time %04u-%02u-%02u %02u:%02u:%02u", unsigned{t.year}, unsigned{t.month},
                unsigned{t.day}, unsigned{t.hour}, unsigned{t.minute}, unsigned{t.second});
  return text;
}
