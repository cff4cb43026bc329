/*
 * Counts changes of the default device as Core Audio reports them. Start registers a
 * reference-counted client on an enumerator; notifications raise the counter inside that client,
 * and the watch reads it through a pointer. The watch therefore holds both client and enumerator
 * until its destructor has unregistered the client.
 */
#include "audio/win32/default_device_watch.h"

#include <atomic>

namespace {

// OnDefaultDeviceChanged below casts the system's values straight to these enums, so the numbers
// must agree.
static_assert(eRender == static_cast<int>(DeviceFlow::Render) &&
              eCapture == static_cast<int>(DeviceFlow::Capture));
static_assert(eConsole == static_cast<int>(DeviceRole::Console) &&
              eMultimedia == static_cast<int>(DeviceRole::Multimedia) &&
              eCommunications == static_cast<int>(DeviceRole::Communications));

// Core Audio calls it on a thread of its own: it only counts, and touches
// nothing of the UI thread.
class DefaultDeviceClient final : public IMMNotificationClient {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid != __uuidof(IUnknown) && iid != __uuidof(IMMNotificationClient)) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = static_cast<IMMNotificationClient*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    // Reached once both the watch and Core Audio have let go, whichever is last.
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) override {
    changes.OnDefaultDeviceChanged(static_cast<DeviceFlow>(flow), static_cast<DeviceRole>(role));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }

  DefaultDeviceChanges changes;

 private:
  ~DefaultDeviceClient() = default;  // only Release ends it
  // Starts at 1 for the reference that new hands to its maker.
  std::atomic<ULONG> references_{1};
};

}  // namespace

std::unique_ptr<CoreAudioDeviceWatch> CoreAudioDeviceWatch::Start(CoCreateInstanceFunction create) {
  Microsoft::WRL::ComPtr<IMMDeviceEnumerator> enumerator;
  if (create(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER, __uuidof(IMMDeviceEnumerator),
             reinterpret_cast<void**>(enumerator.GetAddressOf())) != S_OK) {
    return nullptr;
  }
  auto* client = new DefaultDeviceClient;
  Microsoft::WRL::ComPtr<IMMNotificationClient> held;
  // Takes over that first reference without adding one; assigning the pointer would leave the
  // count at 2 and the client would never be deleted.
  held.Attach(client);
  // When refused, held drops the only reference on return and the client deletes itself.
  if (enumerator->RegisterEndpointNotificationCallback(held.Get()) != S_OK) return nullptr;
  return std::unique_ptr<CoreAudioDeviceWatch>(
      new CoreAudioDeviceWatch(std::move(enumerator), std::move(held), client->changes));
}

// Unregistering needs the same enumerator that took the client, so it comes before either is
// released.
CoreAudioDeviceWatch::~CoreAudioDeviceWatch() {
  (void)enumerator_->UnregisterEndpointNotificationCallback(client_.Get());
  client_.Reset();
  enumerator_.Reset();
}
