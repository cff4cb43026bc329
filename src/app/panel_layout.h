#pragma once
// frmMain's layout: every control, its container, twip rectangle, caption and
// font, in one table that the real window and the tests both read.

#include <array>
#include <cstdint>
#include <string_view>

#include "ui/controls.h"
#include "ui/twip_window.h"

enum class ControlId : uint16_t {
  btnSetup = 1001,
  btnExit,
  lblStatus,
  lblCoveredBy,
  FrameVolume,
  Label1,
  SliderVolumeInhibit,
  LabelInhibitVolume,
  Label2,
  SliderVolumeMaximum,
  LabelVolumeMaximum,
  FrameOpacity,
  Label3,
  SliderMinimumOpacity,
  LabelMinimumOpacity,
  Label5,
  SliderOpacityInhibit,
  LabelInhibitOpacity,
  CheckInitialiseLumaveilToMinimumOpacity,
  FrameUpdateFrequency,
  Label7,
  SliderUpdateFrequency,
  LabelUpdateFrequency,
  Frame1,
  CheckVideoActive,
  CheckAudioActive,
  CheckAutoFade,
  CheckPELOX,
  FrameProgressiveAudio,
  CheckAutoAdjust,
  CheckInvertSound,
  CheckDisplayStatistics,
  checkOneSD,
};

using ui::ControlKind;

// All in MS Sans Serif.
enum class PanelFont : uint8_t { None, Bold975, Bold825, Regular825 };

enum class TextAlign : uint8_t { Left, Centre, Right };

struct ControlSpec {
  ControlId id;
  std::string_view name;
  ControlKind kind;
  ControlId container;  // kNoContainer: the panel itself
  int left, top, width, height;  // twips, relative to the container
  std::string_view caption;
  PanelFont font;
  TextAlign align;
};

inline constexpr ControlId kNoContainer = ControlId{0};

inline constexpr int kPanelClientWidth = 5430;   // twips
inline constexpr int kPanelClientHeight = 7410;  // twips
inline constexpr int kPanelLoadHeight = 1275;
inline constexpr int kPanelButtonsHeight = 1200;  // between the modes
inline constexpr int kPanelRunHeight = 1605;
inline constexpr int kPanelSetupHeight = 7770;

extern const std::array<ControlSpec, 33> kPanelLayout;

// The layout's first controls are all that run mode shows: the two buttons,
// the status line, the line naming a window that keeps the overlay from the
// top (hidden while none does) and the top edge of the volume frame. The
// rest make the settings area below the window's edge.
inline constexpr size_t kRunStripControls = 5;

// Items the panel adds below the standard ones of its system menu. Their
// access keys (v, t) are letters no standard item uses; the commands' low
// four bits are zero, as the system keeps those for itself.
inline constexpr uint16_t kCoverScreenCommand = 0x0100;
inline constexpr std::string_view kCoverScreenItem = "Co&ver the screen under the overlay";
inline constexpr uint16_t kClickThroughCommand = 0x0110;
inline constexpr std::string_view kClickThroughItem = "Let clicks pass &through the overlay while running";

// Font height in points for the panel's fonts (0 for none).
[[nodiscard]] double FontPoints(PanelFont font);

// The font's height as a font is asked for in pixels at the screen's dots
// per inch: its characters' height, so negative (20 twips a point).
[[nodiscard]] int FontPixelHeight(PanelFont font, int dpi);
