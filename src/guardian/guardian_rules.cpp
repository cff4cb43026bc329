/*
 * Decides, without calling the system, what the guardian and the program's own watch act on. The
 * volume rules turn the section's raw values into a clamped ProgramVolume and that into a
 * decision, while the paired write functions keep those values readable at every step. The rest
 * judges exit codes and heartbeats, writes and parses the guardian's switch, and finds the module
 * a hanging thread waits in. Only HeartbeatWatch keeps state between calls; the volume writers
 * change nothing but the section they are given.
 */
#include "guardian/guardian_rules.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace {

constexpr uint32_t kFirstFaultCode = 0xC0000000;
constexpr uint32_t kControlCExit = 0xC000013A;  // STATUS_CONTROL_C_EXIT
// More than this far from the level read after the program's last set, the
// device was moved by someone else: hundredths of a point.
constexpr int32_t kMovedBeyond = 100;

int32_t Clamp(int32_t value, int32_t low, int32_t high) { return std::min(std::max(value, low), high); }

// Folds A to Z alone; other letters compare as they stand.
wchar_t Lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

// Subtracting the base, rather than adding the size to it, cannot overflow. With base 0x1000 and
// size 0x200, 0x11FF is inside and 0x1200 is not.
std::optional<size_t> ModuleOf(uint64_t address, std::span<const StackModule> modules) {
  for (size_t i = 0; i < modules.size(); ++i) {
    if (address >= modules[i].base && address - modules[i].base < modules[i].size) return i;
  }
  return std::nullopt;
}

}  // namespace

// Negative values become nullopt, and levels above 100 become 100. A read-back outside 0 to 10000
// is dropped instead of clamped, since a clamped one would be compared with the device as if it
// had been measured.
ProgramVolume ReadProgramVolume(const GuardianSection& section) {
  ProgramVolume v;
  v.full = Clamp(SectionRead(section.volume_cap), 0, 100);
  const int32_t confirmed = SectionRead(section.level_confirmed);
  if (confirmed >= 0) v.confirmed = Clamp(confirmed, 0, 100);
  const int32_t read_back = SectionRead(section.read_back);
  if (read_back >= 0 && read_back <= 10000) v.read_back = read_back;
  const int32_t in_flight = SectionRead(section.level_in_flight);
  if (in_flight >= 0) v.in_flight = Clamp(in_flight, 0, 100);
  v.by_watch = SectionRead(section.confirmed_by) == static_cast<uint32_t>(VolumeWriter::ScreenWatch);
  return v;
}

namespace {

// An unknown level does not count as below.
bool Below(const std::optional<int32_t>& level, int32_t full) { return level && *level < full; }

}  // namespace

bool Lowered(const ProgramVolume& volume) {
  return Below(volume.confirmed, volume.full) || Below(volume.in_flight, volume.full);
}

VolumeDecision DecideVolume(const ProgramVolume& volume, std::optional<int32_t> device_now) {
  if (!Lowered(volume)) return VolumeDecision::LeaveNotLowered;
  // Only a lower level in flight decides here; one at full goes on to the comparison with the
  // device.
  if (Below(volume.in_flight, volume.full)) return VolumeDecision::Restore;
  // What cannot be read on either side cannot show a change by the user.
  if (!volume.read_back || !device_now) return VolumeDecision::Restore;
  // With a read-back of 4000, a device at 4100 is still the program's own level and is restored;
  // at 4101 it counts as moved.
  return std::abs(*device_now - *volume.read_back) > kMovedBeyond ? VolumeDecision::LeaveMovedByUser
                                                                  : VolumeDecision::Restore;
}

// 4249 gives 42 and 4250 gives 43. Meant for levels of 0 or more, as the division cuts toward
// zero.
int32_t Points(int32_t hundredths) { return (hundredths + 50) / 100; }

// One atomic swap from None, so of two writers asking at once one gets the fields. It does not
// nest: the holder asking again gets false too.
bool TakeVolumeFields(GuardianSection& section, VolumeWriter writer) {
  return SectionSwap(section.volume_writer, static_cast<uint32_t>(VolumeWriter::None), static_cast<uint32_t>(writer));
}

// Does not check who holds the fields, so only the holder may call it.
void LetGoOfVolumeFields(GuardianSection& section) { SectionWrite(section.volume_writer, VolumeWriter::None); }

void WriteVolumeSending(GuardianSection& section, int32_t level, int32_t cap) {
  // The cap goes first: a program that ends between the two writes leaves no new level in flight
  // to be judged against the old cap.
  SectionWrite(section.volume_cap, cap);
  // A negative level reaches the device as silence: kept as 0, never as
  // "none".
  SectionWrite(section.level_in_flight, std::max(level, 0));
}

void WriteVolumeSent(GuardianSection& section, int32_t level, bool taken, std::optional<int32_t> read_back,
                     VolumeWriter by) {
  if (taken) {
    // Never the new level beside the old one's read-back.
    SectionWrite(section.read_back, -1);
    SectionWrite(section.level_confirmed, std::max(level, 0));
    SectionWrite(section.read_back, read_back.value_or(-1));
    SectionWrite(section.confirmed_by, by);
  }
  // Last, so that a program ending anywhere above still shows the level in flight, and a lower one
  // is restored whatever the read-back says. A set not taken ends here too, with the earlier
  // confirmed level left standing.
  SectionWrite(section.level_in_flight, -1);
}

bool IsFaultCode(uint32_t exit_code) {
  return exit_code >= kFirstFaultCode && exit_code != kControlCExit;
}
static_assert(kEndedByGuardianCode < kFirstFaultCode, "the guardian's end is no fault");

// The first look only notes the beat. With after_ms_ 5000 and beat 7 first seen at 1000, a look at
// 6000 gives Stopped, one at 7000 None, and beat 8 at 8000 Resumed. Beats are compared for change,
// not size, so the counter may wrap.
HeartbeatWatch::Change HeartbeatWatch::Observe(uint64_t now_ms, uint32_t beat) {
  if (beat_ != beat) {
    const bool was_stopped = beat_.has_value() && stopped_;
    beat_ = beat;
    moved_at_ = now_ms;
    stopped_ = false;
    return was_stopped ? Change::Resumed : Change::None;
  }
  if (stopped_ || now_ms - moved_at_ < after_ms_) return Change::None;
  stopped_ = true;
  return Change::Stopped;
}

// Forgets a stop without telling Resumed. The next look takes even an unchanged beat as new and
// counts from its own time.
void HeartbeatWatch::Restart() {
  beat_.reset();
  stopped_ = false;
}

bool Overslept(uint64_t waited_ms, uint64_t wait_ms) { return waited_ms > kOversleptLooks * wait_ms; }

std::wstring GuardianArguments(GuardianStep step, const GuardianHandles& h) {
  const std::wstring_view name = step == GuardianStep::Starter ? kGuardianStarterSwitch : kGuardianSwitch;
  // The longest text fits: 27 characters of switch, three times 16 digits, two commas and the NUL
  // make 78.
  wchar_t text[96];
  std::swprintf(text, std::size(text), L"%ls%llx,%llx,%llx", std::wstring(name).c_str(),
                static_cast<unsigned long long>(h.process), static_cast<unsigned long long>(h.section),
                static_cast<unsigned long long>(h.event));
  return text;
}

std::optional<GuardianStart> ParseGuardianSwitch(std::wstring_view line) {
  while (!line.empty() && (line.front() == L' ' || line.front() == L'\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == L' ' || line.back() == L'\t')) line.remove_suffix(1);
  GuardianStart start;
  if (line.starts_with(kGuardianStarterSwitch)) {
    start.step = GuardianStep::Starter;
    line.remove_prefix(kGuardianStarterSwitch.size());
  } else if (line.starts_with(kGuardianSwitch)) {
    line.remove_prefix(kGuardianSwitch.size());
  } else {
    return std::nullopt;
  }
  uint64_t values[3] = {};
  for (int i = 0; i < 3; ++i) {
    size_t digits = 0;
    uint64_t value = 0;
    // Sixteen hex digits fill 64 bits, so value cannot overflow. A seventeenth stays in the line
    // and fails the comma or end check below.
    while (digits < line.size() && digits < 16) {
      const wchar_t c = Lower(line[digits]);
      const int digit = c >= L'0' && c <= L'9' ? c - L'0' : c >= L'a' && c <= L'f' ? c - L'a' + 10 : -1;
      if (digit < 0) break;
      value = value * 16 + static_cast<uint64_t>(digit);
      ++digits;
    }
    // A zero handle is refused like a missing one.
    if (digits == 0 || value == 0) return std::nullopt;
    line.remove_prefix(digits);
    values[i] = value;
    if (i < 2) {
      if (line.empty() || line.front() != L',') return std::nullopt;
      line.remove_prefix(1);
    }
  }
  if (!line.empty()) return std::nullopt;
  start.handles = {values[0], values[1], values[2]};
  return start;
}

bool IsWindowsModule(std::wstring_view path, std::wstring_view folder) {
  while (!folder.empty() && folder.back() == L'\\') folder.remove_suffix(1);
  // The backslash must follow the folder's name at once, so C:\Windows2\a.dll is not in
  // C:\Windows. The size check comes first and keeps the index inside the path.
  if (folder.empty() || path.size() <= folder.size() || path[folder.size()] != L'\\') return false;
  for (size_t i = 0; i < folder.size(); ++i) {
    if (Lower(path[i]) != Lower(folder[i])) return false;
  }
  return true;
}

// The length of the call is unknown, so each possible length is tried backwards from the address.
// FF 54 24 08 matches with FF at 4: 0x54 & 0x38 is 0x10 and 0x54 & 0xC7 is 0x44. Other bytes may
// match by chance, so true means likely, not proven.
bool FollowsACall(std::span<const uint8_t, kCallBytes> b) {
  // Indexed from the end: b[kCallBytes - n] is the byte n before the address.
  auto at = [&](size_t n) { return b[kCallBytes - n]; };
  auto call_modrm = [](uint8_t modrm) { return (modrm & 0x38) == 0x10; };  // FF /2
  if (at(5) == 0xE8) return true;                                          // call rel32
  if (at(2) == 0xFF && call_modrm(at(1)) && (at(1) & 0xC0) == 0xC0) return true;  // call reg
  if (at(3) == 0xFF && call_modrm(at(2)) && (at(2) & 0xC0) == 0x40) return true;  // call [reg+disp8]
  if (at(3) == 0xFF && call_modrm(at(2)) && (at(2) & 0xC7) == 0x04) return true;  // call [sib]
  // Low bits 4 and 5 are left out because a SIB byte or a 32-bit displacement would follow, making
  // the call longer than two bytes.
  if (at(2) == 0xFF && call_modrm(at(1)) && (at(1) & 0xC0) == 0x00 && (at(1) & 0x07) != 0x04 &&
      (at(1) & 0x07) != 0x05) {
    return true;  // call [reg]
  }
  if (at(4) == 0xFF && call_modrm(at(3)) && (at(3) & 0xC7) == 0x44) return true;  // call [sib+disp8]
  if (at(6) == 0xFF && call_modrm(at(5)) && ((at(5) & 0xC7) == 0x05 || (at(5) & 0xC0) == 0x80)) {
    return true;  // call [rip+disp32] / [abs32], call [reg+disp32]
  }
  if (at(7) == 0xFF && call_modrm(at(6)) && (at(6) & 0xC7) == 0x84) return true;  // call [sib+disp32]
  return false;
}

std::optional<size_t> WaitingModule(uint64_t instruction, std::span<const uint64_t> stack,
                                    std::span<const StackModule> modules,
                                    const std::function<bool(uint64_t)>& returns) {
  // The instruction is where the thread stands, not a return address, so returns is not asked
  // about it.
  if (const auto m = ModuleOf(instruction, modules); m && !modules[*m].windows) return m;
  for (const uint64_t word : stack) {
    const auto m = ModuleOf(word, modules);
    // returns comes last, so it is asked only about words that lie in a module outside Windows.
    if (m && !modules[*m].windows && returns(word)) return m;
  }
  return std::nullopt;
}
