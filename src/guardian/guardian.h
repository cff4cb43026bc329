#pragma once
// The guardian: a second copy of the program's exe that watches the
// program from outside and leaves nothing low however the program ends.
//
// It waits on the program's process and an event, and looks at the
// heartbeat about every second. When the program ends without Exit it
// restores full volume (unless the program had not lowered it, or the user
// moved it since), writes a note for an exit code that is a fault's, and
// the log's last line. It writes the dump and the note of a fault the
// program hands over, and of a hang: the heartbeat stopped for 5 s (then it
// restores full volume once), or a thread the program says is stuck. A
// program whose heartbeat has stood still for 10 s while its overlay is not
// clear is frozen whole, its own watch included, so nothing inside can clear
// the screen: the guardian ends it, unless a debugger holds it. After a wait
// that overslept (the machine slept) every stall clock starts again. After
// Exit it ends at once and does nothing.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "diagnostics/build_id.h"
#include "diagnostics/crash_report.h"
#include "guardian/guardian_rules.h"
#include "guardian/guardian_section.h"

// What the guardian does to the world, and sees of it.
class GuardianWorld {
 public:
  enum class Wake { ProgramEnded, Signalled, TimedOut };

  virtual ~GuardianWorld() = default;
  // Waits for the program's process to end or its event, at most timeout_ms.
  [[nodiscard]] virtual Wake Wait(uint32_t timeout_ms) = 0;
  // Milliseconds on a clock that stands still while the machine sleeps.
  [[nodiscard]] virtual uint64_t NowMs() = 0;
  [[nodiscard]] virtual WallTime LocalTime() = 0;
  // The program's exit code, once it has ended.
  [[nodiscard]] virtual uint32_t ExitCode() = 0;
  [[nodiscard]] virtual bool DebuggerAttached() = 0;
  // Ends the program's process with that exit code; whether it could.
  [[nodiscard]] virtual bool EndProgram(uint32_t exit_code) = 0;
  // The output device's level, in hundredths of a point; nullopt where it
  // cannot be read.
  [[nodiscard]] virtual std::optional<int32_t> DeviceLevel() = 0;
  // Sets the level through an endpoint object (or the mixer) of its own.
  [[nodiscard]] virtual FaultVolume SetVolume(int32_t level) = 0;
  // The module holding facts.address in the program: facts' module, offset
  // and version.
  virtual void PlaceInProgram(FaultFacts& facts) = 0;
  // The build id of the program's exe, which is the guardian's own.
  [[nodiscard]] virtual BuildIdText ProgramBuildId() = 0;
  // The first module on that thread's stack that is not Windows' own;
  // empty for none.
  [[nodiscard]] virtual std::string WaitingModule(uint32_t thread_id) = 0;
  // A report's files (ReportFiles): the dump of the program, with the
  // exception at those pointers in the program where given (0: none), and
  // the note made by note from the dump's outcome. The note's path, as the
  // log writes paths; empty where none could be written.
  [[nodiscard]] virtual std::string WriteReport(ReportKind kind, const WallTime& time, bool dump,
                                                uint64_t exception_pointers, uint32_t thread_id,
                                                const std::function<std::string(DumpOutcome)>& note) = 0;
  // A line of the program's diagnostics log, on its clock; nothing without /log.
  virtual void Log(std::string_view event) = 0;
};

inline constexpr std::string_view kStoppedAnswering = "the user-interface thread has answered no message for 5 s";
// Followed by the exit code it ended the program with.
inline constexpr std::string_view kEndedFrozen =
    "the program has answered nothing for 10 s with its overlay not clear: the guardian ended it, exit code ";

class Guardian {
 public:
  // program_version: for the notes, beside the world's ProgramBuildId.
  Guardian(GuardianSection& section, GuardianWorld& world, std::string program_version);

  // Watches until the program's process has ended, and does what is due then.
  void Run();

 private:
  void OnSignal();
  void TakeFault();
  void TakeHangRequest();
  void LookAtHeartbeat();
  void EndFrozenProgram();
  void ProgramEnded();
  // Full volume where the program had lowered it and the user has not moved it since.
  [[nodiscard]] FaultVolume FullVolume();
  // The report's files and the log's line. dump: of the program as it
  // stands; none once it has ended.
  [[nodiscard]] std::string HangReport(std::string_view what, uint32_t thread_id, std::string_view waiting_in,
                                       const FaultVolume& volume, bool dump = true);

  GuardianSection& section_;
  GuardianWorld& world_;
  std::string version_;
  const BuildIdText build_id_;
  const uint32_t ui_thread_;
  const int bits_;
  HeartbeatWatch heartbeat_{kHangAfterMs};
  HeartbeatWatch frozen_{kEndFrozenAfterMs};
  // What the guardian did for the volume at the heartbeat's stop, until it
  // moves again: the program has not set it since.
  std::optional<FaultVolume> stall_volume_;
  // The module the frozen program's UI thread waited in, once it was ended.
  std::optional<std::string> ended_frozen_;
  uint32_t hang_requests_seen_;
  // A fault handed over and reported: its line goes last in the log, once
  // the program has ended.
  std::optional<std::string> fault_line_;
};
