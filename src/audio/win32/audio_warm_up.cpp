/*
 * Loads the audio system early by making and dropping a device enumerator on a short-lived thread.
 */
#include "audio/win32/audio_warm_up.h"

#include <windows.h>
#include <mmdeviceapi.h>
#include <objbase.h>

namespace {

DWORD WINAPI WarmUp(void*) {
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 0;
  IMMDeviceEnumerator* enumerator = nullptr;
  if (SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER,
                                 __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(&enumerator)))) {
    // Must come before CoUninitialize, which ends the apartment it was made in.
    enumerator->Release();
  }
  CoUninitialize();
  return 0;
}

}  // namespace

void WarmUpAudioStack() {
  // Closing the handle leaves the thread running; nobody waits for it.
  if (HANDLE thread = CreateThread(nullptr, 0, WarmUp, nullptr, 0, nullptr)) CloseHandle(thread);
}
