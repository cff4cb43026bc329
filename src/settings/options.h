#pragma once
// ModOptions: the process-wide settings record and its INI store.

#include <cstdint>
#include <string>
#include <string_view>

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

// Reads the 23 keys in their order; a key that is absent takes its default, a
// key that is empty, not a number or out of the field's width leaves its field
// as it was. decimal_separator is the user's locale separator. Gives the
// number of such keys.
int LoadOptions(OptionsRecord& options, SettingsFile& file, std::string_view decimal_separator);

// Writes the 22 saved keys in their order (never "TestMode"). Gives the
// number of keys that could not be written.
int SaveOptions(const OptionsRecord& options, SettingsFile& file);

// Whether the settings file leaves audio output on, read as LoadOptions
// reads that key; for work worth starting before start-up reads the settings.
[[nodiscard]] bool StoredAudioActive(SettingsFile& file, std::string_view decimal_separator);

// Brings values that no control can produce into what the controls can show:
// levels 0-100, update frequency 100-1000, non-zero check values to 1, and a
// minimum above its maximum lowered to that maximum. Placements are left alone.
void ClampOptions(OptionsRecord& options);
