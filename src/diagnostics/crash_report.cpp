/*
 * Names, writes, prunes and words the reports on crashes and hangs. ReportStem and ReportFileName
 * turn a moment into file names and TimeInName reads it back, so a change to the name's layout has
 * to be made on both sides. WriteReport takes a ReportFiles through the steps that make a report
 * appear under its final names. The texts are put together by Add helpers that notes and log lines
 * share, through a Writer over a fixed buffer. Functions here that return a std::string,
 * std::wstring or vector may allocate, unlike the Format functions, which write into the caller's
 * buffer.
 */
#include "diagnostics/crash_report.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "settings/data_folder.h"

namespace {

struct NamedCode {
  uint32_t code;
  std::string_view name;
};

// Searched from the top by ExceptionName; the codes are distinct, so their order does not matter.
// The names go into notes and log lines as they stand.
constexpr NamedCode kExceptionNames[] = {
    {0xC0000005, "EXCEPTION_ACCESS_VIOLATION"},
    {0xC00000FD, "EXCEPTION_STACK_OVERFLOW"},
    {0xC000001D, "EXCEPTION_ILLEGAL_INSTRUCTION"},
    {0xC0000096, "EXCEPTION_PRIV_INSTRUCTION"},
    {0xC0000094, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {0xC0000095, "EXCEPTION_INT_OVERFLOW"},
    {0xC000008C, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008D, "EXCEPTION_FLT_DENORMAL_OPERAND"},
    {0xC000008E, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {0xC000008F, "EXCEPTION_FLT_INEXACT_RESULT"},
    {0xC0000090, "EXCEPTION_FLT_INVALID_OPERATION"},
    {0xC0000091, "EXCEPTION_FLT_OVERFLOW"},
    {0xC0000092, "EXCEPTION_FLT_STACK_CHECK"},
    {0xC0000093, "EXCEPTION_FLT_UNDERFLOW"},
    {0xC0000006, "EXCEPTION_IN_PAGE_ERROR"},
    {0xC0000008, "EXCEPTION_INVALID_HANDLE"},
    {0xC0000025, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {0xC0000026, "EXCEPTION_INVALID_DISPOSITION"},
    {0x80000001, "EXCEPTION_GUARD_PAGE"},
    {0x80000002, "EXCEPTION_DATATYPE_MISALIGNMENT"},
    {0x80000003, "EXCEPTION_BREAKPOINT"},
    {0x80000004, "EXCEPTION_SINGLE_STEP"},
    {0xC0000374, "STATUS_HEAP_CORRUPTION"},
    {0xC0000409, "STATUS_STACK_BUFFER_OVERRUN"},
    {0xE06D7363, "a C++ exception of Microsoft's compiler"},
    {0x20474343, "a C++ exception of GCC"},
    {kFaultTerminate, "std::terminate"},
    {kFaultPureVirtualCall, "pure virtual call"},
    {kFaultInvalidParameter, "STATUS_INVALID_CRUNTIME_PARAMETER"},
    {kFaultAbort, "STATUS_FATAL_APP_EXIT (abort)"},
};

// Appends formatted text to a buffer it does not own; never allocates.
class Writer {
 public:
  // Ends the text at once, so a buffer that receives nothing more still holds an empty string.
  explicit Writer(std::span<char> out) : out_(out) {
    if (!out_.empty()) out_[0] = '\0';
  }

  // The attribute counts the object itself as argument 1, which makes the format argument 2.
  [[gnu::format(printf, 2, 3)]] void Add(const char* format, ...) {
    // One place is kept for the NUL. The test also turns away an empty buffer, so the subtractions
    // below cannot wrap.
    if (used_ + 1 >= out_.size()) return;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(out_.data() + used_, out_.size() - used_, format, args);
    va_end(args);
    // vsnprintf returns the length it wanted, not what fitted. With 10 bytes and 6 used, a text of
    // 8 leaves 3 characters written, and min(14, 9) sets used_ to 9; later calls then add nothing.
    if (n > 0) used_ = std::min(used_ + static_cast<size_t>(n), out_.size() - 1);
  }
  // Text passed as a string_view is copied as it is, percent signs included. A plain literal goes
  // to the overload above and is read as a format.
  void Add(std::string_view text) { Add("%.*s", static_cast<int>(text.size()), text.data()); }

  // A view into the caller's buffer, valid no longer than that buffer.
  [[nodiscard]] std::string_view Text() const { return {out_.data(), used_}; }

 private:
  std::span<char> out_;
  size_t used_ = 0;
};

// "0x0000000012345678" at the program's width.
void AddAddress(Writer& w, int bits, uint64_t address) {
  // One hex digit stands for 4 bits, so a 32-bit program gets 8 digits and a 64-bit one 16.
  w.Add("0x%0*llX", bits / 4, static_cast<unsigned long long>(address));
}

// "quorvane.dll+0x1a2b", or the address itself where no module holds it.
void AddPlace(Writer& w, const FaultFacts& f) {
  if (f.module.empty()) {
    AddAddress(w, f.bits, f.address);
    return;
  }
  w.Add(f.module);
  w.Add("+0x%llx", static_cast<unsigned long long>(f.module_offset));
}

std::string HexText(uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

// Gives, for example, "0xC0000005 EXCEPTION_ACCESS_VIOLATION, reading 0x0000000000000010". Without
// an access the text ends after the name.
void AddException(Writer& w, const FaultFacts& f) {
  w.Add("0x%08X ", static_cast<unsigned>(f.code));
  w.Add(ExceptionName(f.code));
  if (f.access) {
    const uint64_t kind = f.access->first;
    w.Add(kind == 0 ? ", reading " : kind == 1 ? ", writing " : kind == 8 ? ", executing " : ", accessing ");
    AddAddress(w, f.bits, f.access->second);
  }
}

// Adds no line break, because the text is used inside log lines as well as in notes. The switch
// has no default, which lets the compiler warn when a new Way has no wording.
void AddVolume(Writer& w, const FaultVolume& v) {
  using enum FaultVolume::Way;
  const char* by = v.by_guardian ? " by the guardian" : "";
  switch (v.way) {
    case NoAnswer:
      w.Add("no answer within its wait");
      return;
    case NoneYet:
      w.Add("none set yet: left as it was");
      return;
    case AudioOff:
      w.Add("audio output is off: left as it was");
      return;
    case NotLowered:
      w.Add("not lowered by the program: left as it was");
      return;
    case ByWatch:
      w.Add("already %d, set by the program's watch of its user-interface thread, which stood still: left there",
            static_cast<int>(v.level));
      return;
    case MovedByUser:
      w.Add("moved by the user since the program set it, to %d: left there", static_cast<int>(v.level));
      return;
    case ProgramAnswers:
      w.Add("left to the program, which still answers");
      return;
    case OwnObject:
      // by_guardian changes two places in the sentence: "100 sent by the guardian through its own
      // endpoint object, HRESULT 0x00000000".
      w.Add("%d sent%s through %s endpoint object, HRESULT 0x%08X", static_cast<int>(v.level), by,
            v.by_guardian ? "its own" : "the fault path's own", static_cast<unsigned>(v.answer));
      return;
    case NewObject:
      w.Add("%d sent%s through a new endpoint object, HRESULT 0x%08X", static_cast<int>(v.level), by,
            static_cast<unsigned>(v.answer));
      return;
    // Here answer is a mixer code, so it is printed in decimal rather than as a hex HRESULT.
    case Mixer:
      w.Add("%d sent%s through the mixer, MMRESULT %u", static_cast<int>(v.level), by,
            static_cast<unsigned>(v.answer));
      return;
  }
}

void AddDump(Writer& w, ReportKind kind, const WallTime& time, DumpOutcome dump) {
  w.Add("Dump: ");
  if (dump != DumpOutcome::Written) {
    w.Add("none (");
    w.Add(DumpNoneReason(dump));
    w.Add(")\r\n");
    return;
  }
  // This is the dump's final name, not its unfinished one. It holds because WriteReport renames
  // the dump before it has the note's text written.
  const auto stem = ReportStem(kind, time);
  w.Add("%s%.*s, beside this note\r\n", stem.data(), static_cast<int>(kCrashDumpExtension.size()),
        kCrashDumpExtension.data());
}

void AddHeader(Writer& w, const char* title, const WallTime& t, std::string_view program_version, int bits,
               std::string_view build_id) {
  w.Add("%s\r\n", title);
  w.Add("Time: %04u-%02u-%02u %02u:%02u:%02u\r\n", t.year, t.month, t.day, t.hour, t.minute, t.second);
  w.Add("Program: Lumaveil %.*s, %d-bit\r\n", static_cast<int>(program_version.size()), program_version.data(),
        bits);
  // Names the one symbols archive that turns the note's addresses into code.
  w.Add("Build id: ");
  // Both branches must be string_views, so that the id is added as plain text and not taken for a
  // format.
  w.Add(build_id.empty() ? std::string_view("none in the exe") : build_id);
  w.Add("\r\n");
}

const char* ThreadRole(bool ui_thread) {
  return ui_thread ? " (the user-interface thread)" : " (not the user-interface thread)";
}

// Shared by the crash note, the dump's reason and the log line, so that they agree word for word.
constexpr std::string_view kEndedOutside = "ended without a report from inside";

// True for an empty text too; TimeInName passes it pieces of fixed length, 8 and 6 characters.
bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Expects checked digits, at most four of them: 9999 fits 16 bits, while a longer number could
// wrap.
uint16_t Number(std::string_view digits) {
  uint16_t n = 0;
  for (char c : digits) n = static_cast<uint16_t>(n * 10 + (c - '0'));
  return n;
}

}  // namespace

std::string_view ExceptionName(uint32_t code) {
  for (const NamedCode& named : kExceptionNames) {
    if (named.code == code) return named.name;
  }
  return "unknown exception";
}

std::string_view ReportPrefix(ReportKind kind) {
  return kind == ReportKind::Hang ? kHangReportPrefix : kCrashReportPrefix;
}

// AddDump puts this in brackets after "none", and asks for it only when no dump was written.
std::string_view DumpNoneReason(DumpOutcome dump) {
  switch (dump) {
    case DumpOutcome::Written:
      return "";
    case DumpOutcome::EndedOutside:
      return kEndedOutside;
    case DumpOutcome::NoDbghelp:
      return "the system's dbghelp.dll could not be loaded";
    case DumpOutcome::Failed:
      return "the system could not write it";
  }
  return "";
}

// The module's name is kept as a view, so the names behind the list must outlive the facts.
void PlaceFault(FaultFacts& f, std::span<const ModuleSpan> modules) {
  // Cleared first, so that a second call that finds no module leaves nothing of an earlier answer.
  f.module = {};
  f.module_offset = 0;
  f.module_version.reset();
  for (const ModuleSpan& m : modules) {
    // Comparing the distance from the base avoids a sum that could overflow. With base 0x1000 and
    // size 0x200, 0x11FF is inside at offset 0x1FF and 0x1200 is outside.
    if (f.address < m.base || f.address - m.base >= m.size) continue;
    // A module whose name cannot be had is still named: "?" plus the offset
    // tells support more than no module at all.
    f.module = m.name.empty() ? std::string_view("?") : m.name;
    f.module_offset = f.address - m.base;
    f.module_version = m.version;
    return;
  }
}

std::array<char, kReportStemRoom> ReportStem(ReportKind kind, const WallTime& t) {
  const std::string_view prefix = ReportPrefix(kind);
  std::array<char, kReportStemRoom> stem{};
  // The remainders hold each number to its digits, so the length is fixed whatever the clock says:
  // 15 for the crash prefix, 15 for the moment and the NUL make the 31 of kReportStemRoom.
  std::snprintf(stem.data(), stem.size(), "%.*s%04u%02u%02u-%02u%02u%02u", static_cast<int>(prefix.size()),
                prefix.data(), t.year % 10000u, t.month % 100u, t.day % 100u, t.hour % 100u, t.minute % 100u,
                t.second % 100u);
  return stem;
}

std::array<char, kReportNameRoom> ReportFileName(ReportKind kind, const WallTime& time, std::string_view extension,
                                                 bool unfinished) {
  const auto stem = ReportStem(kind, time);
  // lumaveil-crash-... becomes lumaveil-unfinished-crash-...
  const std::string_view before = unfinished ? kUnfinishedReportPrefix : kReportFilesBegin;
  std::array<char, kReportNameRoom> name{};
  // Skips the stem's first 9 characters, "lumaveil-", since before supplies them again, with or
  // without the unfinished word.
  std::snprintf(name.data(), name.size(), "%.*s%s%.*s", static_cast<int>(before.size()), before.data(),
                stem.data() + kReportFilesBegin.size(), static_cast<int>(extension.size()), extension.data());
  return name;
}

namespace {

// The moment in a report's file name that begins with before and the
// kind's word; nullopt for any other name.
std::optional<WallTime> TimeInName(ReportKind kind, std::string_view before, std::string_view name) {
  if (!name.starts_with(before)) return std::nullopt;
  name.remove_prefix(before.size());
  // What is left of the kind's prefix is "crash-" or "hang-". An unfinished name looked up as a
  // finished one fails here, because "unfinished-" stands where the kind should.
  const std::string_view prefix = ReportPrefix(kind).substr(kReportFilesBegin.size());
  constexpr size_t kWhen = 15;  // yyyymmdd-hhmmss
  // The exact length is checked first, which keeps the cuts below within the name. A crash's file
  // has 6 + 15 + 4 = 25 characters here; the note's extension can stand for both because the two
  // are equally long.
  if (name.size() != prefix.size() + kWhen + kCrashNoteExtension.size() || !name.starts_with(prefix)) {
    return std::nullopt;
  }
  const std::string_view suffix = name.substr(prefix.size() + kWhen);
  if (suffix != kCrashNoteExtension && suffix != kCrashDumpExtension) return std::nullopt;
  const std::string_view when = name.substr(prefix.size(), kWhen);
  if (when[8] != '-' || !AllDigits(when.substr(0, 8)) || !AllDigits(when.substr(9))) return std::nullopt;
  // Digits are not checked against the calendar, so a month of 99 is taken as it stands; the
  // moments serve for comparing.
  return WallTime{Number(when.substr(0, 4)),  Number(when.substr(4, 2)),  Number(when.substr(6, 2)),
                  Number(when.substr(9, 2)),  Number(when.substr(11, 2)), Number(when.substr(13, 2))};
}

}  // namespace

std::optional<WallTime> ReportTime(ReportKind kind, std::string_view name) {
  return TimeInName(kind, kReportFilesBegin, name);
}

std::optional<WallTime> UnfinishedReportTime(ReportKind kind, std::string_view name) {
  return TimeInName(kind, kUnfinishedReportPrefix, name);
}

// Passes over the names twice: first to learn which moments have finished reports, then to pick
// the files, so a note and its dump stand or fall together.
std::vector<std::string> ReportFilesToRemove(ReportKind kind, std::span<const std::string> names, size_t kept) {
  std::vector<WallTime> reports;
  for (const std::string& name : names) {
    if (const auto time = ReportTime(kind, name)) reports.push_back(*time);
  }
  std::sort(reports.begin(), reports.end(), std::greater<>());
  // A note and its dump carry the same moment and must count as one report. unique merges
  // neighbours only, so the sort has to come first.
  reports.erase(std::unique(reports.begin(), reports.end()), reports.end());
  std::vector<std::string> remove;
  // With no finished report there is nothing to measure against, so unfinished files stay, and
  // front() below has an element to return.
  if (reports.empty()) return remove;
  // Sorted newest first, the entry at index kept is the newest one to go. With moments 5, 4, 3, 2,
  // 1 and 3 kept it is 2, so the files of 2 and 1 are removed. Null means that no finished report
  // is too many.
  const WallTime* newest_removed = reports.size() > kept ? &reports[kept] : nullptr;
  for (const std::string& name : names) {
    const auto time = ReportTime(kind, name);
    const auto unfinished = UnfinishedReportTime(kind, name);
    // Finished files go up to and including that moment. An unfinished file goes only when
    // strictly older than the newest report, as one of a later moment may still be in the making.
    if ((time && newest_removed != nullptr && *time <= *newest_removed) ||
        (unfinished && *unfinished < reports.front())) {
      remove.push_back(name);
    }
  }
  return remove;
}

std::optional<size_t> WriteReport(ReportFiles& files, ReportKind kind, const WallTime& time, size_t folders) {
  // The four names are built in arrays on the stack, so making them needs no heap.
  const auto note = ReportFileName(kind, time, kCrashNoteExtension, false);
  const auto dump = ReportFileName(kind, time, kCrashDumpExtension, false);
  const auto unfinished_note = ReportFileName(kind, time, kCrashNoteExtension, true);
  const auto unfinished_dump = ReportFileName(kind, time, kCrashDumpExtension, true);
  for (size_t folder = 0; folder < folders; ++folder) {
    // Only a folder that refuses the note sends the search on to the next. Once a note exists,
    // this folder decides the result.
    if (!files.MakeNote(folder, unfinished_note.data())) continue;
    DumpOutcome outcome = files.WriteDump(folder, unfinished_dump.data());
    // A failed dump does not end the report: the outcome is passed on, and the note tells of it. A
    // dump that cannot get its final name is removed and counted as failed, so the note does not
    // name a file that is not there.
    if (outcome == DumpOutcome::Written && !files.Rename(folder, unfinished_dump.data(), dump.data())) {
      files.Remove(folder, unfinished_dump.data());
      outcome = DumpOutcome::Failed;
    }
    // The text must be complete before the rename, because the final name is what marks the note
    // as whole.
    if (!files.FinishNote(outcome) || !files.Rename(folder, unfinished_note.data(), note.data())) {
      files.Remove(folder, unfinished_note.data());
      return std::nullopt;
    }
    return folder;
  }
  return std::nullopt;
}

std::wstring ReportFolderPath(const std::wstring& folder) {
  // The path's form can depend on its full length, so the folder is converted with a filler name
  // of the longest size, 55 characters.
  const std::wstring longest = folder + L'\\' + std::wstring(kReportNameRoom - 1, L'x');
  const std::wstring whole = ExtendedLengthPath(longest);
  // Cuts off the backslash and the 55 filler characters, 56 in all, which leaves the folder
  // without a backslash at its end.
  return whole.substr(0, whole.size() - kReportNameRoom);
}

// The kind is not used: both get 0x1000 + 0x80 + 0x8 = 0x1088.
uint32_t DumpType(ReportKind) {
  return kMiniDumpWithThreadInfo | kMiniDumpFilterModulePaths | kMiniDumpFilterMemory;
}

// The pieces leave their last line open, and the next one starts with the line break. Both
// branches below end that way, so the volume line can follow either. The returned view points into
// out.
std::string_view FormatCrashNote(const FaultFacts& f, std::string_view program_version, std::span<char> out) {
  Writer w(out);
  AddHeader(w, "Lumaveil crash report", f.time, program_version, f.bits, f.build_id);
  w.Add("Exception: ");
  AddException(w, f);
  // In this case address, module and thread are left out, as their fields hold nothing known.
  if (!f.from_inside) {
    // Only the exit code is known: no handler of the program ran.
    w.Add(", the process's exit code\r\nAddress: unknown: ");
    w.Add(kEndedOutside);
  } else {
    w.Add("\r\nAddress: ");
    AddPlace(w, f);
    w.Add("\r\nModule: ");
    if (f.module.empty()) {
      w.Add("none: the address lies in no loaded module");
    } else if (f.module_version) {
      const auto& v = *f.module_version;
      w.Add(f.module);
      w.Add(", version %u.%u.%u.%u", v[0], v[1], v[2], v[3]);
    } else {
      w.Add(f.module);
      w.Add(", without a version");
    }
    w.Add("\r\nThread: %u%s", static_cast<unsigned>(f.thread_id), ThreadRole(f.ui_thread));
  }
  w.Add("\r\nVolume: ");
  AddVolume(w, f.volume);
  w.Add("\r\n");
  AddDump(w, ReportKind::Crash, f.time, f.dump);
  return w.Text();
}

// Uses the same helpers as the crash note for its header, volume and dump, so those lines read
// alike in both kinds.
std::string_view FormatHangNote(const HangFacts& f, std::string_view program_version, std::span<char> out) {
  Writer w(out);
  AddHeader(w, "Lumaveil hang report", f.time, program_version, f.bits, f.build_id);
  w.Add("Hang: ");
  w.Add(f.what);
  w.Add("\r\nThread: %u%s, waiting in ", static_cast<unsigned>(f.thread_id), ThreadRole(f.ui_thread));
  // HangLogLine repeats this wording for an empty waiting_in; change the two together.
  w.Add(f.waiting_in.empty() ? std::string_view("Windows' own modules only") : f.waiting_in);
  w.Add("\r\nVolume: ");
  AddVolume(w, f.volume);
  w.Add("\r\n");
  AddDump(w, ReportKind::Hang, f.time, f.dump);
  return w.Text();
}

// A single line without a break at its end. The note's path comes last, so a buffer that is too
// small loses the path before it loses the fault.
std::string_view FormatFaultLogLine(const FaultFacts& f, std::string_view note_path, std::span<char> out) {
  Writer w(out);
  w.Add("ended by a fault at ");
  AddPlace(w, f);
  w.Add(": ");
  AddException(w, f);
  w.Add("; volume: ");
  AddVolume(w, f.volume);
  w.Add("; report: ");
  w.Add(note_path);
  return w.Text();
}

std::string VolumeText(const FaultVolume& volume) {
  // The longest wording, the one about the program's watch, takes a little over 100 characters
  // even with the longest number, so nothing is cut. The text is copied out because the buffer
  // ends with the call.
  char text[160];
  Writer w(text);
  AddVolume(w, volume);
  return std::string(w.Text());
}

// Without a fault the exit code stands alone and note_path is ignored. With one the line goes on,
// as in "0xC0000005 EXCEPTION_ACCESS_VIOLATION, ended without a report from inside".
std::string EndedOutsideLogLine(uint32_t exit_code, bool fault, const FaultVolume& volume,
                                std::string_view note_path) {
  std::string line = "ended without Exit: exit code " + HexText(exit_code);
  if (fault) line += " " + std::string(ExceptionName(exit_code)) + ", " + std::string(kEndedOutside);
  line += "; volume: " + VolumeText(volume);
  if (fault) line += "; report: " + (note_path.empty() ? std::string("none could be written") : std::string(note_path));
  return line;
}

std::string HangLogLine(const HangFacts& f, std::string_view note_path) {
  std::string line = std::string(f.what) + "; thread " + std::to_string(f.thread_id) + " waits in " +
                     std::string(f.waiting_in.empty() ? std::string_view("Windows' own modules only") : f.waiting_in) +
                     "; volume: " + VolumeText(f.volume) + "; hang report: ";
  line += note_path.empty() ? std::string("none could be written") : std::string(note_path);
  return line;
}

std::string LastRunFaultedLine(std::string_view note_path) {
  return "the last run ended with a fault; its report: " + std::string(note_path);
}

// The timer setting is mentioned either way, the kernel one only when it is in force.
std::string FaultPathFact(bool timer_callbacks, bool kernel_callbacks) {
  std::string fact = timer_callbacks ? "fault path ready; exceptions in timer callbacks: no longer suppressed"
                                     : "fault path ready; exceptions in timer callbacks: no setting on this Windows";
  if (kernel_callbacks) fact += "; in callbacks from the kernel: no longer swallowed";
  return fact;
}
