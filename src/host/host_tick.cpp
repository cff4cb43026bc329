/*
 * Fills the caller's reading, asking for the system status first: any value but 1 ends the tick
 * with feedback and amplitudes left as they were.
 */
#include "host/host_tick.h"

#include "host/host_codes.h"

void ReadTick(HostLink& host, TickCalls calls, HostReading& reading) {
  reading.calls = calls;
  reading.system = host.qvAPIGetSystemStatus();
  if (reading.system != kSystemReceivingData) return;
  if (calls == TickCalls::Feedback) {
    reading.feedback = host.qvAPIGetFeedbackStatus();
    return;
  }
  // An index the host leaves alone reads 0.
  reading.amplitudes.fill(0.0);
  host.qvAPIGetAmplitudeValues(reading.amplitudes.data());
}
