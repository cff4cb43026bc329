// A fault anywhere ends the program at full volume and leaves support a
// report, written from outside by the guardian once it runs: in the host's
// library during a feedback call, during one of PELOX's mutes, and every
// kind in the program's own code; and inside, by the fault path itself,
// before the guardian runs. Run with the null sink and Wine's mmdevapi
// trace (the guardian's calls are in it too), whose last volume call must
// set full volume.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "audio_trace.h"
#include "diagnostics/crash_report.h"
#include "diagnostics/diagnostic_log.h"
#include "e2e.h"
#include "fault_trigger.h"
#include "other_programs.h"
#include "processes.h"
#include "version.h"

namespace {

constexpr char kPlainSettings[] =
    "[General]\r\nAutoFade=0\r\nOpacityInhibit=80\r\nVolumeInhibit=20\r\n"
    "Left=1500\r\nTop=3000\r\nWidth=6000\r\nHeight=4500\r\n";
// The faulting program ends within this, its steps' bounds (1 s and 4 s)
// and its start under an emulated CPU included.
constexpr DWORD kFaultEndsWithinMs = 15000;
constexpr DWORD kAccessViolation = 0xC0000005;

// The names of the sandbox's files of crash reports, oldest first.
std::vector<std::string> ReportFiles(const Sandbox& box, const std::wstring& extension) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(box.Path(L"lumaveil-crash-*" + extension).c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    names.emplace_back(name.begin(), name.end());
  } while (FindNextFileW(find, &found));
  FindClose(find);
  std::sort(names.begin(), names.end());
  return names;
}

// Files left under a report's name while it is written: none once it is whole.
bool NothingUnfinished(const Sandbox& box) {
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(box.Path(L"lumaveil-unfinished-*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return true;
  FindClose(find);
  return false;
}

struct Report {
  std::string name;  // the note's
  std::string note;
};

std::optional<Report> NewestReport(const Sandbox& box) {
  const std::vector<std::string> notes = ReportFiles(box, L".txt");
  if (notes.empty()) return std::nullopt;
  const std::string& name = notes.back();
  const auto note = box.Read(std::wstring(name.begin(), name.end()));
  if (!note) return std::nullopt;
  return Report{name, *note};
}

// Its dump beside it, a minidump.
bool HasItsDump(const Sandbox& box, const Report& report) {
  std::string dump = report.name.substr(0, report.name.size() - 4) + ".dmp";
  const auto content = box.Read(std::wstring(dump.begin(), dump.end()));
  return content && content->starts_with("MDMP");
}

// The line of a note that begins with label, without the label.
std::string NoteLine(const std::string& note, const std::string& label) {
  const size_t at = note.find("\r\n" + label);
  if (at == std::string::npos) return "";
  const size_t start = at + 2 + label.size();
  return note.substr(start, note.find("\r\n", start) - start);
}

// "quorvane.dll+0x1382": where an export of the sandbox's host library
// begins, as a note places an address in it.
std::string HostExportPlace(const Sandbox& box, const char* name) {
  HMODULE host = LoadLibraryExW(box.Path(L"quorvane.dll").c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  if (host == nullptr) return "quorvane.dll not loaded";
  const auto export_at = reinterpret_cast<uintptr_t>(GetProcAddress(host, name));
  const uintptr_t base = reinterpret_cast<uintptr_t>(host);
  FreeLibrary(host);
  char place[64];
  std::snprintf(place, sizeof place, "quorvane.dll+0x%llx", static_cast<unsigned long long>(export_at - base));
  return export_at == 0 ? std::string("no export ") + name : place;
}

// "lumaveil.exe, version 1.3.7.0": the program's module line.
std::string ProgramModuleLine() {
  return "lumaveil.exe, version " + std::to_string(LUMAVEIL_VERSION_MAJOR) + "." +
         std::to_string(LUMAVEIL_VERSION_MINOR) + "." + std::to_string(LUMAVEIL_VERSION_PATCH) + ".0";
}

// Wine's endpoint refuses the set, with an answer that may change.
constexpr char kGuardiansVolume[] = "100 sent by the guardian through its own endpoint object, HRESULT 0x";

// "writing 0x0000000000000000" at the program's width.
std::string WritingZero() { return "writing 0x" + std::string(sizeof(void*) * 2, '0'); }

// The line of text that holds offset at, without its line break.
std::string LineAt(const std::string& text, size_t at) {
  const size_t start = text.rfind('\n', at);
  const size_t from = start == std::string::npos ? 0 : start + 1;
  return text.substr(from, text.find("\r\n", from) - from);
}

// Starts a program of the machine under Wine (not a Windows one), as Wine
// starts it. (Wine's handle of such a process tells neither its end nor
// its exit code: the caller waits for what it does.)
void RunUnix(std::wstring command_line) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
    return;
  }
  CloseHandle(started.hThread);
  WaitForSingleObject(started.hProcess, 30000);
  CloseHandle(started.hProcess);
}

// Whether a new file can be made in the folder (and is removed again).
bool TakesANewFile(const std::wstring& folder) {
  const std::wstring probe = folder + L"\\probe.txt";
  HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  DeleteFileW(probe.c_str());
  return true;
}

// A folder that takes no new file while this lives, though the files in it
// can still be written: made immutable (as root), which is how a folder the
// user may not write to looks to a program that root runs under Wine.
class NoNewFiles {
 public:
  explicit NoNewFiles(const std::wstring& folder) : windows_folder_(folder) {
    using UnixName = char*(CDECL*)(const wchar_t*);
    const auto unix_name = reinterpret_cast<UnixName>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* name = unix_name != nullptr ? unix_name(folder.c_str()) : nullptr;
    if (name == nullptr) return;
    folder_ = std::wstring(name, name + std::strlen(name));
    HeapFree(GetProcessHeap(), 0, name);
    RunUnix(L"Z:\\usr\\bin\\chattr +i \"" + folder_ + L"\"");
    locked_ = Eventually([&] { return !TakesANewFile(windows_folder_); }, 10000);
  }
  NoNewFiles(const NoNewFiles&) = delete;
  NoNewFiles& operator=(const NoNewFiles&) = delete;
  ~NoNewFiles() {
    if (!locked_) return;
    RunUnix(L"Z:\\usr\\bin\\chattr -i \"" + folder_ + L"\"");
    (void)Eventually([&] { return TakesANewFile(windows_folder_); }, 10000);
  }
  [[nodiscard]] bool Locked() const { return locked_; }

 private:
  std::wstring windows_folder_, folder_;
  bool locked_ = false;
};

// The names of %TEMP%'s crash notes.
std::vector<std::wstring> TempNotes() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::vector<std::wstring> notes;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((std::wstring(temp) + L"lumaveil-crash-*.txt").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return notes;
  do {
    notes.push_back(std::wstring(temp) + found.cFileName);
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return notes;
}

class Crash : public AudioTrace {};

TEST_F(Crash, AHostFaultInAFeedbackCallEndsAtFullVolumeAndLeavesAReport) {
  Sandbox box;
  box.Write(L"lumaveil.ini", kPlainSettings);
  box.Write(L"quorvane-session.txt", "version 3 6 4\nsystem 1\nfeedback 1\n");
  HWND panel = Start(box, kPanelClass, L"/log");
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(LastScalarBecomes("0.200000")) << "plain mode at inhibit";
  ASSERT_TRUE(Eventually([&] { return GuardianOf(box) != 0; }));
  const DWORD guardian = GuardianOf(box);
  const auto settings = box.Read(L"lumaveil.ini");

  box.SteerHost("fault\n");
  EXPECT_EQ(box.WaitForExit(kFaultEndsWithinMs), kAccessViolation);
  EXPECT_EQ(Scalars().back(), "1.000000");
  const auto host_log = box.Read(L"quorvane-sim.log");
  EXPECT_TRUE(host_log && Contains(*host_log, "# fault in qvAPI")) << "the fault came in a feedback call";

  ASSERT_EQ(ReportFiles(box, L".txt").size(), 1u);
  const std::optional<Report> report = NewestReport(box);
  ASSERT_TRUE(report.has_value());
  EXPECT_TRUE(HasItsDump(box, *report));
  EXPECT_TRUE(NothingUnfinished(box));
  EXPECT_EQ(NoteLine(report->note, "Exception: "), "0xC0000005 EXCEPTION_ACCESS_VIOLATION, " + WritingZero())
      << report->note;
  // The host faults at its export's first instruction: the offset is that
  // export's place in the module.
  const std::string place = HostExportPlace(box, "qvSimFault");
  EXPECT_EQ(NoteLine(report->note, "Address: "), place) << report->note;
  EXPECT_EQ(NoteLine(report->note, "Module: "), "quorvane.dll, version 3.6.4.0") << report->note;
  EXPECT_TRUE(NoteLine(report->note, "Volume: ").starts_with(kGuardiansVolume)) << report->note;
  EXPECT_TRUE(box.Exists(L"lumaveil.pid")) << "the marker stays";
  EXPECT_EQ(box.Read(L"lumaveil.ini"), settings) << "nothing is saved after a fault";
  const auto log = box.Read(L"lumaveil.log");
  ASSERT_TRUE(log.has_value());
  EXPECT_TRUE(Eventually([&] {
    const auto now = box.Read(L"lumaveil.log");
    return now && LineAt(*now, now->find_last_not_of("\r\n")).ends_with("\\" + report->name);
  })) << "the guardian's line comes last, once the program has ended";
  const auto last_log = box.Read(L"lumaveil.log");
  const std::string last = LineAt(*last_log, last_log->find_last_not_of("\r\n"));
  EXPECT_TRUE(Contains(last, " ended by a fault at " + place + ": 0xC0000005")) << last;
  // The sandbox lies in %TEMP%, in the user's folders: named by their variable.
  EXPECT_TRUE(Contains(last, "; report: %")) << last;
  EXPECT_TRUE(Ends(guardian, kStartTimeoutMs)) << "nothing of the program is left running";

  // The next start asks its question, and its log says where the report is.
  box.Remove(L"quorvane-sim.ctl");
  HWND question = Start(box, kMessageBoxClass, L"/log");
  ASSERT_NE(question, nullptr);
  driver::Answer(question, IDYES);
  panel = WaitFor(box, kPanelClass);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(PressExit(box, panel), 0u);
  const auto next = box.Read(L"lumaveil.log");
  ASSERT_TRUE(next.has_value());
  const size_t told = next->find(" the last run ended with a fault; its report: ", last_log->size());
  ASSERT_NE(told, std::string::npos) << next->substr(last_log->size());
  EXPECT_TRUE(LineAt(*next, told).ends_with("\\" + report->name)) << LineAt(*next, told);
  EXPECT_TRUE(Contains(LineAt(*next, told), "its report: %")) << LineAt(*next, told);

  // A fault before the panel shows, in the host's first call, before any
  // guardian runs, is reported all the same, by the fault path inside.
  for (DWORD before : ProcessesOf(box)) ASSERT_TRUE(Ends(before, kFaultEndsWithinMs)) << "the last run's guardian";
  box.SteerHost("fault\n");
  ASSERT_TRUE(box.Launch(L"/log"));
  EXPECT_EQ(box.WaitForExit(kFaultEndsWithinMs), kAccessViolation);
  EXPECT_EQ(ReportFiles(box, L".txt").size(), 2u);
  const std::optional<Report> early = NewestReport(box);
  ASSERT_TRUE(early.has_value());
  EXPECT_EQ(NoteLine(early->note, "Address: "), place) << early->note;
  EXPECT_EQ(NoteLine(early->note, "Volume: "), "none set yet: left as it was") << early->note;
  // Read by the program from its own image, as the guardian reads it from its own.
  EXPECT_EQ(NoteLine(early->note, "Build id: "), NoteLine(report->note, "Build id: ")) << early->note;
  EXPECT_EQ(NoteLine(report->note, "Build id: ").find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(NoteLine(report->note, "Build id: ").size(), 32u) << report->note;
  EXPECT_TRUE(HasItsDump(box, *early));
  EXPECT_EQ(ProcessesOf(box), std::vector<DWORD>{}) << "no guardian was started";
  const auto early_log = box.Read(L"lumaveil.log");
  ASSERT_TRUE(early_log.has_value());
  const std::string early_last = LineAt(*early_log, early_log->find_last_not_of("\r\n"));
  EXPECT_TRUE(Contains(early_last, " ended by a fault at quorvane.dll+0x")) << early_last;
  EXPECT_TRUE(Contains(early_last, "; report: %")) << early_last;
}

TEST_F(Crash, APeloxRunFaultingDuringAMuteEndsAtFullVolume) {
  Sandbox box;
  box.Write(L"lumaveil.ini", kPlainSettings);
  box.Write(L"quorvane-session.txt", "version 3 6 4\nsystem 1\nfeedback 2\n");
  HWND panel = Start(box, kPanelClass);
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(StartPeloxRun(panel));

  // Past 256 ticks of PELOX the next inhibit mutes at once; the fault comes
  // three calls later, while the volume is still 0.
  box.SteerHost("feedback 2\n");
  ASSERT_TRUE(Eventually(
      [&] {
        const auto log = box.Read(L"quorvane-sim.log");
        return log && HostCallTimes(*log, "qvAPIGetFeedbackStatus", true).size() > 300;
      },
      60000));
  box.SteerHost("feedback 1\nfault after 3\n");
  EXPECT_EQ(box.WaitForExit(kFaultEndsWithinMs), kAccessViolation);
  const std::vector<std::string> scalars = Scalars();
  ASSERT_GE(scalars.size(), 2u);
  EXPECT_EQ(scalars[scalars.size() - 2], "0.000000") << "the mute";
  EXPECT_EQ(scalars.back(), "1.000000");
  const std::optional<Report> report = NewestReport(box);
  ASSERT_TRUE(report.has_value());
  EXPECT_TRUE(Contains(report->note, "\r\nAddress: quorvane.dll+0x")) << report->note;
}

// Each kind of fault raised in the program's own code, one run each in one
// folder: every start after the first asks the marker's question. Each is
// placed where it was raised: the program's own code, or the C runtime
// whose handler called the program's (the address the fault path records
// is its caller's, not its own). The newest three reports stay.
TEST_F(Crash, EveryKindOfFaultInTheProgramsOwnCodeTakesTheSamePath) {
  const std::string program = ProgramModuleLine();
  const struct {
    FaultKind kind;
    DWORD code;
    const char* exception;
    const char* thread;
    std::string module;  // the start of the Module line
  } kinds[] = {
      {FaultKind::AccessViolation, kAccessViolation, "EXCEPTION_ACCESS_VIOLATION", "(the user-interface thread)",
       program},
      {FaultKind::StackOverflow, 0xC00000FD, "EXCEPTION_STACK_OVERFLOW", "(the user-interface thread)", program},
      {FaultKind::IllegalInstruction, 0xC000001D, "EXCEPTION_ILLEGAL_INSTRUCTION", "(the user-interface thread)",
       program},
      {FaultKind::AccessViolationOnAnotherThread, kAccessViolation, "EXCEPTION_ACCESS_VIOLATION",
       "(not the user-interface thread)", program},
      {FaultKind::Terminate, kFaultTerminate, "std::terminate", "(the user-interface thread)", program},
      {FaultKind::PureVirtualCall, kFaultPureVirtualCall, "pure virtual call", "(the user-interface thread)", program},
      {FaultKind::InvalidParameter, kFaultInvalidParameter, "STATUS_INVALID_CRUNTIME_PARAMETER",
       "(the user-interface thread)", "ucrtbase.dll, version "},
      {FaultKind::Abort, kFaultAbort, "STATUS_FATAL_APP_EXIT (abort)", "(the user-interface thread)",
       "msvcrt.dll, version "},
  };
  const UINT raise = RegisterWindowMessageW(kRaiseFaultMessage);
  Sandbox box(L"lumaveil-e2e", L"lumaveil_faults.exe");
  box.Write(L"lumaveil.ini", kPlainSettings);
  box.Write(L"quorvane-session.txt", "version 3 6 4\nsystem 1\nfeedback 1\n");
  bool first = true;
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.exception);
    Mark();
    HWND panel = nullptr;
    if (first) {
      panel = Start(box, kPanelClass);
    } else {
      HWND question = Start(box, kMessageBoxClass);
      ASSERT_NE(question, nullptr);
      driver::Answer(question, IDYES);
      panel = WaitFor(box, kPanelClass);
    }
    first = false;
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(LastScalarBecomes("0.200000"));
    ASSERT_TRUE(Eventually([&] { return GuardianOf(box) != 0; }));

    PostMessageW(panel, raise, static_cast<WPARAM>(k.kind), 0);
    EXPECT_EQ(box.WaitForExit(kFaultEndsWithinMs), k.code);
    EXPECT_EQ(Scalars().back(), "1.000000");
    const std::optional<Report> report = NewestReport(box);
    ASSERT_TRUE(report.has_value());
    EXPECT_TRUE(HasItsDump(box, *report));
    EXPECT_TRUE(NoteLine(report->note, "Exception: ").starts_with(HexCode(k.code) + " " + k.exception))
        << report->note;
    const std::string module = NoteLine(report->note, "Module: ");
    EXPECT_TRUE(module.starts_with(k.module)) << report->note;
    const std::string name = k.module.substr(0, k.module.find(','));
    EXPECT_TRUE(NoteLine(report->note, "Address: ").starts_with(name + "+0x")) << report->note;
    EXPECT_TRUE(NoteLine(report->note, "Thread: ").ends_with(std::string(" ") + k.thread)) << report->note;
    EXPECT_TRUE(NoteLine(report->note, "Volume: ").starts_with(kGuardiansVolume)) << report->note;
    EXPECT_TRUE(box.Exists(L"lumaveil.pid"));
  }
  EXPECT_EQ(ReportFiles(box, L".txt").size(), kCrashReportsKept);
  EXPECT_EQ(ReportFiles(box, L".dmp").size(), kCrashReportsKept);
  EXPECT_TRUE(NothingUnfinished(box));

  // The shipped program carries no such way: the message changes nothing.
  Sandbox shipped;
  shipped.Write(L"quorvane-session.txt", "version 3 6 4\nsystem 1\nfeedback 1\n");
  HWND panel = Start(shipped, kPanelClass);
  ASSERT_NE(panel, nullptr);
  PostMessageW(panel, raise, static_cast<WPARAM>(FaultKind::AccessViolation), 0);
  EXPECT_EQ(PressExit(shipped, panel), 0u);
  EXPECT_TRUE(ReportFiles(shipped, L".txt").empty());
}

// A settings folder that takes no new file (an installation the user may
// not write to, with the settings file writable beside the program): the
// report goes to %TEMP%, and the log's last line says where.
TEST_F(Crash, WhereTheSettingsFolderTakesNoFileTheReportGoesToTemp) {
  const UINT raise = RegisterWindowMessageW(kRaiseFaultMessage);
  Sandbox box(L"lumaveil-e2e", L"lumaveil_faults.exe");
  box.Write(L"lumaveil.ini", kPlainSettings);
  box.Write(L"quorvane-session.txt", "version 3 6 4\nsystem 1\nfeedback 1\n");
  HWND panel = Start(box, kPanelClass, L"/log");
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(LastScalarBecomes("0.200000"));
  ASSERT_TRUE(Eventually([&] { return GuardianOf(box) != 0; }));
  const std::vector<std::wstring> before = TempNotes();
  {
    ASSERT_TRUE(TakesANewFile(box.Path(L".")));
    const NoNewFiles locked(box.Path(L"."));
    ASSERT_TRUE(locked.Locked()) << "chattr +i, as root";
    PostMessageW(panel, raise, static_cast<WPARAM>(FaultKind::AccessViolation), 0);
    EXPECT_EQ(box.WaitForExit(kFaultEndsWithinMs), kAccessViolation);
    EXPECT_TRUE(Eventually([&] { return Contains(box.Read(L"lumaveil.log").value_or(""), " ended by a fault at "); }));
  }
  EXPECT_TRUE(ReportFiles(box, L".txt").empty());
  std::vector<std::wstring> made;
  for (const std::wstring& note : TempNotes()) {
    if (std::find(before.begin(), before.end(), note) == before.end()) made.push_back(note);
  }
  ASSERT_EQ(made.size(), 1u);
  const std::wstring dump = made[0].substr(0, made[0].size() - 4) + L".dmp";
  HANDLE file = CreateFileW(made[0].c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  char text[4096] = {};
  DWORD got = 0;
  if (file != INVALID_HANDLE_VALUE) {
    ReadFile(file, text, sizeof text - 1, &got, nullptr);
    CloseHandle(file);
  }
  const std::string note(text, got);
  EXPECT_EQ(NoteLine(note, "Address: ").substr(0, 15), "lumaveil.exe+0x") << note;
  EXPECT_NE(GetFileAttributesW(dump.c_str()), INVALID_FILE_ATTRIBUTES) << "the dump beside the note";
  const auto log = box.Read(L"lumaveil.log");
  ASSERT_TRUE(log.has_value());
  const std::string last = LineAt(*log, log->find_last_not_of("\r\n"));
  const std::string name(made[0].begin() + made[0].find_last_of(L'\\') + 1, made[0].end());
  EXPECT_TRUE(last.ends_with("\\" + name)) << last;
  EXPECT_FALSE(Contains(last, "lumaveil-e2e")) << "not the settings' folder: " << last;
  DeleteFileW(made[0].c_str());
  DeleteFileW(dump.c_str());
}

// The name Wine gives a Windows path on the Unix side; empty for none.
std::string UnixName(const std::wstring& path) {
  using UnixNameOf = char*(CDECL*)(const wchar_t*);
  const auto unix_name = reinterpret_cast<UnixNameOf>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  char* name = unix_name != nullptr ? unix_name(path.c_str()) : nullptr;
  if (name == nullptr) return "";
  std::string unix(name);
  HeapFree(GetProcessHeap(), 0, name);
  return unix;
}

// A program of this build, beside this one.
std::wstring OfThisBuild(const std::wstring& name) {
  wchar_t self[MAX_PATH];
  const std::wstring path(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
  return path.substr(0, path.find_last_of(L'\\') + 1) + name;
}

// scripts/symbolize.sh turns a note's address in the program's own code
// into the function and its file, with the symbols of the build that wrote
// the note: the build for the tests, of the same objects as the shipped
// exe, whose fault is raised in a function kept out of line. The note is
// the guardian's, which reads the build id from its own image; the
// symbols of another build are refused.
TEST(Symbols, TurnANoteOfAFaultInTheProgramIntoItsFunctionAndFile) {
  const std::string script = LUMAVEIL_SOURCE_DIR "/scripts/symbolize.sh";
  if (!UnixOutput("test -f '" + script + "'")) {
    GTEST_SKIP() << "no work tree at " << script << ": the programs were copied away from it";
  }
  Sandbox box(L"lumaveil-e2e", L"lumaveil_faults.exe");
  box.Write(L"quorvane-session.txt", "version 3 6 4\nsystem 1\nfeedback 1\n");
  HWND panel = Start(box, kPanelClass, L"/log");
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(Eventually([&] { return GuardianOf(box) != 0; }));
  PostMessageW(panel, RegisterWindowMessageW(kRaiseFaultMessage), static_cast<WPARAM>(FaultKind::AccessViolation), 0);
  EXPECT_EQ(box.WaitForExit(kFaultEndsWithinMs), kAccessViolation);
  const std::optional<Report> report = NewestReport(box);
  ASSERT_TRUE(report.has_value());
  const std::string place = NoteLine(report->note, "Address: ");
  ASSERT_TRUE(place.starts_with("lumaveil.exe+0x")) << report->note;
  const std::string run = "/bin/bash '" + script + "' '" +
                          UnixName(box.Path(std::wstring(report->name.begin(), report->name.end()))) + "' ";

  const std::optional<std::string> named = UnixOutput(run + "'" + UnixName(OfThisBuild(L"lumaveil_faults.exe")) + "'");
  ASSERT_TRUE(named.has_value()) << "the script failed";
  EXPECT_TRUE(Contains(*named, "build id " + NoteLine(report->note, "Build id: ") + ", the note's and the symbols'\n"))
      << *named;
  const size_t at = named->find(place + ": ");
  ASSERT_NE(at, std::string::npos) << *named;
  const std::string line = named->substr(at, named->find('\n', at) - at);
  EXPECT_TRUE(Contains(line, "WriteToNowhere at ")) << line;
  EXPECT_TRUE(Contains(line, "/tests/e2e/fault_trigger.cpp:")) << line;

  // A frame as WinDbg writes it, in a stack pasted into a copy of the note.
  const std::string frame = "lumaveil" + place.substr(place.find('+'));
  box.Write(L"with-stack.txt", report->note + "00 00000000`0012ff00 00000001`40001000     " + frame + "\r\n");
  const std::optional<std::string> stack = UnixOutput("/bin/bash '" + script + "' '" +
                                                      UnixName(box.Path(L"with-stack.txt")) + "' '" +
                                                      UnixName(OfThisBuild(L"lumaveil_faults.exe")) + "'");
  ASSERT_TRUE(stack.has_value());
  EXPECT_TRUE(Contains(*stack, "\n" + frame + ": WriteToNowhere at ")) << *stack;

  const std::optional<std::string> refused =
      UnixOutput("{ " + run + "'" + UnixName(OfThisBuild(L"lumaveil.exe")) + "' 2>&1; echo exit $?; }");
  ASSERT_TRUE(refused.has_value());
  EXPECT_TRUE(Contains(*refused, "these symbols are of another build\nexit 1\n")) << *refused;
  EXPECT_FALSE(Contains(*refused, place)) << *refused;
}

}  // namespace
