#pragma once
// The program's texts for people are kept whole, a {} for each value, each
// beside the rule that shows it: the start-up messages and the panel's
// line in app/frm_main.h, the host's texts in host/host_codes.h,
// host/host_watch.h and host/startup_deadline.h, the screens' in
// overlay/screen_cover.h and overlay/framed_screen.h, the settings' in
// settings/data_folder.h, the panel's labels in app/panel_layout.h, the
// guardian's in guardian/guardian.h, and the notes' in
// diagnostics/crash_report.cpp. The user guide's test holds the guide to
// them. FillIn puts the values in.

#include <initializer_list>
#include <string>
#include <string_view>

// The text with each {} replaced by the next value, in order; a {} without
// a value is left as it stands.
[[nodiscard]] inline std::string FillIn(std::string_view text, std::initializer_list<std::string_view> values) {
  std::string filled;
  const std::string_view* next = values.begin();
  for (size_t at = 0;;) {
    const size_t blank = text.find("{}", at);
    if (blank == std::string_view::npos || next == values.end()) {
      filled += text.substr(at);
      return filled;
    }
    filled += text.substr(at, blank - at);
    filled += *next++;
    at = blank + 2;
  }
}
