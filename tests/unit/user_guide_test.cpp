// The user guide against the program: every key of the settings file,
// every text of the status line and of the panel's line, every start-up
// message and the example notes, read from the program's own tables and
// formatters, so that the guide cannot drift from the program. And it stays
// what Notepad reads well: plain ASCII in short lines.

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/frm_main.h"
#include "app/panel_layout.h"
#include "diagnostics/crash_report.h"
#include "diagnostics/startup_facts.h"
#include "guardian/guardian.h"
#include "host/host_codes.h"
#include "host/host_watch.h"
#include "host/startup_deadline.h"
#include "overlay/progressive_statistics.h"
#include "overlay/framed_screen.h"
#include "overlay/screen_cover.h"
#include "settings/data_folder.h"
#include "settings/options.h"

#include "fake_settings_file.h"
#include "log_legend.h"

namespace {

constexpr size_t kLongestLine = 76;

std::string Guide() {
  std::ifstream file(LUMAVEIL_USER_GUIDE, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Runs of blanks and line breaks as one blank: a text quoted across two
// lines of the guide reads as the program writes it.
std::string Flowed(std::string_view text) {
  std::string flowed;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t';
    if (blank && (flowed.empty() || flowed.back() == ' ')) continue;
    flowed += blank ? ' ' : c;
  }
  return flowed;
}

// Whether a line starts a part: "2.4 EVERY FILE ...", "PART 3 ...".
bool Heading(std::string_view line) {
  const auto digit = [&](size_t i) { return i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); };
  return (digit(0) && line.size() > 2 && line[1] == '.' && digit(2)) || line.starts_with("PART ");
}

// The part of the guide under a heading, up to the next heading.
std::string Part(const std::string& guide, std::string_view heading) {
  const size_t start = guide.find("\n" + std::string(heading) + "\n");
  if (start == std::string::npos) return {};
  size_t end = start + heading.size() + 2;
  while (end < guide.size()) {
    const size_t next = guide.find('\n', end);
    if (Heading(std::string_view(guide).substr(end, next == std::string::npos ? std::string::npos : next - end))) break;
    end = next == std::string::npos ? guide.size() : next + 1;
  }
  return guide.substr(start, end - start);
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool HasWord(const std::string& text, std::string_view word) {
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const auto letter = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    const bool starts = at == 0 || !letter(text[at - 1]);
    const bool ends = at + word.size() == text.size() || !letter(text[at + word.size()]);
    if (starts && ends) return true;
  }
  return false;
}

// Whether the guide quotes the text, a {} standing for any value: its
// pieces in order, each close after the one before.
testing::AssertionResult Quotes(const std::string& guide, std::string_view text) {
  const std::string flowed = Flowed(guide);
  std::vector<std::string> pieces;
  for (size_t at = 0;;) {
    const size_t blank = text.find("{}", at);
    pieces.push_back(Flowed(text.substr(at, blank == std::string_view::npos ? std::string_view::npos : blank - at)));
    if (blank == std::string_view::npos) break;
    at = blank + 2;
  }
  for (size_t from = flowed.find(pieces.front()); from != std::string::npos;
       from = flowed.find(pieces.front(), from + 1)) {
    size_t at = from + pieces.front().size();
    bool all = true;
    for (size_t i = 1; i < pieces.size() && all; ++i) {
      const size_t next = pieces[i].empty() ? at : flowed.find(pieces[i], at);
      all = next != std::string::npos && next - at <= 120;
      if (all) at = next + pieces[i].size();
    }
    if (all) return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "the guide does not quote \"" << text << "\"";
}

std::string WithoutAccessKey(std::string_view item) {
  std::string text(item);
  std::erase(text, '&');
  return text;
}

TEST(UserGuide, IsPlainAsciiInShortLinesThatNotepadReadsWell) {
  const std::string guide = Guide();
  ASSERT_GT(guide.size(), 10000u) << LUMAVEIL_USER_GUIDE;
  std::istringstream lines(guide);
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    SCOPED_TRACE("line " + std::to_string(number) + ": " + line);
    EXPECT_LE(line.size(), kLongestLine);
    for (char c : line) EXPECT_TRUE(c >= ' ' && c <= '~') << "not plain ASCII: " << int(static_cast<unsigned char>(c));
  }
}

// For setting clinic defaults: every key of both sections has an entry of
// its own in the part on the settings file, "  Key = default" (keys that go
// together share one, "  Top, Left, Height, Width = 0"), with the default
// the program takes for a file without it.
TEST(UserGuide, GivesEveryKeyOfTheSettingsFileAnEntryWithItsDefault) {
  const std::string part = Part(Guide(), "2.3 THE SETTINGS FILE, LUMAVEIL.INI");
  ASSERT_FALSE(part.empty());
  std::map<std::string, std::string> entries;  // key -> the default written
  std::istringstream lines(part);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("  ") || line[2] == ' ') continue;
    const size_t equals = line.find(" = ");
    if (equals == std::string::npos) continue;
    const std::string rest = line.substr(equals + 3);
    const std::string given = rest.substr(0, rest.find(' '));
    std::istringstream keys(line.substr(2, equals - 2));
    for (std::string key; std::getline(keys >> std::ws, key, ',');) entries[key] = given;
  }
  OptionsRecord defaults{};
  FakeSettingsFile empty;
  LoadOptions(defaults, empty, ".");
  for (const SettingText& setting : SettingTexts(defaults)) {
    SCOPED_TRACE(std::string(setting.section) + ", " + std::string(setting.key));
    const auto entry = entries.find(std::string(setting.key));
    ASSERT_NE(entry, entries.end()) << "no entry of its own";
    EXPECT_EQ(entry->second, setting.value.empty() ? "empty" : setting.value);
  }
  for (std::string_view section : {kSettingsSection, kExtrasSection}) {
    EXPECT_TRUE(HasWord(part, "[" + std::string(section) + "]")) << section;
  }
}

// The settings under the panel's own labels, spelled as the panel spells
// them.
TEST(UserGuide, NamesEverySettingByThePanelsOwnLabel) {
  const std::string guide = Guide();
  const std::string part = Part(guide, "1.3 THE SETTINGS");
  ASSERT_FALSE(part.empty());
  for (const ControlSpec& control : kPanelLayout) {
    if (control.caption.empty()) continue;
    const bool setting = control.kind == ControlKind::Label || control.kind == ControlKind::CheckBox;
    EXPECT_TRUE(Quotes(setting ? part : guide, control.caption)) << control.name;
  }
}

TEST(UserGuide, QuotesEveryTextOfTheStatusLineAsTheProgramWritesIt) {
  const std::string part = Part(Guide(), "1.5 THE STATUS LINE");
  ASSERT_FALSE(part.empty());
  for (std::string_view text : kSystemStatusTexts) EXPECT_TRUE(Quotes(part, "\"" + std::string(text) + "\""));
  EXPECT_TRUE(Quotes(part, "\"" + std::string(kNoFeedbackText) + "\""));
  EXPECT_TRUE(Quotes(part, "\"" + std::string(kNotAnsweringText) + "\""));
  EXPECT_TRUE(Quotes(part, StatisticsText(12.3456f, 57, 21.5f, ".")));
}

TEST(UserGuide, QuotesEveryTextOfThePanelsLineAsTheProgramWritesIt) {
  const std::string part = Part(Guide(), "1.6 THE PANEL'S SECOND LINE");
  ASSERT_FALSE(part.empty());
  for (std::string_view text : {kCoverMissingText, kOverlayMissingText, kCoverDuplicatedText, kCoverRefusedText,
                                kSettingsNotSavedText, kSettingsNotSavedAtExitText, kCoveredByText}) {
    EXPECT_TRUE(Quotes(part, text));
  }
}

TEST(UserGuide, QuotesTheStartUpMessagesAndTheMenuItemsAsTheProgramHasThem) {
  const std::string guide = Guide();
  for (std::string_view text : {kSecondCopyQuestion, kUnsupportedHostMessage, kHostLibraryMissingText,
                                kHostFunctionMissingText, kHostNotAnsweringAtStartText}) {
    EXPECT_TRUE(Quotes(Part(guide, "1.8 MESSAGES AT START"), text));
  }
  for (std::string_view item : {kCoverScreenItem, kClickThroughItem}) {
    EXPECT_TRUE(Quotes(guide, WithoutAccessKey(item)));
  }
}

// The log's lines of the audio output and of the settings file's
// byte-order mark, as the program writes them; the first as the real run
// of the example gave it under Wine.
TEST(UserGuide, QuotesTheLogsLinesOfTheAudioOutputAndTheByteOrderMark) {
  const std::string guide = Guide();
  const std::string log = Part(guide, "3.3 THE LOG, LINE BY LINE");
  ASSERT_FALSE(log.empty());
  EXPECT_TRUE(Quotes(log, AudioOutputFact({1, ""}, 0)));
  const std::string bluetooth = AudioOutputFact({3, "{1}.BTHENUM\\{0000110b-0000-1000-8000-00805f9b34fb}_VID&1"}, 0);
  const std::string on_bluetooth = bluetooth.substr(bluetooth.find(": ") + 2);
  EXPECT_TRUE(Quotes(Part(guide, "2.10 WHAT THE LOG, THE NOTES AND THE DUMPS HOLD THAT IS PERSONAL"),
                     "\"" + on_bluetooth + "\""));
  EXPECT_TRUE(Quotes(log, "\"" + on_bluetooth + "\""));

  const std::string removed = ByteOrderMarkFact(ByteOrderMark::RemovedByNewFile);
  EXPECT_TRUE(Quotes(log, removed));
  const std::string head = removed.substr(0, removed.find("past: ") + 4);
  for (ByteOrderMark mark : {ByteOrderMark::RemovedInPlace, ByteOrderMark::NotRemoved}) {
    EXPECT_TRUE(Quotes(log, "\"" + ByteOrderMarkFact(mark).substr(head.size()) + "\""));
  }
}

// The example notes are the program's own: formatted here from the facts
// the guide explains.
TEST(UserGuide, ShowsACrashNoteAndAHangNoteAsTheProgramWritesThem) {
  const std::string guide = Guide();
  char text[2048];
  constexpr char kBuildId[] = "5f0d2c7e4a9b41e38c6d0a7f1b2e93d4";
  FaultFacts fault;
  fault.time = {2026, 12, 16, 21, 8, 22};
  fault.build_id = kBuildId;
  fault.code = 0xC0000005;
  fault.access = {{1, 0}};
  fault.module = "quorvane.dll";
  fault.module_offset = 0x1382;
  fault.module_version = {{3, 6, 4, 0}};
  fault.thread_id = 52;
  fault.ui_thread = false;  // the host's library runs on a thread of its own
  fault.volume = {FaultVolume::Way::OwnObject, 100, 0, true};
  const std::string crash(FormatCrashNote(fault, "@VERSION@", text));
  EXPECT_TRUE(Quotes(Part(guide, "3.4 A CRASH NOTE"), crash)) << crash;

  // A call into the host that does not return, reported at the program's
  // asking; and the user-interface thread, reported by the guardian alone.
  const std::string host_call = "quorvane.dll " + std::string(HostCallName(HostCall::GetFeedbackStatus));
  HangFacts host;
  host.time = {2026, 12, 17, 10, 42, 5};
  host.build_id = kBuildId;
  host.what = host_call;
  host.thread_id = 52;
  host.waiting_in = "quorvane.dll";
  host.volume = {FaultVolume::Way::ProgramAnswers, 0, 0, true};
  const std::string host_note(FormatHangNote(host, "@VERSION@", text));
  EXPECT_TRUE(Quotes(Part(guide, "3.5 A HANG NOTE"), host_note)) << host_note;

  HangFacts stopped;
  stopped.time = {2026, 12, 17, 10, 51, 40};
  stopped.build_id = kBuildId;
  stopped.what = kStoppedAnswering;
  stopped.thread_id = 36;
  stopped.ui_thread = true;
  stopped.waiting_in = "quorvane.dll";
  stopped.volume = {FaultVolume::Way::ByWatch, 100, 0, true};
  stopped.dump = DumpOutcome::Failed;
  const std::string stopped_note(FormatHangNote(stopped, "@VERSION@", text));
  EXPECT_TRUE(Quotes(Part(guide, "3.5 A HANG NOTE"), stopped_note)) << stopped_note;

  // Every reason a note gives for having no dump.
  for (DumpOutcome dump : {DumpOutcome::EndedOutside, DumpOutcome::NoDbghelp, DumpOutcome::Failed}) {
    EXPECT_TRUE(Quotes(guide, "Dump: none (" + std::string(DumpNoneReason(dump)) + ")"));
  }
}

// The headings of every section, in the guide's order.
std::vector<std::string> Headings(const std::string& guide) {
  std::vector<std::string> headings;
  std::istringstream lines(guide);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (Heading(line) && !line.starts_with("PART ")) headings.push_back(line);
  }
  return headings;
}

// Whether a line of the contents, "    1.2  Setting up two screens", is
// the one of the heading "1.2 SETTING UP TWO SCREENS".
bool ListsHeading(std::string_view line, std::string_view heading) {
  const size_t blank = heading.find(' ');
  const std::string_view number = heading.substr(0, blank), title = heading.substr(blank + 1);
  if (!line.starts_with("    ") || line.substr(4, number.size()) != number) return false;
  line.remove_prefix(4 + number.size());
  const size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos || start == 0) return false;
  line.remove_prefix(start);
  return std::ranges::equal(line, title, [](char a, char b) {
    return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
  });
}

// Every reader finds their section from the contents: each heading, in
// the order the sections come.
TEST(UserGuide, ItsContentsListEverySectionInOrder) {
  const std::string guide = Guide();
  const std::vector<std::string> headings = Headings(guide);
  ASSERT_GE(headings.size(), 20u);
  const size_t from = guide.find("\nCONTENTS\n"), to = guide.find("\nPART 1 ");
  ASSERT_LT(from, to);
  std::vector<std::string> listed;
  std::istringstream lines(guide.substr(from, to - from));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("    ")) listed.push_back(line);
  }
  ASSERT_EQ(listed.size(), headings.size());
  for (size_t i = 0; i < headings.size(); ++i) {
    SCOPED_TRACE(headings[i]);
    EXPECT_TRUE(ListsHeading(listed[i], headings[i])) << listed[i];
  }
}

// The symptoms at the top of part 1 each point to a section that exists.
TEST(UserGuide, EverySymptomOfTheIndexPointsToASection) {
  const std::string guide = Guide();
  const size_t from = guide.find("If something is wrong now:");
  const size_t to = guide.find("\n1.1 ");
  ASSERT_NE(from, std::string::npos);
  ASSERT_LT(from, to);
  const std::string index = guide.substr(from, to - from);
  std::vector<std::string> numbers;
  for (const std::string& heading : Headings(guide)) numbers.push_back(heading.substr(0, heading.find(' ')));
  int symptoms = 0;
  std::istringstream lines(index);
  for (std::string line, symptom; std::getline(lines, line);) {
    if (line.starts_with("  ") && line[2] != ' ') {
      symptom = line.substr(2);
      ++symptoms;
    }
    const size_t open = line.rfind('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    const std::string pointer = line.substr(open + 1, close - open - 1);
    if (pointer.empty() || !std::isdigit(static_cast<unsigned char>(pointer[0]))) continue;
    SCOPED_TRACE(symptom);
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), pointer), numbers.end()) << "no section " << pointer;
  }
  EXPECT_GE(symptoms, 8);
}

// Every field a crash or hang note can hold is explained in the part on
// that note.
TEST(UserGuide, ExplainsEveryFieldOfTheNotes) {
  const std::string guide = Guide();
  char text[2048];
  FaultFacts fault;
  fault.module = "quorvane.dll";
  FaultFacts outside;
  outside.from_inside = false;
  HangFacts hang;
  const struct {
    const char* part;
    std::string note;
  } notes[] = {
      {"3.4 A CRASH NOTE", std::string(FormatCrashNote(fault, "1.3.7", text))},
      {"3.4 A CRASH NOTE", std::string(FormatCrashNote(outside, "1.3.7", text))},
      {"3.5 A HANG NOTE", std::string(FormatHangNote(hang, "1.3.7", text))},
  };
  for (const auto& n : notes) {
    const std::string part = Part(guide, n.part);
    ASSERT_FALSE(part.empty()) << n.part;
    std::istringstream lines(n.note);
    for (std::string line; std::getline(lines, line);) {
      const size_t colon = line.find(": ");
      if (colon == std::string::npos || colon > 12) continue;
      const std::string field = line.substr(0, colon);
      SCOPED_TRACE(std::string(n.part) + ": " + field);
      EXPECT_TRUE(Contains(part, "\n  " + field + " ")) << "no entry for the field " << field;
    }
  }
}

// The legend of the log: entries read as the check of the end-to-end
// tests' logs reads them (log_legend_check), each once.
TEST(UserGuide, ItsLegendOfTheLogIsOneEntryPerLine) {
  const std::vector<std::string> entries = log_legend::Entries(Guide());
  ASSERT_GE(entries.size(), 100u);
  std::set<std::string> seen;
  for (const std::string& entry : entries) {
    EXPECT_TRUE(seen.insert(entry).second) << "twice: " << entry;
    EXPECT_EQ(std::count(entry.begin(), entry.end(), '<'), std::count(entry.begin(), entry.end(), '>')) << entry;
  }
  for (std::string_view line : {"volume 20", "host system status 1 (Receiving data)", "guardian started, process 288",
                                "overlay asked a window (MiniPlayer, e2e_tests.exe) to go beneath it"}) {
    EXPECT_TRUE(std::ranges::any_of(entries, [&](const std::string& e) { return log_legend::Matches(e, line); }))
        << line;
  }
}

}  // namespace
