#pragma once
// The watch over the thread that calls the host: a call that has not
// returned within kHostDeadlineMs is a host that is not answering; one that
// waits kHangReportAfterMs is worth a hang report. The watch only decides;
// the engine acts on its steps.

#include <cstdint>
#include <optional>
#include <string_view>

#include "host/host_tick.h"

inline constexpr int64_t kHostDeadlineMs = 2000;
inline constexpr int64_t kHangReportAfterMs = 5000;

// The status line while a call waits past the deadline.
inline constexpr std::string_view kNotAnsweringText = "Quorvane is not answering";

enum class HostCall : uint8_t { ReportVersion, GetSystemStatus, GetFeedbackStatus, GetAmplitudeValues, SetLumaveilStatus };

// The library's own name of the function, as support would look it up.
[[nodiscard]] std::string_view HostCallName(HostCall call);

// A call into the host that has not returned yet. Calls are numbered in the
// order they are made, from 1.
struct HostCallUnderWay {
  HostCall call = HostCall::GetSystemStatus;
  uint64_t number = 0;
  int64_t since_ms = 0;  // a steady clock
};

// A call that returned after the deadline or later.
struct HostCallTook {
  uint64_t number = 0;
  int64_t ms = 0;
};

// The host thread's calls as a look finds them.
struct HostCallState {
  int64_t now_ms = 0;  // the same clock
  uint32_t thread_id = 0;  // the thread that makes the calls
  std::optional<HostCallUnderWay> under_way;
  std::optional<HostCallTook> last_late;  // the latest call that returned late
};

class HostWatch {
 public:
  enum class Step : uint8_t {
    Nothing,
    NotAnswering,      // the call under way passed the deadline
    AskForHangReport,  // it has waited kHangReportAfterMs: ask once
    Answered,          // the call that was not answering returned
  };

  // At most one step per look; a look that finds several due gives the
  // next one at the next look.
  [[nodiscard]] Step Look(const HostCallState& state);

  [[nodiscard]] bool NotAnswering() const { return waiting_.has_value(); }
  // The call that is not answering, or the last that was not.
  [[nodiscard]] HostCall Call() const { return call_; }
  // After Answered: how long the call took.
  [[nodiscard]] int64_t Waited() const { return waited_ms_; }
  // Whether the reading holds the answer of a call that came after the
  // deadline: the outputs must not follow an answer that late.
  [[nodiscard]] bool Late(const HostReading& reading) const;

 private:
  std::optional<HostCallUnderWay> waiting_;  // past the deadline, not returned yet
  bool reported_ = false;
  std::optional<uint64_t> late_number_;  // the latest call that passed the deadline
  HostCall call_ = HostCall::GetSystemStatus;
  int64_t waited_ms_ = 0;
};
