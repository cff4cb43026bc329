#include "guardian/guardian.h"

#include <algorithm>
#include <array>
#include <utility>

#include "diagnostics/diagnostic_log.h"

namespace {

constexpr size_t kNoteRoom = 4096;

std::string Note(const FaultFacts& facts, std::string_view version) {
  std::array<char, kNoteRoom> text;
  return std::string(FormatCrashNote(facts, version, text));
}

std::string Note(const HangFacts& facts, std::string_view version) {
  std::array<char, kNoteRoom> text;
  return std::string(FormatHangNote(facts, version, text));
}

// What the program wrote of the thread it says hangs, ended within its room.
std::string WaitingIn(const GuardianSection& section) {
  const char* text = section.hang_waiting_in;
  return std::string(text, std::find(text, text + kWaitingInRoom, '\0'));
}

}  // namespace

Guardian::Guardian(GuardianSection& section, GuardianWorld& world, std::string program_version)
    : section_(section),
      world_(world),
      version_(std::move(program_version)),
      build_id_(world.ProgramBuildId()),
      ui_thread_(section.ui_thread_id),
      bits_(section.bits == 32 ? 32 : 64),
      hang_requests_seen_(SectionRead(section.hang_request)) {}

void Guardian::Run() {
  for (;;) {
    const uint64_t before = world_.NowMs();
    const GuardianWorld::Wake wake = world_.Wait(kGuardianLookMs);
    if (Overslept(world_.NowMs() - before, kGuardianLookMs)) {
      // A false hang after a sleep is a fault of its own.
      heartbeat_.Restart();
      frozen_.Restart();
    }
    switch (wake) {
      case GuardianWorld::Wake::ProgramEnded:
        ProgramEnded();
        return;
      case GuardianWorld::Wake::Signalled:
        OnSignal();
        break;
      case GuardianWorld::Wake::TimedOut:
        break;
    }
    // A fault handed over stops the UI thread for good: no hang to see.
    if (!fault_line_) LookAtHeartbeat();
  }
}

void Guardian::OnSignal() {
  // Taken only while the program still waits for it: one that gave up
  // has taken it back, and handles it itself.
  if (SectionSwap(section_.fault_state, FaultHandover::Signalled, FaultHandover::Taken)) TakeFault();
  if (SectionRead(section_.hang_request) != hang_requests_seen_) TakeHangRequest();
}

FaultVolume Guardian::FullVolume() {
  using enum FaultVolume::Way;
  const ProgramVolume volume = ReadProgramVolume(section_);
  if (!Lowered(volume)) return {volume.by_watch ? ByWatch : NotLowered, volume.full, 0, true};
  const std::optional<int32_t> device = world_.DeviceLevel();
  if (DecideVolume(volume, device) == VolumeDecision::LeaveMovedByUser) {
    return {MovedByUser, Points(*device), 0, true};
  }
  FaultVolume done = world_.SetVolume(volume.full);
  done.by_guardian = true;
  return done;
}

void Guardian::TakeFault() {
  // The volume first: the dump takes a while.
  const FaultVolume volume = FullVolume();
  FaultFacts f;
  f.time = world_.LocalTime();
  f.bits = bits_;
  f.build_id = build_id_.data();
  f.code = SectionRead(section_.fault_code);
  f.address = SectionRead(section_.fault_address);
  if (SectionRead(section_.fault_access_known) != 0) {
    f.access = {{SectionRead(section_.fault_access_kind), SectionRead(section_.fault_access_address)}};
  }
  world_.PlaceInProgram(f);
  f.thread_id = SectionRead(section_.fault_thread_id);
  f.ui_thread = f.thread_id == ui_thread_;
  f.volume = volume;
  const std::string path =
      world_.WriteReport(ReportKind::Crash, f.time, true, SectionRead(section_.fault_pointers), f.thread_id,
                         [&](DumpOutcome dump) {
                           f.dump = dump;
                           return Note(f, version_);
                         });
  std::string line(512, '\0');
  line.resize(FormatFaultLogLine(f, path, line).size());
  fault_line_ = std::move(line);
  SectionWrite(section_.fault_state, FaultHandover::Done);
}

std::string Guardian::HangReport(std::string_view what, uint32_t thread_id, std::string_view waiting_in,
                                 const FaultVolume& volume, bool dump) {
  HangFacts h;
  h.time = world_.LocalTime();
  h.bits = bits_;
  h.build_id = build_id_.data();
  h.what = what;
  h.thread_id = thread_id;
  h.ui_thread = thread_id == ui_thread_;
  h.waiting_in = waiting_in;
  h.volume = volume;
  const std::string path = world_.WriteReport(ReportKind::Hang, h.time, dump, 0, thread_id, [&](DumpOutcome outcome) {
    h.dump = outcome;
    return Note(h, version_);
  });
  return HangLogLine(h, path);
}

void Guardian::TakeHangRequest() {
  hang_requests_seen_ = SectionRead(section_.hang_request);
  const uint32_t thread = SectionRead(section_.hang_thread_id);
  const std::string what = WaitingIn(section_);
  // The program answers, and sets the volume itself.
  world_.Log(HangReport(what, thread, world_.WaitingModule(thread), {FaultVolume::Way::ProgramAnswers, 0, 0, true}));
}

void Guardian::LookAtHeartbeat() {
  const uint64_t now = world_.NowMs();
  const uint32_t beat = SectionRead(section_.heartbeat);
  // Judged once per stall, as it reaches 10 s: a UI thread that answers
  // again may show its level a moment before its heartbeat moves.
  if (frozen_.Observe(now, beat) == HeartbeatWatch::Change::Stopped && SectionRead(section_.overlay_alpha) != 0 &&
      !world_.DebuggerAttached()) {
    EndFrozenProgram();
    return;
  }
  const HeartbeatWatch::Change change = heartbeat_.Observe(now, beat);
  if (change == HeartbeatWatch::Change::Resumed) stall_volume_.reset();
  if (change != HeartbeatWatch::Change::Stopped) return;
  // Once per stop. The program sends its volume again when it answers.
  const FaultVolume volume = FullVolume();
  stall_volume_ = volume;
  using enum FaultVolume::Way;
  if (volume.way == OwnObject || volume.way == NewObject || volume.way == Mixer) {
    SectionWrite(section_.stall_restores, SectionRead(section_.stall_restores) + 1);
  }
  if (world_.DebuggerAttached()) {
    // A debugger holds the program: its breaks are no hangs to report.
    world_.Log(std::string(kStoppedAnswering) + ", held by a debugger: no hang report; volume: " +
               VolumeText(volume));
    return;
  }
  world_.Log(HangReport(kStoppedAnswering, ui_thread_, world_.WaitingModule(ui_thread_), volume));
}

void Guardian::EndFrozenProgram() {
  // Where it stands, read while it still does.
  const std::string waiting_in = world_.WaitingModule(ui_thread_);
  if (world_.EndProgram(kEndedByGuardianCode)) ended_frozen_ = waiting_in;
}

void Guardian::ProgramEnded() {
  if (SectionRead(section_.ended_through_exit) != 0) return;
  if (ended_frozen_) {
    const std::string what = std::string(kEndedFrozen) + HexCode(kEndedByGuardianCode);
    world_.Log(HangReport(what, ui_thread_, *ended_frozen_, stall_volume_ ? *stall_volume_ : FullVolume(), false));
    return;
  }
  if (fault_line_) {
    world_.Log(*fault_line_);
    return;
  }
  if (SectionRead(section_.fault_state) == static_cast<uint32_t>(FaultHandover::Inside)) {
    // The fault path reported it and set the volume itself; should that
    // have failed, the volume is still put back, without a word.
    (void)FullVolume();
    return;
  }
  const uint32_t code = world_.ExitCode();
  // Set already at the heartbeat's stop, and not since by the program.
  const FaultVolume volume = stall_volume_ ? *stall_volume_ : FullVolume();
  std::string path;
  const bool fault = IsFaultCode(code);
  if (fault) {
    FaultFacts f;
    f.time = world_.LocalTime();
    f.bits = bits_;
    f.build_id = build_id_.data();
    f.code = code;
    f.from_inside = false;
    f.volume = volume;
    path = world_.WriteReport(ReportKind::Crash, f.time, false, 0, 0, [&](DumpOutcome dump) {
      f.dump = dump;
      return Note(f, version_);
    });
  }
  world_.Log(EndedOutsideLogLine(code, fault, volume, path));
}
