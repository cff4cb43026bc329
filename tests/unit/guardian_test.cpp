// The guardian's rules and its watch over the program, through a fake of
// the world it acts on; and the program's side of it.

#include "guardian/guardian.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "guardian/guardian_link.h"
#include "guardian/guardian_rules.h"

namespace {

using Journal = std::vector<std::string>;

constexpr char kBuildId[] = "333619ee75cd7e811a870ce4357aefcc";

// A section as the program leaves it once the panel shows.
std::unique_ptr<GuardianSection> NewSection(int32_t cap = 100, int32_t confirmed = -1, int32_t read_back = -1,
                                            int32_t in_flight = -1) {
  auto section = std::make_unique<GuardianSection>();
  section->magic = kGuardianSectionMagic;
  section->size = sizeof(GuardianSection);
  section->ui_thread_id = 36;
  section->bits = 64;
  section->volume_cap = cap;
  section->level_confirmed = confirmed;
  section->read_back = read_back;
  section->level_in_flight = in_flight;
  return section;
}

// The world, scripted: each Wait takes the next step (after running what
// the program does meanwhile); a step that times out takes a second.
class FakeWorld final : public GuardianWorld {
 public:
  struct Step {
    Wake wake = Wake::TimedOut;
    std::function<void(GuardianSection&)> meanwhile;
    uint64_t overslept_ms = 0;  // the machine slept through the wait
  };

  explicit FakeWorld(GuardianSection& section) : section_(section) {
    std::copy_n(kBuildId, sizeof kBuildId, build_id.begin());
  }

  std::deque<Step> steps;
  uint32_t exit_code = 0;
  bool ended = false;  // by the guardian
  bool debugger = false;
  std::optional<int32_t> device_level;  // hundredths
  uint32_t set_answer = 0x80004001;     // Wine's endpoint: E_NOTIMPL
  std::string waiting_in = "quorvane.dll";
  BuildIdText build_id{};
  Journal journal;  // what it did, in order
  std::vector<std::string> notes;
  std::vector<std::string> logged;

  Wake Wait(uint32_t timeout_ms) override {
    EXPECT_EQ(timeout_ms, kGuardianLookMs);
    if (steps.empty() || ended) return Wake::ProgramEnded;
    Step step = steps.front();
    steps.pop_front();
    if (step.meanwhile) step.meanwhile(section_);
    if (step.wake == Wake::TimedOut) now_ += timeout_ms + step.overslept_ms;
    return step.wake;
  }
  uint64_t NowMs() override { return now_; }
  WallTime LocalTime() override { return {2026, 12, 16, 17, 11, 53}; }
  uint32_t ExitCode() override { return exit_code; }
  bool DebuggerAttached() override { return debugger; }
  bool EndProgram(uint32_t code) override {
    journal.push_back("end program " + HexCode(code));
    exit_code = code;
    ended = true;
    return true;
  }
  std::optional<int32_t> DeviceLevel() override {
    journal.push_back("read device");
    return device_level;
  }
  FaultVolume SetVolume(int32_t level) override {
    journal.push_back("set " + std::to_string(level));
    return {FaultVolume::Way::OwnObject, level, set_answer};
  }
  void PlaceInProgram(FaultFacts& facts) override {
    facts.module = "quorvane.dll";
    facts.module_offset = facts.address - 0x6ffc0000;
  }
  BuildIdText ProgramBuildId() override { return build_id; }
  std::string WaitingModule(uint32_t thread_id) override {
    journal.push_back("stack of " + std::to_string(thread_id));
    return waiting_in;
  }
  std::string WriteReport(ReportKind kind, const WallTime&, bool dump, uint64_t pointers, uint32_t thread_id,
                          const std::function<std::string(DumpOutcome)>& note) override {
    const std::string what = kind == ReportKind::Crash ? "crash" : "hang";
    journal.push_back(what + " report" + (dump ? ", dump of thread " + std::to_string(thread_id) : "") +
                      (pointers != 0 ? " with its exception" : ""));
    notes.push_back(note(dump ? DumpOutcome::Written : DumpOutcome::EndedOutside));
    return "C:\\L\\lumaveil-" + what + "-20261216-171153.txt";
  }
  void Log(std::string_view event) override {
    journal.push_back("log");
    logged.emplace_back(event);
  }

 private:
  GuardianSection& section_;
  uint64_t now_ = 1'000'000;
};

std::string Line(const std::string& text, const std::string& label) {
  const size_t at = text.find("\r\n" + label);
  if (at == std::string::npos) return "";
  const size_t start = at + 2 + label.size();
  return text.substr(start, text.find("\r\n", start) - start);
}

// How the program ended, how it left the volume and where the device stands
// now, against what the guardian does.
TEST(GuardianAtTheEnd, RestoresWhatTheProgramLoweredUnlessTheUserMovedItAndNotesAFault) {
  struct Case {
    const char* name;
    bool through_exit;
    uint32_t exit_code;
    int32_t cap, sent, read_back;
    std::optional<int32_t> device;
    Journal journal;
    std::string log;  // the last line; empty for none
  } const cases[] = {
      {"Exit: nothing at all", true, 0, 100, 20, 2000, 2000, {}, ""},
      {"Exit, even with a fault's code", true, 0xC0000005, 100, 20, 2000, 2000, {}, ""},
      {"End task at inhibit, the device where the program left it", false, 1, 100, 20, 2000, 2000,
       {"read device", "set 100", "log"},
       "ended without Exit: exit code 0x00000001; volume: 100 sent by the guardian through its own endpoint "
       "object, HRESULT 0x80004001"},
      {"within 1 point of the program's read-back", false, 1, 100, 20, 2000, 2100, {"read device", "set 100", "log"},
       "ended without Exit: exit code 0x00000001; volume: 100 sent by the guardian through its own endpoint "
       "object, HRESULT 0x80004001"},
      {"moved by the user since: left there", false, 1, 100, 20, 2000, 2101, {"read device", "log"},
       "ended without Exit: exit code 0x00000001; volume: moved by the user since the program set it, to 21: "
       "left there"},
      {"moved down by the user", false, 0, 100, 20, 2000, 500, {"read device", "log"},
       "ended without Exit: exit code 0x00000000; volume: moved by the user since the program set it, to 5: left "
       "there"},
      {"the device cannot be read (Wine's endpoint): restored", false, 1, 100, 20, 2000, std::nullopt,
       {"read device", "set 100", "log"},
       "ended without Exit: exit code 0x00000001; volume: 100 sent by the guardian through its own endpoint "
       "object, HRESULT 0x80004001"},
      {"the program's read-back was refused: restored", false, 1, 100, 20, -1, 9000, {"read device", "set 100", "log"},
       "ended without Exit: exit code 0x00000001; volume: 100 sent by the guardian through its own endpoint "
       "object, HRESULT 0x80004001"},
      {"capped as at exit", false, 1, 80, 0, 0, 0, {"read device", "set 80", "log"},
       "ended without Exit: exit code 0x00000001; volume: 80 sent by the guardian through its own endpoint object, "
       "HRESULT 0x80004001"},
      {"not lowered: full", false, 1, 100, 100, 10000, 10000, {"log"},
       "ended without Exit: exit code 0x00000001; volume: not lowered by the program: left as it was"},
      {"not lowered: at the cap", false, 1, 70, 70, 7000, 7000, {"log"},
       "ended without Exit: exit code 0x00000001; volume: not lowered by the program: left as it was"},
      {"no level sent yet", false, 1, 100, -1, -1, 2000, {"log"},
       "ended without Exit: exit code 0x00000001; volume: not lowered by the program: left as it was"},
      {"a fail-fast: restored, and a note", false, 0xC0000409, 100, 20, -1, std::nullopt,
       {"read device", "set 100", "crash report", "log"},
       "ended without Exit: exit code 0xC0000409 STATUS_STACK_BUFFER_OVERRUN, ended without a report from inside; "
       "volume: 100 sent by the guardian through its own endpoint object, HRESULT 0x80004001; report: "
       "C:\\L\\lumaveil-crash-20261216-171153.txt"},
      {"heap corruption, not lowered: a note all the same", false, 0xC0000374, 100, 100, -1, std::nullopt,
       {"crash report", "log"},
       "ended without Exit: exit code 0xC0000374 STATUS_HEAP_CORRUPTION, ended without a report from inside; "
       "volume: not lowered by the program: left as it was; report: C:\\L\\lumaveil-crash-20261216-171153.txt"},
      {"Ctrl+C's code is no fault", false, 0xC000013A, 100, 20, -1, std::nullopt, {"read device", "set 100", "log"},
       "ended without Exit: exit code 0xC000013A; volume: 100 sent by the guardian through its own endpoint "
       "object, HRESULT 0x80004001"},
      {"just below the faults' codes", false, 0xBFFFFFFF, 100, 100, -1, std::nullopt, {"log"},
       "ended without Exit: exit code 0xBFFFFFFF; volume: not lowered by the program: left as it was"},
      {"numbers out of range are clamped: a cap of 250 is 100", false, 1, 250, 20, 90000, 2000,
       {"read device", "set 100", "log"},
       "ended without Exit: exit code 0x00000001; volume: 100 sent by the guardian through its own endpoint "
       "object, HRESULT 0x80004001"},
      {"numbers out of range are clamped: a negative cap leaves nothing lowered", false, 1, -5, 0, 0, 0, {"log"},
       "ended without Exit: exit code 0x00000001; volume: not lowered by the program: left as it was"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto section = NewSection(c.cap, c.sent, c.read_back);
    section->ended_through_exit = c.through_exit ? 1 : 0;
    FakeWorld world(*section);
    world.exit_code = c.exit_code;
    world.device_level = c.device;
    Guardian(*section, world, "1.3.7").Run();
    EXPECT_EQ(world.journal, c.journal);
    EXPECT_EQ(world.logged.empty() ? "" : world.logged.back(), c.log);
  }
}

// A set under way when the program ended: a lower level in flight may have
// landed after any read-back, so it is restored; a full one in flight over
// a lower confirmed level is judged by the confirmed one's rule.
TEST(GuardianAtTheEnd, ALevelInFlight) {
  const std::string restored =
      "ended without Exit: exit code 0x00000001; volume: 100 sent by the guardian through its own endpoint object, "
      "HRESULT 0x80004001";
  struct Case {
    const char* name;
    int32_t confirmed, read_back, in_flight;
    std::optional<int32_t> device;
    Journal journal;
    std::string log;
  } const cases[] = {
      {"inhibit in flight over full: restored whatever the device says", 100, 10000, 20, 10000,
       {"read device", "set 100", "log"}, restored},
      {"inhibit in flight, none confirmed yet", -1, -1, 20, std::nullopt, {"read device", "set 100", "log"}, restored},
      {"full in flight over inhibit, not landed: restored", 20, 2000, 100, 2000, {"read device", "set 100", "log"},
       restored},
      {"full in flight over inhibit, landed: left at full", 20, 2000, 100, 10000, {"read device", "log"},
       "ended without Exit: exit code 0x00000001; volume: moved by the user since the program set it, to 100: left "
       "there"},
      {"full in flight over full: nothing lowered", 100, 10000, 100, 10000, {"log"},
       "ended without Exit: exit code 0x00000001; volume: not lowered by the program: left as it was"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto section = NewSection(100, c.confirmed, c.read_back, c.in_flight);
    FakeWorld world(*section);
    world.exit_code = 1;
    world.device_level = c.device;
    Guardian(*section, world, "1.3.7").Run();
    EXPECT_EQ(world.journal, c.journal);
    EXPECT_EQ(world.logged.empty() ? "" : world.logged.back(), c.log);
  }
}

// What a guardian reading between any two of the program's writes sees: a
// set in flight, then its outcome; a failed set leaves the confirmed level.
TEST(GuardianSectionVolume, AReaderBetweenTheWritesAlwaysSeesWhatMayHaveLanded) {
  auto section = NewSection(100, 100, 10000);
  GuardianSection& s = *section;
  auto lowered = [&] { return Lowered(ReadProgramVolume(s)); };
  ASSERT_TRUE(TakeVolumeFields(s, VolumeWriter::UiThread));
  EXPECT_FALSE(TakeVolumeFields(s, VolumeWriter::ScreenWatch)) << "one writer at a time";
  WriteVolumeSending(s, 20, 100);
  EXPECT_TRUE(lowered()) << "ended during the call";
  WriteVolumeSent(s, 20, false, std::nullopt);
  EXPECT_FALSE(lowered()) << "the device refused: it stands where it was";
  EXPECT_EQ(s.level_confirmed, 100);
  EXPECT_EQ(s.read_back, 10000);
  WriteVolumeSending(s, 20, 100);
  WriteVolumeSent(s, 20, true, 2000);
  EXPECT_TRUE(lowered());
  EXPECT_EQ(ReadProgramVolume(s).read_back, 2000);
  WriteVolumeSending(s, 100, 100);
  EXPECT_TRUE(lowered());
  WriteVolumeSent(s, 100, false, std::nullopt);
  EXPECT_TRUE(lowered()) << "a failed full volume is not full volume";
  EXPECT_EQ(s.level_in_flight, -1);
  WriteVolumeSending(s, -3, 100);
  EXPECT_EQ(ReadProgramVolume(s).in_flight, 0) << "below 0 is silence, not none";
  WriteVolumeSent(s, -3, true, std::nullopt);
  EXPECT_EQ(ReadProgramVolume(s).confirmed, 0);
  LetGoOfVolumeFields(s);
  EXPECT_TRUE(TakeVolumeFields(s, VolumeWriter::ScreenWatch));
  EXPECT_FALSE(TakeVolumeFields(s, VolumeWriter::UiThread));
}

TEST(GuardianAtTheEnd, TheNoteOfAFaultsCodeSaysNoDumpAndWhy) {
  auto section = NewSection(100, 20, -1);
  FakeWorld world(*section);
  world.exit_code = 0xC0000409;
  Guardian(*section, world, "1.3.7").Run();
  ASSERT_EQ(world.notes.size(), 1u);
  EXPECT_EQ(Line(world.notes[0], "Exception: "), "0xC0000409 STATUS_STACK_BUFFER_OVERRUN, the process's exit code");
  EXPECT_EQ(Line(world.notes[0], "Address: "), "unknown: ended without a report from inside");
  EXPECT_EQ(Line(world.notes[0], "Dump: "), "none (ended without a report from inside)");
  EXPECT_EQ(Line(world.notes[0], "Build id: "), kBuildId);
}

// A fault handed over: taken, the volume first, then the dump with the
// exception and the note; the log's line only once the program has ended.
TEST(GuardianFault, TakesItRestoresThenReportsAndLogsLast) {
  auto section = NewSection(100, 0, 0);
  FakeWorld world(*section);
  std::vector<uint32_t> states;
  world.steps = {
      {FakeWorld::Wake::TimedOut, {}},
      {FakeWorld::Wake::Signalled,
       [](GuardianSection& s) {
         s.fault_thread_id = 40;
         s.fault_code = 0xC0000005;
         s.fault_address = 0x6ffc1382;
         s.fault_access_known = 1;
         s.fault_access_kind = 1;
         s.fault_access_address = 0;
         s.fault_pointers = 0x12ff00;
         s.fault_state = static_cast<uint32_t>(FaultHandover::Signalled);
       }},
      // The heartbeat stands still from now on: no hang is reported.
      {FakeWorld::Wake::TimedOut, [&](GuardianSection& s) { states.push_back(s.fault_state); }},
      {FakeWorld::Wake::TimedOut, {}}, {FakeWorld::Wake::TimedOut, {}}, {FakeWorld::Wake::TimedOut, {}},
      {FakeWorld::Wake::TimedOut, {}}, {FakeWorld::Wake::TimedOut, {}}, {FakeWorld::Wake::TimedOut, {}},
  };
  world.exit_code = 0xC0000005;
  Guardian(*section, world, "1.3.7").Run();
  EXPECT_EQ(states, (std::vector<uint32_t>{static_cast<uint32_t>(FaultHandover::Done)}));
  EXPECT_EQ(world.journal,
            (Journal{"read device", "set 100", "crash report, dump of thread 40 with its exception", "log"}));
  ASSERT_EQ(world.notes.size(), 1u);
  const std::string& note = world.notes[0];
  EXPECT_EQ(Line(note, "Exception: "), "0xC0000005 EXCEPTION_ACCESS_VIOLATION, writing 0x0000000000000000");
  EXPECT_EQ(Line(note, "Address: "), "quorvane.dll+0x1382");
  EXPECT_EQ(Line(note, "Thread: "), "40 (not the user-interface thread)");
  EXPECT_EQ(Line(note, "Dump: "), "lumaveil-crash-20261216-171153.dmp, beside this note");
  EXPECT_EQ(Line(note, "Build id: "), kBuildId);
  EXPECT_EQ(world.logged,
            (std::vector<std::string>{
                "ended by a fault at quorvane.dll+0x1382: 0xC0000005 EXCEPTION_ACCESS_VIOLATION, writing "
                "0x0000000000000000; volume: 100 sent by the guardian through its own endpoint object, HRESULT "
                "0x80004001; report: C:\\L\\lumaveil-crash-20261216-171153.txt"}));
}

// A fault the program took back (the guardian did not take it in time) is
// reported inside: the guardian then writes nothing, and only puts the
// volume back should it still be low.
TEST(GuardianFault, OneTheProgramHandledItselfGetsNoSecondReport) {
  auto section = NewSection(100, 20, -1);
  FakeWorld world(*section);
  world.steps = {{FakeWorld::Wake::Signalled, [](GuardianSection& s) {
                    s.fault_state = static_cast<uint32_t>(FaultHandover::Inside);
                  }}};
  world.exit_code = 0xC0000005;
  Guardian(*section, world, "1.3.7").Run();
  EXPECT_EQ(world.journal, (Journal{"read device", "set 100"}));
}

// The handover of a fault, every way out of each state the program leaves
// it in at a signal, and the state after: a signal finds it untouched (a
// hang report asked), handed over, taken back by a program that gave up,
// or done already (a later signal). One handed over is taken, once; one
// untouched is reported from outside at the end; one taken back, by the
// program alone.
TEST(GuardianFault, EveryStateAtASignalAndTheStateItLeaves) {
  using enum FaultHandover;
  const struct {
    const char* what;
    std::vector<FaultHandover> at_signals;  // as the program leaves it before each
    FaultHandover after;                     // as the next look finds it
    int crash_reports;
  } cases[] = {
      {"untouched", {None}, None, 1},
      {"handed over", {Signalled}, Done, 1},
      {"taken back", {Inside}, Inside, 0},
      {"handed over, then a later signal", {Signalled, Done}, Done, 1},
      {"taken back, then a later signal", {Inside, Inside}, Inside, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto section = NewSection(100, 20, -1);
    FakeWorld world(*section);
    for (const FaultHandover state : c.at_signals) {
      world.steps.push_back({FakeWorld::Wake::Signalled, [state](GuardianSection& s) {
                               s.fault_code = 0xC0000005;
                               s.fault_state = static_cast<uint32_t>(state);
                             }});
    }
    std::optional<uint32_t> after;
    world.steps.push_back({FakeWorld::Wake::TimedOut, [&](GuardianSection& s) { after = s.fault_state; }});
    world.exit_code = 0xC0000005;
    Guardian(*section, world, "1.3.7").Run();
    EXPECT_EQ(after, static_cast<uint32_t>(c.after));
    EXPECT_EQ(std::ranges::count_if(world.journal, [](const std::string& j) { return j.starts_with("crash report"); }),
              c.crash_reports);
    EXPECT_EQ(std::ranges::count(world.journal, "set 100"), 1) << "the volume back once, whoever reports";
  }
}

// The heartbeat stops: after 5 s, full volume once and one hang report of
// the UI thread; it goes again, stops again: once more.
TEST(GuardianHang, AStoppedHeartbeatRestoresOnceAndIsReportedOncePerStop) {
  auto section = NewSection(100, 20, -1);
  FakeWorld world(*section);
  auto beat = [](GuardianSection& s) { ++s.heartbeat; };
  for (int i = 0; i < 3; ++i) world.steps.push_back({FakeWorld::Wake::TimedOut, beat});
  for (int i = 0; i < 9; ++i) world.steps.push_back({FakeWorld::Wake::TimedOut, {}});  // stopped: 5 s, then 4 more
  world.steps.push_back({FakeWorld::Wake::TimedOut, beat});
  for (int i = 0; i < 6; ++i) world.steps.push_back({FakeWorld::Wake::TimedOut, {}});
  world.exit_code = 1;
  Guardian(*section, world, "1.3.7").Run();
  // At the end the volume is as the guardian set it at the last stop: the
  // program has not set it since.
  EXPECT_EQ(world.journal, (Journal{"read device", "set 100", "stack of 36", "hang report, dump of thread 36", "log",
                                    "read device", "set 100", "stack of 36", "hang report, dump of thread 36", "log",
                                    "log"}));
  EXPECT_EQ(section->stall_restores, 2u);
  ASSERT_EQ(world.notes.size(), 2u);
  EXPECT_EQ(Line(world.notes[0], "Hang: "), "the user-interface thread has answered no message for 5 s");
  EXPECT_EQ(Line(world.notes[0], "Thread: "), "36 (the user-interface thread), waiting in quorvane.dll");
  EXPECT_EQ(Line(world.notes[0], "Volume: "),
            "100 sent by the guardian through its own endpoint object, HRESULT 0x80004001");
  EXPECT_EQ(Line(world.notes[0], "Build id: "), kBuildId);
  EXPECT_EQ(world.logged[0],
            "the user-interface thread has answered no message for 5 s; thread 36 waits in quorvane.dll; volume: 100 "
            "sent by the guardian through its own endpoint object, HRESULT 0x80004001; hang report: "
            "C:\\L\\lumaveil-hang-20261216-171153.txt");
}

TEST(GuardianHang, NotLoweredOrHeldByADebugger) {
  struct Case {
    const char* name;
    int32_t sent;
    bool debugger;
    Journal journal;
    uint32_t restores;
  } const cases[] = {
      {"not lowered: a report, the volume left alone", 100, false,
       {"stack of 36", "hang report, dump of thread 36", "log"}, 0},
      {"a debugger holds it: the volume, but no report", 20, true, {"read device", "set 100", "log"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto section = NewSection(100, c.sent, -1);
    section->ended_through_exit = 1;
    FakeWorld world(*section);
    world.debugger = c.debugger;
    for (int i = 0; i < 6; ++i) world.steps.push_back({FakeWorld::Wake::TimedOut, {}});
    Guardian(*section, world, "1.3.7").Run();
    EXPECT_EQ(world.journal, c.journal);
    EXPECT_EQ(section->stall_restores, c.restores);
  }
}

// The heartbeat stands still for 10 s: a program whose overlay is not clear
// is frozen whole (its own watch would have cleared it), and the guardian
// ends it, then notes why; never one whose screen is clear, one a debugger
// holds, or one whose stall the machine's sleep made.
TEST(GuardianFrozen, EndsAFrozenProgramWhoseOverlayIsNotClear) {
  const Journal hang = {"read device", "set 100", "stack of 36", "hang report, dump of thread 36", "log"};
  struct Case {
    const char* name;
    uint32_t alpha;
    bool debugger;
    int looks;           // without a beat
    int overslept_look;  // the one through which the machine slept 30 s; 0: none
    bool ends;
    Journal journal;
  } const cases[] = {
      {"frozen with the overlay dark: ended",
       200, false, 10, 0, true,
       {"read device", "set 100", "stack of 36", "hang report, dump of thread 36", "log", "stack of 36",
        "end program 0x4C564701", "hang report", "log"}},
      {"the overlay clear: a hang, no end", 0, false, 12, 0, false, hang},
      {"held by a debugger: never ended", 200, true, 12, 0, false, {"read device", "set 100", "log"}},
      {"the machine slept: the clocks start again", 200, false, 7, 3, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto section = NewSection(100, 20, -1);
    section->overlay_alpha = c.alpha;
    section->ended_through_exit = c.ends ? 0 : 1;  // else the end adds its own lines
    FakeWorld world(*section);
    world.debugger = c.debugger;
    auto beat = [](GuardianSection& s) { ++s.heartbeat; };
    world.steps.push_back({FakeWorld::Wake::TimedOut, beat});
    for (int look = 1; look <= c.looks; ++look) {
      world.steps.push_back({FakeWorld::Wake::TimedOut, {}, look == c.overslept_look ? 30000u : 0u});
    }
    world.steps.push_back({FakeWorld::Wake::TimedOut, beat});
    Guardian(*section, world, "1.3.7").Run();
    EXPECT_EQ(world.journal, c.journal);
    EXPECT_EQ(world.ended, c.ends);
  }
}

// The watch cleared the screen; the UI thread answers after 12 s, showing
// its level a moment before its heartbeat moves: no end.
TEST(GuardianFrozen, AThreadThatAnswersAfterTheWatchClearedItIsNotEnded) {
  auto section = NewSection(100, 20, -1);
  section->ended_through_exit = 1;
  FakeWorld world(*section);
  world.steps.push_back({FakeWorld::Wake::TimedOut, [](GuardianSection& s) { ++s.heartbeat; }});
  for (int look = 1; look <= 12; ++look) world.steps.push_back({FakeWorld::Wake::TimedOut, {}});
  world.steps.push_back({FakeWorld::Wake::TimedOut, [](GuardianSection& s) { s.overlay_alpha = 200; }});
  world.steps.push_back({FakeWorld::Wake::TimedOut, [](GuardianSection& s) { ++s.heartbeat; }});
  Guardian(*section, world, "1.3.7").Run();
  EXPECT_FALSE(world.ended);
}

TEST(GuardianFrozen, ItsNoteAndLineSayItEndedTheProgramAndWhy) {
  auto section = NewSection(100, 20, -1);
  section->overlay_alpha = 200;
  FakeWorld world(*section);
  for (int i = 0; i < 12; ++i) world.steps.push_back({FakeWorld::Wake::TimedOut, {}});
  Guardian(*section, world, "1.3.7").Run();
  ASSERT_EQ(world.notes.size(), 2u);
  const std::string& note = world.notes[1];
  EXPECT_EQ(Line(note, "Hang: "),
            "the program has answered nothing for 10 s with its overlay not clear: the guardian ended it, exit code "
            "0x4C564701");
  EXPECT_EQ(Line(note, "Thread: "), "36 (the user-interface thread), waiting in quorvane.dll");
  EXPECT_EQ(Line(note, "Volume: "), "100 sent by the guardian through its own endpoint object, HRESULT 0x80004001")
      << "as set at the hang, 5 s before";
  EXPECT_TRUE(Line(note, "Dump: ").starts_with("none")) << note;
  ASSERT_EQ(world.logged.size(), 2u);
  EXPECT_EQ(world.logged[1],
            "the program has answered nothing for 10 s with its overlay not clear: the guardian ended it, exit code "
            "0x4C564701; thread 36 waits in quorvane.dll; volume: 100 sent by the guardian through its own endpoint "
            "object, HRESULT 0x80004001; hang report: C:\\L\\lumaveil-hang-20261216-171153.txt");
}

// The program's watch of its UI thread set full volume already: the hang
// report says so, rather than that the program never lowered it; once the
// UI thread sets a level again, that is the program's own.
TEST(GuardianHang, FullVolumeFromTheProgramsWatchIsToldAsSuch) {
  auto section = NewSection(100, 20, 2000);
  section->ended_through_exit = 1;
  ASSERT_TRUE(TakeVolumeFields(*section, VolumeWriter::ScreenWatch));
  WriteVolumeSending(*section, 100, 100);
  WriteVolumeSent(*section, 100, true, 10000, VolumeWriter::ScreenWatch);
  LetGoOfVolumeFields(*section);
  FakeWorld world(*section);
  for (int i = 0; i < 6; ++i) world.steps.push_back({FakeWorld::Wake::TimedOut, {}});
  Guardian(*section, world, "1.3.7").Run();
  ASSERT_EQ(world.notes.size(), 1u);
  EXPECT_EQ(Line(world.notes[0], "Volume: "),
            "already 100, set by the program's watch of its user-interface thread, which stood still: left there");
  WriteVolumeSending(*section, 20, 100);
  WriteVolumeSent(*section, 20, true, 2000);
  EXPECT_FALSE(ReadProgramVolume(*section).by_watch);
}

// A thread the program says is stuck (a host call that does not return):
// one report naming the module it waits in; the volume is the program's.
TEST(GuardianHang, AReportTheProgramAsksForNamesTheModuleAndLeavesTheVolume) {
  auto section = NewSection(100, 20, -1);
  section->ended_through_exit = 1;
  FakeWorld world(*section);
  auto beat = [](GuardianSection& s) { ++s.heartbeat; };
  world.steps = {{FakeWorld::Wake::TimedOut, beat},
                 {FakeWorld::Wake::Signalled,
                  [](GuardianSection& s) {
                    ++s.heartbeat;
                    s.hang_thread_id = 40;
                    std::snprintf(s.hang_waiting_in, sizeof s.hang_waiting_in, "%s",
                                  "the host call qvAPIGetFeedbackStatus has not returned for 5 s");
                    ++s.hang_request;
                  }},
                 {FakeWorld::Wake::Signalled, beat},  // woken again: nothing new asked
                 {FakeWorld::Wake::TimedOut, beat}};
  Guardian(*section, world, "1.3.7").Run();
  EXPECT_EQ(world.journal, (Journal{"stack of 40", "hang report, dump of thread 40", "log"}));
  ASSERT_EQ(world.notes.size(), 1u);
  EXPECT_EQ(Line(world.notes[0], "Hang: "), "the host call qvAPIGetFeedbackStatus has not returned for 5 s");
  EXPECT_EQ(Line(world.notes[0], "Thread: "), "40 (not the user-interface thread), waiting in quorvane.dll");
  EXPECT_EQ(Line(world.notes[0], "Volume: "), "left to the program, which still answers");
}

TEST(HeartbeatRule, StoppedAfterFiveSecondsOfLookingToldOncePerStop) {
  using enum HeartbeatWatch::Change;
  struct Look {
    uint64_t now;
    uint32_t beat;
    HeartbeatWatch::Change change;
  };
  const std::vector<Look> looks = {
      {0, 7, None},        {1000, 8, None},     {5999, 8, None},  {6000, 8, Stopped}, {7000, 8, None},
      {60000, 8, None},    {61000, 9, Resumed}, {62000, 10, None}, {66999, 10, None}, {67000, 10, Stopped},
      {67001, 10, None},   {67002, 11, Resumed},
  };
  HeartbeatWatch watch;
  for (const Look& look : looks) {
    SCOPED_TRACE(look.now);
    EXPECT_EQ(watch.Observe(look.now, look.beat), look.change);
  }
  // The clock stands still while the machine sleeps: a look after waking
  // counts only the time the guardian saw pass.
  HeartbeatWatch after_sleep;
  EXPECT_EQ(after_sleep.Observe(100, 1), None);
  EXPECT_EQ(after_sleep.Observe(4100, 1), None);
  EXPECT_EQ(after_sleep.Observe(4200, 2), None);
}

// The device's level in whole points, as a note and the log tell it.
TEST(GuardianRules, PointsOfALevelInHundredthsHalvesUp) {
  const struct {
    int32_t hundredths, points;
  } cases[] = {{0, 0}, {49, 0}, {50, 1}, {2049, 20}, {2050, 21}, {2149, 21}, {9950, 100}, {10000, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hundredths);
    EXPECT_EQ(Points(c.hundredths), c.points);
  }
}

// The stall clocks run on the system's unbiased interrupt time, in 100 ns.
TEST(GuardianRules, TheStallClocksMilliseconds) {
  const struct {
    uint64_t hundred_ns, ms;
  } cases[] = {{0, 0}, {9'999, 0}, {10'000, 1}, {10'000'000, 1'000}, {36'000'000'000, 3'600'000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hundred_ns);
    EXPECT_EQ(StallClockMs(c.hundred_ns), c.ms);
  }
}

// A wait that took more than two looks' time overslept: the machine slept.
// A look late by a hair less is a busy machine, not a sleep.
TEST(GuardianRules, AWaitOversleptOnlyPastTwoLooks) {
  const struct {
    uint64_t waited, wait;
    bool overslept;
  } cases[] = {{1000, 1000, false}, {2000, 1000, false}, {2001, 1000, true}, {30000, 1000, true},
               {200, 100, false},   {201, 100, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.waited << " of " << c.wait);
    EXPECT_EQ(Overslept(c.waited, c.wait), c.overslept);
  }
}

TEST(GuardianRules, FaultCodes) {
  const struct {
    uint32_t code;
    bool fault;
  } cases[] = {{0, false},          {1, false},         {0x40000015, false}, {0x80000003, false},
               {0xBFFFFFFF, false}, {0xC0000000, true}, {0xC0000005, true},  {0xC0000409, true},
               {0xC0000374, true},  {0xC000013A, false}, {0xE04C5601, true}, {0xFFFFFFFF, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code);
    EXPECT_EQ(IsFaultCode(c.code), c.fault);
  }
}

TEST(GuardianRules, EachSwitchCarriesThreeHandlesAndNothingElse) {
  const GuardianHandles handles{0x1c4, 0x1c8, 0xffffffff12};
  const std::wstring guardian = GuardianArguments(GuardianStep::Guardian, handles);
  const std::wstring starter = GuardianArguments(GuardianStep::Starter, handles);
  EXPECT_EQ(guardian, L"/lumaveil-guardian:1c4,1c8,ffffffff12");
  EXPECT_EQ(starter, L"/lumaveil-guardian-starter:1c4,1c8,ffffffff12");
  EXPECT_EQ(ParseGuardianSwitch(guardian), (GuardianStart{GuardianStep::Guardian, handles}));
  EXPECT_EQ(ParseGuardianSwitch(L"  " + guardian + L" "), (GuardianStart{GuardianStep::Guardian, handles}));
  EXPECT_EQ(ParseGuardianSwitch(starter), (GuardianStart{GuardianStep::Starter, handles}));
  for (const wchar_t* other : {L"", L"/log", L"/lumaveil-guardian:", L"/lumaveil-guardian:1c4,1c8",
                               L"/lumaveil-guardian:1c4,1c8,1cc /log", L"/log /lumaveil-guardian:1c4,1c8,1cc",
                               L"/lumaveil-guardian:1c4,0,1cc", L"/lumaveil-guardian:1c4,1c8,1cg",
                               L"/lumaveil-guardian:1c4,,1cc", L"/lumaveil-guardian:11112222333344445,1,1",
                               L"/LUMAVEIL-GUARDIAN:1,2,3", L"/lumaveil-guardian-starter:1c4,1c8",
                               L"/lumaveil-guardian-start:1,2,3", L"/lumaveil-guardian-starter1,2,3"}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(ParseGuardianSwitch(other), std::nullopt);
  }
}

TEST(GuardianRules, WindowsOwnModulesLieInTheWindowsFolder) {
  const struct {
    const wchar_t* path;
    bool windows;
  } cases[] = {
      {L"C:\\windows\\system32\\ntdll.dll", true},     {L"C:\\WINDOWS\\SysWOW64\\kernelbase.dll", true},
      {L"c:\\Windows\\System32\\user32.dll", true},    {L"C:\\Windows.old\\system32\\x.dll", false},
      {L"C:\\WindowsApps\\x.dll", false},              {L"Z:\\work\\app\\quorvane.dll", false},
      {L"C:\\Program Files\\Quorvane\\lumaveil.exe", false}, {L"C:\\Windows", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.path, c.path + wcslen(c.path)));
    EXPECT_EQ(IsWindowsModule(c.path, L"C:\\Windows"), c.windows);
    EXPECT_EQ(IsWindowsModule(c.path, L"C:\\Windows\\"), c.windows);
  }
  EXPECT_FALSE(IsWindowsModule(L"C:\\Windows\\x.dll", L""));
}

TEST(GuardianRules, AReturnAddressFollowsACall) {
  using Bytes = std::array<uint8_t, kCallBytes>;
  const struct {
    const char* name;
    Bytes before;
    bool call;
  } cases[] = {
      {"call rel32", {0x90, 0x90, 0xE8, 0x10, 0x20, 0x30, 0x40}, true},
      {"call [rip+disp32]", {0x90, 0xFF, 0x15, 0x10, 0x20, 0x30, 0x40}, true},
      {"call rax", {0x90, 0x90, 0x90, 0x90, 0x90, 0xFF, 0xD0}, true},
      {"call r8 (REX)", {0x90, 0x90, 0x90, 0x90, 0x41, 0xFF, 0xD0}, true},
      {"call [rax]", {0x90, 0x90, 0x90, 0x90, 0x90, 0xFF, 0x10}, true},
      {"call [rax+8]", {0x90, 0x90, 0x90, 0x90, 0xFF, 0x50, 0x08}, true},
      {"call [rsp]", {0x90, 0x90, 0x90, 0x90, 0xFF, 0x14, 0x24}, true},
      {"call [rsp+8]", {0x90, 0x90, 0x90, 0xFF, 0x54, 0x24, 0x08}, true},
      {"call [rax+disp32]", {0x90, 0xFF, 0x90, 0x00, 0x01, 0x00, 0x00}, true},
      {"call [rax*8+disp32]", {0xFF, 0x94, 0xC5, 0x00, 0x01, 0x00, 0x00}, true},
      {"jmp [rip+disp32] is no call", {0x90, 0xFF, 0x25, 0x10, 0x20, 0x30, 0x40}, false},
      {"jmp rax is no call", {0x90, 0x90, 0x90, 0x90, 0x90, 0xFF, 0xE0}, false},
      {"push rbp; mov rbp, rsp: a function's start", {0xCC, 0xCC, 0xCC, 0xCC, 0x55, 0x48, 0x89}, false},
      {"padding", {0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FollowsACall(c.before), c.call);
  }
}

TEST(GuardianRules, TheModuleAThreadWaitsInIsTheFirstNotWindowsOwnUpItsStack) {
  const StackModule modules[] = {
      {0x7ff800000000, 0x200000, true},   // ntdll
      {0x7ff700000000, 0x300000, true},   // kernelbase
      {0x6ffc0000, 0x24000, false},       // quorvane.dll
      {0x140000000, 0x9d000, false},      // lumaveil.exe
  };
  const uint64_t ntdll = 0x7ff800001000, kernelbase = 0x7ff700002000, host = 0x6ffc1382, program = 0x140001234;
  const uint64_t program_data = 0x140090000;  // a pointer into the program that no call precedes
  auto returns = [&](uint64_t word) { return word != program_data; };
  const struct {
    const char* name;
    uint64_t instruction;
    std::vector<uint64_t> stack;
    std::optional<size_t> module;
  } cases[] = {
      {"waiting in the system, called from the host", ntdll, {0, kernelbase, 42, host, program}, 2},
      {"busy in the host itself", host, {program}, 2},
      {"a stale pointer that no call precedes is passed over", ntdll, {program_data, kernelbase, host}, 2},
      {"called from the program", ntdll, {kernelbase, program, host}, 3},
      {"Windows' own modules only", ntdll, {kernelbase, 0, 1}, std::nullopt},
      {"an empty stack", ntdll, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WaitingModule(c.instruction, c.stack, modules, returns), c.module);
  }
}

// The program's side of the guardian.
class FakeGuardianProcess final : public GuardianProcess {
 public:
  Journal journal;
  std::deque<bool> launches_work;  // per launch; an empty queue: it works
  std::optional<uint32_t> ended;
  uint32_t next_id = 52;

  std::optional<uint32_t> Launch(std::string& why) override {
    const bool works = launches_work.empty() || launches_work.front();
    if (!launches_work.empty()) launches_work.pop_front();
    journal.push_back("launch");
    if (!works) {
      why = "error 5";
      return std::nullopt;
    }
    ended.reset();
    return next_id++;
  }
  std::optional<uint32_t> Ended() override { return ended; }
  void Signal() override { journal.push_back("signal"); }
};

struct LinkFixture {
  FakeGuardianProcess process;
  DiagnosticLog log{[] { return int64_t{0}; }};
  int sent_again = 0;
  GuardianLink link{process, &log, [this] { ++sent_again; }};
  std::unique_ptr<GuardianSection> section = NewSection(0, 0, 0);
};

TEST(GuardianLink, KeepsTheSectionCurrentAndBeats) {
  LinkFixture f;
  // Before the panel shows: kept until the section is there.
  f.link.VolumeSending(20, 80);
  f.link.VolumeSent(20, true, 2000);
  f.link.ScreenShows(204);
  f.link.Start(f.section.get(), 0);
  EXPECT_EQ(f.section->volume_cap, 80);
  EXPECT_EQ(f.section->level_confirmed, 20);
  EXPECT_EQ(f.section->read_back, 2000);
  EXPECT_EQ(f.section->level_in_flight, -1);
  EXPECT_EQ(f.section->overlay_alpha, 204u);
  f.link.VolumeSending(100, 80);
  EXPECT_EQ(f.section->level_in_flight, 100);
  EXPECT_EQ(f.section->volume_writer, static_cast<uint32_t>(VolumeWriter::UiThread));
  f.link.VolumeSent(100, true, std::nullopt);
  EXPECT_EQ(f.section->level_confirmed, 100);
  EXPECT_EQ(f.section->read_back, -1);
  EXPECT_EQ(f.section->level_in_flight, -1);
  EXPECT_EQ(f.section->volume_writer, static_cast<uint32_t>(VolumeWriter::None));
  f.link.ScreenShows(0);
  EXPECT_EQ(f.section->overlay_alpha, 0u);
  const uint32_t before = f.section->heartbeat;
  f.link.Beat(1000);
  f.link.Beat(2000);
  EXPECT_EQ(f.section->heartbeat, before + 2);
  EXPECT_EQ(f.section->ended_through_exit, 0u);
  f.link.EndedThroughExit();
  EXPECT_EQ(f.section->ended_through_exit, 1u);
  EXPECT_EQ(f.log.TakePending(), "       0 guardian started, process 52\r\n");
}

// A level shown is the UI thread answering: after a stall its heartbeat
// moves before the level is written, so that the guardian does not take the
// first level for a frozen program's; a clear screen, or a level right
// after a beat, moves nothing. The count moves with or without a section,
// as the program's own watch reads it either way.
TEST(GuardianLink, ALevelShownAfterAStallMovesTheHeartbeatFirst) {
  LinkFixture f;
  f.link.Start(f.section.get(), 0);
  f.link.Beat(1000);
  (void)f.log.TakePending();
  const uint32_t beat = f.section->heartbeat;
  f.link.UiThreadShows(200, 1100);
  EXPECT_EQ(f.section->heartbeat, beat) << "a beat just came";
  f.link.UiThreadShows(0, 13000);
  EXPECT_EQ(f.section->heartbeat, beat) << "clear";
  EXPECT_EQ(f.section->overlay_alpha, 0u);
  f.link.UiThreadShows(200, 13000);
  EXPECT_EQ(f.section->heartbeat, beat + 1);
  EXPECT_EQ(f.section->overlay_alpha, 200u);
  EXPECT_EQ(f.link.Beats().load(), f.section->heartbeat);
  EXPECT_EQ(f.log.TakePending(), "       0 the user-interface thread answers again after 12000 ms\r\n");

  LinkFixture none;
  none.link.Beat(1000);
  EXPECT_EQ(none.link.Beats().load(), 1u);
}

// A guardian that ended is replaced once; one that ends again is not, and
// the program goes on.
TEST(GuardianLink, ADeadGuardianIsToldAndReplacedOnce) {
  LinkFixture f;
  f.link.Start(f.section.get(), 0);
  f.link.Beat(1000);
  f.process.ended = 1;
  f.link.Beat(2000);
  EXPECT_TRUE(f.link.Running());
  f.link.Beat(3000);
  f.process.ended = 0xC0000005;
  f.link.Beat(4000);
  EXPECT_FALSE(f.link.Running());
  f.link.Beat(5000);
  EXPECT_EQ(f.process.journal, (Journal{"launch", "launch"}));
  EXPECT_EQ(f.log.TakePending(),
            "       0 guardian started, process 52\r\n"
            "       0 the guardian ended, exit code 0x00000001: another started, process 53\r\n"
            "       0 the guardian ended, exit code 0xC0000005, a second time: none started again; faults are "
            "handled inside the program\r\n");

  LinkFixture refused;
  refused.process.launches_work = {true, false};
  refused.link.Start(refused.section.get(), 0);
  refused.process.ended = 1;
  refused.link.Beat(1000);
  EXPECT_FALSE(refused.link.Running());
  refused.link.Beat(2000);
  EXPECT_EQ(refused.process.journal, (Journal{"launch", "launch"}));
  EXPECT_EQ(refused.log.TakePending(),
            "       0 guardian started, process 52\r\n"
            "       0 the guardian ended, exit code 0x00000001: another could not be started: error 5; faults are "
            "handled inside the program\r\n");

  LinkFixture never;
  never.process.launches_work = {false};
  never.link.Start(never.section.get(), 0);
  never.link.Beat(1000);
  EXPECT_EQ(never.process.journal, (Journal{"launch"}));
  EXPECT_EQ(never.log.TakePending(),
            "       0 guardian not started: error 5; faults are handled inside the program\r\n");
}

// The UI thread stood still: how long goes to the log; where the guardian
// set full volume meanwhile, the volume is sent again at once.
TEST(GuardianLink, AfterAStandstillTheLogSaysHowLongAndTheVolumeIsSentAgain) {
  LinkFixture f;
  f.link.Start(f.section.get(), 0);
  (void)f.log.TakePending();
  f.link.Beat(1000);
  f.link.Beat(2000);
  f.link.Beat(6999);  // late, but not a hang
  EXPECT_EQ(f.log.TakePending(), "");
  f.section->stall_restores = 1;  // the guardian restored full volume
  f.link.Beat(14200);
  EXPECT_EQ(f.sent_again, 1);
  f.link.Beat(15200);
  f.link.Beat(21000);  // stood still, the volume was not lowered: only the time
  EXPECT_EQ(f.sent_again, 1);
  EXPECT_EQ(f.log.TakePending(),
            "       0 the user-interface thread answers again after 7201 ms; the guardian set full volume "
            "meanwhile: the volume is sent again\r\n"
            "       0 the user-interface thread answers again after 5800 ms\r\n");

  // Stood still before its first beat: counted from the start.
  LinkFixture early;
  early.link.Start(early.section.get(), 500);
  (void)early.log.TakePending();
  early.section->stall_restores = 1;
  early.link.Beat(13000);
  EXPECT_EQ(early.sent_again, 1);
  EXPECT_EQ(early.log.TakePending(),
            "       0 the user-interface thread answers again after 12500 ms; the guardian set full volume "
            "meanwhile: the volume is sent again\r\n");
}

// A level below 0 (a progressive step's) reaches a device as silence: the
// section keeps it as 0, never as the -1 of "nothing sent yet", whether it
// came before the guardian started or after, so that the guardian puts the
// volume back. One that no path took leaves the level before it.
TEST(GuardianLink, ALevelBelowZeroIsKeptAsSilenceNeverAsNothingSent) {
  struct Case {
    const char* name;
    std::function<void(GuardianLink&, GuardianSection*)> run;
    int32_t confirmed, in_flight;
    bool restored;
  } const cases[] = {
      {"taken before the guardian started",
       [](GuardianLink& link, GuardianSection* section) {
         link.VolumeSending(-5, 100);
         link.VolumeSent(-5, true, std::nullopt);
         link.Start(section, 0);
       },
       0, -1, true},
      {"taken after it started",
       [](GuardianLink& link, GuardianSection* section) {
         link.Start(section, 0);
         link.VolumeSending(-5, 100);
         link.VolumeSent(-5, true, std::nullopt);
       },
       0, -1, true},
      {"on its way as the program ended",
       [](GuardianLink& link, GuardianSection* section) {
         link.Start(section, 0);
         link.VolumeSending(100, 100);
         link.VolumeSent(100, true, 10000);
         link.VolumeSending(-5, 100);
       },
       100, 0, true},
      {"taken by no path, over full",
       [](GuardianLink& link, GuardianSection* section) {
         link.Start(section, 0);
         link.VolumeSending(100, 100);
         link.VolumeSent(100, true, 10000);
         link.VolumeSending(-5, 100);
         link.VolumeSent(-5, false, std::nullopt);
       },
       100, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinkFixture f;
    c.run(f.link, f.section.get());
    EXPECT_EQ(f.section->level_confirmed, c.confirmed);
    EXPECT_EQ(f.section->level_in_flight, c.in_flight);
    LetGoOfVolumeFields(*f.section);
    FakeWorld world(*f.section);
    world.exit_code = 1;
    Guardian(*f.section, world, "1.3.7").Run();
    EXPECT_EQ(std::ranges::count(world.journal, "set 100"), c.restored ? 1 : 0);
  }
}

TEST(GuardianLink, AHangReportIsAskedOfTheGuardianThroughTheSection) {
  LinkFixture f;
  f.link.RequestHangReport(40, "the host call");  // not started yet
  f.link.Start(f.section.get(), 0);
  f.link.RequestHangReport(40, "the host call qvAPIGetFeedbackStatus has not returned for 5 s");
  EXPECT_EQ(f.section->hang_thread_id, 40u);
  EXPECT_STREQ(f.section->hang_waiting_in, "the host call qvAPIGetFeedbackStatus has not returned for 5 s");
  EXPECT_EQ(f.section->hang_request, 1u);
  f.link.RequestHangReport(41, std::string(1000, 'x'));  // cut to its room
  EXPECT_EQ(std::string(f.section->hang_waiting_in), std::string(kWaitingInRoom - 1, 'x'));
  EXPECT_EQ(f.section->hang_request, 2u);
  EXPECT_EQ(f.process.journal, (Journal{"launch", "signal", "signal"}));
  EXPECT_EQ(f.log.TakePending(),
            "       0 no hang report of thread 40: no guardian runs to write one\r\n"
            "       0 guardian started, process 52\r\n");
}

// One device that the program sets and the guardian reads, both through
// Core Audio's scalar.
struct OneDevice final : VolumePaths {
  class Endpoint final : public EndpointVolume {
   public:
    explicit Endpoint(float& level) : level_(level) {}
    void SetMasterVolumeLevelScalar(float level) override { level_ = level; }
    float GetMasterVolumeLevelScalar() override { return level_; }
    int32_t LatestResult() const override { return kAudioOk; }

   private:
    float& level_;
  };
  float level = 1.0f;
  std::unique_ptr<DefaultDeviceWatch> WatchDefaultDevice() override { return nullptr; }
  std::unique_ptr<EndpointVolume> NewEndpointVolume() override { return std::make_unique<Endpoint>(level); }
  int16_t SetMixerVolume(int32_t&) override { return 0; }
};

// The program's read-back after its set, as the section keeps it, and the
// guardian's own reading of the device are in one unit: a device left
// where the program set it, or within a point of it, is restored; one the
// user moved further is left there.
TEST(GuardianAtTheEnd, ItsReadingOfTheDeviceAndTheProgramsReadBackAreInOneUnit) {
  const struct {
    const char* name;
    std::optional<float> moved_to;
    bool restored;
  } cases[] = {
      {"where the program set it", std::nullopt, true},
      {"half a point up", 0.205f, true},
      {"a point up", 0.21f, true},
      {"a point and a half up", 0.215f, false},
      {"down to 5", 0.05f, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OptionsRecord options;
    options.AudioActive = 1;
    options.UseEndpointVolume = -1;
    options.VolumeMaximum = 100;
    OneDevice device;
    VolumeOutput output(options, device);
    FakeGuardianProcess process;
    GuardianLink link(process, nullptr, {});
    auto section = NewSection();
    link.Start(section.get(), 0);
    output.WatchedBy(&link);
    int32_t inhibit = 20;
    (void)output.SetVolume(inhibit);
    if (c.moved_to) device.level = *c.moved_to;

    FakeWorld world(*section);
    world.exit_code = 1;
    OneDevice::Endpoint guardians(device.level);
    world.device_level = ReadDeviceLevel(guardians);
    Guardian(*section, world, "1.3.7").Run();
    EXPECT_EQ(std::ranges::count(world.journal, "set 100"), c.restored ? 1 : 0);
  }
}

}  // namespace
