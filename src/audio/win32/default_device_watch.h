#pragma once
// The watch on the default render device: an IMMNotificationClient
// registered on a device enumerator that is kept for as long as the watch.

#include <windows.h>
#include <mmdeviceapi.h>
#include <wrl/client.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "audio/volume_output.h"

class CoreAudioDeviceWatch final : public DefaultDeviceWatch {
 public:
  using CoCreateInstanceFunction = HRESULT(WINAPI*)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*);

  // nullptr when no enumerator can be made or it refuses the client. create
  // is the system's CoCreateInstance except in tests.
  [[nodiscard]] static std::unique_ptr<CoreAudioDeviceWatch> Start(
      CoCreateInstanceFunction create = ::CoCreateInstance);
  CoreAudioDeviceWatch(const CoreAudioDeviceWatch&) = delete;
  CoreAudioDeviceWatch& operator=(const CoreAudioDeviceWatch&) = delete;
  // Unregisters the client, then releases it and the enumerator.
  ~CoreAudioDeviceWatch() override;

  [[nodiscard]] uint32_t Changes() const override { return changes_->Count(); }

 private:
  CoreAudioDeviceWatch(Microsoft::WRL::ComPtr<IMMDeviceEnumerator> enumerator,
                       Microsoft::WRL::ComPtr<IMMNotificationClient> client,
                       const DefaultDeviceChanges& changes)
      : enumerator_(std::move(enumerator)), client_(std::move(client)), changes_(&changes) {}

  Microsoft::WRL::ComPtr<IMMDeviceEnumerator> enumerator_;
  Microsoft::WRL::ComPtr<IMMNotificationClient> client_;
  const DefaultDeviceChanges* changes_;  // inside the client, which client_ keeps alive
};
