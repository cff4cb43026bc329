// Both volume paths against Wine's real audio stack, as a new user's machine
// would meet them. The test command runs these twice: once with no audio
// device at all, once with a PulseAudio null sink; LUMAVEIL_AUDIO_STACK says
// which ("none" or "null-sink"). Elsewhere they are skipped.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "audio/win32/audio_endpoint_volume.h"
#include "endpoint_volume_probe.h"
#include "audio/win32/mixer_volume.h"


namespace {

using I = EndpointVolumeProbe;

std::string Stack() {
  const char* stack = std::getenv("LUMAVEIL_AUDIO_STACK");
  return stack ? stack : "";
}

class RealAudioStack : public testing::Test {
 protected:
  void SetUp() override {
    if (Stack().empty()) GTEST_SKIP() << "run by the test command with an audio set-up";
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    options.AudioActive = 1;
    options.VolumeMaximum = 100;
  }
  void TearDown() override {
    if (!Stack().empty()) CoUninitialize();
  }
  OptionsRecord options;
};

TEST_F(RealAudioStack, EndpointPath) {
  CAudioEndpointVolume volume;
  const HRESULT constructed = I::LastResult(volume);
  if (Stack() == "none") {
    EXPECT_TRUE(I::HasEnumerator(volume));
    EXPECT_FALSE(I::HasDevice(volume)) << "no default render endpoint";
    EXPECT_NE(constructed, S_OK);
    // The set call goes nowhere and the object can still be ended.
    volume.SetMasterVolumeLevelScalar(0.5f);
    EXPECT_EQ(I::LastResult(volume), constructed);
  } else {
    EXPECT_TRUE(I::HasEnumerator(volume) && I::HasDevice(volume) && I::HasVolume(volume));
    EXPECT_EQ(constructed, S_OK);
    volume.SetMasterVolumeLevelScalar(0.5f);
    std::printf("endpoint set answered 0x%08lx\n", static_cast<unsigned long>(I::LastResult(volume)));
  }
  std::printf("construction answered 0x%08lx\n", static_cast<unsigned long>(constructed));

  // Through SetVolume as the program calls it: the program goes on either way.
  options.UseEndpointVolume = -1;
  SystemVolumePaths paths(options);
  VolumeOutput output(options, paths);
  int32_t level = 50;
  EXPECT_EQ(output.SetVolume(level), 0);
  EXPECT_NE(output.EndpointVolumeObject(), nullptr);
}

// SetVolume's lookups on the real system paths.
class CountingPaths final : public VolumePaths {
 public:
  explicit CountingPaths(VolumePaths& system) : system_(system) {}
  std::unique_ptr<DefaultDeviceWatch> WatchDefaultDevice() override { return system_.WatchDefaultDevice(); }
  std::unique_ptr<EndpointVolume> NewEndpointVolume() override {
    ++lookups;
    return system_.NewEndpointVolume();
  }
  int16_t SetMixerVolume(int32_t& level) override { return system_.SetMixerVolume(level); }
  int lookups = 0;

 private:
  VolumePaths& system_;
};

// Wine tells its notification clients of a new default output when the
// user's choice in its driver's settings changes.
constexpr wchar_t kPulseSettings[] = L"Software\\Wine\\Drivers\\winepulse.drv";

TEST_F(RealAudioStack, SetVolumeKeepsItsObjectUntilTheDefaultOutputChanges) {
  options.UseEndpointVolume = -1;
  SystemVolumePaths system(options);
  CountingPaths paths(system);
  VolumeOutput output(options, paths);
  for (int32_t level = 0; level <= 100; ++level) (void)output.SetVolume(level);
  if (Stack() == "none") {
    EXPECT_EQ(paths.lookups, 101) << "no device: every call looks afresh";
    return;
  }
  EXPECT_EQ(paths.lookups, 1) << "one object, although Wine answers every set call with E_NOTIMPL";

  // Wine reads the setting once its notification thread has started, and
  // only tells of changes after that: a new value is written until one is
  // told.
  bool looked_afresh = false;
  for (int i = 0; i < 250 && !looked_afresh; ++i) {
    const std::wstring name = L"lumaveil_other_" + std::to_wstring(i);
    RegSetKeyValueW(HKEY_CURRENT_USER, kPulseSettings, L"DefaultOutput", REG_SZ, name.c_str(),
                    static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t)));
    Sleep(20);
    int32_t level = 50;
    (void)output.SetVolume(level);
    looked_afresh = paths.lookups == 2;
  }
  RegDeleteKeyValueW(HKEY_CURRENT_USER, kPulseSettings, L"DefaultOutput");
  EXPECT_TRUE(looked_afresh) << paths.lookups << " lookups";
}

// What the mixer's volume-control query answers for a given record size.
MMRESULT QueryVolumeControl(DWORD record_size) {
  HMIXER mixer = nullptr;
  if (const MMRESULT opened = mixerOpen(&mixer, 0, 0, 0, 0); opened != MMSYSERR_NOERROR) return opened;
  MIXERLINEA line{};
  line.cbStruct = sizeof(line);
  line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
  MMRESULT result = mixerGetLineInfoA(reinterpret_cast<HMIXEROBJ>(mixer), &line,
                                      MIXER_GETLINEINFOF_COMPONENTTYPE);
  if (result == MMSYSERR_NOERROR) {
    unsigned char buffer[kControlBufferSize] = {};
    MIXERLINECONTROLSA controls{};
    controls.cbStruct = sizeof(controls);
    controls.dwLineID = line.dwLineID;
    controls.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
    controls.cControls = 1;
    controls.cbmxctrl = record_size;
    controls.pamxctrl = reinterpret_cast<MIXERCONTROLA*>(buffer);
    result = mixerGetLineControlsA(reinterpret_cast<HMIXEROBJ>(mixer), &controls,
                                   MIXER_GETLINECONTROLSF_ONEBYTYPE);
  }
  mixerClose(mixer);
  return result;
}

TEST_F(RealAudioStack, MixerPath) {
  int32_t level = 50;
  const int16_t result = SetMixerVolume(level, options);
  std::printf("mixer path answered %d; volume control query with 152 bytes: %u, with %u: %u\n",
              result, QueryVolumeControl(kControlBufferSize),
              static_cast<unsigned>(sizeof(MIXERCONTROLA)), QueryVolumeControl(sizeof(MIXERCONTROLA)));
  EXPECT_EQ(result, 0);
  if (Stack() == "none") {
    EXPECT_NE(QueryVolumeControl(sizeof(MIXERCONTROLA)), MMSYSERR_NOERROR) << "no mixer device";
  } else {
    // The speakers line has its volume control, but Wine answers the query
    // only for records of exactly sizeof(MIXERCONTROLA), not the 152 bytes
    // the program asks with; so the mixer path ends there, setting nothing.
    EXPECT_EQ(QueryVolumeControl(sizeof(MIXERCONTROLA)), MMSYSERR_NOERROR);
    EXPECT_EQ(QueryVolumeControl(kControlBufferSize), MMSYSERR_INVALPARAM);
  }
}

}  // namespace
