#pragma once
// Reports of a thread that hangs, written from outside the process: a stuck
// process cannot be trusted to write its own.

#include <cstdint>
#include <string_view>

class HangReports {
 public:
  virtual ~HangReports() = default;
  // thread_id: the thread that waits; waiting_in: what it waits for, in the
  // program's words (the host call, say), for the note. One report per hang:
  // the caller asks once.
  virtual void RequestHangReport(uint32_t thread_id, std::string_view waiting_in) = 0;
};
