// Feeds arbitrary texts to the simulated host's script parser, as its session
// script and as its control file, and evaluates the timeline they make at
// times from the start to far beyond any rule. The sanitizers report what
// goes wrong; bad lines must carry their line numbers.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "session.h"

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The first half is the session, the rest the control file's overrides.
  const std::string_view session = text.substr(0, size / 2);
  const std::string_view control = text.substr(size / 2);

  hostsim::Timeline timeline(hostsim::Session::parse(session));
  const hostsim::Session overrides = hostsim::Session::parse(control);
  for (const auto& bad : overrides.bad_lines()) Require(bad.line > 0);
  timeline.set_overrides(overrides, 1000);

  double amplitudes[hostsim::kChannelCount];
  for (const int64_t t : {int64_t{0}, int64_t{999}, int64_t{1000}, int64_t{1} << 40, int64_t{1} << 52}) {
    (void)timeline.system(t);
    (void)timeline.feedback(t);
    (void)timeline.version(t);
    (void)timeline.delay(t);
    (void)timeline.hanging(t);
    timeline.amplitudes(t, amplitudes);
  }
  return 0;
}
