#pragma once
// winmm.dll, loaded from the system folder at the first call, not at every
// start: only the mixer path (Windows before Vista) and a timer without the
// high-resolution kind (Windows before 10 1803) ask it anything. Each
// function has the signature of winmm's own; while winmm cannot be loaded
// it does nothing and fails.

#include <windows.h>
#include <mmsystem.h>

namespace winmm {

MMRESULT WINAPI mixerOpen(LPHMIXER mixer, UINT id, DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
MMRESULT WINAPI mixerGetLineInfoA(HMIXEROBJ mixer, LPMIXERLINEA line, DWORD flags);
MMRESULT WINAPI mixerGetLineControlsA(HMIXEROBJ mixer, LPMIXERLINECONTROLSA controls, DWORD flags);
MMRESULT WINAPI mixerSetControlDetails(HMIXEROBJ mixer, LPMIXERCONTROLDETAILS details, DWORD flags);
MMRESULT WINAPI mixerClose(HMIXER mixer);
MMRESULT WINAPI timeBeginPeriod(UINT period);
MMRESULT WINAPI timeEndPeriod(UINT period);

}  // namespace winmm
