// Windows Error Reporting is asked to queue a critical report, not to show
// it; nothing turns the system's error boxes off. Wine has no error
// reporting, so a fake stands in for the system's call.

#include "app/win32/error_reporting.h"

#include <gtest/gtest.h>

namespace {

DWORD flags_asked = 0;
int calls = 0;
HRESULT answer = S_OK;

HRESULT WINAPI FakeWerSetFlags(DWORD flags) {
  flags_asked = flags;
  ++calls;
  return answer;
}

TEST(ErrorReporting, AsksForQueuedReportsOnlyAndTellsTheLog) {
  const UINT mode_before = GetErrorMode();
  answer = S_OK;
  EXPECT_EQ(QueueErrorReports(FakeWerSetFlags), "error reporting: a critical report is queued, not shown");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(flags_asked, 0x2u) << "WER_FAULT_REPORTING_FLAG_QUEUE and nothing else";
  answer = E_ACCESSDENIED;
  EXPECT_EQ(QueueErrorReports(FakeWerSetFlags), "error reporting: queuing refused, HRESULT 0x80070005");
  EXPECT_EQ(QueueErrorReports(nullptr), "error reporting: this Windows has none to set");
  EXPECT_EQ(GetErrorMode(), mode_before) << "no error mode";
}

}  // namespace
