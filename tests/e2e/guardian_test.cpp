// The guardian: a second lumaveil.exe that the program starts once its
// panel shows, and that leaves nothing low however the program ends. Run
// with the null sink and Wine's mmdevapi trace: the guardian's volume calls
// are in the same trace as the program's. Each test prints the times it
// measured.

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "audio_trace.h"
#include "diagnostics/crash_report.h"
#include "e2e.h"
#include "fault_trigger.h"
#include "processes.h"

namespace {

constexpr char kPlainSettings[] =
    "[General]\r\nAutoFade=0\r\nOpacityInhibit=80\r\nVolumeInhibit=20\r\n"
    "Left=1500\r\nTop=3000\r\nWidth=6000\r\nHeight=4500\r\n";
constexpr char kInhibit[] = "version 3 6 4\nsystem 1\nfeedback 1\n";
// The guardian's times are seconds; these allow for a loaded machine.
constexpr DWORD kRestoredWithinMs = 15000;
constexpr DWORD kHangSeenWithinMs = 20000;
constexpr char kGuardiansVolume[] = "100 sent by the guardian through its own endpoint object, HRESULT 0x";

// The line of a note that begins with label, without the label.
std::string NoteLine(const std::string& note, const std::string& label) {
  const size_t at = note.find("\r\n" + label);
  if (at == std::string::npos) return "";
  const size_t start = at + 2 + label.size();
  return note.substr(start, note.find("\r\n", start) - start);
}

// The log's last line, without its time.
std::string LastLogLine(const Sandbox& box) {
  const std::string log = box.Read(L"lumaveil.log").value_or("");
  const size_t end = log.find_last_not_of("\r\n");
  if (end == std::string::npos) return "";
  const size_t start = log.rfind('\n', end);
  const std::string line = log.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start + 1));
  const size_t text = line.find_first_not_of(' ');
  const size_t after_time = line.find(' ', text);
  return after_time == std::string::npos ? line : line.substr(after_time + 1);
}

// The files of reports of one kind in the sandbox, oldest first.
std::vector<std::wstring> Reports(const Sandbox& box, const std::wstring& pattern) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(box.Path(pattern).c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    names.emplace_back(found.cFileName);
  } while (FindNextFileW(find, &found));
  FindClose(find);
  std::sort(names.begin(), names.end());
  return names;
}

void Kill(DWORD process_id, UINT code) {
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, process_id);
  ASSERT_NE(process, nullptr);
  TerminateProcess(process, code);
  WaitForSingleObject(process, 10000);
  CloseHandle(process);
}

// Wine's own taskkill: End task, as Task Manager does it.
void EndTask(DWORD process_id) {
  std::wstring command = L"taskkill /F /PID " + std::to_wstring(process_id);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                             &started));
  WaitForSingleObject(started.hProcess, 10000);
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
}

class Guardian : public AudioTrace {
 protected:
  // The program at inhibit with its guardian running; the guardian's id,
  // or 0 with the step that did not come in why_not.
  DWORD StartAtInhibit(Sandbox& box) {
    box.Write(L"lumaveil.ini", kPlainSettings);
    box.Write(L"quorvane-session.txt", kInhibit);
    panel_ = Start(box, kPanelClass, L"/log");
    if (panel_ == nullptr) return NotStarted("no panel");
    if (!LastScalarBecomes("0.200000")) return NotStarted("not at inhibit");
    if (!Eventually([&] { return GuardianOf(box) != 0; })) return NotStarted("no guardian");
    const DWORD guardian = GuardianOf(box);
    if (!Eventually([&] { return Contains(box.Read(L"lumaveil.log").value_or(""), " guardian started, process "); })) {
      return NotStarted("the log does not tell of the guardian");
    }
    return guardian;
  }

  DWORD NotStarted(const char* why) {
    ADD_FAILURE() << why;
    return 0;
  }

  // Milliseconds until the last volume call sets full volume; -1 for never.
  long long UntilFullVolume(ULONGLONG since) const {
    if (!LastScalarBecomes("1.000000")) return -1;
    return static_cast<long long>(GetTickCount64() - since);
  }

  HWND panel_ = nullptr;
};

// End task at inhibit: no code of the program runs, and the guardian puts
// full volume back within seconds, writes the log's last line, and ends.
TEST_F(Guardian, EndTaskAtInhibitLeavesFullVolumeAndNothingRunning) {
  Sandbox box;
  const DWORD guardian = StartAtInhibit(box);
  ASSERT_NE(guardian, 0u);
  const ULONGLONG ended = GetTickCount64();
  EndTask(box.ProcessId());
  ASSERT_TRUE(box.WaitForExit(kStartTimeoutMs).has_value());
  const long long restored = UntilFullVolume(ended);
  EXPECT_GE(restored, 0) << "full volume";
  EXPECT_TRUE(Ends(guardian, kStartTimeoutMs)) << "no process left";
  std::printf("[ measured ] End task to full volume: %lld ms\n", restored);
  EXPECT_TRUE(box.Exists(L"lumaveil.pid")) << "the marker stays";
  EXPECT_TRUE(Reports(box, L"lumaveil-crash-*").empty()) << "End task is no fault";
  EXPECT_TRUE(LastLogLine(box).starts_with("ended without Exit: exit code 0x")) << LastLogLine(box);
  EXPECT_TRUE(Contains(LastLogLine(box), std::string("; volume: ") + kGuardiansVolume)) << LastLogLine(box);
}

// A fail-fast inside the host's library: no handler of the program runs;
// the guardian restores full volume and leaves a note with the code.
TEST_F(Guardian, AFailFastInTheHostLeavesFullVolumeAndANoteWithItsCode) {
  Sandbox box;
  const DWORD guardian = StartAtInhibit(box);
  ASSERT_NE(guardian, 0u);
  const ULONGLONG ended = GetTickCount64();
  box.SteerHost("fault fastfail\n");
  EXPECT_EQ(box.WaitForExit(kStartTimeoutMs), 0xC0000409u);
  const long long restored = UntilFullVolume(ended);
  EXPECT_GE(restored, 0) << "full volume";
  std::printf("[ measured ] fail-fast to full volume: %lld ms\n", restored);
  EXPECT_TRUE(Ends(guardian, kStartTimeoutMs));
  EXPECT_TRUE(Contains(box.Read(L"quorvane-sim.log").value_or(""), "# fail-fast in qvAPI"));
  const std::vector<std::wstring> notes = Reports(box, L"lumaveil-crash-*.txt");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_TRUE(Reports(box, L"lumaveil-crash-*.dmp").empty());
  const std::string note = box.Read(notes[0]).value_or("");
  EXPECT_EQ(NoteLine(note, "Exception: "), "0xC0000409 STATUS_STACK_BUFFER_OVERRUN, the process's exit code") << note;
  EXPECT_EQ(NoteLine(note, "Address: "), "unknown: ended without a report from inside") << note;
  EXPECT_TRUE(NoteLine(note, "Volume: ").starts_with(kGuardiansVolume)) << note;
  EXPECT_EQ(NoteLine(note, "Dump: "), "none (ended without a report from inside)") << note;
  EXPECT_TRUE(LastLogLine(box).starts_with("ended without Exit: exit code 0xC0000409 STATUS_STACK_BUFFER_OVERRUN, "
                                           "ended without a report from inside; volume: "))
      << LastLogLine(box);
  EXPECT_TRUE(LastLogLine(box).ends_with(std::string(notes[0].begin(), notes[0].end()))) << LastLogLine(box);
}

// The UI thread stops answering: after 2 s the program's own watch sets
// full volume, and after 5 s the guardian writes a hang report naming the
// module the thread waits in, the volume already full; the program is not
// ended (its overlay is clear), and when it answers again its volume comes
// back and its log says how long it stood still.
TEST_F(Guardian, AHungUserInterfaceThreadGetsFullVolumeAReportAndItsVolumeBack) {
  Sandbox box(L"lumaveil-e2e", L"lumaveil_faults.exe");
  const DWORD guardian = StartAtInhibit(box);
  ASSERT_NE(guardian, 0u);
  const UINT raise = RegisterWindowMessageW(kRaiseFaultMessage);
  Mark();
  const ULONGLONG hung = GetTickCount64();
  PostMessageW(panel_, raise, static_cast<WPARAM>(FaultKind::HangUiThread), 12000);
  ASSERT_TRUE(Eventually([&] { return !Scalars().empty() && Scalars().back() == "1.000000"; }, kHangSeenWithinMs));
  const long long restored = static_cast<long long>(GetTickCount64() - hung);
  std::printf("[ measured ] hang to full volume: %lld ms\n", restored);
  ASSERT_TRUE(Eventually([&] { return Reports(box, L"lumaveil-hang-*.txt").size() == 1; }, kHangSeenWithinMs));
  EXPECT_FALSE(box.WaitForExit(0).has_value()) << "the program is not ended";
  const std::wstring name = Reports(box, L"lumaveil-hang-*.txt")[0];
  // The note's text comes once the dump is written.
  ASSERT_TRUE(Eventually([&] { return Contains(box.Read(name).value_or(""), "\r\nDump: "); }, kHangSeenWithinMs));
  const std::string note = box.Read(name).value_or("");
  EXPECT_EQ(NoteLine(note, "Hang: "), "the user-interface thread has answered no message for 5 s") << note;
  EXPECT_TRUE(NoteLine(note, "Thread: ").ends_with(" (the user-interface thread), waiting in lumaveil.exe")) << note;
  EXPECT_EQ(NoteLine(note, "Volume: "),
            "already 100, set by the program's watch of its user-interface thread, which stood still: left there")
      << note;
  const std::wstring dump = name.substr(0, name.size() - 4) + L".dmp";
  EXPECT_EQ(NoteLine(note, "Dump: "), std::string(dump.begin(), dump.end()) + ", beside this note") << note;
  EXPECT_TRUE(box.Read(dump).value_or("").starts_with("MDMP"));

  // It answers again: the inhibit level comes back, though the program's
  // own view had it set all along.
  Mark();
  ASSERT_TRUE(LastScalarBecomes("0.200000"));
  std::printf("[ measured ] hang to the inhibit level back: %lld ms (the hang lasts 12000)\n",
              static_cast<long long>(GetTickCount64() - hung));
  auto logged = [&](const std::string& text) {
    return Eventually([&] { return Contains(box.Read(L"lumaveil.log").value_or(""), text); });
  };
  EXPECT_TRUE(logged(" the user-interface thread has answered no message for 5 s; thread "));
  EXPECT_TRUE(logged(" the user-interface thread answers again after ")) << box.Read(L"lumaveil.log").value_or("");
  EXPECT_TRUE(logged(" the screen was cleared after ")) << box.Read(L"lumaveil.log").value_or("");
  EXPECT_EQ(PressExit(box, panel_), 0u);
  EXPECT_TRUE(Ends(guardian, kStartTimeoutMs));
  EXPECT_TRUE(Reports(box, L"lumaveil-crash-*").empty());
}

// A call into the host that never returns: the panel goes on, the overlay
// clears and the volume goes full, and at 5 s the program asks the guardian
// for one hang report, which names the host's library as the module the
// calling thread waits in. When the host answers, inhibit comes back.
TEST_F(Guardian, AHostCallThatNeverReturnsGetsOneHangReportNamingTheHostsLibrary) {
  Sandbox box;
  const DWORD guardian = StartAtInhibit(box);
  ASSERT_NE(guardian, 0u);
  Mark();
  const ULONGLONG hung = GetTickCount64();
  box.SteerHost("hang\n");
  const long long restored = UntilFullVolume(hung);
  ASSERT_GE(restored, 0) << "no full volume";
  std::printf("[ measured ] a host call that hangs to full volume: %lld ms\n", restored);
  ASSERT_TRUE(Eventually([&] { return Reports(box, L"lumaveil-hang-*.txt").size() == 1; }, kHangSeenWithinMs));
  std::printf("[ measured ] a host call that hangs to its report: %lld ms\n",
              static_cast<long long>(GetTickCount64() - hung));
  const std::wstring name = Reports(box, L"lumaveil-hang-*.txt")[0];
  ASSERT_TRUE(Eventually([&] { return Contains(box.Read(name).value_or(""), "\r\nDump: "); }, kHangSeenWithinMs));
  const std::string note = box.Read(name).value_or("");
  EXPECT_TRUE(NoteLine(note, "Hang: ").starts_with("quorvane.dll qvAPIGet")) << note;
  EXPECT_TRUE(NoteLine(note, "Thread: ").ends_with(" (not the user-interface thread), waiting in quorvane.dll"))
      << note;
  const std::wstring dump = name.substr(0, name.size() - 4) + L".dmp";
  EXPECT_EQ(NoteLine(note, "Dump: "), std::string(dump.begin(), dump.end()) + ", beside this note") << note;
  EXPECT_TRUE(box.Read(dump).value_or("").starts_with("MDMP"));

  Mark();
  box.SteerHost("clear\n");
  EXPECT_TRUE(LastScalarBecomes("0.200000")) << "inhibit again once the host answers";
  EXPECT_EQ(PressExit(box, panel_), 0u);
  EXPECT_TRUE(Ends(guardian, kStartTimeoutMs));
  EXPECT_EQ(Reports(box, L"lumaveil-hang-*.txt").size(), 1u) << "one report of one hang";
  EXPECT_TRUE(Contains(box.Read(L"lumaveil.log").value_or(""), " has not returned for 5 s: a hang report asked for"))
      << box.Read(L"lumaveil.log").value_or("");
}

// Exit, and the end of the Windows session: the program marks the end as
// its own once full volume is back, and the guardian ends at once, adding
// nothing.
TEST_F(Guardian, AfterExitOrASessionEndTheGuardianEndsAndAddsNothing) {
  const struct {
    const char* name;
    void (*end)(HWND panel);
    const char* ending;  // the program's own line of it
  } ways[] = {
      {"Exit", [](HWND panel) { driver::Press(Control(panel, ControlId::btnExit)); }, " ending: the Exit button"},
      {"the session ends",
       [](HWND panel) {
         DWORD_PTR answer = 0;
         SendMessageTimeoutW(panel, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000, &answer);
         SendMessageTimeoutW(panel, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000, &answer);
       },
       " ending: the end of the Windows session"},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    Sandbox box;
    const DWORD guardian = StartAtInhibit(box);
    ASSERT_NE(guardian, 0u);
    way.end(panel_);
    EXPECT_EQ(box.WaitForExit(kStartTimeoutMs), 0u);
    const std::string log = box.Read(L"lumaveil.log").value_or("");
    const ULONGLONG ended = GetTickCount64();
    EXPECT_TRUE(Ends(guardian, kStartTimeoutMs)) << "no process left";
    std::printf("[ measured ] %s: the guardian gone %lld ms after the program\n", way.name,
                static_cast<long long>(GetTickCount64() - ended));
    EXPECT_FALSE(box.Exists(L"lumaveil.pid"));
    EXPECT_TRUE(Reports(box, L"lumaveil-*.txt").empty());
    EXPECT_TRUE(Contains(log, way.ending)) << log;
    EXPECT_EQ(box.Read(L"lumaveil.log").value_or(""), log) << "the guardian adds nothing";
    EXPECT_EQ(Scalars().back(), "1.000000");
  }
}

// The guardian killed: the program says so, starts one more, and goes on;
// that one killed too, it goes on without one, and a fault is then handled
// inside, its volume through the fault path's own endpoint object.
TEST_F(Guardian, AKilledGuardianIsReplacedOnceAndTheProgramGoesOn) {
  Sandbox box;
  const DWORD first = StartAtInhibit(box);
  ASSERT_NE(first, 0u);
  Kill(first, 7);
  ASSERT_TRUE(Eventually([&] { return Contains(box.Read(L"lumaveil.log").value_or(""), " the guardian ended, exit code "
                                                                                      "0x00000007: another started, "
                                                                                      "process "); }));
  ASSERT_TRUE(Eventually([&] { return GuardianOf(box) != 0; }));
  const DWORD second = GuardianOf(box);
  EXPECT_NE(second, first);
  Kill(second, 8);
  ASSERT_TRUE(Eventually([&] {
    return Contains(box.Read(L"lumaveil.log").value_or(""),
                    " the guardian ended, exit code 0x00000008, a second time: none started again; faults are "
                    "handled inside the program");
  }));
  // Feedback goes on.
  Mark();
  box.SteerHost("feedback 2\n");
  EXPECT_TRUE(LastScalarBecomes("1.000000"));
  box.SteerHost("feedback 1\n");
  EXPECT_TRUE(LastScalarBecomes("0.200000"));
  EXPECT_EQ(GuardianOf(box), 0u);

  box.SteerHost("fault\n");
  EXPECT_EQ(box.WaitForExit(kStartTimeoutMs), 0xC0000005u);
  EXPECT_EQ(Scalars().back(), "1.000000");
  const std::vector<std::wstring> notes = Reports(box, L"lumaveil-crash-*.txt");
  ASSERT_EQ(notes.size(), 1u);
  const std::string note = box.Read(notes[0]).value_or("");
  EXPECT_TRUE(NoteLine(note, "Volume: ").starts_with("100 sent through the fault path's own endpoint object")) << note;
  EXPECT_TRUE(NoteLine(note, "Dump: ").ends_with(".dmp, beside this note")) << note;
}

}  // namespace
