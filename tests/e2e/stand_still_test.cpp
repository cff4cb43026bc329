// When Lumaveil cannot give true feedback it gives none. Another program's
// window that stops answering never holds up the panel or the overlay; a
// UI thread that stands still has the screen cleared and the volume put
// back by the program's own watch; a program frozen whole is ended by its
// guardian; ending the program's process tree leaves the guardian to put
// the volume back. Each prints what it measured.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "audio_trace.h"
#include "e2e.h"
#include "fault_trigger.h"
#include "guardian/guardian_rules.h"
#include "other_programs.h"
#include "processes.h"

namespace {

constexpr char kPlainSettings[] =
    "[General]\r\nAutoFade=0\r\nOpacityInhibit=80\r\nVolumeInhibit=20\r\n"
    "Left=1500\r\nTop=3000\r\nWidth=6000\r\nHeight=4500\r\n";
constexpr char kInhibit[] = "version 3 6 4\nsystem 1\nfeedback 1\n";
// The program's and the guardian's times are seconds; these allow for a
// loaded machine.
constexpr DWORD kSeenWithinMs = 15000;
constexpr DWORD kEndedWithinMs = 30000;

bool Logged(const Sandbox& box, const std::string& text) {
  return Eventually([&] { return Contains(box.Read(L"lumaveil.log").value_or(""), text); });
}

// Another program's window made topmost over the overlay, whose thread
// then reads no messages for hang_ms: a game that is loading, or one "Not
// Responding".
class HungWindow {
 public:
  HungWindow(RECT place, DWORD hang_ms)
      : window_({L"HungGame", L"Loading", WS_POPUP, WS_EX_TOPMOST, Proc}, place, nullptr,
                [hang_ms](HWND) { Sleep(hang_ms); }) {}
  [[nodiscard]] HWND Handle() const { return window_.Handle(); }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    return OtherProgramsWindow::Ends(message) ? 0 : DefWindowProcW(hwnd, message, wparam, lparam);
  }

  OtherProgramsWindow window_;
};

// [the hung window, another program's system-modal alarm, the overlay]:
// the overlay asks the hung window to go beneath it, which its program does
// only once it answers again 15 s later. Meanwhile the panel answers, the
// host's feedback reaches the overlay, and the window is named.
TEST(OtherProgram, AWindowWhoseProgramStopsAnsweringNeverHoldsUpThePanelOrTheOverlay) {
  Sandbox box;
  box.Write(L"lumaveil.ini", kPlainSettings);
  box.Write(L"quorvane-session.txt", kInhibit);
  HWND panel = Start(box, kPanelClass, L"/log");
  ASSERT_NE(panel, nullptr);
  HWND overlay = WaitFor(box, kOverlayClass);
  ASSERT_TRUE(Eventually([&] { return driver::LayeredAlpha(overlay) == 200; }));
  AlarmBox alarm;
  ASSERT_NE(alarm.Handle(), nullptr);
  ASSERT_TRUE(Eventually([&] { return Above(alarm.Handle(), overlay); }));
  {
    HungWindow hung(WindowRect(overlay), 15000);
    const ULONGLONG shown = GetTickCount64();
    double worst_ms = 0;
    int unanswered = 0;
    std::vector<int> alphas_seen;
    const char* steers[] = {"feedback 2\n", "feedback 1\n"};
    size_t steered = 0;
    ULONGLONG steered_at = shown;
    while (GetTickCount64() - shown < 13000) {
      const double ms = AnswerMs(panel, 5000);
      if (ms < 0) ++unanswered;
      worst_ms = std::max(worst_ms, ms);
      // Every 3 s the host's feedback changes; the overlay follows.
      if (steered < std::size(steers) && GetTickCount64() - steered_at >= 3000) {
        box.SteerHost(steers[steered++]);
        steered_at = GetTickCount64();
      }
      const int alpha = driver::LayeredAlpha(overlay);
      if (alphas_seen.empty() || alphas_seen.back() != alpha) alphas_seen.push_back(alpha);
      Sleep(50);
    }
    EXPECT_EQ(unanswered, 0) << "the panel answered every message within 5 s";
    std::printf("[ measured ] the panel's slowest answer while another program's window did not answer: %.1f ms\n",
                worst_ms);
    EXPECT_EQ(alphas_seen, (std::vector<int>{200, 0, 200})) << "the host's feedback reached the overlay";
    EXPECT_TRUE(Logged(box, " does not go beneath the overlay when asked, as its program does not answer"));
    EXPECT_TRUE(Eventually([&] { return Above(overlay, hung.Handle()); }, kSeenWithinMs))
        << "beneath the overlay once its program answers";
  }
  EXPECT_TRUE(Above(alarm.Handle(), overlay)) << "the alarm stayed above";
  EXPECT_EQ(PressExit(box, panel), 0u);
}

class StandStill : public AudioTrace {
 protected:
  // The program at inhibit, its guardian and the watch running; the panel.
  HWND StartAtInhibit(Sandbox& box, const std::string& extras = "") {
    box.Write(L"lumaveil.ini", std::string(kPlainSettings) + extras);
    box.Write(L"quorvane-session.txt", kInhibit);
    HWND panel = Start(box, kPanelClass, L"/log");
    if (panel == nullptr) return nullptr;
    overlay_ = WaitFor(box, kOverlayClass);
    if (!Eventually([&] { return driver::LayeredAlpha(overlay_) == 200; }) || !LastScalarBecomes("0.200000") ||
        !Eventually([&] { return GuardianOf(box) != 0; })) {
      return nullptr;
    }
    return panel;
  }

  // Until what the X server shows of the overlay is alpha; the ms it took.
  long long UntilXAlpha(int alpha, ULONGLONG since) const {
    if (!Eventually([&] { return XAlpha(overlay_) == alpha; }, kSeenWithinMs)) return -1;
    return static_cast<long long>(GetTickCount64() - since);
  }

  HWND overlay_ = nullptr;
};

// The UI thread stands still (a wait of its own, or the host called on it
// that does not return): within seconds the program's own watch clears the
// overlay, as the X server shows it, and sets full volume; once the thread
// answers again, inhibit comes back on both.
TEST_F(StandStill, AStuckUiThreadClearsTheScreenAndTheVolumeUntilItAnswers) {
  const UINT raise = RegisterWindowMessageW(kRaiseFaultMessage);
  const struct Way {
    const char* name;
    const wchar_t* program;
    const char* extras;
    std::function<void(Sandbox&, HWND)> stick;
    std::function<void(Sandbox&)> release;
  } ways[] = {
      {"a wait of its own, 4 s", L"lumaveil_faults.exe", "",
       [raise](Sandbox&, HWND panel) {
         PostMessageW(panel, raise, static_cast<WPARAM>(FaultKind::HangUiThread), 4000);
       },
       {}},
      {"the host, called on the UI thread, does not return", L"lumaveil.exe", "[Extras]\r\nHostCallsOnUiThread=1\r\n",
       [](Sandbox& box, HWND) { box.SteerHost("hang\n"); }, [](Sandbox& box) { box.SteerHost("clear\n"); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    Sandbox box(L"lumaveil-e2e", way.program);
    HWND panel = StartAtInhibit(box, way.extras);
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(XAlpha(overlay_), 200) << "the X server shows the inhibit level";
    Mark();
    const ULONGLONG stuck = GetTickCount64();
    way.stick(box, panel);
    const long long cleared = UntilXAlpha(0, stuck);
    EXPECT_GE(cleared, 0) << "the X server shows the overlay clear";
    EXPECT_EQ(driver::LayeredAlpha(overlay_), 0);
    EXPECT_TRUE(Eventually([&] { return !Scalars().empty() && Scalars().back() == "1.000000"; }, kSeenWithinMs))
        << "full volume";
    std::printf("[ measured ] %s: stuck to a clear overlay on the X server: %lld ms, full volume: %lld ms\n", way.name,
                cleared, static_cast<long long>(GetTickCount64() - stuck));
    if (way.release) way.release(box);
    Mark();
    EXPECT_GE(UntilXAlpha(200, stuck), 0) << "inhibit again on the screen";
    EXPECT_TRUE(LastScalarBecomes("0.200000")) << "and on the volume";
    EXPECT_TRUE(Logged(box, " the screen was cleared after "));
    EXPECT_EQ(PressExit(box, panel), 0u);
  }
}

// The whole process held (Windows Error Reporting collecting a report, a
// debugger's break without a debugger): the watch stands still too, and the
// overlay stays dark. The guardian sets full volume at 5 s and ends the
// program at 10 s, and its note says why.
TEST_F(StandStill, AProgramFrozenWholeIsEndedByItsGuardian) {
  Sandbox box(L"lumaveil-e2e", L"lumaveil_faults.exe");
  HWND panel = StartAtInhibit(box);
  ASSERT_NE(panel, nullptr);
  const DWORD guardian = GuardianOf(box);
  Mark();
  const ULONGLONG frozen = GetTickCount64();
  PostMessageW(panel, RegisterWindowMessageW(kRaiseFaultMessage), static_cast<WPARAM>(FaultKind::FreezeProcess), 0);
  EXPECT_EQ(box.WaitForExit(kEndedWithinMs), kEndedByGuardianCode);
  std::printf("[ measured ] frozen to ended by the guardian: %lld ms\n",
              static_cast<long long>(GetTickCount64() - frozen));
  ASSERT_FALSE(Scalars().empty());
  EXPECT_EQ(Scalars().back(), "1.000000");
  EXPECT_TRUE(Ends(guardian, kEndedWithinMs));
  EXPECT_TRUE(box.Exists(L"lumaveil.pid")) << "the marker stays";
  const std::string log = box.Read(L"lumaveil.log").value_or("");
  EXPECT_TRUE(Contains(log, " the program has answered nothing for 10 s with its overlay not clear: the guardian "
                            "ended it, exit code 0x4C564701; thread "))
      << log;
}

// Task Manager's End task on the program's group, "End process tree",
// taskkill /T: the program and its descendants end at once. The guardian
// is none of them: it puts the volume back.
TEST_F(StandStill, EndingTheProgramsProcessTreeLeavesTheGuardianToRestoreTheVolume) {
  Sandbox box;
  HWND panel = StartAtInhibit(box);
  ASSERT_NE(panel, nullptr);
  const DWORD guardian = GuardianOf(box);
  for (const PROCESSENTRY32W& p : AllProcesses()) {
    if (p.th32ProcessID == guardian) EXPECT_NE(p.th32ParentProcessID, box.ProcessId()) << "not the program's child";
  }
  Mark();
  const ULONGLONG ended = GetTickCount64();
  EndProcessTree(box.ProcessId());
  ASSERT_TRUE(box.WaitForExit(kEndedWithinMs).has_value());
  EXPECT_TRUE(LastScalarBecomes("1.000000"));
  std::printf("[ measured ] the process tree ended to full volume: %lld ms\n",
              static_cast<long long>(GetTickCount64() - ended));
  EXPECT_TRUE(Ends(guardian, kEndedWithinMs));
  EXPECT_TRUE(Logged(box, " ended without Exit: exit code 0x00000001; volume: 100 sent by the guardian"));
}

}  // namespace
