#pragma once
// Keeping the overlay above windows that other programs make topmost later
// (a player's "always on top", a borderless game), and saying so when it
// cannot.
//
// What is fought: a topmost window of another program that shows over the
// overlay, tool windows (mini-players) among them, and, while the overlay
// covers a screen, that screen's taskbar. Never fought: cloaked windows,
// other programs' dialogs (an alarm stays readable), menus, tooltips, and
// the shell's own windows (notifications, flyouts, Start).
//
// Where: a raise keeps everything never fought above the overlay. The
// overlay goes just below the lowest window above the fought one that is not
// fought; where such a window lies between the fought one and the overlay
// (a player over an alarm over the overlay), the fought window goes just
// beneath the overlay instead. The shell's windows are never an anchor:
// they sit in a band of their own, where a move does nothing.
//
// A window is put beneath the overlay by its own program's thread, when that
// thread next reads its messages: the move is asked for and judged at a
// later look, never waited for, so that a program that does not answer (a
// game loading, one "Not Responding") never holds up this one. One move per
// window is on its way at a time; one not seen done at the first look
// kMoveJudgedAfterMs after it was a raise in vain: of a window that will not
// lie beneath, where its program has read its messages since, else of one
// whose program does not answer.
//
// When: a window that comes over the overlay has it put back on top at
// once. A window that came over it by becoming the foreground window since
// the last look (the trainee clicked it) is put back beneath all the same,
// but that take-back is not counted. A window insists when it is still above straight after the raises
// of three looks running (it sits in a band above every topmost window, where a raise changes nothing)
// or when it has taken the top back 3 times within 2 s (a game that makes
// itself topmost every frame). Against it the overlay is raised at most
// once every 10 s, so it never flashes, and the panel names the window so
// that the clinician knows the trainee's screen is not dimmed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "overlay/overlay_ports.h"

inline constexpr int64_t kTakeBackSpanMs = 2000;
inline constexpr size_t kTakeBacksToInsist = 3;
inline constexpr int64_t kInsistingRaiseGapMs = 10000;
// A run of raises ends when the overlay has stayed on top this long.
inline constexpr int64_t kTopmostQuietMs = 2000;
// Looks running whose raises were all in vain before a window counts as out
// of reach: on a busy machine a window that takes the top back every frame
// can do so between a raise and the look straight after it, not at every look.
inline constexpr int kVainLooksToInsist = 3;
inline constexpr int64_t kMoveJudgedAfterMs = 1000;

// A window over the overlay that it goes back above.
struct Covering {
  WindowHandle window = nullptr;  // none: the overlay itself was put out of the topmost band
  std::string name;               // for the panel (DescribeWindow)
  std::string log_name;           // for the log (LogWindowName)
  // Its program has read its messages since it was last asked to move:
  // a move it did not keep was its own doing.
  bool answers = true;
  friend bool operator==(const Covering&, const Covering&) = default;
};

// The panel's name of a window, on the clinician's own screen: its title,
// class and program, "\"VLC media player\" (Qt5QWindowIcon, vlc.exe)".
[[nodiscard]] std::string DescribeWindow(const WindowAbove& window);

// The log's name of a window: its class and program, never its title,
// which may name a patient or the film of a session, and the log is what
// a clinic sends to support. "a window (Qt5QWindowIcon, vlc.exe)".
[[nodiscard]] std::string LogWindowName(const WindowAbove& window);

// The nearest window above the overlay that it fights, judged on what
// shows of both; covering_screen: the overlay covers a whole monitor, whose
// taskbar is then fought too.
[[nodiscard]] std::optional<Covering> FoughtWindow(const Stacking& stacking, bool covering_screen);

// How the overlay goes back above the window a look found: the plan for
// FoughtWindow's answer on the same stacking.
struct RaisePlan {
  enum class Kind : uint8_t {
    Top,          // to the top of the topmost band
    Below,        // just below window
    PutBeneath,   // window goes just beneath the overlay
  };
  Kind kind = Kind::Top;
  WindowHandle window = nullptr;
  friend bool operator==(const RaisePlan&, const RaisePlan&) = default;
};
[[nodiscard]] RaisePlan PlanRaise(const Stacking& stacking, const Covering& fought, bool covering_screen);

enum class Insistence : uint8_t {
  None,
  TakesTopBack,  // takes the top back again and again
  HigherBand,    // a raise leaves it above: it sits in a band above the topmost
  DoesNotMove,   // it does not go beneath when asked: its program does not answer
};

class TopmostKeeper {
 public:
  enum class Step : uint8_t { Nothing, Raise, RaisesEnded };

  // A look at now_ms found this window over the overlay, or none, and that
  // foreground window. Raise: put the overlay on top now, then tell Raised
  // what a look straight after finds. RaisesEnded: it has stayed on top
  // since the last raise.
  [[nodiscard]] Step Look(int64_t now_ms, const std::optional<Covering>& above, WindowHandle foreground = nullptr);
  void Raised(int64_t now_ms, const std::optional<Covering>& above);
  // Instead of Raised: the raise asked window to go beneath the overlay,
  // which its program does when it reads its messages.
  void MoveSent(int64_t now_ms, WindowHandle window);

  // The window that keeps the overlay from the top, while one does.
  [[nodiscard]] const std::optional<Covering>& Insisting() const { return insisting_; }
  [[nodiscard]] Insistence Why() const { return why_; }

 private:
  std::optional<Covering> insisting_;
  Insistence why_ = Insistence::None;
  std::optional<WindowHandle> counted_;  // the window whose take-backs are counted
  std::vector<int64_t> take_backs_;      // within the last kTakeBackSpanMs
  bool put_above_ = false;               // the last raise put the overlay above it
  int vain_looks_ = 0;                   // looks running whose raise left it above
  std::optional<int64_t> last_raise_;
  bool raising_ = false;  // a run of raises goes on
  WindowHandle foreground_ = nullptr;  // as the last look found it
  struct Move {
    WindowHandle window;
    int64_t sent_ms;
  };
  std::vector<Move> moves_;  // on their way

  // A raise of a look, or a move, left it above.
  void InVain(const Covering& above, Insistence why);
};
