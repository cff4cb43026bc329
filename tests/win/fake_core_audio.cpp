/*
 * Stands in for the Core Audio objects that the tested code reaches through CoCreateInstance.
 * FakeCoCreateInstance makes an enumerator, which hands out a device, which hands out a volume or
 * a property store. All of them share g_world: they take their answers from it, append their calls
 * to its journal and count themselves in live_objects. Methods that just answer E_NOTIMPL, as well
 * as QueryInterface and AddRef, write nothing to the journal.
 */
#include "fake_core_audio.h"

#include <cstring>
#include <string>

// Used without a null check by the fakes, so it must be set before the first one is made and stay
// set until the last is released.
CoreAudioWorld* g_world = nullptr;

// The text of a GUID is 38 characters and a terminator, so 40 is enough. It holds only braces,
// dashes and hex digits, so narrowing each character loses nothing.
std::string GuidText(const GUID& guid) {
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return std::string(text, text + wcslen(text));
}

namespace {

void Note(const std::string& line) { g_world->journal.push_back(line); }

// %g keeps six significant digits and drops trailing zeros, which hides float noise: 0.33f prints
// as 0.33 and -20.0f as -20. The expected journal lines rely on this.
std::string Num(double value) {
  char text[32];
  snprintf(text, sizeof(text), "%g", value);
  return text;
}

std::string Context(LPCGUID context) { return context ? GuidText(*context) : "null"; }

// Reference counting shared by the fakes; each notes its releases by name.
template <typename Interface>
class Fake : public Interface {
 public:
  // The name is kept as a pointer, not copied, so it must outlive the object; the fakes below pass
  // string literals.
  explicit Fake(const char* name) : name_(name) { ++g_world->live_objects; }
  // Virtual because Release deletes through this base class.
  virtual ~Fake() = default;
  // Refuses every interface, so tested code gets its objects only from the calls that create them.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // Keeps the new count in a local, since refs_ is gone after the delete and the count still has
    // to be returned.
    const ULONG left = --refs_;
    // Notes each Release, not just the last one, and does so before the object can be deleted
    // along with its name.
    Note(std::string("Release ") + name_);
    if (left == 0) {
      --g_world->live_objects;
      delete this;
    }
    return left;
  }

 private:
  const char* name_;
  // A new object already carries the reference that its receiver owns, so one Release without any
  // AddRef destroys it.
  ULONG refs_ = 1;
};

// Each method notes its call before it answers, so refused calls are journalled as well. Getters
// write their output only when volume_result is S_OK; otherwise the caller's variable keeps what
// it had.
class FakeVolume final : public Fake<IAudioEndpointVolume> {
 public:
  FakeVolume() : Fake("Volume") {}
  HRESULT STDMETHODCALLTYPE RegisterControlChangeNotify(IAudioEndpointVolumeCallback* p) override {
    // Prints the pointer as a decimal number and does not keep or call it.
    Note("RegisterControlChangeNotify " + std::to_string(reinterpret_cast<uintptr_t>(p)));
    return g_world->volume_result;
  }
  HRESULT STDMETHODCALLTYPE UnregisterControlChangeNotify(IAudioEndpointVolumeCallback* p) override {
    Note("UnregisterControlChangeNotify " + std::to_string(reinterpret_cast<uintptr_t>(p)));
    return g_world->volume_result;
  }
  HRESULT STDMETHODCALLTYPE GetChannelCount(UINT* count) override {
    Note("GetChannelCount");
    if (g_world->volume_result == S_OK) *count = 2;
    return g_world->volume_result;
  }
  HRESULT STDMETHODCALLTYPE SetMasterVolumeLevel(float db, LPCGUID context) override {
    Note("SetMasterVolumeLevel " + Num(db) + " " + Context(context));
    return g_world->volume_result;
  }
  HRESULT STDMETHODCALLTYPE SetMasterVolumeLevelScalar(float level, LPCGUID context) override {
    Note("SetMasterVolumeLevelScalar " + Num(level) + " " + Context(context));
    // Comes before volume_result is consulted, so a scalar out of range gives E_INVALIDARG
    // whatever answer was arranged. Both ends, 0 and 1, are accepted.
    if (level < 0.0f || level > 1.0f) return E_INVALIDARG;
    // The one setter that changes the world, so a later read returns the new level. The others,
    // SetMute included, are just journalled.
    if (g_world->volume_result == S_OK) g_world->master_scalar = level;
    return g_world->volume_result;
  }
  HRESULT STDMETHODCALLTYPE GetMasterVolumeLevel(float* db) override {
    Note("GetMasterVolumeLevel");
    if (g_world->volume_result == S_OK) *db = -6.5f;
    return g_world->volume_result;
  }
  HRESULT STDMETHODCALLTYPE GetMasterVolumeLevelScalar(float* level) override {
    Note("GetMasterVolumeLevelScalar");
    if (g_world->volume_result == S_OK) *level = g_world->master_scalar;
    return g_world->volume_result;
  }
  HRESULT STDMETHODCALLTYPE SetChannelVolumeLevel(UINT channel, float db, LPCGUID context) override {
    Note("SetChannelVolumeLevel " + std::to_string(channel) + " " + Num(db) + " " + Context(context));
    return g_world->volume_result;
  }
  HRESULT STDMETHODCALLTYPE SetChannelVolumeLevelScalar(UINT channel, float level, LPCGUID context) override {
    Note("SetChannelVolumeLevelScalar " + std::to_string(channel) + " " + Num(level) + " " + Context(context));
    return g_world->volume_result;
  }
  HRESULT STDMETHODCALLTYPE GetChannelVolumeLevel(UINT channel, float* db) override {
    Note("GetChannelVolumeLevel " + std::to_string(channel));
    if (g_world->volume_result == S_OK) *db = -3.0f;
    return g_world->volume_result;
  }
  HRESULT STDMETHODCALLTYPE GetChannelVolumeLevelScalar(UINT channel, float* level) override {
    Note("GetChannelVolumeLevelScalar " + std::to_string(channel));
    if (g_world->volume_result == S_OK) *level = 0.75f;
    return g_world->volume_result;
  }
  HRESULT STDMETHODCALLTYPE SetMute(BOOL mute, LPCGUID context) override {
    Note("SetMute " + std::to_string(mute) + " " + Context(context));
    return g_world->volume_result;
  }
  HRESULT STDMETHODCALLTYPE GetMute(BOOL* mute) override {
    Note("GetMute");
    if (g_world->volume_result == S_OK) *mute = g_world->mute;
    return g_world->volume_result;
  }
  HRESULT STDMETHODCALLTYPE GetVolumeStepInfo(UINT* step, UINT* count) override {
    Note("GetVolumeStepInfo");
    if (g_world->volume_result == S_OK) *step = 3, *count = 50;
    return g_world->volume_result;
  }
  HRESULT STDMETHODCALLTYPE VolumeStepUp(LPCGUID context) override {
    Note("VolumeStepUp " + Context(context));
    return g_world->volume_result;
  }
  HRESULT STDMETHODCALLTYPE VolumeStepDown(LPCGUID context) override {
    Note("VolumeStepDown " + Context(context));
    return g_world->volume_result;
  }
  HRESULT STDMETHODCALLTYPE QueryHardwareSupport(DWORD* mask) override {
    Note("QueryHardwareSupport");
    if (g_world->volume_result == S_OK) *mask = 7;
    return g_world->volume_result;
  }
  HRESULT STDMETHODCALLTYPE GetVolumeRange(float* min_db, float* max_db, float* step_db) override {
    Note("GetVolumeRange");
    if (g_world->volume_result == S_OK) *min_db = -65.25f, *max_db = 0.0f, *step_db = 0.03125f;
    return g_world->volume_result;
  }
};

class FakePropertyStore final : public Fake<IPropertyStore> {
 public:
  FakePropertyStore() : Fake("PropertyStore") {}
  HRESULT STDMETHODCALLTYPE GetCount(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAt(DWORD, PROPERTYKEY*) override { return E_NOTIMPL; }
  // Numbers are searched before texts, so a key present in both maps answers with its number.
  HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override {
    const std::string name = GuidText(key.fmtid) + "," + std::to_string(key.pid);
    Note("GetValue " + name);
    // Leaves the value as VT_EMPTY, which is what the caller sees if neither map has the key.
    PropVariantInit(value);
    if (const auto number = g_world->property_numbers.find(name); number != g_world->property_numbers.end()) {
      value->vt = VT_UI4;
      value->ulVal = number->second;
    } else if (const auto text = g_world->property_texts.find(name); text != g_world->property_texts.end()) {
      // Includes the terminator: "BTHENUM" has 7 characters, so 8 are copied, 16 bytes with
      // Windows' two-byte wchar_t.
      const size_t bytes = (text->second.size() + 1) * sizeof(wchar_t);
      value->vt = VT_LPWSTR;
      // The caller owns the string, and PropVariantClear frees it with CoTaskMemFree, so it has to
      // come from the matching allocator.
      value->pwszVal = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
      memcpy(value->pwszVal, text->second.c_str(), bytes);
    }
    return S_OK;  // VT_EMPTY for a key it does not hold, as the system's store answers
  }
  HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY, REFPROPVARIANT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Commit() override { return E_NOTIMPL; }
};

class FakeDevice final : public Fake<IMMDevice> {
 public:
  FakeDevice() : Fake("Device") {}
  HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD context, PROPVARIANT* params, void** object) override {
    Note("Activate " + GuidText(iid) + " " + std::to_string(context) + " " +
         (params ? "params" : "null"));
    // On failure no volume is made and the output is left unwritten, so the caller has to start
    // with a null pointer.
    if (g_world->activate_result != S_OK) return g_world->activate_result;
    *object = static_cast<IAudioEndpointVolume*>(new FakeVolume);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD access, IPropertyStore** store) override {
    Note("OpenPropertyStore " + std::to_string(access));
    // Compares with S_OK exactly, so any other code, even a success code, opens no store.
    if (g_world->property_store_result != S_OK) return g_world->property_store_result;
    *store = new FakePropertyStore;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetId(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetState(DWORD*) override { return E_NOTIMPL; }
};

class FakeEnumerator final : public Fake<IMMDeviceEnumerator> {
 public:
  FakeEnumerator() : Fake("Enumerator") {}
  HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow, DWORD, IMMDeviceCollection**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** device) override {
    Note("GetDefaultAudioEndpoint " + std::to_string(flow) + " " + std::to_string(role));
    // Independent of the result returned next, so a test can pair a device with S_FALSE or a
    // failure. The caller then owns a device that it must release.
    if (g_world->default_endpoint_gives_device) *device = new FakeDevice;
    return g_world->default_endpoint_result;
  }
  HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR, IMMDevice**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient* client) override {
    Note("RegisterEndpointNotificationCallback");
    // Stored only on success, so after a refused registration the world's client stays as it was.
    if (g_world->register_result == S_OK) g_world->client = client;
    return g_world->register_result;
  }
  HRESULT STDMETHODCALLTYPE UnregisterEndpointNotificationCallback(IMMNotificationClient* client) override {
    Note("UnregisterEndpointNotificationCallback");
    // A pointer other than the registered one is refused and the registration stays, so the test
    // can tell from world.client that the wrong client was passed.
    if (client != g_world->client) return E_INVALIDARG;
    g_world->client = nullptr;
    return S_OK;
  }
};

}  // namespace

// Has the signature of CoCreateInstance so that it can be passed in its place. It makes an
// enumerator whatever ids it is given; the journal line is what lets a test check them.
HRESULT WINAPI FakeCoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid,
                                    LPVOID* object) {
  Note("CoCreateInstance " + GuidText(clsid) + " " + (outer ? "outer" : "null") + " " +
       std::to_string(context) + " " + GuidText(iid));
  // Nothing is created on failure, so live_objects stays unchanged and there is nothing to
  // release.
  if (g_world->create_result != S_OK) return g_world->create_result;
  *object = static_cast<IMMDeviceEnumerator*>(new FakeEnumerator);
  return S_OK;
}
