#pragma once
// The small section of memory the program shares with its guardian: plain
// values, written without locks, each read and written whole (atomically).
// The guardian trusts none of them to be whole after a fault: it clamps
// every number it reads and ends every text it copies.

#include <atomic>
#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kGuardianSectionMagic = 0x4456474C;  // "LGVD"
// Room for a path of any length Windows takes, its NUL included.
inline constexpr size_t kSectionPathRoom = 32768;
inline constexpr size_t kWaitingInRoom = 256;

enum class SectionOutputPath : uint32_t { Endpoint = 0, Mixer = 1 };

// A fault handed over to the guardian, as far as it has gone; or handled
// by the fault path inside the program, where the guardian did not take it.
enum class FaultHandover : uint32_t { None = 0, Signalled = 1, Taken = 2, Done = 3, Inside = 4 };

struct GuardianSection {
  // Written once, before the guardian starts; read once by it.
  uint32_t magic;
  uint32_t size;
  uint32_t program_id;
  uint32_t ui_thread_id;
  uint32_t bits;
  uint32_t output_path;  // SectionOutputPath
  // The diagnostics log's clock, so that the guardian's lines read as the
  // program's: the performance counter at its 0, and its frequency.
  alignas(8) int64_t log_clock_start;
  alignas(8) int64_t log_clock_frequency;
  wchar_t report_folder[kSectionPathRoom];  // the settings' folder
  wchar_t log_path[kSectionPathRoom];       // empty without /log

  // Kept current by the program. The volume's four fields have one writer
  // at a time (volume_writer): the UI thread, or the program's watch of it
  // while that thread stands still. A set is written as in flight before
  // its call; once the path took it, the read-back goes unknown, the level
  // is confirmed, then the read-back is written; then nothing is in flight.
  int32_t volume_cap;       // Options.VolumeMaximum
  int32_t level_confirmed;  // the last level a path took; -1: none yet
  int32_t read_back;        // the device's level read after that set, in hundredths of a point; -1: unreadable
  int32_t level_in_flight;  // a level on its way down a path; -1: none
  uint32_t volume_writer;   // VolumeWriter
  uint32_t confirmed_by;    // the VolumeWriter that confirmed the level
  uint32_t heartbeat;   // advanced by the UI thread's own timer
  uint32_t ended_through_exit;  // 1 once Exit has put full volume back
  // What the overlay shows: its alpha, 0 while it is clear, hidden or
  // closed. Written by whichever thread changed it.
  uint32_t overlay_alpha;
  // Written by the guardian as it starts: the program watches it by its id,
  // as its parent is gone.
  uint32_t guardian_id;

  // A fault handed over by the fault path.
  uint32_t fault_state;  // FaultHandover
  uint32_t fault_thread_id;
  uint32_t fault_code;
  uint32_t fault_access_known;
  alignas(8) uint64_t fault_pointers;  // the program's EXCEPTION_POINTERS
  alignas(8) uint64_t fault_address;
  alignas(8) uint64_t fault_access_kind;
  alignas(8) uint64_t fault_access_address;

  // A hang report the program asks for: the fields, then the count bumped.
  uint32_t hang_request;
  uint32_t hang_thread_id;
  char hang_waiting_in[kWaitingInRoom];

  // Told back by the guardian: how often it restored full volume while the
  // heartbeat stood still.
  uint32_t stall_restores;
};

// Whole reads and writes of one value of the section.
template <typename T>
[[nodiscard]] T SectionRead(const T& field) {
  static_assert(std::atomic_ref<T>::is_always_lock_free);
  return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_acquire);
}

template <typename T, typename V>
void SectionWrite(T& field, V value) {
  static_assert(std::atomic_ref<T>::is_always_lock_free);
  std::atomic_ref<T>(field).store(static_cast<T>(value), std::memory_order_release);
}

// Sets field to value where it still holds expected; whether it did.
template <typename T, typename V>
[[nodiscard]] bool SectionSwap(T& field, V expected, V value) {
  static_assert(std::atomic_ref<T>::is_always_lock_free);
  T was = static_cast<T>(expected);
  return std::atomic_ref<T>(field).compare_exchange_strong(was, static_cast<T>(value), std::memory_order_acq_rel);
}
