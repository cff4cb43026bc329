#include "diagnostics/startup_facts.h"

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

std::string AudioOutputFact(std::string_view name, uint32_t answer) {
  if (!name.empty()) return "audio output: " + std::string(name);
  if (answer == 0) return "audio output: a device whose name the system would not give";
  return "audio output: none found (HRESULT " + HexCode(answer) + ")";
}

std::vector<std::string> SettingsFacts(const OptionsRecord& options) {
  std::vector<std::string> lines;
  std::string_view section;
  for (const SettingText& setting : SettingTexts(options)) {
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
  char text[48];
  std::snprintf(text, sizeof text, "local time %04u-%02u-%02u %02u:%02u:%02u", unsigned{t.year}, unsigned{t.month},
                unsigned{t.day}, unsigned{t.hour}, unsigned{t.minute}, unsigned{t.second});
  return text;
}
