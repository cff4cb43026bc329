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
