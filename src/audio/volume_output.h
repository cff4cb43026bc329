#pragma once
// SetVolume: every change of the system's output volume, capped at the
// user's maximum and sent down the path chosen at start-up.

#include <cstdint>
#include <memory>
#include <optional>

#include "settings/options.h"

// The endpoint volume object of one SetVolume call (CAudioEndpointVolume).
class EndpointVolume {
 public:
  virtual ~EndpointVolume() = default;
  virtual void SetMasterVolumeLevelScalar(float level) = 0;
};

// Where SetVolume's two paths lead.
class VolumePaths {
 public:
  virtual ~VolumePaths() = default;
  // A new endpoint object, which looks up the default render endpoint afresh.
  [[nodiscard]] virtual std::unique_ptr<EndpointVolume> NewEndpointVolume() = 0;
  // The legacy mixer: -1 when set or audio is off, 0 otherwise.
  [[nodiscard]] virtual int16_t SetMixerVolume(int32_t& level) = 0;
};

// Kept by the overlay form: SetVolume and the endpoint object of its latest call.
class VolumeOutput {
 public:
  VolumeOutput(const OptionsRecord& options, VolumePaths& paths) : options_(options), paths_(paths) {}

  // Lowers level in place to Options.VolumeMaximum, then sets the volume
  // while audio output is on. 0 on the endpoint path, the mixer's result on
  // the other.
  int16_t SetVolume(int32_t& level);

  [[nodiscard]] const EndpointVolume* EndpointVolumeObject() const { return endpoint_.get(); }

 private:
  const OptionsRecord& options_;
  VolumePaths& paths_;
  std::unique_ptr<EndpointVolume> endpoint_;
};

// level / 100 in single precision: 33 gives 0.33f, 100 gives 1.0f.
[[nodiscard]] float LevelToScalar(int32_t level);

// The mixer control value for a level 0-100 and the control's maximum:
// level x maximum / 100, halves to even. The product is formed in 64 bits,
// so no maximum overflows; a negative maximum gives nullopt.
[[nodiscard]] std::optional<uint32_t> MixerValue(int32_t level, int32_t maximum);
