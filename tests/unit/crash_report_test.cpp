// What a fault leaves for support: the note's text from the fault's facts,
// the reports' names, and which of them stay.

#include "diagnostics/crash_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// The expected report names and Time lines in the tests below are worked out from this moment:
// 2026-12-16 17:11:53 reads 20261216-171153 in a file name. Changing it means changing those
// strings too.
constexpr WallTime kFaultTime{2026, 12, 16, 17, 11, 53};
constexpr char kBuildId[] = "333619ee75cd7e811a870ce4357aefcc";

// Formats the note with a fixed version, which the expected Program lines repeat. The text is
// copied into a std::string because the buffer it was written to ends with this function.
std::string Note(const FaultFacts& facts) {
  std::array<char, 2048> buffer;
  return std::string(FormatCrashNote(facts, "1.3.7", buffer));
}

// Returns the rest of the note's line that starts with the label, or "" when no line does. The
// search includes the line break before the label, so the same words in mid-line are not taken,
// and neither is the note's first line, which has no break before it.
std::string Line(const std::string& text, const std::string& label) {
  const size_t at = text.find("\r\n" + label);
  if (at == std::string::npos) return "";
  // Skips the two characters of the line break and the label itself: for "Thread: ", which has 8
  // characters, the value starts 10 past the match. A label is therefore given with its colon and
  // space.
  const size_t start = at + 2 + label.size();
  // On a last line without a break the find gives npos, and the length taken from it is so large
  // that substr stops at the end of the text.
  return text.substr(start, text.find("\r\n", start) - start);
}

// The modules of a process as the report's writer finds them.
constexpr std::array<uint16_t, 4> kProgramVersion{1, 3, 7, 0};
// Each entry gives a start, a size, a name and a version if there is one. The end is start plus
// size and lies outside the module: the program runs from 0x140000000 to 0x14009cfff, and
// quorvane.dll from 0x6ffc0000 to 0x6ffe3fff. The cases below sit on these edges, so a changed
// size moves their expected offsets.
const ModuleSpan kModules[] = {
    {0x140000000, 0x9d000, "lumaveil.exe", kProgramVersion},
    {0x6ffc0000, 0x24000, "quorvane.dll", std::nullopt},
    {0x7ff612300000, 0x100000, "ucrtbase.dll", std::array<uint16_t, 4>{10, 0, 19041, 789}},
    {0x77000000, 0x2000, "", std::nullopt},  // a module whose name could not be had
};

TEST(CrashNote, SaysWhenWhatAndWhereInOneNote) {
  FaultFacts f;
  f.time = kFaultTime;
  f.bits = 64;
  f.build_id = kBuildId;
  f.code = 0xC0000005;
  f.address = 0x6FFC1A2B;
  // The first number is the kind of access and the second the address it was for. The expected
  // texts here show 0 as reading, 1 as writing and 8 as executing.
  f.access = {{1, 0}};
  // Goes after the address is set, since it is the address that is looked up in the modules:
  // 0x6FFC1A2B less the start 0x6FFC0000 gives the offset 0x1a2b.
  PlaceFault(f, kModules);
  f.thread_id = 52;
  f.ui_thread = true;
  // In order: the way the volume was sent, the percentage, the result code of that way, and
  // whether the guardian was the one to send it.
  f.volume = {FaultVolume::Way::OwnObject, 100, 0x80004001, true};
  // The whole note is compared, so the order of the lines, their CRLF ends and the digits of each
  // number count. Neither the dump's outcome nor from_inside was set above: their defaults stand
  // for a dump that was written and a report made from inside the process.
  EXPECT_EQ(Note(f),
            "Lumaveil crash report\r\n"
            "Time: 2026-12-16 17:11:53\r\n"
            "Program: Lumaveil 1.3.7, 64-bit\r\n"
            "Build id: 333619ee75cd7e811a870ce4357aefcc\r\n"
            "Exception: 0xC0000005 EXCEPTION_ACCESS_VIOLATION, writing 0x0000000000000000\r\n"
            "Address: quorvane.dll+0x1a2b\r\n"
            "Module: quorvane.dll, without a version\r\n"
            "Thread: 52 (the user-interface thread)\r\n"
            "Volume: 100 sent by the guardian through its own endpoint object, HRESULT 0x80004001\r\n"
            "Dump: lumaveil-crash-20261216-171153.dmp, beside this note\r\n");
}

// The address placed in the module that holds it, as an offset from that
// module's start, with that module's version; each figure worked out by hand.
TEST(CrashNote, NamesTheExceptionAndPlacesTheAddress) {
  // One fault and the texts it must give. The bits decide how wide an address is printed, 8 hex
  // digits for 32 and 16 for 64, so 0x18 reads 0x00000018 in a 32-bit program. Without an access
  // the exception line ends after the name. The volume line shows the result as an HRESULT for an
  // endpoint object and as a plain MMRESULT number for the mixer.
  struct Case {
    const char* name;
    int bits;
    uint32_t code;
    uint64_t address;
    std::optional<std::pair<uint64_t, uint64_t>> access;
    FaultVolume volume;
    std::string exception, place, module_line, volume_line;
  } const cases[] = {
      {"in the host's library, which has no version", 32, 0xC0000005, 0x6ffc1a2b, {{0, 0x18}},
       {FaultVolume::Way::NewObject, 80, 0}, "0xC0000005 EXCEPTION_ACCESS_VIOLATION, reading 0x00000018",
       "quorvane.dll+0x1a2b", "quorvane.dll, without a version",
       "80 sent through a new endpoint object, HRESULT 0x00000000"},
      {"the host library's first byte", 64, 0xC0000005, 0x6ffc0000, {{1, 0}}, {FaultVolume::Way::OwnObject, 100, 0},
       "0xC0000005 EXCEPTION_ACCESS_VIOLATION, writing 0x0000000000000000", "quorvane.dll+0x0",
       "quorvane.dll, without a version", "100 sent through the fault path's own endpoint object, HRESULT 0x00000000"},
      {"in the program, which has a version", 64, 0xC00000FD, 0x140012345, {}, {FaultVolume::Way::AudioOff, 0, 0},
       "0xC00000FD EXCEPTION_STACK_OVERFLOW", "lumaveil.exe+0x12345", "lumaveil.exe, version 1.3.7.0",
       "audio output is off: left as it was"},
      {"the program's last byte", 64, 0xC000001D, 0x14009cfff, {}, {FaultVolume::Way::NoneYet, 100, 0},
       "0xC000001D EXCEPTION_ILLEGAL_INSTRUCTION", "lumaveil.exe+0x9cfff", "lumaveil.exe, version 1.3.7.0",
       "none set yet: left as it was"},
      {"just past the program: in no module", 64, 0xC0000005, 0x14009d000, {{8, 0x14009d000}},
       {FaultVolume::Way::Mixer, 100, 0},
       "0xC0000005 EXCEPTION_ACCESS_VIOLATION, executing 0x000000014009D000", "0x000000014009D000",
       "none: the address lies in no loaded module", "100 sent through the mixer, MMRESULT 0"},
      {"an address in no module, 32-bit", 32, 0xC000001D, 0x1234, {}, {FaultVolume::Way::NoAnswer, 100, 0},
       "0xC000001D EXCEPTION_ILLEGAL_INSTRUCTION", "0x00001234", "none: the address lies in no loaded module",
       "no answer within its wait"},
      {"std::terminate", 64, kFaultTerminate, 0x140001000, {}, {FaultVolume::Way::Mixer, 100, 11, true},
       "0xE04C5601 std::terminate", "lumaveil.exe+0x1000", "lumaveil.exe, version 1.3.7.0",
       "100 sent by the guardian through the mixer, MMRESULT 11"},
      {"the C runtime's invalid-parameter handler", 64, kFaultInvalidParameter, 0x7ff612340000, {},
       {FaultVolume::Way::NotLowered, 100, 0, true}, "0xC0000417 STATUS_INVALID_CRUNTIME_PARAMETER",
       "ucrtbase.dll+0x40000", "ucrtbase.dll, version 10.0.19041.789", "not lowered by the program: left as it was"},
      {"a module without a name", 32, kFaultAbort, 0x77001234, {}, {FaultVolume::Way::MovedByUser, 35, 0, true},
       "0x40000015 STATUS_FATAL_APP_EXIT (abort)", "?+0x1234", "?, without a version",
       "moved by the user since the program set it, to 35: left there"},
      {"a code nobody named", 64, 0x12345678, 0x140001000, {}, {FaultVolume::Way::ProgramAnswers, 0, 0},
       "0x12345678 unknown exception", "lumaveil.exe+0x1000", "lumaveil.exe, version 1.3.7.0",
       "left to the program, which still answers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultFacts f;
    f.time = kFaultTime;
    f.bits = c.bits;
    f.code = c.code;
    f.address = c.address;
    f.access = c.access;
    f.module = "stale.dll";  // whatever was there before is replaced
    // Has to clear the module as well as set it. The address 0x14009d000 is 0x140000000 + 0x9d000,
    // one past the program's last byte, and must come out as in no module instead of keeping the
    // stale name. One byte lower it is still lumaveil.exe+0x9cfff.
    PlaceFault(f, kModules);
    f.thread_id = 7;
    f.volume = c.volume;
    const std::string note = Note(f);
    EXPECT_EQ(Line(note, "Program: "), "Lumaveil 1.3.7, " + std::to_string(c.bits) + "-bit");
    EXPECT_EQ(Line(note, "Exception: "), c.exception);
    EXPECT_EQ(Line(note, "Address: "), c.place);
    EXPECT_EQ(Line(note, "Module: "), c.module_line);
    // No case sets ui_thread, so its default must be false.
    EXPECT_EQ(Line(note, "Thread: "), "7 (not the user-interface thread)");
    EXPECT_EQ(Line(note, "Volume: "), c.volume_line);
    // The volume's words are also had on their own, and must be the same as in the note, so that
    // the log and the note never tell two stories of one fault.
    EXPECT_EQ(VolumeText(c.volume), c.volume_line);

    std::array<char, 512> buffer;
    // The log line is put together from the same pieces as the note, the place, the exception and
    // the volume, followed by the path exactly as it was passed in.
    EXPECT_EQ(FormatFaultLogLine(f, "C:\\Lumaveil\\lumaveil-crash-20261216-171153.txt", buffer),
              "ended by a fault at " + c.place + ": " + c.exception + "; volume: " + c.volume_line +
                  "; report: C:\\Lumaveil\\lumaveil-crash-20261216-171153.txt");
  }
}

// A process that ended with a fault's code and ran none of the program's
// handlers (a fail-fast): the code is all there is, and no dump.
TEST(CrashNote, AnEndWithoutAReportFromInsideGivesTheCodeAlone) {
  // The address, module and thread are left unset, as nobody inside recorded them. The bits are
  // left at their default too, which the expected Program line shows to be 64, and the build id
  // stays empty, which the note words as "none in the exe".
  FaultFacts f;
  f.time = kFaultTime;
  f.code = 0xC0000409;
  // Turns the exception line into one about the exit code, gives the address as unknown, and drops
  // the Module and Thread lines altogether.
  f.from_inside = false;
  f.volume = {FaultVolume::Way::OwnObject, 80, 0, true};
  f.dump = DumpOutcome::EndedOutside;
  EXPECT_EQ(Note(f),
            "Lumaveil crash report\r\n"
            "Time: 2026-12-16 17:11:53\r\n"
            "Program: Lumaveil 1.3.7, 64-bit\r\n"
            "Build id: none in the exe\r\n"
            "Exception: 0xC0000409 STATUS_STACK_BUFFER_OVERRUN, the process's exit code\r\n"
            "Address: unknown: ended without a report from inside\r\n"
            "Volume: 80 sent by the guardian through its own endpoint object, HRESULT 0x00000000\r\n"
            "Dump: none (ended without a report from inside)\r\n");
  // The second argument says whether the exit code is a fault's. With true, the line adds the
  // code's name and that no report came from inside; with false, as for exit code 1 below, it
  // gives the number alone.
  EXPECT_EQ(EndedOutsideLogLine(0xC0000409, true, f.volume, "C:\\L\\lumaveil-crash-20261216-171153.txt"),
            "ended without Exit: exit code 0xC0000409 STATUS_STACK_BUFFER_OVERRUN, ended without a report from "
            "inside; volume: 80 sent by the guardian through its own endpoint object, HRESULT 0x00000000; report: "
            "C:\\L\\lumaveil-crash-20261216-171153.txt");
  // An empty path means that no report file came about, and the line has to say so instead of
  // ending in nothing.
  EXPECT_EQ(EndedOutsideLogLine(0xC0000409, true, f.volume, ""),
            "ended without Exit: exit code 0xC0000409 STATUS_STACK_BUFFER_OVERRUN, ended without a report from "
            "inside; volume: 80 sent by the guardian through its own endpoint object, HRESULT 0x00000000; report: "
            "none could be written");
  EXPECT_EQ(EndedOutsideLogLine(1, false, {FaultVolume::Way::NotLowered, 100, 0, true}, ""),
            "ended without Exit: exit code 0x00000001; volume: not lowered by the program: left as it was");
}

TEST(HangNote, NamesTheThreadAndTheModuleItWaitsIn) {
  // A hang has no exception and no address. What takes their place is a sentence on what stopped
  // answering, the thread, and the module that thread waits in.
  HangFacts h;
  h.time = kFaultTime;
  h.bits = 32;
  h.build_id = kBuildId;
  // Goes word for word into the note's Hang line and also opens the log line, so it must read well
  // in both places.
  h.what = "the user-interface thread has answered no message for 5 s";
  h.thread_id = 36;
  h.ui_thread = true;
  h.waiting_in = "quorvane.dll";
  h.volume = {FaultVolume::Way::OwnObject, 100, 0x80004001, true};
  std::array<char, 2048> buffer;
  EXPECT_EQ(FormatHangNote(h, "1.3.7", buffer),
            "Lumaveil hang report\r\n"
            "Time: 2026-12-16 17:11:53\r\n"
            "Program: Lumaveil 1.3.7, 32-bit\r\n"
            "Build id: 333619ee75cd7e811a870ce4357aefcc\r\n"
            "Hang: the user-interface thread has answered no message for 5 s\r\n"
            "Thread: 36 (the user-interface thread), waiting in quorvane.dll\r\n"
            "Volume: 100 sent by the guardian through its own endpoint object, HRESULT 0x80004001\r\n"
            "Dump: lumaveil-hang-20261216-171153.dmp, beside this note\r\n");
  // Unlike the note's Thread line, the log line does not say whether this is the user-interface
  // thread; the opening sentence has to carry that.
  EXPECT_EQ(HangLogLine(h, "C:\\L\\lumaveil-hang-20261216-171153.txt"),
            "the user-interface thread has answered no message for 5 s; thread 36 waits in quorvane.dll; volume: "
            "100 sent by the guardian through its own endpoint object, HRESULT 0x80004001; hang report: "
            "C:\\L\\lumaveil-hang-20261216-171153.txt");

  // The facts are reused, and each field that differs is set again. Those left alone, the time,
  // the bits and the build id, still hold the first half's values.
  h.what = "the host call qvAPIGetFeedbackStatus has not returned";
  h.thread_id = 40;
  h.ui_thread = false;
  // An empty name is not left blank in the text: it stands for a thread with nothing but Windows'
  // own modules on its way, and both the note and the log line say that.
  h.waiting_in = "";
  // The guardian flag is set here, yet the words are the same as for this way without it in the
  // table further up: nothing was sent, so there is no sender to name.
  h.volume = {FaultVolume::Way::ProgramAnswers, 0, 0, true};
  const std::string note(FormatHangNote(h, "1.3.7", buffer));
  EXPECT_EQ(Line(note, "Hang: "), "the host call qvAPIGetFeedbackStatus has not returned");
  EXPECT_EQ(Line(note, "Thread: "), "40 (not the user-interface thread), waiting in Windows' own modules only");
  EXPECT_EQ(Line(note, "Volume: "), "left to the program, which still answers");
  EXPECT_EQ(HangLogLine(h, ""),
            "the host call qvAPIGetFeedbackStatus has not returned; thread 40 waits in Windows' own modules only; "
            "volume: left to the program, which still answers; hang report: none could be written");
}

// Every note names its dump only where one was written, and says why not
// in the same words in every note, crash or hang.
TEST(ReportNotes, NameADumpOnlyWhereOneWasWritten) {
  // The two expected lines differ only where a dump was written, since its name holds the kind of
  // report. The reasons for having none are the same for both kinds.
  struct Case {
    DumpOutcome dump;
    std::string crash_line, hang_line;
  } const cases[] = {
      {DumpOutcome::Written, "lumaveil-crash-20261216-171153.dmp, beside this note",
       "lumaveil-hang-20261216-171153.dmp, beside this note"},
      {DumpOutcome::EndedOutside, "none (ended without a report from inside)",
       "none (ended without a report from inside)"},
      {DumpOutcome::NoDbghelp, "none (the system's dbghelp.dll could not be loaded)",
       "none (the system's dbghelp.dll could not be loaded)"},
      {DumpOutcome::Failed, "none (the system could not write it)", "none (the system could not write it)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.crash_line);
    // Just the time and the outcome are set: the dump's name comes from the time, and the other
    // lines of the note play no part here.
    FaultFacts f;
    f.time = kFaultTime;
    f.dump = c.dump;
    HangFacts h;
    h.time = kFaultTime;
    h.dump = c.dump;
    std::array<char, 2048> buffer;
    EXPECT_EQ(Line(Note(f), "Dump: "), c.crash_line);
    EXPECT_EQ(Line(std::string(FormatHangNote(h, "1.3.7", buffer)), "Dump: "), c.hang_line);
  }
}

// A buffer of n bytes holds at most n - 1 characters of text and the closing zero. Size 10 gives
// the nine characters "Lumaveil ", and size 1 gives an empty text.
TEST(CrashNote, ABufferTooSmallCutsTheTextShort) {
  FaultFacts f;
  f.time = kFaultTime;
  f.code = 0xC0000005;
  f.module = "quorvane.dll";
  const std::string whole = Note(f);
  // The last two sizes are the edge: whole.size() still loses the final line feed to the closing
  // zero, and one byte more holds everything.
  for (size_t size : {size_t{1}, size_t{10}, whole.size(), whole.size() + 1}) {
    SCOPED_TRACE(size);
    // Filled with 'x' so that a closing zero found below was put there by the formatter and not
    // left over from a zeroed buffer.
    std::vector<char> buffer(size, 'x');
    const std::string_view text = FormatCrashNote(f, "1.3.7", buffer);
    EXPECT_EQ(text, whole.substr(0, size - 1));
    EXPECT_EQ(buffer[text.size()], '\0');
  }
  // With no bytes at all there is no room even for the closing zero, so nothing may be written and
  // the text is empty.
  EXPECT_EQ(FormatCrashNote(f, "1.3.7", std::span<char>()), "");
}

TEST(ReportName, IsTheKindAndTheMomentAndReadsBack) {
  EXPECT_STREQ(ReportStem(ReportKind::Crash, kFaultTime).data(), "lumaveil-crash-20261216-171153");
  // One-digit parts are padded with zeros, so 3:04:05 reads 030405. The fixed width lets names of
  // one kind sort by time as plain text.
  EXPECT_STREQ(ReportStem(ReportKind::Crash, {2027, 1, 2, 3, 4, 5}).data(), "lumaveil-crash-20270102-030405");
  EXPECT_STREQ(ReportStem(ReportKind::Hang, kFaultTime).data(), "lumaveil-hang-20261216-171153");
  EXPECT_EQ(ReportTime(ReportKind::Crash, "lumaveil-crash-20261216-171153.txt"), kFaultTime);
  EXPECT_EQ(ReportTime(ReportKind::Crash, "lumaveil-crash-20261216-171153.dmp"), kFaultTime);
  EXPECT_EQ(ReportTime(ReportKind::Hang, "lumaveil-hang-20261216-171153.txt"), kFaultTime);
  EXPECT_EQ(ReportTime(ReportKind::Hang, "lumaveil-hang-20261216-171153.dmp"), kFaultTime);
  // Each name misses by one thing: another ending, words after the moment, a letter among the
  // digits, an underscore for the hyphen, capitals, a file that is no report, no moment at all, an
  // empty name, and the other kind. A looser match would hand files that are not reports to the
  // clean-up, which removes by these names.
  for (const char* other : {"lumaveil-crash-20261216-171153.log", "lumaveil-crash-20261216-171153 - Copy.txt",
                            "lumaveil-crash-2026121x-171153.txt", "lumaveil-crash-20261216_171153.txt",
                            "Lumaveil-Crash-20261216-171153.txt", "lumaveil.ini", "lumaveil-crash-.txt", "",
                            "lumaveil-hang-20261216-171153.txt"}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(ReportTime(ReportKind::Crash, other), std::nullopt);
  }
  EXPECT_EQ(ReportTime(ReportKind::Hang, "lumaveil-crash-20261216-171153.txt"), std::nullopt);

  // A report being written: a name that no look for reports takes.
  EXPECT_STREQ(ReportFileName(ReportKind::Crash, kFaultTime, ".dmp", false).data(),
               "lumaveil-crash-20261216-171153.dmp");
  // "unfinished-" goes before the kind and not at the end, so the name no longer starts with
  // "lumaveil-crash-" and a search by that prefix passes it over.
  EXPECT_STREQ(ReportFileName(ReportKind::Crash, kFaultTime, ".txt", true).data(),
               "lumaveil-unfinished-crash-20261216-171153.txt");
  EXPECT_STREQ(ReportFileName(ReportKind::Hang, kFaultTime, ".dmp", true).data(),
               "lumaveil-unfinished-hang-20261216-171153.dmp");
  // The two readers must not overlap: a name is read either as a finished report or as an
  // unfinished one. If one name passed as both, a half-written file could count as a report to
  // keep.
  for (ReportKind kind : {ReportKind::Crash, ReportKind::Hang}) {
    const std::string unfinished = ReportFileName(kind, kFaultTime, ".txt", true).data();
    EXPECT_FALSE(unfinished.starts_with(kCrashReportPrefix) || unfinished.starts_with(kHangReportPrefix));
    EXPECT_EQ(ReportTime(kind, unfinished), std::nullopt);
    EXPECT_EQ(UnfinishedReportTime(kind, unfinished), kFaultTime);
    EXPECT_EQ(UnfinishedReportTime(kind, ReportFileName(kind, kFaultTime, ".txt", false).data()), std::nullopt);
  }
  EXPECT_EQ(UnfinishedReportTime(ReportKind::Hang, "lumaveil-unfinished-crash-20261216-171153.txt"), std::nullopt);
}

// What is counted is moments, not files: a note and a dump of the same moment are one report and
// stay or go together.
TEST(CrashReports, OnlyTheNewestThreeStay) {
  // Five different moments that count, in no order of time. The files to remove are expected in
  // the order they have here, not by age.
  const std::vector<std::string> folder = {
      "lumaveil.ini",
      "lumaveil.pid",
      "lumaveil-crash-20261216-171153.txt",
      "lumaveil-crash-20261216-171153.dmp",
      "lumaveil-crash-20261215-090000.txt",
      "lumaveil-crash-20261215-090000.dmp",
      "lumaveil-crash-20270101-000001.dmp",  // a dump whose note is gone: still a report
      "lumaveil-crash-20251231-235959.txt",
      "lumaveil-crash-20251231-235959.dmp",
      "lumaveil-crash-20261216-171152.txt",
      "lumaveil-crash-20240101-000000 - Copy.txt",  // the user's copy: not ours to remove
      "lumaveil-hang-20200101-000000.txt",          // a hang's: kept with the hangs' own
  };
  // With 3 kept, 20270101-000001, 20261216-171153 and 20261216-171152 stay, and the other two
  // moments go with both their files. With 1 kept, the lone dump of 2027 is the newest and
  // outlives all the notes. Keeping 6 of five must simply remove nothing.
  struct Case {
    size_t kept;
    std::vector<std::string> removed;
  } const cases[] = {
      {3,
       {"lumaveil-crash-20261215-090000.txt", "lumaveil-crash-20261215-090000.dmp",
        "lumaveil-crash-20251231-235959.txt", "lumaveil-crash-20251231-235959.dmp"}},
      {5, {}},
      {6, {}},
      {1,
       {"lumaveil-crash-20261216-171153.txt", "lumaveil-crash-20261216-171153.dmp",
        "lumaveil-crash-20261215-090000.txt", "lumaveil-crash-20261215-090000.dmp",
        "lumaveil-crash-20251231-235959.txt", "lumaveil-crash-20251231-235959.dmp",
        "lumaveil-crash-20261216-171152.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kept);
    EXPECT_EQ(ReportFilesToRemove(ReportKind::Crash, folder, c.kept), c.removed);
  }
  // Called without a count, here on an empty folder, which gives an empty list.
  EXPECT_EQ(ReportFilesToRemove(ReportKind::Crash, std::vector<std::string>{}), std::vector<std::string>{});

  // Four hang reports, of which the default count keeps the newest three, so the one of 20261213
  // goes. The crash note is older still but belongs to the other kind and is neither counted nor
  // removed.
  const std::vector<std::string> hangs = {"lumaveil-hang-20261216-171153.txt", "lumaveil-hang-20261216-171153.dmp",
                                          "lumaveil-hang-20261215-090000.txt", "lumaveil-hang-20261214-090000.txt",
                                          "lumaveil-hang-20261213-090000.dmp", "lumaveil-crash-20200101-000000.txt"};
  EXPECT_EQ(ReportFilesToRemove(ReportKind::Hang, hangs),
            (std::vector<std::string>{"lumaveil-hang-20261213-090000.dmp"}));
}

// The folders a report may go to, each holding its files by name with
// what they hold: a note is "" until its text comes, then "text: ..."; a
// dump is "dump". Every step is told in the journal, and an end in
// mid-write is an exception thrown at the step given.
class FakeReportFiles final : public ReportFiles {
 public:
  // Thrown by Step to stand for the writer's end. It has no base class, so a handler for
  // std::exception would not catch it on the way to the test.
  struct Ended {};

  std::vector<bool> takes;  // per folder: whether it takes a file
  std::vector<std::map<std::string, std::string>> folders;
  DumpOutcome dump = DumpOutcome::Written;
  // When false, FinishNote leaves the first three characters of the text in the file and reports
  // failure, like a disk that filled up.
  bool note_written_whole = true;
  std::set<std::string> refused_renames;  // by the name renamed
  std::vector<std::string> journal;
  // Counted from 0, and the step with this number is not carried out. The journal's size never
  // equals -1, so by default nothing is thrown.
  int end_at_step = -1;  // none

  // The folders are sized from the member takes, not from the moved-from parameter. This works
  // because takes is declared first and so is initialised first; swapping the two declarations
  // would break it.
  explicit FakeReportFiles(std::vector<bool> take) : takes(std::move(take)), folders(takes.size()) {}

  // The step is told before the folder gets to refuse, so a try at a folder that takes nothing
  // shows in the journal too. A success remembers the folder and the name, as FinishNote is given
  // neither.
  bool MakeNote(size_t folder, std::string_view name) override {
    Step("note " + std::string(name) + " in " + std::to_string(folder));
    if (!takes[folder]) return false;
    note_ = {folder, std::string(name)};
    folders[folder][note_.second] = "";
    return true;
  }
  // Writing a dump is two steps, so that an end can fall between them and leave the half-written
  // "du". An outcome other than Written creates no file at all.
  DumpOutcome WriteDump(size_t folder, std::string_view name) override {
    Step("dump " + std::string(name));
    if (dump != DumpOutcome::Written) return dump;
    folders[folder][std::string(name)] = "du";  // begun
    Step("dump's last byte");
    folders[folder][std::string(name)] = "dump";
    return dump;
  }
  // Needs a MakeNote that succeeded before it. The text records the outcome it was told, which
  // lets the tests check that the note agrees with the dump really in place.
  bool FinishNote(DumpOutcome told) override {
    Step(told == DumpOutcome::Written ? "text: dump written" : "text: no dump");
    folders[note_.first][note_.second] = "text: " + std::string(told == DumpOutcome::Written ? "dump" : "none");
    if (!note_written_whole) folders[note_.first][note_.second].resize(3);
    return note_written_whole;
  }
  // Refuses for a name in refused_renames and for a file that is not there, and then leaves the
  // folder as it was. Otherwise the contents move to the new name, replacing what that name held.
  bool Rename(size_t folder, std::string_view from, std::string_view to) override {
    Step("rename " + std::string(from) + " to " + std::string(to));
    auto& files = folders[folder];
    if (refused_renames.contains(std::string(from)) || !files.contains(std::string(from))) return false;
    const auto node = files.extract(std::string(from));
    files[std::string(to)] = node.mapped();
    return true;
  }
  void Remove(size_t folder, std::string_view name) override {
    Step("remove " + std::string(name));
    folders[folder].erase(std::string(name));
  }

 private:
  // The journal's size is the number of steps done so far. The check comes first, so an end at
  // step 2 leaves two entries and the folder as those two steps left it.
  void Step(std::string what) {
    if (static_cast<int>(journal.size()) == end_at_step) throw Ended{};
    journal.push_back(std::move(what));
  }
  std::pair<size_t, std::string> note_;
};

constexpr const char* kNote = "lumaveil-crash-20261216-171153.txt";
constexpr const char* kDump = "lumaveil-crash-20261216-171153.dmp";
constexpr const char* kUnfinishedNote = "lumaveil-unfinished-crash-20261216-171153.txt";
constexpr const char* kUnfinishedDump = "lumaveil-unfinished-crash-20261216-171153.dmp";

TEST(ReportFolders, TheSettingsFolderThenTempTheDumpBesideTheNote) {
  using Files = std::map<std::string, std::string>;
  // The value used is the index of the folder that took the report, or nullopt when none did. The
  // folders are compared in full, so an unfinished file left behind, or a file in the folder not
  // used, fails the case.
  struct Case {
    const char* name;
    std::vector<bool> takes;
    DumpOutcome dump;
    std::optional<size_t> used;
    std::vector<Files> folders;
  } const cases[] = {
      {"the settings' folder takes it", {true, true}, DumpOutcome::Written, 0,
       {{{kDump, "dump"}, {kNote, "text: dump"}}, {}}},
      {"the settings' folder takes no file: %TEMP%", {false, true}, DumpOutcome::Written, 1,
       {{}, {{kDump, "dump"}, {kNote, "text: dump"}}}},
      {"neither takes one", {false, false}, DumpOutcome::Written, std::nullopt, {{}, {}}},
      {"no dump: the note says so", {true, true}, DumpOutcome::Failed, 0, {{{kNote, "text: none"}}, {}}},
      {"a process that had ended: no dump", {true, true}, DumpOutcome::EndedOutside, 0,
       {{{kNote, "text: none"}}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeReportFiles files(c.takes);
    files.dump = c.dump;
    EXPECT_EQ(WriteReport(files, ReportKind::Crash, kFaultTime, c.takes.size()), c.used);
    EXPECT_EQ(files.folders, c.folders);
  }
}

// Each file is written under a name that no look for reports takes, and
// renamed into place once whole: the dump first, then the note, whose text
// tells of the dump in place.
TEST(ReportFolders, EachFileIsWrittenUnfinishedAndRenamedIntoPlaceTheDumpFirst) {
  FakeReportFiles files({true, true});
  ASSERT_EQ(WriteReport(files, ReportKind::Crash, kFaultTime, 2), 0u);
  // These six entries are the steps 0 to 5 that the next test ends the writer at. A step added to
  // the writer or to the fake means changing the count there as well.
  EXPECT_EQ(files.journal, (std::vector<std::string>{
                               "note lumaveil-unfinished-crash-20261216-171153.txt in 0",
                               "dump lumaveil-unfinished-crash-20261216-171153.dmp",
                               "dump's last byte",
                               "rename lumaveil-unfinished-crash-20261216-171153.dmp to lumaveil-crash-20261216-171153.dmp",
                               "text: dump written",
                               "rename lumaveil-unfinished-crash-20261216-171153.txt to lumaveil-crash-20261216-171153.txt",
                           }));

  FakeReportFiles hang({true});
  ASSERT_EQ(WriteReport(hang, ReportKind::Hang, kFaultTime, 1), 0u);
  EXPECT_EQ(hang.journal.front(), "note lumaveil-unfinished-hang-20261216-171153.txt in 0");
  EXPECT_EQ(hang.folders[0], (std::map<std::string, std::string>{{"lumaveil-hang-20261216-171153.dmp", "dump"},
                                                                 {"lumaveil-hang-20261216-171153.txt", "text: dump"}}));
}

// Whenever the writer ends, what a look for reports finds is whole: a note
// in place has its text, and its dump is in place before it; the rest is
// left unfinished, by names no look takes.
TEST(ReportFolders, AnEndInMidWriteLeavesNoHalfReportInPlace) {
  // A full run takes six steps, so an end set at 6 is never reached and that last round checks a
  // report written to its end.
  for (int step = 0; step <= 6; ++step) {
    SCOPED_TRACE("ended at step " + std::to_string(step));
    FakeReportFiles files({true});
    // What each end leaves: at 1 an empty note, at 2 the dump's first half beside it, at 3 a whole
    // dump not yet renamed, at 4 the dump in place with an empty note, and at 5 a note with its
    // text that still has its unfinished name.
    files.end_at_step = step;
    bool ended = false;
    try {
      (void)WriteReport(files, ReportKind::Crash, kFaultTime, 1);
    } catch (const FakeReportFiles::Ended&) {
      ended = true;
    }
    EXPECT_EQ(ended, step < 6);
    const auto& folder = files.folders[0];
    for (const auto& [name, held] : folder) {
      SCOPED_TRACE(name);
      // Whatever is left must be readable as one of the two kinds of name, or the later clean-up
      // could not tell it for ours and it would stay for good.
      EXPECT_TRUE(ReportTime(ReportKind::Crash, name) || UnfinishedReportTime(ReportKind::Crash, name));
      if (!ReportTime(ReportKind::Crash, name)) continue;
      EXPECT_TRUE(held == "dump" || held == "text: dump") << held;
    }
    // The dump may be in place without its note, as after an end at step 4 or 5, but not the other
    // way round.
    EXPECT_TRUE(!folder.contains(kNote) || folder.contains(kDump));
    // An end at step 0 comes before the note is made, so the folder is still empty. From step 1 to
    // 5 at least the note is there under its unfinished name.
    EXPECT_EQ(folder.contains(kUnfinishedNote) || folder.contains(kUnfinishedDump), ended && step > 0);
  }
}

// A file that cannot be renamed into place, or a note not written whole,
// leaves nothing of itself: a dump not in place is not named by the note,
// and a note not in place is no report.
TEST(ReportFolders, WhatCannotBeFinishedIsRemoved) {
  // The dump was written but cannot get its name. It is removed, and the note is then told of no
  // dump, so it does not name a file that is not there. The report still counts, and its folder is
  // returned.
  FakeReportFiles dump_stays_unfinished({true});
  dump_stays_unfinished.refused_renames = {kUnfinishedDump};
  EXPECT_EQ(WriteReport(dump_stays_unfinished, ReportKind::Crash, kFaultTime, 1), 0u);
  EXPECT_EQ(dump_stays_unfinished.folders[0], (std::map<std::string, std::string>{{kNote, "text: none"}}));

  // Here the dump is already in place when the note fails. The dump stays, but without a note the
  // result is nullopt, the same as when no folder takes the report.
  FakeReportFiles note_stays_unfinished({true});
  note_stays_unfinished.refused_renames = {kUnfinishedNote};
  EXPECT_EQ(WriteReport(note_stays_unfinished, ReportKind::Crash, kFaultTime, 1), std::nullopt);
  EXPECT_EQ(note_stays_unfinished.folders[0], (std::map<std::string, std::string>{{kDump, "dump"}}));

  // The note would accept its rename, but a text cut short must not get that far: a failed
  // FinishNote has the note removed under its unfinished name.
  FakeReportFiles note_cut_short({true});
  note_cut_short.note_written_whole = false;
  EXPECT_EQ(WriteReport(note_cut_short, ReportKind::Crash, kFaultTime, 1), std::nullopt);
  EXPECT_EQ(note_cut_short.folders[0], (std::map<std::string, std::string>{{kDump, "dump"}}));
}

// What a writer that ended in mid-write left goes with the older reports:
// removed once a report newer than it is in place, whatever the count kept.
TEST(CrashReports, LeftoversOfAnEndInMidWriteGoOnceANewerReportIsThere) {
  const std::vector<std::string> folder = {
      "lumaveil-crash-20261216-171153.txt",
      "lumaveil-crash-20261216-171153.dmp",
      "lumaveil-unfinished-crash-20261215-090000.txt",
      "lumaveil-unfinished-crash-20261215-090000.dmp",
      "lumaveil-unfinished-crash-20261216-171153.dmp",  // the same moment: maybe another writer's, now
      "lumaveil-unfinished-crash-20270101-000000.dmp",  // newer than every report
      "lumaveil-unfinished-hang-20200101-000000.txt",   // a hang's: goes with the hangs
      "lumaveil-unfinished-crash-2026121x-090000.txt",  // no moment in it: not ours
  };
  // No count is given and a single report is there, well within the number kept, yet the leftovers
  // of 20261215 go because a newer report is in place. The comparison is strict: the leftover of
  // the report's own moment stays.
  EXPECT_EQ(ReportFilesToRemove(ReportKind::Crash, folder),
            (std::vector<std::string>{"lumaveil-unfinished-crash-20261215-090000.txt",
                                      "lumaveil-unfinished-crash-20261215-090000.dmp"}));
  // The hang leftover is years old but stays, as the folder holds no finished hang report; a crash
  // report does not count as the newer one.
  EXPECT_EQ(ReportFilesToRemove(ReportKind::Hang, folder), std::vector<std::string>{});
  // With no finished report, what was left of the broken one may be all there is to go on, so it
  // is kept.
  const std::vector<std::string> only_leftovers = {"lumaveil-unfinished-crash-20261215-090000.txt"};
  EXPECT_EQ(ReportFilesToRemove(ReportKind::Crash, only_leftovers), std::vector<std::string>{});
}

// Both kinds' dumps keep the threads' information and leave out the
// modules' folders and the stack bytes that walking the stack needs not.
TEST(ReportDump, LeavesOutTheModulesFoldersAndUnneededStackBytes) {
  for (ReportKind kind : {ReportKind::Crash, ReportKind::Hang}) {
    SCOPED_TRACE(static_cast<int>(kind));
    // The whole value is compared, 0x1088, rather than the three bits tested one by one, so a flag
    // added to either kind fails here too.
    EXPECT_EQ(DumpType(kind), 0x1000u | 0x80u | 0x8u);
  }
}

// Past the length where Windows' file functions shorten a path, a report's
// folder is given in the extended form, its share's too; below, as it is.
TEST(ReportFolders, LongFoldersAreGivenInTheirExtendedForm) {
  const std::wstring short_folder = L"C:\\Quorvane";
  EXPECT_EQ(ReportFolderPath(short_folder), short_folder);
  const std::wstring deep = L"C:\\" + std::wstring(200, L'd');
  EXPECT_EQ(ReportFolderPath(deep), L"\\\\?\\" + deep);
  // A share's path cannot just take the prefix in front: its two leading backslashes give way to
  // \\?\UNC\, and the server's name follows directly.
  const std::wstring share = L"\\\\server\\share\\" + std::wstring(200, L'd');
  EXPECT_EQ(ReportFolderPath(share), L"\\\\?\\UNC\\server\\share\\" + std::wstring(200, L'd'));
  // A folder already in the extended form comes back unchanged, however long, so that the prefix
  // is not put on twice.
  EXPECT_EQ(ReportFolderPath(L"\\\\?\\" + deep), L"\\\\?\\" + deep);
}

}  // namespace
