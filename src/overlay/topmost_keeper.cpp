#include "overlay/topmost_keeper.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace {

// Windows that come and go or speak for another program: dialogs (an
// alarm, a system-modal box), menus, tooltips and their shadows, drop-down
// lists, the popups of XAML apps.
constexpr std::array<std::string_view, 6> kNeverFoughtClasses = {
    "#32770", "#32768", "tooltips_class32", "SysShadow", "ComboLBox", "Xaml_WindowedPopupClass"};

constexpr std::array<std::string_view, 2> kTaskbarClasses = {"Shell_TrayWnd", "Shell_SecondaryTrayWnd"};

// The shell's programs besides the shell's own process: Start, search,
// notifications and flyouts, the touch keyboard and the emoji panel, the
// on-screen keyboard, the lock screen.
constexpr std::array<std::string_view, 11> kShellPrograms = {
    "explorer.exe",   "shellexperiencehost.exe", "startmenuexperiencehost.exe", "searchhost.exe",
    "searchapp.exe",  "searchui.exe",            "textinputhost.exe",           "tabtip.exe",
    "osk.exe",        "lockapp.exe",             "shellhost.exe"};

bool SameLetters(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

template <size_t N>
bool OneOf(std::string_view name, const std::array<std::string_view, N>& names) {
  return std::ranges::any_of(names, [&](std::string_view n) { return SameLetters(name, n); });
}

bool Overlap(const ScreenRect& a, const ScreenRect& b) {
  const int64_t left = std::max<int64_t>(a.left, b.left);
  const int64_t right = std::min<int64_t>(int64_t{a.left} + a.width, int64_t{b.left} + b.width);
  const int64_t top = std::max<int64_t>(a.top, b.top);
  const int64_t bottom = std::min<int64_t>(int64_t{a.top} + a.height, int64_t{b.top} + b.height);
  return left < right && top < bottom;
}

}  // namespace

std::string DescribeWindow(const WindowAbove& window) {
  std::string name = "\"" + window.title + "\" (" + window.class_name;
  if (!window.program.empty()) name += ", " + window.program;
  return name + ")";
}

std::optional<Covering> FoughtWindow(const Stacking& stacking, bool covering_screen) {
  if (!stacking.topmost) return Covering{nullptr, "every window: it had been put out of the topmost band"};
  for (const WindowAbove& window : stacking.above) {
    if (window.cloaked || OneOf(window.class_name, kNeverFoughtClasses)) continue;
    const bool shell = window.shell || OneOf(window.program, kShellPrograms);
    // The taskbar of a covered screen would leave a strip of it undimmed;
    // elsewhere the shell's windows are the user's own business.
    if (shell && !(covering_screen && OneOf(window.class_name, kTaskbarClasses))) continue;
    if (Overlap(window.shown, stacking.shown)) return Covering{window.handle, DescribeWindow(window)};
  }
  return std::nullopt;
}

TopmostKeeper::Step TopmostKeeper::Look(int64_t now_ms, const std::optional<Covering>& above) {
  if (!above) {
    insisting_.reset();
    why_ = Insistence::None;
    if (raising_ && now_ms - *last_raise_ >= kTopmostQuietMs) {
      raising_ = false;
      return Step::RaisesEnded;
    }
    return Step::Nothing;
  }
  if (counted_ != above->window) {
    // Another window: its take-backs are counted from none.
    counted_ = above->window;
    take_backs_.clear();
    put_above_ = false;
    if (insisting_) {
      insisting_.reset();
      why_ = Insistence::None;
    }
  }
  if (put_above_) {
    take_backs_.push_back(now_ms);
    put_above_ = false;
  }
  std::erase_if(take_backs_, [&](int64_t at) { return now_ms - at >= kTakeBackSpanMs; });
  if (insisting_) {
    insisting_->name = above->name;  // a title that changes (a player's time)
  } else if (take_backs_.size() >= kTakeBacksToInsist) {
    insisting_ = above;
    why_ = Insistence::TakesTopBack;
  }
  if (insisting_ && last_raise_ && now_ms - *last_raise_ < kInsistingRaiseGapMs) return Step::Nothing;
  return Step::Raise;
}

void TopmostKeeper::Raised(int64_t now_ms, const std::optional<Covering>& above) {
  last_raise_ = now_ms;
  raising_ = true;
  put_above_ = !above.has_value();
  if (above) {
    // Still above straight after the raise: out of reach.
    counted_ = above->window;
    take_backs_.clear();
    insisting_ = above;
    why_ = Insistence::HigherBand;
  }
}
