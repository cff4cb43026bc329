#pragma once
// COM as a single-threaded apartment on the UI thread for the whole run.

#include <objbase.h>

class ComApartment {
 public:
  ComApartment() : initialised_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment() { Uninitialize(); }

  // Also called just before the process is ended, when no destructor runs.
  void Uninitialize() {
    if (initialised_) CoUninitialize();
    initialised_ = false;
  }

 private:
  bool initialised_;
};
