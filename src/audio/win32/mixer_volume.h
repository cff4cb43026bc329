#pragma once
// SetMixerVolume: the speakers volume of mixer device 0 through winmm.

#include <windows.h>
#include <mmsystem.h>

#include <cstdint>

#include "settings/options.h"

// The system calls SetMixerVolume makes; tests put fakes in their place.
struct WinmmFunctions {
  decltype(&::mixerOpen) mixerOpen;
  decltype(&::mixerGetLineInfoA) mixerGetLineInfoA;
  decltype(&::mixerGetLineControlsA) mixerGetLineControlsA;
  decltype(&::mixerSetControlDetails) mixerSetControlDetails;
  decltype(&::mixerClose) mixerClose;
  decltype(&::GlobalAlloc) GlobalAlloc;
  decltype(&::GlobalLock) GlobalLock;
  decltype(&::GlobalFree) GlobalFree;
};

// The system's: winmm loaded at the first call (win32/winmm.h).
extern const WinmmFunctions kWinmm;

// The receiving buffer for the volume control is 4 bytes longer than a
// MIXERCONTROLA.
inline constexpr DWORD kControlBufferSize = sizeof(MIXERCONTROLA) + 4;

// -1 when the volume was set or audio output is off; 0 when the level lies
// outside 0-100 or a mixer call failed. The mixer is opened and closed, and
// every buffer freed, within the call. answer, when given, receives the
// failing call's MMRESULT (MMSYSERR_NOMEM for a buffer that could not be
// had, MMSYSERR_INVALPARAM for a control without a usable range), else
// MMSYSERR_NOERROR.
[[nodiscard]] int16_t SetMixerVolume(const int32_t& level, const OptionsRecord& options,
                                     const WinmmFunctions& api = kWinmm, MMRESULT* answer = nullptr);
