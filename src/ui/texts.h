#pragma once
// The program's texts for people, kept whole with a {} for each value, so
// that one table holds every text (and the user guide can be held to it).

#include <initializer_list>
#include <string>
#include <string_view>

// The text with each {} replaced by the next value, in order; a {} without
// a value is left as it stands.
[[nodiscard]] inline std::string FillIn(std::string_view text, std::initializer_list<std::string_view> values) {
  std::string filled;
  const std::string_view* next = values.begin();
  for (size_t at = 0;;) {
    const size_t blank = text.find("{}", at);
    if (blank == std::string_view::npos || next == values.end()) {
      filled += text.substr(at);
      return filled;
    }
    filled += text.substr(at, blank - at);
    filled += *next++;
    at = blank + 2;
  }
}
