/*
 * Turns successive snapshots of the host thread's calls into steps: Look holds on to a call seen
 * past the deadline until a snapshot no longer shows its number, and Late uses that number to pick
 * out readings.
 */
#include "host/host_watch.h"

std::string_view HostCallName(HostCall call) {
  switch (call) {
    case HostCall::ReportVersion: return "ReportVersion";
    case HostCall::GetSystemStatus: return "qvAPIGetSystemStatus";
    case HostCall::GetFeedbackStatus: return "qvAPIGetFeedbackStatus";
    case HostCall::GetAmplitudeValues: return "qvAPIGetAmplitudeValues";
    case HostCall::SetLumaveilStatus: return "qvAPISetLumaveilStatus";
  }
  return "?";
}

HostWatch::Step HostWatch::Look(const HostCallState& state) {
  const std::optional<HostCallUnderWay>& call = state.under_way;
  if (!waiting_) {
    if (!call || state.now_ms - call->since_ms < kHostDeadlineMs) return Step::Nothing;
    waiting_ = call;
    reported_ = false;
    late_number_ = call->number;
    call_ = call->call;
    return Step::NotAnswering;
  }
  if (call && call->number == waiting_->number) {
    if (reported_ || state.now_ms - call->since_ms < kHangReportAfterMs) return Step::Nothing;
    reported_ = true;
    return Step::AskForHangReport;
  }
  // Returned: the thread timed it itself, unless later calls came since.
  const bool timed = state.last_late && state.last_late->number == waiting_->number;
  // Without a matching record the wait is measured up to this look, so it can exceed the call's
  // real time.
  waited_ms_ = timed ? state.last_late->ms : state.now_ms - waiting_->since_ms;
  waiting_.reset();
  return Step::Answered;
}

// With call 7 late, a reading of calls 6 to 7 is late, one of 8 to 9 is not.
bool HostWatch::Late(const HostReading& reading) const {
  return late_number_ && reading.first_call <= *late_number_ && *late_number_ <= reading.last_call;
}
