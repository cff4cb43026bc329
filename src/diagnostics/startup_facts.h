#pragma once
// Facts that the log gives support at the start of a run, so that it need
// not ask: which Windows this is, which host library was loaded, which
// audio output takes the volume, the settings the run started with; and
// the time of day again every hour of a long run.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/crash_report.h"
#include "settings/options.h"

// A version as the system's kernel gives it (RtlGetVersion).
struct KernelVersion {
  uint32_t major = 0, minor = 0, build = 0;
};

// Windows 8.1 and later tell a program that declares no support for them,
// as this one does not, that they are 6.2 build 9200; the kernel tells the
// truth. nullopt where it would not say.
[[nodiscard]] std::string KernelVersionFact(const std::optional<KernelVersion>& version);

// The host library as loaded: its whole path, as the log writes paths, and
// its file version (nullopt for a library without one).
[[nodiscard]] std::string HostLibraryFact(std::string_view path,
                                          const std::optional<std::array<uint16_t, 4>>& version);

// The audio output as the log tells of it: by its kind and the bus it is
// on, never by a name, as users rename devices and a Bluetooth pairing
// carries its owner's name.
struct AudioDevice {
  // PKEY_AudioEndpoint_FormFactor's value; nullopt where the system gives none.
  std::optional<uint32_t> form_factor;
  // What the system gives of the device the endpoint belongs to: its
  // instance id ("{1}.HDAUDIO\FUNC_01&VEN_10EC&...", or without the "{1}."),
  // or its enumerator's name ("HDAUDIO"). Only the enumerator is read of it:
  // the rest may hold a Bluetooth address.
  std::string device_id;
};

// "headphones", "speakers", ... for a form factor.
[[nodiscard]] std::string FormFactorText(std::optional<uint32_t> form_factor);
// "Bluetooth (BTHENUM)", "USB", "HD Audio", ... for the bus in a device's id:
// the enumerator's name for people, and the name itself where the words
// do not say it.
[[nodiscard]] std::string BusText(std::string_view device_id);

// The audio output that takes the volume: the default render device's
// form factor and bus, or, with none found, the system's answer.
[[nodiscard]] std::string AudioOutputFact(const AudioDevice& device, uint32_t answer);

// The settings the run started with: one line for each section, every key
// with its value; texts quoted.
[[nodiscard]] std::vector<std::string> SettingsFacts(const OptionsRecord& options);

// "local time 2026-12-17 01:10:06".
[[nodiscard]] std::string TimeOfDayLine(const WallTime& time);
