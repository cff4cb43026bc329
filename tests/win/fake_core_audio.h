#pragma once
// Fake Core Audio objects that record every call, in one journal, and answer
// with chosen HRESULTs.

#include <windows.h>
#include <endpointvolume.h>
#include <mmdeviceapi.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

std::string GuidText(const GUID& guid);

// What the fakes were asked and what they answer; one per test.
struct CoreAudioWorld {
  std::vector<std::string> journal;
  HRESULT create_result = S_OK;
  HRESULT default_endpoint_result = S_OK;
  bool default_endpoint_gives_device = true;  // also on failure, as a faulty driver might
  HRESULT activate_result = S_OK;
  HRESULT volume_result = S_OK;  // answer of every volume method but scalar refusals
  HRESULT register_result = S_OK;
  IMMNotificationClient* client = nullptr;  // registered, not owned (the enumerator keeps no reference)
  // The device's property store, where it opens: each key as "{fmtid},pid"
  // with a number (VT_UI4) or a text (VT_LPWSTR).
  HRESULT property_store_result = E_NOTIMPL;
  std::map<std::string, uint32_t> property_numbers;
  std::map<std::string, std::wstring> property_texts;
  float master_scalar = 0.25f;
  BOOL mute = 1;
  long live_objects = 0;  // created and not yet released to zero
};

// The world the fakes and FakeCoCreateInstance use; set by the test.
extern CoreAudioWorld* g_world;

HRESULT WINAPI FakeCoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid,
                                    LPVOID* object);
