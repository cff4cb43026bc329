// A fault anywhere ends the program at full volume and leaves support a
// report: in the host's library during a feedback call, during one of
// PELOX's mutes, and every kind in the program's own code. Run with the
// null sink and Wine's mmdevapi trace, whose last volume call must set full
// volume.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "audio_trace.h"
#include "diagnostics/crash_report.h"
#include "diagnostics/diagnostic_log.h"
#include "e2e.h"
#include "fault_trigger.h"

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

// The line of text that holds offset at, without its line break.
std::string LineAt(const std::string& text, size_t at) {
  const size_t start = text.rfind('\n', at);
  const size_t from = start == std::string::npos ? 0 : start + 1;
  return text.substr(from, text.find("\r\n", from) - from);
}

class Crash : public AudioTrace {};

TEST_F(Crash, AHostFaultInAFeedbackCallEndsAtFullVolumeAndLeavesAReport) {
  Sandbox box;
  box.Write(L"lumaveil.ini", kPlainSettings);
  box.Write(L"quorvane-session.txt", "version 3 6 4\nsystem 1\nfeedback 1\n");
  HWND panel = Start(box, kPanelClass, L"/log");
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(LastScalarBecomes("0.200000")) << "plain mode at inhibit";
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
  EXPECT_TRUE(Contains(report->note, "\r\nException: 0xC0000005 EXCEPTION_ACCESS_VIOLATION, writing 0x"))
      << report->note;
  EXPECT_TRUE(Contains(report->note, "\r\nAddress: quorvane.dll+0x")) << report->note;
  EXPECT_TRUE(Contains(report->note, "\r\nVolume: 100 sent through the kept endpoint object")) << report->note;
  EXPECT_TRUE(box.Exists(L"lumaveil.pid")) << "the marker stays";
  EXPECT_EQ(box.Read(L"lumaveil.ini"), settings) << "nothing is saved after a fault";
  const auto log = box.Read(L"lumaveil.log");
  ASSERT_TRUE(log.has_value());
  const std::string last = LineAt(*log, log->find_last_not_of("\r\n"));
  EXPECT_TRUE(Contains(last, " ended by a fault at quorvane.dll+0x")) << last;
  EXPECT_TRUE(last.ends_with("\\" + report->name)) << last;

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
  const size_t told = next->find(" the last run ended with a fault; its report: ", log->size());
  ASSERT_NE(told, std::string::npos) << next->substr(log->size());
  EXPECT_TRUE(LineAt(*next, told).ends_with("\\" + report->name)) << LineAt(*next, told);

  // A fault before the panel shows, in the host's first call, is reported
  // all the same.
  box.SteerHost("fault\n");
  ASSERT_TRUE(box.Launch(L"/log"));
  EXPECT_EQ(box.WaitForExit(kFaultEndsWithinMs), kAccessViolation);
  EXPECT_EQ(ReportFiles(box, L".txt").size(), 2u);
  const std::optional<Report> early = NewestReport(box);
  ASSERT_TRUE(early.has_value());
  EXPECT_TRUE(Contains(early->note, "\r\nAddress: quorvane.dll+0x")) << early->note;
  EXPECT_TRUE(Contains(early->note, "\r\nVolume: none set yet: left as it was\r\n")) << early->note;
  const auto early_log = box.Read(L"lumaveil.log");
  ASSERT_TRUE(early_log.has_value());
  const std::string early_last = LineAt(*early_log, early_log->find_last_not_of("\r\n"));
  EXPECT_TRUE(Contains(early_last, " ended by a fault at quorvane.dll+0x")) << early_last;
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
// folder: every start after the first asks the marker's question. The
// newest three reports stay.
TEST_F(Crash, EveryKindOfFaultInTheProgramsOwnCodeTakesTheSamePath) {
  const struct {
    FaultKind kind;
    DWORD code;
    const char* exception;
    const char* thread;
  } kinds[] = {
      {FaultKind::AccessViolation, kAccessViolation, "EXCEPTION_ACCESS_VIOLATION", "(the user-interface thread)"},
      {FaultKind::StackOverflow, 0xC00000FD, "EXCEPTION_STACK_OVERFLOW", "(the user-interface thread)"},
      {FaultKind::IllegalInstruction, 0xC000001D, "EXCEPTION_ILLEGAL_INSTRUCTION", "(the user-interface thread)"},
      {FaultKind::AccessViolationOnAnotherThread, kAccessViolation, "EXCEPTION_ACCESS_VIOLATION",
       "(not the user-interface thread)"},
      {FaultKind::Terminate, kFaultTerminate, "std::terminate", "(the user-interface thread)"},
      {FaultKind::PureVirtualCall, kFaultPureVirtualCall, "pure virtual call", "(the user-interface thread)"},
      {FaultKind::InvalidParameter, kFaultInvalidParameter, "STATUS_INVALID_CRUNTIME_PARAMETER",
       "(the user-interface thread)"},
      {FaultKind::Abort, kFaultAbort, "STATUS_FATAL_APP_EXIT (abort)", "(the user-interface thread)"},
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

    PostMessageW(panel, raise, static_cast<WPARAM>(k.kind), 0);
    EXPECT_EQ(box.WaitForExit(kFaultEndsWithinMs), k.code);
    EXPECT_EQ(Scalars().back(), "1.000000");
    const std::optional<Report> report = NewestReport(box);
    ASSERT_TRUE(report.has_value());
    EXPECT_TRUE(HasItsDump(box, *report));
    EXPECT_TRUE(Contains(report->note, "\r\nException: " + HexCode(k.code) + " " + k.exception)) << report->note;
    EXPECT_TRUE(Contains(report->note, std::string("\r\nThread: ")) &&
                Contains(report->note, std::string(" ") + k.thread + "\r\n"))
        << report->note;
    EXPECT_TRUE(box.Exists(L"lumaveil.pid"));
  }
  EXPECT_EQ(ReportFiles(box, L".txt").size(), kCrashReportsKept);
  EXPECT_EQ(ReportFiles(box, L".dmp").size(), kCrashReportsKept);

  // The shipped program carries no such way: the message changes nothing.
  Sandbox shipped;
  shipped.Write(L"quorvane-session.txt", "version 3 6 4\nsystem 1\nfeedback 1\n");
  HWND panel = Start(shipped, kPanelClass);
  ASSERT_NE(panel, nullptr);
  PostMessageW(panel, raise, static_cast<WPARAM>(FaultKind::AccessViolation), 0);
  EXPECT_EQ(PressExit(shipped, panel), 0u);
  EXPECT_TRUE(ReportFiles(shipped, L".txt").empty());
}

}  // namespace
