#pragma once
// Number texts of the settings file and the panel.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A whole number with blanks around it, or a decimal with the given separator,
// rounded to the nearest whole number with halves to even (2.5 -> 2, 3.5 -> 4).
// Empty text, anything else, or a value beyond the range gives nullopt.
std::optional<int64_t> ParseWholeNumber(std::string_view text, std::string_view decimal_separator,
                                        int64_t min_value, int64_t max_value);

// The settings file's value form: " 5", " 0", "-120".
std::string FormatIniNumber(int64_t value);

// A number rounded to the given decimals (an exact half to the even
// neighbour), at least one digit before the separator, no thousands
// separator, a minus sign when the rounded value is below zero:
// 12.3456 with 2 decimals and "," gives "12,35".
std::string FormatFixed(double value, int decimals, std::string_view decimal_separator);

// Rounds half to even, then saturates into the 16-bit range: how a placement
// in twips is recorded.
int16_t ToTwip16(double twips);

// The same into the 32-bit range: how an exact placement is recorded.
int32_t ToTwip32(double twips);
