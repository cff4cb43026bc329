#pragma once
// ModOptions: the process-wide settings record and its INI store.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Field order is the record's declaration order. Check values are 0/1; the
// truth value UseEndpointVolume is -1/0.
struct OptionsRecord {
  int16_t AudioActive = 0;
  int16_t VideoActive = 0;
  int16_t UpdateFrequency = 0;
  int32_t VolumeInhibit = 0;
  int16_t OpacityInhibit = 0;
  int16_t AutoFade = 0;
  int16_t TestMode = 0;
  int16_t ProgressiveFeedback = 0;
  int16_t InvertSound = 0;
  int16_t DisplayStatistics = 0;
  int16_t OneSD = 0;
  int16_t Top = 0;
  int16_t Left = 0;
  int16_t Height = 0;
  int16_t Width = 0;
  int16_t CPTop = 0;
  int16_t CPLeft = 0;
  int16_t CPHeight = 0;
  int16_t CPWidth = 0;
  int16_t VolumeMaximum = 0;
  int16_t OpacityMinimum = 0;
  int16_t InitialiseLumaveilToMinimumOpacity = 0;
  int16_t PELOXActive = 0;
  int16_t UseEndpointVolume = 0;

  // Section "Extras": the click-through option, and both windows' exact
  // placements in twips, which the 16-bit keys above cannot hold beyond
  // 32,767 (2,184 pixels at 96 dpi: a second monitor right of a wide one).
  int16_t ClickThrough = 0;
  int32_t OverlayTop = 0;
  int32_t OverlayLeft = 0;
  int32_t OverlayHeight = 0;
  int32_t OverlayWidth = 0;
  int32_t PanelTop = 0;
  int32_t PanelLeft = 0;
  int32_t PanelHeight = 0;
  int32_t PanelWidth = 0;
  // The screen's logical dots per inch when the twips of both sections were
  // recorded; 0 in a file that does not say (the current DPI then).
  int32_t PlacementDpi = 0;
  // The overlay covers a whole screen, borderless: the monitor of this
  // device path (CoverMonitorPath, "\\?\DISPLAY#DEL41B8#..."), named
  // CoverMonitorName for people, last seen on the output CoverMonitor
  // ("\\.\DISPLAY2"), by which alone an older version kept it. The
  // placement keys then hold that monitor's rectangle, and Framed* the
  // framed window's placement before the cover, to go back to.
  int16_t Cover = 0;
  std::string CoverMonitor;
  std::string CoverMonitorPath;
  std::string CoverMonitorName;
  int32_t FramedTop = 0;
  int32_t FramedLeft = 0;
  int32_t FramedHeight = 0;
  int32_t FramedWidth = 0;
  // The monitor the framed overlay stands on, kept as a covered one is: it
  // waits, hidden, while that monitor is gone.
  std::string OverlayMonitor;
  std::string OverlayMonitorPath;
  std::string OverlayMonitorName;
  // The host's library is called on the UI thread, as a library that needs
  // all its calls on the thread that shows the windows would have it; else
  // on a thread of its own, so that a host that hangs never freezes the
  // panel. Takes effect at the next start.
  int16_t HostCallsOnUiThread = 0;

  friend bool operator==(const OptionsRecord&, const OptionsRecord&) = default;
};

// The one record of the process, zero-filled until LoadOptions runs.
extern OptionsRecord Options;

// The settings file: section/key/value texts, as the platform's private-profile
// functions see them. Failures are swallowed by the implementation.
class SettingsFile {
 public:
  virtual ~SettingsFile() = default;
  // The stored value, or default_text when the file, section or key is absent.
  // A key present with an empty value gives the empty text.
  virtual std::string ReadIniValue(std::string_view section, std::string_view key,
                                   std::string_view default_text) = 0;
  // Whether the value was written; a failure is otherwise ignored.
  virtual bool WriteIniValue(std::string_view section, std::string_view key,
                             std::string_view value) = 0;
};

inline constexpr std::string_view kSettingsSection = "General";
inline constexpr int kSavedKeyCount = 22;  // every key but TestMode
inline constexpr std::string_view kExtrasSection = "Extras";
inline constexpr int kExtrasKeyCount = 22;

// Reads the 23 keys of "General" in their order; a key that is absent takes
// its default, a key that is empty, not a number or out of the field's width
// leaves its field as it was. Then the 22 of "Extras", where a number that
// is absent, not a number or out of its range gives 0. decimal_separator is the
// user's locale separator. Gives the number of values that could not be read.
int LoadOptions(OptionsRecord& options, SettingsFile& file, std::string_view decimal_separator);

// "HostCallsOnUiThread" of "Extras" alone, read as LoadOptions reads it: the
// host is called before the settings are loaded.
[[nodiscard]] int16_t LoadHostCallsOnUiThread(SettingsFile& file, std::string_view decimal_separator);

// Writes the 22 saved keys of "General" in their order (never "TestMode"),
// then the 22 of "Extras". Gives the number of values that could not be written.
int SaveOptions(const OptionsRecord& options, SettingsFile& file);

// One key of the settings file and its value, as the file holds it but
// without the blank before a number.
struct SettingText {
  std::string_view section, key;
  std::string value;
  bool text = false;  // a text, not a number
  friend bool operator==(const SettingText&, const SettingText&) = default;
};

// Every key of "General" (TestMode too) in the record's order, then every
// key of "Extras" in writing order, with the values the record holds.
[[nodiscard]] std::vector<SettingText> SettingTexts(const OptionsRecord& options);

// A window's outer placement in twips.
struct Placement {
  int32_t top = 0, left = 0, height = 0, width = 0;
  friend bool operator==(const Placement&, const Placement&) = default;
};

// The placement start-up gives the overlay and the panel, value by value:
// the exact one of "Extras" while its own 16-bit key of "General" still
// holds what it clamps to; else that key as it stands (edited by hand, or
// written by an older version, which knows nothing of "Extras").
[[nodiscard]] Placement OverlayPlacement(const OptionsRecord& options);
[[nodiscard]] Placement PanelPlacement(const OptionsRecord& options);
[[nodiscard]] Placement FramedPlacement(const OptionsRecord& options);

// Records where a window is: the 16-bit keys clamped, as ever, and the
// exact twips in "Extras". Whole twips, halves to even.
void RecordOverlayPlacement(OptionsRecord& options, double top, double left, double height, double width);
void RecordPanelPlacement(OptionsRecord& options, double top, double left, double height, double width);
void RecordFramedPlacement(OptionsRecord& options, const Placement& placement);

// Brings every placement to twips at the screen's DPI now, from the DPI
// they were recorded at, so that each window opens at the same pixels as
// before: on the same monitor, at the same place on it, after the system's
// scale changed between two runs. Takes each placement value by value as
// start-up does, and leaves the record saying the DPI now.
void AdoptPlacementDpi(OptionsRecord& options, int dpi);

// Brings values that no control can produce into what the controls can show:
// levels 0-100, update frequency 100-1000, non-zero check values to 1, and a
// minimum above its maximum lowered to that maximum. Placements are left alone.
void ClampOptions(OptionsRecord& options);
