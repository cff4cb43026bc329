#include "host/host_codes.h"

#include <string>

bool IsSupportedHostVersion(int32_t major, int32_t minor, int32_t revision) {
  const std::string joined =
      std::to_string(major) + std::to_string(minor) + std::to_string(revision);
  // A negative part puts a sign inside the text, which then reads as no
  // number at all: such a host is not supported.
  if (joined.find_first_not_of("0123456789") != std::string::npos) return false;
  const auto first = joined.find_first_not_of('0');
  if (first == std::string::npos) return false;
  const std::string_view digits = std::string_view(joined).substr(first);
  // Compare as a whole number of any length, without converting it.
  if (digits.size() != 3) return digits.size() > 3;
  return digits > "363";
}

std::string_view SystemStatusText(int32_t status) {
  if (status < 0 || static_cast<size_t>(status) >= kSystemStatusTexts.size()) return {};
  return kSystemStatusTexts[static_cast<size_t>(status)];
}
