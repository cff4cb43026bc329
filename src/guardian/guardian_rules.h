#pragma once
// The guardian's rules, apart from the system: what it does with the volume
// when the program ends some other way than through Exit or stops
// answering, which exit codes are faults, when a heartbeat has stopped, how
// it is started, and which module a thread that hangs waits in.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "guardian/guardian_section.h"

// The UI thread's heartbeat comes four times a second (the program's own
// watch of its UI thread reads it too); the guardian looks every second,
// takes 5 s without one for a hang, and ends a program that has stood
// still for 10 s with its overlay not clear: then nothing inside it could
// clear the screen.
inline constexpr uint32_t kHeartbeatIntervalMs = 250;
inline constexpr uint32_t kGuardianLookMs = 1000;
inline constexpr uint64_t kHangAfterMs = 5000;
inline constexpr uint64_t kEndFrozenAfterMs = 10000;
// A wait that took more than this many looks' time overslept: the machine
// slept, or the guardian was held with the program (Modern Standby). Every
// stall clock starts again then.
inline constexpr uint64_t kOversleptLooks = 2;

// The exit code the guardian ends a frozen program with: no fault's.
inline constexpr uint32_t kEndedByGuardianCode = 0x4C564701;

// The volume as the program left it, from the section, clamped.
struct ProgramVolume {
  int32_t full = 100;                 // what Exit sets: 100, capped at the maximum volume
  bool by_watch = false;              // the confirmed level is the watch's full volume
  std::optional<int32_t> confirmed;   // the last level a path took
  std::optional<int32_t> read_back;   // the device's level after that set, in hundredths of a point
  std::optional<int32_t> in_flight;   // a level on its way, which may or may not have landed
};
[[nodiscard]] ProgramVolume ReadProgramVolume(const GuardianSection& section);

// Whether the program may have left it below what Exit would set: the
// confirmed level, or one in flight, is below.
[[nodiscard]] bool Lowered(const ProgramVolume& volume);

enum class VolumeDecision {
  LeaveNotLowered,   // the program had not lowered it
  LeaveMovedByUser,  // the device moved more than 1 point from the program's last set: the user's doing
  Restore,           // full volume, capped as at exit
};
// device_now: the device's level in hundredths of a point; nullopt where it
// cannot be read, as where the program's own read-back could not be. A
// lower level in flight is restored whatever the device says: its set may
// have landed after the read-back.
[[nodiscard]] VolumeDecision DecideVolume(const ProgramVolume& volume, std::optional<int32_t> device_now);

// A device's level in hundredths of a point, in whole points, halves up.
[[nodiscard]] int32_t Points(int32_t hundredths);

// Who writes the section's volume fields.
enum class VolumeWriter : uint32_t { None = 0, UiThread = 1, ScreenWatch = 2 };
// Takes the volume fields for that writer; false while another holds them.
[[nodiscard]] bool TakeVolumeFields(GuardianSection& section, VolumeWriter writer);
void LetGoOfVolumeFields(GuardianSection& section);
// With the fields taken: a set on its way, then its outcome, each write in
// the order that leaves the guardian a true view between any two.
void WriteVolumeSending(GuardianSection& section, int32_t level, int32_t cap);
void WriteVolumeSent(GuardianSection& section, int32_t level, bool taken, std::optional<int32_t> read_back,
                     VolumeWriter by = VolumeWriter::UiThread);

// An exit code that tells of a fault: 0xC0000000 and above (a fail-fast's
// 0xC0000409 among them), but for Ctrl+C's 0xC000013A, which is no fault.
[[nodiscard]] bool IsFaultCode(uint32_t exit_code);

// A heartbeat as one thread sees another's, on a clock that stands still
// while the machine sleeps: stopped once it has not moved for after_ms of
// looking, told once per stop; going again once it moves after that.
class HeartbeatWatch {
 public:
  explicit HeartbeatWatch(uint64_t after_ms = kHangAfterMs) : after_ms_(after_ms) {}
  enum class Change { None, Stopped, Resumed };
  [[nodiscard]] Change Observe(uint64_t now_ms, uint32_t beat);
  // Whether it stands still for after_ms or more, as the last look saw.
  [[nodiscard]] bool Stopped() const { return stopped_; }
  // When the last look saw it move (or first saw it).
  [[nodiscard]] uint64_t MovedAt() const { return moved_at_; }
  // The clock starts again from the next look, as if no beat had been seen.
  void Restart();

 private:
  uint64_t after_ms_;
  std::optional<uint32_t> beat_;
  uint64_t moved_at_ = 0;
  bool stopped_ = false;
};

// The system's unbiased interrupt time, in 100 ns units that do not count
// the machine's sleep, as the stall clocks' milliseconds.
[[nodiscard]] constexpr uint64_t StallClockMs(uint64_t hundred_ns) { return hundred_ns / 10'000; }

// Whether a wait of wait_ms took so long that the stall clocks must start
// again.
[[nodiscard]] bool Overslept(uint64_t waited_ms, uint64_t wait_ms);

// How the program starts its guardian: through a short-lived copy of the
// exe, the starter, which starts the guardian and ends at once, so that
// the guardian has no live parent: ending the program's process tree (Task
// Manager's End task on its group, "End process tree", taskkill /T) leaves
// it running. Each gets a switch, which users never type, and the values of
// the three handles it inherits.
struct GuardianHandles {
  uint64_t process = 0;
  uint64_t section = 0;
  uint64_t event = 0;
  bool operator==(const GuardianHandles&) const = default;
};
enum class GuardianStep : uint8_t { Starter, Guardian };
struct GuardianStart {
  GuardianStep step = GuardianStep::Guardian;
  GuardianHandles handles;
  bool operator==(const GuardianStart&) const = default;
};
inline constexpr std::wstring_view kGuardianStarterSwitch = L"/lumaveil-guardian-starter:";
inline constexpr std::wstring_view kGuardianSwitch = L"/lumaveil-guardian:";
// The arguments after the exe's name.
[[nodiscard]] std::wstring GuardianArguments(GuardianStep step, const GuardianHandles& handles);
// The step and its handles when the command line is one of the two
// switches with its handles, and nothing else.
[[nodiscard]] std::optional<GuardianStart> ParseGuardianSwitch(std::wstring_view command_line);

// Whether a module's file lies in the Windows folder: one of Windows' own.
[[nodiscard]] bool IsWindowsModule(std::wstring_view module_path, std::wstring_view windows_folder);

// Whether the bytes just before an address on a stack end in a call
// instruction (x86 and x86-64: a relative call, or an indirect one through
// a register or memory), so that the address is a return address.
inline constexpr size_t kCallBytes = 7;
[[nodiscard]] bool FollowsACall(std::span<const uint8_t, kCallBytes> before);

// A module of the program as a stack's words are placed in it.
struct StackModule {
  uint64_t base = 0;
  uint64_t size = 0;
  bool windows = false;
};
// The module a thread waits in: the first one, from the instruction where
// it stands and then up its stack's return addresses, that is not Windows'
// own. returns: whether a stack word is a return address. nullopt where
// Windows' modules are all there is.
[[nodiscard]] std::optional<size_t> WaitingModule(uint64_t instruction, std::span<const uint64_t> stack,
                                                  std::span<const StackModule> modules,
                                                  const std::function<bool(uint64_t)>& returns);
