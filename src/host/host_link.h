#pragma once
// QuorvaneDLL: the five calls into the host library, as the program sees them.

#include <cstdint>

inline constexpr int kAmplitudeCount = 257;  // indices 0-256

class HostLink {
 public:
  virtual ~HostLink() = default;
  virtual void ReportVersion(int32_t& major, int32_t& minor, int32_t& revision) = 0;
  virtual int32_t qvAPIGetSystemStatus() = 0;
  virtual int32_t qvAPIGetFeedbackStatus() = 0;
  // values points at the first of kAmplitudeCount doubles.
  virtual void qvAPIGetAmplitudeValues(double* values) = 0;
  virtual void qvAPISetLumaveilStatus(int32_t status) = 0;
};
