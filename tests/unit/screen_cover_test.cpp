// The covered screen: which monitor is the covered one, when the overlay
// waits for it and when it covers it again, when the panel goes above it,
// and where a framed overlay goes back to, on desktops of mixed scales.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "overlay/screen_cover.h"

namespace {

// The clinician's 4K screen at 150% on the left, the trainee's at 100% on
// the right, in physical pixels.
const Monitor kLeft{"\\\\?\\DISPLAY#GSM5B09#1", "LG HDR 4K", "\\\\.\\DISPLAY1", {0, 0, 3840, 2160}, 144};
// Its rectangle starts at x 3840, exactly where kLeft ends, so the two touch without overlapping.
// The expected positions of the framed overlay further down are worked out from these edges.
const Monitor kRight{"\\\\?\\DISPLAY#DEL41B8#2", "DELL U2720Q", "\\\\.\\DISPLAY2", {3840, 0, 2560, 1440}, 96};

// Takes the monitor by value and returns the changed copy, so kLeft and kRight stay as they are.
// Path, name, rectangle and scale are kept: the result is the same monitor seen on another output.
// Leaving out the last argument also clears the duplicate mark.
Monitor With(Monitor m, const std::string& device, bool duplicate = false) {
  m.device = device;
  m.duplicate = duplicate;
  return m;
}

// A path known on both sides decides alone: with the outputs swapped, the target's path is now on
// DISPLAY1 and that is the answer, while a different monitor on DISPLAY2 is no match at all. The
// device name counts where either side lacks a path, or where several monitors share the one
// looked for.
TEST(ScreenCover, TheMonitorIsFoundByItsPathAndByItsDeviceNameOnlyWhereThereIsNoPath) {
  const CoverTarget right{kRight.path, kRight.name, kRight.device};
  // With neither path nor name, the device name is all there is to match by.
  const CoverTarget old_settings{"", "", kRight.device};
  Monitor left_no_path = kLeft, right_no_path = kRight;
  left_no_path.path.clear(), right_no_path.path.clear();
  // Two monitors of one model whose paths are the same: the output decides.
  const Monitor twin = With(kRight, "\\\\.\\DISPLAY3");
  const struct {
    const char* what;
    CoverTarget target;
    std::vector<Monitor> monitors;
    // Empty where nothing may be found; falling back to some other monitor would put the cover on
    // the wrong screen.
    std::optional<std::string> device;  // of the monitor found
  } cases[] = {
      {"there", right, {kLeft, kRight}, kRight.device},
      {"gone", right, {kLeft}, std::nullopt},
      {"renumbered: the outputs swapped", right,
       {With(kLeft, kRight.device), With(kRight, kLeft.device)}, kLeft.device},
      {"another monitor on its output", right, {kLeft, With(kLeft, kRight.device)}, std::nullopt},
      {"no path kept", old_settings, {kLeft, kRight}, kRight.device},
      {"no path given by the system", right, {left_no_path, right_no_path}, kRight.device},
      {"twins, on the output it was seen on", right, {twin, kRight}, kRight.device},
      {"twins, the other gone", right, {twin}, twin.device},
      {"in duplicate mode it is there, as a duplicate", right,
       {With(kLeft, kLeft.device, true), With(kRight, kLeft.device, true)}, kLeft.device},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<Monitor> found = FindMonitor(c.target, c.monitors);
    // The device is compared and not the path, because the twins have equal paths and only their
    // outputs tell them apart.
    EXPECT_EQ(found ? std::optional(found->device) : std::nullopt, c.device);
  }
}

// A run on the trainee's screen as the monitors come and go: covered while
// it is there, waiting while it is not or shows the clinician's picture;
// each step once.
TEST(ScreenCover, CoversItsMonitorWhileItIsThereAndWaitsWhileItIsNot) {
  using A = ScreenCover::Action;
  // Only the scale differs, 96 to 120 dpi, with the rectangle unchanged, so the Cover expected for
  // this step can come from nothing but the scale.
  Monitor right_rescaled = kRight;
  right_rescaled.dpi = 120;
  Monitor right_moved = kRight;
  // The top edge at 2160 is the bottom edge of kLeft, so the monitor now lies directly below it,
  // with its size and identity kept.
  right_moved.rect = {0, 2160, 2560, 1440};
  const struct {
    const char* what;
    std::vector<Monitor> monitors;
    A action;
    // Compared for Cover steps only; the other steps leave it empty.
    ScreenRect rect;
    // The note lasts as long as the wait does, so a step with Nothing to do still expects it while
    // the monitor is off.
    std::string note;
  } steps[] = {
      {"there", {kLeft, kRight}, A::Cover, kRight.rect, ""},
      {"nothing changed", {kLeft, kRight}, A::Nothing, {}, ""},
      {"switched off", {kLeft}, A::Hide, {}, "Covered screen not connected: DELL U2720Q. The overlay waits for it."},
      {"still off", {kLeft}, A::Nothing, {}, "Covered screen not connected: DELL U2720Q. The overlay waits for it."},
      {"on again on another output", {kLeft, With(kRight, "\\\\.\\DISPLAY5")}, A::Cover, kRight.rect, ""},
      {"its scale changed", {kLeft, right_rescaled}, A::Cover, kRight.rect, ""},
      {"moved below the other", {kLeft, right_moved}, A::Cover, right_moved.rect, ""},
      {"the same picture as the other",
       {With(kLeft, kLeft.device, true), With(kRight, kLeft.device, true)}, A::Hide, {},
       "Covered screen shows the same picture as another: DELL U2720Q. The overlay waits for it."},
      {"extended again", {kLeft, kRight}, A::Cover, kRight.rect, ""},
  };
  // One cover goes through all the steps, so each expected action depends on the row before it:
  // the second look gives Nothing only because the first one covered. Adding or moving a row can
  // change what the following rows must expect.
  ScreenCover cover;
  // Choosing only sets the target. The covering itself is asked for by the first look.
  ASSERT_TRUE(cover.Choose(kRight));
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    const ScreenCover::Step step = cover.Look(s.monitors);
    EXPECT_EQ(step.action, s.action);
    if (s.action == A::Cover) {
      EXPECT_EQ(step.monitor.rect, s.rect);
    }
    // Nothing occurs both while covering and while waiting, and the note tells the two apart: Hide
    // starts a wait, Nothing with a note continues it, and Nothing without a note means the cover
    // stands.
    EXPECT_EQ(cover.Waiting(), s.action == A::Hide || (s.action == A::Nothing && !s.note.empty()));
    EXPECT_EQ(cover.Note(), s.note);
  }
  // Losing the monitor, finding it on DISPLAY5 and seeing it duplicated leave the target equal to
  // the one chosen, once it is back on its first output.
  EXPECT_EQ(cover.Target(), (CoverTarget{kRight.path, kRight.name, kRight.device}));
  cover.End();
  EXPECT_FALSE(cover.On());
  // An ended cover takes no notice of its former monitor, even when that is connected.
  EXPECT_EQ(cover.Look({kLeft, kRight}).action, A::Nothing);
}

// The cover's state as a look at it tells, its note with it.
std::string State(const ScreenCover& cover) {
  // The note is put into each text, also in states where none is expected, so a note left over
  // from an earlier state makes the comparison fail.
  const std::string note = cover.Note();
  // Off is tested first because a refused cover is off as well and differs from a plain off only
  // by its note.
  if (!cover.On()) return note.empty() ? "off" : "refused: " + note;
  if (cover.Covered()) return "covers " + cover.Covered()->device + (note.empty() ? "" : ", and says " + note);
  // Both kinds of waiting answer true to Waiting, so Duplicated is needed to tell a monitor that
  // is gone from one showing another's picture.
  if (cover.Waiting()) return std::string(cover.Duplicated() ? "waits, same picture: " : "waits: ") + note;
  return note.empty() ? "chosen" : "chosen, and says " + note;
}

// Every way out of every state of the cover, and the state it leaves:
// off, refused, chosen (not looked yet), covering, waiting for a monitor
// that is gone or that shows another's picture.
TEST(ScreenCover, EveryWayOutOfEveryStateAndTheStateItLeaves) {
  using A = ScreenCover::Action;
  const std::vector<Monitor> both{kLeft, kRight}, left_only{kLeft};
  const std::vector<Monitor> duplicated{With(kLeft, kLeft.device, true), With(kRight, kLeft.device, true)};
  // Both monitors are present with their device names, but without paths. A chosen cover is
  // expected to wait on such a look, although FindMonitor alone would accept the device name; a
  // cover already standing is expected to stay, and one already waiting goes on waiting.
  std::vector<Monitor> no_paths = both;
  for (Monitor& m : no_paths) m.path.clear();
  Monitor right_moved = kRight;
  right_moved.rect = {0, 2160, 2560, 1440};
  const CoverTarget right_target{kRight.path, kRight.name, kRight.device};
  const std::string missing = "Covered screen not connected: DELL U2720Q. The overlay waits for it.";
  const std::string same = "Covered screen shows the same picture as another: DELL U2720Q. The overlay waits for it.";
  // The word before the first colon is added by State; the rest is the cover's own note.
  const std::string refused = "refused: Not covered: DELL U2720Q shows the same picture as another screen.";

  using Go = std::function<A(ScreenCover&)>;
  // The monitors are captured by copy because the returned function is run later, when a list
  // written directly in a table row no longer exists.
  const auto look = [](const std::vector<Monitor>& monitors) -> Go {
    return [monitors](ScreenCover& c) { return c.Look(monitors).action; };
  };
  // Choose gives no action, so the comma expression drops its result and returns Nothing, which
  // lets it share a table with the looks. Whether it was refused shows in the state afterwards.
  const auto choose = [](const Monitor& m) -> Go { return [m](ScreenCover& c) { return (void)c.Choose(m), A::Nothing; }; };
  const Go end = [](ScreenCover& c) { return c.End(), A::Nothing; };
  // Resume is given a target, which carries no duplicate mark, so it leads to chosen even from a
  // refusal; a duplicate is noticed at the next look.
  const Go resume = [&](ScreenCover& c) { return c.Resume(right_target), A::Nothing; };
  const struct {
    const char* from;
    // Played in order on a new cover to bring it into the state. The covering state, for example,
    // is a choice followed by a look that finds both monitors.
    std::vector<Go> reach;
  } states[] = {
      {"off", {}},
      {"refused", {choose(With(kRight, kRight.device, true))}},
      {"chosen", {choose(kRight)}},
      {"covering", {choose(kRight), look(both)}},
      {"waiting for a monitor that is gone", {choose(kRight), look(left_only)}},
      {"waiting for a monitor with another's picture", {choose(kRight), look(duplicated)}},
  };
  const struct {
    // Must repeat a name from the states table letter for letter, since the steps to play are
    // looked up by it.
    const char* from;
    const char* way;
    Go go;
    A action;
    std::string after;
  } cases[] = {
      {"off", "a look", look(both), A::Nothing, "off"},
      {"off", "chosen", choose(kRight), A::Nothing, "chosen"},
      {"off", "chosen on a screen with another's picture", choose(With(kRight, kRight.device, true)), A::Nothing,
       refused},
      {"off", "resumed", resume, A::Nothing, "chosen"},
      {"off", "ended", end, A::Nothing, "off"},
      {"refused", "a look", look(both), A::Nothing, refused},
      {"refused", "chosen again", choose(kRight), A::Nothing, "chosen"},
      {"refused", "resumed", resume, A::Nothing, "chosen"},
      {"refused", "ended", end, A::Nothing, "off"},
      {"chosen", "its monitor there", look(both), A::Cover, "covers \\\\.\\DISPLAY2"},
      {"chosen", "its monitor gone", look(left_only), A::Hide, "waits: " + missing},
      {"chosen", "its monitor with another's picture", look(duplicated), A::Hide, "waits, same picture: " + same},
      {"chosen", "no identities given", look(no_paths), A::Hide, "waits: " + missing},
      {"chosen", "ended", end, A::Nothing, "off"},
      {"covering", "nothing changed", look(both), A::Nothing, "covers \\\\.\\DISPLAY2"},
      {"covering", "its monitor moved", look({kLeft, right_moved}), A::Cover, "covers \\\\.\\DISPLAY2"},
      {"covering", "its monitor gone", look(left_only), A::Hide, "waits: " + missing},
      {"covering", "its monitor with another's picture", look(duplicated), A::Hide, "waits, same picture: " + same},
      {"covering", "no identities given", look(no_paths), A::Nothing, "covers \\\\.\\DISPLAY2"},
      {"covering", "another monitor chosen", choose(kLeft), A::Nothing, "chosen"},
      {"covering", "resumed", resume, A::Nothing, "chosen"},
      {"covering", "ended", end, A::Nothing, "off"},
      {"waiting for a monitor that is gone", "still gone", look(left_only), A::Nothing, "waits: " + missing},
      {"waiting for a monitor that is gone", "back", look(both), A::Cover, "covers \\\\.\\DISPLAY2"},
      {"waiting for a monitor that is gone", "back with another's picture", look(duplicated), A::Nothing,
       "waits, same picture: " + same},
      {"waiting for a monitor that is gone", "no identities given", look(no_paths), A::Nothing, "waits: " + missing},
      {"waiting for a monitor that is gone", "another monitor chosen", choose(kLeft), A::Nothing, "chosen"},
      {"waiting for a monitor that is gone", "resumed", resume, A::Nothing, "chosen"},
      {"waiting for a monitor that is gone", "ended", end, A::Nothing, "off"},
      {"waiting for a monitor with another's picture", "still", look(duplicated), A::Nothing,
       "waits, same picture: " + same},
      {"waiting for a monitor with another's picture", "gone", look(left_only), A::Nothing, "waits: " + missing},
      {"waiting for a monitor with another's picture", "extended again", look(both), A::Cover,
       "covers \\\\.\\DISPLAY2"},
      {"waiting for a monitor with another's picture", "ended", end, A::Nothing, "off"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + ": " + c.way);
    // A new cover for each case, so no case depends on another and rows can be added in any order.
    ScreenCover cover;
    // The names are compared as strings, because comparing two char pointers would compare
    // addresses and not text.
    const auto state = std::ranges::find_if(states, [&](const auto& s) { return std::string(s.from) == c.from; });
    // Stops the test at a name that is not in the table, before the end iterator would be
    // dereferenced below.
    ASSERT_NE(state, std::end(states));
    // The actions on the way are dropped here; the rows starting from off and from chosen check
    // those same steps.
    for (const Go& step : state->reach) (void)step(cover);
    EXPECT_EQ(c.go(cover), c.action);
    EXPECT_EQ(State(cover), c.after);
  }
}

// The identities are asked again at every look while none were given, so
// that an unlock is seen; a look that kept them where the monitors changed
// would decide on a monitor that may be gone.
TEST(ScreenCover, TheIdentitiesAreAskedAgainUnlessTheyWereGivenAndNothingShownChanged) {
  const struct {
    bool given_last, shown_same, ask;
  } cases[] = {{true, true, false}, {true, false, true}, {false, true, true}, {false, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.given_last << c.shown_same);
    // The answer is no in just one of the four combinations: identities given last time and
    // nothing shown changed.
    EXPECT_EQ(AskIdentities(c.given_last, c.shown_same), c.ask);
  }
}

TEST(ScreenCover, ANameForPeopleAndANoteWhenCoverIsRefused) {
  // The name is empty, so the note has to fall back to the device name.
  const CoverTarget nameless{"", "", "\\\\.\\DISPLAY2"};
  ScreenCover cover;
  cover.Resume(nameless);
  // A resumed cover that has never covered anything still answers Hide at its first look, and so
  // enters the wait with its note.
  EXPECT_EQ(cover.Look({kLeft}).action, ScreenCover::Action::Hide) << "at the start, while it is off";
  EXPECT_EQ(cover.Note(), "Covered screen not connected: \\\\.\\DISPLAY2. The overlay waits for it.");

  // The refusal also ends the wait for the earlier target: the cover is off afterwards and its
  // note speaks of the refused monitor.
  EXPECT_FALSE(cover.Choose(With(kLeft, kLeft.device, true)));
  EXPECT_FALSE(cover.On());
  EXPECT_EQ(cover.Note(), "Not covered: LG HDR 4K shows the same picture as another screen.");
  ASSERT_TRUE(cover.Choose(kLeft));
  // A choice that succeeds clears the note of the refusal before it.
  EXPECT_EQ(cover.Note(), "");
}

// The answer follows what is covered at the moment and not what was chosen, so it turns true only
// after a look has covered the panel's monitor, and false again once that monitor is gone.
TEST(ScreenCover, ThePanelGoesAboveACoverOfItsOwnMonitorOnly) {
  ScreenCover cover;
  EXPECT_FALSE(cover.PanelAbove(kLeft)) << "no cover";
  ASSERT_TRUE(cover.Choose(kLeft));
  EXPECT_FALSE(cover.PanelAbove(kLeft)) << "not yet covering";
  (void)cover.Look({kLeft, kRight});
  EXPECT_TRUE(cover.PanelAbove(kLeft));
  EXPECT_FALSE(cover.PanelAbove(kRight)) << "the panel moved to the other";
  (void)cover.Look({kRight});
  EXPECT_FALSE(cover.PanelAbove(kRight)) << "waiting: it covers nothing";
}

// The framed overlay goes back where it was, or the least way onto the
// nearest monitor that is there, whatever the monitors' scales.
TEST(ScreenCover, AFramedPlaceIsBroughtTheLeastWayOntoAMonitorThatIsThere) {
  const struct {
    const char* what;
    // Left, top, width and height. The size comes back unchanged in every row, also when it
    // exceeds the monitor; only the position may move.
    ScreenRect framed;
    std::vector<Monitor> monitors;
    // On kLeft alone, a 1600 by 900 frame can start at most at x 3840 - 1600 = 2240 and y 2160 -
    // 900 = 1260. An axis that already fits keeps its value, so {4000, 100} becomes {2240, 100}. A
    // frame larger than the monitor cannot satisfy both edges, and its left and top win. With no
    // monitor to go to, the place is returned as it was.
    ScreenRect expected;
  } cases[] = {
      {"on a monitor", {4000, 100, 1600, 900}, {kLeft, kRight}, {4000, 100, 1600, 900}},
      {"partly on one", {3000, 100, 1600, 900}, {kLeft, kRight}, {3000, 100, 1600, 900}},
      {"its monitor gone: to the right edge of the 4K one", {4000, 100, 1600, 900}, {kLeft}, {2240, 100, 1600, 900}},
      {"on the monitor that is left", {4000, 100, 1600, 900}, {kRight}, {4000, 100, 1600, 900}},
      {"larger than the monitor left: its top left corner on it", {100, 100, 3000, 2000}, {kRight},
       {3840, 0, 3000, 2000}},
      {"below every monitor", {100, 3000, 1600, 900}, {kLeft, kRight}, {100, 1260, 1600, 900}},
      {"no monitor", {4000, 100, 1600, 900}, {}, {4000, 100, 1600, 900}},
      // An edge on a monitor's edge touches it and shows nothing there.
      {"its left edge on the right edge of the one left", {3840, 100, 1600, 900}, {kLeft}, {2240, 100, 1600, 900}},
      {"its right edge on the left edge of the one left", {2240, 100, 1600, 900}, {kRight}, {3840, 100, 1600, 900}},
      {"its bottom edge on the top edge of the one left", {100, -900, 1600, 900}, {kLeft}, {100, 0, 1600, 900}},
      {"its top edge on the bottom edge of the one left", {100, 2160, 1600, 900}, {kLeft}, {100, 1260, 1600, 900}},
      {"a pixel of it on the one left: stays", {3839, 100, 1600, 900}, {kLeft}, {3839, 100, 1600, 900}},
      {"a pixel of it below the top edge: stays", {100, -899, 1600, 900}, {kLeft}, {100, -899, 1600, 900}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(BroughtOnto(c.framed, c.monitors), c.expected);
  }
}

}  // namespace
