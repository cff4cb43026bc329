#include "ui/controls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/panel_layout.h"

namespace {

struct CountingView : ui::ControlView {
  int refreshes = 0;
  void Refresh() override { ++refreshes; }
};

}  // namespace

TEST(CheckBoxModel, ClickRunsOnEveryChangeNestedAndToCompletion) {
  ui::CheckBox a, b;
  std::vector<std::string> trace;
  // a refuses to stay checked, as a box with an interlock does; b follows a.
  a.Click = [&] {
    trace.push_back("a" + std::to_string(a.Value()));
    if (a.Value() == 1) a.SetValue(0);
    b.SetValue(a.Value());
    trace.push_back("a-end");
  };
  b.Click = [&] { trace.push_back("b" + std::to_string(b.Value())); };

  a.SetValue(1);
  EXPECT_EQ(a.Value(), 0);
  EXPECT_EQ(b.Value(), 0);
  // The nested run for 0 completes (b has nothing to do) before the outer one
  // continues; the outer one then finds b already unchanged.
  EXPECT_EQ(trace, (std::vector<std::string>{"a1", "a0", "a-end", "a-end"}));

  trace.clear();
  a.SetValue(0);
  EXPECT_TRUE(trace.empty()) << "setting the state it has runs nothing";
}

TEST(CheckBoxModel, UserToggleRunsClickAndUpdatesTheView) {
  ui::CheckBox box;
  CountingView view;
  box.Bind(&view);
  int clicks = 0;
  box.Click = [&] { ++clicks; };
  box.UserToggle();
  box.UserToggle();
  EXPECT_EQ(box.Value(), 0);
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(view.refreshes, 2);
}

TEST(SliderModel, ScrollRunsOnlyForTheUserAndPositionsStayInRange) {
  ui::Slider slider(nullptr, 100, 1000, 1, 5);
  int scrolls = 0;
  slider.Scroll = [&] { ++scrolls; };

  slider.SetPosition(500);
  EXPECT_EQ(slider.Position(), 500);
  slider.SetPosition(0);
  EXPECT_EQ(slider.Position(), 100);
  slider.SetPosition(32767);
  EXPECT_EQ(slider.Position(), 1000);
  EXPECT_EQ(scrolls, 0);

  slider.UserMove(250);
  EXPECT_EQ(slider.Position(), 250);
  EXPECT_EQ(scrolls, 1);
}

TEST(FrameModel, AHiddenFrameHidesWhatItHolds) {
  ui::Frame frame;
  ui::Label label(&frame);
  frame.SetVisible(false);
  EXPECT_TRUE(label.Visible());
  EXPECT_FALSE(label.Shown());
  frame.SetVisible(true);
  EXPECT_TRUE(label.Shown());
}

TEST(PanelLayout, IdsFollowTheTableAndContainersComeFirst) {
  for (size_t i = 0; i < kPanelLayout.size(); ++i) {
    const ControlSpec& entry = kPanelLayout[i];
    SCOPED_TRACE(std::string(entry.name));
    EXPECT_EQ(static_cast<size_t>(entry.id), static_cast<size_t>(ControlId::btnSetup) + i);
    if (entry.container != kNoContainer) {
      const size_t container = static_cast<size_t>(entry.container) - static_cast<size_t>(ControlId::btnSetup);
      ASSERT_LT(container, i);
      EXPECT_EQ(kPanelLayout[container].kind, ControlKind::Frame);
    }
  }
}

// The panel shows with these first and makes the rest just after: they must
// be all that run mode shows. Its client area ends some 255 twips (caption
// and frame) above its outer edge.
TEST(PanelLayout, TheRunModeStripComesFirst) {
  for (size_t i = 0; i < kPanelLayout.size(); ++i) {
    const ControlSpec& entry = kPanelLayout[i];
    SCOPED_TRACE(std::string(entry.name));
    const bool shown_in_run_mode = entry.container == kNoContainer && entry.top < kPanelRunHeight - 255;
    EXPECT_EQ(shown_in_run_mode, i < kRunStripControls);
  }
}

// The panel's fonts as they are asked for: 9.75 and 8.25 points are 13 and
// 11 pixels high at 96 dpi, and scale with the screen.
TEST(PanelLayout, FontHeightsInPixelsAtTheScreensResolution) {
  const struct {
    PanelFont font;
    int dpi, height;
  } cases[] = {
      {PanelFont::Bold975, 96, -13},     {PanelFont::Bold825, 96, -11},  {PanelFont::Regular825, 96, -11},
      {PanelFont::Bold975, 120, -16},    {PanelFont::Bold825, 120, -14}, {PanelFont::Bold975, 144, -20} /* 19.5 */,
      {PanelFont::Bold825, 144, -16} /* 16.5 */, {PanelFont::Bold975, 192, -26}, {PanelFont::None, 96, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << FontPoints(c.font) << " pt at " << c.dpi);
    EXPECT_EQ(FontPixelHeight(c.font, c.dpi), c.height);
  }
}

// The window gives the controls their captions and the system menu its
// items byte by byte: plain ASCII reads the same in any code page.
TEST(PanelLayout, CaptionsAndMenuItemsArePlainAscii) {
  auto ascii = [](std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return c >= 0x20 && c < 0x7F; });
  };
  for (const ControlSpec& entry : kPanelLayout) EXPECT_TRUE(ascii(entry.caption)) << entry.name;
  EXPECT_TRUE(ascii(kCoverScreenItem));
  EXPECT_TRUE(ascii(kClickThroughItem));
}

TEST(PanelLayout, TwipsToPixelsRoundsHalvesToEven) {
  struct Case {
    double twips;
    int dpi, pixels;
  } const cases[] = {
      {1440, 96, 96}, {15, 96, 1}, {5430, 96, 362}, {1275, 96, 85}, {1605, 96, 107},
      {7770, 96, 518}, {37.5, 96, 2} /* 2.5 */, {52.5, 96, 4} /* 3.5 */, {-37.5, 96, -2},
      {1440, 120, 120}, {120, 120, 10}, {1605, 144, 160} /* 160.5 */,
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.twips << " at " << c.dpi);
    EXPECT_EQ(TwipsToPixels(c.twips, c.dpi), c.pixels);
  }
}
