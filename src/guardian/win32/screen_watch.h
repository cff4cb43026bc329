#pragma once
// The watch of the UI thread (ScreenWatch) on threads of its own: one looks
// at the UI thread's heartbeat and clears the overlay, another restores the
// volume, so that a volume call that hangs (a Bluetooth device) never holds
// up a clearing.

#include <windows.h>

#include <atomic>
#include <memory>

#include "audio/volume_output.h"
#include "guardian/guardian_link.h"
#include "guardian/screen_watch.h"
#include "win32/unique_handle.h"

class Win32ScreenWatch {
 public:
  // overlay: the overlay's window as it is now, nullptr while it has none;
  // link: the UI thread's heartbeat, and where what the screen shows is
  // told; section: the volume's fields, and paths: where the volume
  // thread's endpoint is made, in its own apartment (either nullptr: no
  // volume step). Starts both threads.
  Win32ScreenWatch(ScreenWatch& rule, const std::atomic<HWND>& overlay, GuardianLink& link,
                   GuardianSection* section, VolumePaths* paths);
  Win32ScreenWatch(const Win32ScreenWatch&) = delete;
  Win32ScreenWatch& operator=(const Win32ScreenWatch&) = delete;
  // Stops the watch, once a volume call under way has returned. (The
  // program ends its process without it.)
  ~Win32ScreenWatch();

 private:
  static DWORD WINAPI WatchThread(void* self);
  static DWORD WINAPI VolumeThread(void* self);
  void Clear();

  ScreenWatch& rule_;
  const std::atomic<HWND>& overlay_;
  GuardianLink& link_;
  GuardianSection* section_;
  VolumePaths* paths_;
  UniqueHandle stop_, volume_go_;
  UniqueHandle watch_thread_, volume_thread_;
};
