#pragma once
// What a fault or a hang leaves for support: a dump and a note beside the
// settings, both named after the moment, the newest few of each kind kept.
//
// A crash note and the log's line may be made while the process has a
// damaged heap: they are formatted into a buffer the caller owns, never on
// the heap.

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

// A fault's report, or a hang's: each with its own names and its own newest
// few kept. A report's two files are its stem, such as
// lumaveil-crash-20261216-171153, then .txt (the note) or .dmp (the dump).
enum class ReportKind : uint8_t { Crash, Hang };
inline constexpr size_t kReportsKept = 3;
inline constexpr size_t kCrashReportsKept = kReportsKept;
inline constexpr std::string_view kCrashReportPrefix = "lumaveil-crash-";
inline constexpr std::string_view kHangReportPrefix = "lumaveil-hang-";
inline constexpr size_t kReportStemRoom = 31;  // the longest stem and its NUL
inline constexpr std::string_view kCrashNoteExtension = ".txt";
inline constexpr std::string_view kCrashDumpExtension = ".dmp";
// While a report is written its files' names begin so in place of
// lumaveil- (lumaveil-unfinished-crash-20261216-171153.dmp): no look for
// reports (the newest-three rule, the next start's, a script's
// lumaveil-crash-*) takes half a report for one.
inline constexpr std::string_view kUnfinishedReportPrefix = "lumaveil-unfinished-";
// Every report's file, finished or not, begins so.
inline constexpr std::string_view kReportFilesBegin = "lumaveil-";
// The longest name of a report's file, unfinished, and its NUL.
inline constexpr size_t kReportNameRoom = 56;
static_assert(kUnfinishedReportPrefix.size() + (kReportStemRoom - 1) + kCrashNoteExtension.size() < kReportNameRoom);

[[nodiscard]] std::string_view ReportPrefix(ReportKind kind);

// The dump's MINIDUMP_TYPE, a crash's and a hang's alike: the threads'
// information; module names without their folders, as a per-user library's
// folder carries the user's name; and of the stacks only what walking them
// needs, so that no other program's text read by a thread stays in the dump.
inline constexpr uint32_t kMiniDumpFilterMemory = 0x00000008;
inline constexpr uint32_t kMiniDumpFilterModulePaths = 0x00000080;
inline constexpr uint32_t kMiniDumpWithThreadInfo = 0x00001000;
[[nodiscard]] uint32_t DumpType(ReportKind kind);

// The codes of the faults that are no SEH exception: the process ends with
// them as its exit status, as it does with an exception's code.
inline constexpr uint32_t kFaultTerminate = 0xE04C5601;        // std::terminate
inline constexpr uint32_t kFaultPureVirtualCall = 0xE04C5602;  // a pure virtual function called
inline constexpr uint32_t kFaultInvalidParameter = 0xC0000417;  // STATUS_INVALID_CRUNTIME_PARAMETER
inline constexpr uint32_t kFaultAbort = 0x40000015;             // STATUS_FATAL_APP_EXIT

// A report found on disk: its note's path, as the log writes paths (UTF-8,
// the user's folders by their variables), and the moment of its fault.
struct CrashReportFound {
  std::string note_path;
  WallTime time;
};

// What was done for the volume after a fault, a hang or an end without
// Exit: by the fault path inside the program, or by the guardian.
struct FaultVolume {
  enum class Way : uint8_t {
    NoAnswer,        // the volume step did not end within its wait
    NoneYet,         // the fault came before the program set any volume
    AudioOff,        // audio output is off: the volume is left as it is
    NotLowered,      // the program had not lowered it: left as it is
    ByWatch,         // the program's watch of its standing UI thread set it full: left as it is
    MovedByUser,     // the device's level moved since the program set it: left there
    ProgramAnswers,  // a hang the program itself reported: the volume is the program's to set
    OwnObject,       // through the endpoint object of the fault path (or the guardian) itself
    NewObject,       // through an endpoint object looked up for the fault
    Mixer,
  };
  Way way = Way::NoAnswer;
  int32_t level = 0;  // the level sent; for MovedByUser the device's level now
  // The endpoint's HRESULT, or the MMRESULT of the mixer call that failed
  // (0 when the mixer took the level).
  uint32_t answer = 0;
  bool by_guardian = false;
};

// Why a note names no dump, or that it does: one wording in every note.
enum class DumpOutcome : uint8_t {
  Written,
  EndedOutside,  // the process had ended: nothing of it is left to dump
  NoDbghelp,     // the system's dbghelp.dll could not be loaded
  Failed,        // the system could not write it
};
[[nodiscard]] std::string_view DumpNoneReason(DumpOutcome dump);

// A module of a process: where it lies, its file name and its version.
struct ModuleSpan {
  uint64_t base = 0;
  uint64_t size = 0;
  std::string_view name;  // the file name, UTF-8
  std::optional<std::array<uint16_t, 4>> version;
};

// What the note and the log tell of one fault.
struct FaultFacts {
  WallTime time;
  int bits = 64;  // the program's
  std::string_view build_id;  // the program's exe's (BuildIdOfImage); empty where it carries none
  uint32_t code = 0;
  // False: the process ended with this code and no handler of the program
  // ran, so nothing but the code is known.
  bool from_inside = true;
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
  DumpOutcome dump = DumpOutcome::Written;
};

// Names the module of the fault's address among those given, with the
// address's offset into it and its version; none where no module holds it.
void PlaceFault(FaultFacts& facts, std::span<const ModuleSpan> modules);

// What the note and the log tell of one hang: the thread that does not
// answer, and the module it waits in.
struct HangFacts {
  WallTime time;
  int bits = 64;
  std::string_view build_id;  // as FaultFacts'
  std::string_view what;  // what hangs, in the program's words
  uint32_t thread_id = 0;
  bool ui_thread = false;
  // The first module on the thread's stack that is not Windows' own; empty
  // when the stack holds Windows' modules only, or could not be read.
  std::string_view waiting_in;
  FaultVolume volume;
  DumpOutcome dump = DumpOutcome::Written;
};

// "EXCEPTION_ACCESS_VIOLATION"; "unknown exception" for a code not known here.
[[nodiscard]] std::string_view ExceptionName(uint32_t code);

// The stem of the report of that kind at that moment, NUL-terminated.
[[nodiscard]] std::array<char, kReportStemRoom> ReportStem(ReportKind kind, const WallTime& time);

// The name of one of the files of that report, the stem and extension,
// after kUnfinishedReportPrefix while it is written; NUL-terminated.
[[nodiscard]] std::array<char, kReportNameRoom> ReportFileName(ReportKind kind, const WallTime& time,
                                                               std::string_view extension, bool unfinished);

// The moment in the name of one of a report's files of that kind; nullopt
// for any other name, an unfinished one's among them.
[[nodiscard]] std::optional<WallTime> ReportTime(ReportKind kind, std::string_view file_name);
// The same for the name of an unfinished one.
[[nodiscard]] std::optional<WallTime> UnfinishedReportTime(ReportKind kind, std::string_view file_name);

// Of the file names in a folder, those of the reports of that kind beyond
// the newest kept, both files of each, and the files of that kind left
// unfinished (the writer ended in mid-write) before the newest report: what
// to remove. A report written meanwhile is newer, and stays.
[[nodiscard]] std::vector<std::string> ReportFilesToRemove(ReportKind kind, std::span<const std::string> names,
                                                           size_t kept = kReportsKept);

// The files of one report as the system makes them, by their names, in one
// of the folders it may go to (the settings', then %TEMP%). Called where
// the heap may be damaged: a name is NUL-terminated in the caller's buffer.
class ReportFiles {
 public:
  virtual ~ReportFiles() = default;
  // Makes the note's file of that name in that folder, still empty,
  // replacing one of that name; false when the folder takes no file.
  [[nodiscard]] virtual bool MakeNote(size_t folder, std::string_view name) = 0;
  // Writes the dump into a file of that name beside it.
  [[nodiscard]] virtual DumpOutcome WriteDump(size_t folder, std::string_view name) = 0;
  // Gives the note made its text, which tells of the dump, and closes it;
  // whether the whole text was written.
  [[nodiscard]] virtual bool FinishNote(DumpOutcome dump) = 0;
  // Renames a file of the folder, replacing one of the new name.
  [[nodiscard]] virtual bool Rename(size_t folder, std::string_view from, std::string_view to) = 0;
  virtual void Remove(size_t folder, std::string_view name) = 0;
};

// Writes one report of that kind and moment so that it appears whole: the
// note goes to the first of the folders that takes a file and the dump
// beside it, both under their unfinished names; the dump is renamed into
// place, then the note gets its text, which tells whether the dump is
// there, and is renamed into place last. The folder used; nullopt where no
// folder took a file or the note could not be finished (then none is left).
[[nodiscard]] std::optional<size_t> WriteReport(ReportFiles& files, ReportKind kind, const WallTime& time,
                                                size_t folders);

// The folder as the paths of a report's files in it begin: in the form
// Windows' file functions take at any length (ExtendedLengthPath) once the
// longest report name is added.
[[nodiscard]] std::wstring ReportFolderPath(const std::wstring& folder);

// The notes' texts, written into out (cut short where out is too small).
[[nodiscard]] std::string_view FormatCrashNote(const FaultFacts& facts, std::string_view program_version,
                                               std::span<char> out);
[[nodiscard]] std::string_view FormatHangNote(const HangFacts& facts, std::string_view program_version,
                                              std::span<char> out);

// The log's last line of a run that faulted; note_path is where the note is.
[[nodiscard]] std::string_view FormatFaultLogLine(const FaultFacts& facts, std::string_view note_path,
                                                  std::span<char> out);

// The log's last line of a run that ended some other way than through Exit
// or a fault the program saw (End task, a fail-fast): its exit code, the
// volume, and for an exit code that is a fault's, the note's path (empty:
// none could be written).
[[nodiscard]] std::string EndedOutsideLogLine(uint32_t exit_code, bool fault, const FaultVolume& volume,
                                              std::string_view note_path);

// The log's line of a hang report; note_path is where the note is (empty: none written).
[[nodiscard]] std::string HangLogLine(const HangFacts& facts, std::string_view note_path);

// The volume as a note and the log's lines tell it.
[[nodiscard]] std::string VolumeText(const FaultVolume& volume);

// The next start's line, when the marker was left by a run that faulted.
[[nodiscard]] std::string LastRunFaultedLine(std::string_view note_path);

// The log's fact once the fault path is ready: whether Windows stopped
// suppressing exceptions in timer callbacks, and swallowing those in
// callbacks from the kernel.
[[nodiscard]] std::string FaultPathFact(bool timer_callbacks, bool kernel_callbacks);
