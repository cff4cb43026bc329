#pragma once
// The guardian as the program's side sees it: the section's values the
// program keeps current, the heartbeat its UI thread advances from a timer
// of its own, a dead guardian replaced once, and the hang reports the
// program asks for.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "audio/volume_output.h"
#include "diagnostics/diagnostic_log.h"
#include "diagnostics/hang_reports.h"
#include "guardian/guardian_section.h"

// The guardian's process, started and watched by the program.
class GuardianProcess {
 public:
  virtual ~GuardianProcess() = default;
  // Starts a guardian over the section; its process id, or nullopt and why not.
  [[nodiscard]] virtual std::optional<uint32_t> Launch(std::string& why) = 0;
  // Its exit code once it has ended; nullopt while it runs.
  [[nodiscard]] virtual std::optional<uint32_t> Ended() = 0;
  // Wakes it: the section holds something for it.
  virtual void Signal() = 0;
};

class GuardianLink final : public VolumeWatch, public HangReports {
 public:
  // log: the diagnostics log, or nullptr; send_volume_again: the volume's
  // last level sent once more (VolumeOutput::SendAgain).
  GuardianLink(GuardianProcess& process, DiagnosticLog* log, std::function<void()> send_volume_again);

  // Once the panel shows: the section, its written-once values filled in,
  // gets the kept-current ones, and the guardian starts. Without a section
  // (the system would not make one) no guardian can start: the log says so.
  // now_ms: on the heartbeat's clock (Beat).
  void Start(GuardianSection* section, uint64_t now_ms);
  // The UI thread's heartbeat, about every kHeartbeatIntervalMs, on a clock
  // that stands still while the machine sleeps. Tells the log how long the
  // thread stood still where it did for kHangAfterMs or more, and sends the
  // volume again where the guardian set full volume meanwhile; replaces a
  // guardian that ended, once.
  void Beat(uint64_t now_ms);
  // Exit, the close box and a session end, once full volume is back: the
  // guardian then ends and does nothing.
  void EndedThroughExit();
  // The heartbeat's count, for the program's own watch of its UI thread,
  // which needs it with or without a guardian.
  [[nodiscard]] const std::atomic<uint32_t>& Beats() const { return beats_; }
  // Whether a guardian runs, as the last beat saw it.
  [[nodiscard]] bool Running() const { return running_; }

  // The section's volume fields are taken from VolumeSending to VolumeSent:
  // the program's watch of this thread does not write them meanwhile, and a
  // set of its own is waited for first.
  void VolumeSending(int32_t level, int32_t cap) override;
  void VolumeSent(int32_t level, bool taken, std::optional<int32_t> read_back) override;
  void RequestHangReport(uint32_t thread_id, std::string_view waiting_in) override;
  // What the overlay shows: its alpha, 0 while clear, hidden or closed. From
  // whichever thread changed it.
  void ScreenShows(uint8_t alpha) noexcept;
  // The same from the UI thread, which a level shown proves to answer: where
  // a beat is due, the heartbeat moves before the level is written, so that
  // no look in between takes the first level after a stall for a program
  // frozen with its screen dark (the heartbeat's timer message comes last
  // in the thread's queue). At most one extra beat per heartbeat interval.
  void UiThreadShows(uint8_t alpha, uint64_t now_ms);

 private:
  void Log(const std::string& text) const;

  GuardianProcess& process_;
  DiagnosticLog* log_;  // not owned
  std::function<void()> send_volume_again_;
  std::atomic<GuardianSection*> section_{nullptr};  // not owned; none until Start
  bool running_ = false;
  int launches_ = 0;
  // Kept until the section is there.
  int32_t cap_ = 100, confirmed_ = -1, read_back_ = -1;
  std::atomic<uint32_t> alpha_{0};
  std::atomic<uint32_t> beats_{0};
  std::optional<uint64_t> last_beat_ms_;
  uint32_t stall_restores_seen_ = 0;
};
