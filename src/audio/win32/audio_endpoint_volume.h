#pragma once
// CAudioEndpointVolume: the master volume of the default render endpoint
// through Core Audio. Each method forwards one call and keeps its answer.

#include <windows.h>
#include <endpointvolume.h>
#include <mmdeviceapi.h>
#include <wrl/client.h>

#include <cstdint>

#include "audio/volume_output.h"

// The program's identity on its own volume changes, handed by Core Audio to
// every client watching the endpoint's volume.
inline constexpr wchar_t kLumaveilEventContext[] = L"{5929DCA2-52B8-449B-8A58-FDF6750634DA}";

class CAudioEndpointVolume final : public EndpointVolume {
 public:
  using CoCreateInstanceFunction = HRESULT(WINAPI*)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*);

  // Opens the default render endpoint for the console role. Never fails as a
  // whole: a failed step leaves the later members empty. create is the
  // system's CoCreateInstance except in tests.
  explicit CAudioEndpointVolume(CoCreateInstanceFunction create = ::CoCreateInstance) noexcept;
  CAudioEndpointVolume(const CAudioEndpointVolume&) = delete;
  CAudioEndpointVolume& operator=(const CAudioEndpointVolume&) = delete;
  ~CAudioEndpointVolume() override;

  // On an object without a volume interface every method leaves the volume
  // alone: it calls nothing, keeps LastResult and returns 0.
  [[nodiscard]] int32_t GetChannelCount() noexcept;
  [[nodiscard]] float GetChannelVolumeLevel(int32_t nChannel) noexcept;
  [[nodiscard]] float GetChannelVolumeLevelScalar(int32_t nChannel) noexcept;
  [[nodiscard]] float GetMasterVolumeLevel() noexcept;
  [[nodiscard]] float GetMasterVolumeLevelScalar() noexcept;
  [[nodiscard]] int32_t GetMute() noexcept;
  void GetVolumeRange(float& pfLevelMinDB, float& pfLevelMaxDB, float& pfVolumeIncrementDB) noexcept;
  void GetVolumeStepInfo(int32_t& pnStep, int32_t& pnStepCount) noexcept;
  [[nodiscard]] int32_t QueryHardwareSupport() noexcept;
  void RegisterControlChangeNotify(IAudioEndpointVolumeCallback* ptr) noexcept;
  void SetChannelVolumeLevel(int32_t nChannel, float fLevelDB) noexcept;
  void SetChannelVolumeLevelScalar(int32_t nChannel, float fLevel) noexcept;
  void SetMasterVolumeLevel(float fLevelDB) noexcept;
  void SetMasterVolumeLevelScalar(float fLevel) noexcept override;
  void SetMute(int32_t bMute) noexcept;
  void UnregisterControlChangeNotify(IAudioEndpointVolumeCallback* ptr) noexcept;
  void VolumeStepDown() noexcept;
  void VolumeStepUp() noexcept;

  [[nodiscard]] int32_t LatestResult() const noexcept override { return LastResult; }
  // From the device's property store, which is never asked its names;
  // LastResult stays as it is.
  [[nodiscard]] AudioDevice Device() const override;

 private:
  friend struct EndpointVolumeProbe;  // tests look at what was obtained

  Microsoft::WRL::ComPtr<IAudioEndpointVolume> EndpointVolume;
  Microsoft::WRL::ComPtr<IMMDeviceEnumerator> DeviceEnumerator;
  Microsoft::WRL::ComPtr<IMMDevice> DefaultDevice;
  GUID EventContext{};
  HRESULT LastResult = S_OK;
};

// The real endpoint and mixer paths for VolumeOutput.
class SystemVolumePaths final : public VolumePaths {
 public:
  // Off: no watch, so that every call looks the endpoint up afresh; only the
  // benchmarks ask for it, to compare.
  enum class DeviceWatch { On, Off };

  explicit SystemVolumePaths(const OptionsRecord& options, DeviceWatch watch = DeviceWatch::On)
      : options_(options), watch_(watch) {}
  [[nodiscard]] std::unique_ptr<DefaultDeviceWatch> WatchDefaultDevice() override;
  [[nodiscard]] std::unique_ptr<::EndpointVolume> NewEndpointVolume() override;
  [[nodiscard]] int16_t SetMixerVolume(int32_t& level) override;
  [[nodiscard]] uint32_t LatestMixerAnswer() const override { return mixer_answer_; }

 private:
  const OptionsRecord& options_;
  DeviceWatch watch_;
  uint32_t mixer_answer_ = 0;
};
