#pragma once
// The user guide's legend of the log: each line the program writes, by its
// words, with a <placeholder> wherever a value goes ("volume <level>"). The
// legend lives in the guide's section on the log, after its heading "Every
// line, by its words", up to the next section: a line indented two blanks
// starts an entry, one indented four continues it, one indented six or
// more explains it.

#include <string>
#include <string_view>
#include <vector>

namespace log_legend {

inline constexpr std::string_view kLegendHeading = "Every line, by its words";

// The legend's entries, each on one line; empty where the guide has none.
inline std::vector<std::string> Entries(std::string_view guide) {
  std::vector<std::string> entries;
  const size_t from = guide.find(kLegendHeading);
  if (from == std::string_view::npos) return entries;
  size_t at = guide.find('\n', from);
  while (at != std::string_view::npos && at + 1 < guide.size()) {
    const size_t start = at + 1;
    size_t end = guide.find('\n', start);
    std::string_view line = guide.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at = end;
    // The next section's heading ends the legend.
    if (!line.empty() && line[0] >= '0' && line[0] <= '9') break;
    const size_t indent = line.find_first_not_of(' ');
    if (indent == std::string_view::npos) continue;
    if (indent == 2) {
      entries.emplace_back(line.substr(2));
    } else if (indent == 4 && !entries.empty()) {
      entries.back() += " " + std::string(line.substr(4));
    }
  }
  return entries;
}

// Whether a line of the log is one the entry describes: its words as they
// stand, each <placeholder> any text, none included, as some are parts
// that a line may leave out ("<: why>").
inline bool Matches(std::string_view entry, std::string_view line) {
  // Backtracking over the placeholders; entries are short.
  if (entry.empty()) return line.empty();
  if (entry.front() == '<') {
    const size_t close = entry.find('>');
    if (close == std::string_view::npos) return false;
    const std::string_view rest = entry.substr(close + 1);
    for (size_t taken = 0; taken <= line.size(); ++taken) {
      if (Matches(rest, line.substr(taken))) return true;
    }
    return false;
  }
  return !line.empty() && entry.front() == line.front() && Matches(entry.substr(1), line.substr(1));
}

// A log line without its time: "  2152 volume 20" gives "volume 20"; a
// run's header stays as it is.
inline std::string_view Event(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  const size_t digits = i;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
  if (i > digits && i < line.size() && line[i] == ' ') return line.substr(i + 1);
  return line;
}

}  // namespace log_legend
