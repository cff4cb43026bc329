/*
 * Lets tests check which of the three interfaces a CAudioEndpointVolume holds, and its latest
 * HRESULT, by reading its members without making a call on them.
 */
#pragma once
// What a CAudioEndpointVolume obtained, which only tests look at.

#include "audio/win32/audio_endpoint_volume.h"

struct EndpointVolumeProbe {
  static bool HasEnumerator(const CAudioEndpointVolume& v) { return v.DeviceEnumerator != nullptr; }
  static bool HasDevice(const CAudioEndpointVolume& v) { return v.DefaultDevice != nullptr; }
  static bool HasVolume(const CAudioEndpointVolume& v) { return v.EndpointVolume != nullptr; }
  static HRESULT LastResult(const CAudioEndpointVolume& v) { return v.LastResult; }
};
