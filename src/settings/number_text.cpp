#include "settings/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

[[nodiscard]] constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }
[[nodiscard]] constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

[[nodiscard]] std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

[[nodiscard]] std::string_view TakeDigits(std::string_view& text) {
  std::size_t n = 0;
  while (n < text.size() && IsDigit(text[n])) ++n;
  const std::string_view digits = text.substr(0, n);
  text.remove_prefix(n);
  return digits;
}

}  // namespace

// Accepted: [blanks][+|-]digits[sep digits][blanks], and also "5." and ".5":
// users edit the file by hand and both read unambiguously. At least one digit
// is required, so ".", "-" and "+." are refused. Rounding is decided on the
// digit string itself, so no fraction is ever misjudged by binary floating point.
std::optional<int64_t> ParseWholeNumber(std::string_view text, std::string_view decimal_separator,
                                        int64_t min_value, int64_t max_value) {
  text = TrimBlanks(text);

  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }

  const std::string_view whole = TakeDigits(text);
  std::string_view fraction;
  if (!decimal_separator.empty() && text.starts_with(decimal_separator)) {
    text.remove_prefix(decimal_separator.size());
    fraction = TakeDigits(text);
  }
  if (!text.empty() || (whole.empty() && fraction.empty())) return std::nullopt;

  // Magnitude up to 2^63 so that INT64_MIN is reachable; beyond that nothing
  // can be in range, so refuse before any overflow.
  constexpr uint64_t kMaxMagnitude = uint64_t{1} << 63;
  uint64_t magnitude = 0;
  for (const char c : whole) {
    const auto digit = static_cast<uint64_t>(c - '0');
    if (magnitude > (kMaxMagnitude - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }

  if (!fraction.empty()) {
    const char first = fraction.front();
    const bool rest_non_zero = fraction.find_first_not_of('0', 1) != std::string_view::npos;
    const bool round_up = first > '5' || (first == '5' && (rest_non_zero || (magnitude & 1) != 0));
    if (round_up) {
      if (magnitude == kMaxMagnitude) return std::nullopt;
      ++magnitude;
    }
  }

  int64_t value = 0;
  if (negative) {
    value = magnitude == kMaxMagnitude ? std::numeric_limits<int64_t>::min()
                                       : -static_cast<int64_t>(magnitude);
  } else {
    if (magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    value = static_cast<int64_t>(magnitude);
  }
  if (value < min_value || value > max_value) return std::nullopt;
  return value;
}

std::string FormatIniNumber(int64_t value) {
  std::string digits = std::to_string(value);  // carries its own '-'
  return value < 0 ? digits : " " + digits;
}

std::string FormatFixed(double value, int decimals, std::string_view decimal_separator) {
  char buffer[400];  // the largest double has 309 digits
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  std::string text(buffer, result.ptr);
  // A value that rounds to zero is shown without a sign.
  if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
  if (const auto point = text.find('.'); point != std::string::npos) text.replace(point, 1, decimal_separator);
  return text;
}

namespace {

// Halves to even, as every conversion to whole numbers in the program, then
// held within the type.
template <typename Whole>
Whole RoundedTwips(double twips) {
  if (std::isnan(twips)) return 0;
  constexpr double kLow = std::numeric_limits<Whole>::min();
  constexpr double kHigh = std::numeric_limits<Whole>::max();
  return static_cast<Whole>(std::nearbyint(std::clamp(twips, kLow, kHigh)));
}

}  // namespace

int16_t ToTwip16(double twips) { return RoundedTwips<int16_t>(twips); }

int32_t ToTwip32(double twips) { return RoundedTwips<int32_t>(twips); }
