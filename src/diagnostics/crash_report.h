#pragma once
// What a fault leaves for support: a dump and a note beside the settings,
// both named after the moment of the fault, the newest few kept.
//
// The note and the log's line are made while the process may have a damaged
// heap: they are formatted into a buffer the caller owns, never on the heap.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A moment on the local clock, to the second.
struct WallTime {
  uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  auto operator<=>(const WallTime&) const = default;
};

inline constexpr size_t kCrashReportsKept = 3;
// A report's two files: its stem, such as lumaveil-crash-20261216-171153,
// then .txt (the note) or .dmp (the dump).
inline constexpr std::string_view kCrashReportPrefix = "lumaveil-crash-";
inline constexpr size_t kCrashReportStemLength = 30;
inline constexpr std::string_view kCrashNoteExtension = ".txt";
inline constexpr std::string_view kCrashDumpExtension = ".dmp";

// The codes of the faults that are no SEH exception: the process ends with
// them as its exit status, as it does with an exception's code.
inline constexpr uint32_t kFaultTerminate = 0xE04C5601;        // std::terminate
inline constexpr uint32_t kFaultPureVirtualCall = 0xE04C5602;  // a pure virtual function called
inline constexpr uint32_t kFaultInvalidParameter = 0xC0000417;  // STATUS_INVALID_CRUNTIME_PARAMETER
inline constexpr uint32_t kFaultAbort = 0x40000015;             // STATUS_FATAL_APP_EXIT

// A report found on disk: its note's path (UTF-8) and the moment of its fault.
struct CrashReportFound {
  std::string note_path;
  WallTime time;
};

// What the fault path did for the volume.
struct FaultVolume {
  enum class Way : uint8_t {
    NoAnswer,    // the volume step did not end within its wait
    NoneYet,     // the fault came before the program set any volume
    AudioOff,    // audio output is off: the volume is left as it is
    KeptObject,  // through the endpoint object kept between calls
    NewObject,   // through an endpoint object looked up for the fault
    Mixer,
  };
  Way way = Way::NoAnswer;
  int32_t level = 0;
  // The endpoint's HRESULT, or the MMRESULT of the mixer call that failed
  // (0 when the mixer took the level).
  uint32_t answer = 0;
};

// What the note and the log tell of one fault.
struct FaultFacts {
  WallTime time;
  int bits = 64;  // the program's
  uint32_t code = 0;
  uint64_t address = 0;
  // For an access violation or an in-page error: the access (0 reading,
  // 1 writing, 8 executing) and the address it was refused at.
  std::optional<std::pair<uint64_t, uint64_t>> access;
  std::string_view module;  // the file name of the module holding the address; empty for none
  uint64_t module_offset = 0;
  std::optional<std::array<uint16_t, 4>> module_version;
  uint32_t thread_id = 0;
  bool ui_thread = false;
  FaultVolume volume;
};

// "EXCEPTION_ACCESS_VIOLATION"; "unknown exception" for a code not known here.
[[nodiscard]] std::string_view ExceptionName(uint32_t code);

// The stem of the report of a fault at that moment, NUL-terminated.
[[nodiscard]] std::array<char, kCrashReportStemLength + 1> CrashReportStem(const WallTime& time);

// The moment in the name of one of a report's files; nullopt for any other name.
[[nodiscard]] std::optional<WallTime> CrashReportTime(std::string_view file_name);

// Of the file names in a folder, those of the reports beyond the newest
// kept, both files of each: what to remove.
[[nodiscard]] std::vector<std::string> CrashReportFilesToRemove(std::span<const std::string> names,
                                                                size_t kept = kCrashReportsKept);

// The note's text, written into out (cut short where out is too small).
[[nodiscard]] std::string_view FormatCrashNote(const FaultFacts& facts, std::string_view program_version,
                                               std::span<char> out);

// The log's last line of a run that faulted; note_path is where the note is.
[[nodiscard]] std::string_view FormatFaultLogLine(const FaultFacts& facts, std::string_view note_path,
                                                  std::span<char> out);

// The next start's line, when the marker was left by a run that faulted.
[[nodiscard]] std::string LastRunFaultedLine(std::string_view note_path);

// The log's fact once the fault path is ready: whether Windows stopped
// suppressing exceptions in timer callbacks, and swallowing those in
// callbacks from the kernel.
[[nodiscard]] std::string FaultPathFact(bool timer_callbacks, bool kernel_callbacks);
