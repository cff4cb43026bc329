/*
 * Forwards calls to winmm functions that are looked up by name at run time. Each forwarder keeps
 * its pointer, null included, in a static of its own, so the lookup happens once and later calls
 * only test the pointer and pass the arguments on. All of them share the module handle that
 * Library holds. A missing DLL or export shows up to the caller as an ordinary error code.
 */
#include "win32/winmm.h"

#include "win32/system_library.h"

namespace {

HMODULE Library() {
  // Initialised once, even when threads race to the first call; a failed load is kept as nullptr
  // and not tried again.
  static const HMODULE library = LoadSystemLibrary(L"winmm.dll");
  return library;
}

// winmm's function of that name, in the type of its declaration (which
// is only named: taking its address would import winmm after all).
template <typename Fn>
Fn Resolve(const char* name) {
  const HMODULE library = Library();
  return library != nullptr ? reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)))
                            : nullptr;
}

}  // namespace

namespace winmm {

MMRESULT WINAPI mixerOpen(LPHMIXER mixer, UINT id, DWORD_PTR callback, DWORD_PTR instance, DWORD flags) {
  // The :: matters: unqualified, the name would mean this forwarder.
  static const auto resolved = Resolve<decltype(&::mixerOpen)>("mixerOpen");
  return resolved != nullptr ? resolved(mixer, id, callback, instance, flags) : MMSYSERR_NODRIVER;
}

MMRESULT WINAPI mixerGetLineInfoA(HMIXEROBJ mixer, LPMIXERLINEA line, DWORD flags) {
  static const auto resolved = Resolve<decltype(&::mixerGetLineInfoA)>("mixerGetLineInfoA");
  return resolved != nullptr ? resolved(mixer, line, flags) : MMSYSERR_NODRIVER;
}

MMRESULT WINAPI mixerGetLineControlsA(HMIXEROBJ mixer, LPMIXERLINECONTROLSA controls, DWORD flags) {
  static const auto resolved = Resolve<decltype(&::mixerGetLineControlsA)>("mixerGetLineControlsA");
  return resolved != nullptr ? resolved(mixer, controls, flags) : MMSYSERR_NODRIVER;
}

MMRESULT WINAPI mixerSetControlDetails(HMIXEROBJ mixer, LPMIXERCONTROLDETAILS details, DWORD flags) {
  static const auto resolved = Resolve<decltype(&::mixerSetControlDetails)>("mixerSetControlDetails");
  return resolved != nullptr ? resolved(mixer, details, flags) : MMSYSERR_NODRIVER;
}

MMRESULT WINAPI mixerClose(HMIXER mixer) {
  static const auto resolved = Resolve<decltype(&::mixerClose)>("mixerClose");
  return resolved != nullptr ? resolved(mixer) : MMSYSERR_NODRIVER;
}

MMRESULT WINAPI timeBeginPeriod(UINT period) {
  static const auto resolved = Resolve<decltype(&::timeBeginPeriod)>("timeBeginPeriod");
  // The timer functions fail with their own code, not the mixer's MMSYSERR_NODRIVER.
  return resolved != nullptr ? resolved(period) : TIMERR_NOCANDO;
}

MMRESULT WINAPI timeEndPeriod(UINT period) {
  static const auto resolved = Resolve<decltype(&::timeEndPeriod)>("timeEndPeriod");
  return resolved != nullptr ? resolved(period) : TIMERR_NOCANDO;
}

}  // namespace winmm
