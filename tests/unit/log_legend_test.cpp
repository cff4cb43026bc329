// The check of the user guide's legend against the logs: how an entry of
// the legend is read, and which lines of a log it describes.

#include "log_legend.h"

#include <gtest/gtest.h>

namespace {

// The whole line must match, so words left over at the end fail it. A placeholder that opens with
// punctuation, such as <: why> or <, can be written, or not>, may also stand for nothing at all.
TEST(LogLegend, APlaceholderStandsForAnyValueTheWordsMustBeAsTheyStand) {
  const struct {
    const char* entry;
    const char* line;
    bool described;
  } cases[] = {
      {"volume <level>", "volume 20", true},
      {"volume <level>", "volume", false},
      {"volume <level>", "volumes 20", false},
      {"host system status <n> (<text>)", "host system status 1 (Receiving data)", true},
      {"host system status <n> (<text>)", "host system status 1", false},
      {"overlay put back on top, above <a window (class, program)>",
       "overlay put back on top, above a window (UnityWndClass, race.exe)", true},
      {"settings file: <path><, can be written, or not>", "settings file: C:\\Q\\lumaveil.ini, can be written", true},
      {"settings file: <path><, can be written, or not>", "settings file: C:\\Q\\lumaveil.ini", true},
      {"the screen <name> is not there<: why>: waits", "the screen Display2 is not there: waits", true},
      {"feedback stopped", "feedback stopped now", false},
      {"feedback stopped", "feedback stopped", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " | " + c.line);
    EXPECT_EQ(log_legend::Matches(c.entry, c.line), c.described);
  }
}

TEST(LogLegend, EntriesAreReadUnderTheirHeadingWithTheirContinuations) {
  // Two spaces of indent begin an entry, four continue it and six explain it. The next numbered
  // heading ends the legend, so "not this" is left out although it is indented like an entry.
  const std::string guide =
      "3.3 THE LOG\r\n\r\nEvery line, by its words\r\n\r\nEach line.\r\n\r\n  volume <level>\r\n      Each change.\r\n"
      "  the guardian ended: another started,\r\n    process <id>\r\n      Explained.\r\n\r\n3.4 A CRASH NOTE\r\n"
      "  not this\r\n";
  // A continuation is joined to its entry with a single space, and the explanations are dropped.
  EXPECT_EQ(log_legend::Entries(guide),
            (std::vector<std::string>{"volume <level>", "the guardian ended: another started, process <id>"}));
  // The leading blanks, the number before the words and the carriage return at the end are all
  // taken off.
  EXPECT_EQ(log_legend::Event("    2152 volume 20\r"), "volume 20");
  // A line that does not begin with a number is kept whole.
  EXPECT_EQ(log_legend::Event("=== Lumaveil 1.3.7 ==="), "=== Lumaveil 1.3.7 ===");
}

}  // namespace
