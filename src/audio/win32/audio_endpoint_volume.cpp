/*
 * Opens the default render endpoint through Core Audio and passes volume calls on to it.
 * Construction goes from enumerator to device to volume interface, and a step that does not answer
 * S_OK leaves the later ones empty; the methods check for the volume interface and do nothing
 * without it. They return plain values, so LastResult, shared by construction and all of them, is
 * where a failure shows. Reading the device's properties stays apart from it. SystemVolumePaths
 * makes these objects, the watch on the default device and the mixer calls for the volume code.
 */
#include "audio/win32/audio_endpoint_volume.h"

#include <propsys.h>

#include "audio/win32/default_device_watch.h"
#include "audio/win32/mixer_volume.h"
#include "win32/text_code_page.h"

// Ties the constant, which the portable header spells as a number, to the SDK's own value.
static_assert(kAudioNotImplemented == E_NOTIMPL);

namespace {

GUID Parse(const wchar_t* text) {
  GUID guid{};
  (void)IIDFromString(text, &guid);  // constant texts: the result tells nothing
  return guid;
}

}  // namespace

// Without any output device, GetDefaultAudioEndpoint answers E_NOTFOUND: DefaultDevice and
// EndpointVolume stay empty, and as later calls then leave LastResult alone, LatestResult goes on
// giving E_NOTFOUND. The calling thread must have COM initialised, or the first step already
// fails.
CAudioEndpointVolume::CAudioEndpointVolume(CoCreateInstanceFunction create) noexcept {
  EventContext = Parse(kLumaveilEventContext);
  const GUID clsid_enumerator = Parse(L"{BCDE0395-E52F-467C-8E3D-C4579291692E}");
  const GUID iid_enumerator = Parse(L"{A95664D2-9614-4F35-A746-DE8DB63617E6}");
  const GUID iid_endpoint_volume = Parse(L"{5CDF2C82-841E-4546-9722-0CF74078229A}");

  // Any answer but S_OK ends construction, other success codes included.
  LastResult = create(clsid_enumerator, nullptr, CLSCTX_INPROC_SERVER, iid_enumerator,
                      reinterpret_cast<void**>(DeviceEnumerator.ReleaseAndGetAddressOf()));
  if (LastResult != S_OK) return;
  LastResult = DeviceEnumerator->GetDefaultAudioEndpoint(eRender, eConsole,
                                                         DefaultDevice.ReleaseAndGetAddressOf());
  if (LastResult != S_OK) return;
  LastResult = DefaultDevice->Activate(iid_endpoint_volume, CLSCTX_ALL, nullptr,
                                       reinterpret_cast<void**>(EndpointVolume.ReleaseAndGetAddressOf()));
}

// Has to run before the thread's CoUninitialize, as it releases COM interfaces. Each pointer holds
// a reference of its own, so none of them depends on another being released later.
CAudioEndpointVolume::~CAudioEndpointVolume() {
  if (DefaultDevice) LastResult = static_cast<HRESULT>(DefaultDevice.Reset());
  if (EndpointVolume) LastResult = static_cast<HRESULT>(EndpointVolume.Reset());
  DeviceEnumerator.Reset();
}

int32_t CAudioEndpointVolume::GetChannelCount() noexcept {
  UINT count = 0;
  if (EndpointVolume) LastResult = EndpointVolume->GetChannelCount(&count);
  return static_cast<int32_t>(count);
}

float CAudioEndpointVolume::GetChannelVolumeLevel(int32_t nChannel) noexcept {
  float level = 0;
  // A negative channel turns into a huge index (-1 becomes 4294967295), which Core Audio refuses
  // as out of range; level then tells nothing and LastResult holds the refusal.
  if (EndpointVolume) LastResult = EndpointVolume->GetChannelVolumeLevel(static_cast<UINT>(nChannel), &level);
  return level;
}

float CAudioEndpointVolume::GetChannelVolumeLevelScalar(int32_t nChannel) noexcept {
  float level = 0;
  if (EndpointVolume) {
    LastResult = EndpointVolume->GetChannelVolumeLevelScalar(static_cast<UINT>(nChannel), &level);
  }
  return level;
}

// In decibels, where 0 is a real level and not silence, so a 0 from here means something only
// together with LastResult.
float CAudioEndpointVolume::GetMasterVolumeLevel() noexcept {
  float level = 0;
  if (EndpointVolume) LastResult = EndpointVolume->GetMasterVolumeLevel(&level);
  return level;
}

float CAudioEndpointVolume::GetMasterVolumeLevelScalar() noexcept {
  float level = 0;
  if (EndpointVolume) LastResult = EndpointVolume->GetMasterVolumeLevelScalar(&level);
  return level;
}

int32_t CAudioEndpointVolume::GetMute() noexcept {
  BOOL mute = 0;
  if (EndpointVolume) LastResult = EndpointVolume->GetMute(&mute);
  return mute;
}

// Without a volume interface the three references keep what the caller put in them, so they need
// values beforehand.
void CAudioEndpointVolume::GetVolumeRange(float& pfLevelMinDB, float& pfLevelMaxDB,
                                          float& pfVolumeIncrementDB) noexcept {
  if (EndpointVolume) {
    LastResult = EndpointVolume->GetVolumeRange(&pfLevelMinDB, &pfLevelMaxDB, &pfVolumeIncrementDB);
  }
}

void CAudioEndpointVolume::GetVolumeStepInfo(int32_t& pnStep, int32_t& pnStepCount) noexcept {
  static_assert(sizeof(UINT) == sizeof(int32_t));
  if (EndpointVolume) {
    // The casts only change signedness, which the language allows for access through a pointer;
    // the assertion above keeps the sizes equal.
    LastResult = EndpointVolume->GetVolumeStepInfo(reinterpret_cast<UINT*>(&pnStep),
                                                   reinterpret_cast<UINT*>(&pnStepCount));
  }
}

// A bit mask of what the hardware does itself: 1 volume, 2 mute, 4 peak meter, so 3 means volume
// and mute. 0 also stands for a call that was not made.
int32_t CAudioEndpointVolume::QueryHardwareSupport() noexcept {
  DWORD mask = 0;
  if (EndpointVolume) LastResult = EndpointVolume->QueryHardwareSupport(&mask);
  return static_cast<int32_t>(mask);
}

// The caller pairs this with UnregisterControlChangeNotify, giving the same pointer, while this
// object still exists; the destructor does not unregister.
void CAudioEndpointVolume::RegisterControlChangeNotify(IAudioEndpointVolumeCallback* ptr) noexcept {
  if (EndpointVolume) LastResult = EndpointVolume->RegisterControlChangeNotify(ptr);
}

void CAudioEndpointVolume::SetChannelVolumeLevel(int32_t nChannel, float fLevelDB) noexcept {
  if (EndpointVolume) {
    // The context comes back in the change notification, so a listener can tell these changes from
    // others; a null one would arrive there as GUID_NULL.
    LastResult = EndpointVolume->SetChannelVolumeLevel(static_cast<UINT>(nChannel), fLevelDB, &EventContext);
  }
}

void CAudioEndpointVolume::SetChannelVolumeLevelScalar(int32_t nChannel, float fLevel) noexcept {
  if (EndpointVolume) {
    LastResult =
        EndpointVolume->SetChannelVolumeLevelScalar(static_cast<UINT>(nChannel), fLevel, &EventContext);
  }
}

void CAudioEndpointVolume::SetMasterVolumeLevel(float fLevelDB) noexcept {
  if (EndpointVolume) LastResult = EndpointVolume->SetMasterVolumeLevel(fLevelDB, &EventContext);
}

void CAudioEndpointVolume::SetMasterVolumeLevelScalar(float fLevel) noexcept {
  // Core Audio takes 0.0 to 1.0 here and refuses a level outside that range, leaving the volume as
  // it was.
  if (EndpointVolume) LastResult = EndpointVolume->SetMasterVolumeLevelScalar(fLevel, &EventContext);
}

void CAudioEndpointVolume::SetMute(int32_t bMute) noexcept {
  // Answers S_FALSE when the mute state was already the one asked for, so a LastResult other than
  // S_OK is not always a failure here.
  if (EndpointVolume) LastResult = EndpointVolume->SetMute(bMute, &EventContext);
}

void CAudioEndpointVolume::UnregisterControlChangeNotify(IAudioEndpointVolumeCallback* ptr) noexcept {
  if (EndpointVolume) LastResult = EndpointVolume->UnregisterControlChangeNotify(ptr);
}

void CAudioEndpointVolume::VolumeStepDown() noexcept {
  if (EndpointVolume) LastResult = EndpointVolume->VolumeStepDown(&EventContext);
}

void CAudioEndpointVolume::VolumeStepUp() noexcept {
  if (EndpointVolume) LastResult = EndpointVolume->VolumeStepUp(&EventContext);
}

namespace {

// The keys, declared here: their headers define them in every file that
// includes one.
// PKEY_AudioEndpoint_FormFactor.
constexpr PROPERTYKEY kFormFactor{{0x1da5d803, 0xd492, 0x4edd, {0x8c, 0x23, 0xe0, 0xc0, 0xff, 0xee, 0x7f, 0x0e}}, 0};
// The instance id of the device the endpoint belongs to ("{1}.USB\VID_..."),
// as the audio service keeps it with the endpoint.
constexpr PROPERTYKEY kDeviceInstance{{0xb3f8fa53, 0x0004, 0x438e, {0x90, 0x03, 0x51, 0xa4, 0x6e, 0x13, 0x9b, 0xfc}},
                                      2};
// PKEY_Device_EnumeratorName, where the instance id is not given.
constexpr PROPERTYKEY kEnumeratorName{{0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}},
                                      24};

// Takes an unsigned value, or a signed one that is not negative: VT_I4 with 4 gives 4, with -1
// nullopt. A missing property gives nullopt too, which keeps it apart from 0, itself a valid form
// factor.
std::optional<uint32_t> Number(IPropertyStore& store, const PROPERTYKEY& key) {
  PROPVARIANT value;
  PropVariantInit(&value);
  std::optional<uint32_t> number;
  if (SUCCEEDED(store.GetValue(key, &value))) {
    if (value.vt == VT_UI4) number = value.ulVal;
    if (value.vt == VT_I4 && value.lVal >= 0) number = static_cast<uint32_t>(value.lVal);
  }
  PropVariantClear(&value);
  return number;
}

std::string Text(IPropertyStore& store, const PROPERTYKEY& key) {
  PROPVARIANT value;
  // Leaves the value as VT_EMPTY, so that PropVariantClear below has nothing to free when GetValue
  // fails.
  PropVariantInit(&value);
  std::string text;
  if (SUCCEEDED(store.GetValue(key, &value)) && value.vt == VT_LPWSTR && value.pwszVal != nullptr) {
    text = Narrow(value.pwszVal, CP_UTF8);
  }
  // Frees the string behind pwszVal, so it must come after the copy into text.
  PropVariantClear(&value);
  return text;
}

}  // namespace

AudioDevice CAudioEndpointVolume::Device() const {
  Microsoft::WRL::ComPtr<IPropertyStore> store;
  // The device is kept even when activating its volume interface failed, so the log can still name
  // its kind in that case.
  if (!DefaultDevice || FAILED(DefaultDevice->OpenPropertyStore(STGM_READ, store.GetAddressOf())) || !store) {
    return {};
  }
  AudioDevice device{Number(*store.Get(), kFormFactor), Text(*store.Get(), kDeviceInstance)};
  // Falls back to the bus alone, such as USB, when the instance id is missing or is not a string.
  if (device.device_id.empty()) device.device_id = Text(*store.Get(), kEnumeratorName);
  return device;
}

std::unique_ptr<DefaultDeviceWatch> SystemVolumePaths::WatchDefaultDevice() {
  // Gives the same nullptr as a watch that could not be started, so the caller needs no separate
  // case for it.
  if (watch_ == DeviceWatch::Off) return nullptr;
  return CoreAudioDeviceWatch::Start();
}

std::unique_ptr<EndpointVolume> SystemVolumePaths::NewEndpointVolume() {
  // Gives an object even when the endpoint could not be opened; its LatestResult tells.
  return std::make_unique<CAudioEndpointVolume>();
}

int16_t SystemVolumePaths::SetMixerVolume(int32_t& level) {
  MMRESULT answer = MMSYSERR_NOERROR;
  // The leading :: picks the free function; the bare name would find this one-argument member.
  // answer starts at no error and is stored after each call, so an earlier failure does not
  // linger.
  const int16_t result = ::SetMixerVolume(level, options_, kWinmm, &answer);
  mixer_answer_ = answer;
  return result;
}
