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

// The UI thread's heartbeat comes about every second; the guardian looks as
// often, and takes 5 s without one for a hang.
inline constexpr uint32_t kHeartbeatIntervalMs = 1000;
inline constexpr uint32_t kGuardianLookMs = 1000;
inline constexpr uint64_t kHangAfterMs = 5000;

// The volume as the program left it, from the section, clamped.
struct ProgramVolume {
  int32_t full = 100;                 // what Exit sets: 100, capped at the maximum volume
  std::optional<int32_t> sent;        // the last level that reached a path
  std::optional<int32_t> read_back;   // the device's level after that set, in hundredths of a point
};
[[nodiscard]] ProgramVolume ReadProgramVolume(const GuardianSection& section);

// Whether the program left it below what Exit would set.
[[nodiscard]] bool Lowered(const ProgramVolume& volume);

enum class VolumeDecision {
  LeaveNotLowered,   // the program had not lowered it
  LeaveMovedByUser,  // the device moved more than 1 point from the program's last set: the user's doing
  Restore,           // full volume, capped as at exit
};
// device_now: the device's level in hundredths of a point; nullopt where it
// cannot be read, as where the program's own read-back could not be.
[[nodiscard]] VolumeDecision DecideVolume(const ProgramVolume& volume, std::optional<int32_t> device_now);

// An exit code that tells of a fault: 0xC0000000 and above (a fail-fast's
// 0xC0000409 among them), but for Ctrl+C's 0xC000013A, which is no fault.
[[nodiscard]] bool IsFaultCode(uint32_t exit_code);

// The heartbeat as the guardian sees it, on a clock that stands still while
// the machine sleeps: stopped once it has not moved for kHangAfterMs of
// looking, told once per stop; going again once it moves after that.
class HeartbeatWatch {
 public:
  enum class Change { None, Stopped, Resumed };
  [[nodiscard]] Change Observe(uint64_t now_ms, uint32_t beat);

 private:
  std::optional<uint32_t> beat_;
  uint64_t moved_at_ = 0;
  bool stopped_ = false;
};

// How the program starts its guardian: the switch, which users never type,
// and the three inherited handles' values.
struct GuardianHandles {
  uint64_t process = 0;
  uint64_t section = 0;
  uint64_t event = 0;
  bool operator==(const GuardianHandles&) const = default;
};
inline constexpr std::wstring_view kGuardianSwitch = L"/lumaveil-guardian:";
// The arguments after the exe's name.
[[nodiscard]] std::wstring GuardianArguments(const GuardianHandles& handles);
// The handles when the command line is the guardian's, and nothing else.
[[nodiscard]] std::optional<GuardianHandles> ParseGuardianSwitch(std::wstring_view command_line);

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
