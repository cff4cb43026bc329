// Long random sequences of what a user can do to the panel: clicks on the
// check boxes, slider moves by mouse and by keyboard, Setup presses. After
// every event no handler runs, so every control must show its setting, every
// slider lie within its range with each minimum at or below its maximum, and
// every run must start in the mode the boxes choose.

#include "app/frm_main.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "panel_fixture.h"

namespace {

using namespace panel_fakes;

// Sequence n uses seed kFirstSeed + n, and a failure prints that seed. To replay one, put it here
// and set kSequences to 1. The standard fixes the generator's output but not that of the
// distributions, so another standard library may play a different sequence.
constexpr uint32_t kFirstSeed = 20261216;
constexpr int kSequences = 300;
constexpr int kEventsPerSequence = 200;

struct BoxSetting {
  const char* name;
  ui::CheckBox frmMain::*box;
  int16_t OptionsRecord::*setting;
};

// Serves both the clicks and the checks: a box left out of this table is neither clicked nor
// compared with its setting.
constexpr BoxSetting kBoxes[] = {
    {"Video", &frmMain::CheckVideoActive, &OptionsRecord::VideoActive},
    {"Audio", &frmMain::CheckAudioActive, &OptionsRecord::AudioActive},
    {"AutoFade", &frmMain::CheckAutoFade, &OptionsRecord::AutoFade},
    {"PELOX", &frmMain::CheckPELOX, &OptionsRecord::PELOXActive},
    {"Progressive", &frmMain::CheckAutoAdjust, &OptionsRecord::ProgressiveFeedback},
    {"Invert", &frmMain::CheckInvertSound, &OptionsRecord::InvertSound},
    {"Statistics", &frmMain::CheckDisplayStatistics, &OptionsRecord::DisplayStatistics},
    {"OneSD", &frmMain::checkOneSD, &OptionsRecord::OneSD},
    {"StartAtMinimum", &frmMain::CheckInitialiseLumaveilToMinimumOpacity,
     &OptionsRecord::InitialiseLumaveilToMinimumOpacity},
};

struct SliderSetting {
  const char* name;
  ui::Slider frmMain::*slider;
  ui::Label frmMain::*label;
  const char* unit;
  // A function rather than a member pointer, because the settings behind the sliders do not all
  // have the same integer type.
  int32_t (*setting)(const OptionsRecord&);
};

const SliderSetting kSliders[] = {
    {"UpdateFrequency", &frmMain::SliderUpdateFrequency, &frmMain::LabelUpdateFrequency, "mS",
     [](const OptionsRecord& o) { return int32_t{o.UpdateFrequency}; }},
    {"VolumeInhibit", &frmMain::SliderVolumeInhibit, &frmMain::LabelInhibitVolume, "%",
     [](const OptionsRecord& o) { return o.VolumeInhibit; }},
    {"VolumeMaximum", &frmMain::SliderVolumeMaximum, &frmMain::LabelVolumeMaximum, "%",
     [](const OptionsRecord& o) { return int32_t{o.VolumeMaximum}; }},
    {"OpacityMinimum", &frmMain::SliderMinimumOpacity, &frmMain::LabelMinimumOpacity, "%",
     [](const OptionsRecord& o) { return int32_t{o.OpacityMinimum}; }},
    {"OpacityInhibit", &frmMain::SliderOpacityInhibit, &frmMain::LabelInhibitOpacity, "%",
     [](const OptionsRecord& o) { return int32_t{o.OpacityInhibit}; }},
};

// What breaks the invariant, or nothing.
std::string Violation(frmMain& f, const OptionsRecord& o) {
  // Boxes come first, then sliders, then the pairs; only the first mismatch is reported.
  for (const BoxSetting& b : kBoxes) {
    const int state = (f.*b.box).Value();
    if (state != o.*b.setting) {
      return std::string(b.name) + " box " + std::to_string(state) + ", setting " + std::to_string(o.*b.setting);
    }
  }
  for (const SliderSetting& s : kSliders) {
    const ui::Slider& slider = f.*s.slider;
    const int position = slider.Position();
    if (position < slider.Minimum() || position > slider.Maximum()) {
      return std::string(s.name) + " out of its range at " + std::to_string(position);
    }
    if (position != s.setting(o)) {
      return std::string(s.name) + " at " + std::to_string(position) + ", setting " + std::to_string(s.setting(o));
    }
    // The label must match to the character: a volume slider at 40 needs "(40%)", the update
    // frequency at 250 needs "(250mS)".
    const std::string label = "(" + std::to_string(position) + s.unit + ")";
    if ((f.*s.label).Text() != label) return std::string(s.name) + " labelled " + (f.*s.label).Text();
  }
  // Equal positions are allowed: 60 and 60 pass, 61 over 60 does not.
  if (f.SliderVolumeInhibit.Position() > f.SliderVolumeMaximum.Position()) return "minimum volume above maximum";
  if (f.SliderMinimumOpacity.Position() > f.SliderOpacityInhibit.Position()) return "minimum opacity above maximum";
  return {};
}

// The overlay calls a run must start with, from the boxes.
Trace ModeCalls(frmMain& f, const OptionsRecord& o) {
  Trace calls;
  // The order of the tests is the precedence: with both Progressive and PELOX ticked, only
  // "ProgressiveAudio 1" is expected. In the other modes the mode's own call comes before
  // "ProgressiveAudio 0".
  if (f.CheckAutoAdjust.Value() == 1) {
    calls = {"ProgressiveAudio 1"};
  } else if (f.CheckPELOX.Value() == 1) {
    calls = {"PELOXActive 1", "ProgressiveAudio 0"};
  } else if (f.CheckAutoFade.Value() == 1) {
    calls = {"EnableAutoFade", "ProgressiveAudio 0"};
  } else {
    calls = {"ProgressiveAudio 0"};
  }
  // The same ending for every mode. With no mode ticked and OpacityInhibit at 80, the whole run is
  // "ProgressiveAudio 0", "OpacityLevel 80", "initialiseInstrumentID", "startFeedback",
  // "SetFocus".
  for (std::string rest : {"OpacityLevel " + std::to_string(o.OpacityInhibit), std::string("initialiseInstrumentID"),
                           std::string("startFeedback"), std::string("SetFocus")}) {
    calls.push_back(rest);
  }
  return calls;
}

// Settings as a hand might have left them: mostly in range, sometimes not.
Entries RandomSettings(std::mt19937& rng) {
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
  Entries entries;
  for (const char* key : {"VideoActive", "AudioActive", "AutoFade", "PELOXActive", "ProgressiveFeedback",
                          "InvertSound", "DisplayStatistics", "OneSD", "InitialiseLumaveilToMinimumOpacity"}) {
    // One box in ten gets a value from 2 to 5, the rest 0 or 1. These values have a leading space,
    // the slider values below have none.
    entries.emplace_back(key, " " + std::to_string(pick(0, 9) == 0 ? pick(2, 5) : pick(0, 1)));
  }
  entries.emplace_back("UpdateFrequency", std::to_string(pick(0, 1200)));
  for (const char* key : {"VolumeInhibit", "VolumeMaximum", "OpacityMinimum", "OpacityInhibit"}) {
    // Each is drawn by itself, so a minimum can start above its maximum, say 90 against 30, or
    // outside 0 to 100. The first check comes right after Load, so Load has to settle this.
    entries.emplace_back(key, std::to_string(pick(-20, 120)));
  }
  return entries;
}

class PanelUser {
 public:
  PanelUser(frmMain& form, std::mt19937& rng) : f_(form), rng_(rng) {}

  // Does one random thing a user can do and says what it was.
  std::string Act() {
    // Of ten equal chances, 0 is Setup, 1 to 4 a box, 5 and 6 a drag, 7 to 9 a key. Later draws
    // depend on how many controls can be used, so a change to what the form enables or shows
    // changes the rest of a seed's sequence.
    const int kind = Pick(0, 9);
    if (kind == 0) {
      f_.btnSetup.PerformClick();
      return "Setup";
    }
    if (kind <= 4) {
      std::vector<const BoxSetting*> boxes;
      // Gathered anew for each act, as an earlier act may have changed which boxes are enabled and
      // shown.
      for (const BoxSetting& b : kBoxes) {
        if ((f_.*b.box).Enabled() && (f_.*b.box).Shown()) boxes.push_back(&b);
      }
      // Without this, Pick would be asked for a number from 0 to -1, which the distribution does
      // not allow.
      if (boxes.empty()) return "no box to click";
      const BoxSetting& b = *boxes[static_cast<size_t>(Pick(0, static_cast<int>(boxes.size()) - 1))];
      (f_.*b.box).UserToggle();
      return std::string("click ") + b.name;
    }
    std::vector<const SliderSetting*> sliders;
    for (const SliderSetting& s : kSliders) {
      if ((f_.*s.slider).Enabled() && (f_.*s.slider).Shown()) sliders.push_back(&s);
    }
    if (sliders.empty()) return "no slider to move";
    const SliderSetting& s = *sliders[static_cast<size_t>(Pick(0, static_cast<int>(sliders.size()) - 1))];
    ui::Slider& slider = f_.*s.slider;
    if (kind <= 6) {
      const int to = Pick(slider.Minimum(), slider.Maximum());
      slider.UserMove(to);
      return std::string("drag ") + s.name + " to " + std::to_string(to);
    }
    // A key, as the trackbar moves for it.
    const int p = slider.Position();
    // All six targets are worked out from the position before the move and may lie outside the
    // range until the clamp below.
    const struct {
      const char* key;
      int to;
    } keys[] = {{"Left", p - slider.SmallStep()}, {"Right", p + slider.SmallStep()},
                {"PageUp", p - slider.LargeStep()}, {"PageDown", p + slider.LargeStep()},
                {"Home", slider.Minimum()}, {"End", slider.Maximum()}};
    // The 5 is the last index of keys and has to follow if a key is added.
    const auto& key = keys[Pick(0, 5)];
    // With a maximum of 100 and a small step of 5, Right at 98 aims for 103 and stops at 100.
    slider.UserMove(std::clamp(key.to, slider.Minimum(), slider.Maximum()));
    return std::string(key.key) + " on " + s.name;
  }

 private:
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

  frmMain& f_;
  std::mt19937& rng_;
};

TEST(PanelModel, RandomUseNeverLeavesAForbiddenState) {
  for (int n = 0; n < kSequences; ++n) {
    const uint32_t seed = kFirstSeed + static_cast<uint32_t>(n);
    // One generator serves the settings and then the user's acts, so the seed alone decides both.
    std::mt19937 rng(seed);
    OptionsRecord options;
    FakeSettingsFile settings(RandomSettings(rng));
    FakeHost host;
    FakeWindow window;
    FakePlatform platform;
    FakeOverlay overlay;
    frmMain form({options, settings, ".", host, window, platform, overlay});
    // A failed Load ends the whole test, while the failures below end only their own sequence.
    ASSERT_TRUE(form.Load()) << "seed " << seed;

    std::vector<std::string> done = {"start-up"};
    auto check = [&] {
      if (const std::string broken = Violation(form, options); !broken.empty()) {
        // "start-up" is entry 0 of done, so the first act is reported as event 1.
        ADD_FAILURE() << "seed " << seed << ": after " << done.back() << " (event " << done.size() - 1
                      << "): " << broken;
        return false;
      }
      return true;
    };
    // With the start already wrong, each later event would only report the same thing again, so go
    // on to the next seed.
    if (!check()) continue;

    PanelUser user(form, rng);
    for (int e = 0; e < kEventsPerSequence; ++e) {
      // Read before the act, since a Setup press can change it. It says only that a press now
      // would start a run; the act may turn out to be something else.
      const bool entering_run = form.SetupMode;
      // Leaves only this act's calls to compare with the expected run.
      overlay.calls.clear();
      // Expected before the press: the boxes do not change during it.
      const Trace expected_run = entering_run ? ModeCalls(form, options) : Trace{};
      done.push_back(user.Act());
      if (!check()) break;
      // The lists must be equal, so an extra, missing or reordered call fails too. A press that
      // leaves a run is not compared; it gets only the check above.
      if (done.back() == "Setup" && entering_run && overlay.calls != expected_run) {
        ADD_FAILURE() << "seed " << seed << ": a run started with other calls after event " << e;
        break;
      }
    }
  }
}

}  // namespace
