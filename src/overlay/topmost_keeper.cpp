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

namespace {

// "(Qt5QWindowIcon, vlc.exe)"; the class alone for a program the system
// will not name.
std::string ClassAndProgram(const WindowAbove& window) {
  std::string text = "(" + window.class_name;
  if (!window.program.empty()) text += ", " + window.program;
  return text + ")";
}

}  // namespace

std::string DescribeWindow(const WindowAbove& window) {
  return "\"" + window.title + "\" " + ClassAndProgram(window);
}

std::string LogWindowName(const WindowAbove& window) {
  return "a window " + ClassAndProgram(window);
}

namespace {

bool Shell(const WindowAbove& window) { return window.shell || OneOf(window.program, kShellPrograms); }

bool Fought(const WindowAbove& window, const Stacking& stacking, bool covering_screen) {
  if (window.own || window.cloaked || OneOf(window.class_name, kNeverFoughtClasses)) return false;
  // The taskbar of a covered screen would leave a strip of it undimmed;
  // elsewhere the shell's windows are the user's own business.
  if (Shell(window) && !(covering_screen && OneOf(window.class_name, kTaskbarClasses))) return false;
  return Overlap(window.shown, stacking.shown);
}

}  // namespace

std::optional<Covering> FoughtWindow(const Stacking& stacking, bool covering_screen) {
  if (!stacking.topmost) {
    constexpr std::string_view kOutOfBand = "every window: it had been put out of the topmost band";
    return Covering{nullptr, std::string(kOutOfBand), std::string(kOutOfBand)};
  }
  for (const WindowAbove& window : stacking.above) {
    if (Fought(window, stacking, covering_screen)) {
      return Covering{window.handle, DescribeWindow(window), LogWindowName(window)};
    }
  }
  return std::nullopt;
}

RaisePlan PlanRaise(const Stacking& stacking, const Covering& fought, bool covering_screen) {
  const auto& above = stacking.above;
  const auto at = std::ranges::find(above, fought.window, &WindowAbove::handle);
  if (fought.window == nullptr || at == above.end()) return {};
  // What the raise must leave above the overlay; the shell's windows stay
  // above it by their band.
  const auto kept = [&](const WindowAbove& w) { return !Shell(w) && !Fought(w, stacking, covering_screen); };
  if (std::any_of(above.begin(), at, kept)) return {RaisePlan::Kind::PutBeneath, fought.window};
  if (const auto anchor = std::find_if(at + 1, above.end(), kept); anchor != above.end()) {
    return {RaisePlan::Kind::Below, anchor->handle};
  }
  return {};
}

TopmostKeeper::Step TopmostKeeper::Look(int64_t now_ms, const std::optional<Covering>& above,
                                        WindowHandle foreground) {
  // The trainee clicked the window since the last look: it came over the
  // overlay as the foreground window does, not of its own will.
  const bool clicked = above && above->window == foreground && foreground != foreground_;
  foreground_ = foreground;
  // Moves judged by now, of windows no longer the one above: seen through.
  std::erase_if(moves_, [&](const Move& m) {
    return now_ms - m.sent_ms >= kMoveJudgedAfterMs && (!above || m.window != above->window);
  });
  if (!above) {
    moves_.clear();
    insisting_.reset();
    why_ = Insistence::None;
    vain_looks_ = 0;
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
    vain_looks_ = 0;
    if (insisting_) {
      insisting_.reset();
      why_ = Insistence::None;
    }
  }
  if (const auto move = std::ranges::find(moves_, above->window, &Move::window); move != moves_.end()) {
    // Not done yet: waited for, not asked again.
    if (now_ms - move->sent_ms < kMoveJudgedAfterMs) return Step::Nothing;
    moves_.erase(move);
    put_above_ = false;
    InVain(*above, above->answers ? Insistence::HigherBand : Insistence::DoesNotMove);
  }
  if (put_above_) {
    if (!clicked) take_backs_.push_back(now_ms);
    put_above_ = false;
  }
  std::erase_if(take_backs_, [&](int64_t at) { return now_ms - at >= kTakeBackSpanMs; });
  if (insisting_) {
    *insisting_ = *above;  // a title that changes (a player's time)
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
  if (!above) {
    vain_looks_ = 0;
    return;
  }
  InVain(*above, Insistence::HigherBand);
}

void TopmostKeeper::MoveSent(int64_t now_ms, WindowHandle window) {
  last_raise_ = now_ms;
  raising_ = true;
  // As if done: should the window come back above once it was, it took
  // the top back.
  put_above_ = true;
  moves_.push_back({window, now_ms});
}

void TopmostKeeper::InVain(const Covering& above, Insistence why) {
  // Named already, it stays named as it was; else out of reach once that
  // held at every look of a run.
  if (insisting_ || ++vain_looks_ < kVainLooksToInsist) return;
  counted_ = above.window;
  take_backs_.clear();
  insisting_ = above;
  why_ = why;
}
