/*
 * Holds the panel's control table and turns each font choice into a size in points and then in
 * pixels. A row names its font by a PanelFont value, FontPoints turns that into points, and
 * FontPixelHeight scales the points to the screen's dots per inch. The table is constant and the
 * two functions keep no state, so they can be called in any order.
 */
#include "app/panel_layout.h"

namespace {
using enum ControlId;
using K = ControlKind;
using F = PanelFont;
using A = TextAlign;
// Short only to keep the table's rows narrow: a row with P is placed directly on the panel, not
// inside a frame.
constexpr ControlId P = kNoContainer;
}  // namespace

// Row order matters: the first kRunStripControls rows are the run-mode strip, so a row inserted
// among them changes what that mode shows. Each frame also comes before the controls that name it
// as container. Positions add up through the container: SliderVolumeInhibit at 2040, 360 inside
// FrameVolume at 120, 1200 lies at 2160, 1560 on the panel. The size 33 is also in the header's
// declaration; with fewer rows than that, the compiler silently fills the rest with zeroed
// entries.
const std::array<ControlSpec, 33> kPanelLayout = {{
    {btnSetup, "btnSetup", K::Button, P, 120, 120, 2415, 495, "Setup", F::Bold975, A::Centre},
    {btnExit, "btnExit", K::Button, P, 2880, 120, 2415, 495, "Exit", F::Bold975, A::Centre},
    {lblStatus, "lblStatus", K::Label, P, 120, 720, 5175, 255, "", F::Bold975, A::Centre},
    {lblCoveredBy, "lblCoveredBy", K::Label, P, 120, 975, 5175, 195, "", F::Regular825, A::Left},
    {FrameVolume, "FrameVolume", K::Frame, P, 120, 1200, 5175, 1335, "", F::None, A::Left},
    {Label1, "Label1", K::Label, FrameVolume, 120, 360, 2175, 375, "MinimumVolume:", F::Bold975, A::Left},
    {SliderVolumeInhibit, "SliderVolumeInhibit", K::Slider, FrameVolume, 2040, 360, 1935, 375, "", F::None, A::Left},
    {LabelInhibitVolume, "LabelInhibitVolume", K::Label, FrameVolume, 3960, 360, 1095, 255, "", F::Bold975, A::Right},
    {Label2, "Label2", K::Label, FrameVolume, 120, 720, 2175, 375, "Maximum Volume:", F::Bold975, A::Left},
    {SliderVolumeMaximum, "SliderVolumeMaximum", K::Slider, FrameVolume, 2040, 720, 1935, 375, "", F::None, A::Left},
    {LabelVolumeMaximum, "LabelVolumeMaximum", K::Label, FrameVolume, 3960, 720, 1095, 255, "", F::Bold975, A::Right},
    {FrameOpacity, "FrameOpacity", K::Frame, P, 120, 2640, 5175, 1695, "", F::None, A::Left},
    {Label3, "Label3", K::Label, FrameOpacity, 120, 360, 2295, 375, "Minimum Opacity:", F::Bold975, A::Left},
    {SliderMinimumOpacity, "SliderMinimumOpacity", K::Slider, FrameOpacity, 2040, 360, 1935, 375, "", F::None, A::Left},
    {LabelMinimumOpacity, "LabelMinimumOpacity", K::Label, FrameOpacity, 3960, 360, 1095, 375, "", F::Bold975, A::Right},
    {Label5, "Label5", K::Label, FrameOpacity, 120, 720, 2295, 375, "Maximum Opacity:", F::Bold975, A::Left},
    {SliderOpacityInhibit, "SliderOpacityInhibit", K::Slider, FrameOpacity, 2040, 720, 1935, 375, "", F::None, A::Left},
    {LabelInhibitOpacity, "LabelInhibitOpacity", K::Label, FrameOpacity, 3960, 720, 1095, 375, "", F::Bold975, A::Right},
    {CheckInitialiseLumaveilToMinimumOpacity, "CheckInitialiseLumaveilToMinimumOpacity", K::CheckBox, FrameOpacity,
     120, 1200, 3015, 375, "Initialise Lumaveil to minimum opacity", F::Regular825, A::Left},
    {FrameUpdateFrequency, "FrameUpdateFrequency", K::Frame, P, 120, 4440, 5175, 735, "", F::None, A::Left},
    {Label7, "Label7", K::Label, FrameUpdateFrequency, 120, 240, 2055, 375, "Update Frequency:", F::Bold975, A::Left},
    {SliderUpdateFrequency, "SliderUpdateFrequency", K::Slider, FrameUpdateFrequency, 2040, 240, 1935, 375, "", F::None, A::Left},
    {LabelUpdateFrequency, "LabelUpdateFrequency", K::Label, FrameUpdateFrequency, 3960, 240, 1095, 375, "", F::Bold975, A::Right},
    {Frame1, "Frame1", K::Frame, P, 120, 5280, 2175, 1935, "", F::None, A::Left},
    {CheckVideoActive, "CheckVideoActive", K::CheckBox, Frame1, 120, 240, 1455, 375, "Video Active", F::Bold825, A::Left},
    {CheckAudioActive, "CheckAudioActive", K::CheckBox, Frame1, 120, 600, 1455, 375, "Audio Active", F::Bold825, A::Left},
    {CheckAutoFade, "CheckAutoFade", K::CheckBox, Frame1, 120, 960, 1215, 375, "Auto Fade", F::Bold825, A::Left},
    {CheckPELOX, "CheckPELOX", K::CheckBox, Frame1, 120, 1320, 1575, 375, "PELOX Active", F::Bold825, A::Left},
    {FrameProgressiveAudio, "FrameProgressiveAudio", K::Frame, P, 3120, 5280, 2175, 1935, "", F::None, A::Left},
    {CheckAutoAdjust, "CheckAutoAdjust", K::CheckBox, FrameProgressiveAudio, 120, 240, 1935, 375, "Progressive Audio", F::Bold825, A::Left},
    {CheckInvertSound, "CheckInvertSound", K::CheckBox, FrameProgressiveAudio, 120, 600, 1935, 435, "Invert Sound", F::Bold825, A::Left},
    {CheckDisplayStatistics, "CheckDisplayStatistics", K::CheckBox, FrameProgressiveAudio, 120, 1080, 1935, 315, "Display Statistics", F::Bold825, A::Left},
    {checkOneSD, "checkOneSD", K::CheckBox, FrameProgressiveAudio, 120, 1440, 1935, 375, "One SD", F::Bold825, A::Left},
}};

// Bold975 gives 9.75 * 20 = 195 twips, which at 96 dpi and 1440 twips an inch is 13 pixels, so
// -13; the 8.25 point fonts give 165 twips and -11. None gives 0, which Windows font creation
// takes as a default height, not as no font.
int FontPixelHeight(PanelFont font, int dpi) { return -TwipsToPixels(FontPoints(font) * 20, dpi); }

double FontPoints(PanelFont font) {
  switch (font) {
    case PanelFont::Bold975: return 9.75;
    // Both share one size; the weight is not part of the result, so a caller must take it from the
    // PanelFont value itself.
    case PanelFont::Bold825:
    case PanelFont::Regular825: return 8.25;
    // With each enumerator named and no default, a compiler can warn when a new font is added
    // without a size.
    case PanelFont::None: break;
  }
  // Reached for None, and for a value outside the enumeration, which a cast could produce.
  return 0;
}
