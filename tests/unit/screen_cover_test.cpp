// The covered screen: which monitor is the covered one, when the overlay
// waits for it and when it covers it again, when the panel goes above it,
// and where a framed overlay goes back to, on desktops of mixed scales.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "overlay/screen_cover.h"

namespace {

// The clinician's 4K screen at 150% on the left, the trainee's at 100% on
// the right, in physical pixels.
const Monitor kLeft{"\\\\?\\DISPLAY#GSM5B09#1", "LG HDR 4K", "\\\\.\\DISPLAY1", {0, 0, 3840, 2160}, 144};
const Monitor kRight{"\\\\?\\DISPLAY#DEL41B8#2", "DELL U2720Q", "\\\\.\\DISPLAY2", {3840, 0, 2560, 1440}, 96};

Monitor With(Monitor m, const std::string& device, bool duplicate = false) {
  m.device = device;
  m.duplicate = duplicate;
  return m;
}

TEST(ScreenCover, TheMonitorIsFoundByItsPathAndByItsDeviceNameOnlyWhereThereIsNoPath) {
  const CoverTarget right{kRight.path, kRight.name, kRight.device};
  const CoverTarget old_settings{"", "", kRight.device};
  Monitor left_no_path = kLeft, right_no_path = kRight;
  left_no_path.path.clear(), right_no_path.path.clear();
  // Two monitors of one model whose paths are the same: the output decides.
  const Monitor twin = With(kRight, "\\\\.\\DISPLAY3");
  const struct {
    const char* what;
    CoverTarget target;
    std::vector<Monitor> monitors;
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
    EXPECT_EQ(found ? std::optional(found->device) : std::nullopt, c.device);
  }
}

// A run on the trainee's screen as the monitors come and go: covered while
// it is there, waiting while it is not or shows the clinician's picture;
// each step once.
TEST(ScreenCover, CoversItsMonitorWhileItIsThereAndWaitsWhileItIsNot) {
  using A = ScreenCover::Action;
  Monitor right_rescaled = kRight;
  right_rescaled.dpi = 120;
  Monitor right_moved = kRight;
  right_moved.rect = {0, 2160, 2560, 1440};
  const struct {
    const char* what;
    std::vector<Monitor> monitors;
    A action;
    ScreenRect rect;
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
  ScreenCover cover;
  ASSERT_TRUE(cover.Choose(kRight));
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    const ScreenCover::Step step = cover.Look(s.monitors);
    EXPECT_EQ(step.action, s.action);
    if (s.action == A::Cover) {
      EXPECT_EQ(step.monitor.rect, s.rect);
    }
    EXPECT_EQ(cover.Waiting(), s.action == A::Hide || (s.action == A::Nothing && !s.note.empty()));
    EXPECT_EQ(cover.Note(), s.note);
  }
  EXPECT_EQ(cover.Target(), (CoverTarget{kRight.path, kRight.name, kRight.device}));
  cover.End();
  EXPECT_FALSE(cover.On());
  EXPECT_EQ(cover.Look({kLeft, kRight}).action, A::Nothing);
}

TEST(ScreenCover, ANameForPeopleAndANoteWhenCoverIsRefused) {
  const CoverTarget nameless{"", "", "\\\\.\\DISPLAY2"};
  ScreenCover cover;
  cover.Resume(nameless);
  EXPECT_EQ(cover.Look({kLeft}).action, ScreenCover::Action::Hide) << "at the start, while it is off";
  EXPECT_EQ(cover.Note(), "Covered screen not connected: \\\\.\\DISPLAY2. The overlay waits for it.");

  EXPECT_FALSE(cover.Choose(With(kLeft, kLeft.device, true)));
  EXPECT_FALSE(cover.On());
  EXPECT_EQ(cover.Note(), "Not covered: LG HDR 4K shows the same picture as another screen.");
  ASSERT_TRUE(cover.Choose(kLeft));
  EXPECT_EQ(cover.Note(), "");
}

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
    ScreenRect framed;
    std::vector<Monitor> monitors;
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(BroughtOnto(c.framed, c.monitors), c.expected);
  }
}

}  // namespace
