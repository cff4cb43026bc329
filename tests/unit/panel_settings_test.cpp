// The panel at work: run and setup modes, the check boxes' interlocks, the
// sliders' order rules and their live effects on the overlay.

#include "app/frm_main.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel_fixture.h"

namespace {

using namespace panel_fakes;

// Box states and frame visibility written as strings of 0 and 1, in these
// orders: the boxes Video, Audio, AutoFade, PELOX, Progressive, Invert,
// Statistics, OneSD; the frames Volume, Opacity, UpdateFrequency.
class PanelTest : public FrmMainTest {
 protected:
  // Load fills the record itself, so the limit of 80 is written only after it, straight into the
  // record and past the slider and its handler.
  PanelTest() {
    EXPECT_TRUE(form.Load());
    options.OpacityInhibit = 80;
  }

  // Position i must mean the same box here, in BoxSettings and in the strings of 0 and 1, because
  // Arrange and the interlock test pair them by index alone.
  std::vector<ui::CheckBox*> Boxes() {
    return {&form.CheckVideoActive,     &form.CheckAudioActive, &form.CheckAutoFade,
            &form.CheckPELOX,           &form.CheckAutoAdjust,  &form.CheckInvertSound,
            &form.CheckDisplayStatistics, &form.checkOneSD};
  }
  std::vector<int16_t*> BoxSettings() {
    return {&options.VideoActive, &options.AudioActive,         &options.AutoFade,
            &options.PELOXActive, &options.ProgressiveFeedback, &options.InvertSound,
            &options.DisplayStatistics, &options.OneSD};
  }
  std::vector<ui::Frame*> Frames() {
    return {&form.FrameVolume, &form.FrameOpacity, &form.FrameUpdateFrequency};
  }

  // Puts the boxes and frames into a state as it stands, running no handler.
  void Arrange(const std::string& boxes, const std::string& frames) {
    // The loop ends with the string, so a shorter one leaves the later boxes as they are: the five
    // digits of the precedence test do not touch Invert, Statistics or OneSD.
    for (size_t i = 0; i < boxes.size(); ++i) {
      ui::CheckBox& box = *Boxes()[i];
      // SetValue runs Click, which would apply the interlocks to a half-arranged panel. The
      // handler is parked for that one call, and the explicit nullptr is needed because a
      // moved-from object need not be empty.
      auto handler = std::move(box.Click);
      box.Click = nullptr;
      box.SetValue(boxes[i] - '0');
      box.Click = std::move(handler);
      *BoxSettings()[i] = static_cast<int16_t>(boxes[i] - '0');
    }
    for (size_t i = 0; i < frames.size(); ++i) Frames()[i]->SetVisible(frames[i] == '1');
    // The interlocks disable option boxes and run mode locks the outputs. Without this, a row that
    // ends in "000" would hand its disabled boxes to the next row.
    for (ui::CheckBox* box : Boxes()) box->SetEnabled(true);
  }

  std::string BoxStates() {
    std::string s;
    for (ui::CheckBox* box : Boxes()) s += static_cast<char>('0' + box->Value());
    return s;
  }
  std::string FrameStates() {
    std::string s;
    for (ui::Frame* frame : Frames()) s += frame->Visible() ? '1' : '0';
    return s;
  }
  // Whether Invert, Statistics and OneSD are enabled.
  std::string OptionsEnabled() {
    std::string s;
    for (ui::CheckBox* box : {&form.CheckInvertSound, &form.CheckDisplayStatistics, &form.checkOneSD}) {
      s += box->Enabled() ? '1' : '0';
    }
    return s;
  }
};

// Each row arranges a state, flips one box through its real handler and compares all that
// followed. In "video off clears the modes without audio", 10110000 loses video while audio is
// already 0, so no output is left: auto fade and PELOX are cleared as well, giving 00000000, and
// the frequency frame alone shows (001).
TEST_F(PanelTest, CheckBoxInterlocks) {
  const struct {
    const char* name;
    const char* boxes;
    const char* frames;
    ui::CheckBox frmMain::*changed;
    int state;
    const char* boxes_after;
    const char* frames_after;
    const char* options_enabled;  // Invert, Statistics, OneSD
    // Compared in full and in order: {} means that the overlay must not be called at all, and
    // "progressive on" needs OpacityLevel 100 before DisableAutoFade.
    Trace overlay_calls;
  } cases[] = {
      {"video on clears progressive", "01001111", "100", &frmMain::CheckVideoActive, 1,
       "11000000", "111", "000", {"OpacityLevel 80"}},
      {"video off keeps the modes with audio", "11110000", "111", &frmMain::CheckVideoActive, 0,
       "01110000", "101", "111", {"OpacityLevel 100"}},
      {"video off clears the modes without audio", "10110000", "011", &frmMain::CheckVideoActive, 0,
       "00000000", "001", "111", {"DisableAutoFade", "OpacityLevel 100"}},
      {"audio on with no mode", "00000000", "000", &frmMain::CheckAudioActive, 1,
       "01000000", "101", "111", {}},
      {"audio on with auto fade", "10100000", "010", &frmMain::CheckAudioActive, 1,
       "11100000", "110", "111", {}},
      {"audio off clears the modes without video", "01110000", "100", &frmMain::CheckAudioActive, 0,
       "00000000", "001", "111", {"DisableAutoFade"}},
      {"audio off clears progressive", "01001111", "100", &frmMain::CheckAudioActive, 0,
       "00000000", "001", "000", {}},
      {"auto fade refused without outputs", "00000000", "000", &frmMain::CheckAutoFade, 1,
       "00000000", "001", "111", {"DisableAutoFade"}},
      {"auto fade on", "10000000", "011", &frmMain::CheckAutoFade, 1,
       "10100000", "010", "111", {"EnableAutoFade"}},
      {"auto fade off under PELOX", "11110000", "110", &frmMain::CheckAutoFade, 0,
       "11010000", "110", "111", {"DisableAutoFade"}},
      {"auto fade off alone", "11100000", "110", &frmMain::CheckAutoFade, 0,
       "11000000", "111", "111", {"DisableAutoFade"}},
      {"PELOX refused without outputs", "00000000", "000", &frmMain::CheckPELOX, 1,
       "00000000", "001", "111", {}},
      {"PELOX on", "01000000", "101", &frmMain::CheckPELOX, 1, "01010000", "100", "111", {}},
      {"PELOX off under auto fade", "11110000", "110", &frmMain::CheckPELOX, 0,
       "11100000", "110", "111", {}},
      {"progressive on forces audio on and the rest off", "10110000", "011", &frmMain::CheckAutoAdjust, 1,
       "01001000", "100", "111", {"OpacityLevel 100", "DisableAutoFade"}},
      {"progressive off clears its options", "01001111", "100", &frmMain::CheckAutoAdjust, 0,
       "01000000", "101", "000", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Arrange(c.boxes, c.frames);
    // Switching video off stores 100 here, so each row gets its 80 back and the rows can stand in
    // any order.
    options.OpacityInhibit = 80;
    overlay.calls.clear();

    (form.*c.changed).SetValue(c.state);

    EXPECT_EQ(BoxStates(), c.boxes_after);
    EXPECT_EQ(FrameStates(), c.frames_after);
    EXPECT_EQ(OptionsEnabled(), c.options_enabled);
    EXPECT_EQ(overlay.calls, c.overlay_calls);
    // Every box's setting follows its state.
    for (size_t i = 0; i < Boxes().size(); ++i) EXPECT_EQ(*BoxSettings()[i], Boxes()[i]->Value()) << i;
  }
}

TEST_F(PanelTest, VideoOffResetsTheOpacitySettingsAndTheStartAtMinimum) {
  Arrange("11000000", "111");
  // Each value is first moved away from what the reset gives: 1 against 0, 30 against 0 and 70
  // against 100. Otherwise the checks below could pass with no reset at all.
  form.CheckInitialiseLumaveilToMinimumOpacity.SetValue(1);
  form.SliderMinimumOpacity.UserMove(30);
  form.SliderOpacityInhibit.UserMove(70);
  form.CheckVideoActive.SetValue(0);
  EXPECT_EQ(form.CheckInitialiseLumaveilToMinimumOpacity.Value(), 0);
  EXPECT_EQ(options.InitialiseLumaveilToMinimumOpacity, 0);
  EXPECT_EQ(form.SliderMinimumOpacity.Position(), 0);
  EXPECT_EQ(form.SliderOpacityInhibit.Position(), 100);
  EXPECT_EQ(form.LabelMinimumOpacity.Text(), "(0%)");
  EXPECT_EQ(form.LabelInhibitOpacity.Text(), "(100%)");
  EXPECT_EQ(options.OpacityMinimum, 0);
  EXPECT_EQ(options.OpacityInhibit, 100);
}

// The dragged slider gives way, stopping one step on its own side of the partner: a minimum
// dragged to 70 over a maximum of 60 ends at 59, and a maximum dragged to 20 under a minimum of 30
// ends at 31. Equal positions are allowed. At the ends of the scale there is no step left, so a
// minimum against a maximum of 0 stays at 0, not -1.
TEST_F(PanelTest, PairedSlidersKeepMinimumAtOrBelowMaximum) {
  const struct {
    const char* name;
    // The names do not tell the two ends apart: SliderVolumeInhibit is the minimum of its pair,
    // but SliderOpacityInhibit is the maximum of its own.
    ui::Slider frmMain::*moved;
    ui::Slider frmMain::*partner;
    int partner_position, drag_to, expected;
  } cases[] = {
      {"minimum volume above the maximum", &frmMain::SliderVolumeInhibit, &frmMain::SliderVolumeMaximum, 60, 70, 59},
      {"minimum volume equal to the maximum", &frmMain::SliderVolumeInhibit, &frmMain::SliderVolumeMaximum, 60, 60, 60},
      {"minimum volume while the maximum is 0", &frmMain::SliderVolumeInhibit, &frmMain::SliderVolumeMaximum, 0, 10, 0},
      {"maximum volume below the minimum", &frmMain::SliderVolumeMaximum, &frmMain::SliderVolumeInhibit, 30, 20, 31},
      {"maximum volume while the minimum is 100", &frmMain::SliderVolumeMaximum, &frmMain::SliderVolumeInhibit, 100, 50, 100},
      {"minimum opacity above the maximum", &frmMain::SliderMinimumOpacity, &frmMain::SliderOpacityInhibit, 30, 45, 29},
      {"minimum opacity while the maximum is 0", &frmMain::SliderMinimumOpacity, &frmMain::SliderOpacityInhibit, 0, 5, 0},
      {"maximum opacity below the minimum", &frmMain::SliderOpacityInhibit, &frmMain::SliderMinimumOpacity, 30, 10, 31},
      {"maximum opacity equal to the minimum", &frmMain::SliderOpacityInhibit, &frmMain::SliderMinimumOpacity, 30, 30, 30},
      {"maximum opacity while the minimum is 100", &frmMain::SliderOpacityInhibit, &frmMain::SliderMinimumOpacity, 100, 0, 100},
  };
  // The partner is placed before the drag because the rule reads where it stands. The rows need
  // SetPosition to leave a crossed pair alone: with the maximum at 50, a minimum set to 100 must
  // stay there for the last row to end at 100. Both then return to 50, an allowed pair, for the
  // next row.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (form.*c.partner).SetPosition(c.partner_position);
    (form.*c.moved).UserMove(c.drag_to);
    EXPECT_EQ((form.*c.moved).Position(), c.expected);
    (form.*c.moved).SetPosition(50);
    (form.*c.partner).SetPosition(50);
  }
}

// Records what the setting held when the label changed.
class LabelWatch final : public ui::ControlView {
 public:
  // The reference has to bind to the setting itself, so the field must be an int32_t; one of
  // another width would be converted to a temporary and later writes would go unseen.
  LabelWatch(ui::Label& label, const int32_t& setting) : label_(label), setting_(setting) { label_.Bind(this); }
  // The label belongs to the form and outlives a watch local to a test, so it must not keep a
  // pointer to it.
  ~LabelWatch() override { label_.Bind(nullptr); }
  void Refresh() override { seen.push_back(label_.Text() + " with setting " + std::to_string(setting_)); }
  std::vector<std::string> seen;

 private:
  ui::Label& label_;
  const int32_t& setting_;
};

// With the maximum at 60, a drag to 75 is cut to 59. The single entry proves two things: the label
// never shows the uncorrected 75, and the record still holds the old 10 when the label changes.
TEST_F(PanelTest, ASliderWritesItsLabelThenItsSetting) {
  form.SliderVolumeMaximum.SetPosition(60);
  options.VolumeInhibit = 10;
  LabelWatch watch(form.LabelInhibitVolume, options.VolumeInhibit);
  form.SliderVolumeInhibit.UserMove(75);
  EXPECT_EQ(watch.seen, (std::vector<std::string>{"(59%) with setting 10"}));
  EXPECT_EQ(options.VolumeInhibit, 59);

  // These rows check the end state, not the order of writing. The positions avoid the pairing
  // rule: 70 lies above the volume minimum of 59 left by the drag above, and 85 above the opacity
  // minimum of 15 set one row earlier.
  const struct {
    ui::Slider frmMain::*slider;
    ui::Label frmMain::*label;
    int position;
    const char* text;
    int16_t OptionsRecord::*setting;
  } others[] = {
      {&frmMain::SliderVolumeMaximum, &frmMain::LabelVolumeMaximum, 70, "(70%)", &OptionsRecord::VolumeMaximum},
      {&frmMain::SliderMinimumOpacity, &frmMain::LabelMinimumOpacity, 15, "(15%)", &OptionsRecord::OpacityMinimum},
      {&frmMain::SliderOpacityInhibit, &frmMain::LabelInhibitOpacity, 85, "(85%)", &OptionsRecord::OpacityInhibit},
      {&frmMain::SliderUpdateFrequency, &frmMain::LabelUpdateFrequency, 250, "(250mS)", &OptionsRecord::UpdateFrequency},
  };
  for (const auto& o : others) {
    SCOPED_TRACE(o.text);
    (form.*o.slider).UserMove(o.position);
    EXPECT_EQ((form.*o.label).Text(), o.text);
    EXPECT_EQ(options.*o.setting, o.position);
  }
}

TEST_F(PanelTest, SlidersActOnTheOverlayOnlyInTheirMode) {
  // Run mode: the frequency changes the running timer; the opacity waits.
  overlay.calls.clear();
  form.SliderUpdateFrequency.UserMove(300);
  form.SliderOpacityInhibit.UserMove(60);
  EXPECT_EQ(overlay.calls, (Trace{"ChangeTimingInterval"}));

  // Setup mode: the opacity shows at once; the frequency waits for the run.
  form.btnSetup.PerformClick();
  // Cleared after the click, so that calls made by the change of mode itself do not count as the
  // sliders' own.
  overlay.calls.clear();
  form.SliderUpdateFrequency.UserMove(400);
  form.SliderOpacityInhibit.UserMove(70);
  EXPECT_EQ(overlay.calls, (Trace{"OpacityLevel 70"}));
}

// Progressive beats PELOX, which beats auto fade, and only the winner is handed over: 11110 has
// both PELOX and auto fade set, yet EnableAutoFade is not called. Without progressive, an explicit
// ProgressiveAudio 0 follows. Arrange runs no handlers, which is what allows 11111, a state the
// interlocks would not let stand.
TEST_F(PanelTest, TheModeHandedOverFollowsThePrecedence) {
  const struct {
    const char* boxes;  // Video, Audio, AutoFade, PELOX, Progressive
    Trace calls;
  } cases[] = {
      {"11111", {"ProgressiveAudio 1"}},
      {"01001", {"ProgressiveAudio 1"}},
      {"11110", {"PELOXActive 1", "ProgressiveAudio 0"}},
      {"11010", {"PELOXActive 1", "ProgressiveAudio 0"}},
      {"11100", {"EnableAutoFade", "ProgressiveAudio 0"}},
      {"11000", {"ProgressiveAudio 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.boxes);
    Arrange(c.boxes, "111");
    options.OpacityInhibit = 65;
    overlay.calls.clear();
    form.StartRun();
    // The tail is the same for every mode, so the rows hold just the part that differs. The level
    // of 65 comes from the record, as no slider has been moved to it.
    Trace expected = c.calls;
    for (const char* rest : {"OpacityLevel 65", "initialiseInstrumentID", "startFeedback", "SetFocus"}) {
      expected.push_back(rest);
    }
    EXPECT_EQ(overlay.calls, expected);
  }
}

TEST_F(PanelTest, SetupAndBack) {
  // Drops what the start-up logged, so that the trace begins with the click.
  events.clear();
  window.height = 1605;
  form.btnSetup.PerformClick();

  EXPECT_EQ(events, (Trace{"SetLumaveilStatus 0", "unloadMeNow", "stopFeedback",
                           "Caption Quorvane Lumaveil v1.3.7", "Height 1200", "Height 7770", "Show",
                           "Panel focus"}));
  EXPECT_FALSE(form.FeedbackRunning);
  EXPECT_TRUE(form.SetupMode);
  EXPECT_TRUE(form.OverlayShown);
  EXPECT_FALSE(form.lblStatus.Visible());
  // The list type is spelled out because sliders and check boxes have different pointer types,
  // from which no common one could be deduced.
  for (ui::Control* c : std::initializer_list<ui::Control*>{
           &form.SliderOpacityInhibit, &form.SliderVolumeInhibit, &form.CheckVideoActive,
           &form.CheckAutoFade, &form.CheckAudioActive, &form.CheckAutoAdjust}) {
    EXPECT_TRUE(c->Enabled());
  }
  // Entering setup saves nothing; the settings are written on the way back to run mode.
  EXPECT_TRUE(settings.writes.empty());

  // Back to run mode: the host first, no second Show, and the save last.
  form.CheckAutoFade.SetValue(0);
  // The auto fade handler above has calls of its own, which must not shift the positions counted
  // below.
  events.clear();
  window.height = 7770;
  form.btnSetup.PerformClick();
  // The first eight events are the switch to run mode and the rest are the save. With auto fade
  // now off no mode is left, so ProgressiveAudio 0 stands with no mode call before it.
  const Trace run(events.begin(), events.begin() + 8);
  EXPECT_EQ(run, (Trace{"Height 1200", "SetLumaveilStatus 1", "Height 1605", "ProgressiveAudio 0",
                        "OpacityLevel 80", "initialiseInstrumentID", "startFeedback", "SetFocus"}));
  // An ASSERT, since the lines below index into the list and must not run past its end.
  ASSERT_EQ(events.size(), 8u + kSavedKeyCount + kExtrasKeyCount);
  EXPECT_EQ(events[8], "Write AudioActive");
  // Position 8 is the first key written, so 8 + 21 is the 22nd, the last of the "General" keys;
  // those of "Extras" follow.
  EXPECT_EQ(events[8 + 21], "Write PELOXActive");
  EXPECT_EQ(events.back(), "Write HostCallsOnUiThread");
  EXPECT_EQ(settings.Get("General", "AutoFade"), " 0");
  EXPECT_TRUE(form.FeedbackRunning);
  EXPECT_FALSE(form.SetupMode);
  EXPECT_TRUE(form.lblStatus.Visible());
  EXPECT_FALSE(form.CheckAudioActive.Enabled());
  EXPECT_TRUE(form.FrameUpdateFrequency.Visible()) << "no mode box: the frequency frame shows";
}

// Locking can hide the frequency frame but never brings it back: 01001 keeps it shown from "111"
// and keeps it hidden from "110", while auto fade or PELOX hides it in either of their rows.
TEST_F(PanelTest, RunModeHidesTheFrequencyFrameForAutoFadeAndPelox) {
  const struct {
    const char* boxes;
    const char* frames_before;
    bool frequency_shown;
  } cases[] = {
      {"11100", "111", false}, {"11010", "111", false}, {"01001", "111", true}, {"01001", "110", false},
      {"11000", "110", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.boxes << " " << c.frames_before);
    Arrange(c.boxes, c.frames_before);
    form.LockOutputControls();
    EXPECT_EQ(form.FrameUpdateFrequency.Visible(), c.frequency_shown);
  }
}

// The start-up cases that the handlers decide.
TEST(StartUp, TakesBackWhatTheInterlocksForbid) {
  const struct {
    const char* name;
    Entries ini;
    // Turns the defaults into the expected record, so a row states just its differences. The comma
    // operator makes the assignments first and then yields the changed copy.
    OptionsRecord (*expected)(OptionsRecord);
  } cases[] = {
      {"a stored PELOX ends unchecked", {{"PELOXActive", " 1"}},
       [](OptionsRecord o) { return o.PELOXActive = 0, o; }},
      {"progressive with video switches video off", {{"ProgressiveFeedback", " 1"}, {"OpacityMinimum", " 20"}},
       [](OptionsRecord o) {
         // The stored minimum of 20 does not survive: switching video off resets the opacity range
         // to 0 and 100, and progressive clears the default auto fade.
         o.ProgressiveFeedback = 1, o.VideoActive = 0, o.OpacityMinimum = 0, o.OpacityInhibit = 100;
         return o.AutoFade = 0, o;
       }},
      {"auto fade without outputs ends unchecked", {{"AudioActive", " 0"}, {"VideoActive", " 0"}},
       [](OptionsRecord o) { return o.AudioActive = 0, o.VideoActive = 0, o.AutoFade = 0, o; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // What start-up should give with nothing stored. A field not named here is expected to keep
    // the value of a new OptionsRecord.
    OptionsRecord defaults;
    defaults.AudioActive = 1, defaults.VideoActive = 1, defaults.UpdateFrequency = 100;
    defaults.OpacityInhibit = 100, defaults.AutoFade = 1, defaults.VolumeMaximum = 100;
    defaults.UseEndpointVolume = -1;
    defaults.PlacementDpi = 96;  // the screen's, which placements are now in

    OptionsRecord record;
    FakeSettingsFile file(c.ini);
    FakeHost h;
    FakeWindow w;
    FakePlatform p;
    FakeOverlay ov;
    // Declared last and so destroyed first, while the record and the fakes handed to it still
    // exist.
    frmMain f({record, file, ".", h, w, p, ov});
    ASSERT_TRUE(f.Load());
    EXPECT_EQ(record, c.expected(defaults));
    // The controls must agree with the record after the handlers have run, not with what the file
    // held.
    EXPECT_EQ(f.CheckPELOX.Value(), record.PELOXActive);
    EXPECT_EQ(f.CheckVideoActive.Value(), record.VideoActive);
    EXPECT_EQ(f.CheckAutoFade.Value(), record.AutoFade);
    EXPECT_EQ(f.SliderMinimumOpacity.Position(), record.OpacityMinimum);
    EXPECT_EQ(f.SliderOpacityInhibit.Position(), record.OpacityInhibit);
  }
}

}  // namespace
