// What a fault leaves for support: the note's text from the fault's facts,
// the reports' names, and which of them stay.

#include "diagnostics/crash_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

constexpr WallTime kFaultTime{2026, 12, 16, 17, 11, 53};

std::string Note(const FaultFacts& facts) {
  std::array<char, 2048> buffer;
  return std::string(FormatCrashNote(facts, "1.3.7", buffer));
}

std::string Line(const std::string& text, const std::string& label) {
  const size_t at = text.find("\r\n" + label);
  if (at == std::string::npos) return "";
  const size_t start = at + 2 + label.size();
  return text.substr(start, text.find("\r\n", start) - start);
}

TEST(CrashNote, SaysWhenWhatAndWhereInOneNote) {
  FaultFacts f;
  f.time = kFaultTime;
  f.bits = 64;
  f.code = 0xC0000005;
  f.address = 0x6FFC1A2B;
  f.access = {{1, 0}};
  f.module = "quorvane.dll";
  f.module_offset = 0x1a2b;
  f.thread_id = 52;
  f.ui_thread = true;
  f.volume = {FaultVolume::Way::KeptObject, 100, 0x80004001};
  EXPECT_EQ(Note(f),
            "Lumaveil crash report\r\n"
            "Time: 2026-12-16 17:11:53\r\n"
            "Program: Lumaveil 1.3.7, 64-bit\r\n"
            "Exception: 0xC0000005 EXCEPTION_ACCESS_VIOLATION, writing 0x0000000000000000\r\n"
            "Address: quorvane.dll+0x1a2b\r\n"
            "Module: quorvane.dll, without a version\r\n"
            "Thread: 52 (the user-interface thread)\r\n"
            "Volume: 100 sent through the kept endpoint object, HRESULT 0x80004001\r\n"
            "Dump: lumaveil-crash-20261216-171153.dmp, beside this note\r\n");
}

TEST(CrashNote, NamesTheExceptionAndPlacesTheAddress) {
  struct Case {
    const char* name;
    int bits;
    uint32_t code;
    uint64_t address;
    std::optional<std::pair<uint64_t, uint64_t>> access;
    std::string_view module;
    uint64_t offset;
    std::optional<std::array<uint16_t, 4>> version;
    FaultVolume volume;
    std::string exception, place, module_line, volume_line;
  } const cases[] = {
      {"in the host's library, which has no version", 32, 0xC0000005, 0x10001a2b, {{0, 0x18}}, "quorvane.dll",
       0x1a2b, {}, {FaultVolume::Way::NewObject, 80, 0},
       "0xC0000005 EXCEPTION_ACCESS_VIOLATION, reading 0x00000018", "quorvane.dll+0x1a2b",
       "quorvane.dll, without a version", "80 sent through a new endpoint object, HRESULT 0x00000000"},
      {"in the program, which has one", 64, 0xC00000FD, 0x140012345, {}, "lumaveil.exe", 0x12345,
       std::array<uint16_t, 4>{1, 3, 7, 0}, {FaultVolume::Way::AudioOff, 0, 0},
       "0xC00000FD EXCEPTION_STACK_OVERFLOW", "lumaveil.exe+0x12345", "lumaveil.exe, version 1.3.7.0",
       "audio output is off: left as it was"},
      {"in no module: code run from the heap", 64, 0xC0000005, 0x1f2e3d4c5b6a, {{8, 0x1f2e3d4c5b6a}}, "", 0, {},
       {FaultVolume::Way::Mixer, 100, 0},
       "0xC0000005 EXCEPTION_ACCESS_VIOLATION, executing 0x00001F2E3D4C5B6A", "0x00001F2E3D4C5B6A",
       "none: the address lies in no loaded module", "100 sent through the mixer, MMRESULT 0"},
      {"an address in no module, 32-bit", 32, 0xC000001D, 0x1234, {}, "", 0, {},
       {FaultVolume::Way::NoAnswer, 100, 0}, "0xC000001D EXCEPTION_ILLEGAL_INSTRUCTION", "0x00001234",
       "none: the address lies in no loaded module", "no answer within its wait"},
      {"std::terminate", 64, kFaultTerminate, 0x140001000, {}, "lumaveil.exe", 0x1000,
       std::array<uint16_t, 4>{1, 3, 7, 0}, {FaultVolume::Way::Mixer, 100, 11}, "0xE04C5601 std::terminate",
       "lumaveil.exe+0x1000", "lumaveil.exe, version 1.3.7.0", "100 sent through the mixer, MMRESULT 11"},
      {"the C runtime's invalid-parameter handler", 64, kFaultInvalidParameter, 0x7ff612340000, {}, "ucrtbase.dll",
       0x40000, std::array<uint16_t, 4>{10, 0, 19041, 789}, {FaultVolume::Way::KeptObject, 100, 0},
       "0xC0000417 STATUS_INVALID_CRUNTIME_PARAMETER", "ucrtbase.dll+0x40000",
       "ucrtbase.dll, version 10.0.19041.789", "100 sent through the kept endpoint object, HRESULT 0x00000000"},
      {"abort", 32, kFaultAbort, 0x77001234, {}, "msvcrt.dll", 0x1234, std::array<uint16_t, 4>{7, 0, 7601, 17744},
       {FaultVolume::Way::KeptObject, 100, 0}, "0x40000015 STATUS_FATAL_APP_EXIT (abort)", "msvcrt.dll+0x1234",
       "msvcrt.dll, version 7.0.7601.17744", "100 sent through the kept endpoint object, HRESULT 0x00000000"},
      {"a code nobody named, before any volume was set", 64, 0x12345678, 0x140001000, {}, "lumaveil.exe", 0x1000,
       {}, {FaultVolume::Way::NoneYet, 100, 0}, "0x12345678 unknown exception", "lumaveil.exe+0x1000",
       "lumaveil.exe, without a version", "none set yet: left as it was"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultFacts f;
    f.time = kFaultTime;
    f.bits = c.bits;
    f.code = c.code;
    f.address = c.address;
    f.access = c.access;
    f.module = c.module;
    f.module_offset = c.offset;
    f.module_version = c.version;
    f.thread_id = 7;
    f.volume = c.volume;
    const std::string note = Note(f);
    EXPECT_EQ(Line(note, "Program: "), "Lumaveil 1.3.7, " + std::to_string(c.bits) + "-bit");
    EXPECT_EQ(Line(note, "Exception: "), c.exception);
    EXPECT_EQ(Line(note, "Address: "), c.place);
    EXPECT_EQ(Line(note, "Module: "), c.module_line);
    EXPECT_EQ(Line(note, "Thread: "), "7 (not the user-interface thread)");
    EXPECT_EQ(Line(note, "Volume: "), c.volume_line);

    std::array<char, 512> buffer;
    EXPECT_EQ(FormatFaultLogLine(f, "C:\\Lumaveil\\lumaveil-crash-20261216-171153.txt", buffer),
              "ended by a fault at " + c.place + ": " + c.exception + "; volume: " + c.volume_line +
                  "; report: C:\\Lumaveil\\lumaveil-crash-20261216-171153.txt");
  }
}

TEST(CrashNote, ABufferTooSmallCutsTheTextShort) {
  FaultFacts f;
  f.time = kFaultTime;
  f.code = 0xC0000005;
  f.module = "quorvane.dll";
  const std::string whole = Note(f);
  for (size_t size : {size_t{1}, size_t{10}, whole.size(), whole.size() + 1}) {
    SCOPED_TRACE(size);
    std::vector<char> buffer(size, 'x');
    const std::string_view text = FormatCrashNote(f, "1.3.7", buffer);
    EXPECT_EQ(text, whole.substr(0, size - 1));
    EXPECT_EQ(buffer[text.size()], '\0');
  }
  EXPECT_EQ(FormatCrashNote(f, "1.3.7", std::span<char>()), "");
}

TEST(CrashReportName, IsTheMomentOfTheFaultAndReadsBack) {
  EXPECT_STREQ(CrashReportStem(kFaultTime).data(), "lumaveil-crash-20261216-171153");
  EXPECT_STREQ(CrashReportStem({2027, 1, 2, 3, 4, 5}).data(), "lumaveil-crash-20270102-030405");
  EXPECT_EQ(CrashReportTime("lumaveil-crash-20261216-171153.txt"), kFaultTime);
  EXPECT_EQ(CrashReportTime("lumaveil-crash-20261216-171153.dmp"), kFaultTime);
  for (const char* other : {"lumaveil-crash-20261216-171153.log", "lumaveil-crash-20261216-171153 - Copy.txt",
                            "lumaveil-crash-2026121x-171153.txt", "lumaveil-crash-20261216_171153.txt",
                            "Lumaveil-Crash-20261216-171153.txt", "lumaveil.ini", "lumaveil-crash-.txt", ""}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(CrashReportTime(other), std::nullopt);
  }
}

TEST(CrashReports, OnlyTheNewestThreeStay) {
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
  };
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
    EXPECT_EQ(CrashReportFilesToRemove(folder, c.kept), c.removed);
  }
  EXPECT_EQ(CrashReportFilesToRemove(std::vector<std::string>{}), std::vector<std::string>{});
}

}  // namespace
